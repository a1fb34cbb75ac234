#include "ipc/attachedpipes.h"

void AttachedPipes::Note(bool added, std::uint32_t pipe) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (added) {
    m_added.fetch_add(1, std::memory_order_acq_rel);
    if (m_removedUnseen.erase(pipe) == 0) m_attached.insert(pipe);
    return;
  }
  if (m_attached.erase(pipe) > 0) return;
  // Gone before its addition was seen, or never added (closed as it
  // joined).
  m_removedUnseen.insert(pipe);
  if (m_removedUnseen.size() > k_recentRemovals) m_removedUnseen.erase(m_removedUnseen.begin());
}

bool AttachedPipes::Empty() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_attached.empty();
}
