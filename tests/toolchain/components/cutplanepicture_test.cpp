// What a user sees of a cut, through the scripted OpenVR runtime and the
// whole application: a converted 64³ UINT16 project (voxel size
// (0.5, 0.5, 2), the voxel scale evening it out) placed turned and scaled
// in front of the head in a turned room, cut with the cut plane tool's
// trigger held at a slanted pose.
//
// - The plane in the selected slot is numpy's (scripts/cutplanepicture_model.py
//   "hand": the pointer frame of the scripted pose, the room and the
//   placement's numbers).
// - An off-screen picture of the volume pass after the cut equals the numpy
//   caster of docs/raymodel.md (tests/foundation/voxels/scripts/ray_caster.py)
//   with that plane, as the picture before the cut equals it without one;
//   the two pictures differ only at pixels whose rays reach the clipped side
//   of the plane inside the box ("sides").
// - With the hand moved away, the selected slot's dashed outline glows in
//   the slot's colour in both eyes where numpy puts the middle of each dash
//   ("outline": the plane's crossings of the box edges, sorted, 0.05 scene
//   units of dash and gap, projected with tools_oracle.py's eye cameras),
//   and the middle of each gap stays dark.
// - The head slab ticked on the cut plane panel, under a turned head pose
//   and the hand away: the driver's two planes are numpy's ("headslab": the
//   last eye drawn, the room, the placement and the hand's width), and the
//   volume pass draws what the numpy caster draws with the two planes.
//
// With VOXMIRA_CUTPLANE_PICTURES_DIR set, the two volume pictures (RGBA8,
// bottom row first) are written there; VOXMIRA_TOOL_FRAMES_DIR writes the
// eyes (toolharness.h).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/roimanager/headslabmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/gldepthtarget.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using PictureProject::Brightest;
using PictureProject::Found;
using PictureProject::Text;

namespace fs = std::filesystem;
using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolHarness;

constexpr int k_eyeSize = 512;
constexpr int k_side = 64;
constexpr int k_picture = 80;
const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr float k_window = 33000.0f;
// The room: turned about z and moved.
constexpr float k_worldAngle = 0.3f;
const glm::vec3 k_worldShift(0.05f, -0.1f, 0.02f);
// The project's middle 0.45 in front of the head and a little below, in
// room coordinates; its placement.
const glm::vec3 k_roomCentre(0.0f, 0.45f, -0.04f);
const glm::vec3 k_axis(0.3f, -0.5f, 0.8f);
constexpr float k_angle = 0.7f;
constexpr float k_scale = 0.006f;

const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// The head of the slab's picture: turned 12 degrees to the left and tilted
// 8 down, a little aside, so that the slab lies askew in the volume.
const TestSupport::Pose12 k_slabHead =
    PoseAt(glm::vec3(0.015f, 0.01f, -0.02f),
           TestSupport::Turn(12.0f, glm::vec3(0, 1, 0)) * TestSupport::Turn(-8.0f, glm::vec3(1, 0, 0)));
// The right hand's slab width, project units: 0.006 x 14 of room behind
// the near plane, through the middle of the volume.
constexpr float k_slabWidth = 14.0f;
// Out of both eyes' sight, low and to the right.
const TestSupport::Pose12 k_away = PoseAt(glm::vec3(0.3f, -0.35f, -0.1f));

// Tracking (x, y, z) is room (x, -z, y).
const glm::mat3 k_trackingToRoom(glm::vec3(1, 0, 0), glm::vec3(0, 0, 1), glm::vec3(0, -1, 0));

glm::vec3 WorldOf(const glm::vec3& room) {
  return glm::vec3(glm::rotate(glm::mat4(1.0f), k_worldAngle, glm::vec3(0, 0, 1)) * glm::vec4(room, 1.0f)) +
         k_worldShift;
}

// The middle of the bright ball of Sample, in room coordinates: the
// placement of the voxel's centre, the voxel scale evening the voxel size
// out (weights 1 / v² over their mean, square-rooted).
glm::vec3 RoomOfBall() {
  const glm::vec3 weights = 1.0f / (k_voxelSize * k_voxelSize);
  const glm::vec3 s3 = glm::sqrt(weights / ((weights.x + weights.y + weights.z) / 3.0f));
  const glm::vec3 object = (glm::vec3(44.5f, 20.5f, 36.5f) - 0.5f * static_cast<float>(k_side)) * k_voxelSize;
  const glm::vec3 turned =
      glm::mat3(glm::rotate(glm::mat4(1.0f), k_angle, glm::normalize(k_axis))) * (k_scale * s3 * object);
  return k_roomCentre + glm::mat3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0, 0, 1))) * turned;
}

// The slanted hand, the plane facing the head, and where it is held: the
// pointer's tip in the middle of the ball, so that the cut halves it.
const glm::mat3 k_handTurn =
    TestSupport::Turn(70.0f, glm::vec3(1, 0, 0)) * TestSupport::Turn(25.0f, glm::vec3(0, 0, 1));
TestSupport::Pose12 CutPose() {
  const glm::mat3 room = k_trackingToRoom * k_handTurn;
  const glm::mat3 tilt = glm::mat3(glm::rotate(glm::mat4(1.0f), glm::radians(-30.0f), glm::vec3(1, 0, 0)));
  const glm::mat3 pointer = room * tilt;
  const glm::vec3 tip = RoomOfBall();
  const glm::vec3 pointerPosition = tip + 0.07f * pointer[2];
  const glm::vec3 position = pointerPosition - pointer * glm::vec3(0.0f, 0.0f, -0.05f);
  return PoseAt(glm::transpose(k_trackingToRoom) * position, k_handTurn);
}

std::string Event(const char* kind) {
  return std::string("{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"trigger\"}";
}

// The hand away while the project opens, then at the cut pose: a frame
// there, the trigger pressed for two frames, released; then away.
std::string Description() {
  const std::string away = "{\"right\":{\"pose\":" + PoseJson(k_away) + "}}";
  const std::string pose = "\"pose\":" + PoseJson(CutPose());
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                     std::to_string(k_eyeSize) + "],\"frames\":[";
  text += "{\"head\":{\"pose\":" + PoseJson(k_head) + "},\"right\":{\"pose\":" + PoseJson(k_away) + "}}";
  text += "," + away;
  text += ",{\"right\":{" + pose + "}}";
  text += ",{\"right\":{" + pose + ",\"pressed\":[\"trigger\"]},\"events\":[" + Event("press") + "]}";
  text += ",{\"right\":{" + pose + ",\"pressed\":[\"trigger\"]}}";
  text += ",{\"right\":{" + pose + ",\"pressed\":[]},\"events\":[" + Event("unpress") + "]}";
  for (int i = 0; i < 6; ++i) text += "," + away;
  return text + "]}";
}

// The head at the slab's pose and the hand away for every frame.
std::string SlabDescription() {
  const std::string frame = "{\"head\":{\"pose\":" + PoseJson(k_slabHead) + "},\"right\":{\"pose\":" +
                            PoseJson(k_away) + "}}";
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                     std::to_string(k_eyeSize) + "],\"frames\":[" + frame;
  for (int i = 0; i < 8; ++i) text += "," + frame;
  return text + "]}";
}

Json::Value Vec(const glm::vec3& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 3; ++i) list.append(v[i]);
  return list;
}
Json::Value Mat(const glm::mat4& m) {
  Json::Value list(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) list.append(m[c][r]);
  return list;
}
Json::Value Numbers(const TestSupport::Pose12& pose) {
  Json::Value list(Json::arrayValue);
  for (float f : pose) list.append(f);
  return list;
}

Json::Value Model(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("cutplanepicture_model.py", command, request);
}

std::uint16_t Sample(int x, int y, int z) {
  const int dx = x - 44, dy = y - 20, dz = z - 36;
  const int ball = dx * dx + dy * dy + dz * dz < 144 ? 15000 : 0;
  return static_cast<std::uint16_t>(150 * x + 90 * y + 40 * z + ball);
}

// The eye's target encodes sRGB.
int Encoded(float byte) {
  const double linear = byte / 255.0;
  const double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(s * 255.0));
}

class CutPlanePictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
    settings.SetBool("forceIsotropicity", true);
    settings.SetBool("useSlabClippingR", false);
    settings.SetBool("showPatchR", false);
    settings.SetBool("snapToAxis", false);
    settings.SetBool("showAllPlanes", false);
    settings.SetFloat("cutplaneAngleOffset", 0.0f);
    // The caster reads the nearest voxel of the one root brick.
    settings.SetInt("fallbackVideoMemoryMB", 64);
    settings.SetInt("maxLevel", 0);
    settings.SetFloat("blockStop", 1.0f);
    settings.SetBool("interpolateVoxels", false);
    settings.SetBool("distanceFade", false);
    settings.SetBool("useColorBlindMode", false);
  }

  VoxelProject* OpenProject() {
    const fs::path path = ConvertedVolume::WriteVolume(dir / "pictureproject", k_voxelSize, Sample);
    for (const auto& entry : fs::recursive_directory_iterator(path))
      if (entry.path().extension() == ".vxg") vxg = entry.path().string();
    EXPECT_FALSE(vxg.empty());

    VoxelProject* project = PictureProject::Open(harness->GetCore(), path);
    if (!PictureProject::Place(project, WorldOf(k_roomCentre), k_axis, k_angle, k_scale)) return nullptr;
    ITransformation* placement = project->GetTransformation();
    EXPECT_NE(placement->GetVoxelScale(), glm::vec3(1.0f)) << "the voxel scale evens the voxel size out";

    RenderSchemes* schemes = project->GetRenderSchemes();
    schemes->SetCurrentPalette(0);
    RenderSchemes::Render* render = schemes->GetCurrentRender();
    EXPECT_NE(render, nullptr);
    if (render == nullptr) return nullptr;
    render->EnableOption("COLORRGB", false, false);
    for (const char* option : {"JITTER", "ROI", "ZMAP"}) render->EnableOption(option, false, false);
    render->EnableOption("MAXPROJECTION", true, true);
    render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, k_window / 65535.0f);
    render->GetVec2Uniform("Threshold")->value = glm::vec2(0.0f, 1.0f);
    camera.SetFieldOfView(60.0f, 1.0f);
    camera.SetClipPlanes(0.01f, 100.0f);
    camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    camera.SetEye(WorldOf(k_roomCentre + glm::vec3(0.55f, 0.1f, 0.25f)));
    camera.LookAt(WorldOf(k_roomCentre));
    camera.Update();
    project->GetOctree()->SetUseFakeHeadPosition(true);
    project->GetOctree()->SetFakeHeadPosition(camera.GetEye());
    return project;
  }

  // The volume pass from the test's camera, drawn until two rounds in a row
  // miss no brick. The project's geometry (the outline the tool's frame
  // drew) is left out: it is what the eyes are checked for.
  std::vector<std::uint8_t> Picture(VoxelProject* project, const std::string& name) {
    if (GeometryRenderer* front = project->GetGrFront()) front->Clear(true);
    OctreeDriver* octree = project->GetOctree();
    std::vector<std::uint8_t> picture;
    int quiet = 0;
    for (int i = 0; i < 600 && quiet < 2; ++i) {
      TestSupport::GlDepthTarget target(k_picture);
      EXPECT_TRUE(target.Complete());
      target.BindCleared();
      project->OnNonUIRender(static_cast<int>(target.DepthTexture()), false, &camera);
      picture = target.ReadAndUnbind();
      octree->Update();
      quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
    }
    EXPECT_EQ(quiet, 2) << "the view never settled";
    TestSupport::WriteFileBytes(dir / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    if (const char* folder = std::getenv("VOXMIRA_CUTPLANE_PICTURES_DIR"))
      TestSupport::WriteFileBytes(fs::path(folder) / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    return picture;
  }

  Json::Value Hand() const {
    Json::Value request(Json::objectValue);
    request["tracking"] = Numbers(CutPose());
    request["family"] = "vive";
    request["world"]["angle"] = k_worldAngle;
    request["world"]["translation"] = Vec(k_worldShift);
    request["placement"]["position"] = Vec(WorldOf(k_roomCentre));
    request["placement"]["axis"] = Vec(k_axis);
    request["placement"]["angle"] = k_angle;
    request["placement"]["scale"] = k_scale;
    request["voxelSize"] = Vec(k_voxelSize);
    request["dims"] = Vec(glm::vec3(static_cast<float>(k_side)));
    request["isotropic"] = true;
    request["right"] = true;
    return request;
  }

  // The caster's verdict on a picture of the volume pass.
  std::string Cast(const std::string& name, const Json::Value& hand, const Json::Value& planes) {
    Json::Value c(Json::objectValue);
    c["size"] = k_picture;
    c["fov"] = 60;
    c["near"] = camera.GetNearPlane();
    c["far"] = camera.GetFarPlane();
    c["mode"] = "mip";
    c["window"] = k_window;
    c["depth"] = 1;
    c["tolerance"] = 2;
    c["volume"] = vxg;
    c["threshold"].append(0);
    c["threshold"].append(1);
    c["box"] = hand["boxMax"];
    c["model"] = hand["model"];
    c["planes"] = planes;
    c["view"] = Mat(camera.GetView());
    TestSupport::WriteFileBytes(dir / (name + ".json"), TestSupport::CompactJson(c));
    std::string output;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                        "/../../foundation/voxels/scripts/ray_caster.py") +
                                " " + TestSupport::ShellQuote((dir / (name + ".json")).string()) + " " +
                                TestSupport::ShellQuote((dir / (name + ".rgba")).string()) + " 2>&1",
                            &output);
    return output;
  }

  // The harness with the cut plane tool in the right hand, the room turned
  // and the project open; one frame run.
  VoxelProject* Start(const std::string& description = Description()) {
    ToolHarness::Options options;
    options.description = description;
    harness = std::make_unique<ToolHarness>(options);
    EXPECT_TRUE(harness->Started()) << harness->Failure();
    if (!harness->Started()) return nullptr;
    VF::VRWorldTransform* world = harness->GetCore().GetVRWorldTransform();
    world->StopAnimation();
    world->SetRotation(k_worldAngle);
    world->SetTranslation(k_worldShift);
    VoxelProject* project = OpenProject();
    if (project == nullptr) return nullptr;
    DrawGeometryBeforeTools(project);
    Frame(project);
    tool = harness->GetToolchain().SetRightTool("CutplaneTool");
    EXPECT_NE(tool, nullptr);
    if (tool == nullptr) return nullptr;
    return project;
  }

  // The frame away, the three at the cut pose and the release.
  void Cut(VoxelProject* project) {
    for (int i = 0; i < 5; ++i) Frame(project);
    CutPlane* cut = tool->GetComponent<CutPlane>();
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(cut->pressing) << "the release did not end the cut";
  }

  std::shared_ptr<Tool> tool;
  VF::Camera camera;
  std::string vxg;
};

TEST_F(CutPlanePictureTest, AfterTheCutTheVolumeIsTheCastersWithThePlaneAndChangesOnlyOnTheClippedSide) {
  VoxelProject* project = Start();
  ASSERT_NE(project, nullptr);
  const std::vector<std::uint8_t> uncut = Picture(project, "uncut");
  const std::string before = Cast("uncut", Model("hand", Hand()), Json::Value(Json::arrayValue));
  EXPECT_EQ(before.rfind("ok", 0), 0u) << "before the cut: " << before;

  Cut(project);
  Frame(project);
  const Json::Value hand = Model("hand", Hand());
  const std::vector<glm::vec4> slots = project->GetOctree()->GetCutPlaneList();
  ASSERT_EQ(slots.size(), 10u);
  ASSERT_EQ(project->GetOctree()->GetCutplaneIndex(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(slots[0][i], hand["plane"][i].asFloat(), 1e-4f) << "plane " << i;
  for (int s = 1; s < 10; ++s) EXPECT_EQ(slots[s], glm::vec4(0.0f)) << "slot " << s;

  const std::vector<std::uint8_t> cutPicture = Picture(project, "cut");
  Json::Value planes(Json::arrayValue);
  planes.append(hand["plane"]);
  const std::string after = Cast("cut", hand, planes);
  EXPECT_EQ(after.rfind("ok", 0), 0u) << "after the cut: " << after;

  Json::Value sides(Json::objectValue);
  sides["size"] = k_picture;
  sides["fov"] = 60;
  sides["near"] = camera.GetNearPlane();
  sides["far"] = camera.GetFarPlane();
  sides["view"] = Mat(camera.GetView());
  sides["model"] = hand["model"];
  sides["boxMin"] = hand["boxMin"];
  sides["boxMax"] = hand["boxMax"];
  sides["plane"] = hand["plane"];
  sides["cut"] = (dir / "cut.rgba").string();
  sides["uncut"] = (dir / "uncut.rgba").string();
  sides["tolerance"] = 2;
  // One voxel along x, y: rays grazing the plane may hold one more sample.
  sides["margin"] = 0.5;
  const Json::Value changed = Model("sides", sides);
  EXPECT_EQ(changed["differingOutside"].asInt(), 0) << "first at row, column " << changed["worst"];
  EXPECT_GT(changed["differing"].asInt(), k_picture * k_picture / 20) << "the cut hardly changed the picture";
  EXPECT_LT(changed["touched"].asInt(), k_picture * k_picture) << "every ray reaches the clipped side: a weak case";
}

// The head slab switched on from the cut plane panel's box: the next frame
// sets the two planes numpy finds from the scripted head pose (the last eye
// drawn, the room, the placement and the hand's width) in the driver's first
// two slots, and the volume pass then draws only the voxels between them,
// as the numpy caster with the two planes draws it; the caster without them
// draws a different picture.
TEST_F(CutPlanePictureTest, TheHeadSlabFromThePanelDrawsOnlyTheVoxelsBetweenNumpysTwoPlanes) {
  settings.SetFloat("slabWidthR", k_slabWidth);
  VoxelProject* project = Start(SlabDescription());
  ASSERT_NE(project, nullptr);
  HeadSlabManager* slab = project->GetSlabManager();
  ASSERT_NE(slab, nullptr);
  EXPECT_FALSE(slab->GetEnabled());
  Frame(project);
  EXPECT_FALSE(project->IsSlab()) << "a slab before the box was ticked";

  auto* menu = dynamic_cast<CutPlaneToolMenuHandler*>(tool->GetComponent<ToolMenuHandler>());
  ASSERT_NE(menu, nullptr);
  VF::BasicEvents::GUIAction tick;
  tick.action = "head_slab";
  tick.checked = true;
  tick.inProgress = false;
  menu->OnMenuEvent(tick);
  EXPECT_TRUE(slab->GetEnabled());
  EXPECT_TRUE(slab->GetRightHand()) << "the panel of the right hand's tool";
  Frame(project);
  Frame(project);
  ASSERT_TRUE(project->IsSlab());

  Json::Value extra(Json::objectValue);
  const Json::Value hand = Hand();
  for (const char* key : {"placement", "voxelSize", "dims", "isotropic"}) extra[key] = hand[key];
  extra["width"] = k_slabWidth;
  std::string members = TestSupport::CompactJson(extra);
  members = members.substr(1, members.size() - 2);
  const Json::Value expected =
      Model("headslab", TestSupport::ParseJson(harness->OracleRequest(k_slabHead, k_away, members)));
  const std::vector<glm::vec4> slots = project->GetOctree()->GetCutPlaneList();
  ASSERT_EQ(slots.size(), 10u);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(slots[static_cast<std::size_t>(p)][i], expected["planes"][p][i].asFloat(), 1e-4f)
          << "plane " << p << ", component " << i;
  for (std::size_t s = 2; s < slots.size(); ++s) EXPECT_EQ(slots[s], glm::vec4(0.0f)) << "slot " << s;

  Picture(project, "slab");
  const Json::Value placed = Model("hand", Hand());
  const std::string between = Cast("slab", placed, expected["planes"]);
  EXPECT_EQ(between.rfind("ok", 0), 0u) << "with the two planes: " << between;
  const std::string whole = Cast("slab", placed, Json::Value(Json::arrayValue));
  EXPECT_NE(whole.rfind("ok", 0), 0u) << "the slab cut nothing the caster sees";
}

TEST_F(CutPlanePictureTest, TheOutlineGlowsInTheSlotsColourAtNumpysDashes) {
  VoxelProject* project = Start();
  ASSERT_NE(project, nullptr);
  Cut(project);
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);
  const Json::Value hand = Model("hand", Hand());
  CutPlaneManager* colours = project->GetCutPlaneManager();
  ASSERT_NE(colours, nullptr);
  const glm::vec4 colour = colours->GetColor(0);

  Json::Value extra(Json::objectValue);
  extra["plane"] = hand["plane"];
  extra["boxMin"] = hand["boxMin"];
  extra["boxMax"] = hand["boxMax"];
  extra["model"] = hand["model"];
  std::string members = TestSupport::CompactJson(extra);
  members = members.substr(1, members.size() - 2);
  const Json::Value request = TestSupport::ParseJson(harness->OracleRequest(k_head, k_away, members));
  const Json::Value outline = Model("outline", request);
  ASSERT_GE(outline["points"].size(), 3u);
  ASSERT_GE(outline["dashCount"].asInt(), 8) << "too few dashes to tell dashes from gaps";
  const glm::ivec3 want(Encoded(std::floor(colour.x)), Encoded(std::floor(colour.y)), Encoded(std::floor(colour.z)));
  for (int eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const TestSupport::ToolFrame::Eye& picture = frame.eyes[static_cast<std::size_t>(eye)];
    int seen = 0;
    for (const Json::Value& p : outline["eyes"][eye]["dashes"]) {
      const double px = p[0].asDouble(), py = p[1].asDouble();
      if (px < 3 || py < 3 || px > k_eyeSize - 3 || py > k_eyeSize - 3) continue;
      ++seen;
      const Found f = Brightest(picture, px, py, 2);
      EXPECT_TRUE(f.lit) << "no dash at " << px << ", " << py << ": " << Text(f);
      if (!f.lit) continue;
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(f.colour[c], want[c], 10) << "channel " << c << " of " << Text(f) << " near " << px << ", " << py;
    }
    EXPECT_GE(seen, 6) << "the outline is mostly outside the eye";
    int gaps = 0;
    for (const Json::Value& p : outline["eyes"][eye]["gaps"]) {
      const double px = p[0].asDouble(), py = p[1].asDouble();
      if (px < 3 || py < 3 || px > k_eyeSize - 3 || py > k_eyeSize - 3) continue;
      ++gaps;
      const Found f = Brightest(picture, px, py, 1);
      EXPECT_FALSE(f.lit) << "a gap lit at " << px << ", " << py << ": " << Text(f);
    }
    EXPECT_GE(gaps, 3) << "too few gaps in sight";
  }
}

}  // namespace
