// The main menu's thumbnails from the library's text to the item's texture:
// pictures written by PIL, carried in Base64 by Python's base64 module,
// decoded and uploaded, then read back from the GPU against PIL's own
// decode; bad texts and pictures refused with their reasons, forged sizes
// refused before anything is decoded, cut and bit-flipped pictures decoded
// or refused but never crashing (AddressSanitizer), and presentation
// rasters uploaded as sRGB.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "menustates/menuthumbnails.h"
#include "misc/base64.h"
#include "support/childprocess.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"

namespace {

using namespace MenuThumbnails;

// PIL's pictures of scripts/thumbnail_fixtures.py, written once per test
// program into a temp folder.
class Fixtures {
 public:
  static const Fixtures& Get() {
    static Fixtures fixtures;
    return fixtures;
  }
  std::filesystem::path operator/(const std::string& name) const { return m_dir / name; }
  std::string Bytes(const std::string& name) const { return TestSupport::ReadFileBytes(m_dir / name); }
  bool ok = false;

 private:
  Fixtures() {
    const std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_TEST_SCRIPTS_DIR +
                                "/thumbnail_fixtures.py " + TestSupport::ShellQuote(m_dir.Path().string());
    ok = TestSupport::RunCommand(command) == 0;
  }
  TestSupport::TempDir m_dir;
};

GLint TexParameter(GLuint name, GLenum parameter) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

GLint InternalFormat(GLuint name) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

// The JPEG with its first Huffman table's sixteen code counts set to 255:
// 4,080 codes declared where the decoder has room for 256.
std::string WithOversizedHuffmanTable(std::string jpeg) {
  for (std::size_t at = 2; at + 4 < jpeg.size();) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length = (std::size_t{static_cast<unsigned char>(jpeg[at + 2])} << 8) |
                               static_cast<unsigned char>(jpeg[at + 3]);
    if (marker == 0xC4) {
      for (std::size_t i = 0; i < 16; ++i) jpeg[at + 5 + i] = static_cast<char>(0xFF);
      return jpeg;
    }
    at += 2 + length;
  }
  return std::string();
}

// Two thirds of the picture: its headers whole, its coded data cut.
std::string Cut(const std::string& picture) { return picture.substr(0, picture.size() * 2 / 3); }

// --- The Base64 text --------------------------------------------------------

TEST(MenuThumbnailTextTest, StandardBase64DecodesToItsBytes) {
  // RFC 4648's test vectors, padded and with the padding left off.
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {{"Zg==", "f"},     {"Zm8=", "fo"},     {"Zm9v", "foo"},       {"Zm9vYg==", "foob"},
               {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}, {"Zm9vYg", "foob"}, {"Zm9vYmE", "fooba"},
               {"+/+/", "\xfb\xff\xbf"}};
  for (const auto& c : cases) {
    const ImageFile file = DecodeThumbnailText(c.text);
    EXPECT_TRUE(file.Ok()) << c.text << ": " << file.problem;
    EXPECT_EQ(file.bytes, c.bytes) << c.text;
  }
}

TEST(MenuThumbnailTextTest, TextThatIsNotBase64IsRefusedWithItsReason) {
  // The landed decoder stops quietly at the first stray byte: each of these
  // would give a shortened file that still might look like a picture.
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"", "the text is empty"},
      {"Zm9v YmFy", "not Base64 (byte 32 at offset 4)"},
      {"Zm9v\nYmFy", "not Base64 (byte 10 at offset 4)"},
      {"Zm9vYmFy!", "not Base64 ('!' at offset 8)"},
      {"Zm9v-_8=", "not Base64 ('-' at offset 4)"},  // the URL alphabet
      {"Zm=9v", "not Base64 ('=' at offset 2)"},
      {"Zm9v\xc3\xa9", "not Base64 (byte 195 at offset 4)"},
      {"Zm9vY", "it ends inside a byte"},
      {"Zm8==", "misplaced \"=\" padding"},
      {"Zg=", "misplaced \"=\" padding"},
      {"==", "misplaced \"=\" padding"},
      {"====", "not Base64 ('=' at offset 0)"},
  };
  for (const auto& c : cases) {
    const ImageFile file = DecodeThumbnailText(c.text);
    EXPECT_FALSE(file.Ok()) << c.text;
    EXPECT_NE(file.problem.find(c.reason), std::string::npos) << c.text << " -> " << file.problem;
    EXPECT_TRUE(file.bytes.empty()) << c.text;
  }
}

// --- Decoding and upload ----------------------------------------------------

class MenuThumbnailUploadTest : public TestSupport::GlTest {};

TEST_F(MenuThumbnailUploadTest, PilPicturesReachTheTextureAsPilDecodesThem) {
  const Fixtures& fixtures = Fixtures::Get();
  ASSERT_TRUE(fixtures.ok);
  // PIL's decode exactly: PNG is lossless, and PIL decodes JPEG with
  // libjpeg-turbo as the engine does (the same inverse transforms and chroma
  // upsampling), at full and half chroma resolution and progressive.
  const struct {
    const char* name;
  } cases[] = {{"rgba.png"},     {"rgb.png"},    {"grey.png"},      {"palette.png"},     {"one.png"},
               {"wide4096.png"}, {"rgb444.jpg"}, {"rgb420.jpg"},    {"progressive.jpg"}, {"grey.jpg"},
               {"rgb16.png"},    {"grey16.png"}, {"greyalpha.png"}, {"cmyk.jpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int width = 0, height = 0;
    std::istringstream(fixtures.Bytes(std::string(c.name) + ".size")) >> width >> height;
    const std::string expected = fixtures.Bytes(std::string(c.name) + ".rgba");

    const ImageFile file = DecodeThumbnailText(fixtures.Bytes(std::string(c.name) + ".b64"));
    ASSERT_TRUE(file.Ok()) << file.problem;
    ASSERT_EQ(file.bytes, fixtures.Bytes(c.name));
    ThumbnailPixels pixels = DecodeThumbnailImage(file.bytes);
    ASSERT_TRUE(pixels.Ok()) << pixels.problem;
    ASSERT_EQ(pixels.width, width);
    ASSERT_EQ(pixels.height, height);

    // What the context had bound and set stays so.
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    const VF::TexturePtr texture = UploadThumbnail(pixels);
    ASSERT_TRUE(texture);
    GLint bound = 0, alignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(bound, static_cast<GLint>(other));
    EXPECT_EQ(alignment, 8);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &other);
    pixels = ThumbnailPixels();  // the caller releases the pixels

    EXPECT_EQ(texture->GetWidth(), width);
    EXPECT_EQ(texture->GetHeight(), height);
    EXPECT_EQ(InternalFormat(texture->GetName()), GL_SRGB8_ALPHA8);
    EXPECT_EQ(TexParameter(texture->GetName(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(texture->GetName(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);

    // Stored texels come back without sRGB decoding: the file's values.
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*texture);
    ASSERT_EQ(texels.width, width);
    ASSERT_EQ(texels.height, height);
    ASSERT_EQ(texels.rgba.size(), expected.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
      differing += texels.rgba[i] != static_cast<unsigned char>(expected[i]) ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << expected.size() << " samples";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(MenuThumbnailUploadTest, RefusedPixelsGiveNoTexture) {
  ThumbnailPixels refused;
  refused.problem = "the picture is empty";
  EXPECT_FALSE(UploadThumbnail(refused));
  ThumbnailPixels short_;
  short_.width = 4;
  short_.height = 4;
  short_.rgba.resize(4 * 4 * 4 - 1);
  EXPECT_FALSE(UploadThumbnail(short_));
}

TEST(MenuThumbnailImageTest, BadPicturesAreRefusedWithTheirReasons) {
  const Fixtures& fixtures = Fixtures::Get();
  ASSERT_TRUE(fixtures.ok);
  const std::string png = fixtures.Bytes("rgba.png");
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"empty", "", "the picture is empty"},
      {"text", "hello, this is not a picture", "it is not a PNG or JPEG picture ("},
      {"noise", TestSupport::PseudoRandomBytes(4000, 7), "it is not a PNG or JPEG picture ("},
      {"PNG signature only", png.substr(0, 8), "it is not a PNG or JPEG picture ("},
      {"PNG without its data", png.substr(0, 33), "the picture does not decode ("},
      {"100000 x 100000 PNG", fixtures.Bytes("huge.png"), "declares 100000 x 100000 pixels, outside 1 to 4096 a side"},
      {"65000 x 65000 JPEG", fixtures.Bytes("huge.jpg"), "declares 65000 x 65000 pixels, outside 1 to 4096 a side"},
      {"8000 x 8000 JPEG", fixtures.Bytes("big8000.jpg"), "declares 8000 x 8000 pixels, outside 1 to 4096 a side"},
      {"4097 x 1 PNG", fixtures.Bytes("wide4097.png"), "declares 4097 x 1 pixels, outside 1 to 4096 a side"},
      // libjpeg's own reason.
      {"JPEG with 4,080 Huffman codes", WithOversizedHuffmanTable(fixtures.Bytes("rgb444.jpg")),
       "the picture does not decode (Bogus Huffman table definition)"},
      {"progressive JPEG with 4,080 Huffman codes", WithOversizedHuffmanTable(fixtures.Bytes("progressive.jpg")),
       "the picture does not decode (Bogus Huffman table definition)"},
      {"JPEG cut in its scan", Cut(fixtures.Bytes("rgb444.jpg")),
       "the picture does not decode (Premature end of JPEG file)"},
      {"PNG cut in its data", Cut(png), "the picture does not decode ("},
  };
  for (const auto& c : cases) {
    const ThumbnailPixels pixels = DecodeThumbnailImage(c.bytes);
    EXPECT_FALSE(pixels.Ok()) << c.what;
    EXPECT_NE(pixels.problem.find(c.reason), std::string::npos) << c.what << " -> " << pixels.problem;
    EXPECT_TRUE(pixels.rgba.empty()) << c.what;
    EXPECT_EQ(pixels.width, 0) << c.what;
  }
}

// A forged size is refused from the header: a decoder left to it would fill
// 8000 x 8000 pixels (256 MB) from 21 KB of JPEG. The peak resident size of
// a child that tries stays within a few MiB of one that does nothing.
TEST(MenuThumbnailImageTest, ForgedSizesAreRefusedBeforeAnythingIsDecoded) {
  const Fixtures& fixtures = Fixtures::Get();
  ASSERT_TRUE(fixtures.ok);
  const TestSupport::ForkRun idle = TestSupport::RunForked([] { return 0; }, 60);
  ASSERT_TRUE(idle.exited) << idle.Describe();
  for (const char* name : {"big8000.jpg", "huge.jpg", "huge.png"}) {
    const std::string bytes = fixtures.Bytes(name);
    const TestSupport::ForkRun run = TestSupport::RunForked(
        [&] { return DecodeThumbnailImage(bytes).Ok() ? 1 : 0; }, 60);
    ASSERT_TRUE(run.exited) << name << ": " << run.Describe();
    EXPECT_EQ(run.code, 0) << name;
    EXPECT_LT(run.maxResidentKiB - idle.maxResidentKiB, 16 * 1024) << name;
  }
}

// Cut and bit-flipped pictures: each is decoded (within the bounds, with
// all its pixels) or refused with a reason, and none crashes the decoder.
// Every kind runs in its own child with a time bound.
TEST(MenuThumbnailImageTest, CutAndFlippedPicturesAreDecodedOrRefused) {
  const Fixtures& fixtures = Fixtures::Get();
  ASSERT_TRUE(fixtures.ok);
  constexpr int k_cases = 500;  // per kind: 1,000 a fixture
  for (const char* name : {"rgba.png", "rgb444.jpg", "rgb420.jpg", "progressive.jpg"}) {
    const std::string original = fixtures.Bytes(name);
    auto check = [](const std::string& bytes) {
      const ThumbnailPixels pixels = DecodeThumbnailImage(bytes);
      if (pixels.Ok())
        return pixels.width >= 1 && pixels.height >= 1 && pixels.width <= k_maxSide && pixels.height <= k_maxSide &&
               pixels.rgba.size() == static_cast<std::size_t>(pixels.width) * pixels.height * 4;
      return !pixels.problem.empty() && pixels.rgba.empty();
    };
    const TestSupport::ForkRun cuts = TestSupport::RunForked(
        [&] {
          for (int i = 0; i < k_cases; ++i) {
            const std::size_t length = original.size() * static_cast<std::size_t>(i) / k_cases;
            if (!check(original.substr(0, length))) return 2;
          }
          return 0;
        },
        240);
    EXPECT_TRUE(cuts.exited && cuts.code == 0) << name << " cut: " << cuts.Describe();
    const TestSupport::ForkRun flips = TestSupport::RunForked(
        [&] {
          std::uint64_t state = 0x9E3779B97F4A7C15ull;
          for (int i = 0; i < k_cases; ++i) {
            std::string bytes = original;
            // One to four flipped bits at pseudo-random places (xorshift).
            for (int n = 0; n <= i % 4; ++n) {
              state ^= state << 13;
              state ^= state >> 7;
              state ^= state << 17;
              const std::size_t bit = state % (bytes.size() * 8);
              bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
            }
            if (!check(bytes)) return 2;
          }
          return 0;
        },
        240);
    EXPECT_TRUE(flips.exited && flips.code == 0) << name << " flipped: " << flips.Describe();
  }
}

// --- Presentation rasters ---------------------------------------------------

TEST_F(MenuThumbnailUploadTest, PresentationRastersUploadAsSrgbWithNearestFilteringAndClampedEdges) {
  // Widths 1, 5 and 8 give rows of 3, 15 and 24 bytes: padded and unpadded.
  for (const glm::ivec3 size : {glm::ivec3(1, 3, 1), glm::ivec3(5, 3, 1), glm::ivec3(8, 2, 1)}) {
    SCOPED_TRACE(size.x);
    Raster raster = Raster::ConstructEmpty(Raster::RGB8, size);
    for (int y = 0; y < size.y; ++y) {
      std::uint8_t* row = raster.GetScanLinePtr(y, 0);
      for (int i = 0; i < size.x * 3; ++i) row[i] = static_cast<std::uint8_t>(17 * y + 5 * i + 3);
    }
    // A raster's row 0 is its picture's bottom; the texture's first row is
    // the top, drawn at the top of the item.
    std::vector<std::uint8_t> expected;
    for (int y = size.y - 1; y >= 0; --y)
      for (int i = 0; i < size.x * 3; ++i) expected.push_back(static_cast<std::uint8_t>(17 * y + 5 * i + 3));
    std::string problem = "left over";
    const VF::TexturePtr texture = UploadPresentationThumbnail(raster, &problem);
    ASSERT_TRUE(texture) << problem;
    EXPECT_TRUE(problem.empty());
    EXPECT_EQ(InternalFormat(texture->GetName()), GL_SRGB8);
    for (const GLenum parameter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
      EXPECT_EQ(TexParameter(texture->GetName(), parameter), GL_NEAREST);
    for (const GLenum parameter : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
      EXPECT_EQ(TexParameter(texture->GetName(), parameter), GL_CLAMP_TO_EDGE);
    std::vector<std::uint8_t> texels(expected.size());
    glBindTexture(GL_TEXTURE_2D, texture->GetName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texels, expected);  // the raster's top row at t = 0
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(MenuThumbnailUploadTest, PresentationRastersOtherThanFlatEightBitRgbAreRefused) {
  const struct {
    const char* what;
    Raster raster;
    std::string reason;
  } cases[] = {
      {"RGBA8", Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(4, 4, 1)), "not 8-bit RGB (data type 9)"},
      {"R8", Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 4, 1)), "not 8-bit RGB (data type 0)"},
      {"RGB16", Raster::ConstructEmpty(Raster::RGB16, glm::ivec3(4, 4, 1)), "not 8-bit RGB (data type 7)"},
      {"RGBF", Raster::ConstructEmpty(Raster::RGBF, glm::ivec3(4, 4, 1)), "not 8-bit RGB (data type 14)"},
      {"a stack", Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(4, 4, 2)), "is 4 x 4 x 2, not one picture"},
      {"empty", Raster(), ""},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(UploadPresentationThumbnail(c.raster, &problem)) << c.what;
    EXPECT_FALSE(problem.empty()) << c.what;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << " -> " << problem;
  }
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
}

}  // namespace
