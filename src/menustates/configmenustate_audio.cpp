// The Audio tab of the settings menu: the microphone and speaker lists,
// which follow the devices present, the microphone's level bars, the
// speaker test tone, spatial audio and the global volume. The devices are
// opened by the audio scene's device selector; the tab only picks them and
// stores the choice.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "hud/hud.h"
#include "menustates/configmenustate.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "narration/narrationplayer.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using VF::GUI::Element;

constexpr float k_devicePollSeconds = 0.2f;
constexpr float k_itemPitch = 80.0f;
constexpr float k_itemHeight = 72.0f;
constexpr float k_scrollPitch = 90.0f;
constexpr float k_gainMinimum = 0.0f;
constexpr float k_gainMaximum = 4.0f;
constexpr std::uint64_t k_screenMask = 1;
// The room an item's name label has on its row, in points (the list's 1100
// less the row's 40 kept free for the scroll bar and the label's 24
// indent), with a margin: a longer name is cut with "...", so that a
// device name of any length draws one bounded line.
constexpr int k_itemNameMaxWidth = 1000;
constexpr int k_noticeNameMaxWidth = 600;
constexpr int k_noticeMilliseconds = 3000;
constexpr float k_inputLevelWeights[5] = {0.0003f, 0.0006f, 0.0009f, 0.0006f, 0.0003f};

struct ListInfo {
  const char* container;
  const char* action;
  const char* variable;
  const char* what;
};
constexpr ListInfo k_inputList = {"audio_input_list_container", "select_audio_input", "defaultAudioInput",
                                  "microphone"};
constexpr ListInfo k_outputList = {"audio_output_list_container", "select_audio_output", "defaultAudioOutput",
                                   "speakers"};

}  // namespace

void ConfigMenuState::BindAudioTab() {
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(FindInTab("global_volume_slider"))) {
    slider->SetRange(k_gainMinimum, k_gainMaximum);
    slider->SetValue(ConfigManager::GetFloatVariable("globalAudioGain"));
  }
  SetChecked("check_useSpatialAudio", ConfigManager::GetBoolVariable("useSpatialAudio"));

  for (const bool input : {true, false}) {
    const ListInfo& list = input ? k_inputList : k_outputList;
    m_actions[list.action] = [this, input, list](const Action& event) {
      Core* core = GetCore();
      AudioScene* audio = core != nullptr ? core->GetAudioScene() : nullptr;
      if (audio == nullptr) return;
      AudioDeviceSelector* selector = audio->GetDeviceSelector();
      const bool opened = input ? selector->SetInputDevice(event.argument) : selector->SetOutputDevice(event.argument);
      if (!opened) {
        // The device in use stays, and so do the stored choice and the
        // list; the user learns why nothing changed.
        Print(1, "ConfigMenuState: %s: the audio device \"%s\" could not be opened; \"%s\" is kept.", list.action,
              event.argument.c_str(), list.variable);
        if (HUD* hud = core->GetHUD()) {
          const int style = TextEngine::GetInstance().GetFontStyle("MediumLarge");
          hud->DisplayText("Could not open the " + std::string(list.what) + " \"" +
                               DeviceListName(event.argument, style, k_noticeNameMaxWidth) + "\".",
                           k_noticeMilliseconds, 1);
        }
        return;
      }
      (input ? m_inputListDirty : m_outputListDirty) = true;
      ConfigManager::SetStringVariable(list.variable, event.argument);
    };
  }
  m_actions["button_audioOutputTest"] = [this](const Action&) {
    const Core* core = GetCore();
    if (AudioScene* audio = core != nullptr ? core->GetAudioScene() : nullptr) audio->QueueTone(true);
  };
  AddToggle("useSpatialAudio", "useSpatialAudio");
  m_actions["global_volume"] = [this](const Action& event) {
    const Core* core = GetCore();
    if (AudioScene* audio = core != nullptr ? core->GetAudioScene() : nullptr) audio->SetGlobalGain(event.value);
    // The host hears of the volume once the slider settles, not at every
    // step of the drag.
    if (event.inProgress) return;
    if (NarrationPlayer* narration = core != nullptr ? core->GetNarrationPlayer() : nullptr)
      narration->PerformVolumeCallback();
  };
}

void ConfigMenuState::TickAudioTab(float dt) {
  m_devicePollTime += dt;
  if (m_devicePollTime < k_devicePollSeconds) return;
  m_devicePollTime = 0.0f;
  Core* core = GetCore();
  AudioScene* audio = core != nullptr ? core->GetAudioScene() : nullptr;
  const AudioDeviceSelector* selector = audio != nullptr ? audio->GetDeviceSelector() : nullptr;
  if (m_inputListDirty) {
    RebuildAudioInputList();
    m_inputListDirty = false;
  } else if (selector != nullptr &&
             (static_cast<std::int64_t>(selector->GetAvailableInputDeviceNames().size()) != m_inputDeviceCount ||
              selector->GetCurrentInputDeviceName() != m_inputDeviceName)) {
    RebuildAudioInputList();
  }
  if (m_outputListDirty) {
    RebuildAudioOutputList();
    m_outputListDirty = false;
  } else if (selector != nullptr &&
             (static_cast<std::int64_t>(selector->GetAvailableOutputDeviceNames().size()) != m_outputDeviceCount ||
              selector->GetCurrentOutputDeviceName() != m_outputDeviceName)) {
    RebuildAudioOutputList();
  }
  UpdateInputLevelMeter();
}

void ConfigMenuState::RebuildAudioInputList() { RebuildAudioList(true); }

void ConfigMenuState::RebuildAudioOutputList() { RebuildAudioList(false); }

void ConfigMenuState::RebuildAudioList(bool input) {
  if (m_currentTab != Audio) return;
  Core* core = GetCore();
  AudioScene* audio = core != nullptr ? core->GetAudioScene() : nullptr;
  if (audio == nullptr) return;
  const AudioDeviceSelector* selector = audio->GetDeviceSelector();
  // Copies: the lists are read once, as they stand now.
  const std::string current = input ? selector->GetCurrentInputDeviceName() : selector->GetCurrentOutputDeviceName();
  const std::vector<std::string> names =
      input ? selector->GetAvailableInputDeviceNames() : selector->GetAvailableOutputDeviceNames();
  Element* container = FindInTab(input ? k_inputList.container : k_outputList.container);
  const Element* itemTemplate = input ? m_inputItemTemplate : m_outputItemTemplate;
  if (container == nullptr || itemTemplate == nullptr) return;
  (input ? m_inputDeviceCount : m_outputDeviceCount) = static_cast<std::int32_t>(names.size());
  (input ? m_inputDeviceName : m_outputDeviceName) = current;

  // Unsubscribed before they go: the event manager must not keep pointers
  // to deleted items.
  for (const std::unique_ptr<Element>& child : container->m_children) child->Unsubscribe();
  container->DeleteChildren();

  const Element* templateName = VF::GUI::FindChild(const_cast<Element*>(itemTemplate), "item_name");
  const auto* templateLabel = dynamic_cast<const VF::GUI::Label*>(templateName);
  const int style = templateLabel != nullptr ? templateLabel->m_fontStyle : -1;
  VF::EventManager* events = IsPaused() ? nullptr : GetEventManager();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // Inputs show the part after "(" (a closing ")" dropped), outputs the
    // part between "(" and ")". A name with no "(" at all shows whole:
    // OpenAL's device names on Linux (a PulseAudio sink's or source's
    // description) carry none, and a list of empty rows cannot be told
    // apart or chosen from.
    const std::string part = name.find('(') == std::string::npos ? name : ParenthesisedPart(name, !input, nullptr);
    std::unique_ptr<Element> item = itemTemplate->Clone();
    // A loaded document's root fills its parent: the row gets its own
    // place on the list instead.
    item->ClearLayout();
    item->AddLayoutValue(VF::GUI::LayoutSide::Left, VF::GUI::LayoutUnit::Abs, 0.0f);
    item->AddLayoutValue(VF::GUI::LayoutSide::Right, VF::GUI::LayoutUnit::Abs, 0.0f);
    item->AddLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, static_cast<float>(i) * k_itemPitch);
    item->AddLayoutValue(VF::GUI::LayoutSide::Height, VF::GUI::LayoutUnit::Pt, k_itemHeight);
    Element* root = item->FindChild("item_root");
    if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(root)) button->m_argument = name;
    MenuElements::SetLabelText(item->FindChild("item_name"),
                               part.empty() ? std::string() : DeviceListName(part, style, k_itemNameMaxWidth));
    if (root != nullptr) {
      if (name == current) MenuElements::SetColourVariable(root, "Button");
      root->SetName("item_root_" + name);
    }
    if (events != nullptr) item->Subscribe(events, k_screenMask);
    container->AddChild(std::move(item));
  }
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(container)) {
    scroll->SetScrollLength(static_cast<float>(names.size()) * k_scrollPitch);
    scroll->SetSnapStep(k_scrollPitch);
  }
}

void ConfigMenuState::UpdateInputLevelMeter() {
  const Core* core = GetCore();
  const AudioScene* audio = core != nullptr ? core->GetAudioScene() : nullptr;
  // Silence counts as 1, so that each bar keeps a sliver above its floor.
  const float level = std::max(1.0f, audio != nullptr ? static_cast<float>(audio->GetCaptureAmplitude()) : 0.0f);
  for (int bar = 0; bar < 5; ++bar) {
    const float height = std::min(level * k_inputLevelWeights[bar] + 0.05f, 1.0f) * 100.0f;
    if (Element* element = FindInTab("input" + std::to_string(bar + 1)))
      element->SetLayoutValue(VF::GUI::LayoutSide::Height, VF::GUI::LayoutUnit::Rel, height);
  }
}
