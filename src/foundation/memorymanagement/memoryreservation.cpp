#include "foundation/memorymanagement/memoryreservation.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "foundation/memorymanagement/imemoryreserverimpl.h"
#include "vfframework/vfassert.h"

struct MemoryReservation::Record {
  Record(std::uint64_t size, std::shared_ptr<IMemoryReserverImpl> source)
      : m_reservationSize(size), m_source(std::move(source)) {}
  ~Record() {
    const std::uint64_t size = m_reservationSize.exchange(0);
    if (size != 0 && m_source) m_source->Release(size);
    m_source.reset();
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Takes up to size bytes; never lets the held amount wrap below zero.
  std::uint64_t Take(std::uint64_t size) {
    std::uint64_t held = m_reservationSize.load();
    std::uint64_t taken = 0;
    do {
      taken = std::min(held, size);
    } while (!m_reservationSize.compare_exchange_weak(held, held - taken));
    return taken;
  }

  std::atomic<std::uint64_t> m_reservationSize;
  std::shared_ptr<IMemoryReserverImpl> m_source;
};

namespace {

// The source of a carved child: its bytes flow back into the parent's
// record, which it keeps alive. It is no budget of its own.
class SubReservationReserver final : public IMemoryReserverImpl {
 public:
  // Points at the parent's size while sharing ownership of its record.
  explicit SubReservationReserver(std::shared_ptr<std::atomic<std::uint64_t>> parentSize)
      : m_parentSize(std::move(parentSize)) {}
  ~SubReservationReserver() = default;

  void Reset(std::function<void()>, std::function<void()>) override {}
  bool Reserve(std::size_t) override { return true; }
  void SetLimit(std::size_t) override {}
  void Release(std::size_t size) override { m_parentSize->fetch_add(size); }
  std::size_t GetLimit() const override { return 0; }
  std::size_t GetUsed() const override { return 0; }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> m_parentSize;
};

}  // namespace

MemoryReservation::MemoryReservation() : m_impl(std::make_shared<Record>(0, nullptr)) {}

MemoryReservation::MemoryReservation(std::size_t size, std::shared_ptr<IMemoryReserverImpl> source)
    : m_impl(std::make_shared<Record>(size, std::move(source))) {}

MemoryReservation::Record& MemoryReservation::Get() {
  if (!m_impl) m_impl = std::make_shared<Record>(0, nullptr);
  return *m_impl;
}

MemoryReservation MemoryReservation::MakeAReservation(std::size_t size) {
  Record& parent = Get();
  // After a report the carve goes on with what the parent really holds.
  VXASSERT(m_impl->m_reservationSize != 0, "Uninitialized MemoryReservation was used!");
  VXASSERT(size <= m_impl->m_reservationSize, "Initial reservation happened to be not enough.");
  const std::uint64_t taken = parent.Take(size);
  std::shared_ptr<std::atomic<std::uint64_t>> parentSize(m_impl, &parent.m_reservationSize);
  return MemoryReservation(taken, std::make_shared<SubReservationReserver>(std::move(parentSize)));
}

MemoryReservation MemoryReservation::SplitOff(std::size_t size) {
  Record& record = Get();
  VXASSERT(m_impl->m_reservationSize != 0 || size == 0, "Uninitialized MemoryReservation was used!");
  const std::uint64_t taken = record.Take(size);
  return MemoryReservation(taken, record.m_source);
}
