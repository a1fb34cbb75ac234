#pragma once
// NarrationHost: what the narration player asks of the application above
// the room: the narration library it reads and saves narrations in, the
// running program's build number, and the two facts of the menus that a
// recording's first scene holds. Each answer may be null or neutral (a
// data-only room), and the player then behaves as without them.
#include <cstdint>

#include "misc/roomhost.h"

class NarrationLibrary;

class NarrationHost : public RoomHost<NarrationHost> {
 public:
  virtual NarrationLibrary* Library() const = 0;
  virtual int BuildNumber() const = 0;
  // The type of the front menu state; 0 without menus.
  virtual std::uint16_t FrontMenuStateType() const = 0;
  virtual bool IsMenuOpen() const = 0;

  static NarrationLibrary* LibraryOf(const Core* core) {
    const NarrationHost* host = Of(core);
    return host != nullptr ? host->Library() : nullptr;
  }
};
