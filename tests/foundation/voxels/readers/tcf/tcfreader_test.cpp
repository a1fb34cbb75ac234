// The TCF reader against h5py: files written from the reader's layout by
// scripts/tcf_fixtures.py, blocks compared with h5py's hyperslabs placed in
// zero blocks, the "RI"/"FL" question answered by a scripted message box.
#include <gtest/gtest.h>

#include <hdf5.h>

#include <string>
#include <vector>

#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"
#include "packedrows.h"
#include "platform/messagebox.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// Drives TCFReader and OpenTCF over fixture files shared by the whole suite, with most expected
// values taken from the manifest that comes with them. The reader asks its question through the
// platform's message box handler, so ScriptedBoxes has to be in place before a file that may ask
// is opened. Successful reads go through ExpectBlocks, which compares packed bytes with files on
// disk. Failed reads are judged by the text left in ReaderRefusal, which keeps its first reason
// until cleared.
class TCFReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_folder = new ScriptFixtureFolder("tcf_fixtures.py"); }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so no test looks into the manifest of
  // a folder that is not ready.
  void SetUp() override { ASSERT_TRUE(s_folder->Ready()); }
  static const Json::Value& File(const std::string& name) { return s_folder->Manifest()["files"][name]; }
  static const Json::Value& Manifest() { return s_folder->Manifest(); }
  static ScriptFixtureFolder* s_folder;
};

ScriptFixtureFolder* TCFReaderTest::s_folder = nullptr;

// Answers every box with the button at `answer` and keeps what was shown.
class ScriptedBoxes {
 public:
  explicit ScriptedBoxes(int answer) {
    // The handler holds this, so the object must stay where it was built for as long as the
    // handler is installed.
    m_saved = Platform::SetMessageBoxHandler([this, answer](const Platform::MessageBoxRequest& request) {
      m_requests.push_back(request);
      // An answer outside the buttons falls back to the last one: with Cancel, RI and FL, 1 picks
      // RI, while -1 or 3 picks index 2, FL. The request must hold at least one button.
      const std::size_t index = answer >= 0 && static_cast<std::size_t>(answer) < request.buttons.size()
                                    ? static_cast<std::size_t>(answer)
                                    : request.buttons.size() - 1;
      return request.buttons[index].id;
    });
  }
  // Putting the former handler back keeps later boxes from reaching a destroyed object.
  ~ScriptedBoxes() { Platform::SetMessageBoxHandler(m_saved); }
  const std::vector<Platform::MessageBoxRequest>& Requests() const { return m_requests; }
  std::string Texts() const {
    std::string texts;
    for (const auto& request : m_requests) texts += request.title + ": " + request.text;
    return texts;
  }

 private:
  Platform::MessageBoxHandler m_saved;
  std::vector<Platform::MessageBoxRequest> m_requests;
};

glm::ivec3 Vec(const Json::Value& v) { return glm::ivec3(v[0u].asInt(), v[1u].asInt(), v[2u].asInt()); }

ProjectIO::DataType TypeOf(const std::string& dtype) {
  if (dtype == "uint16") return ProjectIO::UINT16;
  if (dtype == "uint8") return ProjectIO::UINT8;
  // Any other name, a misspelt one included, counts as FLOAT.
  return ProjectIO::FLOAT;
}

void ExpectBlocks(TCFReader& reader, const Json::Value& entry) {
  for (const Json::Value& block : entry["blocks"]) {
    SCOPED_TRACE(block.toStyledString());
    const Raster raster = reader.ReadBlock(Vec(block["pos"]), Vec(block["size"]), block["frame"].asInt());
    // ASSERT leaves only this helper: the remaining blocks are skipped, but the calling test goes
    // on.
    ASSERT_TRUE(raster.Valid());
    EXPECT_EQ(raster.GetSize(), Vec(block["size"]));
    // Compared inside EXPECT_TRUE so that a mismatch does not print both binary strings.
    EXPECT_TRUE(PackedRows(raster) == TestSupport::ReadFileBytes(block["expected"].asString()));
  }
}

TEST(TCFLibrary, TheHDF5BuildIsThreadSafe) {
  hbool_t safe = 0;
  // A negative return means the query itself failed, and then the flag says nothing.
  ASSERT_GE(H5is_library_threadsafe(&safe), 0);
  EXPECT_TRUE(safe);
}

TEST_F(TCFReaderTest, KindsAnswersAndAttributesAsTheFilesHoldThem) {
  for (const char* name : {"ri", "fl", "fl_second", "both1", "both2", "defaults", "uint8", "large", "gaps",
                           "channelgap"}) {
    SCOPED_TRACE(name);
    const Json::Value& entry = File(name);
    const bool asked = !entry["answer"].isNull();
    // Without an expected question the boxes still answer, so an unexpected one is recorded and
    // fails the check below.
    ScriptedBoxes boxes(asked ? entry["answer"].asInt() : -1);
    TCFReader reader;
    ASSERT_TRUE(reader.OpenFile(entry["path"].asString())) << boxes.Texts();
    if (asked) {
      ASSERT_EQ(boxes.Requests().size(), 1u);
      const Platform::MessageBoxRequest& question = boxes.Requests()[0];
      EXPECT_EQ(question.text, "Which image type would you like to create a Voxmira project from?\n");
      ASSERT_EQ(question.buttons.size(), 3u);
      EXPECT_EQ(question.buttons[0].text, "Cancel");
      EXPECT_EQ(question.buttons[1].text, "RI");
      EXPECT_EQ(question.buttons[2].text, "FL");
    } else {
      EXPECT_TRUE(boxes.Requests().empty()) << boxes.Texts();
    }
    // The list must be set before the blocks are read: a read that includes a missing channel, as
    // in channelgap, gives no raster.
    if (!entry["included"].isNull()) {
      std::vector<int> included;
      for (const Json::Value& c : entry["included"]) included.push_back(c.asInt());
      reader.SetIncludedChannels(included);
    }
    EXPECT_EQ(reader.GetSize(), Vec(entry["size"]));
    EXPECT_EQ(reader.GetFrameCount(), entry["frames"].asInt());
    EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), entry["channels"].asInt());
    EXPECT_EQ(reader.GetDataType(), TypeOf(entry["dtype"].asString()));
    // The micro sign is the single Latin-1 byte B5, not the two bytes of UTF-8. The escape ends
    // before m, which is no hex digit.
    EXPECT_EQ(reader.GetVoxelUnit(), "\xB5m");
    EXPECT_TRUE(reader.HasSupportOfArbitraryReads());
    const glm::vec3 voxel = reader.GetVoxelDimensions();
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(voxel[a], entry["voxel"][a].asFloat());
    ExpectBlocks(reader, entry);
  }
}

TEST_F(TCFReaderTest, CancelGivesAnEmptyProvider) {
  // Button 0 is Cancel.
  ScriptedBoxes boxes(0);
  EXPECT_FALSE(OpenTCF(File("both0")["path"].asString()).Valid());
  ASSERT_EQ(boxes.Requests().size(), 1u);  // the question, and no message after it
}

TEST_F(TCFReaderTest, MissingFramesAndChannelsReadAsFailuresNotAsTheirNeighbours) {
  TestSupport::LogCapture log;
  const Json::Value& gaps = File("gaps");
  TCFReader reader;
  ASSERT_TRUE(reader.OpenFile(gaps["path"].asString()));
  // Frame 2 is the data set "000002" (checked among the blocks above); the
  // missing frame 1 and frames outside fail.
  for (const int frame : {gaps["missingFrame"].asInt(), 3, -1}) {
    // Without this the reason from the previous frame would remain and satisfy the check for the
    // next one.
    ReaderRefusal::Clear();
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(8), frame).Valid()) << frame;
    EXPECT_NE(ReaderRefusal::Reason().find("Failed to read block from tcf file " + gaps["path"].asString()),
              std::string::npos)
        << ReaderRefusal::Reason();
  }

  const Json::Value& channelGap = File("channelgap");
  for (const std::vector<int>& channels :
       std::vector<std::vector<int>>{{channelGap["missingChannel"].asInt()}, {0, 1}, {3}, {-1}}) {
    // A fresh reader for each list, so no earlier selection carries over. In {0, 1} one channel
    // exists and one does not, and the whole block must fail; 3 is one past the last of three
    // channels.
    TCFReader fl;
    ASSERT_TRUE(fl.OpenFile(channelGap["path"].asString()));
    fl.SetIncludedChannels(channels);
    ReaderRefusal::Clear();
    EXPECT_FALSE(fl.ReadBlock(glm::ivec3(0), glm::ivec3(8), 0).Valid()) << channels.back();
    EXPECT_NE(ReaderRefusal::Reason().find("Failed to read block from tcf file"), std::string::npos);
  }
  // A position outside the image is refused, not delivered as zeros.
  for (const glm::ivec3 position : {glm::ivec3(45, 0, 0), glm::ivec3(0, 37, 0), glm::ivec3(0, 0, 9),
                                    glm::ivec3(-1, 0, 0)}) {
    ReaderRefusal::Clear();
    // Valid positions run from 0 to 44, 0 to 36 and 0 to 8, so 45, 37 and 9 are the first ones
    // outside on their axes.
    EXPECT_FALSE(reader.ReadBlock(position, glm::ivec3(8), 0).Valid());
    EXPECT_NE(ReaderRefusal::Reason().find("is outside the image of (45, 37, 9)"), std::string::npos)
        << ReaderRefusal::Reason();
  }

  // All three channels without a list: channel 1 is missing, so no block.
  TCFReader all;
  ASSERT_TRUE(all.OpenFile(channelGap["path"].asString()));
  EXPECT_EQ(static_cast<int>(all.GetChannelsCount()), 3);
  EXPECT_FALSE(all.ReadBlock(glm::ivec3(0), glm::ivec3(8), 0).Valid());
}

TEST_F(TCFReaderTest, RefusedFilesAreAnnouncedAndGiveNoProvider) {
  for (const Json::Value& entry : Manifest()["refused"]) {
    SCOPED_TRACE(entry["name"].asString());
    ScriptedBoxes boxes(-1);
    TestSupport::LogCapture log;
    ReaderRefusal::Clear();
    EXPECT_FALSE(OpenTCF(entry["path"].asString()).Valid());
    // The same message must reach both the user's box and the thread's noted reason. It is
    // searched for, since Texts joins titles and texts of all boxes.
    EXPECT_NE(boxes.Texts().find(entry["message"].asString()), std::string::npos) << boxes.Texts();
    EXPECT_NE(ReaderRefusal::Reason().find(entry["message"].asString()), std::string::npos)
        << ReaderRefusal::Reason();
  }
}

TEST_F(TCFReaderTest, AFileOfOneKindPrintsNoHDF5ErrorStack) {
  for (const char* name : {"ri", "fl"}) {
    ScriptedBoxes boxes(-1);
    // HDF5 by default prints its error stack to stderr when a call fails, so an unsilenced probe
    // for the kind a file lacks would show up here.
    testing::internal::CaptureStderr();
    {
      TCFReader reader;
      // EXPECT rather than ASSERT: an early return would leave stderr captured. The inner scope
      // also destroys the reader before the output is collected, so closing the file is covered.
      EXPECT_TRUE(reader.OpenFile(File(name)["path"].asString()));
      EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(8), 0).Valid());
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("HDF5-DIAG"), std::string::npos) << printed;
  }
}

TEST_F(TCFReaderTest, AMissingFileFailsToOpen) {
  ScriptedBoxes boxes(-1);
  TestSupport::LogCapture log;
  TestSupport::TempDir dir;
  EXPECT_FALSE(OpenTCF((dir.Path() / "absent.tcf").string()).Valid());
  // One box exactly, and ASSERT because the next lines index it.
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].title, "Notification");
  EXPECT_EQ(boxes.Requests()[0].text, "Failed to open TCF file\n");
}

}  // namespace
