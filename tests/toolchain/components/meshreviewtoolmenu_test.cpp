// The mesh review tool's panel from the shipped MeshReviewToolMenu.xml on a
// full Core over a converted project: the eight colour options with their
// names and the scene's colour ticked, re-ticked only once built; the
// colour choice as a table of arguments; the laser reaching the logic; the
// label colouring stored in config.xml at once (xml.etree); beginning the
// review from over another menu, again during a review, while surfaces are
// still loading and on a stack without the project's menu; and no project.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include <GL/glew.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/istate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/meshreviewmenustate.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/meshmanagerprobe.h"
#include "support/oraclestore.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolmenuhandler.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/toolpanelfixture.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiradiobutton.h"

namespace {

using namespace ToolPanel;
using Types = std::vector<std::uint8_t>;

// Bundles the tool's scene, logic and menu handler behind one PanelHand, so that a test can send a
// panel event and then look at whichever of the three should have changed.
struct Hand : PanelHand<MeshReviewToolScene, MeshReviewToolLogic, MeshReviewToolMenuHandler> {
  static constexpr const char* k_tool = "MeshReviewTool";
  // The cast gives nullptr when the group is absent or is another kind of element, so the tests
  // assert on the result before they use it.
  VF::GUI::RadioButton* Colours() const {
    return dynamic_cast<VF::GUI::RadioButton*>(Find(MeshReviewToolMenuHandler::k_colourGroup));
  }
};

class MeshReviewToolMenuTest : public ToolPanelFixture<Hand> {
 protected:
  // A fatal assertion in the base SetUp returns from that function alone, hence the explicit check
  // here. Label colouring is then switched off, the baseline for the tests that expect an unticked
  // box or an unchanged setting.
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("colorMeshesByLabel", false);
  }

  // Gives the project three tags to review; "alpha" is also the label that the stored document in
  // a later test refers to. Returns nullptr when the conversion fails, so each caller asserts
  // first.
  VoxelProject* Open() {
    VoxelProject* project = OpenConverted();
    if (project == nullptr) return nullptr;
    for (const char* name : {"alpha", "bravo", "charlie"})
      MeshManagerProbe::AddTag(*project->GetMeshManager(), std::make_shared<MeshTagRecord>(name));
    return project;
  }
};

TEST_F(MeshReviewToolMenuTest, TheEightOptionsCarryTheNamesAndTheScenesColourAndAreOnlyReTickedOnceBuilt) {
  ASSERT_NE(Open(), nullptr);
  Hand& hand = MakeHand();
  VF::GUI::RadioButton* radio = hand.Colours();
  ASSERT_NE(radio, nullptr);
  ASSERT_EQ(radio->GetOptionCount(), 8);
  const char* const names[] = {"Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet", "Eraser"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(OptionLabel(radio, i), names[i]) << i;
  EXPECT_EQ(radio->GetSelectedIndex(), 0);
  // Seven names and seven colours stand against eight options: index 7, the eraser, has no entry
  // in either list, so it must not be used to index them.
  EXPECT_EQ(hand.menu->GetColorNames().size(), 7u);
  ASSERT_EQ(hand.menu->GetColors().size(), 7u);
  // The comparison is exact, without a tolerance, so the handler has to arrive at the very same
  // floats as these divisions by 255.
  EXPECT_EQ(hand.menu->GetColors()[0], glm::vec4(200.0f / 255.0f, 10.0f / 255.0f, 10.0f / 255.0f, 1.0f));

  // {argument, colour afterwards}: only 0 to 7 in whole decimals count.
  const struct {
    const char* argument;
    int colour;
  } cases[] = {{"3", 3}, {"7", 7}, {"8", 7}, {"-1", 7}, {"x", 7}, {"2 ", 7}, {"", 7}, {"5", 5}, {"0", 0}, {"6", 6}};
  // The rows share one hand and depend on their order. A refused argument is expected to leave the
  // colour of the last accepted row: "8", "-1", "x", "2 " and the empty one all still show the 7
  // set by the second row, until "5" is taken.
  for (const auto& c : cases) {
    hand.Send("select_review_color", c.argument);
    EXPECT_EQ(hand.scene->GetColorIndex(), c.colour) << '"' << c.argument << '"';
  }
  // A panel built now ticks the scene's colour; a later Configure of the
  // scene returns to Red.
  Hand& second = MakeHand();
  // The colour is set on the scene directly, past the menu, so the panel has to be built anew
  // before the radio button can be compared with it.
  second.scene->SetColorIndex(6);
  second.panel = second.menu->BuildMenu();
  ASSERT_NE(second.Colours(), nullptr);
  EXPECT_EQ(second.Colours()->GetSelectedIndex(), 6);
  // A null pugixml node has no attributes or children, so the 0 expected next comes from
  // Configure's default and not from a configured value.
  second.scene->Configure(pugi::xml_node());
  EXPECT_EQ(second.scene->GetColorIndex(), 0);
}

TEST_F(MeshReviewToolMenuTest, TheLaserReachesTheLogicAndLabelColouringIsStoredAtOnce) {
  ASSERT_NE(Open(), nullptr);
  Hand& hand = MakeHand();
  EXPECT_FALSE(Checked(hand.Find(MeshReviewToolMenuHandler::k_labelColourBox)));
  hand.Send("laser_mode", {}, true);
  EXPECT_TRUE(hand.logic->GetLaserMode());
  hand.Send("laser_mode", {}, false);
  EXPECT_FALSE(hand.logic->GetLaserMode());

  hand.Send("color_all_supervoxels", {}, true);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("colorMeshesByLabel"));
  // The check above sees the value in memory; this one has a separate script parse the file, which
  // passes only if the event itself has already written the setting to disk.
  Json::Value request(Json::objectValue);
  request["file"] = ConfigFile().string();
  request["names"].append("colorMeshesByLabel");
  const Json::Value stored = TestSupport::RunScriptOracle("countingmenu_model.py", "config", request);
  EXPECT_EQ(stored["colorMeshesByLabel"]["value"].asString(), "True") << stored.toStyledString();
  // A fresh hand is made because its panel is built after the change, so its box must take its
  // tick from the setting and not from the event.
  EXPECT_TRUE(Checked(MakeHand().Find(MeshReviewToolMenuHandler::k_labelColourBox)));
}

TEST_F(MeshReviewToolMenuTest, BeginningTheReviewPopsToTheProjectMenuLoadsAndPushesTheReviewMenu) {
  VoxelProject* project = Open();
  ASSERT_NE(project, nullptr);
  MeshSet& meshes = *project->GetMeshSetPtr();
  Hand& hand = MakeHand();
  ASSERT_TRUE(m_machine->GetStateTypes().empty());
  // The project's menu goes in first and the main menu on top of it, so beginning the review has
  // something to pop before it reaches the project's menu.
  m_machine->PushState<DenseVoxelActionMenuState>();
  m_machine->PushState<MainMenuState>();
  ASSERT_EQ(m_machine->GetStateTypes().size(), 2u);

  // Surfaces still loading: down to the project's menu and nothing else.
  meshes.AddPendingMeshName("loading");
  hand.Send("begin_mesh_review");
  // DenseVoxelActionMenuState reports the type ProjectBase. The main menu is gone although no
  // review began, so the stack is unwound even when pending surfaces hold the review back.
  EXPECT_EQ(m_machine->GetStateTypes(), Types{IState::ProjectBase});
  EXPECT_FALSE(meshes.IsReviewMode());
  // With the pending name taken away nothing is loading any more, and the same event can now go
  // through.
  meshes.RemovePendingMesh("loading", false);

  hand.Send("begin_mesh_review");
  EXPECT_TRUE(meshes.IsReviewMode());
  EXPECT_NE(meshes.GetCurrentReviewTag(), nullptr);
  // This pointer is used before the next event only, since that event replaces the menu it points
  // to.
  const IState* first = m_machine->GetFrontState();
  EXPECT_NE(dynamic_cast<const MeshReviewMenuState*>(first), nullptr);
  EXPECT_EQ(m_machine->GetStateTypes().size(), 2u);

  // Again during the review: the review menu goes and a new one comes.
  hand.Send("begin_mesh_review");
  // Still two entries and not three: the old review menu was popped before the new one was pushed.
  // Index 0 is the bottom of the stack, where the project's menu stays.
  EXPECT_EQ(m_machine->GetStateTypes().size(), 2u);
  EXPECT_NE(dynamic_cast<const MeshReviewMenuState*>(m_machine->GetFrontState()), nullptr);
  EXPECT_EQ(m_machine->GetStateTypes()[0], IState::ProjectBase);
  EXPECT_TRUE(meshes.IsReviewMode());
}

// The document review_store.py stored (LevelDB's Python binding, struct
// and json) is what beginning the review loads; over a damaged one (a
// byte count that lies, text cut short) the manager refuses it with a line
// naming the record and the review begins empty.
TEST_F(MeshReviewToolMenuTest, BeginningTheReviewLoadsTheStoredDocumentOrBeginsEmptyOverADamagedOne) {
  const std::string whole = R"({"meshReview":[{"label":"alpha","grade":"Bad","reviewTime":2,"pointMarkers":[)"
                            R"({"color":1,"x":1,"y":1,"z":1},{"color":2,"x":2,"y":2,"z":2}]}]})";
  // The last row drops nine characters, the tail from the final z onwards, so the text ends inside
  // a key with its brackets still open. The second row keeps the text whole and passes a false
  // length to the script instead.
  const struct {
    const char* name;
    std::string text;
    const char* extra;
    // Doubles as the damage flag: zero markers means that a log line about the record is expected.
    // An intact document without markers would therefore need a field of its own.
    std::size_t markers;
  } cases[] = {{"whole", whole, "", 2},
               {"a byte count that lies", whole, "length=999999", 0},
               {"text cut short", whole.substr(0, whole.size() - 9), "", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VoxelProject* project = Open();
    ASSERT_NE(project, nullptr);
    {
      // The inner block ends the accessor's and the store's lifetime before the review is begun.
      // LevelDB lets one process at a time hold a database, so the script's write goes through the
      // store's Closed call.
      ProjectIO::DBAccessor db = project->GetProjectFile().GetDBAccessor();
      TestSupport::OracleStore store(VOXMIRA_REVIEW_STORE, db.GetPath(), db);
      const std::filesystem::path file = m_dir / (std::string("document") + std::to_string(m_written) + ".json");
      TestSupport::WriteFileBytes(file, c.text);
      store.Closed("put", "default " + TestSupport::ShellQuote(file.string()) + " " + c.extra);
    }
    m_hands.clear();
    Hand& hand = MakeHand();
    while (m_machine->GetFrontState() != nullptr) m_machine->PopState();
    // The loop above empties the stack because the previous case left its review menu there; each
    // case then starts from the project's menu alone.
    m_machine->PushState<DenseVoxelActionMenuState>();
    // Capturing starts right before the event, so a matching line must come from this load and not
    // from opening the project or writing the record.
    TestSupport::LogCapture log;
    hand.Send("begin_mesh_review");
    EXPECT_TRUE(project->GetMeshSetPtr()->IsReviewMode());
    EXPECT_NE(dynamic_cast<const MeshReviewMenuState*>(m_machine->GetFrontState()), nullptr);
    const auto tags = project->GetMeshManager()->GetTags();
    // Asserted before the lookup below, since at() throws on a missing key and would hide which
    // case failed.
    ASSERT_EQ(tags.count("alpha"), 1u);
    const MeshTagRecordPtr alpha = tags.at("alpha");
    EXPECT_EQ(project->GetMeshReviewPointManager()->GetMarkers(alpha).size(), c.markers);
    const bool damaged = c.markers == 0;
    // Compared both ways: a damaged record must be named in the log, and the whole one must not
    // be.
    EXPECT_EQ(log.Has("\"default::meshReview\" is damaged"), damaged) << log.Text();
  }
}

TEST_F(MeshReviewToolMenuTest, WithoutTheProjectsMenuOnTheStackTheReviewIsNotBegun) {
  VoxelProject* project = Open();
  ASSERT_NE(project, nullptr);
  Hand& hand = MakeHand();
  m_machine->PushState<MainMenuState>();
  ASSERT_NE(m_machine->GetFrontState(), nullptr);
  hand.Send("begin_mesh_review");
  // The search for the project's menu pops the main menu too and finds nothing beneath it, so the
  // stack ends up empty.
  EXPECT_EQ(m_machine->GetFrontState(), nullptr);
  EXPECT_FALSE(project->GetMeshSetPtr()->IsReviewMode());
}

std::vector<std::uint8_t> ReadScreen(const MeshReviewToolScene& scene) {
  // Without a buffer the result is an empty vector, which fails the size check in ExpectScreen.
  // The read framebuffer binding is saved and put back so that later drawing and reading are not
  // redirected to the screen's buffer.
  const VF::FBO* buffer = scene.GetScreen().GetBuffer();
  if (buffer == nullptr) return {};
  GLint before = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &before);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer->m_id);
  std::vector<std::uint8_t> pixels =
      TestSupport::GlContext::ReadPixelsRGBA(0, 0, TabletScreen::k_width, TabletScreen::k_height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(before));
  return pixels;
}

// One line of the model: spans of (text, colour or null), "Small", at x, y.
Json::Value Line(const std::vector<std::pair<std::string, std::string>>& spans, float x, float y) {
  Json::Value line;
  for (const auto& [text, colour] : spans) {
    Json::Value span(Json::arrayValue);
    span.append(text);
    span.append(colour.empty() ? Json::Value() : Json::Value(colour));
    line["spans"].append(span);
  }
  line["style"] = "Small";
  line["position"].append(x);
  line["position"].append(y);
  line["local"] = true;
  return line;
}

// The screen's buffer (rows from the bottom) against the FreeType model's
// picture (rows from the top): within 8 levels on 99 % of all pixels and of
// the inked ones.
void ExpectScreen(const MeshReviewToolScene& scene, const Json::Value& lines) {
  constexpr int w = TabletScreen::k_width;
  constexpr int h = TabletScreen::k_height;
  const std::vector<std::uint8_t> actual = ReadScreen(scene);
  ASSERT_EQ(actual.size(), static_cast<std::size_t>(w * h * 4));
  TestSupport::TempDir scratch;
  Json::Value request;
  request["fonts"] = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
  request["fontFolder"] = "/usr/share/fonts/truetype/dejavu";
  request["width"] = w;
  request["height"] = h;
  request["dpi"] = 72;
  for (int c : {0, 0, 0, 255}) request["background"].append(c);
  request["out"] = (scratch / "screen.raw").string();
  request["lines"] = lines;
  TestSupport::RunScriptOracle("screen_oracle.py", "screen", request);
  const std::string bytes = TestSupport::ReadFileBytes(scratch / "screen.raw");
  ASSERT_EQ(bytes.size(), actual.size());
  int matching = 0, ink = 0, inkMatching = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Flips the row: model row 0, the top, is compared with buffer row h - 1, the last one
      // OpenGL returns.
      const std::uint8_t* a = &actual[(static_cast<std::size_t>(h - 1 - y) * w + x) * 4];
      const auto* e = reinterpret_cast<const std::uint8_t*>(&bytes[(static_cast<std::size_t>(y) * w + x) * 4]);
      // Alpha is left out of both tests. A pixel counts as inked when either picture is brighter
      // than 24 in some channel, so missing text and surplus text both weigh in.
      bool near = true, inked = false;
      for (int c = 0; c < 3; ++c) {
        near = near && std::abs(int(a[c]) - int(e[c])) <= 8;
        inked = inked || a[c] > 24 || e[c] > 24;
      }
      matching += near ? 1 : 0;
      ink += inked ? 1 : 0;
      inkMatching += inked && near ? 1 : 0;
    }
  }
  // Guards the ratio below: with two blank pictures ink is 0, the bound (0 + 99) / 100 is 0 as
  // well, and the comparison would pass.
  EXPECT_GT(ink, 60) << "text there is";
  EXPECT_GE(matching, (w * h * 99 + 99) / 100);
  // Adding 99 rounds the bound up: for 150 inked pixels it is 14949 / 100 = 149, so one may
  // differ. Ink is judged apart because the black background alone could carry the share over all
  // pixels.
  EXPECT_GE(inkMatching, (ink * 99 + 99) / 100) << inkMatching << " of " << ink << " inked pixels match";
}

// The screen names the action and the colour, or the eraser; without a
// project it keeps the picture it had.
TEST_F(MeshReviewToolMenuTest, TheScreenReadsTheActionAndTheColourOrTheEraser) {
  Hand& hand = MakeHand();
  hand.scene->Update(0.016f);
  EXPECT_FALSE(hand.scene->GetScreen().HasPicture()) << "no project, no picture";
  // The hand was made before the project was opened and is used on, so it has to find the project
  // at update time and not at construction.
  ASSERT_NE(Open(), nullptr);
  const struct {
    const char* argument;
    const char* colour;
  } cases[] = {{"0", "Red"}, {"3", "Green"}, {"7", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    hand.Send("select_review_color", c.argument);
    hand.scene->Update(0.016f);
    Json::Value lines(Json::arrayValue);
    lines.append(Line({{"Action: ", ""}, {"Count", "a0a010ff"}}, 10.0f, 20.0f));
    if (c.colour != nullptr)
      lines.append(Line({{"Color: ", ""}, {c.colour, "a0a010ff"}}, 10.0f, 60.0f));
    else
      lines.append(Line({{"ERASER MODE", "aa2222ff"}}, 10.0f, 60.0f));
    ExpectScreen(*hand.scene, lines);
  }
  const std::vector<std::uint8_t> eraser = ReadScreen(*hand.scene);
  m_core->CloseProjects();
  // Colour 2 would replace the eraser line with a colour line if the screen were redrawn, so
  // identical pixels show that the update without a project left the picture alone.
  hand.scene->SetColorIndex(2);
  hand.scene->Update(0.016f);
  EXPECT_EQ(ReadScreen(*hand.scene), eraser);
}

TEST_F(MeshReviewToolMenuTest, WithoutAProjectThePanelIgnoresEverything) {
  Hand& hand = MakeHand();
  // The arguments sent below are ones the panel accepts with a project open, so the missing
  // project is what must stop them. The stack is compared with this snapshot, whatever the fixture
  // put there.
  const Types before = m_machine->GetStateTypes();
  hand.Send("select_review_color", "4");
  hand.Send("laser_mode", {}, true);
  hand.Send("color_all_supervoxels", {}, true);
  hand.Send("begin_mesh_review");
  EXPECT_EQ(hand.scene->GetColorIndex(), 0);
  EXPECT_FALSE(hand.logic->GetLaserMode());
  EXPECT_FALSE(ConfigManager::GetBoolVariable("colorMeshesByLabel"));
  EXPECT_EQ(m_machine->GetStateTypes(), before);
}

}  // namespace
