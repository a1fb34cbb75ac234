#pragma once
// Shared by the conversion tests: an in-memory source whose every sample is
// a fixed function of its position (so any box can be checked, and the
// whole source dumped for the Python oracle), which counts its plane reads
// and can be told to fail; a project folder of the test's own; the oracle
// runner; and a block read-back through a reopened project.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/conversionroads.h"
#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimplstandard.h"
#include "support/testfiles.h"

namespace ConversionTesting {

namespace fs = std::filesystem;

struct SourceShape {
  glm::ivec3 size{1, 1, 1};
  ProjectIO::DataType dataType = ProjectIO::UINT8;
  ProjectIO::Channels channels = ProjectIO::SingleChannel;
  int frames = 1;
  // False: a plane-series reader (whole planes only).
  bool arbitraryReads = true;
};

// A test source that answers its shape from a SourceShape.
class ShapedReader : public IReader {
 public:
  explicit ShapedReader(SourceShape shape) : m_shape(shape) {}
  glm::ivec3 GetSize() const override { return m_shape.size; }
  int GetFrameCount() const override { return m_shape.frames; }
  ProjectIO::DataType GetDataType() const override { return m_shape.dataType; }
  ProjectIO::Channels GetChannelsCount() const override { return m_shape.channels; }
  bool HasSupportOfArbitraryReads() const override { return m_shape.arbitraryReads; }

 protected:
  // A zeroed raster for a read of `size` at `position`, and `visit(row, gy,
  // gz)` for each of its rows that lies within the source (gy, gz: the
  // row's source coordinates).
  template <typename Visit>
  Raster ReadRows(glm::ivec3 position, glm::ivec3 size, Visit visit) const {
    Raster raster =
        Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(m_shape.dataType, m_shape.channels), size);
    for (int z = 0; z < size.z; ++z) {
      const int gz = position.z + z;
      if (gz < 0 || gz >= m_shape.size.z) continue;
      for (int y = 0; y < size.y; ++y) {
        const int gy = position.y + y;
        if (gy >= 0 && gy < m_shape.size.y) visit(raster.GetScanLinePtr(y, z), gy, gz);
      }
    }
    return raster;
  }

  SourceShape m_shape;
};

class SyntheticReader : public ShapedReader {
 public:
  // Sample value of (x, y, z, frame, channel) before it is cut to the
  // sample width. With `labels` the samples are a few large runs of label
  // ids, as a mask holds, so that parents have real majorities.
  using SampleFunction = std::function<std::uint32_t(int x, int y, int z, int frame, int channel)>;

  explicit SyntheticReader(SourceShape shape, SampleFunction sample = nullptr);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;

  // Whole-plane reads served for plane z (any frame).
  int PlaneReads(int z) const;
  int TotalReads() const { return m_reads.load(); }
  // Read requests, in the order they arrived: (frame, position, size).
  struct Request {
    int frame;
    glm::ivec3 position;
    glm::ivec3 size;
  };
  std::vector<Request> Requests() const;

  // Reads that touch plane z of any frame answer with an empty raster
  // (-1: none), or throw.
  void FailPlane(int z, bool throwInstead = false) {
    m_failPlane.store(z);
    m_throw.store(throwInstead);
  }

  // The whole source as raw bytes in (frame, z, y, x, channel) order,
  // little-endian, samples packed.
  std::string Dump() const;

  static std::uint32_t DefaultSample(int x, int y, int z, int frame, int channel);
  static std::uint32_t LabelSample(int x, int y, int z, int frame, int channel);

 private:
  std::size_t SampleBytes() const;
  void Store(std::uint8_t* at, std::uint32_t value) const;

  SampleFunction m_sample;
  std::atomic<int> m_failPlane{-1};
  std::atomic<bool> m_throw{false};
  std::atomic<int> m_reads{0};
  mutable std::mutex m_mutex;
  std::vector<int> m_planeReads;
  std::vector<Request> m_requests;
};

DataProvider MakeSource(const SourceShape& shape, std::shared_ptr<SyntheticReader>* reader = nullptr,
                        SyntheticReader::SampleFunction sample = nullptr);

// A source large enough to have parents that is still quick to read and to
// dump, even under the sanitizers: every row is a slice of one fixed table of
// random bytes, starting where (y, z, frame) says, so a read is a copy per
// row. Samples vary voxel by voxel, so parents have real means.
class PatternReader : public ShapedReader {
 public:
  explicit PatternReader(SourceShape shape);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;

  int TotalReads() const { return m_reads.load(); }
  // The whole source in the order SyntheticReader::Dump uses.
  std::string Dump() const;

 private:
  const std::uint8_t* Row(int y, int z, int frame) const;

  std::size_t m_rowBytes = 0;
  std::vector<std::uint8_t> m_table;
  std::atomic<int> m_reads{0};
};

// A temp folder that is also the home root, so that live metadata folders
// land inside it.
class ProjectFolder {
 public:
  ProjectFolder();
  ~ProjectFolder();
  ProjectFolder(const ProjectFolder&) = delete;
  ProjectFolder& operator=(const ProjectFolder&) = delete;

  fs::path Path() const { return m_dir.Path(); }
  fs::path Projects() const { return m_dir.Path() / "projects"; }
  ProjectIO::Project Create(const std::string& name, bool maskMode = false);
  // The volume file of a project made by Create.
  fs::path VolumeFile(const std::string& name, bool maskMode = false) const;

 private:
  TestSupport::TempDir m_dir;
};

// Runs the conversion oracle; returns its last line ("ok ..." on success) or
// "exit <status>: <output>".
std::string RunOracle(const std::string& arguments);
// The oracle's source argument for a synthetic source dumped into `folder`.
std::string DumpSource(const SyntheticReader& reader, const fs::path& folder, const std::string& name);

// The stored blocks of a finished volume file, decoded: one string of raster
// bytes per (frame, path), read through a freshly opened project.
std::vector<std::string> ReadAllBlocks(const fs::path& project, int frames, int blocksPerFrame);

// ProjectIO::BlocksPerFrame as an int.
int BlocksPerFrame(int height);

constexpr std::uint64_t k_mib = 1024ull * 1024ull;

// The smallest source with a level below the root: 4097 x 4096 x 4 voxels
// is just over one block, so it halves once into blocks of 2052 x 2048 x 4
// (height 1, nine blocks per frame); the upper half in z and the last
// columns are padding.
inline const glm::ivec3 k_twoLevelSize{4097, 4096, 4};

struct Outcome {
  ConversionDriver::State state;
  std::string error;
  float percentage;
};

// Converts `source` into a new project of the folder and lets go of the
// driver, and so of the project: a reopened project is then read from its
// file.
Outcome Convert(ProjectFolder& folder, const std::string& name, DataProvider source, bool maskMode = false);

// The oracle's answer for the project `name` made from `reader`.
std::string OracleCheck(ProjectFolder& folder, const std::string& name, const SyntheticReader& reader,
                        bool maskMode = false);
std::string OracleCheck(ProjectFolder& folder, const std::string& name, const PatternReader& reader);

// While it lives, conversions make their parents from the written children
// read back, as when the budget cannot hold the open parents.
class ReadBackRoad {
 public:
  ReadBackRoad() { ConversionRoads::SetParentsReadBack(true); }
  ~ReadBackRoad() { ConversionRoads::SetParentsReadBack(false); }
  ReadBackRoad(const ReadBackRoad&) = delete;
  ReadBackRoad& operator=(const ReadBackRoad&) = delete;
};

// Makes the platform layer report `availableBytes` of free memory while it
// lives.
class StagedMemory {
 public:
  explicit StagedMemory(std::uint64_t availableBytes);
  ~StagedMemory();
  StagedMemory(const StagedMemory&) = delete;
  StagedMemory& operator=(const StagedMemory&) = delete;
};

// A native back end that refuses or loses chosen blocks, as a failing disk
// or a broken record would.
class LosingStore : public ProjectIO::ProjectImplStandard {
 public:
  std::atomic<int> refusePath{-1};
  std::atomic<int> losePath{-1};
  bool AddBlock(Raster raster, int frame, int path, MemoryReservation reservation, bool cacheIt) override;
  Raster GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache) override;
};

// A mask-mode volume file "losing" in the folder's projects, over a losing
// store (mask mode needs no metadata database).
ProjectIO::Project LosingProject(ProjectFolder& folder, std::shared_ptr<LosingStore>& store);

// A mask-mode conversion of a label source of `size` into a losing store.
struct LosingRun {
  Outcome outcome;
  std::string log;
  ProjectIO::ProjectStatus storeStatus;
};
LosingRun ConvertIntoLosingStore(glm::ivec3 size, int refusePath, int losePath);

}  // namespace ConversionTesting
