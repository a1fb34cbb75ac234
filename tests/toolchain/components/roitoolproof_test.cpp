// The ROI panel's Proof tab on a full Core over converted projects: the
// proofreading log begun, paused, resumed and ended from the panel and
// read back by Python's csv module (tests/foundation/voxels/scripts/
// proof_log_oracle.py), the mask count of the project's mask file, the
// logging buttons by session state against the theme as xml.etree reads
// it, the session readout with an injected clock, project names that are
// no file name, and the division prompt's buttons, counts and stored
// regions (LevelDB's Python binding against numpy's grid, roi_oracle.py).
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/scriptoracle.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "virtualdisplay/virtualdisplay.h"

// The driver's mask seam: the root's stored mask block read into its brick,
// as streaming would leave it.
class OctreeDriverMaskEditTestAccess {
 public:
  explicit OctreeDriverMaskEditTestAccess(OctreeDriver& driver) : m_driver(driver) {}
  void LoadRoot() { m_driver.LoadMaskBricksIntoTextures({0}); }

 private:
  OctreeDriver& m_driver;
};

namespace {

using namespace ToolPanel;

struct Hand : PanelHand<RoiToolScene, RoiToolLogic, RoiToolMenuHandler> {
  static constexpr const char* k_tool = "RoiTool";
};

const std::string k_menus = std::string(VOXMIRA_SOURCE_DIR) + "/resources/Menus";
const std::string k_roiOracle = std::string(VOXMIRA_SOURCE_DIR) + "/tests/projects/scripts/roi_oracle.py";
const std::string k_logOracle = std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/voxels/scripts/proof_log_oracle.py";
const std::string k_additions = "<b><c#FFFFFF88>Total Additions: </c></b>";

std::string RunOk(const std::string& command) {
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command + " 2>&1", &output), 0) << command << "\n" << output;
  return output;
}

class RoiToolProofTest : public ToolPanelFixture<Hand> {
 protected:
  std::string Hud() const { return m_core->GetHUD() != nullptr ? m_core->GetHUD()->GetText() : "(no HUD)"; }
  void ClearHud() {
    if (m_core->GetHUD() != nullptr) m_core->GetHUD()->DisplayText("", 1, 1);
  }

  static std::filesystem::path LogFolder() {
    return std::filesystem::path(VF::FileSystem::GetAbsolutePath("", VF::Location::Documents));
  }
  // The session logs written since the test began, by file name.
  std::vector<std::filesystem::path> NewLogs() const {
    std::vector<std::filesystem::path> logs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder(), error))
      if (entry.path().extension() == ".csv" && !m_before.count(entry.path().filename().string()))
        logs.push_back(entry.path());
    return logs;
  }
  void ForgetLogs() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder(), error))
      m_before.insert(entry.path().filename().string());
  }
  static std::string Records(const std::filesystem::path& log) {
    return RunOk(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(k_logOracle) + " " +
               TestSupport::ShellQuote(log.string()));
  }

  glm::vec4 ThemeColour(const char* name) {
    if (m_theme.isNull()) {
      Json::Value request(Json::objectValue);
      request["file"] = k_menus + "/_ColorVariables.xml";
      for (const char* n : {"AccentDark", "InactiveButton"}) request["names"].append(n);
      m_theme = TestSupport::RunScriptOracle("roimenu_model.py", "colours", request);
    }
    return VecOf(m_theme["theme"][name]);
  }

  // Each logging button's (active, colour) against the state's row.
  void ExpectButtons(Hand& hand, bool start, bool stop, bool pause, const std::string& when) {
    const std::pair<const char*, bool> rows[] = {
        {"start_logging_button", start}, {"stop_logging_button", stop}, {"pause_logging_button", pause}};
    for (const auto& [name, available] : rows) {
      auto* button = dynamic_cast<VF::GUI::Button*>(hand.Find(name));
      ASSERT_NE(button, nullptr) << name;
      EXPECT_EQ(button->m_inputEnabled, available) << when << ": " << name;
      EXPECT_TRUE(SameColour(ProxyColour(button), ThemeColour(available ? "AccentDark" : "InactiveButton")))
          << when << ": " << name;
    }
  }

  // Beside the volume file, named after the project file.
  static std::filesystem::path MaskFile(VoxelProject& project) {
    ProjectIO::Project file = project.GetProjectFile();
    return file.GetPathToVxgFile().parent_path() / (project.GetPathToProjectFile().stem().string() + ".vxk");
  }

  // The renderer's logger, reading its time from `now`.
  static std::shared_ptr<MaskProofLogger> ClockedLogger(VoxelProject& project, std::time_t& now) {
    const std::shared_ptr<DenseVoxelRenderer> renderer = project.GetDVR().lock();
    std::shared_ptr<MaskProofLogger> logger = renderer != nullptr ? renderer->GetMaskProofLogger() : nullptr;
    if (logger != nullptr) logger->SetClock([&now] { return now; });
    return logger;
  }

  // The masked project with its root mask block loaded: the octree counts
  // its 3 ids.
  VoxelProject* OpenCounted() {
    VoxelProject* project = OpenMasked();
    if (project != nullptr && project->GetOctree() != nullptr)
      OctreeDriverMaskEditTestAccess(*project->GetOctree()).LoadRoot();
    return project;
  }

  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    ForgetLogs();
  }

  Json::Value m_theme;
  std::set<std::string> m_before;
};

// Without a project "start_logging" and "create_proofreading_rois" say why
// on the HUD; "stop_logging" and "pause_logging" stay silent; no log file
// appears and no prompt opens.
TEST_F(RoiToolProofTest, WithoutAProjectOnlyStartAndDivideExplainThemselves) {
  m_core->CloseProjects();
  Hand& hand = MakeHand(true);
  hand.Send("2DSegTab");
  ExpectButtons(hand, true, false, false, "no project");
  const struct {
    const char* event;
    const char* hud;
  } cases[] = {{"start_logging", "No project open. Aborting."},
               {"stop_logging", ""},
               {"pause_logging", ""},
               {"create_proofreading_rois", "Open a project before creating ROIs."}};
  for (const auto& c : cases) {
    ClearHud();
    hand.Send(c.event);
    EXPECT_EQ(Hud(), c.hud) << c.event;
  }
  EXPECT_FALSE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  EXPECT_TRUE(NewLogs().empty());
}

// A project whose mask file has gone: start begins "MaskProofing_<name>_<date>"
// with mask count 0 (one BEGIN row), pause and start resume without a
// second BEGIN, stop writes END and its totals and shows the additions;
// the buttons follow each step as the state table says and the other
// hand's panel reads the same session when it chooses the tab.
TEST_F(RoiToolProofTest, ASessionBeginsPausesResumesAndEndsInItsLog) {
  VoxelProject* project = OpenCounted();
  ASSERT_NE(project, nullptr);
  std::time_t now = 1715003110;
  const std::shared_ptr<MaskProofLogger> logger = ClockedLogger(*project, now);
  ASSERT_NE(logger, nullptr);
  // The mask file moves away after the octree read it: the count it would
  // give is not 0, the log's must be.
  const std::filesystem::path vxk = MaskFile(*project);
  ASSERT_TRUE(std::filesystem::exists(vxk)) << vxk;
  ASSERT_EQ(project->GetOctree()->GetMaskIDCount(), 3);
  const TestSupport::TempDir away;
  std::filesystem::rename(vxk, away / "moved.vxk");
  Hand& hand = MakeHand(true);
  Hand& other = MakeHand(false);
  hand.Send("2DSegTab");
  ExpectButtons(hand, true, false, false, "stopped");

  hand.Send("start_logging");
  EXPECT_EQ(Hud(), "Proofing session started.");
  EXPECT_EQ(logger->GetState(), MaskProofLogger::k_running);
  ExpectButtons(hand, false, true, true, "running");
  EXPECT_EQ(Text(hand.Find("total_additions_label")), k_additions);
  std::vector<std::filesystem::path> logs = NewLogs();
  ASSERT_EQ(logs.size(), 1u);
  const std::regex name("MaskProofing_" + std::regex_replace(project->GetProjectName(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        "_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\\.csv");
  EXPECT_TRUE(std::regex_match(logs[0].filename().string(), name)) << logs[0].filename();
  EXPECT_EQ(Records(logs[0]), "1715003110|BEGIN|0\n");

  other.Send("2DSegTab");
  ExpectButtons(other, false, true, true, "the other hand, running");

  now += 30;
  hand.Send("pause_logging");
  EXPECT_EQ(Hud(), "Proofing session paused.");
  ExpectButtons(hand, true, true, false, "paused");
  now += 500;
  hand.Send("start_logging");
  EXPECT_EQ(Hud(), "Proofing session unpaused.");
  ExpectButtons(hand, false, true, true, "resumed");
  EXPECT_EQ(NewLogs().size(), 1u) << "a resumed session keeps its log";
  // Running again: start changes nothing.
  ClearHud();
  hand.Send("start_logging");
  EXPECT_EQ(Hud(), "");
  now += 15;
  hand.Send("stop_logging");
  EXPECT_EQ(Hud(), "Proofing session finished.");
  ExpectButtons(hand, true, false, false, "stopped again");
  EXPECT_EQ(Text(hand.Find("total_additions_label")), k_additions + "0");
  EXPECT_EQ(Records(logs[0]), "1715003110|BEGIN|0\n"
                              "1715003655|END|0\n"
                              "1715003655|TOTAL MERGE|0\n"
                              "1715003655|TOTAL DELETE|0\n"
                              "1715003655|TOTAL ADD|0\n"
                              "1715003655|TOTAL DURATION|45.000000\n");
  // The logger refuses: no HUD text, the buttons say what the event asked
  // until the next refresh reads the real state.
  ClearHud();
  hand.Send("stop_logging");
  ExpectButtons(hand, true, false, false, "stop refused");
  hand.Send("pause_logging");
  EXPECT_EQ(Hud(), "");
  ExpectButtons(hand, true, true, false, "pause refused");
  hand.menu->RefreshMenu();
  ExpectButtons(hand, true, false, false, "refreshed");
  EXPECT_EQ(NewLogs().size(), 1u);
  std::filesystem::rename(away / "moved.vxk", vxk);
}

// With the mask file beside the volume file the session begins and ends
// with the octree's mask count; a project name holding separators, ".."
// and a control character still gets its log, in the documents folder.
TEST_F(RoiToolProofTest, TheMaskCountAndProjectNamesThatAreNoFileName) {
  VoxelProject* project = OpenCounted();
  ASSERT_NE(project, nullptr);
  ASSERT_TRUE(std::filesystem::exists(MaskFile(*project)));
  const std::uint16_t masks = project->GetOctree()->GetMaskIDCount();
  ASSERT_EQ(masks, 3);
  project->SetProjectName("../a/b\\c\x01");
  Hand& hand = MakeHand(true);
  hand.Send("2DSegTab");
  hand.Send("start_logging");
  EXPECT_EQ(Hud(), "Proofing session started.");
  const std::vector<std::filesystem::path> logs = NewLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(std::filesystem::equivalent(logs[0].parent_path(), LogFolder())) << logs[0];
  EXPECT_EQ(logs[0].filename().string().rfind("MaskProofing____a_b_c__", 0), 0u) << logs[0].filename();
  EXPECT_EQ(Records(logs[0]).substr(10), "|BEGIN|" + std::to_string(masks) + "\n");
  hand.Send("stop_logging");
  const std::string records = Records(logs[0]);
  EXPECT_NE(records.find("|END|" + std::to_string(masks) + "\n"), std::string::npos) << records;
}

// Each state sets the three buttons as its row says; another state warns
// with the source trailer and leaves them as they were.
TEST_F(RoiToolProofTest, TheLoggingButtonsByState) {
  ASSERT_NE(OpenConverted(), nullptr);
  Hand& hand = MakeHand(true);
  hand.Send("2DSegTab");
  const struct {
    int state;
    bool start, stop, pause;
  } rows[] = {{0, false, true, true}, {1, true, true, false}, {2, true, false, false}};
  for (const auto& row : rows) {
    hand.menu->UpdateLoggingButtons(row.state);
    ExpectButtons(hand, row.start, row.stop, row.pause, "state " + std::to_string(row.state));
  }
  for (const int state : {3, -1}) {
    TestSupport::LogCapture log;
    hand.menu->UpdateLoggingButtons(state);
    EXPECT_TRUE(log.Has("Encountered unknown session state value in RoiToolMenuHandler::UpdateLoggingButtons()"))
        << log.Text();
    EXPECT_TRUE(log.Has("File:toolchain/components/roitool/roitoolmenuhandler")) << log.Text();
    ExpectButtons(hand, true, false, false, "unknown state " + std::to_string(state));
  }
}

// The running time read every frame from the logger's clock, after its
// prefix; merges and deletions beside it; a stopped session leaves the
// labels as they were.
TEST_F(RoiToolProofTest, TheSessionReadoutFollowsTheClock) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  std::time_t now = 1715003110;
  const std::shared_ptr<MaskProofLogger> logger = ClockedLogger(*project, now);
  ASSERT_NE(logger, nullptr);
  Hand& hand = MakeHand(true);
  hand.Send("2DSegTab");
  hand.Send("start_logging");
  ASSERT_EQ(logger->GetState(), MaskProofLogger::k_running);
  ASSERT_TRUE(logger->LogMerge(3, 4));
  ASSERT_TRUE(logger->LogMerge(5, 6));
  ASSERT_TRUE(logger->LogDelete(9));
  const struct {
    int seconds;
    const char* text;
  } cases[] = {{0, "0s"}, {59, "59s"}, {65, "1:5"}, {3600, "1:0:0"}, {3725, "1:2:5"}, {90061, "25:1:1"}};
  for (const auto& c : cases) {
    now = 1715003110 + c.seconds;
    hand.menu->Update(0.0f);
    EXPECT_EQ(Text(hand.Find("session_time_label")), std::string("<b><c#FFFFFF88>Session Time: </c></b>") + c.text)
        << c.seconds;
  }
  EXPECT_EQ(Text(hand.Find("merge_count_label")), "<b><c#FFFFFF88>Merge Count: </c></b>2");
  EXPECT_EQ(Text(hand.Find("deletion_count_label")), "<b><c#FFFFFF88>Deletions Count: </c></b>1");
  hand.Send("stop_logging");
  now += 100;
  hand.menu->Update(0.0f);
  EXPECT_EQ(Text(hand.Find("session_time_label")), "<b><c#FFFFFF88>Session Time: </c></b>25:1:1");
}

// The division prompt opens at (1, 1, 1); its own buttons (pressed as the
// prompt sends them) step the counts within 1..8 and the prompt's labels
// follow; arguments outside 0..5 or no number change nothing; "Create"
// stores the grid of regions numpy computes, and a new opening starts
// again from (1, 1, 1).
TEST_F(RoiToolProofTest, TheDivisionPromptStepsTheCountsAndStoresTheGrid) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  Hand& hand = MakeHand(true);
  hand.Send("2DSegTab");
  RoiToolMenuHandler::GetDivisionCounts() = glm::ivec3(4, 5, 6);
  hand.Send("create_proofreading_rois");
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  EXPECT_EQ(RoiToolMenuHandler::GetDivisionCounts(), glm::ivec3(1, 1, 1));
  ASSERT_NE(m_machine->GetPromptRoot(), nullptr);
  auto press = [&](const std::string& button) {
    auto* element = dynamic_cast<VF::GUI::PointerElement*>(VF::GUI::FindChild(m_machine->GetPromptRoot(), button));
    ASSERT_NE(element, nullptr) << button;
    VF::BasicEvents::GUIAction event;
    event.action = element->m_action;
    event.argument = element->m_argument;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, k_promptLayer);
  };
  auto shown = [&](const char* axis) { return Text(VF::GUI::FindChild(m_machine->GetPromptRoot(), std::string("Label_") + axis + "_value")); };
  for (int i = 0; i < 9; ++i) press("x_plus_button");
  EXPECT_EQ(RoiToolMenuHandler::GetDivisionCounts().x, 8);
  EXPECT_EQ(shown("x"), "8");
  press("z_minus_button");
  EXPECT_EQ(RoiToolMenuHandler::GetDivisionCounts().z, 1);
  EXPECT_EQ(shown("z"), "1");
  for (int i = 0; i < 6; ++i) press("x_minus_button");
  press("y_plus_button");
  press("y_minus_button");
  press("z_plus_button");
  press("z_plus_button");
  EXPECT_EQ(RoiToolMenuHandler::GetDivisionCounts(), glm::ivec3(2, 1, 3));
  EXPECT_EQ(shown("x"), "2");
  EXPECT_EQ(shown("y"), "1");
  EXPECT_EQ(shown("z"), "3");
  for (const char* bad : {"6", "-1", "1.5", "x", "", " 1", "99999999999"}) {
    VF::BasicEvents::GUIAction event;
    event.action = "prompt_setter";
    event.argument = bad;
    m_core->GetEventManager()->Emit(event, k_promptLayer);
    EXPECT_EQ(RoiToolMenuHandler::GetDivisionCounts(), glm::ivec3(2, 1, 3)) << "\"" << bad << "\"";
  }
  Answer("Create");
  EXPECT_EQ(Hud(), "Created proofreading ROIs.");
  ASSERT_EQ(project->GetROIManager()->GetROICount(), 6);

  const glm::vec3 size = project->GetStackSize();
  ProjectIO::DBAccessor db = project->GetProjectFile().GetDBAccessor();
  TestSupport::OracleStore store(k_roiOracle, db.GetPath(), db);
  std::string dump = store.Closed("dump");
  // Only the region records: the corners in physical units come with them.
  std::string regions;
  for (std::size_t at = 0, end; at < dump.size(); at = end + 1) {
    end = dump.find('\n', at);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(at, end - at);
    if (line.find("::roiMeta::") != std::string::npos) regions += line + "\n";
  }
  char args[256];
  std::snprintf(args, sizeof(args), "%s 1 2 1 3 %.9g %.9g %.9g 0.5 0.5 2", project->GetCurrentExperiment().c_str(),
                size.x, size.y, size.z);
  EXPECT_EQ(regions, RunOk(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(k_roiOracle) + " gridrecords " + args));

  hand.Send("create_proofreading_rois");
  EXPECT_EQ(RoiToolMenuHandler::GetDivisionCounts(), glm::ivec3(1, 1, 1));
  EXPECT_EQ(shown("x"), "1");
  Answer("Cancel");
  EXPECT_EQ(project->GetROIManager()->GetROICount(), 6);
}

}  // namespace
