#pragma once
// The command socket's attached pipes, as nng's pipe events report them.
// nng runs a pipe's callbacks on different threads, so a pipe that closes
// at once can be reported removed before it is reported added: its id is
// kept among the recent removals, and the late addition is then ignored. A
// stale id would read as a peer attached for good, and a listener that
// stopped accepting would then never be replaced. Thread-safe.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

#include "misc/vfexport.h"

class VOXMIRA_API AttachedPipes {
 public:
  // Removals whose addition was not seen that are remembered. Pipe ids
  // grow, so the oldest are the ones whose late addition can no longer
  // come.
  static constexpr std::size_t k_recentRemovals = 64;

  void Note(bool added, std::uint32_t pipe);
  bool Empty() const;
  // Every addition reported so far: a check learns from it that a peer
  // reached the socket while it waited.
  std::uint64_t AddedCount() const { return m_added.load(std::memory_order_acquire); }

 private:
  mutable std::mutex m_mutex;
  std::set<std::uint32_t> m_attached;
  std::set<std::uint32_t> m_removedUnseen;
  std::atomic<std::uint64_t> m_added{0};
};
