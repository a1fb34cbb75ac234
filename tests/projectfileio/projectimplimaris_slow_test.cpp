// The Imaris back end at its real geometry limits (64 MiB, 256 MiB) on a
// 512 x 512 x 256 UINT8 file of three gzip levels written by h5py: every
// block of the octree against the XXH64 of its numpy block.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>

#include "../foundation/voxels/scriptfixturefolder.h"
#include "projectfileio/projectimplimaris.h"

namespace {

TEST(ImarisBackendAtRealLimits, EveryBlockIsItsNumpyBlock) {
  ScriptFixtureFolder fixture("imaris_large_fixture.py");
  ASSERT_TRUE(fixture.Ready());
  const Json::Value& manifest = fixture.Manifest();
  auto impl = std::make_shared<ProjectIO::ProjectImplImaris>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  impl->Open(manifest["folder"].asString(), manifest["name"].asString());
  impl->CreateIndex();
  ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(impl->GetBlockSize(),
            glm::ivec3(manifest["block"][0u].asInt(), manifest["block"][1u].asInt(), manifest["block"][2u].asInt()));
  EXPECT_EQ(impl->GetTreeK(), manifest["k"].asInt());
  EXPECT_EQ(impl->GetPyramidHeight(), manifest["height"].asInt());
  for (const Json::Value& block : manifest["blocks"]) impl->GetBlock(0, block["path"].asInt(), true);
  impl->Wait();
  for (const Json::Value& block : manifest["blocks"]) {
    SCOPED_TRACE(block["path"].asInt());
    const Raster raster = impl->GetBlock(0, block["path"].asInt(), false);
    ASSERT_TRUE(raster.Valid());
    // 256-voxel rows of one byte carry no padding.
    EXPECT_EQ(std::to_string(XXH64(raster.GetData(), raster.GetDataSize(), 0)), block["xxh64"].asString());
  }
}

}  // namespace
