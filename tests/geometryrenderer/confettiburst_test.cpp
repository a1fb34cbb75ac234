// The confetti burst against an independent model (scripts/confetti_oracle.py):
// its random offsets against the uniform law (scipy), every particle of every
// step over tables of time steps, and the bursts that must end at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "geometryrenderer/confettiburst.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/testfiles.h"

namespace {

// Dumps bursts as text and lets a Python script judge them: exit status 0 means agreement, and the
// script's output becomes the failure message. Numbers are written with nine significant digits,
// enough to restore a float exactly, so that the script works from the same values. The offsets
// come from the process-wide std::rand, so the tests that dump them seed it first. Bursts that end
// at once, and the step of 0, are checked here without the script.
int RunOracle(const std::string& arguments, std::string* output) {
  return TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                     TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/confetti_oracle.py") +
                                     " " + arguments,
                                 output);
}

TEST(ConfettiBurst, OffsetsAreUniformAndTheLastIsThrownHighest) {
  // Seeded once for all 10,000 bursts, so that each takes the next stretch of the sequence.
  // Seeding inside the loop would repeat one burst's offsets and leave no sample to test.
  std::srand(12345u);
  std::ostringstream dump;
  char number[32];
  for (int burst = 0; burst < 10000; ++burst) {
    const ConfettiBurst b(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    for (const glm::vec3& offset : b.GetOffsets()) {
      for (int c = 0; c < 3; ++c) {
        std::snprintf(number, sizeof(number), "%.9g ", offset[c]);
        dump << number;
      }
    }
    // One line per burst keeps each offset's place within its burst, so the last can be told from
    // the others.
    dump << '\n';
  }
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "offsets.txt", dump.str());
  std::string output;
  EXPECT_EQ(RunOracle("offsets " + TestSupport::ShellQuote((dir / "offsets.txt").string()), &output), 0) << output;
}

struct StepTable {
  const char* name;
  std::vector<float> steps;
};

// The first table is 1200 steps of 1/60 s, the third a step of 0 and then 600 of 1/30 s, so both
// span 20 s. The second draws 800 steps between 0.002 and 0.06 s from its own generator with a
// fixed seed, which leaves the std::rand sequence of the bursts untouched.
std::vector<StepTable> StepTables() {
  std::vector<StepTable> tables;
  tables.push_back({"1/60 s for 20 s", std::vector<float>(1200, 1.0f / 60.0f)});
  std::mt19937 random(7u);
  std::uniform_real_distribution<float> jitter(0.002f, 0.06f);
  StepTable jittered{"jittered", {}};
  for (int i = 0; i < 800; ++i) jittered.steps.push_back(jitter(random));
  tables.push_back(jittered);
  StepTable first0{"a first step of 0", {0.0f}};
  for (int i = 0; i < 600; ++i) first0.steps.push_back(1.0f / 30.0f);
  tables.push_back(first0);
  return tables;
}

TEST(ConfettiBurst, EveryStepFollowsTheModel) {
  struct Throw {
    glm::vec3 origin;
    glm::vec3 direction;  // not normalised: the burst does that
  };
  // Directions of length 1, about 3.74 and about 0.21, so a missing normalisation would show in
  // the second and third. The last two also start away from the origin.
  const Throw throws[] = {
      {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
      {{1.5f, -2.0f, 0.75f}, {3.0f, -1.0f, 2.0f}},
      {{-0.3f, 0.4f, -0.2f}, {0.0f, 0.2f, -0.05f}},
  };
  // Three tables times three throws make nine bursts from one seed, each with its own offsets.
  // Reordering the tables or throws changes which offsets a pair gets, but the dump carries them,
  // so the script need not know the generator.
  std::srand(99u);
  for (const StepTable& table : StepTables()) {
    for (const Throw& t : throws) {
      SCOPED_TRACE(table.name);
      ConfettiBurst burst(t.origin, t.direction);
      std::ostringstream dump;
      char line[256];
      std::snprintf(line, sizeof(line), "BURST %.9g %.9g %.9g %.9g %.9g %.9g\n", t.origin.x, t.origin.y, t.origin.z,
                    t.direction.x, t.direction.y, t.direction.z);
      dump << line;
      for (const glm::vec3& o : burst.GetOffsets()) {
        std::snprintf(line, sizeof(line), "OFFSET %.9g %.9g %.9g\n", o.x, o.y, o.z);
        dump << line;
      }
      GeometryRenderer renderer;
      // Does not stop when Update returns true: the remaining steps go into the dump too, so a
      // burst that drew again after its end would be seen.
      for (float dt : table.steps) {
        renderer.Clear(false);
        const bool over = burst.Update(renderer, dt);
        std::snprintf(line, sizeof(line), "STEP %.9g %d\n", dt, over ? 1 : 0);
        dump << line;
        // Everything the step added is closed as glow points, nothing else.
        EXPECT_EQ(renderer.GetPointIndices().size(), renderer.GetVertices().size());
        // Equal counts mean that no vertex is left waiting to be closed. With nothing drawn both
        // are 0.
        EXPECT_EQ(renderer.GetPendingStart(), static_cast<int>(renderer.GetVertices().size()));
        EXPECT_TRUE(renderer.GetLineIndices().empty() && renderer.GetSphereIndices().empty());
        for (std::uint32_t i : renderer.GetPointIndices()) {
          const GeometryVertex& v = renderer.GetVertices()[i];
          std::snprintf(line, sizeof(line), "P %.9g %.9g %.9g %.9g %d %d %d %d\n", v.position.x, v.position.y,
                        v.position.z, v.size, v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
          dump << line;
        }
      }
      TestSupport::TempDir dir;
      TestSupport::WriteFileBytes(dir / "steps.txt", dump.str());
      std::string output;
      // An expectation, not an assertion, so a mismatch in one pair still lets the others run.
      EXPECT_EQ(RunOracle("steps " + TestSupport::ShellQuote((dir / "steps.txt").string()), &output), 0) << output;
    }
  }
}

// A burst whose positions are no longer numbers is over at its first step
// and draws nothing; a step of 0 draws every particle at the origin.
TEST(ConfettiBurst, BurstsThatCannotFlyEndAtOnce) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    glm::vec3 direction;
    float dt;
  };
  // The first two cases spoil the direction and keep a normal time step; the last two keep a unit
  // direction and spoil the step. Normalising the zero vector yields NaN, since its length is 0.
  const Case cases[] = {
      {"zero direction", {0.0f, 0.0f, 0.0f}, 1.0f / 60.0f},
      {"NaN direction", {nan, 0.0f, 1.0f}, 1.0f / 60.0f},
      {"NaN time step", {0.0f, 0.0f, 1.0f}, nan},
      {"infinite time step", {0.0f, 0.0f, 1.0f}, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfettiBurst burst(glm::vec3(0.0f, 0.0f, 1.0f), c.direction);
    GeometryRenderer renderer;
    EXPECT_TRUE(burst.Update(renderer, c.dt));
    EXPECT_TRUE(renderer.GetVertices().empty());
    EXPECT_TRUE(renderer.GetPointIndices().empty());
  }

  const glm::vec3 origin(0.5f, -1.0f, 2.0f);
  ConfettiBurst burst(origin, glm::vec3(0.0f, 0.0f, 4.0f));
  // Compared exactly: the length is 4, a power of two, so scaling 4 down to 1 involves no
  // rounding.
  EXPECT_EQ(burst.GetDirection(), glm::vec3(0.0f, 0.0f, 1.0f));
  GeometryRenderer renderer;
  EXPECT_FALSE(burst.Update(renderer, 0.0f));
  // Stops here on a wrong count; with no vertices the loop below would pass without checking
  // anything.
  ASSERT_EQ(renderer.GetVertices().size(), 20u);
  for (const GeometryVertex& v : renderer.GetVertices()) EXPECT_EQ(v.position, origin);
}

}  // namespace
