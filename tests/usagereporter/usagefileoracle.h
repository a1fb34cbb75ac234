#pragma once
// The usage file as scripts/usage_file.py reads and writes it (Python's json
// over an independent keystream), for the usage reporter's tests.
#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/loginbackend.h"
#include "support/testfiles.h"
#include "online/webservice.h"
#include "support/treepaths.h"
#include "support/watchdog.h"
#include "taskmanager/taskmanager.h"
#include "usagereporter/usagereporter.h"

namespace UsageOracle {

inline std::string Script() {
  return std::string(TestSupport::InSourceTree("tests/usagereporter/scripts")) + "/usage_file.py";
}

inline std::string Run(const std::string& arguments, int* status = nullptr) {
  std::string output;
  const int code = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script()) +
                                               " " + arguments,
                                           &output);
  if (status != nullptr) *status = code;
  return output;
}

// {"document", "plain", "problems"} of the usage file under `key`.
inline Json::Value Read(const std::string& key) {
  return TestSupport::ParseJsonText(
      Run("read " + TestSupport::ShellQuote(UsageReporter::FilePath()) + " " + TestSupport::ShellQuote(key)));
}

// Until the save tasks and the report have ended; bounded.
inline void Settle() {
  TestSupport::Watchdog watchdog(std::chrono::seconds(60), "the usage reporter's saves and report");
  do {
    TaskManager::GetInstance()->WaitForAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (!WebUtils::Service::GetInstance().Finished());
  TaskManager::GetInstance()->WaitForAll();
}

// Makes the program-data folder, which a fresh home lacks.
inline void MakeFolder() {
  std::filesystem::create_directories(std::filesystem::path(UsageReporter::FilePath()).parent_path());
}

// Scrambles `plain` into the usage file.
inline void Write(const std::string& plain, const std::string& key) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "plain", plain);
  MakeFolder();
  Run("write " + TestSupport::ShellQuote(UsageReporter::FilePath()) + " " + TestSupport::ShellQuote(key) + " < " +
      TestSupport::ShellQuote((dir / "plain").string()));
}

// The default key of the defaults file, checked there by the script.
inline std::string DefaultKey() {
  int status = 0;
  std::string key =
      Run("default-key " + TestSupport::ShellQuote(TestSupport::InSourceTree("resources/DefaultVarConfig.xml")),
          &status);
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  EXPECT_EQ(status, 0) << key;
  return key;
}

}  // namespace UsageOracle
