/*
 * Runs the sound work of each frame in a fixed order. Update advances the running clock, replaces
 * the OpenAL sources if the selector marked its context dirty, drains the microphone in whole
 * blocks and then walks the user slots. Capture and RouteBlock carry voice outward, stamped with
 * the running time; UpdateSlots carries it inward, comparing each slot's time stamp with the last
 * one played and the client's slot mask with the one from the frame before. The sources live in
 * the selector's context, so they are made after the selector and released before it.
 */
#include "audio/audioscene.h"

#include <AL/al.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "audio/audioencryptionkey.h"
#include "audio/audioplayer.h"
#include "audio/audiorecorder.h"
#include "audio/audioscenehost.h"
#include "audio/silerovad.h"
#include "audio/wavewriter.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "roommanager/dronecameracontrol.h"
#include "keyframes/keyframemanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "misc/scrambler.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/seating.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/viewerhost.h"
#include "statesync/worldstate.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// Byte offset of the time stamp in a slot's audio record, laid out like AudioBuffer: 1354 samples
// take 2708 bytes, and 4 bytes of padding align the double to 8. It has to follow any change of
// k_blockSamples.
constexpr std::size_t k_timestampAt = 2712;

// Reads a full block of k_blockSamples. Samples are widened to int first because -32768 has no
// positive counterpart in 16 bits. The division drops the fraction, so absolute values adding up
// to less than 1354 give 0.
int MeanAbsolute(const std::int16_t* samples) {
  std::int64_t sum = 0;
  for (int i = 0; i < AudioScene::k_blockSamples; ++i) sum += std::abs(static_cast<int>(samples[i]));
  return static_cast<int>(sum / AudioScene::k_blockSamples);
}

// A single NaN or infinity among the 16 values rejects the matrix; UpdateSlots relies on this
// before it remembers a head or passes it to OpenAL.
bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

bool DroneEnabled(const Core* core) {
  const RoomContentHost* host = RoomContentHost::Of(core);
  const DroneCameraControl* drone = host != nullptr ? host->Drone() : nullptr;
  return drone != nullptr && drone->GetIsDroneEnabled();
}

}  // namespace

void SetConfigVariableAndSave(const char* name, float value) {
  // The setter stores, saves and calls the configuration's listener.
  ConfigManager::SetFloatVariable(name, value);
}

// ---------------------------------------------------------------------------

AudioScene::AudioScene(Core* core, std::shared_ptr<AlcDevices> devices)
    : m_core(core),
      m_deviceSelector(std::make_shared<AudioDeviceSelector>(this, std::move(devices))),
      m_captureBlock(std::make_unique<AudioBuffer>()),
      m_voiceBlock(std::make_unique<AudioBuffer>()),
      m_commandTone(MakeCommandTone()),
      m_joinTone(MakeJoinTone()),
      m_leaveTone(MakeLeaveTone()) {
  ShellTrace::Add("AudioScene");
  // These need a current OpenAL context, so they are made only after the initializer list has
  // built the selector.
  for (auto& source : m_userSources) source = std::make_unique<StreamingSource>();
  m_toneSource = std::make_unique<StreamingSource>();
  if (m_deviceSelector->GetCurrentInputDevice() != nullptr) m_deviceSelector->StartCapture();
  const AudioSceneHost* host = AudioSceneHost::Of(core);
  // Outside torch mode m_detector stays null, which Capture and GetIsVoiceDetected both allow for.
  if (host != nullptr && host->TorchMode()) m_detector = std::make_unique<SileroVAD>();
}

AudioScene::~AudioScene() {
  ShellTrace::Add("~AudioScene");
  m_detector.reset();
  // The sources must go while the selector still holds the context their names belong to.
  m_toneSource.reset();
  for (auto& source : m_userSources) source.reset();
  m_captureBlock.reset();
  m_deviceSelector.reset();
}

// ---------------------------------------------------------------------------

void AudioScene::SetListenerPosition(glm::vec3 position) {
  ShellTrace::Add("AudioScene::SetListenerPosition");
  if (!ConfigManager::GetBoolVariable("useSpatialAudio")) position = glm::vec3(0.0f);
  alListener3f(AL_POSITION, position.x, position.y, position.z);
}

void AudioScene::SetListenerOrientation(glm::vec3 forward, glm::vec3 up) {
  ShellTrace::Add("AudioScene::SetListenerOrientation");
  ALfloat values[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
  if (!ConfigManager::GetBoolVariable("useSpatialAudio")) std::memset(values, 0, sizeof values);
  alListenerfv(AL_ORIENTATION, values);
}

void AudioScene::SetGlobalGain(float gain) {
  if (!std::isfinite(gain) || gain < 0.0f) {
    Print(1, "AudioScene::SetGlobalGain: gain %g is not a volume (0 or more); \"globalAudioGain\" stays %g.",
          static_cast<double>(gain), static_cast<double>(m_listenerGain));
    return;
  }
  // The gain is applied and remembered before it is stored, so a configuration listener that reads
  // it back already gets the new value.
  alListenerf(AL_GAIN, gain);
  m_listenerGain = gain;
  SetConfigVariableAndSave("globalAudioGain", gain);
}

float AudioScene::GetGlobalGain() const {
  ALfloat gain = 0.0f;
  alGetListenerf(AL_GAIN, &gain);
  return gain;
}

void AudioScene::RestoreListenerGain() {
  const float stored = ConfigManager::GetFloatVariable("globalAudioGain");
  // An unusable stored value leaves the present gain alone. Nothing is written back here, so
  // restoring causes no save and no listener call.
  if (!std::isfinite(stored) || stored < 0.0f) return;
  m_listenerGain = stored;
  alListenerf(AL_GAIN, stored);
}

bool AudioScene::ValidSlot(int slot, const char* operation) {
  if (slot >= 0 && slot < k_userSlots) return true;
  Print(1, "AudioScene::%s: user slot %d is not one of 0 to %d.", operation, slot, k_userSlots - 1);
  return false;
}

void AudioScene::SetUserGain(int slot, float gain) {
  ShellTrace::AddFormat("AudioScene::SetUserGain(%d,%g)", slot, static_cast<double>(gain));
  if (!ValidSlot(slot, "SetUserGain")) return;
  m_userSources[static_cast<std::size_t>(slot)]->SetGain(gain);
}

float AudioScene::GetUserGain(int slot) const {
  if (!ValidSlot(slot, "GetUserGain")) return 0.0f;
  return m_userSources[static_cast<std::size_t>(slot)]->GetGain();
}

int AudioScene::GetUserAmplitude(int slot) const {
  if (!ValidSlot(slot, "GetUserAmplitude")) return 0;
  return m_userAmplitudes[static_cast<std::size_t>(slot)];
}

// A slot out of range gives null without a warning, unlike the gain and amplitude calls.
const StreamingSource* AudioScene::GetUserSource(int slot) const {
  return slot >= 0 && slot < k_userSlots ? m_userSources[static_cast<std::size_t>(slot)].get() : nullptr;
}

// The forced flag wins over the detector and holds until SetIsVoiceDetected(false) clears it.
bool AudioScene::GetIsVoiceDetected() const {
  return m_voiceForced || (m_detector != nullptr && m_detector->GetIsVoiceDetected());
}

void AudioScene::SetInputLevel(std::uint32_t level) {
  constexpr std::uint32_t k_largest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  // Clamped before the cast so that a large level cannot turn negative: 4000000000 becomes
  // 2147483647.
  m_captureAmplitude = static_cast<std::int32_t>(level < k_largest ? level : k_largest);
}

// ---------------------------------------------------------------------------

std::vector<std::int16_t> AudioScene::MakeCommandTone() {
  // One decaying note at 12000 Hz: 0.27397832 radians per sample is about 523 Hz, joined by
  // partials at two and four times that. The peaks add up to at most 1312, far inside 16 bits.
  auto chord = [](int index) {
    const float i = static_cast<float>(index);
    const double a = std::exp(-0.0016438698483418558 * index);
    int s = static_cast<int>(750.0 * a * std::sin(0.27397832f * i));
    s = static_cast<int>(s + 375.0 * a * std::sin(0.54795665f * i));
    s = static_cast<int>(s + 187.0 * a * std::sin(1.0959133f * i));
    return static_cast<std::int16_t>(s);
  };
  std::vector<std::int16_t> tone;
  tone.reserve(4500);
  for (int i = 0; i < 1500; ++i) tone.push_back(chord(i));
  // The note restarts from its first sample: 125 ms, by which time it has decayed to about 8
  // percent, then 250 ms more, where it fades below 1 percent.
  for (int i = 0; i < 3000; ++i) tone.push_back(chord(i));
  return tone;
}

namespace {

// The phase multiplies x by i while x itself moves, so the pitch changes twice as fast as x does.
// With 0.0002617994 being pi / 12000, joining rises from 300 to 600 Hz and leaving falls from 600
// Hz towards 0 in half a second. The amplitude ends near 14192 or 2192, so it stays within 16
// bits.
std::vector<std::int16_t> Sweep(bool leaving) {
  std::vector<std::int16_t> tone(6000);
  float x = 600.0f;
  float amplitude = 8192.0f;
  const float m = leaving ? 2.0f : 1.0f;
  for (int i = 0; i < 6000; ++i) {
    tone[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::sin(m * 0.0002617994f * x * static_cast<float>(i)) * amplitude);
    amplitude += leaving ? -1.0f : 1.0f;
    x += leaving ? -0.05f : 0.05f;
  }
  return tone;
}

}  // namespace

std::vector<std::int16_t> AudioScene::MakeJoinTone() { return Sweep(false); }
std::vector<std::int16_t> AudioScene::MakeLeaveTone() { return Sweep(true); }

void AudioScene::QueueCommandTone() {
  ShellTrace::Add("AudioScene::QueueCommandTone");
  m_toneSource->QueueBuffer(m_commandTone.data(), static_cast<int>(m_commandTone.size() * 2), k_toneSampleRate,
                            AL_FORMAT_MONO16);
}

void AudioScene::QueueTone(bool leaving) {
  ShellTrace::AddFormat("AudioScene::QueueTone(%d)", leaving ? 1 : 0);
  const std::vector<std::int16_t>& tone = leaving ? m_leaveTone : m_joinTone;
  m_toneSource->QueueBuffer(tone.data(), static_cast<int>(tone.size() * 2), k_toneSampleRate, AL_FORMAT_MONO16);
}

// ---------------------------------------------------------------------------

void AudioScene::RebuildSources() {
  // The old sources' names belong to the destroyed context: they are only
  // forgotten, and the new ones are made in the current context.
  for (auto& source : m_userSources) source = std::make_unique<StreamingSource>();
  m_toneSource = std::make_unique<StreamingSource>();
}

void AudioScene::Update(float dt) {
  ShellTrace::Add("AudioScene::Update");
  m_runningTime += static_cast<double>(dt);

  NarrationPlayer* narration = SessionHost::NarrationOf(m_core);
  // Handled before anything below touches a source, since the old ones are useless once the
  // context has been replaced.
  if (m_deviceSelector->GetIsContextDirty()) {
    RebuildSources();
    if (narration != nullptr) narration->ResetAudioSource();
    m_deviceSelector->SetIsContextDirty(false);
  }
  const int narrationState = narration != nullptr ? narration->GetState() : NarrationPlayer::k_idle;
  // Recording a narration does not count as narrating; RouteBlock tests for that state itself.
  const bool narrating = narrationState == NarrationPlayer::k_playing || narrationState == NarrationPlayer::k_paused;

  if (m_deviceSelector->GetCurrentInputDevice() != nullptr) {
    Capture(narrating);
  } else {
    m_captureAmplitude = 0;
  }
  m_toneSource->ReclaimProcessed();
  UpdateSlots(narrating);
}

void AudioScene::Capture(bool narrating) {
  const MultiplayerClient* client = SessionHost::ClientOf(m_core);
  const bool connected = client != nullptr && client->GetState() == MultiplayerClient::Connected;
  // The voice rate follows the connection: 12000 Hz when connected, 48000 Hz otherwise. The rate
  // is stored first, then the same device is selected again so that capture can take it up. A
  // block thus lasts about 113 ms or 28 ms.
  if (connected != m_connected) {
    m_connected = connected;
    WaveWriter::s_voiceSampleRate.store(connected ? 12000u : 48000u);
    m_deviceSelector->SetInputDevice(m_deviceSelector->GetCurrentInputDeviceName());
  }
  // Strictly greater, so exactly 1354 waiting samples stay for a later frame. With 3000 waiting,
  // two blocks are read and 292 samples remain; both blocks carry the same running time.
  while (m_deviceSelector->GetCapturedSampleCount() > k_blockSamples) {
    m_deviceSelector->ReadCapturedSamples(m_captureBlock->buffer, k_blockSamples);
    m_captureAmplitude = MeanAbsolute(m_captureBlock->buffer);
    m_captureBlock->timestamp = m_runningTime;
    if (m_detector != nullptr) m_detector->DetectSpeech(m_captureBlock->buffer, static_cast<float>(m_runningTime));
    RouteBlock(narrating);
  }
}

void AudioScene::RouteBlock(bool narrating) {
  MultiplayerClient* client = SessionHost::ClientOf(m_core);
  NarrationPlayer* narration = SessionHost::NarrationOf(m_core);
  const std::int16_t* samples = m_captureBlock->buffer;
  const bool recordingNarration = narration != nullptr && narration->GetState() == NarrationPlayer::k_recording;
  // The client comes first: while it takes the block, a redubbing narration does not get it. A
  // narration being recorded also receives its voice through the client, even when not connected.
  if (client != nullptr && (m_connected || recordingNarration || DroneEnabled(m_core))) {
    client->UpdateAudioBuffer(samples, k_blockBytes, m_runningTime);
  } else if (narrating && narration != nullptr && narration->GetIsRedubbingAudio()) {
    narration->UpdateAudioBuffer(samples, k_blockBytes, m_runningTime);
  }
  const AudioSceneHost* host = AudioSceneHost::Of(m_core);
  AudioRecorder* recorder = host != nullptr ? host->Recorder() : nullptr;
  // The recorder and the WAV writer are independent of the choice above, so each can take the same
  // block as well.
  if (recorder != nullptr && recorder->IsRecording()) recorder->WriteSamples(samples, k_blockBytes);
  WaveWriter* wave = host != nullptr ? host->Wave() : nullptr;
  if (wave != nullptr && wave->IsRecording()) wave->AddBuffer(samples, k_blockBytes);
}

// Moves the one tone source that all slots share, so it has to run just before QueueTone for the
// same slot.
void AudioScene::PlaceToneAt(int slot) {
  const std::size_t j = static_cast<std::size_t>(slot);
  m_toneSource->SetPosition(m_lastHeads[j]);
  m_toneSource->SetDirection(m_lastDirections[j]);
}

void AudioScene::UpdateSlots(bool narrating) {
  MultiplayerClient* client = SessionHost::ClientOf(m_core);
  const bool drone = DroneEnabled(m_core);
  if ((client == nullptr || !client->IsActiveState()) && !narrating) {
    // Forgetting the mask makes the next session start afresh. With the drone enabled the slots
    // are still walked.
    m_previousSlots = 0;
    if (!drone) return;
  }
  const std::uint32_t current = client != nullptr ? client->GetClientSlots() : 0u;
  // A zero mask means there is nothing to compare with, so the users already present are not
  // announced. If the first mask is 0111, nothing has changed; if 0101 follows, the changed mask
  // is 0010 and only slot 1 gets the leave tone.
  const std::uint32_t previous = m_previousSlots != 0 ? m_previousSlots : current;
  const std::uint32_t changed = current ^ previous;
  // Stored before the early returns below, so a change seen in a frame that returns early is not
  // announced later.
  m_previousSlots = current;

  const StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  if (world == nullptr) return;
  NarrationPlayer* narration = SessionHost::NarrationOf(m_core);
  // In these cases no slot voice is queued here; only the loudness of slot 0 is kept up to date.
  if (narration != nullptr &&
      (narration->GetIsRedubbingAudio() || (narrating && narration->GetNarrationFormatVersion() > 1))) {
    m_userAmplitudes[0] = world->GetUserAudioBufferMeans(0);
    return;
  }

  const int local = client != nullptr ? client->GetUserId() : -1;
  const int clientState = client != nullptr ? static_cast<int>(client->GetState()) : 0;
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  const RoomManager* room = content != nullptr ? content->Room() : nullptr;
  CaptureManager* capture = content != nullptr ? content->Capture() : nullptr;
  const ViewerHost* viewer = ViewerHost::Of(m_core);
  const VF::VRWorldTransform* transform = viewer != nullptr ? viewer->WorldTransform() : nullptr;
  const glm::vec3 localHead = transform != nullptr ? transform->GetHeadPositionWorld() : glm::vec3(0.0f);
  const SessionHost* session = SessionHost::Of(m_core);
  const KeyFrameManager* keyFrames = session != nullptr ? session->KeyFrames() : nullptr;
  const bool videoCapturing = keyFrames != nullptr && keyFrames->GetIsCapturing();
  const VF::FileHandle& table = world->GetAudioTable();
  // The full table size is checked once, which covers the record of every slot read in the loop.
  const bool haveTable = table.Valid() && table.GetSize() >= StateSync::WorldState::k_audioTableSize;

  for (int j = 0; j < k_userSlots; ++j) {
    const std::uint32_t bit = 1u << j;
    const std::size_t slot = static_cast<std::size_t>(j);
    // While narrating, the client's mask does not decide who is present, so no slot counts as
    // absent.
    const bool absent = !narrating && (current & bit) == 0;
    // A narration without a connection plays only the voice in slot 0.
    const bool mutedOther = narrating && clientState != MultiplayerClient::Connected && j != 0;

    // The world state still holds where a leaving user's head last was.
    glm::mat4 head = world->GetHeadTransform(j);
    const bool seated = world->GetIsMirrorModeEnabled();
    if (absent && (changed & bit) != 0) {
      // If the world's head is unusable, the leave tone sounds from the last good place instead.
      if (Finite(head)) {
        m_lastHeads[slot] = glm::vec3(head[3]);
        m_lastDirections[slot] = -glm::vec3(head[2]);
      }
      PlaceToneAt(j);
      QueueTone(true);
    }
    // The user's own voice is not played back; a local id of -1 matches no slot.
    const bool silent = (j == local && !absent) || absent || mutedOther;
    // With the drone enabled a silent slot is still processed for its head and loudness, but its
    // voice is not queued.
    if (silent && !drone) continue;
    const bool suppressed = silent;
    StreamingSource& source = *m_userSources[slot];
    source.ReclaimProcessed();

    // Comes after the leave tone, which uses the unseated head, and before the finite check, so a
    // seated result is checked too.
    if (seated) SeatHeadTransform(head, j, local, room);
    if (Finite(head)) {
      m_badHeadWarned &= ~bit;
      const glm::vec3 position(head[3]);
      m_lastHeads[slot] = position;
      m_lastDirections[slot] = -glm::vec3(head[2]);
      // A voice closer than 0.1 to the local head is placed exactly on it, while m_lastHeads keeps
      // the real position.
      source.SetPosition(glm::distance(position, localHead) < 0.1f ? localHead : position);
      source.SetDirection(m_lastDirections[slot]);
    } else if ((m_badHeadWarned & bit) == 0) {
      // The bit limits the warning to one for each run of bad heads; the next finite head clears
      // it.
      m_badHeadWarned |= bit;
      Print(1, "AudioScene: the head of user slot %d is not a pose (a value is not a number); its voice stays where it was.",
            j);
    }

    if (haveTable) {
      const char* record = table.GetPointerConst() + slot * StateSync::WorldState::k_audioRecordSize;
      double timestamp = 0.0;
      // Copied as bytes because the record is plain char data with no promised alignment for a
      // double. The last stamps start at 0.0, so a record whose stamp is still 0.0 is not played.
      std::memcpy(&timestamp, record + k_timestampAt, sizeof timestamp);
      // Compared as bits: a peer's NaN is a time stamp like any other, and
      // the same block seen again is never replayed.
      if (std::memcmp(&timestamp, &m_lastTimestamps[slot], sizeof timestamp) != 0) {
        std::memcpy(m_voiceBlock->buffer, record, k_blockBytes);
        m_voiceBlock->timestamp = timestamp;
        // Works on the scene's own copy, so the shared table is left unchanged. It has to precede
        // the loudness fallback and the queueing, which use the resulting samples.
        if (j != 0) ScrambleBuffer(m_voiceBlock->buffer, k_blockBytes, s_audioEncryptionKey.c_str());
        const std::int32_t published = world->GetUserAudioBufferMeans(j);
        m_userAmplitudes[slot] = published != 0 ? published : MeanAbsolute(m_voiceBlock->buffer);
        if (!suppressed) {
          // Only a block that is really delivered marks its stamp as seen; a suppressed slot
          // measures the same block again each frame.
          m_lastTimestamps[slot] = timestamp;
          // During a video capture the block is kept from the speakers but still goes to the
          // capture manager below.
          if (!videoCapturing)
            source.QueueBuffer(m_voiceBlock->buffer, k_blockBytes, static_cast<int>(WaveWriter::s_voiceSampleRate.load()),
                               AL_FORMAT_MONO16);
          if (capture != nullptr) capture->PushAudioBuffer(reinterpret_cast<const char*>(m_voiceBlock->buffer), k_blockBytes);
        }
      }
    }

    // Newly present slots only. This runs after the head update, so the tone sounds where the user
    // has just appeared; a silent local slot has already been skipped unless the drone is enabled.
    if ((changed & bit) != 0 && (previous & bit) == 0) {
      PlaceToneAt(j);
      QueueTone(false);
    }
  }
}
