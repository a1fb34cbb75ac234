#pragma once
// The engine's event hub: one channel per event type, each with its
// receivers in subscription order and a 64-bit filter mask per receiver.
// Not thread-safe: subscription and delivery happen on the frame thread.
// Only the type ids are handed out under thread-safe static initialisation.
//
// A receiver unsubscribes itself when destroyed; a manager destroyed first
// detaches its receivers, so either may go first. A receiver destroyed or
// unsubscribed during a delivery is not called afterwards in that delivery.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "vfframework/vfexport.h"

namespace VF {

class EventManager;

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

  virtual void OnEvent(const T& event) = 0;

  // The manager this receiver is subscribed to, or null.
  EventManager* GetEventManager() const { return m_eventManager; }

 private:
  friend class EventManager;
  EventManager* m_eventManager = nullptr;
};

class VOXMIRA_API EventManager {
 public:
  static constexpr std::uint64_t k_allChannels = 0x7FFFFFFFFFFFFFFFull;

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

  // Removes the receiver from T's list and mask map; it is then unsubscribed.
  template <typename T>
  void Unsubscribe(EventReceiver<T>* receiver);

  // Calls, in subscription order, every receiver that is not paused and
  // whose mask shares a bit with `mask`. Handlers may subscribe, unsubscribe
  // or send (also of T) while it runs.
  template <typename T>
  void Send(const T& event, std::uint64_t mask);

  // The integer id of event type T: ids follow the order of first use,
  // process-wide.
  template <typename T>
  static int TypeId();

  class ChannelBase {
   public:
    virtual ~ChannelBase() = default;
  };

  template <typename T>
  class Channel final : public ChannelBase {
   public:
    ~Channel() override {
      for (EventReceiver<T>* receiver : m_receivers) receiver->m_eventManager = nullptr;
    }
    const std::vector<EventReceiver<T>*>& Receivers() const { return m_receivers; }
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

  std::map<int, std::unique_ptr<ChannelBase>> m_channels;
};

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
void EventManager::Send(const T& event, std::uint64_t mask) {
  Channel<T>& channel = GetChannel<T>();
  // The member snapshot keeps its capacity between deliveries; a nested
  // delivery of the same type finds it taken and uses a fresh one.
  std::vector<EventReceiver<T>*> snapshot;
  snapshot.swap(channel.m_snapshot);
  snapshot.assign(channel.m_receivers.begin(), channel.m_receivers.end());
  for (EventReceiver<T>* receiver : snapshot) {
    // The mask map is asked first: it holds only live subscribers, so a
    // receiver that left during this delivery is never touched.
    auto it = channel.m_masks.find(receiver);
    if (it == channel.m_masks.end()) continue;
    if (receiver->IsPaused()) continue;
    if ((it->second & mask) != 0) receiver->OnEvent(event);
  }
  snapshot.clear();
  if (channel.m_snapshot.capacity() < snapshot.capacity()) channel.m_snapshot.swap(snapshot);
}

}  // namespace VF
