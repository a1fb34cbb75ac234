#pragma once
// Runs the built voxmira binary in a temp folder of its own (its per-user
// folders, and so the projects' live metadata, stay inside it) and writes
// the fixtures it converts.
#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "support/testfiles.h"

namespace HostTesting {

struct HostRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// It holds the empty folders "out" and "projects", as a user's parent
// folders for projects, since convert refuses a parent that is missing.
class HostFolder {
 public:
  HostFolder();
  const std::filesystem::path& Path() const { return m_dir.Path(); }
  std::filesystem::path operator/(const std::string& name) const { return m_dir / name; }
  // `name` made as a folder here (a parent folder for convert); its path.
  std::string MadeFolder(const std::string& name) const;

  // voxmira with the given arguments (each quoted here), stdout and stderr
  // apart, stdin empty.
  HostRun Run(const std::vector<std::string>& arguments) const;
  // The same, ended after `seconds` (status 124, as coreutils' timeout
  // reports it): for commands whose fault would be to hang. `environment`
  // ("NAME=value" each) is set for this command alone.
  HostRun RunWithin(int seconds, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment = {}) const;
  // The same command run under `script`, so that voxmira's standard output
  // is a terminal; stdout and stderr arrive together.
  HostRun RunOnTerminal(const std::vector<std::string>& arguments) const;

  // tool_fixtures.py tiff|dicom into `folder` (created); false when the
  // script failed.
  bool WriteFixture(const std::string& kind, const std::filesystem::path& folder, const std::string& fixture) const;
  // tool_fixtures.py check: every leaf of the volume file against the
  // source; returns the script's output, which starts with "ok" on success.
  std::string CheckLeaves(const std::filesystem::path& volumeFile, const std::filesystem::path& sourceNpy) const;

 private:
  std::string Command(const std::vector<std::string>& arguments) const;

  TestSupport::TempDir m_dir;
};

// `tool` with `arguments` (each quoted here) and `home` as its per-user
// root, stdin empty, standard error through `errFile`; in `workingFolder`
// when one is given, and then without the caller's LD_LIBRARY_PATH.
HostRun RunToolWithHome(const std::filesystem::path& tool, const std::filesystem::path& home,
                        const std::vector<std::string>& arguments, const std::filesystem::path& errFile,
                        const std::filesystem::path& workingFolder = {});

// /usr/bin/python3 on one of the scripts in tests/tools/scripts with
// `arguments` (quoted by the caller); what it printed on stdout and stderr.
std::string RunScript(const std::string& script, const std::string& arguments);

// The JSON object of `voxmira info`; a null value when the text is none.
Json::Value ParseJson(const std::string& text);

}  // namespace HostTesting
