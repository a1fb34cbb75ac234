/*
 * Builds shell command lines for the host, other tools and the Python helper scripts, and runs
 * them through TestSupport::RunCommand. The host's runs in a HostFolder go through Command, which
 * quotes the arguments and sets the folder's own home. Where the two streams are kept apart,
 * standard error passes through a file that is read once the command has ended. Run and RunWithin
 * use the same file in the folder, so runs in one HostFolder must not overlap.
 */
#include "hostrun.h"

#include <sstream>

namespace HostTesting {

HostFolder::HostFolder() {
  std::filesystem::create_directories(m_dir / "home");
  // The user's own parent folders: voxmira makes none.
  for (const char* parent : {"out", "projects"}) std::filesystem::create_directories(m_dir / parent);
}

std::string HostFolder::MadeFolder(const std::string& name) const {
  std::filesystem::create_directories(m_dir / name);
  return (m_dir / name).string();
}

std::string HostFolder::Command(const std::vector<std::string>& arguments) const {
  std::string command = "VOXMIRA_HOME_ROOT=" + TestSupport::ShellQuote((m_dir / "home").string()) + " " +
                        TestSupport::ShellQuote(VOXMIRA_HOST_TOOL);
  for (const std::string& argument : arguments) command += " " + TestSupport::ShellQuote(argument);
  return command;
}

// Zero seconds means no limit.
HostRun HostFolder::Run(const std::vector<std::string>& arguments) const { return RunWithin(0, arguments); }

HostRun HostFolder::RunWithin(int seconds, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment) const {
  const std::filesystem::path errFile = m_dir / "stderr.txt";
  // timeout expects a program name, so env stands between it and the assignment that opens
  // Command's text: 20 seconds gives "timeout -k 5 20 env VOXMIRA_HOME_ROOT=...". A run that
  // ignores the first signal is killed 5 seconds later and reports 137, not 124.
  std::string limit = seconds > 0 ? "timeout -k 5 " + std::to_string(seconds) + " env " : "";
  // The shell would take a quoted NAME=value for a command name, so settings need env even without
  // a limit.
  if (!environment.empty() && limit.empty()) limit = "env ";
  for (const std::string& setting : environment) limit += TestSupport::ShellQuote(setting) + " ";
  HostRun run;
  run.status = TestSupport::RunCommand(
      limit + Command(arguments) + " </dev/null 2>" + TestSupport::ShellQuote(errFile.string()), &run.out);
  run.err = TestSupport::ReadFileBytes(errFile);
  return run;
}

HostRun HostFolder::RunOnTerminal(const std::vector<std::string>& arguments) const {
  HostRun run;
  // script hands its command to a shell of its own, hence the second quoting of the whole line. -e
  // passes on the command's exit status; err stays empty.
  run.status = TestSupport::RunCommand(
      "script -qec " + TestSupport::ShellQuote(Command(arguments)) + " /dev/null </dev/null", &run.out);
  return run;
}

bool HostFolder::WriteFixture(const std::string& kind, const std::filesystem::path& folder,
                              const std::string& fixture) const {
  std::filesystem::create_directories(folder);
  // `kind` goes in unquoted and must be one plain word.
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tool_fixtures.py") +
                              " " + kind + " " + TestSupport::ShellQuote(folder.string()) + " " +
                              TestSupport::ShellQuote(fixture);
  return TestSupport::RunCommand(command) == 0;
}

std::string HostFolder::CheckLeaves(const std::filesystem::path& volumeFile,
                                    const std::filesystem::path& sourceNpy) const {
  std::string output;
  // The status is dropped, so callers judge by the text, which also holds any Python traceback.
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tool_fixtures.py") +
                              " check " + TestSupport::ShellQuote(volumeFile.string()) + " " +
                              TestSupport::ShellQuote(sourceNpy.string()) + " 2>&1",
                          &output);
  return output;
}

HostRun RunToolWithHome(const std::filesystem::path& tool, const std::filesystem::path& home,
                        const std::vector<std::string>& arguments, const std::filesystem::path& errFile,
                        const std::filesystem::path& workingFolder) {
  // The redirection to `errFile` takes effect after the cd, but the file is read from this
  // process's own folder, so with a working folder `errFile` must be absolute. A relative `tool`
  // is looked up from the new folder too.
  std::string command = workingFolder.empty()
                            ? std::string()
                            : "cd " + TestSupport::ShellQuote(workingFolder.string()) + " && env -u LD_LIBRARY_PATH ";
  command +=
      "VOXMIRA_HOME_ROOT=" + TestSupport::ShellQuote(home.string()) + " " + TestSupport::ShellQuote(tool.string());
  for (const std::string& argument : arguments) command += " " + TestSupport::ShellQuote(argument);
  HostRun run;
  run.status =
      TestSupport::RunCommand(command + " </dev/null 2>" + TestSupport::ShellQuote(errFile.string()), &run.out);
  run.err = TestSupport::ReadFileBytes(errFile);
  return run;
}

std::string RunScript(const std::string& script, const std::string& arguments) {
  std::string output;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + script) + " " +
                              arguments + " 2>&1",
                          &output);
  return output;
}

Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream stream(text);
  // Members looked up in the null value are null again, so a test fails on its expectation rather
  // than on an exception here.
  if (!Json::parseFromStream(builder, stream, &value, &errors)) return Json::Value();
  return value;
}

}  // namespace HostTesting
