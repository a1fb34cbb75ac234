// The organ segmentation through the embedded interpreter, over the tests'
// stand-in script (support/scripts/pythonhome/totalSegmentatorRunner, told
// what to do by segmentation_mode.json): the options it receives, the
// windows hidden while it runs, its label TIFF made the project's mask file
// (checked by the conversion oracle, which rebuilds every level from the
// TIFF with numpy), and every failure leaving an earlier mask file as it
// was.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/voxels/autoannotation/organsegmentation/ctscanorgansegmenter.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/pythonhome.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

namespace fs = std::filesystem;

namespace {

// Two windows of the application, hidden and shown; each change notes
// whether the script had run by then.
class RecordingWindows final : public PythonConsoleHandler {
 public:
  explicit RecordingWindows(fs::path marker) : m_marker(std::move(marker)) {}
  std::vector<std::uint64_t> VisibleWindows() override {
    // The map is ordered by window number, so the windows are reported as 7, then 8.
    std::vector<std::uint64_t> visible;
    for (const auto& [window, shown] : windows)
      if (shown) visible.push_back(window);
    return visible;
  }
  void HideWindow(std::uint64_t window) override {
    windows[window] = false;
    events.push_back("hide " + std::to_string(window) + (fs::exists(m_marker) ? " after" : " before"));
  }
  void ShowWindow(std::uint64_t window) override {
    windows[window] = true;
    events.push_back("show " + std::to_string(window) + (fs::exists(m_marker) ? " after" : " before"));
  }
  // Window 9 starts hidden, so it is not reported as visible and must not be shown when the others
  // come back.
  std::map<std::uint64_t, bool> windows{{7, true}, {8, true}, {9, false}};
  std::vector<std::string> events;

 private:
  fs::path m_marker;
};

// The interpreter's home lies outside the temporary folder, so the control and argument files
// there outlive a test and have to be removed by hand.
class OrganSegmenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = TestSupport::StartTestInterpreter();
    m_scripts = m_home / "totalSegmentatorRunner";
    // An argument file from an earlier run would make every window event read as "after".
    fs::remove(m_scripts / "segmentation_args.json");
    m_windows = std::make_unique<RecordingWindows>(m_scripts / "segmentation_args.json");
    // The handler is passed as a plain pointer while the fixture keeps ownership, so it must be
    // unregistered before the fixture is destroyed.
    SetPythonConsoleHandler(m_windows.get());
    m_project = m_dir / "liver" / "liver.vxg";
    fs::create_directories(m_project.parent_path());
    // The content is arbitrary text: the segmentation needs the path, from which the name and
    // folder of the mask file follow.
    TestSupport::WriteFileBytes(m_project, "a project file");
  }
  void TearDown() override {
    SetPythonConsoleHandler(nullptr);
    // The path is static state that one of the tests changes, and it would otherwise carry over
    // into the next test.
    CTScanOrganSegmenter::SetScriptPath("");
    fs::remove(m_scripts / "segmentation_mode.json");
  }
  void Mode(const std::string& mode) {
    Json::Value control(Json::objectValue);
    control["mode"] = mode;
    control["result"] = CTScanOrganSegmenter::ResultPath().string();
    TestSupport::WriteFileBytes(m_scripts / "segmentation_mode.json", Json::FastWriter().write(control));
    fs::remove(m_scripts / "segmentation_args.json");
  }
  // Compares the mask file with the label TIFF still lying at the result path, so it has to run
  // before another segmentation replaces that file. The exit status is not used: success is read
  // from the start of the returned text, and errors arrive in the same text.
  std::string Oracle(const fs::path& mask) {
    std::string output;
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::InSourceTree("tests/foundation/voxels/scripts/conversion_oracle.py") +
                                " check " + TestSupport::ShellQuote(mask.string()) + " " +
                                TestSupport::ShellQuote("tiff:" + CTScanOrganSegmenter::ResultPath().string()) +
                                " --mask 2>&1";
    TestSupport::RunCommand(command, &output);
    return output;
  }

  fs::path m_home;
  fs::path m_scripts;
  TestSupport::TempDir m_dir;
  fs::path m_project;
  // Created in SetUp because the marker path is known only once the interpreter's home is.
  std::unique_ptr<RecordingWindows> m_windows;
};

TEST_F(OrganSegmenterTest, TheLabelsTheScriptLeavesBecomeTheMaskFileBesideTheProject) {
  Mode("labels");
  TestSupport::MessageBoxRecorder boxes;
  TestSupport::LogCapture log;
  ASSERT_TRUE(CTScanOrganSegmenter().CreateTotalSegmentatorMask(m_project, glm::mat4(1.0f),
                                                                glm::vec4(-1024.0f, 1.0f, 16.0f, 0.0f)))
      << log.Text();
  const fs::path mask = m_dir / "liver" / "liver.vxk";
  EXPECT_EQ(CTScanOrganSegmenter::MaskFileOf(m_project), mask);
  ASSERT_TRUE(fs::exists(mask));
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" test. The second Oracle call runs only when the check fails.
  EXPECT_EQ(Oracle(mask).rfind("ok ", 0), 0u) << Oracle(mask);
  // Listing the folder proves that no partial or temporary file stays beside the project.
  std::vector<std::string> beside;
  for (const fs::directory_entry& entry : fs::directory_iterator(mask.parent_path()))
    beside.push_back(entry.path().filename().string());
  // Directory iteration has no defined order.
  std::sort(beside.begin(), beside.end());
  // (and the conversion's own log)
  EXPECT_EQ(beside, (std::vector<std::string>{"liver.vxg", "liver.vxk", "log_vxk.txt"}));
  EXPECT_TRUE(boxes.Texts().empty());
  // The options, as the script's argv: the identity column by column, then
  // the intensity parameters and the home.
  Json::Value argv;
  ASSERT_TRUE(Json::Reader().parse(TestSupport::ReadFileBytes(m_scripts / "segmentation_args.json"), argv));
  std::vector<std::string> expected{(m_scripts / "generateTotalSegmentatorMask.py").string()};
  // glm indexes a matrix by column first, so "--a01" is column 0, row 1. The sixteen options with
  // their values make 32 strings.
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) {
      expected.push_back("--a" + std::to_string(column) + std::to_string(row));
      expected.push_back(column == row ? "1.000000" : "0.000000");
    }
  for (const char* word : {"--bias", "-1024.000000", "--scale", "1.000000", "--bitsPerPixel", "16.000000",
                           "--vxgBias", "0.000000", "--pyLocation"})
    expected.emplace_back(word);
  expected.push_back(m_home.string());
  // 1 script path, 32 matrix strings, 9 words and the home make 43. The sizes must agree before
  // the loop, which indexes both lists with one counter.
  ASSERT_EQ(argv.size(), expected.size());
  for (Json::ArrayIndex i = 0; i < argv.size(); ++i) EXPECT_EQ(argv[i].asString(), expected[i]) << i;
  // Hidden before the script, shown after it; the hidden one stays hidden.
  EXPECT_EQ(m_windows->events, (std::vector<std::string>{"hide 7 before", "hide 8 before", "show 7 after",
                                                         "show 8 after"}));
  EXPECT_EQ(m_windows->windows, (std::map<std::uint64_t, bool>{{7, true}, {8, true}, {9, false}}));
  // The console lines, unprefixed newlines included.
  EXPECT_TRUE(log.Has("P: Voxmira is now working to segment this image volume. The GUI window is hidden, but Voxmira "
                      "is still running! \n"
                      "P: When the prediction has finished, the GUI window will reopen. Please do not close this "
                      "console window.\nP: \n"))
      << log.Text();
  EXPECT_TRUE(log.Has("P: Starting to merge the mask in\n")) << log.Text();
}

TEST_F(OrganSegmenterTest, EveryFailureShowsInferenceFailedAndLeavesTheEarlierMaskFile) {
  const fs::path mask = m_dir / "liver" / "liver.vxk";
  // Recognisable bytes that are no real mask file, so any rewrite during a failed run shows in the
  // comparison below.
  TestSupport::WriteFileBytes(mask, "the earlier mask file");
  // A result of an earlier run that this one does not write again.
  fs::create_directories(CTScanOrganSegmenter::ResultPath().parent_path());
  // This run succeeds for another project, so a real label file lies at the shared result path
  // while the mask under test stays untouched. The "none" case must still report that no result
  // was written and must not take up the old labels.
  Mode("labels");
  ASSERT_TRUE(CTScanOrganSegmenter().CreateTotalSegmentatorMask(m_dir / "other.vxg", glm::mat4(1.0f), glm::vec4(0)));
  struct Case {
    const char* mode;
    const char* logged;
  };
  const Case cases[] = {
      {"fail", "exited with 3"},
      {"raise", "generateTotalSegmentatorMask.py raised an exception"},
      {"none", "the script wrote no result"},
      {"garbage", "does not read"},
      {"shipped", "the script wrote no result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Mode(c.mode);
    // The script path stays set for later runs, so this case has to be the last in the table.
    if (std::string(c.mode) == "shipped")
      CTScanOrganSegmenter::SetScriptPath(
          TestSupport::InSourceTree("scripts/totalSegmentatorRunner/generateTotalSegmentatorMask.py"));
    // The list grows across runs; clearing it makes the count at the end belong to this case
    // alone.
    m_windows->events.clear();
    TestSupport::MessageBoxRecorder boxes;
    TestSupport::LogCapture log;
    EXPECT_FALSE(CTScanOrganSegmenter().CreateTotalSegmentatorMask(m_project, glm::mat4(1.0f), glm::vec4(0)));
    // (the notification box ends its text with a newline)
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Inference failed\n"});
    EXPECT_TRUE(log.Has(c.logged)) << log.Text();
    EXPECT_EQ(TestSupport::ReadFileBytes(mask), "the earlier mask file");
    // A failed run must not leave a half-written mask under the temporary name either.
    EXPECT_FALSE(fs::exists(m_dir / "liver" / "liver.vxk.part"));
    EXPECT_EQ(m_windows->windows, (std::map<std::uint64_t, bool>{{7, true}, {8, true}, {9, false}}));
    // Two windows hidden and the same two shown again: they come back after a failure just as
    // after a success.
    EXPECT_EQ(m_windows->events.size(), 4u);
  }
}

}  // namespace
