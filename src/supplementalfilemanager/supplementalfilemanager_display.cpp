// Finding the source of a shown file (a presentation's, the library's or the
// world state's bytes) and putting it on the room display or into the video
// decoder.
#include <GL/glew.h>

#include <exception>
#include <string>

#include <glm/vec3.hpp>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "cards/cardrecordcodec.h"
#include "datalibraries/librarieshost.h"
#include "datalibraries/supplementallibrary.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/planes/pngreader.h"
#include "misc/base64.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "narration/presentationfile.h"
#include "presentations/presentationmanager.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "supplementalfilemanager/supplementalfilemanager_internal.h"
#include "supplementalfilemanager/supplementalframing.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "video/mp4decoder.h"

namespace SupplementalDisplay {

int ClientState(const Core* core) {
  const MultiplayerClient* client = core != nullptr ? SessionHost::Of(core)->Client() : nullptr;
  return client != nullptr ? client->GetState() : 0;
}

// Answers 0 without a core or manager, which PresentationSource relies on to treat a missing
// manager like an idle one.
int PresentationState(const Core* core) {
  const PresentationManager* presentations = core != nullptr ? RoomContentHost::Of(core)->Presentations() : nullptr;
  return presentations != nullptr ? presentations->GetState() : 0;
}

MP4Decoder* Decoder(const Core* core) { return core != nullptr ? RoomContentHost::Of(core)->VideoDecoder() : nullptr; }

// True when the display follows the world state instead of the local choice; Update asks this each
// frame. A paused narration still counts, so pausing does not hand the display back. The client's
// Recording state does not count by itself: there the local choice is shown at once and its name
// published.
bool IsWorldStateDriven(const Core* core) {
  if (core == nullptr) return false;
  const NarrationPlayer* narration = SessionHost::Of(core)->Narration();
  const int narrationState = narration != nullptr ? narration->GetState() : 0;
  const LearningModuleState* learning = SessionHost::Of(core)->LearningModule();
  return narrationState == NarrationPlayer::k_playing || narrationState == NarrationPlayer::k_paused ||
         ClientState(core) == MultiplayerClient::Connected || (learning != nullptr && learning->GetIsRunning());
}

VF::Path AbsoluteForm(const VF::Path& path) {
  return VF::FileSystem::GetAbsolutePath(path, VF::Location::ProgramData);
}

// Callers put this after a colon in a log line, so an exception with an empty text gets a general
// reason instead of leaving the line unfinished.
std::string ReasonText(const std::exception& error) {
  const std::string text = error.what();
  return text.empty() ? std::string("the file ends too early or is damaged") : text;
}

}  // namespace SupplementalDisplay

using namespace SupplementalDisplay;

namespace {

// The names are fixed, so each write replaces the file before it. A picture must be read before
// the next one is written, which is why DisplayPNG and DisplayVXC call ShowPNGFile right after
// WriteWorkFile.
constexpr const char* k_imageWorkFile = "_supplementalImage.png";
constexpr const char* k_videoWorkFile = "_supplementalVideo.mp4";
constexpr const char* k_cardWorkFile = "_vxcThumbnail.png";

// The presentation's supplementary files, while it plays (state 1) or, when
// `whileConverting`, also while it converts (state 2); null otherwise.
const PresentationFile* PresentationSource(const Core* core, bool whileConverting) {
  const int state = PresentationState(core);
  if (state != k_presentationPlaying && !(whileConverting && state == k_presentationConverting)) return nullptr;
  // Reached only with a core and a presentation manager present, since without them the state is 0
  // and the test above has returned. The pointer refers to the manager's own presentation, so
  // callers use it at once and do not keep it.
  return &RoomContentHost::Of(core)->Presentations()->GetCurrentPresentation();
}

// The bytes of a presentation's or the world state's in-memory file; empty
// for a handle without a stream.
std::string HandleBytes(const VF::FileHandle& file) {
  if (!file.Valid()) return {};
  return file.ReadWhole();
}

// The first library file of `format` whose file name is `name`.
VF::Path LibraryMatch(const Core* core, SupplementalLibrary::SupplementalFileFormat format, const VF::Path& name) {
  const SupplementalLibrary* library = core != nullptr ? LibrariesHost::Of(core)->Supplementals() : nullptr;
  if (library == nullptr) return {};
  const SupplementalLibrary::SupplementalFileMap files = library->GetFiles();
  const auto entries = files.find(format);
  if (entries == files.end()) return {};
  for (const VF::Path& entry : entries->second) {
    // Only the entry is cut to its last component, so `name` must already be a bare file name:
    // "a.png" finds "supplemental/a.png", but "supplemental/a.png" finds nothing.
    if (NarrowText(entry.filename()) == NarrowText(name)) return entry;
  }
  return {};
}

int MaxTextureSide() {
  GLint largest = 0;
  // Needs the OpenGL context current on the calling thread. Starting from 0 keeps the answer
  // defined if the query writes nothing.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  return largest;
}

}  // namespace

bool SupplementalFileManager::WorldStateBytes(const VF::Path& name, std::string& bytes) const {
  // Cleared before any early return, because the Display methods ignore the result and simply test
  // whether the bytes are empty.
  bytes.clear();
  const StateSync::WorldState* world = m_core != nullptr ? SessionHost::Of(m_core)->World() : nullptr;
  if (world == nullptr) return false;
  // The item's bytes belong to the file it names: another file (a photo the
  // camera shared, the last slide of a session) must not be shown, or
  // played as a video, in its place.
  if (NarrowText(NameToPath(world->GetSupplementalImageName()).filename()) != NarrowText(name.filename())) return false;
  bytes = HandleBytes(world->GetSupplementalImage());
  return !bytes.empty();
}

VF::Path SupplementalFileManager::WriteWorkFile(const char* name, const std::string& bytes) {
  VF::FileHandle file = VF::FileSystem::OpenFile(VF::Path(name), VF::IFile::FILE_WRITE, VF::Location::ProgramData);
  const VF::Path absolute = AbsoluteForm(VF::Path(name));
  if (!file.Valid()) {
    Print(1, "The work file \"%s\" cannot be written; what it held before is shown", absolute.string().c_str());
    return absolute;
  }
  // The program-data folder is shared by the whole machine, so a work file created under one
  // account has to stay writable for the others.
  VF::FileSystem::GrantAllUsersFilePermission(absolute);
  if (!bytes.empty() && !file.Write(bytes.data(), bytes.size()))
    Print(1, "The work file \"%s\" was not written whole", absolute.string().c_str());
  // Closed before the path is returned, so that buffered bytes are on disk when the picture reader
  // or the video decoder opens the file by its path.
  file.Close();
  return absolute;
}

bool SupplementalFileManager::ReadCardPicture(const VF::Path& absolute, const VF::Path& file, std::string& picture) {
  try {
    // Reading and decoding share the try block, so `picture` is assigned only when both succeed.
    // `absolute` is the path that is read; `file` serves only for the warning.
    picture = Base64Decode(CardManager::GetSupplementalCard(absolute).m_imageDataFull);
    return true;
  } catch (const std::exception& error) {
    Print(1, "The card file \"%s\" cannot be shown: %s", NarrowText(file).c_str(), ReasonText(error).c_str());
    return false;
  }
}

// Looks for a source in a fixed order. While a presentation plays or converts, its entry is used
// and the library is not asked; otherwise a library match wins. World state bytes fill in when
// neither gave anything. With "a.png" both in the library and in the world state, the library's
// file is shown and no work file is written.
void SupplementalFileManager::DisplayPNG(const VF::Path& name) {
  VF::Path resolved;
  std::string inHand;
  WorldStateBytes(name, inHand);
  if (const PresentationFile* presentation = PresentationSource(m_core, true)) {
    for (const PresentationFile::SupplementaryFile& entry : presentation->files) {
      if (NameToPath(entry.name) == name) {
        // Replaces the world state's bytes even when the entry is empty; in that case nothing is
        // shown.
        inHand = HandleBytes(entry.file);
        break;
      }
    }
  } else {
    const VF::Path match = LibraryMatch(m_core, SupplementalLibrary::PNG, name);
    if (!match.empty()) resolved = AbsoluteForm(match);
  }
  if (resolved.empty()) {
    // No source at all: the display keeps its picture, and the name is not published either.
    if (inHand.empty()) return;
    resolved = WriteWorkFile(k_imageWorkFile, inHand);
  }
  ShowPNGFile(resolved, NarrowText(name));
  if (ClientState(m_core) == MultiplayerClient::Recording) PublishItem(NarrowText(name));
}

// Follows the order of DisplayPNG with two differences: a converting presentation is not used as a
// source, and a card must first be opened to get at the picture inside it. The extracted picture
// goes through a work file because ShowPNGFile reads from a path.
void SupplementalFileManager::DisplayVXC(const VF::Path& file) {
  VF::Path resolved;
  std::string inHand;
  WorldStateBytes(file, inHand);
  if (const PresentationFile* presentation = PresentationSource(m_core, false)) {
    for (const PresentationFile::SupplementaryFile& entry : presentation->files) {
      if (NameToPath(entry.name) != file) continue;
      CardRecord card;
      try {
        if (entry.file.Valid()) {
          // The handle belongs to the presentation and is read again each time the card is shown.
          // Without the rewind a second showing would start where the first one stopped.
          entry.file.Seek(0);
          VFSerialisation::Read(entry.file, card);
        }
      } catch (const std::exception& error) {
        Print(1, "The card \"%s\" of the presentation cannot be shown: %s", entry.name.c_str(),
              ReasonText(error).c_str());
        return;
      }
      resolved = WriteWorkFile(k_cardWorkFile, Base64Decode(card.m_imageDataFull));
      break;
    }
  } else {
    const VF::Path match = LibraryMatch(m_core, SupplementalLibrary::VXC, file.filename());
    if (!match.empty()) {
      std::string picture;
      // A library card that cannot be read ends the attempt here; the world state's bytes are not
      // tried in its place.
      if (!ReadCardPicture(AbsoluteForm(match), match, picture)) return;
      resolved = WriteWorkFile(k_cardWorkFile, picture);
    }
  }
  if (resolved.empty()) {
    if (inHand.empty()) return;
    // The world state's bytes for a card are used as the finished picture, not as a card file, so
    // they skip the card reader and go into the image work file.
    resolved = WriteWorkFile(k_imageWorkFile, inHand);
  }
  ShowPNGFile(resolved, NarrowText(file));
  if (ClientState(m_core) == MultiplayerClient::Recording) PublishItem(NarrowText(file));
}

void SupplementalFileManager::DisplayMP4(const VF::Path& file) {
  // Starts from the given path, so a video found neither in the presentation nor in the library is
  // still tried where the path points. A bare name then means a file directly in the program-data
  // folder.
  VF::Path resolved = AbsoluteForm(file);
  std::string inHand;
  WorldStateBytes(file, inHand);
  if (const PresentationFile* presentation = PresentationSource(m_core, false)) {
    for (const PresentationFile::SupplementaryFile& entry : presentation->files) {
      if (NameToPath(entry.name) == file.filename()) {
        inHand = HandleBytes(entry.file);
        break;
      }
    }
  } else {
    const VF::Path match = LibraryMatch(m_core, SupplementalLibrary::MP4, file.filename());
    if (!match.empty()) resolved = AbsoluteForm(match);
  }
  // Bytes in hand win over the library here, unlike for pictures.
  if (!inHand.empty()) resolved = WriteWorkFile(k_videoWorkFile, inHand);
  if (MP4Decoder* decoder = Decoder(m_core)) {
    // A file the decoder cannot open is its own report; playing goes on.
    decoder->Open(NarrowText(resolved).c_str());
    decoder->Play();
  }
  // Stands outside the decoder test, so the name is published even when there is no decoder to
  // play the video.
  if (ClientState(m_core) == MultiplayerClient::Recording) PublishItem(NarrowText(file.filename()));
}

void SupplementalFileManager::ShowPNGFile(const VF::Path& path, const std::string& shownAs) {
  RoomManager* room = m_core != nullptr ? RoomContentHost::Of(m_core)->Room() : nullptr;
  if (room == nullptr) return;
  std::string reason;
  // The whole canvas is built before the room is touched, so a failure leaves the display
  // unchanged. The texture limit is passed in because the reader has to refuse a picture the
  // graphics card could not hold. `path` may be a work file, which is why the warning uses
  // `shownAs`.
  const Raster canvas = SupplementalFraming::ReadFramedSlide(NarrowText(path), MaxTextureSide(), &reason);
  if (!canvas.Valid()) {
    Print(1, "The supplemental file \"%s\" cannot be shown: %s; the display keeps what it showed", shownAs.c_str(),
          reason.c_str());
    return;
  }
  room->DisplayRaster(canvas, true);
}
