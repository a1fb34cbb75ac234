// The services of the project handle with bodies of their own: the root
// block's content hash (checked against sha256sum of the block's bytes) and
// estimated histogram (checked against numpy), project-wide records, the
// extent of the volume, shader settings copied between projects and region
// ids. Native projects are written by the engine into temp folders with
// their metadata under a temp home.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <iomanip>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <leveldb/options.h>

#include "foundation/voxels/raster/raster.h"
#include "metatestimpl.h"
#include "foundation/annotationfiles/annotationfilecalls.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectiotypes.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using ImplPtr = std::shared_ptr<ProjectIO::ProjectImplStandard>;

// Exercises a project handle over three kinds of back end: the standard one on a real volume file,
// a double that serves one block from memory, and doubles with only a metadata database. The
// native tests write a one-block volume, open it again with its index and database, run a service
// through the handle and then read the stored record. Expected values come from outside the engine
// where possible, from sha256sum, Python scripts or hand-counted bins. The database must be open
// before a service can store its result, and the log shows why a service gave up.
const char* const k_name = "vol";

// Gives the start of a shell command; callers append their arguments with a leading space and
// quote paths themselves.
std::string Script(const std::string& name) {
  return std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name);
}

// A root block of the given layout, filled voxel by voxel (rows padded as
// Raster keeps them; padding stays zero).
Raster MakeBlock(ProjectIO::DataType type, ProjectIO::Channels channels, glm::ivec3 size,
                 const std::function<std::uint32_t(int x, int y, int z, int c)>& value) {
  Raster raster = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(type, channels), size);
  // A voxel holds its channels side by side, so its size divided by the channel count gives the
  // bytes of one sample.
  const std::size_t sampleBytes = raster.GetBytesPerVoxel() / static_cast<std::size_t>(channels);
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        for (int c = 0; c < channels; ++c) {
          const std::uint32_t v = value(x, y, z, c);
          // Copies the low bytes of the 32-bit value, which relies on a little-endian host: a
          // one-byte sample keeps only the lowest byte. Starting from the row pointer each time
          // keeps the row padding untouched.
          std::memcpy(row + (static_cast<std::size_t>(x) * channels + c) * sampleBytes, &v, sampleBytes);
        }
      }
    }
  }
  return raster;
}

// The voxels without the row padding.
std::string PackedBytes(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  const std::size_t rowBytes = static_cast<std::size_t>(size.x) * raster.GetBytesPerVoxel();
  std::string out;
  for (int z = 0; z < size.z; ++z) {
    // Rows are taken one at a time because the next row may start after some padding, so a single
    // copy of the whole block would bring the padding along.
    for (int y = 0; y < size.y; ++y) out.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), rowBytes);
  }
  return out;
}

// Unlike PackedBytes this keeps the row padding, which the block hash covers too.
std::string AllBytes(const Raster& raster) {
  return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}

// The back end gets its shared pointer and its memory reservation here; the caller must still set
// the paths before opening a volume or a database.
ImplPtr MakeImpl() {
  auto impl = std::make_shared<ProjectIO::ProjectImplStandard>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  return impl;
}

// The paths must be set first, since the database folder is asked from the back end. LevelDB
// creates only the last folder of a path, so the parents are made here. A failed assertion ends
// this helper but not the test that called it.
void OpenDatabase(const ImplPtr& impl) {
  const fs::path database(impl->GetDBAccessor().GetPath());
  fs::create_directories(database.parent_path());
  leveldb::Options options;
  options.create_if_missing = true;
  ASSERT_TRUE(impl->InitDB(options));
}

class NativeProjectFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* saved = std::getenv("VOXMIRA_HOME_ROOT")) m_savedHome = saved;
    // The last argument makes setenv replace a value that is already there. This must come before
    // a back end is given its paths, or the metadata could land in the home of whoever runs the
    // tests.
    setenv("VOXMIRA_HOME_ROOT", (m_temp.Path() / "home").c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so later tests would inherit the temp home,
    // whose folder is gone once the fixture is destroyed.
    if (m_savedHome.empty()) {
      unsetenv("VOXMIRA_HOME_ROOT");
    } else {
      setenv("VOXMIRA_HOME_ROOT", m_savedHome.c_str(), 1);
    }
  }

  fs::path Folder() const { return m_temp.Path() / "project"; }

  // A one-block volume holding `root`, finished unless `finish` is false.
  void Write(ProjectIO::DataType type, ProjectIO::Channels channels, const Raster& root, bool addRoot = true,
             bool finish = true) {
    fs::create_directories(Folder());
    ImplPtr impl = MakeImpl();
    impl->SetPaths(Folder(), k_name);
    ASSERT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS));
    // One frame of height 0 has a single block, so the root's size is the size of the whole
    // volume.
    impl->Init(type, channels, root.GetSize(), 1, 0);
    if (addRoot) {
      // The reservation covers the full raster, padding included, and is handed over to AddBlock
      // with the block.
      MemoryReservation reservation = impl->GetReserver().MakeReservation(root.GetDataSize());
      ASSERT_TRUE(impl->AddBlock(root, 0, 0, std::move(reservation), false));
    }
    // Added blocks may still be queued, so the queues must run empty before the conversion is
    // finished or the file is cut.
    impl->Wait();
    if (finish) impl->FinalizeConversion();
    if (!finish) {
      // Cut the file before any table, as a crash during conversion does.
      impl->Terminate();
      // The size is taken after Terminate but before the back end is destroyed. Cutting back to it
      // removes whatever the destructor may still append, so the file ends as an interrupted
      // conversion would leave it.
      const std::uintmax_t size = fs::file_size(Folder() / "vol.vxg");
      impl.reset();
      fs::resize_file(Folder() / "vol.vxg", size);
    }
  }

  // Opens what Write left behind. The status is checked after the index is read, because it
  // depends on what was found in the file. The database is opened even for an unreadable volume,
  // so that a test can tell that a service stored nothing.
  ImplPtr Open(ProjectIO::ProjectStatus expected = ProjectIO::PS_VALID) {
    ImplPtr impl = MakeImpl();
    impl->SetPaths(Folder(), k_name);
    EXPECT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_READ_UPDATE));
    impl->CreateIndex();
    EXPECT_EQ(impl->GetStatus(), expected);
    OpenDatabase(impl);
    return impl;
  }

  fs::path DatabaseFolder(const ImplPtr& impl) const { return fs::path(impl->GetDBAccessor().GetPath()); }

  // A missing record gives an empty vector, which the tests take as no histogram.
  std::vector<glm::vec4> StoredHistogram(ProjectIO::Project& project) {
    return project.GetDBAccessor().GetValue<std::vector<glm::vec4>>("estimatedHistogram", {});
  }

  TestSupport::TempDir m_temp;
  std::string m_savedHome;
};

// Runs `work` and fails (ending the program rather than hanging the run) if
// it does not return within a minute.
void FinishesPromptly(const std::function<void()>& work) {
  // The work needs its own thread so that this one can time it.
  std::future<void> done = std::async(std::launch::async, work);
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the service did not return";
    // The destructor of a future from std::async waits for its thread, so returning here would
    // hang just like the service. _Exit ends the process without running destructors.
    std::_Exit(1);
  }
  // Rethrows here an exception that the work threw on the other thread.
  done.get();
}

// ---------------------------------------------------------------------------
// Block hash

TEST_F(NativeProjectFixture, BlockHashIsTheSha256OfTheRootBlockBytes) {
  struct Case {
    const char* name;
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    glm::ivec3 size;
  };
  const std::vector<Case> cases = {
      {"16-bit cube", ProjectIO::UINT16, ProjectIO::SingleChannel, {16, 16, 16}},
      {"8-bit four channels", ProjectIO::UINT8, ProjectIO::FourChannels, {8, 4, 4}},
      {"32-bit", ProjectIO::UINT32, ProjectIO::SingleChannel, {4, 8, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder());
    // Four bytes for each of 4 channels in a 16 x 16 x 16 cube, 65536 in all. The largest index
    // used for (15, 15, 15, 3) is 65532, so its four bytes just fit; smaller blocks read only
    // parts of the noise.
    const std::string noise = TestSupport::PseudoRandomBytes(4 * 16 * 16 * 16 * 4, 99);
    const Raster root = MakeBlock(c.type, c.channels, c.size, [&noise](int x, int y, int z, int ch) {
      std::uint32_t v = 0;
      std::memcpy(&v, noise.data() + 4 * (((z * 16 + y) * 16 + x) * 4 + ch), 4);
      return v;
    });
    Write(c.type, c.channels, root);
    const fs::path dump = m_temp.Path() / "root.bin";
    TestSupport::WriteFileBytes(dump, AllBytes(root));
    std::string digest;
    ASSERT_EQ(TestSupport::RunCommand("sha256sum " + TestSupport::ShellQuote(dump.string()), &digest), 0);

    ProjectIO::Project project(Open());
    // Opening a project does not compute the hash; it reads as empty until CreateBlockHash has
    // stored one.
    EXPECT_EQ(project.GetBlockHash(), "");
    project.CreateBlockHash();
    // sha256sum prints 64 hexadecimal digits and then the file name, which is cut off here.
    EXPECT_EQ(project.GetBlockHash(), digest.substr(0, 64));
    project.Close();
  }
}

// A back end that cannot deliver the root block must not keep the caller
// waiting: both services give up and store nothing.
TEST_F(NativeProjectFixture, ServicesGiveUpWhenTheRootBlockCannotBeRead) {
  const glm::ivec3 size(16, 16, 16);
  const Raster root = MakeBlock(ProjectIO::UINT16, ProjectIO::SingleChannel, size,
                                [](int x, int y, int z, int) { return static_cast<std::uint32_t>(x + y + z); });
  struct Case {
    const char* name;
    std::function<void()> prepare;
    ProjectIO::ProjectStatus status;
  };
  const std::vector<Case> cases = {
      // The opening cannot read the first record either: not readable.
      {"root never written",
       [&] { Write(ProjectIO::UINT16, ProjectIO::SingleChannel, root, false); }, ProjectIO::PS_INVALID},
      {"root record does not decode",
       [&] {
         Write(ProjectIO::UINT16, ProjectIO::SingleChannel, root);
         const std::string file = TestSupport::ShellQuote((Folder() / "vol.vxg").string());
         std::string listing;
         // Assertions in this lambda leave only the lambda, so after a failure the loop still goes
         // on to open the project.
         ASSERT_EQ(TestSupport::RunCommand(Script("volume_oracle.py") + " records " + file, &listing), 0) << listing;
         std::istringstream fields(listing);
         int entry = 0, frame = 0, path = 0;
         std::uint64_t offset = 0;
         // The first record listed is the root, the only block of the volume. Its offset tells the
         // second script call where to damage the data, while the rest of the file stays readable
         // and the project still opens as valid.
         ASSERT_TRUE(fields >> entry >> frame >> path >> offset) << listing;
         ASSERT_EQ(TestSupport::RunCommand(Script("volume_oracle.py") + " corrupt " + file + " " +
                                           std::to_string(offset) + " lz4"),
                   0);
       },
       ProjectIO::PS_VALID},
      {"conversion interrupted",
       [&] { Write(ProjectIO::UINT16, ProjectIO::SingleChannel, root, true, false); },
       ProjectIO::PS_CONVERSION_WAS_INTERRUPTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder());
    c.prepare();
    ImplPtr impl = Open(c.status);
    ProjectIO::Project project(impl);
    // The block size is known in all three cases, so the services cannot give up merely for want
    // of a size and have to face the missing block itself.
    ASSERT_EQ(project.GetBlockSize(), size);
    // Capturing starts after the opening, so messages logged while opening cannot satisfy the
    // checks below.
    TestSupport::LogCapture log;
    FinishesPromptly([&project] {
      project.CreateBlockHash();
      project.EstimateHistogram();
    });
    EXPECT_EQ(project.GetBlockHash(), "");
    EXPECT_TRUE(StoredHistogram(project).empty());
    EXPECT_TRUE(log.Has("CreateBlockHash: ")) << log.Text();
    EXPECT_TRUE(log.Has("EstimateHistogram: ")) << log.Text();
    project.Close();
  }
}

// ---------------------------------------------------------------------------
// Estimated histogram

struct HistogramCase {
  const char* name;
  ProjectIO::DataType type;
  ProjectIO::Channels channels;
  glm::ivec3 size;
  // Gives the sample for a voxel and channel; MakeBlock keeps only as many low bytes as the sample
  // type holds.
  std::function<std::uint32_t(int x, int y, int z, int c)> value;
  // Expected bins that are not all zero; every other bin must be zero.
  std::vector<std::pair<int, glm::vec4>> bins;
};

TEST_F(NativeProjectFixture, HistogramCountsTheTopByteOfEverySamplePerChannel) {
  // Each channel is scaled by its own fullest bin, bin 0 aside. With two channels, the first has
  // 64 samples in bin 10 and the second 16 in each of four bins, yet all of them come out as 1. In
  // the 8 x 4 x 2 block, 32 samples fall in bin 255 and 16 each in bins 0 and 1, which gives 1,
  // 0.5 and 0.5.
  const std::vector<HistogramCase> cases = {
      {"16-bit constant", ProjectIO::UINT16, ProjectIO::SingleChannel, {16, 16, 16},
       [](int, int, int, int) { return 0x1234u; }, {{0x12, {1, 0, 0, 0}}}},
      {"8-bit two channels", ProjectIO::UINT8, ProjectIO::TwoChannels, {4, 4, 4},
       [](int x, int, int, int c) { return c == 0 ? 10u : static_cast<std::uint32_t>(60 * x); },
       {{0, {0, 1, 0, 0}}, {10, {1, 0, 0, 0}}, {60, {0, 1, 0, 0}}, {120, {0, 1, 0, 0}}, {180, {0, 1, 0, 0}}}},
      // Bin 0 does not set the scale: all-zero samples keep the raw count.
      {"8-bit zeros", ProjectIO::UINT8, ProjectIO::SingleChannel, {16, 16, 16}, [](int, int, int, int) { return 0u; },
       {{0, {4096, 0, 0, 0}}}},
      {"16-bit scaled by the fullest bin", ProjectIO::UINT16, ProjectIO::SingleChannel, {8, 4, 2},
       [](int x, int, int, int) { return x < 2 ? 0x0100u : (x < 4 ? 0x0000u : 0xFFFFu); },
       {{0, {0.5f, 0, 0, 0}}, {1, {0.5f, 0, 0, 0}}, {0xFF, {1, 0, 0, 0}}}},
      {"32-bit top byte", ProjectIO::UINT32, ProjectIO::SingleChannel, {4, 4, 4},
       [](int, int, int, int) { return 0xAB000001u; }, {{0xAB, {1, 0, 0, 0}}}},
  };
  for (const HistogramCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Folder());
    Write(c.type, c.channels, MakeBlock(c.type, c.channels, c.size, c.value));
    ProjectIO::Project project(Open());
    project.EstimateHistogram();
    const std::vector<glm::vec4> histogram = StoredHistogram(project);
    ASSERT_EQ(histogram.size(), 256u);
    std::vector<glm::vec4> expected(256, glm::vec4(0.0f));
    for (const auto& [bin, value] : c.bins) expected[bin] = value;
    // Exact comparison is right here, because the scaled values are 0, 0.5 and 1 and the raw count
    // 4096, all exact in a float.
    for (int bin = 0; bin < 256; ++bin) EXPECT_EQ(histogram[bin], expected[bin]) << "bin " << bin;
    project.Close();
  }
}

TEST_F(NativeProjectFixture, AStoredHistogramIsNeverRecomputed) {
  Write(ProjectIO::UINT8, ProjectIO::SingleChannel,
        MakeBlock(ProjectIO::UINT8, ProjectIO::SingleChannel, {4, 4, 4}, [](int, int, int, int) { return 9u; }));
  ProjectIO::Project project(Open());
  // Two entries cannot be mistaken for a computed histogram, which has 256, so a recomputation
  // would show at once.
  const std::vector<glm::vec4> kept = {glm::vec4(1, 2, 3, 4), glm::vec4(5)};
  project.GetDBAccessor().PutValue("estimatedHistogram", kept);
  project.EstimateHistogram();
  EXPECT_EQ(StoredHistogram(project), kept);

  // The length is given because a plain literal would end at its first zero byte. Such a record
  // does not count as a stored histogram, so the service computes one: all 64 samples are 9, which
  // puts the full scale in bin 9.
  project.GetDBAccessor().PutRaw("estimatedHistogram", std::string("\0\0\0\0", 4));
  project.EstimateHistogram();
  ASSERT_EQ(StoredHistogram(project).size(), 256u);
  EXPECT_EQ(StoredHistogram(project)[9], glm::vec4(1, 0, 0, 0));
  project.Close();
}

TEST_F(NativeProjectFixture, FloatingPointDataGetsNoHistogram) {
  const std::vector<std::pair<ProjectIO::DataType, std::string>> cases = {
      {ProjectIO::FLOAT, "Cannot compute estimated histogram values for float data."},
      {ProjectIO::HALF_FLOAT, "Cannot compute estimated histogram values for half float data."},
  };
  for (const auto& [type, message] : cases) {
    SCOPED_TRACE(message);
    fs::remove_all(Folder());
    // One bit pattern serves both types; 0x3C00 is 1.0 as a half float and a tiny positive number
    // as a 32-bit float.
    Write(type, ProjectIO::SingleChannel,
          MakeBlock(type, ProjectIO::SingleChannel, {4, 4, 4}, [](int, int, int, int) { return 0x3C00u; }));
    ProjectIO::Project project(Open());
    TestSupport::LogCapture log;
    project.EstimateHistogram();
    EXPECT_TRUE(log.Has("E: " + message)) << log.Text();
    EXPECT_TRUE(StoredHistogram(project).empty());
    // The hash does not depend on the sample type.
    project.CreateBlockHash();
    EXPECT_EQ(project.GetBlockHash().size(), 64u);
    project.Close();
  }
}

// A readable back end that serves one root block as given, so that blocks
// of any layout reach the services whatever a volume file can hold.
class ServedBlockImpl : public MetaImpl {
 public:
  using MetaImpl::GetBlock;
  // Overriding one GetBlock hides the other overloads of that name, hence the using declaration
  // above. A raster that was never set counts as a block that cannot be delivered.
  Raster GetBlock(int frame, int path, bool, Predicate) override {
    ++reads;
    return frame == 0 && path == 0 ? block : Raster();
  }
  ProjectIO::ProjectStatus GetStatus() override { return ProjectIO::PS_VALID; }
  // A size is answered even without a block, so that a service goes on to ask for the block.
  glm::ivec3 GetBlockSize() override { return block.Valid() ? block.GetSize() : glm::ivec3(8); }
  // Returns at once and only counts, which stands for queues that are already idle.
  void Wait() override { ++waits; }

  Raster block;
  int reads = 0;
  int waits = 0;
};

class ServedBlockFixture : public MetaFixture {
 protected:
  void SetUp() override {
    // The base set-up makes the "brain" back end; this adds a second one with its own database in
    // the same temp folder.
    MetaFixture::SetUp();
    m_served = MakeImpl<ServedBlockImpl>("served");
  }
  std::shared_ptr<ServedBlockImpl> m_served;
};

// Rows of 5 and 9 bytes are held padded to 8 and 12: the hash covers the
// block's bytes as it holds them, the histogram only its samples.
TEST_F(ServedBlockFixture, PaddedRowsAreHashedAsHeldAndLeftOutOfTheHistogram) {
  struct Case {
    const char* name;
    ProjectIO::Channels channels;
    glm::ivec3 size;
  };
  for (const Case& c : {Case{"one channel", ProjectIO::SingleChannel, {5, 3, 2}},
                        Case{"three channels", ProjectIO::ThreeChannels, {3, 2, 2}}}) {
    SCOPED_TRACE(c.name);
    m_served->dataType = ProjectIO::UINT8;
    m_served->channels = c.channels;
    // No sample is 0: the first channel is 7 throughout and the others run from 40 to 44 at most.
    // Anything in bin 0 could therefore only come from the zero padding.
    m_served->block = MakeBlock(ProjectIO::UINT8, c.channels, c.size,
                                [](int x, int y, int z, int ch) { return ch == 0 ? 7u : 40u + x + y + z; });
    // Makes sure the case tests padding at all: six rows of 5 bytes hold 30 bytes of samples but
    // take at least 48 with each row padded to 8.
    ASSERT_GT(m_served->block.GetDataSize(), PackedBytes(m_served->block).size());
    // Both passes share one database, and a stored histogram is not computed again, so the first
    // pass's result has to go.
    m_served->GetDBAccessor().DeleteRange("estimatedHistogram");
    const fs::path dump = m_temp.Path() / "served.bin";
    TestSupport::WriteFileBytes(dump, AllBytes(m_served->block));
    std::string digest;
    ASSERT_EQ(TestSupport::RunCommand("sha256sum " + TestSupport::ShellQuote(dump.string()), &digest), 0);

    ProjectIO::Project project(m_served);
    project.CreateBlockHash();
    // The hash of the first pass is still stored during the second, so this also requires
    // CreateBlockHash to replace an older value.
    EXPECT_EQ(project.GetBlockHash(), digest.substr(0, 64));
    project.EstimateHistogram();
    const auto histogram = project.GetDBAccessor().GetValue<std::vector<glm::vec4>>("estimatedHistogram", {});
    ASSERT_EQ(histogram.size(), 256u);
    EXPECT_EQ(histogram[0], glm::vec4(0.0f));
    EXPECT_EQ(histogram[7].x, 1.0f);
  }
}

TEST_F(ServedBlockFixture, ABlockThatDoesNotMatchTheProjectsSampleLayoutGetsNoHistogram) {
  // The project promises 4 bytes per voxel while the block holds 1. Counting by the promised
  // layout would run from the 64 bytes of samples to 256, so the service has to compare the
  // layouts before it counts.
  m_served->dataType = ProjectIO::UINT16;
  m_served->channels = ProjectIO::TwoChannels;
  m_served->block = MakeBlock(ProjectIO::UINT8, ProjectIO::SingleChannel, {4, 4, 4}, [](int, int, int, int) { return 1u; });
  ProjectIO::Project project(m_served);
  TestSupport::LogCapture log;
  project.EstimateHistogram();
  EXPECT_TRUE(log.Has("does not hold 2 channels of 2-byte samples")) << log.Text();
  EXPECT_TRUE(project.GetDBAccessor().GetValue<std::vector<glm::vec4>>("estimatedHistogram", {}).empty());
}

// A back end that never delivers the block is asked a bounded number of
// times, each after its queues went idle.
TEST_F(ServedBlockFixture, ABlockThatNeverArrivesEndsTheWaitAfterTheQueuesWentIdle) {
  ProjectIO::Project project(m_served);
  TestSupport::LogCapture log;
  FinishesPromptly([&project] { project.CreateBlockHash(); });
  // Without this check the next one would also hold for 0 reads and 0 waits, that is for a service
  // that never asked.
  EXPECT_GT(m_served->waits, 0);
  // Each round asks for the block twice and waits once.
  EXPECT_EQ(m_served->reads, 2 * m_served->waits);
  EXPECT_EQ(project.GetBlockHash(), "");
  EXPECT_TRUE(log.Has("CreateBlockHash: the root block of the project could not be read.")) << log.Text();
}

// ---------------------------------------------------------------------------
// Project-wide records

TEST_F(NativeProjectFixture, ProjectWideRecordsAreStoredInTheirEncodings) {
  const std::string noise = TestSupport::PseudoRandomBytes(16 * 16 * 16 * 2, 5);
  const Raster root = MakeBlock(ProjectIO::UINT16, ProjectIO::SingleChannel, {16, 16, 16},
                                [&noise](int x, int y, int z, int) {
                                  std::uint16_t v = 0;
                                  std::memcpy(&v, noise.data() + 2 * ((z * 16 + y) * 16 + x), 2);
                                  // Half of the samples in bin 0, which must
                                  // not set the scale.
                                  return static_cast<std::uint32_t>(x < 8 ? v & 0xFF : v);
                                });
  Write(ProjectIO::UINT16, ProjectIO::SingleChannel, root);
  ImplPtr impl = Open();
  ProjectIO::Project project(impl);
  glm::mat4 affine;
  for (int c = 0; c < 4; ++c) {
    // All sixteen entries differ, from 0.5 to 15.5, so swapped rows and columns would be noticed:
    // column 1, row 2 holds 6.5 while column 2, row 1 holds 9.5.
    for (int r = 0; r < 4; ++r) affine[c][r] = static_cast<float>(4 * c + r) + 0.5f;
  }
  project.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
  project.SetVoxelUnit("\xB5m");
  project.SaveNIfTIAffine(affine);
  project.SaveDCMBiasAndScale(glm::vec4(-1024.0f, 1.0f, 0.0f, 0.0f));
  project.SetProjectCreationTime();
  project.CreateBlockHash();
  project.EstimateHistogram();
  EXPECT_EQ(project.GetVoxelSize(), glm::vec3(0.5f, 0.5f, 2.0f));
  EXPECT_EQ(project.GetNIfTIAffine(), affine);
  EXPECT_EQ(project.GetDCMBiasAndScale(), glm::vec4(-1024.0f, 1.0f, 0.0f, 0.0f));

  const fs::path dump = m_temp.Path() / "root.bin";
  TestSupport::WriteFileBytes(dump, PackedBytes(root));
  const fs::path database = DatabaseFolder(impl);
  // LevelDB locks an open database to one process, so it must be closed before the Python script
  // can open it. The path is taken beforehand, while the back end still has the database open.
  project.GetDBAccessor().Close();
  std::string output;
  // The script gets the packed samples with their type and channel count, and its error output is
  // merged in so that a failure shows its reason.
  EXPECT_EQ(TestSupport::RunCommand(Script("meta_oracle.py") + " services " + TestSupport::ShellQuote(database.string()) +
                                        " " + TestSupport::ShellQuote(dump.string()) + " u16 1 2>&1",
                                    &output),
            0)
      << output;
  project.Close();
}

TEST_F(NativeProjectFixture, ProjectWideRecordsAnswerTheirDefaultsAndConvertTheOldMicroSign) {
  Write(ProjectIO::UINT8, ProjectIO::SingleChannel,
        MakeBlock(ProjectIO::UINT8, ProjectIO::SingleChannel, {4, 4, 4}, [](int, int, int, int) { return 1u; }));
  ProjectIO::Project project(Open());
  EXPECT_EQ(project.GetVoxelSize(), glm::vec3(1.0f));
  EXPECT_EQ(project.GetNIfTIAffine(), glm::mat4(0.0f));
  EXPECT_EQ(project.GetDCMBiasAndScale(), glm::vec4(0.0f));
  EXPECT_EQ(project.GetProjectCreationTime(), "");

  // Only the exact unit with the single-byte micro sign is turned into the UTF-8 letter mu. The
  // same text with a trailing space stays as stored, and an empty unit is answered as empty.
  const std::vector<std::pair<std::string, std::string>> units = {
      {"\xB5m", "\xCE\xBCm"}, {"\xCE\xBCm", "\xCE\xBCm"}, {"mm", "mm"}, {"\xB5m ", "\xB5m "}, {"", ""}};
  // The question marks stand for a unit that was never stored, which keeps it apart from a stored
  // empty one.
  EXPECT_EQ(project.GetVoxelUnit(), "??");
  for (const auto& [stored, answered] : units) {
    project.SetVoxelUnit(stored);
    EXPECT_EQ(project.GetVoxelUnit(), answered) << TestSupport::BytesToHex(stored);
  }

  const std::time_t before = std::time(nullptr);
  project.SetProjectCreationTime();
  const std::string stamp = project.GetProjectCreationTime();
  ASSERT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << stamp;
  std::tm parsed{};
  std::istringstream(stamp) >> std::get_time(&parsed, "%Y-%m-%dT%H:%M:%SZ");
  // The stamp is in UTC, as its final Z says, so timegm is needed; mktime would shift it by the
  // local time zone. Both bounds are whole seconds like the stamp, so equal times are allowed.
  const std::time_t stored = timegm(&parsed);
  EXPECT_GE(stored, before);
  EXPECT_LE(stored, std::time(nullptr));
  project.Close();

  // Without an open database there is no creation time to tell.
  ProjectIO::Project unbound;
  EXPECT_EQ(unbound.GetProjectCreationTime(), "");
}

// ---------------------------------------------------------------------------
// Extent of the volume

TEST_F(NativeProjectFixture, DimensionsAreThePaddedVolumeInUnitsAndInVoxels) {
  fs::create_directories(Folder());
  ImplPtr impl = MakeImpl();
  impl->SetPaths(Folder(), k_name);
  ASSERT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS));
  // Height 4 doubles the root block four times, so each side is 16 times the block's: 128 * 16 =
  // 2048 and 64 * 16 = 1024. No block has to be written for this.
  impl->Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(128, 128, 64), 1, 4);
  OpenDatabase(impl);
  ProjectIO::Project project(impl);
  EXPECT_EQ(project.GetProjectDimensionsInUnitVoxels(), glm::ivec3(2048, 2048, 1024));
  EXPECT_EQ(project.GetProjectDimensions(), glm::vec3(2048.0f, 2048.0f, 1024.0f));
  project.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
  // The extent in units multiplies each side by the voxel size, 2048 * 0.5 = 1024 and 1024 * 2 =
  // 2048, while the count of voxels must not change.
  EXPECT_EQ(project.GetProjectDimensions(), glm::vec3(1024.0f, 1024.0f, 2048.0f));
  EXPECT_EQ(project.GetProjectDimensionsInUnitVoxels(), glm::ivec3(2048, 2048, 1024));
  project.Close();
}

// Records what the Vaa3D imports receive.
class Vaa3DImpl : public MetaImpl {
 public:
  bool ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& file, glm::vec3 offset) override {
    calls.push_back({experiment, file, offset});
    return true;
  }
  bool ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& file, glm::vec3 offset) override {
    calls.push_back({experiment, file, offset});
    return true;
  }
  struct Call {
    std::string experiment;
    std::string file;
    glm::vec3 offset;
  };
  // Both imports append here, so a test reads them back in the order of the calls.
  std::vector<Call> calls;
};

TEST(ProjectServicesVaa3D, CountsArePlacedAgainstThePaddedSizeInVoxels) {
  auto impl = std::make_shared<Vaa3DImpl>();
  impl->SetPointer(impl);
  impl->pyramidHeight = 3;
  impl->blockSize = glm::ivec3(64, 64, 32);
  ProjectIO::Project project(impl);
  EXPECT_TRUE(project.ImportCountCSVFromVaa3D("e", "points.csv", glm::vec3(7.0f)));
  EXPECT_TRUE(project.ImportSkeletonSWCFromVaa3D("e", "tree.swc", glm::vec3(7.0f, 8.0f, 9.0f)));
  ASSERT_EQ(impl->calls.size(), 2u);
  EXPECT_EQ(impl->calls[0].experiment, "e");
  EXPECT_EQ(impl->calls[0].file, "points.csv");
  // The caller's offset of 7 is not passed on for counts. The back end receives the full size
  // instead: 64 * 2^3 = 512 and 32 * 2^3 = 256. The skeleton import below passes its offset
  // through unchanged.
  EXPECT_EQ(impl->calls[0].offset, glm::vec3(512.0f, 512.0f, 256.0f));
  EXPECT_EQ(impl->calls[1].offset, glm::vec3(7.0f, 8.0f, 9.0f));
}

// The counting manager reads the file itself (missing here); the skeleton
// manager does not read its files yet: both answer false, saying why.
TEST_F(MetaFixture, Vaa3DImportsSelectTheExperimentAndAnswerTheManagersResult) {
  AnnotationFiles::CallRecord::ClearResults();
  ProjectIO::Project project(m_impl);
  project.AddExperiment("e");
  TestSupport::LogCapture log;
  EXPECT_FALSE(project.ImportCountCSVFromVaa3D("e", "points.csv", glm::vec3(0.0f)));
  // The experiment is selected even though the import failed, and it stays selected afterwards.
  EXPECT_EQ(project.GetCurrentExperiment(), "e");
  EXPECT_FALSE(project.ImportSkeletonSWCFromVaa3D("default", "tree.swc", glm::vec3(0.0f)));
  EXPECT_EQ(project.GetCurrentExperiment(), "default");
  EXPECT_TRUE(log.Has("E: The counting points file points.csv cannot be opened (No such file or directory)."))
      << log.Text();
  // An unknown experiment also answers false, but with a message about the missing directory.
  EXPECT_FALSE(project.ImportCountCSVFromVaa3D("nope", "points.csv", glm::vec3(0.0f)));
  EXPECT_TRUE(log.Has("Specified dbAccessor directory does not exist"));
}

// ---------------------------------------------------------------------------
// Region ids and shader settings

std::string RoiRecord(std::int32_t id) {
  // A region record is 28 bytes: a 4-byte id followed by two corners of three 4-byte floats, in
  // the byte order of the host.
  std::string bytes(28, '\0');
  std::memcpy(bytes.data(), &id, 4);
  const float corners[6] = {0, 0, 0, 1, 2, 3};
  std::memcpy(bytes.data() + 4, corners, sizeof(corners));
  return bytes;
}

TEST_F(MetaFixture, RegionIdsOfTheCurrentExperimentComeSorted) {
  ProjectIO::Project project(m_impl);
  project.AddExperiment("e");
  project.AddExperiment("f");
  for (int id : {9, 2, 5}) Db().PutRaw("e::roiMeta::" + std::to_string(id), RoiRecord(id));
  Db().PutRaw("f::roiMeta::1", RoiRecord(1));
  // This key starts like the region keys but lacks the "::" after roiMeta, so its id 100 must not
  // be listed.
  Db().PutRaw("e::roiMetaX", RoiRecord(100));
  project.SetExperiment("e");
  EXPECT_EQ(project.GetRoiIDList(), (std::vector<int>{2, 5, 9}));
  project.SetExperiment("f");
  EXPECT_EQ(project.GetRoiIDList(), (std::vector<int>{1}));
  project.SetExperiment("default");
  EXPECT_TRUE(project.GetRoiIDList().empty());
}

class ShaderCopyFixture : public MetaFixture {
 protected:
  void SetUp() override {
    MetaFixture::SetUp();
    m_source = MakeImpl("source");
    // The target's stored current experiment names the settings copied.
    m_impl->AddExperiment("x");
    m_impl->SetExperiment("x");
    ProjectIO::DBAccessor target = Db();
    // Records that show how far the clearing reaches. Keys of x that begin with "renders" go, even
    // without a "::" after it; paletteHash must stay although it begins like palette; and y lies
    // outside the current experiment.
    target.PutValue<std::string>("x::renders::Old::u_threshold", "-4 0");
    target.PutValue<std::string>("x::rendersLegacy", "old");
    target.PutValue<std::string>("x::paletteHash", "kept");
    target.PutValue<std::string>("y::renders::A::u", "other experiment");
  }
  std::shared_ptr<MetaImpl> m_source;
};

TEST_F(ShaderCopyFixture, RendererPaletteAndRenderSettingsComeFromTheSource) {
  ProjectIO::DBAccessor source = m_source->GetDBAccessor();
  source.AddDirectory("s");
  source.SetExperiment("s");
  // The active renderer is read under the source's own current experiment, s, whereas the palette
  // below has no experiment in its key. In the target both end up under x.
  source.PutValue<std::string>("s::activeRenderer", "MultipurposeShader");
  source.PutValue<int>("palette", 7);
  // Render settings are read under the target's experiment name.
  source.PutValue<std::string>("x::renders::MultipurposeShader::u_threshold", "-3 0");
  source.PutValue<std::string>("x::renders2::B::enabledOptions", "EMISSION ");
  // Render settings under s must be left behind, because the copy looks for them under x, the
  // target's experiment.
  source.PutValue<std::string>("s::renders::C::u", "not copied");

  ProjectIO::Project target(m_impl);
  ProjectIO::Project from(m_source);
  target.CopyShaderSettingsFromProject(from);

  EXPECT_EQ(Record("x", "activeRenderer"), "MultipurposeShader");
  std::string palette;
  ASSERT_TRUE(Db().GetRaw("x::palette", palette));
  // The palette is stored as a 4-byte integer with the lowest byte first, so 7 becomes one byte 7
  // and three zero bytes.
  EXPECT_EQ(palette, std::string("\x07\x00\x00\x00", 4));
  EXPECT_EQ(Record("x", "renders::MultipurposeShader::u_threshold"), "-3 0");
  EXPECT_EQ(Record("x", "renders2::B::enabledOptions"), "EMISSION ");
  EXPECT_EQ(Record("x", "renders::Old::u_threshold"), "<missing>");
  EXPECT_EQ(Record("x", "rendersLegacy"), "<missing>");
  EXPECT_EQ(Record("x", "renders::C::u"), "<missing>");
  EXPECT_EQ(Record("x", "paletteHash"), "kept");
  EXPECT_EQ(Record("y", "renders::A::u"), "other experiment");
}

TEST_F(ShaderCopyFixture, ASourceWithoutSettingsClearsTheTargetsRenderSettings) {
  ProjectIO::Project target(m_impl);
  ProjectIO::Project from(m_source);
  target.CopyShaderSettingsFromProject(from);
  // The source has no active renderer, so the target gets an empty record; a record left out would
  // read as "<missing>". In the same way the palette is written as the integer 0, four zero bytes.
  EXPECT_EQ(Record("x", "activeRenderer"), "");
  std::string palette;
  ASSERT_TRUE(Db().GetRaw("x::palette", palette));
  EXPECT_EQ(palette, std::string(4, '\0'));
  EXPECT_EQ(Record("x", "renders::Old::u_threshold"), "<missing>");
  EXPECT_EQ(Record("x", "paletteHash"), "kept");
}

TEST_F(ShaderCopyFixture, AClosedSourceChangesNothing) {
  // Only the database is closed; the back end still exists, so the copy has to notice by itself
  // that the source cannot be read.
  m_source->GetDBAccessor().Close();
  ProjectIO::Project target(m_impl);
  ProjectIO::Project from(m_source);
  TestSupport::LogCapture log;
  target.CopyShaderSettingsFromProject(from);
  EXPECT_TRUE(log.Has("Shader settings cannot be copied")) << log.Text();
  // The source has to be checked before anything is cleared; otherwise the target would lose its
  // old settings and get nothing in return.
  EXPECT_EQ(Record("x", "renders::Old::u_threshold"), "-4 0");
  EXPECT_EQ(Record("x", "activeRenderer"), "<missing>");
}

}  // namespace
