// PVR version 3 files read into OpenGL textures, against fixtures that an
// independent script builds from ImageMagick's images and DDS blocks: every
// level and face read back from OpenGL, byte for byte; the formats chosen by
// the sRGB argument alone; the sampling state; and files that must upload
// nothing - wrong version, refused header values, truncation at any point,
// from a file on disk and from memory alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/messagebox.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftexture/vfpvrreader.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

using TestSupport::LogCapture;

// Chooses the expected OpenGL format and the way the data is read back: RGBA8 as plain pixels, BC1
// and BC3 as compressed blocks.
enum class Kind { RGBA8, BC1, BC3 };

// The name is the stem of the files on disk: "<name>.pvr" for the texture and
// "<name>.L<level>.F<face>.bin" for the expected bytes of one image. The level counts are full
// chains down to 1 x 1, halving and rounding down: 24 x 12 gives 24, 12, 6, 3 and 1 wide, so 5
// levels.
struct Fixture {
  const char* name;
  int width;
  int height;
  int levels;
  // 6 marks a cube map, 1 a plain 2D texture.
  int faces;
  Kind kind;
};

// What make_pvr_fixtures.py writes.
const Fixture k_fixtures[] = {
    {"rgba", 64, 32, 7, 1, Kind::RGBA8},    {"metadata", 8, 8, 4, 1, Kind::RGBA8}, {"bc1", 32, 16, 6, 1, Kind::BC1},
    {"bc3", 32, 16, 6, 1, Kind::BC3},       {"bc1_odd", 24, 12, 5, 1, Kind::BC1},  {"bc3_odd", 24, 12, 5, 1, Kind::BC3},
    {"cube", 16, 16, 5, 6, Kind::RGBA8},    {"wide", 256, 1, 9, 1, Kind::RGBA8},
};

// BC1 is expected in its form without alpha and BC3 with alpha. The srgb flag changes the colour
// encoding, not the block layout, so the same file bytes serve both formats.
GLint ExpectedInternalFormat(Kind kind, bool srgb) {
  switch (kind) {
    case Kind::RGBA8:
      return srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    case Kind::BC1:
      return srgb ? GL_COMPRESSED_SRGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    case Kind::BC3:
      return srgb ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
  }
  // The switch covers the three enumerators, so a valid kind does not get here.
  return 0;
}

class PvrReaderTest : public TestSupport::GlTest {
 protected:
  // googletest calls this once before the first test of the suite, so the script runs once and the
  // tests share its output. The exit status is only stored here; SetUp checks it, so that a failed
  // script fails each test with a clear message instead of many missing files.
  static void SetUpTestSuite() {
    s_dir = new TestSupport::TempDir();
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/make_pvr_fixtures.py") +
                                " " + TestSupport::ShellQuote(s_dir->Path().string());
    s_scriptStatus = TestSupport::RunCommand(command);
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  void SetUp() override {
    TestSupport::GlTest::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body, so no test reads fixtures that
    // were not written.
    ASSERT_EQ(s_scriptStatus, 0) << "make_pvr_fixtures.py failed";
    // Every assertion is answered "Continue" and remembered.
    m_savedHandler = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      // Keeping the text lets a test check both how many assertions fired and which condition each
      // one named.
      m_boxes.push_back(request.text);
      return Platform::k_answerCancel;
    });
  }
  void TearDown() override {
    // The installed handler captures this test object, so it must be replaced before the object is
    // destroyed.
    Platform::SetMessageBoxHandler(m_savedHandler);
    TestSupport::GlTest::TearDown();
  }

  static std::string FixtureBytes(const std::string& file) { return TestSupport::ReadFileBytes(*s_dir / file); }
  static std::string PathOf(const std::string& file) { return (*s_dir / file).string(); }

  // Reads through a real file on disk. The texture is returned whether or not the reader accepted
  // the file, so the caller has to inspect it.
  static VF::TexturePtr ReadNative(const std::string& path, bool srgb) {
    VF::FileHandle file(new VF::NativeFile(path, VF::IFile::FILE_READ), path);
    VF::TexturePtr texture = VF::Texture::Create();
    PVRReader::Read(*texture, file, srgb);
    return texture;
  }
  // The bytes are copied into a buffer of exactly their size, so that a read
  // past the end is a heap overflow that the sanitizer build reports.
  static VF::TexturePtr ReadMemory(const std::string& bytes, bool srgb) {
    VF::FileHandle file(new VF::MemoryFile(bytes.data(), bytes.size()), "memory.pvr");
    VF::TexturePtr texture = VF::Texture::Create();
    PVRReader::Read(*texture, file, srgb);
    return texture;
  }

  // Width of a level as OpenGL has it; 0 when nothing was uploaded there.
  static GLint LevelWidth(VF::Texture& texture, int level) {
    texture.Bind(0);
    GLint width = 0;
    // OpenGL answers level queries for a cube map on a face target, not on GL_TEXTURE_CUBE_MAP
    // itself, so the first face stands in for the whole cube here.
    glGetTexLevelParameteriv(texture.IsCubeMap() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_2D, level,
                             GL_TEXTURE_WIDTH, &width);
    texture.Unbind();
    return width;
  }

  // Returns one image as OpenGL holds it, in the same layout as the fixture's .bin file. The kind
  // must match what was uploaded, since it decides between reading pixels and reading blocks.
  static std::string ReadBack(VF::Texture& texture, Kind kind, int level, int face) {
    texture.Bind(0);
    // The six face targets are consecutive values, in the order +X, -X, +Y, -Y, +Z, -Z, so a face
    // index can be added to the first.
    const GLenum target = texture.IsCubeMap() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    // Rows come out without padding, which makes the size computed below exact.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::string bytes;
    if (kind == Kind::RGBA8) {
      GLint width = 0;
      GLint height = 0;
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &height);
      // Four bytes a pixel: level 3 of a 64 x 32 texture is 8 x 4, so 128 bytes.
      bytes.resize(static_cast<std::size_t>(width) * height * 4);
      glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    } else {
      GLint size = 0;
      // Block formats are sized by OpenGL itself. For 32 x 16 in BC1 that is 8 x 4 blocks of 8
      // bytes, 256 in all; BC3 has 16-byte blocks and needs 512. The blocks are fetched without
      // decoding, so the comparison is exact and not subject to a decoder's rounding.
      glGetTexLevelParameteriv(target, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
      bytes.resize(static_cast<std::size_t>(size));
      glGetCompressedTexImage(target, level, bytes.data());
    }
    texture.Unbind();
    return bytes;
  }

  static GLint Parameter(VF::Texture& texture, GLenum name) {
    texture.Bind(0);
    GLint value = 0;
    // Sampling parameters belong to the whole texture, so a cube map is queried on
    // GL_TEXTURE_CUBE_MAP here, unlike the level queries, which need a face.
    glGetTexParameteriv(texture.IsCubeMap() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, name, &value);
    texture.Unbind();
    return value;
  }

  // Looks at level 0 only, and for a cube map at its first face.
  static GLint InternalFormat(VF::Texture& texture) {
    texture.Bind(0);
    GLint value = 0;
    glGetTexLevelParameteriv(texture.IsCubeMap() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_2D, 0,
                             GL_TEXTURE_INTERNAL_FORMAT, &value);
    texture.Unbind();
    return value;
  }

  // Checks both sides: what OpenGL holds and what the texture object says about itself. A refused
  // file must not leave a size or level count behind that has no image to go with it.
  void ExpectNothingUploaded(VF::Texture& texture, const std::string& what) {
    EXPECT_EQ(LevelWidth(texture, 0), 0) << what;
    EXPECT_EQ(texture.GetWidth(), 0) << what;
    EXPECT_EQ(texture.GetHeight(), 0) << what;
    EXPECT_EQ(texture.GetMipLevels(), 0) << what;
    // Comes last, so that an error raised by the reader or by the query above is caught here and
    // does not leak into the next case.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
  }

  // Static because googletest builds a new fixture object for each test, while the directory has
  // to outlive them all.
  static TestSupport::TempDir* s_dir;
  static int s_scriptStatus;
  // Starts empty in each test, as the fixture object is new; loops inside one test have to clear
  // it themselves.
  std::vector<std::string> m_boxes;
  Platform::MessageBoxHandler m_savedHandler;
};

TestSupport::TempDir* PvrReaderTest::s_dir = nullptr;
// Stays non-zero until the script has run, so SetUp cannot mistake "not run" for success.
int PvrReaderTest::s_scriptStatus = -1;

TEST_F(PvrReaderTest, EveryLevelAndFaceReadsBackAsTheFixtureHasIt) {
  for (const Fixture& fixture : k_fixtures) {
    const std::string pvr = std::string(fixture.name) + ".pvr";
    for (const bool fromMemory : {false, true}) {
      SCOPED_TRACE(std::string(fixture.name) + (fromMemory ? " from memory" : " from a file"));
      VF::TexturePtr texture = fromMemory ? ReadMemory(FixtureBytes(pvr), false) : ReadNative(PathOf(pvr), false);
      EXPECT_EQ(texture->GetWidth(), fixture.width);
      EXPECT_EQ(texture->GetHeight(), fixture.height);
      EXPECT_EQ(texture->GetMipLevels(), fixture.levels);
      EXPECT_EQ(texture->IsCubeMap(), fixture.faces == 6);
      // In a version 3 header the upper half of the pixel format is non-zero for uncompressed
      // channel layouts and zero for the numbered compressed formats.
      EXPECT_EQ(texture->GetPixelFormatHigh() != 0, fixture.kind == Kind::RGBA8);
      if (fixture.kind == Kind::BC1) {
        EXPECT_EQ(texture->GetPixelFormat(), 7u);
      } else if (fixture.kind == Kind::BC3) {
        EXPECT_EQ(texture->GetPixelFormat(), 11u);
      }
      EXPECT_EQ(InternalFormat(*texture), ExpectedInternalFormat(fixture.kind, false));
      for (int level = 0; level < fixture.levels; ++level) {
        for (int face = 0; face < fixture.faces; ++face) {
          const std::string expected = FixtureBytes(std::string(fixture.name) + ".L" + std::to_string(level) + ".F" +
                                                    std::to_string(face) + ".bin");
          // Compared inside EXPECT_TRUE, so a mismatch prints the level and face rather than the
          // raw image bytes.
          EXPECT_TRUE(ReadBack(*texture, fixture.kind, level, face) == expected)
              << "level " << level << " face " << face << " differs";
        }
      }
      // Only the file's levels exist.
      EXPECT_EQ(LevelWidth(*texture, fixture.levels), 0);
    }
  }
}

TEST_F(PvrReaderTest, OnlyTheSrgbArgumentChoosesSrgbFormats) {
  for (const Fixture& fixture : k_fixtures) {
    std::string bytes = FixtureBytes(std::string(fixture.name) + ".pvr");
    for (const std::uint32_t colourSpace : {0u, 1u}) {
      // Offset 16 is the header's colour space field. Both values are tried with both arguments,
      // giving four reads per fixture; the OpenGL format must follow the argument, while the
      // texture still reports the field as the file has it.
      std::memcpy(bytes.data() + 16, &colourSpace, 4);
      for (const bool srgb : {false, true}) {
        SCOPED_TRACE(std::string(fixture.name) + " colour space " + std::to_string(colourSpace) +
                     (srgb ? " srgb" : " linear"));
        VF::TexturePtr texture = ReadMemory(bytes, srgb);
        EXPECT_EQ(InternalFormat(*texture), ExpectedInternalFormat(fixture.kind, srgb));
        EXPECT_EQ(texture->GetColourSpace(), colourSpace);
      }
    }
  }
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(PvrReaderTest, SamplingStateFollowsTheLevelsAndTheKind) {
  VF::TexturePtr mipmapped = ReadNative(PathOf("rgba.pvr"), false);
  EXPECT_EQ(Parameter(*mipmapped, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(Parameter(*mipmapped, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  // The last level's index, not the count: seven levels are numbered 0 to 6.
  EXPECT_EQ(Parameter(*mipmapped, GL_TEXTURE_MAX_LEVEL), 6);

  VF::TexturePtr cube = ReadNative(PathOf("cube.pvr"), false);
  EXPECT_TRUE(cube->IsCubeMap());
  cube->Bind(0);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
  // Shows that Bind uses the cube map target, not GL_TEXTURE_2D.
  EXPECT_EQ(static_cast<GLuint>(bound), cube->GetName());
  cube->Unbind();
  // The cube fixture has five levels, yet its minification filter is expected to ignore them,
  // unlike the 2D texture above.
  EXPECT_EQ(Parameter(*cube, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(Parameter(*cube, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(Parameter(*cube, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(Parameter(*cube, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(Parameter(*cube, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);

  // Reading leaves unit 0 without the texture.
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
}

// "tall" is not in k_fixtures because its expected level count follows this special rule and not
// its size.
TEST_F(PvrReaderTest, WidthOneTexturesKeepOnlyTheirFirstLevel) {
  VF::TexturePtr tall = ReadNative(PathOf("tall.pvr"), false);
  EXPECT_EQ(tall->GetMipLevels(), 1);
  EXPECT_EQ(LevelWidth(*tall, 0), 1);
  EXPECT_EQ(LevelWidth(*tall, 1), 0);
  EXPECT_TRUE(ReadBack(*tall, Kind::RGBA8, 0, 0) == FixtureBytes("tall.L0.F0.bin"));
  // With a single level left, a filter that needs mipmaps must not be chosen.
  EXPECT_EQ(Parameter(*tall, GL_TEXTURE_MIN_FILTER), GL_LINEAR);

  // Height one is no reason to drop levels.
  VF::TexturePtr wide = ReadNative(PathOf("wide.pvr"), false);
  EXPECT_EQ(wide->GetMipLevels(), 9);
  // Halves from 256 at level 0 down to 1 at level 8.
  for (int level = 0; level < 9; ++level) EXPECT_EQ(LevelWidth(*wide, level), 256 >> level);
}

TEST_F(PvrReaderTest, WrongVersionWarnsAndUploadsNothing) {
  LogCapture log;
  VF::TexturePtr texture = ReadNative(PathOf("wrong_version.pvr"), false);
  // A wrong version is a warning in the log, not an error and not an assertion, as the empty
  // m_boxes below confirms.
  EXPECT_TRUE(log.Has("W: Error reading texture\n\nFile:")) << log.Text();
  ExpectNothingUploaded(*texture, "wrong version");
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(PvrReaderTest, InvalidHandleIsIgnored) {
  LogCapture log;
  VF::FileHandle empty;
  VF::TexturePtr texture = VF::Texture::Create();
  PVRReader::Read(*texture, empty, false);
  EXPECT_EQ(texture->GetWidth(), 0);
  // Unlike a wrong version, a handle without a file must not log anything at all.
  EXPECT_TRUE(log.Text().empty()) << log.Text();
}

// Header values outside the accepted set, patched into a valid file. The
// asserted ones name their condition; the others are refused with an error.
TEST_F(PvrReaderTest, HeaderOutsideTheAcceptedValuesUploadsNothing) {
  struct Case {
    std::size_t offset;
    std::uint32_t value;
    const char* condition;  // null: refused without an assertion
  };
  // Each case overwrites one 32-bit header field of the valid 64 x 32 file. A value can pass its
  // own check and fail a later one: 6 faces is an accepted count, but the image is not square, so
  // it is refused without an assertion.
  const Case cases[] = {
      {4, 1, "flags == 0 || flags == 2"},
      {16, 2, "header.colourSpace == 1 || header.colourSpace == 0"},
      {20, 1, "channelType == 0"},
      {32, 2, "depth == 1"},
      {36, 2, "numSurfaces == 1"},
      {40, 2, "numFaces == 1 || numFaces == 6"},
      {8, 5, "false"},                   // compressed format other than BC1 and BC3
      {28, 0, nullptr},                  // width 0
      {24, 0, nullptr},                  // height 0
      {44, 0, nullptr},                  // no levels
      {44, 8, nullptr},                  // more levels than a 64 x 32 chain has
      {28, 0x40000000u, nullptr},        // wider than OpenGL allows
      {40, 6, nullptr},                  // a cube map of non-square faces
      {48, 0xFFFFFFF0u, nullptr},        // metadata past the end
  };
  const std::string valid = FixtureBytes("rgba.pvr");
  for (const Case& test : cases) {
    // A new copy for each case, so that patches do not add up.
    std::string bytes = valid;
    // An uncompressed file has a non-zero upper half, so the lower half alone would not make it a
    // compressed format; both halves have to change.
    if (test.offset == 8) std::memset(bytes.data() + 12, 0, 4);  // the upper half says "compressed"
    std::memcpy(bytes.data() + test.offset, &test.value, 4);
    const std::string what = "offset " + std::to_string(test.offset) + " value " + std::to_string(test.value);
    for (const bool fromMemory : {false, true}) {
      // Without this, boxes from the previous pass would spoil the count of one below.
      m_boxes.clear();
      LogCapture log;
      VF::TexturePtr texture;
      if (fromMemory) {
        texture = ReadMemory(bytes, false);
      } else {
        TestSupport::WriteFileBytes(*s_dir / "patched.pvr", bytes);
        texture = ReadNative(PathOf("patched.pvr"), false);
      }
      ExpectNothingUploaded(*texture, what);
      if (test.condition != nullptr) {
        // Fatal on purpose, since the next check indexes the first box.
        ASSERT_EQ(m_boxes.size(), 1u) << what;
        EXPECT_NE(m_boxes[0].find(std::string(test.condition) + " - is false"), std::string::npos)
            << what << ": " << m_boxes[0];
      } else {
        EXPECT_TRUE(m_boxes.empty()) << what;
        // Exactly one error line, so a refusal may neither pass silently nor be reported twice.
        EXPECT_EQ(log.Count("E: "), 1u) << what << ": " << log.Text();
      }
    }
  }
}

TEST_F(PvrReaderTest, PremultipliedFlagIsAccepted) {
  std::string bytes = FixtureBytes("rgba.pvr");
  const std::uint32_t premultiplied = 2;
  std::memcpy(bytes.data() + 4, &premultiplied, 4);
  VF::TexturePtr texture = ReadMemory(bytes, false);
  // The flag must not change the pixels: they come back as the fixture has them.
  EXPECT_TRUE(ReadBack(*texture, Kind::RGBA8, 0, 0) == FixtureBytes("rgba.L0.F0.bin"));
  EXPECT_TRUE(m_boxes.empty());
}

// Every fixture cut short: each byte of the header and the metadata, then
// cuts spread over the data and the last byte. Nothing may be uploaded and
// nothing read past the cut.
TEST_F(PvrReaderTest, TruncatedFilesFailCleanlyFromFilesAndMemory) {
  for (const Fixture& fixture : k_fixtures) {
    const std::string whole = FixtureBytes(std::string(fixture.name) + ".pvr");
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut < 80 && cut < whole.size(); ++cut) cuts.push_back(cut);
    constexpr std::size_t k_spreadCuts = 24;
    // The file must be longer than 80 bytes, or the unsigned subtraction would wrap. A file of
    // 10080 bytes would be cut at 480, 880 and so on in steps of 400 up to 9680.
    for (std::size_t i = 1; i <= k_spreadCuts; ++i) cuts.push_back(80 + (whole.size() - 80) * i / (k_spreadCuts + 1));
    cuts.push_back(whole.size() - 1);
    for (const std::size_t cut : cuts) {
      // The first cut is 0, so an empty file is among the cases.
      const std::string bytes = whole.substr(0, cut);
      const std::string what = std::string(fixture.name) + " cut at " + std::to_string(cut);
      for (const bool fromMemory : {false, true}) {
        LogCapture log;
        VF::TexturePtr texture;
        if (fromMemory) {
          texture = ReadMemory(bytes, false);
        } else {
          TestSupport::WriteFileBytes(*s_dir / "cut.pvr", bytes);
          texture = ReadNative(PathOf("cut.pvr"), false);
        }
        ExpectNothingUploaded(*texture, what);
        EXPECT_EQ(log.Count("E: "), 1u) << what << ": " << log.Text();
        EXPECT_TRUE(log.Has("truncated")) << what << ": " << log.Text();
      }
    }
  }
  // The boxes are not cleared in the loop, so this covers every cut of every fixture: a short file
  // is an error in the log, not a failed assertion.
  EXPECT_TRUE(m_boxes.empty());
}

}  // namespace
