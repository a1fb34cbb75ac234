/*
 * Shows status, messages, timed text, recording and voice panels, a progress bar, a fade and a
 * scale bar over the view. Each frame has three steps: Update advances the voice meter, placement
 * and layout, PreDrawGUI renders the element tree into an offscreen target when something needs
 * it, and Draw hands that texture and the message label to the Core's geometry renderer as quads
 * before the head. Timed displays share one scheme: a start and a duration checked against the
 * clock. Init has to run first, with a GL context current, since it makes the target and loads the
 * elements the other methods find by name.
 */
#include "hud/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "foundation/measuringtoolmanager/scalebarrules.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roomscenehost.h"
#include "roommanager/viewerhost.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/savedpassstate.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguitrianglemesh.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

constexpr int k_narrationRecording = 1;
// A microphone sample this loud during a recording shows the microphone works.
constexpr std::int32_t k_signalLevel = 390;
// Compared with whole seconds by "greater than", so the warning can first appear when the timer
// reads 6.
constexpr int k_warningAfterSeconds = 5;
// Element names in the layout template. Init hides them, and the methods below show them when
// their condition holds.
constexpr const char* k_hiddenAtStart[] = {"MicOffIcon",     "GrabToMove",      "ProgressBar",  "ProgressBarOverlay",
                                           "AvatarInMirror", "AvatarTextPanel", "WarningPanel", "RecordingPanel",
                                           "VoiceControl",   "HudTextPanel"};
// Points of bar height per unit of voice level, from the left bar to the right one, with the
// middle bar moving most.
constexpr float k_barWeights[5] = {2.0f, 5.0f, 9.0f, 5.0f, 2.0f};
const glm::ivec4 k_white(255, 255, 255, 255);

}  // namespace

// All three timed displays count from construction until ShowMessage, DisplayText or
// UpdateAvatarInMirror restarts its own timer.
HUD::HUD(Core* core, HUDClock clock) : m_core(core), m_clock(std::move(clock)) {
  ShellTrace::Add("HUD");
  const std::int64_t now = m_clock.Now();
  m_messageStart = m_textStart = m_mirrorStart = now;
}

HUD::~HUD() {
  ShellTrace::Add("~HUD");
  m_screen.reset();
  m_renderTarget.reset();
}

void HUD::Init(glm::ivec2 size, glm::ivec2 dpi) {
  ShellTrace::AddFormat("HUD::Init(%d,%d,%d,%d)", size.x, size.y, dpi.x, dpi.y);
  m_dpi = dpi;
  m_renderTarget = std::make_unique<VF::FBO>();
  // The alpha channel is needed because the finished texture is laid over the scene and has to
  // stay transparent wherever no element was drawn.
  m_renderTarget->Init(size.x, size.y, /*depth=*/true, /*linear=*/true, /*alpha=*/true, /*sRGB=*/true);
  m_renderTarget->UnbindAll();
  m_fadeTexture = VF::Texture::Create();
  m_warningIcon = TextureManager::GetInstance().GetTexture("warningIconRed.pvr", false);
  m_screen = GUILoader::GetInstance().LoadDOC(k_templateFile);
  for (const char* name : k_hiddenAtStart) SetVisible(name, false);
  if (m_core != nullptr) {
    m_scaleBar.SetRenderer(RoomSceneHost::Of(m_core)->Geometry());
    LabelTextureFactory* labels = RoomSceneHost::Of(m_core)->LabelTextures();
    if (labels != nullptr) {
      // The callback holds the bare factory pointer, so the factory has to live as long as the
      // scale bar may ask for labels.
      m_scaleBar.SetLabelRenderer([labels](const std::string& text, glm::ivec2 labelSize) {
        // A transparent background: the bar tints the white digits with its
        // own colour, and an opaque white ground would hide them.
        return labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f),
                                       TextEngine::GetInstance().GetFontStyle("ScaleBar"), labelSize, false);
      });
    }
  }
}

// The end is exclusive: with start 1000 and duration 500 a display is visible at 1499 and gone at
// 1500. Callers pass durations in milliseconds, so the clock has to count milliseconds too.
bool HUD::Within(std::int64_t start, std::int64_t duration) const { return m_clock.Now() - start < duration; }

// Reads the element's own flag only, and an element missing from the template counts as hidden.
// PreDrawGUI uses the answer as a record of what the last refresh showed.
bool HUD::IsVisible(const char* name) const {
  const VF::GUI::Element* element = VF::GUI::FindChild(m_screen.get(), name);
  return element != nullptr && element->m_visible;
}

void HUD::SetVisible(const char* name, bool visible) {
  if (VF::GUI::Element* element = VF::GUI::FindChild(m_screen.get(), name)) element->m_visible = visible;
}

void HUD::SetText(const char* name, const std::string& text) {
  if (auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(m_screen.get(), name))) label->SetText(text, true);
}

// Takes one snapshot of everything that decides what is shown. Update, PreDrawGUI and Draw each
// take their own, so a timer can run out between two of them within a frame. Without a Core only
// the three timers can be active.
HUD::Inputs HUD::Gather() const {
  Inputs in;
  in.textActive = Within(m_textStart, m_textDuration);
  in.mirrorActive = Within(m_mirrorStart, m_mirrorDuration);
  in.messageVisible = Within(m_messageStart, m_messageDuration);
  if (m_core == nullptr) return in;
  const ViewerHost* viewer = ViewerHost::Of(m_core);
  in.voice = viewer->ListeningForVoiceCommand();
  in.headSet = viewer->HeadSetInUse();
  const MultiplayerClient* client = SessionHost::Of(m_core)->Client();
  // The muted icon and the grab hint are for the head-set view; on the desktop both stay off
  // whatever the client or viewer reports.
  in.micOff = client != nullptr && client->GetIsMuted() && in.headSet;
  const NarrationPlayer* narration = SessionHost::Of(m_core)->Narration();
  in.recording = narration != nullptr && narration->GetState() == k_narrationRecording;
  const StateSync::WorldState* shared = SessionHost::Of(m_core)->World();
  const bool mirrorMode = shared != nullptr && shared->GetIsMirrorModeEnabled();
  in.grab = viewer->GrabMoveMode() && in.headSet && !mirrorMode;
  return in;
}

void HUD::Update(float dt) {
  ShellTrace::Add("HUD::Update");
  const Inputs in = Gather();
  // The meter goes before the layout pass below because it writes bar heights into the elements
  // that this pass lays out.
  if (in.voice) UpdateVoiceMeter(dt);
  UpdatePlacement(dt, in.headSet);
  if (m_screen && m_renderTarget && m_renderTarget->m_height > 0) {
    VF::GUI::LayoutInfo info;
    // A half height of 1 with the width following the aspect matches the matrix in RenderScreen,
    // which scales x by height / width. The two have to change together.
    info.halfHeight = 1.0f;
    info.aspect = static_cast<float>(m_renderTarget->m_width) / static_cast<float>(m_renderTarget->m_height);
    info.widthPixels = m_renderTarget->m_width;
    info.heightPixels = m_renderTarget->m_height;
    // A DPI of 0 leaves no point size: the layout refuses it (logged once).
    info.pointsPerPixelX = m_dpi.x > 0 ? 72.0f / static_cast<float>(m_dpi.x) : 0.0f;
    info.pointsPerPixelY = m_dpi.y > 0 ? 72.0f / static_cast<float>(m_dpi.y) : 0.0f;
    m_screen->Update(info, dt, true);
  }
}

// The level jumps up to a louder input at once but falls gradually, so short peaks remain
// readable. It falls by twice its value per second, within 15 to 300: at level 50 and dt 0.01 it
// drops by 100 * 0.01 to 49. A drop may overshoot a steady input; the next call then lifts the
// level back to it.
void HUD::UpdateVoiceMeter(float dt) {
  const AudioScene* audio = m_core != nullptr ? RoomSceneHost::Of(m_core)->Audio() : nullptr;
  const std::int32_t input = audio != nullptr ? audio->GetCaptureAmplitude() : 0;
  const float level = static_cast<float>(std::max<std::int32_t>(1, input)) * 0.01f;
  if (level >= m_voiceLevel) {
    m_voiceLevel = level;
  } else {
    const float rate = std::clamp(2.0f * m_voiceLevel, 15.0f, 300.0f);
    m_voiceLevel -= dt * rate;
  }
  for (int i = 0; i < 5; ++i) {
    const std::string name = "bar" + std::to_string(i + 1);
    VF::GUI::Element* bar = VF::GUI::FindChild(m_screen.get(), name);
    if (bar == nullptr) continue;
    // An amplitude of 500 gives level 5 and heights of 10, 25, 45, 25 and 10 points. The lower
    // limit keeps the bars visible in silence. Moving the top by half the height makes a bar grow
    // both ways from its middle.
    const float height = std::clamp(m_voiceLevel * k_barWeights[i], 10.0f, 90.0f);
    bar->SetLayoutValue(LayoutSide::Top, LayoutUnit::Pt, -height / 2.0f);
    bar->SetLayoutValue(LayoutSide::Height, LayoutUnit::Pt, height);
  }
}

// Keeps the orientation that Draw uses for the panel. The identity matrix stands for "not placed
// yet" and makes the first head-set frame snap to the view instead of swinging in from an
// arbitrary direction. Without a head-set the panel follows the camera exactly.
void HUD::UpdatePlacement(float dt, bool headSet) {
  const VF::Camera* camera = m_core != nullptr ? ViewerHost::Of(m_core)->Camera() : nullptr;
  if (camera == nullptr) return;
  const glm::mat4& view = camera->GetInverseView();
  if (m_placement == glm::mat4(1.0f) || !headSet) {
    m_placement = view;
    return;
  }
  // In the head-set the panel trails the head's turns rather than being
  // fixed to them.
  const glm::quat from = glm::normalize(glm::quat_cast(m_placement));
  const glm::quat to = glm::quat_cast(view);
  // Covers a share of the remaining turn that grows with dt: 10 ms gives 5%, and from 200 ms on
  // the panel catches up fully. The clamp keeps a long frame from swinging past the target. The
  // result has no translation, which Draw does not use.
  m_placement = glm::mat4_cast(glm::slerp(from, to, std::clamp(5.0f * dt, 0.0f, 1.0f)));
}

void HUD::PreDrawGUI() {
  ShellTrace::Add("HUD::PreDrawGUI");
  if (!m_screen || !m_renderTarget) {
    m_textPending = false;
    m_mirrorPending = false;
    return;
  }
  const Inputs in = Gather();
  // The two icons do not change while shown, so they need a render only when switched. The other
  // displays can change every frame and are rendered as long as they are active. Testing their
  // visible flags as well gives one more render after they end, which wipes them from the texture.
  const bool refresh = in.micOff != IsVisible("MicOffIcon") || in.grab != IsVisible("GrabToMove") || in.recording ||
                       IsVisible("RecordingPanel") || m_progressOpen || in.voice || IsVisible("VoiceControl") ||
                       in.textActive || IsVisible("HudTextPanel") || m_textPending || in.mirrorActive ||
                       IsVisible("AvatarInMirror") || m_mirrorPending;
  if (!refresh) return;
  RefreshScreen(in);
  RenderScreen();
}

// Brings the elements in line with the snapshot before RenderScreen draws them. Clearing the
// pending flags first marks the requests of DisplayText and UpdateAvatarInMirror as served.
void HUD::RefreshScreen(const Inputs& in) {
  m_textPending = false;
  m_mirrorPending = false;
  // Voice control takes precedence over the text panel; the text returns afterwards if its time
  // has not run out.
  SetVisible("HudTextPanel", in.textActive && !in.voice);
  SetVisible("VoiceControl", in.voice);
  SetVisible("AvatarInMirror", in.mirrorActive);
  SetVisible("AvatarTextPanel", in.mirrorActive);
  SetText("PreviewText", "Avatar Preview");
  const AudioScene* audio = m_core != nullptr ? RoomSceneHost::Of(m_core)->Audio() : nullptr;
  if (in.voice) {
    std::string name = audio != nullptr ? audio->GetDeviceSelector()->GetCurrentInputDeviceName() : std::string();
    // "Headset Microphone (USB Audio)" shows as "USB Audio".
    static const std::regex k_bracketed("\\(.*\\)?");
    std::smatch match;
    // The pattern runs greedily from the first bracket to the end of the name, and the closing
    // bracket is optional, so a name cut short as "Mic (USB Aud" still gives "USB Aud". The match
    // points into name, so the inner part is copied out before name is overwritten.
    if (std::regex_search(name, match, k_bracketed)) {
      std::string inner = match.str().substr(1);
      if (!inner.empty() && inner.back() == ')') inner.pop_back();
      name = inner;
    }
    TextEngine& text = TextEngine::GetInstance();
    SetText("MicDevice", text.GetWordWrappedString(name, 590, text.GetFontStyle("Large")));
  }
  SetVisible("MicOffIcon", in.micOff);
  SetVisible("GrabToMove", in.grab);
  SetVisible("RecordingPanel", in.recording);
  if (in.recording) {
    const NarrationPlayer* narration = m_core != nullptr ? SessionHost::Of(m_core)->Narration() : nullptr;
    // The upper bound in the check below keeps the value within int, since converting a larger
    // float is undefined.
    const float elapsed = narration != nullptr ? narration->GetElapsedSeconds() : 0.0f;
    // Elapsed time that is not a number of seconds shows as the start.
    const int seconds = std::isfinite(elapsed) && elapsed > 0.0f && elapsed < 2.0e9f ? static_cast<int>(elapsed) : 0;
    // One loud sample is remembered for the rest of the recording, so later silence does not bring
    // up the warning. If the first loud sample comes after the warning appeared, the next line
    // hides it again. The flag is reset as soon as no recording runs, so each recording tests the
    // microphone anew.
    if (!m_signalSeen && audio != nullptr && audio->GetCaptureAmplitude() >= k_signalLevel) m_signalSeen = true;
    if (seconds > k_warningAfterSeconds) SetVisible("WarningPanel", !m_signalSeen);
    SetText("Timestamp", RecordingTimerText(seconds));
  } else {
    m_signalSeen = false;
    if (IsVisible("WarningPanel")) SetVisible("WarningPanel", false);
  }
  if (m_progressOpen) {
    if (VF::GUI::Element* bar = VF::GUI::FindChild(m_screen.get(), "ProgressBar")) {
      bar->SetLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 50.0f);
    }
    if (VF::GUI::Element* overlay = VF::GUI::FindChild(m_screen.get(), "ProgressBarOverlay")) {
      overlay->SetLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 49.0f);
    }
  }
}

void HUD::RenderScreen() {
  // Counted before the size check, so a call for an empty target counts too.
  ++m_screenRenders;
  const int width = m_renderTarget->m_width;
  const int height = m_renderTarget->m_height;
  if (width <= 0 || height <= 0) return;
  // The frame's own state is put back afterwards: the HUD is drawn between
  // passes that set up only what they change.
  const SavedPassState state;
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  GLint saved = 0;
  // The caller may be drawing into an eye or another offscreen target, so the draw binding is read
  // back and not assumed to be the window.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &saved);
  m_savedFramebuffer = saved;
  m_renderTarget->Bind();
  glViewport(0, 0, width, height);
  // Clears to fully transparent, so nothing of the previous render remains and the scene shows
  // between the elements.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  TextEngine& text = TextEngine::GetInstance();
  // The text engine is shared and keeps the size and DPI of its last user, so both are set before
  // anything here draws text.
  text.SetScreenSize({width, height});
  text.SetDPI(m_dpi.x, m_dpi.y);
  glm::mat4 matrix(1.0f);
  matrix[0][0] = static_cast<float>(height) / static_cast<float>(width);
  // Depth testing is off, so drawing order alone decides what lies on top: elements first, then
  // the text.
  m_screen->Draw(matrix, true);
  text.DrawText();
  // GL_FRAMEBUFFER changes the read and the draw binding together; the second call then puts back
  // the caller's draw target.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_savedFramebuffer));
}

// Places the message label and the panel texture relative to the head. Only vertices and textures
// are handed to the renderer here; the panel's picture comes from the last PreDrawGUI, which
// therefore has to run earlier in the frame.
void HUD::Draw() {
  ShellTrace::Add("HUD::Draw");
  const Inputs in = Gather();
  const bool progress = m_progressOpen;
  if (!(in.micOff || in.messageVisible || in.textActive || progress || in.grab || in.recording || in.voice ||
        in.mirrorActive)) {
    return;
  }
  GeometryRenderer* renderer = m_core != nullptr ? RoomSceneHost::Of(m_core)->Geometry() : nullptr;
  const VF::VRWorldTransform* world = m_core != nullptr ? ViewerHost::Of(m_core)->WorldTransform() : nullptr;
  if (renderer == nullptr || world == nullptr) return;
  // In the head-set the panel is drawn larger and farther away, except when only a message is
  // active. Both sizes keep a ratio of about 16:9. Half width over distance is about 0.63 for the
  // large one and 0.89 for the small one, so the large one fills less of the view.
  const bool large = in.headSet && (in.micOff || progress || in.grab || in.recording || in.voice || in.textActive ||
                                    in.mirrorActive);
  const float hw = large ? 0.444f : 0.0889f;
  const float hh = large ? 0.25f : 0.05f;
  const float d = large ? 0.7f : 0.1f;
  glm::mat4 placement = m_placement;
  // Only the directions of the placement are used. The position comes from the head each time, so
  // the panel trails turns but not movement.
  placement[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  const glm::vec3 r(placement[0]);
  const glm::vec3 u(placement[1]);
  const glm::vec3 b(placement[2]);
  const glm::vec3 p = world->GetHeadPositionWorld();

  if (in.messageVisible) {
    const glm::vec3 c = p + r * m_messageOffset.x + u * m_messageOffset.y + b * m_messageOffset.z;
    // These are half sizes: a label 400 pixels wide at a scale of 0.0005 reaches 0.2 units to each
    // side. The quad lies half a unit ahead, as b points backwards.
    const float ex = static_cast<float>(m_messageLabelSize.x) * m_labelScale;
    const float ey = static_cast<float>(m_messageLabelSize.y) * m_labelScale;
    const glm::ivec4 tint(60, 0, 0, 100);
    renderer->AddVertex(c - r * ex - u * ey - 0.5f * b, 0.0f, tint);
    renderer->AddVertex(c + r * ex - u * ey - 0.5f * b, 0.0f, tint);
    renderer->AddVertex(c - r * ex + u * ey - 0.5f * b, 0.0f, tint);
    renderer->SetBillboardTexture(m_messageLabel, m_messageLabelSize, m_messageLabelSize / 2);
    renderer->EndFlaggedBillboards(1);
    // The icon's quad touches the label's left edge. Its width of 2 * ey equals the label's full
    // height, which makes it square.
    renderer->AddVertex(c - r * (ex + 2.0f * ey) + u * ey - 0.5f * b, 0.0f, tint);
    renderer->AddVertex(c - r * ex + u * ey - 0.5f * b, 0.0f, tint);
    renderer->AddVertex(c - r * (ex + 2.0f * ey) - u * ey - 0.5f * b, 0.0f, tint);
    const int side = static_cast<int>(ey);
    renderer->SetBillboardTexture(m_warningIcon, glm::ivec2(side, side), glm::ivec2(0));
    renderer->EndFlaggedBillboards(1);
    // A message replaces the panel for as long as it shows, except while the progress bar is open:
    // then both are drawn.
    if (!progress) return;
  }
  if (!m_renderTarget) return;
  const glm::ivec4 none(0);
  renderer->AddVertex(p - r * hw - u * hh - b * d, 0.0f, none);
  renderer->AddVertex(p + r * hw - u * hh - b * d, 0.0f, none);
  renderer->AddVertex(p - r * hw + u * hh - b * d, 0.0f, none);
  renderer->SetBillboardTexture(m_renderTarget->m_colorTexture, glm::ivec2(0), glm::ivec2(0));
  renderer->EndFlaggedBillboards(1);
}

// Uses the camera's current orientation and the eye position, not the trailing placement, because
// the fade has to cover the view during fast turns. At 0.1 units ahead and 0.3 to each side the
// quad reaches about 71 degrees from the centre.
void HUD::DrawFade(float alpha) {
  GeometryRenderer* renderer = m_core != nullptr ? RoomSceneHost::Of(m_core)->Geometry() : nullptr;
  const VF::VRWorldTransform* world = m_core != nullptr ? ViewerHost::Of(m_core)->WorldTransform() : nullptr;
  const VF::Camera* camera = m_core != nullptr ? ViewerHost::Of(m_core)->Camera() : nullptr;
  if (renderer == nullptr || world == nullptr || camera == nullptr || !m_fadeTexture) return;
  const glm::mat4& inverse = camera->GetInverseView();
  const glm::vec3 r(inverse[0]);
  const glm::vec3 u(inverse[1]);
  const glm::vec3 b(inverse[2]);
  const glm::vec3 p = world->GetEyePositionWorld();
  const glm::ivec4 none(0);
  renderer->AddVertex(p - 0.3f * r - 0.3f * u - 0.1f * b, 0.0f, none);
  renderer->AddVertex(p + 0.3f * r - 0.3f * u - 0.1f * b, 0.0f, none);
  renderer->AddVertex(p - 0.3f * r + 0.3f * u - 0.1f * b, 0.0f, none);
  // One byte of opacity: a fade beyond fully black or below clear is either.
  const float clamped = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f;
  // The opacity is truncated to a byte: 0.5 gives 127. A value that is not finite gives a clear
  // fade.
  const GLubyte pixel[4] = {0, 0, 0, static_cast<GLubyte>(static_cast<int>(clamped * 255.0f))};
  m_fadeTexture->Bind(0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  // The default minifying filter expects mipmaps, and with level 0 alone the texture would be
  // incomplete and could not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  m_fadeTexture->m_width = m_fadeTexture->m_height = 1;
  renderer->SetBillboardTexture(m_fadeTexture, glm::ivec2(0), glm::ivec2(0));
  renderer->EndFlaggedBillboards(1);
}

// Works out the real length the bar stands for, in metres, and hands it to the bar that
// DrawScaleBar draws. A bar needs a voxel project with a file path, a camera and a transformation;
// otherwise the label is dropped.
void HUD::UpdateScaleBar() {
  ShellTrace::Add("HUD::UpdateScaleBar");
  BaseProject* project = m_core != nullptr ? ProjectsHost::Of(m_core)->MainProject() : nullptr;
  auto* voxels = dynamic_cast<VoxelProject*>(project);
  const VF::Camera* camera = m_core != nullptr ? ViewerHost::Of(m_core)->Camera() : nullptr;
  if (voxels == nullptr || voxels->GetPathToProjectFile() == "null" || camera == nullptr ||
      project->GetTransformation() == nullptr) {
    m_scaleBar.DropLabel();
    return;
  }
  const std::string unit = voxels->GetProjectFile().GetVoxelUnit();
  const double factor = ScaleBarRules::FromVoxelUnit(unit).metres;
  const ITransformation* transformation = project->GetTransformation();
  const double distance = glm::length(camera->GetEye() - glm::vec3(transformation->GetMatrix()[3]));
  // The bar hangs just behind the near plane while the project is farther off, so by perspective
  // one unit there spans distance / (near + 0.01) units at the project. Dividing by the scale
  // gives voxels, and the factor turns them into metres. With factor 0.001, near 0.09, distance 2
  // and scale 0.5 this is 0.001 / 0.1 * 2 / 0.5 = 0.04.
  const double length =
      factor / (static_cast<double>(camera->GetNearPlane()) + 0.01) * distance / transformation->GetScale();
  m_scaleBar.SetLength(length, unit.empty());
}

void HUD::DrawScaleBar() {
  ShellTrace::Add("HUD::DrawScaleBar");
  if (m_core == nullptr || ProjectsHost::Of(m_core)->MainProject() == nullptr) return;
  const VF::Camera* camera = ViewerHost::Of(m_core)->Camera();
  if (camera == nullptr) return;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  // A view without height has no aspect to place the bar by.
  if (viewport[2] <= 0 || viewport[3] <= 0) return;
  // The same distance as in UpdateScaleBar's length; if only one of them changed, the bar would
  // state a wrong length.
  const float n = camera->GetNearPlane() + 0.01f;
  const bool rightEdge = ConfigManager::GetBoolVariable("scaleBarRightEdge");
  const auto green = static_cast<std::uint32_t>(ConfigManager::GetIntVariable("greenScreenColorARGB"));
  // The setting is packed as alpha, red, green, blue from the top byte down: 0xFF00FF00 gives 0,
  // 255, 0. The alpha byte is ignored.
  const int red = static_cast<int>((green >> 16) & 0xFFu);
  const int greenByte = static_cast<int>((green >> 8) & 0xFFu);
  const int blue = static_cast<int>(green & 0xFFu);
  // The colour counts only when its length as a vector exceeds 160, whose square is 25600: pure
  // green with 65025 passes, while a dark green of 100 with 10000 does not.
  m_scaleBar.SetGreenScreen(ConfigManager::GetIntVariable("skyboxID") == -2 &&
                            red * red + greenByte * greenByte + blue * blue > 25600);
  // The factor is the tangent of 30 degrees, so g is half the view's height at distance n for a
  // vertical field of 60 degrees. The bar sits at 95% of it below the centre.
  const float g = n * 0.5773502691896258f;
  const float h = 0.95f * g;
  const float aspect = static_cast<float>(viewport[2]) / static_cast<float>(viewport[3]);
  const float g2 = aspect * g - (rightEdge ? 0.1625f : 0.05f * g);
  glm::mat4 rotation = camera->GetInverseView();
  rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  const glm::vec3 r(rotation[0]);
  const glm::vec3 u(rotation[1]);
  const glm::vec3 b(rotation[2]);
  const glm::vec3 anchor = camera->GetEye() - (u * h + r * g2 + b * n);
  // Rotation is applied first and translation second, so the bar turns to face the camera about
  // its own origin and is then moved to the anchor.
  m_scaleBar.Draw(glm::translate(glm::mat4(1.0f), anchor) * rotation);
}

// Measures the text with 20 pixels to spare in each direction, then has the factory draw it in
// white. The size is written even when there is no factory and the result is null.
VF::TexturePtr HUD::RenderLabel(const std::string& text, int style, glm::vec4 background, glm::ivec2& size) const {
  TextEngine& engine = TextEngine::GetInstance();
  // The label factory draws at 72 dpi; measured at whatever resolution the
  // frame's last text pass left (the desktop overlay's 92 dpi), the box was
  // a third too large for its text. Whoever draws text next finds the
  // engine's DPI as it was.
  const glm::ivec2 savedDpi = engine.GetDPI();
  engine.SetDPI(72, 72);
  size = engine.MeasureText(text, k_white, style) + glm::ivec2(20, 20);
  engine.SetDPI(savedDpi.x, savedDpi.y);
  LabelTextureFactory* labels = m_core != nullptr ? RoomSceneHost::Of(m_core)->LabelTextures() : nullptr;
  if (labels == nullptr) return nullptr;
  return labels->GetLabelTexture(text, glm::vec4(255.0f), background, style, size, false);
}

void HUD::ShowMessage(const std::string& text, int milliseconds) {
  ShellTrace::AddFormat("HUD::ShowMessage(%s,%d)", text.c_str(), milliseconds);
  m_message = text;
  m_messageLabel = RenderLabel(text, TextEngine::GetInstance().GetFontStyle("Large"),
                               glm::vec4(0.235f, 0.0f, 0.0f, 0.1f), m_messageLabelSize);
  // The timer starts after the label is rendered, so a slow render does not shorten the time on
  // screen.
  m_messageStart = m_clock.Now();
  m_messageDuration = milliseconds;
  m_labelScale = 0.0005f;
}

// Swaps the label's text and look but leaves the timer alone: the new text shows only while the
// time given to the last ShowMessage still runs.
void HUD::ShowStatusMessage(const std::string& text) {
  ShellTrace::AddFormat("HUD::ShowStatusMessage(%s)", text.c_str());
  m_message = text;
  m_messageLabel = RenderLabel(text, TextEngine::GetInstance().GetFontStyle("Large"),
                               glm::vec4(0.05f, 0.1f, 0.125f, 1.0f), m_messageLabelSize);
}

// Sets the text, sizes the panel around it and starts its timer. The panel is centred and then
// shifted by position, a fraction of the screen with positive y upwards.
void HUD::DisplayText(const std::string& text, int milliseconds, glm::vec2 position, int textChanged) {
  ShellTrace::AddFormat("HUD::DisplayText(%s,%d,%d)", text.c_str(), milliseconds, textChanged);
  m_text = text;
  m_textPosition = position;
  if (auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(m_screen.get(), "HudText"))) {
    label->SetText(text, textChanged != 0);
  }
  if (VF::GUI::Element* panel = VF::GUI::FindChild(m_screen.get(), "HudTextPanel"); panel && m_renderTarget) {
    TextEngine& engine = TextEngine::GetInstance();
    // Measured at the DPI the screen's text is drawn at; whoever draws text
    // next finds the engine's DPI as it was.
    const glm::ivec2 savedDpi = engine.GetDPI();
    engine.SetDPI(m_dpi.x, m_dpi.y);
    const glm::ivec2 pixels = engine.MeasureText(text, k_white, engine.GetFontStyle("Heading1"));
    engine.SetDPI(savedDpi.x, savedDpi.y);
    // The measure is in pixels at the HUD's DPI and the panel is laid out in
    // points: taken as points, a text of 50 dpi pixels got a panel 72 / 50
    // times too narrow for it. The margin of 100 is the layout's, in points.
    const float pointsPerPixelX = m_dpi.x > 0 ? 72.0f / static_cast<float>(m_dpi.x) : 0.0f;
    const float pointsPerPixelY = m_dpi.y > 0 ? 72.0f / static_cast<float>(m_dpi.y) : 0.0f;
    // At 96 dpi a point is 4/3 pixels, so a text 400 pixels wide needs 300 points and the panel
    // gets 400. On a target 1920 pixels, or 1440 points, wide the left edge is at (1440 - 400) / 2
    // = 520; a position.x of 0.1 adds 144.
    const float w = static_cast<float>(pixels.x) * pointsPerPixelX + 100.0f;
    const float h = static_cast<float>(pixels.y) * pointsPerPixelY + 100.0f;
    const float screenW = static_cast<float>(m_renderTarget->m_width) * pointsPerPixelX;
    const float screenH = static_cast<float>(m_renderTarget->m_height) * pointsPerPixelY;
    panel->SetLayoutValue(LayoutSide::Left, LayoutUnit::Pt, (screenW - w) / 2.0f + screenW * position.x);
    panel->SetLayoutValue(LayoutSide::Width, LayoutUnit::Pt, w);
    panel->SetLayoutValue(LayoutSide::Top, LayoutUnit::Pt, (screenH - h) / 2.0f - screenH * position.y);
    panel->SetLayoutValue(LayoutSide::Height, LayoutUnit::Pt, h);
  }
  m_textStart = m_clock.Now();
  m_textDuration = milliseconds;
  // Asks the next PreDrawGUI for a refresh even if the duration has run out by then.
  m_textPending = true;
}

std::string HUD::WrapForTextPanel(const std::string& text, int width) const {
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 savedDpi = engine.GetDPI();
  engine.SetDPI(m_dpi.x, m_dpi.y);
  const int style = engine.GetFontStyle("Heading1");
  // Each paragraph on its own: the wrap would make a carriage return end
  // its line and add an empty one after it.
  std::string wrapped;
  std::string::size_type start = 0;
  while (true) {
    // Any of "\r\n", "\n" and "\r" ends a paragraph, and empty ones are kept: "a\r\n\nb" is split
    // into "a", "" and "b", joined as "a<n><n>b" when nothing needs wrapping. After a final line
    // break start equals the text's length, which substr accepts, so one last empty paragraph
    // follows.
    const std::string::size_type end = text.find_first_of("\r\n", start);
    const std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (start != 0) wrapped += "<n>";
    wrapped += engine.GetWordWrappedString(paragraph, width, style);
    if (end == std::string::npos) break;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  engine.SetDPI(savedDpi.x, savedDpi.y);
  return wrapped;
}

// Refreshes the mirror's colour and sound level and restarts its timer, so repeated calls keep the
// preview open.
void HUD::UpdateAvatarInMirror(int milliseconds) {
  ShellTrace::AddFormat("HUD::UpdateAvatarInMirror(%d)", milliseconds);
  m_labelScale = 0.0005f;
  const auto argb = static_cast<std::uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"));
  m_avatarColour = glm::ivec3((argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu, argb & 0xFFu);
  if (auto* mirror = dynamic_cast<VF::GUI::TriangleMesh*>(VF::GUI::FindChild(m_screen.get(), "AvatarInMirror"))) {
    mirror->SetColor(m_avatarColour);
    AudioScene* audio = m_core != nullptr ? RoomSceneHost::Of(m_core)->Audio() : nullptr;
    mirror->SetLevelSource(audio != nullptr ? audio->GetCaptureAmplitudePtr() : nullptr);
    // One renderer serves every preview: the mirror keeps the first.
    VF::Camera* camera = m_core != nullptr ? ViewerHost::Of(m_core)->Camera() : nullptr;
    if (mirror->GetRenderer(0) == nullptr) {
      auto* renderer = new GeometryRenderer(0);
      if (camera != nullptr) renderer->SetSourceCamera(camera);
      mirror->AddRenderer(renderer, 0);
    }
    // A downloaded avatar shows in the mirror over the figure's place.
    const RoomContentHost* content = RoomContentHost::Of(m_core);
    AvatarManager* avatars = content != nullptr ? content->Avatars() : nullptr;
    // Checked on each call, because the avatar may become available after the mirror was first
    // opened; once layer 1 is filled it is left alone.
    if (mirror->GetLayer(1) == nullptr && avatars != nullptr && avatars->HasUserAvatar(-1)) {
      avatars->SetSourceCamera(camera);
      mirror->AddRenderer(avatars, 1);
    }
  }
  m_mirrorStart = m_clock.Now();
  m_mirrorDuration = milliseconds;
  m_mirrorPending = true;
}

// Despite its name this reports the text panel of DisplayText; the label of ShowMessage has its
// own query below.
bool HUD::IsMessageVisible() const { return Within(m_textStart, m_textDuration); }
bool HUD::IsMessageLabelVisible() const { return Within(m_messageStart, m_messageDuration); }
bool HUD::IsAvatarPreviewVisible() const { return Within(m_mirrorStart, m_mirrorDuration); }

void HUD::OpenProgressBar() {
  ShellTrace::Add("HUD::OpenProgressBar");
  // While this flag is set, PreDrawGUI renders every frame, so new progress values show without a
  // request of their own.
  m_progressOpen = true;
  SetVisible("ProgressBar", true);
  SetVisible("ProgressBarOverlay", true);
}

void HUD::UpdateProgressBar(float fraction) {
  ShellTrace::AddFormat("HUD::UpdateProgressBar(%g)", fraction);
  // Progress reported after closing is ignored, so a late report cannot widen the emptied bar. The
  // fraction is not clamped here: 0.25 becomes a width of 25%.
  if (!m_progressOpen) return;
  m_progress = fraction;
  if (VF::GUI::Element* value = VF::GUI::FindChild(m_screen.get(), "ProgressValue")) {
    value->SetLayoutValue(LayoutSide::Width, LayoutUnit::Rel, fraction * 100.0f);
  }
}

void HUD::CloseProgressBar() {
  ShellTrace::Add("HUD::CloseProgressBar");
  m_progressOpen = false;
  m_progress = 0.0f;
  SetVisible("ProgressBar", false);
  SetVisible("ProgressBarOverlay", false);
  if (VF::GUI::Element* value = VF::GUI::FindChild(m_screen.get(), "ProgressValue")) {
    // The width goes back to zero so that the next opening does not start with the old progress.
    value->SetLayoutValue(LayoutSide::Width, LayoutUnit::Rel, 0.0f);
  }
}

// The colour changes at 60 seconds and again at 90, where the text also turns bold: 125 gives
// "<b><c#780000FF>2:05</c></b>". Minutes run on past an hour, so 3600 shows as 60:00.
std::string HUD::RecordingTimerText(int seconds) {
  const char* colour = "EEEEEEFF";
  const char* open = "";
  const char* close = "";
  if (seconds > 89) {
    colour = "780000FF";
    open = "<b>";
    close = "</b>";
  } else if (seconds > 59) {
    colour = "E89C38FF";
  }
  char text[96];
  std::snprintf(text, sizeof text, "%s<c#%s>%d:%02d</c>%s", open, colour, seconds / 60, seconds % 60, close);
  return text;
}
