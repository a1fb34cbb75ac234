// The shared picture decoder against Pillow: PNG and JPEG pictures written
// at test time by scripts/picture_fixtures.py decode to Pillow's own pixels
// (libjpeg-turbo on both sides: exactly), as RGBA and as RGB, from memory and
// from the file; cut, damaged, forged and foreign files give one line with
// the decoder's reason (libjpeg's as djpeg gives it) and no pixels.
#include "foundation/voxels/readers/planes/picturedecoding.h"

#include <gtest/gtest.h>

#include <string>

#include "scriptfixturefolder.h"
#include "support/testfiles.h"

namespace {

using PictureDecoding::Layout;
using PictureDecoding::Picture;

// Checks PictureDecoding's two entry points, Decode for bytes in memory and DecodeFile for a path,
// against pixels and messages prepared by the named script. The struct hands that script's name to
// ScriptFixtureSuite, whose Path and Manifest the tests then use. Each result is a Picture: on
// success it carries pixels, size and channel count, on refusal a Problem and a one-line error.
// The limits on side, pixel count and file size are arguments of the calls, so the tests tighten
// one at a time to see which refusal follows.
struct PictureScript {
  static constexpr const char* name = "picture_fixtures.py";
};
using PictureDecodingTest = ScriptFixtureSuite<PictureScript>;

constexpr std::uint32_t k_side = 4096;
// The ull suffix makes the product 64 bits wide; it comes to 16,777,216 pixels.
constexpr std::uint64_t k_pixels = 4096ull * 4096;
// 67,108,864 bytes, the limit on the file's size; it is passed to DecodeFile alone, as Decode is
// given its bytes directly.
constexpr std::uint64_t k_bytes = 1ull << 26;

// What djpeg says first of the file, without its program name.
std::string DjpegMessage(const std::string& path) {
  std::string output;
  // Standard error is pointed at the captured output before standard output is discarded; the
  // other way round the message would be lost.
  TestSupport::RunCommand("djpeg " + TestSupport::ShellQuote(path) + " 2>&1 >/dev/null", &output);
  const std::string prefix = "djpeg: ";
  if (output.compare(0, prefix.size(), prefix) == 0) output.erase(0, prefix.size());
  return output.substr(0, output.find('\n'));
}

TEST_F(PictureDecodingTest, PicturesDecodeToPillowsPixelsFromMemoryAndFile) {
  ASSERT_GE(Manifest()["pictures"].size(), 11u);
  // Each entry is an array and is read by position: name, width, height.
  for (const Json::Value& entry : Manifest()["pictures"]) {
    const std::string name = entry[0].asString();
    SCOPED_TRACE(name);
    const std::string bytes = TestSupport::ReadFileBytes(Path(name));
    for (const auto& [layout, suffix] : {std::pair{Layout::Rgba, ".rgba"}, std::pair{Layout::Rgb, ".rgb"}}) {
      const std::string expected = TestSupport::ReadFileBytes(Path(name + suffix));
      const Picture fromMemory = PictureDecoding::Decode(bytes.data(), bytes.size(), layout, name, k_side, k_pixels);
      const Picture fromFile = PictureDecoding::DecodeFile(Path(name), layout, k_side, k_pixels, k_bytes);
      for (const Picture* picture : {&fromMemory, &fromFile}) {
        ASSERT_TRUE(picture->Ok()) << picture->error;
        EXPECT_EQ(picture->error, "");
        EXPECT_EQ(picture->width, entry[1].asUInt());
        EXPECT_EQ(picture->height, entry[2].asUInt());
        // The numeric value of Layout doubles as the number of channels, so renumbering the enum
        // would break this check.
        EXPECT_EQ(picture->channels, static_cast<int>(layout));
        EXPECT_TRUE(std::string(picture->pixels.begin(), picture->pixels.end()) == expected) << suffix;
      }
    }
  }
}

TEST_F(PictureDecodingTest, DamagedAndForeignFilesGiveOneLineWithTheReason) {
  const std::string missing = Path("absent.png");
  // Errors are compared whole, so a change of wording in the decoder has to be made here too. When
  // neither format is recognised or the file cannot be read, the line starts with plain "Picture"
  // instead of a format name.
  const struct {
    std::string file;
    Picture::Problem problem;
    std::string error;
  } cases[] = {
      {Path("cut.jpg"), Picture::Problem::Damaged,
       "JPEG picture " + Path("cut.jpg") + ": " + DjpegMessage(Path("cut.jpg"))},
      {Path("cut.png"), Picture::Problem::Damaged,
       "PNG picture " + Path("cut.png") + ": the picture ends before its data"},
      {Path("crc.png"), Picture::Problem::Damaged, "PNG picture " + Path("crc.png") + ": IDAT: CRC error"},
      {Path("text.txt"), Picture::Problem::NotAPicture,
       "Picture " + Path("text.txt") + ": it is not a PNG or JPEG picture"},
      {Path("forged.jpg"), Picture::Problem::TooLarge,
       "JPEG picture " + Path("forged.jpg") + ": it declares 8000 x 8000 pixels, more than its " +
           std::to_string(TestSupport::ReadFileBytes(Path("forged.jpg")).size()) + " bytes can hold"},
      {missing, Picture::Problem::NotAPicture,
       "Picture " + missing + ": it cannot be read (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The bounds are wide so that they do not cause the refusals: forged.jpg declares 8000 x 8000
    // = 64,000,000 pixels, well below 2^32, with sides below 65535. It is therefore refused for
    // having too few bytes for that many pixels.
    const Picture picture = PictureDecoding::DecodeFile(c.file, Layout::Rgba, 65535, 1ull << 32, k_bytes);
    EXPECT_FALSE(picture.Ok());
    EXPECT_EQ(picture.problem, c.problem);
    EXPECT_EQ(picture.error, c.error);
    EXPECT_EQ(picture.error.find('\n'), std::string::npos);
    EXPECT_TRUE(picture.pixels.empty());
    EXPECT_EQ(picture.channels, 0);
  }
  // Makes sure the expected line for cut.jpg held a real reason and not an empty one.
  EXPECT_NE(DjpegMessage(Path("cut.jpg")), "");
}

TEST_F(PictureDecodingTest, BoundsAndFormatsAreTheCallersFromTheHeader) {
  const std::string jpeg = TestSupport::ReadFileBytes(Path("rgb444.jpg"));
  const std::string png = TestSupport::ReadFileBytes(Path("rgb.png"));
  // 37 x 23 against a side of 36 and against 850 pixels.
  for (const std::string* bytes : {&jpeg, &png}) {
    // Each pair breaks one bound: 37 is over a side of 36 while 23 is not, and 37 x 23 = 851 is
    // one pixel over 850.
    for (const auto& [side, pixels] : {std::pair{36u, k_pixels}, std::pair{k_side, std::uint64_t{850}}}) {
      const Picture picture = PictureDecoding::Decode(bytes->data(), bytes->size(), Layout::Rgb, "p", side, pixels);
      EXPECT_EQ(picture.problem, Picture::Problem::TooLarge) << picture.error;
      // The size is filled in even though the picture is refused, so a caller can report it.
      EXPECT_EQ(picture.width, 37u);
      EXPECT_EQ(picture.height, 23u);
      EXPECT_NE(picture.error.find("p: it declares 37 x 23 pixels"), std::string::npos) << picture.error;
    }
  }
  // Formats are accepted unless switched off; the error then names just the ones still accepted.
  PictureDecoding::Accepted onlyPng;
  onlyPng.jpeg = false;
  const Picture refused =
      PictureDecoding::Decode(jpeg.data(), jpeg.size(), Layout::Rgb, "p", k_side, k_pixels, onlyPng);
  EXPECT_EQ(refused.problem, Picture::Problem::NotAPicture);
  EXPECT_EQ(refused.error, "Picture p: it is not a PNG picture");
  // A length of 0 has its own message, distinct from the one for an unknown format.
  const Picture empty = PictureDecoding::Decode("", 0, Layout::Rgb, "p", k_side, k_pixels);
  EXPECT_EQ(empty.error, "Picture p: it is empty");
  // One byte less than the file holds, the tightest limit that must refuse it.
  const Picture large = PictureDecoding::DecodeFile(Path("rgb.png"), Layout::Rgb, k_side, k_pixels, png.size() - 1);
  EXPECT_EQ(large.problem, Picture::Problem::TooLarge);
  EXPECT_EQ(large.error, "Picture " + Path("rgb.png") + ": it holds " + std::to_string(png.size()) +
                             " bytes, more than " + std::to_string(png.size() - 1));
}

}  // namespace
