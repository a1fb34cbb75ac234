// The main menu's list and grid inside a full Core, against a Python model
// of the menu's rules (scripts/main_menu_model.py): 50 seeded libraries
// (folders, synced folders, presentations, missing files, exhibit keywords,
// both views and sort orders, narrow displays, two-project picks) are
// filled into the Core's libraries, the menu is driven to the case's
// folder through its own actions and built once; the built "ScrollList"
// and "AlphabetContent", the scroll measures and the printed generation
// line go to the model. Also an empty folder, the bad entries of the
// library (empty, duplicate, long and non-UTF-8 names, display paths with
// ".."), and the alphabet's jumps and bold initial in both sort orders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <json/reader.h>
#include <json/value.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "projects/fullcoretest.h"
#include "screensaver/screensaver.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "toolchain/toolchain.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;
using TestSupport::ShellQuote;

// The model runs in two ways: with the "library" command it writes a library.json for a seed, and
// given a manifest it prints verdicts on what the menu built. The manifest's "command" field is
// "check" for a whole build and "jump" for the alphabet.
const std::string k_model = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/main_menu_model.py";
// The icons FirstTextureName can tell apart. A texture that is none of these is reported as
// "other", so an icon the model must recognise by name has to be listed here.
const char* const k_icons[] = {"defaultProjectThumbnail.pvr", "folderClosed.pvr", "folderClosedSynced.pvr",
                               "vxGuy.pvr"};

// Texts cross the JSON files as Latin-1: one character per byte, so that
// names that are not UTF-8 arrive as they are.
std::string J(const std::string& bytes) {
  // The digits must be lower-case hex in order, since the two halves of a byte index them
  // directly.
  static const char* digits = "0123456789abcdef";
  std::string out = "\"";
  // The loop variable is unsigned because plain char may be signed: byte 0xc3 would then be
  // negative, fail the range test below and give a negative index.
  for (const unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\u00";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A JSON text (UTF-8 as the reader gives it) back to the bytes it carries.
std::string Bytes(const Json::Value& value) {
  // The inverse of J for texts the model wrote. Byte 0xe9 arrives as the UTF-8 pair c3 a9: c3 & 1f
  // is 3, shifted left by 6 is c0, and a9 & 3f is 29, which together give e9 again.
  const std::string text = value.asString();
  std::string bytes;
  // No step in the loop header, because a character takes one or two bytes and the branches
  // advance i themselves.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
      ++i;
    } else {
      // Only code points below 256 are written: two bytes each.
      bytes += static_cast<char>(((c & 0x1f) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3f));
      i += 2;
    }
  }
  return bytes;
}

std::string Number(double value) {
  std::ostringstream text;
  // Nine significant digits are enough to read a float back as the same float, so a difference the
  // model finds is not made by the printing. 0.1f, for example, is written as 0.100000001.
  text.precision(9);
  text << value;
  return text.str();
}

// A list of [side, unit, value] triples in the element's own order, with the enums as plain
// numbers. A null element gives "[]", so callers can pass the result of a failed lookup.
std::string Layout(const Element* element) {
  std::string out = "[";
  if (element != nullptr) {
    for (const VF::GUI::LayoutValue& entry : element->m_layout) {
      // The opening bracket is one character, so a size above 1 means an entry is already there
      // and needs a comma. The other list builders here use the same test.
      if (out.size() > 1) out += ",";
      out += "[" + std::to_string(static_cast<int>(entry.side)) + "," + std::to_string(static_cast<int>(entry.unit)) +
             "," + Number(entry.value) + "]";
    }
  }
  return out + "]";
}

// Returns finished JSON, either null or a quoted name, so callers put it into the text without J.
// Element, material, texture list and first texture are checked in turn, and a gap at any of them
// gives null.
std::string FirstTextureName(const Element* element) {
  if (element == nullptr) return "null";
  const auto& material = element->GetProxy().GetMaterial();
  if (!material || material->GetTextures().empty()) return "null";
  const VF::TexturePtr first = material->GetTextures()[0];
  if (!first) return "null";
  for (const char* icon : k_icons) {
    // The element does not say which file its texture came from, so the icon is recognised by
    // comparing it with what the texture manager returns for the known names.
    if (TextureManager::GetInstance().GetTexture(icon, false) == first) return J(icon);
  }
  return J("other");
}

std::string LabelJson(Element* element) {
  auto* label = dynamic_cast<VF::GUI::Label*>(element);
  // The placeholder has the same fields as a real label, so a missing one reaches the model as a
  // difference in the data instead of stopping the test on a null pointer.
  if (label == nullptr) return "{\"text\":\"(no label)\",\"font\":-2,\"alignment\":-1,\"layout\":[]}";
  return "{\"text\":" + J(label->GetText()) + ",\"font\":" + std::to_string(label->m_fontStyle) +
         ",\"alignment\":" + std::to_string(label->m_alignment) + ",\"layout\":" + Layout(label) + "}";
}

std::string ButtonJson(Element* element) {
  // The cast of a null pointer is null, so a clone in which FindButton found nothing takes the
  // placeholder path too. PointerElement is also the type FindButton looks for.
  auto* button = dynamic_cast<VF::GUI::PointerElement*>(element);
  if (button == nullptr) return "{\"name\":\"(no button)\",\"action\":\"\",\"argument\":\"\",\"layout\":[]}";
  return "{\"name\":" + J(button->GetName()) + ",\"action\":" + J(button->m_action) +
         ",\"argument\":" + J(button->m_argument) + ",\"layout\":" + Layout(button) + "}";
}

std::string ColourJson(const Element* element) {
  // The colour list is checked before GetColor is called; an element without colours gives an
  // empty list rather than a made-up colour.
  if (element == nullptr || element->GetProxy().GetColors().empty()) return "[]";
  const glm::vec4 c = element->GetProxy().GetColor();
  return "[" + Number(c.x) + "," + Number(c.y) + "," + Number(c.z) + "," + Number(c.w) + "]";
}

// The clone's button: the menu renames it after the item (or the letter),
// so it is found as the clone's first pressable element.
Element* FindButton(Element* element) {
  // The search is depth first and tests the element itself before its children. The result may be
  // the clone itself.
  if (element == nullptr) return nullptr;
  if (dynamic_cast<VF::GUI::PointerElement*>(element) != nullptr) return element;
  Element* found = nullptr;
  element->ForEachChild([&](Element* child) {
    // ForEachChild goes on to the last child, so the test on found is what keeps the first hit
    // from being replaced by a later sibling's button.
    if (found == nullptr) found = FindButton(child);
  });
  return found;
}

std::string ItemJson(Element* clone) {
  // The number and the lock are looked up below the button, the thumbnail, its container and the
  // label below the clone. Without a button the first two are null and are written as hidden, with
  // an empty layout.
  Element* button = FindButton(clone);
  Element* number = button != nullptr ? button->FindChild("Number") : nullptr;
  Element* lock = button != nullptr ? button->FindChild("lock") : nullptr;
  Element* thumbnail = clone->FindChild("thumbnail");
  Element* frame = clone->FindChild("thumbnailContainer");
  // Kept beside the plain element pointer: visibility and layout can be read from any element,
  // text and font need a Label.
  auto* numberLabel = dynamic_cast<VF::GUI::Label*>(number);
  std::string out = "{\"layout\":" + Layout(clone) + ",\"button\":" + ButtonJson(button) +
                    ",\"label\":" + LabelJson(clone->FindChild("ButtonLabel")) +
                    ",\"icon\":" + FirstTextureName(thumbnail) + ",\"thumbnail\":{\"layout\":" + Layout(thumbnail) +
                    "},\"container\":{\"colour\":" + ColourJson(frame) + ",\"layout\":" + Layout(frame) + "}";
  // A lock that is missing and one that is hidden both say visible false; their layouts can still
  // tell them apart.
  out += ",\"lock\":{\"visible\":" + std::string(lock != nullptr && lock->m_visible ? "true" : "false") +
         ",\"layout\":" + Layout(lock) + "}";
  // The number's text and font are written even when it is hidden, so the model sees what the
  // clone holds and not just what shows. The last brace closes the item's object.
  out += ",\"number\":{\"visible\":" + std::string(number != nullptr && number->m_visible ? "true" : "false") +
         ",\"text\":" + J(numberLabel != nullptr ? numberLabel->GetText() : "(no label)") +
         ",\"font\":" + std::to_string(numberLabel != nullptr ? numberLabel->m_fontStyle : -2) +
         ",\"layout\":" + Layout(number) + "}}";
  return out;
}

// Joins what dump returns for the parent's direct children, in child order, so the order of the
// rows is part of what the model compares. A null parent gives "[]".
std::string Children(Element* parent, const std::function<std::string(Element*)>& dump) {
  std::string out = "[";
  if (parent != nullptr) {
    parent->ForEachChild([&](Element* child) {
      if (out.size() > 1) out += ",\n";
      out += dump(child);
    });
  }
  return out + "]";
}

Json::Value ReadJson(const fs::path& path) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(TestSupport::ReadFileBytes(path));
  // A parse error is recorded without ending the test, because a function that returns a value
  // cannot use ASSERT. The caller has to look at the value; RunCase does so with isObject.
  if (!Json::parseFromStream(builder, in, &root, &errors)) ADD_FAILURE() << path << ": " << errors;
  return root;
}

// What the model said: every verdict OK, and nothing else printed.
std::string Failures(const std::map<std::string, std::string>& verdicts) {
  // An empty result means the check passed. An entry with an empty name is output that belongs to
  // no verdict, such as a Python traceback, and is marked as model output.
  std::string failures;
  for (const auto& [name, verdict] : verdicts) {
    if (verdict != "OK") failures += (name.empty() ? "model output: " + verdict : verdict) + "\n";
  }
  // With no verdicts the loop adds nothing, and the empty text would pass for success; a model
  // that printed nothing must count as a failure.
  if (verdicts.empty()) failures = "the model printed nothing";
  return failures;
}

// A fresh folder in memory where the system has one (/dev/shm), in the
// temp folder otherwise; removed with what it holds.
class MemoryFolder {
 public:
  // The folder exists from here until the destructor. If it cannot be made, m_path stays empty,
  // which the owner has to check; BeforeCore does.
  MemoryFolder() {
    std::error_code ignored;
    const fs::path parent = fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (parent / "voxmira-home-XXXXXX").string();
    // mkdtemp writes the unique ending over the six X in place, so it needs the string's own
    // writable buffer, and pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~MemoryFolder() {
    std::error_code ignored;
    // An empty path means no folder was made, so there is nothing to remove. The error code keeps
    // a failed removal from throwing out of the destructor.
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  // Two copies would share one path, and the first to be destroyed would remove the folder under
  // the other.
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// A case runs through FillLibraries, OpenMenu and BuildAndCheck, in that order: the menu is opened
// on libraries, settings and a display that are already in place, and the check reads the menu
// that OpenMenu left in m_menu.
class MainMenuListTest : public FullCoreTest {
 protected:
  void BeforeCore() override {
    // A home of the test's own, so that the libraries written here are
    // nobody else's; in memory, because the libraries and settings of
    // every case are replaced durably, each file with its fsync, thousands
    // over fifty cases, and on the disk the suite shares each one waits.
    if (const char* home = std::getenv("VOXMIRA_HOME_ROOT")) m_outerHome = home;
    m_home = std::make_unique<MemoryFolder>();
    // This comes before setenv, so that the variable is not pointed at an empty path when the
    // folder could not be made.
    ASSERT_FALSE(m_home->Path().empty()) << "no folder for the test's home";
    setenv("VOXMIRA_HOME_ROOT", m_home->Path().c_str(), 1);
  }
  void AfterCore() override {
    // Without m_home the variable was not touched. Otherwise the outer value is put back, or the
    // variable removed if there was none; an outer value that was set but empty is restored as
    // empty.
    if (!m_home) return;
    if (m_outerHome.has_value()) {
      setenv("VOXMIRA_HOME_ROOT", m_outerHome->c_str(), 1);
    } else {
      unsetenv("VOXMIRA_HOME_ROOT");
    }
  }
  void SetUp() override {
    FullCoreTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before m_core is used.
    if (HasFatalFailure()) return;
    m_machine = m_core->GetMenuStateMachine();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_core->GetVolumeLibrary(), nullptr);
    ASSERT_NE(m_core->GetPresentationLibrary(), nullptr);
    ASSERT_NE(m_core->GetScreenSaver(), nullptr);
    // Exhibit mode needs the toolchain, which the application hands over at
    // start-up; this Core has no application.
    m_core->GetScreenSaver()->SetToolchain(std::make_shared<Toolchain>());
    // The root stays at the bottom of the stack for the whole test; OpenMenu pushes and pops the
    // main menu above it.
    m_machine->PushState<RootMenuState>();
  }
  void TearDown() override {
    // Exhibit mode is held by the screen saver and not by the settings scope, so it is switched
    // off on its own. Both steps come before the base TearDown, while m_core is still there; the
    // null checks cover a SetUp that stopped early.
    if (m_core && m_core->GetScreenSaver() != nullptr) m_core->GetScreenSaver()->SetIsExhibitMode(false);
    m_settings.reset();
    FullCoreTest::TearDown();
  }

  // Sends an action as a GUI event on the layer of the menu states, instead of calling the menu's
  // methods. The jump test reads the scroll offset straight after this call, so it relies on the
  // action being handled within Emit.
  void Act(const std::string& action, const std::string& argument = std::string()) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    m_core->GetEventManager()->Emit(event, MenuStateMachine::k_stateScreenLayer);
  }
  void Tick() { m_machine->OnTick(0.0f); }
  // The menu's own tick, without the frame's layout (which moves a list
  // that is shorter than its window back to the top).
  void MenuTick() { m_menu->OnTick(0.0f); }
  // Looks the element up from the menu's root at each call, so the result belongs to the menu as
  // it is now. Before a menu is open the answer is null.
  Element* Find(const std::string& name) const {
    return m_menu != nullptr ? VF::GUI::FindChild(m_menu->GetRoot(), name) : nullptr;
  }
  VF::GUI::ScrollWindow* ScrollList() const { return dynamic_cast<VF::GUI::ScrollWindow*>(Find("ScrollList")); }
  float HeightPoints() const {
    const ViewSurface surface = m_core->GetVirtualDisplay()->GetSurface(0);
    // The surface's height in pixels times its points per pixel. The jump test uses it to turn row
    // positions into scroll offsets.
    return static_cast<float>(surface.height) * surface.pointToPixel.y;
  }

  // The model's library, written into the Core's libraries and settings.
  Json::Value Generate(const std::string& seed, const fs::path& dir) {
    std::string output;
    const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(k_model) +
                                                   " library " + ShellQuote(seed) + " " + ShellQuote(dir.string()) +
                                                   " 2>&1",
                                               &output);
    // The status is checked without ending the test, and the redirected error stream puts the
    // script's own message into the failure. ReadJson then reports a library.json it cannot parse.
    EXPECT_EQ(status, 0) << output;
    return ReadJson(dir / "library.json");
  }

  // Replaces everything the previous case left: volume entries and folders, presentations,
  // settings and the size of the display. It has to run before OpenMenu.
  void FillLibraries(const Json::Value& library) {
    VolumeLibrary& volumes = *m_core->GetVolumeLibrary();
    TestSupport::EmptyVolumeLibrary(volumes);
    // The model cannot know where the test's home lies, so its library marks this path as
    // @MOUSELIGHT@. The real path is filled in below, and BuildAndCheck tells it to the model.
    m_mouseLight = VF::FileSystem::GetAbsolutePath("MouseLight.vxg", VF::Location::ProgramData).string();
    fs::create_directories(fs::path(m_mouseLight).parent_path());
    // The file is written so that the entry's path exists; it holds no more than an empty JSON
    // object.
    TestSupport::WriteFileBytes(m_mouseLight, "{}");
    for (const Json::Value& e : library["entries"]) {
      VolumeLibrary::LibraryEntry entry;
      entry.name = Bytes(e["name"]);
      entry.path = Bytes(e["path"]) == "@MOUSELIGHT@" ? m_mouseLight : Bytes(e["path"]);
      entry.displayPath = Bytes(e["displayPath"]);
      entry.type = static_cast<VolumeLibrary::LibraryEntry::Type>(e["type"].asInt());
      entry.notes = Bytes(e["notes"]);
      entry.isSigned = static_cast<VolumeLibrary::LibraryEntry::Signed>(e["isSigned"].asInt());
      volumes.PutEntry(entry, "", false);
    }
    for (const Json::Value& name : library["projectFolders"]) volumes.AddFolder(Bytes(name), false, false);
    for (const Json::Value& name : library["syncedFolders"]) volumes.AddFolder(Bytes(name), true, false);

    PresentationLibrary& presentations = *m_core->GetPresentationLibrary();
    const fs::path index = VF::FileSystem::GetAbsolutePath("presentationLibrary.json", VF::Location::ProgramData);
    std::error_code ignored;
    // The folder and the index are deleted before the reload, so that the presentations of the
    // previous case are gone from the disk when the library reads it again.
    fs::remove_all(index.parent_path() / "presentation", ignored);
    fs::remove(index, ignored);
    presentations.ReloadLibrary();
    // The folders come before the presentations, which are moved into them below.
    for (const Json::Value& name : library["presentationFolders"]) presentations.CreateFolder(VF::Path(Bytes(name)));
    for (const Json::Value& p : library["presentations"]) {
      const std::string title = Bytes(p["title"]);
      // No folder is given at creation. A presentation that belongs in one is moved by its file
      // name in the next step, and one with an empty folder stays where it was made.
      EXPECT_FALSE(presentations.CreatePresentationFile(title, "", "", 1, {}, {}, {}, {}, {}).empty()) << title;
      if (!Bytes(p["folder"]).empty()) presentations.ChangeFileLocation(title + ".vxp", VF::Path(Bytes(p["folder"])));
    }

    // The assignment ends the previous case's scope before the first new value is set, so whatever
    // that scope does on its end cannot undo the values below.
    m_settings = std::make_unique<TestSupport::SettingsScope>();
    m_settings->SetBool("showPresentationsInMainMenu", library["showPresentationsInMainMenu"].asBool());
    m_settings->SetBool("useProjectGridView", library["useProjectGridView"].asBool());
    m_settings->SetString("exhibitModeKeywords", Bytes(library["exhibitModeKeywords"]));
    m_core->GetScreenSaver()->SetIsExhibitMode(library["exhibitMode"].asBool());

    // View 0 of the application's display; narrower ones where one and
    // two grid columns fit.
    const std::string surface = library["surface"].asString();
    // Any name other than "narrow" and "two" gets the full width.
    const float width = surface == "narrow" ? 0.35f : surface == "two" ? 0.45f : 1.175f;
    m_core->GetVirtualDisplay()->Init(m_core.get(), nullptr, 2, 2, glm::vec2(width, 0.4f), 0.5f, glm::ivec2(72, 72));
  }

  // A new main menu over the root, at the case's folder, sort order and
  // picks, built at the top level first and then once more where the case
  // is.
  void OpenMenu(const Json::Value& library) {
    // The state machine holds the menu and m_menu just points at it, so the old pointer is of no
    // use after the pop and is replaced at once.
    if (m_menu != nullptr) m_machine->PopState();
    m_menu = m_machine->PushState<MainMenuState>();
    ASSERT_NE(m_menu, nullptr);
    Tick();
    const bool presentations = library["showPresentationsInMainMenu"].asBool();
    // One action for each level, from the outermost folder inwards, because the menu enters a
    // folder from the one it is in. The setting decides which of the two folder paths the case
    // uses.
    for (const Json::Value& level : library[presentations ? "presentationFolder" : "projectFolder"])
      Act("folder_action", Bytes(level));
    // The action flips the order, and a new menu starts ascending, so it is sent just for
    // descending cases.
    if (library["sortDescending"].asBool()) Act("sort_name");
    if (library["twoProjectMode"].asBool()) Act("select_multiple");
    Tick();
    // The picks come last, after the folder, the mode and the build. No tick follows: the next
    // build is the one BuildAndCheck watches.
    for (const Json::Value& pick : library["picks"]) Act("dense_voxel_action", Bytes(pick));
  }

  // Read back from the Core's libraries and not copied from the case, so the model judges the menu
  // by what the libraries really kept, for example after an entry without a name was refused.
  std::string LibraryJson() const {
    const VolumeLibrary& volumes = *m_core->GetVolumeLibrary();
    std::string out = "{\"entries\":[";
    bool first = true;
    for (const VolumeLibrary::LibraryEntry& e : volumes.GetLibraryEntries()) {
      out += std::string(first ? "" : ",\n") + "{\"name\":" + J(e.name) + ",\"path\":" + J(e.path) +
             ",\"displayPath\":" + J(e.displayPath) + ",\"type\":" + std::to_string(static_cast<int>(e.type)) +
             ",\"notes\":" + J(e.notes) + ",\"isSigned\":" + std::to_string(static_cast<int>(e.isSigned)) + "}";
      first = false;
    }
    auto list = [](const std::vector<std::string>& names) {
      std::string text = "[";
      for (const std::string& name : names) text += (text.size() > 1 ? "," : "") + J(name);
      return text + "]";
    };
    out += "],\"folders\":" + list(volumes.GetFolders(false)) + ",\"syncedFolders\":" + list(volumes.GetFolders(true));
    std::vector<std::string> folders;
    for (const VF::Path& folder : m_core->GetPresentationLibrary()->GetFolders()) folders.push_back(folder.string());
    out += ",\"presentationFolders\":" + list(folders) + ",\"presentations\":[";
    first = true;
    for (const PresentationLibrary::PresentationEntry& p : m_core->GetPresentationLibrary()->GetEntries()) {
      out += std::string(first ? "" : ",") + "{\"fileName\":" + J(p.fileName) +
             ",\"parentPath\":" + J(p.parentPath.string()) + "}";
      first = false;
    }
    return out + "]}";
  }

  // Labels carry their font as a number; this list hands the model the engine's style names in the
  // engine's order.
  std::string FontStylesJson() const {
    std::string out = "[";
    for (const FontStyle& style : TextEngine::GetInstance().GetFontStyles())
      out += (out.size() > 1 ? "," : "") + J(style.name);
    return out + "]";
  }

  // Builds the case once more and has the model check the build; the
  // manifest stays in a folder named in the failure.
  void BuildAndCheck(const std::string& seed, const Json::Value& library, const fs::path& dir) {
    VF::GUI::ScrollWindow* scroll = ScrollList();
    ASSERT_NE(scroll, nullptr);
    // An offset the build must keep.
    scroll->SetScrollOffset(0.25f * static_cast<float>(std::hash<std::string>{}(seed) % 7));
    // Read back from the window and not taken from the argument, so the comparison starts from the
    // value the window holds. The icons and the generation number must also be taken before the
    // refresh, as the build may change them.
    const float offsetBefore = scroll->GetScrollOffset();
    const std::string firstBefore = FirstTextureName(Find("FirstProjectIcon"));
    const std::string secondBefore = FirstTextureName(Find("SecondProjectIcon"));
    const int generationBefore = MainMenuState::GetMenuItemGenerationID();
    // This asks for the rebuild; the build itself happens in the MenuTick below.
    Act("mm_refresh_scroll_items");
    std::string logged;
    {
      // The capture spans just the one tick, so the log holds the lines of this build and nothing
      // from the setup.
      TestSupport::LogCapture capture;
      MenuTick();
      logged = capture.Text();
    }
    // Looked up again after the build instead of trusting the earlier pointer.
    scroll = ScrollList();
    ASSERT_NE(scroll, nullptr);
    const ViewSurface surface = m_core->GetVirtualDisplay()->GetSurface(0);
    // What the model works from: the case, the libraries and settings as the Core holds them, the
    // surface, and the state before the build. library.json and the icon names are JSON already
    // and go in without J.
    std::string input = "{\"case\":" + TestSupport::ReadFileBytes(dir / "library.json") +
                        ",\n\"library\":" + LibraryJson() + ",\n\"config\":{\"showPresentationsInMainMenu\":" +
                        (ConfigManager::GetBoolVariable("showPresentationsInMainMenu") ? "true" : "false") +
                        ",\"useProjectGridView\":" +
                        (ConfigManager::GetBoolVariable("useProjectGridView") ? "true" : "false") +
                        ",\"exhibitModeKeywords\":" + J(ConfigManager::GetStringVariable("exhibitModeKeywords")) +
                        "},\"exhibitMode\":" + (m_core->GetScreenSaver()->GetIsExhibitMode() ? "true" : "false") +
                        ",\"surface\":{\"width\":" + std::to_string(surface.width) +
                        ",\"height\":" + std::to_string(surface.height) + ",\"pointToPixel\":[" +
                        Number(surface.pointToPixel.x) + "," + Number(surface.pointToPixel.y) + "]}" +
                        ",\"mouseLight\":" + J(m_mouseLight) + ",\"templates\":" + J(std::string(VOXMIRA_RESOURCES_DIR) + "/Menus") +
                        ",\"fontStyles\":" + FontStylesJson() + ",\"iconsBefore\":{\"first\":" + firstBefore +
                        ",\"second\":" + secondBefore + "},\"picksAfterBuild\":true,\"generationBefore\":" +
                        std::to_string(generationBefore) + "}";
    std::string offsets = "{";
    for (const auto& [letter, offset] : m_menu->GetLetterOffsets())
      offsets += (offsets.size() > 1 ? "," : "") + J(letter) + ":" + Number(offset);
    offsets += "}";
    Element* back = Find("BackButton");
    auto* dirLabel = dynamic_cast<VF::GUI::Label*>(Find("CurrentDirLabel"));
    // What the menu made of it, in the same encoding: its state, the rows, the alphabet and the
    // scroll measures, with the offset before and after so that the model can compare them.
    std::string built =
        "{\"state\":{\"projectFolder\":" + J(m_menu->GetProjectFolder().string()) +
        ",\"presentationFolder\":" + J(m_menu->GetPresentationFolder().string()) +
        ",\"sortDescending\":" + (m_menu->GetSortDescending() ? "true" : "false") +
        ",\"twoProjectMode\":" + (m_menu->IsTwoProjectMode() ? "true" : "false") +
        ",\"firstProject\":" + J(m_menu->GetFirstProject()) + ",\"secondProject\":" + J(m_menu->GetSecondProject()) +
        "},\n\"items\":" + Children(Find("ScrollList"), ItemJson) +
        ",\n\"alphabet\":" + Children(Find("AlphabetContent"), [](Element* clone) {
          return "{\"button\":" + ButtonJson(FindButton(clone)) +
                 ",\"label\":" + LabelJson(clone->FindChild("ButtonLabel")) + "}";
        }) +
        ",\n\"scrollLength\":" + Number(scroll->GetScrollLength()) + ",\"snapStep\":" + Number(scroll->GetSnapStep()) +
        ",\"scrollOffset\":" + Number(scroll->GetScrollOffset()) + ",\"scrollOffsetBefore\":" + Number(offsetBefore) +
        ",\"backVisible\":" + (back != nullptr && back->m_visible ? "true" : "false") +
        ",\"currentDirLabel\":" + J(dirLabel != nullptr ? dirLabel->GetText() : "(no label)") +
        ",\"letterOffsets\":" + offsets + ",\"icons\":{\"first\":" + FirstTextureName(Find("FirstProjectIcon")) +
        ",\"second\":" + FirstTextureName(Find("SecondProjectIcon")) + "},\"log\":" + J(logged) +
        ",\"generation\":" + std::to_string(MainMenuState::GetMenuItemGenerationID()) + "}";
    const fs::path manifest = dir / "manifest.json";
    TestSupport::WriteFileBytes(manifest, "{\"command\":\"check\",\"input\":" + input + ",\n\"built\":" + built + "}\n");
    const std::string failures = Failures(TestSupport::RunVerdictScript(k_model, manifest));
    if (!failures.empty()) {
      const fs::path kept = KeepFolder(seed, dir);
      ADD_FAILURE() << "library " << seed << " (manifest kept in " << kept.string() << "):\n" << failures;
    }
  }

  // A failing case's folder copied where the run leaves it.
  static fs::path KeepFolder(const std::string& seed, const fs::path& dir) {
    // Copied out of the case's own folder, which is a TempDir and goes away with its owner.
    const fs::path kept = fs::temp_directory_path() / "voxmira-mainmenu-list-failures" / ("library-" + seed);
    std::error_code ignored;
    // The copy of an earlier run is removed first, so files from two runs do not mix. Errors are
    // ignored here so that the failure being reported remains the menu's.
    fs::remove_all(kept, ignored);
    fs::create_directories(kept.parent_path(), ignored);
    fs::copy(dir, kept, fs::copy_options::recursive, ignored);
    return kept;
  }

  void RunCase(const std::string& seed) {
    // The folder must outlive the inner RunCase, which reads library.json again and writes the
    // manifest there.
    TestSupport::TempDir dir;
    const Json::Value library = Generate(seed, dir.Path());
    RunCase(seed, library, dir.Path());
  }
  // The case of the library the model wrote in `dir`.
  void RunCase(const std::string& seed, const Json::Value& library, const fs::path& dir) {
    SCOPED_TRACE("library " + seed);
    // Stops on the null value ReadJson gives for a file it could not parse, before the libraries
    // are emptied.
    ASSERT_TRUE(library.isObject());
    FillLibraries(library);
    OpenMenu(library);
    // A failed ASSERT in OpenMenu leaves that function alone. If there is no menu then, ScrollList
    // is null and the first check in BuildAndCheck ends the case.
    BuildAndCheck(seed, library, dir);
  }

  // The model's libraries of `seeds`, each in a folder of its own, as its
  // "library" command writes them, from one run of the model: starting it
  // (numpy's import) takes longer than writing a library.
  std::vector<std::unique_ptr<TestSupport::TempDir>> GenerateAll(const std::vector<std::string>& seeds) {
    std::vector<std::unique_ptr<TestSupport::TempDir>> dirs;
    // Seeds and paths are written as JSON strings, which Python reads as string literals;
    // ShellQuote then carries the whole program through the shell as one argument.
    std::string program = "import sys\nsys.path.insert(0, " + TestSupport::JsonString(VOXMIRA_TEST_SCRIPTS_DIR) +
                          ")\nimport main_menu_model as model\n";
    for (const std::string& seed : seeds) {
      dirs.push_back(std::make_unique<TestSupport::TempDir>());
      // The assert ends the program at the first library that fails, which gives a non-zero status
      // below. Folders after it stay empty.
      program += "assert model.main(['main_menu_model.py', 'library', " + TestSupport::JsonString(seed) + ", " +
                 TestSupport::JsonString(dirs.back()->Path().string()) + "]) == 0\n";
    }
    std::string output;
    const int status =
        TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + ShellQuote(program) + " 2>&1", &output);
    EXPECT_EQ(status, 0) << output;
    // The caller owns the folders and has to keep them until its cases have run, since the
    // manifests are written there too.
    return dirs;
  }

  MenuStateMachine* m_machine = nullptr;
  // Owned by the state machine; null until OpenMenu has pushed the first menu.
  MainMenuState* m_menu = nullptr;
  std::string m_mouseLight;
  std::unique_ptr<TestSupport::SettingsScope> m_settings;
  std::unique_ptr<MemoryFolder> m_home;
  // Empty when the variable was not set at all, which AfterCore treats differently from an empty
  // value.
  std::optional<std::string> m_outerHome;
};

TEST_F(MainMenuListTest, FiftySeededLibrariesBuildAsTheModelSays) {
  std::vector<std::string> seeds;
  for (int seed = 1; seed <= 50; ++seed) seeds.push_back(std::to_string(seed));
  const std::vector<std::unique_ptr<TestSupport::TempDir>> dirs = GenerateAll(seeds);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    RunCase(seeds[i], ReadJson(dirs[i]->Path() / "library.json"), dirs[i]->Path());
    // Just a fatal failure ends the loop. Verdicts that fail are recorded without stopping, so one
    // run names all the libraries that differ.
    if (HasFatalFailure()) return;
  }
}

TEST_F(MainMenuListTest, AnEmptyFolderHasNoItemsAndTheWholeAlphabet) {
  RunCase("empty");
  ASSERT_NE(ScrollList(), nullptr);
  // Stated here as well as checked by the model: no rows means no scroll length, and "^", at
  // offset 0, is the one letter with a target.
  EXPECT_EQ(ScrollList()->GetScrollLength(), 0.0f);
  EXPECT_EQ(m_menu->GetLetterOffsets(), (std::map<std::string, float>{{"^", 0.0f}}));
}

TEST_F(MainMenuListTest, BadEntriesAreListedAsTextOrLeftOut) {
  // Empty, duplicate, 10,000-byte and non-UTF-8 names, and display paths
  // with ".." that are compared as text and never walked: at the top
  // level, and inside a folder named "..".
  for (const char* fixture : {"bad", "dotdot"}) {
    // The order of the fixtures matters: the menu is left open in the second one's folder, and the
    // lookups after the loop are made there.
    RunCase(fixture);
    if (HasFatalFailure()) return;
    for (const VolumeLibrary::LibraryEntry& entry : m_core->GetVolumeLibrary()->GetLibraryEntries())
      EXPECT_FALSE(entry.name.empty()) << "the library kept an entry without a name";
  }
  // Inside "..": only the entry whose display path is ".." as text.
  EXPECT_NE(m_menu->FindItem("dots up"), nullptr);
  // These entries belong to other display paths. They would turn up if ".." were resolved as a
  // step up instead of being compared as text.
  EXPECT_EQ(m_menu->FindItem("dots in"), nullptr);
  EXPECT_EQ(m_menu->FindItem("in alpha"), nullptr);
}

// The alphabet's targets and the bold initial, in both sort orders, against
// the model's "jump".
TEST_F(MainMenuListTest, LettersScrollToTheirRowsAndTheTopRowsInitialIsBold) {
  TestSupport::TempDir dir;
  const Json::Value library = Generate("jump", dir.Path());
  FillLibraries(library);
  OpenMenu(library);
  ASSERT_NE(ScrollList(), nullptr);
  const std::vector<std::string> letters = {"Q", "T", "^", "#", "A", "B", "R", "S", "Z", "_", "a", "(", "\xc3"};
  // Ascending has to come first: the menu is opened once and sort_name flips it for the second
  // round.
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "Z to A" : "A to Z");
    if (descending) {
      Act("sort_name");
      Tick();
    }
    ASSERT_EQ(m_menu->GetSortDescending(), descending);
    const float height = HeightPoints();
    std::string jumps = "[";
    for (const std::string& letter : letters) {
      // Set back before each letter, so a letter that scrolls nowhere shows 0.5 and not the target
      // of the letter before it.
      ScrollList()->SetScrollOffset(0.5f);
      Act("letter", letter);
      jumps += (jumps.size() > 1 ? ",\n" : "") + std::string("{\"letter\":") + J(letter) +
               ",\"offset\":" + Number(ScrollList()->GetScrollOffset()) + "}";
    }
    jumps += "]";
    // At each row with an initial, a little below it, just above it, and
    // past the end.
    std::vector<float> positions = {-10.0f, 5000.0f};
    for (const auto& [letter, offset] : m_menu->GetLetterOffsets())
      for (const float delta : {0.0f, 0.5f, 42.5f, -0.5f, -1.5f}) positions.push_back(offset + delta);
    std::string highlights = "[";
    for (const float position : positions) {
      // Positions are in points, while the scroll offset counts half a window height as 1. With a
      // height of 650, a row at 120 and a delta of 42.5, the position 162.5 becomes 0.5.
      ScrollList()->SetScrollOffset(position * 2.0f / height);
      // The bold initial is brought up to date by the menu's tick, so the labels are read after
      // it. The full Tick could move a short list back to the top and lose the position under
      // test.
      MenuTick();
      std::string labels = "{";
      Element* alphabet = Find("AlphabetContent");
      ASSERT_NE(alphabet, nullptr);
      alphabet->ForEachChild([&](Element* clone) {
        Element* button = FindButton(clone);
        auto* label = dynamic_cast<VF::GUI::Label*>(clone->FindChild("ButtonLabel"));
        // Leaves the lambda for this child alone; a clone without a button or a label is skipped
        // and the others are still written.
        if (button == nullptr || label == nullptr) return;
        labels += (labels.size() > 1 ? "," : "") + J(button->GetName()) + ":" + J(label->GetText());
      });
      // The offset is read back, so the model judges the bold letter by where the window really
      // is, which matters for the positions before the start and past the end.
      highlights += (highlights.size() > 1 ? ",\n" : "") + std::string("{\"scrollOffset\":") +
                    Number(ScrollList()->GetScrollOffset()) + ",\"bold\":" + J(m_menu->GetCurrentLetter()) +
                    ",\"labels\":" + labels + "}}";
    }
    highlights += "]";
    std::string offsets = "{";
    for (const auto& [letter, offset] : m_menu->GetLetterOffsets())
      offsets += (offsets.size() > 1 ? "," : "") + J(letter) + ":" + Number(offset);
    offsets += "}";
    // The two rounds share one folder, so the second needs a file name of its own to leave the
    // first manifest in place.
    const fs::path manifest = dir / (descending ? "jump-descending.json" : "jump.json");
    TestSupport::WriteFileBytes(manifest, "{\"command\":\"jump\",\"offsets\":" + offsets + ",\"sortDescending\":" +
                                              (descending ? "true" : "false") + ",\"heightPoints\":" + Number(height) +
                                              ",\"jumps\":" + jumps + ",\"highlights\":" + highlights + "}\n");
    const std::string failures = Failures(TestSupport::RunVerdictScript(k_model, manifest));
    if (!failures.empty()) {
      const fs::path kept = KeepFolder(descending ? "jump-descending" : "jump", dir.Path());
      ADD_FAILURE() << "manifest kept in " << kept.string() << ":\n" << failures;
    }
  }
}

}  // namespace
