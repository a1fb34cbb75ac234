// What HDF5Reader reads beside the voxels: channel names, histograms, spot
// sets and filament graphs.
#include <algorithm>
#include <vector>

#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "foundation/voxels/readers/hdf5/hdf5readertext.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tcf/tcfhdf5.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\hdf5readerscene";

// As a macro it lets __LINE__ expand to the line of the logging call; a function would report its
// own line each time.
#define IMS_SCENE_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

constexpr hsize_t k_histogramBins = 256;

// Rows of a 2-D data set with `columns` columns read as `memoryType`
// elements of `elementBytes`; false when it is not such a table or cannot
// be read. A table whose size its stored bytes cannot plausibly hold (even
// at the best compression) is refused before anything is allocated.
template <typename T>
bool ReadTable(hid_t parent, const char* name, hsize_t columns, hid_t memoryType, std::vector<T>& values,
               std::string& problem) {
  values.clear();
  if (!TCFHDF5::Exists(parent, name)) {
    problem = std::string("no \"") + name + "\"";
    return false;
  }
  const hid_t dataSet = H5Dopen2(parent, name, H5P_DEFAULT);
  if (dataSet < 0) {
    problem = std::string("\"") + name + "\" is not a data set";
    return false;
  }
  const hid_t space = H5Dget_space(dataSet);
  hsize_t dims[2] = {0, 0};
  bool ok = false;
  // The rank has to be 2 before the sizes are fetched: `dims` has room for two values, and the
  // library writes one for each dimension.
  if (space < 0 || H5Sget_simple_extent_ndims(space) != 2 || H5Sget_simple_extent_dims(space, dims, nullptr) != 2 ||
      dims[1] != columns) {
    problem = std::string("\"") + name + "\" is not a table of " + std::to_string(columns) + " columns";
  } else {
    // This is the size on disk after compression, so it can be far below the size of the values
    // once read.
    const hsize_t stored = H5Dget_storage_size(dataSet);
    const hsize_t wanted = dims[0] * columns * sizeof(T);
    // The first test caps the table at 2^40 bytes and also covers a product in `wanted` that
    // wrapped around. The second allows 1100 bytes for each stored byte plus 4096: with nothing
    // stored, a table of four floats a row passes up to 256 rows (4096 / 16) and is refused at
    // 257.
    if (dims[0] > (hsize_t{1} << 40) / (columns * sizeof(T)) || wanted > stored * 1100 + 4096) {
      problem = std::string("\"") + name + "\" claims " + std::to_string(dims[0]) + " rows, more than its " +
                std::to_string(stored) + " stored bytes hold";
    } else {
      values.resize(static_cast<std::size_t>(dims[0] * columns));
      // A table of no rows counts as read and leaves `values` empty, so callers see success with
      // nothing to loop over.
      if (values.empty() || H5Dread(dataSet, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0) {
        ok = true;
      } else {
        problem = std::string("\"") + name + "\" cannot be read: " + TCFHDF5::LastError();
        values.clear();
      }
    }
  }
  if (space >= 0) H5Sclose(space);
  H5Dclose(dataSet);
  return ok;
}

}  // namespace

// Gives one label per entry of ChannelsToRead(), in that order, whether or not a name was found,
// so positions in the two lists match.
std::vector<std::string> HDF5Reader::GetChannelNames() {
  std::vector<std::string> names;
  const auto lock = TCFHDF5::ReadLock();
  TCFHDF5::Quiet quiet;
  for (const int channel : ChannelsToRead()) {
    const ImarisText::Group group(m_infoGroup, "Channel " + std::to_string(channel));
    std::string name;
    std::string problem;
    // A missing group or attribute is no failure here: Read returns true with an empty text. The
    // message is logged just for a name that exists but cannot be taken.
    if (!ImarisText::Read(group.id, "Name", name, problem)) {
      IMS_SCENE_LOG(1, "The name of channel %d of %s is left empty: %s\n", channel, m_path.c_str(), problem.c_str());
      name.clear();
    }
    // Groups in the file count from 0 and labels from 1: the group "Channel 0" named "Red" becomes
    // "Channel 1: Red", and without a name "Channel 1: ".
    names.push_back("Channel " + std::to_string(channel + 1) + ": " + name);
  }
  return names;
}

// Finds the highest occupied histogram bin over all time points and channels at full resolution
// and scales it so that bin 255 gives 1.0 and bin 51 gives 0.2. Histograms that are missing or
// unreadable are passed over; if none counts, the result is 0.
float HDF5Reader::GetDataRangeUsage() {
  const auto lock = TCFHDF5::ReadLock();
  TCFHDF5::Quiet quiet;
  int highest = 0;
  for (int t = 0; t < m_frameCount; ++t) {
    const ImarisText::Group timePoint(m_dataSetGroup, "ResolutionLevel 0/TimePoint " + std::to_string(t));
    if (timePoint.id < 0) continue;
    for (int c = 0; c < m_channelCount; ++c) {
      const std::string path = "Channel " + std::to_string(c) + "/Histogram";
      if (!TCFHDF5::Exists(timePoint.id, ("Channel " + std::to_string(c)).c_str()) ||
          !TCFHDF5::Exists(timePoint.id, path.c_str())) {
        continue;
      }
      const hid_t dataSet = H5Dopen2(timePoint.id, path.c_str(), H5P_DEFAULT);
      if (dataSet < 0) continue;
      const hid_t space = H5Dget_space(dataSet);
      hsize_t bins = 0;
      if (space >= 0 && H5Sget_simple_extent_ndims(space) == 1 && H5Sget_simple_extent_dims(space, &bins, nullptr) == 1) {
        // Only the first 256 bins mean an 8-bit value.
        bins = std::min(bins, k_histogramBins);
        std::vector<std::int32_t> counts(static_cast<std::size_t>(bins), 0);
        const hsize_t start = 0;
        const hid_t memorySpace = bins > 0 ? H5Screate_simple(1, &bins, nullptr) : -1;
        // The file selection starts at bin 0 and is as long as the memory extent; the two must
        // hold the same number of elements or the read fails.
        if (memorySpace >= 0 && H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &bins, nullptr) >= 0 &&
            H5Dread(dataSet, H5T_NATIVE_INT32, memorySpace, space, H5P_DEFAULT, counts.data()) >= 0) {
          // Scans down from the top and stops at the highest bin found so far, since lower ones
          // cannot change the result. With `highest` at 200, just bins 255 to 201 are looked at.
          for (int bin = static_cast<int>(bins) - 1; bin > highest; --bin) {
            if (counts[static_cast<std::size_t>(bin)] > 0) {
              highest = bin;
              break;
            }
          }
        } else {
          IMS_SCENE_LOG(1, "The histogram of time point %d, channel %d of %s cannot be read: %s\n", t, c,
                        m_path.c_str(), TCFHDF5::LastError().c_str());
        }
        if (memorySpace >= 0) H5Sclose(memorySpace);
      }
      if (space >= 0) H5Sclose(space);
      H5Dclose(dataSet);
    }
  }
  return static_cast<float>(highest) * (1.0f / 255.0f);
}

// Returns one list of positions per readable spot set. A skipped set leaves no empty place, so an
// index in the result can be lower than the set's number in the file; a set with no rows does give
// an empty list.
std::vector<std::vector<glm::vec3>> HDF5Reader::GetCounts() {
  std::vector<std::vector<glm::vec3>> lists;
  const auto lock = TCFHDF5::ReadLock();
  TCFHDF5::Quiet quiet;
  const ImarisText::Group content(m_fileId, "Scene/Content");
  for (int n = 0;; ++n) {
    const ImarisText::Group set(content.id, "Points" + std::to_string(n));
    // Sets are numbered without gaps, so the first number that does not open ends the search.
    if (set.id < 0) break;
    std::vector<float> rows;
    std::string problem;
    if (!ReadTable(set.id, "CoordsXYZR", 4, H5T_NATIVE_FLOAT, rows, problem)) {
      IMS_SCENE_LOG(1, "Spot set %d of %s is skipped: %s\n", n, m_path.c_str(), problem.c_str());
      continue;
    }
    std::vector<glm::vec3>& points = lists.emplace_back();
    points.reserve(rows.size() / 4);
    for (std::size_t i = 0; i + 3 < rows.size(); i += 4) {
      // Positions are shifted by the reader's offset; the fourth column is read but not passed on.
      points.emplace_back(rows[i] + m_offset.x, rows[i + 1] + m_offset.y, rows[i + 2] + m_offset.z);
    }
  }
  return lists;
}

// Merges all filament sets into one graph. Each set numbers its vertices from 0, so `firstId`
// shifts them: after a set of 100 vertices, the next set's segment (0, 1) becomes the edge (100,
// 101).
SWCP::Graph HDF5Reader::GetSWCGraph() {
  SWCP::Graph graph;
  const auto lock = TCFHDF5::ReadLock();
  TCFHDF5::Quiet quiet;
  const ImarisText::Group content(m_fileId, "Scene/Content");
  if (content.id < 0) return graph;
  std::int64_t firstId = 0;
  for (int n = 0;; ++n) {
    const ImarisText::Group set(content.id, "Filaments" + std::to_string(n));
    if (set.id < 0) break;
    const ImarisText::Group graphs(set.id, "Graphs");
    // A set without graphs adds no vertices, so `firstId` stays as it is and the next set carries
    // on from there.
    if (graphs.id < 0) continue;
    std::vector<float> vertices;
    std::vector<std::int64_t> segments;
    std::string problem;
    if (!ReadTable(graphs.id, "Vertices", 5, H5T_NATIVE_FLOAT, vertices, problem)) {
      IMS_SCENE_LOG(1, "The vertices of filament set %d of %s are skipped: %s\n", n, m_path.c_str(), problem.c_str());
    }
    // The two tables are read independently: when this one fails, the set's vertices are still
    // added, without edges.
    if (!ReadTable(graphs.id, "Segments", 2, H5T_NATIVE_INT64, segments, problem)) {
      IMS_SCENE_LOG(1, "The segments of filament set %d of %s are skipped: %s\n", n, m_path.c_str(), problem.c_str());
    }
    const std::int64_t rows = static_cast<std::int64_t>(vertices.size() / 5);
    for (std::int64_t i = 0; i < rows; ++i) {
      const float* v = &vertices[static_cast<std::size_t>(i) * 5];
      // The offset applies to the three coordinates; the fourth value goes in unshifted and the
      // fifth is not used.
      graph.vertices.emplace_back(firstId + i, 0, static_cast<double>(v[0] + m_offset.x),
                                  static_cast<double>(v[1] + m_offset.y), static_cast<double>(v[2] + m_offset.z), v[3]);
    }
    for (std::size_t i = 0; i + 1 < segments.size(); i += 2) {
      graph.edges.emplace_back(segments[i] + firstId, segments[i + 1] + firstId);
    }
    // Advances by the vertices actually added, and only after the edges have used the old value.
    firstId += rows;
  }
  return graph;
}
