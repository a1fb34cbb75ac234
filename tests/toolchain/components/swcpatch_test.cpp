// The skeleton tool's patch analysis over images handed to it: a table of
// patches whose centre, ring levels and radius follow from the rule alone
// (saturated, one bright pixel, a disc, black, every value 1 or 254, a ring
// mostly zero, rows padded with bright bytes), each also against the numpy
// port scripts/patch_model.py; then 500 random patches (blobs, noise, rings
// mostly zero) the port draws and analyses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "toolchain/components/swctool/swcpatchanalysis.h"

namespace {

constexpr int N = SWCPatch::k_size;
using Image = std::vector<std::uint8_t>;

Image Fill(const std::function<int(int x, int y)>& value) {
  Image image(static_cast<std::size_t>(N) * N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) image[static_cast<std::size_t>(y) * N + x] = static_cast<std::uint8_t>(value(x, y));
  return image;
}

// The port's answer for every image, in order.
Json::Value PortResults(const std::vector<Image>& images) {
  TestSupport::TempDir dir;
  std::string bytes;
  for (const Image& image : images) bytes.append(image.begin(), image.end());
  TestSupport::WriteFileBytes(dir / "images.bin", bytes);
  Json::Value request(Json::objectValue);
  request["images"] = (dir / "images.bin").string();
  return TestSupport::RunScriptOracle("patch_model.py", "analyse", request)["results"];
}

void ExpectAsPort(const SWCPatch::Result& got, const Json::Value& port) {
  EXPECT_EQ(got.cx, port["cx"].asInt());
  EXPECT_EQ(got.cy, port["cy"].asInt());
  EXPECT_EQ(got.lit, port["lit"].asBool());
  ASSERT_EQ(port["levels"].size(), static_cast<unsigned>(SWCPatch::k_rings));
  int wrong = 0;
  for (int j = 0; j < SWCPatch::k_rings; ++j) {
    if (got.levels[static_cast<std::size_t>(j)] == port["levels"][j].asInt()) continue;
    if (++wrong <= 3)
      ADD_FAILURE() << "ring " << j << ": level " << int(got.levels[static_cast<std::size_t>(j)]) << ", the port "
                    << port["levels"][j].asInt();
  }
  EXPECT_EQ(wrong, 0) << "rings whose level differs from the port's";
  if (port["estimate"].isNull()) {
    EXPECT_FALSE(std::isfinite(got.estimate)) << got.estimate;
  } else {
    const double want = port["estimate"].asDouble();
    EXPECT_NEAR(got.estimate, want, 1e-4 * want) << "E";
  }
}

struct Case {
  const char* name;
  Image image;
  int cx, cy;
  // Rings 1 to `lastRing` have `level`, all others 0.
  int level, lastRing;
  // NaN: not finite.
  double estimate;
  bool lit;
};

TEST(SWCPatchAnalysis, TheRulesCasesGiveTheirCentreLevelsAndRadius) {
  const double nan = std::nan("");
  const auto disc = [](int x, int y) { return (x - 300) * (x - 300) + (y - 200) * (y - 200) < 400 ? 200 : 0; };
  // A ring of radius 60 about (256, 256) lit at one pixel in three, beside
  // a disc of 240 that keeps the centre there: the ring's rings are mostly
  // zero, so they have no level.
  const auto sparseRing = [](int x, int y) {
    const int d2 = (x - 256) * (x - 256) + (y - 256) * (y - 256);
    if (d2 < 25) return 240;
    return d2 >= 3600 && d2 < 4225 && (x + y) % 3 == 0 ? 250 : 0;
  };
  std::vector<Case> cases = {
      {"saturated", Fill([](int, int) { return 255; }), 255, 255, 0, 0, nan, true},
      {"one bright pixel at (100, 400)", Fill([](int x, int y) { return x == 100 && y == 400 ? 255 : 0; }), 100, 400,
       0, 0, nan, true},
      {"disc of 200 within 20 pixels of (300, 200)", Fill(disc), 300, 200, 200, 19, std::sqrt(380.0), true},
      {"black", Fill([](int, int) { return 0; }), 256, 256, 0, 0, 5.0, false},
      {"a ring mostly zero", Fill(sparseRing), 256, 256, -1, 0, 0.0, true},
      {"every value 1", Fill([](int, int) { return 1; }), 255, 255, -1, 0, 0.0, true},
      {"every value 254", Fill([](int, int) { return 254; }), 255, 255, -1, 0, 0.0, true},
  };
  std::vector<Image> images;
  for (const Case& c : cases) images.push_back(c.image);
  const Json::Value port = PortResults(images);
  ASSERT_EQ(port.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const SWCPatch::Result got = SWCPatch::Analyse(c.image.data(), N);
    EXPECT_EQ(got.cx, c.cx);
    EXPECT_EQ(got.cy, c.cy);
    EXPECT_EQ(got.lit, c.lit);
    if (c.level >= 0) {
      for (int j = 0; j < SWCPatch::k_rings; ++j)
        EXPECT_EQ(got.levels[static_cast<std::size_t>(j)], j >= 1 && j <= c.lastRing ? c.level : 0) << "ring " << j;
      if (std::isnan(c.estimate))
        EXPECT_FALSE(std::isfinite(got.estimate)) << got.estimate;
      else
        EXPECT_NEAR(got.estimate, c.estimate, 1e-5 * c.estimate);
    }
    ExpectAsPort(got, port[static_cast<unsigned>(i)]);
  }
  // H = 36100 / 190 for the disc: E^2 / 2.
  const SWCPatch::Result disc200 = SWCPatch::Analyse(cases[2].image.data(), N);
  EXPECT_NEAR(disc200.estimate * disc200.estimate / 2.0f, 190.0f, 1e-3f);
  // The mostly zero ring: rings 55 to 64 have no level.
  const SWCPatch::Result ring = SWCPatch::Analyse(cases[4].image.data(), N);
  for (int j = 55; j <= 64; ++j) EXPECT_EQ(ring.levels[static_cast<std::size_t>(j)], 0) << "ring " << j;
  // Every value 1 and 254: the smallest level that holds the half is the
  // value itself, 2 for ones (levels start at 2).
  for (int j = 1; j < 256; ++j) {
    EXPECT_EQ(SWCPatch::Analyse(cases[5].image.data(), N).levels[static_cast<std::size_t>(j)], 2) << "ring " << j;
    EXPECT_EQ(SWCPatch::Analyse(cases[6].image.data(), N).levels[static_cast<std::size_t>(j)], 254) << "ring " << j;
  }
}

// Rows longer than 512 bytes (as the read-back pads them) are read as 512
// values each: bright padding changes nothing.
TEST(SWCPatchAnalysis, PaddedRowsAreReadAsTheirFirst512Bytes) {
  constexpr std::size_t stride = 516;
  const Image plain = Fill([](int x, int y) { return (x - 120) * (x - 120) + (y - 330) * (y - 330) < 49 ? 180 : 3; });
  Image padded(stride * N, 255);
  for (int y = 0; y < N; ++y)
    std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(y) * N, N, padded.begin() + static_cast<std::ptrdiff_t>(y * stride));
  const SWCPatch::Result a = SWCPatch::Analyse(plain.data(), N);
  const SWCPatch::Result b = SWCPatch::Analyse(padded.data(), stride);
  EXPECT_EQ(a.cx, b.cx);
  EXPECT_EQ(a.cy, b.cy);
  EXPECT_EQ(a.levels, b.levels);
  EXPECT_EQ(a.estimate, b.estimate);
  ExpectAsPort(b, PortResults({plain})[0]);
}

// 500 patches the port draws (blobs, noise, rings mostly zero): centre,
// ring levels and E as the port's.
TEST(SWCPatchAnalysis, RandomPatchesAgreeWithTheNumpyPort) {
  TestSupport::TempDir dir;
  Json::Value request(Json::objectValue);
  request["images"] = (dir / "random.bin").string();
  request["count"] = 500;
  request["seed"] = 236;
  const Json::Value answer = TestSupport::RunScriptOracle("patch_model.py", "random", request);
  const Json::Value& results = answer["results"];
  ASSERT_EQ(results.size(), 500u);
  const std::string bytes = TestSupport::ReadFileBytes(dir / "random.bin");
  ASSERT_EQ(bytes.size(), 500u * N * N);
  int finite = 0;
  for (unsigned i = 0; i < results.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i) + " (" + answer["kinds"][i].asString() + ")");
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(bytes.data()) + static_cast<std::size_t>(i) * N * N;
    const SWCPatch::Result got = SWCPatch::Analyse(pixels, N);
    ExpectAsPort(got, results[i]);
    finite += std::isfinite(got.estimate) ? 1 : 0;
    if (HasFailure()) break;
  }
  // A weak draw would hide the levels: most patches must give a radius.
  EXPECT_GT(finite, 250) << "patches with a finite radius";
}

}  // namespace
