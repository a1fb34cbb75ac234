// The DVID slice tool in a started application, over a project whose
// experiment names the loopback stand-in's source (written into its store
// by plyvel), placed in a turned and moved room: the slice and cut plane a
// release asks for against numpy (scripts/dvid_slice_tool_model.py), also
// for an anisotropic voxel size, what the stand-in then receives and the
// texture against numpy's sampling of the served volume
// (scripts/dvid_plane_model.py), the slice in the application's frame at
// numpy's projected corners (scripts/dvid_frame_model.py); holding,
// hiding, locking, the wheel, the controller's motion along the normal;
// sizes and distances the tool refuses; the tool without an address and
// without a project; the panel's sliders.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "dvidslicefixtures.h"
#include "dvidstandin.h"
#include "foundation/dvidgrabber/dvidgrabber.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"
#include "support/jsontext.h"
#include "support/oraclestore.h"
#include "support/scriptoracle.h"
#include "support/watchdog.h"
#include "toolchain/components/dvidslicetool/dvidslicetoollogic.h"
#include "toolchain/components/dvidslicetool/dvidslicetoolmenuhandler.h"
#include "toolchain/components/dvidslicetool/dvidslicetoolscene.h"
#include "toolchain/support/placedprojecttest.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

namespace fs = std::filesystem;
using namespace DVIDTesting;
using IController = VF::VR::IController;


struct Placement {
  glm::vec3 position{0.1f, 0.6f, 1.0f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 0.01f;
};

// An oblique hold: the slice is no plane of the volume's axes.
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));

class DVIDSliceToolTest : public PlacedProject::PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetInt("sliceSizeR", 24);
    m_settings.SetInt("sliceDistR", 5);
    StartWithRightTool("DVIDSliceTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<DVIDSliceToolLogic>();
    scene = dynamic_cast<DVIDSliceToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    menu = dynamic_cast<DVIDSliceToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(menu, nullptr);
    FixRoom();
  }

  // The project of m_voxelSize, its DVID source (when there is a
  // `server`) written into its closed store from outside by plyvel
  // (scripts/dvid_store.py), as a program that sets the address leaves it;
  // opened and placed.
  VoxelProject* OpenPlaced(const std::string& server) {
    std::string store;
    const std::string file =
        WriteSliceProject(m_dir.Path(), "slice" + std::to_string(m_written++), "", &store, m_voxelSize);
    if (!server.empty()) {
      const std::pair<const char*, std::string> records[] = {
          {"dvid_server", server}, {"dvid_uuid", k_uuid}, {"dvid_datatypename", k_name}};
      for (const auto& [key, value] : records)
        TestSupport::OracleOutput(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/dvid_store.py",
                                  "put " + TestSupport::ShellQuote(store) + " default " + key + " " +
                                      TestSupport::ShellQuote(value));
    }
    if (OpenArrived(file) == nullptr) return nullptr;
    PlaceProject(m_project, m_placement);
    FixRoom();
    return m_project;
  }

  // The controller held at `pose` with its position where the placement
  // puts data point d.
  void Hold(const glm::vec3& d, const glm::mat4& pose = k_pose) {
    const glm::vec3 world = PlacedProject::RoomOf(m_placement, d);
    const glm::vec3 tracking =
        glm::vec3(glm::rotate(glm::mat4(1.0f), -PlacedProject::k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                  glm::vec4(world - PlacedProject::k_worldShift, 1.0f));
    m_controller->SetPosition(tracking);
    m_controller->SetOrientation(pose);
  }

  // The project naming `standIn` open and placed, and its first slice
  // shown at data point (40, 30, 20).
  void ShowFirstSlice(const StandIn& standIn, DVIDGrabber*& grabber) {
    ASSERT_NE(OpenPlaced(standIn.Address()), nullptr);
    grabber = m_project->GetDVIDGrabber();
    ASSERT_NE(grabber, nullptr);
    ASSERT_TRUE(grabber->IsConfigured());
    Hold(glm::vec3(40.0f, 30.0f, 20.0f));
    Release(IController::Trigger);
    AwaitShown(*grabber, 0);
  }

  Json::Value Model(int size, int distance) {
    Json::Value request;
    PlacedProject::PutRoomAndPlacement(request, m_placement);
    if (m_voxelSize != glm::vec3(1.0f)) request["placement"]["voxelSize"] = PlacedProject::Vec(m_voxelSize);
    Json::Value c;
    c["position"] = PlacedProject::Vec(m_controller->GetPosition());
    c["orientation"] = PlacedProject::Columns(m_controller->GetOrientation());
    c["size"] = size;
    c["distance"] = distance;
    request["cases"].append(c);
    return TestSupport::RunScriptOracle("dvid_slice_tool_model.py", "", request)["cases"][0];
  }

  static glm::vec3 V3(const Json::Value& v) { return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()}; }

  // The project's cut plane, read back from the driver's list.
  glm::vec4 CutPlane() const {
    const std::vector<glm::vec4> planes = m_project->GetPlaneList();
    const int index = m_project->GetOctree()->GetCutplaneIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= planes.size()) {
      ADD_FAILURE() << "no cut plane " << index << " of " << planes.size();
      return glm::vec4(0.0f);
    }
    return planes[static_cast<std::size_t>(index)];
  }

  // The slice on display is `want`'s (the tool model's case) and its cut
  // plane too.
  void ExpectModelled(const DVIDGrabber& grabber, const Json::Value& want) const {
    const glm::vec4 plane = CutPlane();
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(plane[i], want["plane"][i].asFloat(), 1e-3f) << i;
    const DvidSliceParams& got = grabber.GetSliceParams();
    EXPECT_TRUE(PlacedProject::Close(got.center, V3(want["center"]), 2e-3f));
    EXPECT_TRUE(PlacedProject::Close(got.normal, V3(want["normal"]), 1e-5f));
    EXPECT_TRUE(PlacedProject::Close(got.axisU, V3(want["axisU"]), 1e-5f));
    EXPECT_TRUE(PlacedProject::Close(got.axisV, V3(want["axisV"]), 1e-5f));
  }

  void Release(int button) {
    m_controller->SetButton(button, 0);
    logic->OnUnpress(m_controller, nullptr, static_cast<std::uint32_t>(button));
  }
  void Press(int button) {
    m_controller->SetButton(button, IController::k_pressed);
    logic->OnPress(m_controller, nullptr, static_cast<std::uint32_t>(button));
  }

  // Frames until the grabber has shown one more slice or failed one.
  void AwaitShown(DVIDGrabber& grabber, int shownBefore) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (grabber.GetShownCount() != shownBefore || grabber.GetFailedCount() != 0) break;
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(grabber.GetFailedCount(), 0);
    ASSERT_NE(grabber.GetShownCount(), shownBefore) << "no slice arrived in a minute";
  }

  void AwaitFailure(DVIDGrabber& grabber) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (grabber.GetFailedCount() == 0 && std::chrono::steady_clock::now() < end) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Frames until the slice on display is the one `wanted` says (a fetch
  // asked for earlier may complete first); false after a minute. A large
  // slice takes the stand-in many cubes: the wait is in time, not frames.
  template <typename Wanted>
  bool AwaitSlice(DVIDGrabber& grabber, Wanted wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (grabber.GetShownCount() > 0 && wanted(grabber.GetSliceParams())) return true;
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  TestSupport::Watchdog m_watchdog{std::chrono::seconds(240), "a DVID slice tool test"};
  Placement m_placement;
  glm::vec3 m_voxelSize{1.0f};
  int m_written = 0;
  DVIDSliceToolLogic* logic = nullptr;
  DVIDSliceToolScene* scene = nullptr;
  DVIDSliceToolMenuHandler* menu = nullptr;
};

// A release: numpy's slice (its centre, not a corner) and cut plane, the
// grabber locked and shown, the stand-in asked, the texture numpy's.
TEST_F(DVIDSliceToolTest, AReleaseRequestsNumpysSliceSetsTheCutPlaneAndShowsTheServedTexels) {
  StartService();
  StandIn standIn(Scenario());
  ASSERT_GT(standIn.Port(), 0);
  ASSERT_NE(OpenPlaced(standIn.Address()), nullptr);
  DVIDGrabber* grabber = m_project->GetDVIDGrabber();
  ASSERT_NE(grabber, nullptr);
  ASSERT_TRUE(grabber->IsConfigured());
  EXPECT_FALSE(logic->IsUnavailable());
  Hold(glm::vec3(40.0f, 30.0f, 20.0f));
  const Json::Value want = Model(24, 5);
  Press(IController::Trigger);
  const int shown = grabber->GetShownCount();
  Release(IController::Trigger);
  EXPECT_TRUE(grabber->IsLocked());
  EXPECT_TRUE(grabber->IsVisible());
  AwaitShown(*grabber, shown);
  const DvidSliceParams& got = grabber->GetSliceParams();
  EXPECT_EQ(got.width, 24);
  EXPECT_EQ(got.height, 24);
  ExpectModelled(*grabber, want);
  // What the stand-in was asked: this repository and data.
  const std::vector<Json::Value> records = standIn.Records();
  ASSERT_FALSE(records.empty());
  for (const Json::Value& record : records) {
    EXPECT_EQ(record["uuid"].asString(), k_uuid);
    EXPECT_EQ(record["name"].asString(), k_name);
  }
  Json::Value planesRequest(Json::arrayValue);
  planesRequest.append(Plane(got.width, got.height, got.center, got.axisU, got.axisV));
  const Json::Value model = standIn.Model(planesRequest);
  ASSERT_EQ(model.size(), 1u);
  const std::string expected = TestSupport::HexToBytes(model[0]["hex"].asString());
  EXPECT_EQ(FirstDifference(SliceTextureBytes(*grabber), expected, got.width), "");

  // The settings' 512 asks for 512 x 512.
  m_settings.SetInt("sliceSizeR", 512);
  Press(IController::Trigger);
  Release(IController::Trigger);
  EXPECT_TRUE(AwaitSlice(*grabber, [](const DvidSliceParams& p) { return p.width == 512; }));
  EXPECT_EQ(grabber->GetSliceParams().width, 512);
  EXPECT_EQ(grabber->GetSliceParams().height, 512);
  EXPECT_EQ(grabber->GetFailedCount(), 0);
}

// What the user sees after a release: the application's frame shows the
// served texels inside the rectangle that numpy's slice, from the
// controller's pose and the placement's numbers alone, projects to, and
// nothing changes outside it (scripts/dvid_frame_model.py).
TEST_F(DVIDSliceToolTest, TheFrameShowsTheReleasedSliceWhereNumpysCornersProject) {
  m_settings.SetBool("scaleBar", false);
  m_settings.SetBool("RenderToolsForScreenshot", false);
  m_settings.SetBool("showBoundingBox", false);
  m_settings.SetBool("showCitation", false);
  m_settings.SetInt("skyboxID", -2);
  m_settings.SetInt("greenScreenColorARGB", static_cast<int>(0xFF336699u));
  StartService();
  StandIn standIn(Scenario());
  DVIDGrabber* grabber = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowFirstSlice(standIn, grabber));
  const Json::Value want = Model(24, 5);
  DvidSliceParams modelled;
  modelled.center = V3(want["center"]);
  modelled.normal = V3(want["normal"]);
  modelled.axisU = V3(want["axisU"]);
  modelled.axisV = V3(want["axisV"]);
  modelled.width = 24;
  modelled.height = 24;
  constexpr int k_size = 160;
  const glm::mat4 frame = PlacedProject::PlacementMatrix(m_placement);
  // In front of the slice, off its normal, from where it fills about
  // two thirds of the picture (a texel some 4 pixels across).
  glm::vec3 middle(0.0f);
  const glm::vec3 eye = EyeBefore(frame, modelled, 1.2f, middle);
  VF::Camera* camera = m_core->GetCamera();
  const Raster without = FrameOfSlice(m_app, *camera, *grabber, false, eye, middle, k_size);
  const Raster with = FrameOfSlice(m_app, *camera, *grabber, true, eye, middle, k_size);
  ASSERT_EQ(with.GetDataType(), Raster::RGB8);
  // The texels as the stand-in serves the slice the grabber holds (the
  // first test compares it with numpy's; the service's rule truncates the
  // centre, so a centre 1e-5 below a whole voxel would be another slice of
  // the random volume).
  const DvidSliceParams& got = grabber->GetSliceParams();
  ASSERT_TRUE(PlacedProject::Close(got.center, modelled.center, 2e-3f));
  Json::Value planes(Json::arrayValue);
  planes.append(Plane(got.width, got.height, got.center, got.axisU, got.axisV));
  const std::string verdict = FrameVerdict(m_dir.Path(), k_size, *camera, frame, modelled,
                                           standIn.Model(planes)[0]["hex"].asString(), without, with,
                                           "dvid_tool_slice.png");
  EXPECT_EQ(verdict, "ok\n");
}

// A voxel size of (1, 1, 2.5) under the isotropic rule: the slice is still
// taken in the frame the grabber draws in (the placement alone), the cut
// plane in the voxel-scaled data coordinates, both numpy's; in the room the
// plane stays parallel to the slice.
TEST_F(DVIDSliceToolTest, AnAnisotropicProjectCutsBesideItsSliceInVoxelScaledCoordinates) {
  m_settings.SetBool("forceIsotropicity", true);
  m_voxelSize = glm::vec3(1.0f, 1.0f, 2.5f);
  StartService();
  StandIn standIn(Scenario());
  ASSERT_NE(OpenPlaced(standIn.Address()), nullptr);
  Frame();
  PlaceProject(m_project, m_placement);
  FixRoom();
  const glm::vec3 scale = m_project->GetTransformation()->GetVoxelScale();
  ASSERT_GT(std::abs(scale.z - scale.x), 0.5f) << "the voxel scale is not anisotropic";
  DVIDGrabber* grabber = m_project->GetDVIDGrabber();
  ASSERT_TRUE(grabber->IsConfigured());
  Hold(glm::vec3(40.0f, 30.0f, 20.0f));
  const Json::Value want = Model(24, 5);
  const int shown = grabber->GetShownCount();
  Release(IController::Trigger);
  AwaitShown(*grabber, shown);
  ExpectModelled(*grabber, want);
  const glm::vec4 plane = CutPlane();
  const DvidSliceParams& got = grabber->GetSliceParams();
  // In the room: the plane's normal (data to room by the inverse
  // transpose) against the slice's (by the placement).
  const glm::mat3 toRoom(m_project->GetTransformation()->GetModelMatrix());
  const glm::vec3 planeNormal = glm::normalize(glm::transpose(glm::inverse(toRoom)) * -glm::vec3(plane));
  const glm::vec3 sliceNormal =
      glm::normalize(glm::mat3(PlacedProject::PlacementMatrix(m_placement)) * got.normal);
  EXPECT_LT(glm::length(glm::cross(planeNormal, sliceNormal)), 1e-4f) << "the cut plane is tilted against the slice";
}

// Locked by the fetch: a Touchpad release unlocks (and the next locks);
// while locked the wheel steps the slice, unlocked the controller's motion
// along the normal does, by whole units; a still controller asks nothing.
TEST_F(DVIDSliceToolTest, TheLockTheWheelAndTheControllersMotionMoveTheSliceByWholeSteps) {
  StartService();
  StandIn standIn(Scenario());
  DVIDGrabber* grabber = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowFirstSlice(standIn, grabber));
  ASSERT_TRUE(grabber->IsLocked());
  const glm::vec3 centre = grabber->GetSliceParams().center;
  const glm::vec3 normal = grabber->GetSliceNormal();

  // The wheel from 5 to 0 and from 0 to 5.
  struct Step {
    int from;
    int to;
    float along;
  };
  for (const Step& s : {Step{5, 0, 1.0f}, Step{0, 5, -1.0f}, Step{2, 3, 1.0f}}) {
    SCOPED_TRACE(std::to_string(s.from) + " to " + std::to_string(s.to));
    const glm::vec3 start = grabber->GetSliceParams().center;
    // The wheel resting in the middle of notch `to`, the scene last seeing
    // `from`.
    scene->lastNotch = s.from;
    scene->wheel.touching = false;
    scene->wheel.velocity[0] = 0.0f;
    scene->wheel.value[0] = (static_cast<float>(s.to) + 0.5f) * 6.2831855f / 6.0f;
    scene->wheel.notch[0] = s.to;
    const int shown = grabber->GetShownCount();
    scene->Update(1.0f / 90.0f);
    EXPECT_EQ(scene->lastNotch, s.to);
    AwaitShown(*grabber, shown);
    EXPECT_TRUE(PlacedProject::Close(grabber->GetSliceParams().center, start + s.along * normal, 1e-3f));
  }

  // A Touchpad release toggles the lock.
  Press(IController::Touchpad);
  Release(IController::Touchpad);
  EXPECT_FALSE(grabber->IsLocked());
  // Unlocked, a still controller asks nothing of the stand-in, also on
  // the tool's first frame (no earlier tip to move from).
  const std::size_t asked = standIn.Records().size();
  const int shownBefore = grabber->GetShownCount();
  for (int frame = 0; frame < 30; ++frame) {
    logic->Update(1.0f / 90.0f);
    Frame();
  }
  EXPECT_EQ(standIn.Records().size(), asked) << "a controller at rest refetched";
  EXPECT_EQ(grabber->GetShownCount(), shownBefore);
  // 3.7 units along the normal in one frame shift the slice by 3.
  const glm::vec3 start = grabber->GetSliceParams().center;
  const glm::vec3 tip = logic->lastTip;
  Hold(glm::vec3(40.0f, 30.0f, 20.0f) + 3.7f * normal);
  ASSERT_TRUE(PlacedProject::Close(logic->GetPointerTipInProject(m_controller) - tip, 3.7f * normal, 1e-2f));
  const int shown = grabber->GetShownCount();
  logic->Update(1.0f / 90.0f);
  AwaitShown(*grabber, shown);
  EXPECT_TRUE(PlacedProject::Close(grabber->GetSliceParams().center, start + 3.0f * normal, 1e-3f));
  (void)centre;
}

// A Touchpad held 1.2 s hides the slice once with one pulse of 0.5;
// holding the Trigger refetches at the controller every frame.
TEST_F(DVIDSliceToolTest, ALongTouchpadHoldHidesOnceAndAHeldTriggerFollowsTheController) {
  StartService();
  StandIn standIn(Scenario());
  DVIDGrabber* grabber = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowFirstSlice(standIn, grabber));
  m_controller->pulses.clear();
  Press(IController::Touchpad);
  for (int frame = 0; frame < 108; ++frame) logic->Update(1.0f / 90.0f);
  EXPECT_FALSE(grabber->IsVisible());
  ASSERT_EQ(m_controller->pulses.size(), 1u);
  EXPECT_EQ(m_controller->pulses[0].strength, 0.5f);
  Release(IController::Touchpad);

  Press(IController::Trigger);
  for (const float x : {38.0f, 44.0f}) {
    Hold(glm::vec3(x, 30.0f, 20.0f));
    const Json::Value want = Model(24, 5);
    logic->Update(1.0f / 90.0f);
    EXPECT_TRUE(AwaitSlice(*grabber, [&](const DvidSliceParams& p) {
      return PlacedProject::Close(p.center, V3(want["center"]), 2e-3f);
    })) << x;
    EXPECT_EQ(grabber->GetFailedCount(), 0);
    EXPECT_TRUE(grabber->IsVisible());
  }
  Release(IController::Trigger);
}

// Sizes and distances the settings hold but no slice can have: one HUD
// line naming the setting, nothing asked of the stand-in, no cut plane.
TEST_F(DVIDSliceToolTest, SizesAndDistancesNoSliceCanHaveAreRefusedBeforeAnyRequest) {
  StartService();
  StandIn standIn(Scenario());
  ASSERT_NE(OpenPlaced(standIn.Address()), nullptr);
  DVIDGrabber* grabber = m_project->GetDVIDGrabber();
  ASSERT_TRUE(grabber->IsConfigured());
  Hold(glm::vec3(40.0f, 30.0f, 20.0f));
  struct Case {
    const char* variable;
    int value;
  };
  const Case cases[] = {{"sliceSizeR", 0},  {"sliceSizeR", -512}, {"sliceSizeR", grabber->GetMaxSliceSize() + 1},
                        {"sliceDistR", 0}, {"sliceDistR", -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " " + std::to_string(c.value));
    m_settings.SetInt("sliceSizeR", 24);
    m_settings.SetInt("sliceDistR", 5);
    m_settings.SetInt(c.variable, c.value);
    TestSupport::LogCapture log;
    const std::size_t planes = m_project->GetPlaneList().size();
    Release(IController::Trigger);
    for (int frame = 0; frame < 10; ++frame) Frame();
    EXPECT_TRUE(standIn.Records().empty());
    EXPECT_EQ(m_project->GetPlaneList().size(), planes);
    EXPECT_FALSE(grabber->IsVisible());
    EXPECT_NE(log.Text().find(std::string("\"") + c.variable + "\" is " + std::to_string(c.value)),
              std::string::npos)
        << log.Text();
  }
}

// A server answering HTML, 404, a short body or nothing: that fetch
// fails (the grabber says why), the tool keeps working and the next
// release shows its slice. A pose that is no number asks nothing.
TEST_F(DVIDSliceToolTest, ABadAnswerFailsOneFetchAndTheNextReleaseShowsItsSlice) {
  StartService();
  Json::Value notFound;
  notFound["status"] = 404;
  const Json::Value answers[] = {Answer("html"), notFound, Answer("truncate", 100), Answer("close")};
  for (const Json::Value& answer : answers) {
    SCOPED_TRACE(TestSupport::CompactJson(answer));
    Json::Value scenario = Scenario();
    AddAnswers(scenario, "/raw/", {answer});
    StandIn standIn(scenario);
    ASSERT_NE(OpenPlaced(standIn.Address()), nullptr);
    DVIDGrabber* grabber = m_project->GetDVIDGrabber();
    ASSERT_TRUE(grabber->IsConfigured());
    Hold(glm::vec3(40.0f, 30.0f, 20.0f));
    Release(IController::Trigger);
    AwaitFailure(*grabber);
    EXPECT_EQ(grabber->GetFailedCount(), 1);
    EXPECT_EQ(grabber->GetShownCount(), 0);
    Release(IController::Trigger);
    EXPECT_TRUE(AwaitSlice(*grabber, [](const DvidSliceParams&) { return true; }));
    EXPECT_EQ(grabber->GetShownCount(), 1);
    EXPECT_EQ(grabber->GetFailedCount(), 1);
    m_app.CloseOpenedProject();
    m_project = nullptr;
  }

  StandIn standIn(Scenario());
  ASSERT_NE(OpenPlaced(standIn.Address()), nullptr);
  const std::size_t planes = m_project->GetPlaneList().size();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  glm::mat4 broken = k_pose;
  broken[1][0] = nan;
  for (const auto& [position, pose] : {std::pair{glm::vec3(nan, 0.0f, 1.0f), k_pose},
                                       std::pair{glm::vec3(0.0f, INFINITY, 1.0f), k_pose},
                                       std::pair{glm::vec3(0.1f, 0.2f, 1.0f), broken}}) {
    m_controller->SetPosition(position);
    m_controller->SetOrientation(pose);
    Release(IController::Trigger);
    Press(IController::Trigger);
    logic->Update(1.0f / 90.0f);
    Release(IController::Trigger);
    for (int frame = 0; frame < 10; ++frame) Frame();
  }
  EXPECT_TRUE(standIn.Records().empty());
  EXPECT_EQ(m_project->GetPlaneList().size(), planes);
  EXPECT_FALSE(m_project->GetDVIDGrabber()->IsVisible());
}

// Without an address: unavailable in the open project, the hint at the
// tip; without a project: available, and a release is not the tool's.
TEST_F(DVIDSliceToolTest, WithoutAnAddressTheToolIsUnavailableAndSaysSoWithoutAProjectItIsInert) {
  EXPECT_FALSE(logic->IsUnavailable());
  Hold(glm::vec3(0.0f));
  EXPECT_FALSE(logic->OnUnpress(m_controller, nullptr, IController::Trigger));
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  renderer->Clear(false);
  logic->Update(1.0f / 90.0f);
  EXPECT_TRUE(renderer->GetBillboards().empty());

  ASSERT_NE(OpenPlaced(""), nullptr);
  EXPECT_TRUE(logic->IsUnavailable());
  renderer->Clear(false);
  logic->Update(1.0f / 90.0f);
  ASSERT_EQ(renderer->GetBillboards().size(), 1u);
  ASSERT_EQ(renderer->GetVertices().size(), 1u);
  const glm::vec3 at = logic->GetPointerTip(m_controller) +
                       glm::mat3(m_core->GetVRWorldTransform()->ToWorld(m_controller->GetOrientation())) *
                           glm::vec3(0.0f, 0.01f, 0.0f);
  EXPECT_TRUE(PlacedProject::Close(renderer->GetVertices()[0].position, at, 1e-5f));
  EXPECT_FLOAT_EQ(renderer->GetVertices()[0].size, 0.0012f);
  // A pose that is no number draws no hint.
  m_controller->SetPosition(glm::vec3(std::numeric_limits<float>::quiet_NaN()));
  renderer->Clear(false);
  logic->Update(1.0f / 90.0f);
  EXPECT_TRUE(renderer->GetBillboards().empty());
}

// The scene takes every touch event; the Touchpad's touch puts the finger
// on the wheel with its direction, its untouch lifts it (else the wheel
// would go on turning from the last touch).
TEST_F(DVIDSliceToolTest, TheScenesTouchpadPutsTheFingerOnTheWheelAndLiftsIt) {
  const std::shared_ptr<IController> c = m_controller;
  EXPECT_EQ(scene->wheel.notches[0], 6);
  m_controller->axes[0] = glm::vec2(0.0f, 0.5f);
  EXPECT_TRUE(scene->OnTouch(c, nullptr, IController::Touchpad));
  EXPECT_TRUE(scene->wheel.touching);
  EXPECT_TRUE(PlacedProject::Close(glm::vec3(scene->wheel.lastDirection, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
  // A touch at the pad's centre keeps the last direction.
  m_controller->axes[0] = glm::vec2(0.0f);
  EXPECT_TRUE(scene->OnTouch(c, nullptr, IController::Touchpad));
  EXPECT_TRUE(PlacedProject::Close(glm::vec3(scene->wheel.lastDirection, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
  EXPECT_TRUE(scene->OnUntouch(c, nullptr, IController::Touchpad));
  EXPECT_FALSE(scene->wheel.touching);
  EXPECT_TRUE(scene->OnTouch(c, nullptr, IController::Trigger));
  EXPECT_FALSE(scene->wheel.touching);
}

// The panel's sliders store the hand's whole values and show them.
TEST_F(DVIDSliceToolTest, ThePanelsSlidersStoreTheHandsValuesAndShowThem) {
  m_settings.SetInt("sliceSizeR", 512);
  m_settings.SetInt("sliceDistR", 5);
  std::unique_ptr<VF::GUI::Element> panel = menu->BuildMenu();
  ASSERT_NE(panel, nullptr);
  const auto text = [&](const char* name) {
    auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(panel.get(), name));
    return label != nullptr ? label->GetText() : std::string("(no label)");
  };
  EXPECT_EQ(text("slice_size_value"), " 512 ");
  EXPECT_EQ(text("slice_dist_value"), " 5 ");
  EXPECT_FLOAT_EQ(dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(panel.get(), "slice_size_slider"))->GetValue(),
                  512.0f);
  VF::BasicEvents::GUIAction event;
  event.action = "slice_size";
  event.value = 300.7f;
  menu->OnMenuEvent(event);
  EXPECT_EQ(ConfigManager::GetIntVariable("sliceSizeR"), 300);
  EXPECT_EQ(text("slice_size_value"), " 300 ");
  event.action = "slice_dist";
  event.value = 12.2f;
  menu->OnMenuEvent(event);
  EXPECT_EQ(ConfigManager::GetIntVariable("sliceDistR"), 12);
  EXPECT_EQ(text("slice_dist_value"), " 12 ");
}

}  // namespace
