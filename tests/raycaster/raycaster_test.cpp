// The ray caster's arithmetic without a graphics context: the grid from
// the voxel size, the ingest of the volume pass's lists, the surfaces found
// in the profiles, and the measurement over a small sheet project, each
// against the numpy and scipy models of scripts/raycaster_oracle.py.
#include "raycaster/raycaster.h"

#include <cmath>
#include <cstring>
#include <array>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <fstream>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectiotypes.h"
#include "support/logcapture.h"
#include "support/nullvoxelhost.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"

namespace {

using Lists = std::vector<std::vector<float>>;

// A room that has one project open and keeps what the caster shares.
class CasterHost : public TestSupport::NullVoxelHost {
 public:
  // The argument is ignored: whichever project the caster asks about, it gets m_project, so a test
  // chooses the volume by assigning that member.
  ProjectIO::Project ProjectFileOf(VoxelProject*) const override { return m_project; }
  // Transforms are kept in the order they arrive. Tests clear the list just before the step they
  // check, so that its size counts that step alone.
  void ShareRayCasterTransform(const glm::mat4& transform) override { m_published.push_back(transform); }
  ProjectIO::Project m_project;
  std::vector<glm::mat4> m_published;
};

// Flattens in glm's column-major order, so element i is column i / 4, row i % 4, and a translation
// lands in elements 12 to 14. The model's transform is read back with the same index.
Json::Value Matrix(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 16; ++i) out.append(glm::value_ptr(m)[i]);
  return out;
}

// Rows keep their own lengths, and an empty or null value gives an empty list, so the shape
// reaches the caster just as the script returned it.
Lists ListsOf(const Json::Value& value) {
  Lists out;
  for (const Json::Value& row : value) {
    out.emplace_back();
    for (const Json::Value& v : row) out.back().push_back(v.asFloat());
  }
  return out;
}

// The reverse of ListsOf. A float widens to the JSON double without loss, so the script works on
// the same samples as the caster.
Json::Value JsonOf(const Lists& lists) {
  Json::Value out(Json::arrayValue);
  for (const auto& row : lists) {
    Json::Value r(Json::arrayValue);
    for (const float v : row) r.append(v);
    out.append(r);
  }
  return out;
}

class RayCasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto host = std::make_unique<CasterHost>();
    // The raw pointer is taken before the move hands the host to the registry. It does not own the
    // host and may be used only until TearDown unregisters it.
    m_host = host.get();
    VoxelHost::Register(Room(), std::move(host));
  }
  void TearDown() override {
    // The caster must go before its host: its destructor still shares a last transform, the
    // identity, through the host registered for this room.
    m_caster.reset();
    VoxelHost::Unregister(Room());
  }
  // Only the address matters: it serves as the key under which the host is registered and looked
  // up. No Core lives there, so the pointer must not be dereferenced.
  Core* Room() { return reinterpret_cast<Core*>(&m_roomTag); }
  // The caster is made on first use. A test that resets m_caster gets a fresh one from the next
  // call, and references from earlier calls then dangle.
  RayCaster& Caster() {
    if (!m_caster) m_caster = std::make_unique<RayCaster>(Room());
    return *m_caster;
  }

  // A 32^3 8-bit project in voxels of 1 "μm": a sheet over rows 10 to 19
  // (project y -6 to 4), every other voxel of it bright and `poreShare`
  // of them 0 by a fixed pattern; the volume also goes to "volume.raw".
  void WriteSheet(const std::filesystem::path& folder, std::uint16_t medianSize, double poreShare) {
    const int edge = 32;
    // x runs fastest, then y, then z: voxel (x, y, z) lies at x + 32 * (y + 32 * z). The raw file
    // and the raster rows both rely on this order.
    std::vector<std::uint8_t> volume(static_cast<std::size_t>(edge * edge * edge), 0);
    std::uint32_t state = 12345;
    for (int z = 0; z < edge; ++z)
      for (int y = 10; y < 20; ++y)
        for (int x = 0; x < edge; ++x) {
          // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
          // It advances for each sheet voxel, pore or not, so the draws do not depend on
          // poreShare.
          state = state * 1664525u + 1013904223u;
          // The upper 24 bits divided by 2^24 give a number from 0 up to but not including 1. A
          // share of 0 therefore makes no pores, and a share of 0.3 makes one wherever the draw is
          // below 0.3.
          const bool pore = static_cast<double>(state >> 8) / static_cast<double>(1u << 24) < poreShare;
          // Solid voxels take gray levels from 100 to 199, so a 0 within the sheet can only be a
          // pore. At x = 31, z = 31 the sum is 310, which gives 110.
          volume[static_cast<std::size_t>(x + edge * (y + edge * z))] =
              pore ? 0 : static_cast<std::uint8_t>(100 + (x * 7 + z * 3) % 100);
        }
    m_raw = folder / "volume.raw";
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before a script opens the file.
    std::ofstream(m_raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(volume.data()), static_cast<std::streamsize>(volume.size()));
    ProjectIO::Project file = ProjectIO::CreateProject(folder, "sheet");
    file.SetUnpaddedImageDimensions(glm::ivec3(edge));
    // The final 0 makes a project of one level, which a single block fills; WriteTwoLevels passes
    // 1 there and adds nine blocks.
    file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(edge), 1, 0);
    file.SetVoxelSize(glm::vec3(1.0f));
    file.SetVoxelUnit("\xce\xbcm");
    file.SetMedianFilterSize(medianSize);
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(edge));
    // Rows are copied one at a time through their own pointers, so the copy does not assume that
    // the raster's rows follow each other in memory.
    for (int z = 0; z < edge; ++z)
      for (int y = 0; y < edge; ++y)
        std::memcpy(raster.GetScanLinePtr(y, z), &volume[static_cast<std::size_t>(edge * (y + edge * z))], edge);
    // The size has to be read here, before the raster is moved into AddBlock on the next line.
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    // ASSERT macros need a function that returns void, so the helper leaves its project in the
    // host instead of returning it. The helpers that do return a project use EXPECT.
    ASSERT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    file.Close();
    // The project is closed and opened again, so the caster works from what was written to disk
    // and not from the state of the writer.
    m_host->m_project = ProjectIO::OpenProject(folder / "sheet");
    ASSERT_EQ(m_host->m_project.GetStatus(), ProjectIO::PS_VALID);
  }

  // Sums and counts of a side x side grid of `steps` steps through
  // `transform` over WriteSheet's sheet: 200 per sample in the sheet, 0
  // outside.
  static std::pair<Lists, Lists> SheetProfiles(const glm::mat4& transform, int side, int steps) {
    Lists sums, counts;
    for (int j = 0; j < side; ++j)
      for (int k = 0; k < side; ++k) {
        // Sums and counts are separate lists because the caster divides them itself: 400 over 2
        // samples is the gray level 200.
        sums.emplace_back(static_cast<std::size_t>(steps), 0.0f);
        counts.emplace_back(static_cast<std::size_t>(steps), 2.0f);
        // Rays run through the centers of the grid's cells in the box's -1 to 1 range. With 8 rays
        // the first is at -0.875 and the last at 0.875, so none lies on the box's edge.
        const float x = (static_cast<float>(k) + 0.5f) / static_cast<float>(side) * 2.0f - 1.0f;
        const float z = (static_cast<float>(j) + 0.5f) / static_cast<float>(side) * 2.0f - 1.0f;
        for (int s = 0; s < steps; ++s) {
          // Steps run from the top of the box, near +1, down to -1, sampled at their middles: of
          // 32 steps the first is at 0.96875 and the last at -0.96875.
          const float depth = 1.0f - (2.0f * static_cast<float>(s) + 1.0f) / static_cast<float>(steps);
          const glm::vec4 p = transform * glm::vec4(x, depth, z, 1.0f);
          // Rows 10 to 19 less half the edge, 16, give y from -6 up to but not including 4. The
          // limits on x and z leave rays beside the volume empty: in a box centered at x = 12.3
          // with half width 8, the sixth column of rays is at 15.3 and hits, the seventh at 17.3
          // and misses.
          if (p.y >= -6.0f && p.y < 4.0f && std::abs(p.x) < 16.0f && std::abs(p.z) < 16.0f)
            sums.back()[static_cast<std::size_t>(s)] = 400.0f;
        }
      }
    return {sums, counts};
  }

  // The file lies in the test's temporary folder, so the path is good only while that folder
  // object lives.
  std::filesystem::path m_raw;
  CasterHost* m_host = nullptr;
  std::unique_ptr<RayCaster> m_caster;
  int m_roomTag = 0;
};

TEST_F(RayCasterTest, BeforeAnyCastTheAccessorsGiveTheirFirstValuesAndNothingIsSaved) {
  RayCaster& caster = Caster();
  // A zero matrix stands for "no box yet" and is also what saving a site returns to, while the
  // uncropped transform starts as the identity.
  EXPECT_EQ(caster.GetTransform(), glm::mat4(0.0f));
  EXPECT_EQ(caster.GetGridSize(), glm::vec2(3.0f));
  EXPECT_EQ(caster.GetMaxGridSize(), 256.0f);
  EXPECT_EQ(caster.GetStepCount(), 256);
  EXPECT_EQ(caster.GetHistogram(), std::vector<glm::vec4>(256, glm::vec4(0.0f)));
  EXPECT_EQ(caster.GetMeanProfile(), std::vector<float>(256, 0.0f));
  // One ray of zeros stands in before any cast, so code that reads ray 0 finds something there.
  // Refused lists leave this placeholder in place.
  ASSERT_EQ(caster.GetRayProfiles().size(), 1u);
  EXPECT_EQ(caster.GetRayProfiles()[0], std::vector<float>(256, 0.0f));
  EXPECT_TRUE(caster.GetRayDepths().empty());
  EXPECT_EQ(caster.GetDistanceThresholds(), std::make_pair(0.0f, 1.0f));
  EXPECT_FALSE(caster.IsResultsReady());
  EXPECT_FALSE(caster.IsMeasurementPending());
  EXPECT_FALSE(caster.IsExportRequested());
  EXPECT_TRUE(caster.GetShowRays());
  EXPECT_TRUE(caster.GetSkipPreview());
  EXPECT_FALSE(caster.IsCropPending());
  EXPECT_EQ(caster.GetUncroppedTransform(), glm::mat4(1.0f));
  EXPECT_EQ(caster.GetBoxExtents(), glm::vec3(0.0f));
  EXPECT_FALSE(caster.IsRayColorMapActive());
  EXPECT_EQ(caster.GetRayColorMapTexture(), 0u) << "no texture is made before the first upload";
  // No measurement is pending, so saving must neither add a site nor use up an id.
  caster.SaveSite();
  EXPECT_TRUE(caster.GetSavedSites().empty());
  EXPECT_EQ(caster.GetNextSiteId(), 0);
  // Asking for an unknown id gives a site with its default values, not an error, so a caller can't
  // tell from the call alone that the site is missing.
  const RayCaster::SavedSite missing = caster.GetSavedSite(4);
  EXPECT_EQ(missing.averageThickness, 0.0f);
  EXPECT_EQ(missing.bandVoxelCount, 0.0);
  EXPECT_EQ(missing.transform, glm::mat4(1.0f));
}

TEST_F(RayCasterTest, TheGridSideFollowsTheVoxelSizeAsNumpyRoundsHalvesAwayFromZeroAndClamps) {
  struct Case {
    glm::vec3 column;
    glm::vec3 voxel;
  };
  // At voxel size 1 the rows ask for 1.6 rays per unit of the column's length: 1.5625 asks for 2.5
  // and gets 3, 160.625 asks for 257 and is held to 256, and 0.1 asks for 0.16 and is raised to 1.
  const Case cases[] = {
      {{10.0f, 0.0f, 0.0f}, glm::vec3(1.0f)},
      {{1.5625f, 0.0f, 0.0f}, glm::vec3(1.0f)},  // 2.5 rays: halves go up
      {{3.0f, 4.0f, 1.0f}, {0.5f, 2.0f, 0.25f}},
      {{160.625f, 0.0f, 0.0f}, glm::vec3(1.0f)},  // 257 rays asked: 256
      {{500.0f, 0.0f, 0.0f}, glm::vec3(1.0f)},
      {{0.1f, 0.0f, 0.0f}, glm::vec3(1.0f)},      // under one ray: 1
      {{5.0f, 0.0f, 0.0f}, glm::vec3(0.0f)},      // a zero voxel size: the largest side
      {{0.0f, 0.0f, 0.0f}, glm::vec3(0.0f)},
  };
  Json::Value request;
  for (const Case& c : cases) {
    Json::Value item;
    for (int a = 0; a < 3; ++a) {
      item["column"].append(c.column[a]);
      item["voxel"].append(c.voxel[a]);
    }
    request["cases"].append(item);
  }
  // All cases go to the script in one run, and the answers are matched by index, so the order of
  // the request must be kept.
  const Json::Value expected = TestSupport::RunScriptOracle("raycaster_oracle.py", "grid", request)["cases"];
  ASSERT_EQ(expected.size(), std::size(cases));
  RayCaster& caster = Caster();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(cases[i].column, 0.0f);
    // The transform has to be set first, since the side is worked out from the transform the
    // caster holds at that moment. Only its first column varies here.
    caster.SetTransform(m);
    caster.SetGridFromVoxelSize(cases[i].voxel);
    const float side = expected[static_cast<int>(i)].asFloat();
    EXPECT_EQ(caster.GetGridSize(), glm::vec2(side)) << "case " << i;
    // The last row pairs a box of no width with a zero voxel size, where a plain quotient would be
    // 0 / 0; the side must still be a number.
    EXPECT_TRUE(std::isfinite(caster.GetGridSize().x));
  }
}

TEST_F(RayCasterTest, IngestedListsGiveTheModelsProfilesRepairsMeanHistogramAndPositions) {
  struct Case {
    int rays;
    int steps;
  };
  // Ray counts are squares, as the caster requires, and the step counts lie on both sides of the
  // histogram's 256 bins, so the two sizes can't be mixed up unnoticed.
  for (const Case c : {Case{16, 40}, Case{9, 300}, Case{1, 7}}) {
    SCOPED_TRACE(c.rays);
    Json::Value request;
    request["rays"] = c.rays;
    request["steps"] = c.steps;
    // The seed differs between the cases (536, 579 and 38), so each gets its own data, and a
    // failure can be repeated.
    request["seed"] = c.rays * 31 + c.steps;
    const Json::Value model = TestSupport::RunScriptOracle("raycaster_oracle.py", "ingest", request);
    // One caster takes all three cases in turn, so every ingest has to replace the step count,
    // lists and mean of the one before it.
    RayCaster& caster = Caster();
    caster.IngestRayResults(ListsOf(model["sums"]), ListsOf(model["second"]), ListsOf(model["counts"]));
    EXPECT_TRUE(caster.IsResultsReady());
    EXPECT_TRUE(caster.AreThresholdsChanged());
    EXPECT_EQ(caster.GetStepCount(), c.steps);
    const Lists profiles = ListsOf(model["profiles"]);
    // GetRaySampleCounts returns the counts after their repair, not the ones handed in, so it is
    // compared with the model's separate list.
    const Lists fixed = ListsOf(model["fixedCounts"]);
    ASSERT_EQ(caster.GetRayProfiles().size(), profiles.size());
    for (std::size_t r = 0; r < profiles.size(); ++r)
      for (std::size_t k = 0; k < profiles[r].size(); ++k) {
        EXPECT_FLOAT_EQ(caster.GetRayProfiles()[r][k], profiles[r][k]) << r << "," << k;
        EXPECT_EQ(caster.GetRaySampleCounts()[r][k], fixed[r][k]) << r << "," << k;
      }
    // The second values must come through unchanged, hence the exact comparison with the input.
    EXPECT_EQ(caster.GetRaySecondValues(), ListsOf(model["second"]));
    ASSERT_EQ(caster.GetMeanProfile().size(), static_cast<std::size_t>(c.steps));
    for (int j = 0; j < c.steps; ++j) EXPECT_NEAR(caster.GetMeanProfile()[j], model["mean"][j].asFloat(), 1e-3) << j;
    const std::vector<glm::vec4> histogram = caster.GetHistogram();
    // The histogram has 256 bins whatever the number of steps, and its x and w components carry
    // the same value.
    for (int j = 0; j < 256; ++j) {
      EXPECT_NEAR(histogram[j].x, model["histogram"][j].asFloat(), 1e-5) << j;
      EXPECT_EQ(histogram[j].x, histogram[j].w);
    }
    ASSERT_EQ(caster.GetRayPositions().size(), static_cast<std::size_t>(c.rays));
    for (int r = 0; r < c.rays; ++r) {
      EXPECT_FLOAT_EQ(caster.GetRayPositions()[r].x, model["positions"][r][0].asFloat());
      EXPECT_FLOAT_EQ(caster.GetRayPositions()[r].y, model["positions"][r][1].asFloat());
    }
  }
}

TEST_F(RayCasterTest, ListsOfUnequalShapeOrOfNoSquareCountAreRefusedAndEmptyOnesIgnored) {
  const std::vector<float> ray(5, 1.0f);
  struct Case {
    const char* name;
    Lists sums, second, counts;
    bool warned;
  };
  // The first four rows are errors and must be logged; the last two are merely empty and must pass
  // without a warning. In "fewer counts" both 9 and 4 are squares, so a check of squareness alone
  // would let it through.
  const Case cases[] = {
      {"eight rays", Lists(8, ray), Lists(8, ray), Lists(8, ray), true},
      {"fewer counts", Lists(9, ray), Lists(9, ray), Lists(4, ray), true},
      {"fewer second values", Lists(4, ray), Lists(1, ray), Lists(4, ray), true},
      {"one short ray", Lists(4, ray), Lists(4, ray), {ray, ray, ray, std::vector<float>(4, 1.0f)}, true},
      {"no rays", {}, {}, {}, false},
      {"an empty first ray", Lists(4, std::vector<float>()), Lists(4, ray), Lists(4, ray), false},
  };
  // The same caster meets all the cases, so anything a refused list left behind would show up in
  // the checks of the next one.
  RayCaster& caster = Caster();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture has to exist before the ingest and is renewed for each case, so that an earlier
    // warning can't satisfy a later check.
    TestSupport::LogCapture log;
    caster.IngestRayResults(c.sums, c.second, c.counts);
    EXPECT_FALSE(caster.IsResultsReady());
    EXPECT_EQ(caster.GetRayProfiles().size(), 1u);
    EXPECT_EQ(caster.GetStepCount(), 256);
    EXPECT_TRUE(caster.GetRayPositions().empty());
    EXPECT_EQ(log.Has("Ray results refused"), c.warned) << log.Text();
    // Looking for surfaces without accepted results must be harmless: it may leave no depths, or
    // one for the placeholder ray, but no grid of them.
    caster.DetectSurfaces();
    EXPECT_TRUE(caster.GetRayDepths().size() <= 1u);
  }
}

TEST_F(RayCasterTest, SurfacesFoundInTheProfilesMatchTheModelForEveryWindow) {
  // The windows are the full depth, a narrowed one, and an empty one whose ends coincide at 0.5.
  for (const auto& window : {std::make_pair(0.0f, 1.0f), std::make_pair(0.1f, 0.85f), std::make_pair(0.5f, 0.5f)}) {
    SCOPED_TRACE(window.first);
    Json::Value request;
    request["side"] = 12;
    request["steps"] = 64;
    request["seed"] = 7;
    request["thresholds"].append(window.first);
    request["thresholds"].append(window.second);
    const Json::Value model = TestSupport::RunScriptOracle("raycaster_oracle.py", "detect", request);
    RayCaster& caster = Caster();
    const Lists sums = ListsOf(model["sums"]);
    // The sums stand in for the second values as well, because lists of unequal shape are refused.
    // Nothing compared below reads the second values.
    caster.IngestRayResults(sums, sums, ListsOf(model["counts"]));
    // The window is set between ingest and detection. The changed flag is already up after the
    // ingest, must still be up after this call, and is taken down by DetectSurfaces.
    caster.SetDistanceThresholds(window.first, window.second);
    EXPECT_TRUE(caster.AreThresholdsChanged());
    caster.DetectSurfaces();
    EXPECT_FALSE(caster.AreThresholdsChanged());
    ASSERT_EQ(caster.GetRayDepths().size(), model["depths"].size());
    for (Json::ArrayIndex r = 0; r < model["depths"].size(); ++r)
      for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(caster.GetRayDepths()[r][a], model["depths"][r][a].asFloat(), 1e-5) << r << "," << a;
    EXPECT_EQ(caster.GetMissedRayCount(), model["missed"].asInt());
    EXPECT_GT(caster.GetMissedRayCount(), 0) << "the fixture's missed rays (depth 1 + 1/u) are counted";
  }
}

// One placement of the box with the filter and grid to measure it by. The number of rays cast per
// side is side + 2 * added, and the crop must bring it back to side.
struct MeasureCase {
  const char* name;
  std::uint16_t median;
  glm::mat4 placed;  // the box the user placed
  int side;          // its rays
  int added;         // rays the volume pass added per side, as it does: 12, or 0
  int steps;
};

// Read from the right: the cube from -1 to 1 is scaled, turned about z by `angle` radians, then
// moved. `half` holds half extents, so 15.7 in y is a box 31.4 high, just inside the 32 voxel
// volume.
glm::mat4 Box(const glm::vec3& at, float angle, const glm::vec3& half) {
  return glm::translate(glm::mat4(1.0f), at) * glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, 1.0f)) *
         glm::scale(glm::mat4(1.0f), half);
}

// The box of 8 x 8 rays 2 voxels apart puts the voxel columns exactly
// through the surfaces' vertices, where six triangles meet.
TEST_F(RayCasterTest, MeasurementOfASheetMatchesTheScipyAndNumpyModelOverFilterCropAndPlacement) {
  const float tilt = glm::radians(10.0f);
  // In the second case 8 rays grow to 32 and the box's half width from 4 to 16, so the rays stay 1
  // voxel apart. In the third they grow to 10 over a half width of 10 and stay 2 apart.
  const MeasureCase cases[] = {
      {"flat, columns on the vertices", 3, Box(glm::vec3(0.0f), 0.0f, {8.0f, 15.7f, 8.0f}), 8, 0, 32},
      {"enlarged by 24 for a filter of 23", 23, Box(glm::vec3(0.0f), 0.0f, {4.0f, 15.7f, 4.0f}), 8, 12, 32},
      {"filter of 1: one ray cropped per edge", 1, Box(glm::vec3(0.0f), 0.0f, {8.0f, 15.7f, 8.0f}), 8, 1, 32},
      {"tilted by 10 degrees", 5, Box(glm::vec3(0.3f, 0.0f, 0.2f), tilt, {6.0f, 12.5f, 6.0f}), 12, 0, 48},
      {"partly outside the volume", 3, Box(glm::vec3(12.3f, 0.0f, 0.0f), 0.0f, {8.0f, 15.7f, 8.0f}), 8, 0, 32},
  };
  for (const MeasureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new caster for each case keeps the crop, results and transform of the last one from
    // reaching the next.
    m_caster.reset();
    TestSupport::TempDir folder;
    WriteSheet(folder.Path(), c.median, 0.3);
    RayCaster& caster = Caster();
    caster.SetTransform(c.placed);
    int n = c.side;
    if (c.added > 0) {
      // What the volume pass does before it casts.
      const float s = static_cast<float>(c.side + 2 * c.added) / static_cast<float>(c.side);
      // The placed box is handed over before the enlarged one replaces it, because the crop must
      // later put exactly this box back.
      caster.SetCropPending(true, c.placed);
      // The scale is on the right, so it widens the box along its own axes, even when tilted. y
      // stays 1: rays are added beside the box, and their depth range must not change.
      caster.SetTransform(c.placed * glm::scale(glm::mat4(1.0f), glm::vec3(s, 1.0f, s)));
      n = c.side + 2 * c.added;
    }
    // The transform is copied now because DetectSurfaces replaces it when it crops, while both the
    // profiles and the model need the one the rays were cast with.
    const glm::mat4 cast = caster.GetTransform();
    const auto [sums, counts] = SheetProfiles(cast, n, c.steps);

    Json::Value request;
    request["sums"] = JsonOf(sums);
    request["counts"] = JsonOf(counts);
    request["thresholds"].append(0.0);
    request["thresholds"].append(1.0);
    request["transform"] = Matrix(cast);
    request["uncropped"] = Matrix(c.placed);
    request["crop"] = c.added > 0;
    request["median"] = c.median;
    request["unit"] = "\xce\xbcm";
    // The model reads the voxels from the raw file, so the caster's path through the project's
    // blocks is checked against an independent reading of the same volume.
    request["raw"] = m_raw.string();
    for (int a = 0; a < 3; ++a) {
      request["voxel"].append(1.0);
      request["dims"].append(32);
      request["levelDims"].append(32);
    }
    request["bytes"] = 1;
    request["height"] = 0;
    const Json::Value model = TestSupport::RunScriptOracle("raycaster_oracle.py", "measure", request);

    caster.IngestRayResults(sums, sums, counts);
    // This one call finds the surfaces, filters and crops them, and measures the volume between
    // them, so everything checked below is ready after it.
    caster.DetectSurfaces();

    // The crop undoes the enlargement: 32 rays less 12 on either side are 8 again.
    const int kept = model["side"].asInt();
    EXPECT_EQ(kept, c.side);
    ASSERT_EQ(caster.GetRayDepths().size(), static_cast<std::size_t>(kept * kept));
    EXPECT_FALSE(caster.IsCropPending());
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(glm::value_ptr(caster.GetTransform())[i], model["transform"][i].asDouble(), 1e-5) << i;
    if (c.added > 0) {
      // Equality is exact, so the box must be restored from the copy given to SetCropPending;
      // dividing the scale out again could leave rounding errors.
      EXPECT_EQ(caster.GetTransform(), c.placed) << "the placed box is back";
    }
    for (int i = 0; i < kept * kept; ++i) {
      // x is the depth of the surface found on the ray and y the depth where the ray meets the
      // bottom. When there is no such hit, z is -1, and y is then not compared.
      const glm::vec3 d = caster.GetRayDepths()[static_cast<std::size_t>(i)];
      EXPECT_NEAR(d.x, model["depths"][i][0].asDouble(), 1e-5) << i;
      EXPECT_NEAR(caster.GetRayPositions()[static_cast<std::size_t>(i)].x, model["positions"][i][0].asDouble(), 1e-5);
      EXPECT_NEAR(caster.GetRayPositions()[static_cast<std::size_t>(i)].y, model["positions"][i][1].asDouble(), 1e-5);
      if (model["hits"][i].isNull()) {
        EXPECT_EQ(d.z, -1.0f) << i;
      } else {
        EXPECT_NEAR(d.y, model["hits"][i].asDouble(), 1e-4) << i;
        EXPECT_NEAR(d.z, model["relative"][i].asDouble(), 1e-5) << i;
      }
    }
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(caster.GetAverageNormal()[a], model["normal"][a].asDouble(), 1e-5);
    // A null would read as 0.0 in the comparison below, so a fixture without a thickness has to
    // stop here.
    ASSERT_FALSE(model["thickness"].isNull()) << "the fixture's rays meet the bottom";
    EXPECT_NEAR(caster.GetAverageThickness(), model["thickness"].asDouble(), 1e-5);
    // The tolerance is relative because areas can be tiny, such as the 2.56e-10 in the test of the
    // derived figures, where a fixed 1e-5 would accept almost anything.
    EXPECT_NEAR(caster.GetCrossSectionalArea(), model["area"].asDouble(), 1e-6 * model["area"].asDouble());
    EXPECT_EQ(caster.GetLastBlockLevel(), model["level"].asInt());
    // Counts and sums of whole gray levels are exact in a double at this size, in whatever order
    // they are added, so no tolerance is given.
    EXPECT_EQ(caster.GetBandVoxelCount(), model["band"].asDouble());
    EXPECT_EQ(caster.GetSolidGrayLevelSum(), model["solidSum"].asDouble());
    EXPECT_EQ(caster.GetSiteGrayLevelSum(), model["site"].asDouble());
    EXPECT_GT(caster.GetBandVoxelCount(), 0.0);
    // Both quotients divide by the whole band, pores included, so pores lower the average gray
    // level as well as raising the porosity.
    EXPECT_NEAR(caster.GetPorosity(), model["pores"].asDouble() / model["band"].asDouble(), 1e-6);
    EXPECT_NEAR(caster.GetAverageGrayLevel(), model["solidSum"].asDouble() / model["band"].asDouble(), 1e-9);
  }
}

// Measures WriteSheet's sheet through `box` (axis-aligned) with side x side
// rays of 32 steps.
void MeasureSheet(RayCaster& caster, const glm::mat4& box, int side) {
  // The lambda is called on the spot. It samples at x = z = 0 for all rays, which is right only
  // because an axis-aligned box gives y without regard to x and z. It has no limits in x and z
  // either, so surfaces are found even for a box beside the volume.
  const auto profiles = [&]() {
    std::vector<std::vector<float>> sums, counts;
    for (int j = 0; j < side; ++j)
      for (int k = 0; k < side; ++k) {
        sums.emplace_back(32, 0.0f);
        counts.emplace_back(32, 2.0f);
        for (int s = 0; s < 32; ++s) {
          const float depth = 1.0f - (2.0f * static_cast<float>(s) + 1.0f) / 32.0f;
          const glm::vec4 p = box * glm::vec4(0.0f, depth, 0.0f, 1.0f);
          if (p.y >= -6.0f && p.y < 4.0f) sums.back()[static_cast<std::size_t>(s)] = 400.0f;
        }
      }
    return std::make_pair(sums, counts);
  }();
  caster.SetTransform(box);
  caster.IngestRayResults(profiles.first, profiles.first, profiles.second);
  caster.DetectSurfaces();
}

TEST_F(RayCasterTest, SavedSitesKeepTheirResultsAndIdsRestartAfterTheyAreDeleted) {
  TestSupport::TempDir folder;
  WriteSheet(folder.Path(), 3, 0.3);
  RayCaster& caster = Caster();
  const glm::mat4 box = Box(glm::vec3(0.0f), 0.0f, {8.0f, 15.7f, 8.0f});
  MeasureSheet(caster, box, 8);
  // Without this, the comparisons of the saved site could pass with zeros on both sides.
  ASSERT_GT(caster.GetBandVoxelCount(), 0.0);
  caster.SaveSite();
  EXPECT_TRUE(caster.GetSavedSites().empty()) << "no measurement is pending";
  // Measuring doesn't raise this flag in the test's path, so it is set by hand. The menu flags are
  // cleared with it, so that the ones found later must come from SaveSite.
  caster.SetMeasurementPending(true);
  caster.SetMenuDirtyFlags({0, 0});
  caster.SaveSite();
  ASSERT_EQ(caster.GetSavedSites().size(), 1u);
  const RayCaster::SavedSite& site = caster.GetSavedSites().at(0);
  EXPECT_EQ(site.averageThickness, caster.GetAverageThickness());
  EXPECT_EQ(site.porosity, caster.GetPorosity());
  // The site keeps this figure as a float while the caster returns a wider type, so the same
  // narrowing is needed for an exact match.
  EXPECT_EQ(site.averageGrayLevel, static_cast<float>(caster.GetAverageGrayLevel()));
  EXPECT_EQ(site.siteGrayLevelSum, caster.GetSiteGrayLevelSum());
  EXPECT_EQ(site.bandVoxelCount, caster.GetBandVoxelCount());
  EXPECT_EQ(site.solidGrayLevelSum, caster.GetSolidGrayLevelSum());
  EXPECT_EQ(site.crossSectionalArea, caster.GetCrossSectionalArea());
  // The site must take its copy of the transform before the reset, since the caster's own is zero
  // afterward.
  EXPECT_EQ(site.transform, box);
  EXPECT_EQ(caster.GetNextSiteId(), 1);
  EXPECT_FALSE(caster.IsMeasurementPending());
  EXPECT_EQ(caster.GetMenuDirtyFlags(), (std::array<std::uint8_t, 2>{1, 1}));
  // Saving resets the caster; the results stay until the next cast.
  EXPECT_EQ(caster.GetTransform(), glm::mat4(0.0f));
  EXPECT_FALSE(caster.IsResultsReady());
  EXPECT_EQ(caster.GetHistogram(), std::vector<glm::vec4>(256, glm::vec4(0.0f)));
  // Only the transform, the histogram and the ready flag go back to their start; the measured
  // figures remain readable.
  EXPECT_EQ(caster.GetBandVoxelCount(), site.bandVoxelCount);

  MeasureSheet(caster, box, 8);
  caster.SetMeasurementPending(true);
  caster.SaveSite();
  EXPECT_EQ(caster.GetNextSiteId(), 2);
  // Cleared so that the single transform expected below can only come from the deletion.
  m_host->m_published.clear();
  caster.DeleteSavedSites();
  EXPECT_TRUE(caster.GetSavedSites().empty());
  EXPECT_EQ(caster.GetNextSiteId(), 0);
  ASSERT_EQ(m_host->m_published.size(), 1u);
  EXPECT_EQ(m_host->m_published[0], glm::mat4(1.0f)) << "the identity tells the followers to forget";
  MeasureSheet(caster, box, 8);
  caster.SetMeasurementPending(true);
  caster.SaveSite();
  // The new site takes id 0, so an id kept from before the deletion may now name a different site.
  EXPECT_EQ(caster.GetSavedSites().count(0), 1u);
  m_host->m_published.clear();
  // Destroying the caster shares the identity too, just as deleting the sites does, so those that
  // follow it are not left with the transform of a caster that is gone.
  m_caster.reset();
  ASSERT_EQ(m_host->m_published.size(), 1u);
  EXPECT_EQ(m_host->m_published[0], glm::mat4(1.0f));
}

TEST_F(RayCasterTest, ANonFiniteTransformIsRefusedAndThePreviousOneStays) {
  RayCaster& caster = Caster();
  const glm::mat4 box = Box(glm::vec3(1.0f, 2.0f, 3.0f), 0.3f, glm::vec3(2.0f, 3.0f, 4.0f));
  caster.SetTransform(box);
  // Extents are full lengths along the box's own axes: half extent 3 in y gives 6, and the turn by
  // 0.3 doesn't change it.
  EXPECT_EQ(caster.GetBoxExtents().y, 6.0f);
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    glm::mat4 m = box;
    // Column 2, row 1 is a single bad element in an otherwise valid matrix, so a check of only the
    // translation or the diagonal would miss it.
    m[2][1] = bad;
    TestSupport::LogCapture log;
    caster.SetTransform(m);
    EXPECT_EQ(caster.GetTransform(), box);
    EXPECT_TRUE(log.Has("non-finite")) << log.Text();
  }
  // Grid sides of the renderer's choosing stay whole rays within bounds.
  caster.SetGridSize(glm::vec2(300.0f, -4.0f));
  // Each component is limited by itself. The upper bound of 280 is the largest side, 256, plus 12
  // added rays on either side, so an enlarged grid still fits.
  EXPECT_EQ(caster.GetGridSize(), glm::vec2(280.0f, 1.0f));
  caster.SetGridSize(glm::vec2(std::numeric_limits<float>::quiet_NaN(), 9.4f));
  // A value that is not a number falls to the lower bound of 1 and does not affect the other
  // component, where 9.4 rounds to 9.
  EXPECT_EQ(caster.GetGridSize(), glm::vec2(1.0f, 9.0f));
}

TEST_F(RayCasterTest, MedianFiltersOfZeroOrWiderThanTheGridLeaveTheDepthsAndACropThatLeavesNoGridMeasuresNothing) {
  struct Case {
    const char* name;
    std::uint16_t median;
    bool crop;
    bool measured;
  };
  // In the sheet cases above a filter of 23 goes with 12 rays cropped per edge and one of 1 with 1
  // ray, which is (size + 1) / 2. By that rule 99 would take 50 from each edge of an 8 ray grid,
  // and nothing would be left.
  for (const Case c : {Case{"size 0", 0, false, true}, Case{"wider than the grid", 99, false, true},
                       Case{"wider than the grid, cropped", 99, true, false}}) {
    SCOPED_TRACE(c.name);
    m_caster.reset();
    TestSupport::TempDir folder;
    WriteSheet(folder.Path(), c.median, 0.3);
    RayCaster& caster = Caster();
    const glm::mat4 box = Box(glm::vec3(0.0f), 0.0f, {8.0f, 15.7f, 8.0f});
    if (c.crop) caster.SetCropPending(true, box);
    TestSupport::LogCapture log;
    MeasureSheet(caster, box, 8);
    // The pending crop is used up even when it can't be carried out; otherwise it would be applied
    // to the next cast.
    EXPECT_FALSE(caster.IsCropPending());
    EXPECT_EQ(caster.GetTransform(), box);
    // All 64 depths stay, also in the case where the crop is turned down.
    EXPECT_EQ(caster.GetRayDepths().size(), 64u);
    EXPECT_EQ(log.Has("leaves no grid"), !c.measured) << log.Text();
    if (c.measured) {
      // With a half height of 15.7, steps 12 to 21 of 32 lie in the sheet. Their middles are at
      // 0.21875 and -0.34375, so the thickness is 15.7 * 0.5625 = 8.83125.
      EXPECT_NEAR(caster.GetAverageThickness(), 15.7f * (0.21875f + 0.34375f), 1e-4);
      EXPECT_GT(caster.GetBandVoxelCount(), 0.0);
    } else {
      EXPECT_EQ(caster.GetAverageThickness(), 0.0f);
      EXPECT_EQ(caster.GetBandVoxelCount(), 0.0);
    }
    for (const glm::vec3& d : caster.GetRayDepths()) EXPECT_EQ(d.x, 0.21875f);
  }
}

// Surfaces found in a box wholly beside the volume: nothing is read, no
// voxel is in the band, and the quotients by the band are not numbers.
TEST_F(RayCasterTest, ABoxBesideTheVolumeReadsNoBlockAndGivesNotANumberForTheBandsQuotients) {
  TestSupport::TempDir folder;
  WriteSheet(folder.Path(), 3, 0.3);
  RayCaster& caster = Caster();
  // The box spans x from 52 to 68 while the volume ends at 16. MeasureSheet's profiles ignore x,
  // so there is still a thickness but no voxel to count.
  MeasureSheet(caster, Box(glm::vec3(60.0f, 0.0f, 0.0f), 0.0f, {8.0f, 15.7f, 8.0f}), 8);
  EXPECT_GT(caster.GetAverageThickness(), 0.0f);
  EXPECT_EQ(caster.GetBandVoxelCount(), 0.0);
  EXPECT_EQ(caster.GetSiteGrayLevelSum(), 0.0);
  // Zero pores over zero voxels is 0 / 0. Whoever shows or stores these figures has to expect a
  // value that is not a number.
  EXPECT_TRUE(std::isnan(caster.GetPorosity()));
  EXPECT_TRUE(std::isnan(caster.GetAverageGrayLevel()));
}

// A project of 256 x 64 x 256 voxels of `type` over two levels, the
// coarse root's every sample `rootValue`, the fine blocks 7.
ProjectIO::Project WriteTwoLevels(const std::filesystem::path& folder, ProjectIO::DataType type,
                                  std::uint16_t rootValue) {
  // The image is two blocks along each axis, so eight fine blocks and one root make up the nine
  // nodes written below.
  const glm::ivec3 block(128, 32, 128);
  ProjectIO::Project project = ProjectIO::CreateProject(folder, "levels");
  project.SetUnpaddedImageDimensions(block * 2);
  project.Init(type, ProjectIO::SingleChannel, block, 1, 1);
  project.SetVoxelSize(glm::vec3(1.0f));
  const Raster::DataType raster = ProjectIO::DataTypeAndChannelToRasterType(type, ProjectIO::SingleChannel);
  for (int node = 0; node < 9; ++node) {
    Raster brick = Raster::ConstructEmpty(raster, block);
    // Node 0 is the coarse root. The fine blocks hold a different value, so a sum read from the
    // wrong level can't match.
    const std::uint16_t value = node == 0 ? rootValue : 7;
    // A 16-bit value has to be written as whole elements, since memset repeats a single byte and
    // could not store 258.
    if (raster == Raster::R16) {
      std::fill_n(reinterpret_cast<std::uint16_t*>(brick.GetData()), brick.GetDataSize() / 2, value);
    } else {
      std::memset(brick.GetData(), static_cast<int>(value), brick.GetDataSize());
    }
    MemoryReservation reservation = project.GetReserver().MakeReservation(brick.GetDataSize());
    EXPECT_TRUE(project.AddBlock(std::move(brick), 0, node, std::move(reservation), true));
  }
  project.FinilizeConversion();
  project.Close();
  return ProjectIO::OpenProject(folder / "levels");
}

// A box of 200 x 200 x 50 voxels is over the megabyte at full resolution
// and read at level 1 (factor 2), its sum scaled by 8; 16-bit voxels count
// with their whole value.
TEST_F(RayCasterTest, ABoxOverTheBudgetIsReadAtTheFirstLevelThatFitsAndItsSumScaledToFullResolution) {
  struct Case {
    ProjectIO::DataType type;
    std::uint16_t root;
  };
  // 258 is 1 * 256 + 2, so a reader that took only one byte of each voxel would count 1 or 2
  // instead.
  for (const Case c : {Case{ProjectIO::UINT8, 200}, Case{ProjectIO::UINT16, 258}}) {
    SCOPED_TRACE(c.root);
    m_caster.reset();
    TestSupport::TempDir folder;
    m_host->m_project = WriteTwoLevels(folder.Path(), c.type, c.root);
    ASSERT_EQ(m_host->m_project.GetStatus(), ProjectIO::PS_VALID);
    RayCaster& caster = Caster();
    // Faces between voxel corners: the box holds 200 x 50 x 200 voxels.
    const glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(99.7f, 24.7f, 99.7f));
    std::vector<std::vector<float>> sums(16, std::vector<float>(16, 0.0f)), counts(16, std::vector<float>(16, 1.0f));
    // Steps 5 to 10 of 16 are bright, which puts the surfaces at depths 0.3125 and -0.3125, evenly
    // about the middle of the box.
    for (auto& ray : sums) std::fill(ray.begin() + 5, ray.begin() + 11, 50.0f);
    caster.SetTransform(box);
    caster.IngestRayResults(sums, sums, counts);
    caster.DetectSurfaces();
    // At full resolution the box takes 200 * 50 * 200 = 2,000,000 bytes with 8-bit voxels. Halving
    // each axis leaves about 250,000, or 500,000 with 16 bits, so both types fit at level 1.
    EXPECT_EQ(caster.GetLastBlockLevel(), 1);
    // Level-1 voxel corners inside the box: 99 along x and z, 24 along y.
    EXPECT_EQ(caster.GetSiteGrayLevelSum(), 99.0 * 99.0 * 24.0 * c.root * 8.0);
  }
}

// A 32^3 project of one block and one level, of `type` and `channels`,
// every voxel the bytes of `voxel` (one voxel's worth).
ProjectIO::Project WriteUniform(const std::filesystem::path& folder, ProjectIO::DataType type,
                                ProjectIO::Channels channels, const std::vector<std::uint8_t>& voxel) {
  const glm::ivec3 edge(32);
  ProjectIO::Project project = ProjectIO::CreateProject(folder, "uniform");
  project.SetUnpaddedImageDimensions(edge);
  project.Init(type, channels, edge, 1, 0);
  project.SetVoxelSize(glm::vec3(1.0f));
  Raster brick = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(type, channels), edge);
  // The pattern must be exactly one voxel long; a different length would shift the channels from
  // voxel to voxel in the loop below.
  EXPECT_EQ(brick.GetBytesPerVoxel(), voxel.size());
  for (std::size_t at = 0; at + voxel.size() <= brick.GetDataSize(); at += voxel.size())
    std::memcpy(brick.GetData() + at, voxel.data(), voxel.size());
  MemoryReservation reservation = project.GetReserver().MakeReservation(brick.GetDataSize());
  EXPECT_TRUE(project.AddBlock(std::move(brick), 0, 0, std::move(reservation), true));
  project.FinilizeConversion();
  project.Close();
  return ProjectIO::OpenProject(folder / "uniform");
}

template <typename T>
std::vector<std::uint8_t> BytesOf(std::initializer_list<T> channels) {
  std::vector<std::uint8_t> out;
  for (const T value : channels) {
    std::uint8_t bytes[sizeof(T)];
    // Copies the value as it lies in memory, in the machine's own byte order, as the raster's
    // samples are stored. T is named at the call, so a literal such as 300 takes the intended
    // width.
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
  }
  return out;
}

// Samples wider than 8 bits or of several channels count with channel 0's
// value: integers raw, floats and half floats truncated toward zero, and
// negative or non-finite ones as 0. Every voxel of a uniform project is one
// sample, so the site sum is the voxels the box holds (counted on an 8-bit
// project of ones) times the gray level.
TEST_F(RayCasterTest, WiderAndSeveralChannelSamplesCountWithChannelZerosValue) {
  struct Case {
    const char* name;
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    std::vector<std::uint8_t> voxel;
    double gray;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The 8-bit ones must stay first, because their sum is the voxel count that the other rows
  // multiply. The rest are chosen to expose shortcuts: 300 needs more than 8 bits, 70000 more than
  // 16, 258.75 and 7.9 would round up if not truncated, and the further channels hold different
  // values.
  const std::vector<Case> cases = {
      {"8-bit ones", ProjectIO::UINT8, ProjectIO::SingleChannel, {1}, 1.0},
      {"8-bit, two channels", ProjectIO::UINT8, ProjectIO::TwoChannels, {200, 9}, 200.0},
      {"16-bit, three channels", ProjectIO::UINT16, ProjectIO::ThreeChannels, BytesOf<std::uint16_t>({300, 5, 6}),
       300.0},
      {"32-bit", ProjectIO::UINT32, ProjectIO::SingleChannel, BytesOf<std::uint32_t>({70000}), 70000.0},
      {"float", ProjectIO::FLOAT, ProjectIO::SingleChannel, BytesOf<float>({258.75f}), 258.0},
      {"negative float", ProjectIO::FLOAT, ProjectIO::SingleChannel, BytesOf<float>({-3.5f}), 0.0},
      {"float not a number", ProjectIO::FLOAT, ProjectIO::SingleChannel, BytesOf<float>({nan}), 0.0},
      {"float, two channels", ProjectIO::FLOAT, ProjectIO::TwoChannels, BytesOf<float>({7.9f, 100.0f}), 7.0},
      // 12.5 as a half float: sign 0, exponent 18 (3 + 15), mantissa 0x240.
      {"half float", ProjectIO::HALF_FLOAT, ProjectIO::SingleChannel, BytesOf<std::uint16_t>({0x4A40}), 12.0},
  };
  const glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(15.7f));
  double voxels = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_caster.reset();
    TestSupport::TempDir folder;
    m_host->m_project = WriteUniform(folder.Path(), c.type, c.channels, c.voxel);
    ASSERT_EQ(m_host->m_project.GetStatus(), ProjectIO::PS_VALID);
    RayCaster& caster = Caster();
    std::vector<std::vector<float>> sums(16, std::vector<float>(16, 0.0f)), counts(16, std::vector<float>(16, 1.0f));
    for (auto& ray : sums) std::fill(ray.begin() + 5, ray.begin() + 11, 50.0f);
    caster.SetTransform(box);
    caster.IngestRayResults(sums, sums, counts);
    caster.DetectSurfaces();
    EXPECT_EQ(caster.GetLastBlockLevel(), 0);
    // Zero means the count is not known yet. The first case sets it and skips the comparison,
    // since it has nothing to be compared with.
    if (voxels == 0.0) {
      voxels = caster.GetSiteGrayLevelSum();
      ASSERT_GT(voxels, 0.0) << "the box holds no voxel";
      continue;
    }
    EXPECT_EQ(caster.GetSiteGrayLevelSum(), voxels * c.gray);
  }
}

struct DeriveCase {
  const char* unit;
  bool useRatio;
};

TEST_F(RayCasterTest, DerivedFiguresMatchThePythonPortForEveryUnitAndTheCalibrationIsStored) {
  // The units cover lengths from nm to m, and also an empty unit and pixels, which give no
  // physical length. Micrometers appear with and without the ratio, so the two ways can be
  // compared on one unit.
  const DeriveCase cases[] = {{"nm", false}, {"\xce\xbcm", false}, {"\xce\xbcm", true}, {"mm", false},
                              {"cm", true},  {"m", false},         {"", false},         {"px", true}};
  RayCaster::SavedSite site;
  site.averageThickness = 9.5f;
  site.porosity = 0.3125f;
  site.siteGrayLevelSum = 2.5e6;
  site.crossSectionalArea = 2.56e-10f;
  site.bandVoxelCount = 1575.0;
  site.solidGrayLevelSum = 162342.0;
  Json::Value request;
  for (const DeriveCase& c : cases) {
    Json::Value item;
    item["unit"] = c.unit;
    item["useRatio"] = c.useRatio;
    // The voxel size and dimensions differ along z, so a formula that used one axis for all three
    // would not match.
    for (const float v : {0.5f, 0.5f, 2.0f}) item["voxel"].append(v);
    for (const int v : {64, 64, 32}) item["dims"].append(v);
    item["weight"] = 0.25f;
    item["total"] = 3.0e7;
    item["ratio"] = 1.5f;
    item["band"] = site.bandVoxelCount;
    item["solidSum"] = site.solidGrayLevelSum;
    item["site"] = site.siteGrayLevelSum;
    item["area"] = site.crossSectionalArea;
    item["thickness"] = site.averageThickness;
    item["porosity"] = site.porosity;
    request["cases"].append(item);
  }
  const Json::Value expected = TestSupport::RunScriptOracle("raycaster_oracle.py", "derive", request)["cases"];
  for (Json::ArrayIndex i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(cases[i].unit);
    RayCaster::Calibration calibration;
    calibration.unit = cases[i].unit;
    calibration.voxelSize = glm::vec3(0.5f, 0.5f, 2.0f);
    calibration.dimensions = glm::ivec3(64, 64, 32);
    calibration.sampleWeight = 0.25f;
    calibration.totalGrayLevel = 3.0e7;
    calibration.useRatio = cases[i].useRatio;
    calibration.ratio = 1.5f;
    // Derive works from the site and the calibration alone, without a caster or a project, so this
    // part needs no cast.
    const RayCaster::Figures f = RayCaster::Derive(site, calibration);
    const std::pair<const char*, double> figures[] = {
        {"basisWeight", f.basisWeight}, {"density", f.density}, {"capacity", f.capacity}, {"ratio", f.calibratedRatio}};
    // The tolerance is relative to the expected figure, since the figures differ widely in size
    // between units. An expected 0 leaves no tolerance and asks for exactly 0.
    for (const auto& [name, value] : figures)
      EXPECT_NEAR(value, expected[i][name].asDouble(), 1e-9 * std::abs(expected[i][name].asDouble())) << name;
  }

  // Without the ratio the band's mass calibrates it, stored in the project.
  TestSupport::TempDir folder;
  WriteSheet(folder.Path(), 3, 0.3);
  // A reference, not a copy: the ratio that DeriveAndCalibrate stores is read back below through
  // the same project object.
  ProjectIO::Project& project = m_host->m_project;
  project.SetSampleWeight(0.25f);
  project.SetUseDensityRatio(false);
  project.SetGrayLevelDensityRatio(1.5f);
  // The total gray level is taken from this database entry, written as a 64-bit whole number;
  // ReadCalibration must return it as 3.0e7.
  project.GetDBAccessor().PutValue<std::uint64_t>("estimatedGrayLevelCh1", 30000000u);
  const RayCaster::Calibration stored = RayCaster::ReadCalibration(project);
  EXPECT_EQ(stored.unit, "\xce\xbcm");
  EXPECT_EQ(stored.totalGrayLevel, 3.0e7);
  EXPECT_EQ(stored.dimensions, glm::ivec3(32));
  const RayCaster::Figures f = RayCaster::DeriveAndCalibrate(site, project);
  // The project keeps the ratio as a float, so the derived double is narrowed before the exact
  // comparison. The next check makes sure that the earlier 1.5 was really replaced.
  EXPECT_EQ(project.GetGrayLevelDensityRatio(), static_cast<float>(f.calibratedRatio));
  EXPECT_NE(project.GetGrayLevelDensityRatio(), 1.5f);
  project.SetUseDensityRatio(true);
  project.SetGrayLevelDensityRatio(2.0f);
  RayCaster::DeriveAndCalibrate(site, project);
  EXPECT_EQ(project.GetGrayLevelDensityRatio(), 2.0f) << "a ratio in use is not recalibrated";
  // Its metadata is archived on closing, while its folder is still there.
  m_caster.reset();
  project.Close();
}

}  // namespace
