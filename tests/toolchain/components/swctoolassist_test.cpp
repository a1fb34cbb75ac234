// Assisted skeleton tracing in a started application over a converted 64³
// UINT16 project holding a bright tube of radius 3 voxels along the data
// y axis, placed turned in a turned room, the controller held across the
// tube: the patch read back against numpy's slice of the caster model
// (scripts/cutplanepicture_model.py over the same frame), its three
// corners, both frame buffer bindings as they were, the snapped position
// on the tube's axis and the radius near the tube's, the node a press
// places, the wheel's radius back once assisted tracing is off; the
// read-back of each channel value; a patch buffer of another size and
// patch sizes of no positive number refused with one warning; a project
// without the slice render; a thousand random events and frames (channel
// values, patch sizes, poses that are no number, presses, the grip, mode
// changes), each batch in a child bounded in time and memory (under
// AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/applicationgltest.h"
#include "support/fuzzchildruns.h"
#include "support/gldepthtarget.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/swcmanagerprobe.h"
#include "support/swctoollogicprobe.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/swctool/swctoolassist.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/slicedvolume.h"
#include "toolchain/tool.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"

namespace {

namespace fs = std::filesystem;
using IController = VF::VR::IController;
using Probe = SWCToolLogicProbe;
using namespace PlacedProject;

const glm::vec3 k_voxelSize(1.0f);
constexpr float k_frame = 1.0f / 90.0f;
constexpr int k_patch = SWCPatch::k_size;
constexpr float k_window = 33000.0f;
// The tube: voxels whose centre lies within 3 of the line x = 6, z = -4
// (data coordinates, voxel centres at i - 31.5) along y.
constexpr float k_axisX = 6.0f;
constexpr float k_axisZ = -4.0f;
constexpr float k_tubeRadius = 3.0f;
constexpr float k_patchSize = 0.2f;

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 0.003f;
};

std::uint16_t Tube(int x, int y, int z) {
  const float dx = static_cast<float>(x) - 31.5f - k_axisX;
  const float dz = static_cast<float>(z) - 31.5f - k_axisZ;
  return dx * dx + dz * dz <= k_tubeRadius * k_tubeRadius ? 30000 : 0;
}

glm::vec3 Apply(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }
glm::vec3 Direction(const glm::mat4& m, const glm::vec3& d) { return glm::vec3(m * glm::vec4(d, 0.0f)); }

float AxisDistance(const glm::vec3& d) { return std::hypot(d.x - k_axisX, d.z - k_axisZ); }

class SWCToolAssistTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("swcCutR", false);
    m_settings.SetBool("lockRadiusR", false);
    m_settings.SetBool("cylinderPreviewSWC", false);
    m_settings.SetInt("assistedTracingCh.R", 0);
    m_settings.SetFloat("patchSizeR", k_patchSize);
    m_settings.SetInt("fallbackVideoMemoryMB", 64);
    m_settings.SetInt("maxLevel", 0);
    m_settings.SetFloat("blockStop", 1.0f);
    m_settings.SetBool("interpolateVoxels", false);
    m_settings.SetBool("distanceFade", false);
    m_settings.SetBool("useColorBlindMode", false);
    StartWithRightTool("SWCTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<SWCToolLogic>();
    scene = dynamic_cast<SWCToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(scene, nullptr);
    FixRoom();
  }

  // Opens the tube, places it, and draws the volume pass until no brick is
  // missing; maximum intensity over the grey palette with the test's window.
  VoxelProject* OpenPlaced() {
    const fs::path folder = PlacedProject::WriteVolume(m_dir / "main", k_voxelSize, Tube);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().extension() == ".vxg") m_vxg = entry.path().string();
    EXPECT_FALSE(m_vxg.empty()) << "no .vxg in " << folder;
    m_project = OpenAndSettle(folder.string(), [](VoxelProject&) { return true; });
    if (m_project == nullptr) return nullptr;
    PlaceProject(m_project, m_placement);
    FixRoom();
    SlicedVolume::Settle(*m_project, k_window, m_placement.position + glm::vec3(0.3f, -0.8f, 0.4f),
                         m_placement.position);
    if (HasFatalFailure()) return nullptr;
    manager = m_project->GetSWCManager();
    EXPECT_NE(manager, nullptr);
    return m_project;
  }

  // Data to room from the placement's numbers alone.
  glm::mat4 DataToRoom() const { return PlacementMatrix(m_placement); }

  // The controller held with its y axis along the tube and its patch
  // centre (h/2 ahead of the tip along -z, h half the patch size) at data
  // point `centre`; the pose's axes in data coordinates come back.
  glm::mat4 HoldPatchAt(const glm::vec3& centre) {
    const glm::vec3 along = glm::normalize(Direction(DataToRoom(), glm::vec3(0.0f, 1.0f, 0.0f)));
    glm::vec3 x = glm::normalize(glm::cross(along, glm::vec3(0.2f, 0.3f, 0.9f)));
    const glm::vec3 z = glm::cross(x, along);
    glm::mat4 room(1.0f);
    room[0] = glm::vec4(x, 0.0f);
    room[1] = glm::vec4(along, 0.0f);
    room[2] = glm::vec4(z, 0.0f);
    const glm::mat4 unturn = glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f));
    const glm::mat4 pose = unturn * room;
    const glm::mat4 toData = glm::inverse(DataToRoom());
    glm::mat4 frame = toData * room;
    frame[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    const float h = k_patchSize / 2.0f;
    const glm::vec3 tip = centre + (h / 2.0f) * glm::vec3(frame[2]);
    const glm::vec3 tipTracking = Apply(unturn, Apply(DataToRoom(), tip) - k_worldShift);
    m_controller->SetOrientation(pose);
    m_controller->SetPosition(tipTracking + 0.07f * glm::vec3(pose[2]));
    m_tip = tip;
    return frame;
  }

  void Step() { logic->Update(k_frame); }

  std::vector<std::uint8_t> ReadPatchRGBA() {
    VF::FBO& patch = Probe::PatchBuffer(*logic);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_patch) * k_patch * 4);
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    patch.BindRead();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, k_patch, k_patch, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    return pixels;
  }

  Json::Value ModelPatch(const glm::vec3& centre, const glm::mat4& frame, const std::vector<std::uint8_t>& pixels) {
    const fs::path picture = m_dir / "patch.rgba";
    TestSupport::WriteFileBytes(picture, std::string(pixels.begin(), pixels.end()));
    Json::Value request(Json::objectValue);
    request["placement"]["position"] = Vec(m_placement.position);
    request["placement"]["axis"] = Vec(m_placement.axis);
    request["placement"]["angle"] = m_placement.angle;
    request["placement"]["scale"] = m_placement.scale;
    request["voxelSize"] = Vec(k_voxelSize);
    request["dims"] = Vec(glm::vec3(static_cast<float>(k_side)));
    request["isotropic"] = false;
    request["picture"] = picture.string();
    request["size"] = k_patch;
    request["vxg"] = m_vxg;
    request["centre"] = Vec(centre);
    request["orientation"] = Columns(frame);
    request["patchSize"] = k_patchSize / 2.0f;
    request["tolerance"] = 2;
    request["planes"] = Json::Value(Json::arrayValue);
    request["window"].append(0.0);
    request["window"].append(k_window);
    request["threshold"].append(0.0);
    request["threshold"].append(1.0);
    request["gain"] = m_project->GetRenderSchemes()->GetCurrentRender()->GetFloatUniform("Contrast")->GetShaderValue();
    return TestSupport::RunScriptOracle("cutplanepicture_model.py", "patch", request);
  }

  Placement m_placement;
  std::string m_vxg;
  glm::vec3 m_tip{0.0f};
  SWCToolLogic* logic = nullptr;
  SWCToolScene* scene = nullptr;
  SWCManager* manager = nullptr;
};

// The patch held 2 voxels beside the tube's axis: the bytes read back are
// numpy's slice, the three corners are numpy's, the bindings are as they
// were, the node snaps onto the axis with about the tube's radius, a press
// stores it there, and with assisted tracing off the wheel's radius is back.
TEST_F(SWCToolAssistTest, ThePatchSnapsTheNodeOntoTheTubeWithItsRadius) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_settings.SetInt("assistedTracingCh.R", 1);
  scene->SetRadiusStep(4);
  const glm::vec3 centre(k_axisX + 2.0f, 5.0f, k_axisZ - 1.5f);
  const glm::mat4 frame = HoldPatchAt(centre);

  // Frame buffers of our own bound for drawing and reading: the frame
  // leaves them so.
  VF::FBO drawTarget(1), readTarget(1);
  ASSERT_EQ(drawTarget.Init(8, 8, false, false, true, false), 0);
  ASSERT_EQ(readTarget.Init(8, 8, false, false, true, false), 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawTarget.m_id);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readTarget.m_id);
  const std::shared_ptr<DataSliceRenderer> slices = m_project->GetDataSliceRenderer();
  ASSERT_NE(slices, nullptr);
  slices->ResetSlices();
  Step();
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  EXPECT_EQ(static_cast<GLuint>(draw), drawTarget.m_id);
  EXPECT_EQ(static_cast<GLuint>(read), readTarget.m_id);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  int width = 0, height = 0;
  Probe::PatchBuffer(*logic).GetSize(width, height);
  ASSERT_EQ(width, k_patch);
  ASSERT_EQ(height, k_patch);
  const Json::Value answer = ModelPatch(centre, frame, ReadPatchRGBA());
  EXPECT_GE(answer["share"].asDouble(), 0.99) << answer["verdict"].asString();
  EXPECT_GT(answer["lit"].asInt(), 1000) << "numpy's slice shows little of the tube: a weak case";
  ASSERT_EQ(slices->GetVertices().size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const SliceVertex& v = slices->GetVertices()[static_cast<std::size_t>(k)];
    const glm::vec3 want(answer["corners"][k][0].asFloat(), answer["corners"][k][1].asFloat(),
                         answer["corners"][k][2].asFloat());
    EXPECT_LT(glm::distance(glm::vec3(v.position[0], v.position[1], v.position[2]), want), 1e-4f) << "corner " << k;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(v.colour[c], 255) << "corner " << k;
  }
  ASSERT_EQ(slices->GetRecords().size(), 3u);
  EXPECT_EQ(slices->GetRecords().back().texture, Probe::PatchBuffer(*logic).m_colorTexture);

  const glm::vec3 snapped = Probe::SnappedPosition(*logic);
  EXPECT_LT(AxisDistance(snapped), 1.0f) << "snapped to (" << snapped.x << ", " << snapped.y << ", " << snapped.z
                                          << ")";
  // The snap stays in the patch's plane: the y of the tip.
  EXPECT_NEAR(glm::dot(snapped - m_tip, glm::normalize(glm::vec3(frame[1]))), 0.0f, 0.01f);
  const float tubeWorld = k_tubeRadius * m_placement.scale;
  const float radius = Probe::Radius(*logic);
  EXPECT_NEAR(radius, tubeWorld, 0.3f * tubeWorld);

  // The red sphere at the snapped position with that radius, and no blue
  // preview at the tip.
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  const auto countAt = [&](const glm::vec3& world, float size, const glm::ivec4& colour) {
    int n = 0;
    for (const GeometryVertex& v : renderer->GetVertices())
      if (glm::distance(v.position, world) < 1e-4f && std::abs(v.size - size) < 1e-6f &&
          glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]) == colour)
        ++n;
    return n;
  };
  renderer->Clear(false);
  Step();
  const glm::vec3 snappedWorld = RoomOf(m_placement, Probe::SnappedPosition(*logic));
  EXPECT_EQ(countAt(snappedWorld, Probe::Radius(*logic), glm::ivec4(255, 0, 0, 200)), 1);
  EXPECT_EQ(countAt(RoomOf(m_placement, m_tip), Probe::Radius(*logic), glm::ivec4(0, 0, 255, 200)), 0);

  // A press places the node at the snapped position with that radius.
  m_controller->SetButton(IController::Trigger, IController::k_pressed);
  logic->OnPress(m_controller, nullptr, IController::Trigger);
  m_controller->SetButton(IController::Trigger, 0);
  logic->OnUnpress(m_controller, nullptr, IController::Trigger);
  SWCP::Graph& graph = SWCManagerProbe(*manager).Graph();
  ASSERT_EQ(graph.vertices.size(), 1u);
  const glm::vec4 node = manager->GetVertex(0, true);
  const glm::vec3 at(node.y, node.z, node.w);
  EXPECT_LT(glm::distance(at, snapped), 0.05f);
  EXPECT_LT(AxisDistance(at), 1.0f);
  const glm::mat4 t = manager->GetTransform();
  const float swcScale = glm::length(glm::vec3(t * glm::vec4(glm::vec3(0.57735026f), 0.0f)));
  EXPECT_NEAR(graph.vertices[0].radius * m_placement.scale * swcScale, radius, 1e-4f * radius + 1e-7f);

  // In Segment the line from the current node ends at the snapped
  // position, not at the tip.
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::Segment);
  renderer->Clear(false);
  Step();
  const glm::vec3 lineEnd = RoomOf(m_placement, Probe::SnappedPosition(*logic));
  EXPECT_GE(countAt(lineEnd, 0.001f, glm::ivec4(0, 0, 255, 200)), 1);
  EXPECT_EQ(countAt(RoomOf(m_placement, m_tip), 0.001f, glm::ivec4(0, 0, 255, 200)), 0);

  // Off: the next frame takes the wheel's radius and the tip.
  m_settings.SetInt("assistedTracingCh.R", 0);
  Step();
  EXPECT_FLOAT_EQ(Probe::Radius(*logic), static_cast<float>(scene->GetRadiusValue()) * SWCToolLogic::k_radiusPerStep);
}

// While assisted tracing is on, the node nearest the patch centre is
// hovered, not the one nearest the tip: a node at the centre (0.025 in the
// room from the tip) is hovered only with assisted tracing on.
TEST_F(SWCToolAssistTest, TheHoverQueryStartsFromThePatchCentre) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const glm::vec3 centre(k_axisX + 2.0f, 5.0f, k_axisZ - 1.5f);
  glm::vec3 at = centre;
  manager->InsertPoint(at, 0.5f, 0);
  for (const int channel : {0, 1, 0}) {
    SCOPED_TRACE("assistedTracingCh " + std::to_string(channel));
    m_settings.SetInt("assistedTracingCh.R", channel);
    HoldPatchAt(centre);
    Step();
    Step();
    EXPECT_EQ(Probe::HoveredNode(*logic), channel != 0 ? 0 : -1);
    EXPECT_EQ(logic->GetMode(), channel != 0 ? SWCToolLogic::Hover : SWCToolLogic::Place);
  }
}

// Each channel value reads its channel of a patch whose four channels hold
// discs at four places: 1 to 4 red, green, blue, alpha; 0 is no read-back
// value here (the hand is off), 5, -1 and 2^31 - 1 read red. A texture of
// another size is not read.
TEST_F(SWCToolAssistTest, EachChannelValueReadsItsChannelAndOnly512x512IsRead) {
  const int centres[4][2] = {{100, 400}, {300, 200}, {60, 90}, {450, 470}};
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(k_patch) * k_patch * 4, 0);
  for (int y = 0; y < k_patch; ++y)
    for (int x = 0; x < k_patch; ++x)
      for (int c = 0; c < 4; ++c) {
        const int dx = x - centres[c][0], dy = y - centres[c][1];
        if (dx * dx + dy * dy < 400) rgba[(static_cast<std::size_t>(y) * k_patch + x) * 4 + c] = 200;
      }
  VF::FBO patch(1);
  ASSERT_EQ(patch.Init(k_patch, k_patch, false, true, true, false), 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  patch.m_colorTexture->Bind(0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, k_patch, k_patch, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  const struct {
    std::int32_t value;
    int channel;
  } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {-1, 0}, {std::numeric_limits<std::int32_t>::max(), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("assistedTracingCh " + std::to_string(c.value));
    SWCPatch::Result result;
    int width = 0, height = 0;
    ASSERT_TRUE(SWCPatch::ReadAndAnalyse(patch.m_colorTexture, c.value, result, width, height));
    EXPECT_EQ(result.cx, centres[c.channel][0]);
    EXPECT_EQ(result.cy, centres[c.channel][1]);
    EXPECT_NEAR(result.estimate, std::sqrt(380.0f), 1e-3f);
  }
  for (const int side : {256, 600}) {
    SCOPED_TRACE(side);
    VF::FBO other(1);
    ASSERT_EQ(other.Init(side, side, false, true, true, false), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    SWCPatch::Result result;
    int width = 0, height = 0;
    EXPECT_FALSE(SWCPatch::ReadAndAnalyse(other.m_colorTexture, 1, result, width, height));
    EXPECT_EQ(width, side);
    EXPECT_EQ(height, side);
  }
  SWCPatch::Result result;
  int width = -1, height = -1;
  EXPECT_FALSE(SWCPatch::ReadAndAnalyse(nullptr, 1, result, width, height));
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

// A patch buffer of another size than 512 x 512 (as a failed making leaves
// it): nothing is read past its end, the node snaps to the patch centre
// with no radius, presses place nothing, one warning for many frames.
TEST_F(SWCToolAssistTest, APatchBufferOfAnotherSizeGivesThePatchCentreAndNoRadius) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_settings.SetInt("assistedTracingCh.R", 1);
  VF::FBO& patch = Probe::PatchBuffer(*logic);
  ASSERT_EQ(patch.Init(200, 120, false, true, true, false), 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  Probe::MarkPatchBufferMade(*logic);
  const glm::vec3 centre(k_axisX + 2.0f, 5.0f, k_axisZ - 1.5f);
  HoldPatchAt(centre);
  TestSupport::LogCapture log;
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(log.Count("the assisted tracing patch is 200 x 120, not 512 x 512"), 1u) << log.Text();
  EXPECT_LT(glm::distance(Probe::SnappedPosition(*logic), centre), 1e-3f);
  EXPECT_FALSE(std::isfinite(Probe::Radius(*logic)));
  m_controller->SetButton(IController::Trigger, IController::k_pressed);
  logic->OnPress(m_controller, nullptr, IController::Trigger);
  EXPECT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 0u);
  EXPECT_EQ(logic->GetMode(), SWCToolLogic::Place);
}

// Patch sizes of 0, negative or no number turn the patch off for the
// frame: tip tracing with the wheel's radius, one warning per change of
// the value; a good size turns it back on.
TEST_F(SWCToolAssistTest, APatchSizeOfNoPositiveNumberTurnsThePatchOff) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_settings.SetInt("assistedTracingCh.R", 1);
  scene->SetRadiusStep(2);
  const float wheel = static_cast<float>(scene->GetRadiusValue()) * SWCToolLogic::k_radiusPerStep;
  HoldPatchAt(glm::vec3(k_axisX + 2.0f, 5.0f, k_axisZ - 1.5f));
  TestSupport::LogCapture log;
  const float sizes[] = {0.0f, 0.0f, -0.2f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  const std::shared_ptr<DataSliceRenderer> slices = m_project->GetDataSliceRenderer();
  for (const float s : sizes) {
    m_settings.SetFloat("patchSizeR", s);
    slices->ResetSlices();
    Step();
    Step();
    EXPECT_EQ(Probe::Radius(*logic), wheel) << s;
    EXPECT_TRUE(slices->GetVertices().empty()) << s;
  }
  EXPECT_EQ(log.Count("\"patchSizeR\" is"), 4u) << log.Text();
  m_settings.SetFloat("patchSizeR", k_patchSize);
  Step();
  EXPECT_EQ(slices->GetVertices().size(), 3u);
  EXPECT_NE(Probe::Radius(*logic), wheel);
}

// A project whose render list has no slice render (the scheme file's list
// cut to three renders before the opening): the driver refuses the slice,
// the node snaps to the patch centre and has no radius; the list is put
// back for the next case.
TEST_F(SWCToolAssistTest, WithoutTheSliceRenderTheNodeHasNoRadius) {
  std::vector<RenderSchemes::Render>& renders = GetSchemeRenders();
  ASSERT_GT(renders.size(), 3u);
  struct Restore {
    std::vector<RenderSchemes::Render>& list;
    std::vector<RenderSchemes::Render> kept;
    ~Restore() { list = kept; }
  } restore{renders, renders};
  renders.resize(3);
  ASSERT_NE(OpenPlaced(), nullptr);
  ASSERT_EQ(m_project->GetRenderSchemes()->GetRenderCount(), 3);
  m_settings.SetInt("assistedTracingCh.R", 7);
  const glm::vec3 centre(k_axisX + 2.0f, 5.0f, k_axisZ - 1.5f);
  HoldPatchAt(centre);
  TestSupport::LogCapture log;
  Step();
  EXPECT_TRUE(log.Has("No slice rendered")) << log.Text();
  EXPECT_LT(glm::distance(Probe::SnappedPosition(*logic), centre), 1e-3f);
  EXPECT_FALSE(std::isfinite(Probe::Radius(*logic)));
  m_controller->SetButton(IController::Trigger, IController::k_pressed);
  logic->OnPress(m_controller, nullptr, IController::Trigger);
  EXPECT_EQ(SWCManagerProbe(*manager).Graph().vertices.size(), 0u);
}

constexpr const char* k_batchVariable = "VOXMIRA_SWCASSIST_FUZZ_BATCH";
constexpr std::size_t k_actions = 1000;
constexpr std::size_t k_batches = 2;
constexpr unsigned k_seed = 236;
constexpr long k_peakKiB = 3L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(300);

// Random frames of an assisted hand: whatever the settings and the pose,
// nothing escapes, the frame buffer bindings stay, the slices come in
// threes, the radius is a positive number or none, and every node placed
// has a finite position and radius.
TEST_F(SWCToolAssistTest, RandomEventsAndFramesKeepTheToolSound) {
  const long batch = FuzzBatches::ChildBatch(k_batchVariable);
  if (batch < 0) {
    FuzzBatches::RunInChildren(k_batchVariable, k_batches, k_batchLimit, k_peakKiB,
                               [](std::size_t b) -> std::string { return "batch " + std::to_string(b); });
    return;
  }
  ASSERT_NE(OpenPlaced(), nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::int32_t channels[] = {0, 1, 2, 3, 4, 5, -1, std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min()};
  const float sizes[] = {k_patchSize, k_patchSize, 0.0f, -0.1f, nan, inf, 1e-30f, 50.0f, 0.001f};
  const SWCToolLogic::Mode modes[] = {SWCToolLogic::Place, SWCToolLogic::Segment, SWCToolLogic::Hover,
                                      SWCToolLogic::EditType, SWCToolLogic::Move};
  const std::shared_ptr<DataSliceRenderer> slices = m_project->GetDataSliceRenderer();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  const std::size_t per = k_actions / k_batches;
  for (std::size_t i = static_cast<std::size_t>(batch) * per; i < (static_cast<std::size_t>(batch) + 1) * per; ++i) {
    std::mt19937 random(k_seed * 100003u + static_cast<unsigned>(i));
    m_settings.SetInt("assistedTracingCh.R", channels[random() % std::size(channels)]);
    m_settings.SetFloat("patchSizeR", sizes[random() % std::size(sizes)]);
    std::uniform_real_distribution<float> across(-40.0f, 40.0f);
    HoldPatchAt(glm::vec3(across(random), across(random), across(random)));
    if (random() % 10 == 0) {
      glm::mat4 pose = m_controller->GetOrientation();
      pose[random() % 4][random() % 4] = random() % 2 ? nan : inf;
      m_controller->SetOrientation(pose);
    }
    const unsigned event = random() % 10;
    if (event < 3) {
      m_controller->SetButton(IController::Trigger, IController::k_pressed);
      logic->OnPress(m_controller, nullptr, IController::Trigger);
    } else if (event < 6) {
      m_controller->SetButton(IController::Trigger, 0);
      logic->OnUnpress(m_controller, nullptr, IController::Trigger);
    } else if (event == 6) {
      m_controller->SetButton(IController::Grip, random() % 2 ? IController::k_pressed : 0);
    } else if (event == 7) {
      logic->SetMode(modes[random() % std::size(modes)]);
    }
    slices->ResetSlices();
    renderer->Clear(false);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    logic->Update(random() % 20 == 0 ? nan : k_frame);
    GLint draw = -1, read = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    EXPECT_EQ(draw, 0) << "action " << i;
    EXPECT_EQ(read, 0) << "action " << i;
    EXPECT_EQ(slices->GetVertices().size() % 3, 0u) << "action " << i;
    const float radius = Probe::Radius(*logic);
    EXPECT_TRUE(std::isnan(radius) || (std::isfinite(radius) && radius >= 0.0f)) << "action " << i << ": " << radius;
    if (HasFailure()) return;
  }
  for (const SWCP::Vertex& v : SWCManagerProbe(*manager).Graph().vertices) {
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << v.x << " " << v.y << " " << v.z;
    EXPECT_TRUE(std::isfinite(v.radius)) << v.radius;
  }
}

}  // namespace
