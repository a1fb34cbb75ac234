#pragma once
// NarrationHost: what the narration player asks of the application above
// the room: the narration library it reads and saves narrations in. Each
// answer may be null (a data-only room), and the player then behaves as
// without a library.
#include "misc/roomhost.h"

class NarrationLibrary;

class NarrationHost : public RoomHost<NarrationHost> {
 public:
  virtual NarrationLibrary* Library() const = 0;

  static NarrationLibrary* LibraryOf(const Core* core) {
    const NarrationHost* host = Of(core);
    return host != nullptr ? host->Library() : nullptr;
  }
};
