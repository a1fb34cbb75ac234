// The viewer podium: what the machine writes on it from the players (scene
// marks on the seek bar, the times, the name, the speed, which controls
// work) and the seek preview, the small picture of the recording that
// follows a pointer hovering the bar.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "core/core.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "menustates/menuthumbnails.h"
#include "misc/logging.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

constexpr int k_podiumView = 6;
constexpr int k_presentationPlaying = 1;
constexpr int k_presentationPaused = 2;
constexpr int k_narrationPlaying = 2;
constexpr int k_narrationPaused = 3;
constexpr const char* k_seekAction = "viewer_podium_seek";
constexpr const char* k_tickMarkName = "tick_mark";

// The seek bar's top and bottom margins in points: thinner at rest.
constexpr float k_hoveredMargin = 5.0f;
constexpr float k_restingMargin = 15.0f;
// Controls of a player that does not play are drawn at this share of white.
constexpr float k_dimmedShare = 0.4f;

// The preview target and what is drawn on it.
constexpr int k_previewWidth = 320;
constexpr int k_previewHeight = 225;
constexpr float k_previewAspect = static_cast<float>(k_previewHeight) / static_cast<float>(k_previewWidth);
constexpr int k_previewDpi = 72;
constexpr float k_previewLift = 0.09f;  // the bar's height above the podium's origin
constexpr float k_previewDepth = 0.01f;
constexpr float k_previewVertexSize = 0.05f;
const glm::vec4 k_timeTextColour(0.0f, 0.0f, 0.0f, 255.0f);
const glm::vec4 k_timeBackground(0.23f, 0.23f, 0.23f, 1.0f);
// The players' pictures come from recordings on disk: anything larger is
// not uploaded.
constexpr int k_maxPictureSide = 4096;
// Times beyond this many seconds (some 30 million years) are shown as it,
// so that the minutes always fit an integer.
constexpr double k_maxShownSeconds = 1.0e15;

// A length or time from a player that the podium can show: a value that is
// not a number, or is negative, counts as 0.
double Sane(double seconds) { return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0; }

// "M:SS" of a whole number of seconds (0 or more).
std::string MinutesAndSeconds(double wholeSeconds) {
  const long long seconds = static_cast<long long>(std::clamp(wholeSeconds, 0.0, k_maxShownSeconds));
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

// Cut to whole seconds (the elapsed time, the preview's time) or rounded to
// the nearest (a total length).
std::string CutTime(double seconds) { return MinutesAndSeconds(std::floor(Sane(seconds))); }
std::string RoundedTime(double seconds) { return MinutesAndSeconds(std::round(Sane(seconds))); }

// Sets the first layout value of the side, or adds one when the template
// had none, so that a template without it still takes the value.
void PlaceSide(Element* element, LayoutSide side, LayoutUnit unit, float value) {
  if (element == nullptr) return;
  for (const VF::GUI::LayoutValue& entry : element->m_layout) {
    if (entry.side == side) {
      element->SetLayoutValue(side, unit, value);
      return;
    }
  }
  element->AddLayoutValue(side, unit, value);
}

glm::ivec4 TextColour(const glm::vec4& colour) {
  const auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return {byte(colour.x), byte(colour.y), byte(colour.z), byte(colour.w)};
}

void SetTextColour(Element* element, const glm::vec4& colour) {
  if (VF::GUI::Label* label = MenuElements::AsLabel(element)) {
    label->m_colour = TextColour(colour);
    label->m_rebuild = true;
  }
}

void Activate(Element* element, bool active) {
  if (element != nullptr) element->SetActive(active);
}

// `source` upside down in `into` (a new texture when `into` is not of its
// size); the context's framebuffer bindings and scissor test are kept.
VF::TexturePtr FlippedCopy(const VF::Texture& source, VF::TexturePtr into) {
  const int width = source.m_width;
  const int height = source.m_height;
  if (!into || into->m_width != width || into->m_height != height)
    into = LabelTextureFactory::NewLabelTexture(glm::ivec2(width, height), "the seek preview's time");
  GLint read = 0;
  GLint draw = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  GLuint framebuffers[2] = {0, 0};
  glGenFramebuffers(2, framebuffers);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source.GetName(), 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, into->GetName(), 0);
  glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  glDeleteFramebuffers(2, framebuffers);
  if (scissor == GL_TRUE) glEnable(GL_SCISSOR_TEST);
  return into;
}

// Half the element's laid-out width in points.
float HalfWidthPoints(const Element* element) {
  return element != nullptr ? element->m_halfSizePixels.x * element->m_pointsPerPixelX : 0.0f;
}

}  // namespace

void MenuStateMachine::ReloadViewerPodium() {
  ShellTrace::Add("MenuStateMachine::ReloadViewerPodium");
  UpdatePlaybackSpeed();
  UpdateCurrentPresentationTime();
  RefreshPodiumControls();
  if (m_viewerPodium == nullptr) return;
  Element* background = m_viewerPodium->FindChild("seek_bar_background");
  if (background != nullptr) {
    while (background->FindAndRemoveChild(k_tickMarkName) != nullptr) {
    }
  }

  const PresentationManager* presentations = m_core != nullptr ? m_core->GetPresentationManager() : nullptr;
  const NarrationPlayer* narration = m_core != nullptr ? m_core->GetNarrationPlayer() : nullptr;
  const LearningModuleState* module = m_core != nullptr ? m_core->GetLearningModuleState() : nullptr;
  double duration = 0.0;
  std::string name;
  if (presentations != nullptr && presentations->GetState() == k_presentationPlaying) {
    duration = Sane(presentations->GetCurrentPlayingPresentationDuration());
    name = presentations->GetCurrentPresentation().header.title;
    // Marks need a length to divide by: none for a presentation of length 0.
    if (presentations->GetIsSeekEnabled() && duration > 0.0 && background != nullptr && m_tickMarkTemplate != nullptr) {
      const std::vector<float>& scenes = presentations->GetCurrentPresentationNarrationDurations();
      const bool saneScenes = std::all_of(scenes.begin(), scenes.end(),
                                          [](float t) { return std::isfinite(t) && t >= 0.0f; });
      if (!saneScenes) {
        Print(1, "MenuStateMachine: the presentation \"%s\" has a scene length that is negative or not a number; "
                 "the seek bar shows no scene marks.",
              name.c_str());
      } else if (scenes.size() > 1) {
        // The bar's and its holder's widths come from the layout: lay the
        // podium out on its view first, so that a podium loaded but not yet
        // drawn places its marks too.
        if (m_virtualDisplay != nullptr) {
          const VF::GUI::LayoutInfo info = m_virtualDisplay->GetLayoutInfo(k_podiumView);
          if (info.heightPixels > 0) m_viewerPodium->Update(info, 0.0f, true);
        }
        const float hb = HalfWidthPoints(background);
        const float hs = HalfWidthPoints(background->FindChild("seek_bar"));
        double start = 0.0;
        for (std::size_t j = 1; j < scenes.size(); ++j) {
          start += scenes[j - 1];
          const double fraction = start / duration;
          // Scenes longer than the whole would put marks past the bar.
          if (fraction > 1.0) break;
          std::unique_ptr<Element> mark = m_tickMarkTemplate->Clone();
          PlaceSide(mark.get(), LayoutSide::Left, LayoutUnit::Pt,
                    static_cast<float>(hb - hs + 2.0 * hs * fraction));
          background->AddChild(std::move(mark));
        }
      }
    }
  } else if (narration != nullptr &&
             (narration->GetState() == k_narrationPlaying || narration->GetState() == k_narrationPaused)) {
    duration = Sane(narration->GetPlayingNarrationDuration());
    name = narration->GetPlayingNarrationName();
  } else if (module != nullptr && module->IsRunning()) {
    name = module->GetCurrentLearningModuleName();
  }
  MenuElements::SetLabelText(m_viewerPodium->FindChild("end_time"), RoundedTime(duration));
  MenuElements::SetLabelText(m_viewerPodium->FindChild("presentation_name"), name);
}

void MenuStateMachine::UpdateCurrentPresentationTime(float seconds) {
  ShellTrace::AddFormat("MenuStateMachine::UpdateCurrentPresentationTime(%g)", seconds);
  const PresentationManager* presentations = m_core != nullptr ? m_core->GetPresentationManager() : nullptr;
  const NarrationPlayer* narration = m_core != nullptr ? m_core->GetNarrationPlayer() : nullptr;
  const int presentationState = presentations != nullptr ? presentations->GetState() : 0;
  double t = seconds;
  if (seconds == k_playerCurrentTime) {
    if (presentationState == k_presentationPlaying) {
      t = presentations->GetElapsedSeconds();
    } else {
      t = narration != nullptr ? narration->GetElapsedSeconds() : 0.0;
    }
  }
  double duration = 0.0;
  if (presentationState == k_presentationPlaying || presentationState == k_presentationPaused) {
    duration = Sane(presentations->GetCurrentPlayingPresentationDuration());
  } else if (narration != nullptr) {
    duration = Sane(narration->GetPlayingNarrationDuration());
  }
  t = std::isfinite(t) ? std::clamp(t, 0.0, duration) : 0.0;
  if (m_viewerPodium == nullptr) return;
  if (duration != 0.0) {
    if (auto* bar = dynamic_cast<VF::GUI::Slider*>(m_viewerPodium->FindChild("seek_bar")))
      bar->SetValue(static_cast<float>(t / duration));
  }
  MenuElements::SetLabelText(m_viewerPodium->FindChild("current_time"), CutTime(t));
}

void MenuStateMachine::UpdatePlaybackSpeed() {
  if (m_viewerPodium == nullptr) return;
  const NarrationPlayer* narration = m_core != nullptr ? m_core->GetNarrationPlayer() : nullptr;
  const float speed = narration != nullptr ? narration->GetPlaybackSpeed() : 1.0f;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(speed));
  MenuElements::SetLabelText(m_viewerPodium->FindChild("PlaybackSpeedLabel"), text);
}

void MenuStateMachine::RefreshPodiumControls() {
  if (m_viewerPodium == nullptr) return;
  const NarrationPlayer* narration = m_core != nullptr ? m_core->GetNarrationPlayer() : nullptr;
  const PresentationManager* presentations = m_core != nullptr ? m_core->GetPresentationManager() : nullptr;
  const bool playing = narration != nullptr &&
                       (narration->GetState() == k_narrationPlaying || narration->GetState() == k_narrationPaused);
  const bool seekable = presentations != nullptr && presentations->GetIsSeekEnabled();
  Element* podium = m_viewerPodium.get();
  if (auto* bar = dynamic_cast<VF::GUI::Slider*>(podium->FindChild("seek_bar"))) bar->SetValue(0.0f);
  Activate(podium->FindChild("seek_bar_background"), playing || seekable);
  for (const char* control : {"PlayPauseButton", "BackTenButton", "ForwardTenButton", "PlaybackSpeed"})
    Activate(podium->FindChild(control), playing);

  const glm::vec4 white = GUILoader::GetInstance().GetColorVariable("White");
  const glm::vec4 controls = white * (playing ? 1.0f : k_dimmedShare);
  SetTextColour(podium->FindChild("PlaybackSpeedLabel"), controls);
  for (const char* button :
       {"PlayPauseButton", "BackTenButton", "ForwardTenButton", "PreviousSpeedButton", "NextSpeedButton"}) {
    if (Element* icon = VF::GUI::FindChild(podium->FindChild(button), "Icon")) icon->GetProxy().SetColor(controls);
  }
  const glm::vec4 times = white * (playing || seekable ? 1.0f : k_dimmedShare);
  SetTextColour(podium->FindChild("end_time"), times);
  SetTextColour(podium->FindChild("current_time"), times);
}

void MenuStateMachine::OnEvent(VF::BasicEvents::GUIHover& event) {
  if (event.text != k_seekAction) return;
  // A pointer off either end of the bar still means the nearest end.
  const float fraction = std::isfinite(event.value) ? std::clamp(event.value, 0.0f, 1.0f) : 0.0f;
  if (!m_seekPreviewActive) {
    m_seekPreviewPointer = event.pointer;
    m_seekPreviewActive = event.entered;
    m_seekPreviewFraction = fraction;
  } else if (event.pointer == m_seekPreviewPointer) {
    m_seekPreviewActive = event.entered;
    m_seekPreviewFraction = fraction;
  }
  // Any pointer over the bar thickens it, also one that does not own the
  // preview.
  Element* bar = VF::GUI::FindChild(m_viewerPodium.get(), "seek_bar");
  const float margin = event.entered ? k_hoveredMargin : k_restingMargin;
  PlaceSide(bar, LayoutSide::Top, LayoutUnit::Pt, margin);
  PlaceSide(bar, LayoutSide::Bottom, LayoutUnit::Pt, margin);
}

void MenuStateMachine::DrawSeekPreview() {
  if (m_core == nullptr || m_seekThumbnailScreen == nullptr || m_seekThumbnailTarget == nullptr ||
      !m_seekThumbnailTarget->m_colorTexture || m_virtualDisplay == nullptr)
    return;
  const PresentationManager* presentations = m_core->GetPresentationManager();
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const bool presentation = presentations != nullptr && presentations->GetState() == k_presentationPlaying;
  const bool narrating = narration != nullptr &&
                         (narration->GetState() == k_narrationPlaying || narration->GetState() == k_narrationPaused);
  if (!presentation && !narrating) return;

  const double duration = Sane(presentation ? presentations->GetCurrentPlayingPresentationDuration()
                                            : narration->GetPlayingNarrationDuration());
  const double t = duration * static_cast<double>(m_seekPreviewFraction);
  const Raster picture = presentation ? presentations->GetSeekThumbnail(t)
                                      : narration->GetSeekThumbnail(static_cast<float>(t));
  const double shown = std::clamp(t, 0.0, duration);

  // The picture at its place above the bar, which covers the middle 80 % of
  // the podium.
  const glm::mat4 podium = m_virtualDisplay->GetViewerPodiumTransform();
  const float w = 0.8f * m_virtualDisplay->GetSize().x;
  const float x = m_seekPreviewFraction * w * 0.8f + w * 0.1f - w * 0.5f;
  const float half = w * 0.25f * 0.5f;
  const float top = w * 0.25f * k_previewAspect + k_previewLift;
  const float bottom = k_previewLift;
  const auto corner = [&](float cx, float cy) { return glm::vec3(podium * glm::vec4(cx, cy, k_previewDepth, 1.0f)); };

  Element* image = m_seekThumbnailScreen->FindChild("Image");
  const glm::ivec3 size = picture.GetSize();
  std::string problem;
  VF::TexturePtr texture;
  if (size.x > k_maxPictureSide || size.y > k_maxPictureSide) {
    problem = "the picture is " + std::to_string(size.x) + " x " + std::to_string(size.y) +
              " pixels, more than " + std::to_string(k_maxPictureSide) + " on a side";
  } else {
    texture = MenuThumbnails::UploadPresentationThumbnail(picture, &problem);
  }
  if (texture) {
    m_seekPictureProblem.clear();
    MenuElements::SetFirstTexture(image, texture);
    MenuElements::SetVisible(image, true);
  } else {
    // No picture rather than the one of another time.
    MenuElements::SetVisible(image, false);
    if (problem != m_seekPictureProblem) {
      Print(1, "MenuStateMachine: the %s's seek picture at %.1f s is not shown: %s.",
            presentation ? "presentation" : "narration", shown, problem.c_str());
      m_seekPictureProblem = problem;
    }
  }

  // The label and the drawing below leave the viewport at their own sizes:
  // the frame's is given back.
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (LabelTextureFactory* labels = m_core->GetLabelTextureFactory()) {
    const int style = TextEngine::GetInstance().GetFontStyle("Large");
    const VF::TexturePtr label = labels->GetLabelTexture(CutTime(shown), k_timeTextColour, k_timeBackground, style,
                                                         glm::ivec2(k_previewWidth, k_previewHeight / 5), false);
    // The factory's labels are upright for billboards, whose first row is
    // their bottom; a GUI panel shows a texture's first row at its top. The
    // time is copied upside down once per new label, into one texture.
    if (label && label != m_seekTimeSource.lock()) {
      m_seekTimeTexture = FlippedCopy(*label, std::move(m_seekTimeTexture));
      m_seekTimeSource = label;
    }
    MenuElements::SetFirstTexture(m_seekThumbnailScreen->FindChild("TimeLabel"), m_seekTimeTexture);
  }

  // One texture for the whole hover (the target's own), drawn again every
  // frame.
  LabelTextureFactory::DrawPanelInto(*m_seekThumbnailTarget, *m_seekThumbnailScreen, k_previewWidth, k_previewHeight,
                                     k_previewDpi);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) {
    const glm::ivec4 white(255, 255, 255, 255);
    renderer->SetBillboardTexture(m_seekThumbnailTarget->m_colorTexture, glm::ivec2(0), glm::ivec2(0));
    // The target's first row is the bottom of what was drawn, and a plane's
    // first corner takes the texture's first row and column: bottom-left,
    // bottom-right, top-left keep the picture upright. The plane shows the
    // texture's colours (the alpha look would show only white).
    renderer->AddVertex(corner(x - half, bottom), k_previewVertexSize, white);
    renderer->AddVertex(corner(x + half, bottom), k_previewVertexSize, white);
    renderer->AddVertex(corner(x - half, top), k_previewVertexSize, white);
    renderer->EndPlanes();
  }
}
