#pragma once
// Shared by the project folder tests: a home root of their own (so that the
// live metadata folders land in the test's temp folder), small volumes of
// 16^3 UINT16 blocks written through the engine, and the Python view of
// metadata archives and databases.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectiotypes.h"
#include "support/testfiles.h"

namespace ProjectFolderTesting {

namespace fs = std::filesystem;

inline const glm::ivec3 k_blockSize{16, 16, 16};
constexpr std::size_t k_blockBytes = 16 * 16 * 16 * 2;
constexpr int k_levels = 1;
// Inside the 32^3 voxels that the octree of two levels covers.
inline const glm::ivec3 k_imageSize{30, 27, 19};
inline const char* const k_name = "brain";
inline const char* const k_noteKey = "note";

inline std::string BlockContent(int frame, int path) {
  return TestSupport::PseudoRandomBytes(k_blockBytes, 7919u * static_cast<std::uint64_t>(frame) + path + 1);
}

inline Raster MakeBlock(int frame, int path) {
  Raster raster = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel), k_blockSize);
  const std::string bytes = BlockContent(frame, path);
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  return raster;
}

// The image size a conversion stores, then Init and every block of every
// frame; the conversion is not finalised.
inline void WriteBlocks(ProjectIO::Project& project, int frames) {
  project.SetUnpaddedImageDimensions(k_imageSize);
  project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_blockSize, frames, k_levels);
  const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(k_levels));
  for (int frame = 0; frame < frames; ++frame) {
    for (int path = 0; path < perFrame; ++path) {
      EXPECT_TRUE(project.AddBlock(MakeBlock(frame, path), frame, path,
                                   project.GetReserver().MakeReservation(k_blockBytes), false));
    }
    project.Wait();
  }
}

inline std::string ReadBlockBytes(ProjectIO::Project& project, int frame, int path) {
  const Raster raster =
      project.GetBlockSynchronous(frame, path, project.GetReserver().MakeReservation(3 * k_blockBytes), false);
  if (!raster.Valid()) return std::string();
  return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}

inline std::string GetNote(ProjectIO::Project& project) {
  std::string value;
  if (!project.GetDBAccessor().GetRaw(k_noteKey, value)) return "missing";
  return value;
}

inline void PutNote(ProjectIO::Project& project, const std::string& value) {
  EXPECT_TRUE(project.GetDBAccessor().PutRaw(k_noteKey, value));
}

inline std::string Hex(const std::string& bytes) {
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

inline std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline std::string OracleCommand(const std::string& arguments) {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/metadata_archive_oracle.py") + " " +
         arguments;
}

// The oracle's output (last line), or "exit <n>" when it failed.
inline std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(OracleCommand(arguments), &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  return Trimmed(output);
}

inline std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline std::string DecodedAnswer(const std::string& answer) {
  if (answer == "missing" || answer.rfind("exit", 0) == 0) return answer;
  return FromHex(answer);
}

// The note as the archive holds it, read through zipfile and LevelDB.
inline std::string ArchivedNote(const fs::path& archive) {
  return DecodedAnswer(Oracle("read " + TestSupport::ShellQuote(archive.string()) + " " + k_noteKey));
}

// The note as a closed database folder holds it.
inline std::string FolderNote(const fs::path& folder) {
  return DecodedAnswer(Oracle("dbget " + TestSupport::ShellQuote(folder.string()) + " " + k_noteKey));
}

inline bool AllOf(const std::string& text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// ".<name>_<16 lowercase hex digits>_meta"
inline bool IsHashedFolderName(const std::string& folder, const std::string& name) {
  const std::string head = "." + name + "_";
  const std::string tail = "_meta";
  if (folder.size() != head.size() + 16 + tail.size()) return false;
  return folder.compare(0, head.size(), head) == 0 &&
         folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0 &&
         AllOf(folder.substr(head.size(), 16), "0123456789abcdef");
}

// The files LevelDB keeps in a database folder.
inline bool IsLevelDBFileName(const std::string& file) {
  if (file == "CURRENT" || file == "LOCK" || file == "LOG" || file == "LOG.old") return true;
  if (file.rfind("MANIFEST-", 0) == 0) return AllOf(file.substr(9), "0123456789");
  const std::size_t dot = file.find('.');
  if (dot == std::string::npos) return false;
  const std::string extension = file.substr(dot);
  return AllOf(file.substr(0, dot), "0123456789") && (extension == ".log" || extension == ".ldb" || extension == ".sst");
}

// A process that holds a database open (the oracle's "hold") until Release.
class DatabaseHolder {
 public:
  DatabaseHolder(const fs::path& archive, const fs::path& folder, const std::string& value, const fs::path& ready)
      : m_ready(ready) {
    const std::string command = OracleCommand("hold " + TestSupport::ShellQuote(archive.string()) + " " +
                                              TestSupport::ShellQuote(folder.string()) + " " + k_noteKey + " " +
                                              Hex(value) + " " + TestSupport::ShellQuote(ready.string()));
    m_pipe = popen(command.c_str(), "w");
  }
  ~DatabaseHolder() { Release(); }
  DatabaseHolder(const DatabaseHolder&) = delete;
  DatabaseHolder& operator=(const DatabaseHolder&) = delete;

  bool WaitUntilReady() const {
    for (int i = 0; i < 600 && m_pipe != nullptr; ++i) {
      if (fs::exists(m_ready)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Ends its standard input; returns its exit status.
  int Release() {
    if (m_pipe == nullptr) return -1;
    const int status = pclose(m_pipe);
    m_pipe = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  fs::path m_ready;
  FILE* m_pipe = nullptr;
};

// Exposes which implementation a handle shares.
class ProjectPeek : public ProjectIO::Project {
 public:
  explicit ProjectPeek(const ProjectIO::Project& project) : ProjectIO::Project(project) {}
  const ProjectIO::ProjectImplInterface* Impl() const { return m_impl.get(); }
};

class ProjectFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
    fs::create_directories(m_dir.Path() / "projects");
  }
  void TearDown() override { unsetenv("VOXMIRA_HOME_ROOT"); }

  fs::path Projects() const { return m_dir.Path() / "projects"; }
  fs::path ProjectPath(const std::string& name = k_name) const { return Projects() / name; }
  fs::path Archive(const std::string& name = k_name) const { return ProjectPath(name) / (name + ".vxm"); }
  fs::path Backup(const std::string& name = k_name) const { return ProjectPath(name) / (name + ".bak"); }
  fs::path MetaRoot() const { return m_dir.Path() / "home" / ".local" / "share" / "Voxmira"; }
  fs::path PlainDatabase(const std::string& name = k_name) const { return MetaRoot() / ("." + name + "_meta"); }

  // The folders under the product folder of LocalAppData.
  std::vector<std::string> MetadataFolders() const {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(MetaRoot(), error), end; !error && it != end; it.increment(error)) {
      if (it->is_directory()) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A converted project "<projects>/<name>" holding `note`, closed.
  void WriteClosedProject(const std::string& note, const std::string& name = k_name, int frames = 1) {
    ProjectIO::Project project = ProjectIO::CreateProject(Projects(), name);
    WriteBlocks(project, frames);
    project.FinilizeConversion();
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    PutNote(project, note);
  }

  // A closed project whose archive holds the note "closed", and in `saved`
  // its database folder as a process that ended after writing "live" left
  // it; the archive from before that session holds "archived".
  void WriteProjectAndSaveAnUncleanDatabase(const fs::path& saved) {
    WriteClosedProject("archived");
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
    PutNote(project, "live");
    fs::copy(PlainDatabase(), saved, fs::copy_options::recursive);
    PutNote(project, "closed");
  }

  TestSupport::TempDir m_dir;
};

}  // namespace ProjectFolderTesting
