// Brick textures on a real context: every raster type read back equal to
// numpy, formats and swizzles, the caller's unpack alignment, placeholders
// and shared texture names, filtering by "interpolateVoxels".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// One expected outcome per raster type: the internal format OpenGL must report, then the format
// and type pair used to read the texels back. The pair has to suit the internal format, because
// integer textures can only be read through the _INTEGER formats.
struct TableRow {
  Raster::DataType type;
  GLint internalFormat;
  GLenum readFormat;
  GLenum readType;
  // In the order red, green, blue, alpha as a shader sees them. A one-channel row repeats its
  // value in the three colours and reads 0 in alpha, so {R, R, R, Z} shows grey, while {R, G, Z,
  // Z} leaves blue at 0.
  GLint swizzle[4];
};

// Z is not a channel but the constant zero source, so a component mapped to it reads 0 whatever
// the texel holds.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, Z = GL_ZERO;

// The upload table; the 32-bit integer types take unsigned integer formats.
const TableRow k_table[] = {
    {Raster::R8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, Z}},
    {Raster::R16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, {R, R, R, Z}},
    {Raster::R32, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, {R, R, R, Z}},
    {Raster::RG8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, G, Z, Z}},
    {Raster::RG16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, Z, Z}},
    {Raster::RG32, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, Z, Z}},
    {Raster::RGB8, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, {R, G, B, Z}},
    {Raster::RGB16, GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, {R, G, B, Z}},
    {Raster::RGB32, GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, {R, G, B, Z}},
    {Raster::RGBA8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {R, G, B, A}},
    {Raster::RGBA16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {R, G, B, A}},
    {Raster::RGBA32, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, {R, G, B, A}},
    {Raster::RF, GL_R32F, GL_RED, GL_FLOAT, {R, R, R, Z}},
    {Raster::RGF, GL_RG32F, GL_RG, GL_FLOAT, {R, G, Z, Z}},
    {Raster::RGBF, GL_RGB32F, GL_RGB, GL_FLOAT, {R, G, B, Z}},
    {Raster::RGBAF, GL_RGBA32F, GL_RGBA, GL_FLOAT, {R, G, B, A}},
    {Raster::RHF, GL_R16F, GL_RED, GL_HALF_FLOAT, {R, R, R, Z}},
    {Raster::RGHF, GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, Z, Z}},
    {Raster::RGBHF, GL_RGB16F, GL_RGB, GL_HALF_FLOAT, {R, G, B, Z}},
    {Raster::RGBAHF, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {R, G, B, A}},
};

// The default stands for GL_RGBA and GL_RGBA_INTEGER. A new table row with another narrower format
// needs its own case, or ReadBack sizes its buffer for four channels.
int Channels(GLenum format) {
  switch (format) {
    case GL_RED: case GL_RED_INTEGER: return 1;
    case GL_RG: return 2;
    case GL_RGB: case GL_RGB_INTEGER: return 3;
    default: return 4;
  }
}

// The default stands for GL_UNSIGNED_INT and GL_FLOAT, both four bytes wide.
int ComponentBytes(GLenum type) {
  switch (type) {
    case GL_UNSIGNED_BYTE: return 1;
    case GL_UNSIGNED_SHORT: case GL_HALF_FLOAT: return 2;
    default: return 4;
  }
}

// Asks by texture name instead of through a binding, so the tests that check the active unit and
// its 3-D binding are not disturbed by the query. A query that fails leaves the 0 it started with.
GLint LevelParameter(GLuint name, GLenum parameter) {
  GLint value = 0;
  glGetTextureLevelParameteriv(name, 0, parameter, &value);
  return value;
}

GLint TextureParameter(GLuint name, GLenum parameter) {
  GLint value = 0;
  glGetTextureParameteriv(name, parameter, &value);
  return value;
}

GLint UnpackAlignment() {
  GLint value = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
  return value;
}

// Gives level 0 without gaps between rows, so callers can index it as (z * height + y) * width. A
// red byte texture of 15 x 3 x 2 gives 90 bytes.
std::vector<std::uint8_t> ReadBack(GLuint name, GLenum format, GLenum type, glm::ivec3 size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.x * size.y * size.z * Channels(format) *
                                                           ComponentBytes(type)));
  // At OpenGL's default of 4 a row of 15 bytes would be written as 16, which neither fits the
  // buffer sized above nor matches the offsets callers compute.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureImage(name, 0, format, type, static_cast<GLsizei>(bytes.size()), bytes.data());
  // Goes back to OpenGL's default, not to whatever value was set before the call.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return bytes;
}

// Only the pointer is handed on with the type and size, so the bytes must already cover the whole
// raster in its own row layout.
Raster RasterFromBytes(Raster::DataType type, glm::ivec3 size, const std::string& bytes) {
  // The array deleter is needed because a shared_ptr to a single element type would otherwise
  // release the array with plain delete.
  std::shared_ptr<std::uint8_t> buffer(new std::uint8_t[bytes.size()], std::default_delete<std::uint8_t[]>());
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  return Raster::ConstructFromData(type, size, buffer);
}

class BrickTextureTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    // The setting lives in the shared configuration and one test switches it off, so each test
    // starts again from interpolation on.
    ConfigManager::m_variables.SetBool("interpolateVoxels", true);
  }
  void TearDown() override {
    // Several tests leave other alignments behind. The default is restored before the base class
    // tears down.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    TestSupport::GlTest::TearDown();
  }
};

// The script writes one raw file per type and the list of cases. The loop uploads each raster,
// reads it back from OpenGL and stores the result beside it, and a second run of the script
// compares the two sets.
TEST_F(BrickTextureTest, EveryRasterTypeReadsBackAsNumpyWroteIt) {
  TestSupport::TempDir folder;
  const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/brick_upload_oracle.py";
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " write " +
                                    TestSupport::ShellQuote(folder.Path().string())),
            0);
  std::ifstream cases(folder / "cases.txt");
  int typeId = 0;
  glm::ivec3 size;
  int count = 0;
  // Extraction fails at the end of the list, and also at once if the list could not be opened. The
  // count after the loop tells these apart.
  while (cases >> typeId >> size.x >> size.y >> size.z) {
    SCOPED_TRACE("raster type " + std::to_string(typeId));
    // The type's number is the index, so the table must stay in the order of the enumeration: type
    // 12 has to be RF, the thirteenth row. The assertion that follows catches a row out of place.
    const TableRow& row = k_table[typeId];
    ASSERT_EQ(row.type, typeId);
    const std::string bytes = TestSupport::ReadFileBytes(folder / (std::to_string(typeId) + ".raw"));
    const Raster raster = RasterFromBytes(row.type, size, bytes);
    ASSERT_TRUE(raster.Valid());

    BrickTexture brick;
    brick.CreatePlaceholder();
    brick.Upload(raster);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(brick.GetSize(), size);
    EXPECT_TRUE(brick.HasData());
    const GLuint name = brick.GetTextureID();
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_INTERNAL_FORMAT), row.internalFormat);
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_DEPTH), size.z);
    GLint swizzle[4] = {};
    glGetTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(swizzle[i], row.swizzle[i]) << "component " << i;
    const std::vector<std::uint8_t> read = ReadBack(name, row.readFormat, row.readType, size);
    // Written under the type's number with another extension, which lets the checking run pair it
    // with the raw file.
    TestSupport::WriteFileBytes(folder / (std::to_string(typeId) + ".read"), std::string(read.begin(), read.end()));
    ++count;
  }
  // One case for each of the table's 20 rows. A short or missing list would otherwise pass with
  // fewer comparisons, or none.
  EXPECT_EQ(count, 20);
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " check " +
                                        TestSupport::ShellQuote(folder.Path().string()),
                                    &output),
            0)
      << output;
}

// OpenGL treats an integer texture with linear filtering as incomplete. The fixture has
// interpolation on, so nearest filtering here can only come from the raster's type.
TEST_F(BrickTextureTest, IntegerBricksAreSampledNearestWhateverTheInterpolation) {
  BrickTexture brick;
  brick.CreatePlaceholder();
  brick.Upload(Raster::ConstructEmpty(Raster::R32, glm::ivec3(8, 8, 8)));
  EXPECT_EQ(TextureParameter(brick.GetTextureID(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(TextureParameter(brick.GetTextureID(), GL_TEXTURE_MAG_FILTER), GL_NEAREST);
}

// Rows of 15 bytes cannot be uploaded correctly at every alignment, so an upload may have to
// change the setting. It is checked after each call, so that a failure points at the call that
// left it changed.
TEST_F(BrickTextureTest, UploadsLeaveTheUnpackAlignmentTheyFound) {
  for (GLint before : {1, 2, 4, 8}) {
    SCOPED_TRACE("alignment " + std::to_string(before));
    BrickTexture brick;
    glPixelStorei(GL_UNPACK_ALIGNMENT, before);
    brick.CreatePlaceholder();
    EXPECT_EQ(UnpackAlignment(), before);
    brick.Upload(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 3, 2)));
    EXPECT_EQ(UnpackAlignment(), before);
    brick.ResetToPlaceholder();
    EXPECT_EQ(UnpackAlignment(), before);
    brick.UploadAsBytes(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 3, 2)));
    EXPECT_EQ(UnpackAlignment(), before);
  }
}

TEST_F(BrickTextureTest, BytesUploadReadsPaddedRowsWhateverAlignmentWasSet) {
  // A 16-bit raster of 10 x 8 x 6 is 20 bytes per row; RGB8 of 5 voxels is
  // 15 bytes per row padded to 16, which an alignment of 1 or 8 would
  // misread.
  for (Raster::DataType type : {Raster::R16, Raster::RGB8}) {
    const glm::ivec3 size = type == Raster::R16 ? glm::ivec3(10, 8, 6) : glm::ivec3(5, 3, 2);
    Raster raster = Raster::ConstructEmpty(type, size);
    // The noise covers the padding bytes too. The comparison below takes only each row's own
    // bytes, so padding that slipped into the texture would shift the rows and show.
    const std::string noise = TestSupport::PseudoRandomBytes(raster.GetDataSize(), 7);
    std::memcpy(raster.GetData(), noise.data(), noise.size());
    for (GLint before : {1, 8}) {
      glPixelStorei(GL_UNPACK_ALIGNMENT, before);
      BrickTexture brick;
      brick.CreatePlaceholder();
      brick.UploadAsBytes(raster);
      const glm::ivec3 recorded = brick.GetSize();
      // Width is counted in bytes, one texel per byte: 10 voxels of two bytes become 20 texels,
      // and 5 voxels of three bytes become 15. Height and depth stay.
      EXPECT_EQ(recorded, glm::ivec3(size.x * static_cast<int>(raster.GetBytesPerVoxel()), size.y, size.z));
      EXPECT_EQ(LevelParameter(brick.GetTextureID(), GL_TEXTURE_INTERNAL_FORMAT), GL_R8);
      const std::vector<std::uint8_t> read = ReadBack(brick.GetTextureID(), GL_RED, GL_UNSIGNED_BYTE, recorded);
      for (int z = 0; z < size.z; ++z) {
        for (int y = 0; y < size.y; ++y) {
          const std::uint8_t* row = raster.GetScanLinePtr(y, z);
          // The picture read back has no padding, while GetScanLinePtr steps over the raster's.
          // For the RGB8 case, row 2 of slice 1 starts at (1 * 3 + 2) * 15 = 75.
          const std::size_t offset = static_cast<std::size_t>((z * size.y + y) * recorded.x);
          ASSERT_EQ(std::memcmp(read.data() + offset, row, static_cast<std::size_t>(recorded.x)), 0)
              << "row " << y << " slice " << z << " after alignment " << before;
        }
      }
    }
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// HasData is tied to the recorded size, not to what was uploaded. The last two uploads show the
// boundary: 4 x 4 x 4 counts as no data, one more slice counts as data.
TEST_F(BrickTextureTest, PlaceholderSizeMeansNoData) {
  BrickTexture brick;
  EXPECT_EQ(brick.GetSize(), glm::ivec3(0));
  brick.CreatePlaceholder();
  EXPECT_EQ(brick.GetSize(), glm::ivec3(4));
  EXPECT_FALSE(brick.HasData());
  EXPECT_EQ(LevelParameter(brick.GetTextureID(), GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);

  const GLuint name = brick.GetTextureID();
  brick.Upload(Raster::ConstructEmpty(Raster::R16, glm::ivec3(16, 16, 8)));
  EXPECT_TRUE(brick.HasData());
  brick.ResetToPlaceholder();
  EXPECT_FALSE(brick.HasData());
  // Resetting redefines the same texture object, so a name fetched earlier stays valid.
  EXPECT_EQ(brick.GetTextureID(), name);
  EXPECT_EQ(LevelParameter(name, GL_TEXTURE_WIDTH), 4);

  // Real data of exactly the placeholder size is indistinguishable from it.
  brick.Upload(Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 4, 4)));
  EXPECT_FALSE(brick.HasData());
  brick.Upload(Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 4, 5)));
  EXPECT_TRUE(brick.HasData());
}

// Follows one texture name through two owners: it must outlive the first owner's departure and be
// deleted with the second's.
TEST_F(BrickTextureTest, CopiesShareTheTextureUntilTheLastOneGoes) {
  auto first = std::make_unique<BrickTexture>();
  first->CreatePlaceholder();
  const GLuint shared = first->GetTextureID();
  BrickTexture copy = *first;
  EXPECT_EQ(copy.GetTextureID(), shared);

  // A new placeholder gives this brick a new name and drops its share of the old one, which the
  // copy alone now keeps alive.
  first->CreatePlaceholder();
  EXPECT_NE(first->GetTextureID(), shared);
  EXPECT_EQ(glIsTexture(shared), GL_TRUE);
  copy.Upload(Raster::ConstructEmpty(Raster::R8, glm::ivec3(6, 6, 6)));
  EXPECT_EQ(LevelParameter(shared, GL_TEXTURE_WIDTH), 6);

  const GLuint second = first->GetTextureID();
  first.reset();
  EXPECT_EQ(glIsTexture(second), GL_FALSE);
  // Assigning an empty brick releases the last share, and the texture is deleted at that moment
  // rather than when the variable leaves its scope.
  copy = BrickTexture();
  EXPECT_EQ(glIsTexture(shared), GL_FALSE);
}

TEST_F(BrickTextureTest, InterpolationIsReadAtEachUpload) {
  BrickTexture early;
  early.CreatePlaceholder();
  early.Upload(Raster::ConstructEmpty(Raster::R16, glm::ivec3(8, 8, 8)));
  EXPECT_EQ(TextureParameter(early.GetTextureID(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);

  ConfigManager::m_variables.SetBool("interpolateVoxels", false);
  BrickTexture late;
  late.CreatePlaceholder();
  late.Upload(Raster::ConstructEmpty(Raster::R16, glm::ivec3(8, 8, 8)));
  EXPECT_EQ(TextureParameter(late.GetTextureID(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(TextureParameter(late.GetTextureID(), GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  // The filter belongs to the texture from its upload on, so switching the setting off does not
  // reach a brick uploaded before.
  EXPECT_EQ(TextureParameter(early.GetTextureID(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  // OpenGL's default is to repeat, which would blend samples from the opposite face into a brick's
  // border when it is filtered linearly.
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) {
    EXPECT_EQ(TextureParameter(late.GetTextureID(), wrap), GL_CLAMP_TO_EDGE);
  }
}

TEST_F(BrickTextureTest, UploadLeavesUnitZeroActiveWithoutA3DTexture) {
  // Starting from another unit makes the later check meaningful, since unit zero is active by
  // default.
  glActiveTexture(GL_TEXTURE5);
  BrickTexture brick;
  brick.CreatePlaceholder();
  brick.Upload(Raster::ConstructEmpty(Raster::R8, glm::ivec3(8, 8, 8)));
  GLint active = 0;
  // Starts at a value the query cannot give for an unbound unit, so a query that fails is not
  // taken for an empty binding.
  GLint bound = -1;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // This reports the binding of the active unit only, so the result has to be read together with
  // the active unit.
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
  EXPECT_EQ(active, GL_TEXTURE0);
  EXPECT_EQ(bound, 0);

  brick.Bind(6);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
  EXPECT_EQ(active, GL_TEXTURE6);
  EXPECT_EQ(static_cast<GLuint>(bound), brick.GetTextureID());
  // Moves away from the unit the brick was bound to. Unbind must return to unit 6 by itself, clear
  // it and leave it active.
  glActiveTexture(GL_TEXTURE0);
  brick.Unbind();
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
  EXPECT_EQ(active, GL_TEXTURE6);
  EXPECT_EQ(bound, 0);
}

// A brick the GPU cannot hold: one log line naming the type, and the
// texture no longer holds what the brick held before (which would be drawn
// as this brick's samples), until an upload succeeds again.
TEST_F(BrickTextureTest, BricksTheGpuCannotHoldAreRefusedWithOneLineAndKeepNoOldSamples) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
  ASSERT_GT(largest, 0);
  Raster unknownType = Raster::ConstructEmpty(Raster::R8, glm::ivec3(8));
  // The table ends at 19. The type is changed after construction, so the raster still owns the
  // memory of a valid 8 x 8 x 8 brick.
  unknownType.SetDataType(static_cast<Raster::DataType>(23));
  struct Case {
    const char* name;
    Raster raster;
    // The trailing space keeps a longer number that begins with the same digits from matching.
    std::string type;  // as the line names it
  };
  // The second case is a single row, so only its width goes past the limit and the raster itself
  // stays small.
  const Case cases[] = {
      {"a type outside the upload table", unknownType, "raster type 23 "},
      {"wider than OpenGL's largest 3-D texture",
       Raster::ConstructEmpty(Raster::RF, glm::ivec3(largest + 4, 1, 1)), "raster type 12 "},
  };
  const glm::ivec3 size(8);
  Raster previous = Raster::ConstructEmpty(Raster::R8, size);
  // Any value but zero would do: samples left over from this brick then stand out against the
  // zeros expected after the refusal.
  std::memset(previous.GetData(), 200, previous.GetDataSize());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrickTexture brick;
    brick.CreatePlaceholder();
    brick.Upload(previous);
    ASSERT_FALSE(brick.IsRefused());
    ASSERT_EQ(brick.GetSize(), size);

    // Capturing starts after the accepted upload, so the single line counted belongs to the
    // refused one.
    TestSupport::LogCapture log;
    brick.Upload(c.raster);
    EXPECT_EQ(log.Count("cannot be sampled on the GPU"), 1u) << log.Text();
    EXPECT_TRUE(log.Has(c.type)) << log.Text();
    EXPECT_TRUE(brick.IsRefused());
    EXPECT_FALSE(brick.HasData());
    const GLuint name = brick.GetTextureID();
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_WIDTH), BrickTexture::k_placeholderBrickSize);
    const std::vector<std::uint8_t> held =
        ReadBack(name, GL_RED, GL_UNSIGNED_BYTE, glm::ivec3(BrickTexture::k_placeholderBrickSize));
    // Every texel must be zero, because a smaller size alone would not prove that the old samples
    // are gone.
    EXPECT_EQ(std::count(held.begin(), held.end(), std::uint8_t{0}), static_cast<long>(held.size()));
    GLint active = 0, bound = -1;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(bound, 0);

    brick.Upload(previous);
    EXPECT_FALSE(brick.IsRefused());
    // Asked of the name fetched after the refusal, which shows that the next good upload goes into
    // the same texture.
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_WIDTH), size.x);
  }
  // OpenGL's error of the refused definition is left for the caller.
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Both upload calls must return without touching the brick: the recorded size and OpenGL's own
// width are both still the placeholder's.
TEST_F(BrickTextureTest, AnEmptyRasterUploadsNothing) {
  BrickTexture brick;
  brick.CreatePlaceholder();
  brick.Upload(Raster());
  brick.UploadAsBytes(Raster());
  EXPECT_EQ(brick.GetSize(), glm::ivec3(4));
  EXPECT_EQ(LevelParameter(brick.GetTextureID(), GL_TEXTURE_WIDTH), 4);
}

}  // namespace

// The largest sample, which decides whether a brick is drawn at all, counts
// every sample of every row, whether the row is shorter or longer than a run
// of the scan, and none of the bytes that pad a row to its alignment.
TEST_F(BrickTextureTest, TheLargestSampleIsTheRastersOwnAndNoPaddingByte) {
  struct Case {
    Raster::DataType type;
    glm::ivec3 size;
    // Where the largest value stands (x, y, z), the rest below it.
    glm::ivec3 at;
  };
  const Case cases[] = {
      {Raster::R8, glm::ivec3(3, 5, 2), glm::ivec3(2, 4, 1)},
      {Raster::R8, glm::ivec3(130, 3, 2), glm::ivec3(129, 0, 1)},
      {Raster::R8, glm::ivec3(64, 2, 2), glm::ivec3(0, 0, 0)},
      {Raster::R16, glm::ivec3(7, 3, 3), glm::ivec3(6, 2, 2)},
      {Raster::R16, glm::ivec3(67, 4, 2), glm::ivec3(64, 3, 0)},
      {Raster::R16, glm::ivec3(128, 8, 4), glm::ivec3(63, 5, 3)},
  };
  for (const Case& c : cases) {
    const bool wide = c.type == Raster::R16;
    SCOPED_TRACE(std::string(wide ? "R16 " : "R8 ") + std::to_string(c.size.x) + " x " + std::to_string(c.size.y) +
                 " x " + std::to_string(c.size.z));
    Raster raster = Raster::ConstructEmpty(c.type, c.size);
    const std::size_t rowBytes = raster.GetScanLineSizeAligned();
    const std::size_t sampleBytes = wide ? 2 : 1;
    // Padding bytes hold the type's top value: counted, they would win.
    std::fill_n(raster.GetData(), raster.GetDataSize(), std::uint8_t{0xFF});
    // Kept below the type's maximum, so that a padding byte taken for a sample would give 1.0 and
    // fail the comparison.
    const unsigned top = wide ? 40000u : 200u;
    unsigned expected = 0;
    for (int z = 0; z < c.size.z; ++z)
      for (int y = 0; y < c.size.y; ++y)
        for (int x = 0; x < c.size.x; ++x) {
          const bool peak = glm::ivec3(x, y, z) == c.at;
          // The remainder keeps all other samples under half the peak: below 100 for bytes, below
          // 20000 for 16-bit values. At x = 129, y = 0, z = 0 the byte value is 903 % 100 = 3.
          const unsigned value = peak ? top : (static_cast<unsigned>(x * 7 + y * 13 + z * 29) % (top / 2));
          expected = std::max(expected, value);
          std::uint8_t* sample =
              raster.GetData() + (static_cast<std::size_t>(z) * c.size.y + y) * rowBytes + x * sampleBytes;
          if (wide) {
            const auto word = static_cast<std::uint16_t>(value);
            // Copied bytewise because the row is addressed as bytes, and writing through a cast
            // pointer would break the aliasing rules.
            std::memcpy(sample, &word, sizeof word);
          } else {
            *sample = static_cast<std::uint8_t>(value);
          }
        }
    // Fails if the peak's position lies outside the raster, in which case the top value would
    // never have been written.
    ASSERT_EQ(expected, top);
    BrickTexture brick;
    brick.CreatePlaceholder();
    brick.Upload(raster);
    // The result is on the normalised scale a shader reads: 200 / 255 is about 0.784 and 40000 /
    // 65535 about 0.610.
    EXPECT_FLOAT_EQ(brick.GetLargestSample(), static_cast<float>(top) / (wide ? 65535.0f : 255.0f));
  }
}
