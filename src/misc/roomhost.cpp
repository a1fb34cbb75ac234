/*
 * Keeps one process-wide list of hosts, keyed by room address and interface type and searched in
 * order under one mutex. Put leaves at most one entry per pair, which is why Find may stop at the
 * first match. Find returns a bare pointer that does not prolong the host's life, so it holds only
 * until that entry is replaced or removed.
 */
#include "misc/roomhost.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Entry {
  const Core* core;
  std::type_index kind;
  // Type-erased, yet the deleter of the type it was built from still runs.
  std::shared_ptr<void> host;
};

struct Table {
  std::mutex mutex;
  std::vector<Entry> entries;
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

void* RoomHostTable::Find(const Core* core, std::type_index kind) {
  Table& table = TheTable();
  const std::lock_guard<std::mutex> lock(table.mutex);
  for (const Entry& entry : table.entries)
    if (entry.core == core && entry.kind == kind) return entry.host.get();
  return nullptr;
}

void RoomHostTable::Put(const Core* core, std::type_index kind, std::shared_ptr<void> host) {
  // Declared before the lock, so it is destroyed after the unlock: a host's destructor may call
  // into this table without deadlock.
  std::shared_ptr<void> replaced;
  Table& table = TheTable();
  const std::lock_guard<std::mutex> lock(table.mutex);
  for (Entry& entry : table.entries) {
    if (entry.core == core && entry.kind == kind) {
      replaced = std::exchange(entry.host, std::move(host));
      return;
    }
  }
  table.entries.push_back({core, kind, std::move(host)});
}

void RoomHostTable::RemoveAll(const Core* core) {
  std::vector<Entry> gone;
  Table& table = TheTable();
  const std::lock_guard<std::mutex> lock(table.mutex);
  auto moved = std::stable_partition(table.entries.begin(), table.entries.end(),
                                     [core](const Entry& entry) { return entry.core != core; });
  std::move(moved, table.entries.end(), std::back_inserter(gone));
  table.entries.erase(moved, table.entries.end());
}
