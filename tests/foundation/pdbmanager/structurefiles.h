#pragma once
// What the structure reader tests share: real files unpacked into a temp
// folder, hand-written files beside them, the Python models' output split
// by file, and the cache record bytes of a structure.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "foundation/pdbmanager/pdbstructure.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace StructureTests {

class StructureFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)); }

  // The file under the temp folder, unpacked when it is gzipped.
  std::filesystem::path Place(const std::string& source) {
    const bool gzipped = source.size() > 3 && source.compare(source.size() - 3, 3, ".gz") == 0;
    const std::filesystem::path name =
        std::filesystem::path(gzipped ? source.substr(0, source.size() - 3) : source).filename();
    const std::filesystem::path target = m_dir / name.string();
    const std::string command = (gzipped ? "gzip -dc " : "cat ") + TestSupport::ShellQuote(source) + " > " +
                                TestSupport::ShellQuote(target.string());
    EXPECT_EQ(TestSupport::RunCommand(command), 0) << command;
    return target;
  }

  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    TestSupport::WriteFileBytes(m_dir / name, bytes);
    return m_dir / name;
  }

  // What scripts/<script> prints for `files` (quoted paths).
  static std::string RunModel(const std::string& script, const std::string& files, const std::string& options) {
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + script) +
                                " " + options + " " + files;
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << command;
    return output;
  }

  TestSupport::TempDir m_dir;
};

inline std::string RecordBytes(const PDBStructure& structure) {
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  WriteStructure(stream, structure);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

// A model's output for several files, by path: "file PATH" before each.
inline std::map<std::string, std::string> SplitModels(const std::string& output) {
  std::map<std::string, std::string> models;
  std::string* current = nullptr;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    if (line.compare(0, 5, "file ") == 0) {
      current = &models[line.substr(5)];
    } else if (current != nullptr) {
      *current += line + "\n";
    }
    at = end + 1;
  }
  return models;
}

}  // namespace StructureTests
