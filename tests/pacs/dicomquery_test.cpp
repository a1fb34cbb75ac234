// The search for studies: what the engine finds on DCMTK's archive server
// against what DCMTK's own findscu finds there with the same keys, and how
// an archive that is not there, not reachable by name, answers oddly or not
// at all reaches the user's log.
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvrus.h>

#include "configsettings/configmanager.h"
#include "pacs/dicomquery.h"
#include "pacsarchive.h"
#include "support/logcapture.h"

namespace {

using PacsTest::Archive;
using PacsTest::FindResponder;
using PacsTest::StudyAnswer;

class DicomQueryTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string network = PacsTest::EnterOwnNetwork();
    ASSERT_EQ(network, "");
    PacsTest::UseEngineSettings();
  }
};

std::string Describe(const std::vector<DicomEntry>& entries) {
  std::string text;
  for (const DicomEntry& e : entries)
    text += "[" + e.name + "|" + e.id + "|" + e.studyDate + "|" + e.studyID + "|" + e.studyDescription + "|" +
            e.modality + "]\n";
  return text;
}

// Each template finds what findscu finds, in the archive's order, and the
// info line counts the responses with the final one.
TEST_F(DicomQueryTest, EachTemplateFindsWhatFindscuFinds) {
  Archive archive;
  ASSERT_TRUE(archive.Running()) << archive.Log();
  const struct {
    const char* name;
    DicomEntry keys;
    std::size_t studies;
  } cases[] = {
      {"all empty", {}, 3},
      {"name A*", {"A*", "", "", "", "", ""}, 2},
      {"dates of 2020", {"", "", "20200101-20201231", "", "", ""}, 2},
      {"patient P002", {"", "P002", "", "", "", ""}, 1},
      {"modality CT", {"", "", "", "", "", "CT"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::LogCapture log;
    const std::vector<DicomEntry> found = DICOMQuery::Query(archive.Server(), c.keys);
    const std::vector<DicomEntry> oracle = archive.Findscu(c.keys);
    EXPECT_EQ(Describe(found), Describe(oracle));
    EXPECT_EQ(found.size(), c.studies) << Describe(found);
    EXPECT_TRUE(log.Has("I: There are " + std::to_string(c.studies + 1) + " studies available")) << log.Text();
    EXPECT_FALSE(log.Has("E: ")) << log.Text();
  }
}

// dcmqrscp keeps no Modalities in Study: a scripted archive answers with
// several values, answers whose elements have the wrong VR, and answers
// that lack attributes; the port texts "104abc" and "70000" reach it on 104
// and 4464.
TEST_F(DicomQueryTest, WholeValuesOddAnswersAndPortTexts) {
  std::vector<DcmDataset*> answers;
  answers.push_back(StudyAnswer({"Alpha^Anna", "P001", "20200315", "1.2.3.1", "Head", "CT\\MR"}));
  // No Modalities in Study, then no Patient's Name: the fields stay empty
  // and the answers after them are still read.
  answers.push_back(StudyAnswer({"Gamma^Gus", "P003", "20200101", "1.2.3.2", "Spine", ""}));
  answers.push_back(StudyAnswer({"", "P004", "", "1.2.3.3", "", "MR"}));
  // Patient's Name as a number, Study Description as a sequence.
  DcmDataset* odd = StudyAnswer({"", "P005", "20220202", "1.2.3.4", "", "US"});
  auto* number = new DcmUnsignedShort(DcmTag(DCM_PatientName, EVR_US));
  number->putUint16(7);
  odd->insert(number, OFTrue);
  auto* sequence = new DcmSequenceOfItems(DcmTag(DCM_StudyDescription, EVR_SQ));
  sequence->append(new DcmItem);
  odd->insert(sequence, OFTrue);
  answers.push_back(odd);
  for (int port : {104, 4464}) {
    std::vector<DcmDataset*> copies;
    for (DcmDataset* answer : answers) copies.push_back(new DcmDataset(*answer));
    FindResponder responder(port, copies);
    ASSERT_TRUE(responder.Listening());
    const std::string portText = port == 104 ? "104abc" : "70000";
    SCOPED_TRACE(portText);
    TestSupport::LogCapture log;
    const std::vector<DicomEntry> found =
        DICOMQuery::Query({"Scripted", "SCRIPTED", "127.0.0.1", portText}, DicomEntry{});
    EXPECT_EQ(Describe(found), "[Alpha^Anna|P001|20200315|1.2.3.1|Head|CT\\MR]\n"
                               "[Gamma^Gus|P003|20200101|1.2.3.2|Spine|]\n"
                               "[|P004||1.2.3.3||MR]\n"
                               "[7|P005|20220202|1.2.3.4||US]\n");
    EXPECT_TRUE(log.Has("I: There are 5 studies available")) << log.Text();
    EXPECT_FALSE(log.Has("E: ")) << log.Text();
  }
  for (DcmDataset* answer : answers) delete answer;
}

// Ten thousand answers arrive whole and in order.
TEST_F(DicomQueryTest, TenThousandAnswersArriveInOrder) {
  std::vector<DcmDataset*> answers;
  for (int i = 0; i < 10000; ++i)
    answers.push_back(StudyAnswer({"P^" + std::to_string(i), "ID" + std::to_string(i), "20200101",
                                   "1.2.3." + std::to_string(i), "", "CT"}));
  FindResponder responder(11112, answers);
  ASSERT_TRUE(responder.Listening());
  TestSupport::LogCapture log;
  const std::vector<DicomEntry> found = DICOMQuery::Query({"Big", "BIG", "127.0.0.1", "11112"}, DicomEntry{});
  ASSERT_EQ(found.size(), 10000u);
  for (int i : {0, 1, 4999, 9999}) EXPECT_EQ(found[i].studyID, "1.2.3." + std::to_string(i));
  EXPECT_TRUE(log.Has("There are 10001 studies available"));
}

// Failures before or during the exchange: no studies, and the log lines a
// user needs, in order.
TEST_F(DicomQueryTest, AnArchiveThatIsNotThereIsReportedStepByStep) {
  TestSupport::LogCapture log;
  // Nothing listens on this port in the test's own network.
  const std::vector<DicomEntry> found = DICOMQuery::Query({"Gone", "GONE", "127.0.0.1", "4242"}, DicomEntry{});
  EXPECT_TRUE(found.empty());
  const std::string text = log.Text();
  const char* const lines[] = {"E: Unable to negotiate association: ", "E: Could not process C-ECHO with the server: ",
                               "E: There is no uncompressed presentation context for Study Root FIND",
                               "E: Unable to retrieve all studies: "};
  std::size_t at = 0;
  for (const char* line : lines) {
    const std::size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << text;
    at = found + 1;
  }
}

TEST_F(DicomQueryTest, AHostNameOverTheToolkitsLimitFailsTheNetworkSetUp) {
  TestSupport::LogCapture log;
  const std::string host(58, 'h');
  EXPECT_TRUE(DICOMQuery::Query({"Long", "LONG", host, "104"}, DicomEntry{}).empty());
  EXPECT_TRUE(log.Has("E: Unable to set up the network: ")) << log.Text();
  EXPECT_FALSE(log.Has("negotiate")) << log.Text();
}

// A port text that is not a number is one warning naming the server and the
// text, and no studies; nothing is thrown at the caller.
TEST_F(DicomQueryTest, APortTextThatIsNotANumberIsOneLine) {
  for (const char* port : {"abc", "", "99999999999"}) {
    SCOPED_TRACE(port);
    TestSupport::LogCapture log;
    std::vector<DicomEntry> found;
    EXPECT_NO_THROW(found = DICOMQuery::Query({"Typo", "TYPO", "127.0.0.1", port}, DicomEntry{}));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("\"Typo\"")) << log.Text();
    EXPECT_TRUE(log.Has(std::string("the port \"") + port + "\"")) << log.Text();
  }
}

// An archive that accepts the query and never answers: the query ends after
// the time-out setting with the toolkit's time-out text.
TEST_F(DicomQueryTest, AnArchiveThatNeverAnswersEndsAfterTheTimeOut) {
  ConfigManager::m_variables.SetInt("dicomTimeoutSeconds", 2);
  FindResponder responder(11113, {}, true);
  ASSERT_TRUE(responder.Listening());
  TestSupport::LogCapture log;
  EXPECT_TRUE(DICOMQuery::Query({"Mute", "MUTE", "127.0.0.1", "11113"}, DicomEntry{}).empty());
  EXPECT_TRUE(log.Has("E: Unable to retrieve all studies: ")) << log.Text();
  EXPECT_TRUE(log.Has("timeout")) << log.Text();
  // Ended by the time-out, before the archive went away.
  EXPECT_LT(log.Text().find("Unable to retrieve all studies"), log.Text().find("Aborting Association"));
}

}  // namespace
