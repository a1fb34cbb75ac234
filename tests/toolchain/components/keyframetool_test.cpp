// The key frame tool's hand and tablet screen in a started application
// over a converted 64³ project (an attached one beside it) placed in a
// turned and moved room: key frames placed with the Trigger (the head's
// pose, or the controller's against the numpy model of
// scripts/keyframetool_model.py), the look of both projects shared through
// the client on each placing, the guard while capturing and without a
// project, the placement preview's gizmo, the radial sections, the play
// head stepped by a held section (a table of held times against the model)
// and scrubbed by the wheel, the frame label and the screen's picture
// against the FreeType model of the text engine (scripts/screen_oracle.py).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframegizmos.h"
#include "keyframes/keyframemanager.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "keyframes/worldstatetrack.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/worldstate.h"
#include "support/glcontext.h"
#include "support/keyframemanagerprobe.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/components/keyframetool/keyframetoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/touchpadwheel.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using IController = VF::VR::IController;
using namespace PlacedProject;
namespace S = RadialSection;
constexpr int k_track = KeyFrameManager::k_worldStateTrack;
// An oblique axis gives a rotation that mixes x, y and z, so a transposed or partly applied
// orientation yields different numbers from the model's.
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));
const glm::vec3 k_hand(0.15f, 1.1f, -0.3f);

// Flattens column by column, so element i is m[i / 4][i % 4]; the x of the translation, m[3][0],
// becomes element 12. The comparisons with the model's matrix below index with the same formula,
// so the two must change together.
Json::Value MatrixJson(const glm::mat4& m) {
  Json::Value list(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) list.append(m[c][r]);
  return list;
}

void ExpectNear(const glm::vec3& got, const Json::Value& want, float tolerance, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i].asFloat(), tolerance) << what << " [" << i << "]";
}

// The same rotation whichever sign the quaternion was given.
void ExpectSameRotation(const glm::quat& got, const Json::Value& want, const char* what) {
  const glm::quat w(want[0].asFloat(), want[1].asFloat(), want[2].asFloat(), want[3].asFloat());
  EXPECT_NEAR(std::abs(glm::dot(got, w)), 1.0f, 1e-4f) << what;
}

// Starts the application with the key frame tool in the right hand and keeps plain pointers to the
// parts under test. No project is open after SetUp; each test opens its own when it needs one.
class KeyFrameToolTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    // Names the GL fixture's SetUp directly, so an override in PlacedProjectTest is not run and
    // the start happens below, after the settings are written.
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion inside a called function only leaves that function, so the flag has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    // The key frame tests start from the head's pose. Blocks that need the controller's pose
    // switch this at run time through ConfigManager and switch it back when they finish.
    m_settings.SetBool("placeFramesWithControllerTransform", false);
    StartWithRightTool("KeyFrameTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<KeyFrameToolLogic>();
    // The scene is looked up by its base type and then narrowed; a scene of another class gives
    // null, which the assertion below reports.
    scene = dynamic_cast<KeyFrameToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    radial = m_tool->GetComponent<RadialMenuComponent>();
    manager = m_core->GetKeyFrameManager();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(radial, nullptr);
    ASSERT_NE(manager, nullptr);
    // The same two constants are sent to the numpy model, so a test that moves the controller must
    // send the model the new pose as well.
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(k_hand);
  }

  std::shared_ptr<ITrack> Track() const { return manager->GetKeyFrameTrack(k_track); }

  // A Trigger press and release as a user makes it; whether both were
  // consumed.
  std::pair<bool, bool> ClickTrigger() {
    // The button state is changed before each callback, so whatever reads the controller during
    // the callback sees the state that belongs to the event. The pair holds the result of the
    // press first and that of the release second.
    m_controller->SetButton(IController::Trigger, IController::k_pressed);
    const bool press = logic->OnPress(m_controller, nullptr, IController::Trigger);
    m_controller->SetButton(IController::Trigger, 0);
    const bool release = logic->OnUnpress(m_controller, nullptr, IController::Trigger);
    return {press, release};
  }

  // The key frames as stored: the record read back through the track's
  // own decoder from the project's store.
  std::map<int, int> StoredKeyFrames() {
    // Needs an open project. The result maps start time to duration in milliseconds, the same
    // shape as the track's GetKeyFrames(), so the two can be compared directly; a missing record
    // gives an empty map.
    ProjectIO::DBAccessor database = m_project->GetProjectFile().GetDBAccessor();
    std::string bytes;
    if (!database.GetRaw(database.GetExperimentName() + "::" + WorldStateTrack::k_key, bytes)) return {};
    std::map<int, int> frames;
    for (const auto& [start, entry] : WorldStateTrack::Decode(bytes)) frames[start] = entry.duration;
    return frames;
  }

  // The writers of the items the client was asked to send, in order.
  std::vector<std::string> SentWriters() const {
    // Repeated writers are kept, since main and attached project share some of them:
    // "UpdateCutplanes" appears twice in the expected list. Comparing the whole vector therefore
    // checks order and count as well as presence.
    std::vector<std::string> writers;
    for (const MultiplayerClient::SentItem& item : m_core->GetMultiplayerClient()->GetSentItems())
      writers.push_back(item.writer);
    return writers;
  }
  // Where a writer sends for both projects this returns the main project's value, because that one
  // goes out first. The fallback text makes a failed comparison say that nothing was sent, which
  // an empty string would not.
  std::string FirstSent(const std::string& writer) const {
    for (const MultiplayerClient::SentItem& item : m_core->GetMultiplayerClient()->GetSentItems())
      if (item.writer == writer) return item.value;
    return "(not sent)";
  }

  // Clears the manager through the probe and the two flags that live in the tool. The step flags,
  // the step accumulator and the wheel keep their values, so tests that use those set or check
  // them on their own.
  void ResetManager() {
    KeyFrameManagerProbe::Reset(*manager);
    logic->moveKeyFrame = false;
    logic->triggerHeld = false;
  }

  // Filled by SetUp once the tool runs and asserted there, so test bodies use them without a null
  // check. The fixture never deletes them.
  KeyFrameToolLogic* logic = nullptr;
  KeyFrameToolScene* scene = nullptr;
  RadialMenuComponent* radial = nullptr;
  KeyFrameManager* manager = nullptr;
};

// The blocks build on one another: key frames at 1500, 4000 and 6000 ms gather in the same track,
// and later blocks read the earlier ones. Moving or removing a block changes what the following
// ones must expect.
TEST_F(KeyFrameToolTest, PlacesStepsScrubsAndShowsKeyFrames) {
  {
    SCOPED_TRACE("no project: the Trigger is not consumed and nothing is added");
    EXPECT_EQ(ClickTrigger(), std::make_pair(false, false));
    logic->CopyPreviousKeyFrame();
    EXPECT_TRUE(Track()->GetKeyFrames().empty());
  }
  // The second argument asks for the attached project too; without it the "UpdateAttached..." half
  // of the expected list would have no source.
  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), true), nullptr);
  ASSERT_NE(m_core->GetAttachedProject(), nullptr);
  FixRoom();
  ResetManager();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  ASSERT_NE(client, nullptr);
  // What sharing a main and an attached project sends, in the order the
  // room's peers apply it.
  const std::vector<std::string> k_shared = {
      "UpdateShaderRenderID", "UpdateShaderVariant", "UpdateShaderUniforms", "UpdateColorMatrix",
      "UpdateNewColorPalette", "UpdateRasterPalette", "UpdateCutplanes", "UpdateSurfaceTagOpacities",
      "UpdateSurfaceGlobalOpacity", "UpdateTransferFunctionColors", "UpdateTransferFunctionOpacity",
      "UpdateMeshTransform",
      "UpdateAttachedShaderRenderID", "UpdateAttachedShaderVariant", "UpdateAttachedShaderUniforms",
      "UpdateAttachedColorMatrix", "UpdateNewAttachedColorPalette", "UpdateCutplanes", "UpdateSurfaceTagOpacities",
      "UpdateSurfaceGlobalOpacity", "UpdateTransferFunctionColors", "UpdateTransferFunctionOpacity",
      "UpdateAttachedMeshTransform"};

  {
    SCOPED_TRACE("capturing: not consumed, nothing added");
    // The probe raises the flag without a real capture. The sent items are emptied before the
    // click, so an empty list afterwards shows that the refused click and the refused copy shared
    // nothing.
    KeyFrameManagerProbe::SetCapturing(*manager, true);
    client->ClearSentItems();
    EXPECT_EQ(ClickTrigger(), std::make_pair(false, false));
    logic->CopyPreviousKeyFrame();
    KeyFrameManagerProbe::SetCapturing(*manager, false);
    EXPECT_TRUE(Track()->GetKeyFrames().empty());
    EXPECT_EQ(SentWriters(), std::vector<std::string>{}) << "nothing is shared";
    EXPECT_FALSE(logic->OnPress(m_controller, nullptr, IController::Grip)) << "only the Trigger is the tool's";
  }

  StateSync::WorldState* live = m_core->GetWorldState();
  ASSERT_NE(live, nullptr);
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  {
    SCOPED_TRACE("a Trigger click at the play head takes the head's pose and stops the rotation");
    // The rotation starts with values other than zero, so that the zeros expected after the click
    // can only come from placing the key frame.
    live->SetRotationCount(3);
    live->SetRotationDirection(glm::vec3(0.0f, 0.0f, 1.0f));
    live->SetRotationPoint(glm::vec3(1.0f, 2.0f, 3.0f));
    const glm::mat4 headBefore = live->GetHeadTransform(0);
    // The look the peers must see is the one the project holds now.
    TransferFunction* transfer = m_project->GetRenderSchemes()->GetTransferFunction();
    // Copied by value, because SetPoints below replaces the points; the copies restore the look
    // once the sent text has been checked.
    const TransferFunction::ColorPoints colors = transfer->GetColors();
    const TransferFunction::OpacityPoints opacities = transfer->GetOpacities();
    // Known points make the sent text predictable. Each colour entry is the position followed by
    // red, green and blue, so blue at 1 becomes [1,0,0,1]; each opacity entry is position and
    // opacity, so half way and opaque becomes [0.5,1].
    transfer->SetPoints({{0.0f, glm::vec3(1, 0, 0)}, {1.0f, glm::vec3(0, 0, 1)}}, {{0.0f, 0.0f}, {0.5f, 1.0f}});
    // Emptied after the transfer function was changed, so the list holds what the click sends and
    // nothing from opening the projects or from SetPoints.
    client->ClearSentItems();
    manager->SetTime(1500, false);
    EXPECT_EQ(ClickTrigger(), std::make_pair(true, true));
    EXPECT_EQ(SentWriters(), k_shared) << "both projects' settings are shared";
    EXPECT_EQ(FirstSent("UpdateTransferFunctionColors"), "[[0,1,0,0],[1,0,0,1]]");
    EXPECT_EQ(FirstSent("UpdateTransferFunctionOpacity"), "[[0,0],[0.5,1]]");
    transfer->SetPoints(colors, opacities);
    EXPECT_TRUE(manager->GetAreKeyFramesActive());
    EXPECT_TRUE(manager->GetIsCapturingPreview());
    EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(true, true));
    EXPECT_FALSE(logic->triggerHeld);
    EXPECT_EQ(live->GetRotationCount(), 0);
    EXPECT_EQ(live->GetRotationDirection(), glm::vec3(0.0f));
    EXPECT_EQ(live->GetRotationPoint(), glm::vec3(0.0f));
    EXPECT_EQ(live->GetHeadTransform(0), headBefore) << "with the flag off the head keeps its pose";
    // The key frame lands on the play head, 1500 ms, with a duration of 0. The store must already
    // agree with the track, so placing has to write to the project at once and not wait for a
    // later save.
    const std::map<int, int> frames = Track()->GetKeyFrames();
    EXPECT_EQ(frames, (std::map<int, int>{{1500, 0}}));
    EXPECT_EQ(StoredKeyFrames(), frames);
  }
  {
    SCOPED_TRACE("with placeFramesWithControllerTransform the key frame takes the controller's pose");
    ConfigManager::SetBoolVariable("placeFramesWithControllerTransform", true);
    manager->SetTime(4000, false);
    EXPECT_EQ(ClickTrigger(), std::make_pair(true, true));
    Json::Value c;
    c["kind"] = "camera";
    // Angle and shift are read from the room as it stands, so the model keeps matching if
    // FixRoom() chooses another placement.
    c["angle"] = world->GetRotation();
    c["shift"] = Vec(world->GetTranslation());
    c["position"] = Vec(k_hand);
    c["orientation"] = MatrixJson(k_pose);
    Json::Value cases(Json::arrayValue);
    cases.append(c);
    const Json::Value want = TestSupport::RunCaseOracle("keyframetool_model.py", cases)[0];
    const auto track = std::dynamic_pointer_cast<WorldStateTrack>(Track());
    ASSERT_NE(track, nullptr);
    // Evaluated exactly at the key frame's time, where its own pose is expected and not a blend
    // with the one at 1500 ms.
    const glm::mat4 taken = track->Evaluate(4000)->GetHeadTransform(0);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(taken[i / 4][i % 4], want["matrix"][i].asFloat(), 1e-5f) << "element " << i;
    EXPECT_EQ(StoredKeyFrames(), (std::map<int, int>{{1500, 0}, {4000, 0}}));
    // Switched back because the blocks below rely on the head's pose being the default.
    ConfigManager::SetBoolVariable("placeFramesWithControllerTransform", false);
  }
  {
    SCOPED_TRACE("\"Copy Previous Keyframe\" adds a key frame that keeps the previous camera");
    // 6000 ms lies after the last key frame, so the previous one is that at 4000 ms, and the two
    // matrices are compared element by element.
    manager->SetTime(6000, false);
    client->ClearSentItems();
    logic->CopyPreviousKeyFrame();
    EXPECT_EQ(SentWriters(), k_shared) << "the settings are shared here too";
    const auto track = std::dynamic_pointer_cast<WorldStateTrack>(Track());
    EXPECT_EQ(Track()->GetKeyFrames().count(6000), 1u);
    const glm::mat4 copied = track->Evaluate(6000)->GetHeadTransform(0);
    const glm::mat4 previous = track->Evaluate(4000)->GetHeadTransform(0);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(copied[i / 4][i % 4], previous[i / 4][i % 4], 1e-6f) << "element " << i;
    EXPECT_FALSE(manager->GetUsePrevCamera()) << "the track took the request up";
  }
  {
    SCOPED_TRACE("the toggle section and the section shown by Update follow the manager");
    EXPECT_EQ(radial->GetSectionLabel(S::Up), "Turn On Key Frames") << "as configured, before Update saw the change";
    // Placing the key frame turned key frames on in the manager, but the label catches up only on
    // an Update.
    logic->Update(0.0f);
    EXPECT_EQ(radial->GetSectionLabel(S::Up), "Turn Off Key Frames");
    // The tool's own toggle refreshes the label itself: the new text is checked with no Update in
    // between.
    logic->ToggleKeyFrames();
    EXPECT_FALSE(manager->GetAreKeyFramesActive());
    EXPECT_EQ(radial->GetSectionLabel(S::Up), "Turn On Key Frames");
    // Set on the manager directly, past the tool, so only the poll in Update can bring the label
    // back in line.
    manager->SetAreKeyFramesActive(true);
    logic->Update(0.0f);
    EXPECT_EQ(radial->GetSectionLabel(S::Up), "Turn Off Key Frames") << "whoever changed it";
    EXPECT_EQ(radial->GetSectionLabel(S::Down), "Copy Previous Keyframe");
    EXPECT_EQ(radial->GetSectionLabel(S::Left), "Decrease Place On Timeline");
    EXPECT_EQ(radial->GetSectionLabel(S::Right), "Increase Place On Timeline");
  }
  {
    SCOPED_TRACE("the placement preview: held Trigger draws, a Trigger seen up cancels");
    m_controller->SetButton(IController::Trigger, IController::k_pressed);
    EXPECT_TRUE(logic->OnPress(m_controller, nullptr, IController::Trigger));
    logic->Update(0.0f);
    EXPECT_TRUE(logic->triggerHeld);
    // The button goes up with no OnUnpress, as when the release never reaches the tool. Update has
    // to notice this from the controller's state and end the preview.
    m_controller->SetButton(IController::Trigger, 0);
    logic->Update(0.0f);
    EXPECT_FALSE(logic->triggerHeld);
    m_controller->SetButton(IController::Trigger, IController::k_pressed);
    EXPECT_TRUE(logic->OnPress(m_controller, nullptr, IController::Trigger));
    // The Trigger is still held on the controller when the tool loses it, so the cancel can only
    // be due to the missing controller. It is handed back afterwards for the next block.
    m_tool->SetController(nullptr);
    logic->Update(0.0f);
    EXPECT_FALSE(logic->triggerHeld) << "a missing controller cancels it";
    m_tool->SetController(m_controller);
    m_controller->SetButton(IController::Trigger, 0);
  }
  {
    SCOPED_TRACE("the preview's gizmo stands where numpy puts the camera, head or controller");
    VF::VRWorldTransform* room = m_core->GetVRWorldTransform();
    // Another axis and angle than the hand's pose, so head and controller give different gizmos
    // and mixing them up fails the comparison.
    const glm::mat4 headPose = glm::rotate(glm::mat4(1.0f), -0.3f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f)));
    const glm::vec3 headPoint(0.05f, 1.6f, 0.2f);
    room->SetMatrix(headPose);
    room->SetHeadPosition(headPoint);
    Json::Value cases(Json::arrayValue);
    // The order of the cases matters: the head is answer 0 and the controller answer 1, which is
    // how the loop below picks them.
    Json::Value head;
    head["kind"] = "head";
    // Read after SetMatrix and SetHeadPosition, so the model gets the room as the tool will find
    // it.
    head["angle"] = room->GetRotation();
    head["shift"] = Vec(room->GetTranslation());
    head["pose"] = MatrixJson(headPose);
    head["head"] = Vec(headPoint);
    cases.append(head);
    Json::Value camera;
    camera["kind"] = "camera";
    camera["angle"] = room->GetRotation();
    camera["shift"] = Vec(room->GetTranslation());
    camera["position"] = Vec(k_hand);
    camera["orientation"] = MatrixJson(k_pose);
    cases.append(camera);
    const Json::Value model = TestSupport::RunCaseOracle("keyframetool_model.py", cases);
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    ASSERT_NE(renderer, nullptr);
    for (const bool controllerPose : {false, true}) {
      SCOPED_TRACE(controllerPose ? "flag on: the controller" : "flag off: the head");
      ConfigManager::SetBoolVariable("placeFramesWithControllerTransform", controllerPose);
      const Json::Value& want = model[controllerPose ? 1 : 0];
      // The vertex lists are compared whole, so leftovers from an earlier frame or from the first
      // round must be gone before the preview draws.
      renderer->Clear(false);
      m_controller->SetButton(IController::Trigger, IController::k_pressed);
      ASSERT_TRUE(logic->OnPress(m_controller, nullptr, IController::Trigger));
      logic->Update(0.0f);
      // The expected picture is made by the same QueueCameraGizmo at the model's pose, in a
      // renderer of its own. The comparison therefore checks where the tool puts the gizmo and in
      // which colour, not the shape of the gizmo itself.
      GeometryRenderer expected;
      // glm's constructor takes w first, so the model's rotation is read as w, x, y, z.
      const glm::quat q(want["rotation"][0].asFloat(), want["rotation"][1].asFloat(), want["rotation"][2].asFloat(),
                        want["rotation"][3].asFloat());
      const glm::vec3 p(want["position"][0].asFloat(), want["position"][1].asFloat(), want["position"][2].asFloat());
      ASSERT_TRUE(QueueCameraGizmo(expected, m_project->GetProjection(), p, q, glm::ivec3(200, 200, 200), nullptr));
      const std::vector<GeometryVertex>& got = renderer->GetVertices();
      // Fatal, because the loop below indexes both lists with the same i.
      ASSERT_EQ(got.size(), expected.GetVertices().size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(got[i].position[k], expected.GetVertices()[i].position[k], 1e-4f) << "vertex " << i;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[i].colour[k], expected.GetVertices()[i].colour[k]) << "vertex " << i;
      }
      EXPECT_EQ(got.front().colour[0], 200);
      // Ends the preview through Update, so the second round begins with a fresh press.
      m_controller->SetButton(IController::Trigger, 0);
      logic->Update(0.0f);
      EXPECT_FALSE(logic->triggerHeld);
    }
    ConfigManager::SetBoolVariable("placeFramesWithControllerTransform", false);
    renderer->Clear(false);
  }
}

// Holding a step section: the play head against the model over a table of
// frame times, with and without the move-key-frame flag.
TEST_F(KeyFrameToolTest, StepsThePlayHeadWhileASectionIsHeld) {
  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), false), nullptr);
  FixRoom();
  // The frame times are seconds, fed to Update one by one. With move set, a key frame starts under
  // the play head and has to travel with it.
  struct Case {
    const char* name;
    bool forward;
    std::vector<float> dts;
    bool move;
  };
  // Time gathers until 0.05 s is reached, and what is left is carried over. In the last row 0.02 s
  // gives nothing, 0.08 s gives one step and keeps 0.03 s, and 0.14 s gives two steps and keeps
  // 0.04 s. Backward, 0.07 s gives one step and keeps 0.02 s, then 0.22 s gives four.
  const std::vector<Case> table = {
      {"0.12 s in one frame: two steps, 0.02 s kept", true, {0.12f}, false},
      {"under 0.05 s: nothing", true, {0.03f, 0.015f}, false},
      {"frames of 1/60 s", true, {1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f, 1 / 60.f}, false},
      {"backward", false, {0.07f, 0.2f}, false},
      {"forward dragging the key frame", true, {0.02f, 0.06f, 0.11f}, true},
  };
  Json::Value cases(Json::arrayValue);
  for (const Case& c : table) {
    Json::Value j;
    j["kind"] = "steps";
    j["forward"] = c.forward;
    for (float dt : c.dts) j["dts"].append(dt);
    cases.append(j);
  }
  const Json::Value model = TestSupport::RunCaseOracle("keyframetool_model.py", cases);
  // Answer i belongs to row i, so a differing count would pair rows with the wrong answers.
  ASSERT_EQ(model.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Case& c = table[i];
    SCOPED_TRACE(c.name);
    ResetManager();
    constexpr int k_start = 3000;
    if (c.move) {
      // Placed exactly where the play head will start, since the check below expects the key
      // frame's start to equal the play head's time after each frame.
      Track()->AddKeyFrame(k_start, 0, true);
      logic->moveKeyFrame = true;
    }
    manager->SetTime(k_start, false);
    // As the section's entry does.
    logic->stepForward = c.forward;
    logic->stepBackward = !c.forward;
    // Without this the remainder of one row would leak into the next: the 0.02 s kept by the first
    // row plus the 0.03 s that opens the second would reach a step that must not happen.
    logic->stepAccumulator = 0.0f;
    int expected = k_start;
    for (std::size_t f = 0; f < c.dts.size(); ++f) {
      logic->Update(c.dts[f]);
      // The moves are signed milliseconds, so backward rows need negative numbers from the model.
      // The casts to int are needed because Json::Value's index operator is ambiguous for a
      // std::size_t.
      expected += model[static_cast<int>(i)]["moves"][static_cast<int>(f)].asInt();
      EXPECT_EQ(manager->GetTime(), expected) << "frame " << f;
      if (c.move) EXPECT_EQ(Track()->GetKeyFrames().begin()->first, expected) << "the key frame goes along";
    }
    EXPECT_NEAR(logic->stepAccumulator, model[static_cast<int>(i)]["remainder"].asFloat(), 1e-6f);
    // Clearing both flags stands for leaving the section. The block after the loop depends on it.
    logic->stepForward = logic->stepBackward = false;
  }
  {
    SCOPED_TRACE("leaving the section stops the steps");
    ResetManager();
    manager->SetTime(1000, false);
    // Half a second is ten times the step interval, so a flag left on would clearly move the play
    // head away from 1000 ms.
    logic->Update(0.5f);
    EXPECT_EQ(manager->GetTime(), 1000);
  }
}

// The wheel's notches move the play head 100 ms; the frame label and the
// screen's picture.
TEST_F(KeyFrameToolTest, ScrubsWithTheWheelAndShowsTheFrame) {
  struct Turn {
    int from;
    int to;
    int step;
  };
  // A turn towards lower notches counts as +1, and crossing the wrap is a single notch: 0 to 11 is
  // +1 and 11 to 0 is -1, not a jump of eleven. Staying on a notch gives 0.
  for (const Turn& t : {Turn{0, 11, 1}, Turn{11, 0, -1}, Turn{5, 4, 1}, Turn{4, 5, -1}, Turn{7, 7, 0}, Turn{0, 1, -1},
                        Turn{1, 0, 1}, Turn{10, 11, -1}})
    EXPECT_EQ(TouchpadWheel::NotchStep(t.from, t.to, KeyFrameToolScene::k_notches), t.step) << t.from << " -> " << t.to;

  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), false), nullptr);
  FixRoom();
  ResetManager();
  EXPECT_EQ(scene->wheel.notches[0], KeyFrameToolScene::k_notches);
  {
    SCOPED_TRACE("a turn from notch 0 to 11 moves the play head 100 ms forward, back again from 11 to 0");
    manager->SetTime(2000, false);
    const float notch = 2.0f * static_cast<float>(M_PI) / KeyFrameToolScene::k_notches;
    // The middle of notch 11, half a notch away from either border, so float rounding cannot tip
    // it into a neighbour.
    scene->wheel.value[0] = 11.5f * notch;
    // The scene's last notch and the wheel's own notch both start at 0, so the next Update sees
    // one turn from 0 to 11.
    scene->lastNotch = 0;
    scene->wheel.notch[0] = 0;
    scene->Update(0.0f);
    EXPECT_EQ(scene->lastNotch, 11);
    EXPECT_EQ(manager->GetTime(), 2100);
    scene->wheel.value[0] = 0.5f * notch;
    scene->Update(0.0f);
    EXPECT_EQ(scene->lastNotch, 0);
    EXPECT_EQ(scene->previousNotch, 11);
    EXPECT_EQ(manager->GetTime(), 2000);
  }
  {
    SCOPED_TRACE("with move-key-frame on the key frame follows every frame, also without a step");
    // The play head is still at 2000 ms from the block above, so the key frame starts under it.
    // Updating without a turn must then leave it alone, neither dropped nor doubled.
    Track()->AddKeyFrame(2000, 0, true);
    logic->moveKeyFrame = true;
    scene->Update(0.0f);
    EXPECT_EQ(Track()->GetKeyFrames(), (std::map<int, int>{{2000, 0}}));
    const float notch = 2.0f * static_cast<float>(M_PI) / KeyFrameToolScene::k_notches;
    scene->wheel.value[0] = 11.5f * notch;
    scene->Update(0.0f);
    EXPECT_EQ(manager->GetTime(), 2100);
    // The whole map is compared, so the entry at 2000 has to be gone: the key frame is moved, not
    // copied.
    EXPECT_EQ(Track()->GetKeyFrames(), (std::map<int, int>{{2100, 0}}));
    // Left on, the times set further down would drag key frames along.
    logic->moveKeyFrame = false;
  }
  ResetManager();
  Track()->AddKeyFrame(0, 0, true);
  // This key frame is held from 500 to 700 ms. So 600 ms reads as the second one, 900 ms falls in
  // the gap before 1200 and gives "None", and the numbering starts at 1.
  Track()->AddKeyFrame(500, 200, true);
  Track()->AddKeyFrame(1200, 0, true);
  manager->SetTime(1200, false);
  EXPECT_EQ(scene->GetFrameLabel(), " #3 ");
  EXPECT_EQ(scene->ScreenText(), "<b><c#60c060ff>Time (s):  </c></b>1.2\n<b><c#6060c0ff>Frame:  </c></b> #3 ");
  manager->SetTime(600, false);
  EXPECT_EQ(scene->GetFrameLabel(), " #2 ") << "inside the second key frame's hold";
  manager->SetTime(900, false);
  EXPECT_EQ(scene->GetFrameLabel(), "None");

  // The screen as the user sees it, against the text engine's model.
  const auto screenOf = [&](const std::string& label, const std::string& time) {
    // Draws the current state into the screen's buffer first; the read below would otherwise fetch
    // whatever picture was there before.
    scene->RenderScreen();
    const VF::FBO* buffer = scene->GetScreen().GetBuffer();
    EXPECT_NE(buffer, nullptr);
    if (buffer == nullptr) return;
    // The read binding is saved and put back, so that later pixel reads in the same context do not
    // hit the screen's buffer.
    GLint before = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &before);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer->m_id);
    const std::vector<std::uint8_t> actual = TestSupport::GlContext::ReadPixelsRGBA(0, 0, 150, 75);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(before));

    TestSupport::TempDir scratch;
    Json::Value request;
    request["fonts"] = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
    request["fontFolder"] = "/usr/share/fonts/truetype/dejavu";
    request["width"] = 150;
    request["height"] = 75;
    request["dpi"] = 72;
    for (int c : {0, 0, 0, 255}) request["background"].append(c);
    request["out"] = (scratch / "screen.raw").string();
    Json::Value line;
    // The request repeats ScreenText() in pieces: colour tags become a span's colour, with null
    // for the default, while the bold tags stay in the text. The closing tag stands before the
    // value, which is therefore not bold. A change to the screen's wording or colours must be made
    // here too.
    const auto span = [&](const std::string& text, const char* colour) {
      Json::Value s(Json::arrayValue);
      s.append(text);
      s.append(colour != nullptr ? Json::Value(colour) : Json::Value());
      line["spans"].append(s);
    };
    span("<b>", nullptr);
    span("Time (s):  ", "60c060ff");
    span("</b>" + time, nullptr);
    span("\n", nullptr);
    span("<b>", nullptr);
    span("Frame:  ", "6060c0ff");
    span("</b>" + label, nullptr);
    line["style"] = "Regular";
    line["position"].append(10);
    line["position"].append(30);
    line["local"] = true;
    request["lines"].append(line);
    TestSupport::RunScriptOracle("screen_oracle.py", "screen", request);
    const std::string bytes = TestSupport::ReadFileBytes(scratch / "screen.raw");
    // Both pictures must be 150 x 75 x 4 = 45000 bytes before the loops index them.
    ASSERT_EQ(bytes.size(), actual.size());
    int matching = 0, lit = 0;
    for (int y = 0; y < 75; ++y) {
      for (int x = 0; x < 150; ++x) {
        // The two pictures store their rows in opposite order: the model's y of 0 is compared with
        // row 74 of the pixels read from GL.
        const std::uint8_t* a = &actual[(static_cast<std::size_t>(74 - y) * 150 + x) * 4];
        const auto* e = reinterpret_cast<const std::uint8_t*>(&bytes[(static_cast<std::size_t>(y) * 150 + x) * 4]);
        bool close = true;
        // Each of red, green and blue may differ by up to 8 levels; alpha is left out.
        for (int c = 0; c < 3; ++c) close = close && std::abs(int(a[c]) - int(e[c])) <= 8;
        matching += close ? 1 : 0;
        // Counted on the model's picture only. The screen is mostly background, so two blank
        // pictures would match perfectly; the minimum of lit pixels rules that out.
        lit += (e[0] + e[1] + e[2]) > 60 ? 1 : 0;
      }
    }
    EXPECT_GT(lit, 60) << "the model shows text";
    // 99 per cent of the 11250 pixels, rounded up in integer arithmetic to 11138, so at most 112
    // pixels may differ.
    EXPECT_GE(matching, (150 * 75 * 99 + 99) / 100) << matching << " pixels within 8 levels of the model";
  };
  {
    SCOPED_TRACE("the third key frame");
    manager->SetTime(1200, false);
    screenOf(" #3 ", "1.2");
  }
  {
    SCOPED_TRACE("away from key frames");
    manager->SetTime(900, false);
    screenOf("None", "0.9");
  }
}

// A finger turning the dial back over the wrap (0 to 11 and on), forward
// over it again, then lifting: frame by frame the scene's notch is the dial
// model's of scripts/wheel_oracle.py, and each notch moves the play head
// 100 ms, forward towards lower notches (0 to 11 forward, 11 to 0 back).
TEST_F(KeyFrameToolTest, TheWheelFollowsTheDialModelAndEachNotchMovesTheFrame) {
  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), false), nullptr);
  FixRoom();
  ResetManager();
  constexpr float k_dt = 1.0f / 90.0f;
  std::vector<float> angles;
  // The finger first turns back to -2.64 rad in steps of 0.11, then forward by 5.85 rad in steps
  // of 0.13. A notch is about 0.52 rad, so the finger never covers more than one in a frame.
  for (int k = 0; k <= 24; ++k) angles.push_back(-0.11f * static_cast<float>(k));
  for (int k = 1; k <= 45; ++k) angles.push_back(angles[24] + 0.13f * static_cast<float>(k));
  Json::Value steps(Json::arrayValue);
  for (const float a : angles) {
    Json::Value step(Json::objectValue);
    step["touch"] = true;
    step["axis"].append(0.9f * std::cos(a));
    step["axis"].append(0.9f * std::sin(a));
    step["dt"] = k_dt;
    steps.append(step);
  }
  // Twenty frames without a finger follow, so that what the wheel does after lifting is compared
  // with the model as well.
  for (int i = 0; i < 20; ++i) {
    Json::Value step(Json::objectValue);
    step["touch"] = false;
    step["axis"].append(0.0f);
    step["axis"].append(0.0f);
    step["dt"] = k_dt;
    steps.append(step);
  }
  Json::Value c(Json::objectValue);
  c["name"] = "key frame wheel";
  c["wheels"] = 1;
  // The lists have two entries although one wheel is asked for; the first carries the scene's own
  // values. Inertia is read from the scene, so the model follows its configuration, while wrap is
  // fixed here and asserted on the scene below.
  c["notches"].append(KeyFrameToolScene::k_notches);
  c["notches"].append(1);
  c["inertia"].append(scene->wheel.inertia[0]);
  c["inertia"].append(false);
  c["wrap"] = true;
  c["controller"] = true;
  c["steps"] = steps;
  Json::Value cases(Json::arrayValue);
  cases.append(c);
  const Json::Value updates = TestSupport::RunCaseOracle("wheel_oracle.py", cases)[0]["updates"];
  ASSERT_EQ(updates.size(), steps.size());
  ASSERT_TRUE(scene->wheel.wrap);

  manager->SetTime(5000, false);
  // The path is only meaningful from notch 0, and the first difference is taken against this
  // value.
  int previous = scene->lastNotch;
  ASSERT_EQ(previous, 0);
  int expected = 5000;
  bool down = false, up = false;
  for (Json::ArrayIndex i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const glm::vec2 axis(steps[i]["axis"][0].asFloat(), steps[i]["axis"][1].asFloat());
    // The axis is set before the touch callback, and both come before Update, so a new touch
    // starts from this frame's finger position.
    m_controller->axes[0] = axis;
    // The callbacks fire only when the touch state changes: once on the first frame and once on
    // the first frame after lifting. In between only the axis moves.
    if (steps[i]["touch"].asBool() && (i == 0 || !steps[i - 1]["touch"].asBool())) {
      scene->OnTouch(m_controller, nullptr, 3);
    } else if (!steps[i]["touch"].asBool() && i > 0 && steps[i - 1]["touch"].asBool()) {
      scene->OnUntouch(m_controller, nullptr, 3);
    }
    scene->Update(k_dt);
    const int notch = updates[i]["notch"][0].asInt();
    EXPECT_EQ(scene->lastNotch, notch);
    // One notch a frame at most on this path: towards lower notches is
    // forward, over the wrap included.
    int d = ((previous - notch) % KeyFrameToolScene::k_notches + KeyFrameToolScene::k_notches) %
            KeyFrameToolScene::k_notches;
    // The difference was brought into 0 to 11 first; anything above half a turn is really a turn
    // the other way. From 0 to 11 gives 1, so 100 ms forward; from 11 to 0 gives 11, which becomes
    // -1, so 100 ms back.
    if (d > KeyFrameToolScene::k_notches / 2) d -= KeyFrameToolScene::k_notches;
    expected += 100 * d;
    EXPECT_EQ(manager->GetTime(), expected);
    down = down || (previous == 0 && notch == 11);
    up = up || (previous == 11 && notch == 0);
    previous = notch;
  }
  // Without these two checks a path that never reached the wrap would still pass, and the case the
  // test is about would go untested.
  EXPECT_TRUE(down) << "the path never turned from 0 to 11";
  EXPECT_TRUE(up) << "the path never turned from 11 to 0";
}

}  // namespace
