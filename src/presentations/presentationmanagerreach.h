#pragma once
// What the presentation manager's source files reach through the core's
// hosts: the HUD line a refusal shows and the presentation library. Kept
// out of presentationmanager.h, which many sources include.
#include <string>

#include "hud/hud.h"
#include "presentations/presentationmanagerhost.h"
#include "roommanager/roomcontenthost.h"

class Core;

namespace PresentationManagerReach {

// How long the manager's HUD lines stay.
constexpr int k_messageMilliseconds = 3000;

inline void ShowHudMessage(Core* core, const std::string& text) {
  const RoomContentHost* room = RoomContentHost::Of(core);
  if (HUD* hud = room != nullptr ? room->Hud() : nullptr) hud->ShowMessage(text, k_messageMilliseconds);
}

inline PresentationLibrary* LibraryOf(Core* core) {
  const PresentationManagerHost* host = PresentationManagerHost::Of(core);
  return host != nullptr ? host->Library() : nullptr;
}

}  // namespace PresentationManagerReach
