#pragma once
// Reading a presentation to play it: the file at a location of the file
// layer, deciphered with the presentation library's key when the header
// says it is enciphered. A file that cannot be read whole gives what could
// be read, marked partial, so that nothing writes it back over the file.
#include <string>

#include "misc/vfexport.h"
#include "narration/presentationfile.h"
#include "vfframework/vffilesystem/filesystem.h"

class PresentationLibrary;

namespace PresentationReading {

struct Result {
  PresentationFile presentation;
  // Reading stopped at an error: what it holds is not the whole file.
  bool partial = false;
};

// Errors are logged with the file's path: it cannot be opened, it is
// enciphered and `library` has no key (or there is no library), or it is
// corrupt (the reader's reason).
VOXMIRA_API Result Read(const VF::Path& file, VF::Location::Type location, const PresentationLibrary* library);

}  // namespace PresentationReading
