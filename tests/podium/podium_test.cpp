// The presenter's podium on the application's full Core: where it floats
// over scripted head and view frames (numpy's model in
// scripts/podium_model.py), its whole frame step over 600 frames against
// the port in scripts/podium_frames.py, what each button does in the states
// it reads, how it draws, and what it leaves behind.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/narrationlibrary.h"
#include "dronecamera/dronecamera.h"
#include "geometryrenderer/geometryrenderer.h"
#include "imagearc/imagearc.h"
#include "imagearc/imagerender.h"
#include "hud/hud.h"
#include "interactiveobject/interactivepoint.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "narration/preview.h"
#include "vrwidgets/teleprompter.h"
#include "support/teleprompterprobe.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "podium/podium.h"
#include "presentations/presentationmanager.h"
#include "projects/fullcoretest.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "datalibraries/supplementallibrary.h"
#include "support/narrationplayerprobe.h"
#include "support/presentationmanagerprobe.h"
#include "support/programhome.h"
#include "support/recordingcallback.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfvertexbuffer.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/vrselector.h"


namespace {

// A recording named after the local time, as the player names one.
const std::regex k_timeStampRecording(R"(RecordWithCountdown\(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\))");

// Runs while the program's globals are set up, before any test body; the result is kept so that
// SetUp can stop a test whose program home could not be chosen.
const bool k_home = TestSupport::UseProgramHome();

// Writes x, y, z in that order as a plain JSON array; ToVec reads the same order back.
Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(v[i]);
  return out;
}
// Flattens column by column, because glm indexes a matrix as m[column][row]. Element m[c][r] lands
// at 4 * c + r, so a translation (m[3][0] to m[3][2]) sits at 12 to 14. ToMat and the model
// comparison below rely on this order.
Json::Value Mat(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(m[c][r]);
  return out;
}
// Compares one component at a time, so a failure names the axis. The index is cast because
// Json::Value takes its own unsigned index type for arrays.
void ExpectNear(const glm::vec3& got, const Json::Value& want, float tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(got[i], want[static_cast<Json::ArrayIndex>(i)].asFloat(), tolerance) << what << " [" << i << "]";
}

// A head-set frame of the script.
struct Row {
  // Names the case in the failure trace; it is not sent to the script.
  std::string what;
  glm::vec3 head{0.0f, 0.0f, 1.6f};
  glm::vec3 view{0.0f, 1.0f, 0.0f};
  // Passed straight to Podium::Update, and to the script, as the time step of the frame.
  float dt = 0.1f;
  // Becomes selector state 2 when true and 0 when false. Without it the desk, its handle and the
  // preview must be hidden.
  bool headset = true;
  bool held = false;
  // Read when held or fixed is set. The script gets it twice, as the dragged handle and as the
  // fixed handle's position, and picks by the flags.
  glm::vec3 handle{0.0f};
  bool fixed = false;
  // The desk's turn for a fixed frame; in other frames Run leaves the handle's rotation alone.
  glm::mat4 handleRotation{1.0f};
};

// The recorder mode's arc buttons, with their place on the arc.
struct ArcButton {
  // Key for Podium::GetButton and label of a failure. The script sees just the numbers, so its
  // answers are matched to buttons by index.
  const char* name;
  float angle, radius;
};
// The order here is the order of the request's pairs and of the returned positions. The reset
// button is absent because it has no place on the arc; it is checked by itself after each placed
// frame.
const ArcButton k_arcButtons[] = {
    {"prevSlide", 60, 0.6f},      {"nextSlide", 50, 0.6f},           {"autoScroll", 125, 0.7f},
    {"prevScript", 130, 0.6f},    {"nextScript", 120, 0.6f},         {"record", 90, 0.5f},
    {"minimize", 130, 0.5f},      {"fullScript", 120, 0.5f},         {"toggleTeleprompter", 105, 0.6f},
    {"toggleDroneCamera", 105, 0.7f}, {"toggleFixedPosition", 50, 0.5f}, {"showPreview", 65, 0.5f},
    {"stateSwitch", 90, 0.7f},
};

class PresenterPodiumTest : public FullCoreTest {
 protected:
  // Takes the podium from the Core built by the base fixture, then puts the two flags that steer
  // it into a known state.
  void SetUp() override {
    ASSERT_TRUE(k_home);
    FullCoreTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // m_core could be used after a failed start.
    if (HasFatalFailure()) return;
    m_podium = m_core->GetPodium();
    ASSERT_NE(m_podium, nullptr);
    // Both flags are pinned to false, whatever the loaded configuration held, so a test starts
    // with a floating desk and a minimize button that works.
    ConfigManager::SetBoolVariable("toggleFixedLocation", false);
    ConfigManager::SetBoolVariable("demoMode", false);
  }

  // Feeds one row into the Core and steps the podium once. All inputs have to be in place before
  // Update, since the results are read straight after it.
  void Run(const Row& row) {
    m_core->GetVRSelector()->SetState(row.headset ? 2 : 0);
    m_core->GetVRWorldTransform()->SetHeadPosition(row.head);
    m_core->GetCamera()->SetDirection(row.view);
    // Written when the value differs, so a run of rows with the same setting makes one change of
    // the configuration and not one per frame.
    if (ConfigManager::GetBoolVariable("toggleFixedLocation") != row.fixed)
      ConfigManager::SetBoolVariable("toggleFixedLocation", row.fixed);
    InteractivePoint& handle = *m_podium->GetPodiumHandle();
    handle.SetHeld(row.held);
    if (row.held) handle.SetPosition(row.handle);
    // Comes after the held case, so if a row set both flags this position would stand, together
    // with the rotation.
    if (row.fixed) handle.SetPositionRotation(row.handle, row.handleRotation);
    m_podium->Update(row.dt);
  }

  // Borrowed from m_core and dangling once that is reset; a test that builds a new Core has to
  // fetch it again.
  Podium* m_podium = nullptr;
};

// Sends the whole list of rows to the model in one request, then replays the same rows on the real
// podium and compares after each. Both sides carry direction and offset from frame to frame, so
// one wrong frame can make the later ones fail too.
TEST_F(PresenterPodiumTest, ItFloatsWhereNumpysModelPutsItFrameByFrame) {
  m_podium->SetVisible(true);
  const float down = 0.0f;
  // A turn of 0.5 radians about the vertical axis. The first column becomes about (0.878, 0.479,
  // 0), so a swapped row and column would show as a sign error.
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0.0f, 0.0f, 1.0f));
  // Order matters, as each row starts from the state the last one left. With forward at (0, 1, 0),
  // the view (0.7, 0.7, 0) is 45 degrees off and must not turn the desk, while (1, 0, 0) is 90
  // degrees off and must. In the third row an even blend of (0, 1, 0) and (0, -1, 0) is the zero
  // vector, which has no direction to normalise.
  const std::vector<Row> rows = {
      {"the first view straight down: it waits", {0, 0, 1.6f}, {0, 0, -1}},
      {"the first view with a horizontal part snaps forward", {0, 0, 1.6f}, {0, 1, -0.2f}},
      {"the view exactly behind with dt 0.5 would cancel forward: kept", {0, 0, 1.6f}, {0, -1, 0}, 0.5f},
      {"within 60 degrees nothing turns", {0.1f, 0, 1.6f}, {0.7f, 0.7f, 0}},
      {"beyond 60 degrees it swings by dt", {0.1f, 0, 1.6f}, {1, 0, 0}, 0.25f},
      {"and again", {0.1f, 0, 1.6f}, {1, 0, 0}, 0.25f},
      {"and again", {0.1f, 0, 1.6f}, {1, 0.1f, 0.3f}, 0.4f},
      {"straight up keeps the direction", {0.1f, 0, 1.6f}, {0, 0, 1}},
      {"the handle dragged behind the head: distance 0", {0, 0, 1.6f}, {1, 0, 0}, 0.1f, true, true,
       {-1.0f, 0.2f, 1.2f}},
      {"the handle at the head itself", {0, 0, 1.6f}, {1, 0, 0}, 0.1f, true, true, {0.0f, 0.0f, 1.6f}},
      {"the handle in front and below", {0, 0, 1.6f}, {1, 0, 0}, 0.1f, true, true, {0.8f, 0.3f, 1.0f}},
      {"let go: the offset stays", {0.2f, 0.1f, 1.7f}, {1, 0.2f, 0}, 0.1f, true, false},
      {"no head set", {0, 0, 1.6f}, {1, 0, 0}, 0.1f, false},
      {"the head set again", {0, 0, 1.6f}, {1, 0, 0}, 0.1f, true},
      {"fixed location: the desk takes its handle's place and turn", {0, 0, 1.6f}, {1, 0, 0}, 0.1f, true, false,
       {0.4f, 0.5f, 1.2f}, true, turned},
      {"fixed location ignores the view", {0, 0, 1.6f}, {0, 1, 0}, 0.1f, true, false, {0.3f, 0.6f, 1.1f}, true,
       turned},
      {"fixed location off", {0, 0, 1.6f}, {0, 1, 0}, 0.1f, true},
  };
  (void)down;
  Json::Value request(Json::objectValue);
  // The starting offset is read from the podium instead of being written as a constant, because it
  // comes out of the configuration.
  request["offset"] = Json::Value(Json::arrayValue);
  request["offset"].append(m_podium->GetOffset().x);
  request["offset"].append(m_podium->GetOffset().y);
  request["frames"] = Json::Value(Json::arrayValue);
  for (const Row& row : rows) {
    Json::Value f(Json::objectValue);
    f["head"] = Vec(row.head);
    f["view"] = Vec(row.view);
    f["dt"] = row.dt;
    f["headset"] = row.headset;
    f["held"] = row.held;
    f["handle"] = Vec(row.handle);
    f["fixed"] = row.fixed;
    // The same point as "handle" under a second key: one is the drag target, the other the place
    // used with a fixed location.
    f["handlePosition"] = Vec(row.handle);
    f["handleRotation"] = Mat(row.handleRotation);
    request["frames"].append(f);
  }
  // Angle and radius of each arc button, once for the whole request, as they do not vary by frame.
  request["buttons"] = Json::Value(Json::arrayValue);
  for (const ArcButton& b : k_arcButtons) {
    Json::Value pair(Json::arrayValue);
    pair.append(b.angle);
    pair.append(b.radius);
    request["buttons"].append(pair);
  }
  const Json::Value want = TestSupport::RunScriptOracle("podium_model.py", "", request)["frames"];
  // Stops here if the script returned a different number of frames, before the loop indexes by
  // row.
  ASSERT_EQ(want.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    // Taken before the frame runs, so that a frame without the head set can be shown to leave the
    // desk where it was.
    const glm::vec3 kept = m_podium->GetPosition();
    Run(rows[i]);
    const Json::Value& w = want[static_cast<Json::ArrayIndex>(i)];
    const glm::vec3 forward = m_podium->GetForward();
    // Stands ahead of both early exits, so it covers every row, including those that are not
    // compared with the model. A normalised zero vector would show up here as NaN.
    EXPECT_TRUE(std::isfinite(forward.x) && std::isfinite(forward.y) && std::isfinite(forward.z));
    if (!rows[i].headset) {
      EXPECT_FALSE(m_podium->GetPodiumModel()->IsVisible());
      EXPECT_FALSE(m_podium->GetPodiumHandle()->IsVisible());
      EXPECT_FALSE(m_core->GetPreview()->IsVisible());
      // It keeps its state: the desk stays where the last frame put it.
      EXPECT_EQ(m_podium->GetPosition(), kept);
      // The remaining checks concern a desk that is shown, so a frame without the head set ends
      // here.
      continue;
    }
    EXPECT_TRUE(m_podium->GetPodiumModel()->IsVisible());
    // The model reports "placed" as false until some view has had a horizontal part. Until then
    // forward must be exactly zero, and there is no position to compare.
    if (!w["placed"].asBool()) {
      EXPECT_EQ(forward, glm::vec3(0.0f)) << "no direction before a view with a horizontal part";
      continue;
    }
    ExpectNear(forward, w["forward"], 1e-5f, "forward");
    ExpectNear(m_podium->GetSide(), w["side"], 1e-5f, "side");
    ExpectNear(m_podium->GetPosition(), w["position"], 1e-5f, "position");
    EXPECT_NEAR(m_podium->GetOffset().x, w["offset"][0].asFloat(), 1e-5f);
    EXPECT_NEAR(m_podium->GetOffset().y, w["offset"][1].asFloat(), 1e-5f);
    // The desk is drawn from its first local matrix, which therefore has to hold this frame's
    // placement.
    const glm::mat4& model = m_podium->GetPodiumModel()->GetLocalMatrices().front();
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r)
        EXPECT_NEAR(model[c][r], w["model"][static_cast<Json::ArrayIndex>(4 * c + r)].asFloat(), 1e-5f)
            << "model [" << c << "][" << r << "]";
    // Positions are matched by index with k_arcButtons. A hidden button ends the test, since its
    // position would say nothing.
    for (std::size_t b = 0; b < std::size(k_arcButtons); ++b) {
      const PodiumButton* button = m_podium->GetButton(k_arcButtons[b].name);
      ASSERT_TRUE(button->GetObject()->IsVisible()) << k_arcButtons[b].name;
      ExpectNear(button->GetObject()->GetPosition(), w["buttons"][static_cast<Json::ArrayIndex>(b)], 1e-5f,
                 k_arcButtons[b].name);
    }
    // The reset button shows only with fixed location, beside the controller.
    EXPECT_EQ(m_podium->GetButton("resetPosition")->GetObject()->IsVisible(), rows[i].fixed);
  }
}

// What the renderer holds for this frame, in the order it was added: glow
// spheres, red lines and billboards, each with its texture's name.
Json::Value RendererRecords(const GeometryRenderer& renderer, const std::map<const void*, std::string>& names) {
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  // Each vertex starts as 'o' and is relabelled by the index lists below. One that stays 'o'
  // belongs to no list and reaches the script as such.
  std::vector<char> kinds(vertices.size(), 'o');
  // The at() call throws on an index beyond the vertices, so a broken index list fails loudly
  // instead of writing out of bounds.
  for (std::uint32_t i : renderer.GetSphereIndices()) kinds.at(i) = 's';
  for (std::uint32_t i : renderer.GetLineIndices()) kinds.at(i) = 'l';
  // Keyed by vertex, so the main loop can find a billboard's record when it reaches that vertex.
  // The pointers refer into the renderer's own list and hold as long as it is not changed.
  std::map<std::int32_t, const BillboardRecord*> boards;
  for (const BillboardRecord& b : renderer.GetBillboards()) boards[b.vertex] = &b;
  // Runs last, so a vertex that is in an index list as well counts as a billboard.
  for (const auto& [vertex, record] : boards) kinds.at(static_cast<std::size_t>(vertex)) = 'b';
  Json::Value out(Json::arrayValue);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    Json::Value r(Json::objectValue);
    r["k"] = std::string(1, kinds[i]);
    r["p"] = Vec(vertices[i].position);
    r["size"] = vertices[i].size;
    r["c"] = Json::Value(Json::arrayValue);
    for (int k = 0; k < 4; ++k) r["c"].append(vertices[i].colour[k]);
    if (kinds[i] == 'b') {
      const BillboardRecord& b = *boards.at(static_cast<std::int32_t>(i));
      const auto found = names.find(b.texture.get());
      // A texture nobody registered becomes "?", so it reaches the check as an unknown name
      // instead of stopping the capture.
      r["tex"] = found == names.end() ? std::string("?") : found->second;
      r["rect"] = Json::Value(Json::arrayValue);
      for (int k = 0; k < 4; ++k) r["rect"].append(b.rectangle[k]);
    }
    out.append(r);
  }
  return out;
}

// The inverse of Vec, for positions and directions that come from the script.
glm::vec3 ToVec(const Json::Value& v) { return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()}; }
// The inverse of Mat: the number at 4 * c + r goes to column c, row r. For example, index 13 is
// the y part of the translation.
glm::mat4 ToMat(const Json::Value& v) {
  glm::mat4 m(1.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = v[static_cast<Json::ArrayIndex>(4 * c + r)].asFloat();
  return m;
}

// Six hundred frames of a presenter's session, every input of the frame
// step varied, against the port in scripts/podium_frames.py, which also
// writes the script (edge cases at its start).
TEST_F(PresenterPodiumTest, SixHundredScriptedFramesMatchThePort) {
  Json::Value scriptRequest(Json::objectValue);
  scriptRequest["count"] = 600;
  // A fixed number, so each run asks for the script with the same request.
  scriptRequest["seed"] = 213;
  const Json::Value frames = TestSupport::RunScriptOracle("podium_frames.py", "script", scriptRequest)["frames"];
  ASSERT_EQ(frames.size(), 600u);

  NarrationPlayer& narration = *m_core->GetNarrationPlayer();
  Teleprompter& prompter = *m_core->GetTeleprompter();
  DroneCamera& drone = *m_core->GetDroneCamera();
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  ImageRender& items = *m_core->GetImageRender();
  // Seven slides (i from 0 to 6) and three thumbnails (7 to 9). The counts are repeated by hand in
  // start["items"] and have to change together with this loop.
  for (int i = 0; i < 10; ++i) {
    auto item = std::make_shared<ImageRender::Item>();
    item->SetType(i < 7 ? ImageRender::k_typeSlides : ImageRender::k_typeThumbnails);
    items.AddItem(item);
  }
  items.SetTypeVisible(0, true);
  items.SetTypeVisible(1, false);
  // The teleprompter and the studio camera get known places of their own, which differ on every
  // axis, so mixing up the two handles would show.
  prompter.SetPosition({0.3f, 1.2f, 1.7f});
  drone.SetDronePosition({1.0f, -0.5f, 2.2f});

  // The state both sides start from, read back from the Core after the set-up above. It must be
  // taken before the first Update, which may move any of these.
  Json::Value start(Json::objectValue);
  start["offset"] = Json::Value(Json::arrayValue);
  start["offset"].append(m_podium->GetOffset().x);
  start["offset"].append(m_podium->GetOffset().y);
  start["items"] = Json::Value(Json::arrayValue);
  start["items"].append(7);
  start["items"].append(3);
  start["teleprompter"] = Vec(prompter.GetPosition());
  start["drone"] = Vec(drone.GetDronePosition());
  start["focus"] = Vec(drone.GetFocusPoint());

  // Every text the desk can show, measured as its labels are.
  std::map<const void*, std::string> names;
  // Pixel sizes by text alone, without the style, so a text measured in two styles would keep the
  // later size.
  Json::Value sizes(Json::objectValue);
  const char* medium[] = {"Auto Scroll OFF", "Auto Scroll ON", "Start Recording", "Stop Recording", "Minimize Podium",
                          "Display Full Script", "Toggle Teleprompter", "Toggle Studio Camera",
                          "Toggle Fixed Location", "Show Slides", "Show Scenes", "Current Mode: Recorder",
                          "Current Mode: Viewer", "Playing", "Paused", "Stop", "Fast Forward", "Reset Teleprompter",
                          "Scripts", "Slides", "Move Teleprompter", "Move Studio Camera", "Move Podium"};
  auto addSize = [&](const std::string& text, const std::string& style) {
    const PodiumLabel label = RenderPodiumLabel(m_core.get(), text, style);
    // In a lambda this assertion leaves just the lambda: a text that cannot be measured is
    // reported and the loop goes on to the next.
    ASSERT_GT(label.size.x, 0) << text;
    sizes[text] = Json::Value(Json::arrayValue);
    sizes[text].append(label.size.x);
    sizes[text].append(label.size.y);
  };
  for (const char* text : medium) addSize(text, "Medium");
  // Measured apart from the others because it uses the smaller set of controller labels' style,
  // and the sizes must match what the button itself renders.
  addSize("Reset Podium Position", "ControllerLabel");
  // The order is that of GetPodiumLabel's index, so entry i names the texture of label i.
  const char* podiumTexts[5] = {"Scripts", "Slides", "Move Teleprompter", "Move Studio Camera", "Move Podium"};
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(m_podium->GetPodiumLabel(i).texture) << podiumTexts[i];
    // The raw address of the texture is the key by which RendererRecords finds the name again; it
    // identifies the texture as long as the podium keeps it.
    names[m_podium->GetPodiumLabel(i).texture.get()] = podiumTexts[i];
  }
  ASSERT_TRUE(m_podium->GetPreviousIcon() && m_podium->GetNextIcon());
  names[m_podium->GetPreviousIcon().get()] = "previous_icon.pvr";
  names[m_podium->GetNextIcon().get()] = "next_icon.pvr";

  InteractivePoint& podiumHandle = *m_podium->GetPodiumHandle();
  InteractivePoint& prompterHandle = *m_podium->GetTeleprompterHandle();
  InteractivePoint& cameraHandle = *m_podium->GetCameraHandle();
  // All frames are gathered first and checked in one call of the script, so a mismatch does not
  // stop the run.
  Json::Value observed(Json::arrayValue);
  // Each pass sets every input of the frame, empties the renderer, updates the podium once and
  // then records its state. Reading anything before Update would record the previous frame.
  for (Json::ArrayIndex n = 0; n < frames.size(); ++n) {
    const Json::Value& f = frames[n];
    m_podium->SetVisible(f["visible"].asBool());
    m_core->GetVRSelector()->SetState(f["headset"].asBool() ? 2 : 0);
    m_core->GetVRWorldTransform()->SetHeadPosition(ToVec(f["head"]));
    m_core->GetCamera()->SetDirection(ToVec(f["view"]));
    if (ConfigManager::GetBoolVariable("toggleFixedLocation") != f["fixed"].asBool())
      ConfigManager::SetBoolVariable("toggleFixedLocation", f["fixed"].asBool());
    // A negative number means the mode is left as it is.
    if (f["setMode"].asInt() >= 0) m_podium->SetPreviewMode(f["setMode"].asInt());
    // Calls the press callback itself, without a pointing ray. It is a toggle, so it runs just in
    // the frames that ask for it.
    if (f["toggleSlides"].asBool()) m_podium->GetButton("showPreview")->GetObject()->GetPressCallback()();
    // The probe sets the state directly, so no recording or playback has to be started to reach
    // it.
    NarrationPlayerProbe::SetState(&narration, f["nstate"].asInt());
    prompter.SetVisible(f["prompterVisible"].asBool());
    // There is no setter here, just a toggle. Calling it each frame would flip the state, so it is
    // called when the wanted value differs.
    if (prompter.IsScrolling() != f["scrolling"].asBool()) prompter.ToggleScrolling();
    if (drone.GetIsDroneEnabled() != f["droneEnabled"].asBool()) drone.SetDroneEnabled(f["droneEnabled"].asBool());
    podiumHandle.SetHeld(f["podiumHeld"].asBool());
    if (f["podiumHeld"].asBool()) podiumHandle.SetPosition(ToVec(f["podiumHandle"]));
    // Follows the held case on purpose of order: in a frame with both flags the fixed pose is the
    // last one written.
    if (f["fixed"].asBool()) podiumHandle.SetPositionRotation(ToVec(f["fixedPosition"]), ToMat(f["fixedRotation"]));
    prompterHandle.SetHeld(f["tpHeld"].asBool());
    if (f["tpHeld"].asBool()) prompterHandle.SetPosition(ToVec(f["tpHandle"]));
    cameraHandle.SetHeld(f["camHeld"].asBool());
    if (f["camHeld"].asBool()) cameraHandle.SetPosition(ToVec(f["camHandle"]));
    // Update reads whether this button is held, so it is set as a state and not pressed through a
    // callback.
    m_podium->GetButton("toggleFastForward")->GetObject()->SetHeld(f["fastHeld"].asBool());
    // The controller's pose places the reset button, which sits beside the controller instead of
    // on the arc.
    m_podium->SetControllerPosition(ToVec(f["controllerPosition"]));
    m_podium->SetControllerTransform(ToMat(f["controllerTransform"]));
    // Without this the renderer would still hold earlier frames' spheres, lines and billboards,
    // and the records below would grow from frame to frame.
    renderer.Clear(false);

    m_podium->Update(f["dt"].asFloat());

    Json::Value o(Json::objectValue);
    o["modelVisible"] = m_podium->GetPodiumModel()->IsVisible();
    o["mode"] = m_podium->GetPreviewMode();
    o["forward"] = Vec(m_podium->GetForward());
    o["side"] = Vec(m_podium->GetSide());
    o["position"] = Vec(m_podium->GetPosition());
    o["offset"] = Json::Value(Json::arrayValue);
    o["offset"].append(m_podium->GetOffset().x);
    o["offset"].append(m_podium->GetOffset().y);
    o["model"] = Mat(m_podium->GetPodiumModel()->GetLocalMatrices().front());
    o["handles"] = Json::Value(Json::arrayValue);
    // The order podium, teleprompter, camera is what the script uses to tell the handles apart.
    for (const InteractivePoint* h : {&podiumHandle, &prompterHandle, &cameraHandle}) {
      Json::Value handle(Json::objectValue);
      handle["visible"] = h->IsVisible();
      handle["p"] = Vec(h->GetPosition());
      o["handles"].append(handle);
    }
    o["teleprompter"] = Vec(prompter.GetPosition());
    o["drone"] = Vec(drone.GetDronePosition());
    o["buttons"] = Json::Value(Json::arrayValue);
    for (const char* name : Podium::ButtonNames()) {
      const PodiumButton& b = *m_podium->GetButton(name);
      // Renewed after each Update, because a button whose text changes, such as "Auto Scroll ON",
      // can get another texture. It has to happen before RendererRecords looks the names up.
      names[b.GetLabel().texture.get()] = b.GetLabel().text;
      Json::Value button(Json::objectValue);
      button["visible"] = b.m_visible;
      button["objVisible"] = b.GetObject()->IsVisible();
      button["colour"] = Json::Value(Json::arrayValue);
      for (int k = 0; k < 4; ++k) button["colour"].append(b.m_colour[k]);
      button["label"] = b.GetLabel().text;
      button["style"] = b.GetLabel().style;
      button["placement"] = Vec(b.m_placement);
      button["frame"] = Mat(b.m_frame);
      button["objPos"] = Vec(b.GetObject()->GetPosition());
      button["objRot"] = Mat(b.GetObject()->GetRotation());
      o["buttons"].append(button);
    }
    o["instances"] = Json::Value(Json::arrayValue);
    // Frames that do not show the desk record an empty list, whatever matrices the button model
    // still holds.
    if (f["visible"].asBool() && f["headset"].asBool())
      for (const glm::mat4& m : m_podium->GetButtonModel()->GetLocalMatrices()) o["instances"].append(Mat(m));
    o["sphereColours"] = Json::Value(Json::arrayValue);
    // The first part carries one colour per drawn button, on its first proxy. These are recorded
    // in every frame, unlike the matrices above.
    for (const glm::vec4& c : m_podium->GetButtonPart(0)->GetProxies().front().GetColors()) {
      Json::Value colour(Json::arrayValue);
      for (int k = 0; k < 4; ++k) colour.append(c[k]);
      o["sphereColours"].append(colour);
    }
    const ImageArc& arc = *m_core->GetImageArc();
    // Assigning through a missing key creates the "arc" object, so it needs no line of its own.
    o["arc"]["count"] = arc.GetWindowSize();
    o["arc"]["centre"] = Vec(arc.GetCentre());
    o["arc"]["frame"] = Mat(arc.GetFrame());
    o["arc"]["radius"] = arc.GetRadius();
    o["records"] = RendererRecords(renderer, names);
    observed.append(o);
  }
  Json::Value request(Json::objectValue);
  request["frames"] = frames;
  request["observed"] = observed;
  request["start"] = start;
  request["labelSizes"] = sizes;
  // The script replays the same frames from the start state and compares them with what was
  // observed.
  const Json::Value result = TestSupport::RunScriptOracle("podium_frames.py", "check", request);
  // Prints the mismatches themselves on failure, as the count alone would not tell which frame
  // went wrong.
  EXPECT_EQ(result["count"].asInt(), 0) << TestSupport::CompactJson(result["mismatches"]);
  // Most frames place the desk; the script's hidden and head-set-less
  // blocks are the rest.
  EXPECT_GT(result["placed"].asInt(), 450);
}

// One long session in which each step starts from what the last one left: script, visibility,
// narration state and mode. Moving a block means restoring the state it relies on.
TEST_F(PresenterPodiumTest, EachButtonDoesWhatItsStateAsks) {
  m_podium->SetVisible(true);
  m_core->GetVRSelector()->SetState(2);
  m_core->GetCamera()->SetDirection({0, 1, 0});
  m_core->GetVRWorldTransform()->SetHeadPosition({0.0f, 0.0f, 1.6f});
  NarrationPlayer& narration = *m_core->GetNarrationPlayer();
  Teleprompter& prompter = *m_core->GetTeleprompter();
  // Looks the button up anew on each call and runs its callback at once, so effects show without a
  // frame. A missing callback fails the test but leaves just this lambda.
  auto press = [&](const char* name) {
    const auto& callback = m_podium->GetButton(name)->GetObject()->GetPressCallback();
    ASSERT_TRUE(callback) << name;
    callback();
  };
  // The newest entry of the player's call log, or an empty string when nothing was called yet.
  auto lastCall = [&]() { return narration.GetCalls().empty() ? std::string() : narration.GetCalls().back(); };

  // The podium's own viewer preview is tied to this Core from the start.
  EXPECT_EQ(m_podium->GetViewerPreview()->GetCore(), m_core.get());
  EXPECT_TRUE(m_podium->GetViewerPreview()->IsViewer());

  // Slides: the recorder preview steps the display's slide and wraps over
  // the active files plus one place (no slide).
  Preview* recorder = m_podium->GetRecorderPreview();
  ASSERT_EQ(m_core->GetPreview(), recorder);
  SupplementalFileManager& slides = *m_core->GetSupplementalFileManager();
  // With n active files the index runs from 0 to n, where n is the place without a slide. For two
  // files the presses below go 0, 2, 0, 1; with no files there is the single place 0.
  const int files = static_cast<int>(m_core->GetSupplementalLibrary()->GetActiveFilesList().size());
  slides.SetSlideIndex(0);
  press("prevSlide");
  EXPECT_EQ(slides.GetSlideIndex(), files);
  press("nextSlide");
  press("nextSlide");
  EXPECT_EQ(slides.GetSlideIndex(), files == 0 ? 0 : 1);

  // Scripts: wrapping both ways, and a script read to its end is rewound.
  TeleprompterScriptLibrary& library = *m_core->GetTeleprompterScriptLibrary();
  // Three names, so that stepping back from the first and forward from the last can be told apart
  // from a single step.
  for (const char* script : {"intro", "methods", "results"}) ASSERT_TRUE(library.CreateScript(script, script));
  prompter.SetScript("intro");
  // Mid-script (before any layout offset and end are both 0, which counts as
  // read to the end).
  TeleprompterProbe::SetScrollEnd(prompter, 1.0f);
  press("prevScript");
  EXPECT_EQ(prompter.GetScriptName(), "results");
  press("nextScript");
  EXPECT_EQ(prompter.GetScriptName(), "intro");
  TeleprompterProbe::SetScrollOffset(prompter, 1.0f);
  TeleprompterProbe::SetScrollEnd(prompter, 1.0f);
  ASSERT_TRUE(prompter.IsScrolledToEnd());
  // With offset and end both at 1 the script is at its end, so this press rewinds it and keeps the
  // name "intro" instead of stepping back to "results".
  press("prevScript");
  EXPECT_EQ(prompter.GetScriptName(), "intro");
  EXPECT_FALSE(prompter.IsScrolledToEnd());
  prompter.SetScript("results");
  press("nextScript");
  EXPECT_EQ(prompter.GetScriptName(), "intro");
  prompter.SetScript("not in the list");
  // A name that is not in the list gives no place to step from, so the press leaves it alone.
  press("nextScript");
  EXPECT_EQ(prompter.GetScriptName(), "not in the list");

  press("autoScroll");
  EXPECT_TRUE(prompter.IsScrolling());
  // The label has changed right after the press, with no Update in between.
  EXPECT_EQ(m_podium->GetButton("autoScroll")->GetLabel().text, "Auto Scroll ON");
  press("autoScroll");
  EXPECT_EQ(m_podium->GetButton("autoScroll")->GetLabel().text, "Auto Scroll OFF");
  // The reading size in memory: any size but 0 goes to 0, 0 to 1, and each
  // change marks the panel for a reload.
  const int fontSize = prompter.GetFontSize();
  prompter.SetFontSize(3);
  press("fullScript");
  EXPECT_EQ(prompter.GetFontSize(), 0);
  EXPECT_TRUE(TeleprompterProbe::IsDirty(prompter));
  press("fullScript");
  EXPECT_EQ(prompter.GetFontSize(), 1);
  press("fullScript");
  EXPECT_EQ(prompter.GetFontSize(), 0);
  prompter.SetFontSize(fontSize);
  // The panel is hidden before this press. The recording step below needs it visible, as the
  // recording then takes the script's name.
  press("toggleTeleprompter");
  EXPECT_TRUE(prompter.IsVisible());

  // Record: named by the visible script, stopped while recording, refused
  // while waiting or in a session.
  prompter.SetScript("methods");
  press("record");
  EXPECT_EQ(lastCall(), "RecordWithCountdown(methods)");
  prompter.SetVisible(false);
  press("record");
  // The time cannot be known beforehand, so the name is checked by its pattern of digits.
  EXPECT_TRUE(std::regex_match(lastCall(), k_timeStampRecording)) << lastCall();
  for (const char* script : {"intro", "methods", "results"}) library.RemoveScript(script);
  ASSERT_TRUE(prompter.GetScriptNames().empty());
  prompter.SetVisible(true);
  press("record");
  EXPECT_TRUE(std::regex_match(lastCall(), k_timeStampRecording)) << "no scripts: the time stamp";
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_recording);
  press("record");
  EXPECT_EQ(lastCall(), "StopRecording");
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_awaitingSaveAnswer);
  // A refused press adds nothing to the log, so this one count serves for the save question and
  // for both session states.
  const std::size_t calls = narration.GetCalls().size();
  press("record");
  EXPECT_EQ(narration.GetCalls().size(), calls);
  EXPECT_EQ(m_core->GetHUD()->GetText(), "Select \"Save\" or \"Delete\"");
  // Idle again, so that the refusals in the loop below can come from the session state alone.
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_idle);
  for (int session : {MultiplayerClient::Connected, MultiplayerClient::Paused}) {
    m_core->GetMultiplayerClient()->SetState(session);
    press("record");
    EXPECT_EQ(narration.GetCalls().size(), calls) << "session state " << session;
  }
  m_core->GetMultiplayerClient()->SetState(MultiplayerClient::Idle);

  // Minimize: ignored in demo mode, else it hides and tells the flip menu.
  ConfigManager::SetBoolVariable("demoMode", true);
  press("minimize");
  EXPECT_TRUE(m_podium->IsVisible());
  ConfigManager::SetBoolVariable("demoMode", false);
  // Checked beforehand, so that finding it unchecked after the press proves that the podium told
  // the menu.
  m_core->GetFlipMenu()->SetButtonState("Podium", true);
  press("minimize");
  EXPECT_FALSE(m_podium->IsVisible());
  ASSERT_NE(m_core->GetFlipMenu()->GetButton("Podium"), nullptr);
  EXPECT_FALSE(m_core->GetFlipMenu()->GetButton("Podium")->IsChecked());
  m_podium->SetVisible(true);

  // The studio camera, fixed location (saved) and the reset buttons.
  press("toggleDroneCamera");
  EXPECT_TRUE(m_core->GetDroneCamera()->GetIsDroneEnabled());
  press("toggleDroneCamera");
  EXPECT_FALSE(m_core->GetDroneCamera()->GetIsDroneEnabled());
  int announced = 0;
  // The callback refers to a local counter, so it has to be taken off again before that counter
  // goes away; this is done after the second press.
  ConfigManager::SetVariableChangedCallback([&] { ++announced; });
  press("toggleFixedPosition");
  EXPECT_TRUE(ConfigManager::GetBoolVariable("toggleFixedLocation"));
  EXPECT_EQ(announced, 1);
  press("toggleFixedPosition");
  EXPECT_FALSE(ConfigManager::GetBoolVariable("toggleFixedLocation"));
  ConfigManager::SetVariableChangedCallback(nullptr);
  press("resetPosition");
  // This test has called no Update so far, so the place comes from the press itself. With the head
  // at (0, 0, 1.6) it is 0.5 ahead along y and 0.15 lower. Desk and handle must agree, or the next
  // frame could pull them apart.
  EXPECT_EQ(m_podium->GetPosition(), glm::vec3(0.0f, 0.5f, 1.45f));
  EXPECT_EQ(m_podium->GetPodiumHandle()->GetPosition(), glm::vec3(0.0f, 0.5f, 1.45f));
  press("resetTeleprompterPosition");
  // The third column is the transform's z axis. The teleprompter is expected one unit from the
  // head against that axis, and exact equality holds just when both sides calculate it in the same
  // way.
  const glm::vec3 back = glm::normalize(glm::vec3(m_core->GetVRWorldTransform()->GetCombinedMatrix()[2]));
  EXPECT_EQ(prompter.GetPosition(), glm::vec3(0.0f, 0.0f, 1.6f) - back);

  // Slides shown and hidden with the preview.
  press("showPreview");
  EXPECT_TRUE(m_podium->GetSlidesShown());
  EXPECT_TRUE(m_core->GetPreview()->IsVisible());
  press("showPreview");
  EXPECT_FALSE(m_core->GetPreview()->IsVisible());

  // Modes: to the viewer at once; back only with the narration idle.
  press("stateSwitch");
  EXPECT_EQ(m_podium->GetPreviewMode(), Podium::k_viewerMode);
  EXPECT_EQ(m_core->GetPreview(), m_podium->GetViewerPreview());
  // Covers each state in which the switch back has to be refused; the mode must still be the
  // viewer's after every press.
  for (int state : {NarrationPlayer::k_recording, NarrationPlayer::k_playing, NarrationPlayer::k_paused,
                    NarrationPlayer::k_awaitingSaveAnswer}) {
    NarrationPlayerProbe::SetState(&narration, state);
    press("stateSwitch");
    EXPECT_EQ(m_podium->GetPreviewMode(), Podium::k_viewerMode) << "narration state " << state;
  }
  // The viewer kind does not step slides.
  const int slide = slides.GetSlideIndex();
  press("nextSlide");
  EXPECT_EQ(slides.GetSlideIndex(), slide);

  // Play by state; the library is empty, so idle plays nothing.
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_playing);
  press("togglePlay");
  EXPECT_EQ(lastCall(), "PausePlaying");
  // No probe call between the two presses: the second one acts on the paused state the first one
  // left in the player.
  press("togglePlay");
  EXPECT_EQ(lastCall(), "ResumePlaying");
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_idle);
  const std::size_t before = narration.GetCalls().size();
  press("togglePlay");
  EXPECT_EQ(narration.GetCalls().size(), before) << "nothing to play";
  // With narrations in the library, the last one plays.
  m_core->GetNarrationLibrary()->AddLearningModuleFile("narration/first.vxa");
  m_core->GetNarrationLibrary()->AddLearningModuleFile("narration/second.vxa");
  press("togglePlay");
  // The name passed on is the bare file name: "narration/second.vxa" becomes "second", without
  // folder and extension.
  EXPECT_EQ(lastCall(), "Play(second)");
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_idle);
  PresentationManager& presentations = *m_core->GetPresentationManager();
  TestSupport::RecordingCallback stopped;
  presentations.SetStopPresentationCallback(&stopped);
  // With a presentation playing, one press of stop has to end the narration and the presentation
  // together.
  PresentationManagerProbe::SetState(&presentations, PresentationManager::k_playing);
  press("stop");
  EXPECT_EQ(lastCall(), "StopPlaying");
  // The presentation stopped, with no play pending.
  EXPECT_EQ(presentations.GetState(), PresentationManager::Idle);
  EXPECT_FALSE(presentations.GetIsPendingPlay());
  EXPECT_EQ(stopped.calls, std::vector<std::string>{"void"});
  press("stop");
  EXPECT_EQ(stopped.calls.size(), 1u) << "no presentation plays";
  // The recorder is a local object, so it is unregistered before it goes out of scope.
  presentations.SetStopPresentationCallback(nullptr);
  // The narration is idle here, so the switch refused above now goes through and the recorder's
  // preview is installed again.
  press("stateSwitch");
  EXPECT_EQ(m_podium->GetPreviewMode(), Podium::k_recorderMode);
  EXPECT_EQ(m_core->GetPreview(), recorder);

  // Holding fast forward asks for triple speed every frame.
  m_podium->SetPreviewMode(Podium::k_viewerMode);
  m_podium->GetButton("toggleFastForward")->GetObject()->SetHeld(true);
  m_podium->Update(0.1f);
  m_podium->Update(0.1f);
  EXPECT_EQ(narration.GetNextTimeMultiplier(), 3.0f);
  EXPECT_TRUE(narration.GetFastForwardPressed());
  // Two frames with the button held give two calls. After the release the count must stay at two,
  // which shows that the request ends with the hold.
  EXPECT_EQ(std::count(narration.GetCalls().begin(), narration.GetCalls().end(), "SetNextTimeMultiplier(3)"), 2);
  m_podium->GetButton("toggleFastForward")->GetObject()->SetHeld(false);
  m_podium->Update(0.1f);
  EXPECT_EQ(std::count(narration.GetCalls().begin(), narration.GetCalls().end(), "SetNextTimeMultiplier(3)"), 2);
  // A playing narration forces viewer mode on the next frame.
  m_podium->SetPreviewMode(Podium::k_recorderMode);
  // The recorder mode set just before conflicts with a playing narration, and the next Update has
  // to settle it in favour of the viewer.
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_playing);
  m_podium->Update(0.1f);
  EXPECT_EQ(m_podium->GetPreviewMode(), Podium::k_viewerMode);
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_idle);
}

TEST_F(PresenterPodiumTest, OneDrawForTheDeskAndOneInstancedDrawPerButtonPart) {
  m_podium->SetVisible(true);
  m_core->GetVRSelector()->SetState(2);
  m_core->GetCamera()->SetDirection({0, 1, 0});
  // One frame places the buttons and fills the instance matrices and colours that the draw below
  // uses.
  m_podium->Update(0.1f);
  for (int i = 0; i < 3; ++i) ASSERT_NE(m_podium->GetButtonPart(i), nullptr) << i;
  // Recorder mode shows thirteen model buttons (the reset button glows).
  const std::vector<glm::mat4> instances = m_podium->GetButtonModel()->GetLocalMatrices();
  // One matrix per button, and further down one colour per button, in the same order. If the
  // counts differed, colours would land on the wrong buttons.
  ASSERT_EQ(instances.size(), 13u);
  EXPECT_EQ(m_podium->GetButtonPart(0)->GetProxies().front().GetColors().size(), 13u);
  VF::Scene scene;
  // Closes the running count, so that the next EndFrame reports just the draw calls made by Draw.
  RenderStats::GetInstance().EndFrame(0.0f);
  m_podium->Draw(&scene);
  RenderStats::GetInstance().EndFrame(0.0f);
  // The number does not grow with the buttons: thirteen buttons of three parts drawn singly would
  // take 39 calls besides the desk.
  EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 4) << "the desk and three instanced parts";
  // What reached the GPU: numpy's products and the colours made linear.
  Json::Value request(Json::objectValue);
  request["buttons"] = Json::Value(Json::arrayValue);
  for (const glm::mat4& m : instances) request["buttons"].append(Mat(m));
  request["parts"] = Json::Value(Json::arrayValue);
  std::vector<glm::vec4> sphereColours;
  for (const char* name : Podium::ButtonNames()) {
    const PodiumButton& b = *m_podium->GetButton(name);
    // Follows the order of ButtonNames and skips hidden buttons and those not drawn with the
    // model, so entry n belongs to instance n.
    if (b.m_visible && b.m_drawnWithModel) sphereColours.push_back(b.m_colour);
  }
  for (int i = 0; i < 3; ++i) {
    Json::Value part(Json::objectValue);
    part["local"] = Mat(m_podium->GetButtonPart(i)->GetLocalMatrix());
    part["colours"] = Json::Value(Json::arrayValue);
    for (const glm::vec4& c : sphereColours) {
      // The button's own colour goes to the first part; the other two parts are expected in plain
      // white.
      const glm::vec4 colour = i == 0 ? c : glm::vec4(1.0f);
      Json::Value v(Json::arrayValue);
      for (int k = 0; k < 4; ++k) v.append(colour[k]);
      part["colours"].append(v);
    }
    request["parts"].append(part);
  }
  const Json::Value want = TestSupport::RunScriptOracle("podium_model.py", "instances", request)["parts"];
  // Checked before the buffers are read, as the sizes below are written for exactly thirteen
  // instances.
  ASSERT_EQ(sphereColours.size(), 13u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    VF::VertexBuffer& buffer = m_podium->GetButtonPart(i)->GetProxies().front().GetMesh()->GetVertexBuffer();
    // Sixteen floats per matrix and four per colour, so 208 and 52 floats in all.
    std::vector<float> matrices(13 * 16), colours(13 * 4);
    // Reads the buffers back from the GPU, which shows what was really uploaded and not just what
    // the podium meant to send. It needs the GL context that drew them.
    glBindBuffer(GL_ARRAY_BUFFER, buffer.GetInstanceMatrixBufferId());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(matrices.size() * sizeof(float)), matrices.data());
    glBindBuffer(GL_ARRAY_BUFFER, buffer.GetInstanceColorBufferId());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(colours.size() * sizeof(float)), colours.data());
    // Leaves no buffer bound, so later uploads do not depend on this test's last binding.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (Json::ArrayIndex n = 0; n < 13; ++n) {
      // Instance n starts at 16 * n; the fourth matrix (n = 3), for example, covers 48 to 63.
      for (Json::ArrayIndex k = 0; k < 16; ++k)
        EXPECT_NEAR(matrices[16 * n + k], want[i]["matrices"][n][k].asFloat(), 1e-5f) << "instance " << n;
      for (Json::ArrayIndex k = 0; k < 4; ++k)
        EXPECT_NEAR(colours[4 * n + k], want[i]["colours"][n][k].asFloat(), 1e-4f) << "colour " << n;
    }
  }

  // One model button only: its instances stay what the podium uploaded.
  for (const char* name : Podium::ButtonNames()) m_podium->GetButton(name)->Show(false);
  m_podium->GetButtonModel()->GetLocalMatrices().clear();
  for (int i = 0; i < 3; ++i) m_podium->GetButtonPart(i)->GetProxies().front().ClearColors();
  PodiumButton& record = *m_podium->GetButton("record");
  record.Show(true);
  // The button's own Update adds its matrix to the shared model, which has to hold exactly one
  // afterwards.
  record.Update(m_podium->GetPosition());
  ASSERT_EQ(m_podium->GetButtonModel()->GetLocalMatrices().size(), 1u);
  // Each part's list holds two entries for this single button, so the length of that list is not
  // the number of buttons.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m_podium->GetButtonPart(i)->GetLocalMatrices().size(), 2u) << i;
  RenderStats::GetInstance().EndFrame(0.0f);
  m_podium->Draw(&scene);
  RenderStats::GetInstance().EndFrame(0.0f);
  // A single button still takes one draw per part, so the total stays at the desk and three parts.
  EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 4);

  // No model button shown: the desk only.
  m_podium->GetButtonModel()->GetLocalMatrices().clear();
  RenderStats::GetInstance().EndFrame(0.0f);
  m_podium->Draw(&scene);
  RenderStats::GetInstance().EndFrame(0.0f);
  // With no instances left the three parts are skipped altogether, and no empty draws are issued.
  EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 1);
}

// Adds nothing to the fixture but a suite name of its own, for the test that destroys the Core and
// builds a second one.
class PresenterPodiumLifecycleTest : public PresenterPodiumTest {};

// "podiumOffset" goes back to the configuration; each preview is deleted
// once whichever is installed when Core goes.
TEST_F(PresenterPodiumLifecycleTest, TheOffsetIsSavedAndEachPreviewDeletedOnce) {
  // The first pass uses the Core from the fixture's SetUp. The second builds its own, so that both
  // previews are tried as the installed one at shutdown.
  for (const bool viewer : {false, true}) {
    SCOPED_TRACE(viewer ? "viewer installed" : "recorder installed");
    if (viewer) {
      FullCoreTest::SetUp();
      // The first Core is gone by now and the old pointer with it, so the podium is fetched from
      // the new one.
      m_podium = m_core->GetPodium();
    }
    m_podium->SetVisible(true);
    m_core->GetVRSelector()->SetState(2);
    m_core->GetCamera()->SetDirection({0, 1, 0});
    m_core->GetVRWorldTransform()->SetHeadPosition({0.0f, 0.0f, 1.6f});
    InteractivePoint& handle = *m_podium->GetPodiumHandle();
    handle.SetHeld(true);
    // The distance differs between the passes, 0.7 and then 0.9, so the second pass cannot succeed
    // on the value the first one saved. The head is at 1.6, so a height of 1.3 gives the offset
    // -0.3.
    handle.SetPosition({0.0f, viewer ? 0.9f : 0.7f, 1.3f});
    // The drag becomes the podium's offset during this frame, so the handle must still be held
    // when it runs.
    m_podium->Update(0.1f);
    handle.SetHeld(false);
    if (viewer) m_podium->SetPreviewMode(Podium::k_viewerMode);
    // Emptied right before the Core goes, so the entries counted below come from its destruction.
    ShellTrace::Clear();
    // Destroying the Core writes the configuration and deletes both previews; m_podium must not be
    // used after this line.
    m_core.reset();
    const std::vector<std::string> trace = ShellTrace::Entries();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "~Preview(viewer)"), 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "~Preview(recorder)"), 1);
    const VF::Path config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData);
    Json::Value request(Json::objectValue);
    request["path"] = config.string();
    // The value is read from the saved file by a script, so it is checked as written and not as
    // the program remembers it.
    const Json::Value saved = TestSupport::RunScriptOracle("config_value.py", "", request);
    EXPECT_NEAR(saved["podiumOffset"][0].asFloat(), viewer ? 0.9f : 0.7f, 1e-4f);
    EXPECT_NEAR(saved["podiumOffset"][1].asFloat(), -0.3f, 1e-4f);
    if (!viewer) {
      // Called by hand after the first pass to pair with the second SetUp; after the second pass
      // the test framework calls TearDown itself.
      FullCoreTest::TearDown();
    }
  }
}

}  // namespace
