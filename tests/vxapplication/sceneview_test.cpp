// One view of the scene: which passes it makes for each kind of view and
// application state, against a Python model of their conditions; the
// cameras of the special views (capture preview, thumbnail, red/cyan eyes,
// the narrator's smoothed camera); the remote users' avatars against a
// numpy model of their slots and mirror seating; and their markers.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "audio/audioscene.h"
#include "support/audiosceneprobe.h"
#include "support/presentationmanagerprobe.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vrwidgets/tablet.h"
#include "misc/coretrace.h"
#include "dronecamera/dronecamera.h"
#include "support/dronecameraprobe.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "capture/capturemanager.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "podium/podium.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/avatarmanagerprobe.h"
#include "support/idledevice.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/notedproject.h"
#include "vxapplication/viewcamerasmodel.h"
#include "vxapplication/vxapplication.h"
#include "support/narrationplayerprobe.h"

namespace {

// A one-view device whose current eye the test sets.
class OneViewDevice : public TestSupport::IdleDevice {
 public:
  // Reports the same 64 by 48 pixels that SetUp passes as the VR viewport and binds no
  // framebuffer, so a view is drawn into whatever is bound at that moment.
  void BindEye(int, VF::VR::EyeInfo& info) override {
    info.width = 64;
    info.height = 48;
  }
  void ResolveEyeScaled(int, int) override {}
  void RefreshMSAA() override {}
  bool IsMultisampled() override { return false; }
  void BindRenderTarget() override {}
  // The red/cyan test passes this same value on to its numpy model, so the drawn eyes and the
  // expected eyes move together when it changes.
  float GetEyeSeparation() override { return 0.064f; }
};

// Gives each test an application with a full Core and the one-view device. The tests set up state,
// call NonGUIDraw for a single view, and then judge it by the entries in ShellTrace, by the camera
// a NotedProject noted when it was drawn, or by the records left in the geometry renderer.
class SceneViewTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  // A fatal failure inside the base SetUp only returns from that function, so it has to be asked
  // for here before GL or the application is touched.
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    vxApplication::SetLastTrackingOrigin(1);
    m_app.SetDPI(72, 72);
    m_app.SetHasGlfw(true);
    ASSERT_EQ(m_app.Init(), 0);
    m_core = m_app.GetCore();
    // The fixture keeps its own pointer to the device beside the selector's, because the tests
    // choose the current eye on it between views.
    m_device = std::make_shared<OneViewDevice>();
    m_core->GetVRSelector()->SetVR(m_device);
    m_app.SetScreenViewportSize({m_gl->Width(), m_gl->Height(), m_gl->Width(), m_gl->Height()});
    m_app.SetVRViewportSize({64, 48, 64, 48});
    // Poses the special cameras can be made from: the narrator stands
    // behind the room's centre, the narration's viewer to the side.
    StateSync::WorldState& record = *m_core->GetWorldState();
    record.SetHeadTransform(0, glm::mat4(1.0f));
    glm::mat4 head = record.GetHeadTransform(0);
    // glm matrices are indexed by column, so head[3] is the translation; the rotation stays the
    // identity.
    head[3] = glm::vec4(0.0f, -2.0f, 1.5f, 1.0f);
    record.SetHeadTransform(0, head);
    record.SetNarrationViewerPosition({1.0f, -3.0f, 1.6f});
    record.SetNarrationViewerLookDirection({0.0f, 1.0f, 0.0f});
  }
  // This also runs when SetUp stopped early, and m_core is still null then. The project is taken
  // out while the Core is alive, and Free is called here because the application is a member by
  // value whose destructor runs only after the base class has been torn down.
  void TearDown() override {
    if (m_core != nullptr) m_core->SetProject(nullptr);
    m_app.Free();
    GlTest::TearDown();
  }

  // The passes of the last view among those the model knows, in order.
  static std::vector<std::string> ViewPasses() {
    // These are prefixes of trace entries, tried at position 0 only. An entry that matches none of
    // them is dropped without a word, so a new pass has to be added here as well as to the Python
    // model before the test can notice it.
    static const char* const k_known[] = {
        "HUD::UpdateProgressBar", "HUD::DrawScaleBar", "Podium::Draw", "MeshSet::DrawHighlighted",
        "Toolchain::DrawScenes", "Wristwatch::Draw", "FlipMenu::Draw", "Tablet::Draw",
        "MenuStateMachine::OnNarratorUIRender", "Toolchain::DrawRemoteTools", "AvatarManager::Draw",
        "DrawingManager::NonGUIDraw", "MenuStateMachine::OnUIRender", "VirtualDisplay::Draw", "project ",
        "MenuStateMachine::OnNonUIRender"};
    std::vector<std::string> passes;
    for (const std::string& entry : ShellTrace::Entries()) {
      for (const char* known : k_known) {
        if (entry.rfind(known, 0) != 0) continue;
        // The own avatar's pose is checked elsewhere, and the order of two
        // projects (back to front) by the frame's tests.
        if (entry.rfind("AvatarManager::Draw(-1,", 0) == 0) {
          // The pose arguments are cut off, so the model only has to say that the own avatar is
          // drawn and at which place in the order.
          passes.emplace_back("AvatarManager::Draw(-1)");
        } else if (entry.rfind("project ", 0) == 0) {
          passes.emplace_back("project");
        } else {
          // Other entries stay whole, so the arguments they were traced with are compared too.
          passes.push_back(entry);
        }
        // The first matching prefix ends the search, so one trace entry yields at most one pass.
        break;
      }
    }
    return passes;
  }

  vxApplication m_app;
  Core* m_core = nullptr;
  std::shared_ptr<OneViewDevice> m_device;
};

// std::getline yields nothing after a final separator, so that empty last part is added by hand:
// "a|b|" gives "a", "b" and "", and "a||1" gives "a", "" and "1". An empty text gives no parts.
// The callers rely on this to count fields even when some are empty.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// The script prints one case a line; the loop puts the application into that case's state, draws
// one view, and compares the ordered passes and the colour mask it leaves. State carries over from
// case to case, so every input has to be set again each time, also when it is off.
TEST_F(SceneViewTest, EveryPassOfAViewAgreesWithTheModel) {
  TestSupport::SettingsScope settings;
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/scene_view_model.py") +
                              " 400";
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(output);
  ASSERT_FALSE(lines.empty());
  const char* const k_modes[] = {"Normal", "Stereo 360", "Mono 360", "Anaglyph"};
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  // This quarter has to agree with the timeline set below: 0.25 * (3 + 9) = 3 s, which is just
  // where the first narration ends.
  NarrationPlayerProbe::SetPlaybackPercentage(m_core->GetNarrationPlayer(), 0.25f);
  // 3 s of 12: the second of two narrations starts, its own clock at 0.
  PresentationManagerProbe::SetTimeline(m_core->GetPresentationManager(), {3.0f, 9.0f});
  PresentationManagerProbe::SetNarrationIndex(m_core->GetPresentationManager(), 1);
  NarrationPlayerProbe::SetElapsedSeconds(m_core->GetNarrationPlayer(), 0.0f);
  VirtualDisplay* display = m_core->GetMenuStateMachine()->GetVirtualDisplay();
  ASSERT_NE(display, nullptr);

  for (const std::string& line : lines) {
    // The three fields are the inputs as "name=value" pairs separated by blanks, the expected
    // passes separated by semicolons, and the expected colour mask as four digits.
    const std::vector<std::string> fields = Split(line, '|');
    ASSERT_EQ(fields.size(), 3u) << line;
    SCOPED_TRACE(fields[0]);
    // Looking up a name the line does not hold inserts 0, so an input renamed in the script alone
    // would quietly count as off here.
    std::map<std::string, int> in;
    for (const std::string& pair : Split(fields[0], ' ')) {
      const std::size_t at = pair.find('=');
      in[pair.substr(0, at)] = std::atoi(pair.c_str() + at + 1);
    }
    // Cases with sel=0 and sel=1 both run in selector state 1; other values are passed on as they
    // are.
    m_core->GetVRSelector()->SetState(in["sel"] == 0 ? 1 : in["sel"]);
    KeyFrameManagerProbe::SetCapturing(*keyFrames, in["capt"] != 0);
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    NarrationPlayerProbe::SetState(narration, in["narr"]);
    NarrationPlayerProbe::SetIsThirdPerson(narration, in["third"] != 0);
    NarrationPlayerProbe::SetInterfacesShouldHide(narration, in["hide"] != 0);
    m_core->GetCaptureManager()->SetIsThumbnailCapture(in["thumb"] != 0);
    m_core->GetCaptureManager()->SetIsSeekThumbnailCapture(in["seek"] != 0);
    PresentationManagerProbe::SetState(m_core->GetPresentationManager(), in["pres"]);
    // The number indexes k_modes directly, so the script may give only 0 to 3, in the order of
    // that array.
    settings.SetString("videoCaptureMode", k_modes[in["mode"]]);
    settings.SetBool("cameraToolAnaglyph", in["tool"] != 0);
    settings.SetBool("RenderToolsForScreenshot", in["rts"] != 0);
    settings.SetBool("renderScaleBar", in["sb"] != 0);
    m_device->SetCurrentEye(in["eye"]);
    DroneCameraProbe::SetEnabled(*m_core->GetDroneCamera(), in["drone"] != 0);
    DroneCameraProbe::SetShouldDrawAvatarMesh(*m_core->GetDroneCamera(), in["avmesh"] != 0);
    m_core->GetMultiplayerClient()->SetState(in["client"]);
    m_core->GetWorldState()->SetIsPassthroughModeEnabled(in["pass"] != 0);
    m_core->GetPodium()->SetVisible(in["podium"] != 0);
    m_core->GetMenuStateMachine()->SetIsMenuOpen(in["menu"] != 0, false);
    // Views 2-7 hang on the display's handle: any of them shown is a handle
    // menu (no controllers here, so views 9-11 cannot count).
    for (int view = 2; view <= 7; ++view) display->SetViewVisible(view, in["handle"] != 0);
    // Checks the prepared state itself, so that a wrong set-up is not mistaken for a wrong choice
    // of passes.
    ASSERT_EQ(display->HasHandleMenu(), in["handle"] != 0);
    if (in["main"] != 0) {
      // An attached project is set only beside a main one; att has no effect in a case with
      // main=0.
      m_core->SetProject(new NotedProject(m_core, false, "main"));
      if (in["att"] != 0) m_core->SetAttachedProject(new NotedProject(m_core, true, "attached"));
    } else {
      m_core->SetProject(nullptr);
    }

    // A project that goes resets the user's key frames: the timeline is put
    // back for every case.
    KeyFrameManagerProbe::SetEndTime(*keyFrames, 2000);
    // 500 of 2000 puts the key frames a quarter of the way along, the same fraction as the
    // narration's playback.
    keyFrames->SetTime(500, false);
    // A view may leave channels closed, so the mask is opened before every case; what is read back
    // afterwards is then the work of this view alone.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Cleared last, after all the setters, so that nothing traced during the set-up is taken for a
    // pass of the view.
    ShellTrace::Clear();
    // The third and fourth arguments are the model's "off" and "cap" inputs; the other tests pass
    // them as constants.
    m_app.NonGUIDraw(0, false, in["off"] != 0, in["cap"] != 0, 60.0f);
    // Drops the geometry this view gathered, so that it does not pile up over the hundreds of
    // cases.
    m_core->GetGeometryRenderer()->Clear(false);

    // An empty middle field means that the view makes none of the known passes. Comparing whole
    // vectors checks the order as well as the set.
    const std::vector<std::string> expected = fields[1].empty() ? std::vector<std::string>() : Split(fields[1], ';');
    EXPECT_EQ(ViewPasses(), expected);
    // GL answers with four values in the order red, green, blue, alpha, so a view that left only
    // red and alpha open reads as "1001".
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    std::string got;
    for (GLboolean channel : mask) got += channel ? '1' : '0';
    EXPECT_EQ(got, fields[2]) << "colour mask";
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // The last case may have ended with closed channels or an unusual mode; the state is put back
  // before the fixture is torn down.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  m_core->GetVRSelector()->SetState(1);
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  m_core->GetMultiplayerClient()->SetState(0);
}

// The tolerance is absolute and the check does not stop the test, so every component that is off
// gets reported.
void ExpectNear(const glm::vec3& got, const glm::vec3& expected, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 1e-4f) << what << " component " << i;
}

TEST_F(SceneViewTest, ACapturePreviewLooksFromTheNewestKeyFramesCamera) {
  auto* main = new NotedProject(m_core, false, "main");
  m_core->SetProject(main);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, true);
  // Columns: right, up, backward, eye.
  const glm::vec3 up = glm::normalize(glm::vec3(0.0f, 0.6f, 0.8f));
  // At right angles to up, since 0.6 * -0.8 + 0.8 * 0.6 = 0. Their cross product, used as the
  // right column below, comes out as (1, 0, 0), so the matrix is a pure rotation with a
  // translation.
  const glm::vec3 back = glm::normalize(glm::vec3(0.0f, -0.8f, 0.6f));
  glm::mat4 last(1.0f);
  last[0] = glm::vec4(glm::cross(up, back), 0.0f);
  last[1] = glm::vec4(up, 0.0f);
  last[2] = glm::vec4(back, 0.0f);
  last[3] = glm::vec4(0.5f, -1.5f, 2.0f, 1.0f);
  keyFrames->SetLastAddedCameraTransform(last);
  m_app.NonGUIDraw(0, false, true, true, 60.0f);
  ExpectNear(main->drawnEye, {0.5f, -1.5f, 2.0f}, "eye");
  // The third column points backward, so the view has to go along its negative, (0, 0.8, -0.6):
  // ahead and downward. A mix-up of the sign or of the columns would show here or in the up
  // vector.
  ExpectNear(main->drawnDirection, -back, "direction");
  ExpectNear(main->drawnUp, up, "up");
  KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, false);
}

TEST_F(SceneViewTest, AThumbnailLooksAtTheProjectFromItsFixedEyeAndPutsEverythingBack) {
  auto* main = new NotedProject(m_core, false, "main");
  m_core->SetProject(main);
  ITransformation* transformation = main->GetTransformation();
  ASSERT_NE(transformation, nullptr);
  glm::mat4 placed(1.0f);
  placed[3] = glm::vec4(2.0f, 3.0f, 0.5f, 1.0f);
  // A placement away from the origin, so that a thumbnail which left the project at a default
  // place would be caught by the comparison at the end.
  transformation->SetMatrix(placed);
  VF::Camera* camera = m_core->GetCamera();
  camera->SetEye({0.0f, -1.0f, 1.6f});
  camera->SetDirection({0.0f, 1.0f, 0.0f});
  camera->Update();
  m_core->GetCaptureManager()->SetIsThumbnailCapture(true);
  // A project without data has no extent: the x extent is the smallest
  // (a tie of three), so the thumbnail looks along x.
  EXPECT_EQ(main->GetStackSize(), glm::vec3(0.0f));
  // One metre from the point looked at, on the negative x side, so the expected direction is (1,
  // 0, 0). The desktop camera was turned along y, so drawing with it unchanged would fail both
  // checks.
  const glm::vec3 eye(-1.0f, 0.0f, 1.4f);
  m_app.NonGUIDraw(0, false, true, true, 60.0f);
  ExpectNear(main->drawnEye, eye, "eye");
  // Thumbnails look at (0, 0, 1.4).
  ExpectNear(main->drawnDirection, glm::normalize(glm::vec3(0.0f, 0.0f, 1.4f) - eye), "direction");
  // The project's placement and the desktop camera's direction are back.
  const glm::mat4 after = transformation->GetMatrix();
  // EXPECT_FLOAT_EQ allows only a few units in the last place, far stricter than ExpectNear,
  // because the placement has to come back and not just come close.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(after[c][r], placed[c][r]) << c << "," << r;
  }
  ExpectNear(camera->GetDirection(), {0.0f, 1.0f, 0.0f}, "direction after");
  m_core->GetCaptureManager()->SetIsThumbnailCapture(false);
}

// The camera a project was drawn with, as the geometry model lists it:
// eye, direction, up.
std::vector<float> DrawnCamera(const NotedProject& project) {
  return {project.drawnEye.x,       project.drawnEye.y,       project.drawnEye.z,
          project.drawnDirection.x, project.drawnDirection.y, project.drawnDirection.z,
          project.drawnUp.x,        project.drawnUp.y,        project.drawnUp.z};
}

// Both halves compare nine numbers per eye with the numpy model. They differ in where the pair
// starts, the shared head of slot 0 or the desktop camera, and in the axis the eyes are shifted
// along.
TEST_F(SceneViewTest, RedCyanEyesOfACaptureAndOfTheCameraTool) {
  using ViewCamerasModel::Text;
  TestSupport::SettingsScope settings;
  auto* main = new NotedProject(m_core, false, "main");
  m_core->SetProject(main);
  // Taken from the corrected transform's translation column once, as the project stays where it is
  // for the whole test; the model needs it for the distance that widens the pair.
  const glm::vec3 projectPosition(main->GetTransformation()->GetCorrectedTransform()[3]);
  const glm::mat4 head = m_core->GetWorldState()->GetHeadTransform(0);
  VF::Camera* camera = m_core->GetCamera();
  // The numpy model's eye of a pair: its separation grows with the distance
  // from the pose to the current project.
  const auto modelEye = [&](int eye, const char* axis, const glm::mat4& pose) {
    // One request line for the model: the eye, the axis name, the device's eye separation, the
    // project's position and the pose. No answer turns into an empty list, so that the first
    // element of nothing is not read.
    const std::vector<std::vector<double>> answer =
        ViewCamerasModel::RunModel("stereo " + std::to_string(eye) + " " + axis + " " +
                                   Text(m_device->GetEyeSeparation()) + " 1 " + Text(projectPosition) + " " +
                                   Text(pose) + "\n");
    return answer.empty() ? std::vector<double>() : answer[0];
  };

  // A capture in red/cyan: the narrator's (slot 0's) head, toed in, shifted
  // along the toed-in axis.
  settings.SetString("videoCaptureMode", "Anaglyph");
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  for (int eye : {0, 1}) {
    SCOPED_TRACE("capture eye " + std::to_string(eye));
    // The eye is chosen on the device; the first argument of NonGUIDraw stays 0 for both.
    m_device->SetCurrentEye(eye);
    m_app.NonGUIDraw(0, false, true, true, 60.0f);
    ViewCamerasModel::ExpectNearModel(DrawnCamera(*main), modelEye(eye, "toed", head), "eye, direction, up");
  }
  // The capture and its mode are switched off first, so that the second half depends on the camera
  // tool's setting alone.
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
  settings.SetString("videoCaptureMode", "Normal");

  // The camera tool's pair starts from the camera, is shifted along the
  // camera's own side, and gives the camera back.
  settings.SetBool("cameraToolAnaglyph", true);
  camera->SetUp({0.0f, 0.0f, 1.0f});
  camera->SetEye({0.3f, -2.5f, 1.2f});
  camera->SetDirection(glm::normalize(glm::vec3(0.2f, 1.0f, -0.1f)));
  camera->Update();
  // Read after Update, when the new eye, direction and up have been taken in. It is the starting
  // pose for both eyes, so it is read before either of them is drawn.
  const glm::mat4 pose = camera->GetInverseView();
  const glm::vec3 eyeBefore = camera->GetEye();
  const glm::vec3 directionBefore = camera->GetDirection();
  for (int eye : {0, 1}) {
    SCOPED_TRACE("camera tool eye " + std::to_string(eye));
    m_device->SetCurrentEye(eye);
    // Unlike the capture above, the fourth argument is false here.
    m_app.NonGUIDraw(0, false, true, false, 60.0f);
    ViewCamerasModel::ExpectNearModel(DrawnCamera(*main), modelEye(eye, "pose", pose), "eye, direction, up");
    // Checked after each eye, because a camera left shifted by the first one would make the second
    // start from the wrong place.
    ExpectNear(camera->GetEye(), eyeBefore, "eye after");
    ExpectNear(camera->GetDirection(), directionBefore, "direction after");
  }
  m_device->SetCurrentEye(0);
}

// The application and the numpy model are stepped side by side for six frames. Then come a frame
// outside the capture, a fresh start, and the third-person camera.
TEST_F(SceneViewTest, TheNarratorCameraIsSmoothedAcrossFramesAndStartsAfreshAfterwards) {
  using ViewCamerasModel::Text;
  TestSupport::SettingsScope settings;
  auto* main = new NotedProject(m_core, false, "main");
  m_core->SetProject(main);
  settings.SetInt("captureFrameRate", 30);
  settings.SetFloat("cameraSmoothing", 3.0f);
  const std::vector<std::vector<double>> factorAnswer = ViewCamerasModel::RunModel("factor 30 3\n");
  ASSERT_EQ(factorAnswer.size(), 1u);
  ASSERT_EQ(factorAnswer[0].size(), 1u);
  const double factor = factorAnswer[0][0];
  // At exactly 0 or 1 a blend takes one of its two ends entirely, and there would be no smoothing
  // left to test.
  ASSERT_GT(factor, 0.0);
  ASSERT_LT(factor, 1.0);
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 2);
  StateSync::WorldState& shared = *m_core->GetWorldState();
  glm::mat4 head = shared.GetHeadTransform(0);

  // The model's smoothed pose, one step a frame; nothing stored at first:
  // the first view takes the head.
  glm::mat4 storedRotation(1.0f);
  // The model's state is held in these two variables: each step sends them with the new head and
  // stores the answer back for the next frame.
  glm::vec3 storedPosition(0.0f);
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    head = glm::mat4(1.0f);
    // The head moves 0.1 m along x a frame and reaches 0.5 in the sixth. The check after the loop
    // wants the drawn eye behind that by more than a millimetre.
    head[3] = glm::vec4(0.1f * static_cast<float>(frame), -2.0f, 1.5f, 1.0f);
    shared.SetHeadTransform(0, head);
    m_app.NonGUIDraw(0, false, true, true, 60.0f);
    char factorText[40];
    // Seventeen significant digits carry a double through text without loss, so the model works
    // with the very factor it returned.
    std::snprintf(factorText, sizeof factorText, "%.17g", factor);
    const std::vector<std::vector<double>> step = ViewCamerasModel::RunModel(
        "smooth 1 " + std::string(factorText) + " " + Text(storedRotation) + " " + Text(storedPosition) + " " +
        Text(head) + "\n");
    ASSERT_EQ(step.size(), 1u);
    // Sixteen numbers of the rotation matrix followed by three of the position.
    ASSERT_EQ(step[0].size(), 19u);
    // The matrix comes column by column: number 6, for example, goes to column 1, row 2.
    for (int i = 0; i < 16; ++i) storedRotation[i / 4][i % 4] = static_cast<float>(step[0][static_cast<std::size_t>(i)]);
    storedPosition = glm::vec3(static_cast<float>(step[0][16]), static_cast<float>(step[0][17]),
                               static_cast<float>(step[0][18]));
    ExpectNear(main->drawnEye, storedPosition, "eye");
    // The octree's head has to follow the smoothed camera, not the raw head of the world state.
    ExpectNear(main->GetOctree()->GetFakeHeadPosition(), storedPosition, "the volume's head");
  }
  // The smoothed camera lags behind the moving head.
  EXPECT_LT(main->drawnEye.x, 0.5f - 1e-3f);

  // A view without narration capture forgets the smoothed pose: the next
  // narration view starts at the head.
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
  // Switching the flag is not enough: the pose is forgotten while a view is drawn, so one has to
  // be drawn between the two captures.
  m_app.NonGUIDraw(0, false, true, true, 60.0f);
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  // A jump from x = 0.5 to -1: had the old pose survived, the eye would come out somewhere between
  // the two instead of at the head.
  head[3] = glm::vec4(-1.0f, -2.0f, 1.5f, 1.0f);
  shared.SetHeadTransform(0, head);
  m_app.NonGUIDraw(0, false, true, true, 60.0f);
  ExpectNear(main->drawnEye, {-1.0f, -2.0f, 1.5f}, "eye after a fresh start");

  // In third person the camera is the narration's viewer.
  NarrationPlayerProbe::SetIsThirdPerson(m_core->GetNarrationPlayer(), true);
  m_app.NonGUIDraw(0, false, true, true, 60.0f);
  // These are the values SetUp stored as the narration's viewer. They are expected in full on the
  // very first frame after one drawn at (-1, -2, 1.5), so the third-person camera is not eased in.
  ExpectNear(main->drawnEye, {1.0f, -3.0f, 1.6f}, "third-person eye");
  ExpectNear(main->drawnDirection, {0.0f, 1.0f, 0.0f}, "third-person direction");
  ExpectNear(main->GetOctree()->GetFakeHeadPosition(), {1.0f, -3.0f, 1.6f}, "third-person volume head");
  NarrationPlayerProbe::SetIsThirdPerson(m_core->GetNarrationPlayer(), false);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
}

// One drawn avatar as the avatar manager was asked to draw it.
struct DrawnAvatar {
  int slot = 0;
  double x = 0, y = 0, z = 0, mouth = 0;
  int expression = 0;
};

// Turns the trace back into numbers. Entries that do not give all six values are passed over, and
// so is the own avatar, which is traced with slot -1.
std::vector<DrawnAvatar> AvatarsOfTheTrace() {
  std::vector<DrawnAvatar> drawn;
  for (const std::string& entry : ShellTrace::Entries()) {
    DrawnAvatar a;
    // An entry "AvatarManager::Draw(3,1,2,1.5,0.2,4)" gives slot 3 at (1, 2, 1.5), mouth 0.2,
    // expression 4. The slot is tested only after sscanf has filled it, which the order of the &&
    // guarantees.
    if (std::sscanf(entry.c_str(), "AvatarManager::Draw(%d,%lf,%lf,%lf,%lf,%d)", &a.slot, &a.x, &a.y, &a.z, &a.mouth,
                    &a.expression) == 6 &&
        a.slot >= 0) {
      drawn.push_back(a);
    }
  }
  return drawn;
}

// For each seed the script gets the room's chairs and prints a session: the shared state to set
// and the avatars that must follow from it. The test loads the state, draws one view, and compares
// the trace in order.
TEST_F(SceneViewTest, RemoteAvatarsAndTheirMirrorSeatsAgreeWithTheModel) {
  StateSync::WorldState& record = *m_core->GetWorldState();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  AvatarManager* avatars = m_core->GetAvatarManager();
  RoomManager* room = m_core->GetRoom();
  {
    // Every slot shows a model: the avatar fixture, loaded from the cache.
    TestSupport::TempDir made;
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(TestSupport::InSourceTree(
                                              "tests/avatarmanager/scripts/make_glb.py")) +
                                          " " + TestSupport::ShellQuote(made.Path().string()),
                                      &output),
              0)
        << output;
    const std::filesystem::path cache(
        VF::FileSystem::GetAbsolutePath(VF::Path("avatars"), VF::Location::LocalAppData).string());
    std::filesystem::create_directories(cache);
    // An earlier run may have left the file in the cache folder; without overwriting, the copy
    // would fail on it.
    std::filesystem::copy_file(made / "three.glb", cache / "three.glb",
                               std::filesystem::copy_options::overwrite_existing);
    for (int slot = 0; slot < 32; ++slot) avatars->AddModel(slot, "three.glb");
    AvatarManagerProbe::Settle(*avatars);
    // Makes sure of the models up front, so that a loading problem is not taken for a wrong seat
    // in one of the sessions.
    for (int slot = 0; slot < 32; ++slot) ASSERT_TRUE(avatars->HasUserAvatar(slot)) << slot;
  }
  // The chair count and table mode are changed for every seed and put back at the end.
  const int savedChairs = room->GetChairCount();
  const std::uint8_t savedTable = room->GetTableMode();
  int mirrorSessions = 0;
  TestSupport::TempDir folder;
  const std::string chairsFile = (folder / "chairs.txt").string();
  for (int seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Mirror mode seats users only in a room of ten chairs: some sessions
    // have another count.
    room->SetTableSeating(1);
    // Seeds 4, 8, 12, 16, 20 and 24 get six chairs, the other eighteen get ten.
    room->SetChairCount(seed % 4 == 0 ? 6 : 10);
    // The room is updated, with no time passing, before its chair transforms are read for the
    // model.
    room->Update(0.0f);
    {
      const std::vector<glm::mat4> chairs = room->GetChairTransforms();
      // The stream lives in its own block so that it is closed, and the file complete, before the
      // script opens it. The file holds the chair count, the number of transforms and then sixteen
      // numbers for each, column by column.
      std::ofstream out(chairsFile);
      // Nine significant digits carry a float through text unchanged.
      out.precision(9);
      out << room->GetChairCount() << ' ' << chairs.size();
      for (const glm::mat4& chair : chairs) {
        for (int i = 0; i < 16; ++i) out << ' ' << chair[i / 4][i % 4];
      }
    }
    std::string output;
    const std::string command =
        std::string(VOXMIRA_PYTHON) + " " +
        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/remote_avatars_model.py") + " " +
        std::to_string(seed) + " " + TestSupport::ShellQuote(chairsFile);
    ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
    std::istringstream in(output);
    std::string word;
    int local = 0;
    // Wide enough for a mask with bit 31 set, which an int could not take in; it is narrowed to 32
    // bits when the client gets it.
    unsigned long long slots = 0;
    int narration = 0;
    int mirror = 0;
    glm::vec3 viewer(0.0f);
    in >> word >> local >> word >> slots >> word >> narration >> word >> mirror >> word >> viewer.x >> viewer.y >>
        viewer.z;
    // The last label of the header: if the script's layout changed, labels and numbers would fall
    // out of step and stop the test here.
    ASSERT_EQ(word, "viewer");
    for (int j = 0; j < 32; ++j) {
      // Emotion and lagging are read as int and converted later, since reading into a std::uint8_t
      // would take a single character instead of a number.
      int slot = 0, emotion = 0, lagging = 0;
      float amplitude = 0.0f;
      in >> word >> slot;
      glm::mat4 head;
      for (int i = 0; i < 16; ++i) in >> head[i / 4][i % 4];
      record.SetHeadTransform(slot, head);
      in >> emotion >> lagging >> amplitude;
      record.SetUserEmotions(slot, static_cast<std::uint8_t>(emotion));
      record.SetInactiveUsers(slot, lagging != 0);
      AudioSceneProbe::SetUserAmplitude(*m_core->GetAudioScene(), slot, static_cast<std::int32_t>(amplitude));
    }
    in >> word;
    // The mark between the state to set and the expected avatars; reaching it shows that all 32
    // slots were read in step.
    ASSERT_EQ(word, "--");
    std::vector<DrawnAvatar> expected;
    // Reads until the output ends. The same variable serves each round, which is sound because an
    // avatar is kept only after all six of its values were read.
    for (DrawnAvatar a; in >> a.slot >> a.x >> a.y >> a.z >> a.mouth >> a.expression;) expected.push_back(a);

    client->SetUserId(local);
    client->SetClientSlots(static_cast<std::uint32_t>(slots));
    // Two sources of remote users: a narration session has the client in state 0 and the narration
    // player in state 3, the others have the client in state 2 and the player in state 0.
    client->SetState(narration != 0 ? 0 : 2);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), narration != 0 ? 3 : 0);
    record.SetIsMirrorModeEnabled(mirror != 0);
    mirrorSessions += mirror;
    // A capture's own view sees from the camera's eye.
    m_core->GetCamera()->SetEye(viewer);
    ShellTrace::Clear();
    m_app.NonGUIDraw(0, false, true, true, 60.0f);
    m_core->GetGeometryRenderer()->Clear(false);

    const std::vector<DrawnAvatar> got = AvatarsOfTheTrace();
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("avatar of slot " + std::to_string(expected[i].slot));
      EXPECT_EQ(got[i].slot, expected[i].slot);
      // The trace prints six significant digits.
      EXPECT_NEAR(got[i].x, expected[i].x, 1e-4 * (1 + std::abs(expected[i].x)));
      // The tolerance grows with the value, as the rounding of six significant digits does: at
      // 12.3456 the text can be off by 0.00005, and about 0.0013 is allowed.
      EXPECT_NEAR(got[i].y, expected[i].y, 1e-4 * (1 + std::abs(expected[i].y)));
      EXPECT_NEAR(got[i].z, expected[i].z, 1e-4 * (1 + std::abs(expected[i].z)));
      EXPECT_NEAR(got[i].mouth, expected[i].mouth, 1e-5);
      EXPECT_EQ(got[i].expression, expected[i].expression);
    }
  }
  // The seeds give both kinds of session.
  EXPECT_GT(mirrorSessions, 0);
  // With all sessions of one kind, the seating of the other kind would go untested without any
  // failure.
  EXPECT_LT(mirrorSessions, 24);
  room->SetChairCount(savedChairs);
  room->SetTableSeating(savedTable);
  record.SetIsMirrorModeEnabled(false);
  client->SetState(0);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
}

TEST_F(SceneViewTest, OpenMenusAMutedMicrophoneAndThePresenterAreMarkedOverTheAvatar) {
  StateSync::WorldState& record = *m_core->GetWorldState();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->SetState(2);
  client->SetUserId(0);
  // Bits 3 and 5, so the mask is 0x28. The local user, slot 0, is not in it.
  client->SetClientSlots((1u << 3) | (1u << 5));
  for (int slot : {3, 5}) {
    glm::mat4 head(1.0f);
    head[3] = glm::vec4(static_cast<float>(slot), 2.0f, 1.5f, 1.0f);
    record.SetHeadTransform(slot, head);
  }
  // The channels are alpha, red, green, blue from the high byte down; the spheres below are
  // recognised by 0x33, 0x66, 0x99, with an alpha of 127 instead of the 255 set here.
  record.SetUserColors(3, 0xFF336699u);
  record.SetAreMenusOpen(1u << 3);
  // One bit a user, as in the menu mask: slot 3 has a menu open and slot 5 is muted, so each
  // marker can be told by the head it belongs to.
  record.SetMutedUsers(1u << 5);
  // The narrating user's slot is the high byte of the narration menu item.
  record.SetNarrationMenuState(static_cast<std::uint16_t>(5 << 8));
  m_core->GetCamera()->SetEye({0.0f, 0.0f, 1.5f});
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  // The checks count spheres and billboards, so nothing from before this view may be left in the
  // lists.
  geometry->Clear(false);
  m_app.NonGUIDraw(0, false, true, true, 60.0f);

  // Three glowing spheres in the user's colour, half transparent, over
  // slot 3's head.
  int glowing = 0;
  // The list holds indices into the shared vertices. Other spheres may be among them, so these are
  // picked out by colour, alpha and size before their place is checked.
  for (std::uint32_t index : geometry->GetSphereIndices()) {
    const GeometryVertex& v = geometry->GetVertices()[index];
    if (v.colour[0] == 0x33 && v.colour[1] == 0x66 && v.colour[2] == 0x99 && v.colour[3] == 127 &&
        std::abs(v.size - 0.015f) < 1e-6f) {
      // The head's y of 2 plus 0.2; the height stays the head's own 1.5.
      EXPECT_NEAR(v.position.y, 2.2f, 1e-5f);
      EXPECT_NEAR(v.position.z, 1.5f, 1e-5f);
      ++glowing;
    }
  }
  EXPECT_EQ(glowing, 3);
  // Slot 5: the crossed-out microphone, then the presenter's star.
  const VF::TexturePtr mic = TextureManager::GetInstance().GetTexture("micOffRed.pvr", false);
  // The icons are matched by texture pointer, so the manager has to hand out the same texture for
  // the same name as it gave the drawing code.
  const VF::TexturePtr star = TextureManager::GetInstance().GetTexture("starGold.pvr", false);
  ASSERT_TRUE(mic);
  ASSERT_TRUE(star);
  // One record a corner: three for each icon.
  std::vector<VF::TexturePtr> icons;
  for (const AlphaPlaneRecord& r : geometry->GetFlaggedBillboards()) {
    EXPECT_EQ(r.ignoreDepth, 0);
    // Runs of the same texture shrink to one entry: three microphone records and three star
    // records leave two icons in drawing order, while mixed records would leave more and fail the
    // count.
    if (icons.empty() || icons.back() != r.texture) icons.push_back(r.texture);
  }
  ASSERT_EQ(geometry->GetFlaggedBillboards().size(), 6u);
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0], mic);
  EXPECT_EQ(icons[1], star);
  // The star's first corner over slot 5's head.
  const GeometryVertex& corner = geometry->GetVertices()[static_cast<std::size_t>(geometry->GetFlaggedBillboards()[3].vertex)];
  // Record 3 is the first of the second triple, the star's. Its corner is offset from the head at
  // (5, 2, 1.5) by (-0.1, 0.225, -0.02).
  EXPECT_NEAR(corner.position.x, 5.0f - 0.1f, 1e-5f);
  EXPECT_NEAR(corner.position.y, 2.0f + 0.225f, 1e-5f);
  EXPECT_NEAR(corner.position.z, 1.5f - 0.02f, 1e-5f);
  geometry->Clear(false);
  client->SetState(0);
  record.Reset();
}

}  // namespace
