// Picture bytes and picture scaling: PNGs decoded by pypng and Pillow and
// compared sample by sample with the raster they came from, JPEGs against
// Pillow's own encoding of the same picture, resized pictures compared with
// Pillow's bicubic resize (scripts/picture_oracle.py).
#include "foundation/voxels/export/saveimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace fs = std::filesystem;

namespace {

using BoxRecorder = TestSupport::MessageBoxRecorder;

const char* const k_imagesOnly = "This function is only for images\nr.GetSize().z == 1 - is false\n";

// Every byte random, the row padding included: padding that leaks into a
// picture shows up as a mismatch, and 16-bit samples whose two bytes differ
// show a missing byte swap.
Raster RandomRaster(Raster::DataType type, glm::ivec3 size, std::uint64_t seed) {
  Raster raster = Raster::ConstructEmpty(type, size);
  const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), seed);
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  return raster;
}

std::string Bytes(const Raster& raster) {
  return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}

using TestSupport::JsonString;

// Runs the oracle over the cases (each a JSON object without its braces)
// and returns its verdict per case name; anything else it printed is kept
// under "".
std::map<std::string, std::string> RunOracle(const std::vector<std::string>& cases, const fs::path& folder) {
  std::ostringstream json;
  json << "[";
  for (std::size_t i = 0; i < cases.size(); ++i) json << (i ? ",\n{" : "\n{") << cases[i] << "}";
  json << "\n]\n";
  const fs::path manifest = folder / "manifest.json";
  TestSupport::WriteFileBytes(manifest, json.str());
  return TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/picture_oracle.py", manifest);
}

void ExpectAllAccepted(const std::vector<std::string>& names, const std::map<std::string, std::string>& verdicts) {
  for (const std::string& name : names) {
    const auto found = verdicts.find(name);
    ASSERT_NE(found, verdicts.end()) << "no verdict for " << name << "; oracle said:\n"
                                     << (verdicts.count("") ? verdicts.at("") : std::string());
    EXPECT_EQ(found->second, "OK") << name;
  }
}

// A PNG case: the raster's buffer and the encoded bytes written to the
// folder, with the layout the PNG must have.
std::string PngCase(const std::string& name, const fs::path& folder, const Raster& raster,
                    const std::vector<unsigned char>& png, int channels, int sampleBytes) {
  const fs::path raw = folder / (name + ".raw");
  const fs::path file = folder / (name + ".png");
  TestSupport::WriteFileBytes(raw, Bytes(raster));
  TestSupport::WriteFileBytes(file, std::string(png.begin(), png.end()));
  const glm::ivec3 s = raster.GetSize();
  std::ostringstream c;
  c << "\"kind\": \"png\", \"name\": " << JsonString(name) << ", \"png\": " << JsonString(file.string())
    << ", \"raw\": " << JsonString(raw.string()) << ", \"width\": " << s.x << ", \"height\": " << s.y
    << ", \"planes\": " << s.z << ", \"bpv\": " << raster.GetBytesPerVoxel() << ", \"channels\": " << channels
    << ", \"sample\": " << sampleBytes;
  return c.str();
}

std::string ResizeCase(const std::string& name, const fs::path& folder, const Raster& source, const Raster& result,
                       int channels, int tolerance, int margin = 0) {
  const fs::path raw = folder / (name + ".raw");
  const fs::path resized = folder / (name + ".resized");
  TestSupport::WriteFileBytes(raw, Bytes(source));
  TestSupport::WriteFileBytes(resized, Bytes(result));
  std::ostringstream c;
  c << "\"kind\": \"resize\", \"name\": " << JsonString(name) << ", \"raw\": " << JsonString(raw.string())
    << ", \"result\": " << JsonString(resized.string()) << ", \"width\": " << source.GetSize().x
    << ", \"height\": " << source.GetSize().y << ", \"to_width\": " << result.GetSize().x
    << ", \"to_height\": " << result.GetSize().y << ", \"channels\": " << channels << ", \"tolerance\": " << tolerance
    << ", \"margin\": " << margin;
  return c.str();
}

// A smooth picture, different in every channel, with alpha varying too so
// that alpha weighting would show.
Raster Gradient(Raster::DataType type, int channels, glm::ivec2 size) {
  Raster raster = Raster::ConstructEmpty(type, glm::ivec3(size, 1));
  for (int y = 0; y < size.y; ++y) {
    std::uint8_t* row = raster.GetScanLinePtr(y, 0);
    for (int x = 0; x < size.x; ++x) {
      const double u = static_cast<double>(x) / (size.x - 1);
      const double v = static_cast<double>(y) / (size.y - 1);
      const double values[4] = {255 * u, 255 * v, 127.5 + 100 * std::sin(5 * u) * std::cos(4 * v),
                                40 + 200 * u * v};
      for (int c = 0; c < channels; ++c) row[x * channels + c] = static_cast<std::uint8_t>(std::lround(values[c]));
    }
  }
  return raster;
}

Raster Flat(Raster::DataType type, glm::ivec2 size, const std::vector<std::uint8_t>& pixel) {
  Raster raster = Raster::ConstructEmpty(type, glm::ivec3(size, 1));
  for (int y = 0; y < size.y; ++y) {
    std::uint8_t* row = raster.GetScanLinePtr(y, 0);
    for (int x = 0; x < size.x; ++x) std::memcpy(row + x * pixel.size(), pixel.data(), pixel.size());
  }
  return raster;
}

}  // namespace

TEST(Raster2PNG, EveryRasterTypeDecodesToItsSamplesTopRowFirst) {
  struct Case {
    Raster::DataType type;
    const char* name;
    int channels;     // of the PNG
    int sampleBytes;  // of the PNG
  };
  // The last rows are not pictures: the PNG is 8-bit grey of each row's
  // leading bytes.
  const Case cases[] = {
      {Raster::R8, "R8", 1, 1},       {Raster::R16, "R16", 1, 2},   {Raster::RG8, "RG8", 2, 1},
      {Raster::RG16, "RG16", 2, 2},   {Raster::RGB8, "RGB8", 3, 1}, {Raster::RGBA8, "RGBA8", 4, 1},
      {Raster::RF, "RF", 1, 1},       {Raster::RGB16, "RGB16", 1, 1}, {Raster::R32, "R32", 1, 1},
  };
  // Odd widths pad every row but RGBA8's; a single pixel and a single row
  // are the smallest pictures.
  const glm::ivec3 sizes[] = {{5, 3, 1}, {7, 4, 1}, {1, 1, 1}, {9, 1, 1}};
  TestSupport::TempDir dir;
  std::vector<std::string> manifest;
  std::vector<std::string> names;
  std::uint64_t seed = 11;
  for (const Case& c : cases) {
    for (const glm::ivec3& size : sizes) {
      const std::string name = std::string(c.name) + "_" + std::to_string(size.x) + "x" + std::to_string(size.y);
      const Raster raster = RandomRaster(c.type, size, seed++);
      const std::string before = Bytes(raster);
      BoxRecorder boxes;
      const std::vector<unsigned char> png = Raster2PNG(raster);
      EXPECT_TRUE(boxes.Texts().empty()) << name;
      ASSERT_FALSE(png.empty()) << name;
      // The pixels are shared with the caller's raster: swapping 16-bit
      // samples in place would corrupt them.
      EXPECT_EQ(Bytes(raster), before) << name;
      manifest.push_back(PngCase(name, dir.Path(), raster, png, c.channels, c.sampleBytes));
      names.push_back(name);
    }
  }
  ExpectAllAccepted(names, RunOracle(manifest, dir.Path()));
}

TEST(Raster2PNG, AVolumeIsReportedAndItsFirstPlaneEncoded) {
  TestSupport::TempDir dir;
  const Raster raster = RandomRaster(Raster::RGB8, {5, 3, 2}, 7);
  BoxRecorder boxes;
  const std::vector<unsigned char> png = Raster2PNG(raster);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], k_imagesOnly);
  ExpectAllAccepted({"volume"}, RunOracle({PngCase("volume", dir.Path(), raster, png, 3, 1)}, dir.Path()));
}

TEST(Raster2PNG, APictureWithoutPixelsGivesNoBytesAndSaysWhy) {
  struct Case {
    const char* name;
    Raster raster;
    bool reported;  // by the assertion routine: the depth is not 1
  };
  const Case cases[] = {
      {"default", Raster(), true},
      {"no width", Raster::ConstructEmpty(Raster::RGB8, {0, 3, 1}), false},
      {"no height", Raster::ConstructEmpty(Raster::RGBA8, {4, 0, 1}), false},
      {"negative width", Raster::ConstructEmpty(Raster::R8, {-4, 3, 1}), false},
      {"no planes", Raster::ConstructEmpty(Raster::R8, {4, 3, 0}), true},
      {"no buffer", Raster::ConstructFromData(Raster::R8, {4, 3, 1}, nullptr), false},
  };
  for (const Case& c : cases) {
    BoxRecorder boxes;
    TestSupport::LogCapture log;
    EXPECT_TRUE(Raster2PNG(c.raster).empty()) << c.name;
    EXPECT_EQ(boxes.Texts().size(), c.reported ? 1u : 0u) << c.name;
    EXPECT_TRUE(log.Has("E: No PNG made of a")) << c.name << ": " << log.Text();
    EXPECT_TRUE(log.Has("it has no pixels")) << c.name << ": " << log.Text();
  }
}

TEST(Raster2PNG, APictureLibpngRefusesGivesWhatWasWrittenAndTheReason) {
  // Wider than libpng's default limit of a million pixels: refused at the
  // header, before any byte is out.
  const Raster raster = Raster::ConstructEmpty(Raster::R8, {1000001, 1, 1});
  TestSupport::LogCapture log;
  EXPECT_TRUE(Raster2PNG(raster).empty());
  EXPECT_TRUE(log.Has("E: The PNG of a 1000001 x 1 picture stopped after 0 bytes: ")) << log.Text();
}

namespace {

std::string JpegCase(const std::string& name, const fs::path& folder, const Raster& raster,
                     const std::vector<unsigned char>& jpeg, int quality, const char* top = nullptr) {
  const fs::path raw = folder / (name + ".raw");
  const fs::path file = folder / (name + ".jpg");
  TestSupport::WriteFileBytes(raw, Bytes(raster));
  TestSupport::WriteFileBytes(file, std::string(jpeg.begin(), jpeg.end()));
  const glm::ivec3 s = raster.GetSize();
  std::ostringstream c;
  c << "\"kind\": \"jpeg\", \"name\": " << JsonString(name) << ", \"jpeg\": " << JsonString(file.string())
    << ", \"raw\": " << JsonString(raw.string()) << ", \"width\": " << s.x << ", \"height\": " << s.y
    << ", \"planes\": " << s.z << ", \"quality\": " << quality;
  if (top != nullptr && std::string(top) == "darker") c << ", \"top_darker\": true";
  else if (top != nullptr) c << ", \"top\": " << top;
  return c.str();
}

// The bottom half red and the top half blue, as a read-back holds them
// (raster row 0 at the bottom). Halves of 8 rows keep the blue's chroma
// apart from the red's under the encoder's 2 x 2 chroma subsampling, so
// that the decoded top row is blue; the 2 x 2 picture shares one chroma
// sample between its rows and shows the order by its brightness alone.
Raster RedUnderBlueHalves(int side) {
  Raster raster = Raster::ConstructEmpty(Raster::RGB8, {side, side, 1});
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) raster.GetScanLinePtr(y, 0)[x * 3 + (y < side / 2 ? 0 : 2)] = 255;
  return raster;
}

}  // namespace

// Each JPEG is the one Pillow makes of the same upright picture with the
// same library: equal quantisation tables and equal decoded pixels, so the
// rows are written top first and the quality reaches libjpeg clamped as
// its own scale does (0 as 1, 150 as 100).
TEST(Raster2JPEG, EncodesLikePillowAtTheClampedQuality) {
  TestSupport::TempDir dir;
  struct Case {
    const char* name;
    Raster raster;
    std::uint8_t quality;
    int pillowQuality;
    const char* top;
  };
  const Case cases[] = {
      {"two_by_two", RedUnderBlueHalves(2), 90, 90, "darker"},
      {"halves", RedUnderBlueHalves(16), 90, 90, "[0, 0, 255]"},
      {"quality_0", Gradient(Raster::RGB8, 3, {37, 21}), 0, 1, nullptr},
      {"quality_1", Gradient(Raster::RGB8, 3, {37, 21}), 1, 1, nullptr},
      {"quality_75", Gradient(Raster::RGB8, 3, {37, 21}), 75, 75, nullptr},
      {"quality_100", RandomRaster(Raster::RGB8, {17, 9, 1}, 3), 100, 100, nullptr},
      {"quality_150", RandomRaster(Raster::RGB8, {17, 9, 1}, 3), 150, 100, nullptr},
      // A width of 5 pads each 15-byte row to 16: padding must not leak.
      {"padded_rows", RandomRaster(Raster::RGB8, {5, 4, 1}, 11), 85, 85, nullptr},
  };
  std::vector<std::string> manifest;
  std::vector<std::string> names;
  for (const Case& c : cases) {
    BoxRecorder boxes;
    const std::vector<unsigned char> jpeg = Raster2JPEG(c.raster, c.quality);
    ASSERT_FALSE(jpeg.empty()) << c.name;
    EXPECT_TRUE(boxes.Texts().empty()) << c.name;
    manifest.push_back(JpegCase(c.name, dir.Path(), c.raster, jpeg, c.pillowQuality, c.top));
    names.push_back(c.name);
  }
  ExpectAllAccepted(names, RunOracle(manifest, dir.Path()));
}

TEST(Raster2JPEG, AVolumeIsReportedAndItsFirstPlaneEncoded) {
  TestSupport::TempDir dir;
  const Raster volume = RandomRaster(Raster::RGB8, {6, 4, 2}, 5);
  Raster firstPlane = Raster::ConstructEmpty(Raster::RGB8, {6, 4, 1});
  std::memcpy(firstPlane.GetData(), volume.GetData(), firstPlane.GetDataSize());
  BoxRecorder boxes;
  const std::vector<unsigned char> jpeg = Raster2JPEG(volume, 80);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], k_imagesOnly);
  EXPECT_EQ(jpeg, Raster2JPEG(firstPlane, 80));
  ExpectAllAccepted({"volume"}, RunOracle({JpegCase("volume", dir.Path(), volume, jpeg, 80)}, dir.Path()));
}

// Only RGB8 pictures are JPEGs: another type of three bytes or any other
// layout gives nothing and one line naming the type; a picture without
// pixels says so.
TEST(Raster2JPEG, OtherTypesAndEmptyPicturesGiveNoBytesAndSayWhy) {
  struct Case {
    const char* name;
    Raster raster;
    const char* line;
  };
  const Case cases[] = {
      {"RGBA8", Flat(Raster::RGBA8, {4, 4}, {1, 2, 3, 4}), "E: No JPEG made of a RGBA8 picture: only RGB8"},
      {"R8", Flat(Raster::R8, {4, 4}, {9}), "E: No JPEG made of a R8 picture: only RGB8"},
      {"RGB16", Raster::ConstructEmpty(Raster::RGB16, {4, 4, 1}), "E: No JPEG made of a RGB16 picture: only RGB8"},
      {"RGBHF", Raster::ConstructEmpty(Raster::RGBHF, {4, 4, 1}), "E: No JPEG made of a RGBHF picture: only RGB8"},
      {"no width", Raster::ConstructEmpty(Raster::RGB8, {0, 3, 1}), "E: No JPEG made of a 0 x 3 x 1 picture"},
      {"no buffer", Raster::ConstructFromData(Raster::RGB8, {4, 3, 1}, nullptr),
       "E: No JPEG made of a 4 x 3 x 1 picture: it has no pixels"},
  };
  for (const Case& c : cases) {
    TestSupport::LogCapture log;
    EXPECT_TRUE(Raster2JPEG(c.raster, 90).empty()) << c.name;
    EXPECT_EQ(log.Count("E: "), 1u) << c.name << ": " << log.Text();
    EXPECT_TRUE(log.Has(c.line)) << c.name << ": " << log.Text();
  }
}

// libjpeg refuses a picture wider than its limit of 65,500 pixels: the
// refusal comes back as a line with libjpeg's reason, not as an exit of
// the process.
TEST(Raster2JPEG, APictureLibjpegRefusesGivesNoBytesAndTheReason) {
  const Raster raster = Raster::ConstructEmpty(Raster::RGB8, {65501, 1, 1});
  TestSupport::LogCapture log;
  EXPECT_TRUE(Raster2JPEG(raster, 90).empty());
  EXPECT_TRUE(log.Has("E: No JPEG made of a 65501 x 1 picture: Maximum supported image dimension is 65500 pixels"))
      << log.Text();
}

TEST(Resize, PicturesMatchPillowsBicubicResize) {
  struct Case {
    const char* name;
    Raster::DataType type;
    int channels;
    glm::ivec2 from;
    glm::ivec2 to;
  };
  // Shrinking (Mitchell here, Pillow's antialiased bicubic there) and
  // enlarging (Catmull-Rom on both sides); odd widths pad the rows of both
  // rasters, so a stride taken as width x channels shears the result.
  const Case cases[] = {
      {"RGBA8 shrunk", Raster::RGBA8, 4, {400, 300}, {135, 135}},
      {"RGBA8 enlarged", Raster::RGBA8, 4, {50, 40}, {135, 135}},
      {"RGB8 shrunk", Raster::RGB8, 3, {401, 301}, {135, 97}},
      {"RGB8 stretched", Raster::RGB8, 3, {33, 120}, {101, 41}},
      {"R8 shrunk", Raster::R8, 1, {333, 250}, {101, 77}},
      {"R8 enlarged", Raster::R8, 1, {21, 17}, {135, 135}},
  };
  TestSupport::TempDir dir;
  std::vector<std::string> manifest;
  std::vector<std::string> names;
  for (const Case& c : cases) {
    const Raster source = Gradient(c.type, c.channels, c.from);
    const std::string before = Bytes(source);
    const Raster result = Resize(source, c.to);
    ASSERT_EQ(result.GetDataType(), c.type) << c.name;
    ASSERT_EQ(result.GetSize(), glm::ivec3(c.to, 1)) << c.name;
    ASSERT_TRUE(result.Valid()) << c.name;
    EXPECT_EQ(Bytes(source), before) << c.name;
    std::string name = c.name;
    for (char& ch : name) ch = ch == ' ' ? '_' : ch;
    manifest.push_back(ResizeCase(name, dir.Path(), source, result, c.channels, 8));
    names.push_back(name);
  }
  ExpectAllAccepted(names, RunOracle(manifest, dir.Path()));
}

// Catmull-Rom, Mitchell and Pillow's bicubic all keep a linear ramp linear,
// so away from the borders (where each extends the picture its own way)
// the result may differ from Pillow's only by rounding.
TEST(Resize, LinearRampsStayWithinOneLevelOfPillowAwayFromTheBorders) {
  struct Case {
    const char* name;
    glm::ivec2 from;
    glm::ivec2 to;
  };
  const Case cases[] = {
      {"ramps shrunk", {256, 200}, {100, 81}},
      {"ramps enlarged", {64, 50}, {201, 150}},
      {"ramps stretched", {60, 240}, {181, 97}},
  };
  TestSupport::TempDir dir;
  std::vector<std::string> manifest;
  std::vector<std::string> names;
  for (const Case& c : cases) {
    Raster source = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(c.from, 1));
    for (int y = 0; y < c.from.y; ++y) {
      std::uint8_t* row = source.GetScanLinePtr(y, 0);
      for (int x = 0; x < c.from.x; ++x) {
        const double u = static_cast<double>(x) / (c.from.x - 1);
        const double v = static_cast<double>(y) / (c.from.y - 1);
        row[3 * x] = static_cast<std::uint8_t>(std::lround(255 * u));
        row[3 * x + 1] = static_cast<std::uint8_t>(std::lround(255 * v));
        row[3 * x + 2] = static_cast<std::uint8_t>(std::lround(40 + 100 * u + 100 * v));
      }
    }
    const Raster result = Resize(source, c.to);
    ASSERT_EQ(result.GetSize(), glm::ivec3(c.to, 1)) << c.name;
    std::string name = c.name;
    for (char& ch : name) ch = ch == ' ' ? '_' : ch;
    manifest.push_back(ResizeCase(name, dir.Path(), source, result, 3, 1, 2));
    names.push_back(name);
  }
  ExpectAllAccepted(names, RunOracle(manifest, dir.Path()));
}

TEST(Resize, AFlatPictureStaysExactlyFlat) {
  struct Case {
    Raster::DataType type;
    std::vector<std::uint8_t> pixel;
    glm::ivec2 from;
    glm::ivec2 to;
  };
  const Case cases[] = {
      {Raster::RGBA8, {37, 200, 90, 255}, {400, 300}, {135, 135}},
      {Raster::RGBA8, {0, 255, 1, 128}, {30, 20}, {135, 135}},
      {Raster::RGB8, {255, 0, 77}, {401, 301}, {135, 97}},
      {Raster::R8, {254}, {333, 250}, {101, 77}},
  };
  for (const Case& c : cases) {
    const Raster result = Resize(Flat(c.type, c.from, c.pixel), c.to);
    ASSERT_EQ(result.GetSize(), glm::ivec3(c.to, 1));
    EXPECT_EQ(Bytes(result), Bytes(Flat(c.type, c.to, c.pixel))) << c.from.x << "x" << c.from.y;
  }
}

TEST(Resize, StripesHalvedAverageInLinearValuesWithoutAlphaWeighting) {
  // One-pixel columns halved: each result pixel straddles a pair of
  // columns with even weights, so a linear, unweighted filter gives their
  // plain mean. Averaging in sRGB brightens it; weighting by alpha gives
  // the colour of the opaque columns only.
  const std::uint8_t even[4] = {0, 255, 30, 255};
  const std::uint8_t odd[4] = {255, 0, 230, 0};
  Raster stripes = Raster::ConstructEmpty(Raster::RGBA8, {400, 300, 1});
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) std::memcpy(stripes.GetScanLinePtr(y, 0) + 4 * x, x % 2 ? odd : even, 4);
  const Raster result = Resize(stripes, {200, 150});
  ASSERT_EQ(result.GetSize(), glm::ivec3(200, 150, 1));
  // The columns next to the edges see clamped taps, which break the pairs.
  for (int y = 0; y < 150; ++y)
    for (int x = 4; x < 196; ++x)
      for (int c = 0; c < 4; ++c) {
        const int mean2 = even[c] + odd[c];
        const int got = result.GetScanLinePtr(y, 0)[4 * x + c];
        ASSERT_LE(std::abs(2 * got - mean2), 2) << "pixel " << x << ", " << y << " channel " << c;
      }
}

TEST(Resize, OtherTypesGiveZerosOfTheNewSizeAndType) {
  for (const Raster::DataType type : {Raster::R16, Raster::RG8, Raster::RGB16, Raster::RGBA16, Raster::RF,
                                      Raster::RGBAF}) {
    const Raster result = Resize(RandomRaster(type, {10, 9, 1}, 3), {7, 5});
    EXPECT_EQ(result.GetDataType(), type);
    EXPECT_EQ(result.GetSize(), glm::ivec3(7, 5, 1)) << type;
    ASSERT_TRUE(result.Valid()) << type;
    EXPECT_EQ(Bytes(result), std::string(result.GetDataSize(), '\0')) << type;
  }
}

TEST(Resize, AVolumeIsReportedAndItsFirstPlaneScaled) {
  Raster volume = Raster::ConstructEmpty(Raster::RGB8, {40, 30, 2});
  const Raster first = Flat(Raster::RGB8, {40, 30}, {10, 20, 30});
  std::memcpy(volume.GetScanLinePtr(0, 0), first.GetData(), first.GetDataSize());
  std::memset(volume.GetScanLinePtr(0, 1), 250, first.GetDataSize());
  BoxRecorder boxes;
  const Raster result = Resize(volume, {13, 11});
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], k_imagesOnly);
  ASSERT_EQ(result.GetSize(), glm::ivec3(13, 11, 1));
  EXPECT_EQ(Bytes(result), Bytes(Flat(Raster::RGB8, {13, 11}, {10, 20, 30})));
}

TEST(Resize, AnEmptySizeOrSourceGivesAnEmptyRasterAndSaysWhy) {
  const Raster picture = Flat(Raster::RGBA8, {8, 6}, {1, 2, 3, 4});
  struct Case {
    const char* name;
    Raster source;
    glm::ivec2 size;
    const char* message;
  };
  const Case cases[] = {
      {"zero width", picture, {0, 135}, "E: A picture cannot be resized to 0 x 135: both sides must be positive"},
      {"zero height", picture, {135, 0}, "E: A picture cannot be resized to 135 x 0"},
      {"negative", picture, {-1, 5}, "E: A picture cannot be resized to -1 x 5"},
      {"zero size", picture, {0, 0}, "E: A picture cannot be resized to 0 x 0"},
      {"no width", Raster::ConstructEmpty(Raster::RGBA8, {0, 6, 1}), {4, 4}, "it has no pixels"},
      {"no buffer", Raster::ConstructFromData(Raster::R8, {4, 3, 1}, nullptr), {4, 4}, "it has no pixels"},
  };
  for (const Case& c : cases) {
    TestSupport::LogCapture log;
    const Raster result = Resize(c.source, c.size);
    EXPECT_EQ(result.GetData(), nullptr) << c.name;
    EXPECT_EQ(result.GetDataSize(), 0u) << c.name;
    EXPECT_TRUE(log.Has(c.message)) << c.name << ": " << log.Text();
  }
}

namespace {

// Two rows of two pixels: red at the bottom (raster row 0), blue on top.
Raster RedUnderBlue() {
  Raster raster = Raster::ConstructEmpty(Raster::RGB8, {2, 2, 1});
  for (int x = 0; x < 2; ++x) {
    raster.GetScanLinePtr(0, 0)[x * 3 + 0] = 255;
    raster.GetScanLinePtr(1, 0)[x * 3 + 2] = 255;
  }
  return raster;
}

std::vector<unsigned char> FileBytes(const fs::path& path) {
  const std::string bytes = TestSupport::ReadFileBytes(path);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace

// Written now and in the background, into a path as given and into a
// per-user folder that does not exist yet: each file is the picture
// upright, as Pillow and pypng decode it, and no temporary file is left.
TEST(WritePngFile, WritesThePictureUprightNowAndInTheBackground) {
  TestSupport::TempDir dir;
  const fs::path home = dir.Path() / "home";
  setenv("VOXMIRA_HOME_ROOT", home.c_str(), 1);
  const Raster picture = RedUnderBlue();
  const fs::path given = dir.Path() / "given.png";
  WritePngFile(picture, given.string(), VF::Location::WorkingDir, false);
  WritePngFile(picture, "pictures/later.png", VF::Location::LocalAppData, true);
  TaskManager::GetInstance()->WaitForAll();
  const fs::path later = VF::FileSystem::GetAbsolutePath("pictures/later.png", VF::Location::LocalAppData);
  unsetenv("VOXMIRA_HOME_ROOT");
  ASSERT_TRUE(fs::exists(given));
  ASSERT_TRUE(fs::exists(later)) << later;
  EXPECT_EQ(FileBytes(given), Raster2PNG(picture));
  ExpectAllAccepted({"given", "later"}, RunOracle({PngCase("given", dir.Path(), picture, FileBytes(given), 3, 1),
                                                   PngCase("later", dir.Path(), picture, FileBytes(later), 3, 1)},
                                                  dir.Path()));
  for (const fs::path& folder : {given.parent_path(), later.parent_path()})
    for (const auto& item : fs::directory_iterator(folder))
      EXPECT_EQ(item.path().filename().string().find(".writing-"), std::string::npos) << item.path();
}

// A picture the encoder gives up on never replaces the file, nor does a
// write into a folder that cannot be made; each says why on one line.
TEST(WritePngFile, APictureThatCannotBeWrittenLeavesTheEarlierFile) {
  TestSupport::TempDir dir;
  const fs::path target = dir.Path() / "kept.png";
  TestSupport::WriteFileBytes(target, "earlier");
  TestSupport::LogCapture log;
  WritePngFile(Raster::ConstructEmpty(Raster::R8, {1000001, 1, 1}), target.string(), VF::Location::WorkingDir,
               false);
  EXPECT_EQ(TestSupport::ReadFileBytes(target), "earlier");
  EXPECT_TRUE(log.Has("E: The PNG file \"" + target.string() + "\" is not written")) << log.Text();

  TestSupport::WriteFileBytes(dir.Path() / "file", "x");
  log.Clear();
  const fs::path blocked = dir.Path() / "file" / "inside.png";
  WritePngFile(RedUnderBlue(), blocked.string(), VF::Location::WorkingDir, false);
  EXPECT_FALSE(fs::exists(blocked));
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has(blocked.parent_path().string())) << log.Text();
}

// Each write tells its caller how it ended, on the thread that wrote: the
// absolute path and no reason when the file is there (Pillow reads it),
// else the system's reason or the encoder's, and nothing is left behind.
TEST(WritePngFile, TellsItsCallerHowEachWriteEnded) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir.Path() / "file", "x");
  struct Case {
    const char* name;
    Raster picture;
    fs::path target;
    bool async;
    const char* failure;  // empty: written
  };
  const Case cases[] = {
      {"now", RedUnderBlue(), dir.Path() / "now.png", false, ""},
      {"in the background", RedUnderBlue(), dir.Path() / "sub" / "later.png", true, ""},
      {"under a file", RedUnderBlue(), dir.Path() / "file" / "inside.png", false, "Not a directory"},
      {"under a file, in the background", RedUnderBlue(), dir.Path() / "file" / "later.png", true, "Not a directory"},
      {"not encodable", Raster::ConstructEmpty(Raster::R8, {1000001, 1, 1}), dir.Path() / "wide.png", false,
       "the picture could not be encoded"},
  };
  std::vector<std::string> manifest;
  std::vector<std::string> names;
  for (const Case& c : cases) {
    std::string path;
    std::string failure = "not called";
    std::thread::id thread;
    TestSupport::LogCapture log;
    WritePngFile(c.picture, c.target.string(), VF::Location::WorkingDir, c.async,
                 [&](const std::string& written, const std::string& why) {
                   path = written;
                   failure = why;
                   thread = std::this_thread::get_id();
                 });
    TaskManager::GetInstance()->WaitForAll();
    EXPECT_EQ(failure, c.failure) << c.name;
    EXPECT_EQ(path, c.target.string()) << c.name;
    EXPECT_EQ(thread == std::this_thread::get_id(), !c.async) << c.name;
    EXPECT_EQ(fs::exists(c.target), std::string(c.failure).empty()) << c.name;
    // A failure is also logged at level 2, naming where it was written.
    if (*c.failure != '\0') EXPECT_TRUE(log.Has("E: ")) << c.name << ": " << log.Text();
    if (*c.failure == '\0') {
      const std::string name = std::string("told_") + std::to_string(names.size());
      manifest.push_back(PngCase(name, dir.Path(), c.picture, FileBytes(c.target), 3, 1));
      names.push_back(name);
    }
  }
  ExpectAllAccepted(names, RunOracle(manifest, dir.Path()));
}

// A JPEG is always written in the background, upright and whole, through
// a temporary name; a file that cannot be made is named on one line and
// nothing is left behind.
TEST(WriteJpegFile, WritesThePictureInTheBackgroundOrSaysWhyNot) {
  TestSupport::TempDir dir;
  const Raster picture = RedUnderBlueHalves(16);
  const fs::path target = dir.Path() / "photo.jpg";
  TestSupport::WriteFileBytes(dir.Path() / "file", "x");
  const fs::path blocked = dir.Path() / "file" / "photo.jpg";
  TestSupport::LogCapture log;
  // Quality 256 + 90: only the low 8 bits count.
  WriteJpegFile(picture, target.string(), VF::Location::WorkingDir, 256 + 90);
  WriteJpegFile(picture, blocked.string(), VF::Location::WorkingDir, 90);
  WriteJpegFile(Flat(Raster::RGBA8, {4, 4}, {1, 2, 3, 4}), (dir.Path() / "rgba.jpg").string(),
                VF::Location::WorkingDir, 90);
  TaskManager::GetInstance()->WaitForAll();
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(FileBytes(target), Raster2JPEG(picture, 90));
  ExpectAllAccepted({"written"}, RunOracle({JpegCase("written", dir.Path(), picture, FileBytes(target), 90,
                                                     "[0, 0, 255]")},
                                           dir.Path()));
  EXPECT_FALSE(fs::exists(blocked));
  EXPECT_FALSE(fs::exists(dir.Path() / "rgba.jpg"));
  EXPECT_TRUE(log.Has(blocked.parent_path().string())) << log.Text();
  EXPECT_TRUE(log.Has("E: The JPEG file \"" + (dir.Path() / "rgba.jpg").string() + "\" is not written")) << log.Text();
  for (const auto& item : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(item.path().filename().string().find(".writing-"), std::string::npos) << item.path();
}

// Many background writes at once, queued from several threads, each of its
// own file: every PNG and every JPEG is whole.
TEST(WritePictures, SixtyFourBackgroundWritesFromEightThreadsAllDecode) {
  TestSupport::TempDir dir;
  const Raster picture = Gradient(Raster::RGB8, 3, {33, 17});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        const std::string stem = (dir.Path() / ("t" + std::to_string(t) + "_" + std::to_string(i))).string();
        WritePngFile(picture, stem + ".png", VF::Location::WorkingDir, true);
        WriteJpegFile(picture, stem + ".jpg", VF::Location::WorkingDir, 80);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  TaskManager::GetInstance()->WaitForAll();
  std::vector<std::string> manifest;
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir.Path())) {
    const std::string name = item.path().filename().string();
    std::ostringstream c;
    c << "\"kind\": \"decode\", \"name\": " << JsonString(name) << ", \"file\": " << JsonString(item.path().string())
      << ", \"width\": 33, \"height\": 17";
    manifest.push_back(c.str());
    names.push_back(name);
  }
  EXPECT_EQ(names.size(), 64u);
  ExpectAllAccepted(names, RunOracle(manifest, dir.Path()));
}

// The first free name: the plain one, then "_2", "_3", ... skipping names
// on disk and names handed out before (their files may not be written yet).
TEST(UnusedFileName, SkipsFilesOnDiskAndNamesHandedOut) {
  TestSupport::TempDir dir;
  const std::string stem = (dir.Path() / "2024-05-01_13-45-07").string();
  EXPECT_EQ(UnusedFileName(stem, ".png", VF::Location::WorkingDir), stem + ".png");
  EXPECT_EQ(UnusedFileName(stem, ".png", VF::Location::WorkingDir), stem + "_2.png");
  TestSupport::WriteFileBytes(stem + "_3.png", "taken");
  EXPECT_EQ(UnusedFileName(stem, ".png", VF::Location::WorkingDir), stem + "_4.png");
  // Another extension is another name.
  EXPECT_EQ(UnusedFileName(stem, ".jpg", VF::Location::WorkingDir), stem + ".jpg");
  // A file of the plain name already there.
  const std::string other = (dir.Path() / "kept").string();
  TestSupport::WriteFileBytes(other + ".png", "taken");
  EXPECT_EQ(UnusedFileName(other, ".png", VF::Location::WorkingDir), other + "_2.png");
}
