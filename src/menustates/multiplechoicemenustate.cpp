#include "menustates/multiplechoicemenustate.h"

#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "misc/logging.h"
#include "misc/textencodings.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

// Every GUI action but the highest bit, as every menu state hears them.
constexpr std::uint64_t k_allActions = 0x7FFFFFFFFFFFFFFFull;
constexpr const char* k_lineBreak = "<n>";

// The "<n>" markers of a wrapped text; a marker is skipped whole, so
// "<n><n>" counts two.
int CountLineBreaks(const std::string& text) {
  int count = 0;
  std::size_t i = 0;
  while (i + 3 <= text.size()) {
    if (text.compare(i, 3, k_lineBreak) == 0) {
      ++count;
      i += 3;
    } else {
      ++i;
    }
  }
  return count;
}

bool IsHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// The text as a label draws it whole. The text engine reads "<b>", "<i>"
// and "<c#" with eight hexadecimal digits and ">", each closed by its own
// "</b>", "</i>" or "</c>", and "<n>"; it stops drawing at any other "<", at
// a run closed out of turn and at a NUL, and the rest of the text is lost.
// So such a "<" shows as "‹", NULs are dropped, and runs still open at
// the end are closed there. Well-formed markup is kept as it is.
std::string Displayable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  std::vector<char> open;
  std::size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == '\0') {
      ++i;
      continue;
    }
    if (ch != '<') {
      shown += ch;
      ++i;
      continue;
    }
    const std::string_view rest(text.data() + i, text.size() - i);
    std::size_t tag = 0;
    if (rest.starts_with("<b>") || rest.starts_with("<i>")) {
      open.push_back(rest[1]);
      tag = 3;
    } else if (rest.starts_with("<n>")) {
      tag = 3;
    } else if (rest.starts_with("<c#") && rest.size() >= 12 && rest[11] == '>') {
      bool hex = true;
      for (std::size_t d = 3; d < 11; ++d) hex = hex && IsHexDigit(rest[d]);
      if (hex) {
        open.push_back('c');
        tag = 12;
      }
    } else if (rest.size() >= 4 && rest[1] == '/' && rest[3] == '>' && !open.empty() && rest[2] == open.back()) {
      open.pop_back();
      tag = 4;
    }
    if (tag > 0) {
      shown.append(rest.substr(0, tag));
      i += tag;
    } else {
      shown += "\xE2\x80\xB9";  // U+2039
      ++i;
    }
  }
  for (auto run = open.rbegin(); run != open.rend(); ++run) shown += std::string("</") + *run + ">";
  return shown;
}

// Templates give these elements a height; one without gets it added.
void SetHeight(Element* element, float points) {
  if (element == nullptr) return;
  for (const VF::GUI::LayoutValue& value : element->m_layout) {
    if (value.side == LayoutSide::Height) {
      element->SetLayoutValue(LayoutSide::Height, LayoutUnit::Pt, points);
      return;
    }
  }
  element->AddLayoutValue(LayoutSide::Height, LayoutUnit::Pt, points);
}

void SetTop(Element& element, float points) {
  for (const VF::GUI::LayoutValue& value : element.m_layout) {
    if (value.side == LayoutSide::Top) {
      element.SetLayoutValue(LayoutSide::Top, LayoutUnit::Pt, points);
      return;
    }
  }
  element.AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, points);
}

// Left and right on the list's edges, the top as given.
void PlaceInList(Element& item, float top) {
  item.ClearLayout();
  item.AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
  item.AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, top);
  item.AddLayoutValue(LayoutSide::Right, LayoutUnit::Abs, 0.0f);
}

void SetColour(Element* element, const glm::vec4& colour) {
  if (element != nullptr) element->GetProxy().SetColor(colour);
}

// The text engine measures in pixels at its resolution: at 72 dots per
// inch a point is a pixel. The resolution the frame had is put back, since
// the displays set theirs only when they draw.
class PointResolution {
 public:
  PointResolution() : m_saved(TextEngine::GetInstance().GetDPI()) { TextEngine::GetInstance().SetDPI(72, 72); }
  ~PointResolution() {
    if (m_saved.x > 0 && m_saved.y > 0) TextEngine::GetInstance().SetDPI(m_saved.x, m_saved.y);
  }
  PointResolution(const PointResolution&) = delete;
  PointResolution& operator=(const PointResolution&) = delete;

 private:
  glm::ivec2 m_saved;
};

}  // namespace

MultipleChoiceMenuState::MultipleChoiceMenuState(MenuStateMachine* machine)
    : IState(machine),
      m_answerTemplate(GUILoader::GetInstance().LoadDOC(k_answerTemplateFile)),
      m_questionTemplate(GUILoader::GetInstance().LoadDOC(k_questionTemplateFile)) {
  if (m_answerTemplate == nullptr)
    Print(2, "%s could not be loaded; the multiple-choice menu shows no answers.", k_answerTemplateFile);
  if (m_questionTemplate == nullptr)
    Print(2, "%s could not be loaded; the multiple-choice menu shows no question.", k_questionTemplateFile);
}

// The receiver bases leave their event manager themselves; the IState
// destructor deletes the screen.
MultipleChoiceMenuState::~MultipleChoiceMenuState() {
  m_answerTemplate.reset();
  m_questionTemplate.reset();
  m_submitCallback = nullptr;
  m_actions.clear();
}

Element* MultipleChoiceMenuState::Find(const std::string& name) const { return VF::GUI::FindChild(m_root.get(), name); }

VF::GUI::ScrollWindow* MultipleChoiceMenuState::List() const {
  return dynamic_cast<VF::GUI::ScrollWindow*>(Find("ScrollList"));
}

void MultipleChoiceMenuState::Init() {
  if (VF::EventManager* events = GetEventManager())
    events->Subscribe<VF::BasicEvents::GUIAction>(this, k_allActions);
  m_root = GUILoader::GetInstance().LoadDOC(k_screenFile);
  if (m_root == nullptr) Print(2, "%s could not be loaded; the multiple-choice menu has no screen.", k_screenFile);
  using Action = VF::BasicEvents::GUIAction;
  m_actions["multiple_choice_action"] = [this](const Action& event) { m_selectedAnswer = event.argument; };
  m_actions["submit_action"] = [this](const Action&) {
    // The button takes no presses while nothing is chosen; another panel's
    // "submit_action" sends nothing either.
    if (m_selectedAnswer.empty()) return;
    if (m_submitCallback) {
      m_submitCallback(std::string(m_selectedAnswer));
    } else {
      Print(1, "The multiple-choice menu's answer was submitted to no exercise.");
    }
  };
}

void MultipleChoiceMenuState::SetExercise(std::function<void(std::string)> callback) {
  m_submitCallback = std::move(callback);
}

std::string MultipleChoiceMenuState::AnswerLetter(std::size_t index) {
  // Past "Z" the letters run on through Latin-1 and beyond, each as one
  // character; the surrogates are no characters and are stepped over.
  std::size_t code = 0x41 + index;
  if (code >= 0xD800) code += 0x800;
  if (code > 0x10FFFF) code = 0xFFFD;
  return WideToUtf8(std::wstring(1, static_cast<wchar_t>(code)));
}

void MultipleChoiceMenuState::FillItems(std::vector<std::string> answers, std::string question, int questionNumber,
                                        int questionCount, const std::string& currentAnswer) {
  m_answers = std::move(answers);
  m_question = std::move(question);
  m_questionNumber = questionNumber;
  m_questionCount = questionCount;
  m_selectedAnswer = currentAnswer;

  VF::GUI::ScrollWindow* list = List();
  if (list == nullptr) {
    if (m_root != nullptr)
      Print(2, "%s has no scroll window \"ScrollList\"; the multiple-choice menu shows no question.", k_screenFile);
    return;
  }
  list->DeleteChildren();
  if (m_questionTemplate != nullptr) {
    std::unique_ptr<Element> item = m_questionTemplate->Clone();
    PlaceInList(*item, 0.0f);
    list->AddChild(std::move(item));
  }
  float top = k_fillPitch;
  if (m_answerTemplate != nullptr) {
    for (std::size_t i = 0; i < m_answers.size(); ++i) {
      std::unique_ptr<Element> item = m_answerTemplate->Clone();
      PlaceInList(*item, top);
      if (auto* letter = dynamic_cast<VF::GUI::Label*>(item->FindChild("ThumbnailText")))
        letter->SetText("<b>" + AnswerLetter(i) + "</b>", true);
      if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(item->FindChild("MultipleChoiceItem")))
        button->m_argument = m_answers[i];
      list->AddChild(std::move(item));
      top += k_fillPitch;
    }
  }
  list->SetScrollLength(top);
  list->SetSnapStep(k_fillPitch);
  if (m_root != nullptr && GetEventManager() != nullptr)
    m_root->Subscribe(GetEventManager(), MenuStateMachine::k_stateScreenLayer);
  m_lastListSize = glm::vec2(0.0f, 0.0f);
}

bool MultipleChoiceMenuState::ItemsAwaitLayout(const VF::GUI::ScrollWindow& list) const {
  for (const std::unique_ptr<Element>& child : list.m_children) {
    const Element* gray = VF::GUI::FindChild(child.get(), "Gray");
    if (gray != nullptr && gray->m_visible && gray->m_halfSizePixels.x <= 0.0f) return true;
  }
  return false;
}

void MultipleChoiceMenuState::OnTick(float /*dt*/) {
  VF::GUI::ScrollWindow* list = List();
  if (list != nullptr) {
    const glm::vec2 size = 2.0f * list->m_halfSizePixels;
    // Items filled since the last frame have no width yet: their text is
    // wrapped once the frame has laid them out, else a question filled
    // into a menu already shown would never be wrapped.
    if (size != m_lastListSize && !(size.x > 0.0f && ItemsAwaitLayout(*list))) {
      m_lastListSize = size;
      LayoutList(*list);
    }
  }

  const glm::vec4 chosen = GUILoader::GetInstance().GetColorVariable("AccentSolid");
  const glm::vec4 inactive = GUILoader::GetInstance().GetColorVariable("InactiveButton");
  if (Element* submit = Find("SubmitButton")) {
    submit->SetActive(!m_selectedAnswer.empty());
    SetColour(submit, m_selectedAnswer.empty() ? inactive : chosen);
  }
  if (list != nullptr)
    for (const std::unique_ptr<Element>& child : list->m_children) HighlightItem(*child);
}

void MultipleChoiceMenuState::LayoutList(VF::GUI::ScrollWindow& list) {
  float top = k_firstItemTop;
  const std::size_t count = list.m_children.size();
  for (std::size_t c = 0; c < count; ++c) {
    LayoutItem(*list.m_children[c], c, top);
    list.SetScrollLength(top);
    list.SetSnapStep(top / static_cast<float>(count));
  }
}

void MultipleChoiceMenuState::LayoutItem(Element& item, std::size_t index, float& top) {
  const Element* gray = item.FindChild("Gray");
  const float grayWidth = gray != nullptr ? 2.0f * gray->m_halfSizePixels.x : 0.0f;
  const bool question = index == 0;
  Element* element = item.FindChild(question ? "QuestionItem" : "MultipleChoiceItem");
  auto* label = dynamic_cast<VF::GUI::Label*>(item.FindChild(question ? "QuestionLabel" : "ButtonLabel"));
  std::string text;
  float wrapWidth = grayWidth;
  if (question) {
    text = "<b>Q " + std::to_string(m_questionNumber) + "/" + std::to_string(m_questionCount) + "</b>:  " +
           Displayable(m_question);
  } else {
    text = index - 1 < m_answers.size() ? Displayable(m_answers[index - 1]) : std::string();
    wrapWidth -= k_letterRoom;
  }

  if (label != nullptr) {
    const int width = static_cast<int>(wrapWidth);
    if (width > 0) {
      TextEngine& engine = TextEngine::GetInstance();
      const PointResolution points;
      std::string wrapped = engine.GetWordWrappedString(text, width, label->m_fontStyle);
      // A panel too narrow for one character gives no lines at all: the
      // text is shown as it is rather than lost.
      if (!wrapped.empty() || text.empty()) text = std::move(wrapped);
    }
    label->SetText(text, true);
  }

  const float height = k_itemHeight + k_lineHeight * static_cast<float>(CountLineBreaks(text));
  if (!question) SetHeight(item.FindChild("ThumbnailContainer"), height);
  SetHeight(element, height);
  SetHeight(item.FindChild("Gray"), height);
  SetTop(item, top);
  top += height + k_itemGap;
}

void MultipleChoiceMenuState::HighlightItem(Element& item) {
  auto* button = dynamic_cast<VF::GUI::PointerElement*>(item.FindChild("MultipleChoiceItem"));
  if (button == nullptr) return;
  // Nothing chosen is an empty choice: an empty answer is not shown chosen.
  const bool chosen = !m_selectedAnswer.empty() && button->m_argument == m_selectedAnswer;
  const char* variable = chosen ? "AccentSolid" : "InactiveButton";
  const glm::vec4 colour = GUILoader::GetInstance().GetColorVariable(variable);
  SetColour(button->FindChild("Gray"), colour);
  SetColour(button->FindChild("ThumbnailContainer"), colour);
}

void MultipleChoiceMenuState::OnEvent(VF::BasicEvents::GUIAction& event) {
  const auto found = m_actions.find(event.action);
  if (found == m_actions.end()) {
    Print(0, "Unknown event: %s", event.action.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // The exercise's callback may pop and refill this menu: the handler runs
  // on a copy.
  const Handler handler = found->second;
  handler(event);
}
