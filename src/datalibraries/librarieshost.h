#pragma once
// LibrariesHost: the room's content libraries and the managers that show
// their entries (supplemental files, cards), as the projects and the room's
// managers reach them.
#include "misc/roomhost.h"

class CardManager;
class SupplementalFileManager;
class SupplementalLibrary;
class VolumeLibrary;

class LibrariesHost : public RoomHost<LibrariesHost> {
 public:
  virtual VolumeLibrary* Volumes() const = 0;
  virtual SupplementalLibrary* Supplementals() const = 0;
  virtual SupplementalFileManager* SupplementalFiles() const = 0;
  virtual CardManager* Cards() const = 0;
};
