// ROI mask rasters in the metadata database: the record's key, its bytes
// (type, size, then the voxel rows), and what an unknown experiment or an
// empty raster leave behind.
#include <gtest/gtest.h>
#include <leveldb/options.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "maskfiles.h"
#include "projectimpltestdouble.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// dir is declared before impl, so it is built first and destroyed last: the constructor can place
// the database below it, and the fixture lets go of the database before the folder.
struct MetaFixture {
  MetaFixture() : impl(std::make_shared<BareImpl>()) {
    impl->SetDatabaseFolder(dir / "meta");
    leveldb::Options options;
    options.create_if_missing = true;
    EXPECT_TRUE(impl->InitDB(options));
    impl->AddExperiment("exp1");
  }
  // An absent key and a stored empty value both come back as "", so the comparisons with "" below
  // show that no bytes were stored.
  std::string Stored(const std::string& key) {
    std::string value;
    return impl->GetDBAccessor().GetRaw(key, value) ? value : std::string();
  }
  TestSupport::TempDir dir;
  std::shared_ptr<BareImpl> impl;
};

void PutInt(std::string& out, std::int32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// The record as the format tables give it: int32 type (R16 = 1), int32 x,
// y, z, then rows of ((2x + 3) & ~3) bytes holding the ids.
std::string Record(glm::ivec3 size, const std::vector<std::uint16_t>& ids) {
  std::string out;
  PutInt(out, 1);
  PutInt(out, size.x);
  PutInt(out, size.y);
  PutInt(out, size.z);
  // Rounds the two bytes per voxel up to a multiple of four: a width of 3 gives 9 & ~3 = 8, two
  // bytes more than its ids need, and a width of 4 also gives 8.
  const std::size_t row = (2 * static_cast<std::size_t>(size.x) + 3) & ~std::size_t{3};
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      std::string line(row, '\0');
      for (int x = 0; x < size.x; ++x) {
        const std::uint16_t id = MaskOracle::IdAt(ids, size, x, y, z);
        std::memcpy(&line[2 * static_cast<std::size_t>(x)], &id, 2);
      }
      out += line;
    }
  }
  return out;
}

TEST(ProjectMetaMaskRaster, StoresTheResampledRasterUnderTheExperimentsKeyAndSelectsIt) {
  struct Case {
    const char* experiment;
    int id;
    glm::ivec3 sourceSize;
    std::vector<std::uint16_t> ids;
    glm::ivec3 size;
    const char* key;
  };
  // Only the first case changes the size, so its single id makes the expected voxels independent
  // of the resampling. The other two keep their size and can use mixed ids. The key takes the id
  // in signed decimal.
  const Case cases[] = {
      // One id everywhere: any resampling keeps it.
      {"exp1", 5, {2, 2, 2}, {7}, {4, 6, 3}, "exp1::roiMask::5"},
      {"default", 65535, {4, 2, 3}, {1, 2, 3, 65535, 0}, {4, 2, 3}, "default::roiMask::65535"},
      {"exp1", -2, {8, 1, 1}, {9, 8}, {8, 1, 1}, "exp1::roiMask::-2"},
  };
  MetaFixture fixture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(fixture.impl->SetMaskRaster(MaskOracle::MakeIdRaster(c.sourceSize, c.ids), c.id, c.experiment, c.size));
    EXPECT_TRUE(fixture.Stored(c.key) == Record(c.size, c.ids));
    // The cases go from exp1 to default and back, so a call that left the selection alone would
    // fail here.
    EXPECT_EQ(fixture.impl->GetCurrentExperiment(), c.experiment);
  }
}

TEST(ProjectMetaMaskRaster, UnregisteredExperimentStoresNothing) {
  MetaFixture fixture;
  // Selecting exp1 first gives the last check a known value: the refused call must not move the
  // selection.
  fixture.impl->SetExperiment("exp1");
  TestSupport::LogCapture log;
  EXPECT_FALSE(fixture.impl->SetMaskRaster(MaskOracle::MakeIdRaster({4, 4, 4}, {3}), 5, "nope", {4, 4, 4}));
  EXPECT_TRUE(log.Has("Specified dbAccessor directory does not exist"));
  EXPECT_EQ(fixture.Stored("nope::roiMask::5"), "");
  // The raster must not land under the current experiment instead.
  EXPECT_EQ(fixture.Stored("exp1::roiMask::5"), "");
  EXPECT_EQ(fixture.impl->GetCurrentExperiment(), "exp1");
}

TEST(ProjectMetaMaskRaster, EmptyRasterIsNotStored) {
  MetaFixture fixture;
  TestSupport::LogCapture log;
  EXPECT_FALSE(fixture.impl->SetMaskRaster(Raster(), 5, "exp1", {4, 4, 4}));
  EXPECT_EQ(fixture.Stored("exp1::roiMask::5"), "");
  // Here the source has voxels and the requested size has none. Id 6 keeps this check apart from
  // the one above.
  EXPECT_FALSE(fixture.impl->SetMaskRaster(MaskOracle::MakeIdRaster({4, 4, 4}, {3}), 6, "exp1", {0, 4, 4}));
  EXPECT_EQ(fixture.Stored("exp1::roiMask::6"), "");
}

}  // namespace
