/*
 * Computes voxel sources from coordinates, converts them into projects in a temporary folder and
 * has a Python script judge the volume files against a raw dump of the same source. Both readers
 * serve boxes through the row walk of ShapedReader, and their Dump methods use the same sample
 * functions as their reads, so the script and the driver see one source. Convert has to come
 * before OracleCheck, which finds the volume file again from the same name and mode. For failures,
 * SyntheticReader can fail at a plane and LosingStore can drop blocks by path.
 */
#include "conversiontestkit.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/memorystatus.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectiotypes.h"
#include "support/logcapture.h"

namespace ConversionTesting {

// The depth is clamped at 0 before the cast, because a negative one would turn into a huge element
// count.
SyntheticReader::SyntheticReader(SourceShape shape, SampleFunction sample)
    : ShapedReader(shape), m_sample(std::move(sample)), m_planeReads(static_cast<std::size_t>(std::max(shape.size.z, 0))) {}

std::uint32_t SyntheticReader::DefaultSample(int x, int y, int z, int frame, int channel) {
  // Varies inside every 2 x 2 x 2 cell, so that means land on halves and
  // exercise the rounding; differs per frame and channel.
  const std::uint32_t ux = static_cast<std::uint32_t>(x);
  const std::uint32_t uy = static_cast<std::uint32_t>(y);
  const std::uint32_t uz = static_cast<std::uint32_t>(z);
  // Unsigned arithmetic wraps, so large coordinates stay well defined. In the first cell of frame
  // 0, channel 0, plane z = 0 holds 0, 1, 3, 4 and z = 1 holds 23, 24, 26, 27: the sum is 108 and
  // the mean 13.5.
  return (ux + 3u * uy + 7u * uz + 11u * static_cast<std::uint32_t>(frame) +
          101u * static_cast<std::uint32_t>(channel)) ^
         ((ux * uy) >> 5) ^ (uz << 4) ^ ((uy >> 3) << 9);
}

std::uint32_t SyntheticReader::LabelSample(int x, int y, int z, int frame, int /*channel*/) {
  // Five labels scattered voxel by voxel: cells with clear majorities, ties
  // and all-different groups all occur.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                    static_cast<std::uint32_t>(z) * 83492791u ^ static_cast<std::uint32_t>(frame) * 2654435761u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // The result is one of 3, 1003, 2003, 3003 and 4003. Voxel (0, 0, 0) of frame 0 hashes to 0 and
  // so gets 3.
  return (h % 5u) * 1000u + 3u;
}

std::size_t SyntheticReader::SampleBytes() const {
  switch (m_shape.dataType) {
    case ProjectIO::UINT8:
      return 1;
    case ProjectIO::UINT16:
    case ProjectIO::HALF_FLOAT:
      return 2;
    default:
      return 4;
  }
}

// Keeps the low bytes of the value and drops the rest: 300 stored as UINT8 becomes 44. For
// HALF_FLOAT the 16 bits are written as a bit pattern, with no conversion from integer to float.
void SyntheticReader::Store(std::uint8_t* at, std::uint32_t value) const {
  switch (SampleBytes()) {
    case 1:
      *at = static_cast<std::uint8_t>(value);
      break;
    case 2: {
      const std::uint16_t v = static_cast<std::uint16_t>(value);
      std::memcpy(at, &v, 2);
      break;
    }
    default:
      std::memcpy(at, &value, 4);
      break;
  }
}

// A request is counted and logged before the failure check, so TotalReads, PlaneReads and Requests
// include reads that then fail.
Raster SyntheticReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  ++m_reads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back({frame, position, size});
    // Counts a read here only when it is exactly one full plane; a box two planes deep, or one
    // with padding in x, is just logged. The test on z also keeps the index within m_planeReads.
    if (size.z == 1 && position.x == 0 && position.y == 0 && size.x == m_shape.size.x && size.y == m_shape.size.y &&
        position.z >= 0 && position.z < m_shape.size.z) {
      ++m_planeReads[static_cast<std::size_t>(position.z)];
    }
  }
  const int failPlane = m_failPlane.load();
  // The first test is needed because a box may start at a negative z and would then contain -1,
  // the value for no failure. A read at z = 4 with depth 4 fails for planes 4 to 7.
  if (failPlane >= 0 && position.z <= failPlane && failPlane < position.z + size.z) {
    if (m_throw.load()) throw std::runtime_error("the synthetic source broke down");
    return Raster();
  }
  const int channels = static_cast<int>(m_shape.channels);
  const std::size_t b = SampleBytes();
  const glm::ivec3 s = m_shape.size;
  return ReadRows(position, size, [&](std::uint8_t* row, int gy, int gz) {
    for (int x = 0; x < size.x; ++x) {
      const int gx = position.x + x;
      if (gx < 0 || gx >= s.x) continue;
      for (int c = 0; c < channels; ++c) {
        const std::uint32_t v = m_sample ? m_sample(gx, gy, gz, frame, c) : DefaultSample(gx, gy, gz, frame, c);
        // Channels are interleaved: with 3 channels of 2 bytes, voxel 2, channel 1 lands at byte
        // (2 * 3 + 1) * 2 = 14.
        Store(row + (static_cast<std::size_t>(x) * channels + c) * b, v);
      }
    }
  });
}

int SyntheticReader::PlaneReads(int z) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return z >= 0 && static_cast<std::size_t>(z) < m_planeReads.size() ? m_planeReads[static_cast<std::size_t>(z)] : 0;
}

std::vector<SyntheticReader::Request> SyntheticReader::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

std::string SyntheticReader::Dump() const {
  const glm::ivec3 s = m_shape.size;
  const int channels = static_cast<int>(m_shape.channels);
  const std::size_t b = SampleBytes();
  std::string bytes(static_cast<std::size_t>(m_shape.frames) * s.z * s.y * s.x * channels * b, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
  for (int f = 0; f < m_shape.frames; ++f) {
    for (int z = 0; z < s.z; ++z) {
      for (int y = 0; y < s.y; ++y) {
        for (int x = 0; x < s.x; ++x) {
          for (int c = 0; c < channels; ++c) {
            Store(out, m_sample ? m_sample(x, y, z, f, c) : DefaultSample(x, y, z, f, c));
            out += b;
          }
        }
      }
    }
  }
  return bytes;
}

// The provider and *reader share one object, so a test can set a failing plane or read the
// counters while a conversion uses the source.
DataProvider MakeSource(const SourceShape& shape, std::shared_ptr<SyntheticReader>* reader,
                        SyntheticReader::SampleFunction sample) {
  auto made = std::make_shared<SyntheticReader>(shape, std::move(sample));
  if (reader) *reader = made;
  return DataProvider(made);
}

// The variable is set for the whole process, and the destructor unsets it without bringing back an
// earlier value, so the lifetimes of two folders must not overlap.
ProjectFolder::ProjectFolder() {
  setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
  fs::create_directories(Projects());
}

ProjectFolder::~ProjectFolder() { unsetenv("VOXMIRA_HOME_ROOT"); }

ProjectIO::Project ProjectFolder::Create(const std::string& name, bool maskMode) {
  return ProjectIO::CreateProject(Projects(), name, maskMode);
}

// For the name a, a mask is the file projects/a itself, while a normal project is a folder with
// the volume at projects/a/a.vxg.
fs::path ProjectFolder::VolumeFile(const std::string& name, bool maskMode) const {
  return maskMode ? Projects() / name : Projects() / name / (name + ".vxg");
}

// The arguments go into the shell command as they are, so callers quote paths themselves. Standard
// error is merged in, so a failing script's message reaches the returned text.
std::string RunOracle(const std::string& arguments) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/conversion_oracle.py") +
                              " " + arguments + " 2>&1";
  std::string output;
  const int status = TestSupport::RunCommand(command, &output);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  // Trailing line ends were stripped above; otherwise the last newline would be the final
  // character and the result an empty string.
  const std::size_t lastLine = output.rfind('\n');
  return lastLine == std::string::npos ? output : output.substr(lastLine + 1);
}

std::string DumpSource(const SyntheticReader& reader, const fs::path& folder, const std::string& name) {
  const fs::path file = folder / (name + ".raw");
  TestSupport::WriteFileBytes(file, reader.Dump());
  const glm::ivec3 s = reader.GetSize();
  const char* type =
      reader.GetDataType() == ProjectIO::UINT8 ? "u1" : (reader.GetDataType() == ProjectIO::UINT16 ? "u2" : "u4");
  return TestSupport::ShellQuote("raw:" + file.string() + ":" + std::to_string(s.x) + "," + std::to_string(s.y) + "," +
                                 std::to_string(s.z) + ":" + std::to_string(reader.GetFrameCount()) + ":" +
                                 std::to_string(static_cast<int>(reader.GetChannelsCount())) + ":" + type);
}

// The result is ordered by frame, then path: with 9 blocks per frame, frame 1, path 2 is element
// 11. An unreadable block keeps its place as an empty string; a project that does not open as
// valid gives an empty vector.
std::vector<std::string> ReadAllBlocks(const fs::path& project, int frames, int blocksPerFrame) {
  std::vector<std::string> blocks;
  ProjectIO::Project opened = ProjectIO::OpenProject(project);
  if (opened.GetStatus() != ProjectIO::PS_VALID) return blocks;
  const glm::ivec3 b = opened.GetBlockSize();
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(opened.GetDataType(), opened.GetChannelCount());
  const std::size_t bytes = static_cast<std::size_t>(b.x) * b.y * b.z * Raster::GetBytesPerVoxel(type);
  for (int f = 0; f < frames; ++f) {
    for (int path = 0; path < blocksPerFrame; ++path) {
      const Raster raster =
          opened.GetBlockSynchronous(f, path, opened.GetReserver().MakeReservation(3 * bytes + 64), false);
      blocks.emplace_back(raster.Valid()
                              ? std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize())
                              : std::string());
    }
  }
  opened.Close();
  return blocks;
}

int BlocksPerFrame(int height) { return static_cast<int>(ProjectIO::BlocksPerFrame(height)); }

Outcome Convert(ProjectFolder& folder, const std::string& name, DataProvider source, bool maskMode) {
  ConversionDriver driver(maskMode);
  driver.SetInput(std::move(source));
  driver.SetOutput(folder.Create(name, maskMode));
  driver.Start();
  return {driver.GetState(), driver.GetErrorMessage(), driver.GetPercentage()};
}

// Pass the maskMode used for Convert, as it decides both the file looked for and the --mask flag.
// The raw dump goes beside the projects folder, not into it.
std::string OracleCheck(ProjectFolder& folder, const std::string& name, const SyntheticReader& reader, bool maskMode) {
  return RunOracle("check " + TestSupport::ShellQuote(folder.VolumeFile(name, maskMode).string()) + " " +
                   DumpSource(reader, folder.Path(), name) + (maskMode ? " --mask" : ""));
}

// Writes lines in the form of /proc/meminfo, in kB, rounding down: 8 MiB gives 8192 kB free and
// available and a total of 32768 kB.
StagedMemory::StagedMemory(std::uint64_t availableBytes) {
  const std::uint64_t kb = availableBytes / 1024;
  const std::string text = "MemTotal: " + std::to_string(kb * 4) + " kB\nMemFree: " + std::to_string(kb) +
                           " kB\nMemAvailable: " + std::to_string(kb) + " kB\n";
  // The text is captured by value, because the source outlives this constructor.
  Platform::SetMemoryInfoSource([text] { return text; });
}

StagedMemory::~StagedMemory() { Platform::SetMemoryInfoSource(nullptr); }

// Refuses before the base class sees the block, so nothing of it is stored. The frame is not
// compared: the path is refused in every frame. The initial -1 matches no block, as paths count
// from 0.
bool LosingStore::AddBlock(Raster raster, int frame, int path, MemoryReservation reservation, bool cacheIt) {
  if (path == refusePath.load()) return false;
  return ProjectImplStandard::AddBlock(std::move(raster), frame, path, std::move(reservation), cacheIt);
}

Raster LosingStore::GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache) {
  if (path == losePath.load()) return Raster();
  return ProjectImplStandard::GetBlockSynchronous(frame, path, std::move(reservation), addToCache);
}

ProjectIO::Project LosingProject(ProjectFolder& folder, std::shared_ptr<LosingStore>& store) {
  store = std::make_shared<LosingStore>();
  store->SetPointer(store);
  store->SetMaskMode(true);
  store->SetPaths(folder.Projects(), "losing");
  store->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS);
  store->InitMemoryReservation();
  return ProjectIO::Project(store);
}

}  // namespace ConversionTesting

namespace ConversionTesting {

// Pass -1 for a path to leave that failure out. The folder is declared first and so destroyed
// last, after the driver, the project and the store pointer.
LosingRun ConvertIntoLosingStore(glm::ivec3 size, int refusePath, int losePath) {
  ProjectFolder folder;
  std::shared_ptr<LosingStore> store;
  ProjectIO::Project project = LosingProject(folder, store);
  store->refusePath = refusePath;
  store->losePath = losePath;
  ConversionDriver driver(true);
  driver.SetInput(
      MakeSource({size, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, true}, nullptr, &SyntheticReader::LabelSample));
  driver.SetOutput(project);
  TestSupport::LogCapture log;
  driver.Start();
  return {{driver.GetState(), driver.GetErrorMessage(), driver.GetPercentage()}, log.Text(), store->GetStatus()};
}

}  // namespace ConversionTesting

namespace ConversionTesting {

namespace {

// Rows start at (131 y + 71 z + 37 frame) mod this prime within the table.
constexpr std::size_t k_patternPeriod = 65521;

const char* OracleType(ProjectIO::DataType type) {
  return type == ProjectIO::UINT8 ? "u1" : (type == ProjectIO::UINT16 ? "u2" : "u4");
}

}  // namespace

// The table is one period plus one row long, so a row from the last possible start still fits:
// 200-byte rows make 65721 bytes, and start 65520 ends at byte 65719.
PatternReader::PatternReader(SourceShape shape) : ShapedReader(shape) {
  const std::size_t sampleBytes =
      Raster::GetBytesPerVoxel(ProjectIO::DataTypeAndChannelToRasterType(shape.dataType, shape.channels));
  m_rowBytes = static_cast<std::size_t>(std::max(shape.size.x, 0)) * sampleBytes;
  m_table.resize(k_patternPeriod + m_rowBytes);
  std::mt19937 random(20261218u);
  for (std::uint8_t& byte : m_table) byte = static_cast<std::uint8_t>(random() >> 24);
}

// Points into the table, so it is valid as long as the reader. The start is a byte offset: with z
// and frame 0, row 500 starts at 65500, and row 501 wraps from 65631 to 110.
const std::uint8_t* PatternReader::Row(int y, int z, int frame) const {
  const std::size_t start = (131u * static_cast<std::size_t>(y) + 71u * static_cast<std::size_t>(z) +
                             37u * static_cast<std::size_t>(frame)) %
                            k_patternPeriod;
  return m_table.data() + start;
}

Raster PatternReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  ++m_reads;
  const std::size_t sampleBytes =
      Raster::GetBytesPerVoxel(ProjectIO::DataTypeAndChannelToRasterType(m_shape.dataType, m_shape.channels));
  const int x0 = std::max(position.x, 0);
  const int x1 = std::min(position.x + size.x, m_shape.size.x);
  return ReadRows(position, size, [&](std::uint8_t* row, int gy, int gz) {
    // A box wholly beside the source gives a zero or negative width, and a negative one would
    // become a huge memcpy length.
    if (x1 <= x0) return;
    std::memcpy(row + static_cast<std::size_t>(x0 - position.x) * sampleBytes,
                Row(gy, gz, frame) + static_cast<std::size_t>(x0) * sampleBytes,
                static_cast<std::size_t>(x1 - x0) * sampleBytes);
  });
}

std::string PatternReader::Dump() const {
  const glm::ivec3 s = m_shape.size;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(m_shape.frames) * s.z * s.y * m_rowBytes);
  for (int f = 0; f < m_shape.frames; ++f) {
    for (int z = 0; z < s.z; ++z) {
      for (int y = 0; y < s.y; ++y) bytes.append(reinterpret_cast<const char*>(Row(y, z, f)), m_rowBytes);
    }
  }
  return bytes;
}

std::string OracleCheck(ProjectFolder& folder, const std::string& name, const PatternReader& reader) {
  const fs::path file = folder.Path() / (name + ".raw");
  TestSupport::WriteFileBytes(file, reader.Dump());
  const glm::ivec3 s = reader.GetSize();
  const std::string source = TestSupport::ShellQuote(
      "raw:" + file.string() + ":" + std::to_string(s.x) + "," + std::to_string(s.y) + "," + std::to_string(s.z) +
      ":" + std::to_string(reader.GetFrameCount()) + ":" + std::to_string(static_cast<int>(reader.GetChannelsCount())) +
      ":" + OracleType(reader.GetDataType()));
  return RunOracle("check " + TestSupport::ShellQuote(folder.VolumeFile(name).string()) + " " + source);
}

}  // namespace ConversionTesting
