// The panorama's resampling against a numpy port written from its
// description: every sample's face and face coordinates, and whole views
// from flat-coloured and patterned faces.
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testfiles.h"
#include "vxapplication/equirectangularmap.h"

namespace {

// Compares EquirectangularMap with a Python model at two depths: first the face and coordinates of
// each single sample, then whole resampled images byte by byte. The model prints its samples as
// text, while images pass through files in a temporary folder. A last test checks that refused
// settings leave the map as it was.
constexpr double k_pi = 3.14159265358979323846;

// The arguments go to the shell as they are, so callers must quote paths. A failing script is only
// a non-fatal error here; the callers' count and size checks catch output that is short.
std::string Model(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/equirect_model.py") + " " + arguments,
      &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

TEST(EquirectangularMapTest, EverySampleMapsLikeTheModel) {
  for (int n : {8, 16}) {
    for (double degrees : {360.0, 180.0}) {
      SCOPED_TRACE("N " + std::to_string(n) + ", " + std::to_string(degrees) + " degrees");
      EquirectangularMap map;
      map.Init(n, k_pi, degrees * k_pi / 180.0);
      // With n = 8 a full turn is 32 x 16 pixels and a half turn 16 x 16.
      ASSERT_EQ(map.GetWidth(), degrees == 360.0 ? 4 * n : 2 * n);
      ASSERT_EQ(map.GetHeight(), 2 * n);
      std::istringstream lines(Model("samples " + std::to_string(n) + " " + std::to_string(degrees)));
      int x = 0, y = 0, j = 0, face = 0, checked = 0;
      double u = 0.0, v = 0.0;
      while (lines >> x >> y >> j >> face >> u >> v) {
        // Sixteen samples lie in a 4 x 4 grid, at -0.375, -0.125, 0.125 and 0.375 around the
        // pixel's position. Sample j = 6 is column 2, row 1, so x + 0.125 and y - 0.125.
        const EquirectangularMap::Sample s = map.MapSample(x - 0.375 + (j % 4) * 0.25, y - 0.375 + (j / 4) * 0.25);
        ASSERT_EQ(s.face, face) << x << "," << y << "," << j;
        if (std::isfinite(u)) {
          // The tolerance grows with the value: absolute near zero, relative for large
          // coordinates.
          ASSERT_NEAR(s.u, u, 1e-9 * (1.0 + std::abs(u))) << x << "," << y << "," << j;
        }
        if (std::isfinite(v)) {
          ASSERT_NEAR(s.v, v, 1e-9 * (1.0 + std::abs(v))) << x << "," << y << "," << j;
        }
        ++checked;
      }
      // The loop ends at the first line it cannot read, so only the count proves that all samples
      // were compared: 32 * 16 * 16 = 8192 for n = 8 at 360 degrees.
      EXPECT_EQ(checked, map.GetWidth() * map.GetHeight() * 16);
    }
  }
}

TEST(EquirectangularMapTest, FacesResampleIntoTheViewLikeTheModel) {
  struct Case {
    const char* name;
    int n;
    double degrees;
    bool flat;
  };
  const Case cases[] = {{"flat faces, 360", 8, 360.0, true},
                        {"flat faces, 180", 8, 180.0, true},
                        {"patterned faces, 360", 16, 360.0, false},
                        {"patterned faces, 180", 16, 180.0, false}};
  const std::array<std::array<std::uint8_t, 3>, 6> colours = {
      {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {200, 200, 10}, {10, 200, 200}, {250, 250, 250}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.n;
    std::array<Raster, 6> faces;
    std::string packed;
    for (int f = 0; f < 6; ++f) {
      faces[static_cast<std::size_t>(f)] = Raster::ConstructEmpty(Raster::RGB8, {n, n, 1});
      for (int row = 0; row < n; ++row) {
        std::uint8_t* line = faces[static_cast<std::size_t>(f)].GetScanLinePtr(row, 0);
        for (int col = 0; col < n; ++col) {
          for (int k = 0; k < 3; ++k) {
            const int base = colours[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)];
            // A pattern shows a face turned or mirrored; flat faces only
            // which face a sample took.
            const int value = c.flat ? base : (base + 7 * col + 13 * row * (k + 1)) % 256;
            // In the pattern, face 0 at column 2, row 3, channel 1 gets 10 + 14 + 13 * 3 * 2 =
            // 102. The row's weight differs by channel, so swapped channels show too.
            line[3 * col + k] = static_cast<std::uint8_t>(value);
            // The model gets the same bytes without gaps: face after face, row after row, three
            // bytes a pixel.
            packed.push_back(static_cast<char>(value));
          }
        }
      }
    }
    TestSupport::TempDir dir;
    TestSupport::WriteFileBytes(dir / "faces.rgb", packed);
    Model("resample " + std::to_string(n) + " " + std::to_string(c.degrees) + " " +
          TestSupport::ShellQuote((dir / "faces.rgb").string()) + " " +
          TestSupport::ShellQuote((dir / "view.rgb").string()));
    const std::string want = TestSupport::ReadFileBytes(dir / "view.rgb");

    EquirectangularMap map;
    map.Init(n, k_pi, c.degrees * k_pi / 180.0);
    const Raster view = map.Resample(faces);
    ASSERT_EQ(view.GetSize().x, map.GetWidth());
    ASSERT_EQ(view.GetSize().y, map.GetHeight());
    // Fatal, because the loop below indexes the model's bytes by the map's size.
    ASSERT_EQ(want.size(), static_cast<std::size_t>(map.GetWidth() * map.GetHeight() * 3));
    int differing = 0;
    for (int row = 0; row < map.GetHeight(); ++row) {
      const std::uint8_t* line = view.GetScanLinePtr(row, 0);
      for (int i = 0; i < map.GetWidth() * 3; ++i) {
        if (line[i] != static_cast<std::uint8_t>(want[static_cast<std::size_t>(row * map.GetWidth() * 3 + i)])) {
          // Names the first four differing bytes only; the total is checked after the loop.
          if (++differing < 5) ADD_FAILURE() << "row " << row << " byte " << i;
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(EquirectangularMapTest, SettingsOutsideTheirRangesAreRefused) {
  EquirectangularMap map;
  // Valid settings first, so that each refusal below has a known state to keep: face size 8, view
  // 32 x 16.
  map.Init(8, k_pi, 2.0 * k_pi);
  const struct {
    int n;
    double vertical;
    double horizontal;
  } refused[] = {{0, k_pi, 2 * k_pi}, {-4, k_pi, 2 * k_pi}, {8, 0.0, 2 * k_pi},  {8, 4.0, 2 * k_pi},
                 {8, k_pi, 0.001},    {8, k_pi, 7.0},       {8, std::nan(""), k_pi}};
  for (const auto& r : refused) {
    // 4.0 is more than pi and 7.0 more than 2 pi. A NaN compares false with everything, so it is
    // refused only if the range test is written to fail on it.
    map.Init(r.n, r.vertical, r.horizontal);
    EXPECT_EQ(map.GetFaceSize(), 8);
    EXPECT_EQ(map.GetWidth(), 32);
    EXPECT_EQ(map.GetHeight(), 16);
  }
  // A view without faces (a 180-degree view has no back face) is black
  // where the missing face would be.
  EquirectangularMap empty;
  // Init was never called on this map, so the image has width 0 even though a set of faces is
  // passed.
  EXPECT_EQ(empty.Resample({}).GetSize().x, 0);
}

}  // namespace
