/*
 * Maps the narration player's state onto the four sections of a radial menu and draws the hand's
 * readouts at the pointer tip. Configure loads the icons and binds the actions once; after that
 * Update draws, sets the play and record sections to a default and lets the current state override
 * them. The actions look the player up again when they run, so nothing about it is kept here
 * except its state at the previous Update. The right hand and the left share the player, and its
 * hide-prompt pair holds one flag for each.
 */
#include "toolchain/components/narratortool/narratortoollogic.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "audio/audioscene.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "narration/preview.h"
#include "podium/podium.h"
#include "presentations/presentationmanager.h"
#include "toolchain/components/narratortool/narratorrecordingname.h"
#include "toolchain/components/narratortool/narratortoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"

namespace {

// Added to 0 for the left hand and 1 for the right: views 10 and 11 of the virtual display.
constexpr int k_radialViewBase = 10;
const glm::ivec4 k_white(255, 255, 255, 255);

NarrationPlayer* PlayerOf(Core* core) { return core != nullptr ? core->GetNarrationPlayer() : nullptr; }
PresentationManager* ManagerOf(Core* core) { return core != nullptr ? core->GetPresentationManager() : nullptr; }
// True implies a manager exists, and callers dereference ManagerOf on the strength of that.
bool PresentationPlays(Core* core) {
  const PresentationManager* manager = ManagerOf(core);
  return manager != nullptr && manager->GetState() == NarratorToolLogic::k_presentationPlaying;
}
bool CapturingKeyFrames(Core* core) {
  const KeyFrameManager* keyFrames = core != nullptr ? core->GetKeyFrameManager() : nullptr;
  return keyFrames != nullptr && keyFrames->GetIsCapturing();
}

}  // namespace

NarratorToolLogic::NarratorToolLogic(Tool* owner) : ToolComponent(owner) {}

NarratorToolLogic::~NarratorToolLogic() = default;

Core* NarratorToolLogic::GetCore() const { return tool != nullptr ? tool->core : nullptr; }

RadialMenuComponentBase* NarratorToolLogic::Radial() const { return GetComponent<RadialMenuComponent>(); }

bool NarratorToolLogic::PresentationSelected() const {
  const auto* menu = dynamic_cast<const NarratorToolMenuHandler*>(GetComponent<ToolMenuHandler>());
  return menu != nullptr ? menu->IsPresentationSelected() : NarratorToolMenuHandler::s_presentationSelected;
}

void NarratorToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_playIcon = textures.GetTexture("playIcon.pvr", true);
  m_pauseIcon = textures.GetTexture("pauseIcon.pvr", true);
  m_captureIcon = textures.GetTexture("captureIcon.pvr", true);
  m_stopIcon = textures.GetTexture("stopIcon.pvr", true);
  m_nextIcon = textures.GetTexture("next_icon.pvr", true);
  m_previousIcon = textures.GetTexture("previous_icon.pvr", true);
  // Icons and actions are both filled before ShowSlideButtons, which hands them to the radial
  // menu; earlier it would pass empty ones.
  BindActions();
  ShowSlideButtons(true);
}

// Every action captures this, so the radial menu must not run one after the component is gone. The
// pointers to core and player are fetched inside the actions, not captured, and a missing player
// makes an action do nothing.
void NarratorToolLogic::BindActions() {
  m_onPlay = [this] {
    Core* core = GetCore();
    NarrationPlayer* player = PlayerOf(core);
    if (player == nullptr) return;
    // A paused player resumes whatever is highlighted now; the highlighted name counts for a fresh
    // start.
    if (player->GetState() == k_paused) {
      player->ResumePlaying();
      return;
    }
    const std::string name = player->GetNameHighlightedInToolMenus();
    if (PresentationSelected()) {
      if (PresentationManager* manager = ManagerOf(core)) manager->PlayPresentation(name, 0);
    } else {
      player->Play(name);
    }
  };
  m_onPause = [this] {
    if (NarrationPlayer* player = PlayerOf(GetCore())) player->PausePlaying();
  };
  m_onRecord = [this] { StartRecording(); };
  m_onStop = [this] {
    Core* core = GetCore();
    NarrationPlayer* player = PlayerOf(core);
    if (player == nullptr) return;
    const int state = player->GetState();
    if (state == k_recording) {
      player->StopRecording();
    } else if (state == k_playing || state == k_paused) {
      // Asked before the player is stopped, since the answer decides whether the manager has to be
      // stopped too and must describe what was playing.
      const bool presentation = PresentationPlays(core);
      player->StopPlaying();
      if (presentation) ManagerOf(core)->StopPlaying(false);
    }
  };
  m_onFastForward = [this] {
    Core* core = GetCore();
    NarrationPlayer* player = PlayerOf(core);
    if (player == nullptr || CapturingKeyFrames(core)) return;
    player->SetNextTimeMultiplier(k_fastForward);
    player->SetFastForwardPressed(true);
  };
  m_onNextSlide = [this] { StepSlide(true); };
  m_onPreviousSlide = [this] { StepSlide(false); };
}

void NarratorToolLogic::StartRecording() {
  Core* core = GetCore();
  NarrationPlayer* player = PlayerOf(core);
  if (player == nullptr) return;
  // Client states 2 and 4 refuse a recording; with no multiplayer client there is nothing to
  // refuse it. The core needs no check, as a player was found through it.
  if (const MultiplayerClient* client = core->GetMultiplayerClient()) {
    const int state = static_cast<int>(client->GetState());
    if (state == 2 || state == 4) return;
  }
  player->RecordWithCountdown(NarratorRecordingName(*core));
}

// Stepping is refused while playing, which matters because ShowFastForward leaves the Select
// callbacks of the slide sections in place. The podium is put into recorder mode before the step,
// even when there turns out to be no preview.
void NarratorToolLogic::StepSlide(bool next) {
  Core* core = GetCore();
  NarrationPlayer* player = PlayerOf(core);
  if (player == nullptr || player->GetState() == k_playing) return;
  if (Podium* podium = core->GetPodium(); podium != nullptr && podium->GetPreviewMode() != Podium::k_recorderMode)
    podium->SetPreviewMode(Podium::k_recorderMode);
  Preview* preview = core->GetPreview();
  if (preview == nullptr) return;
  if (next) {
    preview->Next();
  } else {
    preview->Previous();
  }
}

void NarratorToolLogic::SetSection(int section, int kind, const VF::TexturePtr& icon,
                                   const std::function<void()>& action, const char* label) {
  RadialMenuComponentBase* radial = Radial();
  if (radial == nullptr) return;
  radial->SetSectionIcon(section, icon);
  radial->SetSectionCallback(section, kind, action);
  radial->SetSectionLabel(section, label);
}

// Icon and label belong to the section, not to the event kind, so clearing one kind blanks both
// for the whole section while the callback of the other kind is left alone.
void NarratorToolLogic::ClearSection(int section, int kind) { SetSection(section, kind, nullptr, nullptr, ""); }

void NarratorToolLogic::ShowPlayPause(bool show, bool playMode) {
  if (!show) {
    ClearSection(RadialSection::Up, RadialEventKind::Select);
  } else if (playMode) {
    SetSection(RadialSection::Up, RadialEventKind::Select, m_playIcon, m_onPlay, "Play");
  } else {
    SetSection(RadialSection::Up, RadialEventKind::Select, m_pauseIcon, m_onPause, "Pause");
  }
}

void NarratorToolLogic::ShowRecordStop(bool show, bool recordMode) {
  if (!show) {
    ClearSection(RadialSection::Down, RadialEventKind::Select);
  } else if (recordMode) {
    SetSection(RadialSection::Down, RadialEventKind::Select, m_captureIcon, m_onRecord, "Record");
  } else {
    SetSection(RadialSection::Down, RadialEventKind::Select, m_stopIcon, m_onStop, "Stop");
  }
}

void NarratorToolLogic::ShowFastForward(bool show) {
  ClearSection(RadialSection::Left, RadialEventKind::Hover);
  if (show) {
    SetSection(RadialSection::Right, RadialEventKind::Hover, m_nextIcon, m_onFastForward, "Fast Forward");
  } else {
    ClearSection(RadialSection::Right, RadialEventKind::Hover);
  }
}

void NarratorToolLogic::ShowSlideButtons(bool show) {
  if (!show) {
    ShowFastForward(true);
    return;
  }
  SetSection(RadialSection::Left, RadialEventKind::Select, m_previousIcon, m_onPreviousSlide, "Previous Slide");
  SetSection(RadialSection::Right, RadialEventKind::Select, m_nextIcon, m_onNextSlide, "Next Slide");
  // Fast forward exists only while playing.
  if (RadialMenuComponentBase* radial = Radial())
    radial->SetSectionCallback(RadialSection::Right, RadialEventKind::Hover, nullptr);
}

// Height is amplitude times weight plus 0.001, capped at 0.1. At amplitude 1000 the middle bar is
// 0.00005 * 1000 + 0.001 = 0.051 and the leftmost 0.006; at 2000 the middle one would be 0.101 and
// stays at 0.1.
std::vector<float> NarratorToolLogic::BarHeights(int amplitude) {
  const float a = static_cast<float>(amplitude > 1 ? amplitude : 1);
  std::vector<float> heights;
  heights.reserve(5);
  for (float weight : k_barWeights) heights.push_back(std::min(a * weight + k_barBase, k_barMax));
  return heights;
}

std::string NarratorToolLogic::TimeText(double elapsedSeconds, double totalSeconds) {
  // Truncated to whole seconds; what is no number or below 0 reads 0.
  auto whole = [](double s) -> unsigned {
    // Written as a negated comparison so that NaN lands here too. The upper limit below is needed
    // because converting a double too large for unsigned is undefined; even there the minutes are
    // 71582788 and fit the format's %d.
    if (!(s > 0.0)) return 0u;
    return s >= 4294967295.0 ? 4294967295u : static_cast<unsigned>(s);
  };
  const unsigned elapsed = whole(elapsedSeconds);
  const unsigned total = whole(totalSeconds);
  // 75.9 of 130 seconds gives 1:15 and 2:10.
  return FormatString(k_timeFormat, elapsed / 60, elapsed % 60, total / 60, total % 60);
}

// Update calls this after finding a player, so tool and core exist here and are not checked; a
// missing controller or renderer, or key frame capture, draws nothing.
void NarratorToolLogic::Draw(float seconds, int state) {
  Core* core = GetCore();
  const ControllerPtr& controller = tool->controller;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (controller == nullptr || renderer == nullptr || CapturingKeyFrames(core)) return;
  const glm::vec3 tip = GetPointerTip(controller);
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::mat4 frame = world != nullptr ? world->ToWorld(controller->GetOrientation()) : controller->GetOrientation();
  // glm matrices are column-major: the first three columns are the controller's axes, and dropping
  // the fourth component leaves plain directions.
  const glm::vec3 x(frame[0]);
  const glm::vec3 y(frame[1]);
  const glm::vec3 z(frame[2]);

  const MultiplayerClient* client = core->GetMultiplayerClient();
  if (client == nullptr || !client->GetIsMuted()) {
    const AudioScene* audio = core->GetAudioScene();
    const std::vector<float> heights = BarHeights(audio != nullptr ? audio->GetCaptureAmplitude() : 0);
    for (int i = 0; i < 5; ++i) {
      // i - 2 centres the row on the tip: offsets of -0.05, -0.025, 0, 0.025 and 0.05 along x,
      // each bar rising towards -z.
      const glm::vec3 base = tip + k_barSpacing * static_cast<float>(i - 2) * x;
      renderer->AddVertex(base, 0.01f, glm::ivec4(200, 0, 0, 255));
      renderer->AddVertex(base - heights[static_cast<std::size_t>(i)] * z, 0.01f, glm::ivec4(0, 200, 0, 255));
      renderer->EndLines();
    }
  }

  const VRSelector* selector = core->GetVRSelector();
  const VirtualDisplay* display = core->GetVirtualDisplay();
  const int view = k_radialViewBase + (tool->rightHand ? 1 : 0);
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  if ((state == k_playing || state == k_paused) && selector != nullptr && selector->ShouldUseVirtualDisplay() &&
      display != nullptr && display->IsViewVisible(view) && labels != nullptr) {
    const bool presentation = PresentationPlays(core);
    const PresentationManager* manager = ManagerOf(core);
    const NarrationPlayer* player = PlayerOf(core);
    const double elapsed = presentation ? manager->GetElapsedSeconds() : player->GetElapsedSeconds();
    const double total =
        presentation ? manager->GetCurrentPlayingPresentationDuration() : player->GetPlayingNarrationDuration();
    const std::string text = TimeText(elapsed, total);
    TextEngine& engine = TextEngine::GetInstance();
    const int style = engine.GetFontStyle("Large");
    const glm::ivec2 size = engine.MeasureText(text, k_white, style);
    const VF::TexturePtr texture =
        labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style, size, true);
    renderer->AddVertex(tip + 0.075f * y + 0.01f * z, 0.00025f, k_white);
    renderer->SetBillboardTexture(texture, size, size / 2);
    renderer->EndBillboards();
  }

  if (state == k_recording) {
    m_pulseTime += seconds;
    // Infinity or NaN would make the sine NaN, and turning NaN into an int is undefined; the clock
    // starts over instead. The light goes from 0 to 255 and back about every 3.14 units of this
    // clock, which runs on only while recording.
    if (std::isnan(m_pulseTime) || m_pulseTime >= std::numeric_limits<float>::max()) m_pulseTime = 0.0f;
    const int red = static_cast<int>(std::fabs(std::sin(m_pulseTime)) * 255.0f);
    renderer->AddVertex(tip - 0.1f * x - 0.005f * z, 0.01f, glm::ivec4(red, 0, 0, 255));
    renderer->EndPoints();
  }
}

// Works on a copy of the pair: first is the right hand, second the left. This hand's flag is
// cleared and the pair written back with the other untouched; with no controller the request stays
// pending.
void NarratorToolLogic::HidePrompt() {
  NarrationPlayer* player = PlayerOf(GetCore());
  if (player == nullptr || tool->controller == nullptr) return;
  std::pair<bool, bool> hide = player->GetHidePrompt();
  bool& mine = tool->rightHand ? hide.first : hide.second;
  if (mine) {
    if (VirtualDisplay* display = GetCore()->GetVirtualDisplay())
      display->SetViewVisible(k_radialViewBase + (tool->rightHand ? 1 : 0), false);
  }
  mine = false;
  player->SetHidePrompt(hide);
}

void NarratorToolLogic::Update(float seconds) {
  Core* core = GetCore();
  NarrationPlayer* player = PlayerOf(core);
  if (player == nullptr) return;
  Draw(seconds, player->GetState());
  // Defaults for every state; the switch overrides them. The confirm and unhandled states do not,
  // so they keep Play and Record, and their left and right sections stay as the previous state
  // left them.
  ShowPlayPause(true, true);
  ShowRecordStop(true, true);
  HidePrompt();
  switch (player->GetState()) {
    case k_idle:
      ShowRecordStop(true, true);
      ShowPlayPause(!player->GetNameHighlightedInToolMenus().empty(), true);
      ShowSlideButtons(true);
      break;
    case k_recording:
      ShowRecordStop(true, false);
      ShowPlayPause(false, false);
      ShowSlideButtons(true);
      break;
    case k_playing:
      ShowRecordStop(true, false);
      ShowPlayPause(true, false);
      ShowFastForward(true);
      break;
    case k_paused:
      ShowRecordStop(true, false);
      ShowPlayPause(true, true);
      ShowSlideButtons(true);
      break;
    case k_confirm:
      // The state kept from the previous Update makes this fire once on entering the confirm
      // state, not on every frame spent in it.
      if (m_previousPlayerState != k_confirm) {
        if (RadialMenuComponentBase* radial = Radial()) radial->NotifySection(tool->rightHand);
      }
      break;
    default:
      Print(2, "%s", k_unhandledState);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      break;
  }
  m_previousPlayerState = player->GetState();
}
