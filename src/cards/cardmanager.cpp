// The card store, taking and saving cards (restoring them into the room is
// in cardmanager_restore.cpp).
#include "cards/cardmanager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <json/json.h>
#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>

#include "cards/cardrecordcodec.h"
#include "configsettings/configmanager.h"
#include "csharp/csharpcallback.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/base64.h"
#include "misc/logging.h"
#include "platform/randombytes.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/viewerhost.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// Each key is built from this through CardKey, so a change here would leave the cards already
// stored out of reach.
constexpr const char* k_keySeparator = "::";
constexpr const char* k_noCardsNotice =
    "Voxmira can't seem to access your cards. Card features will be disabled for now, and pictures taken in "
    "Voxmira will just be saved in your user pictures directory.";

// Project "Lung" with id "4f" gives "Lung::4f". An empty id gives the bare prefix "Lung::", which
// GetProjectCards searches by.
std::string CardKey(const std::string& projectName, const std::string& cardId) {
  return projectName + k_keySeparator + cardId;
}

std::string EncodeCard(const CardRecord& card) {
  const VF::FileHandle file(new VF::MemoryFileAppenable(), VF::Path());
  VFSerialisation::Write(file, card);
  // The length is passed because the record is binary: a zero byte inside it must not end the
  // string.
  return std::string(file.GetPointerConst(), file.GetSize());
}

// Throws the record reader's std::runtime_error for a value that is not a
// whole card.
CardRecord DecodeCard(const leveldb::Slice& value) {
  // The bytes belong to the caller: GetCard's local string, or the iterator's current entry, which
  // LevelDB keeps valid only until the iterator moves. Decoding has to finish before either goes.
  const VF::FileHandle file(new VF::MemoryFileNoCopy(value.data(), value.size()), VF::Path());
  CardRecord card;
  VFSerialisation::Read(file, card);
  return card;
}

bool PutCard(leveldb::DB& db, const std::string& projectName, const std::string& cardId, const CardRecord& card) {
  // Put replaces a record already under the key without telling. With the default write options
  // LevelDB does not wait for the disk, so a crash of the whole machine can lose the latest cards.
  const leveldb::Status status = db.Put(leveldb::WriteOptions(), CardKey(projectName, cardId), EncodeCard(card));
  if (!status.ok())
    Print(2, "Cards: the card \"%s\" of project \"%s\" was not stored: %s", cardId.c_str(), projectName.c_str(),
          status.ToString().c_str());
  return status.ok();
}

// 32 lower-case hexadecimal digits of a random version-4 UUID.
std::string NewCardId() {
  unsigned char bytes[16];
  Platform::RandomBytes(bytes, sizeof bytes);
  // The top four bits become the version, 4, and the top two bits of byte 8 the variant, binary
  // 10: 0xA7 turns into 0x47 and 0xF3 into 0xB3. The other 122 bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char k_digits[] = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (unsigned char b : bytes) {
    // High half first, so 0x4F is written "4f" and the 16 bytes give exactly the 32 characters
    // reserved.
    id.push_back(k_digits[b >> 4]);
    id.push_back(k_digits[b & 0x0F]);
  }
  return id;
}

std::string Base64Png(const Raster& image) {
  const std::vector<unsigned char> png = Raster2PNG(image);
  return Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
}

// The project name as one folder name: a name holding "/" or "../" must
// not reach outside the project's own folder of pictures.
std::string PictureFolderName(const std::string& projectName) {
  std::string folder = projectName;
  for (char& c : folder) {
    // Where char is signed, the bytes of a UTF-8 letter are negative and would count as control
    // characters below 0x20; the cast keeps such letters in the name.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|')
      c = '_';
  }
  // A name of dots alone would mean this folder or the one above, so ".." becomes "__", while
  // "v1.2" keeps its dot. An empty name also gets here, is left as it is and becomes "_" on the
  // next line.
  if (folder.find_first_not_of('.') == std::string::npos) std::replace(folder.begin(), folder.end(), '.', '_');
  if (folder.empty()) folder = "_";
  return folder;
}

std::string LocalTimeTitle() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as "202401". The fixed widths
  // make titles of 14 digits that sort by time as plain text.
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                static_cast<unsigned>(local.tm_sec));
  return text;
}

// The render schemes as the JSON library writes a value to a stream
// (styled, tab-indented).
std::string SettingsText(const VoxelProject& project) {
  const RenderSchemes* schemes = project.GetRenderSchemes();
  // An empty text is what a restore takes as "no settings": ApplySettings then leaves the project
  // as it was opened.
  if (schemes == nullptr) return std::string();
  std::ostringstream text;
  text << schemes->Serialize();
  return text.str();
}

struct Placement {
  glm::vec3 position{0.0f};
  // glm's constructor takes w first, so this is the identity, no turn at all.
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
};

// A project without a transformation is recorded at the origin, unturned and at scale 1.
Placement PlacementOf(const BaseProject& project) {
  Placement placement;
  if (const ITransformation* t = project.GetTransformation()) {
    placement.position = t->GetPosition();
    placement.rotation = glm::quat_cast(glm::mat3(t->GetRotation()));
    placement.scale = glm::vec3(t->GetScale());
  }
  return placement;
}

}  // namespace

CardManager::CardManager(Core* core) : m_core(core), m_alive(std::make_shared<char>(0)) {
  ShellTrace::Add("CardManager");
  const std::string path =
      VF::FileSystem::GetNativePathString(VF::FileSystem::GetAbsolutePath(VF::Path("cards"), VF::Location::LocalAppData));
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* db = nullptr;
  // LevelDB does not make the product folder above its own.
  std::error_code ignored;
  // An error here can be ignored: if the folder is really missing, the open below fails and its
  // reason is logged.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // LevelDB locks its folder, so this fails too while another process has the same database open.
  const leveldb::Status status = leveldb::DB::Open(options, path, &db);
  if (status.ok()) {
    // Save jobs copy this pointer. After a failed open it stays null, which is what the other
    // methods test before they touch the database.
    m_db.reset(db);
    return;
  }
  Print(2, "Cards: the card database \"%s\" could not be opened (%s); card features are off", path.c_str(),
        status.ToString().c_str());
  // The test for a null Core must come first, as the next line looks up the viewer host through
  // it.
  if (m_core == nullptr || !ConfigManager::GetBoolVariable("childWindow")) return;
  if (ViewerHost::Of(m_core)->AutoBindsHeadSet()) return;
  NotificationMessage("%s", k_noCardsNotice);
}

CardManager::~CardManager() {
  ShellTrace::Add("~CardManager");
}

bool CardManager::SaveCardToDB(const std::string& projectName, const std::string& cardId, const CardRecord& card) {
  if (!m_db) return false;
  return PutCard(*m_db, projectName, cardId, card);
}

CardRecord CardManager::GetCard(const std::string& projectName, const std::string& cardId) {
  if (!m_db) return CardRecord();
  std::string value;
  const leveldb::Status status = m_db->Get(leveldb::ReadOptions(), CardKey(projectName, cardId), &value);
  if (!status.ok()) {
    // A missing key is an ordinary answer and is not logged. The caller cannot tell it from a
    // failed read or a damaged value, since each gives a default record.
    if (!status.IsNotFound())
      Print(1, "Cards: the card \"%s\" of project \"%s\" could not be read: %s", cardId.c_str(),
            projectName.c_str(), status.ToString().c_str());
    return CardRecord();
  }
  try {
    return DecodeCard(value);
  } catch (const std::exception& error) {
    Print(1, "Cards: the stored card \"%s\" of project \"%s\" is damaged (%s); an empty card is returned",
          cardId.c_str(), projectName.c_str(), error.what());
    return CardRecord();
  }
}

bool CardManager::DeleteCard(const std::string& projectName, const std::string& cardId) {
  if (!m_db) return false;
  // LevelDB reports success for a key that does not exist, so true does not prove that there was a
  // card.
  const leveldb::Status status = m_db->Delete(leveldb::WriteOptions(), CardKey(projectName, cardId));
  if (!status.ok())
    Print(2, "Cards: the card \"%s\" of project \"%s\" was not deleted: %s", cardId.c_str(), projectName.c_str(),
          status.ToString().c_str());
  return status.ok();
}

ProjectCards CardManager::GetProjectCards(const std::string& projectName) {
  ProjectCards cards;
  if (!m_db) return cards;
  // Only keys that start with exactly "<name>::" are this project's: a
  // project "<name>:<more>" or "<name> <more>" is another one, and the id is
  // all of the rest, ':' included.
  const std::string prefix = CardKey(projectName, std::string());
  // The iterator sees the database as it was at this moment: a card that a save job stores during
  // the walk is not in the result. It must be destroyed before the database, which its scope
  // ensures.
  std::unique_ptr<leveldb::Iterator> it(m_db->NewIterator(leveldb::ReadOptions()));
  // Keys are sorted by bytes, so one project's cards lie side by side. For "Lung::" the seek
  // passes over "Lung 2::..." because a space sorts before ':', and the walk ends at "Lungs::..."
  // because 's' sorts after it.
  for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) {
    const std::string cardId(it->key().data() + prefix.size(), it->key().size() - prefix.size());
    try {
      cards[cardId] = DecodeCard(it->value());
    } catch (const std::exception& error) {
      Print(1, "Cards: the stored card \"%s\" of project \"%s\" is damaged (%s); it is left out", cardId.c_str(),
            projectName.c_str(), error.what());
    }
  }
  // The loop ends in the same way at the last key and on a read error; only the status tells them
  // apart. The cards read until then are still returned.
  if (!it->status().ok())
    Print(2, "Cards: the cards of project \"%s\" could not all be read: %s", projectName.c_str(),
          it->status().ToString().c_str());
  return cards;
}

bool CardManager::SaveCardToFile(const CardRecord& card, const VF::Path& path) {
  // In the same folder, and so on the same file system, where a rename can replace the target in
  // one step.
  const VF::Path temporary = VF::Path(path.string() + ".tmp");
  {
    VF::FileHandle file = VF::FileSystem::OpenFile(temporary, VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
    if (!file.Valid()) {
      Print(2, "Cards: the card file \"%s\" cannot be written: %s", path.string().c_str(),
            std::strerror(errno));
      return false;
    }
    try {
      VFSerialisation::Write(file, card);
      // A full disk may show only when buffered data is written out. Unchecked, a cut-off file
      // would be renamed over a good one.
      if (!file.Flush()) throw std::runtime_error(std::strerror(errno));
    } catch (...) {
      // The half-written file is closed and removed, then the exception goes on to the caller; the
      // card already at `path` is untouched.
      file.Close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    // Logged before the clean-up, which reuses `error` and would overwrite the reason.
    Print(2, "Cards: the card file \"%s\" cannot be replaced: %s", path.string().c_str(), error.message().c_str());
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

CardRecord CardManager::GetSupplementalCard(const VF::Path& path) {
  CardRecord card;
  const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!file.Valid()) return card;
  VFSerialisation::Read(file, card);
  return card;
}

std::string CardManager::SaveCard(CardRecord card, Raster image) {
  // The name is made before the card is moved into the job, since it needs the card's project
  // name.
  const std::string name = UnusedFileName(PictureFolderName(card.m_projectName) + "/" +
                                              VF::FileSystem::GenDateTimeSecStr(),
                                          ".png", VF::Location::UserPictures);
  QueueSave(std::move(card), std::move(image), name, true);
  return name;
}

void CardManager::QueueSave(CardRecord card, Raster image, std::string pictureName, bool writePicture) {
  // The job's own reference keeps the database open until the card is stored, even if the manager
  // is destroyed first.
  const std::shared_ptr<leveldb::DB> db = m_db;
  const std::weak_ptr<char> alive = m_alive;
  CardManager* manager = this;
  TaskManager::GetInstance()->AddTaskFront(new Task(
      [db, alive, manager, card = std::move(card), image = std::move(image), pictureName,
       writePicture](Task::Callback& done) mutable {
        try {
          // Comes before the database step, so an exception here means that no card is stored
          // either.
          if (writePicture) WritePngFile(image, pictureName, VF::Location::UserPictures, false);
          card.m_imageDataFull = Base64Png(image);
          const glm::ivec3 size = image.GetSize();
          // A picture under 8 pixels a side still gets a thumbnail pixel.
          const glm::ivec2 thumbnailSize(std::max(1, size.x / 8), std::max(1, size.y / 8));
          // 1920 x 1080 gives 240 x 135; a picture 5 pixels wide would give 0 without the lower
          // bound of 1.
          card.m_imageDataThumbnail = Base64Png(Resize(image, thumbnailSize));
          // The id is new for each job, so saving the same card twice stores two cards. Without a
          // database the picture is still written; a refused write is logged by PutCard.
          if (db) PutCard(*db, card.m_projectName, NewCardId(), card);
        } catch (const std::exception& error) {
          Print(2, "Cards: the card of project \"%s\" was not stored: %s", card.m_projectName.c_str(), error.what());
        }
        // Set after the catch, so the callback also runs when the save failed: it tells that the
        // job has ended, not that a card exists. The manager is used only once `alive` shows that
        // it still exists.
        done = [alive, manager] {
          if (alive.expired()) return;
          if (manager->m_cardSavedCallback != nullptr) manager->m_cardSavedCallback->PerformVoidCallback();
        };
      }));
}

void CardManager::RefreshProjectTreeView() {
  if (m_refreshProjectTreeViewCallback != nullptr) m_refreshProjectTreeViewCallback->PerformVoidCallback();
}

void CardManager::RefreshPresentationTreeView() {
  if (m_refreshPresentationTreeViewCallback != nullptr) m_refreshPresentationTreeViewCallback->PerformVoidCallback();
}

CardRecord CardManager::CreateCard() const {
  CardRecord card;
  const BaseProject* project = m_core != nullptr ? ProjectsHost::Of(m_core)->MainProject() : nullptr;
  if (project == nullptr) {
    Print(1, "Cards: no card taken: %s", m_core == nullptr ? "this card store has no room" : "no project is open");
    return card;
  }
  // Without a world transform the viewer's pose keeps the record's defaults, yet the card still
  // counts as having a pose because of the scene placement.
  if (const VF::VRWorldTransform* world = ViewerHost::Of(m_core)->WorldTransform()) {
    card.m_user_position = world->GetHeadPositionWorld();
    // A restore reads the viewing direction back as the negative Z axis of this rotation.
    card.m_user_rotation = glm::quat_cast(glm::mat3(world->GetCombinedMatrix()));
  }
  card.m_hasPose = true;
  const Placement scene = PlacementOf(*project);
  card.m_scene_position = scene.position;
  card.m_scene_rotation = scene.rotation;
  card.m_scene_scale = scene.scale;
  card.m_title = LocalTimeTitle();
  card.m_description = "No Description";
  // Both the first half of the database key and the name by which a restore finds the project in
  // the volume library.
  card.m_projectName = project->GetProjectName();
  // The cast is there only because ToVoxelProject takes a non-const pointer; the result is const
  // again. For another kind of project the time point and settings keep their defaults.
  if (const VoxelProject* voxels = BaseProject::ToVoxelProject(const_cast<BaseProject*>(project))) {
    card.m_currentFrame = voxels->GetCurrentFrameId();
    card.m_shaderSettings = SettingsText(*voxels);
  }
  if (const VoxelProject* attached = ProjectsHost::Of(m_core)->AttachedProject()) {
    // RestoreJob looks at the second project's fields only when this is set.
    card.m_has_2 = true;
    const Placement second = PlacementOf(*attached);
    card.m_position_2 = second.position;
    card.m_rotation_2 = second.rotation;
    card.m_scale_2 = second.scale;
    card.m_projectName_2 = attached->GetProjectName();
    card.m_shaderSettings_2 = SettingsText(*attached);
  }
  return card;
}

std::string CardManager::SaveCard(CardRecord& card, Raster image, std::string* failure) {
  const std::string name = UnusedFileName(PictureFolderName(card.m_projectName) + "/" +
                                              VF::FileSystem::GenDateTimeSecStr(),
                                          ".png", VF::Location::UserPictures);
  std::string path;
  std::string reason;
  // The callback fills locals that are read right after the call, so it has to run before
  // WritePngFile returns.
  WritePngFile(image, name, VF::Location::UserPictures, false,
               [&path, &reason](const std::string& written, const std::string& why) {
                 path = written;
                 reason = why;
               });
  // Also set on success, to an empty text, so a reason left from an earlier call does not linger.
  if (failure != nullptr) *failure = reason;
  if (!reason.empty()) return path;
  // Must come before the queueing, which copies the card: set later, the path would be missing
  // from the stored record. The Base64 pictures go into that copy only, not into the caller's
  // card.
  card.m_imageFilename = path;
  QueueSave(card, std::move(image), name, false);
  return path;
}
