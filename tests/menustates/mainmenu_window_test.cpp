// The main menu on the application's own full Core in the real window, as
// a person meets it: twelve projects drawn as a list and as a grid on view
// 0 and read back (names by tesseract where each row or tile stands, grid
// names cut to 12 bytes, the alphabet column, the lock of the one signed
// project: scripts/main_menu_screen.py); the wheel over the list scrolls it
// and a click on a letter scrolls to its first row and shows the letter in
// bold (xdotool where a numpy pinhole model of the desktop camera shows the
// element); a click on a project's row opens it (project viewer and volume
// menu stacked, the menu panel gone, the session told, the bounding box
// handed to the project's renderer and fading); and a damaged project
// brings the menu back with a notice naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "convertedfixture.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menuscreentest.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "support/jsonnumbers.h"
#include "support/linestrips.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"
// Last: it brings Xlib, whose macros must not reach the engine's headers.
#include "menuwindowtest.h"

namespace InputTest {
namespace {

constexpr int k_menuView = 0;
constexpr int k_promptView = 7;
// Large enough that a letter button of the alphabet column is a few
// pixels wide in the window.
constexpr int k_windowWidth = 960;
constexpr int k_windowHeight = 720;

// Twelve projects of twelve initials, as the list sorts them (upper-cased
// bytes); one signed, two longer than a grid tile's 12 bytes.
const std::vector<std::string> k_names = {"3D cortex",   "Astrocytes",  "Brainbow cortex", "Cochlea",
                                          "Retina scan", "Spinal cord", "Thalamus",        "Urchin larva",
                                          "Vasculature", "Whole brain", "Yeast colony",    "Zebrafish heart"};
const std::string k_signed = "Thalamus";

using VF::GUI::Element;

class MainMenuWindowTest : public MenuWindowTest {
 protected:
  static void SetUpTestSuite() {
    MenuWindowTest::SetUpTestSuite();
    StartFullApplication(k_windowWidth, k_windowHeight);
    if (s_fullCore == nullptr) return;
    // The panels and the box alone on black: no sky box, no room.
    ConfigManager::SetIntVariable("skyboxID", -1);
  }
  static void TearDownTestSuite() {
    StopFullApplication();
    MenuWindowTest::TearDownTestSuite();
  }

  void SetUp() override {
    MenuWindowTest::SetUp();
    ASSERT_NE(s_device, nullptr) << "no data.vf or no window";
    glfwSetWindowSize(EngineWindow(), k_windowWidth, k_windowHeight);
    App().SetDesktopViewSize(k_windowWidth, k_windowHeight);
    Drain();
    ResetViewer();
    s_fullCore->GetScreenSaver()->SetIsExhibitMode(false);
    m_machine = s_fullCore->GetMenuStateMachine();
    m_display = s_fullCore->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    m_machine->Reset();
    s_fullCore->CloseProjects();
    m_machine->SetIsMenuOpen(false, false);
    m_machine->PushState<RootMenuState>();
    // Entries of an earlier test name its files, which are gone.
    TestSupport::EmptyVolumeLibrary(*s_fullCore->GetVolumeLibrary());
    m_settings.SetBool("showPresentationsInMainMenu", false);
    m_settings.SetBool("useProjectGridView", false);
  }
  void TearDown() override {
    if (s_fullCore != nullptr) {
      m_machine->Reset();
      s_fullCore->CloseProjects();
      m_machine->PushState<RootMenuState>();
      m_machine->SetIsMenuOpen(false, false);
      for (int view = 0; view <= 6; ++view) m_display->SetViewVisible(view, true);
      m_display->SetViewVisible(k_promptView, false);
      TestSupport::EmptyVolumeLibrary(*s_fullCore->GetVolumeLibrary());
    }
    MenuWindowTest::TearDown();
  }

  // Empty files standing for projects: the list shows an entry whose file
  // exists.
  void PutProjects(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      const std::filesystem::path file = m_dir / (name + ".vxg");
      TestSupport::WriteFileBytes(file, "not opened by these cases");
      PutProject(name, file.string(), name == k_signed);
    }
  }
  void PutProject(const std::string& name, const std::string& path, bool isSigned = false,
                  const std::string& thumbnail = std::string()) {
    VolumeLibrary::LibraryEntry entry;
    entry.name = name;
    entry.path = path;
    entry.thumbnail = thumbnail;
    entry.isSigned = isSigned ? VolumeLibrary::LibraryEntry::SIGNED : VolumeLibrary::LibraryEntry::NOT_SIGNED;
    s_fullCore->GetVolumeLibrary()->PutEntry(entry, std::string(), false);
  }

  // A picture PIL writes as PNG, red above and blue below, in Base64 as
  // the library's entries carry thumbnails.
  static std::string UprightThumbnail() {
    std::string base64;
    EXPECT_EQ(TestSupport::RunCommand(
                  std::string(VOXMIRA_PYTHON) + " -c " +
                      TestSupport::ShellQuote(
                          "import base64, io\n"
                          "from PIL import Image\n"
                          "picture = Image.new('RGB', (96, 96), (40, 60, 220))\n"
                          "picture.paste((220, 40, 40), (0, 0, 96, 48))\n"
                          "out = io.BytesIO()\n"
                          "picture.save(out, 'PNG')\n"
                          "print(base64.b64encode(out.getvalue()).decode())\n"),
                  &base64),
              0);
    while (!base64.empty() && base64.back() == '\n') base64.pop_back();
    return base64;
  }

  // The main menu over the root, as the menu button opens it: the panel
  // alone in front of the camera, the pointer away from it.
  MainMenuState* OpenMainMenu() {
    m_machine->Reset();
    m_machine->PushState<RootMenuState>();
    m_machine->PushState<MainMenuState>();
    auto* menu = dynamic_cast<MainMenuState*>(m_machine->GetFrontState());
    EXPECT_NE(menu, nullptr);
    m_machine->SetIsMenuOpen(true, false);
    for (int view = 1; view <= 6; ++view) m_display->SetViewVisible(view, false);
    m_display->SetViewVisible(k_menuView, true);
    m_display->ResetPosition(false, true);
    PointerAway();
    Frames(4);
    return menu;
  }

  VF::GUI::ScrollWindow* List(MainMenuState* menu) {
    return dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(menu->GetRoot(), "ScrollList"));
  }
  Element* LetterButton(MainMenuState* menu, const std::string& letter) {
    return VF::GUI::FindChild(VF::GUI::FindChild(menu->GetRoot(), "AlphabetContent"), letter);
  }

  // Frames without their drawing: the application's updates alone, one
  // frame's dt each. The project's box fades by the dt its update is given
  // and is put into the front geometry renderer there; drawing only reads
  // that renderer (what the octree outlines while drawing is of another
  // width).
  void Updates(int count) {
    for (int i = 0; i < count; ++i) {
      Driver().PollEvents();
      App().Update(k_frame);
    }
  }

  // The pointer in the window's corner, away from the panels, by way of
  // the pixel beside it: xdotool's --sync waits for the pointer to move,
  // and where it already stands there (as an earlier test on the same
  // server leaves it) it waits 15 seconds before it gives up.
  void PointerAway() {
    const std::string window = std::to_string(XWindow());
    Xdo("mousemove --window " + window + " 3 3 mousemove --sync --window " + window + " 2 2");
  }

  // Frames until the list rests (it glides and snaps after a scroll). The
  // glide is the menus' update (their screens are laid out there, not in
  // the drawing): the frames are not drawn but the last, which draws the
  // list where it rests for the views read afterwards.
  void Settle(VF::GUI::ScrollWindow* list) {
    int still = 0;
    for (int i = 0; i < 900 && still < 10; ++i) {
      const float was = list->GetScrollOffset();
      Updates(1);
      still = list->GetScrollOffset() == was ? still + 1 : 0;
    }
    EXPECT_GE(still, 10) << "the list never came to rest";
    Frame();
  }

  // The element's rectangle on the view's target in pixels from the
  // top-left (x0, y0, x1, y1), from the layout of the last frame.
  glm::ivec4 PixelRect(int view, const Element* element) const {
    return MenuScreen::PixelRect(*m_display, view, *element);
  }
  // A label's text stands on its rectangle's bottom edge: centred on it
  // (the list's rows) or on it with its descenders below (the grid's
  // tiles). The rectangle around it, from the label's top.
  glm::ivec4 TextArea(const Element* label) const {
    if (label == nullptr) return glm::ivec4(0);
    glm::ivec4 r = PixelRect(k_menuView, label);
    const auto* text = dynamic_cast<const VF::GUI::Label*>(label);
    const bool centred = text != nullptr && (text->m_alignment & VF::GUI::Label::k_vcenter) != 0;
    r.w += centred ? r.w - r.y : (r.w - r.y) / 2;
    // A tile's name runs on past its label's rectangle, up to the gap
    // before the next tile (its parent is the tile).
    if (!centred) {
      const VF::GUI::LayoutInfo info = m_display->GetLayoutInfo(k_menuView);
      const float halfWidth = info.halfHeight * info.aspect;
      const float tileRight = (label->m_parentRect.right + halfWidth) / (2.0f * halfWidth) * info.widthPixels;
      r.z = std::max(r.z, static_cast<int>(std::ceil(tileRight)) + 30);
    }
    return r;
  }
  // Inside the list's window: what the scroll window shows.
  bool InList(MainMenuState* menu, const glm::ivec4& r) const {
    const glm::ivec4 list = PixelRect(k_menuView, VF::GUI::FindChild(menu->GetRoot(), "ScrollList"));
    return r.x >= list.x && r.z <= list.z && r.y >= list.y && r.w <= list.w;
  }
  // The rows' order in the list, top first, with their texts' rectangles.
  struct Row {
    std::string name;
    Element* button = nullptr;
    glm::ivec4 text{0};  // where the label's text stands
  };
  std::vector<Row> Rows(MainMenuState* menu) {
    std::vector<Row> rows;
    VF::GUI::ScrollWindow* list = List(menu);
    if (list == nullptr) return rows;
    for (const std::unique_ptr<Element>& item : list->m_children) {
      Element* button = nullptr;
      for (const std::unique_ptr<Element>& child : item->m_children)
        if (child->FindChild("ButtonLabel") != nullptr) button = child.get();
      if (button == nullptr) continue;
      rows.push_back({button->GetName(), button, TextArea(button->FindChild("ButtonLabel"))});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      return a.button->m_centre.y != b.button->m_centre.y ? a.button->m_centre.y > b.button->m_centre.y
                                                          : a.button->m_centre.x < b.button->m_centre.x;
    });
    return rows;
  }

  // The window pixel where the desktop camera shows the element's centre
  // on the view's panel (scripts/panel_pixel.py, numpy).
  glm::ivec2 WindowPixel(int view, const Element* element) {
    return PanelPixel(*s_fullCore, view, element, m_dir / "panel.json");
  }

  // What the X server shows of the window: raw RGBA rows from the top.
  std::vector<std::uint8_t> CaptureWindow(const std::filesystem::path& raw) {
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand("import -window " + std::to_string(XWindow()) +
                                          " -depth 8 rgba:" + TestSupport::ShellQuote(raw.string()) + " 2>&1",
                                      &output),
              0)
        << output;
    std::ifstream in(raw, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // A PNG of a capture, to look at.
  void KeepCapture(const std::filesystem::path& raw, const std::filesystem::path& png) {
    TestSupport::RunCommand("convert -size " + std::to_string(k_windowWidth) + "x" + std::to_string(k_windowHeight) +
                            " -depth 8 rgba:" + TestSupport::ShellQuote(raw.string()) + " " +
                            TestSupport::ShellQuote(png.string()));
  }

  // The view's target as a PNG in the test's folder (kept, with the other
  // pictures, where VOXMIRA_KEEP_PICTURES names a folder).
  std::filesystem::path SaveView(int view, const std::string& name) {
    const std::filesystem::path picture = m_dir / (name + ".png");
    EXPECT_TRUE(MenuScreen::SaveViewPng(*m_display, view, picture)) << "view " << view << " could not be read back";
    return picture;
  }
  void KeepPictures() {
    const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES");
    if (keep == nullptr) return;
    const std::filesystem::path folder =
        std::filesystem::path(keep) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
      if (entry.path().extension() == ".png")
        std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
  }

  // Runs scripts/main_menu_screen.py on the manifest's JSON body and
  // expects every verdict to be OK.
  void ExpectScreen(const std::string& body, const std::vector<std::string>& cases) {
    const std::filesystem::path manifest = m_dir / "screen.json";
    TestSupport::WriteFileBytes(manifest, "{" + body + "}");
    std::map<std::string, std::string> verdicts =
        TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/main_menu_screen.py", manifest);
    const std::string other = verdicts[""];
    verdicts.erase("");
    for (const std::string& name : cases) {
      const auto found = verdicts.find(name);
      if (found == verdicts.end()) {
        ADD_FAILURE() << name << ": the script gave no verdict\n" << other;
      } else {
        EXPECT_EQ(found->second, "OK") << other;
      }
    }
    // Only READ lines besides the verdicts.
    std::istringstream lines(other);
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.rfind("READ ", 0), 0u) << "the script said: " << line;
  }

  // A small project converted by the built host, listed as "Balls" beside
  // two others, and the menu open on the list, seen from where a person
  // stands in the room a step in front of where projects are placed.
  MainMenuState* ListAndOpenMenu(std::string* convertedPath) {
    const std::string path = MenuTest::ConvertFixture(m_dir.Path(), "spheres", 1, 1, "balls");
    if (path.empty()) return nullptr;
    if (convertedPath != nullptr) *convertedPath = path;
    PutProject("Balls", path);
    PutProjects({"Cochlea", "Thalamus"});
    s_fullCore->GetVRWorldTransform()->SetTranslation(glm::vec3(0.0f, -1.0f, 1.4f));
    return OpenMainMenu();
  }

  static std::string JsonRect(const glm::ivec4& r) {
    return "[" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.z) + ", " +
           std::to_string(r.w) + "]";
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
};


// The list as a person reads it: every row's name where the row stands, in
// the sorted order; the alphabet column's letters; the lock only on the
// signed project. Then the grid: the same names cut to 12 bytes under their
// tiles, row after row.
TEST_F(MainMenuWindowTest, TheListAndTheGridShowTheNamesLettersAndTheLockOfTheSignedProject) {
  PutProjects(k_names);
  // One project with a thumbnail of its own: it shows upright.
  const std::string thumbnailed = "Cochlea";
  const std::string thumbnail = UprightThumbnail();
  ASSERT_FALSE(thumbnail.empty());
  PutProject(thumbnailed, (m_dir / (thumbnailed + ".vxg")).string(), false, thumbnail);
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "grid" : "list");
    m_settings.SetBool("useProjectGridView", grid);
    MainMenuState* menu = OpenMainMenu();
    ASSERT_NE(menu, nullptr);
    const std::vector<Row> rows = Rows(menu);
    std::vector<std::string> order;
    for (const Row& row : rows) order.push_back(row.name);
    ASSERT_EQ(order, k_names) << "the items are not in the order a person sorts their names";
    const std::filesystem::path picture = SaveView(k_menuView, grid ? "grid" : "list");

    std::string texts;
    std::vector<std::string> cases;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const glm::ivec4 r = rows[i].text;
      // Only what the list's window shows: the list is taller.
      if (!InList(menu, r)) continue;
      const std::string want = grid ? rows[i].name.substr(0, MainMenuState::k_gridNameBytes) : rows[i].name;
      const std::string name = "item " + rows[i].name;
      texts += std::string(texts.empty() ? "" : ", ") + "{\"name\": " + TestSupport::JsonString(name) +
               ", \"rect\": " + JsonRect(r) + ", \"want\": " + TestSupport::JsonString(want) + "}";
      cases.push_back(name);
    }
    EXPECT_GE(cases.size(), 8u) << "fewer names on the view than it has room for";
    // The column: "^", "#" and the letters, each on its own button (its
    // text centred on the button's centre).
    std::vector<std::string> letters = {"^", "#"};
    for (char c = 'A'; c <= 'Z'; ++c) letters.emplace_back(1, c);
    for (const std::string& letter : letters) {
      const Element* button = LetterButton(menu, letter);
      ASSERT_NE(button, nullptr) << letter;
      const glm::ivec4 r = PixelRect(k_menuView, button) + glm::ivec4(-4, -4, 4, 4);
      const std::string name = "letter " + letter;
      texts += ", {\"name\": " + TestSupport::JsonString(name) + ", \"rect\": " + JsonRect(r) +
               ", \"want\": " + TestSupport::JsonString(letter) +
               ", \"single\": true, \"symbol\": " + (letter == "^" || letter == "#" ? "true" : "false") + "}";
      cases.push_back(name);
    }
    // Where each row's lock stands: the signed row's lock, moved with the
    // row (a hidden lock is not laid out).
    const Row* signedRow = nullptr;
    for (const Row& row : rows)
      if (row.name == k_signed) signedRow = &row;
    ASSERT_NE(signedRow, nullptr);
    const Element* signedLock = signedRow->button->FindChild("lock");
    ASSERT_NE(signedLock, nullptr);
    const glm::ivec4 lockRect = PixelRect(k_menuView, signedLock);
    const glm::ivec4 signedButton = PixelRect(k_menuView, signedRow->button);
    std::string locks;
    for (const Row& row : rows) {
      // Its own picture lies under its lock's place: compared with the
      // default icon it differs everywhere.
      if (row.name == thumbnailed) continue;
      const glm::ivec4 button = PixelRect(k_menuView, row.button);
      const glm::ivec4 r = lockRect + glm::ivec4(button.x - signedButton.x, button.y - signedButton.y,
                                                 button.x - signedButton.x, button.y - signedButton.y);
      if (!InList(menu, r)) continue;
      locks += std::string(locks.empty() ? "" : ", ") + "{\"name\": " + TestSupport::JsonString(row.name) +
               ", \"rect\": " + JsonRect(r) + ", \"signed\": " + (row.name == k_signed ? "true" : "false") + "}";
      cases.push_back("lock " + row.name);
    }
    std::string upright;
    for (const Row& row : rows) {
      if (row.name != thumbnailed) continue;
      const glm::ivec4 r = PixelRect(k_menuView, row.button->FindChild("thumbnail"));
      upright = "{\"name\": " + TestSupport::JsonString(row.name) + ", \"rect\": " + JsonRect(r) + "}";
      cases.push_back("upright " + row.name);
    }
    ExpectScreen("\"picture\": " + TestSupport::JsonString(picture.string()) + ", \"texts\": [" + texts +
                     "], \"locks\": [" + locks + "], \"upright\": [" + upright + "]",
                 cases);
    KeepPictures();
  }
}

// The wheel over the list scrolls it by whole rows (the rows move in what
// the X server shows, and the top row is the next name); a click on the
// "R" button scrolls to the first R row, whose name then stands at the
// top, and draws "R" in bold.
TEST_F(MainMenuWindowTest, TheWheelScrollsTheListAndALetterScrollsToItsFirstRowInBold) {
  PutProjects(k_names);
  MainMenuState* menu = OpenMainMenu();
  ASSERT_NE(menu, nullptr);
  VF::GUI::ScrollWindow* list = List(menu);
  ASSERT_NE(list, nullptr);
  const ViewSurface surface = m_display->GetSurface(k_menuView);
  const float pointsPerUnit = static_cast<float>(surface.height) * surface.pointToPixel.y / 2.0f;
  ASSERT_EQ(list->GetScrollOffset(), 0.0f);
  const std::filesystem::path plain = SaveView(k_menuView, "top");
  // The top row, read where it stands after a scroll to `index`.
  const auto expectTopRow = [&](std::size_t index, const std::string& picture) {
    SCOPED_TRACE("top row " + k_names[index]);
    std::string top;
    glm::ivec4 rect(0);
    for (const Row& row : Rows(menu)) {
      if (!InList(menu, row.text)) continue;
      top = row.name;
      rect = row.text;
      break;
    }
    EXPECT_EQ(top, k_names[index]);
    const std::filesystem::path shown = SaveView(k_menuView, picture);
    ExpectScreen("\"picture\": " + TestSupport::JsonString(shown.string()) + ", \"texts\": [{\"name\": \"top\", " +
                     "\"rect\": " + JsonRect(rect) + ", \"want\": " + TestSupport::JsonString(k_names[index]) + "}]",
                 {"top"});
  };

  const std::vector<std::uint8_t> before = CaptureWindow(m_dir / "before.rgba");
  MoveTo(WindowPixel(k_menuView, list));
  Xdo("click 5");
  Drain();
  Settle(list);
  const float scrolled = list->GetScrollOffset() * pointsPerUnit;
  EXPECT_GT(scrolled, 0.0f) << "the wheel did not scroll the list down";
  const float rows = std::round(scrolled / MainMenuState::k_rowPitch);
  EXPECT_NEAR(scrolled, rows * MainMenuState::k_rowPitch, 0.5f) << "the list rests between two rows";
  ASSERT_GE(rows, 1.0f);
  ASSERT_LT(rows, static_cast<float>(k_names.size()));
  PointerAway();
  Frames(3);
  const std::vector<std::uint8_t> after = CaptureWindow(m_dir / "after.rgba");
  ASSERT_EQ(after.size(), before.size());
  ASSERT_EQ(after.size(), static_cast<std::size_t>(k_windowWidth) * k_windowHeight * 4) << "not the whole window";
  std::size_t moved = 0;
  for (std::size_t i = 0; i < after.size(); i += 4)
    if (std::abs(int(after[i]) - int(before[i])) + std::abs(int(after[i + 1]) - int(before[i + 1])) > 60) ++moved;
  EXPECT_GT(moved, 500u) << "the window shows the same rows";
  KeepCapture(m_dir / "before.rgba", m_dir / "window_before_wheel.png");
  KeepCapture(m_dir / "after.rgba", m_dir / "window_after_wheel.png");
  expectTopRow(static_cast<std::size_t>(rows), "wheel");

  ClickAt(WindowPixel(k_menuView, LetterButton(menu, "R")));
  PointerAway();
  Settle(list);
  const std::size_t firstR = static_cast<std::size_t>(
      std::find_if(k_names.begin(), k_names.end(), [](const std::string& n) { return n[0] == 'R'; }) - k_names.begin());
  EXPECT_NEAR(list->GetScrollOffset() * pointsPerUnit, firstR * MainMenuState::k_rowPitch, 0.5f);
  EXPECT_EQ(menu->GetCurrentLetter(), "R");
  expectTopRow(firstR, "letter_r");
  const glm::ivec4 r = PixelRect(k_menuView, LetterButton(menu, "R")) + glm::ivec4(-4, -4, 4, 4);
  ExpectScreen("\"picture\": " + TestSupport::JsonString((m_dir / "letter_r.png").string()) +
                   ", \"texts\": [{\"name\": \"R\", \"rect\": " + JsonRect(r) +
                   ", \"want\": \"R\", \"single\": true}], \"bold\": {\"name\": \"R\", \"rect\": " + JsonRect(r) +
                   ", \"plain\": " + TestSupport::JsonString(plain.string()) + "}",
               {"R", "bold R"});
  KeepPictures();
}

// With no project open, a click on a project's row opens it: the project
// viewer and the volume menu go on above the main menu, the panel goes, the
// session hears the name once, and the project opened is the entry's file.
TEST_F(MainMenuWindowTest, AClickOnAProjectsRowOpensIt) {
  std::string path;
  MainMenuState* menu = ListAndOpenMenu(&path);
  ASSERT_NE(menu, nullptr);
  Element* row = menu->FindItem("Balls");
  ASSERT_NE(row, nullptr);
  MultiplayerClient* client = s_fullCore->GetMultiplayerClient();
  ASSERT_NE(client, nullptr);
  const std::size_t announced = client->GetSentProjectNames().size();
  ASSERT_EQ(s_fullCore->GetCurrentProject(), nullptr);

  ClickAt(WindowPixel(k_menuView, row));

  EXPECT_EQ(m_machine->GetStateTypes(),
            (std::vector<std::uint8_t>{IState::Root, IState::Main, IState::ProjectViewer, IState::ProjectBase}));
  EXPECT_FALSE(m_display->IsViewVisible(k_menuView)) << "the menu panel still shows over the opened project";
  const std::vector<MultiplayerClient::ProjectNameUpdate>& names = client->GetSentProjectNames();
  ASSERT_EQ(names.size(), announced + 1) << "the session was not told once";
  EXPECT_FALSE(names.back().attached);
  EXPECT_EQ(names.back().name, "Balls");
  VoxelProject* project = s_fullCore->GetCurrentProject();
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->GetPathToProjectFile().string(), path);
  EXPECT_GT(project->GetFrameCount(), 0) << "the file did not open";
  EXPECT_EQ(s_fullCore->GetAttachedProject(), nullptr);
}

// The opened project's box is drawn into its front geometry renderer every
// frame as dashed lines, fading from opaque to gone within five seconds.
TEST_F(MainMenuWindowTest, TheOpenedProjectsBoxIsOutlinedAndFades) {
  MainMenuState* menu = ListAndOpenMenu(nullptr);
  ASSERT_NE(menu, nullptr);
  ClickAt(WindowPixel(k_menuView, menu->FindItem("Balls")));
  VoxelProject* project = s_fullCore->GetCurrentProject();
  ASSERT_NE(project, nullptr);
  const auto [lo, hi] = project->GetTransformation()->GetBoundingBox();
  // The box's alpha in the first of the next ten frames that outlines it
  // (its dashes are the lines of width 0.005); -1 when none does.
  auto boxAlpha = [&]() {
    for (int frame = 0; frame < 10; ++frame) {
      Updates(1);
      GeometryRenderer* front = project->GetGrFront();
      if (front == nullptr) continue;
      const TestSupport::StripBounds box = TestSupport::BoundsOf(TestSupport::LineStripsOfSize(*front, 0.005f));
      if (box.strips == 0) continue;
      EXPECT_EQ(box.lo, lo);
      EXPECT_EQ(box.hi, hi);
      EXPECT_TRUE(box.oneColour);
      return box.colour.w;
    }
    return -1;
  };
  ASSERT_TRUE(project->GetBoundingBoxFading()) << "the box is not fading";
  const int first = boxAlpha();
  EXPECT_GT(first, 200) << "the box did not start opaque";
  Updates(60);
  const int later = boxAlpha();
  EXPECT_GT(later, 0);
  EXPECT_LT(later, first) << "the box did not fade";
  Updates(330);
  EXPECT_EQ(boxAlpha(), -1) << "the box is still outlined after five seconds";
  EXPECT_FALSE(project->GetBoundingBoxEnabled());
}

// A project whose file was cut short, picked in the menu: the menu comes
// back as it was, nothing is open, and a timed notice on the prompt view
// names the project (read by tesseract).
TEST_F(MainMenuWindowTest, ADamagedProjectBringsTheMenuBackWithANoticeNamingIt) {
  const std::string path = MenuTest::ConvertFixture(m_dir.Path(), "spheres", 1, 1, "balls");
  ASSERT_FALSE(path.empty());
  // Cut after its magic number: the check at the door passes, the opening
  // fails.
  const std::filesystem::path damaged = m_dir / "damaged" / "damaged.vxg";
  std::filesystem::create_directories(damaged.parent_path());
  std::filesystem::copy_file(path, damaged);
  std::filesystem::resize_file(damaged, 4);
  PutProject("Damaged scan", damaged.string());
  PutProjects({"Cochlea", "Thalamus"});
  MainMenuState* menu = OpenMainMenu();
  ASSERT_NE(menu, nullptr);

  ClickAt(WindowPixel(k_menuView, menu->FindItem("Damaged scan")));
  PointerAway();
  Frames(3);

  EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root, IState::Main}));
  EXPECT_EQ(m_machine->GetFrontState(), menu) << "the menu was replaced";
  EXPECT_EQ(s_fullCore->GetProject(), nullptr) << "an empty project is left open";
  EXPECT_TRUE(m_display->IsViewVisible(k_menuView)) << "the menu panel is gone";
  EXPECT_NE(menu->FindItem("Cochlea"), nullptr) << "the list was emptied";
  ASSERT_TRUE(m_display->IsViewVisible(k_promptView)) << "no notice";
  const auto* title =
      dynamic_cast<const VF::GUI::Label*>(VF::GUI::FindChild(m_machine->GetPromptRoot(), "promptTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_NE(title->GetText().find("Damaged scan"), std::string::npos) << title->GetText();
  // A notice fits its title to one line by cutting it: the reason must
  // survive that.
  const std::string& shownTitle = title->GetText();
  EXPECT_FALSE(shownTitle.size() >= 3 && shownTitle.compare(shownTitle.size() - 3, 3, "...") == 0)
      << "the notice is cut before its reason: \"" << shownTitle << "\"";
  MenuScreen::DrawScreen(*m_display, k_promptView, *m_machine->GetPromptRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const std::filesystem::path notice = SaveView(k_promptView, "notice");
  KeepPictures();
  const VF::FBO* target = m_display->GetFrameBuffer(k_promptView);
  ASSERT_NE(target, nullptr);
  // The project named, and the reason shown whole: every word the notice
  // holds (but a path's) can be read.
  const std::string whole = "[0, 0, " + std::to_string(target->m_width) + ", " + std::to_string(target->m_height) + "]";
  ExpectScreen("\"picture\": " + TestSupport::JsonString(notice.string()) + ", \"texts\": [" +
                   "{\"name\": \"notice\", \"rect\": " + whole +
                   ", \"want\": \"Could not open Damaged scan\", \"contains\": true}, " +
                   "{\"name\": \"reason\", \"rect\": " + whole +
                   ", \"want\": " + TestSupport::JsonString(title->GetText()) + ", \"words\": true}]",
               {"notice", "reason"});
}

}  // namespace
}  // namespace InputTest
