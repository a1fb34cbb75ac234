// The multiplayer tool's panel against what other users and a damaged room
// can send, each batch in a fresh copy of this program bounded in time and
// peak memory (under AddressSanitizer in the sanitizer build):
// - world states of 32 users written through the world-state codec with
//   names that are empty, a megabyte long, invalid UTF-8 or a name section
//   that does not decode, colours beyond 0xFFFFFF and head poses that are
//   no number: the list has one row per other user, names of at most 64
//   code points, colours between 0 and 1, and a teleport to any of them
//   leaves the room's transform a number;
// - ten thousand random panel events on both hands (the panel's names with
//   random, huge and non-decimal arguments, values that are no number,
//   random names) with frames and the leaving job between them: nothing
//   escapes, every gain stays a number of at least 0, the emotion one of
//   the five, the room's transform a number.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "support/fuzzchildruns.h"
#include "support/fuzzvalues.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/support/multiplayertooltest.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using FuzzValues::RandomBytes;

using namespace MultiplayerTool;
using VF::GUI::Element;

// ChildBatch and RunInChildren must be given the same variable: a batch number of 0 or more read
// through it makes a test do the work itself, and a negative one makes it start the children.
constexpr const char* k_batchVariable = "VOXMIRA_MULTIPLAYER_FUZZ_BATCH";
constexpr std::size_t k_worldStates = 120;
constexpr std::size_t k_events = 10000;
// The events are split evenly by integer division, so this has to divide k_events or the remainder
// is not run. With 2, batch 0 takes events 0 to 4999 and batch 1 takes 5000 to 9999.
constexpr std::size_t k_eventBatches = 2;
constexpr unsigned k_seed = 227;
// Counted in KiB: 2 << 20 is 2097152 KiB, which is 2 GiB.
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(600);

const char* const k_names[] = {"user_volume",  "disconnect_multiplayer", "teleport_to",       "emotion",
                               "mute",         "set_teacher",            "reset_teacher",     "enable_mirror_mode",
                               "enable_passthrough_mode"};
const char* const k_emotionNames[] = {"neutral", "happy", "sad", "angry", "party"};

// Half of the draws (3, 4 and 5) give an ordinary value from 0 to 2; NaN, infinity and -1 get a
// sixth each.
float AnyValue(std::mt19937& random) {
  switch (random() % 6) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -1.0f;
    default: return std::uniform_real_distribution<float>(0.0f, 2.0f)(random);
  }
}

// The argument is drawn without regard to the action, so a slot number can reach "emotion" and an
// emotion's name "teleport_to". The twenty nines are more than 64 bits hold, case 5 is either
// empty or 65536 digits long, and the default reaches 39, past the last slot, 31.
std::string AnyArgument(std::mt19937& random) {
  switch (random() % 8) {
    case 0: return std::to_string(random() % 32);
    case 1: return std::to_string(static_cast<int>(random()));
    case 2: return "99999999999999999999";
    case 3: return RandomBytes(random, random() % 12);
    case 4: return k_emotionNames[random() % 5];
    case 5: return std::string(random() % 2 == 0 ? 0 : 1 << 16, '7');
    default: return std::to_string(random() % 40);
  }
}

// All sixteen elements are drawn freely, so the pose is in general neither a pure rotation nor
// affine. The odd element goes in after the fill, or the fill would overwrite it.
glm::mat4 AnyHead(std::mt19937& random) {
  glm::mat4 m(1.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = std::uniform_real_distribution<float>(-3.0f, 3.0f)(random);
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f};
  if (random() % 3 == 0) m[random() % 4][random() % 4] = odd[random() % 3];
  // The third column now points exactly along z, with no x or y part. It is set last and so
  // replaces an odd element that landed in that column.
  if (random() % 5 == 0) m[2] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
  return m;
}

// Returns an AssertionResult so that a failed check prints the angle and translation. Infinity
// fails here as well as NaN.
testing::AssertionResult FiniteWorld(const VF::VRWorldTransform& world) {
  const glm::vec3 t = world.GetTranslation();
  if (std::isfinite(world.GetRotation()) && IsFinitePoint(t)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the room's transform is no number: angle " << world.GetRotation()
                                     << ", translation (" << t.x << ", " << t.y << ", " << t.z << ")";
}

// Counts the bytes that do not have the form 10xxxxxx, which in valid UTF-8 is one per code point.
// For the bytes C3 A9, C3 counts and A9 does not, giving 1.
std::size_t CodePoints(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

class MultiplayerFuzzTest : public MultiplayerToolTest {
 protected:
  // The names, colours, heads and narration state are written first, then the client joins, and
  // one Update has to bring the list in line before its rows are read. The hand and the room's
  // transform are kept from one state to the next.
  void WorldStates() {
    Hand& h = MakeMultiplayerHand();
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    for (std::size_t i = 0; i < k_worldStates; ++i) {
      SCOPED_TRACE("world state " + std::to_string(i));
      // A generator of its own per state lets the index in the trace identify the input: state 5
      // is seeded with 227 * 7919 + 5 = 1797618, however many draws the earlier states made.
      std::mt19937 random(k_seed * 7919u + static_cast<unsigned>(i));
      std::vector<std::string> names(32);
      for (std::string& name : names) {
        switch (random() % 5) {
          case 0: name.clear(); break;
          case 1: name = std::string(1 << 20, static_cast<char>('a' + random() % 26)); break;
          case 2: name = RandomBytes(random, random() % 300); break;
          default: name = "user " + std::to_string(random() % 1000); break;
        }
      }
      if (random() % 6 == 0) {
        // A section that does not decode as 32 names.
        ASSERT_TRUE(m_world->GetStateBuffer().SetBytes(StateSync::StateBuffer::k_userNamesSection,
                                                      RandomBytes(random, random() % 64)));
      } else {
        Names(names);
      }
      for (int slot = 0; slot < 32; ++slot) {
        m_world->SetUserColors(slot, static_cast<std::uint32_t>(random()));
        m_world->SetHeadTransform(slot, AnyHead(random));
      }
      const int own = static_cast<int>(random() % 32);
      const auto slots = static_cast<std::uint32_t>(random());
      m_world->SetNarrationMenuState(static_cast<std::uint16_t>(random()));
      Join(slots, own);
      h.menu->Update(0.01f);
      Element* list = h.Find("user_volumes_scrollwindow");
      ASSERT_NE(list, nullptr);
      // The own slot may or may not be among the random bits, so it is cleared in both cases.
      // Slots 1011 in binary with own slot 1 leave 1001, hence two rows.
      const std::uint32_t others = slots & ~(1u << own);
      std::size_t rows = 0;
      for (const auto& row : list->m_children) {
        // The list can hold children that are not user rows; counting them would break the
        // comparison with the number of bits.
        if (row->GetName() != "item_root") continue;
        ++rows;
        EXPECT_LE(CodePoints(Text(row->FindChild("username"))), MultiplayerToolMenuHandler::k_shownNameLength);
        const glm::vec4 colour = ProxyColour(row->FindChild("user_color"));
        // Written as two comparisons that must hold, so a NaN component fails too.
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(colour[k] >= 0.0f && colour[k] <= 1.0f) << colour[k];
      }
      EXPECT_EQ(rows, static_cast<std::size_t>(std::popcount(others)));
      for (int slot = 0; slot < 32; ++slot) {
        if ((others >> slot & 1u) == 0) continue;
        // The transform is not reset in between, so every teleport starts from the result of the
        // one before.
        h.Send("teleport_to", std::to_string(slot));
        ASSERT_TRUE(FiniteWorld(*world)) << "teleport to " << slot;
      }
      // The EXPECT checks above let the state run to its end; this keeps one broken state from
      // being followed by reports on the rest.
      if (HasFailure()) return;
    }
  }

  void Events(std::size_t batch) {
    // The first pointer is still used after the second hand is made, so MakeMultiplayerHand must
    // leave earlier hands where they are.
    Hand* hands[2] = {&MakeMultiplayerHand(true), &MakeMultiplayerHand(false)};
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    AudioScene* audio = m_core->GetAudioScene();
    std::vector<std::string> names(32, "someone");
    Names(names);
    const std::size_t per = k_events / k_eventBatches;
    for (std::size_t i = batch * per; i < (batch + 1) * per; ++i) {
      std::mt19937 random(k_seed * 100003u + static_cast<unsigned>(i));
      // An event such as "disconnect_multiplayer" can end the session, and without joining again
      // the later events would run outside one. The 1 in 200 draw happens only while connected, so
      // an event's later draws depend on the client's state as well as on its index.
      if (m_client->GetState() != MultiplayerClient::Connected || random() % 200 == 0)
        Join(static_cast<std::uint32_t>(random()), static_cast<int>(random() % 32));
      if (random() % 20 == 0) m_world->SetHeadTransform(static_cast<int>(random() % 32), AnyHead(random));
      Hand& hand = *hands[random() % 2];
      VF::BasicEvents::GUIAction event;
      // Of 100 values, 0 to 84 pick a known name, 85 to 97 random bytes and 98 and 99 a name of a
      // megabyte. The messages below cut the name to 40 bytes for that reason.
      const unsigned kind = random() % 100;
      if (kind < 85) {
        event.action = k_names[random() % std::size(k_names)];
      } else if (kind < 98) {
        event.action = RandomBytes(random, random() % 32);
      } else {
        event.action = std::string(1 << 20, 'x');
      }
      event.argument = AnyArgument(random);
      event.checked = random() % 2 == 0;
      event.inProgress = random() % 2 == 0;
      event.value = AnyValue(random);
      // Catching here ties an exception to its event and lets the loop go on, as ADD_FAILURE does
      // not return. Exceptions from the callbacks or Update are not caught here.
      try {
        hand.menu->OnMenuEvent(event);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "event " << i << " (" << event.action.substr(0, 40) << ") threw " << e.what();
      } catch (...) {
        ADD_FAILURE() << "event " << i << " (" << event.action.substr(0, 40) << ") threw";
      }
      // Callbacks run after about a quarter of the events, so work that one event leaves pending
      // can meet further events from either hand before it is done.
      if (random() % 4 == 0) TaskManager::GetInstance()->ProcessCallbacks();
      hand.menu->Update(1.0f / 90.0f);
      ASSERT_TRUE(FiniteWorld(*world)) << "event " << i << " " << event.action.substr(0, 40);
      // Covers all 32 slots, including those without a user, since an event's argument may name an
      // empty one.
      for (int slot = 0; slot < 32; ++slot) {
        const float gain = audio->GetUserGain(slot);
        ASSERT_TRUE(std::isfinite(gain) && gain >= 0.0f) << "event " << i << ": slot " << slot << " gain " << gain;
      }
      // The stored emotion is an index from 0 to 4, to match the five names; an unknown name or a
      // number out of range must not get through to it.
      const int emotion = ConfigManager::GetIntVariable("avatarEmotion");
      ASSERT_TRUE(emotion >= 0 && emotion < 5) << "event " << i << ": emotion " << emotion;
    }
  }
};

TEST_F(MultiplayerFuzzTest, DamagedWorldStatesKeepTheRowsBoundedAndFinite) {
  // A child has to return before RunInChildren, or it would start children of its own. With a
  // single batch the number itself is not needed.
  if (const long batch = FuzzBatches::ChildBatch(k_batchVariable); batch >= 0) {
    WorldStates();
    return;
  }
  FuzzBatches::RunInChildren(k_batchVariable, 1, k_batchLimit, k_peakKiB,
                             [](std::size_t) -> std::string { return "world states"; });
}

TEST_F(MultiplayerFuzzTest, TenThousandRandomPanelEventsKeepEveryValueSound) {
  // Here the number matters: it selects the range of event indices that this child runs.
  if (const long batch = FuzzBatches::ChildBatch(k_batchVariable); batch >= 0) {
    Events(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_batchVariable, k_eventBatches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "events " + std::to_string(batch); });
}

}  // namespace
