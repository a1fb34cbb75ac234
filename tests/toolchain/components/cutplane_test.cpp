// The cut plane tool's hand in a started application, over converted 64³
// projects (voxel size (0.5, 0.5, 2), shown isotropic, so that the voxel
// scale is no identity) placed turned and scaled in a turned and moved
// room. Every expectation comes from scripts/cutplane_model.py, which
// works out the planes, blades, labels, outlines and stored widths in
// numpy from the numbers the test placed things with: the trigger held at
// scripted poses for every controller family (the selected slot, snapping,
// the raw data and orthogonal patches' anchor, both hands), a bound
// attached project's own plane, slabs, the angle offset's quarter turn,
// the lost release in head-set mode, poses and placements that are no
// numbers; the slab width wheel against config.xml (ElementTree); the
// outlines in the project's renderer against a port of the box
// intersection, the nearest face, the sort and the dashes; the blades and
// their hiding during key-frame capture; the slice label; the radial
// actions chosen through the radial menu; the peers' cut list and the
// key-frame refreshes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/support/countingswipe.h"
#include "toolchain/components/swipehandler.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"

namespace {

using IController = VF::VR::IController;
namespace S = RadialSection;
namespace fs = std::filesystem;
// Its own Vec and Number: they also write infinities and vectors of any
// length.
using PlacedProject::ChooseSection;
using PlacedProject::IconOf;
using PlacedProject::k_side;
using PlacedProject::k_worldAngle;
using PlacedProject::k_worldShift;
using PlacedProject::PlacedProjectTest;

const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();
constexpr int k_noDevice = -1;
constexpr int k_vive = 0;
constexpr int k_oculus = 1;
constexpr int k_windowsMR = 2;
constexpr int k_reverb = 3;
constexpr int k_otherDevice = 4;
constexpr int k_desktop = 5;
// Slanted orientations: no axis of any is an axis of the room.
const glm::mat4 k_poseA = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));
const glm::mat4 k_poseB = glm::rotate(glm::mat4(1.0f), 2.1f, glm::normalize(glm::vec3(-0.3f, 0.8f, 0.5f)));
const glm::mat4 k_poseC = glm::rotate(glm::mat4(1.0f), -1.2f, glm::normalize(glm::vec3(0.7f, -0.6f, 0.1f)));

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 0.01f;
};
// The attached project stands elsewhere, turned otherwise and larger.
const Placement k_attachedPlacement{{-0.3f, 1.2f, 0.9f}, {-0.6f, 0.2f, 0.4f}, 1.9f, 0.013f};

Json::Value Number(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0.0f ? "inf" : "-inf";
  return static_cast<double>(value);
}
template <int N>
Json::Value Vec(const glm::vec<N, float>& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < N; ++i) list.append(Number(v[i]));
  return list;
}
Json::Value Mat(const glm::mat4& m) {
  Json::Value list(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) list.append(Number(m[c][r]));
  return list;
}
Json::Value Planes(const std::vector<glm::vec4>& planes) {
  Json::Value list(Json::arrayValue);
  for (const glm::vec4& p : planes) list.append(Vec(p));
  return list;
}

fs::path ConfigFile() { return fs::path(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData)); }

class CutPlaneTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    // The voxel scale of (0.5, 0.5, 2) shown isotropic is (1.21, 1.21,
    // 0.30): object normals are then not the scene normals turned back.
    m_settings.SetBool("forceIsotropicity", true);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("primaryRadialMenuTouchpadMode", true);
    m_settings.SetBool("snapToAxis", false);
    m_settings.SetBool("showAllPlanes", false);
    // The scope keeps the names it is given: literals only.
    m_settings.SetBool("useSlabClippingR", false);
    m_settings.SetBool("useSlabClippingL", false);
    m_settings.SetBool("showPatchR", false);
    m_settings.SetBool("showPatchL", false);
    m_settings.SetFloat("slabWidthR", 3.0f);
    m_settings.SetFloat("slabWidthL", 3.0f);
    m_settings.SetFloat("slicePatchSizeR", 0.25f);
    m_settings.SetFloat("slicePatchSizeL", 0.25f);
    m_settings.SetFloat("cutplaneAngleOffset", 0.0f);
    StartWithRightTool("CutplaneTool");
    if (HasFatalFailure()) return;
    cut = m_tool->GetComponent<CutPlane>();
    scene = dynamic_cast<CutPlaneToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    radial = m_tool->GetComponent<RadialMenuComponent>();
    menu = dynamic_cast<CutPlaneToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    ASSERT_NE(cut, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(radial, nullptr);
    ASSERT_NE(menu, nullptr);
    FixRoom();
    m_controller->SetOrientation(k_poseA);
    m_controller->SetPosition(glm::vec3(0.1f, 0.8f, 1.2f));
  }

  void TearDown() override {
    if (m_core != nullptr) m_core->GetVRSelector()->SetVR(nullptr);
    ApplicationGlTest::TearDown();
  }

  // Opens the volume (with an attached one beside it when asked) and
  // places both.
  VoxelProject* OpenPlaced(const Placement& placement, bool withAttached = false,
                           const glm::vec3& voxelSize = k_voxelSize) {
    m_voxelSize = voxelSize;
    if (OpenVolumes(voxelSize, withAttached) == nullptr) return nullptr;
    // A few frames more: the voxel scale is applied by the project's update.
    for (int frame = 0; frame < 3; ++frame) Frame();
    EXPECT_EQ(m_core->GetCurrentProject(), m_project);
    m_placement = placement;
    PlaceProject(m_project, placement);
    if (withAttached) {
      m_attached = m_core->GetAttachedProject();
      PlaceProject(m_attached, k_attachedPlacement);
      m_attached->SetIsCurrent(false);
    }
    FixRoom();
    return m_project;
  }

  void SetFamily(int family) {
    if (family == k_noDevice) {
      m_core->GetVRSelector()->SetVR(nullptr);
    } else {
      m_core->GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(family, true));
    }
    m_family = family == k_noDevice ? k_otherDevice : family;
  }

  // ---- the model's request ----------------------------------------------
  Json::Value ProjectJson(const Placement& p) const {
    Json::Value out(Json::objectValue);
    out["placement"]["position"] = Vec(p.position);
    out["placement"]["axis"] = Vec(p.axis);
    out["placement"]["angle"] = p.angle;
    out["placement"]["scale"] = Number(p.scale);
    out["voxelSize"] = Vec(m_voxelSize);
    out["dims"] = Vec(glm::vec3(static_cast<float>(k_side)));
    out["isotropic"] = true;
    return out;
  }
  void BeginModel() {
    m_request = Json::Value(Json::objectValue);
    m_request["world"]["angle"] = k_worldAngle;
    m_request["world"]["translation"] = Vec(k_worldShift);
    m_request["projects"]["main"] = ProjectJson(m_placement);
    m_request["projects"]["attached"] = ProjectJson(k_attachedPlacement);
    m_request["cases"] = Json::Value(Json::arrayValue);
  }
  Json::Value& AddCase(const std::string& name, const std::string& kind) {
    Json::Value c(Json::objectValue);
    c["name"] = name;
    c["kind"] = kind;
    return m_request["cases"].append(c);
  }
  // Runs the model over the cases added since BeginModel; the verdicts.
  Json::Value ExpectModelAgrees() {
    const Json::Value answer = TestSupport::RunScriptOracle("cutplane_model.py", "", m_request);
    const Json::Value& verdicts = answer["verdicts"];
    EXPECT_EQ(verdicts.size(), m_request["cases"].size()) << answer;
    for (const Json::Value& v : verdicts) EXPECT_TRUE(v["ok"].asBool()) << v["name"].asString() << ": " << v["why"];
    return verdicts;
  }

  Json::Value ControllerJson() const {
    Json::Value c(Json::objectValue);
    c["pose"] = Mat(m_controller->GetOrientation());
    c["position"] = Vec(m_controller->GetPosition());
    c["family"] = m_family;
    c["right"] = m_controller->IsRightHand();
    return c;
  }
  std::string Hand(const char* stem) const { return std::string(stem) + (m_controller->IsRightHand() ? "R" : "L"); }

  VoxelProject* Current() const { return m_core->GetCurrentProject(); }
  std::vector<glm::vec4> Slots(VoxelProject* project) const { return project->GetOctree()->GetCutPlaneList(); }

  // The newest list the peers were given, null when none was sent.
  Json::Value LastSentCuts() const {
    const auto& items = m_core->GetMultiplayerClient()->GetSentItems();
    for (auto item = items.rbegin(); item != items.rend(); ++item)
      if (item->writer == "UpdateCutplanes") return TestSupport::ParseJson(item->value);
    return Json::Value();
  }

  // config.xml as it is now, for the model to read after the steps.
  std::string CopyOfConfig() {
    const fs::path copy = m_dir / ("config" + std::to_string(m_configCopies++) + ".xml");
    fs::copy_file(ConfigFile(), copy);
    return copy.string();
  }

  // The tool's own pulses (2.0 on axis 0, which OpenVR runs for 2000 us);
  // the radial menu pulses 1.0 when it opens and at a new section.
  std::size_t ToolPulses() const {
    std::size_t count = 0;
    for (const auto& pulse : m_controller->pulses) {
      if (pulse.strength == 2.0f && pulse.axis == 0) ++count;
      EXPECT_TRUE(pulse.strength == 2.0f || pulse.strength == RadialMenuComponent::k_pulse) << pulse.strength;
    }
    return count;
  }

  void PressTrigger() {
    m_controller->SetButton(IController::Trigger, IController::k_pressed);
    EXPECT_TRUE(cut->OnPress(m_controller, nullptr, IController::Trigger));
  }
  void ReleaseTrigger() {
    m_controller->SetButton(IController::Trigger, 0);
    EXPECT_TRUE(cut->OnUnpress(m_controller, nullptr, IController::Trigger));
  }

  // One frame with the trigger as it is, recorded as a "cut" case with the
  // slots before and after.
  Json::Value& CutFrame(const std::string& name) {
    VoxelProject* project = Current();
    const std::vector<glm::vec4> before = Slots(project);
    const std::vector<glm::vec4> attachedBefore = m_attached != nullptr ? Slots(m_attached) : before;
    m_core->GetMultiplayerClient()->ClearSentItems();
    cut->Update(0.016f);
    Json::Value& c = AddCase(name, "cut");
    c["controller"] = ControllerJson();
    c["angle"] = Number(ConfigManager::GetFloatVariable("cutplaneAngleOffset"));
    c["snap"] = cut->snapToAxis;
    c["slab"] = ConfigManager::GetBoolVariable(Hand("useSlabClipping").c_str());
    c["slabWidth"] = Number(ConfigManager::GetFloatVariable(Hand("slabWidth").c_str()));
    c["showPatch"] = ConfigManager::GetBoolVariable(Hand("showPatch").c_str());
    c["patchSize"] = Number(ConfigManager::GetFloatVariable(Hand("slicePatchSize").c_str()));
    c["ortho"] = project->GetOctree()->GetIsOrthogonalPatchesEnabled();
    c["bound"] = m_core->HasBoundProject();
    c["project"] = project == m_attached ? "attached" : "main";
    Json::Value& got = c["got"];
    got["point"] = Vec(cut->planePoint);
    got["normal"] = Vec(cut->planeNormal);
    got["before"] = Planes(before);
    got["list"] = Planes(Slots(project));
    got["selected"] = project->GetOctree()->GetCutplaneIndex();
    got["sent"] = LastSentCuts();
    if (m_attached != nullptr && project != m_attached) {
      got["attached"] = Planes(Slots(m_attached));
      got["attachedBefore"] = Planes(attachedBefore);
      got["attachedSelected"] = m_attached->GetOctree()->GetCutplaneIndex();
    }
    return c;
  }

  // Holds the controller so that the anchor of the cut (no patch) lies at
  // object point `anchor` of the current project and the plane's object
  // normal along `normal`, twisted about it by `twist`; for the pointer
  // frame the raw pose is found back from it. Only for setting poses up:
  // the model works everything out again from the raw pose.
  void HoldAt(const glm::vec3& anchor, const glm::vec3& normal, float twist) {
    const ITransformation* t = Current()->GetTransformation();
    const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    const glm::vec3 sceneNormal =
        glm::normalize(glm::vec3(t->GetMatrix() * glm::vec4(glm::normalize(normal) / t->GetVoxelScale(), 0.0f)));
    const glm::vec3 tracking = glm::vec3(glm::inverse(world->ToWorld(glm::mat4(1.0f))) * glm::vec4(sceneNormal, 0.0f));
    // The frame's -y along the normal.
    const glm::vec3 y = -glm::normalize(tracking);
    const glm::vec3 helper = std::fabs(y.z) < 0.9f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 x = glm::normalize(glm::cross(y, helper));
    glm::mat4 frame(1.0f);
    frame[0] = glm::vec4(x, 0.0f);
    frame[1] = glm::vec4(y, 0.0f);
    frame[2] = glm::vec4(glm::cross(x, y), 0.0f);
    frame = frame * glm::rotate(glm::mat4(1.0f), twist, glm::vec3(0.0f, 1.0f, 0.0f));
    // The pointer frame is the raw pose times a fixed tilt: take it off.
    m_controller->SetOrientation(glm::mat4(1.0f));
    m_controller->SetPosition(glm::vec3(0.0f));
    const bool raw = m_family == k_oculus;
    const glm::mat4 tilt = raw ? glm::mat4(1.0f) : m_controller->GetPointerMatrix();
    const glm::mat4 pose = frame * glm::inverse(tilt);
    m_controller->SetOrientation(pose);
    const glm::vec3 offset = raw ? glm::vec3(0.0f) : m_controller->GetPointerPosition();
    const glm::vec3 scene = glm::vec3(t->GetModelMatrix() * glm::vec4(anchor, 1.0f));
    const glm::vec3 anchorTracking = world->InverseTransformPoint(scene);
    m_controller->SetPosition(anchorTracking + 0.07f * glm::vec3(frame[2]) - offset);
  }

  // The outline request of slots as the main project's manager colours
  // them.
  void InjectColours(VoxelProject* project, const std::vector<glm::vec4>& colours) {
    ProjectIO::DBAccessor database = project->GetProjectFile().GetDBAccessor();
    database.PutValue(database.ComposeKey("cutPlanesColorList"), colours);
    project->GetCutPlaneManager()->InjectDB(database);
  }
  static void WriteSlot(VoxelProject* project, int slot, const glm::vec4& plane) {
    project->GetOctree()->SelectCutplaneIndex(slot);
    project->GetOctree()->SetCutPlaneObject(plane, false);
  }
  static Json::Value RendererJson(const GeometryRenderer& renderer) {
    Json::Value out(Json::objectValue);
    out["vertices"] = Json::Value(Json::arrayValue);
    for (const GeometryVertex& v : renderer.GetVertices()) {
      Json::Value vertex = Vec(v.position);
      vertex.append(static_cast<double>(v.size));
      for (int i = 0; i < 4; ++i) vertex.append(static_cast<int>(v.colour[i]));
      out["vertices"].append(vertex);
    }
    out["lines"] = Json::Value(Json::arrayValue);
    for (std::uint32_t i : renderer.GetLineIndices()) out["lines"].append(i);
    return out;
  }

  CutPlane* cut = nullptr;
  CutPlaneToolScene* scene = nullptr;
  RadialMenuComponent* radial = nullptr;
  CutPlaneToolMenuHandler* menu = nullptr;
  VoxelProject* m_attached = nullptr;
  Placement m_placement;
  glm::vec3 m_voxelSize = k_voxelSize;
  int m_family = k_otherDevice;
  Json::Value m_request;
  struct SeenLabel {
    VF::TexturePtr texture;
    glm::ivec4 rectangle;
  };
  std::vector<SeenLabel> m_labels;
  int m_configCopies = 0;
};

// ---- plane cuts ---------------------------------------------------------------

// The trigger held: every frame writes (n, -n.q) into the selected slot
// and nothing else; the frame is the raw pose for the Oculus family and the
// pointer frame for every other; the raw data patch and the orthogonal
// patches move the anchor beside the controller, to the hand's side; the
// peers get the driver's list after each cut; the menu is asked to refresh.
// Letting go keeps the cut.
TEST_F(CutPlaneTest, TheHeldTriggerWritesTheModelsPlaneIntoTheSelectedSlot) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  EXPECT_NE(m_project->GetTransformation()->GetVoxelScale(), glm::vec3(1.0f));
  OctreeDriver* octree = m_project->GetOctree();
  CutPlaneManager* manager = m_project->GetCutPlaneManager();
  ASSERT_NE(manager, nullptr);
  struct Case {
    const char* name;
    int family;
    glm::mat4 pose;
    glm::vec3 position;
    float angle;
    bool snap;
    bool patch;
    bool ortho;
    bool right;
    int slot;
  };
  const Case cases[] = {
      {"Vive, pointer frame, slot 0", k_vive, k_poseA, {0.1f, 0.8f, 1.2f}, 0.0f, false, false, false, true, 0},
      {"Oculus, raw pose, slot 3", k_oculus, k_poseB, {0.25f, 0.95f, 1.0f}, 0.0f, false, false, false, true, 3},
      {"Windows MR, 35 degrees, slot 9", k_windowsMR, k_poseC, {0.3f, 1.0f, 1.15f}, 35.0f, false, false, false, true, 9},
      {"Reverb, -20 degrees, snapped, slot 4", k_reverb, k_poseA, {0.15f, 0.9f, 1.05f}, -20.0f, true, false, false,
       true, 4},
      {"Oculus, 60 degrees, snapped, slot 2", k_oculus, k_poseC, {0.2f, 0.85f, 1.1f}, 60.0f, true, false, false, true,
       2},
      {"no head set, the raw data patch, right hand", k_noDevice, k_poseC, {0.2f, 0.9f, 1.1f}, 10.0f, false, true,
       false, true, 5},
      {"desktop, orthogonal patches, right hand", k_desktop, k_poseA, {0.22f, 0.88f, 1.12f}, 0.0f, false, false, true,
       true, 6},
      {"Oculus, the raw data patch, left hand", k_oculus, k_poseB, {0.18f, 0.92f, 1.08f}, 25.0f, false, true, false,
       false, 7},
      {"Vive, orthogonal patches, left hand", k_vive, k_poseC, {0.21f, 0.93f, 1.13f}, -45.0f, false, false, true,
       false, 8},
  };
  BeginModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFamily(c.family);
    m_controller->SetRightHand(c.right);
    m_settings.SetFloat("cutplaneAngleOffset", c.angle);
    m_settings.SetBool(c.right ? "showPatchR" : "showPatchL", c.patch);
    m_settings.SetFloat(c.right ? "slicePatchSizeR" : "slicePatchSizeL", c.right ? 0.25f : 0.4f);
    octree->EnableOrthogonalPatches(c.ortho);
    cut->snapToAxis = c.snap;
    octree->SelectCutplaneIndex(c.slot);
    m_controller->SetOrientation(c.pose);
    m_controller->SetPosition(c.position);
    manager->SetRefreshFlags({false, false});
    PressTrigger();
    CutFrame(c.name);
    EXPECT_TRUE(cut->pressing);
    EXPECT_EQ(manager->GetRefreshFlags(), std::make_pair(true, true));
    // Moved a little with the trigger still held: the slot follows.
    m_controller->SetPosition(c.position + glm::vec3(0.01f, -0.02f, 0.015f));
    CutFrame(std::string(c.name) + ", moved");
    // Let go and moved on: the last cut stays.
    ReleaseTrigger();
    const std::vector<glm::vec4> kept = Slots(m_project);
    m_controller->SetPosition(c.position + glm::vec3(0.1f, 0.1f, 0.1f));
    cut->Update(0.016f);
    EXPECT_EQ(Slots(m_project), kept);
    EXPECT_FALSE(cut->pressing);
  }
  octree->EnableOrthogonalPatches(false);
  m_controller->SetRightHand(true);
  ExpectModelAgrees();
}

// The same pose in the Oculus family and in the others gives different
// planes: each family's row of the model holds only with its own frame.
TEST_F(CutPlaneTest, TheOculusFamilyCutsWithTheRawPoseAndTheOthersWithThePointer) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  BeginModel();
  std::vector<glm::vec4> planes;
  for (int family : {k_oculus, k_vive, k_windowsMR, k_reverb, k_otherDevice, k_desktop}) {
    SetFamily(family);
    m_controller->SetOrientation(k_poseB);
    m_controller->SetPosition(glm::vec3(0.2f, 0.9f, 1.1f));
    PressTrigger();
    CutFrame("family " + std::to_string(family));
    ReleaseTrigger();
    planes.push_back(Slots(m_project)[0]);
  }
  ExpectModelAgrees();
  EXPECT_NE(planes[0], planes[1]) << "the raw pose and the pointer frame cut alike";
  for (std::size_t i = 2; i < planes.size(); ++i) EXPECT_EQ(planes[i], planes[1]) << i;
}

// An attached project bound to the main one gets the plane worked out with
// its own placement, never snapped; one not bound keeps its slots.
TEST_F(CutPlaneTest, ABoundAttachedProjectGetsItsOwnUnsnappedPlane) {
  ASSERT_NE(OpenPlaced(Placement{}, true), nullptr);
  ASSERT_NE(m_attached, nullptr);
  BeginModel();
  for (bool snap : {false, true}) {
    for (bool bound : {true, false}) {
      SCOPED_TRACE(std::string(snap ? "snapped" : "free") + (bound ? ", bound" : ", not bound"));
      m_attached->SetIsBound(bound);
      ASSERT_EQ(m_core->HasBoundProject(), bound);
      cut->snapToAxis = snap;
      m_attached->GetOctree()->SelectCutplaneIndex(snap ? 2 : 1);
      m_controller->SetOrientation(snap ? k_poseC : k_poseA);
      m_controller->SetPosition(glm::vec3(0.1f, 0.95f, 1.0f + (snap ? 0.1f : 0.0f)));
      const std::vector<glm::vec4> before = Slots(m_attached);
      PressTrigger();
      CutFrame(std::string("plane, ") + (snap ? "snapped" : "free") + (bound ? ", bound" : ", not bound"));
      ReleaseTrigger();
      if (!bound) {
        EXPECT_EQ(Slots(m_attached), before);
      }
    }
  }
  // A slab goes to the attached project as the same two planes.
  m_attached->SetIsBound(true);
  m_settings.SetBool("useSlabClippingR", true);
  cut->snapToAxis = false;
  PressTrigger();
  CutFrame("slab, bound");
  ReleaseTrigger();
  ExpectModelAgrees();
}

// Slab clipping: slot 0 holds A through the plane point, slot 1 B the
// width further along the normal, facing each other; every other slot is
// cleared; their distance in the scene is sigma x width x |normal|. A
// plane cut after a slab starts from empty slots.
TEST_F(CutPlaneTest, ASlabHoldsTwoFacingPlanesTheWidthApart) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  struct Case {
    const char* name;
    float width;
    bool snap;
    float angle;
    glm::mat4 pose;
  };
  const Case cases[] = {
      {"3 units", 3.0f, false, 0.0f, k_poseA},
      {"7.5 units, turned 40 degrees", 7.5f, false, 40.0f, k_poseB},
      {"0.5 units, snapped", 0.5f, true, 0.0f, k_poseC},
      {"20 units, snapped, -70 degrees", 20.0f, true, -70.0f, k_poseA},
  };
  BeginModel();
  m_settings.SetBool("useSlabClippingR", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Other cuts first: the slab discards them.
    for (int slot : {2, 5, 9}) WriteSlot(m_project, slot, glm::vec4(0.0f, 0.0f, 1.0f, static_cast<float>(slot)));
    m_settings.SetFloat("slabWidthR", c.width);
    m_settings.SetFloat("cutplaneAngleOffset", c.angle);
    cut->snapToAxis = c.snap;
    m_controller->SetOrientation(c.pose);
    m_controller->SetPosition(glm::vec3(0.2f, 0.95f, 1.1f));
    PressTrigger();
    CutFrame(std::string("slab of ") + c.name);
    ReleaseTrigger();
    EXPECT_TRUE(m_project->IsSlab());
  }
  // A plane cut now: slots 0 and 1 of the slab are cleared first.
  m_settings.SetBool("useSlabClippingR", false);
  cut->snapToAxis = false;
  m_project->GetOctree()->SelectCutplaneIndex(4);
  PressTrigger();
  CutFrame("a plane cut after the slab")["afterSlab"] = true;
  ReleaseTrigger();
  EXPECT_FALSE(m_project->IsSlab());
  ExpectModelAgrees();
}

// An angle offset of 90 turns the plane a quarter turn about the
// controller's x axis, in either frame.
TEST_F(CutPlaneTest, AnAngleOffsetOf90TurnsThePlaneAQuarterTurnAboutTheControllersX) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  BeginModel();
  for (int family : {k_oculus, k_vive}) {
    for (const glm::mat4& pose : {k_poseA, k_poseC}) {
      SetFamily(family);
      m_controller->SetOrientation(pose);
      m_controller->SetPosition(glm::vec3(0.2f, 0.9f, 1.1f));
      glm::vec4 planes[2];
      for (int i = 0; i < 2; ++i) {
        m_settings.SetFloat("cutplaneAngleOffset", i == 0 ? 0.0f : 90.0f);
        PressTrigger();
        cut->Update(0.016f);
        ReleaseTrigger();
        planes[i] = Slots(m_project)[static_cast<std::size_t>(m_project->GetOctree()->GetCutplaneIndex())];
      }
      Json::Value& c = AddCase("family " + std::to_string(family), "quarter");
      c["controller"] = ControllerJson();
      c["got"]["plane0"] = Vec(planes[0]);
      c["got"]["plane90"] = Vec(planes[1]);
    }
  }
  ExpectModelAgrees();
}

// In a head-set mode a trigger found not pressed while cutting ends the cut
// that frame (no plane written, nor on the frames after); on the desktop,
// or with the trigger still down, cutting goes on.
TEST_F(CutPlaneTest, ALostReleaseInHeadSetModeEndsCuttingOnTheNextFrame) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  VRSelector* selector = m_core->GetVRSelector();
  const std::int32_t state = selector->GetCurrentState();
  struct Case {
    const char* name;
    std::int32_t selectorState;
    std::int32_t trigger;
    bool cuts;
  };
  const Case cases[] = {
      {"head set, trigger up", 2, 0, false},
      {"head set mirrored, trigger only touched", 3, IController::k_touched, false},
      {"head set, trigger pressed", 2, IController::k_pressed, true},
      {"head set, trigger pressed and touched", 2, IController::k_pressed | IController::k_touched, true},
      {"desktop, trigger up", 0, 0, true},
      {"state 1, trigger up", 1, 0, true},
  };
  BeginModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_project->ResetCutPlaneObject();
    m_controller->SetOrientation(k_poseA);
    m_controller->SetPosition(glm::vec3(0.2f, 0.9f, 1.1f));
    PressTrigger();
    m_controller->SetButton(IController::Trigger, c.trigger);
    selector->SetState(c.selectorState);
    CutFrame(c.name)["expectWritten"] = c.cuts;
    EXPECT_EQ(cut->pressing, c.cuts);
    const bool written = Slots(m_project).size() == 10u && Slots(m_project)[0] != glm::vec4(0.0f);
    EXPECT_EQ(written, c.cuts);
    if (!c.cuts) {
      // The trigger down again without a new press: still no cut.
      m_project->ResetCutPlaneObject();
      m_controller->SetButton(IController::Trigger, IController::k_pressed);
      cut->Update(0.016f);
      const std::vector<glm::vec4> after = Slots(m_project);
      EXPECT_TRUE(after.empty() || after[0] == glm::vec4(0.0f));
    }
    ReleaseTrigger();
    selector->SetState(state);
  }
  ExpectModelAgrees();
}

// A pose that is no number writes no plane, draws no blades and warns
// once; a placement of scale 0 or NaN makes every plane a non-number: no
// plane either. A tracked pose afterwards cuts again.
TEST_F(CutPlaneTest, PosesAndPlacementsThatAreNoNumbersWriteNoPlane) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  glm::mat4 nanPose = k_poseA;
  nanPose[1][2] = k_nan;
  glm::mat4 infPose = k_poseB;
  infPose[0][0] = k_inf;
  struct Case {
    const char* name;
    glm::mat4 pose;
    glm::vec3 position;
    float angle;
    float scale;
    bool slab;
  };
  const Case cases[] = {
      {"position NaN", k_poseA, {k_nan, 0.9f, 1.1f}, 0.0f, 0.01f, false},
      {"position infinite", k_poseA, {0.2f, k_inf, 1.1f}, 0.0f, 0.01f, false},
      {"orientation NaN", nanPose, {0.2f, 0.9f, 1.1f}, 0.0f, 0.01f, false},
      {"orientation infinite, slab", infPose, {0.2f, 0.9f, 1.1f}, 0.0f, 0.01f, true},
      {"angle offset NaN", k_poseA, {0.2f, 0.9f, 1.1f}, k_nan, 0.01f, false},
      {"placement of scale 0", k_poseA, {0.2f, 0.9f, 1.1f}, 0.0f, 0.0f, false},
      {"placement of scale NaN, slab", k_poseA, {0.2f, 0.9f, 1.1f}, 0.0f, k_nan, true},
  };
  BeginModel();
  WriteSlot(m_project, 0, glm::vec4(0.0f, 1.0f, 0.0f, -3.0f));
  TestSupport::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement placement;
    placement.scale = c.scale;
    m_placement = placement;
    PlaceProject(m_project, placement);
    m_settings.SetFloat("cutplaneAngleOffset", c.angle);
    m_settings.SetBool("useSlabClippingR", c.slab);
    m_controller->SetOrientation(c.pose);
    m_controller->SetPosition(c.position);
    m_project->GetOctree()->SelectCutplaneIndex(0);
    const std::vector<glm::vec4> before = Slots(m_project);
    PressTrigger();
    for (int frame = 0; frame < 3; ++frame) {
      renderer->Clear(false);
      cut->Update(0.016f);
    }
    ReleaseTrigger();
    EXPECT_EQ(Slots(m_project), before);
    const bool posed = std::isfinite(c.position.x + c.position.y + c.position.z) && std::isfinite(c.angle) &&
                       std::isfinite(c.pose[0][0]) && std::isfinite(c.pose[1][2]);
    if (!posed) {
      EXPECT_TRUE(renderer->GetVertices().empty()) << "blades drawn for a pose that is no number";
    }
  }
  m_request["projects"]["main"] = ProjectJson(m_placement);
  EXPECT_EQ(log.Count("Cut plane tool: the controller's pose is not a number"), 1u) << log.Text();
  // Tracked again at a usable placement: the cut is made.
  m_placement = Placement{};
  PlaceProject(m_project, m_placement);
  m_request["projects"]["main"] = ProjectJson(m_placement);
  m_settings.SetFloat("cutplaneAngleOffset", 0.0f);
  m_settings.SetBool("useSlabClippingR", false);
  m_controller->SetOrientation(k_poseA);
  m_controller->SetPosition(glm::vec3(0.2f, 0.9f, 1.1f));
  PressTrigger();
  CutFrame("tracked again");
  ReleaseTrigger();
  ExpectModelAgrees();
}

// ---- the slab width wheel ---------------------------------------------------

// One notch up narrows the slab by one step, one down widens it; the wrap
// from 24 to 0 is one notch up and from 0 to 24 one down; the width is
// clamped to [smallest voxel size, 0.2 x the diagonal] and stored in
// config.xml; a notch that stays writes nothing and interrupts nothing.
// While cutting the slab is written again at the new width.
TEST_F(CutPlaneTest, TheWheelStepsTheSlabWidthInConfigXml) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  SwipeControlComponent* swipe = m_tool->GetComponent<SwipeControlComponent>();
  ASSERT_NE(swipe, nullptr);
  auto gesture = std::make_shared<CountingSwipe>(m_tool.get());
  swipe->activeHandler = gesture;
  struct Case {
    const char* name;
    int previous;
    int current;
    float width;
  };
  const Case cases[] = {
      {"24 to 0 narrows", 24, 0, 5.0f},
      {"0 to 24 widens", 0, 24, 5.0f},
      {"5 to 6 narrows", 5, 6, 10.0f},
      {"6 to 5 widens", 6, 5, 10.0f},
      {"23 to 24 narrows", 23, 24, 2.0f},
      {"1 to 0 widens", 1, 0, 2.0f},
      {"12 stays", 12, 12, 4.0f},
      {"0 stays", 0, 0, 4.0f},
      {"24 stays", 24, 24, 4.0f},
      {"narrowed below the smallest voxel", 3, 4, 0.6f},
      {"widened past a fifth of the diagonal", 4, 3, 27.1f},
      {"3 to 10 is one notch up", 3, 10, 6.0f},
  };
  BeginModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_settings.SetFloat("slabWidthR", c.width);
    ConfigManager::SaveConfig();
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(ConfigFile(), old);
    scene->previousWheelIndex = c.previous;
    scene->wheelIndex = c.current;
    const int interruptions = gesture->interruptions;
    cut->Update(0.016f);
    const bool changed = fs::last_write_time(ConfigFile()) != old;
    EXPECT_EQ(gesture->interruptions - interruptions, c.previous != c.current ? 1 : 0);
    Json::Value& w = AddCase(c.name, "wheel");
    w["previous"] = c.previous;
    w["current"] = c.current;
    w["width"] = c.width;
    w["changed"] = changed;
    w["file"] = CopyOfConfig();
    w["variable"] = "slabWidthR";
  }
  // Cutting a slab meanwhile: the slab follows the new width this frame.
  m_settings.SetBool("useSlabClippingR", true);
  m_settings.SetFloat("slabWidthR", 8.0f);
  PressTrigger();
  scene->previousWheelIndex = 0;
  scene->wheelIndex = 0;
  cut->Update(0.016f);
  scene->previousWheelIndex = 7;
  scene->wheelIndex = 8;
  Json::Value& slab = CutFrame("the slab while the wheel turns");
  ReleaseTrigger();
  const float narrowed = ConfigManager::GetFloatVariable("slabWidthR");
  EXPECT_LT(narrowed, 8.0f);
  slab["slabWidth"] = narrowed;
  scene->previousWheelIndex = 0;
  scene->wheelIndex = 0;
  swipe->activeHandler = nullptr;
  ExpectModelAgrees();
}

// ---- outlines ---------------------------------------------------------------

// The selected slot's outline in the project's renderer, against the port:
// the crossing of the box's edges (an edge's start is no crossing, so a
// plane through the minimum corner leaves that corner out), the nearest
// face for a plane that misses the box (snapped first without snap to
// axis, and only with d < 0), nothing for an empty slot, the points sorted
// about the first, dashed in 0.05 scene units; in the main project's
// colour of the slot, truncated.
TEST_F(CutPlaneTest, TheSelectedSlotsOutlineFollowsThePort) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  GeometryRenderer* front = m_project->GetGrFront();
  ASSERT_NE(front, nullptr);
  std::vector<glm::vec4> colours;
  for (int i = 0; i < 10; ++i)
    colours.emplace_back(10.9f + 20.0f * static_cast<float>(i), 250.5f - 11.0f * static_cast<float>(i), 33.99f, 255.0f);
  InjectColours(m_project, colours);
  const auto [low, high] = m_project->GetTransformation()->GetBoundingBox();
  ASSERT_EQ(low, glm::vec3(-16.0f, -16.0f, -64.0f));
  struct Case {
    const char* name;
    glm::vec4 plane;
    bool snap;
    int slot;
    bool drawn;
  };
  const Case cases[] = {
      {"oblique through the inside", {0.3f, 0.4f, -0.5f, 2.5f}, false, 0, true},
      // 0.5 x -16 - 0.375 x -16 - 0.0625 x -64 - 2 = 0: exactly through it.
      {"through the minimum corner", {0.5f, -0.375f, -0.0625f, -2.0f}, false, 1, true},
      {"the plane z = 10", {0.0f, 0.0f, 1.0f, -10.0f}, false, 2, true},
      {"steep, across the long side", {0.9f, -0.1f, 0.05f, -4.0f}, false, 3, true},
      {"missing the box, d < 0: the nearest face of the snapped normal", {0.2f, 0.1f, 1.0f, -100.0f}, false, 4, true},
      {"missing the box below, d < 0: the nearest face", {0.2f, 0.1f, -1.0f, -100.0f}, false, 5, true},
      {"missing the box below, d > 0: nothing", {0.0f, 0.3f, 1.0f, 100.0f}, false, 6, false},
      {"missing the box, d > 0, snap on: the nearest face", {0.0f, 0.3f, 1.0f, 100.0f}, true, 7, true},
      {"missing the box, d < 0, snap on", {-0.4f, 1.0f, 0.2f, -60.0f}, true, 8, true},
      {"an empty slot", {0.0f, 0.0f, 0.0f, 0.0f}, false, 9, false},
      {"an empty slot, snap on", {0.0f, 0.0f, 0.0f, 0.0f}, true, 9, false},
  };
  BeginModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_project->ResetCutPlaneObject();
    if (c.plane != glm::vec4(0.0f)) WriteSlot(m_project, c.slot, c.plane);
    m_project->GetOctree()->SelectCutplaneIndex(c.slot);
    cut->snapToAxis = c.snap;
    front->Clear(false);
    cut->Update(0.016f);
    Json::Value& o = AddCase(c.name, "outline");
    Json::Value slot(Json::objectValue);
    slot["plane"] = Vec(c.plane);
    slot["colour"] = Vec(colours[static_cast<std::size_t>(c.slot)]);
    o["slots"].append(slot);
    o["snap"] = c.snap;
    o["got"] = RendererJson(*front);
    EXPECT_EQ(front->GetVertices().empty(), !c.drawn);
    if (c.slot == 1) {
      for (const GeometryVertex& v : front->GetVertices())
        EXPECT_GT(glm::length(v.position - low), 1e-3f) << "the minimum corner is outlined";
    }
  }
  cut->snapToAxis = false;
  ExpectModelAgrees();
}

// With show all planes every slot is outlined each frame, in slot order,
// the empty ones with nothing; without it only the selected one.
TEST_F(CutPlaneTest, ShowAllOutlinesEveryUsedSlotInOrder) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  GeometryRenderer* front = m_project->GetGrFront();
  std::vector<glm::vec4> colours;
  for (int i = 0; i < 10; ++i) colours.emplace_back(25.0f * static_cast<float>(i), 100.0f, 200.0f - 7.5f * i, 255.0f);
  InjectColours(m_project, colours);
  std::vector<glm::vec4> planes;
  for (int i = 0; i < 10; ++i) {
    const float k = static_cast<float>(i);
    planes.emplace_back(0.1f * k - 0.4f, 0.3f, 1.0f, -50.0f + 11.0f * k);
  }
  struct Case {
    const char* name;
    std::vector<int> used;
    int selected;
    bool showAll;
  };
  const Case cases[] = {
      {"all ten slots", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, true},
      {"slots 0, 3 and 9, the empty 5 selected", {0, 3, 9}, 5, true},
      {"slots 0, 3 and 9, show all off, 5 selected", {0, 3, 9}, 5, false},
      {"slots 0, 3 and 9, show all off, 3 selected", {0, 3, 9}, 3, false},
  };
  BeginModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_project->ResetCutPlaneObject();
    for (int slot : c.used) WriteSlot(m_project, slot, planes[static_cast<std::size_t>(slot)]);
    m_project->GetOctree()->SelectCutplaneIndex(c.selected);
    cut->showAllPlanes = c.showAll;
    front->Clear(false);
    cut->Update(0.016f);
    Json::Value& o = AddCase(c.name, "outline");
    o["slots"] = Json::Value(Json::arrayValue);
    for (int slot : c.used) {
      if (!c.showAll && slot != c.selected) continue;
      Json::Value s(Json::objectValue);
      s["plane"] = Vec(planes[static_cast<std::size_t>(slot)]);
      s["colour"] = Vec(colours[static_cast<std::size_t>(slot)]);
      o["slots"].append(s);
    }
    o["got"] = RendererJson(*front);
  }
  cut->showAllPlanes = false;
  ExpectModelAgrees();
}

// The outline's colour is the main project's, also with the attached
// project current (whose box, cuts and renderer the outline uses).
TEST_F(CutPlaneTest, TheOutlineTakesTheMainProjectsColourWithTheAttachedCurrent) {
  ASSERT_NE(OpenPlaced(Placement{}, true), nullptr);
  std::vector<glm::vec4> mainColours(10, glm::vec4(201.7f, 12.2f, 99.9f, 254.6f));
  std::vector<glm::vec4> attachedColours(10, glm::vec4(5.0f, 6.0f, 7.0f, 255.0f));
  mainColours[2] = glm::vec4(17.5f, 180.25f, 3.75f, 128.9f);
  InjectColours(m_project, mainColours);
  InjectColours(m_attached, attachedColours);
  m_attached->SetIsCurrent(true);
  ASSERT_EQ(Current(), m_attached);
  const glm::vec4 plane(0.3f, -0.2f, 0.6f, 4.0f);
  WriteSlot(m_attached, 2, plane);
  GeometryRenderer* front = m_attached->GetGrFront();
  m_project->GetGrFront()->Clear(false);
  front->Clear(false);
  cut->Update(0.016f);
  BeginModel();
  Json::Value& o = AddCase("slot 2 of the attached project", "outline");
  o["project"] = "attached";
  Json::Value s(Json::objectValue);
  s["plane"] = Vec(plane);
  s["colour"] = Vec(mainColours[2]);
  o["slots"].append(s);
  o["got"] = RendererJson(*front);
  EXPECT_FALSE(front->GetVertices().empty());
  EXPECT_TRUE(m_project->GetGrFront()->GetVertices().empty());
  m_attached->SetIsCurrent(false);
  ExpectModelAgrees();
}

// ---- the blades and what capture hides ----------------------------------------

// The blades: three flagged billboards (flag 0) in the core's renderer with
// the blades texture, at the model's corners, for both hands, angle
// offsets and frames; another user's blades are drawn from their pose as
// given.
TEST_F(CutPlaneTest, TheBladesAreThreeFlaggedBillboardsAtTheModelsCorners) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  struct Case {
    const char* name;
    int family;
    bool right;
    float angle;
    glm::mat4 pose;
    int user;  // -2: through the update
  };
  const Case cases[] = {
      {"Oculus, right, 0 degrees", k_oculus, true, 0.0f, k_poseA, -2},
      {"Vive, right, 90 degrees", k_vive, true, 90.0f, k_poseB, -2},
      {"Oculus, left, -30 degrees", k_oculus, false, -30.0f, k_poseC, -2},
      {"Windows MR, left, 45 degrees", k_windowsMR, false, 45.0f, k_poseA, -2},
      {"another user's right hand", k_vive, true, 15.0f, k_poseB, 3},
      {"another user's left hand", k_vive, false, -60.0f, k_poseC, 0},
  };
  BeginModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFamily(c.family);
    m_controller->SetRightHand(c.right);
    m_settings.SetFloat("cutplaneAngleOffset", c.angle);
    m_controller->SetOrientation(c.pose);
    m_controller->SetPosition(glm::vec3(0.3f, 1.0f, 1.2f));
    renderer->Clear(false);
    const bool remote = c.user != -2;
    if (remote) {
      cut->DrawRemote(c.angle, c.pose, m_controller->GetPosition(), c.right, c.user);
    } else {
      cut->Update(0.016f);
    }
    ASSERT_EQ(renderer->GetVertices().size(), 3u);
    ASSERT_EQ(renderer->GetFlaggedBillboards().size(), 3u);
    Json::Value& b = AddCase(c.name, "blades");
    b["controller"] = ControllerJson();
    b["frame"] = remote ? "raw" : "controller";
    b["angle"] = c.angle;
    b["right"] = c.right;
    for (int i = 0; i < 3; ++i) {
      const GeometryVertex& v = renderer->GetVertices()[static_cast<std::size_t>(i)];
      b["got"].append(Vec(v.position));
      EXPECT_EQ(v.size, 0.0f);
      EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(0));
      const AlphaPlaneRecord& r = renderer->GetFlaggedBillboards()[static_cast<std::size_t>(i)];
      EXPECT_EQ(r.vertex, i);
      EXPECT_EQ(r.ignoreDepth, 0);
      EXPECT_EQ(r.texture, cut->bladesTexture);
      EXPECT_EQ(r.rectangle, glm::ivec4(1, 1, 0, 0));
    }
  }
  m_controller->SetRightHand(true);
  EXPECT_EQ(cut->bladesTexture, TextureManager::GetInstance().GetTexture("CutplaneBlades.pvr", false));
  ExpectModelAgrees();
}

// While key frames are captured the local blades and every outline are
// hidden and other users' blades stay; during a capture preview all are
// hidden.
TEST_F(CutPlaneTest, CaptureHidesTheLocalBladesAndOutlinesAndAPreviewHidesAll) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  GeometryRenderer* front = m_project->GetGrFront();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  WriteSlot(m_project, 0, glm::vec4(0.0f, 0.0f, 1.0f, -10.0f));
  m_project->GetOctree()->SelectCutplaneIndex(0);
  struct Case {
    const char* name;
    bool capturing;
    bool preview;
    bool local;
    bool remote;
    bool outlines;
  };
  const Case cases[] = {
      {"no capture", false, false, true, true, true},
      {"capturing", true, false, false, true, false},
      {"capture preview", false, true, false, false, false},
      {"capturing with a preview", true, true, false, false, false},
  };
  for (bool showAll : {false, true}) {
    cut->showAllPlanes = showAll;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (showAll ? ", show all" : ""));
      KeyFrameManagerProbe::SetCapturing(*keyFrames, c.capturing);
      KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, c.preview);
      renderer->Clear(false);
      front->Clear(false);
      cut->Update(0.016f);
      EXPECT_EQ(renderer->GetFlaggedBillboards().size(), c.local ? 3u : 0u);
      EXPECT_EQ(front->GetVertices().empty(), !c.outlines);
      renderer->Clear(false);
      cut->DrawRemote(0.0f, k_poseB, glm::vec3(0.1f, 1.0f, 1.0f), true, 2);
      EXPECT_EQ(renderer->GetFlaggedBillboards().size(), c.remote ? 3u : 0u);
      renderer->Clear(false);
      cut->DrawRemote(0.0f, k_poseB, glm::vec3(0.1f, 1.0f, 1.0f), false, -1);
      EXPECT_EQ(renderer->GetFlaggedBillboards().size(), c.local ? 3u : 0u);
    }
  }
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
  KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, false);
  cut->showAllPlanes = false;
}

// ---- the slice label ------------------------------------------------------------

// With snap to axis the label names the plane and the slice under the
// anchor: q[i] / v[i] + dims[i] / 2 rounded, clamped to 0 and dims[i]
// (not dims[i] - 1); it stands beside the tip, white, size 0.0015, as a
// billboard of the text's measured size.
TEST_F(CutPlaneTest, TheSliceLabelNamesThePlaneAndTheClampedSlice) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  LabelTextureFactory* labels = m_core->GetLabelTextureFactory();
  ASSERT_NE(labels, nullptr);
  struct Case {
    const char* name;
    int family;
    glm::vec3 anchor;
    glm::vec3 normal;
    float twist;
  };
  const Case cases[] = {
      {"XY Slice 17", k_otherDevice, {3.0f, -5.0f, -29.6f}, {0.15f, -0.1f, 1.0f}, 0.7f},
      {"YZ Slice 43", k_oculus, {5.3f, 2.0f, 10.0f}, {1.0f, 0.2f, -0.3f}, -0.4f},
      {"XZ below the box: 0", k_vive, {1.0f, -20.2f, 3.0f}, {0.1f, -1.0f, 0.2f}, 1.3f},
      {"XY above the box: 64, not 63", k_oculus, {-2.0f, 4.0f, 80.6f}, {-0.2f, 0.1f, 1.0f}, 0.2f},
      {"XY along -z: 37", k_reverb, {0.0f, 0.0f, 10.2f}, {0.05f, 0.2f, -1.0f}, 2.0f},
      {"YZ rounding up: 40", k_desktop, {3.8f, 0.0f, 0.0f}, {-1.0f, 0.1f, 0.1f}, 0.0f},
  };
  cut->snapToAxis = true;
  BeginModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFamily(c.family);
    HoldAt(c.anchor, c.normal, c.twist);
    renderer->Clear(false);
    PressTrigger();
    CutFrame(std::string(c.name) + ": the cut");
    ReleaseTrigger();
    const std::vector<BillboardRecord>& boards = renderer->GetBillboards();
    ASSERT_EQ(boards.size(), 1u);
    const GeometryVertex& v = renderer->GetVertices()[static_cast<std::size_t>(boards[0].vertex)];
    Json::Value& l = AddCase(c.name, "label");
    l["controller"] = ControllerJson();
    l["got"]["drawn"] = true;
    l["got"]["position"] = Vec(v.position);
    l["got"]["size"] = v.size;
    for (int i = 0; i < 4; ++i) l["got"]["colour"].append(static_cast<int>(v.colour[i]));
    m_labels.push_back({boards[0].texture, boards[0].rectangle});
  }
  const Json::Value verdicts = ExpectModelAgrees();
  // The label's texture is the one the label factory keeps for the
  // model's text, of the text's measured size, anchored at its middle.
  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyle("ScaleBar");
  std::size_t label = 0;
  for (const Json::Value& v : verdicts) {
    if (!v["want"].isMember("text")) continue;
    ASSERT_LT(label, m_labels.size());
    const std::string text = v["want"]["text"].asString();
    SCOPED_TRACE(text);
    const glm::ivec2 size = engine.MeasureText(text, glm::ivec4(255), style);
    EXPECT_EQ(m_labels[label].texture,
              labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), style, size, false));
    EXPECT_EQ(m_labels[label].rectangle, glm::ivec4(size, size / 2));
    ++label;
  }
  EXPECT_EQ(label, m_labels.size());
  cut->snapToAxis = false;
}

// A voxel size of 0 along the snapped axis gives no slice number: the cut
// is made, no label is drawn, nothing is thrown.
TEST_F(CutPlaneTest, AZeroVoxelSizeAlongTheAxisDrawsNoLabel) {
  ASSERT_NE(OpenPlaced(Placement{}, false, glm::vec3(0.5f, 0.5f, 0.0f)), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  cut->snapToAxis = true;
  BeginModel();
  HoldAt(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(0.1f, 0.1f, 1.0f), 0.5f);
  renderer->Clear(false);
  PressTrigger();
  CutFrame("the cut along z");
  ReleaseTrigger();
  EXPECT_TRUE(renderer->GetBillboards().empty());
  Json::Value& l = AddCase("no label", "label");
  l["controller"] = ControllerJson();
  l["got"]["drawn"] = !renderer->GetBillboards().empty();
  // Along x the size is 0.5: the label is there.
  HoldAt(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(1.0f, 0.1f, 0.1f), 0.5f);
  renderer->Clear(false);
  PressTrigger();
  CutFrame("the cut along x");
  ReleaseTrigger();
  EXPECT_EQ(renderer->GetBillboards().size(), 1u);
  cut->snapToAxis = false;
  ExpectModelAgrees();
}

// ---- radial actions ----------------------------------------------------------------

// Next Cutplane moves the selection on (9 back to 0), keeps the cuts and
// pulses the controller for 2000 us; with a bound attached project its
// selection moves too. Without a project nothing happens.
TEST_F(CutPlaneTest, NextCutplaneMovesTheSelectionOnAndPulses) {
  ASSERT_NE(OpenPlaced(Placement{}, true), nullptr);
  OctreeDriver* octree = m_project->GetOctree();
  WriteSlot(m_project, 9, glm::vec4(0.0f, 1.0f, 0.0f, 2.0f));
  WriteSlot(m_project, 3, glm::vec4(1.0f, 0.0f, 0.0f, -1.0f));
  const std::vector<glm::vec4> cuts = Slots(m_project);
  m_attached->SetIsBound(true);
  struct Case {
    int from;
    int to;
    int attachedFrom;
    int attachedTo;
  };
  for (const Case c : {Case{9, 0, 4, 5}, Case{3, 4, 9, 0}, Case{0, 1, 0, 1}}) {
    SCOPED_TRACE(c.from);
    octree->SelectCutplaneIndex(c.from);
    m_attached->GetOctree()->SelectCutplaneIndex(c.attachedFrom);
    m_controller->pulses.clear();
    ChooseSection(*radial, m_controller, S::Up);
    EXPECT_EQ(octree->GetCutplaneIndex(), c.to);
    EXPECT_EQ(m_attached->GetOctree()->GetCutplaneIndex(), c.attachedTo);
    EXPECT_EQ(Slots(m_project), cuts);
    EXPECT_EQ(ToolPulses(), 1u);
  }
  // Not bound: only the current project moves.
  m_attached->SetIsBound(false);
  octree->SelectCutplaneIndex(5);
  m_attached->GetOctree()->SelectCutplaneIndex(5);
  ChooseSection(*radial, m_controller, S::Up);
  EXPECT_EQ(octree->GetCutplaneIndex(), 6);
  EXPECT_EQ(m_attached->GetOctree()->GetCutplaneIndex(), 5);

  m_app.CloseOpenedProject();
  ASSERT_EQ(Current(), nullptr);
  m_controller->pulses.clear();
  cut->NextCutplane();
  EXPECT_EQ(ToolPulses(), 0u);
}

// Reset Cuts empties every slot of the project and of a bound attached
// one, clears the on-screen cut setting, gives the peers ten empty cuts,
// refreshes the key frame, marks both menus and pulses; without a project
// the peers, the key frame and the pulse still come.
TEST_F(CutPlaneTest, ResetCutsPublishesTenEmptyCutsWithOrWithoutAProject) {
  ASSERT_NE(OpenPlaced(Placement{}, true), nullptr);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  auto track = KeyFrameManagerProbe::RefreshLog();
  ASSERT_NE(track, nullptr);
  keyFrames->SetAreKeyFramesActive(true);
  KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, {700, 50});
  const auto expectTenEmpty = [&] {
    const Json::Value sent = LastSentCuts();
    ASSERT_EQ(sent.size(), 10u) << sent;
    for (const Json::Value& plane : sent) {
      ASSERT_EQ(plane.size(), 4u);
      for (const Json::Value& x : plane) EXPECT_EQ(x.asDouble(), 0.0) << sent;
    }
  };
  m_attached->SetIsBound(true);
  for (int slot : {0, 4, 9}) {
    WriteSlot(m_project, slot, glm::vec4(0.0f, 0.0f, 1.0f, static_cast<float>(slot)));
    WriteSlot(m_attached, slot, glm::vec4(1.0f, 0.0f, 0.0f, static_cast<float>(slot)));
  }
  m_project->SetHasOnScreenCutPlaneConfig(true);
  m_attached->SetHasOnScreenCutPlaneConfig(true);
  m_project->GetCutPlaneManager()->SetRefreshFlags({false, false});
  client->ClearSentItems();
  m_controller->pulses.clear();
  std::size_t recordings = track->GetRecordings().size();
  ChooseSection(*radial, m_controller, S::Left);
  for (VoxelProject* p : {m_project, m_attached}) {
    for (const glm::vec4& plane : Slots(p)) EXPECT_EQ(plane, glm::vec4(0.0f));
    EXPECT_EQ(p->GetOctree()->GetCutplaneIndex(), 0);
    EXPECT_FALSE(p->HasOnScreenCutPlaneConfig());
  }
  expectTenEmpty();
  EXPECT_EQ(m_project->GetCutPlaneManager()->GetRefreshFlags(), std::make_pair(true, true));
  ASSERT_EQ(track->GetRecordings().size(), recordings + 1);
  EXPECT_EQ(track->GetRecordings().back().time, std::make_pair(700, 50));
  EXPECT_EQ(ToolPulses(), 1u);

  m_app.CloseOpenedProject();
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  client->ClearSentItems();
  m_controller->pulses.clear();
  // Closing the project reset the user's key frames: one is put back.
  KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, {700, 50});
  keyFrames->SetAreKeyFramesActive(true);
  recordings = track->GetRecordings().size();
  cut->ResetCuts();
  expectTenEmpty();
  EXPECT_EQ(track->GetRecordings().size(), recordings + 1);
  EXPECT_EQ(ToolPulses(), 1u);
  keyFrames->SetAreKeyFramesActive(false);
}

// The two toggles store the opposite of their variable (config.xml read
// back) and show in their section what the next selection does; the
// configuration shows the patch-on and slab-on icons whatever the
// variables hold, with the labels that follow them.
TEST_F(CutPlaneTest, TheTogglesStoreTheirVariablesAndTurnTheirSections) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  EXPECT_EQ(IconOf(*radial, S::Up), cut->lockCutIcon);
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Next Cutplane");
  EXPECT_EQ(IconOf(*radial, S::Left), cut->resetIcon);
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Reset Cuts");
  TextureManager& textures = TextureManager::GetInstance();
  const std::pair<VF::TexturePtr, const char*> icons[] = {
      {cut->lockCutIcon, "Cutplane_LockCut.pvr"}, {cut->resetIcon, "Cutplane_ResetCut.pvr"},
      {cut->slabOnIcon, "Cutplane_SlabON.pvr"},   {cut->slabOffIcon, "Cutplane_SlabOFF.pvr"},
      {cut->patchOnIcon, "Cutplane_PatchON.pvr"}, {cut->patchOffIcon, "Cutplane_PatchOFF.pvr"}};
  for (const auto& [icon, name] : icons) {
    ASSERT_NE(icon, nullptr) << name;
    EXPECT_EQ(icon, textures.GetTexture(name, true)) << name;
  }

  BeginModel();
  for (int round = 0; round < 2; ++round) {
    const bool on = round == 0;
    SCOPED_TRACE(on ? "switched on" : "switched off");
    ChooseSection(*radial, m_controller, S::Down);
    EXPECT_EQ(ConfigManager::GetBoolVariable("showPatchR"), on);
    EXPECT_EQ(IconOf(*radial, S::Down), on ? cut->patchOffIcon : cut->patchOnIcon);
    EXPECT_EQ(radial->GetSectionLabel(S::Down), on ? "Hide Raw Data Patch" : "Show Raw Data Patch");
    ChooseSection(*radial, m_controller, S::Right);
    EXPECT_EQ(ConfigManager::GetBoolVariable("useSlabClippingR"), on);
    EXPECT_EQ(IconOf(*radial, S::Right), on ? cut->slabOffIcon : cut->slabOnIcon);
    EXPECT_EQ(radial->GetSectionLabel(S::Right), on ? "Use Plane Cuts" : "Use Slab Clipping");
    Json::Value& c = AddCase(std::string("config.xml ") + (on ? "after switching on" : "after switching off"), "config");
    c["file"] = CopyOfConfig();
    c["expect"]["showPatchR"] = on;
    c["expect"]["useSlabClippingR"] = on;
    // The left hand's variables are not the right tool's.
    c["expect"]["showPatchL"] = false;
    c["expect"]["useSlabClippingL"] = false;
  }
  ExpectModelAgrees();

  // The menu's slab check box turns section 3 alone.
  cut->UpdateSlabSection(true);
  EXPECT_EQ(IconOf(*radial, S::Right), cut->slabOffIcon);
  EXPECT_EQ(radial->GetSectionLabel(S::Right), "Use Plane Cuts");
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useSlabClippingR"));
  cut->UpdateSlabSection(false);
  EXPECT_EQ(IconOf(*radial, S::Right), cut->slabOnIcon);

  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "variables on" : "variables off");
    m_settings.SetBool("showPatchR", held);
    m_settings.SetBool("useSlabClippingR", held);
    m_settings.SetBool("showAllPlanes", !held);
    cut->Configure(pugi::xml_node());
    EXPECT_EQ(IconOf(*radial, S::Down), cut->patchOnIcon);
    EXPECT_EQ(IconOf(*radial, S::Right), cut->slabOnIcon);
    EXPECT_EQ(radial->GetSectionLabel(S::Down), held ? "Hide Raw Data Patch" : "Show Raw Data Patch");
    EXPECT_EQ(radial->GetSectionLabel(S::Right), held ? "Use Plane Cuts" : "Use Slab Clipping");
    EXPECT_EQ(cut->showAllPlanes, !held);
  }
}

// ---- key frames -------------------------------------------------------------------

// A plane cut, a slab and a reset each re-capture the world-state key
// frame under the current time while key frames are active and the track
// has a key frame there; otherwise nothing is captured.
TEST_F(CutPlaneTest, CutsRefreshTheWorldStateKeyFrameUnderTheTime) {
  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  auto track = KeyFrameManagerProbe::RefreshLog();
  ASSERT_NE(track, nullptr);
  const std::pair<int, int> none{-1, -1};
  struct Case {
    const char* name;
    bool active;
    std::pair<int, int> span;
    bool refreshed;
  };
  const Case cases[] = {
      {"active, a key frame at the time", true, {1200, 300}, true},
      {"a key frame at 0", true, {0, 40}, true},
      {"a key frame of no length", true, {700, 0}, true},
      {"no key frame at the time", true, none, false},
      {"not active", false, {1200, 300}, false},
  };
  m_controller->SetOrientation(k_poseA);
  m_controller->SetPosition(glm::vec3(0.2f, 0.9f, 1.1f));
  for (const char* op : {"plane", "slab", "reset", "idle"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(op) + ": " + c.name);
      keyFrames->SetAreKeyFramesActive(c.active);
      KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, c.span);
      const std::size_t before = track->GetRecordings().size();
      const std::string o(op);
      if (o == "reset") {
        cut->ResetCuts();
      } else {
        m_settings.SetBool("useSlabClippingR", o == "slab");
        if (o != "idle") PressTrigger();
        cut->Update(0.016f);
        if (o != "idle") ReleaseTrigger();
      }
      const bool refreshed = c.refreshed && o != "idle";
      ASSERT_EQ(track->GetRecordings().size(), before + (refreshed ? 1u : 0u));
      if (refreshed) {
        EXPECT_EQ(track->GetRecordings().back().time, c.span);
        EXPECT_FALSE(track->GetRecordings().back().keepCurrentCamera);
      }
    }
  }
  keyFrames->SetAreKeyFramesActive(false);
}

// ---- without a project or a controller ------------------------------------------------

TEST_F(CutPlaneTest, WithoutAProjectOrAControllerNothingIsDrawnOrCut) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_EQ(Current(), nullptr);
  PressTrigger();
  renderer->Clear(false);
  cut->Update(0.016f);
  EXPECT_TRUE(renderer->GetVertices().empty());
  EXPECT_EQ(cut->GetSlabWidthStep(), 0.0f);
  ReleaseTrigger();
  for (std::uint32_t button : {IController::Touchpad, IController::Grip, IController::Menu}) {
    EXPECT_FALSE(cut->OnPress(m_controller, nullptr, button)) << button;
    EXPECT_FALSE(cut->OnUnpress(m_controller, nullptr, button)) << button;
  }

  ASSERT_NE(OpenPlaced(Placement{}), nullptr);
  m_tool->SetController(nullptr);
  PressTrigger();
  renderer->Clear(false);
  m_project->GetGrFront()->Clear(false);
  WriteSlot(m_project, 0, glm::vec4(0.0f, 0.0f, 1.0f, -3.0f));
  const std::vector<glm::vec4> before = Slots(m_project);
  scene->previousWheelIndex = 3;
  scene->wheelIndex = 4;
  const float width = ConfigManager::GetFloatVariable("slabWidthR");
  cut->Update(0.016f);
  EXPECT_TRUE(renderer->GetVertices().empty());
  EXPECT_TRUE(m_project->GetGrFront()->GetVertices().empty());
  EXPECT_EQ(Slots(m_project), before);
  EXPECT_EQ(ConfigManager::GetFloatVariable("slabWidthR"), width);
  scene->previousWheelIndex = 0;
  scene->wheelIndex = 0;
  ReleaseTrigger();
  m_tool->SetController(m_controller);
}

// ---- the free functions -----------------------------------------------------------------

// SnapToMajorAxis, PlaneBoxIntersection and NearestBoxFace over a table of
// planes and boxes and a thousand random ones, against the float32 port.
TEST(CutPlaneFunctionsTest, TheFreeFunctionsAgreeWithThePort) {
  struct Case {
    glm::vec4 plane;
    glm::vec3 low;
    glm::vec3 high;
    glm::vec3 v;
  };
  std::vector<Case> cases = {
      {{1.0f, 0.0f, 0.0f, 0.0f}, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
      // Through the minimum corner only: its three edges start there.
      {{1.0f, 1.0f, 1.0f, 3.0f}, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, {-0.0f, 0.0f, 0.0f}},
      // Through the maximum corner only: its edges end there (t = 1).
      {{1.0f, 1.0f, 1.0f, -3.0f}, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f}},
      {{0.5f, -0.375f, -0.0625f, -2.0f}, {-16.0f, -16.0f, -64.0f}, {16.0f, 16.0f, 64.0f}, {-2.0f, 2.0f, 1.0f}},
      {{0.0f, 0.0f, 1.0f, -64.0f}, {-16.0f, -16.0f, -64.0f}, {16.0f, 16.0f, 64.0f}, {0.3f, -0.3f, -0.3f}},
      {{0.0f, 0.0f, 1.0f, 64.0f}, {-16.0f, -16.0f, -64.0f}, {16.0f, 16.0f, 64.0f}, {0.1f, -0.7f, 0.7f}},
      {{0.2f, 0.1f, 1.0f, -100.0f}, {-16.0f, -16.0f, -64.0f}, {16.0f, 16.0f, 64.0f}, {-5.0f, 4.0f, 3.0f}},
      {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {0.0f, -1.0f, 1.0f}},
      // A flat box: the edges of no length are skipped.
      {{0.0f, 1.0f, 1.0f, -0.5f}, {0.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 0.0f}, {2.0f, -2.0f, 2.0f}},
  };
  std::mt19937 random(98);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int i = 0; i < 1000; ++i) {
    const glm::vec3 low(unit(random) * 10.0f, unit(random) * 10.0f, unit(random) * 10.0f);
    const glm::vec3 extent(1.0f + 9.0f * std::fabs(unit(random)), 1.0f + 9.0f * std::fabs(unit(random)),
                           1.0f + 9.0f * std::fabs(unit(random)));
    const glm::vec3 n(unit(random), unit(random), unit(random));
    const glm::vec3 inside = low + extent * (0.5f + 0.8f * glm::vec3(unit(random), unit(random), unit(random)));
    cases.push_back({glm::vec4(n, -glm::dot(n, inside)), low, low + extent,
                     glm::vec3(unit(random), unit(random), unit(random))});
  }
  Json::Value request(Json::objectValue);
  request["world"]["angle"] = 0.0;
  request["world"]["translation"] = Vec(glm::vec3(0.0f));
  request["projects"] = Json::Value(Json::objectValue);
  const auto list = [](const std::vector<glm::vec3>& points) {
    Json::Value out(Json::arrayValue);
    for (const glm::vec3& p : points) out.append(Vec(p));
    return out;
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Json::Value item(Json::objectValue);
    item["name"] = "case " + std::to_string(i);
    item["kind"] = "functions";
    item["plane"] = Vec(c.plane);
    item["min"] = Vec(c.low);
    item["max"] = Vec(c.high);
    item["vector"] = Vec(c.v);
    item["got"]["intersection"] = list(PlaneBoxIntersection(c.plane, c.low, c.high));
    item["got"]["nearest"] = list(NearestBoxFace(c.plane, c.low, c.high));
    item["got"]["snap"] = Vec(SnapToMajorAxis(c.v));
    request["cases"].append(item);
  }
  const Json::Value answer = TestSupport::RunScriptOracle("cutplane_model.py", "", request);
  ASSERT_EQ(answer["verdicts"].size(), cases.size()) << answer;
  for (const Json::Value& v : answer["verdicts"]) EXPECT_TRUE(v["ok"].asBool()) << v["name"].asString() << ": " << v["why"];

  // The table's corners, spelled out.
  EXPECT_TRUE(PlaneBoxIntersection({1.0f, 1.0f, 1.0f, 3.0f}, glm::vec3(-1.0f), glm::vec3(1.0f)).empty());
  EXPECT_EQ(PlaneBoxIntersection({1.0f, 1.0f, 1.0f, -3.0f}, glm::vec3(-1.0f), glm::vec3(1.0f)).size(), 3u);
  EXPECT_EQ(SnapToMajorAxis(glm::vec3(0.0f)), glm::vec3(-1.0f, 0.0f, 0.0f));
  EXPECT_EQ(SnapToMajorAxis(glm::vec3(1.0f, -1.0f, 0.5f)), glm::vec3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(SnapToMajorAxis(glm::vec3(0.2f, -0.9f, 0.9f)), glm::vec3(0.0f, -1.0f, 0.0f));
}

}  // namespace
