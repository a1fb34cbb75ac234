// The Zarr reader against python3-zarr: stores written by zarr (its chunk
// names, both separators, Blosc through numcodecs) by
// scripts/zarr_fixtures.py, blocks compared with the bytes it assembled from
// numcodecs' decoding of the stored chunks and checked against zarr's slices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "packedrows.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"

namespace {

// The tests take their cases from the manifest of the fixture folder, open the store a case names
// and compare the reader's answers with the values recorded beside it. One folder serves the whole
// suite through a static pointer, and SetUp fails a test before its body when that folder is not
// ready, so the bodies use the manifest unchecked. Expected voxels lie in files of raw bytes,
// matched against the packed rows of the raster. Where a test reads a refusal's reason, it clears
// the old one first, so that the text belongs to the call under test.
class ZarrReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_folder = new ScriptFixtureFolder("zarr_fixtures.py"); }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_folder->Ready()); }
  static const Json::Value& Manifest() { return s_folder->Manifest(); }
  static ScriptFixtureFolder* s_folder;
};

ScriptFixtureFolder* ZarrReaderTest::s_folder = nullptr;

// An unreadable file gives an empty string, so a lost expectation shows as a mismatch with the
// raster's bytes. Binary mode keeps the bytes free of newline translation.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Triples in the manifest are in x, y, z order, unlike the stores' axes, which are named slowest
// first, as in "tczyx".
glm::ivec3 Vec(const Json::Value& v) { return glm::ivec3(v[0u].asInt(), v[1u].asInt(), v[2u].asInt()); }

// Any dtype but the two named here counts as UINT8, so fixtures of a further type need their own
// line.
ProjectIO::DataType TypeOf(const std::string& dtype) {
  if (dtype == "<u2") return ProjectIO::UINT16;
  if (dtype == "<u4") return ProjectIO::UINT32;
  return ProjectIO::UINT8;
}

TEST_F(ZarrReaderTest, EveryChunkFileIsTheOneZarrWrote) {
  for (const Json::Value& store : Manifest()["stores"]) {
    SCOPED_TRACE(store["zattrs"].asString());
    ZarrReader reader;
    ASSERT_TRUE(reader.OpenFile(store["zattrs"].asString()));
    const std::string axes = store["axes"].asString();
    // Without this an empty list would pass with nothing compared.
    ASSERT_FALSE(store["chunkFiles"].empty());
    for (const Json::Value& chunk : store["chunkFiles"]) {
      int frame = 0, channel = 0;
      glm::ivec3 index(0);
      // Indices follow the order of the store's axes: with "tczyx", 2, 1, 0, 3, 4 become frame 2,
      // channel 1 and chunk (4, 3, 0). An axis the store lacks keeps 0, so "zyx" asks for frame 0
      // and channel 0.
      for (std::size_t a = 0; a < axes.size(); ++a) {
        const int value = chunk["indices"][static_cast<Json::ArrayIndex>(a)].asInt();
        switch (axes[a]) {
          case 't': frame = value; break;
          case 'c': channel = value; break;
          case 'z': index.z = value; break;
          case 'y': index.y = value; break;
          case 'x': index.x = value; break;
        }
      }
      // Compares the files the two paths lead to, not their spelling.
      EXPECT_TRUE(std::filesystem::equivalent(reader.ChunkPath(frame, channel, index), chunk["file"].asString()))
          << reader.ChunkPath(frame, channel, index) << " vs " << chunk["file"].asString();
    }
  }
}

TEST_F(ZarrReaderTest, NamesAndCountsOfTheDescribedStores) {
  for (const Json::Value& entry : Manifest()["names"]) {
    SCOPED_TRACE(entry["zattrs"].asString());
    ZarrReader reader;
    ASSERT_TRUE(reader.OpenFile(entry["zattrs"].asString()));
    // Here the text of the path itself must match, so the comparison needs no chunk file on disk.
    EXPECT_EQ(reader.ChunkPath(entry["frame"].asInt(), entry["channel"].asInt(), Vec(entry["chunk"])),
              entry["file"].asString());
    // The frame count is the time axis's length, not a count of chunk files.
    EXPECT_EQ(reader.GetFrameCount(), entry["frames"].asInt());
    EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), entry["channels"].asInt());
  }
}

TEST_F(ZarrReaderTest, BlocksOfEveryFrameAndChannelEqualZarrsData) {
  for (const Json::Value& store : Manifest()["stores"]) {
    SCOPED_TRACE(store["zattrs"].asString());
    ZarrReader reader;
    ASSERT_TRUE(reader.OpenFile(store["zattrs"].asString()));
    EXPECT_EQ(reader.GetSize(), Vec(store["size"]));
    EXPECT_EQ(reader.GetFrameCount(), store["frames"].asInt());
    EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), store["channels"].asInt());
    EXPECT_EQ(reader.GetDataType(), TypeOf(store["dtype"].asString()));
    EXPECT_EQ(reader.HasSupportOfArbitraryReads(), store["arbitrary"].asBool());
    for (const Json::Value& block : store["blocks"]) {
      SCOPED_TRACE(block.toStyledString());
      const Raster raster = reader.ReadBlock(Vec(block["pos"]), Vec(block["size"]), block["frame"].asInt());
      ASSERT_TRUE(raster.Valid());
      EXPECT_EQ(raster.GetSize(), Vec(block["size"]));
      // The comparison sits inside EXPECT_TRUE so that a mismatch does not print both binary
      // strings.
      EXPECT_TRUE(PackedRows(raster) == FileBytes(block["expected"].asString()));
    }
  }
}

TEST_F(ZarrReaderTest, IncludedChannelsPickAndCountTheChannels) {
  // The first two-channel store with three frames.
  for (const Json::Value& store : Manifest()["stores"]) {
    if (store["axes"].asString() != "tczyx" || store["frames"].asInt() != 3) continue;
    ZarrReader both;
    ZarrReader second;
    ASSERT_TRUE(both.OpenFile(store["zattrs"].asString()));
    ASSERT_TRUE(second.OpenFile(store["zattrs"].asString()));
    second.SetIncludedChannels({1});
    EXPECT_EQ(static_cast<int>(second.GetChannelsCount()), 1);
    const Json::Value& block = store["blocks"][0u];
    // Frame 2 is the last of three. The first reader keeps its default channels, so channel 1
    // taken out of its raster must equal the single channel of the second reader.
    const Raster pair = both.ReadBlock(Vec(block["pos"]), Vec(block["size"]), 2);
    const Raster one = second.ReadBlock(Vec(block["pos"]), Vec(block["size"]), 2);
    ASSERT_TRUE(one.Valid());
    EXPECT_TRUE(PackedRows(one) == PackedRows(pair.ExtractChannel(1)));

    // Frames and channels outside the array are refused, never filled.
    for (const auto& [frame, channels] : std::vector<std::pair<int, std::vector<int>>>{
             {3, {0}}, {-1, {0}}, {0, {2}}, {0, {-1}}}) {
      // A new reader for each pair, so no channel choice carries over. Frames run from 0 to 2 and
      // channels from 0 to 1, which puts 3 and 2 just past the end and -1 just before the start.
      // The refusal is looked for at the read, not when the channels are set.
      ZarrReader reader;
      ASSERT_TRUE(reader.OpenFile(store["zattrs"].asString()));
      reader.SetIncludedChannels(channels);
      TestSupport::LogCapture log;
      EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(8), frame).Valid());
      EXPECT_NE(log.Text().find("cannot be read"), std::string::npos) << log.Text();
    }
    return;
  }
  // Reached when no store passed the filter, since the first match returns; a changed fixture set
  // cannot skip the test silently.
  FAIL() << "no three-frame two-channel store";
}

TEST_F(ZarrReaderTest, UnitsScalesAndChannelLabels) {
  for (const Json::Value& entry : Manifest()["attributes"]) {
    SCOPED_TRACE(entry["zattrs"].asString());
    ZarrReader reader;
    ASSERT_TRUE(reader.OpenFile(entry["zattrs"].asString()));
    // The manifest's UTF-8 has the micro sign as two bytes, C2 B5, while the reader gives the
    // single byte B5. Other units must agree byte for byte.
    EXPECT_EQ(reader.GetVoxelUnit(), entry["unit"].asString() == "\xC2\xB5m" ? "\xB5m" : entry["unit"].asString());
    const glm::vec3 voxel = reader.GetVoxelDimensions();
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(voxel[a], entry["voxel"][a].asFloat()) << a;
    EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), entry["channels"].asInt());
    std::vector<std::string> names;
    for (const Json::Value& name : entry["names"]) names.push_back(name.asString());
    // A store without labels gets numbered names that count from 1: two channels give "Channel 1"
    // and "Channel 2".
    if (names.empty()) {
      for (int c = 1; c <= entry["channels"].asInt(); ++c) names.push_back("Channel " + std::to_string(c));
    }
    EXPECT_EQ(reader.GetChannelNames(), names);
  }
}

TEST_F(ZarrReaderTest, RefusedStoresSayWhichKeyAndValue) {
  for (const Json::Value& entry : Manifest()["refused"]) {
    SCOPED_TRACE(entry["name"].asString());
    TestSupport::LogCapture log;
    ReaderRefusal::Clear();
    const DataProvider provider = OpenZarr(entry["zattrs"].asString());
    // A refused store still yields a valid provider; the refusal shows in its zero size, the
    // recorded reason and the failing read below.
    ASSERT_TRUE(provider.Valid());
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
    EXPECT_NE(ReaderRefusal::Reason().find(entry["reason"].asString()), std::string::npos) << ReaderRefusal::Reason();
    EXPECT_FALSE(provider.GetReader()->ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).Valid());
  }
}

TEST_F(ZarrReaderTest, DamagedChunksFailTheirBlocksOnly) {
  for (const Json::Value& entry : Manifest()["failing"]) {
    SCOPED_TRACE(entry["name"].asString());
    ZarrReader reader;
    ASSERT_TRUE(reader.OpenFile(entry["zattrs"].asString()));
    // The intact block is read before the reason is cleared, which shows that the store opens and
    // that the later failure belongs to the bad block.
    EXPECT_TRUE(reader.ReadBlock(Vec(entry["goodPos"]), Vec(entry["goodSize"]), 0).Valid());
    TestSupport::LogCapture log;
    ReaderRefusal::Clear();
    EXPECT_FALSE(reader.ReadBlock(Vec(entry["badPos"]), Vec(entry["badSize"]), 0).Valid());
    EXPECT_NE(ReaderRefusal::Reason().find(entry["reason"].asString()), std::string::npos) << ReaderRefusal::Reason();
  }
}

TEST_F(ZarrReaderTest, AMissingChunkHoldsTheFillValue) {
  const Json::Value& entry = Manifest()["fill"];
  ZarrReader reader;
  ASSERT_TRUE(reader.OpenFile(entry["zattrs"].asString()));
  // The block spans z 1 and 2, on either side of a chunk border: its slice 0 comes from the chunk
  // on disk, its slice 1 from the missing one.
  const Raster block = reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(16, 16, 2), 0);
  ASSERT_TRUE(block.Valid());
  const auto* present = reinterpret_cast<const std::uint16_t*>(block.GetScanLinePtr(0, 0));
  const auto* missing = reinterpret_cast<const std::uint16_t*>(block.GetScanLinePtr(5, 1));
  EXPECT_NE(present[3], 7);  // random data of the chunk on disk (a 1 in 65536 chance of 7)
  for (int x = 0; x < 16; ++x) EXPECT_EQ(missing[x], entry["value"].asInt());
}

// The conversion stores whole blocks: what an edge chunk holds beyond the
// image must not reach the project.
TEST_F(ZarrReaderTest, WhatAnEdgeChunkHoldsBeyondTheImageIsNotRead) {
  ZarrReader reader;
  ASSERT_TRUE(reader.OpenFile(Manifest()["edge"]["zattrs"].asString()));
  // Asks for one column and one row more than the 3 x 3 image has; the read must still succeed.
  const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 4, 1), 0);
  ASSERT_TRUE(block.Valid());
  for (int y = 0; y < 4; ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(block.GetScanLinePtr(y, 0));
    // Values count along rows of four: (2, 1) holds 1 + 4 + 2 = 7, while (3, 1), just outside the
    // image, must read 0 and not 8.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(row[x], x < 3 && y < 3 ? 1 + y * 4 + x : 0) << x << ", " << y;
  }
}

}  // namespace
