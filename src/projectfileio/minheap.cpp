/*
 * Keeps block positions in a vector laid out as an implicit binary tree, where the children of a
 * slot sit at twice the slot plus one and plus two. Push appends and sifts up, PopTop moves the
 * last position to the root and sifts down, and both compare through Key. Since keys can change
 * meanwhile, call Rebuild before PopTop.
 */
#include "projectfileio/minheap.h"

#include <utility>

#include "vfframework/vfassert.h"

MinHeap::MinHeap(const std::vector<std::int64_t>* keys) : m_keys(keys) {}

std::int64_t MinHeap::Key(std::size_t slot) const {
  const std::uint64_t position = m_positions[slot];
  // Positions are checked on push and the key column never shrinks.
  return (*m_keys)[static_cast<std::size_t>(position)];
}

void MinHeap::Push(std::uint64_t position) {
  const bool inside = position < m_keys->size();
  VXASSERT(inside, "Invalid position");
  if (!inside) return;
  m_positions.push_back(position);
  SiftUp(m_positions.size() - 1);
}

void MinHeap::Rebuild(std::int64_t staleFrom) {
  std::size_t kept = 0;
  // The compaction is done in place, as the write index never passes the read one.
  for (std::uint64_t position : m_positions) {
    if ((*m_keys)[static_cast<std::size_t>(position)] < staleFrom) m_positions[kept++] = position;
  }
  m_positions.resize(kept);
  if (m_positions.size() < 2) return;
  // Slots past the middle have no children. With 5 positions, slot 1 is sifted, then slot 0.
  for (std::size_t slot = m_positions.size() / 2; slot-- > 0;) SiftDown(slot);
}

std::uint64_t MinHeap::PopTop() {
  const std::uint64_t top = m_positions.front();
  m_positions.front() = m_positions.back();
  m_positions.pop_back();
  if (!m_positions.empty()) SiftDown(0);
  return top;
}

void MinHeap::SiftDown(std::size_t slot) {
  const std::size_t count = m_positions.size();
  for (;;) {
    const std::size_t left = 2 * slot + 1;
    if (left >= count) return;
    std::size_t smaller = left;
    if (left + 1 < count && Key(left + 1) < Key(left)) smaller = left + 1;
    // Ties keep the parent where it is.
    if (!(Key(smaller) < Key(slot))) return;
    std::swap(m_positions[slot], m_positions[smaller]);
    slot = smaller;
  }
}

void MinHeap::SiftUp(std::size_t slot) {
  while (slot > 0) {
    const std::size_t parent = (slot - 1) / 2;
    if (!(Key(slot) < Key(parent))) return;
    std::swap(m_positions[slot], m_positions[parent]);
    slot = parent;
  }
}
