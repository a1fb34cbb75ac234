#pragma once
// A binary min-heap of block table positions keyed by the table's stamp
// column, which the heap only reads. Stamps change while positions sit in
// the heap, so the order is rebuilt from the current stamps before a pop.
// Not locked: the owner guards it, and the key column, with its mutexes.
#include <cstdint>
#include <vector>

#include "misc/vfexport.h"

class VOXMIRA_API MinHeap {
 public:
  // `keys` must outlive the heap; it may grow.
  explicit MinHeap(const std::vector<std::int64_t>* keys);

  // Adds a position (reported, and not added, when it lies outside the key
  // column). A position may be present more than once.
  void Push(std::uint64_t position);
  // Restores the heap order from the current keys. Positions whose key is
  // at least `staleFrom` no longer name a cached block: they are dropped,
  // so that the heap does not grow with every reload of a block.
  void Rebuild(std::int64_t staleFrom);
  // REQUIRES: !Empty(). Removes and returns the position with the smallest
  // key.
  std::uint64_t PopTop();
  bool Empty() const { return m_positions.empty(); }
  std::size_t Size() const { return m_positions.size(); }
  void Clear() { m_positions.clear(); }

 private:
  std::int64_t Key(std::size_t slot) const;
  void SiftDown(std::size_t slot);
  void SiftUp(std::size_t slot);

  const std::vector<std::int64_t>* m_keys;
  std::vector<std::uint64_t> m_positions;
};
