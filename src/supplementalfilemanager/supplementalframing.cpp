/*
 * Both ways in end at the first plane of a PNGReader. ReadFramedSlide checks the picture's size
 * and its canvas before it asks for that plane, then converts, mirrors and centres it.
 * DecodePNGBytes gives the same reader an in-memory file and returns the plane unmirrored and
 * unframed.
 */
#include "supplementalfilemanager/supplementalframing.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/planes/pngreader.h"

namespace SupplementalFraming {

namespace {

bool Displayable(Raster::DataType type) { return type == Raster::R8 || type == Raster::RGB8 || type == Raster::RGBA8; }

// The first plane of the reader's first file; invalid when it did not decode.
Raster ReadFirstPlane(PNGReader& reader) {
  const glm::ivec3 size = reader.GetSize();
  if (size.x <= 0 || size.y <= 0) return Raster();
  return reader.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0);
}

}  // namespace

glm::ivec2 CanvasSize(int w, int h) {
  // A height of zero skips the division. The factor lies just above 2/3, so truncation loses no
  // row: 1920 x 1080 gives 1920 x 1280, while 1000 x 1000 takes the other branch and gives 1500 x
  // 1000.
  if (h > 0 && static_cast<float>(w) / static_cast<float>(h) >= 1.5f)
    return {w, static_cast<int>(static_cast<float>(w) * 0.6666667f)};
  return {static_cast<int>(static_cast<float>(h) * 1.5f), h};
}

Raster FrameToCanvas(const Raster& picture) {
  const glm::ivec3 size = picture.GetSize();
  const glm::ivec2 canvasSize = CanvasSize(size.x, size.y);
  Raster canvas = Raster::ConstructEmpty(picture.GetDataType(), glm::ivec3(canvasSize, size.z));
  canvas.Place(picture, glm::ivec3((canvasSize.x - size.x) / 2,
                                   static_cast<int>(static_cast<float>(canvasSize.y - size.y) * 0.5f), 0));
  return canvas;
}

Raster ReadFramedSlide(const std::string& path, int maxSide, std::string* reason) {
  PNGReader reader;
  reader.OpenFiles({path});
  const glm::ivec3 size = reader.GetSize();
  if (size.x <= 0 || size.y <= 0) {
    *reason = "it is not a readable PNG picture";
    return Raster();
  }
  const glm::ivec2 canvasSize = CanvasSize(size.x, size.y);
  // The canvas counts, not the picture: with maxSide 4096, a 3000 x 3000 slide needs 4500 x 3000
  // and is refused.
  if (maxSide > 0 && (canvasSize.x > maxSide || canvasSize.y > maxSide)) {
    *reason = "its framed picture of " + std::to_string(canvasSize.x) + " x " + std::to_string(canvasSize.y) +
              " pixels exceeds the largest texture of " + std::to_string(maxSide) + " pixels a side";
    return Raster();
  }
  Raster picture = ReadFirstPlane(reader);
  if (picture.Valid() && !Displayable(picture.GetDataType())) picture = picture.ConvertTo8Bit();
  if (!picture.Valid()) {
    *reason = "it is not a readable PNG picture";
    return Raster();
  }
  if (!Displayable(picture.GetDataType())) {
    *reason = "the display shows grey, RGB and RGBA pictures only";
    return Raster();
  }
  return FrameToCanvas(picture.MirrorY());
}

Raster DecodePNGBytes(const std::string& bytes) {
  // Zero bytes would otherwise pass the completeness test below.
  if (bytes.empty()) return Raster();
  // An anonymous file: the reader decodes a path, and no other thread or
  // job can write over a file that has no name.
  const int fd = memfd_create("supplemental-picture", MFD_CLOEXEC);
  if (fd < 0) return Raster();
  std::size_t written = 0;
  // A write may take only part of the data; an error ends the loop short and the raster stays
  // invalid.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  Raster picture;
  if (written == bytes.size()) {
    PNGReader reader;
    // Opening this path reads from offset 0, so no rewind is needed; fd must stay open until the
    // plane is read.
    reader.OpenFiles({"/proc/self/fd/" + std::to_string(fd)});
    picture = ReadFirstPlane(reader);
  }
  ::close(fd);
  return picture;
}

}  // namespace SupplementalFraming
