#pragma once
// A handle on one memory budget. Code about to hold a large buffer first
// takes a reservation of its size and keeps it as long as the buffer; when
// the request does not fit, the requesting thread asks the owner to purge
// caches and waits for room. Copies share the budget.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/memorymanagement/memoryreservation.h"
#include "misc/vfexport.h"

class MemoryReserverImpl;

class VOXMIRA_API MemoryReserver {
 public:
  // An empty handle, for owners that make their reserver later: it has no
  // budget and refuses every reservation.
  MemoryReserver();
  // beforeReserve runs on the requesting thread at the start of every
  // reservation; purge must release reserved memory whenever it can. Both
  // must be callable. The budget starts at zero.
  MemoryReserver(std::function<void()> beforeReserve, std::function<void()> purge);

  // Makes bytes the budget, purging until what is in use fits it (or a
  // purge frees nothing), and shows it on the profiler overlay.
  void SetCacheSize(std::size_t bytes);
  std::size_t GetCacheSize() const;
  std::size_t GetMemoryInUse() const;

  // May wait until other threads release enough. A size not below the
  // budget can never fit: it is logged as an error and the reservation
  // returned holds nothing and belongs to no reserver.
  MemoryReservation MakeReservation(std::size_t size);
  // MakeReservation without the wait, for a thread that the work freeing
  // memory queues behind (a store's reader): purges what can be purged now
  // and, when the bytes still do not fit, reserves nothing and answers
  // empty. A size that can never fit is handled as MakeReservation does.
  std::optional<MemoryReservation> TryMakeReservation(std::size_t size);

 private:
  std::shared_ptr<MemoryReserverImpl> m_impl;
};
