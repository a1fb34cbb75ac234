#pragma once
// Shared by the presentation library tests: a home of the test's own (the
// narration tests' fixture; the program-data folder holds nothing of the
// library at the start),
// presentations, indexes and packages as the Python oracle
// (scripts/presentation_oracle.py) writes and reads them, and one log
// capture per test that is checked, whatever the test did, for the key's
// text.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "datalibraries/presentationlibrary.h"
#include "narrationlibraryfixture.h"
#include "support/logcapture.h"
#include "vfframework/vfserialisationraster.h"

namespace PresentationLibraryTesting {

namespace fs = std::filesystem;
using NarrationLibraryTesting::Hex;
using NarrationLibraryTesting::LineStarting;
using NarrationLibraryTesting::Messages;
using NarrationLibraryTesting::MemoryOf;
using NarrationLibraryTesting::Q;
using NarrationLibraryTesting::Trimmed;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;
using Strings = std::vector<std::string>;

inline const char* const k_indexName = "presentationLibrary.json";
// Bytes that would show in any line that printed the key.
inline const std::string k_key = "Sesame-7f3c \xc3\xa9";
inline const char* const k_trailerSource = "File:datalibraries\\presentationlibrary\nline:";

// The oracle's output without its final line break, or "exit <n>: <output>"
// when it failed.
inline std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/presentation_oracle.py") + " " + arguments + " 2>&1",
      &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  return Trimmed(output);
}

inline std::string KeyHex(const std::string& key = k_key) { return Hex(key); }

inline std::string Serialised(const Raster& raster) {
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  VFSerialisation::Write(stream, raster);
  return stream.ReadWhole();
}

inline std::string Serialised(const PresentationFile& presentation) {
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  PresentationFile::Write(stream, presentation);
  return stream.ReadWhole();
}

inline bool IsEmptyRaster(const Raster& raster) { return !raster.Valid() && raster.GetDataSize() == 0; }

inline std::string VoxelHex(const Raster& raster) {
  return Hex(std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize()));
}

// The dump's line that starts with `field` and a space, without them.
inline std::string Field(const std::string& dump, const std::string& field) {
  const std::string line = LineStarting(dump, field + " ");
  return line.empty() ? "no " + field : line.substr(field.size() + 1);
}

// The narration tests' home (its own VOXMIRA_HOME_ROOT, the program-data
// folder, folders outside it) with the presentation library's places.
class PresentationLibraryTest : public NarrationLibraryTesting::NarrationLibraryTest {
 protected:
  void SetUp() override {
    NarrationLibraryTest::SetUp();
    m_folder = m_base / "presentation";
    ASSERT_EQ(VF::FileSystem::GetAbsolutePath("presentation", VF::Location::ProgramData), m_folder);
    m_log = std::make_unique<TestSupport::LogCapture>();
  }

  void TearDown() override {
    ExpectNoKeyInLog();
    m_log.reset();
    NarrationLibraryTest::TearDown();
  }

 public:
  const fs::path& Folder() const { return m_folder; }
  fs::path Index() const { return m_base / k_indexName; }

  // A copy of the whole home, and the home put back as it was copied.
  void KeepHome() { fs::copy(Home(), Outside("kept home"), fs::copy_options::recursive); }
  void RestoreHome() {
    ClearHome();
    fs::copy(Outside("kept home"), Home(), fs::copy_options::recursive);
  }

  // What the library logged since the last ClearLog.
  std::string LogText() const { return m_log->Text(); }
  Strings LogLines() const { return Messages(m_log->Text()); }
  void ClearLog() {
    ExpectNoKeyInLog();
    m_log->Clear();
  }
  void ExpectNoKeyInLog() const {
    EXPECT_EQ(m_log->Text().find(k_key), std::string::npos) << m_log->Text();
    EXPECT_EQ(m_log->Text().find(k_key.substr(0, 6)), std::string::npos) << m_log->Text();
  }

  // A Python presentation at `file`, made of the oracle's arguments.
  void Write(const fs::path& file, int version, const std::string& options = std::string()) {
    fs::create_directories(file.parent_path());
    ASSERT_EQ(Oracle("write " + Q(file) + " " + std::to_string(version) + " " + options), "ok");
  }
  void WriteEnciphered(const fs::path& file, int version, const std::string& options = std::string()) {
    Write(file, version, options + " --key " + KeyHex());
  }
  std::string Dump(const fs::path& file, const std::string& key = std::string()) const {
    return Oracle("dump " + Q(file) + (key.empty() ? std::string() : " " + KeyHex(key)));
  }
  // The oracle's dump of bytes the engine produced.
  std::string DumpOf(const std::string& bytes) const {
    const fs::path file = Outside("dumped.vxp");
    WriteFileBytes(file, bytes);
    return Dump(file);
  }
  std::string IndexText() const { return Oracle("index " + Q(Index())); }
  std::string Form() const { return Oracle("form " + Q(Index())); }
  void PutIndexText(const std::string& text) {
    fs::create_directories(m_base);
    WriteFileBytes(Index(), text);
  }
  // An index of version 2.0 with these folders and (name, parent,
  // thumbnail) objects.
  void PutIndex(const Strings& folders, const std::vector<Strings>& entries) {
    std::string text = "{\"Version\": \"2.0\", \"Folders\": [";
    for (std::size_t i = 0; i < folders.size(); ++i) text += (i ? ", " : "") + TestSupport::JsonString(folders[i]);
    text += "], \"Presentations\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      text += std::string(i ? ", " : "") + "{\"FileName\": " + TestSupport::JsonString(entries[i][0]) +
              ", \"ParentPath\": " + TestSupport::JsonString(entries[i][1]) + ", \"Thumbnail\": " +
              TestSupport::JsonString(entries[i].size() > 2 ? entries[i][2] : std::string()) + "}";
    }
    PutIndexText(text + "]}");
  }

  // Everything the test made, the home and the folders outside it.
  TestSupport::FolderState TestState() const { return TestSupport::ReadFolderState(m_dir.Path()); }

  // The copies of a damaged index beside it.
  std::vector<fs::path> DamagedCopies() const {
    const std::string prefix = std::string(k_indexName) + ".damaged-";
    std::vector<fs::path> copies;
    for (const auto& [name, content] : TestSupport::ReadFolderState(m_base)) {
      if (name.rfind(prefix, 0) == 0) copies.push_back(m_base / name);
    }
    return copies;
  }

 protected:
  fs::path m_folder;
  std::unique_ptr<TestSupport::LogCapture> m_log;
};

}  // namespace PresentationLibraryTesting
