#pragma once
// A temp folder filled by a fixture script of tests/.../scripts, run as
// "<python> <script> <folder>", with the manifest.json it writes there.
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
