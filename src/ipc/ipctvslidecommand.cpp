// Putting a slide of the cloud site on the room's display for another
// process. The slide is fetched through the shared web service; its
// finished callback stores the image under the user's Pictures, a worker
// reads and letterboxes it, and only the hand-over to the room runs on the
// frame thread.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <json/value.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/planes/pngreader.h"
#include "ipc/ipccommands.h"
#include "misc/base64.h"
#include "online/webservice.h"
#include "roommanager/roommanager.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr const char* k_invalidArgument = "Invalid argument for setting TV slide.";
constexpr const char* k_couldNotOpen = "Could not open file.";
constexpr const char* k_couldNotRead = "Could not read file.";
constexpr const char* k_slidesFolder = "VoxmiraSlides";
// What the network may make this engine hold for one slide.
constexpr std::uint64_t k_responseLimit = 64ull << 20;
// No display texture is larger on any GPU: a slide whose frame would be is
// refused before a tiny file can make the engine decode gigabytes.
constexpr int k_frameSideLimit = 16384;

// The response names the file written in the slides folder: one plain name
// element only, so that it cannot reach outside the folder.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Writes the slide of a 200 response under Pictures/VoxmiraSlides; the
// stored file's path, or empty when nothing was written.
std::string StoreSlide(const WebUtils::UrlResponsePtr& response) {
  if (!response || response->GetStatusCode() != 200) return {};
  const Json::Value json = response->GetJson();
  if (!json.isObject() || json.empty()) return {};
  const Json::Value& data = json["data"];
  const Json::Value& fileName = json["fileName"];
  if (!data.isString() || !fileName.isString() || !IsPlainFileName(fileName.asString())) return {};
  const std::string bytes = Base64Decode(data.asString());
  const VF::Path folder = VF::FileSystem::GetAbsolutePath(VF::Path(k_slidesFolder), VF::Location::UserPictures);
  if (folder.empty()) return {};
  if (!VF::FileSystem::IsDirectory(folder, VF::Location::WorkingDir)) VF::FileSystem::MkDir(folder);
  const VF::Path path = folder / fileName.asString();
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
  if (!file.Valid()) return {};
  VF::FileSystem::GrantAllUsersFilePermission(path);
  if (!bytes.empty() && !file.Write(bytes.data(), bytes.size())) return {};
  file.Close();
  return path.string();
}

// The image of the stored file, top row last, in a 3:2 frame; an invalid
// raster when the file holds no single-plane image the display can show.
Raster LetterboxedSlide(const std::string& path) {
  PNGReader reader;
  reader.OpenFiles({path});
  const glm::ivec3 size = reader.GetSize();
  if (size.x <= 0 || size.y <= 0 || size.z > 1) return Raster();
  const int w = size.x;
  const int h = size.y;
  glm::ivec3 frameSize(w, h, 1);
  if (static_cast<float>(w) / static_cast<float>(h) >= 1.5f) {
    frameSize.y = static_cast<int>(static_cast<float>(w) * 0.6666667f);
  } else {
    frameSize.x = static_cast<int>(static_cast<float>(h) * 1.5f);
  }
  if (frameSize.x > k_frameSideLimit || frameSize.y > k_frameSideLimit) return Raster();
  Raster image = reader.ReadBlock(glm::ivec3(0), size, 0);
  if (!image.Valid()) return Raster();
  // The display takes bytes: 16-bit slides are brought down to them.
  const auto displayable = [](Raster::DataType type) {
    return type == Raster::R8 || type == Raster::RGB8 || type == Raster::RGBA8;
  };
  if (!displayable(image.GetDataType())) image = image.ConvertTo8Bit();
  const Raster::DataType type = image.GetDataType();
  if (!image.Valid() || !displayable(type)) return Raster();
  image = image.MirrorY();
  Raster frame = Raster::ConstructEmpty(type, frameSize);
  frame.Place(image, glm::ivec3((frameSize.x - w) / 2, static_cast<int>(static_cast<float>(frameSize.y - h) * 0.5f), 0));
  return frame;
}

}  // namespace

void SetTVSlideCommand::Run(const char* data, std::size_t size) {
  std::string text;
  if (!ReadText(data, size, &text)) return;
  const std::string field = Split(text, "\t")[0];
  const std::vector<std::string> parts = Split(field, "/");
  if (field == " " || parts.size() < 2) {
    FinishWith(k_invalidArgument);
    return;
  }
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::GET);
  request->SetUrl(ConfigManager::GetStringVariable("cloudSiteAddress") + "/getSlide");
  request->AddHeader("vxg-client-secret", ConfigManager::GetStringVariable("cloudClientSecret"));
  request->AddHeader("Content-Type", "application/json");
  // Encoded, so that a value cannot add keys to the query.
  request->AddData("adminID", WebUtils::UrlEncodeComponent(parts[0]));
  request->AddData("fileName", WebUtils::UrlEncodeComponent(parts[1]));
  request->SetBodyLimit(k_responseLimit);
  std::shared_ptr<IpcCommand> self = shared_from_this();
  request->SetFinishedCallback([self](WebUtils::UrlResponsePtr response) {
    if (self->IsAbandoned()) return;
    std::string stored;
    try {
      stored = StoreSlide(response);
    } catch (const std::exception&) {
      stored.clear();
    }
    if (stored.empty()) {
      self->FinishWith(k_couldNotOpen);
      return;
    }
    // Decoding a large slide must not hold up the web service's other
    // requests.
    self->RunOnWorkerThread([command = self.get(), stored] {
      Raster frame = LetterboxedSlide(stored);
      if (!frame.Valid()) {
        command->FinishWith(k_couldNotRead);
        return;
      }
      command->CompleteOnFrameThread([command, frame] {
        // A frame the display's texture cannot hold would be kept but never
        // shown.
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        const glm::ivec3 frameSize = frame.GetSize();
        if (largest > 0 && (frameSize.x > largest || frameSize.y > largest)) {
          command->FinishWith(k_couldNotRead);
          return;
        }
        if (RoomManager* room = command->GetCore()->GetRoom()) room->DisplayRaster(frame, true);
        command->FinishWith("Set TV slide.");
      });
    });
  });
  WebUtils::Service::GetInstance().AddRequest(request);
}
