// The storage side of a retrieve served on its own (no C-MOVE), with DCMTK's
// tools as the sending archive, and its C-STORE callback driven directly
// with toolkit data sets.
#include <gtest/gtest.h>

#include <filesystem>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/oflog.h>

#include "pacs/dicomlogbridge.h"
#include "pacs/retrievestate.h"
#include "pacs/storagescp.h"
#include "pacs/storageservice.h"
#include "pacsarchive.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"

namespace {

const char* const k_ctClass = "1.2.840.10008.5.1.4.1.1.2";
const char* const k_rawClass = "1.2.840.10008.5.1.4.1.1.66";

class StorageServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PacsTest::EnterOwnNetwork(), "");
    PacsTest::UseEngineSettings();
    std::filesystem::create_directories(m_out);
  }

  std::filesystem::path Object(const std::string& name, const char* sopClass, const std::string& uid) {
    const std::filesystem::path path = m_dir / name;
    const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                               TestSupport::ShellQuote(PacsTest::PeerScript()) + " object " +
                                               TestSupport::ShellQuote(path.string()) + " " + sopClass + " " +
                                               TestSupport::ShellQuote(uid) + " 2>/dev/null");
    EXPECT_EQ(status, 0);
    return path;
  }

  // Serves `subAssociations` while `tool` (a DCMTK program and its
  // options, then the address, the port and `files`) runs; the tool's exit status and output.
  std::pair<int, std::string> Serve(std::vector<std::string> tool, const std::vector<std::string>& files = {},
                                    std::vector<std::string> peers = {"127.0.0.1"}, int subAssociations = 1) {
    std::unique_ptr<TestSupport::ChildProgram> child;
    tool.push_back("127.0.0.1");
    tool.push_back("1117");
    tool.insert(tool.end(), files.begin(), files.end());
    const bool served = Pacs::ServeStorageSubAssociations(m_out.string(), PacsTest::k_engineTitle, peers,
                                                          subAssociations, 20, [&] {
                                                            child = std::make_unique<TestSupport::ChildProgram>(
                                                                tool, TestSupport::ChildProgram::Options{true, false});
                                                          });
    EXPECT_TRUE(served);
    if (!child) return {-1, "not started"};
    const std::optional<int> status = child->WaitExit(std::chrono::seconds(30));
    const std::string output = child->ReadAvailable();
    return {status ? *status : -1, output};
  }

  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_out)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TestSupport::TempDir m_dir;
  std::filesystem::path m_out = m_dir / "received";
};

TEST_F(StorageServiceTest, AnEchoIsAnsweredSuccess) {
  TestSupport::LogCapture log;
  const auto [status, output] = Serve({"/usr/bin/echoscu", "-aec", PacsTest::k_engineTitle});
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(log.Has("I: Received Echo Request (MsgID 1)")) << log.Text();
}

// A CT object is written as "CT.<uid>" equal to what was sent (pydicom),
// in the syntax it came in, with the sender's AE title.
TEST_F(StorageServiceTest, ACTObjectIsWrittenUnderItsModalityAndUID) {
  const std::filesystem::path source = Object("ct.dcm", k_ctClass, "1.2.3.4.5");
  TestSupport::LogCapture log;
  const auto [status, output] = Serve({"/usr/bin/storescu", "-aet", "SENDER", "-aec", PacsTest::k_engineTitle},
                                      {source.string()});
  EXPECT_EQ(status, 0) << output;
  ASSERT_EQ(Written(), std::vector<std::string>{"CT.1.2.3.4.5"});
  EXPECT_TRUE(log.Has("I: Received Store Request (MsgID 1, CT)")) << log.Text();
  std::string verdict;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(R"(
import sys, pydicom
got = pydicom.dcmread(sys.argv[1]); sent = pydicom.dcmread(sys.argv[2])
assert str(got.file_meta.SourceApplicationEntityTitle).strip() == "SENDER", got.file_meta
assert got.file_meta.TransferSyntaxUID == sent.file_meta.TransferSyntaxUID
assert [e.tag for e in got] == [e.tag for e in sent]
assert all(got[e.tag].value == e.value for e in sent)
print("ok")
)") + " " + TestSupport::ShellQuote((m_out / "CT.1.2.3.4.5").string()) + " " + TestSupport::ShellQuote(source.string()) +
                              " 2>&1",
                          &verdict);
  EXPECT_EQ(verdict, "ok\n");
}

TEST_F(StorageServiceTest, TheSameInstanceTwiceIsOverwrittenWithAWarning) {
  const std::filesystem::path source = Object("ct.dcm", k_ctClass, "1.2.3.4.6");
  TestSupport::LogCapture log;
  const auto [status, output] =
      Serve({"/usr/bin/storescu", "-aec", PacsTest::k_engineTitle}, {source.string(), source.string()});
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(Written(), std::vector<std::string>{"CT.1.2.3.4.6"});
  EXPECT_EQ(log.Count("W: DICOM file already exists, overwriting: " + (m_out / "CT.1.2.3.4.6").string()), 1u)
      << log.Text();
}

// Every storage class of the toolkit used here has a modality abbreviation
// (Raw Data is "RAW"); a class it does not know names its file "(null)".
TEST_F(StorageServiceTest, FileNamesTakeTheModalityAbbreviationOrNull) {
  const std::filesystem::path source = Object("raw.dcm", k_rawClass, "1.2.3.4.7");
  TestSupport::LogCapture log;
  const auto [status, output] = Serve({"/usr/bin/storescu", "-aec", PacsTest::k_engineTitle}, {source.string()});
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(Written(), std::vector<std::string>{"RAW.1.2.3.4.7"});
  EXPECT_TRUE(log.Has("I: Received Store Request (MsgID 1, RAW)")) << log.Text();
  EXPECT_EQ(Pacs::StoredFileName("1.2.3.999.1", "1.2.3"), "(null).1.2.3");
  EXPECT_EQ(Pacs::StoredFileName(k_ctClass, "1.2.3"), "CT.1.2.3");
}

TEST_F(StorageServiceTest, ImplicitLittleEndianAloneIsAcceptedAndFindIsRefused) {
  const std::filesystem::path source = Object("ct.dcm", k_ctClass, "1.2.3.4.8");
  {
    const auto [status, output] =
        Serve({"/usr/bin/storescu", "-xi", "-aec", PacsTest::k_engineTitle}, {source.string()});
    EXPECT_EQ(status, 0) << output;
    ASSERT_EQ(Written(), std::vector<std::string>{"CT.1.2.3.4.8"});
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((m_out / "CT.1.2.3.4.8").string().c_str()).good());
    EXPECT_EQ(file.getDataset()->getOriginalXfer(), EXS_LittleEndianImplicit);
  }
  TestSupport::LogCapture log;
  const auto [status, output] =
      Serve({"/usr/bin/findscu", "-S", "-aec", PacsTest::k_engineTitle, "-k", "QueryRetrieveLevel=STUDY"});
  EXPECT_NE(status, 0) << output;
  EXPECT_TRUE(log.Has("I:     (but no valid presentation contexts)")) << log.Text();
}

// Only the archive the move went to, calling this engine's AE title, is
// served: anyone else reaching the port is refused before anything is
// written.
TEST_F(StorageServiceTest, StrangersAreRefused) {
  const std::filesystem::path source = Object("ct.dcm", k_ctClass, "1.2.3.4.9");
  {
    TestSupport::LogCapture log;
    const auto [status, output] =
        Serve({"/usr/bin/storescu", "-aec", PacsTest::k_engineTitle}, {source.string()}, {"10.1.2.3"});
    EXPECT_NE(status, 0) << output;
    EXPECT_TRUE(log.Has("E: Sub-Association refused: the address 127.0.0.1 is not the archive's")) << log.Text();
  }
  TestSupport::LogCapture log;
  const auto [status, output] = Serve({"/usr/bin/storescu", "-aec", "SOMEONE"}, {source.string()});
  EXPECT_NE(status, 0) << output;
  EXPECT_TRUE(log.Has("E: Sub-Association refused: called AE title \"SOMEONE\"")) << log.Text();
  EXPECT_TRUE(Written().empty());
}

// Instance UIDs that would name a file outside the folder, or no file: each
// refused with one line, nothing written anywhere, and the service goes on
// to the next object of the same association. (A 65-digit UID reaches the
// request cut to the field's 64 digits: a valid name, answered A900 since
// the data set's differs.)
TEST_F(StorageServiceTest, HostileInstanceUIDsNameNoFile) {
  const std::string hostile[] = {"1.2/../../x", std::string(65, '1'), "1.2.3\\4", "../CT"};
  std::vector<std::string> files;
  int n = 0;
  for (const std::string& uid : hostile) files.push_back(Object("h" + std::to_string(n++) + ".dcm", k_ctClass, uid).string());
  files.push_back(Object("good.dcm", k_ctClass, "1.2.3.4.10").string());
  const TestSupport::FolderState before = TestSupport::ReadFolderState(m_dir.Path());
  TestSupport::LogCapture log;
  Serve({"/usr/bin/storescu", "--no-halt", "-aec", PacsTest::k_engineTitle}, files);
  const std::string cut = "CT." + std::string(64, '1');
  EXPECT_EQ(Written(), (std::vector<std::string>{"CT.1.2.3.4.10", cut}));
  TestSupport::FolderState after = TestSupport::ReadFolderState(m_dir.Path());
  after.erase("received/CT.1.2.3.4.10");
  after.erase("received/" + cut);
  after.erase("received");
  TestSupport::FolderState expected = before;
  expected.erase("received");
  EXPECT_EQ(after.size(), expected.size());
  for (const auto& [name, state] : expected) EXPECT_EQ(after.count(name), 1u) << name;
  EXPECT_EQ(log.Count("bad DICOM file: "), 3u) << log.Text();
}

// Connections that send no association, or one whose lengths lie, are
// dropped with one line each, and the next peer is served as usual.
TEST_F(StorageServiceTest, DamagedAssociationRequestsAreDroppedAndServiceGoesOn) {
  const std::string script = R"(
import socket, struct, sys
def send(data):
    s = socket.create_connection(("127.0.0.1", 1117), timeout=10)
    # The service may drop the connection before all of it is sent.
    try:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        s.recv(100)
    except OSError:
        pass
    s.close()
# An association request whose length says 4 GiB and that ends at once.
send(b"\x01\x00" + struct.pack(">I", 0xFFFFFFFF) + b"\x00\x01\x00\x00" + b"VOXMIRA".ljust(16))
# A request whose items run past its length.
body = b"\x00\x01\x00\x00" + b"VOXMIRA".ljust(16) + b"SENDER".ljust(16) + b"\x00" * 32 + b"\x10\x00\xff\xf0abc"
send(b"\x01\x00" + struct.pack(">I", len(body)) + body)
# Bytes that are no PDU at all.
send(bytes(range(256)) * 4)
)";
  TestSupport::WriteFileBytes(m_dir / "damaged.py", script);
  const std::string run = std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote((m_dir / "damaged.py").string()) +
                          " && /usr/bin/echoscu -aec " + PacsTest::k_engineTitle + " 127.0.0.1 1117";
  std::unique_ptr<TestSupport::ChildProgram> child;
  TestSupport::LogCapture log;
  EXPECT_TRUE(Pacs::ServeStorageSubAssociations(m_out.string(), PacsTest::k_engineTitle, {"127.0.0.1"}, 4, 20, [&] {
    child = std::make_unique<TestSupport::ChildProgram>(std::vector<std::string>{"/bin/sh", "-c", run},
                                                        TestSupport::ChildProgram::Options{true, false});
  }));
  ASSERT_TRUE(child);
  const std::optional<int> status = child->WaitExit(std::chrono::seconds(30));
  const std::string output = child->ReadAvailable();
  EXPECT_EQ(status, std::optional<int>(0)) << output << log.Text();
  EXPECT_TRUE(log.Has("I: Received Echo Request (MsgID 1)")) << log.Text();
  EXPECT_TRUE(Written().empty());
}

// The callback with toolkit data sets, as the receive hands them over.
class StoreCallbackTest : public testing::Test {
 protected:
  void SetUp() override {
    Pacs::InstallDicomLogBridge();
    Pacs::GetRetrieveState().outputFolder = m_dir.Path().string();
  }

  // The status left in the response, for a request naming `requestUID` and
  // a data set holding the given UIDs (empty: left out).
  Uint16 Store(const std::string& requestUID, const std::string& sopClass, const std::string& sopInstance,
               Pacs::StoreContext* used = nullptr) {
    // Read from a file, as the receive reads from the wire: the data set
    // knows the syntax it came in.
    DcmFileFormat made;
    DcmDataset* fields = made.getDataset();
    if (!sopClass.empty()) fields->putAndInsertString(DCM_SOPClassUID, sopClass.c_str());
    if (!sopInstance.empty()) fields->putAndInsertString(DCM_SOPInstanceUID, sopInstance.c_str());
    fields->putAndInsertString(DCM_PatientID, "P1");
    const std::string source = (m_sources / "source.dcm").string();
    EXPECT_TRUE(made.saveFile(source.c_str(), EXS_LittleEndianExplicit).good());
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(source.c_str()).good());
    DcmDataset* data = file.getDataset();
    T_DIMSE_C_StoreRQ request{};
    OFStandard::strlcpy(request.AffectedSOPClassUID, k_ctClass, sizeof request.AffectedSOPClassUID);
    OFStandard::strlcpy(request.AffectedSOPInstanceUID, requestUID.c_str(), sizeof request.AffectedSOPInstanceUID);
    T_DIMSE_C_StoreRSP response{};
    response.DimseStatus = STATUS_Success;
    Pacs::StoreContext context;
    context.fileName = Pacs::StoredFileName(request.AffectedSOPClassUID, request.AffectedSOPInstanceUID);
    context.fileFormat = &file;
    T_DIMSE_StoreProgress progress{};
    progress.state = DIMSE_StoreEnd;
    DcmDataset* detail = reinterpret_cast<DcmDataset*>(1);
    Pacs::storeSCPCallback(&context, &progress, &request, nullptr, &data, &response, &detail);
    EXPECT_EQ(detail, nullptr);
    if (used) *used = context;
    return response.DimseStatus;
  }

  TestSupport::TempDir m_dir;
  TestSupport::TempDir m_sources;
};

TEST_F(StoreCallbackTest, StatusesOfTheWrittenObject) {
  TestSupport::LogCapture log;
  EXPECT_EQ(Store("1.2.5", k_ctClass, "1.2.5"), STATUS_Success);
  EXPECT_TRUE(std::filesystem::is_regular_file(m_dir / "CT.1.2.5"));
  // Another instance than the request's: written, answered A900.
  EXPECT_EQ(Store("1.2.6", k_ctClass, "1.2.7"), 0xA900);
  EXPECT_TRUE(std::filesystem::is_regular_file(m_dir / "CT.1.2.6"));
  EXPECT_EQ(Store("1.2.8", k_rawClass, "1.2.8"), 0xA900);
  // No SOP class or no instance: C000 and the line.
  EXPECT_EQ(Store("1.2.9", "", "1.2.9"), 0xC000);
  EXPECT_EQ(Store("1.2.10", k_ctClass, ""), 0xC000);
  EXPECT_EQ(log.Count("E: bad DICOM file: CT.1.2.9"), 1u) << log.Text();
  EXPECT_EQ(log.Count("E: bad DICOM file: CT.1.2.10"), 1u) << log.Text();
  // A hostile request UID: nothing written, A900. The name it climbs to is
  // this test's own, so that a file of another's cannot stand for it.
  const std::string escaped = m_dir.Path().filename().string() + "-escaped";
  const std::string hostile = "1.2/../../../" + escaped;
  EXPECT_EQ(Store(hostile, k_ctClass, hostile), 0xA900);
  for (const std::filesystem::path& above : {m_dir.Path().parent_path(), m_dir.Path().parent_path().parent_path(),
                                             m_dir.Path().root_path()}) {
    EXPECT_FALSE(std::filesystem::exists(above / escaped)) << above;
  }
}

// A folder that cannot take the file: A700, the line, and no file left.
TEST_F(StoreCallbackTest, AFileThatCannotBeWrittenIsRefusedOutOfResources) {
  Pacs::GetRetrieveState().outputFolder = (m_dir / "missing" / "folder").string();
  TestSupport::LogCapture log;
  EXPECT_EQ(Store("1.2.11", k_ctClass, "1.2.11"), 0xA700);
  EXPECT_TRUE(log.Has("E: cannot write DICOM file: ")) << log.Text();
  EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
}

// With the progress logger at info level, a receive of three parts prints
// "RECV: ", three dots and a line end; at any other level nothing.
TEST_F(StoreCallbackTest, ProgressDotsOnlyAtTheProgressLoggersInfoLevel) {
  auto receive = [] {
    TestSupport::StdoutCapture out;
    for (T_DIMSE_StoreProgressState state : {DIMSE_StoreBegin, DIMSE_StoreProgressing, DIMSE_StoreProgressing,
                                             DIMSE_StoreProgressing}) {
      T_DIMSE_StoreProgress progress{};
      progress.state = state;
      Pacs::storeSCPCallback(nullptr, &progress, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    T_DIMSE_StoreProgress end{};
    end.state = DIMSE_StoreEnd;
    DcmDataset* detail = nullptr;
    Pacs::storeSCPCallback(nullptr, &end, nullptr, nullptr, nullptr, nullptr, &detail);
    return out.Text();
  };
  OFLogger progress = OFLog::getLogger("dcmtk.apps.movescu.progress");
  const struct {
    OFLogger::LogLevel level;
    const char* printed;
  } cases[] = {{OFLogger::WARN_LOG_LEVEL, ""}, {OFLogger::DEBUG_LOG_LEVEL, ""}, {OFLogger::INFO_LOG_LEVEL, "RECV: ...\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    progress.setLogLevel(c.level);
    EXPECT_EQ(receive(), c.printed);
  }
}

}  // namespace
