#pragma once
// The multiple-choice menu of a learning module's exercise: one question
// with its number in the sequence, one lettered item per answer and a
// submit button. The user picks an answer, which is highlighted, and
// submits it; the exercise's callback gets the chosen answer's text and
// decides what follows. The menu judges nothing itself and has no way out:
// the exercise pops it when it ends, and for the next question of a
// sequence fills it again.
//
// Items are placed 85 points apart when filled; the next frame after the
// items have been laid out once lays them out by their text, wrapped to
// the width of their "Gray" panel, and the layout is redone whenever the
// list's size changes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"

namespace VF::GUI {
class Element;
class ScrollWindow;
}  // namespace VF::GUI

class VOXMIRA_API MultipleChoiceMenuState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "MultipleChoiceMenuState";
  static constexpr const char* k_screenFile = "MultipleChoiceMenu.xml";
  static constexpr const char* k_answerTemplateFile = "MultipleChoiceItemTemplate.xml";
  static constexpr const char* k_questionTemplateFile = "MultipleChoiceQuestionItemTemplate.xml";
  // The pitch of the items as filled, before their text is known.
  static constexpr float k_fillPitch = 85.0f;
  // An item of one line, the room of each further line, and the gap below
  // an item, in points.
  static constexpr float k_itemHeight = 65.0f;
  static constexpr float k_lineHeight = 30.0f;
  static constexpr float k_itemGap = 20.0f;
  static constexpr float k_firstItemTop = 10.0f;
  // An answer's text starts right of its letter.
  static constexpr float k_letterRoom = 50.0f;

  explicit MultipleChoiceMenuState(MenuStateMachine* machine);
  ~MultipleChoiceMenuState() override;

  void Init() override;
  void OnTick(float dt) override;
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return MultipleChoice; }

  // The exercise's receiver of the chosen answer; replaces the previous one.
  void SetExercise(std::function<void(std::string)> callback);
  // Shows a question. `currentAnswer` is the answer the exercise holds from
  // an earlier submit (empty when none): it starts chosen.
  void FillItems(std::vector<std::string> answers, std::string question, int questionNumber, int questionCount,
                 const std::string& currentAnswer);

  using IState::GetEventManager;
  using MenuStateMachine::EventReceiver::OnEvent;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // The letter shown beside the answer at `index`, counted from 0: "A",
  // "B", ... and on through the character set past "Z" (UTF-8).
  static std::string AnswerLetter(std::size_t index);

 private:
  using Handler = std::function<void(const VF::BasicEvents::GUIAction&)>;

  VF::GUI::Element* Find(const std::string& name) const;
  VF::GUI::ScrollWindow* List() const;
  // Whether some item's "Gray" has never been laid out, so that its width
  // is not known yet.
  bool ItemsAwaitLayout(const VF::GUI::ScrollWindow& list) const;
  void LayoutList(VF::GUI::ScrollWindow& list);
  // Wraps child `index`'s text to its panel, sizes it by its lines and
  // places it at `top`, which then moves below it.
  void LayoutItem(VF::GUI::Element& item, std::size_t index, float& top);
  void HighlightItem(VF::GUI::Element& item);

  std::unique_ptr<VF::GUI::Element> m_answerTemplate;
  std::unique_ptr<VF::GUI::Element> m_questionTemplate;
  std::map<std::string, Handler> m_actions;
  std::vector<std::string> m_answers;
  std::string m_question;
  std::string m_selectedAnswer;
  int m_questionNumber = 0;
  int m_questionCount = 0;
  glm::vec2 m_lastListSize{0.0f, 0.0f};
  std::function<void(std::string)> m_submitCallback;
};
