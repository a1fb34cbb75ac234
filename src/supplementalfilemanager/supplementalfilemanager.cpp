/*
 * Decides which slide picture, card picture or video the room shows, and keeps the slide position
 * in step with it. A user's choice enters through SetSlideIndex, which turns a position into a
 * path, or directly through SetDisplayImage, which picks a branch by file format. A session
 * participant's choice leaves there as a publication; Update later compares the world state's name
 * with m_displayImageName and shows the file if they differ. Both routes end in the same Display
 * methods or in ClearDisplay. Update has to run each frame, since it also moves the position to
 * blank when the library's active list changes.
 */
#include "supplementalfilemanager/supplementalfilemanager.h"

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "datalibraries/librarieshost.h"
#include "datalibraries/supplementallibrary.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "narration/preview.h"
#include "platform/fileattributes.h"
#include "projects/menufeedbackhost.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "supplementalfilemanager/supplementalfilemanager_internal.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "video/mp4decoder.h"

using namespace SupplementalDisplay;

namespace {

constexpr const char* k_skippedVideoText = "Video slides are currently not supported in multiplayer.";
constexpr const char* k_skippedVideoTitle = "Skipped video slide";
// A value no file name takes: the next world-state-driven frame applies the
// world state's name whatever it is.
const std::string k_noWorldStateName(1, '\n');

// Without a core or library the count is 0, which is also the blank position of an empty list, so
// the constructor needs no special case.
int ActiveFileCount(const Core* core) {
  const SupplementalLibrary* library = core != nullptr ? LibrariesHost::Of(core)->Supplementals() : nullptr;
  return library != nullptr ? static_cast<int>(library->GetActiveFilesList().size()) : 0;
}

}  // namespace

SupplementalFileManager::SupplementalFileManager(Core* core)
    : m_core(core), m_slideIndex(ActiveFileCount(core)), m_alive(std::make_shared<char>(0)) {
  ShellTrace::Add("SupplementalFileManager");
}

SupplementalFileManager::~SupplementalFileManager() { ShellTrace::Add("~SupplementalFileManager"); }

void SupplementalFileManager::SetDisplayImage(const VF::Path& file) {
  if (MP4Decoder* decoder = Decoder(m_core)) decoder->Close();
  // Runs before the existence check, so the narration gets the name even when the file turns out
  // to be missing and nothing new is shown.
  if (NarrationPlayer* narration = m_core != nullptr ? SessionHost::Of(m_core)->Narration() : nullptr)
    narration->RequireSupplementalFile(NarrowText(file.filename()));

  // Only "no such file in an existing folder" stops here; a missing folder
  // and every other failure go on (the branches find their own source).
  if (!file.empty() && Platform::QueryFileAttributes(AbsoluteForm(file)) == Platform::FileAttributeQuery::FileNotFound)
    return;

  switch (SupplementalLibrary::GetFileFormat(file)) {
    case SupplementalLibrary::PNG:
      SetDisplayPNG(file);
      break;
    case SupplementalLibrary::VXC:
      // Returns without setting m_displayImageName. Were the name set here, Update would find the
      // world state's name equal to it when the card comes back, and would never draw the picture.
      if (ClientState(m_core) == MultiplayerClient::Connected) {
        PublishVXC(file);
        return;
      }
      m_displayImageName = NarrowText(file.filename());
      DisplayVXC(file);
      break;
    case SupplementalLibrary::MP4:
      if (ClientState(m_core) == MultiplayerClient::Connected) return;
      m_displayImageName = NarrowText(file.filename());
      if (!file.empty()) {
        DisplayMP4(file);
      } else {
        ClearDisplay();
      }
      break;
    default:
      ClearDisplay();
      break;
  }
}

void SupplementalFileManager::SetDisplayPNG(const VF::Path& file) {
  // As for cards, a participant leaves m_displayImageName alone, so that Update still sees a
  // difference once the world state names this slide.
  if (ClientState(m_core) == MultiplayerClient::Connected) {
    PublishPNG(file);
    return;
  }
  m_displayImageName = NarrowText(file.filename());
  if (!file.empty()) {
    DisplayPNG(file.filename());
  } else {
    ClearDisplay();
  }
}

void SupplementalFileManager::ClearDisplay() {
  m_displayImageName.clear();
  if (MP4Decoder* decoder = Decoder(m_core)) decoder->Close();
  if (RoomManager* room = m_core != nullptr ? RoomContentHost::Of(m_core)->Room() : nullptr) room->SetDisplayState(0);
  MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr;
  // An empty name with an empty handle tells the session that nothing is shown. The state is
  // tested here because ClearDisplay runs in any client state, whereas the Display methods test
  // for Recording before they call PublishItem.
  if (client != nullptr && client->IsActiveState()) client->UpdateSupplementalImage("", VF::FileHandle());
}

void SupplementalFileManager::PublishItem(const std::string& name) {
  if (MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr)
    client->UpdateSupplementalImage(name, VF::FileHandle());
}

void SupplementalFileManager::SetSlideIndex(int index, bool forward) {
  SupplementalLibrary* library = m_core != nullptr ? LibrariesHost::Of(m_core)->Supplementals() : nullptr;
  const PathList files = library != nullptr ? library->GetActiveFilesList() : PathList();
  const int n = static_cast<int>(files.size());

  bool skipped = false;
  if (ClientState(m_core) == MultiplayerClient::Connected) {
    // Runs before the range checks, so skipping may leave the list at either end. With three files
    // of which the last is a video, index 2 going forward becomes 3, the blank position; a video
    // at index 0 going backward becomes -1, which also ends blank.
    while (index >= 0 && index < n &&
           SupplementalLibrary::GetFileFormat(files[static_cast<std::size_t>(index)]) == SupplementalLibrary::MP4) {
      skipped = true;
      index += forward ? 1 : -1;
    }
  }
  if (skipped && m_warnOnSkippedVideoSlides) {
    if (MenuFeedbackHost* menus = MenuFeedbackHost::Of(m_core)) {
      const std::weak_ptr<char> alive = m_alive;
      // The answer may come after the manager is gone.
      menus->ShowPrompt(k_skippedVideoText, k_skippedVideoTitle, "Do Not Warn", "", "Ok",
                        [this, alive] {
                          if (!alive.expired()) m_warnOnSkippedVideoSlides = false;
                        },
                        {}, [] {});
    }
  }

  // With n = 3, indexes 0 to 2 are slides, 3 is blank, 4 starts again at 0, and -1 clears the
  // display and stores 3.
  if (index > n) index = 0;
  if (index < 0) {
    m_slideIndex = n;
    SetDisplayImage(VF::Path());
    return;
  }
  m_slideIndex = index;
  // The else branch can use library without a null test: with no library n is 0, and the wrap
  // above leaves index at 0, equal to n.
  if (m_slideIndex == n) {
    SetDisplayImage(VF::Path());
  } else {
    // A fresh copy: showing a file may rebuild the library's list.
    const PathList current = library->GetActiveFilesList();
    // The fresh list may be shorter than the n counted earlier, so the index is checked again and
    // falls back to an empty path.
    SetDisplayImage(static_cast<std::size_t>(m_slideIndex) < current.size()
                        ? current[static_cast<std::size_t>(m_slideIndex)]
                        : VF::Path());
  }
}

void SupplementalFileManager::Update(double /*dt*/) {
  ShellTrace::Add("SupplementalFileManager::Update");
  if (m_core == nullptr) return;
  if (!IsWorldStateDriven(m_core)) {
    // Forgetting the last name makes the next driven period start fresh, even if it opens with the
    // name the previous one ended on.
    m_lastWorldStateName = k_noWorldStateName;
  } else if (const StateSync::WorldState* world = SessionHost::Of(m_core)->World()) {
    const std::string name = world->GetSupplementalImageName();
    // Acts once per change of the world state's name, not once per frame. A file shown locally in
    // between therefore stays until that name changes.
    if (name != m_lastWorldStateName) {
      m_lastWorldStateName = name;
      if (name != m_displayImageName) {
        if (name.empty()) {
          ClearDisplay();
        } else {
          // Only the last component of a peer's name is ever used.
          const VF::Path p = NameToPath(name);
          // The stored name is the bare one while m_lastWorldStateName keeps the full one. For
          // "x/a.png" the two differ in every frame, and only the outer comparison prevents a
          // reload each time.
          m_displayImageName = NarrowText(p.filename());
          const VF::Path f = NameToPath(m_displayImageName);
          MP4Decoder* decoder = Decoder(m_core);
          switch (SupplementalLibrary::GetFileFormat(p)) {
            case SupplementalLibrary::PNG:
              if (decoder != nullptr) decoder->Close();
              DisplayPNG(f);
              break;
            case SupplementalLibrary::VXC:
              if (decoder != nullptr) decoder->Close();
              DisplayVXC(f);
              break;
            case SupplementalLibrary::MP4:
              DisplayMP4(f);
              break;
            default:
              // An unknown format stops a video but leaves the room's picture; the name is stored
              // all the same.
              if (decoder != nullptr) decoder->Close();
              break;
          }
        }
      }
    }
  }

  SupplementalLibrary* library = LibrariesHost::Of(m_core)->Supplementals();
  if (library != nullptr && library->GetIsActiveDirectoryDirty()) {
    // Only the position moves to blank; the picture or video on display is left running. This
    // happens whether or not the world state drives the frame.
    m_slideIndex = static_cast<int>(library->GetActiveFilesList().size());
    // The preview the podium has installed, while there is a podium.
    const RoomContentHost* content = RoomContentHost::Of(m_core);
    Preview* preview = content->PresenterPodium() != nullptr ? content->InstalledPreview() : nullptr;
    if (preview != nullptr) preview->RequestRebuild();
    library->SetIsActiveDirectoryDirty(false);
  }
}

void SupplementalFileManager::LaunchVXC(const VF::Path& file) {
  CardManager* cards = m_core != nullptr ? LibrariesHost::Of(m_core)->Cards() : nullptr;
  if (cards == nullptr) return;
  CardRecord card;
  try {
    // The card is read whole before RestoreState is called, so an unreadable file leaves the room
    // as it was.
    card = CardManager::GetSupplementalCard(AbsoluteForm(file));
  } catch (const std::exception& error) {
    Print(1, "The card file \"%s\" cannot be opened: %s", NarrowText(file).c_str(), ReasonText(error).c_str());
    return;
  }
  if (card.m_has_2) {
    // Copied first, because the card is moved in the same call and its name could already be gone
    // when the second argument is read.
    const std::string second = card.m_projectName_2;
    cards->RestoreState(std::move(card), second);
  } else {
    cards->RestoreState(std::move(card), true, false);
  }
}
