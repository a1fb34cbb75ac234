// The camera tool's hand in a started application on the head-set stand-in:
// the view frame while the trigger is held (numpy's corners of the inverse
// projection through the head pose, scripts/camera_model.py), the capture
// handed to the capture manager at the setting's width and taken over one
// frame later, the prompt with its buttons and the photo as its icon, the
// flash quad (numpy's corners) for five frame times, the photo saved as a
// PNG in the pictures folder or as a project's card (both read by PIL
// against the captured raster, top row first), "Show on TV" (the room's
// display read back, the peers' PNG decoded by PIL), the grip and press
// rules, the two hands' menus, the cloud copy's keys, and the faults: a
// width that is no photo's, a pictures folder that cannot be written, two
// photos of one second.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "aws/s3handler.h"
#include "capture/capturemanager.h"
#include "capture/callbackcapturereceiver.h"
#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "roommanager/roommanager.h"
#include "support/glcontext.h"
#include "support/loginbackend.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/cameratool/cameratoollogic.h"
#include "toolchain/components/cameratool/cameratoolmenuhandler.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vffbo.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "foundation/voxels/octree/itransformation.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vfframework/vfcamera.h"
#include "vrwidgets/confirmationprompt.h"
#include "vrwidgets/vrselector.h"

namespace {

// Logs the user in by token at a loopback backend of this program, or out.
void SetLoggedIn(UserAuthenticator* users, bool loggedIn) {
  if (!loggedIn) {
    users->LogOut();
    return;
  }
  static TestSupport::LoginBackend backend(false);
  ASSERT_TRUE(backend.Started()) << "no loopback backend";
  WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
  backend.SetRules({{"/loginWithToken/", 200, "application/json", R"({"user_token":"camera-user-token"})"}});
  TestSupport::SettingsScope settings;
  settings.SetString(UserAuthenticator::k_backendSetting, backend.Origin());
  ASSERT_EQ(users->LogInWithToken("camera-token", "camera-user"), UserAuthenticator::SUCCESS);
}

// Joins the class `code` at a loopback cloud site of this program, or (null)
// leaves it through a join that the site refuses.
void SetJoinedClass(CloudXRConcierge* concierge, const char* code) {
  static TestSupport::LoginBackend site(false);
  ASSERT_TRUE(site.Started()) << "no loopback cloud site";
  WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
  TestSupport::SettingsScope settings;
  settings.SetString("dashboardAddress", site.Origin());
  if (code == nullptr) {
    site.SetRules({});
    EXPECT_FALSE(concierge->JoinClass(""));
    return;
  }
  site.SetRules({{"/updateHardClassItem/", 200, "application/json", R"({"success": true})"}});
  ASSERT_TRUE(concierge->JoinClass(code));
}

namespace fs = std::filesystem;
using IController = VF::VR::IController;
using namespace PlacedProject;

constexpr const char* k_model = "camera_model.py";
constexpr float k_dt = 1.0f / 60.0f;
constexpr int k_width = 160;  // photos of 160 x 90: quick to render
const glm::vec3 k_voxelSize(0.5f, 0.5f, 1.0f);

Json::Value Matrix(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(m[c][r]);
  return out;
}

glm::vec3 JsonVec(const Json::Value& v) { return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()}; }

std::string RasterBytes(const Raster& r) {
  return std::string(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize());
}

// How many colours a picture holds.
std::size_t Colours(const Raster& p) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < p.GetSize().y; ++y)
    for (int x = 0; x < p.GetSize().x; ++x) {
      const std::uint8_t* q = p.GetScanLinePtr(y, 0) + 3 * x;
      colours.insert(static_cast<std::uint32_t>(q[0] | (q[1] << 8) | (q[2] << 16)));
    }
  return colours.size();
}

// An RGB8 picture whose every row and column differs from every other.
Raster Asymmetric(glm::ivec3 size) {
  Raster r = Raster::ConstructEmpty(Raster::RGB8, size);
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x) {
      std::uint8_t* q = r.GetScanLinePtr(y, 0) + 3 * x;
      q[0] = static_cast<std::uint8_t>(x);
      q[1] = static_cast<std::uint8_t>(y * 2);
      q[2] = static_cast<std::uint8_t>(x * y + 7);
    }
  return r;
}

class CameraToolTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("cameraToolSkipConfirmation", false);
    m_settings.SetBool("highResCameraCapture", false);
    m_settings.SetBool("cameraToolAnaglyph", false);
    m_settings.SetInt("cameraHorizontalRes", k_width);
    StartWithRightTool("CameraTool");
    if (HasFatalFailure()) return;
    AttachNullDevice(64);
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<CameraToolLogic>();
    handler = dynamic_cast<CameraToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(handler, nullptr);
    prompt = m_core->GetConfirmationPrompt();
    captures = m_core->GetCaptureManager();
    renderer = m_core->GetGeometryRenderer();
    ASSERT_NE(prompt, nullptr);
    ASSERT_NE(captures, nullptr);
    ASSERT_NE(renderer, nullptr);
    // The folder without its trailing separator.
    pictures = (VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserPictures) / "x").parent_path();
    picturesText = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserPictures).string();
    std::error_code ignored;
    fs::remove_all(pictures, ignored);
    CameraToolLogic::photoPending = false;
    FixRoom();
  }
  void TearDown() override {
    CameraToolLogic::photoPending = false;
    if (m_core != nullptr) {
      SetLoggedIn(m_core->GetUserAuthenticator(), false);
      m_core->GetUserAuthenticator()->SetAdminID("");
      SetJoinedClass(m_core->GetCloudXRConcierge(), nullptr);
      m_core->GetVRSelector()->SetAutoBindSteamVR(false);
    }
    TaskManager::GetInstance()->WaitForAll();
    ApplicationGlTest::TearDown();
  }

  // The room turned and moved, the viewer looking along a slanted axis
  // from a head above the floor.
  void PlaceViewer() {
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    FixRoom();
    world->SetMatrix(glm::rotate(glm::mat4(1.0f), 0.5f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f))));
    world->SetHeadPosition(glm::vec3(0.1f, -0.4f, 1.6f));
  }
  Json::Value ViewerJson() const {
    const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    Json::Value r(Json::objectValue);
    r["angle"] = world->GetRotation();
    r["translation"] = Vec(world->GetTranslation());
    r["pose"] = Matrix(world->GetMatrix());
    // The head in room space, from the world point the transform gives.
    r["head"] = Vec(world->InverseTransformPoint(world->GetHeadPositionWorld()));
    return r;
  }

  // Trigger press and release; the update after it hands the capture over,
  // a drawn frame renders it and the next update takes it over.
  void TakePhoto() {
    const ToolComponent::ControllerPtr c = m_controller;
    ASSERT_TRUE(logic->OnPress(c, nullptr, IController::Trigger));
    ASSERT_TRUE(logic->OnUnpress(c, nullptr, IController::Trigger));
    logic->Update(k_dt);
    ASSERT_NE(captures->GetCaptureReceiver(), nullptr);
    m_app.DrawAll();
    // The next frame's update lets the finished sink go.
    captures->Update(k_dt);
    ASSERT_EQ(captures->GetCaptureReceiver(), nullptr) << "the still capture was not rendered";
    logic->Update(k_dt);
    ASSERT_TRUE(logic->photoTaken);
    ASSERT_EQ(logic->photo.GetSize(), glm::ivec3(k_width, k_width * 9 / 16, 1));
  }

  // The PNG files now in the pictures folder (any depth), sorted.
  std::vector<fs::path> Pictures() const {
    std::vector<fs::path> out;
    std::error_code error;
    if (!fs::exists(pictures, error)) return out;
    for (const auto& item : fs::recursive_directory_iterator(pictures))
      if (item.is_regular_file() && item.path().extension() == ".png") out.push_back(item.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Frames until the writes and their frame-thread jobs are done.
  void Settle() {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }

  // PIL's verdict on each file against the raster.
  void ExpectPngsShow(const std::vector<fs::path>& files, const Raster& raster) {
    const fs::path raw = m_dir / "photo.raw";
    TestSupport::WriteFileBytes(raw, RasterBytes(raster));
    Json::Value cases(Json::arrayValue);
    for (const fs::path& file : files) {
      Json::Value c(Json::objectValue);
      c["name"] = file.string();
      c["png"] = file.string();
      c["raw"] = raw.string();
      c["width"] = raster.GetSize().x;
      c["height"] = raster.GetSize().y;
      c["stride"] = static_cast<Json::UInt64>(raster.GetScanLineSizeAligned());
      cases.append(c);
    }
    const Json::Value verdicts = TestSupport::RunCaseOracle(k_model, cases);
    ASSERT_EQ(verdicts.size(), cases.size());
    for (const Json::Value& v : verdicts) EXPECT_EQ(v["verdict"].asString(), "OK") << v["name"].asString();
  }

  std::string NoticeTitle() const {
    const VF::GUI::Element* root = m_core->GetMenuStateMachine()->GetPromptRoot();
    if (root == nullptr) return {};
    const auto* title =
        dynamic_cast<const VF::GUI::Label*>(const_cast<VF::GUI::Element*>(root)->FindChild("promptTitle"));
    return title != nullptr ? title->GetText() : std::string();
  }

  // The notice names the pictures folder; the panel's label shortens a
  // title too long for it with "...", so what it shows is a beginning of
  // the full text.
  void ExpectSavedNotice() const {
    const std::string full = "Saved to " + picturesText;
    std::string shown = NoticeTitle();
    ASSERT_FALSE(shown.empty());
    if (shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0) shown.resize(shown.size() - 3);
    EXPECT_GE(shown.size(), std::string("Saved to").size());
    EXPECT_EQ(full.compare(0, shown.size(), shown), 0) << shown;
  }

  CameraToolLogic* logic = nullptr;
  CameraToolMenuHandler* handler = nullptr;
  ConfirmationPrompt* prompt = nullptr;
  CaptureManager* captures = nullptr;
  GeometryRenderer* renderer = nullptr;
  fs::path pictures;
  std::string picturesText;
};

// Far corners lie 100 units away: float arithmetic is held to a relative
// bound there.
bool CloseRelative(const glm::vec3& a, const glm::vec3& b) {
  return glm::length(a - b) <= 2e-4f + 1e-4f * glm::length(b);
}

// While the trigger is held the frame of the camera's view is drawn: the
// near rectangle closed, then the four edges to the far plane, each its own
// line strip in the accent colour, at numpy's corners.
TEST_F(CameraToolTest, TheViewFrameWhileAimingIsTheInverseProjectionThroughTheHeadPose) {
  PlaceViewer();
  const ToolComponent::ControllerPtr c = m_controller;
  ASSERT_TRUE(logic->OnPress(c, nullptr, IController::Trigger));
  EXPECT_TRUE(logic->aiming);
  renderer->Clear(false);
  logic->Update(k_dt);
  const Json::Value model = TestSupport::RunScriptOracle(k_model, "frame", ViewerJson());
  const std::vector<GeometryVertex>& vertices = renderer->GetVertices();
  const std::vector<std::uint32_t>& lines = renderer->GetLineIndices();
  ASSERT_EQ(vertices.size(), 13u);
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("AccentSolid");
  std::size_t v = 0;
  for (const Json::Value& strip : model["strips"]) {
    for (const Json::Value& point : strip) {
      ASSERT_LT(v, vertices.size());
      EXPECT_TRUE(CloseRelative(vertices[v].position, JsonVec(point)))
          << "vertex " << v << " want " << point[0].asFloat() << "," << point[1].asFloat() << ","
          << point[2].asFloat() << " got " << vertices[v].position.x << "," << vertices[v].position.y << ","
          << vertices[v].position.z;
      EXPECT_FLOAT_EQ(vertices[v].size, 0.001f);
      EXPECT_EQ(vertices[v].colour[0], static_cast<std::uint8_t>(static_cast<int>(accent.x * 255.0f)));
      EXPECT_EQ(vertices[v].colour[2], static_cast<std::uint8_t>(static_cast<int>(accent.z * 255.0f)));
      ++v;
    }
  }
  // Five strips: 4 + 1 + 1 + 1 + 1 segments, no segment joining two strips.
  ASSERT_EQ(lines.size(), 16u);
  const std::vector<std::uint32_t> want = {0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(lines, want);
  // Still aiming: nothing is captured.
  EXPECT_EQ(captures->GetCaptureReceiver(), nullptr);
}

// The width setting gives the receiver's size (height w x 9 / 16); widths
// that are no photo's are refused with a line naming the setting.
TEST_F(CameraToolTest, TheCaptureSizeFollowsTheWidthSettingAndBadWidthsAreRefused) {
  struct Case {
    int width;
    glm::ivec2 size;  // 0 x 0: refused
  };
  const Case cases[] = {{1920, {1920, 1080}}, {1000, {1000, 562}}, {16, {16, 9}}, {0, {0, 0}},
                        {-5, {0, 0}},         {1, {0, 0}},         {8192, {8192, 4608}}, {8193, {0, 0}}};
  const ToolComponent::ControllerPtr c = m_controller;
  for (const Case& k : cases) {
    m_settings.SetInt("cameraHorizontalRes", k.width);
    captures->SetReciever(nullptr);
    m_core->GetHUD()->DisplayText("", 0, 1);
    ASSERT_TRUE(logic->OnPress(c, nullptr, IController::Trigger));
    ASSERT_TRUE(logic->OnUnpress(c, nullptr, IController::Trigger));
    logic->Update(k_dt);
    auto* still = dynamic_cast<CallbackCaptureReceiver*>(captures->GetCaptureReceiver().get());
    if (k.size.x == 0) {
      EXPECT_EQ(still, nullptr) << k.width;
      EXPECT_EQ(m_core->GetHUD()->GetText(), "cameraHorizontalRes is " + std::to_string(k.width) +
                                                 ": a photo is 2 to 8192 pixels wide; no photo taken");
      EXPECT_TRUE(logic->handled) << k.width;
      EXPECT_FALSE(logic->captureRequested) << k.width;
      // No photo is due, and the region boxes show again.
      logic->Update(k_dt);
      EXPECT_FALSE(CameraToolLogic::photoPending);
      EXPECT_FALSE(prompt->IsShown());
    } else {
      ASSERT_NE(still, nullptr) << k.width;
      EXPECT_EQ(still->GetSize(), k.size) << k.width;
    }
    logic->ResetPhoto();
  }
  captures->SetReciever(nullptr);
}

// The whole photo without a project: the prompt after the take-over with
// the photo as its icon, the flash for five frame times at numpy's
// corners, "Save" writing "<date>_<time>.png" into the pictures folder that
// PIL reads as the captured raster top row first, and the notice naming
// the folder; a second photo of the same second gets "_2".
TEST_F(CameraToolTest, APhotoIsOfferedFlashedAndSavedAsAPictureFile) {
  PlaceViewer();
  TakePhoto();
  if (HasFatalFailure()) return;
  EXPECT_EQ(RasterBytes(logic->photo), RasterBytes(captures->GetLastRaster()));
  ASSERT_NE(logic->photoTexture, nullptr);
  EXPECT_EQ(logic->photoTexture->GetWidth(), k_width);
  EXPECT_FALSE(prompt->IsShown());

  const Json::Value flash = TestSupport::RunScriptOracle(k_model, "flash", ViewerJson());
  int flashes = 0;
  for (int update = 0; update < 8; ++update) {
    renderer->Clear(false);
    logic->Update(k_dt);
    EXPECT_TRUE(CameraToolLogic::photoPending);
    ASSERT_TRUE(prompt->IsShown()) << update;
    if (renderer->GetRoundedPlanes().empty()) continue;
    ++flashes;
    ASSERT_EQ(renderer->GetVertices().size(), 3u);
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(Close(renderer->GetVertices()[static_cast<std::size_t>(i)].position, JsonVec(flash["corners"][i]),
                        1e-5f))
          << i;
    EXPECT_EQ(renderer->GetRoundedPlanes()[0].texture, logic->flashTexture);
    EXPECT_EQ(renderer->GetRoundedPlanes()[0].rectangle,
              glm::ivec4(0, 0, CameraToolLogic::k_flashSize, CameraToolLogic::k_flashSize));
  }
  // pendingTime below 5 dt: the updates at dt, 2 dt, 3 dt and 4 dt (float
  // sums); the fifth reaches 5 dt.
  EXPECT_EQ(flashes, 4);
  // The shipped flash, whole.
  ASSERT_NE(logic->flashTexture, nullptr);
  EXPECT_EQ(logic->flashTexture->GetWidth(), CameraToolLogic::k_flashSize);
  EXPECT_EQ(logic->flashTexture->GetHeight(), CameraToolLogic::k_flashSize);

  ASSERT_FALSE(prompt->GetShownPrompts().empty());
  const ConfirmationPrompt::Shown& shown = prompt->GetShownPrompts().back();
  EXPECT_EQ(shown.title, "Save the photo?");
  EXPECT_EQ(shown.message, "");
  EXPECT_EQ(shown.buttons, (std::array<std::string, 3>{"Show on TV", "Cancel", "Save"}));
  EXPECT_EQ(prompt->GetContext(), logic->photoTexture);

  const std::regex stamp(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.png)");
  ASSERT_TRUE(prompt->Press(2));
  Settle();
  EXPECT_FALSE(CameraToolLogic::photoPending);
  EXPECT_TRUE(logic->handled);
  std::vector<fs::path> files = Pictures();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].parent_path(), pictures);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), stamp)) << files[0];
  ExpectPngsShow(files, logic->photo);
  ExpectSavedNotice();
  EXPECT_FLOAT_EQ(m_core->GetMenuStateMachine()->GetPromptTimeout(), 1.5f);

  // Saved, the photo is no longer offered.
  logic->Update(k_dt);
  EXPECT_FALSE(CameraToolLogic::photoPending);

  // Two more within one second keep their own files; they hold a picture
  // that is no mirror image (the empty room's may be one).
  const std::string first = files[0].stem().string();
  logic->photo = Asymmetric(logic->photo.GetSize());
  logic->SavePhoto();
  logic->SavePhoto();
  Settle();
  files = Pictures();
  ASSERT_EQ(files.size(), 3u);
  std::vector<std::string> names;
  for (const fs::path& f : files) names.push_back(f.filename().string());
  // Different seconds are allowed between the saves; one of a second is
  // "_2", the next "_3".
  for (const std::string& name : names)
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}(_[23])?\.png)"))) << name;
  if (names[1].rfind(first, 0) == 0 && names[2].rfind(first, 0) == 0) {
    EXPECT_EQ(names[1], first + "_2.png");
    EXPECT_EQ(names[2], first + "_3.png");
  }
  files.erase(files.begin());
  ExpectPngsShow(files, logic->photo);
}

// Skipping the question: no prompt, and the file is there after the first
// update in which pendingTime reaches five frame times.
TEST_F(CameraToolTest, SkippingTheQuestionSavesWhenTheFlashEnds) {
  m_settings.SetBool("cameraToolSkipConfirmation", true);
  TakePhoto();
  if (HasFatalFailure()) return;
  for (int update = 1; update <= 6; ++update) {
    logic->Update(k_dt);
    Settle();
    EXPECT_FALSE(prompt->IsShown()) << update;
    const bool reached = logic->pendingTime >= 5.0f * k_dt;
    if (!reached) {
      EXPECT_TRUE(Pictures().empty()) << update;
      continue;
    }
    EXPECT_EQ(Pictures().size(), 1u) << update;
    EXPECT_TRUE(logic->handled);
    break;
  }
  ASSERT_EQ(Pictures().size(), 1u);
  ExpectPngsShow(Pictures(), logic->photo);
  EXPECT_TRUE(prompt->GetShownPrompts().empty());
  ExpectSavedNotice();
}

// "Show on TV": the room's display shows the photo (read back), the peers
// get "TVImage.png" (PIL decodes it to the photo), and the question comes
// back until Save or Cancel; Cancel writes nothing.
TEST_F(CameraToolTest, ShowOnTvShowsThePhotoAndKeepsItPending) {
  TakePhoto();
  if (HasFatalFailure()) return;
  logic->Update(k_dt);
  ASSERT_TRUE(prompt->IsShown());
  // A picture that is no mirror image stands in for the empty room's.
  logic->photo = Asymmetric(logic->photo.GetSize());
  ASSERT_TRUE(prompt->Press(0));
  EXPECT_FALSE(prompt->IsShown());

  RoomManager* room = m_core->GetRoom();
  int w = 0;
  int h = 0;
  room->GetDisplayFrameBuffer().GetSize(w, h);
  ASSERT_EQ(w, logic->photo.GetSize().x);
  ASSERT_EQ(h, logic->photo.GetSize().y);
  VF::FBO& fbo = const_cast<VF::FBO&>(room->GetDisplayFrameBuffer());
  fbo.Bind();
  const std::vector<std::uint8_t> shown = TestSupport::GlContext::ReadPixelsRGBA(0, 0, w, h);
  fbo.UnbindAll();
  int differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k)
        if (shown[static_cast<std::size_t>(4 * (y * w + x) + k)] != logic->photo.GetScanLinePtr(y, 0)[3 * x + k])
          ++differing;
  EXPECT_EQ(differing, 0);

  const auto& sent = m_core->GetMultiplayerClient()->GetSentSupplementalImages();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().name, "TVImage.png");
  const fs::path tv = m_dir / "TVImage.png";
  TestSupport::WriteFileBytes(tv, sent.back().bytes);
  ExpectPngsShow({tv}, logic->photo);

  // Still pending: the question is back at the next update.
  logic->Update(k_dt);
  EXPECT_TRUE(prompt->IsShown());
  EXPECT_TRUE(CameraToolLogic::photoPending);
  ASSERT_TRUE(prompt->Press(1));
  Settle();
  EXPECT_FALSE(CameraToolLogic::photoPending);
  logic->Update(k_dt);
  EXPECT_FALSE(prompt->IsShown());
  EXPECT_TRUE(Pictures().empty());
}

// With a project the photo becomes a card of it: the card's PNG is the
// captured raster, and the region boxes are hidden from the release to the
// take-over.
TEST_F(CameraToolTest, WithAProjectThePhotoBecomesACard) {
  ASSERT_NE(OpenVolumes(k_voxelSize, false), nullptr);
  FixRoom();
  // The viewer looks at the volume from outside it, its window on its
  // data (the ramp fills a sixteenth of its type's range), so that the
  // photo holds it: the sky alone is one colour.
  m_project->AutoWindow();
  {
    ITransformation* t = m_project->GetTransformation();
    const auto [lo, hi] = t->GetBoundingBox();
    const glm::vec3 centre(t->GetMatrix() * glm::vec4(0.5f * (lo + hi), 1.0f));
    const float size = glm::distance(glm::vec3(t->GetMatrix() * glm::vec4(lo, 1.0f)),
                                     glm::vec3(t->GetMatrix() * glm::vec4(hi, 1.0f)));
    ASSERT_GT(size, 0.0f);
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->SetRotation(0.0f);
    world->SetTranslation(centre - glm::vec3(0.0f, 1.2f * size, 0.0f));
    m_core->GetCamera()->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    // The bricks this view asks for arrive over a few frames.
    for (int frame = 0; frame < 5 || (frame < k_frameBudget && m_project->GetOctree()->GetMissingBlockCount() != 0);
         ++frame)
      Frame();
  }
  ROIManager* roi = m_project->GetROIManager();
  ASSERT_NE(roi, nullptr);
  const ToolComponent::ControllerPtr c = m_controller;
  ASSERT_TRUE(logic->OnPress(c, nullptr, IController::Trigger));
  ASSERT_TRUE(logic->OnUnpress(c, nullptr, IController::Trigger));
  EXPECT_FALSE(roi->GetDrawBoundingBox());
  logic->Update(k_dt);
  EXPECT_EQ(logic->card.m_projectName, m_project->GetProjectName());
  EXPECT_TRUE(logic->card.m_hasPose);
  EXPECT_FALSE(roi->GetDrawBoundingBox());
  m_app.DrawAll();
  logic->Update(k_dt);
  ASSERT_TRUE(logic->photoTaken);
  EXPECT_TRUE(roi->GetDrawBoundingBox());
  // The photo is the still the capture manager rendered, and shows the
  // volume (not one colour).
  EXPECT_EQ(RasterBytes(logic->photo), RasterBytes(captures->GetLastRaster()));
  EXPECT_GT(Colours(logic->photo), 1u);
  // The view of this volume is its own mirror image: the photo saved is a
  // picture that is not, of the same size, so that one written upside down
  // or shifted shows.
  logic->photo = Asymmetric(logic->photo.GetSize());
  logic->Update(k_dt);
  ASSERT_TRUE(prompt->Press(2));
  Settle();
  const std::vector<fs::path> files = Pictures();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].parent_path().parent_path(), pictures);
  EXPECT_EQ(logic->card.m_imageFilename, files[0].string());
  ExpectPngsShow(files, logic->photo);
}

// The grip's release hides the question (the photo stays pending and the
// question returns); any press drops the pending photo; a photo pending on
// the other hand blocks a release; the trigger's pulse.
TEST_F(CameraToolTest, GripPressAndOtherHandRules) {
  TakePhoto();
  if (HasFatalFailure()) return;
  const ToolComponent::ControllerPtr c = m_controller;
  logic->Update(k_dt);
  ASSERT_TRUE(prompt->IsShown());
  EXPECT_TRUE(logic->OnUnpress(c, nullptr, IController::Grip));
  EXPECT_FALSE(prompt->IsShown());
  EXPECT_TRUE(CameraToolLogic::photoPending);
  logic->Update(k_dt);
  EXPECT_TRUE(prompt->IsShown());
  // A release while the question is shown takes no photo.
  EXPECT_FALSE(logic->OnUnpress(c, nullptr, IController::Trigger));

  // The menu button's press drops the photo.
  EXPECT_FALSE(logic->OnPress(c, nullptr, IController::Menu));
  EXPECT_FALSE(prompt->IsShown());
  EXPECT_FALSE(CameraToolLogic::photoPending);
  logic->Update(k_dt);
  EXPECT_FALSE(prompt->IsShown());
  EXPECT_FALSE(logic->OnUnpress(c, nullptr, IController::Grip));

  // The other hand's photo is pending: this hand's release does nothing.
  m_controller->pulses.clear();
  ASSERT_TRUE(logic->OnPress(c, nullptr, IController::Trigger));
  CameraToolLogic::photoPending = true;
  EXPECT_FALSE(logic->OnUnpress(c, nullptr, IController::Trigger));
  EXPECT_TRUE(m_controller->pulses.empty());
  CameraToolLogic::photoPending = false;
  EXPECT_TRUE(logic->OnUnpress(c, nullptr, IController::Trigger));
  ASSERT_EQ(m_controller->pulses.size(), 1u);
  EXPECT_FLOAT_EQ(m_controller->pulses[0].strength, 2.0f);
  EXPECT_EQ(m_controller->pulses[0].axis, 0);

  // The high-resolution note on the press.
  m_settings.SetBool("highResCameraCapture", true);
  logic->ResetPhoto();
  ASSERT_TRUE(logic->OnPress(c, nullptr, IController::Trigger));
  EXPECT_EQ(m_core->GetHUD()->GetText(), "<b>High-Res Capture:</b>\nThis may take a while!");
}

// In a head-set mode a trigger release the head set did not report is
// taken from the button's state at the next update (with the pulse); on the
// desktop the held state is not looked at.
TEST_F(CameraToolTest, AMissedReleaseInAHeadSetStillTakesThePhoto) {
  VRSelector* selector = m_core->GetVRSelector();
  const std::int32_t mode = selector->GetCurrentState();
  const ToolComponent::ControllerPtr c = m_controller;
  struct Case {
    std::int32_t state;
    std::int32_t trigger;  // the button's state bits at the update
    bool taken;
  };
  const Case cases[] = {{2, 0, true}, {3, 1, true}, {2, IController::k_pressed, false}, {1, 0, false}};
  for (const Case& k : cases) {
    selector->SetState(k.state);
    logic->ResetPhoto();
    ASSERT_TRUE(logic->OnPress(c, nullptr, IController::Trigger));
    m_controller->pulses.clear();
    m_controller->SetButton(IController::Trigger, k.trigger);
    logic->Update(k_dt);
    EXPECT_EQ(logic->captureRequested, k.taken) << k.state << " " << k.trigger;
    EXPECT_EQ(logic->aiming, !k.taken) << k.state << " " << k.trigger;
    // The capture starts in the same update.
    EXPECT_EQ(captures->GetCaptureReceiver() != nullptr, k.taken) << k.state << " " << k.trigger;
    captures->SetReciever(nullptr);
    EXPECT_EQ(m_controller->pulses.size(), k.taken ? 1u : 0u) << k.state << " " << k.trigger;
  }
  selector->SetState(mode);
  m_controller->SetButton(IController::Trigger, 0);
}

// A pictures folder that cannot be written: the user is told the path and
// the system's reason, and no success notice shows.
TEST_F(CameraToolTest, APhotoThatCannotBeWrittenSaysWhy) {
  fs::create_directories(pictures.parent_path());
  TestSupport::WriteFileBytes(pictures, "a file where the folder should be");
  TakePhoto();
  if (HasFatalFailure()) return;
  logic->Update(k_dt);
  TestSupport::LogCapture log;
  ASSERT_TRUE(prompt->Press(2));
  Settle();
  const std::string text = m_core->GetHUD()->GetText();
  EXPECT_EQ(text.rfind("Photo not saved: " + pictures.string() + "/", 0), 0u) << text;
  EXPECT_NE(text.find(".png: Not a directory"), std::string::npos) << text;
  EXPECT_TRUE(log.Has("E: ")) << log.Text();
  EXPECT_EQ(NoticeTitle().rfind("Saved to", 0), std::string::npos);
  fs::remove(pictures);
}

// The cloud copy only for a logged-in user: under the class code and "/"
// for a joined class, under the administrator id for the user's own copy,
// and none when logged out.
TEST_F(CameraToolTest, TheCloudCopyFollowsTheLoginAndTheClass) {
  UserAuthenticator* users = m_core->GetUserAuthenticator();
  S3Handler* storage = m_core->GetS3Handler();
  ASSERT_NE(storage, nullptr);
  TakePhoto();
  if (HasFatalFailure()) return;

  struct Case {
    const char* name;
    bool loggedIn;
    bool autoBind;
    const char* classCode;  // null: no class joined
    const char* admin;
    std::vector<std::string> prefixes;  // of the keys, in order
  };
  const Case cases[] = {
      {"logged out", false, true, "CLS42", "admin-7", {}},
      {"logged in, neither", true, false, nullptr, "admin-7", {}},
      {"class", true, false, "CLS42", "", {"CLS42/"}},
      {"user", true, true, nullptr, "admin-7", {"admin-7/"}},
      {"both", true, true, "CLS42", "admin-7", {"CLS42/", "admin-7/"}},
  };
  for (const Case& k : cases) {
    SetLoggedIn(users, k.loggedIn);
    if (HasFatalFailure()) return;
    users->SetAdminID(k.admin);
    m_core->GetVRSelector()->SetAutoBindSteamVR(k.autoBind);
    SetJoinedClass(m_core->GetCloudXRConcierge(), k.classCode);
    if (HasFatalFailure()) return;
    const std::size_t before = storage->GetUploadTasks().size();
    logic->SavePhoto();
    Settle();
    const std::vector<S3Handler::UploadTask> tasks = storage->GetUploadTasks();
    ASSERT_EQ(tasks.size() - before, k.prefixes.size()) << k.name;
    for (std::size_t i = 0; i < k.prefixes.size(); ++i) {
      const S3Handler::UploadTask& t = tasks[before + i];
      EXPECT_EQ(t.key.rfind(k.prefixes[i], 0), 0u) << k.name << ": " << t.key;
      EXPECT_EQ(t.key.find('\\'), std::string::npos) << t.key;
      // The key ends with the file's name; the file is the photo.
      EXPECT_EQ(t.key.substr(t.key.size() - fs::path(t.file).filename().string().size()),
                fs::path(t.file).filename().string())
          << t.key;
      EXPECT_TRUE(fs::exists(t.file)) << t.file;
    }
  }
}

// A setting changed in one hand's camera menu is stored (config.xml) and
// checked in the other hand's menu at its next update, both ways; other
// events only mark the other menu.
TEST_F(CameraToolTest, TheTwoHandsMenusFollowEachOther) {
  std::shared_ptr<Tool> left = m_app.GetToolchain()->GetToolFactory().GetLeftTool("CameraTool");
  ASSERT_NE(left, nullptr);
  auto* leftHandler = dynamic_cast<CameraToolMenuHandler*>(left->GetComponent<ToolMenuHandler>());
  ASSERT_NE(leftHandler, nullptr);
  ASSERT_TRUE(m_tool->rightHand);
  ASSERT_FALSE(left->rightHand);
  std::unique_ptr<VF::GUI::Element> rightPanel = handler->BuildMenu();
  std::unique_ptr<VF::GUI::Element> leftPanel = leftHandler->BuildMenu();
  ASSERT_NE(rightPanel, nullptr);
  ASSERT_NE(leftPanel, nullptr);
  auto checked = [](VF::GUI::Element* panel, const char* name) {
    auto* box = dynamic_cast<VF::GUI::CheckBox*>(VF::GUI::FindChild(panel, name));
    EXPECT_NE(box, nullptr) << name;
    return box != nullptr && box->IsChecked();
  };
  struct Case {
    const char* event;
    const char* box;
    const char* variable;
  };
  const Case cases[] = {
      {"skip_save_confirmation", "skip_save_confirmation_checkbox", "cameraToolSkipConfirmation"},
      {"high_res_camera_capture", "high_res_camera_capture_checkbox", "highResCameraCapture"},
      {"anaglyph_capture", "anaglyph_capture_checkbox", "cameraToolAnaglyph"},
  };
  for (const Case& k : cases) {
    // The shipped panel's box sends the event its setting is stored by.
    for (VF::GUI::Element* panel : {rightPanel.get(), leftPanel.get()}) {
      auto* box = dynamic_cast<VF::GUI::CheckBox*>(VF::GUI::FindChild(panel, k.box));
      ASSERT_NE(box, nullptr) << k.box;
      EXPECT_EQ(box->m_action, k.event) << k.box;
    }
    for (const bool fromRight : {true, false}) {
      CameraToolMenuHandler* from = fromRight ? handler : leftHandler;
      CameraToolMenuHandler* to = fromRight ? leftHandler : handler;
      VF::GUI::Element* toPanel = fromRight ? leftPanel.get() : rightPanel.get();
      for (const bool value : {true, false}) {
        VF::BasicEvents::GUIAction action;
        action.action = k.event;
        action.checked = value;
        from->OnMenuEvent(action);
        EXPECT_EQ(ConfigManager::GetBoolVariable(k.variable), value) << k.event;
        EXPECT_EQ(checked(toPanel, k.box), !value) << k.event << " before the update";
        const std::pair<bool, bool> dirty = captures->GetAreMenusDirty();
        EXPECT_EQ(fromRight ? dirty.second : dirty.first, true);
        to->Update(k_dt);
        EXPECT_EQ(checked(toPanel, k.box), value) << k.event << " from the " << (fromRight ? "right" : "left");
        EXPECT_EQ(captures->GetAreMenusDirty(), std::make_pair(false, false));
      }
    }
  }
  // The stored configuration holds the last values.
  const fs::path config = VF::FileSystem::GetAbsolutePath(VF::Path("config.xml"), VF::Location::RoamingAppData);
  if (fs::exists(config)) {
    const std::string text = TestSupport::ReadFileBytes(config);
    EXPECT_NE(text.find("cameraToolAnaglyph"), std::string::npos);
  }
  // An event of no setting only marks the other hand's menu.
  VF::BasicEvents::GUIAction other;
  other.action = "something_else";
  handler->OnMenuEvent(other);
  EXPECT_EQ(captures->GetAreMenusDirty(), std::make_pair(false, true));
  leftHandler->Update(k_dt);
  EXPECT_EQ(captures->GetAreMenusDirty(), std::make_pair(false, false));
}

}  // namespace
