#include "foundation/voxels/readers/planes/bmpreader.h"

#include <algorithm>
#include <memory>

#include "foundation/voxels/readers/planes/bmpimage.h"
#include "foundation/voxels/readers/planes/planeseriescheck.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\bmpreader";

// An error line is also this thread's noted reason for the failure.
#define BMP_READER_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// Width and height from the file's header, without decoding the pixels;
// empty when the header cannot be read.
PlaneSeries::Signature HeaderSignature(const std::string& path) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (!BMPImage::ReadHeaderSize(path, width, height)) return {};
  return {width, height};
}

}  // namespace

BMPReader::~BMPReader() = default;

void BMPReader::OpenFiles(const std::vector<std::string>& paths) {
  m_files = paths;
  try {
    if (m_files.empty()) {
      throw BMPImage::Error("no file given");
    }
    BMPImage image;
    image.ReadFromFile(m_files.front());
    m_channels = 1;
    width = image.Width();
    height = image.Height();
    depth = static_cast<std::int32_t>(m_files.size());

    // A negative resolution says nothing usable, like a missing one: taken
    // as unknown rather than turned into a negative voxel size.
    const std::int32_t perMetreX = image.HorizontalPixelsPerMetre();
    const std::int32_t perMetreY = image.VerticalPixelsPerMetre();
    double x = 1.0;
    double y = 1.0;
    if (perMetreX > 0 && perMetreY > 0) {
      x = 1.0 / perMetreX;
      y = 1.0 / perMetreY;
      const double smallest = std::min(x, y);
      if (smallest < 1e-6) {
        x *= 1e9;
        y *= 1e9;
        unit = "nm";
      } else if (smallest < 0.001) {
        x *= 1e6;
        y *= 1e6;
        unit = "\xB5m";
      } else if (smallest < 1.0) {
        x *= 1000.0;
        y *= 1000.0;
        unit = "mm";
      }
    }
    voxelSize = glm::vec3(static_cast<float>(x), static_cast<float>(y), 1.0f);
  } catch (const BMPImage::Error& error) {
    // The decoder's text names the file and what is wrong with it: that is
    // the reason a host shows, not the general line logged next.
    ReaderRefusal::Note(error.what());
    BMP_READER_LOG(2, "Failed to Read BMP\n");
    Print(0, "%s\n", error.what());
    width = 0;
    height = 0;
    depth = 0;
    m_channels = 0;
  }
}

Raster BMPReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int /*frame*/) {
  if (PlaneSeries::IsWholePlane(position, size, width, height)) {
    return ReadImagePlane(position.z);
  }
  VXASSERT(false, "Reading arbitrary block from bmp not supported");
  return Raster();
}

Raster BMPReader::ReadImagePlane(int z) const {
  if (m_files.empty() || width <= 0 || height <= 0) {
    return Raster();
  }
  const std::size_t index = PlaneSeries::WrappedIndex(z, m_files.size());
  try {
    BMPImage image;
    image.ReadFromFile(m_files[index]);
    // A plane of another size would be cropped or padded into the volume:
    // rows lost or invented without a word.
    const auto differences = [](std::int64_t fromWidth, std::int64_t fromHeight, std::int64_t toWidth,
                                std::int64_t toHeight) {
      return PlaneSeries::Mismatch({{"width", fromWidth, toWidth}, {"height", fromHeight, toHeight}});
    };
    const std::string mismatch = differences(width, height, image.Width(), image.Height());
    if (!mismatch.empty()) {
      const PlaneSeries::Signature first{width, height};
      const PlaneSeries::Signature other{image.Width(), image.Height()};
      if (PlaneSeries::FirstIsTheOddOne(m_files, first, other, HeaderSignature)) {
        // The planes are sized from the first file, so no plane can be read;
        // the file to look at is the first one.
        BMP_READER_LOG(2, "BMP file %s, the first of the series, does not match most of its other files: %s",
                       m_files.front().c_str(), differences(image.Width(), image.Height(), width, height).c_str());
        return Raster();
      }
      BMP_READER_LOG(2, "BMP file %s does not match the first file of the series: %s", m_files[index].c_str(),
                     mismatch.c_str());
      return Raster();
    }
    Raster plane = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel),
        glm::ivec3(width, height, 1));
    if (!plane.Valid()) {
      return Raster();
    }
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = plane.GetScanLinePtr(y, 0);
      for (int x = 0; x < width; ++x) {
        const BMPImage::Pixel pixel = image.GetPixel(x, y);
        row[x] = static_cast<std::uint8_t>((pixel.red + pixel.green + pixel.blue) / 3);
      }
    }
    return plane;
  } catch (const BMPImage::Error& error) {
    // No message here (a caller may try planes it does not need), but the
    // reason stays at hand for one that reports the failure, with the file
    // named where the decoder's text does not name it.
    const std::string text = error.what();
    const std::string& path = m_files[index];
    ReaderRefusal::Note(text.compare(0, path.size(), path) == 0 ? text : path + ": " + text);
    return Raster();
  }
}

DataProvider OpenBMPs(std::vector<std::string> paths) {
  auto reader = std::make_shared<BMPReader>();
  reader->OpenFiles(paths);
  return DataProvider(reader);
}
