#pragma once
// What the configuration tests share: a per-user folder and a resource
// folder of their own, a fresh process for every scenario of the
// configuration manager (whose stores are process-wide and can only grow),
// and the independent checks of a written file.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/testfiles.h"

namespace ConfigTest {

class Sandbox {
 public:
  // Points the per-user folders at a temp folder (VOXMIRA_HOME_ROOT) and
  // adds a temp resource folder to the file system's search paths. Call it
  // in the process that runs the scenario.
  void Enter();

  std::filesystem::path LocalFolder() const;  // where "config.xml" lives
  std::filesystem::path LocalFile(const std::string& name) const { return LocalFolder() / name; }
  void WriteResource(const std::string& name, const std::string& text) const;
  std::filesystem::path Resource(const std::string& name) const { return m_resources.Path() / name; }

 private:
  TestSupport::TempDir m_home;
  TestSupport::TempDir m_resources;
};

// Runs `body` in a forked child and fails the calling test when the child
// fails (its messages appear in the output) or dies.
void RunInFreshProcess(const std::function<void()>& body);

// A configuration document with the given variable elements, one per line
// ("<int name=\"a\" value=\"1\" />").
std::string Document(const std::vector<std::string>& elements);

// The oracle script: the order and form of `output` and, with `expected`,
// that it holds exactly those documents' variables. Empty text on success.
std::string CheckConfig(const std::filesystem::path& output, const std::vector<std::filesystem::path>& expected = {});
// xmllint's complaints about the file; empty when it is well-formed.
std::string Xmllint(const std::filesystem::path& file);

}  // namespace ConfigTest
