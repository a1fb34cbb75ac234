#pragma once
// RoomHost<Interface>: how a class of the room finds what it asks of the
// application above it. The room's classes are handed the room's Core and
// keep that parameter, but they see neither Core nor the menus, the tablet
// or the shell: each asks through a narrow interface declared beside it
// (SessionHost, ProjectsHost, ...), which the application implements over
// Core and registers for that Core while it lives. Of(core) finds it; a
// null core has none, and callers then behave as they do without a room.
//
// The table has its own lock, held for nothing but the table: workers may
// look a host up while the frame thread makes or ends a room.
#include <memory>
#include <typeindex>
#include <typeinfo>

#include "misc/vfexport.h"

class Core;

namespace RoomHostTable {
VOXMIRA_API void* Find(const Core* core, std::type_index kind);
// A room at the address of an earlier one replaces its host; the replaced
// one is destroyed outside the lock.
VOXMIRA_API void Put(const Core* core, std::type_index kind, std::shared_ptr<void> host);
// Every host of the room, destroyed outside the lock.
VOXMIRA_API void RemoveAll(const Core* core);
}  // namespace RoomHostTable

template <class Interface>
class RoomHost {
 public:
  virtual ~RoomHost() = default;

  static Interface* Of(const Core* core) {
    return core != nullptr ? static_cast<Interface*>(RoomHostTable::Find(core, typeid(Interface))) : nullptr;
  }
  static void Register(const Core* core, std::unique_ptr<Interface> host) {
    if (core != nullptr) RoomHostTable::Put(core, typeid(Interface), std::shared_ptr<Interface>(std::move(host)));
  }
};
