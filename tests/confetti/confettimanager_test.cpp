/*
 * Steps a confetti manager frame by frame inside a session core built without shaders and checks
 * which bursts it throws, from where and for how long. Bursts come from a border fountain, from
 * remote hands recorded in the shared world state, and from a local emitter. Each test puts its
 * inputs into the world state, the client, the narration or the emitter first, then runs the
 * fixture's frame helper, which updates the manager and reports the growth in bursts. Expected
 * positions for the fountain and the local emitter come from a Python model, confetti_model.py,
 * run as an oracle.
 */
#include "confetti/confettimanager.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepoint.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr float k_dt = 0.016f;

Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(v[i]);
  return out;
}
// Writes the matrix flat and column by column, so element (c, r) lands at index 4 * c + r and the
// translation at 12 to 14. The oracle has to read it in the same order.
Json::Value Mat(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(m[c][r]);
  return out;
}
glm::vec3 ToVec(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

// A hand at `origin` pointing along -z of `turn` (its third column is the
// backward axis).
glm::mat4 Hand(const glm::vec3& origin, float angle = 0.0f) {
  // Turning about x by a makes the third column (0, -sin a, cos a), and the hand points along its
  // negative. Angle 0 points along -z, 3.14159 almost straight up along +z, and 2.4 along about
  // (0, 0.68, 0.74).
  glm::mat4 m = glm::rotate(glm::mat4(1.0f), angle, glm::vec3(1.0f, 0.0f, 0.0f));
  // The origin replaces the translation column after the turn, so the turn does not move it.
  m[3] = glm::vec4(origin, 1.0f);
  return m;
}

class ConfettiManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(TestSupport::UseProgramHome()); }

  // A new core for each test, so streams, bursts and remembered times do not leak from one test
  // into the next.
  void SetUp() override {
    m_core = std::make_unique<TestSupport::SessionCore>();
    m_core->AddGeometrySync(/*shaders=*/false);
    m_core->AddConfetti();
    m_confetti = m_core->GetConfettiManager();
    m_state = m_core->GetWorldState();
  }

  // One frame as the application runs it: the manager's step, then the
  // frame's end clears the changed flag and the renderer.
  std::size_t Frame(bool changed, float dt = k_dt) {
    const std::size_t before = m_confetti->GetBursts().size();
    // The flag has to be set before the update, which reads it to decide whether remote streams
    // and the party time are looked at.
    m_state->SetReceivedUpdate(changed);
    m_confetti->Update(dt);
    m_state->SetReceivedUpdate(false);
    m_core->GetGeometryRenderer()->Clear(false);
    // The difference is unsigned and counts only what was thrown as long as no burst lands in the
    // same frame. Where bursts do land, as in the test of finished bursts, the result is ignored
    // and the list itself is measured.
    return m_confetti->GetBursts().size() - before;
  }

  std::unique_ptr<TestSupport::SessionCore> m_core;
  // Borrowed from the core, so both pointers are valid only as long as it lives.
  ConfettiManager* m_confetti = nullptr;
  StateSync::WorldState* m_state = nullptr;
};

// The 48 bursts are two for each of 24 border cells, compared with the oracle in the same order.
// The manager is called directly, without the frame helper, so the renderer is not cleared before
// its points are counted.
TEST_F(ConfettiManagerTest, TheFountainThrowsTwoBurstsFromEachBorderCellOfNumpysGrid) {
  const Json::Value expected = TestSupport::RunScriptOracle("confetti_model.py", "grid", Json::Value(Json::objectValue));
  ASSERT_EQ(expected["points"].size(), 48u);
  m_confetti->CreateBorderPoints();
  const std::vector<ConfettiBurst>& bursts = m_confetti->GetBursts();
  ASSERT_EQ(bursts.size(), 48u);
  float lastY = -10.0f;
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    const glm::vec3 want = ToVec(expected["points"][static_cast<Json::ArrayIndex>(i)]);
    EXPECT_FLOAT_EQ(bursts[i].GetOrigin().x, want.x) << i;
    EXPECT_FLOAT_EQ(bursts[i].GetOrigin().y, want.y) << i;
    EXPECT_EQ(bursts[i].GetOrigin().z, 0.0f) << i;
    EXPECT_EQ(bursts[i].GetDirection(), glm::vec3(0.0f, 0.0f, 1.0f)) << i;
    EXPECT_EQ(bursts[i].GetTime(), 0.0f) << "the first step is drawn at frame time 0";
    lastY = std::max(lastY, bursts[i].GetOrigin().y);
  }
  EXPECT_FLOAT_EQ(lastY, 2.02f) << "the far row stands at 2.02, not 2.0";
  // Each burst's first step is drawn in the frame it is thrown.
  EXPECT_EQ(m_core->GetGeometryRenderer()->GetPointIndices().size(), 48u * ConfettiBurst::k_particles);
  // A second fountain adds to the bursts still falling instead of replacing them: 48 + 48 = 96.
  m_confetti->CreateBorderPoints();
  EXPECT_EQ(m_confetti->GetBursts().size(), 96u);
}

// One frame of the table: what the session's state holds, what the
// narration and the client do, and what the frame must throw.
struct RemoteFrame {
  std::string what;
  int slot = -1;  // -1: no record written this frame
  // Compared with the slot's last time, whichever hand that was for: a new value starts the named
  // hand, 0 stops it, NaN is ignored. It is written only when the row names a slot.
  double time = 0.0;
  bool secondHand = false;
  bool changed = true;
  int narration = NarrationPlayer::k_idle;
  int clientState = MultiplayerClient::Idle;
  // Matters only while the client is connected; the slot with this number is then skipped, though
  // its streams stay on.
  int userId = -1;
  // Written in each row, unlike the hand record, so a row that leaves it out sets it back to 0.
  double party = 0.0;
  std::size_t bursts = 0;  // new bursts this frame
  bool firstOn = false, secondOn = false;  // streams of slot 3 afterwards
};

TEST_F(ConfettiManagerTest, RemoteStreamsFollowTheWorldStateFrameByFrame) {
  // Slot 3's hands: the first at (1, 0, 1) pointing up, the second at
  // (0, 2, 1.5) up and aside; slot 31's up. Bursts thrown up outlive the
  // table, so each frame's count is what it threw.
  m_state->SetFirstHandleTransform(3, Hand({1.0f, 0.0f, 1.0f}, 3.14159f));
  m_state->SetSecondHandleTransform(3, Hand({0.0f, 2.0f, 1.5f}, 2.4f));
  m_state->SetFirstHandleTransform(31, Hand({-1.0f, -1.0f, 1.0f}, 3.14159f));
  using MC = MultiplayerClient;
  // The rows build on each other and cannot be reordered. For example, the NaN row stands between
  // two rows of time 0: had NaN been remembered, the second 0 would count as new and stop the
  // first hand. A slot with both streams on still throws one burst a frame, from the second hand.
  // The 49 in the party rows is 48 from the fountain plus 1 from slot 31, which is still
  // streaming.
  const std::vector<RemoteFrame> frames = {
      {"nothing yet", -1, 0, false, true, 0, MC::Idle, -1, 0, 0, false, false},
      {"a new time starts the first hand", 3, 10.0, false, true, 0, MC::Idle, -1, 0, 1, true, false},
      {"the stream runs on while the state changes", -1, 0, false, true, 0, MC::Idle, -1, 0, 1, true, false},
      {"no change: no new burst", -1, 0, false, false, 0, MC::Idle, -1, 0, 0, true, false},
      {"no change but a narration plays", -1, 0, false, false, NarrationPlayer::k_playing, MC::Idle, -1, 0, 1, true,
       false},
      {"the same time with the other hand switches nothing", 3, 10.0, true, true, 0, MC::Idle, -1, 0, 1, true, false},
      {"a new time on the second hand: the second is thrown", 3, 11.0, true, true, 0, MC::Idle, -1, 0, 1, true, true},
      {"connected as user 3: the own slot is skipped", -1, 0, false, true, 0, MC::Connected, 3, 0, 0, true, true},
      {"connected as user -1: slot 3 is another's", -1, 0, false, true, 0, MC::Connected, -1, 0, 1, true, true},
      {"time 0 on the second hand stops it; the first still runs", 3, 0.0, true, true, 0, MC::Idle, -1, 0, 1, true,
       false},
      {"a time that is not a number is ignored", 3, k_nan, false, true, 0, MC::Idle, -1, 0, 1, true, false},
      {"time 0 again, first hand: the time is the slot's last, nothing changes", 3, 0.0, false, true, 0, MC::Idle, -1,
       0, 1, true, false},
      {"a new time on the first hand keeps it running", 3, 12.0, false, true, 0, MC::Idle, -1, 0, 1, true, false},
      {"time 0 on the first hand stops the last stream", 3, 0.0, false, true, 0, MC::Idle, -1, 0, 0, false, false},
      {"slot 31 starts", 31, 4.0, false, true, 0, MC::Idle, -1, 0, 1, false, false},
      {"a party time starts the fountain once", -1, 0, false, true, 0, MC::Idle, -1, 7.5, 49, false, false},
      {"the same party time: only the stream", -1, 0, false, true, 0, MC::Idle, -1, 7.5, 1, false, false},
      {"a party time that is not a number", -1, 0, false, true, 0, MC::Idle, -1, k_nan, 1, false, false},
      {"a new party time, no change: nothing", -1, 0, false, false, 0, MC::Idle, -1, 8.0, 0, false, false},
      {"the change arrives", -1, 0, false, true, 0, MC::Idle, -1, 8.0, 49, false, false},
      {"party 0 is no party", -1, 0, false, true, 0, MC::Idle, -1, 0.0, 1, false, false},
  };
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  for (const RemoteFrame& f : frames) {
    SCOPED_TRACE(f.what);
    // Without a slot nothing is written, so the earlier record stands and its stream goes on.
    if (f.slot >= 0) m_state->SetConfetti(f.slot, f.time, f.secondHand);
    m_state->SetPartyMode(f.party);
    NarrationPlayerProbe::SetState(narration, f.narration);
    client->SetState(f.clientState);
    client->SetUserId(f.userId);
    EXPECT_EQ(Frame(f.changed), f.bursts);
    EXPECT_EQ(m_confetti->IsStreaming(3, false), f.firstOn);
    EXPECT_EQ(m_confetti->IsStreaming(3, true), f.secondOn);
    // The stream's burst, when there is one, leaves the named hand's origin
    // along its pointing axis.
    if (f.bursts % 48 == 1 && f.slot == 3) {
      const ConfettiBurst& newest = m_confetti->GetBursts().back();
      // With both streams on, the burst comes from the second hand, so that one is checked first.
      const glm::mat4 hand = f.secondOn ? m_state->GetSecondHandleTransform(3) : m_state->GetFirstHandleTransform(3);
      EXPECT_EQ(newest.GetOrigin(), glm::vec3(hand[3]));
      EXPECT_LT(glm::length(newest.GetDirection() + glm::vec3(hand[2])), 1e-6f);
    }
  }
  // Slot 31 was never stopped and still streams, while the numbers just outside, -1 and 32, have
  // to answer false.
  EXPECT_TRUE(m_confetti->IsStreaming(31, false));
  EXPECT_FALSE(m_confetti->IsStreaming(-1, false));
  EXPECT_FALSE(m_confetti->IsStreaming(32, true));
}

TEST_F(ConfettiManagerTest, OldBurstsKeepFallingInFramesThatThrowNothing) {
  m_confetti->CreateBorderPoints();
  const float t0 = m_confetti->GetBursts().front().GetTime();
  EXPECT_EQ(Frame(false), 0u);
  // The count of 0 above also shows that nothing was dropped, so the front burst is the same one,
  // now older.
  EXPECT_GT(m_confetti->GetBursts().front().GetTime(), t0);
}

// The world is turned and shifted as well as the hand, so a burst thrown in the hand's own
// coordinates would miss the oracle's origin and direction.
TEST_F(ConfettiManagerTest, TheLocalEmitterThrowsFromTheHandInTheWorldAndStopsAtOnce) {
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetRotation(0.6f);
  world->SetTranslation({0.5f, -1.0f, 0.25f});
  auto hand = std::make_shared<InteractivePoint>();
  const glm::mat4 rotation = glm::rotate(glm::mat4(1.0f), 0.9f, glm::normalize(glm::vec3(1.0f, 0.3f, -0.2f)));
  hand->SetPositionRotation({0.3f, 0.4f, 1.2f}, rotation);
  Json::Value cases(Json::arrayValue);
  Json::Value c(Json::objectValue);
  // These values repeat the ones given to the world and the hand above; a change to one side needs
  // the same change on the other.
  c["angle"] = 0.6;
  c["translation"] = Vec({0.5f, -1.0f, 0.25f});
  c["position"] = Vec({0.3f, 0.4f, 1.2f});
  c["rotation"] = Mat(rotation);
  cases.append(c);
  Json::Value request(Json::objectValue);
  request["cases"] = cases;
  const Json::Value want = TestSupport::RunScriptOracle("confetti_model.py", "emitter", request)["cases"][0];

  m_confetti->SetEmitter(hand);
  EXPECT_EQ(m_confetti->GetEmitter(), hand);
  // The changed flag is false here: the local stream does not wait for a change of the world
  // state, as the remote ones do.
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Frame(false), 1u) << "one burst every frame while held";
  const ConfettiBurst& burst = m_confetti->GetBursts().back();
  const glm::vec3 origin = ToVec(want["origin"]), direction = ToVec(want["direction"]);
  EXPECT_LT(glm::length(burst.GetOrigin() - origin), 1e-5f);
  EXPECT_LT(glm::length(burst.GetDirection() - direction), 1e-5f);

  m_confetti->SetEmitter(nullptr);
  EXPECT_EQ(m_confetti->GetEmitter(), nullptr);
  EXPECT_EQ(Frame(true), 0u) << "an empty emitter stops the stream at once";
  EXPECT_EQ(m_confetti->GetBursts().size(), 3u) << "bursts already thrown finish their fall";
}

TEST_F(ConfettiManagerTest, FinishedBurstsAreDroppedOldestFirstAndTheRestKeepTheirOrder) {
  auto hand = std::make_shared<InteractivePoint>();
  m_confetti->SetEmitter(hand);
  // Alternately low (lands soon) and high (falls for long), x numbering them.
  for (int i = 0; i < 10; ++i) {
    // The position is passed separately, so the matrix only supplies the upward turn. Even numbers
    // start at -0.45, odd ones at 40.
    hand->SetPositionRotation({static_cast<float>(i), 0.0f, i % 2 == 0 ? -0.45f : 40.0f}, Hand({0, 0, 0}, 3.14159f));
    // A step of 0 throws a burst without ageing the earlier ones, so all ten are still there when
    // the emitter is emptied.
    Frame(false, 0.0f);
  }
  m_confetti->SetEmitter(nullptr);
  ASSERT_EQ(m_confetti->GetBursts().size(), 10u);
  std::size_t left = 10;
  // The limit on frames turns a burst that never lands into a failed check instead of an endless
  // loop.
  for (int frame = 0; frame < 100000 && left > 5; ++frame) {
    Frame(false, 0.05f);
    left = m_confetti->GetBursts().size();
  }
  ASSERT_EQ(left, 5u) << "the low bursts landed, the high ones still fall";
  // The survivors are the odd throws in their old order: x = 1, 3, 5, 7, 9.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(m_confetti->GetBursts()[i].GetOrigin().x, static_cast<float>(2 * i + 1));
  for (int frame = 0; frame < 200000 && !m_confetti->GetBursts().empty(); ++frame) Frame(false, 0.05f);
  EXPECT_TRUE(m_confetti->GetBursts().empty()) << "every burst lands at last";
}

// Covers a NaN origin, a matrix whose third column has no length, an infinite origin and a local
// hand with a NaN coordinate. A burst whose height is NaN would never compare as landed and could
// pile up frame after frame.
TEST_F(ConfettiManagerTest, HandsThatAreNotNumbersKeepTheBurstCountBounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  glm::mat4 bad = Hand({nan, 0.0f, 1.0f});
  glm::mat4 zero(0.0f);
  zero[3] = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
  m_state->SetFirstHandleTransform(1, bad);
  m_state->SetSecondHandleTransform(2, zero);  // no pointing axis
  m_state->SetFirstHandleTransform(4, Hand({inf, 0.0f, 1.0f}));
  m_state->SetConfetti(1, 1.0, false);
  m_state->SetConfetti(2, 1.0, true);
  m_state->SetConfetti(4, 2.0, false);
  auto hand = std::make_shared<InteractivePoint>();
  hand->SetPosition({0.0f, nan, 1.0f});
  m_confetti->SetEmitter(hand);
  std::size_t most = 0;
  for (int frame = 0; frame < 10000; ++frame) {
    Frame(true);
    // The peak is kept because a burst thrown and dropped again along the way would not show in
    // the final count.
    most = std::max(most, m_confetti->GetBursts().size());
  }
  // The streams themselves stay on; only the throwing is held back while the hand is unusable.
  EXPECT_TRUE(m_confetti->IsStreaming(1, false));
  EXPECT_TRUE(m_confetti->IsStreaming(2, true));
  EXPECT_EQ(most, 0u) << "no burst from a hand that is not a number";
}

}  // namespace
