// Palettes on a real context: the colour-map tables against an independent
// reading of the same images (hashlib, PIL, numpy), the transfer-function
// ramp against numpy.interp, palette selection and added palettes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "foundation/voxels/renderschemes/colormaploader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/sha256.h"
#include "platform/knownfolders.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "support/dataarchive.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

// The path is joined here without shell quoting; Oracle() quotes it each time it builds a command.
const std::string k_oracle = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/palette_oracle.py";

// Runs the script through the shell and returns what it prints. The arguments go in unquoted, so a
// caller must quote paths itself. A non-zero exit is a non-fatal failure and the output so far is
// still returned, which is why callers check the number of lines before they index into them.
std::string Oracle(const std::string& arguments, const std::string& input = std::string()) {
  std::string command = std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(k_oracle) + " " + arguments;
  // The input is an argument to a '%s' format, so percent signs and backslashes in it reach the
  // script unchanged. The status of the pipeline is that of its last command, the script, not of
  // printf.
  if (!input.empty()) command = "printf '%s' " + TestSupport::ShellQuote(input) + " | " + command;
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << command;
  return output;
}

// Two lowercase digits per byte, high half first: 10, 255 becomes "0aff". Equal strings mean equal
// bytes, and a mismatch is readable in the test output.
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static const char* const k_digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += k_digits[bytes[i] >> 4];
    text += k_digits[bytes[i] & 15];
  }
  return text;
}

std::string Hex(const Raster& raster) { return Hex(raster.GetData(), raster.GetDataSize()); }

// Inverse of Hex(): "0aff" gives 10, 255. An odd last digit is dropped by the loop condition, and
// std::stoi throws if a pair does not start with a hex digit.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Returns void because ASSERT_TRUE needs that. A failed mount ends this helper but not the SetUp()
// that called it.
void MountDataVf() {
  const bool mounted = TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF);
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  ASSERT_TRUE(mounted) << "cannot mount " << VOXMIRA_DATA_VF;
}

// One expected user palette, as the oracle reads it.
struct UserMap {
  // Key of the map in GetPalettes() and GetPaletteRaster(). The IDs must be distinct, since a
  // later test compares the table sizes with the number of these entries.
  std::string id;
  int width = 0;
  int height = 0;
  int channels = 0;
  // The 1 x 255 raster in the image's own channel count: 255 * 3 bytes, so 1530 digits, for three
  // channels, and 2040 digits for four.
  std::string rasterHex;
  // The whole image with four channels even where the source has three, because the texture is
  // read back as RGBA.
  std::string fullRgbaHex;
};

// The user fixtures in a temporary home, loaded once into the process-wide
// tables together with the built-in maps.
class PaletteTables : public TestSupport::GlTest {
 protected:
  static void SetUpTestSuite() { s_home = new TestSupport::TempDir(); }
  static void TearDownTestSuite() {
    delete s_home;
    s_home = nullptr;
  }

  void SetUp() override {
    TestSupport::GlTest::SetUp();
    MountDataVf();
    // The mount and the texture directory are renewed for each test, while the tables are filled
    // once per process.
    if (s_loaded) return;
    // The home root has to point at the temporary folder, and the images have to exist in it,
    // before FillPaletteTables() runs; otherwise the user maps would not be found.
    setenv(Platform::k_homeRootVariable, s_home->Path().c_str(), 1);
    const std::filesystem::path folder = s_home->Path() / "Pictures" / "Voxmira" / "VoxmiraColorMaps";
    Oracle("write-pngs " + TestSupport::ShellQuote(folder.string()));
    const std::string expected = Oracle("expect " + TestSupport::ShellQuote(folder.string()));
    for (const std::string& line : TestSupport::NonEmptyLines(expected)) {
      std::istringstream fields(line);
      UserMap map;
      // Extraction follows the order of the script's columns, which are separated by blanks. The
      // two hex fields contain none, so each is read as one word.
      fields >> map.id >> map.width >> map.height >> map.channels >> map.rasterHex >> map.fullRgbaHex;
      s_userMaps.push_back(map);
    }
    RenderSchemes::FillPaletteTables();
    s_loaded = true;
  }

  // Static because GoogleTest builds a new fixture object for each test, while the folder, the
  // flag and the expectations must last across tests.
  static TestSupport::TempDir* s_home;
  static bool s_loaded;
  static std::vector<UserMap> s_userMaps;
};

TestSupport::TempDir* PaletteTables::s_home = nullptr;
bool PaletteTables::s_loaded = false;
std::vector<UserMap> PaletteTables::s_userMaps;

TEST_F(PaletteTables, BuiltInMapsAreNamedByTheDigestOfTheirPixels) {
  const std::vector<std::string> lines =
      TestSupport::NonEmptyLines(Oracle("builtin " + TestSupport::ShellQuote(VOXMIRA_COLORMAP_DIR)));
  ASSERT_EQ(lines.size(), 16u);
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    int number = 0;
    std::string id;
    fields >> number >> id;
    // Image numbers start at 1 and the old indices at 0, so ColorMap_1.pvr is index 0. The count
    // is asserted first because at() throws on a missing key.
    ASSERT_EQ(GetOldPalettes().count(number - 1), 1u) << number;
    EXPECT_EQ(GetOldPalettes().at(number - 1), id) << number;
    ASSERT_EQ(GetPalettes().count(id), 1u) << number;
    // The table holds the texture manager's shared texture.
    char name[32];
    std::snprintf(name, sizeof name, "ColorMap_%d.pvr", number);
    // Compares pointers, not pixels: a second texture loaded from the same image would fail here.
    EXPECT_EQ(GetPalettes().at(id), TextureManager::GetInstance().GetTexture(name, false)) << number;
    EXPECT_EQ(GetPaletteRaster().count(id), 0u) << "built-in maps have no palette raster";
  }
}

TEST_F(PaletteTables, UserMapsMatchPilDecodingAndNumpyResampling) {
  ASSERT_EQ(s_userMaps.size(), 4u) << "tall (and its copy), strip, small, indexed";
  for (const UserMap& map : s_userMaps) {
    ASSERT_EQ(GetPalettes().count(map.id), 1u) << map.width << "x" << map.height;
    ASSERT_EQ(GetPaletteRaster().count(map.id), 1u);
    const Raster& raster = GetPaletteRaster().at(map.id);
    // The raster has this size whatever the image measures; the texture checked further down keeps
    // the original width and height.
    EXPECT_EQ(raster.GetSize(), glm::ivec3(1, 255, 1));
    EXPECT_EQ(raster.GetDataType(), map.channels == 3 ? Raster::RGB8 : Raster::RGBA8);
    // Resampling must agree to the byte, without the tolerance of 1 that the ramp test grants.
    EXPECT_EQ(Hex(raster), map.rasterHex) << map.width << "x" << map.height;

    // The texture keeps the whole image.
    VF::Texture& texture = *GetPalettes().at(map.id);
    EXPECT_EQ(texture.GetWidth(), map.width);
    EXPECT_EQ(texture.GetHeight(), map.height);
    EXPECT_EQ(Hex(ColorMapLoader::ReadTexture(texture)), map.fullRgbaHex);
  }
}

TEST_F(PaletteTables, FilesThatAreNotColourPalettesAddNothing) {
  // Tables hold the 16 built-in maps and the oracle's user maps, no more:
  // grey, 16-bit, broken and non-.png files are skipped.
  EXPECT_EQ(GetPalettes().size(), 16u + s_userMaps.size());
  // Built-in maps count towards the textures but not towards the rasters, hence no 16 in this sum.
  EXPECT_EQ(GetPaletteRaster().size(), s_userMaps.size());
  // Loading again adds nothing and keeps every texture.
  const std::map<std::string, VF::TexturePtr> before = GetPalettes();
  RenderSchemes::FillPaletteTables();
  // Map equality compares keys and texture pointers, and the copy keeps the old textures alive. A
  // reload that made new textures with equal pixels would therefore be noticed.
  EXPECT_EQ(GetPalettes(), before);
}

// Transfer-function ramps against numpy.interp of the sorted points.
struct RampCase {
  const char* label;
  TransferFunction::ColorPoints colors;
  TransferFunction::OpacityPoints opacities;
};

// Writes one line for the script: colour points, a semicolon, then opacity points, all in the
// order given so that the script has to sort them. One red point at 0.5 gives "0.5,1,0,0 ;". With
// no points the line is still ";", so it is not lost as an empty line.
std::string PointsText(const RampCase& c) {
  std::ostringstream text;
  // Nine significant digits are enough to bring any float back exactly, so both sides interpolate
  // between the same positions.
  text.precision(9);
  for (const auto& [position, colour] : c.colors) {
    text << position << ',' << colour.x << ',' << colour.y << ',' << colour.z << ' ';
  }
  text << ';';
  for (const auto& [position, alpha] : c.opacities) text << position << ',' << alpha << ' ';
  return text.str();
}

// Needs a context but no palette tables, so it skips the temporary home and the colour maps.
class TransferFunctionRamp : public TestSupport::GlTest {};

TEST_F(TransferFunctionRamp, MatchesInterpolationOfTheSortedPoints) {
  const glm::vec3 black(0.0f), white(1.0f), red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1);
  const std::vector<RampCase> cases = {
      {"no points", {}, {}},
      {"one colour", {{0.5f, red}}, {}},
      {"black to white", {{0.0f, black}, {1.0f, white}}, {}},
      {"unsorted", {{1.0f, blue}, {0.0f, red}, {0.4f, green}}, {{0.8f, 0.2f}, {0.1f, 1.0f}}},
      // Closer together than one sample: the segment must move past both.
      {"close points", {{0.0f, black}, {0.5f, red}, {0.501f, green}, {1.0f, white}}, {}},
      {"several close points", {{0.0f, black}, {0.3f, red}, {0.3005f, blue}, {0.301f, green}, {1.0f, white}},
       {{0.2f, 0.0f}, {0.2001f, 1.0f}, {0.9f, 0.5f}}},
      // Past the last point the ramp holds its value instead of running on.
      {"last point below the end", {{0.0f, black}, {0.5f, white}}, {{0.0f, 0.0f}, {0.25f, 1.0f}}},
      {"first point above the start", {{0.6f, red}, {0.9f, blue}}, {{0.5f, 0.1f}, {0.7f, 0.9f}}},
      // Two points at one position: no division by zero, a step.
      {"equal positions", {{0.0f, black}, {0.3f, red}, {0.3f, blue}, {1.0f, white}},
       {{0.0f, 1.0f}, {0.6f, 0.0f}, {0.6f, 1.0f}, {1.0f, 0.5f}}},
      {"all at one position", {{0.4f, red}, {0.4f, red}}, {{0.4f, 0.3f}, {0.4f, 0.3f}}},
  };
  std::string input;
  // One line per case in the same order; expected[n] belongs to cases[n] through nothing but this
  // order.
  for (const RampCase& c : cases) input += PointsText(c) + "\n";
  const std::vector<std::string> expected = TestSupport::NonEmptyLines(Oracle("ramp", input));
  ASSERT_EQ(expected.size(), cases.size());

  for (std::size_t n = 0; n < cases.size(); ++n) {
    TransferFunction function(cases[n].colors, cases[n].opacities);
    const Raster raster = function.GetRaster();
    ASSERT_EQ(raster.GetSize(), glm::ivec3(1, 255, 1));
    ASSERT_EQ(raster.GetDataType(), Raster::RGBA8);
    const std::vector<std::uint8_t> want = FromHex(expected[n]);
    // The loop below runs over the expected bytes and indexes the raster with them, so unequal
    // sizes must stop the test first.
    ASSERT_EQ(want.size(), raster.GetDataSize());
    for (std::size_t i = 0; i < want.size(); ++i) {
      // One step of difference is allowed for rounding: 0.5 * 255 is 127.5 and may become 127 or
      // 128. With one pixel of four bytes per row, byte 401 is row 100, channel 1.
      EXPECT_NEAR(raster.GetData()[i], want[i], 1) << cases[n].label << " row " << i / 4 << " channel " << i % 4;
    }
  }
}

TEST_F(TransferFunctionRamp, EditsRebuildAndKeepInsertionOrder) {
  TransferFunction function;
  // Transparent black before the first rebuild.
  const Raster initial = function.GetRaster();
  ASSERT_EQ(initial.GetSize(), glm::ivec3(1, 255, 1));
  for (std::size_t i = 0; i < initial.GetDataSize(); ++i) ASSERT_EQ(initial.GetData()[i], 0);

  function.AddColor(glm::vec3(0, 0, 1));
  // The opacity comes first and the position second, the reverse of the pairs in OpacityPoints.
  // The alpha of 127 below shows it: 0.5 * 255 cut to a whole number, where 0.2 would give 51.
  function.AddOpacity(0.5f, 0.2f);
  // AddColor() takes no position, and the red point added next is expected at 1.0. Moving blue to
  // 0 makes the two the ends of a ramp.
  function.SetColorPosition(0, 0.0f);
  function.AddColor(glm::vec3(1, 0, 0));
  ASSERT_EQ(function.GetColors().size(), 2u);
  EXPECT_EQ(function.GetColors()[1].first, 1.0f);
  EXPECT_EQ(function.GetColors()[0].second, glm::vec3(0, 0, 1));
  // One opacity point gives its value everywhere.
  const Raster ramp = function.GetRaster();
  EXPECT_EQ(ramp.GetScanLinePtr(0, 0)[3], 127);
  EXPECT_EQ(ramp.GetScanLinePtr(254, 0)[3], 127);
  // Sample 0 (last row) is the first point's colour.
  EXPECT_EQ(Hex(ramp.GetScanLinePtr(254, 0), 3), "0000ff");
  // The raster handed out earlier keeps its ramp.
  EXPECT_EQ(initial.GetData()[0], 0);

  const auto colors = function.GetColors();
  // With two colours the valid indices are 0 and 1, and with one opacity just 0. Edits at -1, 2, 5
  // and -3 must change neither the points nor the raster.
  function.RemoveColor(-1);
  function.RemoveColor(2);
  function.SetColor(5, glm::vec3(1));
  function.SetOpacityPosition(-3, 0.0f);
  EXPECT_EQ(function.GetColors(), colors);
  EXPECT_EQ(Hex(function.GetRaster()), Hex(ramp));

  // Red moves down to index 0. As the single remaining colour it fills the whole ramp, so row 100
  // stands for any row.
  function.RemoveColor(0);
  ASSERT_EQ(function.GetColors().size(), 1u);
  EXPECT_EQ(function.GetColors()[0].second, glm::vec3(1, 0, 0));
  EXPECT_EQ(Hex(function.GetRaster().GetScanLinePtr(100, 0), 3), "ff0000");
  function.RemoveOpacity(0);
  // Without opacity points the ramp is opaque.
  EXPECT_EQ(function.GetRaster().GetScanLinePtr(100, 0)[3], 255);
  // Without colour points the ramp is white; the one opacity of 0 supplies the final "00".
  function.SetPoints({}, {{0.0f, 0.0f}});
  EXPECT_EQ(Hex(function.GetRaster().GetScanLinePtr(7, 0), 4), "ffffff00");
}

// The lock keeps the whole function against replacement, not against the
// single-point edits of whoever holds it.
TEST_F(TransferFunctionRamp, ALockedFunctionIgnoresNewPointsUntilUnlocked) {
  TransferFunction function({{0.0f, glm::vec3(0, 0, 1)}, {1.0f, glm::vec3(0, 1, 0)}}, {{0.0f, 1.0f}});
  const TransferFunction::ColorPoints colors = function.GetColors();
  const TransferFunction::OpacityPoints opacities = function.GetOpacities();
  const std::string raster = Hex(function.GetRaster());
  function.SetLocked(true);
  function.SetPoints({{0.5f, glm::vec3(1, 0, 0)}}, {{0.0f, 0.0f}});
  // Clearing all points counts as a replacement too and is ignored under the lock.
  function.SetPoints({}, {});
  EXPECT_EQ(function.GetColors(), colors);
  EXPECT_EQ(function.GetOpacities(), opacities);
  EXPECT_EQ(Hex(function.GetRaster()), raster);

  // Sample 0 (the last row) is the first point.
  function.SetColor(0, glm::vec3(1, 1, 1));
  EXPECT_EQ(function.GetColors()[0].second, glm::vec3(1, 1, 1));
  EXPECT_EQ(Hex(function.GetRaster().GetScanLinePtr(254, 0), 4), "ffffffff");

  function.SetLocked(false);
  function.SetPoints({{0.5f, glm::vec3(1, 0, 0)}}, {{0.0f, 0.0f}});
  ASSERT_EQ(function.GetColors().size(), 1u);
  EXPECT_EQ(function.GetColors()[0].second, glm::vec3(1, 0, 0));
  EXPECT_EQ(function.GetOpacities(), (TransferFunction::OpacityPoints{{0.0f, 0.0f}}));
  // One red point and one opacity of 0 give the same pixel in every row: ff0000 with alpha 00.
  EXPECT_EQ(Hex(function.GetRaster().GetScanLinePtr(100, 0), 4), "ff000000");
}

// What is bound on texture unit 5, read back through OpenGL.
std::string TextureOnUnit5() {
  GLint name = 0;
  // The 2D binding is queried for the active unit, so unit 5 has to be selected first. If nothing
  // is bound there, the name is 0 and the result stays empty, which matches no real raster.
  glActiveTexture(GL_TEXTURE5);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
  std::string hex;
  if (name != 0) {
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // Four bytes per pixel make each row a multiple of 4, so OpenGL's default pack alignment adds
    // no padding. The cast comes before the multiplication so that the product is computed in
    // std::size_t.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    hex = Hex(pixels.data(), pixels.size());
  }
  // Unit 0 is made active again, the state the tests expect after an apply as well.
  glActiveTexture(GL_TEXTURE0);
  return hex;
}

TEST_F(PaletteTables, TheTransferFunctionIsUploadedToUnit5) {
  RenderSchemes schemes;
  TransferFunction* function = schemes.GetTransferFunction();
  function->SetPoints({{0.0f, glm::vec3(0.0f)}, {1.0f, glm::vec3(1.0f)}}, {{0.0f, 0.25f}, {1.0f, 1.0f}});
  schemes.SetCurrentPalette(std::string(RenderSchemes::k_transferFunctionPaletteID));
  EXPECT_EQ(schemes.GetCurrentPaletteID(), "transfer");
  // Blending is switched off beforehand so that the later check shows the apply itself turning it
  // on.
  glDisable(GL_BLEND);
  schemes.ApplyCurrentPalette();

  GLint active = 0, source = 0, destination = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE0);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  glGetIntegerv(GL_BLEND_SRC_RGB, &source);
  glGetIntegerv(GL_BLEND_DST_RGB, &destination);
  EXPECT_EQ(source, GL_SRC_ALPHA);
  EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(TextureOnUnit5(), Hex(function->GetRaster()));
  // Sample i holds grey i in row 254 - i.
  EXPECT_EQ(Hex(function->GetRaster().GetScanLinePtr(254 - 100, 0), 3), "646464");

  // An edit reaches the GPU with the next apply.
  function->SetPoints({{0.5f, glm::vec3(1, 0, 0)}}, {});
  // The palette is not selected again: the apply uploads the current ramp, so changed points need
  // no other call.
  schemes.ApplyCurrentPalette();
  EXPECT_EQ(TextureOnUnit5(), Hex(function->GetRaster()));
  glDisable(GL_BLEND);
}

TEST_F(PaletteTables, ApplyingAColourMapBindsItsTextureOnUnit5) {
  RenderSchemes schemes;
  EXPECT_TRUE(schemes.GetCurrentPaletteID().empty());
  EXPECT_EQ(schemes.GetCurrentPalette(), nullptr);
  schemes.SetCurrentPalette(3);
  const std::string id = GetOldPalettes().at(3);
  EXPECT_EQ(schemes.GetCurrentPaletteID(), id);
  EXPECT_EQ(schemes.GetCurrentPaletteIDint(), 3);
  EXPECT_EQ(schemes.GetCurrentPalette(), GetPalettes().at(id));
  schemes.ApplyCurrentPalette();
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE0);
  const std::string bound = TextureOnUnit5();
  // The text has two digits per byte, so half its length is the byte count. The digest of the RGBA
  // pixels must equal the ID under which the map is listed.
  EXPECT_EQ(sha256(FromHex(bound).data(), bound.size() / 2), id);
  // TextureOnUnit5() went back to unit 0, and texture parameters are read from the texture bound
  // to the active unit.
  glActiveTexture(GL_TEXTURE5);
  GLint wrapS = 0, wrapT = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
  EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
  glActiveTexture(GL_TEXTURE0);

  // Choosing by index does not refresh the raster; the read-back does.
  EXPECT_EQ(schemes.GetRaster().GetDataSize(), 0u);
  // Fetches the pixels of the selected map into the raster; their digest is the ID, so this is the
  // full image and not a resampled one.
  schemes.ReadBackPaletteRaster();
  const Raster raster = schemes.GetRaster();
  EXPECT_EQ(sha256(raster.GetData(), raster.GetDataSize()), id);
}

TEST_F(PaletteTables, SelectionByIndexAndByIdKeepsToPalettesThatExist) {
  RenderSchemes schemes;
  schemes.SetCurrentPalette(5);
  const std::string fifth = GetOldPalettes().at(5);
  // The 16 built-in maps have indices 0 to 15, so 16 is the first one past the end. Refused
  // indices leave the earlier choice standing.
  for (int index : {-1, 16, 1000}) {
    schemes.SetCurrentPalette(index);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), fifth) << index;
  }

  // By ID: a user map brings its 1 x 255 raster.
  const UserMap& user = s_userMaps.front();
  schemes.SetCurrentPalette(user.id);
  EXPECT_EQ(schemes.GetCurrentPaletteID(), user.id);
  EXPECT_EQ(Hex(schemes.GetRaster()), user.rasterHex);
  // 0 is also the index of the first built-in map, so this result alone does not tell a caller
  // which of the two is selected.
  EXPECT_EQ(schemes.GetCurrentPaletteIDint(), 0) << "no old index names a user map";

  // An ID without a texture here (a map of another machine) is not taken.
  schemes.SetCurrentPalette(std::string(64, 'a'));
  // Sixty-four hex digits have the form of a SHA-256 digest, so the ID is refused for having no
  // texture, not for its shape.
  EXPECT_EQ(schemes.GetCurrentPaletteID(), user.id);
  schemes.SetCurrentPalette(std::string("no such palette"));
  EXPECT_EQ(schemes.GetCurrentPaletteID(), user.id);
  EXPECT_EQ(Hex(schemes.GetRaster()), user.rasterHex);

  // Unlike an unknown ID, the empty one is accepted: it clears both the selection and the raster.
  schemes.SetCurrentPalette(std::string());
  EXPECT_TRUE(schemes.GetCurrentPaletteID().empty());
  EXPECT_EQ(schemes.GetRaster().GetDataSize(), 0u);
  EXPECT_TRUE(schemes.HasPalette(fifth));
  // The transfer function can be selected by this ID although it has no entry among the palettes.
  EXPECT_FALSE(schemes.HasPalette("transfer"));
}

TEST_F(PaletteTables, NextAndPreviousWrapInKeyOrder) {
  RenderSchemes schemes;
  std::vector<std::string> keys;
  // std::map iterates in sorted key order, which is the order that stepping must follow.
  for (const auto& entry : GetPalettes()) keys.push_back(entry.first);
  ASSERT_GE(keys.size(), 2u);

  schemes.SetCurrentPalette(keys.front());
  schemes.PreviousePalette();
  EXPECT_EQ(schemes.GetCurrentPaletteID(), keys.back());
  schemes.NextPalette();
  EXPECT_EQ(schemes.GetCurrentPaletteID(), keys.front());
  for (std::size_t i = 1; i <= keys.size(); ++i) {
    schemes.NextPalette();
    // The walk starts at key 0 and takes one step per key. With 20 keys, step 20 gives index 20 %
    // 20 = 0, the wrap to the start.
    EXPECT_EQ(schemes.GetCurrentPaletteID(), keys[i % keys.size()]);
  }
  // Stepping does not touch the raster.
  schemes.SetCurrentPalette(s_userMaps.front().id);
  const std::string raster = Hex(schemes.GetRaster());
  schemes.NextPalette();
  // The ID has moved on while the raster still shows the user map, so after a step the two need
  // not belong together.
  EXPECT_EQ(Hex(schemes.GetRaster()), raster);

  // From the transfer function or no palette nothing moves.
  for (const std::string& id : {std::string("transfer"), std::string()}) {
    schemes.SetCurrentPalette(id);
    schemes.NextPalette();
    EXPECT_EQ(schemes.GetCurrentPaletteID(), id);
    schemes.PreviousePalette();
    EXPECT_EQ(schemes.GetCurrentPaletteID(), id);
  }
}

// Fills the raster byte by byte with seed + 37 * i, cut to 8 bits: seed 1 gives 1, 38, 75. As 37
// is odd, the values repeat only after 256 bytes, so swapped channels or shifted rows show up.
Raster TestRaster(Raster::DataType type, int width, int height, std::uint8_t seed) {
  Raster raster = Raster::ConstructEmpty(type, glm::ivec3(width, height, 1));
  for (std::size_t i = 0; i < raster.GetDataSize(); ++i) {
    raster.GetData()[i] = static_cast<std::uint8_t>(seed + 37 * i);
  }
  return raster;
}

// The raster as OpenGL returns it in RGBA.
std::string AsRgbaHex(const Raster& raster) {
  // Meant for 8-bit rasters with three or four channels: every type except RGB8 is stepped through
  // at four bytes per pixel.
  const glm::ivec3 size = raster.GetSize();
  const bool rgb = raster.GetDataType() == Raster::RGB8;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < size.y; ++y) {
    const std::uint8_t* row = raster.GetScanLinePtr(y, 0);
    for (int x = 0; x < size.x; ++x) {
      const std::uint8_t* p = row + x * (rgb ? 3 : 4);
      // OpenGL supplies an alpha of 1 for textures without one, hence 255. The typed constant
      // keeps the conditional a std::uint8_t; a plain 255 would make it an int, which the list
      // cannot narrow.
      rgba.insert(rgba.end(), {p[0], p[1], p[2], rgb ? std::uint8_t{255} : p[3]});
    }
  }
  return Hex(rgba.data(), rgba.size());
}

TEST_F(PaletteTables, AddingAPaletteReplacesOnlyWhatTheLastAddInserted) {
  RenderSchemes schemes;
  const std::size_t loaded = GetPalettes().size();

  std::string first = "first";
  // Five RGB pixels make a row of 15 bytes, not a multiple of 4, so an upload with the wrong row
  // alignment would skew the image.
  Raster a = TestRaster(Raster::RGB8, 5, 3, 1);
  schemes.AddPalette(first, a);
  EXPECT_EQ(schemes.GetCurrentPaletteID(), "first");
  EXPECT_EQ(Hex(schemes.GetRaster()), Hex(a));
  ASSERT_TRUE(schemes.HasPalette("first"));
  EXPECT_EQ(Hex(ColorMapLoader::ReadTexture(*schemes.GetCurrentPalette())), AsRgbaHex(a));

  std::string second = "second";
  Raster b = TestRaster(Raster::RGBA8, 2, 7, 9);
  schemes.AddPalette(second, b);
  // Each add removes the entry that the previous one inserted, so an object holds at most one
  // added palette.
  EXPECT_FALSE(schemes.HasPalette("first"));
  ASSERT_TRUE(schemes.HasPalette("second"));
  EXPECT_EQ(Hex(ColorMapLoader::ReadTexture(*schemes.GetCurrentPalette())), AsRgbaHex(b));
  schemes.ApplyCurrentPalette();
  EXPECT_EQ(TextureOnUnit5(), AsRgbaHex(b));

  // Under a loaded colour map's ID: the map keeps its texture, the raster
  // shows what was added.
  std::string mapId = GetOldPalettes().at(0);
  Raster c = TestRaster(Raster::RGB8, 4, 4, 3);
  schemes.AddPalette(mapId, c);
  // The previous palette goes even though this add inserts no entry of its own.
  EXPECT_FALSE(schemes.HasPalette("second"));
  EXPECT_EQ(schemes.GetCurrentPalette(), GetPalettes().at(mapId));
  EXPECT_EQ(Hex(schemes.GetRaster()), Hex(c));

  // The next add must not take the colour map away.
  std::string third = "third";
  schemes.AddPalette(third, a);
  // The add under this ID inserted nothing, so there is nothing of it to remove here; erasing by
  // the last name used would lose the built-in map.
  ASSERT_TRUE(schemes.HasPalette(mapId));
  schemes.SetCurrentPalette(0);
  EXPECT_EQ(schemes.GetCurrentPalette(), GetPalettes().at(mapId));
  // Selecting another palette does not drop the added one; the next add does.
  EXPECT_TRUE(schemes.HasPalette("third"));

  // The same name again stays one entry.
  schemes.AddPalette(third, b);
  schemes.SetCurrentPalette(third);
  // The texture must now show b and not a: a repeated name replaces the image instead of keeping
  // the old entry.
  EXPECT_EQ(Hex(ColorMapLoader::ReadTexture(*schemes.GetCurrentPalette())), AsRgbaHex(b));

  // Other objects and the process-wide table never see added palettes.
  EXPECT_EQ(GetPalettes().size(), loaded);
  RenderSchemes other;
  EXPECT_FALSE(other.HasPalette("third"));
}

TEST_F(PaletteTables, RastersThatCannotBePalettesAreRefused) {
  RenderSchemes schemes;
  schemes.SetCurrentPalette(2);
  const std::string before = schemes.GetCurrentPaletteID();
  struct Case {
    const char* name;
    Raster raster;
  };
  // Each entry breaks one condition: 8-bit colour channels, a single slice, some pixels, and a
  // name. The last raster would be acceptable under another name.
  const std::vector<Case> cases = {
      {"grey", TestRaster(Raster::R8, 4, 4, 0)},
      {"sixteen bit", TestRaster(Raster::RGBA16, 4, 4, 0)},
      {"two slices", Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(2, 2, 2))},
      {"empty", Raster()},
      {"", TestRaster(Raster::RGBA8, 2, 2, 0)},
  };
  // Taken by copy, so AddPalette() gets a raster that is not const while the list itself is.
  for (Case c : cases) {
    std::string name = c.name;
    schemes.AddPalette(name, c.raster);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), before) << c.name;
    // For the empty name the result of HasPalette() is left open; that case rests on the unchanged
    // selection above.
    EXPECT_FALSE(schemes.HasPalette(name) && !name.empty()) << c.name;
  }
}

// Last: it empties the shared table for the rest of the program.
TEST_F(PaletteTables, ZFreeReleasesTheTableTextures) {
  // A weak pointer watches the texture without keeping it alive. It expires only if the table held
  // the last owner, so a leftover shared pointer elsewhere would fail the test.
  std::weak_ptr<VF::Texture> user = GetPalettes().at(s_userMaps.front().id);
  const std::size_t oldCount = GetOldPalettes().size();
  RenderSchemes::Free();
  EXPECT_TRUE(GetPalettes().empty());
  EXPECT_TRUE(user.expired());
  // Free() drops the textures alone. The old indices still name their IDs and the user rasters
  // remain, so an ID found there may have no texture any more.
  EXPECT_EQ(GetOldPalettes().size(), oldCount);
  EXPECT_FALSE(GetPaletteRaster().empty());
}

}  // namespace
