// A participant's slide or card published to the session. The worker reads,
// decodes and encodes with nothing but its own copies; the multiplayer
// client, which the frame thread drives, gets the prepared file through a
// frame-thread job.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "supplementalfilemanager/supplementalfilemanager_internal.h"
#include "supplementalfilemanager/supplementalframing.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

using namespace SupplementalDisplay;

namespace {

// The peers' picture of a card.
constexpr int k_cardWidth = 640;
constexpr int k_cardHeight = 360;

// Hands the item to the client on the frame thread, unless the manager (and
// with it Core's client) is gone by then.
void PostItem(const std::weak_ptr<char>& alive, Core* core, std::string name, VF::FileHandle file) {
  TaskManager::GetInstance()->AddMainThreadJob(
      new std::function<void()>([alive, core, name = std::move(name), file = std::move(file)] {
        if (alive.expired() || core == nullptr) return;
        if (MultiplayerClient* client = SessionHost::Of(core)->Client()) client->UpdateSupplementalImage(name, file);
      }));
}

VF::FileHandle InMemory(const char* bytes, std::size_t size) {
  auto stream = std::make_shared<VF::MemoryFileAppenable>();
  if (size > 0) stream->Write(bytes, size);
  return VF::FileHandle(stream, VF::Path());
}

}  // namespace

void SupplementalFileManager::PublishPNG(const VF::Path& file) {
  const VF::Path absolute = AbsoluteForm(file);
  std::string name = NarrowText(file.filename());
  const std::weak_ptr<char> alive = m_alive;
  Core* core = m_core;
  TaskManager::GetInstance()->AddTask(new Task([alive, core, absolute, name = std::move(name)]() mutable {
    // The bytes are read here: the frame thread never waits for the disk.
    const VF::FileHandle source = VF::FileSystem::OpenFile(absolute, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    VF::FileHandle item;
    if (source.Valid()) {
      const std::string bytes = source.ReadWhole();
      item = InMemory(bytes.data(), bytes.size());
    } else {
      // The name goes out without bytes, as the client does for any
      // invalid handle.
      Print(1, "The slide \"%s\" cannot be read; it is shared by name only", absolute.string().c_str());
    }
    PostItem(alive, core, std::move(name), std::move(item));
  }));
}

void SupplementalFileManager::PublishVXC(const VF::Path& file) {
  const VF::Path absolute = AbsoluteForm(file);
  std::string name = NarrowText(file.filename());
  const std::weak_ptr<char> alive = m_alive;
  Core* core = m_core;
  TaskManager::GetInstance()->AddTask(new Task([alive, core, absolute, file, name = std::move(name)]() mutable {
    std::string picture;
    if (!ReadCardPicture(absolute, file, picture)) return;
    // Decoded in memory: no work file that the frame thread or another job
    // could be writing at the same time.
    const Raster decoded = SupplementalFraming::DecodePNGBytes(picture);
    if (!decoded.Valid()) {
      Print(1, "The picture of the card file \"%s\" is not a readable PNG picture; the card is not shared",
            NarrowText(file).c_str());
      return;
    }
    const Raster shown = decoded.Resize(glm::ivec3(k_cardWidth, k_cardHeight, 1), true).MirrorY();
    const std::vector<unsigned char> png = Raster2PNG(shown);
    if (png.empty()) {
      Print(1, "The picture of the card file \"%s\" could not be encoded; the card is not shared",
            NarrowText(file).c_str());
      return;
    }
    PostItem(alive, core, std::move(name),
             InMemory(reinterpret_cast<const char*>(png.data()), png.size()));
  }));
}
