#pragma once
// The budget of one reserver: a limit and the bytes in use, and the two
// callbacks into the owner (a project) that make room.
//
// Any thread may reserve and release. The lock is recursive because the
// purge callback, called by SetLimit with the lock held, destroys
// reservations on the same thread. Release and the getters take no lock:
// owners destroy reservations while holding their own cache locks, and a
// release that waited for the reserver's lock would deadlock against a
// SetLimit that holds it while purging into that cache.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/memorymanagement/imemoryreserverimpl.h"

class VOXMIRA_API MemoryReserverImpl final : public IMemoryReserverImpl {
 public:
  MemoryReserverImpl() = default;
  ~MemoryReserverImpl() = default;
  MemoryReserverImpl(const MemoryReserverImpl&) = delete;
  MemoryReserverImpl& operator=(const MemoryReserverImpl&) = delete;

  // Forgets what is in use (reports 0) and installs the owner's callbacks.
  void Reset(std::function<void()> beforeReserve, std::function<void()> purge) override;
  // Runs the before-reserve callback, then grants the bytes once in use +
  // size stays below the limit, purging and waiting 10 ms between tries
  // while it does not. A size not below the limit can never fit: it is
  // logged as an error and refused at once. Empty callbacks throw
  // std::bad_function_call.
  bool Reserve(std::size_t size) override;

  enum class Attempt { Granted, NoRoomYet, NeverFits };
  // Reserve without the wait: runs the before-reserve callback, then purges
  // while the bytes do not fit and a purge still frees something. NoRoomYet
  // reserves nothing; NeverFits is logged as Reserve logs it.
  Attempt TryReserve(std::size_t size);
  // Stores the limit, then purges while more is in use than it allows,
  // stopping when a purge frees nothing (an owner whose remaining blocks
  // are all held elsewhere would otherwise keep us here for ever).
  void SetLimit(std::size_t limit) override;
  void Release(std::size_t size) override;
  std::size_t GetLimit() const override;
  std::size_t GetUsed() const override;

 private:
  Attempt TryToAdd(std::uint64_t size);
  // Both roads' start: copies the callbacks (the purge into `purge`), runs
  // the before-reserve one and tries once.
  Attempt FirstAttempt(std::size_t size, std::function<void()>& purge);
  void ReportNeverFits(std::size_t size);

  // Guards the test-and-add of Reserve against other reservations and
  // against SetLimit's purge; Release subtracts atomically without it.
  std::recursive_mutex m_mutex;
  std::atomic<std::uint64_t> m_limit{0};
  std::atomic<std::uint64_t> m_used{0};
  std::function<void()> m_beforeReserve;  // guarded by m_mutex
  std::function<void()> m_purge;          // guarded by m_mutex
};
