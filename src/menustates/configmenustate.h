#pragma once
// The settings menu: a row of five tab buttons over one content area. Each
// tab is a document of its own holding one "ScrollingList" of controls; the
// list of the tab shown is lent to "TabContent" and handed back to its
// document when another tab is built, so that each list always has exactly
// one owner. Every control edits one configuration variable at once (store,
// save, change callback); there is no apply or cancel step.
//
// The action table holds the current tab's actions only: an action of
// another tab's control is logged as unknown and ignored. Handlers that act
// on a project captured it when the tab was built and do nothing once that
// project is no longer the Core's main or attached project.
//
// Frame thread only.
#include <array>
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

class VOXMIRA_API ConfigMenuState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "ConfigMenuState";

  enum Tab : std::int32_t { General = 0, Rendering = 1, Video = 2, Audio = 3, Controller = 4 };
  static constexpr int k_tabCount = 5;

  struct CaptureResolution {
    std::string label;
    std::int32_t width = 0;
    std::int32_t height = 0;
  };

  using Action = VF::BasicEvents::GUIAction;
  using Handler = std::function<void(const Action&)>;

  explicit ConfigMenuState(MenuStateMachine* machine);
  ~ConfigMenuState() override;

  void Init() override;
  void OnTick(float dt) override;
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return Config; }

  using IState::GetEventManager;
  using MenuStateMachine::EventReceiver::OnEvent;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // Builds the tab m_currentTab: lends its list to "TabContent", reads every
  // control from the configuration and replaces the action table.
  void BindEvents();
  void ResetTabButtons(bool relabel);
  void SelectTab(int tab);
  void RefreshVideoCaptureLabels();
  // The Audio tab's device lists (nothing unless that tab is shown) and its
  // microphone level bars.
  void RebuildAudioInputList();
  void RebuildAudioOutputList();
  void UpdateInputLevelMeter();

  // What tests read.
  int GetCurrentTab() const { return m_currentTab; }
  const std::vector<CaptureResolution>& GetResolutions() const { return m_resolutions; }
  bool HasAction(const std::string& name) const { return m_actions.count(name) != 0; }
  // The root of a tab document (its list may be lent to "TabContent").
  VF::GUI::Element* GetTabDocument(int tab) const;
  // The shown name of an input device: the parenthesised part alone, the
  // whole name without one, cut to fewer than `maxWidth` pixels in
  // `style` with "..." (whole UTF-8 code points only).
  static std::string MicrophoneDisplayName(const std::string& deviceName, int style, int maxWidth);
  // The device-name rule: the text inside the first "(" and a closing ")"
  // (the closing one optional unless `closingRequired`); `found` tells
  // whether a "(" was there.
  static std::string ParenthesisedPart(const std::string& name, bool closingRequired, bool* found);
  // A device's shown name, ready for a label: `part` on one line (line
  // breaks as blanks), cut to fewer than `maxWidth` pixels in `style` with
  // "..." by whole code points, markup characters shown as look-alikes.
  static std::string DeviceListName(const std::string& part, int style, int maxWidth);

 private:
  VF::GUI::Element* Find(const std::string& name) const;
  // The current tab's list, also while it is lent.
  VF::GUI::Element* FindInTab(const std::string& name) const;
  // Gives the lent list back to its own document; nothing when none is lent.
  void ReturnLentList();
  void LendList(int tab);

  void RegisterCommonActions();
  // The shared shapes of control (toggle, slider) and the reset mechanism.
  void AddToggle(const std::string& action, const char* variable, const std::function<void(bool)>& after = {});
  void AddSlider(const std::string& action, const char* variable, const std::string& slider, const std::string& label,
                 const char* format, const std::function<void(float)>& afterStore = {});
  void ShowSlider(const std::string& slider, const std::string& label, const char* format, float value);
  void AddReset(const std::string& action, const std::string& tabName, std::vector<const char*> variables,
                const std::function<void()>& before = {});
  void SetChecked(const std::string& element, bool checked);
  // Text with the value labels' alignment (vertically centred).
  void SetValueLabel(const std::string& element, const std::string& text);

  // The project a handler captured, when it is still open; else null.
  VoxelProject* StillOpen(VoxelProject* captured) const;
  // The multiplayer client is connected as a user, or a narration plays.
  bool IsFollowing() const;
  int ClientState() const;

  void BindGeneralTab();
  void FillAvatarAndMicrophone();
  void TickGeneralTab();
  void ShowScaleBar(VoxelProject* project, bool show);
  void BindVideoTab();
  bool IsCapturing() const;
  void StepResolution(bool up);
  void StepCaptureMode(bool up);
  void StepFrameRate(bool up);
  void BindControllerTab();
  void BindAudioTab();
  // Device polling and the level bars, with the frame time.
  void TickAudioTab(float dt);
  void RebuildAudioList(bool input);
  void BindRenderingTab();
  void ShowMaxDepthHint();
  // The sky box id in use: the session's with client state 2, else ours.
  std::int32_t CurrentSkyboxId() const;
  // The keep flag that travels with a sky box id sent to the session.
  bool SharedKeepFlag() const;
  void StepSkybox(bool next);
  void StepTable(bool next);
  void StepChairs(bool add);
  void StepFoveation(bool next);

  std::vector<CaptureResolution> m_resolutions;
  std::map<std::string, Handler> m_actions;
  std::int32_t m_currentTab = General;
  VF::GUI::Element* m_generalTab = nullptr;
  VF::GUI::Element* m_renderingTab = nullptr;
  VF::GUI::Element* m_videoTab = nullptr;
  VF::GUI::Element* m_audioTab = nullptr;
  VF::GUI::Element* m_controllerTab = nullptr;
  VF::GUI::Element* m_inputItemTemplate = nullptr;
  VF::GUI::Element* m_outputItemTemplate = nullptr;
  bool m_inputListDirty = false;
  bool m_outputListDirty = false;
  float m_devicePollTime = 0.0f;
  std::int32_t m_inputDeviceCount = 0;
  std::string m_inputDeviceName;
  std::int32_t m_outputDeviceCount = 0;
  std::string m_outputDeviceName;

  // Owners of the documents above (the raw fields point into them): each
  // document, and the list it lends, is freed exactly once.
  std::array<std::unique_ptr<VF::GUI::Element>, k_tabCount> m_tabDocuments;
  std::unique_ptr<VF::GUI::Element> m_inputItemDocument;
  std::unique_ptr<VF::GUI::Element> m_outputItemDocument;
  // The list lent to "TabContent", where it came from in its document, and
  // its place among that parent's children.
  VF::GUI::Element* m_lentList = nullptr;
  VF::GUI::Element* m_lentFrom = nullptr;
  std::size_t m_lentIndex = 0;
  bool m_differenceShaderRemoved = false;
};
