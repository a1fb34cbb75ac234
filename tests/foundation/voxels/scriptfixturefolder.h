#pragma once
// A temp folder filled by a fixture script of tests/.../scripts, run as
// "<python> <script> <folder>", with the manifest.json it writes there.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "support/testfiles.h"

class ScriptFixtureFolder {
 public:
  // `script` is a file name in the test scripts folder. Fails the current
  // test when the script does not succeed.
  explicit ScriptFixtureFolder(const std::string& script);

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  const Json::Value& Manifest() const { return m_manifest; }
  bool Ready() const { return m_ready; }

 private:
  TestSupport::TempDir m_dir;
  Json::Value m_manifest;
  bool m_ready = false;
};

// A test suite sharing one fixture folder, written once before its first
// test: `Script` names the script through its `static constexpr const char*
// name`.
template <typename Script>
class ScriptFixtureSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_folder = new ScriptFixtureFolder(Script::name); }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_folder->Ready()); }

  static std::string Path(const std::string& name) { return s_folder->Path(name); }
  static const Json::Value& Manifest() { return s_folder->Manifest(); }

 private:
  static inline ScriptFixtureFolder* s_folder = nullptr;
};
