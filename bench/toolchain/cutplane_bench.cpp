// The cut plane tool's per-frame costs against their floors, in the same run:
// - BM_CuttingFrameWithPatch: CutPlane::Update of a right-hand tool with the
//   trigger held and the raw data patch shown ("showPatchR"): the blades,
//   the plane written into the selected slot and published, the patch
//   (CutPlaneToolScene::RenderDataPatch: the 512 x 512 slice rendered by the
//   octree driver and copied into the patch frame buffer, the three corners
//   and the texture handed to the slice renderer) and the selected slot's
//   outline; the renderers and the slice list emptied and the geometry sync
//   sent after each frame, as a frame does. The controller cycles through
//   16 turned poses whose patches cross a placed, turned and scaled 64^3
//   project (two 32^3 bricks a side, every leaf resident).
// - BM_RenderSliceAlone: OctreeDriver::RenderSlice of the same 16 slice
//   matrices, nothing else.
// - BM_TenOutlines: CutPlane::DrawCutOutline of the ten slots of that
//   project, every slot holding a cut (eight through the box, two beside it
//   outlined on the nearest face), as the show-all view draws them each
//   frame: the ten planes read from the driver, cut with the box, sorted and
//   dashed into the project's geometry renderer, each dash also closed in
//   the geometry sync.
// - BM_TenOutlinesDirect: the same dashes pushed into the same renderer
//   with GeometryRenderer::AddVertex and EndLines, worked out beforehand.
// Both GL cases end each frame with glFinish, so the GPU's share counts.
// Before timing, each pair checks that it does the same work: at every pose
// the patch frame buffer, read back, equals the driver's slice rendered
// with the slice matrix of that pose byte for byte (a lit picture of more
// than one level), the slice renderer holds the pose's three corners and
// the frame buffer bindings come back unchanged; the ten outlines' vertices
// equal, within 1e-3 voxel units and in order, the dashes worked out here
// from the box, the planes and the dash length, in the slots' colours, and
// the direct push leaves the very same vertices and line indices. Prints
// the medians and the ratios. Needs a GL context and the build's data.vf:
// run under xvfb-run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/settledvolumeview.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/benchsetup.h"
#include "support/gldepthtarget.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"
#include "toolchain/tool.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"

namespace {

using IController = VF::VR::IController;

constexpr int k_patch = CutPlaneToolScene::k_patchSize;
constexpr int k_poses = 16;
constexpr int k_slots = OctreeDriver::k_maxCutPlanes;
constexpr int k_leaves = 8;
constexpr float k_seconds = 0.011f;
// Two 32^3 bricks a side: the box reaches ±32 voxels on each axis and is
// shown 1 m wide, with a forced-isotropic (0.5, 0.5, 2) voxel's scale.
constexpr float k_half = 32.0f;
constexpr float k_scale = 1.0f / 64.0f;
const glm::vec3 k_voxelScale(1.206f, 1.206f, 0.3015f);
const glm::vec3 k_place(0.1f, 1.2f, -0.4f);
// The leaves hold 2 ... 9: a window of 0 ... 10 shows them as eight greys.
constexpr float k_window = 10.0f / 65535.0f;
constexpr float k_angleOffset = 20.0f;
constexpr float k_outlineSize = 0.003f;
constexpr float k_tolerance = 1e-3f;

std::vector<std::uint8_t> ReadBack(VF::FBO& buffer) {
  glFinish();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_patch) * k_patch * 4);
  buffer.BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, k_patch, k_patch, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return pixels;
}

bool Near(const glm::vec3& a, const glm::vec3& b, float tolerance) {
  return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(tolerance)));
}

// ---- the outline's dashes, worked out from the box and the planes -------

glm::vec3 Snapped(const glm::vec3& v) {
  int axis = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(v[i]) > std::fabs(v[axis])) axis = i;
  glm::vec3 out(0.0f);
  out[axis] = v[axis] > 0.0f ? 1.0f : -1.0f;
  return out;
}

// The crossings of the twelve edges, edges along x, then y, then z, each
// axis's four starts in the order below; an edge's start is no crossing.
std::vector<glm::vec3> Crossings(const glm::vec4& plane, const glm::vec3& lo, const glm::vec3& hi) {
  const glm::vec3 starts[3][4] = {
      {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}},
      {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}},
      {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}}};
  const glm::vec3 n(plane);
  std::vector<glm::vec3> out;
  for (int axis = 0; axis < 3; ++axis) {
    const float extent = hi[axis] - lo[axis];
    for (const glm::vec3& start : starts[axis]) {
      if (n[axis] * extent == 0.0f) continue;
      const float t = -(glm::dot(n, start) + plane.w) / (n[axis] * extent);
      if (!(t > 0.0f && t <= 1.0f)) continue;
      glm::vec3 p = start;
      p[axis] += t * extent;
      out.push_back(p);
    }
  }
  return out;
}

// The four corners nearest the plane, equal distances in the corners'
// listed order.
std::vector<glm::vec3> NearestFace(const glm::vec4& plane, const glm::vec3& lo, const glm::vec3& hi) {
  const std::array<glm::vec3, 8> corners{{{hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                          {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}}};
  const glm::vec3 n(plane);
  std::array<int, 8> order{0, 1, 2, 3, 4, 5, 6, 7};
  const auto distance = [&](int i) { return std::fabs(glm::dot(n, corners[i]) + plane.w) / glm::length(n); };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return distance(a) < distance(b); });
  return {corners[order[0]], corners[order[1]], corners[order[2]], corners[order[3]]};
}

void DropRepeats(std::vector<glm::vec3>& points) {
  std::vector<glm::vec3> kept;
  for (const glm::vec3& p : points)
    if (kept.empty() || kept.back() != p) kept.push_back(p);
  points = kept;
}

struct Dash {
  glm::vec3 a;
  glm::vec3 b;
  glm::ivec4 colour;
};

// The polygon's corners go round the first one clockwise seen from the
// plane's normal: by their angle from the second corner, largest first
// (the convex polygon lies within half a turn seen from any corner).
void GoRound(std::vector<glm::vec3>& points, const glm::vec3& normal) {
  if (points.size() < 3) return;
  const glm::vec3 o = points.front();
  const glm::vec3 n = glm::normalize(normal);
  const glm::vec3 r = points[1] - o;
  const auto angle = [&](const glm::vec3& p) {
    const glm::vec3 v = p - o;
    return std::atan2(glm::dot(glm::cross(r, v), n), glm::dot(r, v));
  };
  std::stable_sort(points.begin() + 1, points.end(),
                   [&](const glm::vec3& a, const glm::vec3& b) { return angle(a) > angle(b); });
}

std::vector<Dash> OutlineDashes(const glm::vec4& plane, const glm::vec3& lo, const glm::vec3& hi, float dash,
                                const glm::ivec4& colour) {
  std::vector<Dash> out;
  if (plane == glm::vec4(0.0f)) return out;
  std::vector<glm::vec3> points = Crossings(plane, lo, hi);
  if (points.empty() && plane.w < 0.0f) points = NearestFace(glm::vec4(Snapped(glm::vec3(plane)), plane.w), lo, hi);
  DropRepeats(points);
  GoRound(points, glm::vec3(plane));
  DropRepeats(points);
  for (std::size_t k = 0; k < points.size(); ++k) {
    const glm::vec3 a = points[k];
    const glm::vec3 b = points[(k + 1) % points.size()];
    const float length = glm::length(b - a);
    if (!(length > 0.0f)) continue;
    const glm::vec3 u = (b - a) / length;
    for (float s = 0.0f;; ) {
      const float e = std::min(s + dash, length);
      out.push_back({a + s * u, a + e * u, colour});
      s = e + dash;
      if (!(s < length)) break;
    }
  }
  return out;
}

// ---- the rig -------------------------------------------------------------

// A right-hand cut plane tool over a placed 64^3 project whose leaves are
// all resident, in a session Core with its geometry renderer and sync.
struct CutRig {
  CutRig() {
    if (!BenchSupport::PrepareVolumeResources(error)) return;
    BenchSupport::StdoutSilenced quiet;
    core.AddGeometrySync(true);
    project = std::make_unique<VoxelProject>(&core);
    ITransformation& placement = *project->GetTransformation();
    placement.SetBoundingBox(glm::vec3(-k_half), glm::vec3(k_half));
    placement.SetPosition(k_place);
    placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
    placement.SetScale(k_scale);
    placement.SetVoxelScale(k_voxelScale);
    VoxelProjectTestAccess(*project).OpenWithStandIns(OctreeTesting::WriteProject(dir.Path(), glm::ivec3(32), 1, 1));
    project->LoadFirstFrame();
    core.SetCurrentProject(project.get());
    RenderSchemes& schemes = *project->GetRenderSchemes();
    schemes.SetCurrentPalette(0);
    auto* window = schemes.GetCurrentRender() != nullptr ? schemes.GetCurrentRender()->GetVec2Uniform("Window") : nullptr;
    if (window == nullptr) {
      error = "the project's render has no Window";
      return;
    }
    window->value = glm::vec2(0.0f, k_window);
    if (!Settle()) return;

    ConfigManager::SetBoolVariable("showPatchR", true);
    ConfigManager::SetBoolVariable("useSlabClippingR", false);
    ConfigManager::SetBoolVariable("showAllPlanes", false);
    ConfigManager::SetFloatVariable("slicePatchSizeR", 0.25f);
    ConfigManager::SetFloatVariable("cutplaneAngleOffset", k_angleOffset);
    controller->SetRightHand(true);
    controller->SetButton(IController::Trigger, IController::k_pressed);
    tool.rightHand = true;
    tool.SetController(controller);
    scene = tool.CreateComponent<CutPlaneToolScene>();
    cut = tool.CreateComponent<CutPlane>();
    cut->Configure(pugi::xml_node());
    cut->OnPress(controller, nullptr, IController::Trigger);
    if (!cut->pressing) error = "the trigger did not start cutting";
  }

  // The volume pass from an oblique eye over the project, with the driver
  // streaming, until every leaf is resident.
  bool Settle() {
    VF::Camera camera;
    const glm::vec3 eye = k_place + glm::vec3(0.65f, 0.35f, 1.3f);
    camera.SetFieldOfView(60.0f, 1.0f);
    camera.SetClipPlanes(0.01f, 100.0f);
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetEye(eye);
    camera.LookAt(k_place);
    camera.SetPixelsPerRadian(2000.0f);
    camera.Update();
    TestSupport::GlDepthTarget target(k_patch);
    if (!target.Complete()) {
      error = "incomplete framebuffer";
      return false;
    }
    OctreeDriver& driver = Driver();
    driver.SetUseFakeHeadPosition(true);
    driver.SetFakeHeadPosition(eye);
    const auto pass = [&] {
      target.BindCleared();
      driver.Draw(target.DepthTexture(), false, &camera);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    };
    int quiet = 0;
    for (int i = 0; i < 1000 && quiet < 2; ++i) {
      pass();
      driver.Update();
      quiet = driver.GetMissingBlockCount() == 0 ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pass();
    glFinish();
    if (quiet < 2 || driver.GetDrawList().size() != static_cast<std::size_t>(k_leaves)) {
      error = "the project never settled to its " + std::to_string(k_leaves) + " leaves (" +
              std::to_string(driver.GetDrawList().size()) + " drawn)";
      return false;
    }
    return true;
  }

  OctreeDriver& Driver() { return *project->GetOctree(); }
  GeometryRenderer& Front() { return *project->GetGrFront(); }
  DataSliceRenderer& Slices() { return *project->GetDataSliceRenderer(); }

  void EndFrame() {
    core.GetGeometryRenderer()->Clear(false);
    core.GetUserGeometrySync()->Send();
  }

  // One cutting frame at pose f.
  void CuttingFrame(int f) {
    Slices().ResetSlices();
    Front().Clear(false);
    controller->SetOrientation(poses[static_cast<std::size_t>(f)]);
    controller->SetPosition(positions[static_cast<std::size_t>(f)]);
    cut->Update(k_seconds);
    EndFrame();
  }

  // ---- the patch ---------------------------------------------------------

  // The patch's slice matrix at the current pose, made as the patch makes it from the
  // centre, orientation and size the frame hands it; and the three corners
  // the slice renderer gets.
  glm::mat4 SliceMatrix(glm::vec3 corners[3]) {
    const ITransformation& placement = *project->GetTransformation();
    const glm::mat4 turned = controller->GetPointerMatrix() *
                             glm::rotate(glm::mat4(1.0f), k_angleOffset * CutPlane::k_degrees, glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::vec3 centre(placement.GetInverseModelMatrix() * glm::vec4(cut->planePoint, 1.0f));
    const glm::mat4 orientation = cut->GetPatchOrientation(controller, turned);
    const float size =
        ConfigManager::GetFloatVariable("slicePatchSizeR") * placement.GetScale() / placement.GetInverseLargestExtent();
    const glm::mat4 model = placement.GetModelMatrix();
    const auto scene = [&](const glm::vec3& local) {
      return glm::vec3(model * glm::vec4(centre + size * glm::vec3(orientation * glm::vec4(local, 0.0f)), 1.0f));
    };
    const glm::vec3 local[3] = {{-0.5f, 0.0f, 0.5f}, {0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, -0.5f}};
    for (int k = 0; k < 3; ++k) corners[k] = scene(local[k]);
    const glm::vec3 origin(model * glm::vec4(centre, 1.0f));
    glm::mat4 frame(1.0f);
    frame[0] = glm::vec4(scene({0.5f, 0.0f, 0.0f}) - origin, 0.0f);
    frame[1] = glm::vec4(scene({0.0f, 0.0f, -0.5f}) - origin, 0.0f);
    frame[2] = glm::vec4(scene({0.0f, 0.01f, 0.0f}) - origin, 0.0f);
    frame[3] = glm::vec4(origin, 1.0f);
    return glm::inverse(frame);
  }

  // The poses, each placed so that its patch is centred within 4 cm of the
  // project's centre; the slice matrices; and the checks. Empty when the
  // frames and the slices agree, otherwise what went wrong.
  std::string MakePoses() {
    BenchSupport::StdoutSilenced quiet;
    std::mt19937 random(9801u);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> turn(0.3f, 2.8f);
    for (int f = 0; f < k_poses; ++f) {
      glm::vec3 axis(unit(random), unit(random), unit(random));
      if (glm::length(axis) < 0.1f) axis = glm::vec3(0.2f, 1.0f, 0.3f);
      poses.push_back(glm::rotate(glm::mat4(1.0f), turn(random), glm::normalize(axis)));
      // Where the frame puts the plane point with the controller at the
      // origin; the point moves with the controller.
      positions.push_back(glm::vec3(0.0f));
      CuttingFrame(f);
      const glm::vec3 target = k_place + 0.04f * glm::vec3(unit(random), unit(random), unit(random));
      positions.back() = target - cut->planePoint;
      targets.push_back(target);
    }
    ResetSlots();
    VF::FBO sentinelDraw{1};
    VF::FBO sentinelRead{1};
    if (sentinelDraw.Init(16, 16, false, false, true, false) != 0 || sentinelRead.Init(16, 16, false, false, true, false) != 0)
      return "the sentinel frame buffers could not be made";
    for (int f = 0; f < k_poses; ++f) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sentinelDraw.m_id);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, sentinelRead.m_id);
      CuttingFrame(f);
      GLint draw = 0;
      GLint read = 0;
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
      glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      const std::string at = " at pose " + std::to_string(f);
      if (static_cast<GLuint>(draw) != sentinelDraw.m_id || static_cast<GLuint>(read) != sentinelRead.m_id)
        return "the frame did not put the frame buffer bindings back" + at;
      if (!Near(cut->planePoint, targets[static_cast<std::size_t>(f)], 1e-5f)) return "the plane point moved" + at;
      const std::vector<glm::vec4> planes = Driver().GetCutPlaneList();
      const int selected = Driver().GetCutplaneIndex();
      if (selected < 0 || selected >= static_cast<int>(planes.size()) ||
          planes[static_cast<std::size_t>(selected)] == glm::vec4(0.0f))
        return "the frame wrote no plane into the selected slot" + at;
      VF::FBO* patch = scene->GetPatchFramebuffer();
      if (patch == nullptr) return "the frame made no patch frame buffer";
      glm::vec3 corners[3];
      matrices.push_back(SliceMatrix(corners));
      const std::vector<SliceVertex>& given = Slices().GetVertices();
      if (given.size() != 3) return "the slice renderer got " + std::to_string(given.size()) + " corners" + at;
      for (int k = 0; k < 3; ++k) {
        const glm::vec3 p(given[static_cast<std::size_t>(k)].position[0], given[static_cast<std::size_t>(k)].position[1],
                          given[static_cast<std::size_t>(k)].position[2]);
        if (!Near(p, corners[k], 1e-5f)) return "the slice renderer's corner " + std::to_string(k) + " is not the patch's" + at;
      }
      if (Slices().GetRecords().empty() || Slices().GetRecords().back().texture != patch->m_colorTexture)
        return "the slice renderer does not draw the patch's texture" + at;
      const std::vector<std::uint8_t> shown = ReadBack(*patch);
      const std::vector<std::uint8_t> alone = ReadBack(Driver().RenderSlice(matrices.back(), glm::mat4(1.0f), false));
      std::size_t differ = 0;
      std::size_t lit = 0;
      std::set<int> levels;
      for (std::size_t i = 0; i < shown.size(); i += 4) {
        differ += shown[i] != alone[i] || shown[i + 1] != alone[i + 1] || shown[i + 2] != alone[i + 2] ||
                  shown[i + 3] != alone[i + 3];
        lit += shown[i] > 10 || shown[i + 1] > 10 || shown[i + 2] > 10;
        levels.insert(shown[i]);
      }
      if (differ != 0)
        return "the patch differs from the driver's slice on " + std::to_string(differ) + " pixels" + at;
      if (lit < shown.size() / 4 / 10 || levels.size() < 3)
        return "the patch shows no data (" + std::to_string(lit) + " pixels lit, " + std::to_string(levels.size()) +
               " levels)" + at;
      litShare += static_cast<double>(lit) / (static_cast<double>(shown.size()) / 4.0) / k_poses;
    }
    return std::string();
  }

  void ResetSlots() {
    project->ResetCutPlaneObject();
    while (Driver().GetCutplaneIndex() != 0) project->NextCutplaneObject();
  }

  // ---- the outlines ------------------------------------------------------

  // Ten cuts: eight through the box (unit normals through points within
  // the middle of the box), two beside it with d < 0.
  void FillSlots() {
    ResetSlots();
    std::mt19937 random(9802u);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int slot = 0; slot < k_slots; ++slot) {
      glm::vec3 n(unit(random), unit(random), unit(random));
      if (glm::length(n) < 0.1f) n = glm::vec3(0.3f, 0.9f, 0.2f);
      n = glm::normalize(n);
      const glm::vec3 q = 20.0f * glm::vec3(unit(random), unit(random), unit(random));
      const float d = slot < 8 ? -glm::dot(n, q) : -100.0f;
      project->SetCutPlaneObject(glm::vec4(n, d), false);
      project->NextCutplaneObject();
    }
  }

  void TenOutlines() {
    Front().Clear(false);
    for (int slot = 0; slot < k_slots; ++slot) cut->DrawCutOutline(slot);
    EndFrame();
  }

  void DirectOutlines() {
    GeometryRenderer& front = Front();
    front.Clear(false);
    for (const Dash& dash : dashes) {
      front.AddVertex(dash.a, k_outlineSize, dash.colour);
      front.AddVertex(dash.b, k_outlineSize, dash.colour);
      front.EndLines();
    }
    EndFrame();
  }

  // The ten outlines equal the dashes worked out here, every slot draws,
  // and the direct push leaves the same vertices and line indices.
  std::string MakeDashes() {
    BenchSupport::StdoutSilenced quiet;
    FillSlots();
    const std::vector<glm::vec4> planes = Driver().GetCutPlaneList();
    if (static_cast<int>(planes.size()) != k_slots) return "the driver keeps " + std::to_string(planes.size()) + " slots";
    const ITransformation& placement = *project->GetTransformation();
    const std::pair<glm::vec3, glm::vec3> box = placement.GetBoundingBox();
    const float dash = 0.05f * glm::length(placement.GetInverseModelMatrix()[0]);
    const CutPlaneManager& colours = *core.GetProject()->GetCutPlaneManager();
    dashes.clear();
    for (int slot = 0; slot < k_slots; ++slot) {
      const glm::vec4 plane = planes[static_cast<std::size_t>(slot)];
      if (plane == glm::vec4(0.0f)) return "slot " + std::to_string(slot) + " holds no cut";
      const glm::vec4 c = colours.GetColor(slot);
      const std::vector<Dash> own = OutlineDashes(plane, box.first, box.second, dash,
                                                  glm::ivec4(static_cast<int>(c.x), static_cast<int>(c.y),
                                                             static_cast<int>(c.z), static_cast<int>(c.w)));
      if (own.empty()) return "slot " + std::to_string(slot) + " has no outline to draw";
      // The slot on its own draws its own dashes.
      Front().Clear(false);
      cut->DrawCutOutline(slot);
      EndFrame();
      if (Front().GetVertices().size() != 2 * own.size())
        return "slot " + std::to_string(slot) + " drew " + std::to_string(Front().GetVertices().size() / 2) +
               " dashes, not " + std::to_string(own.size());
      dashes.insert(dashes.end(), own.begin(), own.end());
    }
    TenOutlines();
    const std::vector<GeometryVertex> drawn = Front().GetVertices();
    const std::vector<std::uint32_t> lines = Front().GetLineIndices();
    if (drawn.size() != 2 * dashes.size()) return "the ten outlines drew a different number of dashes";
    for (std::size_t i = 0; i < dashes.size(); ++i) {
      for (int end = 0; end < 2; ++end) {
        const GeometryVertex& v = drawn[2 * i + static_cast<std::size_t>(end)];
        const glm::vec3 expected = end == 0 ? dashes[i].a : dashes[i].b;
        const glm::ivec4 colour(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
        if (!Near(v.position, expected, k_tolerance) || v.size != k_outlineSize || colour != dashes[i].colour)
          return "dash " + std::to_string(i) + " of the outlines is not the box's";
      }
    }
    DirectOutlines();
    if (Front().GetVertices().size() != drawn.size() || Front().GetLineIndices() != lines)
      return "the direct push did not leave the outlines' vertices and lines";
    return std::string();
  }

  std::string error;
  TestSupport::TempDir dir;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  Tool tool{&core, "CutplaneTool"};
  CutPlaneToolScene* scene = nullptr;
  CutPlane* cut = nullptr;
  std::vector<glm::mat4> poses;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> targets;
  std::vector<glm::mat4> matrices;
  double litShare = 0.0;
  std::vector<Dash> dashes;
  std::string patchError;
  std::string outlineError;
  bool patchChecked = false;
  bool outlinesChecked = false;
};

// Made at its first use; released at the end of main while the context
// still exists.
std::unique_ptr<CutRig> g_rig;

CutRig& Rig() {
  if (g_rig == nullptr) g_rig = std::make_unique<CutRig>();
  return *g_rig;
}

const std::string& PatchReady() {
  CutRig& rig = Rig();
  if (!rig.error.empty()) return rig.error;
  if (!rig.patchChecked) {
    rig.patchChecked = true;
    rig.patchError = rig.MakePoses();
  }
  return rig.patchError;
}

const std::string& OutlinesReady() {
  CutRig& rig = Rig();
  if (!rig.error.empty()) return rig.error;
  if (!rig.outlinesChecked) {
    rig.outlinesChecked = true;
    rig.outlineError = rig.MakeDashes();
  }
  return rig.outlineError;
}

void BM_CuttingFrameWithPatch(benchmark::State& state) {
  if (!BenchSupport::Ready(state, PatchReady())) return;
  CutRig& rig = Rig();
  BenchSupport::StdoutSilenced quiet;
  rig.ResetSlots();
  int f = 0;
  for (auto _ : state) {
    rig.CuttingFrame(f);
    glFinish();
    f = f + 1 == k_poses ? 0 : f + 1;
  }
  state.counters["patch lit %"] = 100.0 * rig.litShare;
}

void BM_RenderSliceAlone(benchmark::State& state) {
  if (!BenchSupport::Ready(state, PatchReady())) return;
  CutRig& rig = Rig();
  OctreeDriver& driver = rig.Driver();
  int f = 0;
  for (auto _ : state) {
    driver.RenderSlice(rig.matrices[static_cast<std::size_t>(f)], glm::mat4(1.0f), false);
    glFinish();
    f = f + 1 == k_poses ? 0 : f + 1;
  }
}

void BM_TenOutlines(benchmark::State& state) {
  if (!BenchSupport::Ready(state, OutlinesReady())) return;
  CutRig& rig = Rig();
  rig.FillSlots();
  for (auto _ : state) {
    rig.TenOutlines();
    benchmark::DoNotOptimize(rig.Front().GetVertices().data());
  }
  state.counters["dashes"] = static_cast<double>(rig.dashes.size());
}

void BM_TenOutlinesDirect(benchmark::State& state) {
  if (!BenchSupport::Ready(state, OutlinesReady())) return;
  CutRig& rig = Rig();
  for (auto _ : state) {
    rig.DirectOutlines();
    benchmark::DoNotOptimize(rig.Front().GetVertices().data());
  }
  state.counters["dashes"] = static_cast<double>(rig.dashes.size());
}

BENCHMARK(BM_RenderSliceAlone)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_CuttingFrameWithPatch)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_TenOutlinesDirect)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_TenOutlines)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::printf("\nmedian time per frame, ratio against its floor (above 1: slower than the floor):\n");
    const double frame = MedianTime("BM_CuttingFrameWithPatch");
    const double slice = MedianTime("BM_RenderSliceAlone");
    if (frame > 0.0 && slice > 0.0)
      std::printf("  cutting frame with the patch (CutPlane::Update) %9.2f us  RenderSlice alone %9.2f us  ratio %.3g\n",
                  frame, slice, frame / slice);
    const double outlines = MedianTime("BM_TenOutlines");
    const double direct = MedianTime("BM_TenOutlinesDirect");
    if (outlines > 0.0 && direct > 0.0 && g_rig != nullptr)
      std::printf(
          "  ten outlines (DrawCutOutline x 10)              %9.2f us  AddVertex/EndLines of the %zu dashes %9.2f us  "
          "ratio %.3g\n",
          outlines, g_rig->dashes.size(), direct, outlines / direct);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_rig.reset();
  return status;
}
