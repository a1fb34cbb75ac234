/*
 * Reads a presentation in two passes over one stream, first the header alone to learn whether a
 * key is needed, then the whole file. Each failure becomes a log line and an early or partial
 * Result, never a standard exception thrown to the caller. A file that won't open or has no key
 * gives an empty presentation with `partial` still false.
 */
#include "presentations/presentationreading.h"

#include <exception>

#include "datalibraries/presentationlibrary.h"
#include "misc/logging.h"

namespace PresentationReading {

namespace {

constexpr const char* k_sourceName = "presentations/presentationmanager";

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

}  // namespace

Result Read(const VF::Path& file, VF::Location::Type location, const PresentationLibrary* library) {
  Result result;
  VF::FileHandle stream = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, location);
  if (!stream.Valid()) {
    Print(2, "Failed to open selected vxp file\n");
    Trailer(__LINE__);
    return result;
  }
  try {
    PresentationFile::PresentationFileHeader header;
    PresentationFile::PresentationFileHeader::Read(stream, header);
    stream.Seek(0);
    if (header.IsEncrypted() && (library == nullptr || !library->OpenForReading(stream, header))) {
      Print(2, "Cannot open encrypted presentation %s without key.\n", file.string().c_str());
      Trailer(__LINE__);
      return result;
    }
    // The full read parses the header again, so it has to start at byte zero.
    stream.Seek(0);
    PresentationFile::Read(stream, result.presentation);
  } catch (const std::exception& error) {
    Print(2, "Failed to open narration \"%s\" because its file is corrupt: %s\n", file.string().c_str(),
          error.what());
    Trailer(__LINE__);
    // The presentation was filled in place, so it keeps whatever was read before the throw. Its
    // own flag is set too, so the mark stays with it once it leaves the Result.
    result.partial = true;
    result.presentation.isPartial = true;
  }
  return result;
}

}  // namespace PresentationReading
