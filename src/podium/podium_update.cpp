// The podium's frame step: which buttons show in which mode, where the desk
// floats, its labels, icons and handles, and the button instances of the
// frame; and its drawing.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "dronecamera/dronecamera.h"
#include "geometryrenderer/geometryrenderer.h"
#include "imagearc/imagearc.h"
#include "imagearc/imagerender.h"
#include "interactiveobject/interactivepoint.h"
#include "keyframes/keyframemanager.h"
#include "misc/coretrace.h"
#include "narration/narrationplayer.h"
#include "narration/preview.h"
#include "vrwidgets/teleprompter.h"
#include "podium/podium.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

// The three GUI colours that the button steps share. Update reads them again on each pass that
// gets beyond its early returns, so a changed colour variable shows without the podium being
// rebuilt.
struct Podium::Palette {
  glm::vec4 malibu, cerise, yellowSea;
};

namespace {

constexpr const char* k_medium = "Medium";
constexpr float k_toDegrees = 57.29578f;
const glm::ivec4 k_handleGlow(80, 80, 210, 255);

}  // namespace

Podium::Palette Podium::ReadPalette() {
  const GUILoader& loader = GUILoader::GetInstance();
  return {loader.GetColorVariable("Malibu"), loader.GetColorVariable("Cerise"), loader.GetColorVariable("YellowSea")};
}

// Each button's Show(false) also hides its pick point, so a hidden button leaves nothing to press.
// The core's arc and preview may be null, while the three handles are used unchecked and must
// exist.
void Podium::HideAll() {
  if (m_podiumModel != nullptr) m_podiumModel->SetVisible(false);
  m_podiumHandle->SetVisible(false);
  m_teleprompterHandle->SetVisible(false);
  m_cameraHandle->SetVisible(false);
  if (ImageArc* arc = m_core->GetImageArc()) arc->SetVisible(m_visible);
  if (Preview* preview = m_core->GetPreview()) preview->SetVisible(m_visible);
  for (auto& [name, button] : m_buttons) button->Show(false);
}

// Sets the resting colours, so it has to run before the state colours in Update: togglePlay and
// toggleFastForward start as yellowSea here and are recoloured there. Two buttons are absent from
// these lists, record and autoScroll, because Update gives them a colour from their state.
void Podium::ColourButtons(const Palette& p) {
  for (const char* name : {"showPreview", "stop", "prevSlide", "prevScript"}) Button(name).m_colour = p.cerise;
  for (const char* name : {"nextSlide", "nextScript"}) Button(name).m_colour = p.malibu;
  for (const char* name : {"toggleFixedPosition", "toggleFastForward", "togglePlay", "toggleDroneCamera",
                           "toggleTeleprompter", "resetPosition", "fullScript", "minimize", "stateSwitch",
                           "resetTeleprompterPosition"})
    Button(name).m_colour = p.yellowSea;
}

// Hides every button first and then shows the ones for the current mode, so a mode change can't
// leave a button of the other mode behind. Two choices are provisional: Update later shows
// resetPosition only for a fixed desk, and resetTeleprompterPosition only while the teleprompter
// is visible.
void Podium::ShowModeButtons(const Palette& palette, bool shown) {
  if (m_podiumModel != nullptr) m_podiumModel->SetVisible(shown);
  m_podiumHandle->SetVisible(shown);
  if (Preview* preview = m_core->GetPreview()) preview->SetVisible(shown);
  m_teleprompterHandle->SetVisible(false);
  m_cameraHandle->SetVisible(false);
  for (auto& [name, button] : m_buttons) button->Show(false);

  for (const char* name : {"toggleFixedPosition", "showPreview", "stateSwitch", "minimize"}) Button(name).Show(true);
  PodiumButton& minimize = Button("minimize");
  minimize.m_drawnWithModel = true;
  minimize.m_absolute = false;
  minimize.SetLabel("Minimize Podium", k_medium);
  minimize.m_colour = palette.yellowSea;
  // For a button that isn't absolute, x is the angle in degrees and y the radius on the desk's
  // arc; z is not read. Angles above 90 lie to the user's left.
  minimize.m_placement = glm::vec3(130.0f, 0.5f, 0.0f);
  Button("resetPosition").Show(true);

  PodiumButton& stateSwitch = Button("stateSwitch");
  // At 90 degrees the arc direction is the desk's forward axis, so radius 0.7 less the arc
  // centre's setback of 0.6 puts this button 0.1 ahead of the desk's position.
  stateSwitch.m_placement = glm::vec3(90.0f, 0.7f, 0.0f);
  if (m_mode == k_viewerMode) {
    stateSwitch.SetLabel("Current Mode: Viewer", k_medium);
    Button("showPreview").SetLabel("Show Scenes", k_medium);
    for (const char* name : {"togglePlay", "toggleFastForward", "stop"}) Button(name).Show(true);
  } else if (m_mode == k_recorderMode) {
    stateSwitch.SetLabel("Current Mode: Recorder", k_medium);
    Button("showPreview").SetLabel("Show Slides", k_medium);
    for (const char* name : {"toggleDroneCamera", "toggleTeleprompter", "prevSlide", "nextSlide", "autoScroll",
                             "prevScript", "nextScript", "fullScript", "record"})
      Button(name).Show(true);
    m_teleprompterHandle->SetVisible(true);
    m_cameraHandle->SetVisible(true);
  }
}

// Turns the desk lazily: it stays put while the view is within 60 degrees of it, so the user can
// look along the buttons without the desk following. Returns false while no direction has ever
// been found, and Update then places nothing.
bool Podium::Orient(float dt) {
  const VF::Camera* camera = m_core->GetCamera();
  const glm::vec3 d = camera != nullptr ? camera->GetDirection() : glm::vec3(0.0f);
  const float length = std::hypot(d.x, d.y);
  // Looking straight up or down has no horizontal part: the desk keeps its
  // direction (and before the first such view, waits for one).
  const bool valid = length > 0.0f && std::isfinite(length);
  // Place reads this too, and takes zero to mean that this frame has no horizontal view.
  m_view = valid ? glm::vec3(d.x / length, d.y / length, 0.0f) : glm::vec3(0.0f);
  if (valid) {
    if (m_forward == glm::vec3(0.0f)) {
      m_forward = m_view;
    } else {
      // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos gives
      // NaN.
      const float c = std::clamp(m_forward.x * m_view.x + m_forward.y * m_view.y, -1.0f, 1.0f);
      if (std::acos(c) * k_toDegrees > 60.0f) {
        // Blends towards the view by dt and rescales to unit length. With forward (0, 1), view (1,
        // 0) and dt 0.1 the blend is (0.1, 0.9), a turn of about 6 degrees. The swing ends once
        // the angle is back to 60, not when the desk is straight ahead.
        const glm::vec3 swung = m_forward + (m_view - m_forward) * dt;
        const float swungLength = glm::length(swung);
        // Opposite directions with dt 0.5 blend to a zero vector, which can't be normalized; the
        // old direction is kept then.
        if (swungLength > 0.0f && std::isfinite(swungLength)) m_forward = swung / swungLength;
      }
    }
  }
  if (m_forward == glm::vec3(0.0f)) return false;
  // The horizontal right of forward: (0, 1, 0) gives (1, 0, 0). Side, forward and up thus form a
  // right-handed frame, which the arc angles rely on.
  m_side = glm::normalize(glm::vec3(m_forward.y, -m_forward.x, 0.0f));
  return true;
}

// Keeps the desk at a remembered distance and height from the head, and lets a held handle change
// both. With the head at (0, 0, 1.7), the view along y and the handle at (0.2, 0.5, 1.2), the
// offset becomes (0.5, -0.5); the sideways 0.2 is dropped. Needs the m_view and m_forward that
// Orient has just set.
void Podium::Place() {
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const glm::vec3 head = world != nullptr ? world->GetHeadPositionWorld() : glm::vec3(0.0f);
  if (m_podiumHandle->IsHeld()) {
    const glm::vec3 handle = m_podiumHandle->GetPosition();
    const glm::vec3 along = m_view != glm::vec3(0.0f) ? m_view : m_forward;
    const float height = handle.z - head.z;
    // A handle pulled behind the head counts as distance 0, so the desk can't flip to the user's
    // back.
    const float distance = std::max(0.0f, (handle.x - head.x) * along.x + (handle.y - head.y) * along.y);
    // A bad tracking value must not get into the offset, since it would persist after the handle
    // is released.
    if (std::isfinite(height) && std::isfinite(distance)) m_offset = glm::vec2(distance, height);
  }
  m_position = head + m_offset.x * m_forward + glm::vec3(0.0f, 0.0f, m_offset.y);
}

glm::mat4 Podium::LabelFrame() const { return m_frame; }

// Draws one textured quad as a batch of its own. Callers pass the pixel size as first and half of
// it as second, for example 256 and 128 for an icon. Without a renderer nothing is drawn.
void Podium::DrawBillboard(const VF::TexturePtr& texture, const glm::vec3& at, float size, glm::ivec2 first,
                           glm::ivec2 second) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  if (renderer == nullptr) return;
  renderer->AddVertex(at, size, glm::ivec4(255));
  renderer->SetBillboardTexture(texture, first, second);
  renderer->EndBillboards();
}

void Podium::DrawIcon(const VF::TexturePtr& texture, float angle, float radius) {
  DrawBillboard(texture, PodiumArcPoint(m_position, LabelFrame(), angle, radius, 0.05f), 0.0001f,
                glm::ivec2(256, 256), glm::ivec2(128, 128));
}

void Podium::DrawLabel(const PodiumLabel& label, float angle, float radius) {
  DrawRaisedLabel(label, angle, radius, 0.05f);
}

void Podium::DrawRaisedLabel(const PodiumLabel& label, float angle, float radius, float height) {
  DrawBillboard(label.texture, PodiumArcPoint(m_position, LabelFrame(), angle, radius, height), 0.0005f, label.size,
                label.size / 2);
}

void Podium::DrawGlow(const glm::vec3& at) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  if (renderer == nullptr) return;
  renderer->AddVertex(at, 0.03f, k_handleGlow);
  renderer->EndSpheres();
}

// Works as a spring-like joystick. While free, the handle is put back on its anchor every frame;
// while held, its distance from the anchor acts as a velocity, so letting go stops the motion. The
// label floats 0.05 above the anchor.
void Podium::DrawHandle(InteractivePoint& handle, float angle, float dt, bool teleprompter) {
  DrawRaisedLabel(m_labels[teleprompter ? 2 : 3], angle, 0.6f, 0.15f);
  const glm::vec3 z(m_frame[2]);
  // At 90 degrees the arc point of radius 0.6 is the desk's position itself, so the camera handle
  // rests 0.1 straight above it.
  const glm::vec3 anchor = PodiumArcPoint(m_position, m_frame, angle, 0.6f, 0.0f) + 0.1f * z;
  if (!handle.IsHeld()) {
    handle.SetPositionRotation(anchor, glm::mat4(1.0f));
    DrawGlow(anchor);
    return;
  }
  const glm::vec3 at = handle.GetPosition();
  const glm::vec3 delta = at - anchor;
  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) {
    renderer->AddVertex(at, 0.0025f, glm::ivec3(255, 0, 0));
    // The line goes on from the hand by the length of the pull, showing the direction and speed of
    // the motion.
    renderer->AddVertex(at + delta, 0.0025f, glm::ivec3(255, 0, 0));
    renderer->EndLines();
  }
  // The handle steers what it names at a speed that grows with its pull.
  if (teleprompter) {
    // A pull of 0.2 moves the teleprompter 0.2 units a second: with dt 0.01 that is 0.002 in this
    // frame.
    if (Teleprompter* prompter = m_core->GetTeleprompter()) prompter->SetPosition(prompter->GetPosition() + delta * dt);
  } else if (DroneCamera* drone = m_core->GetDroneCamera()) {
    drone->SetDronePosition(drone->GetDronePosition() + delta * dt);
  }
  // Keeps the held position but drops any rotation the hand has given the handle.
  handle.SetPositionRotation(at, glm::mat4(1.0f));
  DrawGlow(at);
}

// Scripts are on the left and slides on the right, each label midway between its icons: 125
// between 130 and 120, 55 between 60 and 50. Uses m_position and m_frame, so both must be final
// for the frame.
void Podium::DrawDecorations() {
  if (m_mode == k_recorderMode) {
    DrawIcon(m_previousIcon, 130.0f, 0.6f);
    DrawIcon(m_previousIcon, 60.0f, 0.6f);
    DrawIcon(m_nextIcon, 120.0f, 0.6f);
    DrawIcon(m_nextIcon, 50.0f, 0.6f);
    DrawLabel(m_labels[0], 125.0f, 0.6f);
    DrawLabel(m_labels[1], 55.0f, 0.6f);
  }
}

// Runs in a fixed order: decide whether to show, choose buttons, orient and place the desk, build
// its frame, then draw labels and handles and collect button instances. Later steps read what
// earlier ones leave in m_position and m_frame.
void Podium::Update(float dt) {
  ShellTrace::Add("Podium::Update");
  if (!m_visible) {
    HideAll();
    return;
  }
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  if (narration != nullptr && narration->InterfacesShouldHide()) {
    if (Preview* preview = m_core->GetPreview()) preview->SetVisible(false);
    HideAll();
    return;
  }
  const KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  // During a capture only the preview is hidden here; the desk, handles and buttons keep the state
  // of the last full update.
  if (keyFrames != nullptr && keyFrames->GetIsCapturing()) {
    if (Preview* preview = m_core->GetPreview()) preview->SetVisible(false);
    return;
  }
  const int state = narration != nullptr ? narration->GetState() : NarrationPlayer::k_idle;
  // Comes before ShowModeButtons reads the mode, so playback that starts in recorder mode gets the
  // viewer's buttons in this same frame.
  if (state == NarrationPlayer::k_playing && m_mode != k_viewerMode) SetPreviewMode(k_viewerMode);

  const Palette palette = ReadPalette();
  const VRSelector* selector = m_core->GetVRSelector();
  const bool shown = selector != nullptr && selector->ShouldUseVirtualDisplay();
  ColourButtons(palette);
  ShowModeButtons(palette, shown);
  if (!shown) return;
  if (!Orient(dt)) return;
  Place();

  const bool fixed = ConfigManager::GetBoolVariable("toggleFixedLocation");
  const glm::vec3 x = glm::normalize(m_side), y = glm::normalize(m_forward),
                  z = glm::normalize(glm::cross(m_side, m_forward));
  m_frame = glm::mat4(glm::vec4(x, 0.0f), glm::vec4(y, 0.0f), glm::vec4(z, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  glm::mat4 model = m_frame;
  model[3] = glm::vec4(m_position.x, m_position.y, m_position.z - 0.02f, 1.0f);
  m_labelTurn = glm::mat4(1.0f);
  Button("resetPosition").Show(fixed);
  if (fixed) {
    // A handle at the origin counts as not yet placed and takes the desk's computed position.
    // Otherwise the handle decides, and whatever Place computed is overwritten.
    if (m_podiumHandle->GetPosition() == glm::vec3(0.0f)) {
      m_podiumHandle->SetPositionRotation(m_position, glm::mat4(1.0f));
    } else {
      m_position = m_podiumHandle->GetPosition();
    }
    const glm::mat4 handle = m_podiumHandle->GetTransform();
    // Takes only the handle's three axes, so a fixed desk tilts and turns with its handle instead
    // of facing the user.
    for (int i = 0; i < 3; ++i) m_frame[i] = glm::vec4(glm::vec3(handle[i]), 0.0f);
    model = m_frame;
    // The zero in w makes this a pure direction: the model's shift is turned with the desk, but no
    // translation is added.
    model[3] = glm::vec4(m_position + glm::vec3(m_frame * glm::vec4(0.0f, 0.05f, -0.02f, 0.0f)), 1.0f);
    m_labelTurn = m_podiumHandle->GetRotation();
  }
  DrawBillboard(m_labels[4].texture, m_position + glm::vec3(m_labelTurn * glm::vec4(0.0f, 0.0f, 0.04f, 0.0f)),
                0.0005f, m_labels[4].size, m_labels[4].size / 2);
  if (m_podiumModel != nullptr) {
    m_podiumModel->GetLocalMatrices().front() = model;
    m_podiumModel->SetDirty();
  }
  // PodiumButton::Update adds this column to each button's position, so anything but zero here
  // would shift the buttons off the desk.
  m_frame[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);

  DrawDecorations();
  if (m_slidesShown) {
    ImageArc* arc = m_core->GetImageArc();
    const ImageRender* items = m_core->GetImageRender();
    if (arc != nullptr && items != nullptr) {
      // Shows at most five slides: 3 items give 3, 12 give 5.
      arc->SetVisibleCount(static_cast<int>(std::min<std::size_t>(5, items->GetItemsOfType(false).size())));
      arc->SetCentre(m_position);
      arc->SetFrame(m_frame);
      arc->SetRadius(0.6f);
    }
  }

  const bool recording = state == NarrationPlayer::k_recording;
  PodiumButton& record = Button("record");
  record.m_colour = recording ? palette.malibu : palette.cerise;
  // Cheap to call every frame, because SetLabel renders again only when the text or style differs
  // or a texture is still lacking.
  record.SetLabel(recording ? "Stop Recording" : "Start Recording", k_medium);
  PodiumButton& play = Button("togglePlay");
  play.m_colour = state == NarrationPlayer::k_playing ? palette.malibu : palette.cerise;
  play.SetLabel(state == NarrationPlayer::k_playing ? "Playing" : "Paused", k_medium);
  Teleprompter* prompter = m_core->GetTeleprompter();
  Button("autoScroll").m_colour = prompter != nullptr && prompter->IsScrolling() ? palette.malibu : palette.cerise;

  // Must come before the reset button's own frame is set below, or this loop would overwrite it.
  for (auto& [name, button] : m_buttons) button->m_frame = m_frame;
  // The reset button floats beside the controller; the fed position stays
  // as fed, so that a frame without a feed does not carry it away.
  PodiumButton& reset = Button("resetPosition");
  reset.m_absolute = true;
  reset.m_placement = m_controllerPosition + glm::vec3(m_controllerTransform * glm::vec4(0.1f, -0.01f, 0.05f, 1.0f));
  reset.m_frame = m_controllerTransform;

  if (!fixed) {
    // Returns the handle to the desk after Place has read where it was dragged. It also means that
    // fixing the desk later starts from its last floating position.
    m_podiumHandle->SetPositionRotation(m_position, glm::mat4(1.0f));
    DrawGlow(m_position);
  } else {
    DrawGlow(m_podiumHandle->GetPosition());
  }
  const bool prompterShown = prompter != nullptr && prompter->IsVisible();
  if (prompterShown) DrawHandle(*m_teleprompterHandle, 75.0f, dt, true);
  const DroneCamera* drone = m_core->GetDroneCamera();
  if (drone != nullptr && drone->GetIsDroneEnabled() && m_mode != k_viewerMode)
    DrawHandle(*m_cameraHandle, 90.0f, dt, false);

  PodiumButton& fast = Button("toggleFastForward");
  // Fast forward lasts as long as the button is held, so it is polled here and requested anew on
  // each frame.
  if (fast.GetObject()->IsHeld()) {
    fast.m_colour = palette.malibu;
    if (narration != nullptr) {
      narration->SetNextTimeMultiplier(3.0f);
      narration->SetFastForwardPressed(true);
    }
  } else {
    fast.m_colour = palette.cerise;
  }
  Button("resetTeleprompterPosition").Show(prompterShown);

  // Matrices and part colours are cleared together because each shown model button appends one of
  // each. Clearing only one would pair buttons with the wrong colours.
  if (m_buttonModel != nullptr) m_buttonModel->GetLocalMatrices().clear();
  for (VF::SceneNode* part : m_parts)
    if (part != nullptr) part->GetProxies().front().ClearColors();
  for (const char* name : ButtonNames()) Button(name).Update(m_position);
}

// Draws the desk, then the buttons as one instanced draw for each part, from the matrices and
// colours that Update collected.
void Podium::Draw(VF::Scene* scene) {
  ShellTrace::Add("Podium::Draw");
  const VF::Camera* camera = m_core->GetCamera();
  if (scene == nullptr || camera == nullptr || m_buttonModel == nullptr || !m_buttonModel->IsVisible()) return;
  if (m_podiumModel != nullptr && m_podiumModel->IsVisible()) {
    scene->Add(m_podiumModel);
    scene->Draw(*camera);
  }
  const std::vector<glm::mat4>& buttons = m_buttonModel->GetLocalMatrices();
  const int count = static_cast<int>(buttons.size());
  if (count == 0) return;
  for (VF::SceneNode* part : m_parts) {
    if (part == nullptr) continue;
    VF::RenderProxy proxy = part->GetProxies().front();
    const std::shared_ptr<VF::Mesh>& mesh = proxy.GetMesh();
    mesh->SetInstanceCount(count);
    mesh->SetColors(proxy.GetColors().data());
    mesh->UploadColors();
    const glm::mat4& local = part->GetLocalMatrix();
    m_instanceMatrices.resize(buttons.size());
    // The part's local matrix applies first, placing it within the button, and the button's matrix
    // then places it in the world.
    for (std::size_t i = 0; i < buttons.size(); ++i) m_instanceMatrices[i] = buttons[i] * local;
    mesh->SetModelMatrices(m_instanceMatrices.data());
    mesh->UploadModelMatrices();
    scene->Add(part);
    scene->Draw(*camera);
  }
}
