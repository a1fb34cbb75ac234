/*
 * Loads one NIfTI image whole and cuts planes out of the copy held in memory. OpenFile runs
 * ReadNIFTI, which checks the header, lets niftilib load the voxels, moves them into m_data and
 * sets the sizes, sample format and shift that the plane reads rely on. Failure travels through
 * dataType: a load that fails or a refused sample type leaves it at FLOAT, and OpenFile turns that
 * into false. ReadBlock passes whole planes on to ReadImagePlane, which checks the range and has
 * m_data convert the samples row by row.
 */
#include "foundation/voxels/readers/nifti/niftireader.h"

#include <memory>
#include <stdexcept>

// Debian builds niftilib with zlib; znzlib's handle layout depends on it.
#define HAVE_ZLIB 1
#include <nifti/nifti2_io.h>

#include "foundation/voxels/readers/nifti/niftiheadercheck.h"
#include "foundation/voxels/readers/planes/planeseriescheck.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\niftireader";

// An error line is also this thread's noted reason for the failure.
#define NIFTI_READER_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// nifti_image_free releases the header, its file names and any voxel array still attached. The
// owner therefore covers every way out of ReadNIFTI, the exception included.
struct ImageDeleter {
  void operator()(nifti_image* image) const { nifti_image_free(image); }
};
using ImagePtr = std::unique_ptr<nifti_image, ImageDeleter>;

// dim[i] of an axis the image has; a missing axis or a non-positive size is 1.
std::int64_t AxisSize(const nifti_image& image, int axis) {
  // dim[0] holds the number of axes. For a two-dimensional image axis 3 answers 1, so a flat image
  // becomes a volume of depth 1.
  if (axis > image.dim[0]) return 1;
  return image.dim[axis] > 0 ? image.dim[axis] : 1;
}

// Only a missing axis is replaced, by 1.0; the spacing of an axis the image has is passed on as
// stored.
double AxisSpacing(const nifti_image& image, int axis) {
  if (axis > image.dim[0]) return 1.0;
  return image.pixdim[axis];
}

// What niftilib made of a header that passed our own check must agree with
// it: the voxel count it will allocate is the one the file was checked for.
std::string CheckImage(const nifti_image& image) {
  if (image.nbyper <= 0 || image.nvox <= 0) {
    return "the image has no voxel bytes";
  }
  // A 64 x 64 x 30 image with 2 time points must give 245760 voxels here. ReadImagePlane computes
  // its offsets from these same sizes, so a different nvox would put planes in the wrong place.
  std::int64_t voxels = 1;
  for (int axis = 1; axis <= image.dim[0]; ++axis) voxels *= AxisSize(image, axis);
  if (voxels != image.nvox) {
    return "the voxel count does not match the dimensions";
  }
  // nifti_image_load opens iname and starts reading at iname_offset, so both must be usable before
  // it is called.
  if (image.iname == nullptr || image.iname_offset < 0) {
    return "the image file is unknown";
  }
  return std::string();
}

}  // namespace

NIFTIReader::~NIFTIReader() = default;

ProjectIO::Channels NIFTIReader::GetChannelsCount() const {
  return static_cast<ProjectIO::Channels>(m_channels > 4 ? 4 : m_channels);
}

bool NIFTIReader::OpenFile(const std::string& path) {
  ReadNIFTI(path);
  if (dataType == ProjectIO::HALF_FLOAT || dataType == ProjectIO::FLOAT) {
    // A file that could not be loaded has noted its own reason already.
    ReaderRefusal::Note("NIfTI file " + path + ": floating-point samples are not yet supported");
    NotificationMessage("Data type is not yet supported.");
    return false;
  }
  return true;
}

// dataType is not reset here. Both callers set it to FLOAT afterwards, the value OpenFile takes as
// a failure.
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
  // niftilib reads it or allocates the voxel array it describes.
  std::string problem = NIFTIHeaderCheck::Problem(path);
  // The 0 asks niftilib for the header alone, so CheckImage can still refuse the image before the
  // voxel array is allocated. Each later step runs only while problem is empty, which keeps the
  // first reason as the one logged.
  ImagePtr image(problem.empty() ? nifti_image_read(path.c_str(), 0) : nullptr);
  if (problem.empty()) problem = image ? CheckImage(*image) : std::string("not a NIfTI or ANALYZE header");
  if (problem.empty() && (nifti_image_load(image.get()) != 0 || image->data == nullptr)) {
    problem = "the voxel data cannot be read";
  }
  std::uint64_t byteCount = 0;
  if (problem.empty()) {
    const std::int64_t volume = nifti_get_volsize(image.get());
    byteCount = volume > 0 ? static_cast<std::uint64_t>(volume) : 0;
    const std::size_t elementSize = NIFTIVoxelView::ElementSizeOf(image->datatype);
    // A size of 0 means the view has no rules for the type. Such a type passes here and is dealt
    // with below, by the exception or, for code 0, by the default case of the switch.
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
  // The array now belongs to voxels. Without this line the image's deleter would free it a second
  // time.
  image->data = nullptr;
  m_data.Assign(image->datatype, image->scl_slope, image->scl_inter, std::move(voxels),
                static_cast<std::size_t>(byteCount));

  voxelSize = glm::vec3(static_cast<float>(AxisSpacing(*image, 1)), static_cast<float>(AxisSpacing(*image, 2)),
                        static_cast<float>(AxisSpacing(*image, 3)));
  switch (image->xyz_units) {
    case NIFTI_UNITS_METER:
      unit = "m";
      break;
    case NIFTI_UNITS_MM:
      unit = "mm";
      break;
    case NIFTI_UNITS_MICRON:
      // The escape ends before the m, which is no hexadecimal digit: the text is the single byte
      // B5, the Latin-1 micro sign, followed by m.
      unit = "\xB5m";
      break;
    default:
      unit.clear();
      break;
  }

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
    // Floating-point, complex and 64-bit types arrive here, as does code 0. The voxels are dropped
    // at once, but the sizes below are still filled in, unlike after a failed load.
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
  frameCount = image->dim[0] >= 4 ? static_cast<std::int32_t>(AxisSize(*image, 4)) : 1;

  // One shift for the whole image, every time point included, so that one
  // value means one sample everywhere in the project.
  m_data.SetShift(m_data.LowestSignedValue());
  if (m_data.Shift() < 0) {
    // Negated as unsigned: scaling can take the lowest value to the end of
    // the 64-bit range.
    Print(0, "NIfTI image %s: signed samples are shifted by %llu into the unsigned range", path.c_str(),
          0ULL - static_cast<unsigned long long>(m_data.Shift()));
  }
}

// A signed type is reported as such even when nothing was shifted: an int16 image without negative
// values answers (0, 1, 16, 0).
glm::vec4 NIFTIReader::GetDCMBiasAndScale() {
  switch (m_data.TypeCode()) {
    case DT_INT8:
    case DT_INT16:
    case DT_INT32:
      return glm::vec4(0.0f, 1.0f, static_cast<float>(bitsPerSample), static_cast<float>(m_data.Shift()));
    default:
      return glm::vec4(0.0f);
  }
}

Raster NIFTIReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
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
  // A negative raster type marks a combination of sample type and channel count that has no
  // raster, so there is nothing to allocate.
  if (static_cast<int>(rasterType) < 0) {
    return Raster();
  }
  Raster plane = Raster::ConstructEmpty(rasterType, glm::ivec3(width, height, 1));
  if (!plane.Valid() || (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 32)) {
    return plane;
  }
  const std::size_t planeElements = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // Planes of one frame lie together, and frames follow each other. With width 4, height 3 and
  // depth 5, plane 1 of frame 2 starts at 12 * 5 * 2 + 12 * 1 = 132.
  const std::size_t first = planeElements * static_cast<std::size_t>(depth) * static_cast<std::size_t>(frame) +
                            planeElements * static_cast<std::size_t>(z);
  // CopyElements does not check its range, so the whole plane must be known to lie inside the
  // array before the first row is copied.
  if (first + planeElements > m_data.ElementCount()) {
    NIFTI_READER_LOG(2, "NIfTI plane %d of frame %d lies past the loaded voxels\n", z, frame);
    return Raster();
  }
  // The destination is asked for row by row, so the raster's rows need not follow each other
  // without gaps.
  for (int y = 0; y < height; ++y) {
    m_data.CopyElements(first + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                        static_cast<std::size_t>(width), bitsPerSample, m_channels, plane.GetScanLinePtr(y, 0));
  }
  return plane;
}

// OpenFile's answer is not passed on: after a failed load the provider holds a reader of size 0. A
// sample type without rules leaves as the exception from ReadNIFTI, before any provider exists.
DataProvider OpenNIFTI(std::string path) {
  auto reader = std::make_shared<NIFTIReader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}
