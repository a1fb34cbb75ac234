#pragma once
// Mask files for the tests: written by the independent Python writer
// (scripts/mask_oracle.py) from the container's byte tables, or by the
// engine's own writer in mask mode; both fill voxel k (x fastest) of a
// block with ids[k % ids.size()].
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectimplstandard.h"
#include "support/testfiles.h"

namespace MaskOracle {

struct Record {
  int frame = 0;
  int path = 0;
  std::vector<std::uint16_t> ids;
  // More JSON members of the record, e.g. "\"mark\": true".
  std::string extra;
};

struct File {
  std::filesystem::path out;
  glm::ivec3 block{4, 4, 4};
  int frames = 1;
  int levels = 1;
  std::vector<Record> records;
  // More JSON members of the file, e.g. "\"tail\": \"none\"".
  std::string extra;
};

inline std::string Json(glm::ivec3 v) {
  return "[" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + "]";
}

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/mask_oracle.py"; }

inline std::string Run(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script()) + " " + arguments, &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

// Writes the file; the record offsets by (frame, path).
inline std::map<std::pair<int, int>, std::uint64_t> Write(const File& file) {
  std::string json = "{\"out\": \"" + file.out.string() + "\", \"block\": " + Json(file.block) +
                     ", \"frames\": " + std::to_string(file.frames) + ", \"levels\": " + std::to_string(file.levels) +
                     ", \"records\": [";
  for (std::size_t r = 0; r < file.records.size(); ++r) {
    const Record& record = file.records[r];
    if (r > 0) json += ", ";
    json +=
        "{\"frame\": " + std::to_string(record.frame) + ", \"path\": " + std::to_string(record.path) + ", \"ids\": [";
    for (std::size_t i = 0; i < record.ids.size(); ++i) json += (i > 0 ? ", " : "") + std::to_string(record.ids[i]);
    json += "]";
    if (!record.extra.empty()) json += ", " + record.extra;
    json += "}";
  }
  json += "]";
  if (!file.extra.empty()) json += ", " + file.extra;
  json += "}";
  const std::filesystem::path spec = file.out.string() + ".json";
  TestSupport::WriteFileBytes(spec, json);
  std::istringstream lines(Run("write " + TestSupport::ShellQuote(spec.string())));
  std::map<std::pair<int, int>, std::uint64_t> offsets;
  std::string word;
  while (lines >> word) {
    if (word == "record") {
      int frame = 0;
      int path = 0;
      std::uint64_t offset = 0;
      lines >> frame >> path >> offset;
      offsets[{frame, path}] = offset;
    } else {
      std::uint64_t ignored = 0;
      lines >> ignored;
    }
  }
  return offsets;
}

// The non-zero table entries of a finished mask file, by index.
inline std::map<std::int64_t, std::uint64_t> ListEntries(const std::filesystem::path& file) {
  std::istringstream lines(Run("list " + TestSupport::ShellQuote(file.string())));
  std::map<std::int64_t, std::uint64_t> entries;
  std::string word;
  while (lines >> word) {
    if (word == "entry") {
      std::int64_t index = 0;
      std::uint64_t value = 0;
      lines >> index >> value;
      entries[index] = value;
    } else if (word == "block") {
      int x = 0, y = 0, z = 0;
      lines >> x >> y >> z;
    }
  }
  return entries;
}

// Voxel k of a record (x fastest) holds ids[k % ids.size()].
inline std::uint16_t IdAt(const std::vector<std::uint16_t>& ids, glm::ivec3 size, int x, int y, int z) {
  const std::size_t k =
      static_cast<std::size_t>(x) +
      static_cast<std::size_t>(size.x) *
          (static_cast<std::size_t>(y) + static_cast<std::size_t>(size.y) * static_cast<std::size_t>(z));
  return ids[k % ids.size()];
}

// Whether `raster` is the R16 block of `size` that the writer fills with
// `ids`; the first difference is reported.
inline ::testing::AssertionResult HoldsIds(const Raster& raster, glm::ivec3 size,
                                           const std::vector<std::uint16_t>& ids) {
  if (!raster.Valid()) return ::testing::AssertionFailure() << "the raster is empty";
  if (raster.GetDataType() != Raster::R16) return ::testing::AssertionFailure() << "the raster is not R16";
  if (raster.GetSize() != size) {
    return ::testing::AssertionFailure() << "size " << Json(raster.GetSize()) << " instead of " << Json(size);
  }
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        std::uint16_t id = 0;
        std::memcpy(&id, row + 2 * static_cast<std::size_t>(x), 2);
        const std::uint16_t expected = IdAt(ids, size, x, y, z);
        if (id != expected) {
          return ::testing::AssertionFailure()
                 << "voxel (" << x << ", " << y << ", " << z << ") holds " << id << " instead of " << expected;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// An R16 block of `size` filled as the writer fills its records.
inline Raster MakeIdRaster(glm::ivec3 size, const std::vector<std::uint16_t>& ids) {
  Raster raster = Raster::ConstructEmpty(Raster::R16, size);
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        const std::uint16_t id = IdAt(ids, size, x, y, z);
        std::memcpy(row + 2 * static_cast<std::size_t>(x), &id, 2);
      }
    }
  }
  return raster;
}

// Writes "<folder>/<name>" with the engine in mask mode: one frame of the
// given blocks, by path.
inline void WriteWithEngine(const std::filesystem::path& folder, const std::string& name, glm::ivec3 block, int levels,
                            const std::map<int, std::vector<std::uint16_t>>& blocks) {
  auto impl = std::make_shared<ProjectIO::ProjectImplStandard>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  impl->SetMaskMode(true);
  impl->SetPaths(folder, name);
  ASSERT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS));
  impl->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, block, 1, levels);
  for (const auto& [path, ids] : blocks) {
    Raster raster = MakeIdRaster(block, ids);
    MemoryReservation reservation = impl->GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(impl->AddBlock(raster, 0, path, std::move(reservation), false));
  }
  impl->FinalizeConversion();
  EXPECT_EQ(impl->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
}

}  // namespace MaskOracle
