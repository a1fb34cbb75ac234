#pragma once
// What the export and import tests of the managers' files share: the
// coordinate frame a file is written or read in, handed to the engine and,
// as text, to the Python script that checks the file; the script's answer;
// an import checked by the script against its model of the file; and a
// fixture of a temp folder beside a store the script reads, with a refused
// import's checks.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "projectfileio/coordinateframe.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/testfiles.h"

namespace TestSupport {

// `text` without its trailing newlines.
inline std::string WithoutTrailingNewlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// `script`'s output for `arguments` without its trailing newlines, or
// "exit <status>: <output>" when it failed (so that a test compares the
// whole answer and a failure shows what the script said).
inline std::string ScriptAnswer(const std::string& script, const std::string& arguments) {
  std::string output;
  const int status =
      RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(script) + " " + arguments + " 2>&1", &output);
  output = WithoutTrailingNewlines(output);
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

struct FileFrame {
  glm::vec3 voxelSize{0.5f, 1.0f, 2.0f};
  glm::vec3 size{64.0f, 32.0f, 16.0f};
  ProjectIO::CoordinateFrame::Origin origin = ProjectIO::CoordinateFrame::Center;
  ProjectIO::CoordinateFrame::Units units = ProjectIO::CoordinateFrame::PhysicalUnits;

  ProjectIO::CoordinateFrame Get() const {
    ProjectIO::CoordinateFrame frame(voxelSize, size);
    frame.SetOrigin(origin);
    frame.SetUnits(units);
    return frame;
  }
  // The scripts' FRAME argument.
  std::string Text() const {
    char text[160];
    std::snprintf(text, sizeof(text), "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d,%d", voxelSize.x, voxelSize.y, voxelSize.z,
                  size.x, size.y, size.z, static_cast<int>(origin), static_cast<int>(units));
    return text;
  }
  // "centre, voxels" and the like, for a trace.
  std::string Name() const {
    return std::string(origin == ProjectIO::CoordinateFrame::Center ? "centre" : "corner") + ", " +
           (units == ProjectIO::CoordinateFrame::Voxels ? "voxels" : "physical units");
  }
  std::string VoxelText() const {
    char text[96];
    std::snprintf(text, sizeof(text), "%.9g,%.9g,%.9g", voxelSize.x, voxelSize.y, voxelSize.z);
    return text;
  }
};

inline FileFrame MakeFileFrame(ProjectIO::CoordinateFrame::Origin origin, ProjectIO::CoordinateFrame::Units units) {
  FileFrame frame;
  frame.origin = origin;
  frame.units = units;
  return frame;
}

// Each origin with each unit.
inline std::vector<FileFrame> FourFileFrames() {
  std::vector<FileFrame> frames;
  for (const auto origin : {ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::BottomLeft})
    for (const auto units : {ProjectIO::CoordinateFrame::Voxels, ProjectIO::CoordinateFrame::PhysicalUnits})
      frames.push_back(MakeFileFrame(origin, units));
  return frames;
}

// What an import gave: the engine's answer and log, and the script's check
// of the store against its model of the file.
struct CheckedImport {
  bool result = false;
  std::string check;
  std::string log;
};

// Runs `import` (the engine's import of a file into `store`'s database)
// with its log caught, then the script's "ingest DB <arguments> BEFORE
// <more>", BEFORE a snapshot of the store taken first.
inline CheckedImport CheckImport(OracleStore& store, const std::function<bool()>& import,
                                 const std::string& arguments, const std::string& more = "") {
  const std::filesystem::path before = store.Mark();
  CheckedImport checked;
  {
    LogCapture log;
    checked.result = import();
    checked.log = log.Text();
  }
  checked.check = WithoutTrailingNewlines(
      store.Closed("ingest", arguments + " " + ShellQuote(before.string()) + (more.empty() ? "" : " " + more)));
  return checked;
}

// A temp folder for the files beside a store of `StoreT` (an OracleStore).
template <class StoreT>
class StoreFilesTest : public ::testing::Test {
 protected:
  std::string Q(const std::filesystem::path& path) { return ShellQuote(path.string()); }
  std::filesystem::path File(const std::string& name) { return m_dir / name; }
  // The file `name` of the temp folder, holding `bytes`.
  std::filesystem::path Written(const std::string& name, const std::string& bytes) {
    WriteFileBytes(File(name), bytes);
    return File(name);
  }
  // `ingest` (an import) refuses: it answers false with exactly `errors` in
  // its log, each after "E: ", and leaves the store byte for byte as it was.
  void ExpectRefusal(const std::function<bool()>& ingest, const std::vector<std::string>& errors) {
    m_store.Snapshot();
    LogCapture log;
    EXPECT_FALSE(ingest());
    std::vector<std::string> expected;
    for (const std::string& line : errors) expected.push_back("E: " + line);
    EXPECT_EQ(NonEmptyLines(log.Text()), expected);
    EXPECT_EQ(m_store.Snapshot(), "same\n");
  }

  TempDir m_dir;
  StoreT m_store;
};

}  // namespace TestSupport
