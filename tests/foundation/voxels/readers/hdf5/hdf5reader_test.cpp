// The Imaris reader against h5py: files written from the layout by
// scripts/ims_fixtures.py, blocks compared with numpy slices placed in zero
// blocks, assertions answered by a recording message box.
#include <gtest/gtest.h>

#include <hdf5.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "packedrows.h"
#include "platform/messagebox.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// Hands the script's name to the ScriptFixtureSuite template as a compile-time constant.
struct ImsFixtures {
  static constexpr const char* name = "ims_fixtures.py";
};

class HDF5ReaderTest : public ScriptFixtureSuite<ImsFixtures> {
 protected:
  static const Json::Value& File(const std::string& name) { return Manifest()["files"][name]; }
};

// Keeps the text of every box shown (assertions among them) and answers
// "Continue".
class RecordedBoxes {
 public:
  RecordedBoxes() {
    // The handler captures this, so the object must stay at its address for as long as the handler
    // is installed. The destructor puts the previous handler back, which means nested recorders
    // have to end in reverse order, as scopes make them do.
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_texts += request.title + ": " + request.text + "\n";
      ++m_count;
      // The last button of the request is taken as the answer, so the code that raised the box
      // runs on and the test can look at what it returns.
      return request.buttons.back().id;
    });
  }
  ~RecordedBoxes() { Platform::SetMessageBoxHandler(m_saved); }
  const std::string& Texts() const { return m_texts; }
  int Count() const { return m_count; }

 private:
  Platform::MessageBoxHandler m_saved;
  std::string m_texts;
  int m_count = 0;
};

glm::ivec3 Vec(const Json::Value& v) { return glm::ivec3(v[0u].asInt(), v[1u].asInt(), v[2u].asInt()); }

// A name that is none of the three integer types counts as FLOAT, so a new type in the fixtures
// needs its own line here or the comparison with the reader's type will be wrong.
ProjectIO::DataType TypeOf(const std::string& name) {
  if (name == "UINT8") return ProjectIO::UINT8;
  if (name == "UINT16") return ProjectIO::UINT16;
  if (name == "UINT32") return ProjectIO::UINT32;
  return ProjectIO::FLOAT;
}

// Reads each block the manifest lists for a file and compares it with the bytes numpy wrote to a
// side file. PackedRows turns the raster into a string that can be compared with those bytes. The
// expected bytes per voxel come from the reader itself, so a channel selection made before the
// call is taken into account.
void ExpectBlocks(HDF5Reader& reader, const Json::Value& entry) {
  for (const Json::Value& block : entry["blocks"]) {
    SCOPED_TRACE(block.toStyledString());
    const Raster raster = reader.ReadBlock(Vec(block["pos"]), Vec(block["size"]), block["frame"].asInt(),
                                           block["level"].asInt());
    // A fatal assertion in a helper leaves only the helper: the remaining blocks of this file are
    // skipped, but the calling test goes on.
    ASSERT_TRUE(raster.Valid());
    EXPECT_EQ(raster.GetSize(), Vec(block["size"]));
    EXPECT_EQ(raster.GetBytesPerVoxel(), reader.GetBytesPerVoxel());
    EXPECT_TRUE(PackedRows(raster) == TestSupport::ReadFileBytes(block["expected"].asString()));
  }
}

TEST(HDF5Library, TheBuildIsThreadSafe) {
  hbool_t safe = 0;
  // The call reports its own failure as a negative value, separate from the answer it writes to
  // the flag. The concurrency test for this reader relies on the lock that a thread-safe build
  // has.
  ASSERT_GE(H5is_library_threadsafe(&safe), 0);
  EXPECT_TRUE(safe);
}

TEST_F(HDF5ReaderTest, DescriptionAndEveryBlockAsNumpyHasThem) {
  for (const char* name : {"type_UINT8", "type_UINT16", "type_UINT32", "type_FLOAT", "channels_1", "channels_2",
                           "channels_3", "channels_4", "channels_5", "channels_6", "zkept", "large_dataset"}) {
    SCOPED_TRACE(name);
    const Json::Value& entry = File(name);
    // Installed before the file is opened, so that an assertion raised while opening is counted
    // and its text appears in the failure message below.
    RecordedBoxes boxes;
    DataProvider provider = OpenHDF5(entry["path"].asString());
    ASSERT_TRUE(provider.Valid());
    // The pointer refers to the reader held by the provider, so the provider has to stay alive
    // while it is used.
    HDF5Reader* reader = provider.GetNativeHDF5Reader();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(boxes.Count(), 0) << boxes.Texts();
    EXPECT_EQ(reader->GetSize(), Vec(entry["size"]));
    EXPECT_EQ(reader->GetResolutionLayersCount(), entry["levels"].asInt());
    EXPECT_EQ(reader->GetFrameCount(), entry["frames"].asInt());
    EXPECT_EQ(static_cast<int>(reader->GetChannelsCount()), entry["channels"].asInt());
    EXPECT_EQ(reader->GetDataType(), TypeOf(entry["type"].asString()));
    EXPECT_TRUE(reader->HasSupportOfArbitraryReads());
    if (entry.isMember("unit")) {
      // The manifest holds the unit as UTF-8; the reader gives one byte 0xB5.
      const std::string unit = entry["unit"].asString() == "nm" ? "nm" : "\xB5m";
      EXPECT_EQ(reader->GetVoxelUnit(), unit);
    }
    if (entry.isMember("voxel")) {
      // The const overload is the one that passes the question on to the reader. Asked through the
      // IReader interface, a provider answers (1, 1, 1) whatever the file says.
      const glm::vec3 voxel = std::as_const(provider).GetVoxelDimensions();
      const glm::vec3 offset = reader->GetOriginOffset();
      for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(voxel[a], entry["voxel"][a].asFloat());
        EXPECT_FLOAT_EQ(offset[a], entry["offset"][a].asFloat());
      }
    }
    ExpectBlocks(*reader, entry);
  }
}

// However a level's chunks are stored, its blocks are the samples h5py
// wrote: those read chunk by chunk and decoded by the reader (gzip, with and
// without shuffle, raw chunks that gzip left as they were) and those the
// library reads whole (other filters, big-endian samples, chunks never
// written, which hold the fill value).
TEST_F(HDF5ReaderTest, EveryStoredFormOfTheChunksReadsAsH5pyWroteIt) {
  int forms = 0;
  for (const std::string& name : Manifest()["files"].getMemberNames()) {
    // With a start position of 0, rfind can match only at the beginning of the name, so this is a
    // prefix test that does not search the rest.
    if (name.rfind("form_", 0) != 0) continue;
    SCOPED_TRACE(name);
    ++forms;
    HDF5Reader reader;
    reader.OpenFile(File(name)["path"].asString());
    ASSERT_EQ(reader.GetSize(), Vec(File(name)["size"]));
    EXPECT_EQ(reader.GetDataType(), TypeOf(File(name)["type"].asString()));
    ExpectBlocks(reader, File(name));
  }
  // The loop takes whatever the manifest holds and would pass with no matching file at all; the
  // fixed count catches fixtures that went missing. Adding or removing a form_ file means changing
  // it.
  EXPECT_EQ(forms, 17);
}

TEST_F(HDF5ReaderTest, IncludedChannelsAloneAreRead) {
  const Json::Value& entry = File("channels_6_included_2");
  HDF5Reader reader;
  reader.OpenFile(entry["path"].asString());
  // The selection uses indices from zero while the displayed names count from one, so index 2
  // comes back below as "Channel 3". The channel count, and with it the bytes per voxel that
  // ExpectBlocks compares, follows the selection and not the six channels stored.
  reader.SetIncludedChannels({2});
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel);
  ExpectBlocks(reader, entry);
  EXPECT_EQ(reader.GetChannelNames(), std::vector<std::string>{"Channel 3: name2"});
  // No channel at all gives an empty raster, not a read past a list.
  reader.SetIncludedChannels({});
  ReaderRefusal::Clear();
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0, 0).Valid());
}

TEST_F(HDF5ReaderTest, ChannelNamesCountFromOneAndNameTheirOwnDataChannel) {
  HDF5Reader reader;
  reader.OpenFile(File("names")["path"].asString());
  std::vector<std::string> expected;
  for (const Json::Value& name : File("names")["names"]) expected.push_back(name.asString());
  EXPECT_EQ(reader.GetChannelNames(), expected);
}

TEST_F(HDF5ReaderTest, LevelCountStopsAtEightAndAtTheFirstGap) {
  for (const char* name : {"levels9", "levels013"}) {
    HDF5Reader reader;
    reader.OpenFile(File(name)["path"].asString());
    EXPECT_EQ(reader.GetResolutionLayersCount(), File(name)["levels"].asInt()) << name;
  }
}

TEST_F(HDF5ReaderTest, ALevelOutsideTheFileIsReportedAndReadsNothing) {
  HDF5Reader reader;
  reader.OpenFile(File("type_UINT8")["path"].asString());
  for (const int level : {2, -1}) {
    // A fresh recorder and a cleared reason for each level keep the report about level 2 from
    // satisfying the checks for level -1.
    RecordedBoxes boxes;
    ReaderRefusal::Clear();
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4), 0, level).Valid());
    EXPECT_NE(boxes.Texts().find("Wrong resolution layer"), std::string::npos) << boxes.Texts();
    EXPECT_NE(ReaderRefusal::Reason().find("resolution level"), std::string::npos);
  }
}

TEST_F(HDF5ReaderTest, AFrameAtOrAboveTheCountIsZeros) {
  HDF5Reader reader;
  reader.OpenFile(File("type_UINT16")["path"].asString());
  // Unlike a wrong level, a frame past the end is not an error: the raster is valid and
  // zero-filled. Here that is 5 x 3 x 2 voxels of 2 bytes, or 60 zero bytes.
  const Raster raster = reader.ReadBlock(glm::ivec3(1), glm::ivec3(5, 3, 2), 2, 0);
  ASSERT_TRUE(raster.Valid());
  EXPECT_EQ(PackedRows(raster), std::string(5 * 3 * 2 * 2, '\0'));
}

TEST_F(HDF5ReaderTest, DataRangeUsageIsTheHighestOccupiedBinOfTheFirst256) {
  HDF5Reader reader;
  reader.OpenFile(File("histogram")["path"].asString());
  EXPECT_FLOAT_EQ(reader.GetDataRangeUsage(), File("histogram")["range"].asFloat());
}

TEST_F(HDF5ReaderTest, SpotSetsStopAtTheFirstGapAndMoveByTheOrigin) {
  HDF5Reader reader;
  reader.OpenFile(File("scene")["path"].asString());
  const std::vector<std::vector<glm::vec3>> lists = reader.GetCounts();
  const Json::Value& expected = File("scene")["counts"];
  // The sizes are asserted before the loops because indexing a vector past its end is undefined,
  // and a short result would otherwise be read beyond its last element.
  ASSERT_EQ(lists.size(), expected.size());
  for (Json::ArrayIndex n = 0; n < expected.size(); ++n) {
    ASSERT_EQ(lists[n].size(), expected[n].size());
    for (Json::ArrayIndex i = 0; i < expected[n].size(); ++i) {
      for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(lists[n][i][a], expected[n][i][a].asFloat());
    }
  }
}

TEST_F(HDF5ReaderTest, FilamentSetsKeepApartInOneGraph) {
  HDF5Reader reader;
  reader.OpenFile(File("scene")["path"].asString());
  const SWCP::Graph graph = reader.GetSWCGraph();
  const Json::Value& vertices = File("scene")["vertices"];
  ASSERT_EQ(graph.vertices.size(), vertices.size());
  for (Json::ArrayIndex i = 0; i < vertices.size(); ++i) {
    const SWCP::Vertex& v = graph.vertices[i];
    // Ids are compared as well as positions, because the edges below name their ends by vertex id.
    // With several sets merged into one graph, an id that changed would tie an edge to a vertex of
    // another set.
    EXPECT_EQ(v.id, vertices[i][0u].asInt64());
    EXPECT_FLOAT_EQ(static_cast<float>(v.x), vertices[i][1u].asFloat());
    EXPECT_FLOAT_EQ(static_cast<float>(v.y), vertices[i][2u].asFloat());
    EXPECT_FLOAT_EQ(static_cast<float>(v.z), vertices[i][3u].asFloat());
    EXPECT_FLOAT_EQ(v.radius, vertices[i][4u].asFloat());
    EXPECT_EQ(v.type, 0);
    EXPECT_FALSE(v.visited);
  }
  const Json::Value& edges = File("scene")["edges"];
  ASSERT_EQ(graph.edges.size(), edges.size());
  for (Json::ArrayIndex i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(graph.edges[i].idParent, edges[i][0u].asInt64());
    EXPECT_EQ(graph.edges[i].idChild, edges[i][1u].asInt64());
  }
  // The reader leaves the roots unset, so code that walks this graph cannot expect to find
  // starting points in rootIDs.
  EXPECT_TRUE(graph.rootIDs.empty());
  EXPECT_TRUE(graph.meta.empty());
}

TEST_F(HDF5ReaderTest, AFileWithoutSceneHasNoCountsNorGraph) {
  HDF5Reader reader;
  reader.OpenFile(File("names")["path"].asString());
  EXPECT_TRUE(reader.GetCounts().empty());
  EXPECT_TRUE(reader.GetSWCGraph().vertices.empty());
}

TEST_F(HDF5ReaderTest, UnusableFilesAreReportedAndLeaveSizeZero) {
  for (const std::string& name : Manifest()["refused"].getMemberNames()) {
    SCOPED_TRACE(name);
    const Json::Value& entry = Manifest()["refused"][name];
    RecordedBoxes boxes;
    TestSupport::LogCapture log;
    ReaderRefusal::Clear();
    // Declared outside the macro because EXPECT_NO_THROW wraps its statement in a block of its
    // own, and the checks below still need the provider.
    DataProvider provider;
    EXPECT_NO_THROW(provider = OpenHDF5(entry["path"].asString()));
    // A refused file still yields a provider with a reader in it. Callers therefore recognise the
    // failure by the zero size, not by Valid().
    ASSERT_TRUE(provider.Valid());
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
    // Zero levels, where a reader that keeps the base behaviour answers one, so a loop over the
    // levels does nothing for a refused file.
    EXPECT_EQ(provider.GetResolutionLayersCount(), 0);
    const std::string reason = ReaderRefusal::Reason();
    EXPECT_NE(reason.find(entry["path"].asString()), std::string::npos) << reason;
    EXPECT_NE(reason.find(entry["reason"].asString()), std::string::npos) << reason;
    EXPECT_FALSE(provider.ReadBlockAtResolution(glm::ivec3(0), glm::ivec3(2), 0, 0).Valid());
  }
}

}  // namespace
