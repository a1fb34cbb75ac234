#include "vxapplication/applicationstartup.h"


#include "foundation/voxels/readers/planes/pngreader.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ApplicationStartup {

int BuildNumberForCore(const std::string& buildNumber) {
  if (buildNumber == "local") return 0;
  return LeadingDecimal(buildNumber);
}

PaddedLayout ThreeByTwoLayout(int width, int height) {
  PaddedLayout layout{{width, height}, {0, 0}};
  if (width <= 0 || height <= 0) return layout;
  if (static_cast<float>(width) / static_cast<float>(height) >= 1.5f) {
    layout.size.y = static_cast<int>(static_cast<float>(width) * 0.6666667f);
  } else {
    layout.size.x = static_cast<int>(static_cast<float>(height) * 1.5f);
  }
  layout.offset.x = (layout.size.x - width) / 2;
  layout.offset.y = static_cast<int>(static_cast<float>(layout.size.y - height) * 0.5f);
  return layout;
}

Raster PadToThreeByTwo(const Raster& picture) {
  if (!picture.Valid()) return picture;
  const glm::ivec3 size = picture.GetSize();
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) return picture;
  const PaddedLayout layout = ThreeByTwoLayout(size.x, size.y);
  Raster padded = Raster::ConstructEmpty(picture.GetDataType(), {layout.size.x, layout.size.y, size.z});
  padded.Place(picture, {layout.offset.x, layout.offset.y, 0});
  return padded;
}

Raster LoadRoomDisplayPicture(const std::string& resource) {
  VF::FileSystem::Copy(resource, VF::Location::Resources, resource, VF::Location::Temp);
  const VF::Path copy = VF::FileSystem::GetAbsolutePath(resource, VF::Location::Temp);
  if (copy.empty() || !VF::FileSystem::IsFile(copy, VF::Location::WorkingDir)) {
    Print(2, "The room display picture \"%s\" could not be copied out of the resources", resource.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return Raster();
  }
  PNGReader reader;
  reader.OpenFiles({VF::FileSystem::GetNativePathString(copy)});
  const glm::ivec3 size = reader.GetSize();
  if (size.x <= 0 || size.y <= 0) return Raster();  // the reader logged why
  const Raster picture = reader.ReadBlock({0, 0, 0}, {size.x, size.y, 1}, 0);
  if (!picture.Valid()) return Raster();
  return picture.MirrorY();
}

}  // namespace ApplicationStartup
