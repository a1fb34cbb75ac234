#pragma once
// What the tests of the counting tile's GPU filters and climbers share: a
// GL fixture with the build's programs, rasters to and from unpadded raw
// files (the oracle's layout) and the run of
// scripts/autocounting_filters_oracle.py over a manifest of cases.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/voxels/autoannotation/autocounting/countingpasses.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/programsgltest.h"
#include "foundation/voxels/raster/raster.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace CountingFilterTests {

class CountingGlTest : public TestSupport::ProgramsGlTest {
 protected:
  std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

  TestSupport::TempDir m_dir;
};

// The raster's voxels without the rows' padding, x fastest.
inline std::string UnpaddedBytes(const Raster& raster) {
  const glm::ivec3 n = raster.GetSize();
  const std::size_t row = static_cast<std::size_t>(n.x) * raster.GetBytesPerVoxel();
  std::string bytes;
  bytes.reserve(row * static_cast<std::size_t>(n.y) * static_cast<std::size_t>(n.z));
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y) {
      const auto* line = reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z));
      bytes.append(line, row);
    }
  return bytes;
}

inline void WriteUnpadded(const Raster& raster, const std::string& path) {
  std::ofstream(path, std::ios::binary) << UnpaddedBytes(raster);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the oracle in `mode` ("smooth" or "distance") over the cases; one
// JSON value back per case.
inline std::vector<Json::Value> RunOracle(const std::string& mode, const Json::Value& cases,
                                          const std::string& manifest) {
  TestSupport::WriteFileBytes(manifest, Json::writeString(Json::StreamWriterBuilder(), cases));
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                      "/autocounting_filters_oracle.py") +
                              " " + mode + " " + TestSupport::ShellQuote(manifest) + " 2>&1";
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  std::vector<Json::Value> values;
  for (const std::string& line : TestSupport::NonEmptyLines(output)) {
    Json::Value value;
    std::istringstream stream(line);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors)) << line;
    values.push_back(value);
  }
  EXPECT_EQ(values.size(), cases.size()) << output;
  return values;
}

inline Json::Value Triple(const glm::vec3& v) {
  Json::Value list(Json::arrayValue);
  for (int a = 0; a < 3; ++a) list.append(static_cast<double>(v[a]));
  return list;
}

inline Json::Value Triple(const glm::ivec3& v) {
  Json::Value list(Json::arrayValue);
  for (int a = 0; a < 3; ++a) list.append(v[a]);
  return list;
}

// How far an 8-bit image is from the model's: the shares of voxels equal
// to it and within one level, the largest difference and the first voxel
// off by more than one.
struct Agreement {
  std::size_t voxels = 0;
  std::size_t equal = 0;
  std::size_t withinOne = 0;
  int largest = 0;
  std::string firstOff;
  double Share() const { return voxels == 0 ? 0.0 : static_cast<double>(withinOne) / static_cast<double>(voxels); }
  double EqualShare() const { return voxels == 0 ? 0.0 : static_cast<double>(equal) / static_cast<double>(voxels); }
};

inline Agreement Compare(const Raster& image, const std::string& expected) {
  Agreement agreement;
  const glm::ivec3 n = image.GetSize();
  const std::size_t count = static_cast<std::size_t>(n.x) * n.y * n.z;
  if (expected.size() != count) {
    agreement.firstOff = "the model has " + std::to_string(expected.size()) + " voxels, the image " +
                         std::to_string(count);
    return agreement;
  }
  std::size_t i = 0;
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y) {
      const std::uint8_t* row = image.GetScanLinePtr(y, z);
      for (int x = 0; x < n.x; ++x, ++i) {
        const int got = row[x];
        const int want = static_cast<std::uint8_t>(expected[i]);
        const int off = std::abs(got - want);
        ++agreement.voxels;
        if (off == 0) ++agreement.equal;
        if (off <= 1) {
          ++agreement.withinOne;
        } else if (agreement.firstOff.empty()) {
          agreement.firstOff = "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) +
                               "): " + std::to_string(got) + " for " + std::to_string(want);
        }
        agreement.largest = std::max(agreement.largest, off);
      }
    }
  return agreement;
}

// Level 0 of an 8-bit texture as the GPU holds it.
inline Raster ReadTexture8(BrickTexture& texture, const glm::ivec3& size) {
  Raster raster = Raster::ConstructEmpty(Raster::R8, size);
  CountingPasses::ReadBack(texture, GL_RED, GL_UNSIGNED_BYTE, raster);
  return raster;
}

inline std::string GlErrorText(GLenum error) {
  std::ostringstream text;
  text << "0x" << std::hex << error;
  return text.str();
}

}  // namespace CountingFilterTests
