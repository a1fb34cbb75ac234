#pragma once
// A metadata database of its own in a temp folder, opened by the engine,
// that a Python script reads and writes while the engine has it closed:
// "<script> <command> DB <rest>". The script's "snapshot DB OUT [BEFORE]"
// (dbsnapshot.py) gives Snapshot; "write", "state" and "keys" are the
// script's own.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"

namespace TestSupport {

// `script`'s output for `arguments` (a failing run fails the test with it).
inline std::string OracleOutput(const std::string& script, const std::string& arguments) {
  std::string output;
  const int status =
      RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(script) + " " + arguments + " 2>&1", &output);
  EXPECT_EQ(status, 0) << arguments << "\n" << output;
  return output;
}

class OracleStore {
 public:
  OracleStore(std::string script, const std::string& name) : m_script(std::move(script)), m_folder(m_temp / name) {
    m_accessor.SetPath(m_folder.wstring());
    EXPECT_TRUE(m_accessor.Open(true, true));
  }
  OracleStore(std::string script, const std::filesystem::path& folder, const ProjectIO::DBAccessor& accessor)
      : m_script(std::move(script)), m_folder(folder), m_accessor(accessor) {}
  ProjectIO::DBAccessor& Db() { return m_accessor; }
  const std::filesystem::path& Folder() const { return m_folder; }
  const std::filesystem::path& Temp() const { return m_temp.Path(); }

  // The script's output for "<command> DB <rest>" (a failing run fails the
  // test with its output).
  std::string Closed(const std::string& command, const std::string& rest = "") {
    m_accessor.Close();
    std::string output;
    const std::string line = std::string(VOXMIRA_PYTHON) + " " + ShellQuote(m_script) + " " + command + " " +
                             ShellQuote(m_folder.string()) + " " + rest + " 2>&1";
    const int status = RunCommand(line, &output);
    EXPECT_EQ(status, 0) << command << " " << rest << "\n" << output;
    EXPECT_TRUE(m_accessor.Open(false, false));
    return output;
  }
  // Hands the script a file of `text` as the rest: "<command> DB FILE".
  std::string ClosedWithFile(const std::string& command, const std::string& text) {
    const std::filesystem::path file = m_temp / ("input" + std::to_string(m_files++) + ".txt");
    WriteFileBytes(file, text);
    return Closed(command, ShellQuote(file.string()));
  }
  // Stores what `listing` lists ("write DB LISTING").
  void Write(const std::string& listing) { ClosedWithFile("write", listing); }
  // The script's "state DB EXP": one line per record of the experiment.
  std::string State(const std::string& experiment = "default") { return Closed("state", experiment); }
  // The script's "keys DB EXP": every key of the experiment without
  // "<experiment>::", in store order.
  std::vector<std::string> Keys(const std::string& experiment = "default") {
    return NonEmptyLines(Closed("keys", experiment));
  }
  // A snapshot of the whole store in a file of its own, for the script to
  // compare the store with later.
  std::filesystem::path Mark() {
    const std::filesystem::path file = m_temp / ("mark" + std::to_string(m_files++) + ".json");
    Closed("snapshot", ShellQuote(file.string()));
    return file;
  }
  // Takes a snapshot; from the second on, returns what changed since the
  // previous one ("same\n" or "changed\n" and a line per key).
  std::string Snapshot() {
    const std::filesystem::path file = m_temp / ("snapshot" + std::to_string(m_files++) + ".json");
    std::string rest = ShellQuote(file.string());
    if (!m_lastSnapshot.empty()) rest += " " + ShellQuote(m_lastSnapshot.string());
    std::string output = Closed("snapshot", rest);
    m_lastSnapshot = file;
    return output;
  }

 private:
  TempDir m_temp;
  std::string m_script;
  std::filesystem::path m_folder;
  ProjectIO::DBAccessor m_accessor;
  std::filesystem::path m_lastSnapshot;
  int m_files = 0;
};

}  // namespace TestSupport
