// The count proofreader without a project: its grid, its sample walk, its
// statistics, its session record and the lines it shows, against the Python
// model of scripts/proof_model.py (numpy float32 for the engine's float
// arithmetic, numpy counts of the points in each closed region, numpy and
// scipy.stats moments, scipy.stats.t's quantile) and the record read and
// written by plyvel and struct.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/countproofreader/proofreadgrid.h"
#include "geometryrenderer/geometryrenderer.h"
#include "proofreadtest.h"
#include "roommanager/roommanager.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

using namespace ProofTesting;

// Draws every coordinate from one generator seeded by the caller, so within a build a call with
// the same arguments gives the same points. Each axis gets its own range, which lets a caller fill
// just one corner of a box.
std::vector<glm::vec3> Uniform(std::size_t n, const glm::vec3& lo, const glm::vec3& hi, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<glm::vec3> points(n);
  for (glm::vec3& p : points) {
    for (int a = 0; a < 3; ++a) p[a] = std::uniform_real_distribution<float>(lo[a], hi[a])(random);
  }
  return points;
}

// Some of the points moved onto the box's faces, as automatic counting's
// clamping leaves them.
void ClampSomeOntoFaces(std::vector<glm::vec3>& points, const glm::vec3& lo, const glm::vec3& hi, unsigned seed) {
  std::mt19937 random(seed);
  // Takes points 0, 17, 34 and so on, and replaces a single coordinate of each, in place. Of 1000
  // points 59 end up on a face, the last at index 986; the rest keep their places inside.
  for (std::size_t i = 0; i < points.size(); i += 17) {
    const int axis = static_cast<int>(random() % 3);
    points[i][axis] = random() % 2 == 0 ? lo[axis] : hi[axis];
  }
}

// The proofreader's grid over the points, with what it logged.
struct Built {
  // Held by pointer so that the proofreader stays at one address when a Built is moved. GridCases
  // hands out references to it and goes on adding to its vector.
  std::unique_ptr<CountProofreader> proofreader = std::make_unique<CountProofreader>();
  std::string log;
};

Built Build(const std::vector<glm::vec3>& points, const glm::vec3& lo, const glm::vec3& hi) {
  Built built;
  // The capture starts before SetBox and is read before it goes out of scope, so the log holds
  // what both calls wrote. The box has to be set first, because BuildRegions is given only the
  // points.
  TestSupport::LogCapture capture;
  built.proofreader->SetBox(lo, hi);
  built.proofreader->BuildRegions(points);
  built.log = capture.Text();
  return built;
}

// One case of the model's "grid" command: the points in a float32 file and
// the engine's answer.
class GridCases {
 public:
  // Builds the grid at once and records the engine's side of the case, but leaves the comparison
  // with the model to Check. The reference returned stays valid through later calls of Add, up to
  // the end of the GridCases object. With expectRegions at -1 the case carries no expected region
  // count.
  const CountProofreader& Add(const std::string& name, const std::vector<glm::vec3>& points, const glm::vec3& lo,
                              const glm::vec3& hi, int expectRegions = -1) {
    m_built.push_back(Build(points, lo, hi));
    const CountProofreader& p = *m_built.back().proofreader;
    // The number of cases so far names the file, 0.f32 for the first, so two cases with the same
    // points still get files of their own.
    const std::filesystem::path file = m_temp / (std::to_string(m_cases.size()) + ".f32");
    // Writes the points as raw memory, three floats of 4 bytes each without padding: 80 points
    // make 960 bytes. The model thus gets the very float32 values the engine saw, with no rounding
    // through text.
    TestSupport::WriteFileBytes(
        file, std::string(reinterpret_cast<const char*>(points.data()), points.size() * sizeof(glm::vec3)));
    Json::Value c;
    c["name"] = name;
    c["points"] = file.string();
    c["boxMin"] = Vec(lo);
    c["boxMax"] = Vec(hi);
    if (expectRegions >= 0) c["expectRegions"] = expectRegions;
    Json::Value& engine = c["engine"];
    engine["regions"] = Json::Value(Json::arrayValue);
    for (const glm::vec3& r : p.GetRegions()) engine["regions"].append(Vec(r));
    engine["size"] = Vec(p.GetRegionSize());
    engine["counts"] = Json::Value(Json::arrayValue);
    // Goes by region index and not over the map, so that the list lines up with "regions". A
    // region without an entry is written as -1, which keeps it apart from a region that was
    // counted and holds 0 points.
    for (int i = 0; i < p.GetRegionCount(); ++i) {
      const auto found = p.GetCountPerRegion().find(i);
      engine["counts"].append(found == p.GetCountPerRegion().end() ? -1 : found->second);
    }
    engine["percent"] = MapJson(p.GetPercentBySamplingStep());
    engine["original"] = p.GetOriginalCount();
    const std::string& log = m_built.back().log;
    engine["warned"] = log.find("Proofreading:") != std::string::npos;
    engine["warning"] = log;
    m_cases.append(c);
    return p;
  }
  // Sends all the gathered cases to the model in one call. A test that adds cases and does not end
  // with this has compared nothing with the model.
  void Check() { ExpectModelAgrees("grid", m_cases); }

 private:
  // The point files lie here and the model reads them during Check, so the folder has to last as
  // long as the cases do.
  TestSupport::TempDir m_temp;
  std::vector<Built> m_built;
  Json::Value m_cases{Json::arrayValue};
};

// What must hold of any grid: every region lies in the box, every point of
// the box is in some region (so the counts add up to at least the points).
void ExpectCovers(const CountProofreader& p, const std::vector<glm::vec3>& points, const glm::vec3& lo,
                  const glm::vec3& hi) {
  // The sum may exceed the number of points, because a point on a face between two closed regions
  // counts in both. A sum below it would mean that a point fell into no region.
  long long sum = 0;
  for (const auto& [region, count] : p.GetCountPerRegion()) sum += count;
  EXPECT_GE(sum, static_cast<long long>(points.size()));
  for (const glm::vec3& r : p.GetRegions()) {
    // The lower corner must be strictly below hi, since a region that began on the upper face
    // would lie outside the box. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    ASSERT_TRUE(glm::all(glm::greaterThanEqual(r, lo)) && glm::all(glm::lessThan(r, hi)))
        << r.x << "," << r.y << "," << r.z << " outside the box";
  }
  // Each region has a time entry from the moment the grid is built, at zero until Update spends
  // time there.
  EXPECT_EQ(p.GetTimePerRegion().size(), p.GetRegions().size());
  for (const auto& [region, seconds] : p.GetTimePerRegion()) EXPECT_EQ(seconds, 0.0f);
}

TEST(ProofreadGrid, ThePartsCasesGiveOneEightAndTwentySevenRegionsAndFlatGrids) {
  GridCases cases;
  const glm::vec3 lo(0.0f), hi(1.0f);

  // Up to 100 points: the whole box, every step covers all of it.
  const CountProofreader& few = cases.Add("80 points", Uniform(80, lo, hi, 1), lo, hi, 1);
  EXPECT_TRUE(few.HasRegions());
  EXPECT_EQ(few.GetRegionCount(), 1);
  EXPECT_EQ(few.GetPercentForSamplingStep(1), 100.0f);
  EXPECT_EQ(few.GetMaxSamplingStep(), 1);
  EXPECT_EQ(few.GetRegionSize(), hi - lo);

  // 150 points evenly through the cube (a 6 x 5 x 5 lattice): k = 1 fails,
  // eight regions of at most 100.
  std::vector<glm::vec3> lattice;
  // The half offsets put the points at cell centres. Halving x leaves three planes on each side;
  // on y and z the middle plane is at 0.5, on the shared face, and counts in both halves. Each of
  // the eight regions therefore holds 3 * 3 * 3 = 27 points.
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 5; ++y)
      for (int z = 0; z < 5; ++z) lattice.emplace_back((x + 0.5f) / 6, (y + 0.5f) / 5, (z + 0.5f) / 5);
  const CountProofreader& even = cases.Add("150 spread", lattice, lo, hi, 8);
  EXPECT_EQ(even.GetRegionCount(), 8);
  EXPECT_EQ(even.GetRegionSize(), glm::vec3(0.5f));

  // 110 of 150 points in one octant: eight regions would leave it above
  // 100, so the grid becomes 27 regions.
  std::vector<glm::vec3> clustered = Uniform(110, glm::vec3(0.02f), glm::vec3(0.48f), 2);
  // These 40 points lie past 0.52 on every axis, in the octant opposite the cluster. At two
  // divisions per axis the lower octant still holds exactly the 110 clustered points, which is
  // over the limit of 100 and forces a third division.
  for (const glm::vec3& p : Uniform(40, glm::vec3(0.52f), hi, 3)) clustered.push_back(p);
  const CountProofreader& dense = cases.Add("150 one octant dense", clustered, lo, hi, 27);
  EXPECT_EQ(dense.GetRegionCount(), 27);

  // A 30 x 30 x 5 box: z is thin, k x k regions of the full depth.
  const glm::vec3 flatLo(-15.0f, -15.0f, 2.0f), flatHi(15.0f, 15.0f, 7.0f);
  const CountProofreader& flat = cases.Add("30x30x5", Uniform(1000, flatLo, flatHi, 4), flatLo, flatHi, 16);
  // Nine regions of at most 100 could hold 900 of the 1000 points, so 3 x 3 can't be enough. 4 x 4
  // has about 62 points in a region, and its sides are 30 / 4 = 7.5.
  EXPECT_EQ(flat.GetRegionCount(), 16);
  EXPECT_EQ(flat.GetRegionSize(), glm::vec3(7.5f, 7.5f, 5.0f));
  for (const glm::vec3& r : flat.GetRegions()) EXPECT_EQ(r.z, 2.0f);
  // Thin along x and along y the same way.
  cases.Add("5x30x30", Uniform(1000, glm::vec3(0, 0, 0), glm::vec3(5, 30, 30), 5), glm::vec3(0, 0, 0),
            glm::vec3(5, 30, 30), 16);
  cases.Add("30x5x30", Uniform(1000, glm::vec3(0, 0, 0), glm::vec3(30, 5, 30), 6), glm::vec3(0, 0, 0),
            glm::vec3(30, 5, 30), 16);
  cases.Check();
}

// Boxes, point sets and clamping all draw on the one generator seeded with 83, so adding or
// removing a draw changes each case after it.
TEST(ProofreadGrid, RandomSetsOfAThousandAndAHundredThousandPointsAgreeWithTheModel) {
  GridCases cases;
  std::mt19937 random(83);
  struct Set {
    std::size_t points;
    int boxes;
  };
  for (const Set set : {Set{1000, 8}, Set{100000, 2}}) {
    for (int b = 0; b < set.boxes; ++b) {
      // Boxes at odd places and of odd sizes: their summed corners do not
      // land on the faces exactly.
      glm::vec3 lo, hi;
      for (int a = 0; a < 3; ++a) {
        // The lower corner is drawn first and the extent added to it, so hi is above lo by about
        // 0.3 or more on each axis and no box is flat to nothing.
        lo[a] = std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
        hi[a] = lo[a] + std::uniform_real_distribution<float>(0.3f, 3.0f)(random);
      }
      std::vector<glm::vec3> points = Uniform(set.points, lo, hi, random());
      // Boxes with odd numbers get points on their faces. Those check that the upper faces belong
      // to the outermost regions, where a half-open test would lose the points.
      if (b % 2 == 1) ClampSomeOntoFaces(points, lo, hi, random());
      const std::string name = std::to_string(set.points) + " points box " + std::to_string(b);
      SCOPED_TRACE(name);
      const CountProofreader& p = cases.Add(name, points, lo, hi);
      ExpectCovers(p, points, lo, hi);
      // Holds because spread points can be divided until each region is within the limit. It would
      // not hold for a grid that ended at the cap on regions.
      for (const auto& [region, count] : p.GetCountPerRegion()) EXPECT_LE(count, 100);
    }
  }
  cases.Check();
}

// Points that coincide stay together however fine the grid, so only the cap of 2^20 = 1048576
// regions ends the division. For the cube 101 per axis gives 1030301 and 102 would give 1061208;
// the flat box reaches the cap exactly with 1024 x 1024.
TEST(ProofreadGrid, PointsAtOnePlaceEndTheDivisionAtTheCapWithAWarning) {
  struct Case {
    const char* name;
    glm::vec3 lo, hi;
    std::int64_t regions;  // the largest k whose grid stays within 2^20
  };
  const Case table[] = {
      {"cube", glm::vec3(0.0f), glm::vec3(1.0f), std::int64_t{101} * 101 * 101},
      {"flat", glm::vec3(0.0f), glm::vec3(30.0f, 30.0f, 5.0f), std::int64_t{1024} * 1024},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    const std::vector<glm::vec3> points(150, glm::vec3(0.3f, 0.6f, 0.2f));
    const auto start = std::chrono::steady_clock::now();
    const Built built = Build(points, c.lo, c.hi);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A wide bound on the wall clock: it is there to catch a division whose cost grows out of hand
    // over the many grid sizes tried, not to measure speed.
    EXPECT_LT(seconds, 20.0);
    EXPECT_EQ(built.proofreader->GetRegionCount(), c.regions);
    EXPECT_NE(built.log.find("Proofreading: 150 points lie in one region"), std::string::npos) << built.log;
    // One line break in the whole log means one warning for the build, not one for each grid size
    // that failed.
    EXPECT_EQ(std::count(built.log.begin(), built.log.end(), '\n'), 1) << built.log;
  }
}

// With lo equal to hi, dividing would only repeat the same region, so the limit of 100 points does
// not apply: all 500 stay in one region and nothing is logged.
TEST(ProofreadGrid, ABoxWithoutExtentIsOneRegionWhateverItHolds) {
  const glm::vec3 at(1.5f, -2.0f, 0.25f);
  const Built built = Build(std::vector<glm::vec3>(500, at), at, at);
  CountProofreader& p = *built.proofreader;
  EXPECT_EQ(built.log, "");
  ASSERT_EQ(p.GetRegionCount(), 1);
  EXPECT_EQ(p.GetRegions()[0], at);
  EXPECT_EQ(p.GetCountPerRegion().at(0), 500);
  EXPECT_EQ(p.GetPercentForSamplingStep(1), 100.0f);
  p.Start();
  EXPECT_EQ(p.GetPercentProofed(), 100.0f);
  // Spends a second in the region so that it counts as sampled. Its single count of 500 is then
  // the mean, and with one value there is neither a deviation nor an interval.
  p.Update(1.0f, nullptr, nullptr, nullptr);
  const auto [mean, deviation, error] = p.ComputeStatistics();
  EXPECT_EQ(mean, 500.0f);
  EXPECT_EQ(deviation, 0.0f);
  EXPECT_EQ(error, 0.0f);
  EXPECT_EQ(p.GetCurrentRegionBox(), std::make_pair(at, at));
}

// 27 regions over the unit cube, for the sample's tests.
Built TwentySeven() {
  std::vector<glm::vec3> points = Uniform(110, glm::vec3(0.02f), glm::vec3(0.48f), 2);
  for (const glm::vec3& p : Uniform(40, glm::vec3(0.52f), glm::vec3(1.0f), 3)) points.push_back(p);
  Built built = Build(points, glm::vec3(0.0f), glm::vec3(1.0f));
  // An EXPECT, because ASSERT returns without a value and can't be used in a function that returns
  // one. The tests below rely on the 27: their percentages and largest step follow from it.
  EXPECT_EQ(built.proofreader->GetRegionCount(), 27);
  return built;
}

TEST(ProofreadSample, StepsOneAndTwoStartAtRegionZeroAndStepFiveAtZeroToThree) {
  Built built = TwentySeven();
  CountProofreader& p = *built.proofreader;
  for (const int step : {1, 2, 5}) {
    SCOPED_TRACE(step);
    p.SetSamplingStep(step);
    ASSERT_EQ(p.GetSamplingStep(), step);
    std::set<int> firsts;
    // Start is called again and again on the same proofreader, so the single proofed region
    // expected below also shows that each Start drops the previous sample. The seeds are fixed,
    // which keeps the set of first regions the same from run to run.
    for (unsigned seed = 0; seed < 1000; ++seed) {
      p.Seed(seed);
      p.Start();
      firsts.insert(p.GetCurrentRegion());
      EXPECT_EQ(p.GetProofedRegions().back(), p.GetCurrentRegion());
      EXPECT_EQ(p.GetRegionsProofed(), 1);
    }
    // With step 5 the first region is drawn from 0 to 3, and region 4 is not among the starts.
    // Steps 1 and 2 leave no choice, so they give region 0 whatever the seed.
    EXPECT_EQ(firsts, (step == 5 ? std::set<int>{0, 1, 2, 3} : std::set<int>{0}));
  }
  // One region of 27 proofed.
  EXPECT_FLOAT_EQ(p.GetPercentProofed(), 100.0f / 27.0f);
}

TEST(ProofreadSample, StepsOutsideOneToTheLargestAreRefusedWithAWarning) {
  Built built = TwentySeven();
  CountProofreader& p = *built.proofreader;
  const int largest = p.GetMaxSamplingStep();
  EXPECT_EQ(largest, 25);
  for (const int step : {0, -3, largest + 1, 1000}) {
    SCOPED_TRACE(step);
    // Puts a valid step in place before the capture starts. A refused step must leave this 3 as it
    // is, neither clamping to the nearest valid step nor falling back to 1.
    p.SetSamplingStep(3);
    TestSupport::LogCapture log;
    p.SetSamplingStep(step);
    EXPECT_EQ(p.GetSamplingStep(), 3);
    EXPECT_TRUE(log.Has("a sampling step of " + std::to_string(step) + " is not one of 1 to 25")) << log.Text();
  }
  for (const int step : {1, largest}) {
    TestSupport::LogCapture log;
    p.SetSamplingStep(step);
    EXPECT_EQ(p.GetSamplingStep(), step);
    EXPECT_EQ(log.Text(), "");
  }
  // A step the grid has no figure for covers nothing; with a single entry
  // every step covers the whole box.
  for (const int step : {0, -1, largest + 1, 26, 1 << 30}) EXPECT_EQ(p.GetPercentForSamplingStep(step), 0.0f) << step;
  EXPECT_FLOAT_EQ(p.GetPercentForSamplingStep(1), 100.0f);
  // Step 2 from region 0 visits 0, 2, 4 up to 26, which is 14 of the 27 regions, or about 51.85
  // percent.
  EXPECT_FLOAT_EQ(p.GetPercentForSamplingStep(2), 14 * 100.0f / 27);
  const Built few = Build(Uniform(80, glm::vec3(0.0f), glm::vec3(1.0f), 1), glm::vec3(0.0f), glm::vec3(1.0f));
  for (const int step : {1, 2, 7}) EXPECT_EQ(few.proofreader->GetPercentForSamplingStep(step), 100.0f);
  // Without a grid the steps up to 2 are offered.
  CountProofreader empty;
  // The same fallback of 2 holds after Resume, where the percentages by step are not there either.
  EXPECT_EQ(empty.GetMaxSamplingStep(), 2);
  EXPECT_FALSE(empty.HasRegions());
}

TEST(ProofreadSample, NextAndPreviousRegionFollowTheModel) {
  Json::Value cases(Json::arrayValue);
  // The first nine moves are four forward and five back, so the walk is asked to go back beyond
  // its first region. The long run of "next" then takes the larger steps past the last region:
  // step 25 has room for one move forward at most among 27 regions.
  const std::vector<std::string> ops = {"next", "next", "prev", "next", "next", "prev", "prev", "prev", "prev",
                                        "next", "next", "next", "next", "next", "next", "next", "next", "next",
                                        "next", "next", "next", "prev", "next", "next", "next", "next", "next"};
  for (const int step : {1, 2, 3, 5, 13, 25}) {
    for (const unsigned seed : {1u, 7u}) {
      Built built = TwentySeven();
      CountProofreader& p = *built.proofreader;
      p.SetSamplingStep(step);
      p.Seed(seed);
      p.Start();
      Json::Value c;
      c["name"] = "step " + std::to_string(step) + " seed " + std::to_string(seed);
      c["N"] = p.GetRegionCount();
      c["step"] = step;
      // The first region is the engine's own random draw, which the model takes as given;
      // everything after it the model works out for itself.
      c["first"] = p.GetCurrentRegion();
      const glm::vec3 size = p.GetRegionSize();
      // The box is the unit cube, so a region's volume is already its share of the box, about
      // 1/27. The cast makes the product a double.
      c["fraction"] = static_cast<double>(size.x) * size.y * size.z;
      c["startPercent"] = p.GetPercentProofed();
      c["ops"] = Json::Value(Json::arrayValue);
      c["engine"] = Json::Value(Json::arrayValue);
      for (const std::string& op : ops) {
        c["ops"].append(op);
        Json::Value after;
        if (op == "next") {
          // The two results differ in kind: NextRegion tells whether it moved, PreviousRegion
          // gives a region number. The state is recorded after every move, so a difference shows
          // at the move where it arises.
          after["result"] = p.NextRegion();
        } else {
          after["result"] = p.PreviousRegion();
        }
        after["current"] = p.GetCurrentRegion();
        after["proofed"] = Json::Value(Json::arrayValue);
        for (const int r : p.GetProofedRegions()) after["proofed"].append(r);
        after["n"] = p.GetRegionsProofed();
        after["percent"] = p.GetPercentProofed();
        c["engine"].append(after);
      }
      cases.append(c);
    }
  }
  ExpectModelAgrees("walk", cases);
}

// A session the model writes into the store: N regions, the sample given
// by the times and counts, n regions proofed.
Json::Value StoredSession(int regionCount, int regionsProofed, int current, const std::map<int, float>& time,
                          const std::map<int, int>& count) {
  // Lays the regions out as unit cubes along x, region i starting at x = i, in a box regionCount
  // long. Fields not set here keep the defaults of ProofreadSession, and the time and count maps
  // may name fewer regions than there are.
  ProofreadSession s;
  s.regionCount = regionCount;
  s.regionsProofed = regionsProofed;
  s.currentRegion = current;
  s.samplingStep = 1;
  s.regionSize = glm::vec3(1.0f);
  s.boxMin = glm::vec3(0.0f);
  s.boxMax = glm::vec3(static_cast<float>(regionCount), 1.0f, 1.0f);
  for (int i = 0; i < regionCount; ++i) s.regions.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
  s.timePerRegion = time;
  s.countPerRegion = count;
  s.proofreadTime = 1.0f;
  return SessionJson(s);
}

TEST(ProofreadStatistics, MomentsAndTheStudentTIntervalAgreeWithScipy) {
  struct Case {
    std::string name;
    int N, n, current;
    std::map<int, float> time;
    std::map<int, int> count;
    double expectError = -1;  // the literal figure, where the case has one
  };
  std::vector<Case> table;
  {
    // 400 regions, 20 proofed, standard deviation 10, with the t quantile
    // of 19 degrees of freedom (a fixed 4.3 would give 9.38): mean 50.
    Case c{"N 400 n 20 s 10", 400, 20, 0, {}, {}, 4.5673529};
    // Samples regions 0, 20 up to 380, ten with 40 points and ten with 60. The expected error is
    // 2.0930 * 10 / sqrt(20) * sqrt(380 / 399) = 4.5673, where the last factor corrects for having
    // proofed 20 of only 400 regions.
    for (int i = 0; i < 20; ++i) {
      c.time[i * 20] = 1.5f;
      c.count[i * 20] = i % 2 == 0 ? 40 : 60;
    }
    table.push_back(c);
  }
  std::mt19937 random(5);
  for (const int n : {2, 3, 29, 30, 31, 40, 100}) {
    // With 4n + 3 regions the sampled ones, 0, 4 up to 4(n - 1), are all valid indices: for n =
    // 100 the last is 396 of 403. The quantile has n - 1 degrees of freedom, so n = 2 is the
    // smallest sample with an interval.
    Case c{"n " + std::to_string(n), 4 * n + 3, n, 0, {}, {}};
    for (int i = 0; i < n; ++i) {
      // The time is at least 0.5, so each of the n regions belongs to the sample and its size
      // equals n. The current region, set below to the last of them, adds nothing to it.
      c.time[i * 4] = 0.5f + static_cast<float>(random() % 100);
      c.count[i * 4] = static_cast<int>(random() % 101);
    }
    c.current = (n - 1) * 4;
    table.push_back(c);
  }
  // One region proofed, or a grid of one region: no interval.
  table.push_back(Case{"n 1", 50, 1, 3, {{3, 2.0f}}, {{3, 17}}});
  table.push_back(Case{"N 1", 1, 1, 0, {{0, 2.0f}}, {{0, 42}}});
  // Nothing proofed, an empty sample: zeros.
  table.push_back(Case{"n 0", 10, 0, 0, {{0, 2.0f}, {1, 1.0f}}, {{0, 5}, {1, 7}}});
  // Region 9 is current but has no time entry at all, so it does not join the sample. The result
  // is zeros although three regions are given as proofed. The next case differs in that its
  // current region has an entry of zero.
  table.push_back(Case{"empty sample", 10, 3, 9, {{0, 0.0f}, {1, 0.0f}}, {{0, 5}, {1, 7}}});
  // The current region counts while no time was spent in it yet.
  table.push_back(Case{"current without time", 10, 2, 1, {{0, 3.0f}, {1, 0.0f}, {2, 0.0f}}, {{0, 5}, {1, 9}}});
  // n larger than the sample (regions visited without time).
  table.push_back(Case{"n above the sample", 12, 6, 0, {{0, 3.0f}, {4, 1.0f}}, {{0, 5}, {4, 9}}});
  // Every region proofed: the finite-population correction is 0.
  table.push_back(Case{"n equals N", 3, 3, 0, {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}}, {{0, 5}, {1, 9}, {2, 30}}});
  for (int r = 0; r < 12; ++r) {
    Case c{"random " + std::to_string(r), 2 + static_cast<int>(random() % 600), 0, 0, {}, {}};
    for (int i = 0; i < c.N; ++i) {
      if (random() % 3 == 0) c.time[i] = static_cast<float>(random() % 1000) / 7.0f;
      // Counts run from -5 to 95, so the moments are also checked with negative values. The cast
      // to int comes before the subtraction, which in unsigned arithmetic would wrap around.
      c.count[i] = static_cast<int>(random() % 101) - 5;
    }
    // Drawn apart from the times, so the number of regions proofed and the size of the sample
    // usually differ. The modulo keeps n from 1 to N and the current region from 0 to N - 1.
    c.n = 1 + static_cast<int>(random() % static_cast<unsigned>(c.N));
    c.current = static_cast<int>(random() % static_cast<unsigned>(c.N));
    table.push_back(c);
  }

  Json::Value cases(Json::arrayValue);
  SessionStore store;
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    // The state under test gets in by way of the store: the model writes the record, LoadSession
    // reads it and Resume makes it the working state. Without Resume the statistics would not see
    // these numbers.
    store.WriteSession(StoredSession(c.N, c.n, c.current, c.time, c.count));
    CountProofreader p;
    p.LoadSession(store.Db());
    p.Resume();
    // Stops the test when the session did not arrive as written, so that a fault in reading the
    // record does not pass for one in the statistics.
    ASSERT_EQ(p.GetRegionCount(), c.N);
    ASSERT_EQ(p.GetRegionsProofed(), c.n);
    const auto [mean, deviation, error] = p.ComputeStatistics();
    Json::Value json;
    json["name"] = c.name;
    json["N"] = c.N;
    json["n"] = c.n;
    json["current"] = c.current;
    json["time"] = MapJson(c.time);
    json["count"] = MapJson(c.count);
    json["engine"].append(mean);
    json["engine"].append(deviation);
    json["engine"].append(error);
    json["missing"] = false;
    if (c.expectError >= 0) json["expectError"] = c.expectError;
    cases.append(json);
    if (c.n == 0 || c.name == "empty sample") {
      EXPECT_EQ(std::make_tuple(mean, deviation, error), std::make_tuple(0.0f, 0.0f, 0.0f));
    }
  }
  ExpectModelAgrees("stats", cases);
}

TEST(ProofreadStatistics, ASampledRegionWithoutACountCountsZeroWithOneWarning) {
  SessionStore store;
  // Region 5 has time but no count. The sample is then 12, 0 and 30 with a mean of 14; leaving
  // region 5 out would give 21.
  store.WriteSession(StoredSession(10, 3, 0, {{0, 1.0f}, {5, 2.0f}, {7, 1.0f}}, {{0, 12}, {7, 30}}));
  CountProofreader p;
  p.LoadSession(store.Db());
  p.Resume();
  TestSupport::LogCapture log;
  const auto figures = p.ComputeStatistics();
  // The second call meets the same gap again, and the log must still hold a single warning.
  p.ComputeStatistics();
  EXPECT_EQ(log.Count("a sampled region has no count; it counts as 0"), 1u) << log.Text();
  Json::Value c;
  c["name"] = "missing count";
  c["N"] = 10;
  c["n"] = 3;
  c["current"] = 0;
  c["time"] = MapJson(std::map<int, float>{{0, 1.0f}, {5, 2.0f}, {7, 1.0f}});
  c["count"] = MapJson(std::map<int, int>{{0, 12}, {7, 30}});
  c["engine"].append(std::get<0>(figures));
  c["engine"].append(std::get<1>(figures));
  c["engine"].append(std::get<2>(figures));
  c["missing"] = true;
  Json::Value cases(Json::arrayValue);
  cases.append(c);
  ExpectModelAgrees("stats", cases);
}

// A session run on the 27 regions: three regions visited with time, a
// correction of each kind, one taken back.
void RunSession(CountProofreader& p) {
  // Step 2 starts at region 0, so the walk goes 0, 2, 4 and back to 2. The updates add up to 1.25
  // + 0.5 + 2.0 = 3.75 seconds, and the corrections leave one addition and one deletion. The step
  // and the seed have to be set before Start, which uses both.
  p.SetSamplingStep(2);
  p.Seed(3);
  p.Start();
  p.Update(1.25f, nullptr, nullptr, nullptr);
  p.ChangeAdditions(true);
  p.ChangeAdditions(true);
  ASSERT_TRUE(p.NextRegion());
  p.Update(0.5f, nullptr, nullptr, nullptr);
  p.ChangeDeletions(true);
  p.ChangeDeletions(true);
  p.ChangeDeletions(false);
  ASSERT_TRUE(p.NextRegion());
  p.Update(2.0f, nullptr, nullptr, nullptr);
  p.ChangeAdditions(false);
  ASSERT_EQ(p.PreviousRegion(), 2);
}

// The session the working state makes, field by field.
Json::Value WorkingSession(const CountProofreader& p) { return SessionJson(WorkingSessionOf(p)); }

TEST(ProofreadSession, TheStoredRecordIsTheWorkingStateAndResumeRestoresIt) {
  SessionStore store;
  Built built = TwentySeven();
  CountProofreader& p = *built.proofreader;
  // The store is still empty here; the call is needed because it gives the proofreader its
  // database. StoreSession takes no argument and writes to that one.
  p.LoadSession(store.Db());
  RunSession(p);
  // Taken before Finish, which moves the working state into the session record and empties it.
  const Json::Value working = WorkingSession(p);
  EXPECT_EQ(working["additions"].asInt(), 1);
  EXPECT_EQ(working["deletions"].asInt(), 1);
  EXPECT_FLOAT_EQ(working["proofreadTime"].asFloat(), 3.75f);
  p.Finish();
  // The working state is gone, the record holds it.
  EXPECT_FALSE(p.HasRegions());
  EXPECT_EQ(p.GetAdditions() + p.GetDeletions() + p.GetRegionsProofed() + p.GetOriginalCount(), 0);
  EXPECT_TRUE(p.GetCountPerRegion().empty() && p.GetTimePerRegion().empty() && p.GetProofedRegions().empty());
  EXPECT_TRUE(p.GetPercentBySamplingStep().empty());
  ExpectSameSession(SessionJson(p.GetSession()), working);
  // Finish fills only the record in memory. Nothing reaches the database until StoreSession is
  // called, so a caller needs both, in this order.
  EXPECT_TRUE(store.Session().isNull());
  p.StoreSession();
  const Json::Value stored = store.Session();
  ASSERT_FALSE(stored.isNull());
  EXPECT_EQ(stored["trailing"].asInt(), 0);
  ExpectSameSession(stored, working);

  // A proofreader of the reopened project picks the session up and goes on
  // where it stopped.
  CountProofreader reopened;
  reopened.LoadSession(store.Db());
  reopened.Resume();
  const Json::Value resumed = WorkingSession(reopened);
  for (const char* name : {"regionsProofed", "regionCount", "additions", "deletions", "currentRegion",
                           "samplingStep", "originalCount", "percentProofed", "regionSize", "boxMin", "boxMax",
                           "proofedRegions", "regions", "timePerRegion", "countPerRegion"}) {
    SCOPED_TRACE(name);
    // An object with one field narrows the comparison to that field, and the trace names it. The
    // total proofreading time is not in the list of fields.
    Json::Value one;
    one[name] = working[name];
    ExpectSameSession(resumed, one);
  }
  // The percentages by step are not restored by Resume, so a resumed proofreader offers steps up
  // to 2 only, where the freshly built grid offered up to 25.
  EXPECT_TRUE(reopened.GetPercentBySamplingStep().empty());
  EXPECT_EQ(reopened.GetMaxSamplingStep(), 2);
  EXPECT_TRUE(reopened.NextRegion());
  // The session stopped at region 2, so one move by the restored step of 2 leads to region 4.
  EXPECT_EQ(reopened.GetCurrentRegion(), p.GetSession().currentRegion + 2);
}

TEST(ProofreadSession, ASessionWrittenByPythonIsReadAndResumed) {
  SessionStore store;
  // The figures set below fit together: 54 + 7 - 2 = 59 points in the end, the counts 11 and 40 of
  // the proofed regions 0 and 4 have mean 25.5 and deviation 14.5, 6 * 25.5 = 153 is the predicted
  // total, and 2 of 6 regions are 33.3 percent.
  Json::Value written = StoredSession(6, 2, 4, {{0, 2.5f}, {4, 0.75f}}, {{0, 11}, {2, 3}, {4, 40}});
  written["additions"] = 7;
  written["deletions"] = 2;
  written["samplingStep"] = 4;
  written["originalCount"] = 54;
  written["finalCount"] = 59;
  written["predictedTotal"] = 153.0;
  written["percentProofed"] = 33.333332;
  written["sampleMean"] = 25.5;
  written["sampleStandardDeviation"] = 14.5;
  written["samplingError"] = 1.25;
  written["proofedRegions"] = Json::Value(Json::arrayValue);
  written["proofedRegions"].append(0);
  written["proofedRegions"].append(4);
  store.WriteSession(written);
  CountProofreader p;
  p.LoadSession(store.Db());
  ExpectSameSession(SessionJson(p.GetSession()), written);
  EXPECT_TRUE(p.GetSession().IsPresent());
  p.Resume();
  EXPECT_EQ(p.GetRegionCount(), 6);
  EXPECT_EQ(p.GetRegionsProofed(), 2);
  EXPECT_EQ(p.GetAdditions(), 7);
  EXPECT_EQ(p.GetDeletions(), 2);
  EXPECT_EQ(p.GetCurrentRegion(), 4);
  EXPECT_EQ(p.GetSamplingStep(), 4);
  EXPECT_EQ(p.GetOriginalCount(), 54);
  EXPECT_FLOAT_EQ(p.GetPercentProofed(), 33.333332f);
  EXPECT_EQ(p.GetProofedRegions(), (std::vector<std::int32_t>{0, 4}));
  EXPECT_EQ(p.GetCountPerRegion(), (std::map<int, int>{{0, 11}, {2, 3}, {4, 40}}));
  EXPECT_EQ(p.GetTimePerRegion(), (std::map<int, float>{{0, 2.5f}, {4, 0.75f}}));
  EXPECT_EQ(p.GetBox(), std::make_pair(glm::vec3(0.0f), glm::vec3(6.0f, 1.0f, 1.0f)));
  // Region 4 spans x from 4 to 5. This holds while the overlap setting is off; with it on the box
  // would reach from 3.9 to 5.1 on x.
  EXPECT_EQ(p.GetCurrentRegionBox(), std::make_pair(glm::vec3(4, 0, 0), glm::vec3(5, 1, 1)));
}

TEST(ProofreadSession, ClearingDeletesTheRecordAndACutRecordReadsAsNoSession) {
  SessionStore store;
  store.WriteSession(StoredSession(4, 1, 0, {{0, 1.0f}}, {{0, 3}}));
  CountProofreader p;
  p.LoadSession(store.Db());
  ASSERT_TRUE(p.GetSession().IsPresent());
  const std::vector<std::string> before = store.Keys();
  // Makes sure the record was under this key to begin with; otherwise its absence after
  // ClearSession would prove nothing.
  EXPECT_NE(std::find(before.begin(), before.end(), "default::proofSession"), before.end());
  p.ClearSession();
  EXPECT_FALSE(p.GetSession().IsPresent());
  ExpectSameSession(SessionJson(p.GetSession()), SessionJson(ProofreadSession()));
  EXPECT_TRUE(store.Session().isNull());

  // Cut inside the fixed part and inside the lists.
  for (const std::size_t length : {std::size_t{0}, std::size_t{50}, std::size_t{91}, std::size_t{100}}) {
    SCOPED_TRACE(length);
    // Writes the whole record afresh each time, since the previous round left a cut one under the
    // key.
    store.WriteSession(StoredSession(4, 1, 0, {{0, 1.0f}}, {{0, 3}}));
    std::string bytes;
    ASSERT_TRUE(store.Db().GetRaw("default::proofSession", bytes));
    // The cut has to be shorter than the record. With a longer length substr would return all of
    // it, and the session would read as complete.
    ASSERT_GT(bytes.size(), length);
    store.Db().PutRaw("default::proofSession", bytes.substr(0, length));
    TestSupport::LogCapture log;
    CountProofreader cut;
    cut.LoadSession(store.Db());
    EXPECT_FALSE(cut.GetSession().IsPresent());
    EXPECT_TRUE(log.Has("proofSession")) << log.Text();
  }
}

TEST(ProofreadFrame, TheRunningLinesTheEdgesAndTheResultPanelAgreeWithTheModel) {
  Built built = TwentySeven();
  CountProofreader& p = *built.proofreader;
  SessionStore store;
  p.LoadSession(store.Db());
  RunSession(p);
  Json::Value cases(Json::arrayValue);
  for (int frame = 0; frame < 3; ++frame) {
    // The third frame follows another addition, so the running lines are also checked after a
    // correction made between frames.
    if (frame == 2) p.ChangeAdditions(true);
    // A new room and renderer for each frame, so that the text and the 24 vertices counted below
    // come from this one Update.
    RoomManager room;
    GeometryRenderer renderer(0);
    p.Update(0.125f, &renderer, &room, nullptr);
    cases.append(RunningCase("running frame " + std::to_string(frame), p, room.GetDisplayText()));

    // The twelve edges of the current region: green the six that meet the
    // lower corner's faces, red the others.
    const glm::vec3 o = p.GetRegions()[static_cast<std::size_t>(p.GetCurrentRegion())];
    const glm::vec3 d = p.GetRegionSize();
    // Turns a string of axis letters into a corner: "" is the lower corner, "xz" adds the region's
    // size on x and z. Subtracting 'x' gives the index 0, 1 or 2. Each coordinate takes a single
    // addition, which the exact comparison below depends on.
    auto corner = [&](const char* axes) {
      glm::vec3 v = o;
      for (const char* a = axes; *a != '\0'; ++a) v[*a - 'x'] += d[*a - 'x'];
      return v;
    };
    struct Edge {
      const char* from;
      const char* to;
      bool green;
    };
    // The order matters: entry e is compared with the e-th line the renderer was given, its first
    // end with "from" and its second with "to". Drawing the same edges in another order or
    // direction fails the test.
    const Edge edges[12] = {{"", "x", true},    {"", "y", true},     {"x", "xy", true},   {"y", "xy", true},
                            {"", "z", true},    {"x", "xz", true},   {"y", "yz", false},  {"xy", "xyz", false},
                            {"z", "xz", false}, {"z", "yz", false},  {"xz", "xyz", false}, {"yz", "xyz", false}};
    const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
    // Twelve lines with two vertices each, shared corners being repeated. It is an ASSERT because
    // the loop below indexes both arrays up to 23.
    ASSERT_EQ(vertices.size(), 24u);
    ASSERT_EQ(renderer.GetLineIndices().size(), 24u);
    EXPECT_TRUE(renderer.GetPointIndices().empty());
    for (int e = 0; e < 12; ++e) {
      SCOPED_TRACE(std::string(edges[e].from) + "-" + edges[e].to);
      const std::uint8_t want[4] = {static_cast<std::uint8_t>(edges[e].green ? 0 : 255),
                                    static_cast<std::uint8_t>(edges[e].green ? 255 : 0), 0, 255};
      for (int end = 0; end < 2; ++end) {
        const GeometryVertex& v = vertices[static_cast<std::size_t>(renderer.GetLineIndices()[2 * e + end])];
        EXPECT_EQ(v.position, corner(end == 0 ? edges[e].from : edges[e].to));
        EXPECT_EQ(v.size, 0.0001f);
        EXPECT_EQ(std::memcmp(v.colour, want, 4), 0);
      }
    }
  }
  // Finish closes the session and StoreSession writes it, so the panel's text can be held against
  // the stored record, which the model receives as the state.
  p.Finish();
  p.StoreSession();
  RoomManager room;
  p.ShowResults(&room);
  Json::Value c;
  c["name"] = "result panel";
  c["kind"] = "results";
  c["text"] = room.GetDisplayText();
  c["state"] = store.Session();
  cases.append(c);
  ExpectModelAgrees("lines", cases);
  // A proofreader without a session shows a panel of zeros.
  CountProofreader empty;
  RoomManager zeros;
  empty.ShowResults(&zeros);
  EXPECT_NE(zeros.GetDisplayText().find("\n<c#20a0d0ff>0 of 0 Regions Proofed</c>\n"), std::string::npos);
  EXPECT_NE(zeros.GetDisplayText().find("Total Count After Correction: 0.000000 +/- 0.000000"), std::string::npos);
}

TEST(ProofreadFrame, TheCurrentRegionBoxGrowsByATenthWithTheOverlapSetting) {
  Built built = TwentySeven();
  CountProofreader& p = *built.proofreader;
  p.SetSamplingStep(1);
  p.Start();
  ASSERT_TRUE(p.NextRegion());
  // Step 1 starts at region 0, so the one move above leads to region 1.
  const glm::vec3 o = p.GetRegions()[1];
  const glm::vec3 d = p.GetRegionSize();
  TestSupport::SettingsScope settings;
  settings.SetBool("showProofRegionOvelap", false);
  EXPECT_EQ(p.GetCurrentRegionBox(), std::make_pair(o, o + d));
  // Nothing is rebuilt after the change: the setting is read at each call of GetCurrentRegionBox.
  settings.SetBool("showProofRegionOvelap", true);
  // A tenth of the size is added on both sides, so a region 1/3 wide becomes 0.4 wide. The result
  // is not clipped to the box: region 1 lies at its border and reaches about 0.033 beyond it.
  EXPECT_EQ(p.GetCurrentRegionBox(), std::make_pair(o - d * 0.1f, o + d + d * 0.1f));
}

}  // namespace
