/*
 * Loads a NIfTI or ANALYZE image through niftilib and hands out its slices as rasters. Opening
 * does all the file work: the header is checked against the size of the image file, the voxel
 * array is loaded and passed to m_data, and the size, type and unit fields are filled from the
 * header. Plane reads afterwards only copy from that memory, so they need a successful open first.
 * A failed load leaves all dimensions at zero, which makes every later plane request fail its
 * range check.
 */
#include "foundation/voxels/niftireader.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>

// Debian builds niftilib with zlib; znzlib's handle layout depends on it.
#define HAVE_ZLIB 1
#include <nifti/nifti2_io.h>

#include "foundation/voxels/planeseriescheck.h"
#include "foundation/voxels/readeropening.h"
#include "foundation/voxels/readerrefusal.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\niftireader";

// An error line is also this thread's noted reason for the failure.
#define NIFTI_READER_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// Deflate never inflates a byte to more than about 1032 bytes: a gzip file
// claiming more voxel bytes than this bound lies about its size.
constexpr std::uint64_t k_maxInflation = 1032;
constexpr std::uint64_t k_inflationSlack = 1 << 16;

// nifti_image_free also frees the voxel array while the image still points to it, which matters
// where ReadNIFTI hands that array on.
struct ImageDeleter {
  void operator()(nifti_image* image) const { nifti_image_free(image); }
};
using ImagePtr = std::unique_ptr<nifti_image, ImageDeleter>;

// dim[i] of an axis the image has; a missing axis or a non-positive size is 1.
std::int64_t AxisSize(const nifti_image& image, int axis) {
  // With dim = {2, 64, 32, ...}, axis 3 is 1 whatever its slot holds, so a flat image has one
  // plane.
  if (axis > image.dim[0]) return 1;
  return image.dim[axis] > 0 ? image.dim[axis] : 1;
}

double AxisSpacing(const nifti_image& image, int axis) {
  if (axis > image.dim[0]) return 1.0;
  return image.pixdim[axis];
}

// Dividing the maximum tests for overflow without causing it. The factors are taken by value, so
// product may be the same variable as one of them, as in CheckHeader's loop; on failure it is left
// unchanged.
bool MultiplyChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return false;
  product = a * b;
  return true;
}

// Goes by the two gzip signature bytes, not the file name. A file that cannot be opened or is
// shorter than two bytes counts as not compressed.
bool IsGzipFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char magic[2] = {0, 0};
  const bool read = std::fread(magic, 1, 2, file) == 2;
  std::fclose(file);
  return read && magic[0] == 0x1F && magic[1] == 0x8B;
}

// Why the header cannot be loaded safely, or empty when it can: the sizes
// must be sane and the voxel bytes niftilib would allocate must be bytes the
// image file can hold.
std::string CheckHeader(const nifti_image& image) {
  if (image.dim[0] < 1 || image.dim[0] > 7) {
    return "the dimension count " + std::to_string(image.dim[0]) + " is outside 1 to 7";
  }
  if (image.nbyper <= 0 || image.nvox <= 0) {
    return "the image has no voxel bytes";
  }
  std::uint64_t voxels = 1;
  for (int axis = 1; axis <= 7; ++axis) {
    if (!MultiplyChecked(voxels, static_cast<std::uint64_t>(AxisSize(image, axis)), voxels)) {
      return "the voxel count overflows";
    }
  }
  // These four sizes are later cast to 32-bit width, height, depth and frame count, so larger ones
  // must be refused here.
  for (int axis = 1; axis <= 4; ++axis) {
    if (AxisSize(image, axis) > std::numeric_limits<std::int32_t>::max()) {
      return "dimension " + std::to_string(axis) + " is too large";
    }
  }
  std::uint64_t bytes = 0;
  // Planes are addressed by the dimensions, so the array must hold at least their product: 64 x 64
  // x 30 needs 122880 voxels, and an nvox of 100000 is refused.
  if (!MultiplyChecked(static_cast<std::uint64_t>(image.nvox), static_cast<std::uint64_t>(image.nbyper), bytes) ||
      voxels > static_cast<std::uint64_t>(image.nvox)) {
    return "the voxel count does not match the dimensions";
  }
  if (image.iname == nullptr || image.iname_offset < 0) {
    return "the image file is unknown";
  }
  std::error_code error;
  const std::uint64_t fileSize = std::filesystem::file_size(image.iname, error);
  if (error) {
    return std::string("cannot find the image file ") + image.iname;
  }
  std::uint64_t available = 0;
  if (IsGzipFile(image.iname)) {
    // Upper bound for the unpacked size: a 1000-byte gzip file may hold at most 1000 * 1032 +
    // 65536 = 1097536 bytes. The first test makes the bound saturate instead of wrapping around.
    available = fileSize > (std::numeric_limits<std::uint64_t>::max() - k_inflationSlack) / k_maxInflation
                    ? std::numeric_limits<std::uint64_t>::max()
                    : fileSize * k_maxInflation + k_inflationSlack;
  } else {
    const auto offset = static_cast<std::uint64_t>(image.iname_offset);
    // In a plain file only the bytes after the offset count: 1000 bytes with offset 352 leave 648.
    // An offset past the end gives 0, as the unsigned subtraction would wrap.
    available = offset > fileSize ? 0 : fileSize - offset;
  }
  if (bytes > available) {
    return "the header claims " + std::to_string(bytes) + " voxel bytes, more than the image file holds";
  }
  return std::string();
}

}  // namespace

NIFTIReader::~NIFTIReader() = default;

ProjectIO::Channels NIFTIReader::GetChannelsCount() const {
  return static_cast<ProjectIO::Channels>(m_channels > 4 ? 4 : m_channels);
}

bool NIFTIReader::OpenFile(const std::string& path) {
  // ReadNIFTI reports a failed load by setting dataType to FLOAT, so the test below catches both
  // that and real floating-point images. An unsupported type leaves as an exception instead.
  ReadNIFTI(path);
  if (dataType == ProjectIO::HALF_FLOAT || dataType == ProjectIO::FLOAT) {
    // A file that could not be loaded has noted its own reason already.
    ReaderRefusal::Note("NIfTI file " + path + ": floating-point samples are not yet supported");
    NotificationMessage("Data type is not yet supported.");
    return false;
  }
  return true;
}

// Drops the voxels and zeroes the sizes, so nothing of an earlier image can be read after a
// failure. dataType is not touched; the callers set it.
void NIFTIReader::ForgetImage() {
  m_data.Clear();
  m_channels = 0;
  bitsPerSample = 0;
  frameCount = 0;
  width = 0;
  height = 0;
  depth = 0;
}

void NIFTIReader::ReadNIFTI(const std::string& path) {
  // The header first, so that its sizes are checked against the file before
  // niftilib allocates the voxel array they describe.
  ImagePtr image(nifti_image_read(path.c_str(), 0));
  std::string problem = image ? CheckHeader(*image) : std::string("not a NIfTI or ANALYZE header");
  // The order of the conditions matters: the voxels are loaded only once the header has passed.
  if (problem.empty() && (nifti_image_load(image.get()) != 0 || image->data == nullptr)) {
    problem = "the voxel data cannot be read";
  }
  std::uint64_t byteCount = 0;
  if (problem.empty()) {
    const std::int64_t volume = nifti_get_volsize(image.get());
    byteCount = volume > 0 ? static_cast<std::uint64_t>(volume) : 0;
    const std::size_t elementSize = NIFTIVoxelView::ElementSizeOf(image->datatype);
    // An element size of 0 skips this comparison and leaves the decision to the HasAccessors test
    // below.
    if (elementSize != 0 && elementSize != static_cast<std::size_t>(image->nbyper)) {
      problem = "the bytes per voxel do not match the data type";
    }
  }
  if (!problem.empty()) {
    NIFTI_READER_LOG(2, "Cannot load NIfTI image %s: %s\n", path.c_str(), problem.c_str());
    NotificationMessage("Could not open file at path provided: %s", path.c_str());
    ForgetImage();
    dataType = ProjectIO::FLOAT;
    return;
  }

  if (!NIFTIVoxelView::HasAccessors(image->datatype)) {
    const char* name = nifti_datatype_string(image->datatype);
    ForgetImage();
    dataType = ProjectIO::FLOAT;
    throw std::runtime_error(std::string("Unsupported data type (") + (name != nullptr ? name : "unknown") + ")");
  }

  NIFTIVoxelView::Buffer voxels(static_cast<std::uint8_t*>(image->data));
  // The buffer owns the array from here on. Without clearing the pointer, ImageDeleter would free
  // the same memory again on return.
  image->data = nullptr;
  m_data.Assign(image->datatype, image->scl_slope, image->scl_inter, std::move(voxels),
                static_cast<std::size_t>(byteCount));

  voxelSize = glm::vec3(static_cast<float>(AxisSpacing(*image, 1)), static_cast<float>(AxisSpacing(*image, 2)),
                        static_cast<float>(AxisSpacing(*image, 3)));
  // The spacing is not converted, only labelled. Any other unit code leaves the unit empty.
  switch (image->xyz_units) {
    case NIFTI_UNITS_METER:
      unit = "m";
      break;
    case NIFTI_UNITS_MM:
      unit = "mm";
      break;
    case NIFTI_UNITS_MICRON:
      unit = "\xB5m";
      break;
    default:
      unit.clear();
      break;
  }

  // Signed and unsigned integers of one width share a project type. bitsPerSample is per channel:
  // an RGB24 voxel is three samples of 8 bits.
  switch (image->datatype) {
    case DT_UINT8:
    case DT_INT8:
      dataType = ProjectIO::UINT8;
      bitsPerSample = 8;
      m_channels = 1;
      break;
    case DT_RGB24:
      dataType = ProjectIO::UINT8;
      bitsPerSample = 8;
      m_channels = 3;
      break;
    case DT_RGBA32:
      dataType = ProjectIO::UINT8;
      bitsPerSample = 8;
      m_channels = 4;
      break;
    case DT_INT16:
    case DT_UINT16:
      dataType = ProjectIO::UINT16;
      bitsPerSample = 16;
      m_channels = 1;
      break;
    case DT_INT32:
    case DT_UINT32:
      dataType = ProjectIO::UINT32;
      bitsPerSample = 32;
      m_channels = 1;
      break;
    default:
      // Refused: nothing will ever be read from the voxels.
      dataType = ProjectIO::FLOAT;
      bitsPerSample = 0;
      m_channels = image->datatype == DT_UNKNOWN ? 0 : 1;
      m_data.Clear();
      break;
  }

  width = static_cast<std::int32_t>(AxisSize(*image, 1));
  height = static_cast<std::int32_t>(AxisSize(*image, 2));
  depth = static_cast<std::int32_t>(AxisSize(*image, 3));
  // Axes 5 to 7 are not addressed: of an image that uses them, only the first frameCount volumes
  // can be read.
  frameCount = image->dim[0] >= 4 ? static_cast<std::int32_t>(AxisSize(*image, 4)) : 1;
}

Raster NIFTIReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  // Only a full slice can be served; any other block asserts and yields an empty raster.
  if (PlaneSeries::IsWholePlane(position, size, width, height)) {
    return ReadImagePlane(position.z, frame);
  }
  VXASSERT(false, "Reading arbitrary block from nifti not supported");
  return Raster();
}

Raster NIFTIReader::ReadImagePlane(int z, int frame) const {
  if (z < 0 || z >= depth || frame < 0 || frame >= frameCount) {
    NIFTI_READER_LOG(2, "NIfTI plane %d of frame %d is outside the image (%d planes, %d frames)\n", z, frame,
                     static_cast<int>(depth), static_cast<int>(frameCount));
    return Raster();
  }
  const Raster::DataType rasterType = ProjectIO::DataTypeAndChannelToRasterType(dataType, GetChannelsCount());
  if (static_cast<int>(rasterType) < 0) {
    return Raster();
  }
  Raster plane = Raster::ConstructEmpty(rasterType, glm::ivec3(width, height, 1));
  // With another sample width, such as the 0 set for refused types, the raster is returned without
  // any voxels copied into it.
  if (!plane.Valid() || (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 32)) {
    return plane;
  }
  const std::size_t planeElements = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Voxels are stored x fastest, then y, z and frame. For 64 x 64 x 30, plane 2 of frame 1 starts
  // at 4096 * 30 + 4096 * 2 = 131072.
  const std::size_t first = planeElements * static_cast<std::size_t>(depth) * static_cast<std::size_t>(frame) +
                            planeElements * static_cast<std::size_t>(z);
  if (first + planeElements > m_data.ElementCount()) {
    NIFTI_READER_LOG(2, "NIfTI plane %d of frame %d lies past the loaded voxels\n", z, frame);
    return Raster();
  }
  // Copied row by row because raster rows can be padded, while the source rows follow each other
  // directly.
  for (int y = 0; y < height; ++y) {
    m_data.CopyElements(first + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                        static_cast<std::size_t>(width), bitsPerSample, m_channels, plane.GetScanLinePtr(y, 0));
  }
  return plane;
}

DataProvider OpenNIFTI(std::string path) {
  auto reader = std::make_shared<NIFTIReader>();
  // An exception for an unsupported type passes through to the caller; other failures return a
  // provider whose reader has dataType FLOAT.
  reader->OpenFile(path);
  return DataProvider(reader);
}
