/*
 * Fills one hand's panel with the label texts and turns its button events into changes to the
 * label manager and the project file. A rebuild copies the manager's texts into m_shownTexts and
 * gives each row's buttons their row index as argument. An event brings that argument back, and a
 * delete resolves it against the copy, while a selection passes the number on. A changed list or
 * selection raises both flags in the manager, and each hand's Update then rebuilds its own panel
 * and lowers its own flag.
 */
#include "toolchain/components/labeltool/labeltoolmenuhandler.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/labelmanager/labelmanager.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/labeltool/labeltoollogic.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vftextengine/textengine.h"
#include "vrwidgets/confirmationprompt.h"

namespace {

using VF::GUI::Element;

// The cast gives null for a null element and for one that takes no argument, so a template lacking
// one of the buttons is simply skipped.
void SetArgument(Element* element, const std::string& argument) {
  if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(element)) button->m_argument = argument;
}

// Measured in style 0, the style k_widestText is given in, so that the two numbers can be compared
// directly.
int Width(const std::string& text) {
  return TextEngine::GetInstance().MeasureText(text, glm::ivec4(255), 0).x;
}

// The offsets where the code points of `text` begin, and its end; a byte
// that continues no sequence counts as a code point of its own.
std::vector<std::size_t> CodePointStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes to expect: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3, and
    // a stray 0x80 to 0xBF gives 1.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Starting at 1 guarantees progress on every pass. Continuation bytes are taken only while
    // they are really there, so the bytes E2 82 41 give the starts 0 and 2, then the end 3.
    std::size_t n = 1;
    while (n < length && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    i += n;
  }
  // With the end included, starts[k] is the byte length of the first k code points, for k from 0
  // up to their number.
  starts.push_back(text.size());
  return starts;
}

}  // namespace

LabelToolMenuHandler::LabelToolMenuHandler(Tool* owner)
    : ToolMenuHandler(owner), m_self(std::make_shared<LabelToolMenuHandler*>(this)) {}

// The pointer is nulled as well as released: a callback that has already locked it while the
// handler goes away still reads null.
LabelToolMenuHandler::~LabelToolMenuHandler() {
  *m_self = nullptr;
  m_itemTemplate.reset();
}

// Asked anew on each call, because the current project can change between frames. A result that is
// not null also proves that tool and tool->core are set, and callers rely on that without testing
// again.
LabelManager* LabelToolMenuHandler::Manager() const {
  const VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  return project != nullptr ? project->GetLabelManager() : nullptr;
}

bool LabelToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

std::unique_ptr<Element> LabelToolMenuHandler::BuildMenu() {
  // Loaded once, with the first panel: a catalogue read without the
  // resource archive (the tool list, its checks) makes handlers that never
  // build a panel and so asks for no file.
  if (!m_itemTemplate && !m_templateTried) {
    // Set before the load, so that a template that fails to load is not asked for again with every
    // panel. The list then gets no rows.
    m_templateTried = true;
    m_itemTemplate = GUILoader::GetInstance().LoadDOC(k_itemFile);
  }
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Must come before RefreshMenu, which finds the list and the checkbox through m_panel.
  m_panel.Watch(root.get());
  if (!root) return root;
  RefreshMenu();
  if (tool == nullptr || tool->core == nullptr || !tool->core->GetTorchMode()) {
    MenuElements::SetLabelText(VF::GUI::FindChild(root.get(), "label_text"), k_desktopHint);
    if (Element* add = VF::GUI::FindChild(root.get(), "add_label_button")) add->SetActive(false);
  }
  return root;
}

void LabelToolMenuHandler::RefreshMenu() {
  RebuildLabelList();
  MenuElements::SetChecked(VF::GUI::FindChild(m_panel.Get(), "check_showLabels"),
                           ConfigManager::GetBoolVariable("showLabels"));
}

// Joins the text into one row first and measures that, so the width test sees the row as it will
// be drawn.
std::string LabelToolMenuHandler::RowText(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      line.push_back(' ');
      ++i;
    } else {
      line.push_back(text[i]);
    }
  }
  if (Width(line) <= k_widestText) return line;
  // The longest run of whole code points that fits: the widths grow with
  // the run, so halving finds it without measuring every length.
  const std::vector<std::size_t> starts = CodePointStarts(line);
  // Throughout the search, fits code points are known to fit and tooWide are known not to. It
  // begins with the empty run and the whole line, which was just measured as too wide. With 10
  // code points of which 6 fit, it tries 5, 7 and 6 and stops at 6 and 7.
  std::size_t fits = 0;
  std::size_t tooWide = starts.size() - 1;
  while (tooWide - fits > 1) {
    const std::size_t middle = fits + (tooWide - fits) / 2;
    if (Width(line.substr(0, starts[middle])) <= k_widestText) {
      fits = middle;
    } else {
      tooWide = middle;
    }
  }
  // The dots are added after the fit, so a cut row may exceed k_widestText by their width.
  return line.substr(0, starts[fits]) + "...";
}

void LabelToolMenuHandler::RebuildLabelList() {
  // Cleared before the early return, so that without a list no argument resolves to a text of an
  // earlier one.
  m_shownTexts.clear();
  Element* list = VF::GUI::FindChild(m_panel.Get(), "labels_list_container");
  if (list == nullptr) return;
  // The old rows give up their event subscriptions before DeleteChildren destroys them.
  for (const std::unique_ptr<Element>& child : list->m_children) child->Unsubscribe();
  list->DeleteChildren();
  LabelManager* manager = Manager();
  if (manager != nullptr && m_itemTemplate) {
    m_shownTexts = manager->GetAvailableLabels();
    const int current = manager->GetCurrentLabelIndex();
    VF::EventManager* events = tool->core->GetEventManager();
    for (std::size_t i = 0; i < m_shownTexts.size(); ++i) {
      const std::string index = std::to_string(i);
      std::unique_ptr<Element> item = m_itemTemplate->Clone();
      // Rows are placed by index: with a spacing of 90, row 3 starts at 270.
      item->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, static_cast<float>(i) * k_itemSpacing);
      // The template's top element may be the row itself or only wrap it.
      Element* root = item->GetName() == "item_root" ? item.get() : item->FindChild("item_root");
      SetArgument(root, index);
      MenuElements::SetLabelText(item->FindChild("label_text"), RowText(m_shownTexts[i]));
      SetArgument(item->FindChild("delete_item"), index);
      if (root != nullptr) {
        if (static_cast<int>(i) == current) MenuElements::SetColourVariable(root, "Background");
        // Renamed last, since the lookup above needs the plain name. Only the clone changes, so
        // the template still serves the next row.
        root->SetName("item_root_" + index);
      }
      // Has to happen before the move below, which leaves item empty.
      if (events != nullptr) item->Subscribe(events, IsRightHand() ? 8u : 16u);
      list->AddChild(std::move(item));
    }
  }
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(list)) {
    // Without a manager or template m_shownTexts is empty and the length 0; five rows give 450.
    scroll->SetScrollLength(static_cast<float>(m_shownTexts.size()) * k_itemSpacing);
    scroll->SetSnapStep(k_itemSpacing);
  }
}

bool LabelToolMenuHandler::ShownText(const std::string& argument, std::string& text) const {
  int index = 0;
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one. On failure the caller's text stays untouched.
  if (!ParseWholeDecimal(argument, index) || index < 0 || static_cast<std::size_t>(index) >= m_shownTexts.size())
    return false;
  text = m_shownTexts[static_cast<std::size_t>(index)];
  return true;
}

// Deletes at once, without the prompt that a "delete_label" event opens.
void LabelToolMenuHandler::DeleteLabelDefinition(const VF::BasicEvents::GUIAction& action) {
  std::string text;
  if (ShownText(action.argument, text)) DeleteText(text);
}

// Works from the text instead of a row index, so it can run long after the row was pressed. The
// index is looked up in the manager's present list, where the first match counts.
void LabelToolMenuHandler::DeleteText(const std::string& text) {
  VoxelProject* project = tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
  LabelManager* manager = Manager();
  if (project == nullptr || manager == nullptr) return;
  const std::vector<std::string> texts = manager->GetAvailableLabels();
  std::size_t found = texts.size();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) {
      found = i;
      break;
    }
  }
  // Gone meanwhile (the other hand, a reload): there is nothing to delete.
  if (found == texts.size()) return;
  ProjectIO::Project file = project->GetProjectFile();
  // The file is changed first and the manager loads its labels afterwards, so the index correction
  // below works on the reloaded list.
  file.DeleteLabel(file.GetCurrentExperiment(), text);
  manager->LoadLabelsFromDB();
  // With text 4 current and text 2 deleted, the same text is now number 3. A deletion at or after
  // the current index moves nothing before it, so the index stays.
  if (static_cast<int>(found) < manager->GetCurrentLabelIndex())
    manager->SetCurrentLabelIndex(manager->GetCurrentLabelIndex() - 1);
  manager->SetAreMenusDirty({true, true});
}

void LabelToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  // Handled before the manager is fetched, so the setting can be changed without an open project.
  if (name == "showLabels") ConfigManager::SetBoolVariable("showLabels", action.checked);
  LabelManager* manager = Manager();
  if (manager == nullptr) return;
  Core* core = tool->core;
  if (name == "clear_labels") {
    MenuStateMachine* menus = core->GetMenuStateMachine();
    if (menus == nullptr) return;
    // Captured weakly, so a prompt left open does not keep the handler's pointer alive after the
    // handler is gone.
    const std::weak_ptr<LabelToolMenuHandler*> self = m_self;
    menus->ShowPrompt(
        "All placed labels will be deleted from the Voxmira project.", "Delete all labels?", "Cancel", "Delete", "",
        [] {},
        [self] {
          const std::shared_ptr<LabelToolMenuHandler*> handler = self.lock();
          if (!handler || *handler == nullptr) return;
          // The project current now, not the one of the question.
          if (LabelManager* now = (*handler)->Manager()) now->ClearLabels();
        },
        {});
  } else if (name == "select_label") {
    int index = 0;
    if (!ParseWholeDecimal(action.argument, index)) return;
    manager->SetCurrentLabelIndex(index);
    manager->SetAreMenusDirty({true, true});
  } else if (name == "delete_label") {
    // Resolved now and captured by value below, because the rows may be rebuilt while the prompt
    // is open.
    std::string text;
    if (!ShownText(action.argument, text)) return;
    ConfirmationPrompt* prompt = core->GetConfirmationPrompt();
    if (prompt == nullptr) return;
    const std::weak_ptr<LabelToolMenuHandler*> self = m_self;
    prompt->Clear();
    prompt->SetFirstButtonText("Delete");
    prompt->SetFirstCallback([self, text] {
      const std::shared_ptr<LabelToolMenuHandler*> handler = self.lock();
      if (!handler || *handler == nullptr) return;
      (*handler)->DeleteText(text);
    });
    prompt->SetSecondButtonText("Cancel");
    prompt->SetSecondCallback([] {});
    prompt->SetTitleAndMessage("This will also delete all placed copies of this label.", "Delete this label?");
    prompt->Show();
  } else if (name == "add_label") {
    LabelToolLogic::OpenDictation(core);
  }
}

void LabelToolMenuHandler::Update(float) {
  LabelManager* manager = Manager();
  if (manager == nullptr) return;
  // The first flag belongs to the right hand, the second to the left. Each handler lowers only its
  // own after refreshing and writes the other back as read, so the other panel still gets its
  // turn.
  std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
  if (dirty.first && IsRightHand()) {
    RefreshMenu();
    dirty.first = false;
  } else if (dirty.second && !IsRightHand()) {
    RefreshMenu();
    dirty.second = false;
  }
  manager->SetAreMenusDirty(dirty);
}
