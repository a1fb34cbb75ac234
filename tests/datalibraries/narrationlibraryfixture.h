#pragma once
// Shared by the narration library tests: a home of the test's own (so the
// program-data folder holds nothing of the library at the start), the trees
// and index as the Python oracle (scripts/narration_library_oracle.py)
// writes and reads them, and rasters in the oracle's text form.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "datalibraries/narrationlibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "platform/knownfolders.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace NarrationLibraryTesting {

namespace fs = std::filesystem;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;

inline const char* const k_indexName = "narrationLibrary.json";

inline std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The oracle's output without its final line break, or "exit <n>: <output>"
// when it failed.
inline std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                            "/narration_library_oracle.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  return Trimmed(output);
}

inline std::string Q(const fs::path& path) { return ShellQuote(path.string()); }

inline std::vector<std::string> Texts(const PathList& paths) {
  std::vector<std::string> texts;
  for (const VF::Path& path : paths) texts.push_back(path.generic_string());
  return texts;
}

// Lowercase hex, "-" for nothing: the oracle's dump form.
inline std::string Hex(const std::string& bytes) {
  return bytes.empty() ? "-" : TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

inline std::string VoxelBytes(const Raster& raster) {
  return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}

// "TYPE X Y Z VOXELHEX", as the oracle prints a raster.
inline std::string RasterText(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  return std::to_string(static_cast<int>(raster.GetDataType())) + " " + std::to_string(size.x) + " " +
         std::to_string(size.y) + " " + std::to_string(size.z) + " " + Hex(VoxelBytes(raster));
}

inline Raster PatternRaster(Raster::DataType type, glm::ivec3 size, std::uint64_t seed) {
  Raster raster = Raster::ConstructEmpty(type, size);
  const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), seed);
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  return raster;
}

// A raster's stream form written out by hand (type and size as int32
// little-endian, then the voxel bytes), so that what a test hands the
// library does not come from the codec under test.
inline std::string StreamForm(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  const std::int32_t header[4] = {static_cast<std::int32_t>(raster.GetDataType()), size.x, size.y, size.z};
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  return bytes + VoxelBytes(raster);
}

inline VF::FileHandle MemoryOf(const std::string& bytes) {
  return VF::FileHandle(std::make_shared<VF::MemoryFile>(bytes.data(), bytes.size()), VF::Path());
}

inline VF::FileHandle Growable(const std::string& bytes = std::string()) {
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
  return stream;
}

// The line of `text` that starts with `start` (without its line break);
// empty when none does.
inline std::string LineStarting(const std::string& text, const std::string& start) {
  for (const std::string& line : TestSupport::NonEmptyLines(text)) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return std::string();
}

// The log's messages, one per Print call. The "File:<source>" and
// "line:<n>" lines of the log's trailer that may follow a message belong to
// it; any other line counts as a message of its own.
inline std::vector<std::string> Messages(const std::string& text) {
  std::vector<std::string> messages;
  for (const std::string& line : TestSupport::NonEmptyLines(text)) {
    if (!messages.empty() && (line.rfind("File:", 0) == 0 || line.rfind("line:", 0) == 0)) continue;
    messages.push_back(line);
  }
  return messages;
}

class NarrationLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv(Platform::k_homeRootVariable);
    m_hadHome = previous != nullptr;
    if (m_hadHome) m_previousHome = previous;
    setenv(Platform::k_homeRootVariable, Home().c_str(), 1);
    m_narration = VF::FileSystem::GetAbsolutePath("narration", VF::Location::ProgramData);
    m_base = m_narration.parent_path();
    ASSERT_EQ(m_base.string().rfind(Home().string(), 0), 0u) << m_base;
  }

  void TearDown() override {
    if (m_hadHome) {
      setenv(Platform::k_homeRootVariable, m_previousHome.c_str(), 1);
    } else {
      unsetenv(Platform::k_homeRootVariable);
    }
  }

 public:
  fs::path Home() const { return m_dir.Path() / "home"; }
  // The program-data folder that library paths are relative to.
  const fs::path& Base() const { return m_base; }
  const fs::path& Narration() const { return m_narration; }
  fs::path Index() const { return m_base / k_indexName; }
  fs::path Abs(const std::string& libraryPath) const { return m_base / libraryPath; }
  // A folder of the test outside the home.
  fs::path Outside(const std::string& name) const { return m_dir.Path() / name; }

  // Nothing of the library is left (the next case starts from scratch).
  void ClearHome() {
    std::error_code error;
    fs::remove_all(Home(), error);
  }

  // The oracle's tree below the program-data folder.
  void Tree(const std::vector<std::string>& specs) {
    std::string arguments = "tree " + Q(m_base);
    for (const std::string& spec : specs) arguments += " " + ShellQuote(spec);
    ASSERT_EQ(Oracle(arguments), "ok");
  }
  // An index of PATH:INDEX entries written with Python's json module.
  void PutIndex(const std::vector<std::string>& entries) {
    fs::create_directories(m_base);
    std::string arguments = "put " + Q(Index());
    for (const std::string& entry : entries) arguments += " " + ShellQuote(entry);
    ASSERT_EQ(Oracle(arguments), "ok");
  }
  void PutIndexText(const std::string& text) {
    fs::create_directories(m_base);
    WriteFileBytes(Index(), text);
  }

  std::string IndexText() const { return Oracle("index " + Q(Index())); }
  std::string Form() const { return Oracle("form " + Q(Index())); }
  // The names in a library folder in readdir order.
  std::vector<std::string> Listing(const std::string& libraryFolder) const {
    std::vector<std::string> names;
    const std::string line = Oracle("list " + Q(Abs(libraryFolder)));
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t space = line.find(' ', at);
      names.push_back(line.substr(at, space - at));
      if (space == std::string::npos) break;
      at = space + 1;
    }
    return names;
  }
  // The place of `name` in the listing of its folder, as text.
  std::string ListedAt(const std::string& libraryFolder, const std::string& name) const {
    const std::vector<std::string> names = Listing(libraryFolder);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return std::to_string(i);
    }
    return "unlisted";
  }
  std::string Dump(const fs::path& file) const { return Oracle("narration " + Q(file)); }
  // The dump's line that starts with `field` and a space, without them.
  std::string DumpField(const fs::path& file, const std::string& field) const {
    const std::string line = LineStarting(Dump(file), field + " ");
    return line.empty() ? "no " + field : line.substr(field.size() + 1);
  }

  // What tells two states of a file apart without reading it.
  static std::string Identity(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return "missing";
    return std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) + ":" +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
  }
  // Everything under the home: bytes and modification times.
  TestSupport::FolderState HomeState() const { return TestSupport::ReadFolderState(Home()); }

  std::vector<fs::path> DamagedCopies() const {
    std::vector<fs::path> copies;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(m_base, error)) {
      if (item.path().filename().string().rfind(std::string(k_indexName) + ".damaged-", 0) == 0) {
        copies.push_back(item.path());
      }
    }
    return copies;
  }

 protected:
  TestSupport::TempDir m_dir;
  fs::path m_narration;
  fs::path m_base;
  bool m_hadHome = false;
  std::string m_previousHome;
};

}  // namespace NarrationLibraryTesting
