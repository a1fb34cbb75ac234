/*
 * Fills a group of options from one item template and keeps at most one of them checked. Both
 * setters validate through AcceptOptions; ApplyOptions then stores the grid and the selection and
 * either builds the options anew or dresses the ones it has. The selection is held twice, in
 * m_selectedIndex and in the check marks, so the methods that change it write both. On a click the
 * check boxes toggle first and the group then reads their marks, which is why it must be
 * subscribed after them.
 */
#include "vfframework/vfgui/vfguiradiobutton.h"

#include <string>
#include <utility>

#include "misc/logging.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielementclasses.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace VF::GUI {

namespace {

using PointerButtonReceiver = VF::EventManager::PointerButtonReceiver;

// The do-while wrapper turns the two calls into one statement, so the macro can follow an unbraced
// if and takes its semicolon like a function call.
#define RADIO_ERROR(...)                                 \
  do {                                                   \
    Print(2, __VA_ARGS__);                               \
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__); \
  } while (false)

constexpr const char* k_checkBoxName = "CheckBox";
constexpr const char* k_labelName = "CheckBoxLabel";

// Exact comparison works because -1 has an exact float form. A colour with only some components at
// -1 is used as given.
bool IsDefaultColour(const glm::vec4& colour) {
  return colour.x == -1.0f && colour.y == -1.0f && colour.z == -1.0f && colour.w == -1.0f;
}

CheckBox* CheckBoxOf(Element* option) {
  // A child of that name but of another class also gives null, so callers need just one test.
  return option == nullptr ? nullptr : dynamic_cast<CheckBox*>(option->FindChild(k_checkBoxName));
}

Label* LabelOf(Element* option) {
  return option == nullptr ? nullptr : dynamic_cast<Label*>(option->FindChild(k_labelName));
}

// The last layout value of a side: the one the layout ends up using.
LayoutValue* LastValue(Element& element, LayoutSide side) {
  for (auto it = element.m_layout.rbegin(); it != element.m_layout.rend(); ++it) {
    if (it->side == side) return &*it;
  }
  return nullptr;
}

}  // namespace

RadioButton::RadioButton(const std::string& action, const std::string& name) {
  m_action = action;
  Init(name, nullptr);
}

// The event receiver base is built afresh instead of being copied from the source; the grid, the
// selection and the option count are carried over.
RadioButton::RadioButton(const RadioButton& other)
    : VF::EventReceiverBase(),
      PointerElement(other),
      m_rows(other.m_rows),
      m_columns(other.m_columns),
      m_selectedIndex(other.m_selectedIndex),
      m_optionCount(other.m_optionCount) {}

// std::make_unique cannot reach the protected copy constructor, hence the plain new.
std::unique_ptr<Element> RadioButton::CopySelf() const { return std::unique_ptr<Element>(new RadioButton(*this)); }

std::unique_ptr<Element> RadioButton::Create(const ElementSettings& settings) {
  return std::make_unique<RadioButton>(settings.action, settings.name);
}

bool RadioButton::AcceptOptions(glm::ivec2 grid, std::int32_t selectedIndex, std::size_t labelCount,
                                std::size_t colourCount) const {
  // Both numbers are divisors in DressOption, so a zero has to be stopped here, before anything is
  // stored.
  if (grid.x < 1 || grid.y < 1) {
    RADIO_ERROR("Radio button \"%s\": a grid of %d rows and %d columns is refused; both must be at least 1",
                m_name.c_str(), grid.x, grid.y);
    return false;
  }
  // Option counts and indices are kept as signed 32-bit integers, so a longer list could not be
  // numbered.
  if (labelCount > static_cast<std::size_t>(INT32_MAX)) {
    RADIO_ERROR("Radio button \"%s\": %zu options are refused", m_name.c_str(), labelCount);
    return false;
  }
  // An empty list clears the options; any other list needs a selection.
  if (labelCount > 0 && (selectedIndex < 0 || static_cast<std::size_t>(selectedIndex) >= labelCount)) {
    RADIO_ERROR("Radio button \"%s\": selected index %d is refused; there are %zu options", m_name.c_str(),
                selectedIndex, labelCount);
    return false;
  }
  // Surplus colours are accepted and ignored, since ApplyOptions reads one per label. SetOptions
  // passes the label count for both numbers and so gets past this test.
  if (colourCount < labelCount) {
    RADIO_ERROR("Radio button \"%s\": %zu colours for %zu options; the options are left as they were",
                m_name.c_str(), colourCount, labelCount);
    return false;
  }
  return true;
}

void RadioButton::SetOptions(glm::ivec2 grid, std::int32_t selectedIndex, const std::vector<std::string>& labels,
                             const glm::vec4& colour) {
  if (!AcceptOptions(grid, selectedIndex, labels.size(), labels.size())) return;
  // One colour is repeated for every label so that both setters can share ApplyOptions.
  const glm::vec4 used = IsDefaultColour(colour) ? GUILoader::GetInstance().GetColorVariable("AccentDark") : colour;
  ApplyOptions(grid, selectedIndex, labels, std::vector<glm::vec4>(labels.size(), used));
}

void RadioButton::SetOptionsWithColours(glm::ivec2 grid, std::int32_t selectedIndex,
                                        const std::vector<std::string>& labels,
                                        const std::vector<glm::vec4>& colours) {
  if (!AcceptOptions(grid, selectedIndex, labels.size(), colours.size())) return;
  ApplyOptions(grid, selectedIndex, labels, colours);
}

void RadioButton::ApplyOptions(glm::ivec2 grid, std::int32_t selectedIndex, const std::vector<std::string>& labels,
                               const std::vector<glm::vec4>& colours) {
  // The members are stored before any option is dressed, because DressOption reads the grid and
  // the selected index from them.
  m_rows = grid.x;
  m_columns = grid.y;
  // AcceptOptions lets any index through with an empty list, so a fixed 0 is stored in that case.
  m_selectedIndex = labels.empty() ? 0 : selectedIndex;
  m_optionCount = static_cast<std::int32_t>(labels.size());

  if (m_children.size() != labels.size()) {
    DeleteChildren();
    for (std::size_t j = 0; j < labels.size(); ++j) {
      std::unique_ptr<Element> option = BuildFromTemplate(labels[j], colours[j], static_cast<std::int32_t>(j));
      if (!option) {
        // The template is the same for every option: the rest would fail
        // alike. No half-built group is left behind.
        DeleteChildren();
        m_optionCount = 0;
        m_selectedIndex = 0;
        return;
      }
      AddChild(std::move(option));
    }
    // Options built while the group is subscribed would stay deaf until the
    // screen subscribes it again. The group leaves and joins again so that
    // the new check boxes come before it in each channel: it must see their
    // toggles, not precede them.
    if (VF::EventManager* live = PointerButtonReceiver::GetEventManager()) {
      Unsubscribe();
      Subscribe(live, m_eventMask);
    }
    return;
  }
  // The same number: the options stay, but each shows what it is given now.
  for (std::size_t j = 0; j < labels.size(); ++j) {
    DressOption(*m_children[j], labels[j], colours[j], static_cast<std::int32_t>(j));
  }
}

// Serves new and existing options alike. It needs m_rows and m_columns of at least 1 and the new
// selection already in m_selectedIndex.
void RadioButton::DressOption(Element& option, const std::string& label, const glm::vec4& colour,
                              std::int32_t index) {
  if (CheckBox* box = CheckBoxOf(&option)) {
    box->SetChecked(index == m_selectedIndex);
    box->GetProxy().SetColor(colour);
    box->m_action = m_action;
    box->m_argument = std::to_string(index);
  }
  // The grid place, in the last left and top values (relative): the grid
  // is filled column by column, rows options to a column.
  const float left = static_cast<float>(index / m_rows) * 100.0f / static_cast<float>(m_columns);
  const float top = static_cast<float>(index % m_rows) * 100.0f / static_cast<float>(m_rows);
  for (const auto& [side, value] : {std::pair{LayoutSide::Left, left}, std::pair{LayoutSide::Top, top}}) {
    LayoutValue* last = LastValue(option, side);
    // Overwriting a relative value in place keeps the layout list from growing with each call. A
    // last value in another unit is left as it is, and the new one goes after it so that it takes
    // effect.
    if (last != nullptr && last->unit == LayoutUnit::Rel) {
      last->value = value;
    } else {
      option.AddLayoutValue(side, LayoutUnit::Rel, value);
    }
  }
  if (Label* text = LabelOf(&option)) text->SetText(label, true);
}

std::unique_ptr<Element> RadioButton::BuildFromTemplate(const std::string& label, const glm::vec4& colour,
                                                        std::int32_t index) {
  // The template is loaded once per option, because each option takes its element out of the
  // loaded tree.
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_templateFile);
  if (!root) {
    RADIO_ERROR("Radio button \"%s\": no options without the item template %s", m_name.c_str(), k_templateFile);
    return nullptr;
  }
  if (root->m_children.empty()) {
    RADIO_ERROR("Radio button \"%s\": the item template %s has no option element", m_name.c_str(), k_templateFile);
    return nullptr;
  }
  // Ownership of the first element leaves the tree before root is destroyed on return. The emptied
  // slot is erased so that root keeps no null child.
  std::unique_ptr<Element> option = std::move(root->m_children.front());
  root->m_children.erase(root->m_children.begin());
  // Both parts are demanded here because DressOption passes over a missing one without a message.
  if (CheckBoxOf(option.get()) == nullptr || LabelOf(option.get()) == nullptr) {
    RADIO_ERROR("Radio button \"%s\": the option of %s lacks the check box \"%s\" or the label \"%s\"",
                m_name.c_str(), k_templateFile, k_checkBoxName, k_labelName);
    return nullptr;
  }
  // Room for the grid place after the template's own values, so that it
  // wins over the template's edges (which stay as written); DressOption
  // fills it in.
  option->AddLayoutValue(LayoutSide::Left, LayoutUnit::Rel, 0.0f);
  option->AddLayoutValue(LayoutSide::Top, LayoutUnit::Rel, 0.0f);
  DressOption(*option, label, colour, index);
  return option;
}

CheckBox* RadioButton::GetOptionCheckBox(std::int32_t index) const {
  // The bound is the number of children held, so the -1 of a cleared selection and an index past
  // the end both give null.
  if (index < 0 || static_cast<std::size_t>(index) >= m_children.size()) return nullptr;
  return CheckBoxOf(m_children[static_cast<std::size_t>(index)].get());
}

void RadioButton::Select(std::int32_t index) {
  if (index < 0 || index >= m_optionCount) {
    RADIO_ERROR("Radio button \"%s\": option %d cannot be selected; there are %d options", m_name.c_str(), index,
                m_optionCount);
    return;
  }
  // After ClearSelection the stored index is -1, so any valid index gets past this test, and there
  // is then no previous box to uncheck.
  if (index == m_selectedIndex) return;
  if (CheckBox* previous = GetOptionCheckBox(m_selectedIndex)) previous->SetChecked(false);
  m_selectedIndex = index;
  if (CheckBox* next = GetOptionCheckBox(index)) next->SetChecked(true);
}

void RadioButton::ClearSelection() {
  // The box has to be looked up while the old index is still stored.
  if (CheckBox* previous = GetOptionCheckBox(m_selectedIndex)) previous->SetChecked(false);
  m_selectedIndex = -1;
}

// The selection is not moved, even when the selected option is among the hidden ones. With 5
// options and n = 2, options 0 to 2 are shown; n = 0 shows all of them again.
void RadioButton::HideLast(std::int32_t n) {
  for (std::int32_t i = 0; i < m_optionCount && static_cast<std::size_t>(i) < m_children.size(); ++i) {
    Element& option = *m_children[static_cast<std::size_t>(i)];
    const bool shown = i < m_optionCount - n;
    option.m_visible = shown;
    option.SetActive(shown);
  }
}

// Both label offsets are written for each side, so going from top (0, -60) to right (75, 0) leaves
// nothing of the old place behind. Only the options held now are changed: options built later
// start from the template's layout, so the side must be set again after a rebuild.
void RadioButton::SetLabelSide(std::int32_t side) {
  glm::vec2 offset(75.0f, 0.0f);
  switch (static_cast<LayoutSide>(side)) {
    case LayoutSide::Left:
      offset = glm::vec2(-75.0f, 0.0f);
      break;
    case LayoutSide::Top:
      offset = glm::vec2(0.0f, -60.0f);
      break;
    case LayoutSide::Bottom:
      offset = glm::vec2(0.0f, 60.0f);
      break;
    default:
      break;
  }
  for (const std::unique_ptr<Element>& option : m_children) {
    if (Label* label = LabelOf(option.get())) {
      label->SetLayoutValue(LayoutSide::Left, LayoutUnit::Pt, offset.x);
      label->SetLayoutValue(LayoutSide::Top, LayoutUnit::Pt, offset.y);
    }
  }
}

void RadioButton::OnEvent(VF::BasicEvents::GUIPointerMove& event) {
  const std::int32_t p = event.pointer;
  if (!ValidPointer(p)) return;
  // Cleared first, so that the early return below and a search without a hit both leave the
  // pointer not hovered.
  m_hovered[p] = false;
  if (!m_inputEnabled) return;
  for (std::int32_t i = 0; i < m_optionCount; ++i) {
    const CheckBox* box = GetOptionCheckBox(i);
    // The check boxes have handled this same move already, so their hover flags are current.
    if (box != nullptr && box->m_hovered[p]) {
      m_hovered[p] = true;
      return;
    }
  }
}

void RadioButton::OnEvent(VF::BasicEvents::GUIPointerButton& event) {
  if (!ValidPointer(event.pointer)) return;
  if (CompletesClick(event)) {
    // The check box clicked has already toggled itself: the option it
    // checked (if any) wins, and the selected one is kept otherwise.
    std::int32_t newIndex = m_selectedIndex;
    for (std::int32_t i = 0; i < m_optionCount; ++i) {
      CheckBox* box = GetOptionCheckBox(i);
      if (box == nullptr) continue;
      // With option 1 selected, a click on option 3 leaves 1 and 3 checked, and 3 is taken. A
      // click on option 1 itself unchecks it, no other box is checked, and index 1 stays and gets
      // its mark back below.
      if (i != m_selectedIndex && box->IsChecked()) newIndex = i;
      box->SetChecked(false);
    }
    m_selectedIndex = newIndex;
    if (CheckBox* selected = GetOptionCheckBox(newIndex)) selected->SetChecked(true);
  }
}

}  // namespace VF::GUI
