#pragma once
// PresentationManagerHost: what the presentation manager asks of the floors
// above the room beyond the hosts the narration player already uses: the
// podium's preview mode, the viewer podium, the virtual display put back in
// front of the viewer, and the presentation library the files are found in
// and deciphered with. Without a host (a data-only room) presentations play
// without them.
#include "misc/roomhost.h"

class PresentationLibrary;

class PresentationManagerHost : public RoomHost<PresentationManagerHost> {
 public:
  virtual void SetPodiumPreviewMode(int mode) = 0;
  virtual void ReloadViewerPodium() = 0;
  virtual void ResetVirtualDisplay(bool level, bool force) = 0;
  virtual PresentationLibrary* Library() const = 0;
};
