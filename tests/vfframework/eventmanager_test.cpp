// The event hub: delivery order and filtering, the shared paused flag, and
// receivers and managers that go away in any order, also mid-delivery.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

namespace {

using VF::EventManager;
using VF::BasicEvents::OnKeyEvent;
using VF::BasicEvents::OnMouseButtonEvent;

// Calls land in one shared log as "<name>:<key>".
struct KeyLogger : VF::EventReceiver<OnKeyEvent> {
  KeyLogger(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
  void OnEvent(const OnKeyEvent& event) override {
    m_log->push_back(m_name + ":" + std::to_string(event.key));
    // One shot: taken out before it runs, so that it may outlive itself.
    std::function<void()> then = std::move(m_then);
    m_then = nullptr;
    if (then) then();
  }
  std::string m_name;
  std::vector<std::string>* m_log;
  std::function<void()> m_then;
};

// One object listening on two channels through two receiver bases.
struct TwoChannels : VF::EventReceiver<OnKeyEvent>, VF::EventReceiver<OnMouseButtonEvent> {
  void OnEvent(const OnKeyEvent&) override { ++keys; }
  void OnEvent(const OnMouseButtonEvent&) override { ++buttons; }
  int keys = 0;
  int buttons = 0;
};

OnKeyEvent Key(int key) {
  OnKeyEvent event;
  event.key = key;
  return event;
}

TEST(EventManager, DeliversInSubscriptionOrderWhereMasksShareABit) {
  struct Case {
    std::uint64_t receiverMask;
    std::uint64_t deliveryMask;
    bool called;
  };
  const Case cases[] = {
      {EventManager::k_allChannels, EventManager::k_allChannels, true},
      {0x1, 0x1, true},
      {0x1, 0x2, false},
      {0x6, 0x4, true},
      {0x8000000000000000ull, EventManager::k_allChannels, false},  // the top bit is outside "all"
      {0, EventManager::k_allChannels, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.receiverMask << " / " << c.deliveryMask);
    EventManager manager;
    std::vector<std::string> log;
    KeyLogger first("first", &log), second("second", &log), third("third", &log);
    manager.Subscribe<OnKeyEvent>(&second, EventManager::k_allChannels);
    manager.Subscribe<OnKeyEvent>(&first, c.receiverMask);
    manager.Subscribe<OnKeyEvent>(&third, EventManager::k_allChannels);
    manager.Send(Key(7), c.deliveryMask);
    std::vector<std::string> expected;
    if (c.deliveryMask & EventManager::k_allChannels) expected.push_back("second:7");
    if (c.called) expected.push_back("first:7");
    if (c.deliveryMask & EventManager::k_allChannels) expected.push_back("third:7");
    EXPECT_EQ(log, expected);
  }
}

TEST(EventManager, SubscribingAgainReplacesTheMaskWithoutADuplicate) {
  EventManager manager;
  std::vector<std::string> log;
  KeyLogger a("a", &log), b("b", &log);
  manager.Subscribe<OnKeyEvent>(&a, 0x1);
  manager.Subscribe<OnKeyEvent>(&b, 0x1);
  manager.Subscribe<OnKeyEvent>(&a, 0x2);  // keeps its place, changes its mask
  manager.Send(Key(1), 0x1);
  manager.Send(Key(2), 0x2);
  EXPECT_EQ(log, (std::vector<std::string>{"b:1", "a:2"}));
  EXPECT_EQ(manager.GetChannel<OnKeyEvent>().Receivers().size(), 2u);
  EXPECT_EQ(a.GetEventManager(), &manager);
}

TEST(EventManager, PausingOneObjectSilencesAllItsChannels) {
  EventManager manager;
  TwoChannels both;
  manager.Subscribe<OnKeyEvent>(&both, EventManager::k_allChannels);
  manager.Subscribe<OnMouseButtonEvent>(&both, EventManager::k_allChannels);
  manager.Send(Key(3), EventManager::k_allChannels);
  manager.Send(OnMouseButtonEvent{1, 1}, EventManager::k_allChannels);
  // The flag lives in the shared virtual base: set through one base, seen by both.
  static_cast<VF::EventReceiver<OnKeyEvent>&>(both).SetPaused(true);
  EXPECT_TRUE(static_cast<VF::EventReceiver<OnMouseButtonEvent>&>(both).IsPaused());
  manager.Send(Key(3), EventManager::k_allChannels);
  manager.Send(OnMouseButtonEvent{1, 1}, EventManager::k_allChannels);
  both.SetPaused(false);
  manager.Send(Key(3), EventManager::k_allChannels);
  EXPECT_EQ(both.keys, 2);
  EXPECT_EQ(both.buttons, 1);
}

TEST(EventManager, ADestroyedReceiverLeavesItsChannels) {
  EventManager manager;
  std::vector<std::string> log;
  KeyLogger kept("kept", &log);
  {
    auto gone = std::make_unique<TwoChannels>();
    manager.Subscribe<OnKeyEvent>(gone.get(), EventManager::k_allChannels);
    manager.Subscribe<OnMouseButtonEvent>(gone.get(), EventManager::k_allChannels);
    manager.Subscribe<OnKeyEvent>(&kept, EventManager::k_allChannels);
  }
  EXPECT_EQ(manager.GetChannel<OnKeyEvent>().Receivers().size(), 1u);
  EXPECT_TRUE(manager.GetChannel<OnMouseButtonEvent>().Receivers().empty());
  manager.Send(Key(4), EventManager::k_allChannels);  // ASan: nothing touches the freed object
  manager.Send(OnMouseButtonEvent{0, 1}, EventManager::k_allChannels);
  EXPECT_EQ(log, (std::vector<std::string>{"kept:4"}));
}

TEST(EventManager, AManagerDestroyedFirstDetachesItsReceivers) {
  std::vector<std::string> log;
  KeyLogger receiver("r", &log);
  {
    EventManager manager;
    manager.Subscribe<OnKeyEvent>(&receiver, EventManager::k_allChannels);
  }
  EXPECT_EQ(receiver.GetEventManager(), nullptr);
  // The receiver's destructor at scope end must not reach the dead manager
  // (ASan would report it).
}

TEST(EventManager, SubscribingToAnotherManagerLeavesTheFirst) {
  EventManager one, two;
  std::vector<std::string> log;
  KeyLogger receiver("r", &log);
  one.Subscribe<OnKeyEvent>(&receiver, EventManager::k_allChannels);
  two.Subscribe<OnKeyEvent>(&receiver, EventManager::k_allChannels);
  one.Send(Key(1), EventManager::k_allChannels);
  two.Send(Key(2), EventManager::k_allChannels);
  EXPECT_EQ(log, (std::vector<std::string>{"r:2"}));
}

TEST(EventManager, ReceiversChangingTheChannelDuringDelivery) {
  EventManager manager;
  std::vector<std::string> log;
  auto victim = std::make_unique<KeyLogger>("victim", &log);
  KeyLogger killer("killer", &log), late("late", &log), nested("nested", &log);
  manager.Subscribe<OnKeyEvent>(&killer, EventManager::k_allChannels);
  manager.Subscribe<OnKeyEvent>(victim.get(), EventManager::k_allChannels);
  manager.Subscribe<OnKeyEvent>(&nested, EventManager::k_allChannels);
  killer.m_then = [&] {
    victim.reset();  // destroyed while the snapshot still holds it
    manager.Subscribe<OnKeyEvent>(&late, EventManager::k_allChannels);
  };
  nested.m_then = [&] {
    manager.Send(Key(9), EventManager::k_allChannels);  // same type, inside a delivery
  };
  manager.Send(Key(5), EventManager::k_allChannels);
  // The victim is skipped, the newcomer waits for the next delivery, and the
  // nested delivery sees the channel as it is by then.
  EXPECT_EQ(log, (std::vector<std::string>{"killer:5", "nested:5", "killer:9", "nested:9", "late:9"}));
}

struct FirstLookedUp {};
struct SecondLookedUp {};

TEST(EventManager, ChannelsAreMadeOnFirstUseWithIdsInThatOrder) {
  EventManager manager;
  auto& first = manager.GetChannel<FirstLookedUp>();
  EXPECT_TRUE(first.Receivers().empty());
  auto& second = manager.GetChannel<SecondLookedUp>();
  EXPECT_EQ(&manager.GetChannel<FirstLookedUp>(), &first);
  EXPECT_EQ(&manager.GetChannel<SecondLookedUp>(), &second);
  EXPECT_LT(EventManager::TypeId<FirstLookedUp>(), EventManager::TypeId<SecondLookedUp>());
  EXPECT_EQ(EventManager::TypeId<SecondLookedUp>(), EventManager::TypeId<SecondLookedUp>());
  // Ids are process-wide: another manager's channel of the type has the same id.
  EventManager other;
  other.GetChannel<SecondLookedUp>();
  EXPECT_EQ(EventManager::TypeId<SecondLookedUp>(), EventManager::TypeId<SecondLookedUp>());
}

}  // namespace
