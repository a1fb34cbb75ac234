/*
 * Checks that a Project handle passes its calls on to a shared back end, and that copies, moves
 * and Close hand that back end's ownership around correctly. The early tests put a gmock back end
 * behind the handle, set expectations, then call the handle. The later ones use BareImpl itself,
 * with a counter that shows when it is destroyed, and some of them open a LevelDB database in a
 * temp folder. Every back end goes through Wire before a handle takes it.
 */
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leveldb/options.h>

#include "platform/messagebox.h"
#include "projectfileio/project.h"
#include "projectimpltestdouble.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using ::testing::_;
using ::testing::Return;

// Overrides what the facade is checked to forward.
class MockImpl : public BareImpl {
 public:
  // Methods not listed here keep the BareImpl behaviour, so a test can mix expectations with the
  // state BareImpl records, such as reads.
  MOCK_METHOD(ProjectIO::ProjectStatus, GetStatus, (), (override));
  MOCK_METHOD(bool, DoesBlockExist, (int path), (override));
  MOCK_METHOD(void, FinalizeConversion, (), (override));
  MOCK_METHOD(void, Terminate, (), (override));
  MOCK_METHOD(bool, AddBlock, (Raster, int, int, MemoryReservation, bool), (override));
  MOCK_METHOD(void, Init, (ProjectIO::DataType, ProjectIO::Channels, glm::ivec3, int, int), (override));
  MOCK_METHOD(void, SetMinCacheSize, (std::uint64_t), (override));
  MOCK_METHOD(std::uint64_t, GetMaxCacheSize, (), (override));
  MOCK_METHOD(std::string, GetProjectHash, (), (override));
  MOCK_METHOD(bool, IsSigned, (), (const, override));
  MOCK_METHOD(void, DeleteMaskBlocks, (const std::vector<int>&, int), (override));
  MOCK_METHOD(Raster, GetBlockWithMask, (int, int, std::uint64_t, bool, Predicate), (override));
  MOCK_METHOD(void, SetLiveAcquisitionDirectory, (const std::string&), (override));
  MOCK_METHOD(std::string, GetLiveAcquisitionDirectory, (), (override));
  MOCK_METHOD(void, SetLiveFilesPerImage, (int), (override));
  MOCK_METHOD(int, GetLiveFilesPerImage, (), (override));
};

// A wired back end: shared ownership first, then its self pointer.
template <typename T, typename... Args>
std::shared_ptr<T> Wire(Args&&... args) {
  auto impl = std::make_shared<T>(std::forward<Args>(args)...);
  // Needs the shared_ptr to exist already, so a constructor could not do it. The self pointer must
  // not own: a strong one would keep the destruction counters below at 0 for good.
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  return impl;
}

TEST(Project, ForwardsEachOperationToTheImplementationWithItsArguments) {
  auto impl = Wire<MockImpl>();
  ProjectIO::Project project(impl);

  // Expectations have to stand before the calls. Each is met by exactly one call, and a missing
  // call fails when the mock is destroyed.
  EXPECT_CALL(*impl, GetStatus()).WillOnce(Return(ProjectIO::PS_CONVERTING));
  EXPECT_CALL(*impl, Init(ProjectIO::UINT16, ProjectIO::ThreeChannels, glm::ivec3(64, 64, 32), 7, 4));
  EXPECT_CALL(*impl, AddBlock(_, 3, 73, _, true)).WillOnce(Return(true));
  // Sizes beyond 32 bits catch narrowing on the way: 1 << 33 cut to 32 bits would arrive as 0.
  EXPECT_CALL(*impl, SetMinCacheSize(1ull << 33));
  EXPECT_CALL(*impl, GetMaxCacheSize()).WillOnce(Return(1ull << 40));
  EXPECT_CALL(*impl, GetProjectHash()).WillOnce(Return("hash"));
  EXPECT_CALL(*impl, IsSigned()).WillOnce(Return(true));
  EXPECT_CALL(*impl, DeleteMaskBlocks(std::vector<int>{1, 2, 9}, 4));
  EXPECT_CALL(*impl, GetBlockWithMask(2, 8, 4096u, true, _))
      .WillOnce([](int, int, std::uint64_t, bool, ProjectIO::ProjectImplInterface::Predicate stillNeeded) {
        // The raster type carries the predicate's answer back: false gives the R16 raster the test
        // looks for, true a default one.
        return stillNeeded() ? Raster() : Raster::ConstructEmpty(Raster::R16, glm::ivec3(1, 1, 1));
      });

  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_CONVERTING);
  project.Init(ProjectIO::UINT16, ProjectIO::ThreeChannels, glm::ivec3(64, 64, 32), 7, 4);
  EXPECT_TRUE(project.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(2, 2, 2)), 3, 73, MemoryReservation(),
                               true));
  project.SetMinCacheSize(1ull << 33);
  EXPECT_EQ(project.GetMaxCacheSize(), 1ull << 40);
  EXPECT_EQ(project.GetProjectHash(), "hash");
  EXPECT_TRUE(project.IsSigned());
  project.DeleteMaskBlocks({1, 2, 9}, 4);
  // The caller's predicate reaches the back end unchanged.
  EXPECT_EQ(project.GetBlockWithMask(2, 8, 4096, true, [] { return false; }).GetDataType(), Raster::R16);
}

TEST(Project, OperationsThatReachTheImplementationAnotherWay) {
  auto impl = Wire<MockImpl>();
  ProjectIO::Project project(impl);

  EXPECT_CALL(*impl, DoesBlockExist(42)).WillOnce(Return(false));
  EXPECT_FALSE(project.DoesBlockExist(99, 42));  // the frame is not passed on

  EXPECT_CALL(*impl, FinalizeConversion());
  project.FinilizeConversion();

  // GetBlock takes no predicate, yet the back end receives one, and it must answer true. The call
  // is not mocked, so BareImpl records it in reads.
  const Raster block = project.GetBlock(5, 6, false);
  EXPECT_TRUE(block.Valid());
  ASSERT_EQ(impl->reads.size(), 1u);
  EXPECT_EQ(impl->reads[0].frame, 5);
  EXPECT_EQ(impl->reads[0].path, 6);
  EXPECT_FALSE(impl->reads[0].request);
  EXPECT_TRUE(impl->reads[0].predicateAnswer);
}

TEST(Project, OwnVirtualOperationsForwardTheLiveAcquisitionSettings) {
  auto impl = Wire<MockImpl>();
  ProjectIO::Project project(impl);
  EXPECT_CALL(*impl, SetLiveAcquisitionDirectory("/scope/run1"));
  // Differs from the directory set above, so a handle that answered from its own stored copy would
  // fail.
  EXPECT_CALL(*impl, GetLiveAcquisitionDirectory()).WillOnce(Return("/scope/run2"));
  EXPECT_CALL(*impl, SetLiveFilesPerImage(12));
  EXPECT_CALL(*impl, GetLiveFilesPerImage()).WillOnce(Return(3));
  project.SetLiveAcquisitionDirectory("/scope/run1");
  EXPECT_EQ(project.GetLiveAcquisitionDirectory(), "/scope/run2");
  project.SetLiveFilesPerImage(12);
  EXPECT_EQ(project.GetLiveFilesPerImage(), 3);
}

TEST(Project, DefaultBodiesAnswerThroughTheFacade) {
  ProjectIO::Project project(Wire<BareImpl>());
  EXPECT_TRUE(project.DoesBlockExist(3, 1000));
  EXPECT_FALSE(project.IsSigned());
  EXPECT_EQ(project.GetProjectHash(), "");
  EXPECT_TRUE(project.GetPathToVxkFile().empty());
  EXPECT_TRUE(project.GetAllMaskIDs("default").empty());
  EXPECT_FALSE(project.GetMaskBlockRaster(0, 0).Valid());
  EXPECT_FALSE(project.GetMaskBlockSynchronous(0, 0, MemoryReservation(), false).Valid());
}

class OpenProjectFixture : public ::testing::Test {
 protected:
  // The counter must outlive the back end, so tests declare it before their handles.
  std::shared_ptr<BareImpl> MakeOpen(std::atomic<int>* destroyed) {
    auto impl = Wire<BareImpl>(destroyed);
    impl->Bind("brain", m_temp.Path());
    impl->SetDatabaseFolder(m_temp.Path() / ".brain_meta");
    leveldb::Options options;
    options.create_if_missing = true;
    // Makes LevelDB refuse an existing database, so a second MakeOpen in the same test would fail
    // on the shared folder name.
    options.error_if_exists = true;
    // An ASSERT would not compile here, because it returns void from a function that returns a
    // value.
    EXPECT_TRUE(impl->InitDB(options));
    return impl;
  }
  // Outlives the locals of the test body, so the handles are gone before the folder is.
  TestSupport::TempDir m_temp;
};

TEST_F(OpenProjectFixture, CopiesShareOneImplementationAndItsCurrentExperiment) {
  std::atomic<int> destroyed{0};
  ProjectIO::Project first(MakeOpen(&destroyed));
  ProjectIO::Project second = first;

  first.GetDBAccessor().AddDirectory("exp1");
  first.GetDBAccessor().SetExperiment("exp1");
  EXPECT_EQ(second.GetDBAccessor().GetExperimentName(), "exp1");

  second.SetLiveAcquisitionDirectory("/scope/live");
  second.SetLiveFilesPerImage(6);
  EXPECT_EQ(first.GetLiveAcquisitionDirectory(), "/scope/live");
  EXPECT_EQ(first.GetLiveFilesPerImage(), 6);
}

TEST_F(OpenProjectFixture, CloseOnOneCopyLeavesTheOtherReadingAndTheLastCopyDestroys) {
  std::atomic<int> destroyed{0};
  auto impl = MakeOpen(&destroyed);
  // A plain pointer, because a shared_ptr kept here would be one more owner and hold the counter
  // at 0. It is valid only while a handle still has its share.
  BareImpl* raw = impl.get();
  ProjectIO::Project first(std::move(impl));
  first.SetLiveAcquisitionDirectory("/scope/kept");
  {
    ProjectIO::Project second(first);
    // Terminates the back end once and drops one of two shares, so second keeps it alive.
    first.Close();
    EXPECT_EQ(raw->terminateCalls, 1);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(second.GetLiveAcquisitionDirectory(), "/scope/kept");
    EXPECT_EQ(second.GetProjectName(), "brain");
    // Work queued by the back end can still take a share.
    EXPECT_NE(raw->Lock(), nullptr);
  }
  // The handle first is still in scope but empty, so the end of second released the last share.
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(Project, MoveHandsTheImplementationOverAndAssignmentReleasesTheOldOne) {
  std::atomic<int> destroyedA{0};
  std::atomic<int> destroyedB{0};
  ProjectIO::Project a(Wire<BareImpl>(&destroyedA));
  ProjectIO::Project b(Wire<BareImpl>(&destroyedB));

  ProjectIO::Project moved(std::move(a));
  EXPECT_EQ(destroyedA.load(), 0);
  // The second back end now has two owners, b and moved.
  moved = b;  // the last share of the first back end goes
  EXPECT_EQ(destroyedA.load(), 1);
  EXPECT_EQ(destroyedB.load(), 0);
  // Back to one owner: b gives up its old share and takes the one from moved. Had moved kept a
  // share, the Close below would leave the counter at 0.
  b = std::move(moved);
  EXPECT_EQ(destroyedB.load(), 0);
  b.Close();
  EXPECT_EQ(destroyedB.load(), 1);
}

TEST(Project, AnEmptyHandleReportsAndAnswersWithEmptyValues) {
  // Answers message boxes at once with the last button, or OK when there are none. The handler is
  // global, so the previous one is put back at the end.
  Platform::MessageBoxHandler saved = Platform::SetMessageBoxHandler(
      [](const Platform::MessageBoxRequest& request) {
        return request.buttons.empty() ? Platform::k_answerOk : request.buttons.back().id;
      });
  TestSupport::LogCapture log;
  ProjectIO::Project project(Wire<BareImpl>());
  project.Close();
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_INVALID);
  EXPECT_FALSE(project.GetBlock(0, 0, true).Valid());
  EXPECT_EQ(project.GetProjectName(), "");
  // Wait and a second Close must simply return on an empty handle.
  project.Wait();
  project.Close();
  EXPECT_TRUE(log.Has("The project was used after Close")) << log.Text();
  Platform::SetMessageBoxHandler(saved);
}

}  // namespace
