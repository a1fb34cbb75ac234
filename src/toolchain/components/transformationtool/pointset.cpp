// The transformation tool's point-set registration: choosing the mode,
// placing pairs with the trigger, and drawing, hovering and dragging the
// placed points every frame. Solving and applying: pointsetconfirm.cpp.
#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vftextengine/textengine.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

using IController = VF::VR::IController;

const glm::ivec4 k_firstColour(255, 0, 0, 255);
const glm::ivec4 k_secondColour(0, 0, 255, 255);
const glm::ivec4 k_attachedBox(127, 0, 0, 255);
constexpr int k_currentBoxAlpha = 255;
constexpr int k_otherBoxAlpha = 25;
constexpr float k_boxWidth = 0.005f;
constexpr float k_boxDash = 0.1f;
constexpr float k_crossHalf = 0.01f;
constexpr float k_crossWidth = 0.001f;
constexpr float k_labelSize = 0.0012f;
constexpr float k_labelLift = 0.015f;
const glm::ivec2 k_labelPixels(15, 13);
// Pressed and touched.
constexpr std::int32_t k_dragState = 2;

// Exactly zero in all components marks an empty slot, so no stored point may have that value;
// placing and dragging both refuse it.
bool Unplaced(const glm::vec3& p) { return p == glm::vec3(0.0f); }

}  // namespace

void TransformationTool::SetPointSetMode(std::int32_t mode) {
  m_pointSetMode = mode;
  if (tool != nullptr) tool->busy = mode != 0 ? 1 : 0;
}

// The next point starts a pair again: a cleared list whose next point were
// a second one would pair it with the unplaced origin.
void TransformationTool::ClearPointSet() {
  SharedState().pointPairs.assign(1, PointPair{});
  SharedState().secondPointNext = false;
}

// The last entry is the pair still being filled, so more than 4 entries means at least four
// complete pairs; with three pairs and the first point of a fourth the size is 4 and the answer
// false.
bool TransformationTool::HasEnoughPoints() const { return SharedState().pointPairs.size() > 4; }

bool TransformationTool::IsSecondPointNext() const { return SharedState().secondPointNext; }

void TransformationTool::ResetPointSetMode() {
  Shared& s = SharedState();
  s.otherHandPresent = false;
  s.pointPairs.assign(1, PointPair{});
  s.secondPointNext = false;
  SetPointSetMode(0);
  // PlacePoint refuses while this is set, and DrawPointSet, which renews it, returns early in mode
  // 0; left set, it could block the first point of the next round.
  m_pointHovered = false;
  SetSurfacesOnlySection(false);
}

// The project a point belongs to: the current one in mode 1; in mode 2 the
// attached one for first points, the main one for second points.
static VoxelProject* PointProject(Core* core, std::int32_t mode, bool second) {
  if (core == nullptr) return nullptr;
  VoxelProject* project = nullptr;
  if (mode == TransformationTool::k_pointSetSurfaces) {
    project = core->GetCurrentProject();
  } else if (mode == TransformationTool::k_pointSetProjects) {
    project = second ? BaseProject::ToVoxelProject(core->GetProject()) : core->GetAttachedProject();
  }
  return project != nullptr && project->GetTransformation() != nullptr ? project : nullptr;
}

void TransformationTool::PlacePoint(const ControllerPtr& controller) {
  Shared& s = SharedState();
  // On a hovered point the trigger drags it instead of placing a new one. The size includes the
  // unfinished entry, so the list stops at k_maxPointEntries complete pairs, and as it grows only
  // after a second point, no pair is cut off halfway.
  if (m_pointHovered || !controller || tool == nullptr || s.pointPairs.size() > k_maxPointEntries) return;
  if (s.pointPairs.empty()) s.pointPairs.assign(1, PointPair{});
  VoxelProject* project = PointProject(tool->core, m_pointSetMode, s.secondPointNext);
  if (project == nullptr) return;
  // Kept in the project's own voxel coordinates, so the point stays on its spot in the data when
  // the project is moved, turned or scaled.
  const glm::vec3 data = project->GetTransformation()->RoomToVoxel(GetPointerTip(controller));
  // A tip that is no number, or lands on the origin that marks "not
  // placed", places nothing.
  if (!IsFinitePoint(data) || Unplaced(data)) return;
  if (!s.secondPointNext) {
    s.pointPairs.back().first = data;
  } else {
    s.pointPairs.back().second = data;
    // The new empty entry becomes the next pair: after A and B the list is (A, B), (empty, empty).
    s.pointPairs.push_back(PointPair{});
  }
  s.secondPointNext = !s.secondPointNext;
}

// Draws each placed point, finds the one under the pointer tip and moves it while the trigger is
// held. In mode 1 both sides are the same project; in mode 2 each side has its own renderer and
// transformation, and its points are drawn in that project's voxel coordinates.
void TransformationTool::DrawPointSet() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return;
  Shared& s = SharedState();
  VoxelProject* firstProject = PointProject(core, m_pointSetMode, false);
  VoxelProject* secondProject = PointProject(core, m_pointSetMode, true);
  if (firstProject == nullptr || secondProject == nullptr) return;
  GeometryRenderer* firstRenderer = firstProject->GetGrFront();
  GeometryRenderer* secondRenderer = secondProject->GetGrFront();
  if (firstRenderer == nullptr || secondRenderer == nullptr) return;
  UserGeometrySync& sync = UserGeometrySyncOf(core);
  const ITransformation& firstT = *firstProject->GetTransformation();
  const ITransformation& secondT = *secondProject->GetTransformation();

  if (m_pointSetMode == k_pointSetProjects) {
    const auto box = [&](GeometryRenderer& renderer, const ITransformation& t, const glm::ivec4& colour) {
      const std::pair<glm::vec3, glm::vec3> b = t.GetBoundingBox();
      // The dash length is given in room units and converted, since the box is in voxel
      // coordinates; the dashes then keep their length in the room when the project is scaled.
      renderer.DrawDashedBox(sync, b.first, b.second, glm::mat4(1.0f), t.RoomToVoxelLength(k_boxDash), k_boxWidth,
                             colour);
    };
    box(*firstRenderer, firstT, k_attachedBox);
    const bool mainCurrent = core->GetCurrentProject() == secondProject;
    box(*secondRenderer, secondT, glm::ivec4(0, 0, 127, mainCurrent ? k_currentBoxAlpha : k_otherBoxAlpha));
  }

  const ControllerPtr& controller = tool->controller;
  // Without a controller the tip is NaN, which fails IsFinitePoint and so rules out hovering.
  const glm::vec3 tip = controller ? GetPointerTip(controller) : glm::vec3(std::nanf(""));
  const bool tipUsable = IsFinitePoint(tip);
  const bool dragging = controller && ControllerButtonState(controller.get(), IController::Trigger) > k_dragState;
  const auto lift = [](const ITransformation& t) {
    // With w = 0 the translation drops out and a lift along the room's z axis is turned into voxel
    // space, so a label sits above its point however the project is turned.
    return glm::vec3(t.GetInverseModelMatrix() * glm::vec4(0.0f, 0.0f, k_labelLift, 0.0f));
  };
  const glm::vec3 firstLift = lift(firstT);
  const glm::vec3 secondLift = lift(secondT);
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  const int style = labels != nullptr ? TextEngine::GetInstance().GetFontStyle("ScaleBar") : 0;

  bool hovered = false;
  // Each side's model matrix once per frame, not once per point.
  const glm::mat4 firstModel = firstT.GetModelMatrix();
  const glm::mat4 secondModel = secondT.GetModelMatrix();
  const auto draw = [&](glm::vec3& point, int number, GeometryRenderer& renderer, const ITransformation& t,
                        const glm::mat4& model, const glm::vec3& labelLift, const glm::ivec4& colour) {
    if (labels != nullptr) {
      const VF::TexturePtr texture =
          labels->GetLabelTexture(" " + std::to_string(number) + " ", glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f),
                                  style, k_labelPixels, false);
      renderer.AddVertex(point + labelLift, k_labelSize, glm::ivec4(255));
      renderer.SetBillboardTexture(texture, k_labelPixels, k_labelPixels / 2);
      renderer.EndBillboards();
    }
    const glm::vec3 world(model * glm::vec4(point, 1.0f));
    // One point at most is hovered per frame, the first in list order, and the distance is taken
    // in the room.
    if (!hovered && tipUsable && glm::distance(tip, world) < k_hoverDistance) {
      hovered = true;
      DrawCrossMarker(renderer, sync, point, k_crossHalf, k_crossWidth, colour);
      if (dragging) {
        // The reference leads to the stored pair, so the drag changes it directly. Nothing
        // remembers which point is held: it follows because its new place is again near the tip in
        // the next frame, and a tip that leaps further than k_hoverDistance between frames lets go
        // of it.
        const glm::vec3 moved = t.RoomToVoxel(tip);
        if (IsFinitePoint(moved) && !Unplaced(moved)) point = moved;
      }
      return;
    }
    renderer.AddVertex(point, k_pointSize, colour);
    sync.EndSpheres();
    renderer.EndSpheres();
  };

  for (std::size_t i = 0; i < s.pointPairs.size(); ++i) {
    PointPair& pair = s.pointPairs[i];
    const int number = static_cast<int>(i) + 1;
    const bool pending = i + 1 == s.pointPairs.size();
    if (!Unplaced(pair.first)) draw(pair.first, number, *firstRenderer, firstT, firstModel, firstLift, k_firstColour);
    // The last pair lacks its second point while that one is next.
    if (pending && s.secondPointNext) continue;
    if (!Unplaced(pair.second)) draw(pair.second, number, *secondRenderer, secondT, secondModel, secondLift, k_secondColour);
  }
  m_pointHovered = hovered;
}
