// The recordings browser of the narrator panel: two groups, "Scenes" (the
// narration library's folder on show: its sub-folders, narrations and
// learning modules in library order) and "Narrations" (the presentation
// library's folder: sub-folders, then presentations, each sorted ignoring
// case), rebuilt whole from the libraries whenever a hand's list is dirty.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/core.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/presentationlibrary.h"
#include "menustates/menuelements.h"
#include "narration/narrationplayer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/narratortool/narratortoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

namespace {

// Longest row label, in code points, before it is cut with "...".
constexpr std::size_t k_longestLabel = 64;

// Only the 26 ASCII capitals change. Bytes of a multi-byte UTF-8 character pass through as they
// are, and no locale is consulted.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the texts that string() returns, equal in length and byte for byte once ASCII case is
// lowered: "Narration/Intro" matches "narration/intro". The disk is not consulted, so two
// spellings of one folder that differ in more than case do not match.
bool Matches(const VF::Path& path, const VF::Path& folder) {
  const std::string a = path.string();
  const std::string b = folder.string();
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// ASCII letters lowered, every other byte as it is, compared byte by byte.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  // Without the unsigned casts, bytes from 0x80 up would be negative where char is signed and
  // would sort before the ASCII letters. Names that differ only in case count as equal, so the
  // stable sorts in AddNarrations leave them in library order.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(Lower(x)) < static_cast<unsigned char>(Lower(y));
  });
}

// Cuts at the last full stop only: "take.1.vxn" gives "take.1", and a name without one comes back
// whole.
std::string StemOf(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// At most k_longestLabel code points; a byte that continues no sequence
// counts as one of its own.
std::string Clipped(const std::string& text) {
  std::size_t points = 0;
  for (std::size_t i = 0; i < text.size(); ++points) {
    // Tested only when a further code point begins, so a text of exactly 64 is returned whole and
    // one of 65 becomes its first 64 plus "...". As i stands between sequences here, the cut never
    // splits a character.
    if (points == k_longestLabel) return text.substr(0, i) + "...";
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text;
}

// The cast gives null for a null element as well as for one of another type, so callers may pass
// FindChild's result unchecked.
void SetAction(Element* element, const std::string& action, const std::string& argument) {
  if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(element)) {
    button->m_action = action;
    button->m_argument = argument;
  }
}

void Drop(Element& row, const char* child) { row.FindAndRemoveChild(child); }

// What AddScenes gathers per library index before any element is made; rows get their heights only
// once the whole order is known.
struct SceneRow {
  bool folder = false;
  std::string text;  // a file's name with its extension, or a folder's library path
};

}  // namespace

// Gives a copy of the row template placed at top, or null when the template could not be loaded.
// Callers must test for null. The template members are mutable so that this const method can fill
// them on the first call.
std::unique_ptr<Element> NarratorToolMenuHandler::MakeRow(float top) const {
  // Read with the first row, as the panel itself is: every tool of the
  // catalogue is made at start-up, most never show their panel.
  if (!m_rowTemplate && !m_rowTemplateTried) {
    // Set before the load, so a template that fails to load is tried once and not again for every
    // row of every rebuild.
    m_rowTemplateTried = true;
    m_rowTemplate = GUILoader::GetInstance().LoadDOC(k_rowFile);
  }
  if (!m_rowTemplate) return nullptr;
  std::unique_ptr<Element> row = m_rowTemplate->Clone();
  row->SetLayoutValue(LayoutSide::Top, LayoutUnit::Pt, top);
  return row;
}

namespace {

// A header or folder row: one folder icon, no rename button.
void ShapeFolderRow(Element& row, bool open, bool header) {
  Drop(row, "RenameButton");
  // The icon of the other state is the one removed: an open group loses "ButtonIconClosed".
  Drop(row, open ? "ButtonIconClosed" : "ButtonIconOpen");
  Element* button = row.FindChild("Button");
  if (button != nullptr) {
    button->SetLayoutValue(LayoutSide::Right, LayoutUnit::Rel, 10.0f);
    // Sub-folder rows keep the left edge they came with; AddScenes then sets its own indent for
    // them.
    if (header) button->SetLayoutValue(LayoutSide::Left, LayoutUnit::Pt, 0.0f);
  }
  if (Element* label = row.FindChild("ButtonLabel")) label->SetLayoutValue(LayoutSide::Left, LayoutUnit::Rel, 15.0f);
}

}  // namespace

// Adds the scenes group from the top of the list and returns the height at which the next group
// starts: 85 for the header alone, 255 with two rows below it. The core and the player must exist,
// which RebuildRecordingsList checks before it calls.
float NarratorToolMenuHandler::AddScenes(Element& list) {
  Core* core = GetCore();
  NarrationPlayer* player = Player();
  NarrationLibrary* library = core->GetNarrationLibrary();
  const VoxelProject* currentProject = core->GetCurrentProject();
  const VoxelProject* attachedProject = core->GetAttachedProject();
  const std::string current = currentProject != nullptr ? currentProject->GetProjectName() : std::string();
  const std::string attached = attachedProject != nullptr ? attachedProject->GetProjectName() : std::string();

  if (std::unique_ptr<Element> header = MakeRow(0.0f)) {
    const std::string own = m_narrationFolder.filename().string();
    MenuElements::SetLabelText(header->FindChild("ButtonLabel"),
                               Clipped(own == k_narrationRoot ? std::string("Scenes") : own));
    ShapeFolderRow(*header, m_scenesOpen, true);
    SetAction(header->FindChild("Button"), "narration_rootfolder", m_narrationFolder.string());
    list.AddChild(std::move(header));
  }
  // The header's step is counted even if its row could not be made, and a closed group ends here
  // with only that height.
  float y = k_rowStep;
  if (!m_scenesOpen || library == nullptr) return y;

  // The map's ascending keys put folders and files into one library order. Each index holds a
  // vector, so entries that share an index are all kept, folders first because they are gathered
  // first.
  std::map<int, std::vector<SceneRow>> rows;
  for (const VF::Path& folder : library->GetFolders()) {
    if (Matches(folder.parent_path(), m_narrationFolder))
      rows[library->GetIndexByPath(folder)].push_back({true, folder.string()});
  }
  // The library's first file of each file name, as GetPathFromFilename
  // finds it, looked up once for the whole list.
  std::map<std::string, VF::Path> firstByName;
  for (const VF::Path& file : library->GetFiles()) firstByName.emplace(file.filename().string(), file);
  auto pathOf = [&](const std::string& fileName) {
    const auto found = firstByName.find(fileName);
    return found != firstByName.end() ? found->second : VF::Path();
  };
  std::set<std::string> seen;
  // The rows start from the player's names, not the library's files, so a file whose stem the
  // player does not list gets no row.
  for (const std::string& name : player->GetRecordingNames()) {
    // A stem the library holds twice (a narration and a learning module)
    // gives one row.
    if (!seen.insert(name).second) continue;
    // The narration is tried first. If "intro.vxn" lies in the folder on show, an "intro.vxa"
    // beside it gets no row; the module is looked up only when no such narration is found in this
    // folder.
    VF::Path path = pathOf(name + ".vxn");
    if (!path.empty() && Matches(path.parent_path(), m_narrationFolder)) {
      rows[library->GetIndexByPath(path)].push_back({false, name + ".vxn"});
      continue;
    }
    path = pathOf(name + ".vxa");
    if (!path.empty() && Matches(path.parent_path(), m_narrationFolder))
      rows[library->GetIndexByPath(path)].push_back({false, name + ".vxa"});
  }

  const bool torch = core->GetTorchMode();
  for (const auto& [index, group] : rows) {
    (void)index;
    for (const SceneRow& entry : group) {
      if (entry.folder) {
        std::unique_ptr<Element> row = MakeRow(y);
        // y stays where it is when a row fails, so no gap is left.
        if (!row) continue;
        ShapeFolderRow(*row, false, false);
        if (Element* button = row->FindChild("Button")) button->SetLayoutValue(LayoutSide::Left, LayoutUnit::Rel, 3.0f);
        MenuElements::SetLabelText(row->FindChild("ButtonLabel"), Clipped(VF::Path(entry.text).filename().string()));
        // The argument is the folder's whole library path although the label shows its last part.
        // The sub-folder rows of AddNarrations pass the bare name instead.
        SetAction(row->FindChild("Button"), "narration_subfolder", entry.text);
        list.AddChild(std::move(row));
        y += k_rowStep;
        continue;
      }
      const std::string stem = StemOf(entry.text);
      const bool module = entry.text.find(".vxa") != std::string::npos;
      // The filter touches files only, as folder rows have already been added above. One required
      // project that is the current or the attached one is enough; a recording that lists no
      // projects is left out while the filter is on.
      if (s_filterOpenedProjects) {
        const std::vector<std::string> projects = player->GetRecordingRequiredProjects(stem);
        const bool needed = std::any_of(projects.begin(), projects.end(), [&](const std::string& project) {
          return project == current || project == attached;
        });
        if (!needed) continue;
        // The first row that passes the filter becomes the selection when there is none. This has
        // to precede the colour test below, so that the row is marked in this same rebuild, and
        // AddNarrations, which runs later, then finds a name and does not pick its own.
        if (player->GetNameHighlightedInToolMenus().empty()) {
          player->SetNameHighlightedInToolMenus(stem);
          s_presentationSelected = false;
        }
      }
      std::unique_ptr<Element> row = MakeRow(y);
      if (!row) continue;
      Drop(*row, "ButtonIconOpen");
      Drop(*row, "ButtonIconClosed");
      // In torch mode the rename button stays and is given the name with its extension, while
      // selecting passes the stem. Otherwise the button's right edge is set anew, as the rename
      // button is gone.
      if (torch) {
        SetAction(row->FindChild("RenameButton"), "rename_narration", entry.text);
      } else {
        Drop(*row, "RenameButton");
        if (Element* button = row->FindChild("Button")) button->SetLayoutValue(LayoutSide::Right, LayoutUnit::Rel, 10.0f);
      }
      Element* button = row->FindChild("Button");
      SetAction(button, module ? "selected_learningModule" : "selected_recording", stem);
      MenuElements::SetLabelText(row->FindChild("ButtonLabel"), Clipped(entry.text));
      // The name alone does not settle it: a recording and a presentation may share a stem, and
      // s_presentationSelected tells which group marks its row.
      if (button != nullptr && !s_presentationSelected && player->GetNameHighlightedInToolMenus() == stem)
        MenuElements::SetColourVariable(button, "Background");
      list.AddChild(std::move(row));
      y += k_rowStep;
    }
  }
  return y;
}

// Starts its header at top, the height AddScenes returned or 0 when that group is not shown, and
// returns the height after its last row.
float NarratorToolMenuHandler::AddNarrations(Element& list, float top) {
  Core* core = GetCore();
  NarrationPlayer* player = Player();
  const PresentationLibrary* library = core->GetPresentationLibrary();
  float y = top;
  if (std::unique_ptr<Element> header = MakeRow(y)) {
    MenuElements::SetLabelText(
        header->FindChild("ButtonLabel"),
        Clipped(m_presentationFolder.empty() ? std::string("Narrations") : m_presentationFolder.filename().string()));
    ShapeFolderRow(*header, m_narrationsOpen, true);
    SetAction(header->FindChild("Button"), "presentation_rootfolder", "");
    list.AddChild(std::move(header));
  }
  y += k_rowStep;
  if (!m_narrationsOpen || library == nullptr) return y;

  std::vector<std::string> folders;
  for (const VF::Path& folder : library->GetFolders())
    if (Matches(folder.parent_path(), m_presentationFolder)) folders.push_back(folder.filename().string());
  std::vector<std::string> files;
  for (const PresentationLibrary::PresentationEntry& entry : library->GetEntries())
    if (Matches(entry.parentPath, m_presentationFolder)) files.push_back(VF::Path(entry.fileName).filename().string());
  std::stable_sort(folders.begin(), folders.end(), LessIgnoringCase);
  std::stable_sort(files.begin(), files.end(), LessIgnoringCase);

  // With nothing highlighted the group's last presentation is; a group of
  // folders only highlights nothing (Play would be asked for a folder).
  if (player->GetNameHighlightedInToolMenus().empty()) {
    // Searched backwards after the sort and before any row is made: of "a.vxp", "B.vxp" and
    // "c.vxp" it picks "c", whose row is then coloured in this same pass.
    const auto last = std::find_if(files.rbegin(), files.rend(),
                                   [](const std::string& file) { return VF::Path(file).extension() == ".vxp"; });
    if (last != files.rend()) {
      player->SetNameHighlightedInToolMenus(StemOf(*last));
      s_presentationSelected = true;
    }
  }
  // y is captured by reference, so each row added moves the next one down and a failed row leaves
  // the height alone.
  auto add = [&](const std::string& text, bool presentation) {
    std::unique_ptr<Element> row = MakeRow(y);
    if (!row) return;
    // A folder keeps its full name, since StemOf would cut "v1.2" to "v1" and the action would
    // name another folder.
    const std::string stem = presentation ? StemOf(text) : text;
    Drop(*row, "RenameButton");
    if (presentation) {
      Drop(*row, "ButtonIconOpen");
      Drop(*row, "ButtonIconClosed");
      if (Element* button = row->FindChild("Button")) button->SetLayoutValue(LayoutSide::Right, LayoutUnit::Rel, 10.0f);
    } else {
      ShapeFolderRow(*row, false, false);
    }
    Element* button = row->FindChild("Button");
    SetAction(button, presentation ? "selected_presentation" : "presentation_subfolder", stem);
    MenuElements::SetLabelText(row->FindChild("ButtonLabel"), Clipped(stem));
    if (presentation && button != nullptr && s_presentationSelected && player->GetNameHighlightedInToolMenus() == stem)
      MenuElements::SetColourVariable(button, "Background");
    list.AddChild(std::move(row));
    y += k_rowStep;
  };
  for (const std::string& folder : folders) add(folder, false);
  for (const std::string& file : files) add(file, VF::Path(file).extension() == ".vxp");
  return y;
}

// Which groups appear follows from the two folders: at both roots both are shown, inside a
// presentation folder the scenes are left out, and inside a narration folder the narrations are.
// Does nothing without a core, a player or the list element.
void NarratorToolMenuHandler::RebuildRecordingsList() {
  Core* core = GetCore();
  Element* list = Find("recordings_scrollwindow");
  if (core == nullptr || Player() == nullptr || list == nullptr) return;
  // Unsubscribed before its children go and subscribed again only at the end, with the new rows in
  // place. A return added between the two would leave the list without events.
  list->Unsubscribe();
  list->DeleteChildren();
  float y = 0.0f;
  if (m_presentationFolder.empty()) y = AddScenes(*list);
  if (m_narrationFolder.string() == k_narrationRoot) y = AddNarrations(*list, y);
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(list)) {
    // Two headers and four rows give y = 510 and a scroll length of 480.
    scroll->SetScrollLength(y - k_scrollTail);
    scroll->SetSnapStep(k_snapStep);
  }
  if (VF::EventManager* events = core->GetEventManager()) list->Subscribe(events, IsRightHand() ? 8u : 16u);
}
