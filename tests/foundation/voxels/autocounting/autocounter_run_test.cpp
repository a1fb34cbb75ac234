// Whole counts over 64^3 and 128^3 projects of blobs at known centres
// (written by scripts/autocounting_counter_oracle.py), streamed into a real
// octree driver: asynchronous and synchronous runs find the centres within
// a voxel and little else, with cubic and with anisotropic voxels; the
// progress of an asynchronous run and the lines its completion logs; and
// which level of the pyramid the tiles are read from ("autoCountUseLowRes",
// and bricks that are not on the GPU).
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autocounterglfixture.h"
#include "completiongate.h"
#include "support/logcapture.h"

namespace {

using namespace AutoCountTesting;

class AutoCounterRunTest : public CounterGlTest {};

TEST_F(AutoCounterRunTest, AsynchronousAndSynchronousRunsFindTheBlobs) {
  struct Geometry {
    const char* what;
    glm::vec3 voxelSize;
    float kernel;  // "autoCountKernel", physical
    int count;
    int spacing;  // voxels between centres
    int offset;
    int jitter;
  };
  // 64^3 voxels in eight 32^3 bricks: an object in every brick, or 25 of
  // the 64 places 16 voxels apart.
  const Geometry geometries[] = {
      {"cubic voxels, objects of 8", glm::vec3(1.0f), 8.0f, 8, 32, 16, 3},
      // The same objects in voxels: 8 x 8 x 2 of them make an object of 4.
      {"voxels of 0.5 x 0.5 x 2, objects of 4", glm::vec3(0.5f, 0.5f, 2.0f), 4.0f, 8, 32, 16, 3},
      // Neighbours twice the object size apart (8 along x and y): merged
      // only if the object size were taken in voxels (8) rather than
      // physically (4).
      {"voxels of 0.5 x 0.5 x 2, objects of 4 packed at 8", glm::vec3(0.5f, 0.5f, 2.0f), 4.0f, 25, 16, 8, 0},
  };
  int seed = 11;
  for (const Geometry& g : geometries) {
    SCOPED_TRACE(g.what);
    BlobSpec spec = GaussianBlobs(g.voxelSize, g.kernel, g.count, seed);
    spec.edge = 64;
    spec.spacing = g.spacing;
    spec.offset = g.offset;
    spec.jitter = g.jitter;
    const BlobProject blobs = WriteBlobProject(m_dir.Path(), "blobs" + std::to_string(seed), spec);
    ++seed;
    ASSERT_EQ(blobs.centres.size(), static_cast<std::size_t>(g.count));
    OpenBlobs(blobs);
    if (HasFatalFailure()) return;
    for (int leaf = blobs.FirstLeaf(); leaf < blobs.Nodes(); ++leaf)
      ASSERT_TRUE(Resident(leaf)) << "leaf " << leaf << " is not on the GPU";
    m_variables.SetFloat("autoCountKernel", g.kernel);
    for (const bool async : {true, false}) {
      SCOPED_TRACE(async ? "asynchronous" : "synchronous");
      m_points = std::make_unique<CountingPointManager>();
      m_variables.SetInt("autoCountChn", 0);
      const auto counter = MakeCounter(async, 0.1f);
      EXPECT_EQ(counter->GetKernelVoxels(), glm::vec3(g.kernel) / g.voxelSize);
      counter->Run();
      if (!async) {
        EXPECT_TRUE(m_points->GetDrawTempPoints()) << "a synchronous run is done when Run returns";
        EXPECT_EQ(counter->GetProgress(), 1.0f);
      }
      ASSERT_TRUE(FinishRun());
      const std::vector<glm::vec3> points = m_points->GetTempPoints();
      const Score score = Match(points, blobs.centres, OneVoxel());
      // At least 95 % found, at most 5 % others.
      EXPECT_GE(score.found * 100, 95 * g.count) << points.size() << " points:" << score.misses;
      EXPECT_LE(score.extras * 100, 5 * g.count) << points.size() << " points:" << score.misses;
    }
  }
}

TEST_F(AutoCounterRunTest, ARegionCountsTheObjectsInsideItAndKeepsItsPointsInside) {
  // 64^3 voxels in 16^3 bricks, an object of 4 in every brick. x from voxel
  // 2 to voxel 41: tiles [2, 16), [16, 32), [32, 41) start inside their
  // bricks.
  const BlobSpec spec = InBricksOf16(GaussianBlobs(glm::vec3(1.0f), 4.0f, 64, 61), 64);
  m_variables.SetFloat("autoCountKernel", 4.0f);
  const BlobProject blobs = WriteBlobProject(m_dir.Path(), "region", spec);
  OpenBlobs(blobs);
  if (HasFatalFailure()) return;
  const glm::vec3 lo(2.0f - 32.0f, -32.0f, -32.0f);
  const glm::vec3 hi(41.0f - 32.0f, 32.0f, 32.0f);
  std::vector<Centre> inside, outside;
  for (const Centre& c : blobs.centres) {
    if (c.position.x > lo.x + 8.0f && c.position.x < hi.x - 8.0f) inside.push_back(c);
    if (c.position.x < lo.x - 8.0f || c.position.x > hi.x + 8.0f) outside.push_back(c);
  }
  ASSERT_GE(inside.size(), 16u);
  ASSERT_GE(outside.size(), 16u);
  for (const bool async : {true, false}) {
    SCOPED_TRACE(async ? "asynchronous" : "synchronous");
    m_points = std::make_unique<CountingPointManager>();
    m_variables.SetInt("autoCountChn", 0);
    const auto counter = MakeCounter(async, 0.1f, lo, hi);
    counter->Run();
    ASSERT_TRUE(FinishRun());
    const std::vector<glm::vec3>& points = m_points->GetTempPoints();
    // The objects are symmetric about a voxel: the CPU climber puts its
    // point on that voxel's centre, the GPU's on its corner, half a voxel
    // off. A tile that does not start on a brick boundary, or whose width is
    // not a multiple of 4, must not move its points further.
    const Score in = Match(points, inside, m_project.GetVoxelSize() * 0.75f);
    EXPECT_EQ(in.found, static_cast<int>(inside.size())) << in.misses;
    EXPECT_EQ(Match(points, outside, glm::vec3(8.0f)).found, 0);
    for (const glm::vec3& p : points) {
      EXPECT_TRUE(glm::all(glm::greaterThanEqual(p, lo)) && glm::all(glm::lessThanEqual(p, hi)))
          << Text(p) << " lies outside the region";
    }
  }
}

TEST_F(AutoCounterRunTest, ObjectsCutByBrickBoundariesAreCountedOnce) {
  // Every centre within three voxels of a corner of eight bricks (the 27
  // inner corners of 64^3 voxels in 16^3 bricks): each object is seen by up
  // to eight tiles. An asynchronous run joins their candidates in its one
  // merge; a synchronous run merges each tile's on their own and then the
  // tiles' points across tiles.
  BlobSpec spec = GaussianBlobs(glm::vec3(1.0f), 8.0f, 27, 31);
  spec.edge = 64;
  spec.block = 16;
  spec.spacing = 16;
  spec.offset = 16;
  const BlobProject blobs = WriteBlobProject(m_dir.Path(), "corners", spec);
  ASSERT_EQ(blobs.centres.size(), 27u);
  OpenBlobs(blobs);
  if (HasFatalFailure()) return;
  for (const bool async : {true, false}) {
    SCOPED_TRACE(async ? "asynchronous" : "synchronous");
    m_points = std::make_unique<CountingPointManager>();
    const auto counter = MakeCounter(async, 0.1f);
    counter->Run();
    ASSERT_TRUE(FinishRun());
    const std::vector<glm::vec3>& points = m_points->GetTempPoints();
    // The pieces' peaks lie a little off the centre, each on its own side
    // of the boundaries.
    const Score score = Match(points, blobs.centres, glm::vec3(3.0f));
    EXPECT_GE(score.found, 26) << score.misses;
    EXPECT_LE(score.extras, 1) << score.misses;
  }
}

TEST_F(AutoCounterRunTest, ProgressIsAFifthUntilTheMergeAndOneAfterItWithTheCompletionLogged) {
  const BlobProject blobs = WriteBlobProject(m_dir.Path(), "progress", GaussianBlobs(glm::vec3(1.0f), 8.0f, 40, 5));
  OpenBlobs(blobs);
  if (HasFatalFailure()) return;
  TestSupport::LogCapture log;
  CompletionGate gate;
  StartWorkers(2);
  const auto counter = MakeCounter(true, 0.1f);
  counter->Run();
  // Posted, nothing filtered or climbed yet.
  EXPECT_EQ(counter->GetProgress(), 0.0f);
  EXPECT_FALSE(m_points->GetDrawTempPoints());

  std::vector<float> samples;
  const auto deadline = std::chrono::steady_clock::now() + k_runBudget;
  while (!gate.Reached() && std::chrono::steady_clock::now() < deadline) {
    m_tasks->ProcessCallbacks();
    samples.push_back(counter->GetProgress());
  }
  ASSERT_TRUE(gate.Reached()) << "no task reached the merge";
  // Every tile's task has started and the merge has not: a fifth.
  EXPECT_FLOAT_EQ(counter->GetProgress(), 0.2f);
  EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
  EXPECT_LE(*std::max_element(samples.begin(), samples.end()), 0.2f + 1e-6f);
  EXPECT_FALSE(m_points->GetDrawTempPoints());
  EXPECT_TRUE(m_points->GetTempPoints().empty());
  gate.Open();
  ASSERT_TRUE(FinishRun());
  // Exactly 1 or more: the room's progress bar closes at 1.
  EXPECT_GE(counter->GetProgress(), 1.0f);
  EXPECT_LE(counter->GetProgress(), 1.0f + 1e-6f);

  const std::string text = log.Text();
  std::smatch before, after;
  ASSERT_TRUE(std::regex_search(text, before, std::regex("I: (\\d+) points before filtering\n"))) << text;
  ASSERT_TRUE(std::regex_search(text, after, std::regex("I: (\\d+) points after filtering\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("I: ---------------------- time = \\d+\\.\\d\\d s\n"))) << text;
  EXPECT_EQ(log.Count("points before filtering"), 1u);
  EXPECT_EQ(log.Count("points after filtering"), 1u);
  EXPECT_EQ(log.Count("---------------------- time = "), 1u);
  EXPECT_LT(before.position(), after.position());
  const int merged = std::stoi(after[1].str());
  EXPECT_EQ(static_cast<std::size_t>(merged), m_points->GetTempPoints().size());
  // Many climbers settle on each object before the merge.
  EXPECT_GT(std::stoi(before[1].str()), merged);
  EXPECT_GE(Match(m_points->GetTempPoints(), blobs.centres, OneVoxel()).found, 38);
}

TEST_F(AutoCounterRunTest, TilesAreReadFromTheRootWhenAskedOrWhenTheFinerBricksAreAbsent) {
  // The root brick holds objects of its own, elsewhere than the finest
  // level's, and the level between is empty: what is found tells which
  // level each tile was read from.
  BlobSpec spec = GaussianBlobs(glm::vec3(1.0f), 8.0f, 24, 21);
  Blob rootBlob;
  rootBlob.cls = "root";
  rootBlob.sigma = 6.0f;
  rootBlob.peak = 250.0f;
  rootBlob.count = 24;
  spec.rootBlobs = {rootBlob};
  const BlobProject blobs = WriteBlobProject(m_dir.Path(), "lying", spec);
  ASSERT_EQ(blobs.rootCentres.size(), 24u);
  // A root voxel spans four finest voxels.
  const glm::vec3 rootVoxel(4.0001f);

  struct Case {
    const char* what;
    int maxLevel;
    bool useLowRes;
    bool fromRoot;
  };
  const Case cases[] = {
      {"finest bricks resident", 0, false, false},
      {"\"autoCountUseLowRes\" with the finest bricks resident", 0, true, true},
      {"only the root resident", 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenBlobs(blobs, c.maxLevel);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Resident(9), c.maxLevel == 0);
    ASSERT_TRUE(Resident(0));
    m_variables.SetBool("autoCountUseLowRes", c.useLowRes);
    m_points = std::make_unique<CountingPointManager>();
    m_variables.SetInt("autoCountChn", 0);
    const auto counter = MakeCounter(true, 0.1f);
    counter->Run();
    ASSERT_TRUE(FinishRun());
    const std::vector<glm::vec3>& points = m_points->GetTempPoints();
    const Score leaves = Match(points, blobs.centres, OneVoxel() * 2.0f);
    const Score root = Match(points, blobs.rootCentres, rootVoxel);
    if (c.fromRoot) {
      EXPECT_GE(root.found, 22) << root.misses;
      EXPECT_EQ(leaves.found, 0) << "a finest-level object was found";
    } else {
      EXPECT_GE(leaves.found, 22) << leaves.misses;
      EXPECT_EQ(root.found, 0) << "a root object was found";
    }
    m_driver.reset();
  }
}

}  // namespace
