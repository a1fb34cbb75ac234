// The event hub: delivery order and filtering, the shared paused flag, and
// receivers and managers that go away in any order, also mid-delivery. Then
// the GUI's events: one event object shared by the handlers of an emission,
// emissions from inside handlers, the channel changed mid-emission, and a
// screen that its own handler closes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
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

// A state or panel going away leaves every channel in one call; other
// receivers keep their place and masks, and the object may subscribe again.
TEST(EventManager, UnsubscribingAnObjectLeavesAllItsChannels) {
  EventManager manager;
  std::vector<std::string> log;
  KeyLogger before("before", &log);
  TwoChannels both;
  KeyLogger after("after", &log);
  manager.Subscribe<OnKeyEvent>(&before, 1);
  manager.Subscribe<OnKeyEvent>(&both, EventManager::k_allChannels);
  manager.Subscribe<OnMouseButtonEvent>(&both, EventManager::k_allChannels);
  manager.Subscribe<OnKeyEvent>(&after, 2);
  manager.UnsubscribeAll(&both);
  manager.UnsubscribeAll(nullptr);
  EXPECT_EQ(static_cast<VF::EventReceiver<OnKeyEvent>&>(both).GetEventManager(), nullptr);
  EXPECT_EQ(static_cast<VF::EventReceiver<OnMouseButtonEvent>&>(both).GetEventManager(), nullptr);
  manager.Send(Key(1), 3);
  manager.Send(OnMouseButtonEvent{0, 1}, EventManager::k_allChannels);
  EXPECT_EQ(both.keys + both.buttons, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"before:1", "after:1"}));
  manager.Subscribe<OnKeyEvent>(&both, 1);
  manager.Send(Key(2), 1);
  EXPECT_EQ(both.keys, 1);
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

// ---------------------------------------------------------------- GUI events

using VF::BasicEvents::GUIAction;
using VF::BasicEvents::GUIHover;
using VF::BasicEvents::GUIPointerButton;
using VF::BasicEvents::GUIPointerMove;
using VF::BasicEvents::GUIPress;
using VF::BasicEvents::GUIScroll;

// A receiver of T that logs "<name>" into a shared log and then runs a
// one-shot action with the event it got.
template <typename T>
struct Logged : VF::EventReceiver<T> {
  Logged(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
  void OnEvent(T& event) override {
    m_log->push_back(m_name);
    std::function<void(T&)> then = std::move(m_then);
    m_then = nullptr;
    if (then) then(event);
  }
  std::string m_name;
  std::vector<std::string>* m_log;
  std::function<void(T&)> m_then;
};

template <typename T>
void ExpectMaskTable() {
  SCOPED_TRACE(typeid(T).name());
  struct Case {
    std::uint64_t emitted;
    bool received;
  };
  const Case cases[] = {{3, true}, {4, false}, {2, true}, {EventManager::k_allChannels, true}, {0, false}};
  EventManager manager;
  std::vector<std::string> log;
  Logged<T> receiver("r", &log);
  VF::Subscribe<T>(&manager, &receiver, 2);
  for (const Case& c : cases) {
    log.clear();
    T event;
    VF::Emit(&manager, event, c.emitted);
    EXPECT_EQ(log.size(), c.received ? 1u : 0u) << "emitted with mask " << c.emitted;
  }
  // Handlers of GUI events take them by non-constant reference.
  static_assert(std::is_same_v<VF::EventArg<T>, T&>);
}

TEST(GUIEvents, MaskTableOnEveryGUIChannel) {
  ExpectMaskTable<GUIPointerMove>();
  ExpectMaskTable<GUIPointerButton>();
  ExpectMaskTable<GUIScroll>();
  ExpectMaskTable<GUIHover>();
  ExpectMaskTable<GUIPress>();
  ExpectMaskTable<GUIAction>();
  // The engine's input records stay read-only for their handlers.
  static_assert(std::is_same_v<VF::EventArg<OnKeyEvent>, const OnKeyEvent&>);
}

TEST(GUIEvents, AnActionNotSayingOtherwiseIsStillInProgress) {
  // A button's click sets nothing but action, argument and pointer; its
  // receivers must read it as an interaction still going on.
  EventManager manager;
  std::vector<std::string> log;
  Logged<GUIAction> receiver("r", &log);
  GUIAction seen;
  receiver.m_then = [&](GUIAction& event) { seen = event; };
  manager.Subscribe<GUIAction>(&receiver, EventManager::k_allChannels);
  GUIAction click;
  click.action = "Close";
  click.argument = "menu";
  manager.Emit(click, 1);
  EXPECT_TRUE(seen.inProgress);
  EXPECT_FALSE(seen.checked);
  EXPECT_EQ(seen.value, 0.0f);
  EXPECT_EQ(seen.value2, 0.0f);
  EXPECT_EQ(seen.action, "Close");
  EXPECT_EQ(seen.argument, "menu");
}

TEST(GUIEvents, HandlersShareOneEventObject) {
  // A button that takes a press marks it consumed; a draggable later in the
  // channel must see that, and so must the pointer code that emitted it.
  EventManager manager;
  std::vector<std::string> log;
  Logged<GUIPointerButton> button("button", &log), draggable("draggable", &log);
  bool draggableSawConsumed = false;
  manager.Subscribe<GUIPointerButton>(&button, 1);
  manager.Subscribe<GUIPointerButton>(&draggable, 1);

  button.m_then = [](GUIPointerButton& event) { event.consumed = true; };
  draggable.m_then = [&](GUIPointerButton& event) { draggableSawConsumed = event.consumed; };
  GUIPointerButton press;
  press.pressed = true;
  manager.Emit(press, 1);
  EXPECT_TRUE(draggableSawConsumed);
  EXPECT_TRUE(press.consumed);

  // Send hands the handlers a copy: they still share it with each other,
  // the caller's record is left alone.
  draggableSawConsumed = false;
  button.m_then = [](GUIPointerButton& event) { event.consumed = true; };
  draggable.m_then = [&](GUIPointerButton& event) { draggableSawConsumed = event.consumed; };
  const GUIPointerButton record{};
  manager.Send(record, 1);
  EXPECT_TRUE(draggableSawConsumed);
  EXPECT_FALSE(record.consumed);
}

TEST(GUIEvents, EmittingFromAHandlerOnTheSameAndAnotherChannel) {
  // A button's press handler emits an action; the action's handler makes a
  // screen appear (many new receivers on the press channel, enough to move
  // any shared receiver buffer) and sends a press of its own. The outer
  // press emission must go on over the list it started with.
  EventManager manager;
  std::vector<std::string> log;
  Logged<GUIPointerButton> first("first", &log), last("last", &log);
  Logged<GUIAction> menu("menu", &log);
  std::vector<std::unique_ptr<Logged<GUIPointerButton>>> appeared;
  manager.Subscribe<GUIPointerButton>(&first, 1);
  manager.Subscribe<GUIPointerButton>(&last, 1);
  manager.Subscribe<GUIAction>(&menu, 1);

  first.m_then = [&](GUIPointerButton& press) {
    GUIAction action;
    action.action = "Open";
    manager.Emit(action, 1);
    log.push_back(press.consumed ? "first-consumed" : "first-back");
  };
  menu.m_then = [&](GUIAction&) {
    for (int i = 0; i < 64; ++i) {
      appeared.push_back(std::make_unique<Logged<GUIPointerButton>>("new" + std::to_string(i), &log));
      manager.Subscribe<GUIPointerButton>(appeared.back().get(), 1);
    }
    GUIPointerButton inner;
    inner.consumed = true;  // tells the nested emission's handlers apart
    manager.Emit(inner, 1);
  };
  GUIPointerButton outer;
  manager.Emit(outer, 1);

  std::vector<std::string> expected = {"first", "menu", "first", "last"};
  for (int i = 0; i < 64; ++i) expected.push_back("new" + std::to_string(i));
  expected.push_back("first-back");
  expected.push_back("last");  // the outer emission, resumed; no newcomers
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(manager.IsEmitting());

  // The next emission visits the newcomers after the first two.
  log.clear();
  manager.Emit(outer, 1);
  EXPECT_EQ(log.size(), 66u);
}

TEST(GUIEvents, ChangesToTheChannelDuringAnEmission) {
  // The first handler acts on the second receiver; does the second get this
  // same emission?
  struct Case {
    const char* what;
    std::function<void(EventManager&, Logged<GUIPointerMove>&)> act;
    bool pausedBefore;
    bool secondCalled;
  };
  const Case cases[] = {
      {"unsubscribed", [](EventManager& m, Logged<GUIPointerMove>& r) { m.Unsubscribe<GUIPointerMove>(&r); },
       false, false},
      {"paused", [](EventManager&, Logged<GUIPointerMove>& r) { r.SetPaused(true); }, false, false},
      {"resumed", [](EventManager&, Logged<GUIPointerMove>& r) { r.SetPaused(false); }, true, true},
      {"mask changed", [](EventManager& m, Logged<GUIPointerMove>& r) { m.Subscribe<GUIPointerMove>(&r, 4); },
       false, false},
      // Its mask is read when its turn comes: back in the channel by then.
      {"left and came back",
       [](EventManager& m, Logged<GUIPointerMove>& r) {
         m.Unsubscribe<GUIPointerMove>(&r);
         m.Subscribe<GUIPointerMove>(&r, 1);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventManager manager;
    std::vector<std::string> log;
    Logged<GUIPointerMove> first("first", &log), second("second", &log), third("third", &log),
        newcomer("newcomer", &log);
    manager.Subscribe<GUIPointerMove>(&first, 1);
    manager.Subscribe<GUIPointerMove>(&second, 1);
    manager.Subscribe<GUIPointerMove>(&third, 1);
    second.SetPaused(c.pausedBefore);
    first.m_then = [&](GUIPointerMove&) {
      c.act(manager, second);
      manager.Subscribe<GUIPointerMove>(&newcomer, 1);  // waits for the next emission
    };
    GUIPointerMove move;
    manager.Emit(move, 1);
    std::vector<std::string> expected = {"first"};
    if (c.secondCalled) expected.push_back("second");
    expected.push_back("third");
    EXPECT_EQ(log, expected);
  }
}

// An element that takes every GUI input through the three receiver bases.
struct AllInputs : VF::EventManager::PointerMoveReceiver,
                   VF::EventManager::PointerButtonReceiver,
                   VF::EventManager::ScrollReceiver {
  void OnEvent(GUIPointerMove&) override { ++moves; }
  void OnEvent(GUIPointerButton&) override { ++buttons; }
  void OnEvent(GUIScroll&) override { ++scrolls; }
  void SubscribeTo(EventManager* manager) {
    VF::Subscribe<GUIPointerMove>(manager, this, 1);
    VF::Subscribe<GUIPointerButton>(manager, this, 1);
    VF::Subscribe<GUIScroll>(manager, this, 1);
  }
  int moves = 0, buttons = 0, scrolls = 0;
};

TEST(GUIEvents, OnePausedFlagForAllThreeReceiverBases) {
  EventManager manager;
  AllInputs element;
  element.SubscribeTo(&manager);
  VF::EventManager::ReceiverBase& base = element;  // one virtual base, not three
  base.SetPaused(true);
  GUIPointerMove move;
  GUIPointerButton button;
  GUIScroll scroll;
  manager.Emit(move, 1);
  manager.Emit(button, 1);
  manager.Emit(scroll, 1);
  EXPECT_EQ(element.moves + element.buttons + element.scrolls, 0);
  base.SetPaused(false);
  manager.Emit(move, 1);
  manager.Emit(button, 1);
  manager.Emit(scroll, 1);
  EXPECT_EQ(element.moves, 1);
  EXPECT_EQ(element.buttons, 1);
  EXPECT_EQ(element.scrolls, 1);
}

TEST(GUIEvents, AnElementDestroyedMidEmissionIsNotTouched) {
  // Under ASan: the element is gone from all three channels while the
  // snapshot of the running emission still holds it.
  EventManager manager;
  std::vector<std::string> log;
  Logged<GUIScroll> killer("killer", &log), after("after", &log);
  auto element = std::make_unique<AllInputs>();
  manager.Subscribe<GUIScroll>(&killer, 1);
  element->SubscribeTo(&manager);
  manager.Subscribe<GUIScroll>(&after, 1);
  killer.m_then = [&](GUIScroll&) { element.reset(); };
  GUIScroll scroll;
  manager.Emit(scroll, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"killer", "after"}));
  GUIPointerMove move;
  manager.Emit(move, 1);
  EXPECT_TRUE(manager.GetChannel<GUIPointerMove>().Receivers().empty());
}

TEST(GUIEvents, NullManagerFormsDoNothing) {
  // Elements emit to the manager they were subscribed to; one never
  // subscribed has none.
  std::vector<std::string> log;
  Logged<GUIHover> receiver("r", &log);
  GUIHover hover;
  VF::Subscribe<GUIHover>(nullptr, &receiver, 1);
  VF::Emit<GUIHover>(nullptr, hover, 1);
  VF::Unsubscribe<GUIHover>(nullptr, &receiver);
  EXPECT_EQ(receiver.GetEventManager(), nullptr);
  EXPECT_TRUE(log.empty());
}

// A tiny screen: a panel holding two buttons, subscribed children first as
// the element classes do. A button's press handler emits its action and
// then goes on using its own members, as real buttons do.
struct ScreenButton : VF::EventManager::PointerButtonReceiver {
  ScreenButton(std::string action, std::vector<std::string>* log) : m_action(std::move(action)), m_log(log) {}
  ~ScreenButton() override { m_log->push_back(m_action + " destroyed"); }
  void OnEvent(GUIPointerButton& event) override {
    m_log->push_back(m_action + " pressed");
    GUIAction action;
    action.action = m_action;
    VF::Emit(m_manager, action, m_mask);
    // Still running inside this object after the screen's owner reacted.
    m_pressed = event.pressed;
    m_log->push_back(m_action + " back");
  }
  std::string m_action;
  std::vector<std::string>* m_log;
  EventManager* m_manager = nullptr;
  std::uint64_t m_mask = 0;
  bool m_pressed = false;
};

struct Screen : VF::EventManager::PointerButtonReceiver {
  explicit Screen(std::vector<std::string>* log) : m_log(log) {
    m_children.push_back(std::make_unique<ScreenButton>("Close", log));
    m_children.push_back(std::make_unique<ScreenButton>("Other", log));
  }
  void OnEvent(GUIPointerButton&) override { m_log->push_back("panel"); }
  void Subscribe(EventManager* manager, std::uint64_t mask) {
    for (auto& child : m_children) {
      child->m_manager = manager;
      child->m_mask = mask;
      VF::Subscribe<GUIPointerButton>(manager, child.get(), mask);
    }
    VF::Subscribe<GUIPointerButton>(manager, this, mask);
  }
  void Unsubscribe(EventManager* manager) {
    for (auto& child : m_children) VF::Unsubscribe<GUIPointerButton>(manager, child.get());
    VF::Unsubscribe<GUIPointerButton>(manager, this);
  }
  std::vector<std::unique_ptr<ScreenButton>> m_children;
  std::vector<std::string>* m_log;
};

// The owner of the screen: closes it on "Close".
struct Menu : VF::EventReceiver<GUIAction> {
  Menu(EventManager* manager, std::vector<std::string>* log) : m_manager(manager), m_log(log) {}
  void Open() {
    m_screen = std::make_unique<Screen>(m_log);
    m_screen->Subscribe(m_manager, 2);
  }
  void OnEvent(GUIAction& event) override {
    m_log->push_back("menu " + event.action);
    if (event.action != "Close") return;
    m_screen->Unsubscribe(m_manager);
    m_manager->DeferDelete(std::move(m_screen));
    m_log->push_back(m_screen ? "screen kept" : "screen handed over");
  }
  EventManager* m_manager;
  std::vector<std::string>* m_log;
  std::unique_ptr<Screen> m_screen;
};

TEST(GUIEvents, AScreenClosedByItsOwnButtonGoesWhenTheEmissionEnds) {
  // Under ASan: the button goes on using its members after the owner closed
  // the screen, and the other button and the panel are still in the press
  // emission's snapshot. The screen must outlive both.
  EventManager manager;
  std::vector<std::string> log;
  Menu menu(&manager, &log);
  manager.Subscribe<GUIAction>(&menu, EventManager::k_allChannels);
  menu.Open();
  ASSERT_EQ(manager.GetChannel<GUIPointerButton>().Receivers().size(), 3u);

  GUIPointerButton press;
  press.pressed = true;
  manager.Emit(press, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"Close pressed", "menu Close", "screen handed over", "Close back",
                                           "Close destroyed", "Other destroyed"}));
  EXPECT_FALSE(manager.IsEmitting());
  EXPECT_TRUE(manager.GetChannel<GUIPointerButton>().Receivers().empty());

  // Opened again, it works as before.
  log.clear();
  menu.Open();
  manager.Emit(press, 2);
  EXPECT_EQ(log.front(), "Close pressed");
  EXPECT_EQ(log.back(), "Other destroyed");
}

TEST(GUIEvents, DeferredWorkRunsWhenTheOutermostEmissionEnds) {
  EventManager manager;
  std::vector<std::string> log;
  Logged<GUIPress> outer("outer", &log);
  Logged<GUIHover> inner("inner", &log);
  manager.Subscribe<GUIPress>(&outer, 1);
  manager.Subscribe<GUIHover>(&inner, 1);

  // Outside an emission it runs at once.
  manager.DeferDelete([&] { log.push_back("now"); });
  EXPECT_EQ(log, (std::vector<std::string>{"now"}));
  log.clear();

  outer.m_then = [&](GUIPress&) {
    manager.DeferDelete([&] {
      log.push_back("task 1");
      // Deferred work may emit and defer more; that runs after it, in order.
      GUIHover hover;
      inner.m_then = [&](GUIHover&) { manager.DeferDelete([&] { log.push_back("task 3"); }); };
      manager.Emit(hover, 1);
    });
    GUIHover hover;
    manager.Emit(hover, 1);  // a nested emission ending does not run it
    manager.DeferDelete([&] { log.push_back("task 2"); });
    log.push_back("outer done");
  };
  GUIPress press;
  manager.Emit(press, 1);
  EXPECT_EQ(log,
            (std::vector<std::string>{"outer", "inner", "outer done", "task 1", "inner", "task 2", "task 3"}));
}

TEST(GUIEvents, AThrowingHandlerLeavesTheManagerUsable) {
  std::vector<std::string> log;
  {
    EventManager manager;
    Logged<GUIPress> thrower("thrower", &log);
    manager.Subscribe<GUIPress>(&thrower, 1);
    thrower.m_then = [&](GUIPress&) {
      manager.DeferDelete([&] { log.push_back("deferred"); });
      throw std::runtime_error("handler failed");
    };
    GUIPress press;
    EXPECT_THROW(manager.Emit(press, 1), std::runtime_error);
    EXPECT_FALSE(manager.IsEmitting());
    // The work deferred before the throw waits for the next emission's end.
    EXPECT_EQ(log, (std::vector<std::string>{"thrower"}));
    manager.Emit(press, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"thrower", "thrower", "deferred"}));

    // Work still waiting when the manager goes runs then.
    thrower.m_then = [&](GUIPress&) {
      manager.DeferDelete([&] { log.push_back("at the end"); });
      throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(manager.Emit(press, 1), std::runtime_error);
  }
  EXPECT_EQ(log.back(), "at the end");
}

TEST(GUIEvents, ChildrenComeBeforeTheirParentAlsoAfterResubscribing) {
  // Unsubscribing and subscribing again (a screen hidden and shown) puts
  // the tree at the end of the channel in the same order; subscribing again
  // without leaving only changes the mask.
  EventManager manager;
  std::vector<std::string> log;
  Logged<GUIPointerMove> other("other", &log), child("child", &log), parent("parent", &log);
  auto subscribeTree = [&](std::uint64_t mask) {
    manager.Subscribe<GUIPointerMove>(&child, mask);
    manager.Subscribe<GUIPointerMove>(&parent, mask);
  };
  subscribeTree(1);
  manager.Subscribe<GUIPointerMove>(&other, 1);
  GUIPointerMove move;
  manager.Emit(move, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"child", "parent", "other"}));

  log.clear();
  manager.Unsubscribe<GUIPointerMove>(&child);
  manager.Unsubscribe<GUIPointerMove>(&parent);
  subscribeTree(1);
  manager.Emit(move, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"other", "child", "parent"}));

  log.clear();
  subscribeTree(2);
  manager.Emit(move, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"other", "child", "parent"}));
  manager.Emit(move, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"other", "child", "parent", "other"}));
}

}  // namespace
