// The prompt panel on view 7: questions with up to three options, timed
// notices, setter prompts and the voice prompt, and what their answers do.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "menustates/menustatemachine.h"
#include "menustates/labelfit.h"
#include "misc/logging.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfmaterials/vfparameter.h"
#include "vfframework/vfshader/vfshader.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/voiceprompt.h"

namespace {

// The visibility of this view doubles as the "a prompt is open" state: OpenPromptScreen refuses
// while it is visible, and AnswerPrompt hides it to let the next prompt in.
constexpr int k_promptView = 7;
// ReloadToolbar loads Prompt.xml on a layer of the same value; keep the two equal, since either
// screen can end up in m_promptRoot.
constexpr std::uint64_t k_promptLayer = 128;

// Half heights of the panel.
constexpr float k_questionHeight = 0.175f;
// 0.2625, for questions with an icon and for setter prompts.
constexpr float k_tallHeight = 0.175f * 1.5f;
// 0.14, a little lower than a plain question.
constexpr float k_voiceHeight = 0.175f * 0.8f;
constexpr float k_noticeHeight = 0.06f;

// Option buttons, in points: two wide ones, or three narrower ones with the
// second moved left.
constexpr float k_twoOptionWidth = 400.0f;
// With a third button the second one moves from 500 to 355 and every button width used here drops
// from 400 to 270.
constexpr float k_twoOptionSecondLeft = 500.0f;
constexpr float k_threeOptionWidth = 270.0f;
constexpr float k_threeOptionSecondLeft = 355.0f;

// Drawing and taking presses are two separate flags, so both change together. A null element is
// accepted, which lets callers pass the result of FindChild unchecked.
void SetShown(VF::GUI::Element* element, bool shown) {
  if (element == nullptr) return;
  element->m_visible = shown;
  element->SetActive(shown);
}

// Does nothing, and logs nothing, when the screen has no element of that name or the element is
// not a label. Screens may therefore leave out labels they don't use.
void SetLabelText(VF::GUI::Element* root, const char* name, const std::string& text) {
  if (auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(root, name))) label->SetText(text, true);
}

// The common start of every show: false, changing nothing, while a prompt
// is shown or when the screen does not load (with the reason logged).
// Otherwise the new screen is loaded and subscribed on the prompt's layer;
// the one it replaces may be the screen whose button is being handled, so
// it is unsubscribed at once and deleted by the next frame.
bool OpenPromptScreen(VirtualDisplay* display, VF::EventManager* events, const std::string& screenFile,
                      const char* operation, std::unique_ptr<VF::GUI::Element>& current,
                      std::unique_ptr<VF::GUI::Element>& retired) {
  // A second prompt never replaces one that is on view; the caller gets false and has to ask again
  // later. Callers store their callbacks only after this function succeeds, so a refused show
  // leaves the open question's answers intact.
  if (display == nullptr || display->IsViewVisible(k_promptView)) return false;
  // Loaded into a local first: if it fails, the current screen keeps its place and its
  // subscription.
  std::unique_ptr<VF::GUI::Element> screen = GUILoader::GetInstance().LoadDOC(screenFile);
  if (screen == nullptr) {
    Print(2, "MenuStateMachine::%s: the prompt screen \"%s\" could not be loaded; no prompt shown.", operation,
          screenFile.c_str());
    return false;
  }
  if (current != nullptr) current->Unsubscribe();
  // Keeps the old screen alive past this call. The assignment also destroys whatever screen the
  // slot still held from an earlier show.
  retired = std::move(current);
  current = std::move(screen);
  if (events != nullptr) current->Subscribe(events, k_promptLayer);
  return true;
}

// Sizes the panel, fits the named labels' texts to it and shows it.
void ShowPromptPanel(VirtualDisplay& display, VF::GUI::Element& screen, float halfHeight,
                     std::initializer_list<const char*> labels) {
  // The order matters: the height comes first so the layout is read for the new panel size, Update
  // then gives the labels their sizes, and only after that can the texts be fitted. The view is
  // made visible last, when everything is in place.
  display.SetPromptHeight(halfHeight, true);
  screen.Update(display.GetLayoutInfo(k_promptView), 0.0f, true);
  // Each label's own text is read back, fitted and written again, so texts must be set before this
  // call. Names without a matching label are skipped, and an empty list fits nothing.
  for (const char* name : labels) {
    if (auto* label = dynamic_cast<VF::GUI::Label*>(screen.FindChild(name)))
      label->SetText(FitTextToLabel(*label, label->GetText()), true);
  }
  display.SetViewVisible(k_promptView, true);
}

}  // namespace

// Shows a question with up to three answers and returns whether it was shown. The callbacks, not
// the option texts, decide which buttons appear: an empty function hides its button even if a text
// was given for it.
bool MenuStateMachine::ShowPrompt(const std::string& message, const std::string& title, const std::string& option1,
                                  const std::string& option2, const std::string& option3,
                                  const std::function<void()>& onOption1, const std::function<void()>& onOption2,
                                  const std::function<void()>& onOption3, VF::TexturePtr icon) {
  if (!OpenPromptScreen(m_virtualDisplay, m_eventManager, "Prompt.xml", "ShowPrompt", m_promptRoot,
                        m_retiredPromptRoot))
    return false;
  // Questions store a negative number where the notice overload stores its seconds. It is reset
  // here because a previous notice may have left its own time in the member.
  m_promptTimeout = -1.0f;
  m_promptCallback1 = onOption1;
  m_promptCallback2 = onOption2;
  m_promptCallback3 = onOption3;

  VF::GUI::Element* root = m_promptRoot.get();
  VF::GUI::Element* first = root->FindChild("Option1Button");
  VF::GUI::Element* second = root->FindChild("Option2Button");
  SetShown(first, static_cast<bool>(onOption1));
  SetShown(second, static_cast<bool>(onOption2));
  const bool three = static_cast<bool>(onOption3);
  SetShown(root->FindChild("Option3Button"), three);
  // Only the third callback selects the narrow layout. With callbacks 1 and 2 alone the buttons
  // are 400 wide and the second starts at 500; with the third they are 270 wide and it starts at
  // 355.
  const float width = three ? k_threeOptionWidth : k_twoOptionWidth;
  if (first != nullptr) first->SetLayoutValue(VF::GUI::LayoutSide::Width, VF::GUI::LayoutUnit::Pt, width);
  if (second != nullptr) {
    second->SetLayoutValue(VF::GUI::LayoutSide::Width, VF::GUI::LayoutUnit::Pt, width);
    second->SetLayoutValue(VF::GUI::LayoutSide::Left, VF::GUI::LayoutUnit::Pt,
                           three ? k_threeOptionSecondLeft : k_twoOptionSecondLeft);
  }

  // All texts are set, those of hidden buttons included, because ShowPromptPanel below fits what
  // the labels hold at that moment.
  SetLabelText(root, "promptLabel", message);
  SetLabelText(root, "promptTitle", title);
  SetLabelText(root, "option1Label", option1);
  SetLabelText(root, "option2Label", option2);
  SetLabelText(root, "option3Label", option3);

  VF::GUI::Element* iconElement = root->FindChild("Icon");
  // Both the texture and an "Icon" element are needed. If either is absent, the icon is hidden and
  // the panel keeps the plain question height of 0.175 instead of 0.2625.
  const bool withIcon = icon != nullptr && iconElement != nullptr;
  if (withIcon) {
    if (const auto& material = iconElement->GetProxy().GetMaterial()) material->SetTexture(0, icon);
  }
  if (iconElement != nullptr) iconElement->m_visible = withIcon;
  ShowPromptPanel(*m_virtualDisplay, *m_promptRoot, withIcon ? k_tallHeight : k_questionHeight,
                  {"promptTitle", "promptLabel", "option1Label", "option2Label", "option3Label"});
  return true;
}

// Shows a notice without buttons and stores its duration in m_promptTimeout; nothing here counts
// the time down. Like a question it is refused while another prompt is visible, so a notice cannot
// cover an unanswered question.
bool MenuStateMachine::ShowPrompt(const std::string& title, float seconds) {
  if (!OpenPromptScreen(m_virtualDisplay, m_eventManager, "Prompt.xml", "ShowPrompt", m_promptRoot,
                        m_retiredPromptRoot))
    return false;
  m_promptTimeout = seconds;
  VF::GUI::Element* root = m_promptRoot.get();
  SetLabelText(root, "promptTitle", title);
  SetLabelText(root, "promptLabel", "");
  // Hidden buttons would still answer a press with the callbacks kept
  // from the last question.
  for (const char* name : {"Option1Button", "Option2Button", "Option3Button"}) SetShown(root->FindChild(name), false);
  if (VF::GUI::Element* iconElement = root->FindChild("Icon")) iconElement->m_visible = false;
  // A notice is one line: its title stands in the middle of the low panel
  // (the label's text centres on its bottom edge).
  if (VF::GUI::Element* heading = root->FindChild("promptTitle")) {
    heading->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Rel, 50.0f);
    heading->SetLayoutValue(VF::GUI::LayoutSide::Height, VF::GUI::LayoutUnit::Pt, 0.0f);
  }
  ShowPromptPanel(*m_virtualDisplay, *m_promptRoot, k_noticeHeight, {"promptTitle"});
  return true;
}

// Shows a caller-chosen screen whose controls report through onSetter while options 1 and 2 close
// it. No label is fitted, so the texts stand as the screen file has them until
// UpdateSetterPromptLabels changes them.
bool MenuStateMachine::ShowSetterPrompt(const std::string& screenFile, const std::function<void()>& onOption1,
                                        const std::function<void()>& onOption2,
                                        const std::function<void(const VF::BasicEvents::GUIAction&)>& onSetter) {
  if (!OpenPromptScreen(m_virtualDisplay, m_eventManager, screenFile, "ShowSetterPrompt", m_promptRoot,
                        m_retiredPromptRoot))
    return false;
  m_promptTimeout = -1.0f;
  m_promptCallback1 = onOption1;
  m_promptCallback2 = onOption2;
  m_setterCallback = onSetter;
  ShowPromptPanel(*m_virtualDisplay, *m_promptRoot, k_tallHeight, {});
  return true;
}

// Like a two-option question, but on its own screen and at its own height. Recording and clearing
// are not passed in as callbacks: AnswerPrompt sends those two actions to the core's VoicePrompt.
bool MenuStateMachine::ShowVoicePrompt(const std::string& label, const std::string& option1,
                                       const std::string& option2, const std::function<void()>& onOption1,
                                       const std::function<void()>& onOption2) {
  if (!OpenPromptScreen(m_virtualDisplay, m_eventManager, "VoicePrompt.xml", "ShowVoicePrompt", m_promptRoot,
                        m_retiredPromptRoot))
    return false;
  m_promptTimeout = -1.0f;
  m_promptCallback1 = onOption1;
  m_promptCallback2 = onOption2;
  VF::GUI::Element* root = m_promptRoot.get();
  SetLabelText(root, "promptLabel", label);
  SetLabelText(root, "option1Label", option1);
  SetLabelText(root, "option2Label", option2);
  ShowPromptPanel(*m_virtualDisplay, *m_promptRoot, k_voiceHeight, {"promptLabel", "option1Label", "option2Label"});
  // The voice prompt object shows it once text has been dictated.
  SetShown(root->FindChild("RemoveTextButton"), false);
  return true;
}

// Takes an element name and its new text, and acts on whichever prompt screen is loaded. The text
// is set as given, without the fitting that ShowPromptPanel does, and an unknown name is ignored
// silently.
void MenuStateMachine::UpdateSetterPromptLabels(const std::pair<std::string, std::string>& label) {
  if (m_promptRoot == nullptr) return;
  auto* element = dynamic_cast<VF::GUI::Label*>(m_promptRoot->FindChild(label.first));
  if (element != nullptr) element->SetText(label.second, true);
}

// Sets one control of the loaded screen from a name and a list of floats. The kind says how the
// floats are read: 0 a slider value, 1 a position, 2 a vec3 material colour, 3 a colour with four
// components.
void MenuStateMachine::UpdateSetterPromptParameter(const std::pair<std::string, std::vector<float>>& parameter,
                                                   int kind) {
  // The range test also protects the table lookup below, which uses kind as its index, and leaves
  // 3 as the only value that reaches the default case.
  if (m_promptRoot == nullptr || kind < 0 || kind > 3) return;
  const std::string& name = parameter.first;
  const std::vector<float>& v = parameter.second;
  VF::GUI::Element* element = m_promptRoot->FindChild(name);
  if (element == nullptr) {
    Print(1, "MenuStateMachine::UpdateSetterPromptParameter: the prompt screen has no element \"%s\"; nothing set.",
          name.c_str());
    return;
  }
  static constexpr std::size_t k_valuesNeeded[] = {1, 2, 3, 4};
  // Checked before the switch so that each case can index v directly. Kind 2 with two floats is
  // logged and dropped; with five floats the first three are used and the rest ignored.
  if (v.size() < k_valuesNeeded[kind]) {
    Print(1,
          "MenuStateMachine::UpdateSetterPromptParameter: \"%s\" of kind %d needs %zu values, %zu given; nothing set.",
          name.c_str(), kind, k_valuesNeeded[kind], v.size());
    return;
  }
  switch (kind) {
    case 0: {
      auto* slider = dynamic_cast<VF::GUI::Slider*>(element);
      if (slider == nullptr) {
        Print(1, "MenuStateMachine::UpdateSetterPromptParameter: \"%s\" is not a slider; nothing set.", name.c_str());
        return;
      }
      slider->SetValue(v[0]);
      return;
    }
    case 1: {
      // The two floats side by side are a draggable button's position.
      auto* handle = dynamic_cast<VF::GUI::Draggable*>(element);
      if (handle == nullptr) {
        Print(1, "MenuStateMachine::UpdateSetterPromptParameter: \"%s\" is not a draggable button; nothing set.",
              name.c_str());
        return;
      }
      handle->SetPosition(glm::vec2(v[0], v[1]));
      return;
    }
    case 2: {
      const auto& material = element->GetProxy().GetMaterial();
      const VF::Parameter* colour =
          material != nullptr ? material->GetMaterial()->FindParameter("u_color") : nullptr;
      // An element without a material, or whose material has no "u_color", is passed over without
      // a log line, unlike the wrong type below.
      if (colour == nullptr) return;
      // Another type would reach the parameter's assertion.
      if (colour->GetType() != VF::Shader::VF_FLOAT_VEC3) {
        Print(1, "MenuStateMachine::UpdateSetterPromptParameter: the \"u_color\" of \"%s\" is no vec3; nothing set.",
              name.c_str());
        return;
      }
      material->SetVec3Parameter("u_color", glm::vec3(v[0], v[1], v[2]));
      return;
    }
    default:
      // Goes through the render proxy's colour rather than a named material parameter, so no
      // parameter lookup or type test is needed here.
      element->GetProxy().SetColor(glm::vec4(v[0], v[1], v[2], v[3]));
      return;
  }
}

// Returns true when the action belongs to a prompt, even if nothing could be done with it, and
// false for every other action so that the caller can try elsewhere.
bool MenuStateMachine::AnswerPrompt(const VF::BasicEvents::GUIAction& event) {
  const std::string& action = event.action;
  // A pointer to the member keeps two cases apart: null means the action is no option at all,
  // while an option whose callback is empty still closes the prompt and counts as handled.
  const std::function<void()>* option = nullptr;
  if (action == "promptOption1") option = &m_promptCallback1;
  if (action == "promptOption2") option = &m_promptCallback2;
  if (action == "promptOption3") option = &m_promptCallback3;
  if (option != nullptr) {
    // Hidden before the job is queued: a callback that shows the next prompt would otherwise be
    // turned away by the visibility test in OpenPromptScreen.
    if (m_virtualDisplay != nullptr) m_virtualDisplay->SetViewVisible(k_promptView, false);
    // Never inside the event's delivery: the callback may show the next
    // prompt, which retires the screen that sent this event.
    if (*option) TaskManager::GetInstance()->AddMainThreadJob(new std::function<void()>(*option));
    return true;
  }
  if (action == "prompt_setter") {
    // A copy: the callback may show another setter prompt, which replaces
    // the member while it runs.
    const std::function<void(const VF::BasicEvents::GUIAction&)> setter = m_setterCallback;
    // The view is not hidden on this path, so the panel stays open while its controls are used and
    // closes only through an option.
    if (setter) setter(event);
    return true;
  }
  if (action == "promptRecord" || action == "prompt_remove_voice_text") {
    VoicePrompt* voice = m_core != nullptr ? m_core->GetVoicePrompt() : nullptr;
    // Without a core or a voice prompt the press is still reported as handled.
    if (voice == nullptr) return true;
    if (action == "promptRecord") {
      voice->ToggleRecording();
    } else {
      voice->Init();
    }
    return true;
  }
  return false;
}
