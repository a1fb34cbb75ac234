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
#include "foundation/voxels/readers/hdf5/hdf5structurecheck.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tcf/tcfhdf5.h"
#include "vfframework/classicnumbers.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\hdf5reader";

// A macro and not a function, so that __LINE__ is the line of the refusal being logged.
#define IMS_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// Upper bound of the probing loop in Inspect: levels 0 to 7 are counted, further ones are ignored.
constexpr int k_maxLevels = 8;

// The prefix carries its own trailing blank: "Channel " and 3 give "Channel 3".
std::string Numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

// The whole text as one whole decimal number within the int range: digits
// only, no blank, sign, exponent or trailing character.
bool ParseWholeNumber(const std::string& text, int& value) {
  // Parsed wider than int so that 2147483648 is seen as too large instead of wrapping; value is
  // written only on success.
  long long parsed = 0;
  if (text.empty() || text[0] == '-' || !VF::ClassicWholeNumber(text.c_str(), parsed) ||
      parsed > std::numeric_limits<int>::max()) {
    return false;
  }
  value = static_cast<int>(parsed);
  return true;
}

// The whole text as one finite decimal real (an optional sign, digits with
// an optional point and exponent); no blank, hexadecimal, infinity or NaN.
bool ParseDecimalReal(const std::string& text, float& value) {
  // strtof by itself would accept leading blanks, "inf", "nan" and "0x10"; this character filter
  // keeps them out.
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtof sets errno on a range error but never clears it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  const float parsed = std::strtof(begin, &end);
  // The end test catches text made of permitted characters that is not one number: "1.5-2" stops
  // after "1.5". A value such as "1e50" is out of float range and is refused too.
  if (end != begin + text.size() || errno == ERANGE || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The first whitespace-delimited word of the text, or "".
std::string FirstWord(const std::string& text) {
  std::istringstream stream(text);
  std::string word;
  stream >> word;
  return word;
}

}  // namespace

HDF5Reader::HDF5Reader() = default;

HDF5Reader::~HDF5Reader() { Forget(); }

// Closes whatever is open and marks it closed, so it may be called repeatedly and on a half-opened
// reader. OpenFile relies on this before opening and after a refusal; Inspect's own lock is
// already released by then.
void HDF5Reader::Forget() {
  const auto lock = TCFHDF5::ReadLock();
  TCFHDF5::Quiet quiet;
  // Groups go before the file: by default HDF5 keeps a file open underneath while objects in it
  // still have open identifiers.
  if (m_dataSetGroup >= 0) H5Gclose(m_dataSetGroup);
  if (m_infoGroup >= 0) H5Gclose(m_infoGroup);
  if (m_fileId >= 0) H5Fclose(m_fileId);
  m_dataSetGroup = m_infoGroup = m_fileId = -1;
}

// Capped at 4, the widest layout reported here: a file with 7 channels reports 4, while
// m_channelCount keeps 7.
ProjectIO::Channels HDF5Reader::GetChannelsCount() const {
  return static_cast<ProjectIO::Channels>(m_channelCount < 4 ? m_channelCount : 4);
}

// The reported count follows the list's length, so {2, 0} gives two channels. Call it after
// OpenFile, since Inspect counts the file's channels afresh and overwrites the number set here.
void HDF5Reader::SetIncludedChannels(const std::vector<int>& channels) {
  m_includedChannels = channels;
  m_channelCount = static_cast<std::int32_t>(channels.size());
}

// Does not report failure to the caller: a refusal is logged and leaves a reader of size 0 with no
// levels, frames or channels.
void HDF5Reader::OpenFile(std::string path) {
  // Asked once per process, on the first open; a failed query counts as not thread-safe.
  static const bool threadSafe = [] {
    hbool_t safe = 0;
    return H5is_library_threadsafe(&safe) >= 0 && safe != 0;
  }();
  VXASSERT(threadSafe, "The HDF5 library is not a thread-safe build: Imaris reads are serialised");

  Forget();
  m_path = path;
  std::string problem;
  // The library meets the file in this process only once a child has
  // walked it unharmed.
  const std::string native = VF::FileSystem::GetNativePathString(VF::Path(path));
  if (!HDF5StructureCheck::Check(native, problem) || !Inspect(native, problem)) {
    IMS_LOG(2, "Cannot read the Imaris file %s: %s\n", path.c_str(), problem.c_str());
    Forget();
    // Inspect fills these members as it goes, so a refusal halfway may leave some of them set; all
    // are put back to empty together.
    m_size = glm::ivec3(0);
    m_sizeReal = glm::vec3(0.0f);
    m_voxelSize = glm::vec3(0.0f);
    m_offset = glm::vec3(0.0f);
    m_levelCount = 0;
    m_frameCount = 0;
    m_channelCount = 0;
  }
}

// Fills the reader's description in dependency order and stops at the first problem, whose text
// goes to the caller. Identifiers opened before a refusal stay in the members, and OpenFile closes
// them through Forget.
bool HDF5Reader::Inspect(const std::string& native, std::string& problem) {
  const auto lock = TCFHDF5::ReadLock();
  TCFHDF5::Quiet quiet;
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
  // Levels must be numbered without a gap: with 0, 1 and 3 present the count is 2.
  while (m_levelCount < k_maxLevels && TCFHDF5::Exists(m_dataSetGroup, Numbered("ResolutionLevel ", m_levelCount).c_str())) {
    ++m_levelCount;
  }
  if (m_levelCount == 0) {
    problem = "it has no \"ResolutionLevel 0\" in \"DataSet\"";
    return false;
  }
  if (!ReadDataType(problem)) return false;

  {
    // The block closes this group's scope before the image attributes are read.
    const ImarisText::Group timeInfo(m_infoGroup, "TimeInfo");
    std::string text;
    if (!ImarisText::Read(timeInfo.id, "FileTimePoints", text, problem)) return false;
    // An absent count leaves no time point; a count that is not a whole
    // number would leave time points out unseen.
    m_frameCount = 0;
    if (!text.empty() && !ParseWholeNumber(text, m_frameCount)) {
      problem = "its time point count \"FileTimePoints\" of \"DataSetInfo/TimeInfo\" is " + Quoted(text) +
                ", not a whole decimal number";
      return false;
    }
  }
  if (!ReadImageAttributes(problem)) return false;

  m_channelCount = 0;
  // Channels are counted in the first time point of the full resolution level, again up to the
  // first missing number, and that count is applied to all time points.
  const ImarisText::Group timePoint(m_dataSetGroup, "ResolutionLevel 0/TimePoint 0");
  while (TCFHDF5::Exists(timePoint.id, Numbered("Channel ", m_channelCount).c_str())) ++m_channelCount;
  // Has to come last, because it compares the file with the size, time point count and channel
  // count found above.
  return CheckLevelZeroHoldsTheSize(problem);
}

// Refuses a file if a full-resolution data set is smaller than the declared size. Time points and
// channels that are absent are skipped, not refused; only data sets that exist are measured.
bool HDF5Reader::CheckLevelZeroHoldsTheSize(std::string& problem) {
  // Zeros in place of voxels that the file never held would pass for data.
  // A larger data set is what the format writes, padded to its chunks.
  for (int t = 0; t < m_frameCount; ++t) {
    const std::string timePoint = "ResolutionLevel 0/TimePoint " + std::to_string(t);
    if (!TCFHDF5::Exists(m_dataSetGroup, timePoint.c_str())) continue;
    for (int c = 0; c < m_channelCount; ++c) {
      const std::string channel = timePoint + "/Channel " + std::to_string(c);
      const std::string path = channel + "/Data";
      if (!TCFHDF5::Exists(m_dataSetGroup, channel.c_str()) || !TCFHDF5::Exists(m_dataSetGroup, path.c_str())) continue;
      const hid_t dataSet = H5Dopen2(m_dataSetGroup, path.c_str(), H5P_DEFAULT);
      const hid_t space = dataSet >= 0 ? H5Dget_space(dataSet) : -1;
      hsize_t dims[3] = {0, 0, 0};
      // The rank is tested before the dimensions are fetched, since HDF5 writes one entry per
      // dimension and dims has room for three. A failed open also ends as false here.
      const bool threeD = space >= 0 && H5Sget_simple_extent_ndims(space) == 3 &&
                          H5Sget_simple_extent_dims(space, dims, nullptr) == 3;
      // Both identifiers are closed before any of the returns below, so a refusal leaks neither.
      if (space >= 0) H5Sclose(space);
      if (dataSet >= 0) H5Dclose(dataSet);
      const std::string name = "\"DataSet/" + path + "\"";
      if (!threeD) {
        problem = "its data set " + name + " is not a three-dimensional data set";
        return false;
      }
      // HDF5 lists the slowest dimension first, so dims is z, y, x. For a size of 500 x 400 x 30,
      // dims of 32, 512, 512 pass, while 16, 512, 512 are refused for too few slices.
      // ReadImageAttributes has ensured sizes of at least 1, so the casts to unsigned cannot wrap.
      if (dims[2] < static_cast<hsize_t>(m_size.x) || dims[1] < static_cast<hsize_t>(m_size.y) ||
          dims[0] < static_cast<hsize_t>(m_size.z)) {
        problem = "its data set " + name + " holds " + std::to_string(dims[2]) + " x " + std::to_string(dims[1]) +
                  " x " + std::to_string(dims[0]) + " voxels, fewer than the " + std::to_string(m_size.x) + " x " +
                  std::to_string(m_size.y) + " x " + std::to_string(m_size.z) +
                  " that \"X\", \"Y\", \"Z\" of \"DataSetInfo/Image\" give";
        return false;
      }
    }
  }
  return true;
}

// Takes the sample type of the whole file from its first data set, by class and byte size alone: a
// 2-byte integer gives UINT16.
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
  // Each query depends on the identifier before it; a failed step yields a neutral value and is
  // refused once the identifiers are closed.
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
      // Narrowed to 8 bits, every larger value would read as 255.
      problem = "its voxels are integers of " + std::to_string(size) +
                " bytes; only integers of 1, 2 or 4 bytes are supported";
      return false;
    }
  } else {
    VXASSERT(false, "Data type is not supported");
    problem = "its voxels are neither integers nor floats";
    return false;
  }
  return true;
}

// Reads size, extents and unit, and derives voxel size and offset from them. Sizes come first
// because the voxel size divides by them.
bool HDF5Reader::ReadImageAttributes(std::string& problem) {
  const ImarisText::Group image(m_infoGroup, "Image");
  std::string texts[3];
  const char* const sizeNames[3] = {"X", "Y", "Z"};
  for (int a = 0; a < 3; ++a) {
    if (!ImarisText::Read(image.id, sizeNames[a], texts[a], problem)) return false;
    int value = 0;
    // Unlike an extent, a size may not be absent: empty text fails the parse and refuses the file.
    if (!ParseWholeNumber(texts[a], value)) {
      problem = std::string("its size \"") + sizeNames[a] + "\" of \"DataSetInfo/Image\" is " + Quoted(texts[a]) +
                ", not a whole decimal number of voxels within range";
      return false;
    }
    // Zero parses as a whole number, but would later be a divisor.
    if (value < 1) {
      problem = std::string("its size \"") + sizeNames[a] + "\" of \"DataSetInfo/Image\" is " +
                std::to_string(value) + ", not a positive number of voxels";
      return false;
    }
    m_size[a] = value;
    m_sizeReal[a] = static_cast<float>(value);
  }

  // Ordered so that entry a and entry 3 + a are the minimum and maximum of the same axis.
  const char* const extentNames[6] = {"ExtMin0", "ExtMin1", "ExtMin2", "ExtMax0", "ExtMax1", "ExtMax2"};
  float extents[6] = {};
  std::string extentTexts[6];
  for (int i = 0; i < 6; ++i) {
    std::string& text = extentTexts[i];
    if (!ImarisText::Read(image.id, extentNames[i], text, problem)) return false;
    // An absent extent reads as 0, as it always has.
    if (!text.empty() && !ParseDecimalReal(text, extents[i])) {
      problem = std::string("its extent \"") + extentNames[i] + "\" of \"DataSetInfo/Image\" is " + Quoted(text) +
                ", not a finite decimal number";
      return false;
    }
  }
  for (int a = 0; a < 3; ++a) {
    // Extents from 0 to 100 over 500 voxels give 0.2 per voxel. Two finite extents can still fail,
    // by being equal, reversed, or so far apart that their difference overflows. An axis with an
    // absent extent is exempt from the test.
    const float voxel = (extents[3 + a] - extents[a]) / m_sizeReal[a];
    if (!extentTexts[a].empty() && !extentTexts[3 + a].empty() && !(std::isfinite(voxel) && voxel > 0.0f)) {
      problem = std::string("its extent from \"") + extentNames[a] + "\" " + Quoted(extentTexts[a]) + " to \"" +
                extentNames[3 + a] + "\" " + Quoted(extentTexts[3 + a]) + " of \"DataSetInfo/Image\" gives no finite positive voxel size";
      return false;
    }
  }
  std::string unit;
  if (!ImarisText::Read(image.id, "Unit", unit, problem)) return false;
  m_unit = FirstWord(unit);
  // The escape ends at "m", which is not a hexadecimal digit, so the unit becomes two bytes; code
  // comparing units must expect that single byte 0xB5.
  if (m_unit == "um") m_unit = "\xB5m";

  for (int a = 0; a < 3; ++a) {
    // The offset is the negated minimum: a minimum of -12.5 gives 12.5. An axis with both extents
    // absent gets offset 0 and voxel size 0.
    m_offset[a] = -extents[a];
    m_voxelSize[a] = (extents[3 + a] - extents[a]) / m_sizeReal[a];
  }
  return true;
}

// Returns a provider even when the file was refused; its reader then has size 0, which is how a
// caller can tell.
DataProvider OpenHDF5(std::string path) {
  auto reader = std::make_shared<HDF5Reader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}
