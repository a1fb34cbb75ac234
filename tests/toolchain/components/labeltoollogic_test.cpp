// The label tool's hand in a started application, with a converted project
// (voxel size (0.5, 0.5, 2)) placed in a turned and moved room at scale 2
// and the label texts "Nucleus", "Axon" and "Glia cell" stored through the
// project: placements against scripts/label_model.py (numpy over the
// placement's numbers) and the store read back by LevelDB's Python binding
// (the label manager tests' records_oracle.py); the size steps; drags, the
// Grip's delete and a drag whose label is deleted under it; the ring
// against scripts/wheel_oracle.py; the dictation through the voice prompt;
// learning modules and a label-dragging exercise; what each frame draws;
// and a project shown at scale 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/learningmodules/labeldraggingexercise.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "projectfileio/project.h"
#include "support/keyframemanagerprobe.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/components/labeltool/labeltoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"
#include "vrwidgets/voiceprompt.h"

namespace {

using IController = VF::VR::IController;
const bool k_ownHome = TestSupport::UseProgramHome();
namespace S = RadialSection;
using namespace PlacedProject;

const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));
const char* const k_texts[3] = {"Nucleus", "Axon", "Glia cell"};

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 2.0f;
};

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string RecordsOracle() {
  return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../foundation/labelmanager/scripts/records_oracle.py";
}

// The store's label records as LevelDB's Python binding reads them: kind
// ("labels" or "scaled") and key (without the experiment), and for
// definitions the text.
struct StoredRecord {
  std::string kind;
  std::string key;
  std::string text;
};

std::vector<StoredRecord> ReadRecords(const std::string& store, const std::string& experiment) {
  const std::string listing =
      TestSupport::OracleOutput(RecordsOracle(), "records " + TestSupport::ShellQuote(store) + " " +
                                                     TestSupport::ShellQuote(experiment));
  std::vector<StoredRecord> records;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.size() < 2) continue;
    records.push_back({w[0], Unhex(w[1]), w[0] == "labels" && w.size() > 2 ? Unhex(w[2]) : std::string()});
  }
  return records;
}

class LabelToolLogicTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("showLabels", true);
    m_settings.SetBool("primaryRadialMenuTouchpadMode", true);
    StartWithRightTool("LabelTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<LabelToolLogic>();
    radial = m_tool->GetComponent<RadialMenuComponent>();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(radial, nullptr);
    ASSERT_NE(dynamic_cast<LabelToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>()), nullptr);
    FixRoom();
  }

  // The project placed, its three texts stored through the project and
  // loaded by its label manager.
  LabelManager* OpenPlaced() {
    if (OpenVolumes(k_voxelSize, false) == nullptr) return nullptr;
    PlaceProject(m_project, m_placement);
    FixRoom();
    ProjectIO::Project file = m_project->GetProjectFile();
    m_experiment = file.GetCurrentExperiment();
    for (const char* text : k_texts) EXPECT_TRUE(file.CreateLabel(m_experiment, text));
    manager = m_project->GetLabelManager();
    EXPECT_NE(manager, nullptr);
    if (manager == nullptr) return nullptr;
    manager->LoadLabelsFromDB();
    EXPECT_EQ(manager->GetAvailableLabels(), std::vector<std::string>(k_texts, k_texts + 3));
    manager->SetCurrentLabelIndex(0);
    return manager;
  }

  // The controller held so that its pointer tip is at data point d.
  void Aim(const glm::vec3& d) {
    const glm::vec3 world = RoomOf(m_placement, d);
    const glm::vec3 tracking = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                         glm::vec4(world - k_worldShift, 1.0f));
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(tracking + 0.07f * glm::vec3(k_pose[2]));
  }
  glm::vec3 Tip() const { return logic->GetPointerTip(m_controller); }

  void SetButton(int button, std::int32_t state) { m_controller->SetButton(button, state); }
  bool Press(int button = IController::Trigger) {
    SetButton(button, IController::k_pressed);
    return logic->OnPress(m_controller, nullptr, button);
  }
  bool Release(int button = IController::Trigger) {
    SetButton(button, 0);
    return logic->OnUnpress(m_controller, nullptr, button);
  }
  void Click(const glm::vec3& d) {
    Aim(d);
    logic->Update(0.01f);
    Press();
    EXPECT_TRUE(Release());
  }
  std::size_t Pulses() const {
    std::size_t count = 0;
    for (const auto& pulse : m_controller->pulses)
      if (pulse.strength == LabelToolLogic::k_pulseStrength && pulse.axis == 0) ++count;
    return count;
  }

  // label_model.py's answer for releases at data points `tips` with the
  // size steps `steps`.
  Json::Value Model(const std::vector<glm::vec3>& tips, const std::vector<int>& steps, const std::string& text) {
    Json::Value request(Json::objectValue);
    request["placement"]["position"] = Vec(m_placement.position);
    request["placement"]["axis"] = Vec(m_placement.axis);
    request["placement"]["angle"] = m_placement.angle;
    request["placement"]["scale"] = m_placement.scale;
    request["world"]["angle"] = k_worldAngle;
    request["world"]["translation"] = Vec(k_worldShift);
    request["voxelSize"] = Vec(k_voxelSize);
    request["fitScale"] = m_project->GetTransformation()->GetFitScale();
    request["text"] = text;
    for (std::size_t i = 0; i < tips.size(); ++i) {
      Aim(tips[i]);
      Json::Value controller(Json::objectValue);
      controller["position"] = Vec(m_controller->GetPosition());
      Json::Value pose(Json::arrayValue);
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) pose.append(k_pose[c][r]);
      controller["pose"] = pose;
      Json::Value release(Json::objectValue);
      release["controller"] = controller;
      release["step"] = steps[i];
      request["releases"].append(release);
    }
    return TestSupport::RunScriptOracle("label_model.py", "", request)["releases"];
  }

  std::vector<std::string> ScaledKeys() {
    std::vector<std::string> keys;
    for (const StoredRecord& r : ReadRecords(SnapshotStore(), m_experiment))
      if (r.kind == "scaled") keys.push_back(r.key);
    return keys;
  }

  Placement m_placement;
  LabelToolLogic* logic = nullptr;
  RadialMenuComponent* radial = nullptr;
  LabelManager* manager = nullptr;
  std::string m_experiment;
};

// A release places the current text at the tip with the step's size
// relative to the fitted scale; the record is where numpy puts it. The
// size steps stop at 7 and 0, and step 0 places a label of size 0.
TEST_F(LabelToolLogicTest, ReleasesPlaceTheCurrentTextWithTheStepsSize) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const std::vector<glm::vec3> tips = {{0.01f, -0.02f, 0.03f}, {0.05f, 0.01f, -0.02f}, {-0.03f, 0.04f, 0.02f}};
  const Json::Value model = Model(tips, {3, 7, 0}, "Nucleus");
  ASSERT_EQ(model.size(), 3u);

  const std::size_t pulsesBefore = Pulses();
  Click(tips[0]);
  EXPECT_EQ(Pulses() - pulsesBefore, 1u);
  for (int i = 0; i < 7; ++i) ChooseSection(*radial, m_controller, S::Right);
  EXPECT_EQ(logic->m_sizeStep, 7);
  EXPECT_FLOAT_EQ(logic->m_labelSize, 7 * 0.00025f);
  Click(tips[1]);
  for (int i = 0; i < 8; ++i) ChooseSection(*radial, m_controller, S::Left);
  EXPECT_EQ(logic->m_sizeStep, 0);
  Click(tips[2]);

  const std::vector<LabelManager::PlacedLabelInfo> placed = manager->GetPlacedLabels();
  ASSERT_EQ(placed.size(), 3u);
  std::vector<std::string> want;
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(placed[i].text, "Nucleus");
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(placed[i].position[a], model[i]["data"][a].asFloat(), 2e-5f);
    EXPECT_FLOAT_EQ(placed[i].scale, model[i]["scale"].asFloat());
    want.push_back(model[i]["key"].asString());
  }
  EXPECT_EQ(placed[2].scale, 0.0f);
  std::vector<std::string> keys = ScaledKeys();
  std::sort(keys.begin(), keys.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(keys, want);

  // Radial callbacks without the Trigger's press seen: a release alone
  // places nothing.
  Aim(tips[0]);
  EXPECT_TRUE(Release());
  EXPECT_EQ(manager->GetPlacedLabels().size(), 3u);
}

// A press within reach and a release elsewhere move the record; a Grip
// press mid-move stores the move too. With the Grip held a release deletes
// the nearest label in reach (the first stored of two at one distance) and
// pulses also when nothing is near.
TEST_F(LabelToolLogicTest, DragsStoreTheMoveAndTheGripDeletes) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const glm::vec3 a(0.01f, -0.02f, 0.03f), b(0.06f, 0.02f, -0.02f), c(-0.04f, 0.05f, 0.0f);
  Click(a);
  ASSERT_EQ(manager->GetPlacedLabels().size(), 1u);
  const Json::Value model = Model({b, c}, {3, 3}, "Nucleus");

  // Press near the label (0.004 data units is 0.008 in the room), release at b.
  Aim(a + glm::vec3(0.004f, 0.0f, 0.0f));
  logic->Update(0.01f);
  ASSERT_NE(logic->m_hoveredLabel, nullptr);
  Press();
  EXPECT_TRUE(logic->m_moving);
  Aim(b);
  logic->Update(0.01f);
  const std::size_t pulses = Pulses();
  EXPECT_TRUE(Release());
  EXPECT_FALSE(logic->m_moving);
  EXPECT_EQ(Pulses() - pulses, 1u);
  EXPECT_EQ(ScaledKeys(), std::vector<std::string>{model[0]["key"].asString()});

  // Grip mid-move: saved at c.
  logic->Update(0.01f);
  Press();
  Aim(c);
  logic->Update(0.01f);
  EXPECT_TRUE(Press(IController::Grip));
  EXPECT_FALSE(logic->m_moving);
  EXPECT_EQ(logic->m_hoveredLabel, nullptr);
  EXPECT_EQ(ScaledKeys(), std::vector<std::string>{model[1]["key"].asString()});
  EXPECT_TRUE(Release(IController::Grip));
  Release();

  // Two labels at one distance either side of the tip: the first stored goes.
  // (Placed by the manager: the second would be within the tool's reach
  // of the first, and a click there would drag it.)
  manager->ClearLabels();
  manager->SetCurrentLabelIndex(1);
  manager->PlaceLabel(a + glm::vec3(0.005f, 0.0f, 0.0f), 0.001f);
  manager->SetCurrentLabelIndex(2);
  manager->PlaceLabel(a - glm::vec3(0.005f, 0.0f, 0.0f), 0.001f);
  ASSERT_EQ(manager->GetPlacedLabels().size(), 2u);
  Aim(a);
  Press(IController::Grip);
  logic->Update(0.01f);
  Press();
  const std::size_t before = Pulses();
  EXPECT_TRUE(Release());
  ASSERT_EQ(manager->GetPlacedLabels().size(), 1u);
  EXPECT_EQ(manager->GetPlacedLabels()[0].text, "Glia cell");
  // Nothing near: nothing goes, the pulse still comes.
  Aim(glm::vec3(0.3f, 0.3f, 0.3f));
  Press();
  EXPECT_TRUE(Release());
  EXPECT_EQ(manager->GetPlacedLabels().size(), 1u);
  EXPECT_EQ(Pulses() - before, 2u);
  EXPECT_TRUE(Release(IController::Grip));
}

// A label deleted (here by the other hand's panel) while this hand drags
// it ends the drag without writing: the release places nothing, nothing
// else moves, no stale pointer is handed to the manager and only the
// deleted label's record leaves the store.
TEST_F(LabelToolLogicTest, ADragWhoseLabelIsDeletedEndsWithoutWriting) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const glm::vec3 a(0.01f, -0.02f, 0.03f), b(0.06f, 0.02f, -0.02f);
  manager->SetCurrentLabelIndex(1);
  Click(b);
  manager->SetCurrentLabelIndex(0);
  Click(a);
  const std::vector<std::string> storedBefore = ScaledKeys();
  ASSERT_EQ(storedBefore.size(), 2u);
  Aim(a);
  logic->Update(0.01f);
  Press();
  ASSERT_TRUE(logic->m_moving);
  Aim(a + glm::vec3(0.01f, 0.0f, 0.0f));
  logic->Update(0.01f);
  const LabelManager::PlacedLabelInfo moved = manager->GetPlacedLabels()[1];
  manager->DeleteLabel(moved);
  TestSupport::LogCapture log;
  Aim(a + glm::vec3(0.02f, 0.0f, 0.0f));
  logic->Update(0.01f);
  EXPECT_FALSE(logic->m_moving);
  EXPECT_TRUE(Release());
  ASSERT_EQ(manager->GetPlacedLabels().size(), 1u);
  EXPECT_EQ(manager->GetPlacedLabels()[0].text, "Axon");
  EXPECT_FALSE(log.Has("stale")) << log.Text();
  // Nothing of the drag was written, and the deleting hand removed the
  // record where the label was stored: a reload does not bring it back.
  std::vector<std::string> storedAfter;
  for (const std::string& key : storedBefore)
    if (key.find(moved.text) == std::string::npos) storedAfter.push_back(key);
  ASSERT_EQ(storedAfter.size(), 1u) << "the deleted text " << moved.text;
  EXPECT_EQ(ScaledKeys(), storedAfter);
  manager->LoadLabelsFromDB();
  ASSERT_EQ(manager->GetPlacedLabels().size(), 1u);
  EXPECT_EQ(manager->GetPlacedLabels()[0].text, "Axon");
}

// The ring: the finger's path through scripts/wheel_oracle.py gives the
// notches; a notch up selects the previous text, a notch down the next
// (round the list), and a jump of two notches in one frame selects nothing.
TEST_F(LabelToolLogicTest, TheRingStepsThroughTheTexts) {
  ASSERT_NE(OpenPlaced(), nullptr);
  EXPECT_EQ(logic->m_wheelStep, 7);
  // Quarter turns of 0.5 radians of the finger, first one way, then back.
  std::vector<glm::vec2> path;
  for (int i = 0; i <= 5; ++i) path.emplace_back(0.9f * std::cos(0.5f * i), 0.9f * std::sin(0.5f * i));
  for (int i = 4; i >= -6; --i) path.emplace_back(0.9f * std::cos(0.5f * i), 0.9f * std::sin(0.5f * i));
  Json::Value oracleCase(Json::objectValue);
  oracleCase["name"] = "label ring";
  oracleCase["wheels"] = 1;
  oracleCase["notches"] = Json::Value(Json::arrayValue);
  oracleCase["notches"].append(8);
  oracleCase["notches"].append(1);
  oracleCase["inertia"] = Json::Value(Json::arrayValue);
  oracleCase["inertia"].append(false);
  oracleCase["inertia"].append(false);
  oracleCase["wrap"] = true;
  oracleCase["controller"] = true;
  oracleCase["start"]["value"] = Json::Value(Json::arrayValue);
  oracleCase["start"]["value"].append(LabelToolLogic::k_wheelStart);
  oracleCase["start"]["value"].append(0.0f);
  oracleCase["start"]["velocity"] = Json::Value(Json::arrayValue);
  oracleCase["start"]["velocity"].append(0.0f);
  oracleCase["start"]["velocity"].append(0.0f);
  oracleCase["start"]["notch"] = Json::Value(Json::arrayValue);
  oracleCase["start"]["notch"].append(7);
  oracleCase["start"]["notch"].append(0);
  for (const glm::vec2& p : path) {
    Json::Value step(Json::objectValue);
    step["touch"] = true;
    step["axis"] = Json::Value(Json::arrayValue);
    step["axis"].append(p.x);
    step["axis"].append(p.y);
    step["dt"] = 0.01f;
    oracleCase["steps"].append(step);
  }
  Json::Value cases(Json::arrayValue);
  cases.append(oracleCase);
  const Json::Value updates = TestSupport::RunCaseOracle("wheel_oracle.py", cases)[0]["updates"];
  ASSERT_EQ(updates.size(), path.size());

  int wantIndex = 0;
  int step = 7;
  bool sawPrevious = false, sawNext = false;
  SetButton(IController::Touchpad, IController::k_touched);
  for (std::size_t i = 0; i < path.size(); ++i) {
    m_controller->axes[0] = path[i];
    if (i == 0) logic->OnTouch(m_controller, nullptr, IController::Touchpad);
    logic->Update(0.01f);
    const int detent = updates[static_cast<Json::ArrayIndex>(i)]["notch"][0].asInt();
    ASSERT_EQ(logic->m_wheel.notch[0], detent) << i;
    const int n = 3;
    if (detent != step) {
      if (detent == (step + 1) % 8) {
        wantIndex = (wantIndex + n - 1) % n;
        sawPrevious = true;
      } else if ((detent + 1) % 8 == step) {
        wantIndex = (wantIndex + 1) % n;
        sawNext = true;
      }
      step = detent;
    }
    ASSERT_EQ(manager->GetCurrentLabelIndex(), wantIndex) << i;
  }
  EXPECT_TRUE(sawPrevious);
  EXPECT_TRUE(sawNext);
  logic->OnUntouch(m_controller, nullptr, IController::Touchpad);
  SetButton(IController::Touchpad, 0);

  // Two notches at once (the dial set two notches on): nothing selected.
  manager->SetCurrentLabelIndex(1);
  logic->OnTouch(m_controller, nullptr, IController::Touchpad);
  m_controller->axes[0] = glm::vec2(0.0f);
  logic->m_wheel.value[0] += 2.0f * 6.2831855f / 8.0f;
  logic->Update(0.01f);
  EXPECT_NE(logic->m_wheel.notch[0], step);
  EXPECT_EQ(logic->m_wheelStep, logic->m_wheel.notch[0]);
  EXPECT_EQ(manager->GetCurrentLabelIndex(), 1);
}

// "Add Label" opens the voice prompt; the text loses the forbidden
// characters at each change; "Save" stores a definition (read back by
// LevelDB's Python binding) and makes it current; "Cancel" stores nothing.
TEST_F(LabelToolLogicTest, DictationStoresTheFilteredTextOnSave) {
  const struct {
    const char* in;
    const char* out;
  } filters[] = {{"Golgi/Body.v2", "GolgiBodyv2"}, {"a\\b:c*d\"e<f>g|h.i", "abcdefghi"}, {"", ""},
                 {"\xc3\xa9t\xc3\xa9.", "\xc3\xa9t\xc3\xa9"}};
  for (const auto& f : filters) EXPECT_EQ(LabelToolLogic::RemoveForbiddenCharacters(f.in), f.out) << f.in;

  ASSERT_NE(OpenPlaced(), nullptr);
  VoicePrompt* prompt = m_core->GetVoicePrompt();
  ASSERT_NE(prompt, nullptr);
  ChooseSection(*radial, m_controller, S::Down);
  ASSERT_TRUE(prompt->IsShown());
  EXPECT_EQ(prompt->GetPending().saveText, "Save");
  EXPECT_EQ(prompt->GetPending().cancelText, "Cancel");
  EXPECT_EQ(prompt->GetPending().prompt, "Dictate new label:");
  EXPECT_EQ(prompt->GetPending().fontScale, 2.0f);
  EXPECT_EQ(prompt->GetWrapWidth(), 733);
  EXPECT_EQ(prompt->GetWrapStyle(), "Large");
  prompt->TypeText("Golgi/Bo");
  EXPECT_EQ(prompt->GetText(), "GolgiBo");
  prompt->TypeText("Golgi/Body.v2");
  EXPECT_EQ(prompt->GetText(), "GolgiBodyv2");
  ASSERT_TRUE(prompt->PressSave());
  EXPECT_EQ(manager->GetAvailableLabelsSize(), 4u);
  EXPECT_EQ(manager->GetCurrentLabelIndex(), 3);
  EXPECT_EQ(manager->GetCurrentLabelText().empty() ? manager->GetAvailableLabels()[3] : manager->GetCurrentLabelText(),
            "GolgiBodyv2");
  std::vector<std::string> stored;
  for (const StoredRecord& r : ReadRecords(SnapshotStore(), m_experiment))
    if (r.kind == "labels") stored.push_back(r.text);
  EXPECT_EQ(stored, (std::vector<std::string>{"Nucleus", "Axon", "Glia cell", "GolgiBodyv2"}));

  logic->StartDictation();
  prompt->TypeText("Ribosome");
  ASSERT_TRUE(prompt->PressCancel());
  EXPECT_EQ(manager->GetAvailableLabelsSize(), 4u);
  stored.clear();
  for (const StoredRecord& r : ReadRecords(SnapshotStore(), m_experiment))
    if (r.kind == "labels") stored.push_back(r.text);
  EXPECT_EQ(stored.size(), 4u);
}

// A running module empties the four sections; its end restores them. In a
// label-dragging exercise a release snaps to a target in reach, away from
// every target creates nothing, and a moved label goes back.
TEST_F(LabelToolLogicTest, LearningModulesAndTheDraggingExercise) {
  ASSERT_NE(OpenPlaced(), nullptr);
  LearningModuleState* state = m_core->GetLearningModuleState();
  ASSERT_NE(state, nullptr);
  state->running = true;
  logic->Update(0.01f);
  EXPECT_TRUE(logic->m_radialCleared);
  for (int s = S::Up; s <= S::Right; ++s) EXPECT_EQ(radial->GetSectionLabel(s), "") << s;
  state->running = false;
  logic->Update(0.01f);
  EXPECT_FALSE(logic->m_radialCleared);
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Hide Labels");
  EXPECT_EQ(radial->GetSectionLabel(S::Right), "Increase Size");
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Decrease Size");
  EXPECT_EQ(radial->GetSectionLabel(S::Down), "Add Label");

  auto exercise = std::make_shared<LabelDraggingExercise>(m_core);
  const glm::vec3 target(0.02f, 0.01f, -0.01f);
  exercise->targetPositions = {target, glm::vec3(0.3f, 0.3f, 0.3f)};
  state->exercise = exercise;
  const ITransformation* t = m_project->GetTransformation();
  // Reach: min(2 / fit, 1) x 0.04 in the room.
  const float reach = 0.04f * std::min(t->GetScale() / t->GetFitScale(), 1.0f);
  // Within reach (0.6 of it, in data units: room / scale 2): snaps.
  Aim(target + glm::vec3(0.6f * reach / 2.0f, 0.0f, 0.0f));
  logic->Update(0.01f);
  Press();
  EXPECT_TRUE(Release());
  ASSERT_EQ(manager->GetPlacedLabels().size(), 1u);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(manager->GetPlacedLabels()[0].position[a], target[a], 1e-5f);
  // Away from every target: nothing is created.
  Aim(glm::vec3(-0.1f, -0.1f, 0.1f));
  logic->Update(0.01f);
  Press();
  EXPECT_TRUE(Release());
  EXPECT_EQ(manager->GetPlacedLabels().size(), 1u);
  // A drag released away goes back to where it began.
  Aim(target);
  logic->Update(0.01f);
  Press();
  ASSERT_TRUE(logic->m_moving);
  Aim(glm::vec3(-0.1f, -0.1f, 0.1f));
  logic->Update(0.01f);
  EXPECT_TRUE(Release());
  EXPECT_FALSE(logic->m_moving);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(manager->GetPlacedLabels()[0].position[a], target[a], 1e-5f);
  ASSERT_FALSE(exercise->GetCollisionCalls().empty());
  state->exercise.reset();
}

bool IsCross(const GeometryRenderer& r, std::size_t first, const glm::vec3& centre, float half, float width,
             const glm::ivec4& colour) {
  if (r.GetVertices().size() < first + 6) return false;
  for (int axis = 0; axis < 3; ++axis) {
    glm::vec3 offset(0.0f);
    offset[axis] = half;
    const GeometryVertex& a = r.GetVertices()[first + 2 * static_cast<std::size_t>(axis)];
    const GeometryVertex& b = r.GetVertices()[first + 2 * static_cast<std::size_t>(axis) + 1];
    if (!Close(a.position, centre + offset) || !Close(b.position, centre - offset)) return false;
    for (const GeometryVertex* v : {&a, &b}) {
      if (v->size != width) return false;
      if (glm::ivec4(v->colour[0], v->colour[1], v->colour[2], v->colour[3]) != colour) return false;
    }
  }
  return true;
}

// Each frame's drawing: the current text's board at the tip with the white
// tip cross; an orange cross on a hovered label and at the tip; the red
// delete crosses while the Grip is held (button labels in state 1);
// nothing while a video is captured.
TEST_F(LabelToolLogicTest, FramesDrawThePreviewTheCrossesAndNothingWhileCapturing) {
  ASSERT_NE(OpenPlaced(), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  const glm::ivec4 white(255, 255, 255, 255), orange(255, 153, 5, 255), red(255, 0, 0, 255);
  const glm::vec3 a(0.01f, -0.02f, 0.03f);
  Aim(a);
  renderer->Clear(false);
  logic->Update(0.01f);
  const LabelManager::LabelTexture board = manager->GetCurrentLabel();
  const glm::vec3 tip = Tip();
  if (board.texture) {
    ASSERT_EQ(renderer->GetBillboards().size(), 1u);
    EXPECT_EQ(renderer->GetBillboards()[0].texture, board.texture);
    ASSERT_GE(renderer->GetVertices().size(), 7u);
    EXPECT_TRUE(Close(renderer->GetVertices()[0].position, tip));
    EXPECT_FLOAT_EQ(renderer->GetVertices()[0].size, logic->m_labelSize);
    EXPECT_TRUE(IsCross(*renderer, 1, tip, 0.02f, 0.002f, white));
  } else {
    ADD_FAILURE() << "the current text has no board";
  }
  EXPECT_EQ(m_tool->labelState, 0);

  Press();
  Release();
  Aim(a + glm::vec3(0.003f, 0.0f, 0.0f));
  renderer->Clear(false);
  logic->Update(0.01f);
  ASSERT_NE(logic->m_hoveredLabel, nullptr);
  const glm::vec3 labelWorld = m_project->GetTransformation()->ProjectToRoom(manager->GetPlacedLabels()[0].position);
  EXPECT_TRUE(renderer->GetBillboards().empty());
  EXPECT_TRUE(IsCross(*renderer, 0, labelWorld, 0.02f, 0.002f, orange));
  EXPECT_TRUE(IsCross(*renderer, 6, Tip(), 0.02f, 0.002f, orange));

  SetButton(IController::Grip, IController::k_pressed);
  logic->OnPress(m_controller, nullptr, IController::Grip);
  renderer->Clear(false);
  logic->Update(0.01f);
  EXPECT_EQ(m_tool->labelState, 1);
  EXPECT_TRUE(IsCross(*renderer, 0, Tip(), 0.01f, 0.001f, red));
  EXPECT_TRUE(IsCross(*renderer, 6, labelWorld, 0.02f, 0.002f, red));
  // A release of the Grip that never came is mended by the next frame.
  SetButton(IController::Grip, 0);
  logic->Update(0.01f);
  EXPECT_FALSE(logic->m_gripHeld);
  EXPECT_EQ(m_tool->labelState, 0);

  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  for (const bool grip : {false, true}) {
    SetButton(IController::Grip, grip ? IController::k_pressed : 0);
    if (grip) logic->OnPress(m_controller, nullptr, IController::Grip);
    renderer->Clear(false);
    logic->Update(0.01f);
    EXPECT_TRUE(renderer->GetVertices().empty()) << grip;
    EXPECT_TRUE(renderer->GetBillboards().empty()) << grip;
  }
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
  Release(IController::Grip);
}

// A project shown at scale 0 has no usable label size: a release places
// nothing and says so once. A pose that is no number places nothing.
TEST_F(LabelToolLogicTest, AScaleOfZeroOrAPoseOfNoNumberPlacesNothing) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_project->GetTransformation()->SetScale(0.0f);
  TestSupport::LogCapture log;
  for (int i = 0; i < 2; ++i) Click(glm::vec3(0.01f, 0.0f, 0.0f));
  EXPECT_TRUE(manager->GetPlacedLabels().empty());
  EXPECT_EQ(log.Count("no label is placed"), 1u) << log.Text();
  m_project->GetTransformation()->SetScale(2.0f);
  m_controller->SetPosition(glm::vec3(k_nan, 0.0f, 0.0f));
  logic->Update(0.01f);
  Press();
  EXPECT_TRUE(Release());
  EXPECT_TRUE(manager->GetPlacedLabels().empty());
}

// A text whose record key would not fit the store (loaded straight into
// the manager, as a replayed world state could bring it) is refused by the
// manager; the display gives the manager's reason, quoting the text's
// start cut by whole code points. A placement that succeeds leaves no
// reason behind.
TEST_F(LabelToolLogicTest, ATextTooLongForTheStoreIsToldOnTheDisplay) {
  ASSERT_NE(OpenPlaced(), nullptr);
  std::string accents;
  for (int i = 0; i < 2500; ++i) accents += "\xc3\xa9";
  const std::string text = "a" + accents;
  manager->LoadLabels({text, "Nucleus"});
  manager->SetCurrentLabelIndex(0);
  TestSupport::LogCapture log;
  Click(glm::vec3(0.01f, 0.0f, 0.0f));
  EXPECT_TRUE(manager->GetPlacedLabels().empty());
  ASSERT_NE(m_core->GetHUD(), nullptr);
  const std::string reason = "The label \"a" + accents.substr(0, 38) +
                             "\" (5001 bytes) cannot be placed: its record would not fit the project's store.";
  EXPECT_EQ(m_core->GetHUD()->GetMessage(), reason);
  EXPECT_EQ(manager->GetPlacementRefusal(), reason);
  EXPECT_EQ(log.Count(reason), 1u) << log.Text();
  manager->SetCurrentLabelIndex(1);
  Click(glm::vec3(0.01f, 0.0f, 0.0f));
  EXPECT_EQ(manager->GetPlacedLabels().size(), 1u);
  EXPECT_EQ(manager->GetPlacementRefusal(), "");
}

}  // namespace
