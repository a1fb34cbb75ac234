// The main menu's list: the items of the current folder gathered from the
// libraries, filtered, sorted and laid out as rows or tiles, the alphabet
// column, and the thumbnails that replace the items' icons when they have
// been decoded.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/raster/raster.h"
#include "menustates/mainmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menuthumbnails.h"
#include "misc/logging.h"
#include "screensaver/screensaver.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

// Runs the menu's list from library entries to scroll position. RebuildList empties the scroll
// window, gathers the current folder's entries into one vector, sorts it and clones a template per
// entry, noting in m_letterOffsets the height at which an initial first occurs. JumpToLetter and
// HighlightCurrentLetter convert between those heights and the scroll window's own offset, so they
// need a finished build. Thumbnail jobs carry a raw element pointer; their completions compare
// s_generation and the build token before they touch it. The number must therefore be advanced,
// and the token replaced, before a job is queued.
std::uint8_t MainMenuState::s_generation = 0;

std::uint8_t MainMenuState::GetMenuItemGenerationID() { return s_generation; }

namespace {

using Item = MainMenuState::MainMenuItem;
using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
namespace fs = std::filesystem;

// The column's build and the highlight must wrap a letter in these same tags: SetLabel compares
// whole texts, so a difference would have the letters laid out again after a build.
constexpr const char* k_letterColourOpen = "<c#ffffff99>";
constexpr const char* k_letterColourClose = "</c>";

int StyleIndex(const char* name) { return TextEngine::GetInstance().GetFontStyle(name); }

using MenuElements::AsLabel;
using MenuElements::SetFirstTexture;

// Gives null for a null element or one of another class, so a FindChild result can be passed in
// directly.
VF::GUI::PointerElement* AsPointer(Element* element) { return dynamic_cast<VF::GUI::PointerElement*>(element); }

// An unchanged label is left alone: the alphabet is set again every frame,
// and a rebuilt text costs its layout.
void SetLabel(Element* element, const std::string& text, int style) {
  VF::GUI::Label* label = AsLabel(element);
  // The style is compared as well as the text, since the same text in another style still needs a
  // new layout.
  if (label == nullptr || (label->GetText() == text && label->m_fontStyle == style)) return;
  label->SetTextAndStyle(text, style, true);
}

// Split at every comma: an empty text, adjacent commas and a comma at
// either end give empty keywords, which every notes text contains.
std::vector<std::string> SplitKeywords(const std::string& text) {
  // "a,,b" gives "a", "" and "b". Blanks are kept, so "art, music" gives " music" with its leading
  // space. The result holds at least one keyword, even for an empty text.
  std::vector<std::string> keywords;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    keywords.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    // After a comma at the very end, start equals the text's size. find then reports nothing and
    // substr is still valid there, which adds the last empty keyword and ends the loop.
    start = comma + 1;
  }
  return keywords;
}

// One matching keyword is enough. The match is a case-sensitive substring search, so "art" also
// passes notes that contain "start"; an empty keyword is found at position 0 and passes
// everything.
bool PassesExhibitFilter(const std::string& notes, const std::vector<std::string>& keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](const std::string& keyword) { return notes.find(keyword) != std::string::npos; });
}

// The project library joins the levels of a folder with backslashes (its
// index is shared with Windows hosts); the menu walks folders as paths.
fs::path LibraryFolderAsPath(const std::string& name) {
  fs::path path;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t separator = name.find('\\', start);
    const std::string element = name.substr(start, separator == std::string::npos ? std::string::npos : separator - start);
    // Empty elements from doubled or trailing separators are skipped. relative_path strips a root
    // from the element, because appending a rooted path with /= would replace what has been
    // gathered so far.
    if (!element.empty()) path /= fs::path(element).relative_path();
    if (separator == std::string::npos) break;
    start = separator + 1;
  }
  return path;
}

// For a folder "Scans\Bones" this is "Bones", the one level that EnterFolder appends to the
// current folder when the item is clicked.
std::string LastLibraryFolderElement(const std::string& name) {
  const std::size_t separator = name.rfind('\\');
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

// The folder in the form the project library's display paths use.
std::string AsLibraryFolderText(const fs::path& folder) {
  // The reverse of LibraryFolderAsPath: the path Scans/Bones becomes "Scans\Bones". The library's
  // top folder is an empty path and gives an empty text.
  std::string text;
  for (const fs::path& element : folder) {
    if (!text.empty()) text += '\\';
    text += element.string();
  }
  return text;
}

bool IsFolder(const Item& item) { return item.kind == Item::Folder || item.kind == Item::SyncedFolder; }
bool IsProject(const Item& item) { return item.kind == Item::DenseProject || item.kind == Item::SparseProject; }

// "#" for a digit, the upper-case letter for any other character below 128,
// nothing for a first byte of 128 or more (or an empty name).
std::string InitialOf(const std::string& name) {
  if (name.empty()) return {};
  // The byte is made unsigned first: where char is signed, the test for 128 would never hold, and
  // a negative value must not reach isdigit or toupper.
  const unsigned char first = static_cast<unsigned char>(name[0]);
  if (first >= 128) return {};
  if (std::isdigit(first)) return "#";
  return std::string(1, static_cast<char>(std::toupper(first)));
}

std::string UpperCopy(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Folders first; then the upper-cased names byte by byte (char_traits
// compares as unsigned bytes, a proper prefix first).
void SortItems(std::vector<Item>& items, bool descending) {
  // The upper-cased names are made once here and sorted along with the items, instead of being
  // built again in each comparison.
  std::vector<std::pair<std::string, Item>> keyed;
  keyed.reserve(items.size());
  // std::move is only a cast, and UpperCopy has returned before the pair is constructed, so the
  // name is read while the item is still whole.
  for (Item& item : items) keyed.emplace_back(UpperCopy(item.name), std::move(item));
  std::sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
    const bool aFolder = IsFolder(a.second);
    const bool bFolder = IsFolder(b.second);
    if (aFolder != bFolder) return aFolder;
    // Descending order swaps the operands instead of negating the result: a negated "less" would
    // call two equal names smaller than each other, which std::sort does not allow. The folder
    // test above ignores the direction, so folders lead either way.
    return descending ? b.first < a.first : a.first < b.first;
  });
  items.clear();
  for (auto& [key, item] : keyed) items.push_back(std::move(item));
}

// The defaults describe the plain list. In the grid, pitch is the distance between tiles both
// across and down.
struct Grid {
  bool on = false;
  int columns = 1;
  float pitch = MainMenuState::k_rowPitch;
  float firstRow = 0.0f;
};

Grid GridFor(bool on, float displayWidthPoints) {
  Grid grid;
  grid.on = on;
  if (!on) return grid;
  const float usable = 0.8f * displayWidthPoints;
  // For a display 1000 points wide, 800 are usable and hold 3 tiles of 200.5. The 198.5 left over
  // are shared by 2 gaps, so the pitch is 299.75 and the third tile, at 599.5, ends exactly at
  // 800. A width of 0, as without a display, still gives one column, which keeps the later modulo
  // valid.
  grid.columns = std::max(1, static_cast<int>(std::floor(usable / MainMenuState::k_tileSize)));
  // One column leaves no gap to share out.
  grid.pitch = grid.columns == 1 ? MainMenuState::k_tileSize
                                 : (usable - static_cast<float>(grid.columns) * MainMenuState::k_tileSize) /
                                           static_cast<float>(grid.columns - 1) +
                                       MainMenuState::k_tileSize;
  grid.firstRow = 50.0f;
  return grid;
}

// `button` is the clone's "Button", already named after the item.
void PlaceGridTile(Element& clone, Element* button, const std::string& name, float x) {
  if (Element* thumbnail = clone.FindChild("thumbnail")) {
    thumbnail->SetLayoutValue(LayoutSide::Width, LayoutUnit::Pt, 171.0f);
    thumbnail->SetLayoutValue(LayoutSide::Height, LayoutUnit::Pt, 171.0f);
    thumbnail->SetLayoutValue(LayoutSide::Left, LayoutUnit::Pt, 2.0f);
  }
  if (Element* container = clone.FindChild("thumbnailContainer")) {
    // The container and the button are cleared before values are added, so nothing of the
    // template's row layout is left beside the tile's own values.
    container->ClearLayout();
    container->AddLayoutValue(LayoutSide::Width, LayoutUnit::Pt, 175.0f);
    container->AddLayoutValue(LayoutSide::Height, LayoutUnit::Pt, 175.0f);
    container->AddLayoutValue(LayoutSide::Left, LayoutUnit::Pt, 5.0f);
    container->AddLayoutValue(LayoutSide::Bottom, LayoutUnit::Pt, 5.0f);
  }
  if (button != nullptr) {
    button->ClearLayout();
    button->AddLayoutValue(LayoutSide::Width, LayoutUnit::Pt, 180.0f);
    button->AddLayoutValue(LayoutSide::Height, LayoutUnit::Pt, 180.0f);
    // The tile moves across by its button alone. Its height in the list is set on the clone, which
    // RebuildList stretches over the full width, so the clones of one grid row lie over each
    // other.
    button->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, 0.0f);
    button->AddLayoutValue(LayoutSide::Left, LayoutUnit::Pt, x);
  }
  if (VF::GUI::Label* label = AsLabel(clone.FindChild("ButtonLabel"))) {
    label->SetLayoutValue(LayoutSide::Left, LayoutUnit::Pt, 0.0f);
    label->SetLayoutValue(LayoutSide::Bottom, LayoutUnit::Pt, -35.0f);
    label->m_alignment = VF::GUI::Label::k_left | VF::GUI::Label::k_bottom;
    // Only the label is shortened. The button's name and argument keep the full name, which
    // FindItem and the click handlers depend on.
    label->SetTextAndStyle(name.substr(0, MainMenuState::k_gridNameBytes), StyleIndex("Medium"), true);
  }
  if (button != nullptr) {
    if (Element* lock = button->FindChild("lock")) lock->SetLayoutValue(LayoutSide::Left, LayoutUnit::Pt, 2.0f);
    if (Element* number = button->FindChild("Number")) {
      number->ClearLayout();
      number->AddLayoutValue(LayoutSide::Width, LayoutUnit::Pt, 50.0f);
      number->AddLayoutValue(LayoutSide::Height, LayoutUnit::Pt, 15.0f);
      number->AddLayoutValue(LayoutSide::Left, LayoutUnit::Rel, 5.0f);
      number->AddLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 2.0f);
    }
  }
}

}  // namespace

VF::GUI::Element* MainMenuState::FindItem(const std::string& name) const {
  // Looked for among the items only: a project may share its name with an
  // element of the screen around them.
  Element* list = Find("ScrollList");
  if (list == nullptr) return nullptr;
  for (const std::unique_ptr<Element>& child : list->m_children)
    if (Element* found = child->FindChild(name)) return found;
  return nullptr;
}

void MainMenuState::RebuildList() {
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find("ScrollList"));
  if (list == nullptr) {
    Print(2, "MainMenu.xml has no scroll window \"ScrollList\"; the main menu lists nothing.");
    return;
  }
  // From here until the token is replaced just below, completions still queued hold pointers to
  // deleted elements under a live token. Nothing that could run completions may come between the
  // two steps.
  list->DeleteChildren();
  // The old items are gone: their pending thumbnails must not reach them.
  m_buildToken = std::make_shared<char>();

  const std::vector<std::string> keywords = SplitKeywords(ConfigManager::GetStringVariable("exhibitModeKeywords"));
  Core* core = GetCore();
  const bool exhibit = core != nullptr && core->GetScreenSaver() != nullptr && core->GetScreenSaver()->GetIsExhibitMode();
  m_letterOffsets.clear();

  const bool presentations = ConfigManager::GetBoolVariable("showPresentationsInMainMenu");
  // A reference to the member, so the folder must not be changed while the build is running.
  const fs::path& folder = presentations ? m_presentationFolder : m_projectFolder;
  VolumeLibrary* projects = core != nullptr ? core->GetVolumeLibrary() : nullptr;
  PresentationLibrary* presentationLibrary = core != nullptr ? core->GetPresentationLibrary() : nullptr;

  std::vector<Item> items;
  if (presentations) {
    if (presentationLibrary != nullptr) {
      // Comparing the parent lists direct children only: in folder "a", "a/b" is shown and "a/b/c"
      // is not. At the top the folder is empty, and so is the parent of a one-level path.
      for (const fs::path& path : presentationLibrary->GetFolders())
        if (path.parent_path() == folder) items.push_back({Item::Folder, path.filename().string(), path.string(), false});
      for (const PresentationLibrary::PresentationEntry& entry : presentationLibrary->GetEntries())
        if (entry.parentPath == folder)
          items.push_back({Item::Presentation, fs::path(entry.fileName).stem().string(),
                           (entry.parentPath / entry.fileName).string(), false});
    }
  } else if (projects != nullptr) {
    // Folders come from two sets, and a name present in both gives two items that differ in kind
    // and therefore in icon.
    for (const bool synced : {false, true})
      for (const std::string& name : projects->GetFolders(synced))
        if (LibraryFolderAsPath(name).parent_path() == folder)
          items.push_back({synced ? Item::SyncedFolder : Item::Folder, LastLibraryFolderElement(name), name, false});
    const std::string folderText = AsLibraryFolderText(folder);
    for (const VolumeLibrary::LibraryEntry& entry : projects->GetLibraryEntries()) {
      if (entry.displayPath != folderText) continue;
      // The keyword filter looks at projects alone; folders are listed in exhibit mode even when
      // no project inside them passes.
      if (exhibit && !PassesExhibitFilter(entry.notes, keywords)) continue;
      items.push_back({entry.type == VolumeLibrary::LibraryEntry::SPARSE ? Item::SparseProject : Item::DenseProject,
                       entry.name, entry.path, entry.isSigned == VolumeLibrary::LibraryEntry::SIGNED});
    }
  }

  if (Element* back = Find("BackButton")) back->m_visible = !folder.empty();
  if (VF::GUI::Label* label = AsLabel(Find("CurrentDirLabel"))) label->SetText(folder.string(), true);

  // Sorting has to come before the layout loop, which takes the first item it meets with an
  // initial as the place to jump to.
  SortItems(items, m_sortDescending != 0);

  const bool gridView = ConfigManager::GetBoolVariable("useProjectGridView");
  const Grid grid = GridFor(gridView, DisplayWidthPoints());

  Element* templateThumbnail = VF::GUI::FindChild(m_itemTemplate.get(), "thumbnail");
  // Read once from the template. Below, each clone gets a material instance of its own, so that a
  // thumbnail arriving for one item does not replace the picture of another.
  VF::Shader* thumbnailShader = templateThumbnail != nullptr && templateThumbnail->GetProxy().GetMaterial()
                                    ? templateThumbnail->GetProxy().GetMaterial()->GetShader()
                                    : nullptr;

  if (!IsNarratorCopy()) {
    // This must come before the loop, because a thumbnail job copies the number when it is queued
    // and is dropped if the number has moved on.
    ++s_generation;
    // A developer's line: the log file keeps it, the terminal leaves it out.
    Print(0, "menuItemGenerationID: %d : %d", static_cast<int>(s_generation), static_cast<int>(s_generation));
  }

  const std::string mouseLight =
      VF::FileSystem::GetAbsolutePath("MouseLight.vxg", VF::Location::ProgramData).string();

  TextureManager& textures = TextureManager::GetInstance();
  GUILoader& loader = GUILoader::GetInstance();
  Element* firstIcon = Find("FirstProjectIcon");
  Element* secondIcon = Find("SecondProjectIcon");
  float y = grid.firstRow;
  float x = 0.0f;
  int built = 0;
  if (m_itemTemplate == nullptr) {
    Print(2, "MainMenuButtonTemplate.xml could not be loaded; the main menu lists nothing.");
    // With no items the loop never touches the null template, while the scroll length and the
    // alphabet column are still set up.
    items.clear();
  }
  for (const Item& item : items) {
    if (item.path == mouseLight) continue;
    // Projects whose file is missing are left out before the item is counted, so they leave no gap
    // in the rows or the grid. Folders and presentations are not tested.
    if (IsProject(item) && !VF::FileSystem::IsFile(fs::path(item.path), VF::Location::WorkingDir)) continue;
    ++built;

    std::unique_ptr<Element> clone = m_itemTemplate->Clone();
    Element* thumbnail = clone->FindChild("thumbnail");
    Element* container = clone->FindChild("thumbnailContainer");
    if (thumbnail != nullptr) {
      // The thumbnail program, with the item's icon as its first texture
      // (appended below), which its decoded thumbnail later replaces.
      const VF::MaterialPtr material =
          VF::MaterialLibrary::GetInstance().CreateMaterial("AutoGenerated Material", thumbnailShader);
      VF::RenderProxy& proxy = thumbnail->GetProxy();
      proxy.SetMaterial(material->CreateInstance("AutoGenerated Material"));
      thumbnail->BindProxyUniforms(proxy);
    }

    if (!IsFolder(item)) {
      const std::string initial = InitialOf(item.name);
      // Later items with the same initial do not move the entry. Folders are kept out because they
      // stand before the other items whatever their names, so their heights would break the order
      // that HighlightCurrentLetter relies on.
      if (!initial.empty() && m_letterOffsets.find(initial) == m_letterOffsets.end()) m_letterOffsets[initial] = y;
    }

    const char* iconFile = "defaultProjectThumbnail.pvr";
    VF::GUI::PointerElement* button = AsPointer(clone->FindChild("Button"));
    // A project keeps the action its button has from the template; presentations and folders
    // override it.
    if (item.kind == Item::Presentation) {
      iconFile = "vxGuy.pvr";
      if (button != nullptr) button->m_action = "presentation_action";
    } else if (IsFolder(item)) {
      iconFile = item.kind == Item::Folder ? "folderClosed.pvr" : "folderClosedSynced.pvr";
      if (button != nullptr) button->m_action = "folder_action";
    }
    const VF::TexturePtr icon = textures.GetTexture(iconFile, false);
    if (m_firstProject.empty()) SetFirstTexture(firstIcon, icon);
    if (m_secondProject.empty()) SetFirstTexture(secondIcon, icon);

    const std::string thumbnailText = projects != nullptr ? projects->GetEntry(item.name).thumbnail : std::string();
    if (thumbnail != nullptr) {
      if (!thumbnailText.empty()) {
        QueueThumbnail(thumbnailText, item.name, thumbnail);
      } else if (item.kind == Item::Presentation && presentationLibrary != nullptr) {
        QueuePresentationThumbnail(presentationLibrary->GetPathFromFilename(fs::path(item.path).filename().string()),
                                   thumbnail);
      }
      if (const auto& material = thumbnail->GetProxy().GetMaterial()) material->AddTexture(icon);
    }

    if (Element* lock = clone->FindChild("lock")) lock->m_visible = item.isSigned;

    clone->ClearLayout();
    clone->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
    clone->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, y);
    clone->AddLayoutValue(LayoutSide::Right, LayoutUnit::Abs, 0.0f);

    Element* buttonElement = clone->FindChild("Button");
    Element* number = buttonElement != nullptr ? buttonElement->FindChild("Number") : nullptr;
    // From here the button can no longer be found as "Button", so lookups under that name must
    // come earlier. FindItem finds it by the item's name.
    if (buttonElement != nullptr) buttonElement->SetName(item.name);
    if (number != nullptr) number->m_visible = false;

    if (grid.on) {
      PlaceGridTile(*clone, buttonElement, item.name, x);
      // built counts placed items only. With 3 columns the first three tiles get x = 0, 299.75 and
      // 599.5, and the third then moves y down a row and x back to 0.
      if (built % grid.columns == 0) {
        y += grid.pitch;
        x = 0.0f;
      } else {
        x += grid.pitch;
      }
    } else {
      SetLabel(clone->FindChild("ButtonLabel"), item.name, StyleIndex("MediumLarge"));
      y += k_rowPitch;
    }

    if (m_twoProjectMode && (item.name == m_firstProject || item.name == m_secondProject)) {
      if (container != nullptr) container->GetProxy().SetColor(loader.GetColorVariable("Accent"));
      if (VF::GUI::Label* label = AsLabel(number)) {
        label->m_visible = true;
        // If the same name is held as both picks, it is marked "1".
        const std::string text = item.name == m_firstProject ? "1" : "2";
        if (grid.on) {
          label->SetTextAndStyle(text, StyleIndex("Heading2"), true);
        } else {
          label->SetText(text, true);
        }
      }
    }

    if (button != nullptr) button->m_argument = item.name;
    // The move hands over ownership without moving the element itself, so the pointer given to a
    // queued thumbnail stays good until the list is emptied.
    list->AddChild(std::move(clone));
  }

  if (grid.on) {
    const VirtualDisplay* display = m_machine != nullptr ? m_machine->GetVirtualDisplay() : nullptr;
    const ViewSurface surface = display != nullptr ? display->GetSurface(0) : ViewSurface();
    const float visible = std::trunc((0.8f * static_cast<float>(surface.height) - 25.0f) * surface.pointToPixel.y);
    // y advances only after a full row, so a pitch is added to cover an unfinished one. With a
    // height of 1000, a point factor of 1 and 3 columns at 299.75, visible is 775; four tiles
    // leave y at 349.75 and give a length of 262. An empty grid would come out negative and is
    // held at 0.
    list->SetScrollLength(std::max(0.0f, y + grid.pitch - visible * 0.5f));
    // For float, min() is the smallest positive normal value, not the most negative one: the step
    // is practically nothing yet not zero.
    list->SetSnapStep(std::numeric_limits<float>::min());
  } else {
    list->SetScrollLength(y);
    list->SetSnapStep(k_rowPitch);
  }

  // While the state is paused the new elements are left unsubscribed, so they take no input from
  // under another state.
  if (m_root != nullptr && GetEventManager() != nullptr && !IsPaused())
    m_root->Subscribe(GetEventManager(), MenuStateMachine::k_stateScreenLayer);
  BuildAlphabet();
  // emplace leaves an existing entry alone, so an item whose name begins with "^" keeps its own
  // height. In an empty folder this is the sole entry.
  m_letterOffsets.emplace("^", 0.0f);
}

void MainMenuState::BuildAlphabet() {
  Element* column = Find("AlphabetContent");
  if (column == nullptr) return;
  column->DeleteChildren();
  if (m_letterButtonTemplate == nullptr) {
    Print(2, "AlphabetButtonTemplate.xml could not be loaded; the main menu has no alphabet column.");
    return;
  }
  const int medium = StyleIndex("Medium");
  auto add = [&](const std::string& initial, float left, float top) {
    std::unique_ptr<Element> clone = m_letterButtonTemplate->Clone();
    SetLabel(clone->FindChild("ButtonLabel"), k_letterColourOpen + initial + k_letterColourClose, medium);
    if (Element* button = clone->FindChild("Button")) {
      // The argument comes back through the "letter" action and is what JumpToLetter looks up.
      if (VF::GUI::PointerElement* pointer = AsPointer(button)) pointer->m_argument = initial;
      button->SetLayoutValue(LayoutSide::Left, LayoutUnit::Rel, left);
      button->SetLayoutValue(LayoutSide::Top, LayoutUnit::Rel, top);
      // HighlightCurrentLetter finds the button by this name. The label was set before, through
      // the clone.
      button->SetName(initial);
    }
    column->AddChild(std::move(clone));
  };
  constexpr float k_firstRow = 1.4081633f;
  add("^", 2.0f, k_firstRow);
  add("#", 6.0f, k_firstRow);
  for (int i = 0; i < 26; ++i) {
    // The integer division puts two letters on a row: A and B on row 1 at about 8.55, C and D on
    // row 2 at about 15.69, down to Y and Z on row 13. Letters without items get a button too.
    const float row = static_cast<float>(i / 2 + 1);
    add(std::string(1, static_cast<char>('A' + i)), i % 2 == 0 ? 2.0f : 6.0f,
        1.0f + 0.40816328f + 0.20408164f * 35.0f * row);
  }
  // RebuildList has already subscribed the screen by the time it calls this, so the new letters
  // need a subscription of their own.
  if (GetEventManager() != nullptr && !IsPaused()) column->Subscribe(GetEventManager(), MenuStateMachine::k_stateScreenLayer);
}

void MainMenuState::JumpToLetter(const std::string& letter) {
  // Stays 0, the top of the list, for "#" when no listed name begins with a digit.
  float target = 0.0f;
  const auto found = m_letterOffsets.find(letter);
  if (found != m_letterOffsets.end()) {
    target = found->second;
  } else if (letter != "^" && letter != "#" && !letter.empty()) {
    const signed char first = static_cast<signed char>(letter[0]);
    bool chosen = false;
    // The map is ordered by initial, so the first greater key is the next one present: with A, D
    // and M listed, "C" goes to D.
    for (const auto& [initial, offset] : m_letterOffsets) {
      if (!initial.empty() && static_cast<signed char>(initial[0]) > first) {
        target = offset;
        chosen = true;
        break;
      }
    }
    if (!chosen) {
      // The first entry with the greatest offset, when that is below the top.
      float greatest = 0.0f;
      for (const auto& [initial, offset] : m_letterOffsets)
        if (offset > greatest) greatest = offset;
      target = greatest;
    }
  }
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find("ScrollList"));
  const float height = DisplayHeightPoints();
  // Converts points to the scroll window's unit, in which half the display height is 1: 170 points
  // on a display of 1000 become 0.34. The height test keeps a missing display from causing a
  // division by zero.
  if (list != nullptr && height > 0.0f) list->SetScrollOffset(target * 2.0f / height);
}

void MainMenuState::HighlightCurrentLetter() {
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(Find("ScrollList"));
  if (list == nullptr || m_letterOffsets.empty()) return;
  // The inverse of the conversion in JumpToLetter, so that the position can be compared with the
  // stored heights.
  const float position = list->GetScrollOffset() * DisplayHeightPoints() / 2.0f;
  const bool descending = m_sortDescending != 0;
  std::string current;
  for (auto p = m_letterOffsets.begin(); p != m_letterOffsets.end(); ++p) {
    const auto q = std::next(p);
    if (q == m_letterOffsets.end()) break;
    // With A at 0 and B at 170, position 100 lies between -1 and 169 and gives A. The one point of
    // slack makes a jump to exactly 170 count as B, even if rounding in the conversion lands
    // slightly short.
    if (!descending && p->second - 1.0f <= position && position <= q->second - 1.0f) {
      current = p->first;
      break;
    }
    // In descending order heights fall as the keys rise, so the later key starts the interval:
    // with B at 0 and A at 255, position 100 gives B.
    if (descending && q->second - 1.0f <= position && position <= p->second - 1.0f) {
      current = q->first;
      break;
    }
  }
  // Reached when no interval holds the position, as at the top of a list that begins with folders:
  // with A at 170 and position 0 the result is "^", which sorts after the digits' "#" and the
  // capitals.
  if (current.empty()) current = m_letterOffsets.rbegin()->first;

  // The letter buttons live in the alphabet column; an item of the list
  // may carry the same name.
  Element* column = Find("AlphabetContent");
  const int medium = StyleIndex("Medium");
  // Resetting the initials that have a height is enough, since the bold one is chosen from this
  // same map.
  for (const auto& [initial, offset] : m_letterOffsets) {
    Element* button = VF::GUI::FindChild(column, initial);
    SetLabel(VF::GUI::FindChild(button, "ButtonLabel"), k_letterColourOpen + initial + k_letterColourClose, medium);
  }
  Element* button = VF::GUI::FindChild(column, current);
  SetLabel(VF::GUI::FindChild(button, "ButtonLabel"), "<b>" + current + "</b>", medium);
  m_currentLetter = current;
}

void MainMenuState::QueueThumbnail(const std::string& thumbnail, const std::string& entryName,
                                   VF::GUI::Element* element) {
  const std::uint8_t generation = s_generation;
  std::weak_ptr<char> build = m_buildToken;
  // The texts are copied into the task because the caller's strings are locals of the build and
  // may be gone when it runs. The worker must not use the element pointer; it is merely passed on
  // to the completion.
  TaskManager::GetInstance()->AddTask(new Task([thumbnail, entryName, element, generation,
                                                build](Task::Callback& completion) {
    MenuThumbnails::ImageFile file = MenuThumbnails::DecodeThumbnailText(thumbnail);
    completion = [file = std::move(file), entryName, element, generation, build]() {
      // The token covers this menu's own rebuilds and exit, also where the 8-bit number has come
      // round to the same value. A stale result is dropped without a message.
      if (generation != s_generation || build.expired()) return;
      if (!file.Ok()) {
        Print(1, "The thumbnail of \"%s\" is not used: %s", entryName.c_str(), file.problem.c_str());
        return;
      }
      // The picture is decoded only after the checks above, so a thumbnail for a list already
      // replaced costs no more than its text decoding.
      MenuThumbnails::ThumbnailPixels pixels = MenuThumbnails::DecodeThumbnailImage(file.bytes);
      if (!pixels.Ok()) {
        Print(1, "The thumbnail of \"%s\" is not used: %s", entryName.c_str(), pixels.problem.c_str());
        return;
      }
      VF::TexturePtr texture = MenuThumbnails::UploadThumbnail(pixels);
      // Without a texture the item keeps the icon it was built with, as it does after the failures
      // above.
      if (texture != nullptr) SetFirstTexture(element, std::move(texture));
    };
  }));
}

void MainMenuState::QueuePresentationThumbnail(const std::filesystem::path& path, VF::GUI::Element* element) {
  const std::uint8_t generation = s_generation;
  std::weak_ptr<char> build = m_buildToken;
  Core* core = GetCore();
  // The task body does no work of its own: the library is read in the completion, after the
  // checks, and is fetched from the core again at that moment.
  TaskManager::GetInstance()->AddTask(new Task([path, element, generation, build, core](Task::Callback& completion) {
    completion = [path, element, generation, build, core]() {
      if (generation != s_generation || build.expired() || core == nullptr) return;
      const PresentationLibrary* library = core->GetPresentationLibrary();
      if (library == nullptr) return;
      const Raster raster = library->GetThumbnailImage(path);
      // A presentation without a usable picture keeps its icon and is not logged; a picture that
      // fails to upload is.
      if (!raster.Valid()) return;
      std::string problem;
      VF::TexturePtr texture = MenuThumbnails::UploadPresentationThumbnail(raster, &problem);
      if (texture == nullptr) {
        Print(1, "The thumbnail of the presentation \"%s\" is not used: %s", path.string().c_str(), problem.c_str());
        return;
      }
      SetFirstTexture(element, std::move(texture));
    };
  }));
}
