#pragma once
// Celebration confetti: the local stream thrown from the hand object the
// multiplayer tool lends while its trigger is held, the other users' streams
// and the party fountain as the shared world state announces them, and the
// fountain asked for by commands and tools. Every stream adds one burst per
// frame it runs; each burst falls on its own and is dropped once it is over.
//
// Frame thread only.
#include <array>
#include <memory>
#include <vector>

#include "geometryrenderer/confettiburst.h"
#include "misc/vfexport.h"

class Core;
class InteractiveObject;

class VOXMIRA_API ConfettiManager {
 public:
  static constexpr int k_userSlots = 32;
  // Two bursts from each of the 24 border cells of the floor grid.
  static constexpr int k_fountainBursts = 48;

  explicit ConfettiManager(Core* core);
  ~ConfettiManager();
  ConfettiManager(const ConfettiManager&) = delete;
  ConfettiManager& operator=(const ConfettiManager&) = delete;

  // The local stream runs while an emitter is set; an empty one stops it at
  // once (bursts already thrown finish their fall).
  void SetEmitter(std::shared_ptr<InteractiveObject> emitter);
  const std::shared_ptr<InteractiveObject>& GetEmitter() const { return m_emitter; }

  // The party fountain, once per call.
  void CreateBorderPoints();

  void Update(double dt);

  // Live bursts, oldest first.
  const std::vector<ConfettiBurst>& GetBursts() const { return m_bursts; }
  bool IsStreaming(int slot, bool secondHand) const;
  Core* GetCore() const { return m_core; }

 private:
  void Throw(const glm::vec3& origin, const glm::vec3& direction);
  void ThrowLocal();
  void ReadWorldState();
  void Advance(float dt);

  std::vector<ConfettiBurst> m_bursts;
  Core* m_core;
  std::array<double, k_userSlots> m_lastLaunchTimes{};
  double m_lastPartyTime = 0.0;
  std::shared_ptr<InteractiveObject> m_emitter;
  std::array<bool, k_userSlots> m_firstHandStreams{};
  std::array<bool, k_userSlots> m_secondHandStreams{};
};
