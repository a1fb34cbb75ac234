#pragma once
// The engine's event hub: one channel per event type, each with its
// receivers in subscription order and a 64-bit filter mask per receiver.
// Not thread-safe: subscription and delivery happen on the frame thread.
// Only the type ids are handed out under thread-safe static initialisation.
//
// A receiver unsubscribes itself when destroyed; a manager destroyed first
// detaches its receivers, so either may go first. Every emission works on
// its own copy of the receiver list taken when it starts, so handlers may
// subscribe, unsubscribe, pause, resume or emit (on any channel) while it
// runs: a receiver that left the channel meanwhile counts as mask 0 and
// gets nothing; one destroyed meanwhile is not touched; a pause or resume
// counts from the moment it happens; a newcomer waits for the next emission.
//
// What the manager cannot make safe is a handler that destroys the object
// it is running in (a screen closed by its own button's action): the
// handler's caller still runs in that object afterwards. Owners defer such
// destruction with DeferDelete, which waits for the outermost emission.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"

namespace VF {

class EventManager;

// Event types whose handlers may change the event for the handlers after
// them declare `static constexpr bool k_handlersMayModify = true`; all
// others reach their handlers by constant reference.
template <typename T>
concept HandlersMayModify = T::k_handlersMayModify;

template <typename T>
using EventArg = std::conditional_t<HandlersMayModify<T>, T&, const T&>;

// The paused flag shared, as a virtual base, by every receiver base of one
// object: pausing an object silences all of its channels at once.
class VOXMIRA_API EventReceiverBase {
 public:
  virtual ~EventReceiverBase() = default;
  void SetPaused(bool paused) { m_paused = paused; }
  bool IsPaused() const { return m_paused; }

 private:
  bool m_paused = false;
};

// Receiver base of the event type T.
template <typename T>
class EventReceiver : public virtual EventReceiverBase {
 public:
  EventReceiver() = default;
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  virtual ~EventReceiver();

  virtual void OnEvent(EventArg<T> event) = 0;

  // The manager this receiver is subscribed to, or null.
  EventManager* GetEventManager() const { return m_eventManager; }

 private:
  friend class EventManager;
  EventManager* m_eventManager = nullptr;
};

class VOXMIRA_API EventManager {
 public:
  static constexpr std::uint64_t k_allChannels = 0x7FFFFFFFFFFFFFFFull;

  // The receiver bases under the names the GUI uses.
  using ReceiverBase = EventReceiverBase;
  template <typename T>
  using Receiver = EventReceiver<T>;
  using PointerMoveReceiver = EventReceiver<BasicEvents::GUIPointerMove>;
  using PointerButtonReceiver = EventReceiver<BasicEvents::GUIPointerButton>;
  using ScrollReceiver = EventReceiver<BasicEvents::GUIScroll>;

  EventManager() = default;
  EventManager(const EventManager&) = delete;
  EventManager& operator=(const EventManager&) = delete;
  ~EventManager();

  template <typename T>
  class Channel;

  // The channel of T, created empty on first use.
  template <typename T>
  Channel<T>& GetChannel();

  // Adds the receiver to T's list unless it is there, records (or replaces)
  // its mask and points it at this manager. A receiver subscribed to another
  // manager leaves that one first.
  template <typename T>
  void Subscribe(EventReceiver<T>* receiver, std::uint64_t mask);

  // Removes the receiver from T's list and mask map. It then remembers no
  // manager, so that its destructor never reaches one that may be gone.
  template <typename T>
  void Unsubscribe(EventReceiver<T>* receiver);

  // Removes every receiver base of one object (the object's shared paused
  // flag names it) from every channel: a menu state or panel going away
  // leaves all its channels at once.
  void UnsubscribeAll(const EventReceiverBase* receiver);

  // Calls, in subscription order, every receiver that is not paused and
  // whose mask shares a bit with `mask`, all with this one event object, so
  // that a handler sees what earlier handlers changed in it. Handlers may
  // subscribe, unsubscribe or emit (also of T) while it runs.
  template <typename T>
  void Emit(T& event, std::uint64_t mask);

  // Emit for records that are not to be changed: types whose handlers may
  // modify the event get a copy.
  template <typename T>
  void Send(const T& event, std::uint64_t mask);

  // Runs `destroy` once no emission of this manager is running: at once
  // when called outside one, else when the outermost emission returns
  // (in the order of the calls). For objects that a running emission may
  // still reach or return into, such as a screen closed by a handler of
  // its own; unsubscribe them first so that they get nothing meanwhile.
  // Whatever is still waiting when the manager is destroyed runs then.
  void DeferDelete(std::function<void()> destroy);
  template <typename U>
  void DeferDelete(std::unique_ptr<U> object);

  // True while an emission of this manager is running.
  bool IsEmitting() const { return m_emissionDepth > 0; }

  // The integer id of event type T: ids follow the order of first use,
  // process-wide.
  template <typename T>
  static int TypeId();

  class ChannelBase {
   public:
    virtual ~ChannelBase() = default;
    virtual void RemoveObject(EventManager* manager, const EventReceiverBase* receiver) = 0;
  };

  template <typename T>
  class Channel final : public ChannelBase {
   public:
    ~Channel() override {
      for (EventReceiver<T>* receiver : m_receivers) receiver->m_eventManager = nullptr;
    }
    const std::vector<EventReceiver<T>*>& Receivers() const { return m_receivers; }
    void RemoveObject(EventManager* manager, const EventReceiverBase* receiver) override {
      for (std::size_t i = m_receivers.size(); i-- > 0;) {
        EventReceiver<T>* candidate = m_receivers[i];
        if (static_cast<const EventReceiverBase*>(candidate) != receiver) continue;
        m_receivers.erase(m_receivers.begin() + static_cast<std::ptrdiff_t>(i));
        m_masks.erase(candidate);
        if (candidate->m_eventManager == manager) candidate->m_eventManager = nullptr;
      }
    }
    // The recorded mask of a receiver; false when it has none.
    bool FindMask(const EventReceiver<T>* receiver, std::uint64_t* mask) const {
      auto it = m_masks.find(receiver);
      if (it == m_masks.end()) return false;
      *mask = it->second;
      return true;
    }

   private:
    friend class EventManager;
    std::vector<EventReceiver<T>*> m_receivers;
    std::vector<EventReceiver<T>*> m_snapshot;
    std::unordered_map<const EventReceiver<T>*, std::uint64_t> m_masks;
  };

 private:
  static int NextTypeId();

  template <typename T>
  void Deliver(EventArg<T> event, std::uint64_t mask);
  // Runs the deferred work until none is left (it may defer more).
  void RunDeferred();

  std::map<int, std::unique_ptr<ChannelBase>> m_channels;
  int m_emissionDepth = 0;
  bool m_runningDeferred = false;
  std::vector<std::function<void()>> m_deferred;
};

// The same operations as free functions of the manager, as element code
// calls them; a null manager (an element never subscribed) does nothing.
template <typename T>
int GetEventTypeId() {
  return EventManager::TypeId<T>();
}

template <typename T>
EventManager::Channel<T>& GetChannel(EventManager& manager) {
  return manager.GetChannel<T>();
}

template <typename T>
void Subscribe(EventManager* manager, EventReceiver<T>* receiver, std::uint64_t mask) {
  if (manager) manager->Subscribe<T>(receiver, mask);
}

template <typename T>
void Unsubscribe(EventManager* manager, EventReceiver<T>* receiver) {
  if (manager) manager->Unsubscribe<T>(receiver);
}

template <typename T>
void Emit(EventManager* manager, T& event, std::uint64_t mask) {
  if (manager) manager->Emit(event, mask);
}

// Implementation details follow.

template <typename T>
EventReceiver<T>::~EventReceiver() {
  if (m_eventManager) m_eventManager->Unsubscribe(this);
}

template <typename T>
int EventManager::TypeId() {
  static const int id = NextTypeId();
  return id;
}

template <typename T>
EventManager::Channel<T>& EventManager::GetChannel() {
  std::unique_ptr<ChannelBase>& slot = m_channels[TypeId<T>()];
  if (!slot) slot = std::make_unique<Channel<T>>();
  return static_cast<Channel<T>&>(*slot);
}

template <typename T>
void EventManager::Subscribe(EventReceiver<T>* receiver, std::uint64_t mask) {
  if (!receiver) return;
  if (receiver->m_eventManager && receiver->m_eventManager != this) {
    receiver->m_eventManager->Unsubscribe(receiver);
  }
  Channel<T>& channel = GetChannel<T>();
  if (std::find(channel.m_receivers.begin(), channel.m_receivers.end(), receiver) ==
      channel.m_receivers.end()) {
    channel.m_receivers.push_back(receiver);
  }
  channel.m_masks[receiver] = mask;
  receiver->m_eventManager = this;
}

template <typename T>
void EventManager::Unsubscribe(EventReceiver<T>* receiver) {
  if (!receiver) return;
  Channel<T>& channel = GetChannel<T>();
  auto& list = channel.m_receivers;
  list.erase(std::remove(list.begin(), list.end(), receiver), list.end());
  channel.m_masks.erase(receiver);
  if (receiver->m_eventManager == this) receiver->m_eventManager = nullptr;
}

template <typename T>
void EventManager::Emit(T& event, std::uint64_t mask) {
  static_assert(!std::is_const_v<T>, "a constant event goes through Send");
  Deliver<T>(event, mask);
}

template <typename T>
void EventManager::Send(const T& event, std::uint64_t mask) {
  if constexpr (HandlersMayModify<T>) {
    T copy = event;
    Deliver<T>(copy, mask);
  } else {
    Deliver<T>(event, mask);
  }
}

template <typename U>
void EventManager::DeferDelete(std::unique_ptr<U> object) {
  if (!object) return;
  // std::function needs a copyable callable; the shared owner is the only one.
  std::shared_ptr<U> owner(std::move(object));
  DeferDelete([owner]() mutable { owner.reset(); });
}

template <typename T>
void EventManager::Deliver(EventArg<T> event, std::uint64_t mask) {
  Channel<T>& channel = GetChannel<T>();
  // Each emission has its own snapshot. The channel keeps the buffer of the
  // last one for its capacity; a nested emission of T finds it taken and
  // starts a fresh one.
  std::vector<EventReceiver<T>*> snapshot;
  snapshot.swap(channel.m_snapshot);
  snapshot.assign(channel.m_receivers.begin(), channel.m_receivers.end());

  // Unwinds the depth if a handler throws; the deferred work then waits for
  // the next outermost emission (or the manager's destructor).
  struct Depth {
    explicit Depth(int& depth) : m_depth(depth) { ++m_depth; }
    ~Depth() {
      if (m_live) --m_depth;
    }
    void Release() {
      --m_depth;
      m_live = false;
    }
    int& m_depth;
    bool m_live = true;
  } depth(m_emissionDepth);

  for (EventReceiver<T>* receiver : snapshot) {
    // The mask map is asked first: it holds only subscribed receivers, so
    // one that left (or was destroyed) during this emission counts as mask 0
    // and is never touched.
    auto it = channel.m_masks.find(receiver);
    if (it == channel.m_masks.end()) continue;
    if (receiver->IsPaused()) continue;
    if ((it->second & mask) != 0) receiver->OnEvent(event);
  }
  snapshot.clear();
  if (channel.m_snapshot.capacity() < snapshot.capacity()) channel.m_snapshot.swap(snapshot);

  depth.Release();
  if (m_emissionDepth == 0) RunDeferred();
}

}  // namespace VF
