#include "vfframework/vfgui/eventmanager.h"

namespace VF {

EventManager::~EventManager() {
  // Deferred work may destroy receivers, which leave their channels: it
  // runs while the channels still exist.
  RunDeferred();
  // Each channel's destructor detaches its receivers, so that their own
  // destructors later find no manager to leave.
  m_channels.clear();
}

void EventManager::DeferDelete(std::function<void()> destroy) {
  if (!destroy) return;
  if (m_emissionDepth == 0) {
    destroy();
    return;
  }
  m_deferred.push_back(std::move(destroy));
}

void EventManager::RunDeferred() {
  // A deferred task may emit; that emission ends at depth 0 but must not
  // start a second drain inside this one.
  if (m_runningDeferred) return;
  m_runningDeferred = true;
  while (!m_deferred.empty()) {
    std::vector<std::function<void()>> batch;
    batch.swap(m_deferred);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      try {
        batch[i]();
      } catch (...) {
        // Keep what has not run, ahead of anything deferred meanwhile.
        m_deferred.insert(m_deferred.begin(), std::make_move_iterator(batch.begin() + i + 1),
                          std::make_move_iterator(batch.end()));
        m_runningDeferred = false;
        throw;
      }
    }
  }
  m_runningDeferred = false;
}

void EventManager::UnsubscribeAll(const EventReceiverBase* receiver) {
  if (receiver == nullptr) return;
  for (auto& [id, channel] : m_channels) {
    (void)id;
    channel->RemoveObject(this, receiver);
  }
}

int EventManager::NextTypeId() {
  static std::atomic<int> counter{0};
  return counter++;
}

}  // namespace VF
