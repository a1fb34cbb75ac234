/*
 * Pins the conversions between data type, channel count and raster layout, then the behaviour a
 * project back end inherits when it overrides nothing. The back-end tests drive BareImpl, a test
 * double that records block reads in `reads`, so a test can see which arguments a default body
 * passed on. The later tests cover lifetime through Lock and SetPointer, and InitDB on LevelDB
 * folders inside a temporary directory. There the order matters: the folder is set before InitDB,
 * and a database has to be closed before another back end in the process can open it.
 */
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <leveldb/options.h>

#include "foundation/memorymanagement/memoryreserver.h"
#include "projectfileio/projectimplinterface.h"
#include "projectfileio/projecttypes.h"
#include "projectimpltestdouble.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using ProjectIO::Channels;
using ProjectIO::DataType;

TEST(ProjectTypes, DataTypeAndChannelsMapToEveryRasterLayoutAndBack) {
  struct Case {
    DataType dataType;
    Channels channels;
    Raster::DataType raster;
  };
  // Five data types times four channel counts give these twenty rows. A new data type needs four
  // more, one for each channel count.
  const Case cases[] = {
      {ProjectIO::UINT8, ProjectIO::SingleChannel, Raster::R8},
      {ProjectIO::UINT8, ProjectIO::TwoChannels, Raster::RG8},
      {ProjectIO::UINT8, ProjectIO::ThreeChannels, Raster::RGB8},
      {ProjectIO::UINT8, ProjectIO::FourChannels, Raster::RGBA8},
      {ProjectIO::UINT16, ProjectIO::SingleChannel, Raster::R16},
      {ProjectIO::UINT16, ProjectIO::TwoChannels, Raster::RG16},
      {ProjectIO::UINT16, ProjectIO::ThreeChannels, Raster::RGB16},
      {ProjectIO::UINT16, ProjectIO::FourChannels, Raster::RGBA16},
      {ProjectIO::UINT32, ProjectIO::SingleChannel, Raster::R32},
      {ProjectIO::UINT32, ProjectIO::TwoChannels, Raster::RG32},
      {ProjectIO::UINT32, ProjectIO::ThreeChannels, Raster::RGB32},
      {ProjectIO::UINT32, ProjectIO::FourChannels, Raster::RGBA32},
      {ProjectIO::HALF_FLOAT, ProjectIO::SingleChannel, Raster::RHF},
      {ProjectIO::HALF_FLOAT, ProjectIO::TwoChannels, Raster::RGHF},
      {ProjectIO::HALF_FLOAT, ProjectIO::ThreeChannels, Raster::RGBHF},
      {ProjectIO::HALF_FLOAT, ProjectIO::FourChannels, Raster::RGBAHF},
      {ProjectIO::FLOAT, ProjectIO::SingleChannel, Raster::RF},
      {ProjectIO::FLOAT, ProjectIO::TwoChannels, Raster::RGF},
      {ProjectIO::FLOAT, ProjectIO::ThreeChannels, Raster::RGBF},
      {ProjectIO::FLOAT, ProjectIO::FourChannels, Raster::RGBAF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "raster type " << c.raster);
    EXPECT_EQ(ProjectIO::DataTypeAndChannelToRasterType(c.dataType, c.channels), c.raster);
    // The outputs start out as the answer for the first row, so in every later row a conversion
    // that wrote nothing fails at least one of the two checks.
    DataType dataType = ProjectIO::UINT8;
    Channels channels = ProjectIO::SingleChannel;
    ProjectIO::RasterTypeToDataTypeAndChannel(c.raster, dataType, channels);
    EXPECT_EQ(dataType, c.dataType);
    EXPECT_EQ(channels, c.channels);
  }
}

TEST(ProjectTypes, PairsAndRasterTypesOutsideTheTablesGiveMinusOne) {
  // The result is cast to int because -1 is no named layout. Callers have to test for it before
  // using the value as a raster type.
  EXPECT_EQ(static_cast<int>(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, static_cast<Channels>(0))),
            -1);
  EXPECT_EQ(static_cast<int>(ProjectIO::DataTypeAndChannelToRasterType(static_cast<DataType>(5),
                                                                       ProjectIO::SingleChannel)),
            -1);
  EXPECT_EQ(static_cast<int>(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::FLOAT, static_cast<Channels>(5))),
            -1);
  // -1 is also what the forward conversion returns for an unknown pair, so feeding a failed result
  // back in stays a failure instead of turning into a real type.
  for (int rasterType : {20, -1, 1000}) {
    // Starting from valid values shows that the call overwrites both outputs on failure and does
    // not leave the caller's old ones standing.
    DataType dataType = ProjectIO::FLOAT;
    Channels channels = ProjectIO::FourChannels;
    ProjectIO::RasterTypeToDataTypeAndChannel(static_cast<Raster::DataType>(rasterType), dataType, channels);
    EXPECT_EQ(static_cast<int>(dataType), -1) << rasterType;
    EXPECT_EQ(static_cast<int>(channels), -1) << rasterType;
  }
}

TEST(ProjectTypes, DataTypeDisplayTexts) {
  EXPECT_EQ(ProjectIO::GetDataTypeAsString(ProjectIO::UINT8), "8-Bit");
  EXPECT_EQ(ProjectIO::GetDataTypeAsString(ProjectIO::UINT16), "16-Bit");
  EXPECT_EQ(ProjectIO::GetDataTypeAsString(ProjectIO::UINT32), "32-Bit");
  EXPECT_EQ(ProjectIO::GetDataTypeAsString(ProjectIO::HALF_FLOAT), "Half-Float");
  EXPECT_EQ(ProjectIO::GetDataTypeAsString(ProjectIO::FLOAT), "Float");
  EXPECT_EQ(ProjectIO::GetDataTypeAsString(static_cast<DataType>(7)), "");
  // -1 is what RasterTypeToDataTypeAndChannel stores for an unknown layout, so the text lookup has
  // to cope with it.
  EXPECT_EQ(ProjectIO::GetDataTypeAsString(static_cast<DataType>(-1)), "");
}

// Inserting a status in the middle, reordering the list or changing the enum's underlying size
// fails here; a new status can only take a number not used yet.
TEST(ProjectTypes, StatusValuesAreFixed) {
  EXPECT_EQ(ProjectIO::PS_INVALID, 0);
  EXPECT_EQ(ProjectIO::PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_VOXMIRA, 1);
  EXPECT_EQ(ProjectIO::PS_CONVERSION_WAS_INTERRUPTED, 2);
  EXPECT_EQ(ProjectIO::PS_CONVERTING, 3);
  EXPECT_EQ(ProjectIO::PS_CONVERSION_DONE, 4);
  EXPECT_EQ(ProjectIO::PS_VALID, 5);
  EXPECT_EQ(sizeof(ProjectIO::ProjectStatus), 4u);
}

TEST(ProjectImplInterface, DefaultBodiesAnswerWithEmptyOrNeutralValues) {
  BareImpl impl;
  // With a name and folder bound, the empty answers below come from the default bodies and not
  // from an unbound back end.
  impl.Bind("brain", "/data/projects");

  EXPECT_FALSE(impl.GetMaskBlockRaster(0, 0).Valid());
  EXPECT_EQ(impl.GetMaskBlockRaster(3, 9).GetDataSize(), 0u);
  EXPECT_TRUE(impl.GetAllMaskIDs("default").empty());
  EXPECT_EQ(impl.GetProjectHash(), "");
  EXPECT_TRUE(impl.GetPathToVxkFile().empty());
  EXPECT_FALSE(impl.IsSigned());
  // The default does no range check, since even -1 counts as existing. A back end whose blocks can
  // be absent has to override it.
  for (int path : {0, 1, 584, -1}) EXPECT_TRUE(impl.DoesBlockExist(path)) << path;

  // The operations that do nothing leave the back end as it was.
  impl.RequestMaskBlock(0, 1, 64, true, [] { return true; });
  impl.DeleteAllMaskBlocks();
  impl.DeleteMaskBlocks({0, 1, 2}, 0);
  impl.SetPathToVxkFile("exp1");
  impl.CloseVxkFile();
  EXPECT_TRUE(impl.GetPathToVxkFile().empty());
  // None of the mask calls above may fall through to an ordinary block read, which the double
  // would have recorded.
  EXPECT_TRUE(impl.reads.empty());
}

TEST(ProjectImplInterface, DefaultMaskBlockSynchronousReleasesTheReservation) {
  MemoryReserver reserver([] {}, [] {});
  reserver.SetCacheSize(1 << 20);
  BareImpl impl;
  MemoryReservation reservation = reserver.MakeReservation(4096);
  ASSERT_EQ(reserver.GetMemoryInUse(), 4096u);
  // The local `reservation` is still in scope when the count is checked, so the drop from 4096 to
  // 0 comes from the call itself and not from the end of the test.
  const Raster mask = impl.GetMaskBlockSynchronous(5, 128, std::move(reservation), true);
  EXPECT_FALSE(mask.Valid());
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

TEST(ProjectImplInterface, ThreeArgumentGetBlockAsksWithAnAlwaysTruePredicate) {
  BareImpl impl;
  const Raster block = impl.GetBlock(2, 17, true);
  EXPECT_TRUE(block.Valid());
  ASSERT_EQ(impl.reads.size(), 1u);
  EXPECT_EQ(impl.reads[0].frame, 2);
  EXPECT_EQ(impl.reads[0].path, 17);
  EXPECT_TRUE(impl.reads[0].request);
  EXPECT_TRUE(impl.reads[0].predicateAnswer);
}

TEST(ProjectImplInterface, DefaultBlockWithMaskIsThePlainBlockWithTheCallersPredicate) {
  BareImpl impl;
  // Both the request flag and the predicate answer false, the opposite of the three-argument
  // GetBlock test. A default that dropped the caller's predicate for an always-true one would show
  // up in the record.
  const Raster block = impl.GetBlockWithMask(1, 9, 4096, false, [] { return false; });
  EXPECT_TRUE(block.Valid());
  ASSERT_EQ(impl.reads.size(), 1u);
  EXPECT_EQ(impl.reads[0].frame, 1);
  EXPECT_EQ(impl.reads[0].path, 9);
  EXPECT_FALSE(impl.reads[0].request);
  EXPECT_FALSE(impl.reads[0].predicateAnswer);
}

TEST(ProjectImplInterface, MaskFileNameFollowsTheVolumeFileAndTheExperiment) {
  const std::filesystem::path folder = "/data/projects/F";
  BareImpl impl;
  impl.Bind("brain", folder);
  EXPECT_EQ(impl.GetVxkFilePathStr("default"), (folder / "brain.vxk").string());
  EXPECT_EQ(impl.GetVxkFilePathStr("exp1"), (folder / "brain_exp1.vxk").string());
  // Only the exact lowercase "default" maps to the bare volume name. The comparison is
  // case-sensitive, so "Default" is an experiment like any other and gets its own suffix.
  EXPECT_EQ(impl.GetVxkFilePathStr("Default"), (folder / "brain_Default.vxk").string());
  EXPECT_EQ(impl.GetVxkFilePathStr(""), (folder / "brain_.vxk").string());
}

TEST(ProjectImplInterface, DefaultProjectDimensionsCoverThePaddedVolume) {
  struct Case {
    int height;
    glm::ivec3 blockSize;
    glm::vec3 voxelSize;
    glm::vec3 expected;
  };
  // Each axis is block size times 2^height times voxel size. In the first row x is 64 * 8 * 0.5 =
  // 256 and z is 32 * 8 * 2 = 512; height 0 leaves a single block. The voxel sizes are powers of
  // two, so the floats are exact and can be compared with EXPECT_EQ.
  const Case cases[] = {
      {3, {64, 64, 32}, {0.5f, 0.5f, 2.0f}, {256.0f, 256.0f, 512.0f}},
      {0, {64, 64, 64}, {1.0f, 1.0f, 1.0f}, {64.0f, 64.0f, 64.0f}},
      {10, {256, 256, 256}, {0.25f, 1.0f, 4.0f}, {65536.0f, 262144.0f, 1048576.0f}},
  };
  for (const Case& c : cases) {
    BareImpl impl;
    impl.pyramidHeight = c.height;
    impl.blockSize = c.blockSize;
    const glm::vec3 extent = impl.GetProjectDimensions(c.voxelSize);
    EXPECT_EQ(extent.x, c.expected.x) << c.height;
    EXPECT_EQ(extent.y, c.expected.y) << c.height;
    EXPECT_EQ(extent.z, c.expected.z) << c.height;
  }
}

TEST(ProjectImplInterface, LockSharesWhileOwnedAndIsEmptyAfterTheLastOwner) {
  std::atomic<int> destroyed{0};
  auto owner = std::make_shared<BareImpl>(&destroyed);
  ProjectIO::ProjectImplInterface* raw = owner.get();
  EXPECT_EQ(raw->Lock(), nullptr);  // no self pointer yet
  // Lock can hand out shares only after this call; creating the object with make_shared is not
  // enough.
  owner->SetPointer(owner);
  {
    ProjectIO::ProjectImplInterfacePtr locked = raw->Lock();
    EXPECT_EQ(locked.get(), raw);
    // Two owners are `owner` and `locked`. The self pointer must not count, because a back end
    // that owned itself would never be destroyed.
    EXPECT_EQ(owner.use_count(), 2);
    owner.reset();
    EXPECT_EQ(destroyed.load(), 0);  // the locked share keeps it
  }
  // `raw` dangles from here on, so the test reads only the counter, which lives outside the
  // object.
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(ProjectImplInterface, InitDBOpensTheDatabaseAndRegistersDefault) {
  TestSupport::TempDir temp;
  BareImpl impl;
  impl.SetDatabaseFolder(temp.Path() / "meta");
  leveldb::Options options;
  options.create_if_missing = true;
  // Together with create_if_missing this accepts only a brand-new database, so success means
  // InitDB created it.
  options.error_if_exists = true;
  ASSERT_TRUE(impl.InitDB(options));
  EXPECT_TRUE(impl.GetDBAccessor().IsOpen());
  EXPECT_TRUE(impl.GetDBAccessor().HasDirectory("default"));
}

// A database that another back end of this process holds under another
// spelling of its folder is refused with the accessor's reason, and nothing
// opens the folder a second time behind it: the holder's writes after the
// refusal outlive it.
TEST(ProjectImplInterface, InitDBLeavesADatabaseOpenUnderAnotherSpellingToItsHolder) {
  TestSupport::TempDir temp;
  leveldb::Options options;
  options.create_if_missing = true;
  BareImpl first;
  first.SetDatabaseFolder(temp.Path() / "meta");
  ASSERT_TRUE(first.InitDB(options));
  ASSERT_TRUE(first.GetDBAccessor().PutRaw("note", "before"));
  {
    TestSupport::LogCapture log;
    BareImpl second;
    // The two path values compare unequal although they name one folder, so comparing them as
    // written would miss the clash. The log line repeats the spelling this caller gave.
    second.SetDatabaseFolder(temp.Path() / "." / "meta");
    EXPECT_FALSE(second.InitDB(options));
    EXPECT_FALSE(second.GetDBAccessor().IsOpen());
    EXPECT_TRUE(log.Has("E: the metadata database " + (temp.Path() / "." / "meta").string() +
                        " is already open in this process"))
        << log.Text();
  }
  // The refused back end has been destroyed by now, so this write also shows that its destruction
  // left the holder's database open.
  ASSERT_TRUE(first.GetDBAccessor().PutRaw("note", "after"));
  // Without this close, `again` would be refused just as `second` was. Reading through a new back
  // end then proves the note reached the disk.
  first.GetDBAccessor().Close();
  BareImpl again;
  again.SetDatabaseFolder(temp.Path() / "meta");
  ASSERT_TRUE(again.InitDB(options));
  std::string note;
  ASSERT_TRUE(again.GetDBAccessor().GetRaw("note", note));
  EXPECT_EQ(note, "after");
}

TEST(ProjectImplInterface, InitDBReportsARefusedOpenAndStaysClosed) {
  TestSupport::TempDir temp;
  {
    // The scope ends before the cases run, so the first case is refused because the database
    // exists and not because it is still open in this process.
    BareImpl first;
    first.SetDatabaseFolder(temp.Path() / "meta");
    leveldb::Options create;
    create.create_if_missing = true;
    ASSERT_TRUE(first.InitDB(create));
  }
  struct Case {
    std::filesystem::path folder;
    bool createIfMissing;
    bool errorIfExists;
  };
  const Case cases[] = {
      {temp.Path() / "meta", true, true},      // refuses an existing database
      {temp.Path() / "missing", false, false},  // refuses to create one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    TestSupport::LogCapture log;
    BareImpl impl;
    impl.SetDatabaseFolder(c.folder);
    leveldb::Options options;
    options.create_if_missing = c.createIfMissing;
    options.error_if_exists = c.errorIfExists;
    EXPECT_FALSE(impl.InitDB(options));
    EXPECT_FALSE(impl.GetDBAccessor().IsOpen());
    // Just the error prefix and the "File:" label are checked, as the two refusals have different
    // reasons.
    EXPECT_TRUE(log.Has("E: ")) << log.Text();
    EXPECT_TRUE(log.Has("File:")) << log.Text();
  }
}

}  // namespace
