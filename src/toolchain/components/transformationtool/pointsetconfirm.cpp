// Solving the placed pairs and applying the similarity: to the current
// project's surface set in mode 1, to the attached project in mode 2.
// Nothing is changed when the points cannot determine a transform.
#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>

#include "core/core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/itransformation.h"
#include "hud/hud.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {
constexpr std::uint64_t k_everyListener = VF::EventManager::k_allChannels;
}

// Works on a copy, so the shared pairs stay as placed. Without a transformation for the main or
// the attached project the project mode returns no pairs, which HasPlanarSpread then refuses,
// since it wants at least three points.
std::vector<TransformationTool::PointPair> TransformationTool::PreparedPairs(const glm::mat4& meshSetTransform,
                                                                             bool surfacesMode) const {
  std::vector<PointPair> pairs = SharedState().pointPairs;
  // The pending pair, complete or not, is never solved.
  if (!pairs.empty()) pairs.pop_back();
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (surfacesMode) {
    const glm::mat4 inverse = glm::inverse(meshSetTransform);
    // Undoing the set's present transform makes the solution a replacement for it: with the set
    // shifted by 2, a point seen at 5 becomes 3, and a partner at 9 gives a shift of 6, not 4.
    for (PointPair& p : pairs) p.first = glm::vec3(inverse * glm::vec4(p.first, 1.0f));
    return pairs;
  }
  VoxelProject* main = core != nullptr ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
  VoxelProject* attached = core != nullptr ? core->GetAttachedProject() : nullptr;
  const ITransformation* mainT = main != nullptr ? main->GetTransformation() : nullptr;
  const ITransformation* attachedT = attached != nullptr ? attached->GetTransformation() : nullptr;
  if (mainT == nullptr || attachedT == nullptr) return {};
  // Both projects may have moved since the points were placed: the room
  // positions are taken now.
  for (PointPair& p : pairs) {
    // The first point is in voxels of the attached project and the second in voxels of the main
    // one, so each goes through its own transformation before the two can be compared.
    p.first = attachedT->VoxelToRoom(p.first);
    p.second = mainT->VoxelToRoom(p.second);
  }
  return pairs;
}

glm::mat4 TransformationTool::SolvePointSet(const glm::mat4& meshSetTransform, bool surfacesMode) {
  return SolveSimilarityTransform(PreparedPairs(meshSetTransform, surfacesMode));
}

// A null message gives the pulse alone, without a log line or a text on the display.
void TransformationTool::PulseAndTell(const char* message) const {
  if (tool == nullptr) return;
  if (tool->controller) tool->controller->SetVibration(k_pulseStrength, 0);
  if (message == nullptr || tool->core == nullptr) return;
  Print(1, "Transformation tool: %s; nothing was changed", message);
  if (HUD* hud = tool->core->GetHUD()) hud->DisplayText(message, k_refusalMilliseconds, 1);
}

bool TransformationTool::ConfirmPointSet() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  VoxelProject* current = core != nullptr ? core->GetCurrentProject() : nullptr;
  if (current == nullptr) return false;
  if (m_pointSetMode == 0 || !HasEnoughPoints()) {
    PulseAndTell(nullptr);
    return false;
  }
  const bool surfaces = m_pointSetMode == k_pointSetSurfaces;
  MeshSet* meshes = current->GetMeshSetPtr().get();
  VoxelProject* attached = core->GetAttachedProject();
  ITransformation* attachedT = attached != nullptr ? attached->GetTransformation() : nullptr;
  if ((surfaces && meshes == nullptr) || (!surfaces && attachedT == nullptr)) {
    PulseAndTell(nullptr);
    return false;
  }
  const glm::mat4 meshSetTransform = surfaces ? meshes->GetTransform() : glm::mat4(1.0f);
  const std::vector<PointPair> pairs = PreparedPairs(meshSetTransform, surfaces);
  std::vector<glm::vec3> firsts;
  std::vector<glm::vec3> seconds;
  for (const PointPair& p : pairs) {
    firsts.push_back(p.first);
    seconds.push_back(p.second);
  }
  // Coincident or collinear points leave the scale or the turn about the
  // line undetermined.
  if (!HasPlanarSpread(firsts) || !HasPlanarSpread(seconds)) {
    PulseAndTell(k_onALineMessage);
    return false;
  }
  const glm::mat4 x = SolveSimilarityTransform(pairs);
  // In project mode x leads from room to room, so it goes on top of the attached project's matrix.
  // In surface mode it starts from the set's own coordinates and is the whole new transform.
  const glm::mat4 applied = surfaces ? x : x * attachedT->GetMatrix();
  // A finite x can still give a product that overflows or has no inverse, so these are tested too,
  // before anything is changed.
  if (!IsFiniteMatrix(x) || !IsFiniteMatrix(applied) || !IsFiniteMatrix(glm::inverse(applied))) {
    PulseAndTell(k_noNumberMessage);
    return false;
  }
  if (surfaces) {
    meshes->SetTransform(x);
    meshes->UpdateCutPlanes();
    meshes->MarkTransformChanged();
  } else {
    if (VF::EventManager* events = core->GetEventManager()) {
      VF::BasicEvents::GUIAction action;
      action.action = "ToggleSelection";
      action.argument = "2";
      events->Emit(action, k_everyListener);
    }
    attachedT->SetMatrix(applied);
    attached->SetIsTransformationDirty(true);
  }
  // Reached on success only. A refusal above leaves the mode and the placed pairs alone, so the
  // user can go on with them.
  SetPointSetMode(0);
  return true;
}
