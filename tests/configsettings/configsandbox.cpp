/*
 * Gives a test process its own settings folders, runs scenarios in forked children and checks
 * written documents with outside tools. The environment variable and search path set by Enter
 * belong to the calling process, so a forked scenario has to call it inside its body. Both
 * checkers return an empty string on exit status 0 and otherwise the tool's output, which lets a
 * test compare with "" and see the complaint on failure.
 */
#include "configsandbox.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "vfframework/vffilesystem/filesystem.h"

namespace ConfigTest {

void Sandbox::Enter() {
  setenv("VOXMIRA_HOME_ROOT", m_home.Path().c_str(), 1);
  VF::FileSystem::AddResourcesSearchPath(m_resources.Path());
}

std::filesystem::path Sandbox::LocalFolder() const { return m_home.Path() / ".local" / "share" / "Voxmira"; }

void Sandbox::WriteResource(const std::string& name, const std::string& text) const {
  TestSupport::WriteFileBytes(m_resources.Path() / name, text);
}

void RunInFreshProcess(const std::function<void()>& body) {
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      body();
      // HasFailure reads the child's copy of the test result, so the exit status has to carry the
      // outcome to the parent.
      status = ::testing::Test::HasFailure() ? 1 : 0;
    } catch (const std::exception& error) {
      std::printf("exception: %s\n", error.what());
      status = 2;
    } catch (...) {
      status = 3;
    }
    std::fflush(nullptr);
    // Leaves without returning into the test runner, which would go on with the remaining tests in
    // the child. _exit does not flush stdio, hence the flush before it.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only after a normal exit, so this must come first.
  ASSERT_TRUE(WIFEXITED(status)) << "the scenario's process died with signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed in its own process (see above)";
}

std::string Document(const std::vector<std::string>& elements) {
  std::string text = "<?xml version=\"1.0\"?>\n<config>\n";
  for (const std::string& element : elements) text += "\t" + element + "\n";
  return text + "</config>\n";
}

std::string CheckConfig(const std::filesystem::path& output, const std::vector<std::filesystem::path>& expected) {
  std::string command = std::string(VOXMIRA_PYTHON) + " " +
                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/check_config.py") + " " +
                        TestSupport::ShellQuote(output.string());
  if (!expected.empty()) {
    command += " --expect";
    for (const auto& file : expected) command += " " + TestSupport::ShellQuote(file.string());
  }
  std::string printed;
  const int status = TestSupport::RunCommand(command + " 2>&1", &printed);
  // A tool that fails silently still needs some text here, because empty means success.
  if (status != 0 && printed.empty()) printed = "check_config.py failed with status " + std::to_string(status);
  return status == 0 ? std::string() : printed;
}

std::string Xmllint(const std::filesystem::path& file) {
  std::string printed;
  const int status = TestSupport::RunCommand("xmllint --noout " + TestSupport::ShellQuote(file.string()) + " 2>&1",
                                             &printed);
  if (status != 0 && printed.empty()) printed = "xmllint failed with status " + std::to_string(status);
  return status == 0 ? std::string() : printed;
}

}  // namespace ConfigTest
