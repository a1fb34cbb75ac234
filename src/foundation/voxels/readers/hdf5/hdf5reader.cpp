// Opening of HDF5Reader: the description of the file from its "DataSet" and
// "DataSetInfo" groups.
#include "foundation/voxels/readers/hdf5/hdf5reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

#include "foundation/voxels/readers/hdf5/hdf5readertext.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tcf/tcfhdf5.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\hdf5reader";

#define IMS_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

constexpr int k_maxLevels = 8;

std::string Numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

// The whole text as one decimal int, as std::stoi reads a leading number;
// false for a text that does not start with one or one outside the range.
bool ParseLeadingInt(const std::string& text, int& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(begin, &end, 10);
  if (end == begin || errno == ERANGE || parsed < std::numeric_limits<int>::min() ||
      parsed > std::numeric_limits<int>::max()) {
    return false;
  }
  value = static_cast<int>(parsed);
  return true;
}

template <typename T>
T Extract(const std::string& text) {
  std::istringstream stream(text);
  T value{};
  stream >> value;
  return stream.fail() ? T{} : value;
}

}  // namespace

HDF5Reader::HDF5Reader() = default;

HDF5Reader::~HDF5Reader() { Forget(); }

void HDF5Reader::Forget() {
  const auto lock = TCFHDF5::ReadLock();
  if (m_dataSetGroup >= 0) H5Gclose(m_dataSetGroup);
  if (m_infoGroup >= 0) H5Gclose(m_infoGroup);
  if (m_fileId >= 0) H5Fclose(m_fileId);
  m_dataSetGroup = m_infoGroup = m_fileId = -1;
}

ProjectIO::Channels HDF5Reader::GetChannelsCount() const {
  return static_cast<ProjectIO::Channels>(m_channelCount < 4 ? m_channelCount : 4);
}

void HDF5Reader::SetIncludedChannels(const std::vector<int>& channels) {
  m_includedChannels = channels;
  m_channelCount = static_cast<std::int32_t>(channels.size());
}

void HDF5Reader::OpenFile(std::string path) {
  static const bool threadSafe = [] {
    hbool_t safe = 0;
    return H5is_library_threadsafe(&safe) >= 0 && safe != 0;
  }();
  VXASSERT(threadSafe, "The HDF5 library is not a thread-safe build: Imaris reads are serialised");

  Forget();
  m_path = path;
  std::string problem;
  if (!Inspect(path, problem)) {
    IMS_LOG(2, "Cannot read the Imaris file %s: %s\n", path.c_str(), problem.c_str());
    Forget();
    m_size = glm::ivec3(0);
    m_sizeReal = glm::vec3(0.0f);
    m_voxelSize = glm::vec3(0.0f);
    m_offset = glm::vec3(0.0f);
    m_levelCount = 0;
    m_frameCount = 0;
    m_channelCount = 0;
  }
}

bool HDF5Reader::Inspect(const std::string& path, std::string& problem) {
  const auto lock = TCFHDF5::ReadLock();
  TCFHDF5::Quiet quiet;
  const std::string native = VF::FileSystem::GetNativePathString(VF::Path(path));
  m_fileId = H5Fis_hdf5(native.c_str()) > 0 ? H5Fopen(native.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT)
                                                                 : -1;
  if (m_fileId < 0) {
    VXASSERT(-1 != m_fileId, "Can not open file!");
    problem = "the file does not exist or is not an HDF5 file";
    return false;
  }
  m_dataSetGroup = TCFHDF5::Exists(m_fileId, "DataSet") ? H5Gopen2(m_fileId, "DataSet", H5P_DEFAULT) : -1;
  m_infoGroup = TCFHDF5::Exists(m_fileId, "DataSetInfo") ? H5Gopen2(m_fileId, "DataSetInfo", H5P_DEFAULT) : -1;
  if (m_dataSetGroup < 0) {
    problem = "it has no \"DataSet\" group";
    return false;
  }
  if (m_infoGroup < 0) {
    problem = "it has no \"DataSetInfo\" group";
    return false;
  }

  m_levelCount = 0;
  while (m_levelCount < k_maxLevels && TCFHDF5::Exists(m_dataSetGroup, Numbered("ResolutionLevel ", m_levelCount).c_str())) {
    ++m_levelCount;
  }
  if (m_levelCount == 0) {
    problem = "it has no \"ResolutionLevel 0\" in \"DataSet\"";
    return false;
  }
  if (!ReadDataType(problem)) return false;

  {
    const ImarisText::Group timeInfo(m_infoGroup, "TimeInfo");
    std::string text;
    if (!ImarisText::Read(timeInfo.id, "FileTimePoints", text, problem)) return false;
    m_frameCount = Extract<int>(text);
  }
  if (!ReadImageAttributes(problem)) return false;

  m_channelCount = 0;
  const ImarisText::Group timePoint(m_dataSetGroup, "ResolutionLevel 0/TimePoint 0");
  while (TCFHDF5::Exists(timePoint.id, Numbered("Channel ", m_channelCount).c_str())) ++m_channelCount;
  return true;
}

bool HDF5Reader::ReadDataType(std::string& problem) {
  const char* const first = "ResolutionLevel 0/TimePoint 0/Channel 0/Data";
  if (!TCFHDF5::Exists(m_dataSetGroup, "ResolutionLevel 0/TimePoint 0") ||
      !TCFHDF5::Exists(m_dataSetGroup, "ResolutionLevel 0/TimePoint 0/Channel 0") ||
      !TCFHDF5::Exists(m_dataSetGroup, first)) {
    // No channel at all: the channel count becomes 0 and blocks read empty.
    m_dataType = ProjectIO::UINT8;
    return true;
  }
  const hid_t dataSet = H5Dopen2(m_dataSetGroup, first, H5P_DEFAULT);
  const hid_t type = dataSet >= 0 ? H5Dget_type(dataSet) : -1;
  const H5T_class_t kind = type >= 0 ? H5Tget_class(type) : H5T_NO_CLASS;
  const std::size_t size = type >= 0 ? H5Tget_size(type) : 0;
  if (type >= 0) H5Tclose(type);
  if (dataSet >= 0) H5Dclose(dataSet);
  if (dataSet < 0 || type < 0) {
    problem = std::string("its first data set \"DataSet/") + first + "\" cannot be opened: " + TCFHDF5::LastError();
    return false;
  }
  if (kind == H5T_FLOAT) {
    VXASSERT(size == 4, "Only 32b floats supported");
    if (size != 4) {
      problem = "its voxels are floats of " + std::to_string(size) + " bytes; only 32-bit floats are supported";
      return false;
    }
    m_dataType = ProjectIO::FLOAT;
  } else if (kind == H5T_INTEGER) {
    if (size == 1) {
      m_dataType = ProjectIO::UINT8;
    } else if (size == 2) {
      m_dataType = ProjectIO::UINT16;
    } else if (size == 4) {
      m_dataType = ProjectIO::UINT32;
    } else {
      VXASSERT(false, "Data type is not supported");
      m_dataType = ProjectIO::UINT8;
    }
  } else {
    VXASSERT(false, "Data type is not supported");
    problem = "its voxels are neither integers nor floats";
    return false;
  }
  return true;
}

bool HDF5Reader::ReadImageAttributes(std::string& problem) {
  const ImarisText::Group image(m_infoGroup, "Image");
  std::string texts[3];
  const char* const sizeNames[3] = {"X", "Y", "Z"};
  for (int a = 0; a < 3; ++a) {
    if (!ImarisText::Read(image.id, sizeNames[a], texts[a], problem)) return false;
    int value = 0;
    if (!ParseLeadingInt(texts[a], value)) {
      problem = std::string("its size \"") + sizeNames[a] + "\" of \"DataSetInfo/Image\" is \"" + texts[a] +
                "\", not a whole number of voxels within range";
      return false;
    }
    if (value < 1) {
      problem = std::string("its size \"") + sizeNames[a] + "\" of \"DataSetInfo/Image\" is " +
                std::to_string(value) + ", not a positive number of voxels";
      return false;
    }
    m_size[a] = value;
    m_sizeReal[a] = Extract<float>(texts[a]);
  }

  const char* const extentNames[6] = {"ExtMin0", "ExtMin1", "ExtMin2", "ExtMax0", "ExtMax1", "ExtMax2"};
  float extents[6] = {};
  for (int i = 0; i < 6; ++i) {
    std::string text;
    if (!ImarisText::Read(image.id, extentNames[i], text, problem)) return false;
    extents[i] = Extract<float>(text);
  }
  std::string unit;
  if (!ImarisText::Read(image.id, "Unit", unit, problem)) return false;
  m_unit = Extract<std::string>(unit);
  if (m_unit == "um") m_unit = "\xB5m";

  for (int a = 0; a < 3; ++a) {
    m_offset[a] = -extents[a];
    m_voxelSize[a] = (extents[3 + a] - extents[a]) / m_sizeReal[a];
  }
  return true;
}

DataProvider OpenHDF5(std::string path) {
  auto reader = std::make_shared<HDF5Reader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}
