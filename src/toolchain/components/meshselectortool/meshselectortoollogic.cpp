/*
 * Each frame the controller's ray is tested against the surfaces of the current and the attached
 * project, and the result is stored as the hover of each project's MeshManager. A Trigger press
 * does not pick anew: it reads that stored hover, so a press acts on what the last Update found.
 * Selecting builds the label texture once and leaves it in the manager, from where Update draws it
 * frame by frame. Update also adds up how long the Trigger is held and hands over to the MeshMover
 * at the threshold; a release ends the drag and the count. The radial menu's actions work on the
 * same stored selection, and the mask action turns the surface's box into a voxel grid for the
 * ROIManager.
 */
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "core/core.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshselectortool/meshmover.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using IController = VF::VR::IController;

const glm::ivec3 k_beamColour(232, 156, 56);
const glm::ivec4 k_white(255, 255, 255, 255);
constexpr float k_pressPulse = 1.0f;

// The w of the result is dropped without a division, so m must be affine, with no perspective
// part.
glm::vec3 Apply(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

MeshManager* ManagerOf(const VoxelProject* project) {
  return project != nullptr ? project->GetMeshManager() : nullptr;
}


}  // namespace

MeshSelectorToolLogic::MeshSelectorToolLogic(Tool* owner) : ToolComponent(owner) {
  m_labelBackground = TextureManager::GetInstance().GetTexture("citationBackground.pvr", false);
}

MeshSelectorToolLogic::~MeshSelectorToolLogic() {
  m_labelBackground.reset();
  m_resetIcon.reset();
  m_hideIcon.reset();
  m_clearIcon.reset();
  m_maskIcon.reset();
}

// Gives null without a tool or core, so a caller that got a project from here may use tool
// unchecked, as SelectUnderPointer does with tool->rightHand.
VoxelProject* MeshSelectorToolLogic::Slot(bool attached) const {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return nullptr;
  return attached ? core->GetAttachedProject() : BaseProject::ToVoxelProject(core->GetProject());
}

MeshMover* MeshSelectorToolLogic::Mover() const { return GetComponent<MeshMover>(); }

void MeshSelectorToolLogic::Tell(const std::string& text) const {
  // The text goes in as an argument and not as the format, because it holds surface names, which
  // may contain a percent sign.
  Print(1, "Mesh selector: %s", text.c_str());
  if (tool != nullptr && tool->core != nullptr && tool->core->GetHUD() != nullptr)
    tool->core->GetHUD()->ShowMessage(text, k_hudMilliseconds);
}

bool MeshSelectorToolLogic::IsUnavailable() {
  return MeshReviewToolLogic::HasNoSurfaces(tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject()
                                                                                     : nullptr);
}

// The icons are loaded even when the tool has no radial menu; only the wiring of the four sections
// depends on it.
void MeshSelectorToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_resetIcon = textures.GetTexture("Transformation_ResetMesh.pvr", true);
  m_hideIcon = textures.GetTexture("hide.pvr", true);
  m_clearIcon = textures.GetTexture("Decorator_ArrowX.pvr", true);
  m_maskIcon = textures.GetTexture("mask.pvr", true);

  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  using RadialEventKind::Select;
  radial->SetSectionIcon(RadialSection::Left, m_resetIcon);
  // The callbacks capture a bare this, so the radial menu must not fire them once this component
  // has been destroyed.
  radial->SetSectionCallback(RadialSection::Left, Select, [this] { ResetMeshes(); });
  radial->SetSectionLabel(RadialSection::Left, "Reset Meshes");
  radial->SetSectionIcon(RadialSection::Up, m_hideIcon);
  radial->SetSectionCallback(RadialSection::Up, Select, [this] { HideSelection(); });
  radial->SetSectionLabel(RadialSection::Up, "Hide Selection");
  radial->SetSectionIcon(RadialSection::Right, m_clearIcon);
  radial->SetSectionCallback(RadialSection::Right, Select, [this] { ClearSelection(); });
  radial->SetSectionLabel(RadialSection::Right, "Clear Selection");
  radial->SetSectionIcon(RadialSection::Down, m_maskIcon);
  radial->SetSectionCallback(RadialSection::Down, Select, [this] { CreateMaskFromSelection(); });
  radial->SetSectionLabel(RadialSection::Down, "Create Mask");
}

void MeshSelectorToolLogic::ResetMeshes() {
  const VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  if (project == nullptr) return;
  if (const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr()) meshes->RequestVisibilityReset();
}

// The hover is written on every call, also with null when nothing was hit or the ray was unusable.
// Without that, a surface the laser has left would stay hovered and the next press would still
// select it. The hover is kept per hand, so the two controllers do not overwrite each other.
void MeshSelectorToolLogic::AimLaser(VoxelProject& project, MeshManager& manager, const glm::vec3& origin,
                                     const glm::vec3& direction, bool drawBeam) {
  const std::shared_ptr<MeshSet> meshes = project.GetMeshSetPtr();
  std::pair<float, std::shared_ptr<SurfaceMesh>> hit{MeshSet::k_noHit, nullptr};
  // A NaN pose or a zero direction has no ray to test; it counts as a miss and the hover is
  // cleared.
  if (meshes && IsFinitePoint(origin) && IsFinitePoint(direction) && direction != glm::vec3(0.0f))
    hit = meshes->PickMesh(origin, direction);
  if (drawBeam) {
    // The beam ends at the surface it hits but is drawn at most k_beamReach long: a hit at 3 gives
    // a beam of 3, one at 250 a beam of 100.
    if (const LinePointer* beam = GetComponent<LinePointer>())
      beam->Draw(tool->controller, std::min(hit.first, k_beamReach), k_beamWidth, k_beamColour, true);
  }
  manager.SetHoveredMesh(hit.second, tool->rightHand);
}

void MeshSelectorToolLogic::Update(float seconds) {
  if (tool == nullptr || tool->core == nullptr) return;
  Core* core = tool->core;
  VoxelProject* project = core->GetCurrentProject();
  VoxelProject* attached = core->GetAttachedProject();
  // This comes before the return for a missing project, so the indicator is also switched off when
  // the project closes during a task.
  if (DefaultToolScene* scene = GetComponent<DefaultToolScene>()) {
    ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
    scene->SetIndicatorVisible(roi != nullptr && roi->GetHasRunningTasks());
  }
  if (project == nullptr) return;
  const ControllerPtr& controller = tool->controller;
  MeshManager* current = project->GetMeshManager();
  if (current == nullptr) return;
  // Without an attached project that has a manager, other is the current manager again. The code
  // below compares the two so that the same manager is not aimed at twice in a frame.
  MeshManager* other = attached != nullptr && attached->GetMeshManager() != nullptr ? attached->GetMeshManager()
                                                                                     : current;

  if (controller) {
    glm::vec3 origin = controller->GetPointerPosition();
    glm::mat4 pointer = controller->GetPointerMatrix();
    // The pointer's position and axes are both taken through the world transform before the
    // direction is read; mixing the two spaces would bend the ray away from the controller.
    if (const VF::VRWorldTransform* world = core->GetVRWorldTransform()) {
      origin = world->TransformPoint(origin);
      pointer = world->ToWorld(pointer);
    }
    // The pointer looks along its negative z axis, so the direction is the negated third column.
    const glm::vec3 direction = -glm::vec3(pointer[2]);
    // The negative start value stands for no hit, so a missing display does not block the laser.
    float displayDistance = -1.0f;
    bool menuOpen = false;
    if (const MenuStateMachine* menus = core->GetMenuStateMachine()) menuOpen = menus->IsMenuOpen();
    if (VirtualDisplay* display = core->GetVirtualDisplay())
      displayDistance = display->GetIntersection(controller, true).distance;
    // While a menu is open and the pointer meets the display, the laser belongs to the menu: no
    // surface is picked and no beam is drawn. With the menu closed, the display does not get in
    // the way.
    if (!(menuOpen && displayDistance > 0.0f)) {
      const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
      const bool capturing =
          keyFrames != nullptr && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview());
      // During a keyframe capture or its preview, this project's surfaces are still picked but the
      // beam stays out of the picture.
      AimLaser(*project, *current, origin, direction, !capturing);
      if (attached != nullptr && other != current) AimLaser(*attached, *other, origin, direction, true);
    }
  }

  const LearningModuleState* learning = core->GetLearningModuleState();
  // A running learning module suppresses the labels; the selection itself is untouched.
  const bool teaching = learning != nullptr && learning->IsRunning();
  if (current->GetSelectedMesh() && !teaching) DrawSelectionLabel(false);
  // When the attached project has no manager, other is the current one and this test may pass, but
  // DrawSelectionLabel looks the manager up again, finds none and draws nothing.
  if (attached != nullptr && other->GetSelectedMesh() && !teaching) DrawSelectionLabel(true);

  const bool selection = current->GetSelectedMesh() != nullptr || (attached != nullptr && other->GetSelectedMesh());
  if (selection && controller && (ControllerButtonState(controller.get(), IController::Trigger) & 2) != 0) {
    const float t = m_holdTime;
    // The drag begins in the one frame that crosses the threshold. At 0.49 s held, a frame of 0.02
    // s gives 0.51, so BeginGrab is called and 0.51 is stored; from then on this test fails and
    // neither the call nor the count is repeated. The count does not go on while nothing is
    // selected.
    if (t < k_holdToMove) {
      if (t + seconds >= k_holdToMove) {
        if (MeshMover* mover = Mover()) mover->BeginGrab(controller);
      }
      m_holdTime = t + seconds;
    }
  }
}

// With a project open, any button gives the press pulse, but only the Trigger selects and reports
// the press as handled. The main and the attached project are handled separately, so a press that
// hits a surface in one clears the selection of the other if nothing is hovered there.
bool MeshSelectorToolLogic::OnPress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (tool == nullptr || tool->core == nullptr || tool->core->GetCurrentProject() == nullptr) return false;
  if (controller) controller->SetVibration(k_pressPulse, 0);
  if (button != IController::Trigger) return false;
  SelectUnderPointer(false, false);
  if (tool->core->GetAttachedProject() != nullptr) SelectUnderPointer(true, false);
  return true;
}

// The button is not looked at. Setting the hold time back to 0 is what allows another drag: left
// at 0.5 or more, the test in Update would not pass again.
bool MeshSelectorToolLogic::OnUnpress(ControllerPtr controller, ControllerPtr, std::uint32_t) {
  if (MeshMover* mover = Mover()) mover->EndGrab(controller);
  m_holdTime = 0.0f;
  return false;
}

// The size returned is that of the returned text without the margin, which the caller adds. A name
// without tags is returned even if it is too large, so the caller must also limit the size.
std::string MeshSelectorToolLogic::LabelText(const std::string& name, const std::vector<std::string>& tags,
                                             const std::function<glm::ivec2(const std::string&)>& measure,
                                             glm::ivec2& size) {
  // The margin counts towards the limit: a side of 1998 pixels still fits 2048, one of 1999 does
  // not.
  const auto fits = [](const glm::ivec2& s) {
    return s.x + k_labelMargin <= k_labelLimit && s.y + k_labelMargin <= k_labelLimit;
  };
  std::string text = "<b>" + name + "</b>";
  for (const std::string& tag : tags) text += "<n>" + tag;
  size = measure(text);
  if (fits(size) || tags.empty()) return text;
  // Too big: as many whole tag lines as fit, found by halving, then k_more.
  std::size_t lo = 0;
  std::size_t hi = tags.size();
  const auto cut = [&](std::size_t count) {
    std::string t = "<b>" + name + "</b>";
    for (std::size_t i = 0; i < count; ++i) t += "<n>" + tags[i];
    return t + "<n>" + k_more;
  };
  while (lo < hi) {
    // Rounding up keeps the loop moving: with lo 0 and hi 1, rounding down would give mid 0 and,
    // if that fits, lo would stay 0 for good. With ten tags of which six fit, mid runs 5, 8, 6, 7
    // and lo ends at 6. The search relies on the measured size not shrinking as tags are added. If
    // not even one tag fits, lo stays 0 and the name is followed by k_more alone.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (fits(measure(cut(mid))))
      lo = mid;
    else
      hi = mid - 1;
  }
  text = cut(lo);
  // The last cut measured in the loop may have been one that did not fit, so the chosen text is
  // measured again.
  size = measure(text);
  return text;
}

// With keepCurrent false this is the user's press: it selects the hovered surface, or deselects
// when nothing is hovered or the hovered surface is already selected. With keepCurrent true the
// selection stays and only its label is made anew. Both ways end by storing the label's size and
// texture in the manager.
void MeshSelectorToolLogic::SelectUnderPointer(bool attached, bool keepCurrent) {
  VoxelProject* project = Slot(attached);
  MeshManager* manager = ManagerOf(project);
  if (manager == nullptr) return;
  const std::shared_ptr<SurfaceMesh> selected = manager->GetSelectedMesh();
  if (keepCurrent && !selected) return;
  const std::shared_ptr<SurfaceMesh> hovered = manager->GetHoveredMesh(tool->rightHand);
  if (!keepCurrent && (!hovered || hovered == selected)) {
    manager->SelectMesh(nullptr);
    return;
  }
  const std::shared_ptr<SurfaceMesh> target = keepCurrent ? selected : hovered;
  // A peer's announced selection is already the manager's: re-selecting
  // would announce it back.
  if (!keepCurrent) manager->SelectMesh(target);
  TextEngine& engine = TextEngine::GetInstance();
  // The resolution is set before measuring because the size of the texture is taken from that
  // measurement.
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyle("Large");
  glm::ivec2 size(0);
  const std::string text = LabelText(
      target->GetName(), manager->GetMeshSpecificTags(target->GetName()),
      [&](const std::string& t) { return engine.MeasureText(t, k_white, style); }, size);
  size = glm::min(size + glm::ivec2(k_labelMargin), glm::ivec2(k_labelLimit));
  manager->SetLabelSize(size.x, size.y);
  LabelTextureFactory* labels = tool->core != nullptr ? tool->core->GetLabelTextureFactory() : nullptr;
  if (labels == nullptr) return;
  manager->SetLabelTexture(labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.005f), style, size, true));
}

// Draws the label stored by SelectUnderPointer as two planes beside the controller, spanned by its
// x and z axes. The manager and the selection are looked up again here, so a call without either
// draws nothing.
void MeshSelectorToolLogic::DrawSelectionLabel(bool attached) {
  const MeshManager* manager = ManagerOf(Slot(attached));
  Core* core = tool != nullptr ? tool->core : nullptr;
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  if (manager == nullptr || renderer == nullptr || !tool->controller || !manager->GetSelectedMesh()) return;
  glm::mat4 axes = tool->controller->GetOrientation();
  glm::vec3 p = tool->controller->GetPosition();
  if (const VF::VRWorldTransform* world = core->GetVRWorldTransform()) {
    axes = world->ToWorld(axes);
    p = world->TransformPoint(p);
  }
  // A remote user's pose may be anything: a NaN corner is no place.
  if (!IsFiniteMatrix(axes) || !IsFinitePoint(p)) return;
  const glm::vec3 x(axes[0]);
  const glm::vec3 y(axes[1]);
  const glm::vec3 z(axes[2]);
  const auto [w, h] = manager->GetLabelSize();
  const float k = k_labelScale;
  // w * k is half the label's width, so adding it to the offset keeps the near edge at 0.075 from
  // the controller whatever the text. A label 400 pixels wide has its centre at 0.06 + 0.075 =
  // 0.135 and its near edge at 0.075.
  const glm::vec3 q = p + (static_cast<float>(w) * k + 0.075f) * x + 0.001f * y + 0.05f * z;

  // The background shares the label's centre but is 10 pixels larger in each half extent, which
  // leaves a border of 10 * 0.00015 = 0.0015 around it.
  float a = static_cast<float>(w + 10) * k;
  float b = static_cast<float>(h + 10) * k;
  renderer->AddVertex(q + a * x - b * z, k_labelCornerSize, k_white);
  renderer->AddVertex(q + a * x + b * z, k_labelCornerSize, k_white);
  renderer->AddVertex(q - a * x - b * z, k_labelCornerSize, k_white);
  renderer->SetBillboardTexture(m_labelBackground, glm::ivec2(w + 10, h + 10), glm::ivec2(w / 2, h / 2));
  renderer->EndRoundedPlanes();

  a = static_cast<float>(w) * k;
  b = static_cast<float>(h) * k;
  renderer->AddVertex(q - a * x + b * z, k_labelCornerSize, k_white);
  renderer->AddVertex(q + a * x + b * z, k_labelCornerSize, k_white);
  renderer->AddVertex(q - a * x - b * z, k_labelCornerSize, k_white);
  renderer->SetBillboardTexture(manager->GetLabelTexture(), glm::ivec2(w, h), glm::ivec2(w / 2, h / 2));
  renderer->EndRoundedPlanes();
}

// Three spaces meet here. The surface's box is taken into data coordinates, cut to the data box
// and divided into as many cells as the mask brick has voxels; the matrix passed on leads from a
// voxel index back to the surface.
void MeshSelectorToolLogic::CreateMaskFromSelection() {
  VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  MeshManager* manager = ManagerOf(project);
  if (manager == nullptr) return;
  const std::shared_ptr<SurfaceMesh> selected = manager->GetSelectedMesh();
  const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr();
  ROIManager* roi = project->GetROIManager();
  const ITransformation* transformation = project->GetTransformation();
  if (!selected || !meshes || roi == nullptr || transformation == nullptr) return;
  // A second request while a fill runs is dropped by the ROI manager; it
  // must not reach the checks below, which speak to the user.
  if (roi->GetHasRunningTasks()) return;

  // The stored box, or the surface's own when the store has none for it.
  const std::map<std::string, MeshSet::Box> stored = meshes->GetPendingBoundingBoxes();
  const auto entry = stored.find(selected->GetName());
  const std::pair<glm::vec3, glm::vec3> box =
      entry != stored.end() ? std::pair<glm::vec3, glm::vec3>(entry->second.first, entry->second.second)
                            : selected->GetBoundingBox();
  const auto [lo, hi] = transformation->GetDataBox();
  // The centring matrix acts first and the mesh set's transform second; the same product is
  // inverted below for the way back.
  const glm::mat4 m = meshes->GetTransform() * meshes->GetCentringMatrix();
  glm::vec3 low(1e12f);
  glm::vec3 high(-1e24f);
  // All eight corners are needed because under a rotation the two extreme ones need not stay
  // extreme. The bits of corner choose the sides: 5 is binary 101 and takes the second x, the
  // first y and the second z.
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 c((corner & 1) ? box.second.x : box.first.x, (corner & 2) ? box.second.y : box.first.y,
                      (corner & 4) ? box.second.z : box.first.z);
    const glm::vec3 t = Apply(m, c);
    low = glm::min(low, t);
    high = glm::max(high, t);
  }
  // lo and hi bound the data, low and high the surface. With data from 0 to 10, a surface from -3
  // to 4 is cut to 0 to 4, while one from 12 to 15 becomes 10 to 10 and is turned away below.
  const glm::vec3 minC = glm::min(glm::max(low, lo), hi);
  const glm::vec3 maxC = glm::min(glm::max(high, lo), hi);
  // The clamp leaves no volume when the surface lies wholly outside the
  // data (or is flat there): a fill would only empty the current mask.
  if (!IsFinitePoint(minC) || !IsFinitePoint(maxC) || !glm::all(glm::lessThan(minC, maxC))) {
    Tell("\"" + selected->GetName() + "\" encloses no volume inside the data; no mask was made");
    return;
  }
  // The fill prepares a raster of the mask brick's size itself: a project
  // whose mask was never drawn on has none yet and must still get one.
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  const glm::ivec3 voxels = renderer ? renderer->GetMaskBrickSize() : glm::ivec3(0);
  VF::MeshCollider* collider = selected->GetCollider();
  // The voxel counts divide the box below, so a zero in any of them has to stop here.
  if (!glm::all(glm::greaterThan(voxels, glm::ivec3(0))) || collider == nullptr) {
    Tell("\"" + selected->GetName() + "\" gives no mask: the project has no mask volume or the surface no shape");
    return;
  }
  const glm::vec3 n(voxels);
  const glm::vec3 step = (maxC - minC) / n;
  // Voxel i lies at minC + i * step. With minC 2, maxC 6 and 8 voxels the step is 0.5, so index 3
  // lies at 3.5 and index 8 would be maxC.
  const glm::mat4 grid = glm::scale(glm::translate(glm::mat4(1.0f), minC), step);
  // Read from right to left: voxel index to data coordinates, then back to the coordinates the
  // surface's box was given in.
  const glm::mat4 k = glm::inverse(m) * grid;
  roi->MeshToMask(ROIManager::aabbf(minC, maxC), ROIManager::aabbf(lo, hi), k, renderer.get(), collider);
}

void MeshSelectorToolLogic::HideSelection() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return;
  for (VoxelProject* project : {core->GetCurrentProject(), core->GetAttachedProject()}) {
    MeshManager* manager = ManagerOf(project);
    if (manager == nullptr || !manager->GetSelectedMesh()) continue;
    // The surface is hidden before it is deselected, because afterwards the manager no longer
    // returns it.
    manager->GetSelectedMesh()->SetVisible(false);
    manager->SelectMesh(nullptr);
  }
}

void MeshSelectorToolLogic::ClearSelection() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return;
  for (VoxelProject* project : {core->GetCurrentProject(), core->GetAttachedProject()}) {
    MeshManager* manager = ManagerOf(project);
    // Managers with nothing selected are passed over, so no empty deselection is announced to the
    // peers.
    if (manager != nullptr && manager->GetSelectedMesh()) manager->SelectMesh(nullptr);
  }
}
