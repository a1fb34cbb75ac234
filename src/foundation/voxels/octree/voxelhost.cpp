#include "foundation/voxels/octree/voxelhost.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Rooms come and go on the frame thread while workers look their host up
// (a mask export reports progress from a task): the table has its own lock,
// held for nothing but the table itself.
struct HostTable {
  std::mutex mutex;
  std::vector<std::pair<const Core*, std::unique_ptr<VoxelHost>>> hosts;
};

HostTable& Table() {
  static HostTable table;
  return table;
}

std::atomic<VoxelHost*>& InstalledHost() {
  static std::atomic<VoxelHost*> host{nullptr};
  return host;
}

}  // namespace

VoxelHost* VoxelHost::Of(const Core* core) {
  if (core == nullptr) return nullptr;
  HostTable& table = Table();
  const std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto& [room, host] : table.hosts)
    if (room == core) return host.get();
  return nullptr;
}

VoxelHost* VoxelHost::Installed() { return InstalledHost().load(); }

void VoxelHost::Install(VoxelHost* host) { InstalledHost().store(host); }

void VoxelHost::Register(const Core* core, std::unique_ptr<VoxelHost> host) {
  if (core == nullptr) return;
  std::unique_ptr<VoxelHost> replaced;
  HostTable& table = Table();
  const std::lock_guard<std::mutex> lock(table.mutex);
  auto found = std::find_if(table.hosts.begin(), table.hosts.end(), [&](const auto& entry) { return entry.first == core; });
  if (found != table.hosts.end())
    replaced = std::exchange(found->second, std::move(host));
  else
    table.hosts.emplace_back(core, std::move(host));
}

void VoxelHost::Unregister(const Core* core) {
  std::unique_ptr<VoxelHost> gone;
  HostTable& table = Table();
  const std::lock_guard<std::mutex> lock(table.mutex);
  auto found = std::find_if(table.hosts.begin(), table.hosts.end(), [&](const auto& entry) { return entry.first == core; });
  if (found == table.hosts.end()) return;
  gone = std::move(found->second);
  table.hosts.erase(found);
}
