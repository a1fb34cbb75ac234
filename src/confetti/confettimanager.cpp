#include "confetti/confettimanager.h"

#include <cmath>

#include <glm/mat4x4.hpp>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr int k_playing = 2;

// A burst leaves a hand along the hand's pointing axis: its third column
// points backwards.
glm::vec3 Forward(const glm::mat4& frame) { return -glm::vec3(frame[2]); }

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

ConfettiManager::ConfettiManager(Core* core) : m_core(core) { ShellTrace::Add("ConfettiManager"); }

ConfettiManager::~ConfettiManager() { ShellTrace::Add("~ConfettiManager"); }

void ConfettiManager::SetEmitter(std::shared_ptr<InteractiveObject> emitter) { m_emitter = std::move(emitter); }

bool ConfettiManager::IsStreaming(int slot, bool secondHand) const {
  if (slot < 0 || slot >= k_userSlots) return false;
  return secondHand ? m_secondHandStreams[static_cast<std::size_t>(slot)]
                    : m_firstHandStreams[static_cast<std::size_t>(slot)];
}

void ConfettiManager::Throw(const glm::vec3& origin, const glm::vec3& direction) {
  // A hand that is not a number (a damaged state, a lost controller) throws
  // nothing: its burst would end at once, or fly at infinity for a while.
  if (!Finite(origin) || !Finite(direction) || direction == glm::vec3(0.0f)) return;
  ConfettiBurst burst(origin, direction);
  // The first step at time 0 shows the burst in the frame it is thrown.
  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) burst.Update(*renderer, 0.0f);
  m_bursts.push_back(burst);
}

void ConfettiManager::CreateBorderPoints() {
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 7; ++j) {
      if (i != 0 && i != 6 && j != 0 && j != 6) continue;
      // The y step is 0.67, not 2/3: the far row stands at 2.02.
      const glm::vec3 position(static_cast<float>(i) * 0.6666667f - 2.0f, static_cast<float>(j) * 0.67f - 2.0f, 0.0f);
      Throw(position, glm::vec3(0.0f, 0.0f, 1.0f));
      Throw(position, glm::vec3(0.0f, 0.0f, 1.0f));
    }
  }
}

void ConfettiManager::ThrowLocal() {
  if (!m_emitter) return;
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  glm::vec3 origin = m_emitter->GetPosition();
  glm::mat4 rotation = m_emitter->GetRotation();
  if (world != nullptr) {
    origin = world->TransformPoint(origin);
    rotation = world->ToWorld(rotation);
  }
  Throw(origin, Forward(rotation));
}

void ConfettiManager::ReadWorldState() {
  const StateSync::WorldState* state = m_core->GetWorldState();
  if (state == nullptr || state->GetGlobalStateBytes() == nullptr) return;
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const bool playing = narration != nullptr && narration->GetState() == k_playing;
  if (!state->GetReceivedUpdate() && !playing) return;

  // A time that is not a number never equals the one seen before: it would
  // start the fountain (48 bursts) or restart a stream on every frame.
  const double party = state->GetPartyMode();
  if (std::isfinite(party) && party != m_lastPartyTime && party != 0.0) {
    m_lastPartyTime = party;
    CreateBorderPoints();
  }

  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const bool connected = client != nullptr && client->GetState() == MultiplayerClient::Connected;
  const int self = client != nullptr ? client->GetUserId() : -1;
  for (int i = 0; i < k_userSlots; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    const double time = state->GetConfettiTime(i);
    // The record's flag names the hand: set for the second.
    const bool secondHand = state->GetConfettiOn(i);
    if (std::isfinite(time) && time != m_lastLaunchTimes[slot]) {
      (secondHand ? m_secondHandStreams : m_firstHandStreams)[slot] = time != 0.0;
      m_lastLaunchTimes[slot] = time;
    }
    // The own stream comes from the emitter while connected.
    if (connected && i == self) continue;
    if (m_secondHandStreams[slot]) {
      const glm::mat4 hand = state->GetSecondHandleTransform(i);
      Throw(glm::vec3(hand[3]), Forward(hand));
    } else if (m_firstHandStreams[slot]) {
      const glm::mat4 hand = state->GetFirstHandleTransform(i);
      Throw(glm::vec3(hand[3]), Forward(hand));
    }
  }
}

void ConfettiManager::Advance(float dt) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  if (renderer == nullptr) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m_bursts.size(); ++i) {
    if (m_bursts[i].Update(*renderer, dt)) continue;
    if (kept != i) m_bursts[kept] = m_bursts[i];
    ++kept;
  }
  m_bursts.erase(m_bursts.begin() + static_cast<std::ptrdiff_t>(kept), m_bursts.end());
}

void ConfettiManager::Update(double dt) {
  ShellTrace::Add("ConfettiManager::Update");
  ThrowLocal();
  ReadWorldState();
  Advance(static_cast<float>(dt));
}
