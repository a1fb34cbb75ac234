// The main menu's thumbnails end to end on a full Core: library entries
// carrying PIL's PNG and JPEG pictures in Base64 (scripts/
// thumbnail_fixtures.py) reach each item's "thumbnail" as PIL decodes them
// (read back from the GPU), entries without one keep the shared icon,
// presentation previews upload as sRGB rasters, bad pictures keep the icon
// with one warning naming the entry, and completions of a build that is no
// longer shown (rebuilt, left, or 256 rebuilds later with the same 8-bit
// generation number) touch nothing (AddressSanitizer). The thumbnails are
// also looked at on the drawn view: the top of the picture at the top of
// the item.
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

#include <glm/vec3.hpp>

#include "core/core.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "menuscreentest.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "misc/base64.h"
#include "projects/fullcoretest.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "support/volumelibrarysupport.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;

// PIL's pictures, written once per test program.
class Fixtures {
 public:
  static const Fixtures& Get() {
    static Fixtures fixtures;
    return fixtures;
  }
  std::string Bytes(const std::string& name) const { return TestSupport::ReadFileBytes(m_dir / name); }
  // The picture as the library carries it: Python's encoding where PIL
  // wrote the picture, else the forged file's bytes encoded here.
  std::string Base64(const std::string& name) const {
    if (fs::exists(m_dir / (name + ".b64"))) return Bytes(name + ".b64");
    const std::string bytes = Bytes(name);
    return bytes.empty() ? std::string() : Base64Encode(bytes.data(), static_cast<unsigned int>(bytes.size()));
  }
  // PIL's RGBA decode, top row first, and its size.
  std::string Rgba(const std::string& name) const { return Bytes(name + ".rgba"); }
  glm::ivec2 Size(const std::string& name) const {
    glm::ivec2 size(0);
    std::istringstream(Bytes(name + ".size")) >> size.x >> size.y;
    return size;
  }
  bool ok = false;

 private:
  Fixtures() {
    const std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_TEST_SCRIPTS_DIR +
                                "/thumbnail_fixtures.py " + TestSupport::ShellQuote(m_dir.Path().string());
    ok = TestSupport::RunCommand(command) == 0;
  }
  TestSupport::TempDir m_dir;
};

GLint LevelParameter(GLuint name, GLenum parameter) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, parameter, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

GLint TexParameter(GLuint name, GLenum parameter) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

int LargestDifference(const std::vector<std::uint8_t>& texels, const std::string& expected) {
  if (texels.size() != expected.size()) return 1 << 20;
  int largest = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    largest = std::max(largest, std::abs(int{texels[i]} - int{static_cast<unsigned char>(expected[i])}));
  return largest;
}

// A raster in the engine's convention, row 0 the bottom of the picture:
// the upper half red, the lower half blue, with a per-pixel pattern in
// green so that every texel is told apart.
Raster TopRedBottomBlue(Raster::DataType type, int width, int height) {
  Raster raster = Raster::ConstructEmpty(type, glm::ivec3(width, height, 1));
  if (type != Raster::RGB8) return raster;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = raster.GetScanLinePtr(y, 0);
    const bool upper = y >= height / 2;
    for (int x = 0; x < width; ++x) {
      row[3 * x + 0] = upper ? 255 : 0;
      row[3 * x + 1] = static_cast<std::uint8_t>((7 * x + 13 * y) % 64);
      row[3 * x + 2] = upper ? 0 : 255;
    }
  }
  return raster;
}

// Mean colour of a block of the drawn view around a point given as
// fractions of an element's rectangle from its top-left corner.
struct DrawnView {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // bottom row first, as GL stores it

  glm::vec3 Mean(const Element& element, float fx, float fy, float aspect) const {
    // Canvas: x from -aspect to aspect, y from -1 (bottom) to 1 (top).
    const float x = element.m_centre.x + (2.0f * fx - 1.0f) * element.m_halfSize.x;
    const float y = element.m_centre.y + (1.0f - 2.0f * fy) * element.m_halfSize.y;
    const int column = static_cast<int>((x + aspect) / (2.0f * aspect) * static_cast<float>(width));
    const int row = static_cast<int>((y + 1.0f) / 2.0f * static_cast<float>(height));
    glm::vec3 sum(0.0f);
    int count = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const int cx = column + dx, cy = row + dy;
        if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(cy) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(cx)) * 4];
        sum += glm::vec3(p[0], p[1], p[2]);
        ++count;
      }
    }
    return count > 0 ? sum / static_cast<float>(count) : glm::vec3(-1.0f);
  }
};

class MainMenuThumbnailTest : public FullCoreTest {
 protected:
  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_display, nullptr);
    ASSERT_NE(m_core->GetVolumeLibrary(), nullptr);
    ASSERT_NE(m_core->GetPresentationLibrary(), nullptr);
    ASSERT_TRUE(Fixtures::Get().ok);
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_settings = std::make_unique<TestSupport::SettingsScope>();
    m_settings->SetBool("showPresentationsInMainMenu", false);
    m_settings->SetBool("useProjectGridView", false);
    TestSupport::EmptyVolumeLibrary(*m_core->GetVolumeLibrary());
    m_machine->PushState<RootMenuState>();
    m_icon = TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", false);
    ASSERT_TRUE(m_icon);
  }
  void TearDown() override {
    for (const VF::Path& path : m_presentations) m_core->GetPresentationLibrary()->RemoveFile(path);
    TextEngine::GetInstance().SetShader(nullptr);
    m_settings.reset();
    FullCoreTest::TearDown();
  }
  // Completions still queued when the Core has gone must do nothing.
  void AfterCore() override { TaskManager::GetInstance()->ProcessCallbacks(); }

  // The main-thread part of a frame: the pool's completions, then the
  // machine's update (which builds the list when it is dirty).
  void Frame() {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    m_machine->OnTick(0.016f);
  }

  // Pushed and built; the thumbnails are queued, not yet finished.
  MainMenuState* OpenMenu() {
    MainMenuState* menu = m_machine->PushState<MainMenuState>();
    if (menu == nullptr) return nullptr;
    m_machine->OnTick(0.016f);
    return menu;
  }

  // A project entry whose file exists.
  void AddProject(const std::string& name, const std::string& thumbnail) {
    const fs::path file = m_projectFiles / ("project" + std::to_string(m_projectCount++) + ".json");
    TestSupport::WriteFileBytes(file, "{}");
    VolumeLibrary::LibraryEntry entry;
    entry.name = name;
    entry.path = file.string();
    entry.thumbnail = thumbnail;
    m_core->GetVolumeLibrary()->PutEntry(entry, std::string(), false);
  }
  void SetThumbnailText(const std::string& name, const std::string& thumbnail) {
    VolumeLibrary::LibraryEntry entry = m_core->GetVolumeLibrary()->GetEntry(name);
    entry.thumbnail = thumbnail;
    m_core->GetVolumeLibrary()->PutEntry(entry, std::string(), false);
  }

  // A presentation at the top level of the library with `preview` stored
  // in its file (none for an empty raster).
  void AddPresentation(const std::string& title, Raster preview) {
    PresentationLibrary& library = *m_core->GetPresentationLibrary();
    const VF::Path path = library.CreatePresentationFile(title, "Tester", "", 1, {}, {}, {}, {}, {});
    ASSERT_FALSE(path.empty()) << title;
    m_presentations.push_back(path);
    if (preview.GetData() != nullptr) library.SetThumbnailImage(path, std::move(preview));
  }

  Element* Thumbnail(MainMenuState& menu, const std::string& name) const {
    Element* item = menu.FindItem(name);
    return item != nullptr ? item->FindChild("thumbnail") : nullptr;
  }
  static VF::TexturePtr FirstTexture(const Element* element) {
    if (element == nullptr || !element->m_proxy.GetMaterial()) return nullptr;
    const auto& textures = element->m_proxy.GetMaterial()->GetTextures();
    return textures.empty() ? nullptr : textures.front();
  }

  void Refresh(MainMenuState& menu) {
    VF::BasicEvents::GUIAction event;
    event.action = "mm_refresh_scroll_items";
    menu.OnEvent(event);
  }

  // View 0 drawn with the menu's screen, read back.
  DrawnView Draw(MainMenuState& menu) {
    DrawnView view;
    MenuScreen::DrawScreen(*m_display, 0, *menu.GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const VF::FBO* target = m_display->GetFrameBuffer(0);
    if (target == nullptr || !target->m_colorTexture) return view;
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*target->m_colorTexture);
    view.width = texels.width;
    view.height = texels.height;
    view.rgba = texels.rgba;
    return view;
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  VF::TexturePtr m_icon;
  std::unique_ptr<TestSupport::SettingsScope> m_settings;
  TestSupport::TempDir m_projectFilesDir;
  const fs::path m_projectFiles = m_projectFilesDir.Path();
  int m_projectCount = 0;
  std::vector<VF::Path> m_presentations;
};

// ---------------------------------------------------------------------------

TEST_F(MainMenuThumbnailTest, LibraryPicturesReachTheirItemsAsPilDecodesThem) {
  const Fixtures& fixtures = Fixtures::Get();
  // Largest difference per channel from PIL: PNG exactly; JPEG as the
  // decoders' rounding and chroma upsampling differ (the figures the
  // decoder's own tests measured on these fixtures).
  const struct {
    const char* entry;
    const char* picture;
    int tolerance;
  } cases[] = {{"Alpha png", "rgba.png", 0},     {"Colour png", "rgb.png", 0},  {"Grey png", "grey.png", 0},
               {"Palette png", "palette.png", 0}, {"Full jpeg", "rgb444.jpg", 2}, {"Half jpeg", "rgb420.jpg", 3},
               {"Progressive jpeg", "progressive.jpg", 2}, {"One pixel", "one.png", 0}};
  for (const auto& c : cases) AddProject(c.entry, fixtures.Base64(c.picture));
  AddProject("No thumbnail", "");
  AddProject("Other icon", "");

  MainMenuState* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  // Until the completions run, every item shows the one shared icon.
  for (const auto& c : cases) EXPECT_EQ(FirstTexture(Thumbnail(*menu, c.entry)), m_icon) << c.entry;
  Frame();

  std::vector<VF::TexturePtr> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const VF::TexturePtr texture = FirstTexture(Thumbnail(*menu, c.entry));
    ASSERT_TRUE(texture);
    ASSERT_NE(texture, m_icon);
    // Each item its own texture: no thumbnail replaced another's.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), texture), seen.end());
    seen.push_back(texture);
    const glm::ivec2 size = fixtures.Size(c.picture);
    EXPECT_EQ(LevelParameter(texture->GetName(), GL_TEXTURE_INTERNAL_FORMAT), GL_SRGB8_ALPHA8);
    EXPECT_EQ(TexParameter(texture->GetName(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(texture->GetName(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*texture);
    ASSERT_EQ(texels.width, size.x);
    ASSERT_EQ(texels.height, size.y);
    // Row 0 of the texture (t = 0) is PIL's top row.
    EXPECT_LE(LargestDifference(texels.rgba, fixtures.Rgba(c.picture)), c.tolerance);
  }
  for (const char* name : {"No thumbnail", "Other icon"})
    EXPECT_EQ(FirstTexture(Thumbnail(*menu, name)), m_icon) << name;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MainMenuThumbnailTest, PresentationPreviewsUploadAsSrgbRastersWithNearestFilteringAndClampedEdges) {
  m_settings->SetBool("showPresentationsInMainMenu", true);
  // Widths 5 and 8: rows of 15 bytes (padded in the raster) and of 24.
  AddPresentation("Narrow talk", TopRedBottomBlue(Raster::RGB8, 5, 4));
  AddPresentation("Wide talk", TopRedBottomBlue(Raster::RGB8, 8, 6));
  AddPresentation("Talk without preview", Raster());
  ASSERT_FALSE(HasFatalFailure());

  MainMenuState* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  const VF::TexturePtr presenter = TextureManager::GetInstance().GetTexture("vxGuy.pvr", false);
  ASSERT_TRUE(presenter);
  for (const char* name : {"Narrow talk", "Wide talk", "Talk without preview"})
    EXPECT_EQ(FirstTexture(Thumbnail(*menu, name)), presenter) << name;
  Frame();

  const struct {
    const char* name;
    int width;
    int height;
  } cases[] = {{"Narrow talk", 5, 4}, {"Wide talk", 8, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VF::TexturePtr texture = FirstTexture(Thumbnail(*menu, c.name));
    ASSERT_TRUE(texture);
    ASSERT_NE(texture, presenter);
    const GLuint name = texture->GetName();
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_INTERNAL_FORMAT), GL_SRGB8);
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_WIDTH), c.width);
    EXPECT_EQ(LevelParameter(name, GL_TEXTURE_HEIGHT), c.height);
    for (const GLenum parameter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
      EXPECT_EQ(TexParameter(name, parameter), GL_NEAREST);
    for (const GLenum parameter : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
      EXPECT_EQ(TexParameter(name, parameter), GL_CLAMP_TO_EDGE);
    // The raster's pixels, every one: its rows are found in the texture in
    // one order or the other (which way up it is drawn is checked on the
    // drawn view below).
    const Raster expected = TopRedBottomBlue(Raster::RGB8, c.width, c.height);
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(c.width) * c.height * 3);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::string forward, reversed;
    for (int y = 0; y < c.height; ++y) {
      forward.append(reinterpret_cast<const char*>(expected.GetScanLinePtr(y, 0)), static_cast<std::size_t>(c.width) * 3);
      reversed.append(reinterpret_cast<const char*>(expected.GetScanLinePtr(c.height - 1 - y, 0)),
                      static_cast<std::size_t>(c.width) * 3);
    }
    EXPECT_TRUE(LargestDifference(texels, forward) == 0 || LargestDifference(texels, reversed) == 0);
  }
  EXPECT_EQ(FirstTexture(Thumbnail(*menu, "Talk without preview")), presenter);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MainMenuThumbnailTest, BadPicturesKeepTheIconWithOneWarningNamingTheEntry) {
  const Fixtures& fixtures = Fixtures::Get();
  const struct {
    const char* entry;
    std::string text;
    const char* reason;
  } cases[] = {
      {"Not base64", "iVBORw0KGgo AAAA!", "not Base64"},
      {"URL alphabet", "iVBORw0KGgo-_AA", "not Base64"},
      {"Not a picture", "aGVsbG8sIHRoaXMgaXMgbm90IGEgcGljdHVyZQ==", "not a PNG or JPEG picture"},
      {"Forged PNG", fixtures.Base64("huge.png"), "declares 100000 x 100000 pixels"},
      {"Forged JPEG", fixtures.Base64("huge.jpg"), "declares 65000 x 65000 pixels"},
      {"Too wide", fixtures.Base64("wide4097.png"), "declares 4097 x 1 pixels"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.text.empty()) << c.entry;
    AddProject(c.entry, c.text);
  }
  AddProject("Good one", fixtures.Base64("rgb.png"));
  m_settings->SetBool("showPresentationsInMainMenu", false);

  TestSupport::LogCapture log;
  MainMenuState* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  Frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(FirstTexture(Thumbnail(*menu, c.entry)), m_icon);
    const std::string line = std::string("W: The thumbnail of \"") + c.entry + "\" is not used: ";
    EXPECT_EQ(log.Count(line), 1u) << log.Text();
    const std::string text = log.Text();
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(c.reason), std::string::npos) << text;
  }
  EXPECT_NE(FirstTexture(Thumbnail(*menu, "Good one")), m_icon);
  EXPECT_EQ(log.Count("The thumbnail of \"Good one\""), 0u);
  // One line per refusal and nothing else warned about the thumbnails.
  EXPECT_EQ(log.Count("The thumbnail of"), std::size(cases)) << log.Text();
}

TEST_F(MainMenuThumbnailTest, PresentationRastersOtherThanEightBitRgbKeepTheIconWithOneWarning) {
  m_settings->SetBool("showPresentationsInMainMenu", true);
  const struct {
    const char* title;
    Raster::DataType type;
    const char* reason;
  } cases[] = {{"Rgba talk", Raster::RGBA8, "not 8-bit RGB"},
               {"Grey talk", Raster::R8, "not 8-bit RGB"},
               {"Deep talk", Raster::RGB16, "not 8-bit RGB"}};
  for (const auto& c : cases) AddPresentation(c.title, TopRedBottomBlue(c.type, 6, 6));
  ASSERT_FALSE(HasFatalFailure());
  const VF::TexturePtr presenter = TextureManager::GetInstance().GetTexture("vxGuy.pvr", false);

  TestSupport::LogCapture log;
  MainMenuState* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  Frame();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(FirstTexture(Thumbnail(*menu, c.title)), presenter);
    const std::string file = std::string(c.title) + ".vxp";
    EXPECT_EQ(log.Count(file), 1u) << log.Text();
    const std::string text = log.Text();
    const std::size_t at = text.find(file);
    ASSERT_NE(at, std::string::npos);
    const std::size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const std::string line = text.substr(start, text.find('\n', at) - start);
    EXPECT_EQ(line.rfind("W: ", 0), 0u) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
  }
}

// ---------------------------------------------------------------------------
// Completions of a build that is no longer shown.

TEST_F(MainMenuThumbnailTest, ARebuildWhileThumbnailsArePendingDropsTheOldCompletions) {
  const Fixtures& fixtures = Fixtures::Get();
  AddProject("Changes", fixtures.Base64("rgb.png"));
  AddProject("Loses it", fixtures.Base64("rgba.png"));
  AddProject("Keeps it", fixtures.Base64("rgb444.jpg"));
  MainMenuState* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  const std::uint8_t first = MainMenuState::GetMenuItemGenerationID();

  // The first build's tasks are still pending when the list is rebuilt.
  SetThumbnailText("Changes", fixtures.Base64("grey.png"));
  SetThumbnailText("Loses it", "");
  Refresh(*menu);
  m_machine->OnTick(0.016f);
  ASSERT_NE(MainMenuState::GetMenuItemGenerationID(), first);
  Frame();

  // Only the second build's pictures arrived, each at its own item.
  const struct {
    const char* entry;
    const char* picture;
    int tolerance;
  } shown[] = {{"Changes", "grey.png", 0}, {"Keeps it", "rgb444.jpg", 2}};
  for (const auto& c : shown) {
    SCOPED_TRACE(c.entry);
    const VF::TexturePtr texture = FirstTexture(Thumbnail(*menu, c.entry));
    ASSERT_TRUE(texture);
    ASSERT_NE(texture, m_icon);
    EXPECT_LE(LargestDifference(TestSupport::ReadTextureRGBA(*texture).rgba, fixtures.Rgba(c.picture)), c.tolerance);
  }
  EXPECT_EQ(FirstTexture(Thumbnail(*menu, "Loses it")), m_icon);
}

TEST_F(MainMenuThumbnailTest, LeavingTheMenuDropsItsPendingCompletions) {
  const Fixtures& fixtures = Fixtures::Get();
  AddProject("Project one", fixtures.Base64("rgb.png"));
  AddProject("Project two", fixtures.Base64("rgb420.jpg"));
  m_settings->SetBool("showPresentationsInMainMenu", true);
  AddPresentation("Pending talk", TopRedBottomBlue(Raster::RGB8, 4, 4));
  ASSERT_FALSE(HasFatalFailure());
  // Presentations and projects both queued, by two builds of one menu.
  MainMenuState* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->FindItem("Pending talk"), nullptr);
  m_settings->SetBool("showPresentationsInMainMenu", false);
  Refresh(*menu);
  m_machine->OnTick(0.016f);
  ASSERT_NE(menu->FindItem("Project one"), nullptr);

  const std::uint8_t before = MainMenuState::GetMenuItemGenerationID();
  m_machine->PopState();
  EXPECT_NE(MainMenuState::GetMenuItemGenerationID(), before);
  m_machine->OnTick(0.016f);  // deletes the menu with its items
  ASSERT_TRUE(m_machine->IsDeleteComplete());
  TestSupport::LogCapture log;
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_EQ(log.Count("thumbnail"), 0u) << log.Text();

  // A menu opened afterwards gets its own thumbnails.
  MainMenuState* again = OpenMenu();
  ASSERT_NE(again, nullptr);
  Frame();
  const VF::TexturePtr texture = FirstTexture(Thumbnail(*again, "Project one"));
  ASSERT_TRUE(texture);
  EXPECT_EQ(LargestDifference(TestSupport::ReadTextureRGBA(*texture).rgba, fixtures.Rgba("rgb.png")), 0);
}

TEST_F(MainMenuThumbnailTest, ACompletionPendingAcross256RebuildsDoesNothingThoughTheGenerationNumberWrapped) {
  const Fixtures& fixtures = Fixtures::Get();
  AddProject("Slow picture", fixtures.Base64("rgba.png"));
  AddProject("Plain", "");
  MainMenuState* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  const std::uint8_t queued = MainMenuState::GetMenuItemGenerationID();
  TaskManager::GetInstance()->WaitForAll();  // its completion is handed back, not yet run

  // The later builds queue nothing; the 256th brings the number round.
  SetThumbnailText("Slow picture", "");
  for (int i = 0; i < 256; ++i) menu->RebuildList();
  ASSERT_EQ(MainMenuState::GetMenuItemGenerationID(), queued);
  ASSERT_NE(menu->FindItem("Slow picture"), nullptr);

  TestSupport::LogCapture log;
  TaskManager::GetInstance()->ProcessCallbacks();
  m_machine->OnTick(0.016f);
  EXPECT_EQ(FirstTexture(Thumbnail(*menu, "Slow picture")), m_icon);
  EXPECT_EQ(FirstTexture(Thumbnail(*menu, "Plain")), m_icon);
  EXPECT_EQ(log.Count("thumbnail"), 0u) << log.Text();
}

// ---------------------------------------------------------------------------
// As the user sees them: the top of each picture at the top of its item on
// view 0. The library's pictures have their top row first; the engine's
// rasters have row 0 at the bottom of the picture (its PNG writer and the
// presentation library's cached-thumbnail reader both say so).

TEST_F(MainMenuThumbnailTest, LibraryPicturesAreDrawnTheRightWayUp) {
  // rgb.png: green runs from 0 at the top row to 255 at the bottom row.
  AddProject("Upright", Fixtures::Get().Base64("rgb.png"));
  MainMenuState* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  Frame();
  ASSERT_NE(FirstTexture(Thumbnail(*menu, "Upright")), m_icon);
  const DrawnView view = Draw(*menu);
  ASSERT_GT(view.width, 0);
  const Element* thumbnail = Thumbnail(*menu, "Upright");
  ASSERT_GT(thumbnail->m_halfSizePixels.y, 8.0f);
  const float aspect = m_display->GetSurface(0).aspect;
  const glm::vec3 top = view.Mean(*thumbnail, 0.5f, 0.15f, aspect);
  const glm::vec3 bottom = view.Mean(*thumbnail, 0.5f, 0.85f, aspect);
  EXPECT_LT(top.y + 60.0f, bottom.y) << "top " << top.y << ", bottom " << bottom.y;
}

TEST_F(MainMenuThumbnailTest, PresentationPreviewsAreDrawnTheRightWayUp) {
  m_settings->SetBool("showPresentationsInMainMenu", true);
  AddPresentation("Upright talk", TopRedBottomBlue(Raster::RGB8, 16, 16));
  ASSERT_FALSE(HasFatalFailure());
  MainMenuState* menu = OpenMenu();
  ASSERT_NE(menu, nullptr);
  Frame();
  ASSERT_NE(FirstTexture(Thumbnail(*menu, "Upright talk")),
            TextureManager::GetInstance().GetTexture("vxGuy.pvr", false));
  const DrawnView view = Draw(*menu);
  ASSERT_GT(view.width, 0);
  const Element* thumbnail = Thumbnail(*menu, "Upright talk");
  ASSERT_GT(thumbnail->m_halfSizePixels.y, 8.0f);
  const float aspect = m_display->GetSurface(0).aspect;
  const glm::vec3 top = view.Mean(*thumbnail, 0.5f, 0.2f, aspect);
  const glm::vec3 bottom = view.Mean(*thumbnail, 0.5f, 0.8f, aspect);
  // The picture's upper half is red, its lower half blue.
  EXPECT_GT(top.x, top.z + 100.0f) << "top " << top.x << " " << top.y << " " << top.z;
  EXPECT_GT(bottom.z, bottom.x + 100.0f) << "bottom " << bottom.x << " " << bottom.y << " " << bottom.z;
}

}  // namespace
