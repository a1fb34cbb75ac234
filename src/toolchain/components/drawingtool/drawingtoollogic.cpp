/*
 * Turns one controller's buttons and pose into brush strokes in the current project's drawing
 * manager. The button handlers mostly change state: the trigger sets the drawing flag, the grip
 * swaps the hand's colour index for the eraser's, and a touch starts the wheel. Update does the
 * work of a frame from that state, reading the tip in project space and passing it to Record or
 * Erase, which hand their nodes to Send. The growing stroke stays in this component, drawn by
 * PreviewStroke, until Commit gives it to the manager.
 */
#include "toolchain/components/drawingtool/drawingtoollogic.h"

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using IController = VF::VR::IController;
using DrawingNode = DrawingManager::DrawingNode;

// The values index both k_textureNames and textures, so the order here must match the order of the
// names in the header.
enum Texture { PreviousIcon = 0, NextIcon, ClearIcon, PlaneIcon, CubeIcon };
constexpr int k_planeBrush = 0;
constexpr int k_cubeBrush = 1;
constexpr std::uint16_t k_eraseStrokeId = 0xFFFF;
// A node is made once the tip is more than one data unit from the last.
constexpr float k_nodeSpacingSquared = 1.0f;
const glm::ivec3 k_white(255, 255, 255);

}  // namespace

DrawingToolLogic::~DrawingToolLogic() {
  undo = redo = clear = swapBrush = nextColor = prevColor = nullptr;
  for (VF::TexturePtr& texture : textures) texture.reset();
  wheel.onNotch = nullptr;
  stroke.clear();
}

VoxelProject* DrawingToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

DrawingManager* DrawingToolLogic::Drawings() const {
  const VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetDrawingManager() : nullptr;
}

bool DrawingToolLogic::Hand() const { return tool != nullptr && tool->rightHand; }

void DrawingToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& manager = TextureManager::GetInstance();
  for (std::size_t i = 0; i < textures.size(); ++i) textures[i] = manager.GetTexture(k_textureNames[i], true);

  // Each acts on the project current when it is chosen.
  auto withDrawings = [this](void (*act)(DrawingManager&, bool)) {
    // Each act converts to a plain function pointer and so cannot capture anything; the manager
    // and the hand reach it as arguments, and without a manager the choice does nothing.
    return [this, act] {
      if (DrawingManager* drawings = Drawings()) act(*drawings, Hand());
    };
  };
  swapBrush = withDrawings([](DrawingManager& d, bool h) {
    d.SetBrushMode(d.GetBrushMode(h) != k_planeBrush ? k_planeBrush : k_cubeBrush, h);
  });
  clear = withDrawings([](DrawingManager& d, bool) { d.ClearDrawing(false); });
  undo = withDrawings([](DrawingManager& d, bool) { d.Undo(); });
  redo = withDrawings([](DrawingManager& d, bool) { d.Redo(); });
  prevColor = withDrawings([](DrawingManager& d, bool h) { d.SetColorIndex(d.GetColorIndex(h) - 1, h); });
  nextColor = withDrawings([](DrawingManager& d, bool h) { d.SetColorIndex(d.GetColorIndex(h) + 1, h); });

  if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>()) {
    struct Section {
      int section;
      Texture icon;
      const std::function<void()>* callback;
      const char* label;
    };
    // The rows point at the callbacks, which therefore have to be assigned above. UpdateSections
    // later rewrites Left and Right each frame and Up when the brush changes; Down keeps what it
    // gets here.
    const Section sections[] = {{RadialSection::Up, PlaneIcon, &swapBrush, "Swap Brush"},
                                {RadialSection::Left, PreviousIcon, &undo, "Undo"},
                                {RadialSection::Right, NextIcon, &redo, "Redo"},
                                {RadialSection::Down, ClearIcon, &clear, "Clear"}};
    for (const Section& s : sections) {
      radial->SetSectionIcon(s.section, textures[s.icon]);
      radial->SetSectionCallback(s.section, RadialEventKind::Select, *s.callback);
      radial->SetSectionLabel(s.section, s.label);
    }
  }

  wheel.notches[0] = k_notches;
  wheel.inertia[0] = false;
  wheel.wrap = false;
  wheel.velocity[0] = 0.0f;
  wheel.onNotch = InterruptSwipeOnNotch(tool);
  previousNotch = 0;
}

// Record and Erase divide by this scale, so zero or a non-finite value must be turned away before
// they run. m_warnedScale carries the told-once state from frame to frame.
bool DrawingToolLogic::UsableScale(const VoxelProject& project, float& scale) {
  return UsableProjectScale(project.GetTransformation(), "Drawing tool", "nothing is drawn or erased", m_warnedScale,
                            scale);
}

bool DrawingToolLogic::SharingStrokes() const {
  const Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return false;
  const MultiplayerClient* client = core->GetMultiplayerClient();
  const NarrationPlayer* narration = core->GetNarrationPlayer();
  return (client != nullptr && client->GetState() == MultiplayerClient::Connected) ||
         (narration != nullptr && narration->GetState() == NarrationPlayer::k_recording);
}

bool DrawingToolLogic::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == IController::Trigger) {
    drawing = true;
    return true;
  }
  if (button != IController::Grip) return false;
  if (DrawingManager* drawings = Drawings()) {
    const bool h = Hand();
    // The colour has to be saved before the eraser's index is forced over it, since releasing the
    // grip restores it from the saved slot.
    drawings->SetSavedColorIndex(drawings->GetColorIndex(h), h);
    drawings->ForceColorIndex(k_eraserIndex, h);
  }
  return true;
}

bool DrawingToolLogic::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  DrawingManager* drawings = Drawings();
  const bool h = Hand();
  if (button == IController::Trigger) {
    // With the grip still down the colour index is the eraser's, so an unfinished stroke is kept;
    // Update commits it once the grip is up and the colour is back.
    if (drawings != nullptr && drawings->GetColorIndex(h) != k_eraserIndex && !stroke.empty()) Commit(*drawings);
    drawing = false;
    return true;
  }
  if (button != IController::Grip) return false;
  if (drawings != nullptr) drawings->ForceColorIndex(drawings->GetSavedColorIndex(h), h);
  return true;
}

bool DrawingToolLogic::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button != IController::Touchpad) return false;
  const std::vector<glm::vec2>* axes = controller ? &controller->GetAxes() : nullptr;
  wheel.Touch(axes != nullptr && !axes->empty() ? axes->front() : glm::vec2(0.0f));
  previousNotch = 0;
  return true;
}

bool DrawingToolLogic::OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button != IController::Touchpad) return false;
  wheel.Untouch();
  previousNotch = 0;
  return true;
}

// Both callers check that the stroke is not empty. The id advances as an unsigned 16-bit count:
// after 32767 comes 32768, stored here as -32768 and turned back into 32768 by Record's cast.
void DrawingToolLogic::Commit(DrawingManager& drawings) {
  drawings.AddStroke(stroke);
  stroke.clear();
  strokeId = static_cast<std::int16_t>(static_cast<std::uint16_t>(strokeId) + 1u);
}

void DrawingToolLogic::Update(float seconds) {
  VoxelProject* project = CurrentProject();
  DrawingManager* drawings = Drawings();
  if (project == nullptr || drawings == nullptr) return;
  const bool h = Hand();
  const ControllerPtr controller = tool->controller;
  // Covers a grip release that OnUnpress did not turn into a restored colour. It comes before the
  // colour index is read below, so that such a frame draws and does not erase.
  if (!IsControllerButtonPressed(controller.get(), IController::Grip) &&
      drawings->GetColorIndex(h) == k_eraserIndex)
    drawings->ForceColorIndex(drawings->GetSavedColorIndex(h), h);

  TouchpadWheel::Update(wheel, controller, seconds);

  const ITransformation* transformation = project->GetTransformation();
  const glm::vec3 tip = GetPointerTipInProject(controller);
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  const glm::mat4 orientation = controller ? controller->GetOrientation() : glm::mat4(1.0f);
  const glm::mat4 pose = world != nullptr ? world->ToWorld(orientation) : orientation;
  // Column 2 is the controller's z axis taken into project space; as a direction it ignores
  // translation. It is not normalised: the scale of the inverse model matrix stays in it, and
  // PreviewStroke's multiplication by the model matrix takes it out again.
  const glm::vec3 direction =
      transformation != nullptr ? glm::vec3((transformation->GetInverseModelMatrix() * pose)[2]) : glm::vec3(0.0f);

  const int notch = wheel.notch[0];
  // Notch 0 gives 0.005 and notch 19 gives 0.1. Requiring wheel.turning keeps the resets of
  // previousNotch on touch and untouch from changing the size by themselves.
  if (notch != previousNotch && wheel.turning) brushSize = previewSize = static_cast<float>(notch + 1) * k_brushStep;
  previousNotch = notch;

  UpdateSections(*drawings);

  float scale = 0.0f;
  // The flag is tested first, so an unusable scale is reported only when the user tries to draw. A
  // tip that is not finite is skipped for this frame and the stroke goes on.
  if (drawing && UsableScale(*project, scale) && IsFinitePoint(tip)) {
    if (drawings->GetColorIndex(h) == k_eraserIndex) {
      Erase(*drawings, tip, direction, scale);
    } else {
      Record(*drawings, tip, direction, scale);
    }
  }
  if (drawing && drawings->GetColorIndex(h) != k_eraserIndex) PreviewStroke(*drawings, *project);
  if (!IsCapturingVideo(tool->core)) PreviewBrush(*drawings, pose);

  // Commits a stroke that OnUnpress left behind, either because the eraser was active at the
  // release or because no release event came.
  if (!IsControllerButtonPressed(controller.get(), IController::Trigger) && !stroke.empty() &&
      drawings->GetColorIndex(h) != k_eraserIndex)
    Commit(*drawings);
}

void DrawingToolLogic::UpdateSections(DrawingManager& drawings) {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  const bool sharing = SharingStrokes();
  // Sharing can start or stop between frames, so these two sections are set again each time; the
  // icons stay and only action and label differ.
  radial->SetSectionIcon(RadialSection::Left, textures[PreviousIcon]);
  radial->SetSectionCallback(RadialSection::Left, RadialEventKind::Select, sharing ? prevColor : undo);
  radial->SetSectionLabel(RadialSection::Left, sharing ? "Prev Color" : "Undo");
  radial->SetSectionIcon(RadialSection::Right, textures[NextIcon]);
  radial->SetSectionCallback(RadialSection::Right, RadialEventKind::Select, sharing ? nextColor : redo);
  radial->SetSectionLabel(RadialSection::Right, sharing ? "Next Color" : "Redo");

  const int brush = drawings.GetBrushMode(Hand());
  // shownBrushType starts at 0, the plane, which is also the icon Configure sets, so Up is touched
  // only after a change.
  if (brush == shownBrushType) return;
  shownBrushType = brush;
  radial->SetSectionIcon(RadialSection::Up, textures[brush == k_planeBrush ? PlaneIcon : CubeIcon]);
  radial->SetSectionCallback(RadialSection::Up, RadialEventKind::Select, swapBrush);
  radial->SetSectionLabel(RadialSection::Up, "Swap Brush");
}

void DrawingToolLogic::Record(DrawingManager& drawings, const glm::vec3& tip, const glm::vec3& direction,
                              float scale) {
  const glm::vec3 step = tip - lastNodePosition;
  // Squared lengths avoid a root: a step of (1, 0, 0) gives 1 and lays nothing, (0.8, 0.8, 0)
  // gives 1.28 and lays a node. Written as a negated test, it also rejects a NaN.
  if (!(glm::dot(step, step) > k_nodeSpacingSquared)) return;
  const bool h = Hand();
  DrawingNode node;
  node.position = tip;
  node.normal = direction;
  node.color = glm::vec3(drawings.GetColor(h));
  // From world size to data units: a brush of 0.02 at scale 0.01 becomes 2, and PreviewStroke
  // multiplies the scale back in.
  node.size = brushSize / scale;
  node.strokeId = static_cast<std::uint16_t>(strokeId);
  node.command = DrawingManager::k_addCommand;
  node.brushMode = drawings.GetBrushMode(h);
  stroke.push_back(node);
  Send(node);
}

void DrawingToolLogic::Erase(DrawingManager& drawings, const glm::vec3& tip, const glm::vec3& direction,
                             float scale) {
  const float radius = brushSize / scale;
  const float radiusSquared = radius * radius;
  // A stroke that moves into the place of an erased one waits for the
  // next frame.
  for (std::size_t i = 0; i < drawings.GetCurrentUserDrawing().size(); ++i) {
    const DrawingManager::Stroke& candidate = drawings.GetCurrentUserDrawing()[i];
    for (const DrawingNode& node : candidate) {
      const glm::vec3 d = node.position - tip;
      if (glm::dot(d, d) < radiusSquared) {
        // One node within the radius is enough to erase the whole stroke. The break must follow at
        // once, because candidate and the inner loop refer to the stroke just removed.
        drawings.EraseStroke(static_cast<int>(i));
        break;
      }
    }
  }
  // The erasing above runs every frame; only the nodes that report it are limited to sharing and
  // to the minimum spacing.
  if (!SharingStrokes() || glm::distance(tip, lastNodePosition) < k_eraseNodeSpacing) return;
  DrawingNode node;
  node.position = tip;
  node.normal = direction;
  node.color = glm::vec3(DrawingManager::Palette()[k_eraserIndex]);
  node.size = radius;
  node.strokeId = k_eraseStrokeId;
  node.command = DrawingManager::k_eraseCommand;
  node.brushMode = 0;
  Send(node);
}

void DrawingToolLogic::Send(const DrawingNode& node) {
  if (MultiplayerClient* client = tool->core->GetMultiplayerClient()) client->UpdateDrawingPoints(node);
  // Kept up even without a client, because Record and Erase measure their spacing from this
  // position.
  lastNodePosition = node.position;
  lastNode = node;
}

void DrawingToolLogic::PreviewStroke(DrawingManager& drawings, const VoxelProject& project) {
  const ITransformation* transformation = project.GetTransformation();
  if (stroke.empty() || transformation == nullptr) return;
  const glm::mat4 m = transformation->GetModelMatrix();
  const glm::mat3 turn(m);
  const float s = transformation->GetScale();
  for (const DrawingNode& node : stroke)
    drawings.AddFrameVertex(glm::vec3(m * glm::vec4(node.position, 1.0f)), s * node.size, glm::ivec3(node.color),
                            turn * node.normal);
  // A closed stroke takes one brush mode, that of its first node, even if the brush was swapped
  // along the way.
  drawings.CloseFrameStroke();
  drawings.PushFrameBrushMode(stroke.front().brushMode);
}

void DrawingToolLogic::PreviewBrush(DrawingManager& drawings, const glm::mat4& pose) {
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  if (renderer == nullptr || !tool->controller) return;
  const glm::vec3 w = GetPointerTip(tool->controller);
  if (!IsFinitePoint(w)) return;
  const bool h = Hand();
  const float s = previewSize;
  const int brush = drawings.GetBrushMode(h);
  if (brush == k_planeBrush) {
    // Three corners of a rectangle 2s wide and s high in the controller's
    // orientation: the flat brush's footprint.
    const glm::vec2 corners[3] = {{-s, s / 2.0f}, {s, s / 2.0f}, {-s, -s / 2.0f}};
    for (const glm::vec2& corner : corners)
      renderer->AddVertex(w + glm::vec3(pose * glm::vec4(corner, 0.0f, 1.0f)), s, k_white);
    renderer->SetBillboardTexture(drawings.GetColorTexture(h), {0, 0}, {0, 0});
    renderer->EndRoundedPlanes();
  } else if (brush == k_cubeBrush) {
    // Applied right to left: scale, turn, then move to the tip. At size 0.02 the edge is about
    // 0.0115, which makes the cube's diagonal 0.02.
    const glm::mat4 box = glm::translate(glm::mat4(1.0f), w) * pose *
                          glm::scale(glm::mat4(1.0f), glm::vec3(s * k_cubePreviewScale));
    renderer->AddBox(box, drawings.GetColor(h));
    renderer->EndBoxes();
  }
}
