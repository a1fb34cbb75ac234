#include "foundation/voxels/readers/nd2/nd2reader.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include <json/reader.h>

#include "misc/classicjson.h"
#include "misc/logging.h"
#include "platform/nd2library.h"
#include "vfframework/vfassert.h"

namespace {

// Parses a text the library handed out and gives it back to the library.
// A text that is no JSON yields a null value, whose members all read as
// missing.
Json::Value TakeLibraryText(LIMSTR text) {
  Json::Value value;
  if (text == nullptr) return value;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  std::istringstream stream{std::string(text)};
  std::string errors;
  if (!ClassicJson::ParseStream(builder, stream, &value, &errors)) value = Json::Value();
  Lim_FileFreeString(text);
  return value;
}

// A number that fits an int, else nothing: library texts are input, and
// jsoncpp's own conversions throw on a string or an out-of-range value.
bool ToInt(const Json::Value& value, int& result) {
  if (!value.isDouble()) return false;
  const double number = value.asDouble();
  if (!(number >= 0.0 && number <= static_cast<double>(INT_MAX))) return false;
  result = static_cast<int>(number);
  return true;
}

// "axesCalibration" of the first channel's "volume", when it holds three
// numbers.
bool CalibratedVoxelSize(const Json::Value& metadata, glm::vec3& voxelSize) {
  if (!metadata.isObject() || !metadata.isMember("channels")) return false;
  const Json::Value& channels = metadata["channels"];
  if (!channels.isArray() || channels.empty() || !channels[0].isObject() || !channels[0].isMember("volume")) {
    return false;
  }
  const Json::Value& volume = channels[0]["volume"];
  if (!volume.isObject() || !volume.isMember("axesCalibration")) return false;
  const Json::Value& axes = volume["axesCalibration"];
  if (!axes.isArray() || axes.size() < 3) return false;
  glm::vec3 size;
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    if (!axes[i].isDouble()) return false;
    size[static_cast<int>(i)] = axes[i].asFloat();
  }
  voxelSize = size;
  return true;
}

// Gives a prepared picture back to the library on every way out of a read.
class PictureGuard {
 public:
  explicit PictureGuard(LIMPICTURE& picture) : m_picture(picture) {}
  ~PictureGuard() { Lim_DestroyPicture(&m_picture); }
  PictureGuard(const PictureGuard&) = delete;
  PictureGuard& operator=(const PictureGuard&) = delete;

 private:
  LIMPICTURE& m_picture;
};

}  // namespace

Nd2Reader::~Nd2Reader() { CloseFile(); }

void Nd2Reader::CloseFile() {
  if (m_file != nullptr) Lim_FileClose(m_file);
  m_file = nullptr;
}

void Nd2Reader::OpenFile(const std::string& path) {
  CloseFile();
  // A reopened reader describes the new file only: what the previous file
  // set (its frames, loop order, calibration) would otherwise stay behind
  // when the new file does not set it, and would pick the wrong images.
  m_attributes = Json::Value();
  m_metadata = Json::Value();
  m_voxelSize = glm::vec3(1.0f, 1.0f, 1.0f);
  m_size = glm::ivec3(0, 0, 0);
  m_frameCount = 1;
  m_timeBeforeZ = true;

  m_file = Lim_FileOpenForReadUtf8(path.c_str());
  if (m_file == nullptr) return;

  m_attributes = TakeLibraryText(Lim_FileGetAttributes(m_file));
  m_size = glm::ivec3(Attribute("widthPx"), Attribute("heightPx"), 1);

  m_metadata = TakeLibraryText(Lim_FileGetMetadata(m_file));
  CalibratedVoxelSize(m_metadata, m_voxelSize);

  ReadLoops();
}

void Nd2Reader::ReadLoops() {
  const LIMSIZE loops = Lim_FileGetCoordSize(m_file);
  bool zStackMet = false;
  for (LIMSIZE i = 0; i < loops && i <= UINT_MAX; ++i) {
    char name[128] = {};
    const LIMUINT loopSize = Lim_FileGetCoordInfo(m_file, static_cast<LIMUINT>(i), name, sizeof(name));
    const int count = loopSize > static_cast<LIMUINT>(INT_MAX) ? INT_MAX : static_cast<int>(loopSize);
    if (std::strcmp(name, "TimeLoop") == 0) {
      m_frameCount = count;
      m_timeBeforeZ = !zStackMet;
    } else if (std::strcmp(name, "ZStackLoop") == 0) {
      m_size.z = count;
      zStackMet = true;
    }
  }
}

long long Nd2Reader::SequenceIndex(int z, int frame) const {
  if (m_timeBeforeZ) return static_cast<long long>(frame) * m_size.z + z;
  return static_cast<long long>(z) * m_frameCount + frame;
}

int Nd2Reader::Attribute(const char* name) const {
  int value = 0;
  if (m_attributes.isObject() && m_attributes.isMember(name)) ToInt(m_attributes[name], value);
  return value;
}

ProjectIO::DataType Nd2Reader::GetDataType() const {
  switch (Attribute("bitsPerComponentInMemory")) {
    case 8:
      return ProjectIO::UINT8;
    case 16:
      return ProjectIO::UINT16;
    case 32:
      return ProjectIO::FLOAT;
    default:
      return ProjectIO::UINT16;
  }
}

ProjectIO::Channels Nd2Reader::GetChannelsCount() const {
  switch (Attribute("componentCount")) {
    case 2:
      return ProjectIO::TwoChannels;
    case 3:
      return ProjectIO::ThreeChannels;
    case 4:
      return ProjectIO::FourChannels;
    default:
      return ProjectIO::SingleChannel;
  }
}

Raster Nd2Reader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_file == nullptr) return Raster();
  const glm::ivec3 end = position + size;
  const bool inside = position.x >= 0 && position.y >= 0 && position.z >= 0 && size.x > 0 && size.y > 0 &&
                      size.z > 0 && end.x <= m_size.x && end.y <= m_size.y && end.z <= m_size.z && frame >= 0 &&
                      frame < m_frameCount;
  if (!inside) {
    VXASSERT(false, "ND2 read of (%d, %d, %d) size (%d, %d, %d) frame %d outside the volume (%d, %d, %d) of %d frames",
             position.x, position.y, position.z, size.x, size.y, size.z, frame, m_size.x, m_size.y, m_size.z,
             m_frameCount);
    return Raster();
  }

  Raster result =
      Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(GetDataType(), GetChannelsCount()), size);
  if (!result.Valid()) return Raster();

  LIMPICTURE picture{};
  Lim_InitPicture(&picture, static_cast<LIMUINT>(Attribute("widthPx")), static_cast<LIMUINT>(Attribute("heightPx")),
                  static_cast<LIMUINT>(Attribute("bitsPerComponentInMemory")),
                  static_cast<LIMUINT>(Attribute("componentCount")));
  PictureGuard guard(picture);

  const std::size_t voxelBytes = result.GetBytesPerVoxel();
  const std::size_t stride = (static_cast<std::size_t>(m_size.x) * voxelBytes + 3) & ~static_cast<std::size_t>(3);
  const std::size_t rowBytes = static_cast<std::size_t>(size.x) * voxelBytes;
  const std::size_t rows = static_cast<std::size_t>(m_size.y);
  const std::size_t imageBytes = stride <= SIZE_MAX / rows ? stride * rows : SIZE_MAX;
  for (int z = position.z; z < end.z; ++z) {
    const long long sequenceIndex = SequenceIndex(z, frame);
    if (sequenceIndex < 0 || sequenceIndex > static_cast<long long>(UINT_MAX) ||
        Lim_FileGetImageData(m_file, static_cast<LIMUINT>(sequenceIndex), &picture) != k_limOk) {
      Print(2, "ND2 image %lld (plane %d of frame %d) cannot be read", sequenceIndex, z, frame);
      return Raster();
    }
    // Rows are taken at the stride of the delivered sample type; a picture
    // that the library made smaller (another bit depth) is not read past.
    if (picture.pImageData == nullptr || picture.uiSize < imageBytes || imageBytes == SIZE_MAX) {
      Print(2, "ND2 image %lld holds %zu bytes, fewer than %d rows of %zu", sequenceIndex,
            static_cast<std::size_t>(picture.uiSize), m_size.y, stride);
      return Raster();
    }
    const auto* image = static_cast<const std::uint8_t*>(picture.pImageData);
    for (int y = position.y; y < end.y; ++y) {
      const std::uint8_t* source =
          image + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(position.x) * voxelBytes;
      std::memcpy(result.GetScanLinePtr(y - position.y, z - position.z), source, rowBytes);
    }
  }
  return result;
}
