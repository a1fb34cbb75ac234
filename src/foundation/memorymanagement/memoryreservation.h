#pragma once
// Bytes promised out of a memory budget, held for as long as the buffer
// they stand for. Copies share one record; the bytes go back to where they
// came from when the last copy goes. A default reservation holds nothing
// and belongs to no reserver.
//
// Carving and splitting change the shared record without waiting for
// anyone, so one reservation tree is meant for one thread at a time; the
// size itself is atomic so that a copy dying on another thread cannot
// corrupt it.
#include <cstddef>
#include <memory>

#include "misc/vfexport.h"

class IMemoryReserverImpl;

class VOXMIRA_API MemoryReservation {
 public:
  MemoryReservation();

  // A child of size bytes taken out of this reservation. The child keeps
  // this record alive and its bytes come back here, not to the reserver.
  // Asking more than this holds is reported; the child then gets what
  // there is.
  MemoryReservation MakeAReservation(std::size_t size);
  // Moves size bytes into a new reservation that returns them to the same
  // source as this one. Asking more than this holds gives what there is.
  MemoryReservation SplitOff(std::size_t size);

 private:
  friend class MemoryReserver;
  struct Record;
  MemoryReservation(std::size_t size, std::shared_ptr<IMemoryReserverImpl> source);
  // A moved-from reservation becomes an uninitialised one on next use.
  Record& Get();

  std::shared_ptr<Record> m_impl;
};
