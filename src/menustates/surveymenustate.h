#pragma once
// The survey menu: a learning module's questions, each answered on a
// five-point scale, and a submit button that sends the answers to the class
// dashboard as one JSON POST. The survey exercise pushes the menu, gives it
// its callback and its questions, and takes it away once the callback ran.
//
// Only an HTTPS dashboard is sent to, through the web service's
// certificate checks. The reply is not waited for: a failed send is logged
// with its reason and the HUD says the answers were not sent, at the frame
// after it failed, whether the menu is still there or not.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"

namespace VF::GUI {
class Element;
}

class VOXMIRA_API SurveyMenuState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "SurveyMenuState";
  static constexpr const char* k_screenFile = "SurveyMenu.xml";
  static constexpr const char* k_questionTemplateFile = "SurveyQuestionTemplate.xml";
  static constexpr const char* k_endpoint = "recordSurveyResponse";
  static constexpr const char* k_unansweredMessage = "Please answer all questions before submitting.";
  static constexpr int k_unansweredMilliseconds = 2500;
  static constexpr const char* k_notSentMessage = "The survey answers were not sent.";
  static constexpr int k_notSentMilliseconds = 5000;
  // The first row's top edge and the pitch of the rows, in points.
  static constexpr float k_firstRowTop = 200.0f;
  static constexpr float k_rowPitch = 100.0f;
  static constexpr int k_scalePoints = 5;

  explicit SurveyMenuState(MenuStateMachine* machine);
  ~SurveyMenuState() override;

  void Init() override;
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return Survey; }

  using IState::GetEventManager;
  using MenuStateMachine::EventReceiver::OnEvent;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // Replaces the callback that runs after a submit that was not refused.
  void SetSubmitCallback(std::function<void()> callback);
  // Adds one row per question after the rows already there, and sets the
  // prompt. Nothing before Init has built the screen.
  void FillQuestions(std::vector<std::string> questions, std::string prompt);

  // The answers as the dashboard takes them: "classID", "narrationName" and,
  // with at least one answer, "responses" (question text -> "1" to "5"; a
  // later row of the same text wins), written compactly with the keys in
  // byte order and one line feed at the end, as Python's json.dumps writes
  // it with sorted keys and ASCII escapes. A byte that starts no UTF-8
  // character is read as Latin-1, so that the body is valid JSON whatever
  // the text.
  static std::string BuildBody(const std::string& narrationName, const std::string& classID,
                               const std::vector<std::pair<std::string, int>>& answers);
  // Why `address` cannot take the survey (empty when it can): it must be
  // an "https://" address with a host and nothing in it that is not a
  // printable, non-blank ASCII character.
  static std::string RefusalOf(const std::string& address);

 private:
  using Handler = std::function<void(const VF::BasicEvents::GUIAction&)>;

  VF::GUI::Element* Find(const std::string& name) const;
  void Submit();
  // Sends the answers; false (logged and told on the HUD) when nothing
  // could be queued.
  bool Send(const std::vector<std::pair<std::string, int>>& answers);
  std::string NarrationName() const;
  std::string ClassID() const;

  VF::EventManager* m_eventManager = nullptr;
  std::map<std::string, Handler> m_actions;
  std::unique_ptr<VF::GUI::Element> m_questionTemplate;
  std::function<void()> m_submitCallback;
};
