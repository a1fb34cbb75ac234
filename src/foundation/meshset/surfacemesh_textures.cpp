// The readers' common steps and the layered material texture made from the
// image files an OBJ or FBX file names.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>

#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_import.h"
#include "foundation/voxels/readers/planes/jpegreader.h"
#include "foundation/voxels/readers/planes/pngreader.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectiotypes.h"

namespace SurfaceImport {

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceTag, line); }

// The reason is a clause without a full stop, since the format adds one: "it cannot be opened"
// completes the sentence.
void Refuse(const std::string& name, const std::string& reason) {
  Print(2, "The surface file %s was not imported: %s.", name.c_str(), reason.c_str());
}

// On false both outputs keep their old values, so a caller has to initialise them.
bool IntegerLayout(Raster::DataType type, int& channels, int& sampleBytes) {
  switch (type) {
    case Raster::R8: channels = 1; sampleBytes = 1; return true;
    case Raster::R16: channels = 1; sampleBytes = 2; return true;
    case Raster::RG8: channels = 2; sampleBytes = 1; return true;
    case Raster::RG16: channels = 2; sampleBytes = 2; return true;
    case Raster::RGB8: channels = 3; sampleBytes = 1; return true;
    case Raster::RGB16: channels = 3; sampleBytes = 2; return true;
    case Raster::RGBA8: channels = 4; sampleBytes = 1; return true;
    case Raster::RGBA16: channels = 4; sampleBytes = 2; return true;
    default: return false;
  }
}

Raster::DataType IntegerType(int channels, int sampleBytes) {
  static const Raster::DataType eight[] = {Raster::R8, Raster::RG8, Raster::RGB8, Raster::RGBA8};
  static const Raster::DataType sixteen[] = {Raster::R16, Raster::RG16, Raster::RGB16, Raster::RGBA16};
  // Keeps the table lookup in range: 0 channels are treated as 1, and 7 as 4.
  const int at = std::clamp(channels, 1, 4) - 1;
  return sampleBytes == 2 ? sixteen[at] : eight[at];
}

Raster ConvertPixels(const Raster& source, Raster::DataType type) {
  // This comes before the layout test, so a raster of a type IntegerLayout does not know still
  // passes when no conversion is needed.
  if (source.GetDataType() == type) return source;
  int inChannels = 0, inBytes = 0, outChannels = 0, outBytes = 0;
  if (!IntegerLayout(source.GetDataType(), inChannels, inBytes) || !IntegerLayout(type, outChannels, outBytes) ||
      !source.Valid()) {
    return Raster();
  }
  const glm::ivec3 size = source.GetSize();
  Raster result = Raster::ConstructEmpty(type, size);
  if (!result.Valid()) return Raster();
  // Grey (with or without alpha) spreads over the colour channels; alpha is
  // the source's last channel when it has one (2 or 4).
  const bool inAlpha = inChannels == 2 || inChannels == 4;
  // Comes out as 1 or 3 for the four layouts, which the channel choice below relies on.
  const int inColours = inAlpha ? inChannels - 1 : inChannels;
  const std::uint32_t outMax = outBytes == 2 ? 65535u : 255u;
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const std::uint8_t* in = source.GetScanLinePtr(y, z);
      std::uint8_t* out = result.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        // Gives channel c of pixel x, already scaled to the output depth.
        const auto sample = [&](int c) -> std::uint32_t {
          const std::uint8_t* at = in + (static_cast<std::size_t>(x) * inChannels + c) * inBytes;
          std::uint32_t value = at[0];
          if (inBytes == 2) {
            std::uint16_t wide;
            // Copied bytewise because a scan line pointer is not known to be aligned for 16-bit
            // access.
            std::memcpy(&wide, at, 2);
            value = wide;
          }
          if (inBytes == outBytes) return value;
          // Multiplying by 257 maps 255 to 65535 exactly, where a shift by 8 would stop at 65280.
          // Narrowing undoes it: 128 widens to 32896, and 32896 >> 8 is 128 again.
          return outBytes == 2 ? value * 257u : value >> 8;
        };
        const bool outAlpha = outChannels == 2 || outChannels == 4;
        const int outColours = outAlpha ? outChannels - 1 : outChannels;
        for (int c = 0; c < outChannels; ++c) {
          std::uint32_t value;
          if (outAlpha && c == outChannels - 1) {
            // outMax is already in the output depth, so it does not go through sample.
            value = inAlpha ? sample(inChannels - 1) : outMax;
          } else if (outColours == 1 && inColours == 3) {
            // Colour to grey keeps the first channel alone and does not mix the three.
            value = sample(0);
          } else {
            // For a grey source the minimum is 0, so each colour channel reads the grey: the RG8
            // pixel (40, 200) becomes (40, 40, 40, 200) in RGBA8.
            value = sample(std::min(c, inColours - 1));
          }
          std::uint8_t* at = out + (static_cast<std::size_t>(x) * outChannels + c) * outBytes;
          if (outBytes == 2) {
            const std::uint16_t wide = static_cast<std::uint16_t>(value);
            std::memcpy(at, &wide, 2);
          } else {
            at[0] = static_cast<std::uint8_t>(value);
          }
        }
      }
    }
  }
  return result;
}

}  // namespace SurfaceImport

// Has to run before a reader writes its first index, since it allocates the index array. The
// counts are checked while still 64 bits wide; a refusal leaves the members untouched.
bool SurfaceMesh::BeginImport(std::uint64_t vertexCount, std::uint64_t indexCount) {
  constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (vertexCount > limit || indexCount > limit) {
    SurfaceImport::Refuse(m_name, "it holds " + std::to_string(vertexCount) + " vertices and " +
                                      std::to_string(indexCount) + " indices, more than a surface can hold");
    return false;
  }
  m_vertexCount = static_cast<std::int32_t>(vertexCount);
  // Both arrays are dropped first, so indices of an earlier import cannot remain beside the new
  // ones in the other width.
  m_indices16.reset();
  m_indices32.reset();
  // The width follows the number of vertices, which bounds the index values, and not the number of
  // indices.
  if (m_vertexCount > k_lastShortIndexVertexCount) {
    AllocateIndices32(static_cast<std::int32_t>(indexCount));
  } else {
    AllocateIndices16(static_cast<std::int32_t>(indexCount));
  }
  return true;
}

// Hands the reader's arrays to FinishImport, then releases the vertex and index arrays whether or
// not storing succeeded. A reader must not use them after this call.
bool SurfaceMesh::EndImport(ProjectIO::DBAccessor& database, const VF::Path& meshesFolder,
                            const std::vector<float>& positions, const std::vector<std::uint8_t>& colours,
                            const std::vector<float>& uvs, const std::vector<std::uint8_t>& layers) {
  const bool stored = FinishImport(database, meshesFolder, positions, colours, uvs, layers);
  m_vertices.reset();
  m_indices32.reset();
  m_indices16.reset();
  return stored;
}

namespace {

std::string FileNameOf(const std::string& path) {
  // Both separators are accepted on every platform. A path ending in one gives an empty name.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of the file name, lower-cased, without trailing blanks.
std::string TextureExtension(const std::string& path) {
  const std::string name = FileNameOf(path);
  // Searched in the file name only, so a dot in a folder name, as in "maps.v2/wood", is not taken
  // for the start of an extension.
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return std::string();
  std::string extension = name.substr(dot);
  while (!extension.empty() && (extension.back() == ' ' || extension.back() == '\t')) extension.pop_back();
  // std::tolower is undefined for negative values, hence the unsigned char parameter. "WOOD.JPG "
  // ends up as ".jpg".
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

// Builds one raster with a slice per entry of files, in their order. The first image decoded sets
// the pixel type, and the largest width and height set the slice size. Returns false when no
// texture was stored.
bool SurfaceMesh::CombineTextureImages(const std::vector<std::string>& files, ProjectIO::DBAccessor& database,
                                       const VF::Path& meshesFolder) {
  // ImportOBJ passes an empty list when each of its materials names a file that does not exist.
  if (files.empty()) {
    Print(0, "Image files not found, aborting");
    return false;
  }
  // Every image is read once, whole; an entry that gives no pixels (a
  // placeholder, or a file its reader could not decode, which the reader
  // has logged) stays an empty layer.
  std::vector<Raster> images(files.size());
  int width = 1;
  int height = 1;
  // Index of the first image that gave pixels; -1 while there is none.
  int reference = -1;
  for (std::size_t j = 0; j < files.size(); ++j) {
    const std::string& path = files[j];
    // Skipped before the extension test, which would otherwise refuse the whole texture because of
    // a placeholder.
    if (path.empty()) continue;
    const std::string extension = TextureExtension(path);
    std::unique_ptr<IReader> reader;
    if (extension == ".png") {
      auto png = std::make_unique<PNGReader>();
      png->OpenFiles({path});
      reader = std::move(png);
    } else if (extension == ".jpg" || extension == ".jpeg") {
      auto jpeg = std::make_unique<JPEGReader>();
      jpeg->OpenFiles({path});
      reader = std::move(jpeg);
    } else {
      // One file of another kind gives up the whole texture, whereas a PNG or JPEG that yields no
      // pixels only leaves its layer empty.
      Print(1, "The material texture of the surface \"%s\" is not stored: %s is not a PNG or JPEG file.",
            m_name.c_str(), path.c_str());
      return false;
    }
    const glm::ivec3 size = reader->GetSize();
    if (size.x <= 0 || size.y <= 0) continue;
    Print(0, "Image file %s decoded", FileNameOf(path).c_str());
    Raster image = reader->ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0);
    if (!image.Valid() || image.GetSize() != glm::ivec3(size.x, size.y, 1)) continue;
    if (reference < 0) reference = static_cast<int>(j);
    // Width and height grow independently: images of 300 x 200 and 100 x 500 give slices of 300 x
    // 500.
    width = std::max(width, size.x);
    height = std::max(height, size.y);
    images[j] = std::move(image);
  }
  if (reference < 0) {
    Print(0, "Image files not found, aborting");
    return false;
  }
  // A single image is stored with its own size and type, without the rounding or resizing below.
  if (files.size() == 1) return SaveMaterialTexture(images[0], database, meshesFolder);

  const Raster::DataType type = images[static_cast<std::size_t>(reference)].GetDataType();
  // Rounds up to a multiple of four: 301 becomes 304, and 300 stays.
  const int width4 = (width + 3) / 4 * 4;
  const glm::ivec3 size(width4, height, static_cast<int>(files.size()));
  // Multiplied in 64 bits and checked before the raster is allocated. Eight layers of 16384 x
  // 16384 texels at four bytes need 8589934592 bytes, which a 32-bit product would wrap to 0.
  const std::uint64_t bytes = static_cast<std::uint64_t>(width4) * static_cast<std::uint64_t>(height) *
                              files.size() * Raster::GetBytesPerVoxel(type);
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    Print(2, "The material texture of the surface \"%s\" is not stored: %d x %d x %zu texels are too many.",
          m_name.c_str(), width4, height, files.size());
    return false;
  }
  Raster combined = Raster::ConstructEmpty(type, size);
  for (std::size_t j = 0; j < files.size(); ++j) {
    // The slice of an entry without pixels is not written, but keeps its place so that later
    // entries stay at their own index.
    if (!images[j].Valid()) continue;
    // An image of other channels or depth than the reference is converted
    // first: a layer is never read with another image's pixel size.
    const Raster layer = SurfaceImport::ConvertPixels(images[j], type);
    // ConvertPixels gives an empty raster for a type it cannot convert; that slice is passed over
    // as well.
    if (!layer.Valid()) continue;
    combined.PlaceResized(layer, glm::ivec3(0, 0, static_cast<int>(j)), glm::ivec3(width4, height, 1));
  }
  Print(0, "material texture images combined");
  return SaveMaterialTexture(combined, database, meshesFolder);
}
