#pragma once
// The accounting behind a memory budget: what a reservation gives its bytes
// back to. Implemented by the reserver itself and by the parent of a
// reservation carved out of another one.
#include <cstddef>
#include <functional>

#include "misc/vfexport.h"

class VOXMIRA_API IMemoryReserverImpl {
 public:
  // The host reaches these through the binding layer by their position, so
  // the order of the virtual operations is fixed.
  virtual void Reset(std::function<void()> beforeReserve, std::function<void()> purge) = 0;
  // False when the request can never fit the budget; nothing is reserved then.
  virtual bool Reserve(std::size_t size) = 0;
  virtual void SetLimit(std::size_t limit) = 0;
  virtual void Release(std::size_t size) = 0;
  virtual std::size_t GetLimit() const = 0;
  virtual std::size_t GetUsed() const = 0;

 protected:
  // No virtual destructor, so the table holds only the six operations;
  // owners always hold the concrete type through a shared pointer, which
  // deletes through the type it was made with.
  ~IMemoryReserverImpl() = default;
};
