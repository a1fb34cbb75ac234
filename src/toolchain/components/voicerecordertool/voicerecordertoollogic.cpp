/*
 * Polls the core's audio recorder on each update and shows its state: a microphone meter of five
 * bars at the pointer tip, a pulsing dot while recording, and a radial section offering to record
 * or stop. Configure has to run first, as it loads the icons and builds the two actions that
 * Update hands to the radial menu. The recorder owns the state and this class keeps only the blink
 * phase, so the display also follows a recording started elsewhere.
 */
#include "toolchain/components/voicerecordertool/voicerecordertoollogic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

AudioRecorder* RecorderOf(Core* core) { return core != nullptr ? core->GetAudioRecorder() : nullptr; }

const glm::ivec4 k_barFoot(255, 128, 0, 255);
const glm::ivec4 k_barHead(100, 0, 200, 255);
constexpr float k_foldPhase = 10000.0f;

}  // namespace

VoiceRecorderToolLogic::VoiceRecorderToolLogic(Tool* owner) : ToolComponent(owner) {}

VoiceRecorderToolLogic::~VoiceRecorderToolLogic() = default;

Core* VoiceRecorderToolLogic::GetCore() const { return tool != nullptr ? tool->core : nullptr; }

void VoiceRecorderToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_captureIcon = textures.GetTexture("captureIcon.pvr", true);
  m_stopIcon = textures.GetTexture("stopIcon.pvr", true);
  // The actions look the recorder up when pressed rather than capture it, so a recorder that is
  // missing then makes the press do nothing.
  m_onRecord = [this] {
    if (AudioRecorder* recorder = RecorderOf(GetCore())) recorder->RecordNew();
  };
  m_onStop = [this] {
    AudioRecorder* recorder = RecorderOf(GetCore());
    // The section shows the state of the last update, so the recorder may have left recording by
    // the time of the press.
    if (recorder == nullptr || recorder->GetState() != k_recording) return;
    recorder->Stop();
    recorder->SetAreMenusDirty({true, true});
  };
}

void VoiceRecorderToolLogic::ShowRadialSection(bool idle) {
  auto* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  radial->SetSectionIcon(RadialSection::Up, idle ? m_captureIcon : m_stopIcon);
  radial->SetSectionCallback(RadialSection::Up, RadialEventKind::Select, idle ? m_onRecord : m_onStop);
  radial->SetSectionLabel(RadialSection::Up, idle ? "Record" : "Stop");
}

// The bar must be a valid index into k_barWeights; DrawMeter passes 0 to 4. Levels below 1 count
// as 1, so the bars do not vanish in silence, and k_barMax caps loud input.
float VoiceRecorderToolLogic::BarHeight(int level, int bar) {
  const float a = static_cast<float>(std::max(level, 1));
  return std::min(a * k_barWeights[bar] + k_barBase, k_barMax);
}

// Maps the sine's range of -1 to 1 onto 0 to 254: phase 0 gives 127. The phase must be finite,
// which Update ensures before drawing.
int VoiceRecorderToolLogic::DotRed(float phase) { return static_cast<int>((std::sin(phase) + 1.0f) * 127.0f); }

// Uses tool and core without testing them: Update calls it only after finding a recorder, which
// needs both.
void VoiceRecorderToolLogic::DrawMeter(int state) {
  Core* core = GetCore();
  const ControllerPtr& controller = tool->controller;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (controller == nullptr || renderer == nullptr) return;
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  if (keyFrames != nullptr && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview())) return;
  const glm::vec3 tip = GetPointerTip(controller);
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::mat4 frame = world != nullptr ? world->ToWorld(controller->GetOrientation()) : controller->GetOrientation();
  const glm::vec3 x(frame[0]);
  const glm::vec3 z(frame[2]);
  const AudioScene* audio = core->GetAudioScene();
  const int level = audio != nullptr ? audio->GetMicrophoneLevel() : 0;
  for (int i = 0; i < 5; ++i) {
    // Offsets run from -2 to 2 spacings, which centres the third bar on the tip.
    const glm::vec3 base = tip + static_cast<float>(i - 2) * k_barSpacing * x;
    renderer->AddVertex(base, 0.01f, k_barFoot);
    renderer->AddVertex(base - BarHeight(level, i) * z, 0.01f, k_barHead);
    renderer->EndLines();
  }
  if (state == k_recording) {
    renderer->AddVertex(tip - 0.1f * x - 0.005f * z, 0.01f, glm::ivec4(DotRed(m_blinkPhase), 0, 0, 255));
    renderer->EndPoints();
  }
}

void VoiceRecorderToolLogic::Update(float seconds) {
  Core* core = GetCore();
  AudioRecorder* recorder = RecorderOf(core);
  if (recorder == nullptr) return;
  const int state = recorder->GetState();
  if (state == k_recording) {
    m_blinkPhase += k_blinkRate * seconds;
    // A frame time that was no number starts the blink again; a long
    // recording folds the phase back by whole turns before a float stops
    // counting a frame's step.
    if (!std::isfinite(m_blinkPhase)) {
      m_blinkPhase = 0.0f;
    } else if (m_blinkPhase > k_foldPhase) {
      // Taking off whole turns leaves the sine, and so the colour, practically unchanged: 10000.5
      // becomes about 3.95, which is 1591 turns less.
      m_blinkPhase = std::fmod(m_blinkPhase, 2.0f * std::numbers::pi_v<float>);
    }
  } else {
    m_blinkPhase = 0.0f;
  }
  DrawMeter(state);
  if (state == k_idle || state == k_recording) {
    ShowRadialSection(state == k_idle);
    return;
  }
  // In any other state the meter has been drawn and the radial section keeps its last look; the
  // message is logged on every such update.
  Print(2, "%s", k_unhandledState);
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}
