// The retrieve of one study by C-MOVE from DCMTK's archive server into the
// folder "TempDCM": each fetched file against the archive's object (read by
// pydicom), the folder emptied before each retrieve, and the outcomes that
// only the log reports.
#include <gtest/gtest.h>

#include <filesystem>

#include "configsettings/configmanager.h"
#include "pacs/dicomquery.h"
#include "pacs/retrievestate.h"
#include "pacsarchive.h"
#include "support/logcapture.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

using PacsTest::Archive;
using PacsTest::StudyUID;

std::filesystem::path RetrieveFolder() {
  return VF::FileSystem::GetAbsolutePath(VF::Path("TempDCM"), VF::Location::LocalAppData);
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class DicomRetrieveTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PacsTest::EnterOwnNetwork(), "");
    PacsTest::UseEngineSettings();
  }
};

// Every object of the study arrives as "<modality>.<SOP Instance UID>",
// equal element by element to the archive's, in the syntax it was sent in,
// from the archive's AE title; the next retrieve starts from an empty
// folder. The move asks for the study by level and Study Instance UID.
TEST_F(DicomRetrieveTest, AStudyArrivesWholeAndTheNextRetrieveStartsAfresh) {
  Archive archive;
  ASSERT_TRUE(archive.Running()) << archive.Log();
  {
    TestSupport::LogCapture log;
    DICOMQuery::Load(archive.Server(), "P001", StudyUID(1));
    const auto verdicts = archive.Compare(RetrieveFolder(), StudyUID(1));
    ASSERT_EQ(verdicts.count(""), 0u) << verdicts.at("");
    EXPECT_EQ(verdicts.size(), 6u);
    for (const auto& [name, verdict] : verdicts) EXPECT_EQ(verdict, "OK") << name << ": " << verdict;
    EXPECT_TRUE(log.Has("I: Received Final Move Response (Success)")) << log.Text();
    EXPECT_TRUE(log.Has("I: Releasing Association")) << log.Text();
    EXPECT_FALSE(log.Has("E: ")) << log.Text();
    EXPECT_FALSE(log.Has("W: ")) << log.Text();
  }
  // A stray file of the user's in the folder goes with the next retrieve.
  TestSupport::WriteFileBytes(RetrieveFolder() / "stray.dcm", "x");
  DICOMQuery::Load(archive.Server(), "P001", StudyUID(2));
  const auto verdicts = archive.Compare(RetrieveFolder(), StudyUID(2));
  ASSERT_EQ(verdicts.count(""), 0u) << verdicts.at("");
  EXPECT_EQ(verdicts.size(), 4u);
  for (const auto& [name, verdict] : verdicts) EXPECT_EQ(verdict, "OK") << name << ": " << verdict;
}

TEST_F(DicomRetrieveTest, AnArchiveThatDoesNotKnowTheEngineRejectsItAndNothingMoves) {
  Archive archive(false);
  ASSERT_TRUE(archive.Running()) << archive.Log();
  TestSupport::LogCapture log;
  DICOMQuery::Load(archive.Server(), "P001", StudyUID(1));
  EXPECT_TRUE(log.Has("E: Association Rejected:")) << log.Text();
  EXPECT_FALSE(log.Has("Sending Move Request")) << log.Text();
  EXPECT_TRUE(std::filesystem::is_directory(RetrieveFolder()));
  EXPECT_TRUE(Names(RetrieveFolder()).empty());
}

// The archive cannot send the study's CT slice: the move ends with B000,
// which is a warning, and the association is still released.
TEST_F(DicomRetrieveTest, AMoveWithFailedSubOperationsWarnsAndReleases) {
  Archive archive;
  ASSERT_TRUE(archive.Running()) << archive.Log();
  TestSupport::LogCapture log;
  DICOMQuery::Load(archive.Server(), "P002", StudyUID(3));
  EXPECT_TRUE(log.Has("W: Move response with warning status (")) << log.Text();
  EXPECT_TRUE(log.Has("I: Releasing Association")) << log.Text();
  EXPECT_FALSE(log.Has("Aborting Association")) << log.Text();
  EXPECT_EQ(Names(RetrieveFolder()).size(), 2u);
}

// An archive that accepts neither of the retrieve's contexts: the move
// cannot be sent and the association is aborted.
TEST_F(DicomRetrieveTest, AnArchiveWithoutTheMoveContextEndsInAnAbort) {
  PacsTest::FindResponder responder(11114, {});
  ASSERT_TRUE(responder.Listening());
  TestSupport::LogCapture log;
  DICOMQuery::Load({"Find only", "FINDONLY", "127.0.0.1", "11114"}, "P001", StudyUID(1));
  const std::string text = log.Text();
  const std::size_t none = text.find("E: No Acceptable Presentation Contexts");
  const std::size_t failed = text.find("E: Move SCU Failed: ");
  const std::size_t aborted = text.find("I: Aborting Association");
  ASSERT_NE(none, std::string::npos) << text;
  ASSERT_NE(failed, std::string::npos) << text;
  ASSERT_NE(aborted, std::string::npos) << text;
  EXPECT_LT(none, failed);
  EXPECT_LT(failed, aborted);
  EXPECT_NE(text.find("No valid Presentation Context ID", failed), std::string::npos) << text;
  EXPECT_FALSE(log.Has("Sending Move Request")) << text;
}

// An archive that takes the move and then says nothing: the wait ends after
// the time-out setting, the move is reported failed and aborted.
TEST_F(DicomRetrieveTest, AnArchiveThatNeverAnswersTheMoveEndsAfterTheTimeOut) {
  ConfigManager::m_variables.SetInt("dicomTimeoutSeconds", 2);
  PacsTest::FindResponder responder(11115, {}, true, true);
  ASSERT_TRUE(responder.Listening());
  TestSupport::LogCapture log;
  DICOMQuery::Load({"Mute", "MUTE", "127.0.0.1", "11115"}, "P001", StudyUID(1));
  EXPECT_TRUE(log.Has("I: Sending Move Request")) << log.Text();
  EXPECT_TRUE(log.Has("E: Move Request Failed: ")) << log.Text();
  EXPECT_TRUE(log.Has("timeout")) << log.Text();
  EXPECT_TRUE(log.Has("I: Aborting Association")) << log.Text();
}

// Refusals before any network activity, each one line, the folder there
// and empty.
TEST_F(DicomRetrieveTest, RefusalsBeforeTheNetworkAreOneLineEach) {
  const struct {
    const char* name;
    DicomServerInfo server;
    const char* line;
  } cases[] = {
      {"port of letters", {"A", "ARCHIVE", "127.0.0.1", "abc"}, "W: Could not load study 1.2.9 from 127.0.0.1."},
      {"port over 32 bits", {"A", "ARCHIVE", "127.0.0.1", "99999999999"}, "W: Could not load study 1.2.9 from 127.0.0.1."},
      {"host over the address field", {"A", "ARCHIVE", std::string(130, 'h'), "104"}, "longer than 127 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::LogCapture log;
    DICOMQuery::Load(c.server, "P001", "1.2.9");
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    EXPECT_EQ(log.Count("W: ") + log.Count("E: "), 1u) << log.Text();
    EXPECT_FALSE(log.Has("Requesting Association")) << log.Text();
    EXPECT_TRUE(std::filesystem::is_directory(RetrieveFolder()));
    EXPECT_TRUE(Names(RetrieveFolder()).empty());
  }
}

TEST_F(DicomRetrieveTest, ASecondRetrieveWhileOneRunsIsRefused) {
  Pacs::RetrieveGuard running;
  ASSERT_TRUE(running.Acquired());
  TestSupport::WriteFileBytes(RetrieveFolder().parent_path() / "keep", "");
  std::filesystem::create_directories(RetrieveFolder());
  TestSupport::WriteFileBytes(RetrieveFolder() / "CT.1.2", "object of the running retrieve");
  TestSupport::LogCapture log;
  DICOMQuery::Load({"A", "ARCHIVE", "127.0.0.1", "104"}, "P001", "1.2.9");
  EXPECT_TRUE(log.Has("another retrieve is running")) << log.Text();
  EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
  EXPECT_EQ(Names(RetrieveFolder()), std::vector<std::string>{"CT.1.2"});
}

// The folder cannot be made (a file stands where it should be): one error
// line, nothing thrown.
TEST_F(DicomRetrieveTest, AFolderThatCannotBeMadeIsOneLine) {
  std::filesystem::create_directories(RetrieveFolder().parent_path());
  TestSupport::WriteFileBytes(RetrieveFolder().parent_path() / "TempDCM.blocker", "");
  // Delete removes a file named TempDCM; a parent that is a file cannot be
  // removed or entered.
  const std::filesystem::path blocked = RetrieveFolder().parent_path();
  std::filesystem::remove_all(blocked);
  std::filesystem::create_directories(blocked.parent_path());
  TestSupport::WriteFileBytes(blocked, "a file where the product folder belongs");
  TestSupport::LogCapture log;
  EXPECT_NO_THROW(DICOMQuery::Load({"A", "ARCHIVE", "127.0.0.1", "104"}, "P001", "1.2.9"));
  EXPECT_TRUE(log.Has("E: Could not empty the retrieve folder ")) << log.Text();
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  std::filesystem::remove(blocked);
}

}  // namespace
