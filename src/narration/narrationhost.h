#pragma once
// NarrationHost: what the narration player asks of the application above
// the room: the narration library it reads and saves narrations in, the
// running program's build number, and the two facts of the menus that a
// recording's first scene holds. Each answer may be null or neutral (a
// data-only room), and the player then behaves as without them.
#include <cstdint>

#include "misc/roomhost.h"

class CloudXRConcierge;
class NarrationLibrary;
class S3Handler;
class UserAuthenticator;

class NarrationHost : public RoomHost<NarrationHost> {
 public:
  virtual NarrationLibrary* Library() const = 0;
  virtual int BuildNumber() const = 0;
  // The type of the front menu state; 0 without menus.
  virtual std::uint16_t FrontMenuStateType() const = 0;
  virtual bool IsMenuOpen() const = 0;
  // What a saved narration's class upload asks: the user's sign-in, the
  // class joined and the storage the files are queued to.
  virtual UserAuthenticator* Authenticator() const = 0;
  virtual CloudXRConcierge* Concierge() const = 0;
  virtual S3Handler* Storage() const = 0;

  static NarrationLibrary* LibraryOf(const Core* core) {
    const NarrationHost* host = Of(core);
    return host != nullptr ? host->Library() : nullptr;
  }
};
