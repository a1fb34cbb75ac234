/*
 * Opens a TCF file and collects the HDF5 handles and image description that block reads later use.
 * Open checks the file's structure, opens the groups, settles the image kind, reads the size,
 * frame and channel attributes, then opens the data sets and takes the sample type from the first
 * one. The order matters, since data sets are filtered and measured against the attributes read
 * before them. Handles go into members as soon as they exist, so the destructor can release them
 * however far opening came.
 */
#include "foundation/voxels/readers/tcf/tcfreader.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/voxels/readers/hdf5/hdf5structurecheck.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tcf/tcfhdf5.h"
#include "vfframework/vfassert.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\tcfreader";

#define TCF_READER_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// Six digits is the least width, not the most: 7 gives "000007" and 1234567 gives "1234567".
// Sixteen characters hold the longest int with its sign and ending zero.
std::string TimePointName(int index) {
  char name[16];
  std::snprintf(name, sizeof(name), "%06d", index);
  return name;
}

// The index i of a member named "%06d" of i, or -1.
int TimePointIndex(const std::string& name) {
  // Ten digits are enough for the largest int and cannot overflow the long long below.
  if (name.size() < 6 || name.size() > 10) return -1;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
  }
  const long long index = std::atoll(name.c_str());
  // Formatting the number again must give the same name. "0000007" parses to 7 but formats as
  // "000007", so it is refused and two members cannot claim one time point.
  if (index > 0x7FFFFFFF || TimePointName(static_cast<int>(index)) != name) return -1;
  return static_cast<int>(index);
}

// The index c of a member named "CH%d" of c, or -1.
int ChannelIndex(const std::string& name) {
  // "CH" and one to ten digits.
  if (name.size() < 3 || name.size() > 12 || name.compare(0, 2, "CH") != 0) return -1;
  const std::string digits = name.substr(2);
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
  }
  const long long index = std::atoll(digits.c_str());
  // The same round trip as for time points: "CH01" parses to 1, which prints as "1" and not "01",
  // so it is refused.
  if (index > 0x7FFFFFFF || std::to_string(index) != digits) return -1;
  return static_cast<int>(index);
}

// The members of a group, by name; the file's own links, so a count that a
// header claims cannot make the walk longer than what the file holds.
std::vector<std::string> MemberNames(hid_t group) {
  std::vector<std::string> names;
  // Links come in the order of their names, so "CH10" precedes "CH2". The maps filled from this
  // list sort by number again.
  H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, nullptr,
              [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
                static_cast<std::vector<std::string>*>(data)->push_back(name);
                return 0;
              },
              &names);
  return names;
}

// Resets the handle to -1, so closing it a second time does nothing.
void CloseGroup(std::int64_t& handle) {
  if (handle >= 0) H5Gclose(handle);
  handle = -1;
}

}  // namespace

// Closes from the inside out: data sets, their groups, then the file. The maps hold only handles
// that opened, so those need no check, while the group and file members may still be -1.
TCFReader::~TCFReader() {
  TCFHDF5::Quiet quiet;
  for (auto& [frame, dataSet] : m_riDataSets) H5Dclose(dataSet.handle);
  for (auto& [channel, points] : m_flDataSets) {
    for (auto& [frame, dataSet] : points) H5Dclose(dataSet.handle);
  }
  for (std::int64_t& group : m_flGroups) CloseGroup(group);
  CloseGroup(m_3d);
  CloseGroup(m_3dfl);
  CloseGroup(m_data);
  if (m_file >= 0) H5Fclose(m_file);
}

// Changes only the count that is reported. m_fileChannels keeps the file's own number, against
// which reads check the channels in the list.
void TCFReader::SetIncludedChannels(const std::vector<int>& channels) {
  m_includedChannels = channels;
  m_channelCount = static_cast<std::int32_t>(channels.size());
}

// A false result with an empty problem is the user's cancel, which is not logged as an error.
bool TCFReader::OpenFile(std::string path) {
  std::string problem;
  const bool opened = Open(path, problem);
  if (!opened && !problem.empty()) {
    TCF_READER_LOG(2, "Cannot open the TCF file %s: %s\n", path.c_str(), problem.c_str());
  }
  return opened;
}

// Expects a fresh reader, as handles from an earlier open are not closed here. On failure the
// handles opened so far stay in the members for the destructor.
bool TCFReader::Open(const std::string& path, std::string& problem) {
  m_path = path;
  // The library meets the file in this process only once a child has
  // walked it unharmed.
  if (!HDF5StructureCheck::Check(path, problem)) {
    NotificationMessage("TCF file %s: %s", path.c_str(), problem.c_str());
    return false;
  }
  TCFHDF5::Quiet quiet;
  // Paths reach HDF5 as the UTF-8 they are.
  // A strong close takes every object of the file with it, also those that
  // a damaged file left half open.
  const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
  if (access >= 0) H5Pset_fclose_degree(access, H5F_CLOSE_STRONG);
  m_file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, access >= 0 ? access : H5P_DEFAULT);
  // Any later call clears the library's error stack.
  const std::string reason = m_file < 0 ? TCFHDF5::LastError() : std::string();
  if (access >= 0) H5Pclose(access);
  if (m_file < 0) {
    NotificationMessage("Failed to open TCF file");
    problem = reason.empty() ? "HDF5 cannot open it" : "HDF5 cannot open it: " + reason;
    return false;
  }
  // Exists is false for a negative parent, so without "Data" the two lookups below leave their
  // handles at -1.
  if (TCFHDF5::Exists(m_file, "Data")) m_data = H5Gopen2(m_file, "Data", H5P_DEFAULT);
  if (TCFHDF5::Exists(m_data, "3D")) m_3d = H5Gopen2(m_data, "3D", H5P_DEFAULT);
  if (TCFHDF5::Exists(m_data, "3DFL")) m_3dfl = H5Gopen2(m_data, "3DFL", H5P_DEFAULT);
  if (m_3d < 0 && m_3dfl < 0) {
    NotificationMessage("This TCF file has no 3D data.");
    problem = "This TCF file has no 3D data.";
    return false;
  }
  if (m_3d >= 0 && m_3dfl >= 0) {
    // The answer is the position in the list: 0 cancels, 1 is "RI", 2 is "FL". Anything but 1 or 2
    // returns with no problem text.
    const int answer = Ask({"Cancel", "RI", "FL"}, "Which image type would you like to create a Voxmira project from?");
    if (answer != 1 && answer != 2) return false;
    m_kind = answer == 1 ? 1 : 0;
  } else {
    m_kind = m_3d >= 0 ? 1 : 0;
  }

  const bool fluorescence = m_kind == 0;
  // Has to come before the data sets are opened: they are filtered by m_frameCount and
  // m_fileChannels and compared with m_size.
  if (!ReadAttributes(fluorescence ? m_3dfl : m_3d, fluorescence, problem)) {
    NotificationMessage("TCF file %s: %s", path.c_str(), problem.c_str());
    return false;
  }
  const bool ok = fluorescence ? OpenChannels(problem) : OpenTimePoints(m_3d, "Data/3D", m_riDataSets, problem);
  bool anyDataSet = !m_riDataSets.empty();
  // A channel whose data sets all failed to open still has an entry, so the entries are looked
  // into rather than counted.
  for (const auto& [channel, points] : m_flDataSets) anyDataSet = anyDataSet || !points.empty();
  // ReadScalarType takes the first data set without a null check and relies on this test.
  if (ok && !anyDataSet) {
    NotificationMessage("This TCF file has no 3D data.");
    problem = "This TCF file has no 3D data.";
    return false;
  }
  if (!ok) {
    NotificationMessage("TCF file %s: %s", path.c_str(), problem.c_str());
    return false;
  }
  return ReadScalarType(problem);
}

// Absent attributes keep the values set here: size 0, resolution 1, one frame, one channel. A
// negative size or a count below 1 is refused.
bool TCFReader::ReadAttributes(std::int64_t group, bool fluorescence, std::string& problem) {
  std::int32_t sizes[3] = {0, 0, 0};
  const char* sizeNames[3] = {"SizeX", "SizeY", "SizeZ"};
  const char* resolutionNames[3] = {"ResolutionX", "ResolutionY", "ResolutionZ"};
  for (int axis = 0; axis < 3; ++axis) {
    if (!TCFHDF5::ReadScalar(group, sizeNames[axis], H5T_NATIVE_INT32, &sizes[axis], problem)) return false;
    if (sizes[axis] < 0) {
      problem = std::string("attribute \"") + sizeNames[axis] + "\" is " + std::to_string(sizes[axis]);
      return false;
    }
    float resolution = 1.0f;
    if (!TCFHDF5::ReadScalar(group, resolutionNames[axis], H5T_NATIVE_FLOAT, &resolution, problem)) return false;
    m_voxelSize[axis] = resolution;
  }
  m_size = glm::ivec3(sizes[0], sizes[1], sizes[2]);
  std::int32_t frames = 1;
  if (!TCFHDF5::ReadScalar(group, "DataCount", H5T_NATIVE_INT32, &frames, problem)) return false;
  if (frames < 1) {
    problem = "attribute \"DataCount\" is " + std::to_string(frames);
    return false;
  }
  m_frameCount = frames;
  std::int32_t channels = 1;
  // For "RI" the attribute is not looked at and the count stays 1.
  if (fluorescence && !TCFHDF5::ReadScalar(group, "Channels", H5T_NATIVE_INT32, &channels, problem)) return false;
  if (channels < 1) {
    problem = "attribute \"Channels\" is " + std::to_string(channels);
    return false;
  }
  m_channelCount = channels;
  m_fileChannels = channels;
  return true;
}

bool TCFReader::OpenTimePoints(std::int64_t group, const std::string& groupName, TimePoints& points,
                               std::string& problem) {
  for (const std::string& name : MemberNames(group)) {
    const int frame = TimePointIndex(name);
    // With a DataCount of 3, the names "000000" to "000002" are taken and other members are
    // skipped without a line.
    if (frame < 0 || frame >= m_frameCount) continue;
    const hid_t handle = H5Dopen2(group, name.c_str(), H5P_DEFAULT);
    if (handle < 0) {
      // The slot stays empty: reading that frame fails, the others do not.
      TCF_READER_LOG(1, "The TCF data set %s/%s cannot be opened: %s\n", groupName.c_str(), name.c_str(),
                     TCFHDF5::LastError().c_str());
      continue;
    }
    // Stored before the checks below, so a data set that is then refused is still closed by the
    // destructor.
    DataSet& dataSet = points[frame];
    dataSet.handle = handle;
    const hid_t space = H5Dget_space(handle);
    hsize_t dims[3] = {0, 0, 0};
    const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    // dims has room for three values, so it is filled only once the rank is known to be 3.
    if (rank == 3) H5Sget_simple_extent_dims(space, dims, nullptr);
    if (space >= 0) H5Sclose(space);
    if (rank != 3) {
      problem = "data set " + groupName + "/" + name + " has " + std::to_string(rank) + " dimensions, not 3";
      return false;
    }
    // Limits the extent to what an int holds. The size check below compares the unclamped dims.
    const auto clamp = [](hsize_t n) { return static_cast<int>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n); };
    // HDF5 lists the slowest axis first: dims of 50, 512, 1024 become an extent of x 1024, y 512,
    // z 50.
    dataSet.extent = glm::ivec3(clamp(dims[2]), clamp(dims[1]), clamp(dims[0]));
    // Zeros in place of voxels that the file never held would pass for data.
    if (dims[2] < static_cast<hsize_t>(m_size.x) || dims[1] < static_cast<hsize_t>(m_size.y) ||
        dims[0] < static_cast<hsize_t>(m_size.z)) {
      problem = "data set " + groupName + "/" + name + " holds " + std::to_string(dims[2]) + " x " +
                std::to_string(dims[1]) + " x " + std::to_string(dims[0]) + " voxels, fewer than the " +
                std::to_string(m_size.x) + " x " + std::to_string(m_size.y) + " x " + std::to_string(m_size.z) +
                " that SizeX, SizeY, SizeZ give";
      return false;
    }
  }
  return true;
}

// One group per channel. A group that does not open is logged and skipped, and reads of that
// channel then find no slot; a data set of the wrong shape fails the whole opening.
bool TCFReader::OpenChannels(std::string& problem) {
  for (const std::string& name : MemberNames(m_3dfl)) {
    const int channel = ChannelIndex(name);
    if (channel < 0 || channel >= m_fileChannels) continue;
    const hid_t group = H5Gopen2(m_3dfl, name.c_str(), H5P_DEFAULT);
    if (group < 0) {
      TCF_READER_LOG(1, "The TCF channel group Data/3DFL/%s cannot be opened: %s\n", name.c_str(),
                     TCFHDF5::LastError().c_str());
      continue;
    }
    // Recorded before its data sets are opened, so the group is released even when that fails.
    m_flGroups.push_back(group);
    if (!OpenTimePoints(group, "Data/3DFL/" + name, m_flDataSets[channel], problem)) return false;
  }
  return true;
}

bool TCFReader::ReadScalarType(std::string& problem) {
  // The first data set of the chosen kind: the lowest time point, of the
  // lowest channel that has one for "FL".
  const DataSet* first = nullptr;
  if (m_kind == 1) {
    first = &m_riDataSets.begin()->second;
  } else {
    for (const auto& [channel, points] : m_flDataSets) {
      if (!points.empty()) {
        first = &points.begin()->second;
        break;
      }
    }
  }
  // ReadScalar leaves -1 in place when the attribute is absent.
  std::int32_t scalarType = -1;
  if (!TCFHDF5::ReadScalar(first->handle, "ScalarType", H5T_NATIVE_INT32, &scalarType, problem)) {
    NotificationMessage("%s", problem.c_str());
    return false;
  }
  if (scalarType == 0) {
    m_dataType = ProjectIO::UINT16;
  } else if (scalarType == 1) {
    // A -1 may also be stored in the file. Only a truly absent attribute passes this test and
    // keeps the default FLOAT; a stored -1 is refused like other unknown values.
    m_dataType = ProjectIO::UINT8;
  } else if (scalarType != -1 || H5Aexists(first->handle, "ScalarType") > 0) {
    NotificationMessage("Unrecognized data type: %d", scalarType);
    problem = "Unrecognized data type: " + std::to_string(scalarType);
    return false;
  }
  return true;
}

// When opening fails the shared pointer is the reader's last owner, so returning closes whatever
// had been opened.
DataProvider OpenTCF(std::string path) {
  auto reader = std::make_shared<TCFReader>();
  if (!reader->OpenFile(path)) return DataProvider();
  return DataProvider(reader);
}
