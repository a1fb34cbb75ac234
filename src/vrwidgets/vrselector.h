#pragma once
// Decides through which device the engine shows its scene and owns that
// device: VR off (the desktop view, 0), choosing a device (1), the LibOVR
// head set (2), the OpenVR head set (3) and the red/cyan anaglyph (4).
// Every device change goes through TrySetState; the rest of the engine
// takes copies of the device from GetVR and asks ShouldUseVirtualDisplay
// whether a head set is in use. Frame thread only: no locks.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec2.hpp>

#include "misc/coretrace.h"
#include "misc/vfexport.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;
class MenuStateMachine;
class Toolchain;
class VRSelectorProbe;
class WindowDockHost;
namespace VF {
class Texture;
namespace GUI {
class Element;
}
}  // namespace VF

// The three events the selector's desktop panel listens to, one receiver
// base each, sharing one paused flag.
class VOXMIRA_API VRSelectorEventReceiver : public VF::EventReceiver<VF::BasicEvents::OnMouseButtonEvent>,
                                            public VF::EventReceiver<VF::BasicEvents::OnMouseMoveEvent>,
                                            public VF::EventReceiver<VF::BasicEvents::GUIAction> {
 public:
  ~VRSelectorEventReceiver() override = default;
};

class VOXMIRA_API VRSelector : public VRSelectorEventReceiver {
 public:
  using EventReceiver = VRSelectorEventReceiver;

  // Message colours of the prompt line.
  static constexpr std::array<std::int32_t, 4> k_informationColour{255, 255, 255, 255};
  static constexpr std::array<std::int32_t, 4> k_errorColour{255, 20, 20, 255};
  // The text the OpenVR start error is read into, at most.
  static constexpr std::size_t k_errorTextBytes = 4096;

  // How the buffer-swap interval of the current context is set
  // (glfwSwapInterval unless a test records it instead).
  using SwapIntervalHook = void (*)(int interval);
  // Installs `hook` (null: glfwSwapInterval) and returns the one before.
  static SwapIntervalHook SetSwapIntervalHook(SwapIntervalHook hook);

  explicit VRSelector(Core* core);
  ~VRSelector() override;
  VRSelector(const VRSelector&) = delete;
  VRSelector& operator=(const VRSelector&) = delete;
  Core* GetCore() const { return m_core; }

  // Keeps the three, switches to the desktop view's null device and sets
  // state 0. The caller subscribes the receiver bases afterwards.
  void Init(VF::EventManager* events, MenuStateMachine* menus, std::shared_ptr<Toolchain> toolchain);
  // Requests a state; true when the selector is in it afterwards. The
  // first form also sets the buffer-swap interval; the second hands the
  // OpenVR runtime's start error to `errorText` (left unchanged otherwise).
  bool TrySetState(int state);
  bool TrySetState(int state, std::string& errorText);
  int GetCurrentState() const { return m_state; }
  std::shared_ptr<VF::VR::IDevice> GetVR() const { return m_device; }
  // A head set is in use (states 2 and 3).
  bool ShouldUseVirtualDisplay() const { return m_state == 2 || m_state == 3; }
  // The LibOVR head set follows the head with its pointer (state 2).
  bool ShouldUseHeadTrackedPointer() const { return m_state == 2; }
  // VR goes off once `seconds` of updates have passed; 0 cancels. A value
  // that is not a finite, non-negative number starts nothing.
  void SetVrOffTimer(float seconds);
  // Per frame: the window sizes (the LibOVR head set starts at the window
  // size), the message timer and the VR-off countdown.
  void Update(const VF::ScreenBufferSizes& sizes, glm::vec2 pointScale, float dt);
  // The panel over the desktop view and the open project's title block
  // (vrselectorpanel.cpp), in the desktop overlay pass.
  void Draw();

  // The panel's input: the left mouse button and the pointer reach its
  // buttons through the selector, not through the event manager.
  void OnEvent(const VF::BasicEvents::OnMouseButtonEvent& event) override;
  void OnEvent(const VF::BasicEvents::OnMouseMoveEvent& event) override;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // The text of the prompt line; empty when none.
  const std::string& GetMessage() const { return m_message; }
  // Brings the buttons and the prompt line in line with the state.
  void RefreshButtons();

  // The panel's screen and the twelve elements it must name, in the order
  // they are looked up.
  static constexpr const char* k_panelDocument = "VRSelector.xml";
  static constexpr std::array<const char*, 12> k_panelElementNames{
      "Promt",      "vr_enable",        "vr_oculus", "vr_vive",   "vr_anaglyph", "split_eye",
      "split_hover", "fullscreen",      "fullscreen_hover", "mic_hover", "catalogue", "muteButton2D"};
  // The tutorial's button: a screen may leave it out.
  static constexpr const char* k_tutorialElementName = "vr_tutorial";
  static constexpr float k_savingMessageSeconds = 2.0f;
  // The picture's width ("cameraHorizontalRes") is at least this.
  static constexpr int k_minimumPictureWidth = 16;

  // The engine window's borderless full screen (vrselectorfullscreen.cpp).
  // A top-level window ("childWindow" false) is switched through its
  // window-manager hint; the state is read back from the window when it is
  // set, so that the per-frame check asks the server nothing.
  // A window in a host window ("childWindow" on) is taken out of it and
  // put back by the dock host, whose answer GetFullscreen gives.
  bool GetFullscreen() const;
  void SetFullscreen(bool fullscreen);
  // The program embedding the window (not owned; null: none).
  void SetWindowDockHost(WindowDockHost* host) { m_dockHost = host; }
  bool GetIsHidden() const { return m_hidden; }
  void SetIsHidden(bool hidden) {
    ShellTrace::AddFormat("VRSelector::SetIsHidden(%d)", hidden ? 1 : 0);
    m_hidden = hidden;
  }
  // Station mode (vrselectorstation.cpp): keep trying the OpenVR head set
  // and report to the class dashboard through the concierge.
  static constexpr float k_bindRetrySeconds = 20.0f;
  static constexpr float k_localBindRetrySeconds = 3.0f;
  static constexpr float k_serverStatusSeconds = 35.0f;
  static constexpr float k_presentationStatusSeconds = 10.0f;
  static constexpr float k_pullSeconds = 5.0f;
  static constexpr float k_idleSeconds = 1200.0f;
  // The head-set runtime's monitor, stopped once by exact program name.
  static constexpr const char* k_monitorProgram = "vrmonitor";
  static constexpr const char* k_monitorStoppedText = "task kill vrmonitor.exe";

  bool GetAutoBindSteamVR() const { return m_autoBindSteamVR; }
  void SetAutoBindSteamVR(bool autoBind) { m_autoBindSteamVR = autoBind; }
  bool GetAutoBindSteamVRLocal() const { return m_autoBindSteamVRLocal; }
  // Setting it also opens the first project of the volume library that is
  // on disk.
  void SetAutoBindSteamVRLocal(bool autoBind);
  bool GetReportToDashboard() const { return m_reportToDashboard; }
  // Also passed on to the concierge.
  void SetReportToDashboard(bool report);
  // The code sent with the server status: 3 idle, 2 in the OpenVR head
  // set, 1 otherwise.
  std::int32_t StationStatusCode() const;

  // Tests only: put a scripted device or state in place without a
  // transition. No engine code calls these; every real change of device
  // goes through TrySetState.
  void SetState(std::int32_t state) { m_state = state; }
  void SetVR(std::shared_ptr<VF::VR::IDevice> device) { m_device = std::move(device); }

 private:
  friend class VRSelectorProbe;

  bool Request(int state, std::string* errorText);
  void ApplyAudioDevices();
  void SwitchToNullDevice();
  void SwitchToAnaglyph();
  bool TryOculus();
  // True when the OpenVR head set started and is available.
  bool TryOpenVR(std::string* errorText);
  void ActivateHeadset(int kind);
  void ShowRoomDisplayPicture(int kind);
  // Foveated rendering of the main (voxel) project and the attached one.
  void SetProjectsFoveated(bool foveated);
  void SetMessage(const char* text, const std::array<std::int32_t, 4>& colour);
  void CloseMenu();
  void PopOpenMenu();
  // The panel (vrselectorpanel.cpp).
  void BuildPanel();
  VF::GUI::Element* PanelElement(std::size_t index) const { return m_panelElements[index]; }
  void SetPromptText();
  void UpdatePanelLayout(glm::vec2 pointScale, float dt);
  void ExpireMessage(float dt);
  void ShowMuteState(bool muted);
  void ShowFullscreenState();
  template <std::size_t N, typename Event>
  void ForwardToPanel(const std::size_t (&order)[N], Event& event);
  void DrawTitleBlock();
  // The camera button's picture of the desktop view (vrselectorcamera.cpp).
  void TakePicture();
  void PictureFailed(const std::string& reason);
  // The station steps of Update.
  void UpdateStation(float dt);
  void TryBind();
  void ReportStation(float dt);
  void ReportToDashboard(float dt);
  // The panel's actions (vrselectoractions.cpp).
  void HandleAction(const VF::BasicEvents::GUIAction& event);
  // A high-quality key-frame capture is running: the VR buttons wait.
  bool VrButtonsBlocked() const;
  void HandOverControllerModel();
  void SendPresentationStatus(const std::string& identifier, const std::string& classCode, bool connected);

  Core* m_core = nullptr;
  MenuStateMachine* m_menus = nullptr;
  VF::EventManager* m_events = nullptr;
  std::shared_ptr<VF::VR::IDevice> m_device;
  std::unique_ptr<VF::GUI::Element> m_panel;
  std::array<VF::GUI::Element*, 12> m_panelElements{};
  VF::GUI::Element* m_tutorialElement = nullptr;
  // Cleared by the destructor: a picture that arrives later finds the
  // selector gone.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  VF::ScreenBufferSizes m_sizes;
  // The points per pixel the panel was laid out with.
  glm::vec2 m_pointScale{1.0f, 1.0f};
  std::int32_t m_state = 0;
  std::int32_t m_lastHeadsetKind = 0;
  std::array<std::shared_ptr<VF::Texture>, 3> m_icons;
  std::string m_message;
  std::int32_t m_messageStyle = 0;
  float m_messageTimer = 0.0f;
  float m_vrOffTimer = 0.0f;
  std::array<std::int32_t, 4> m_messageColour{};
  float m_titleTimer = 0.0f;
  std::shared_ptr<Toolchain> m_toolchain;
  bool m_hidden = false;
  bool m_autoBindSteamVR = false;
  bool m_autoBindSteamVRLocal = false;
  bool m_reportToDashboard = false;
  float m_idleTime = 0.0f;
  float m_bindTimer = 0.0f;
  float m_presentationReportTimer = 0.0f;
  float m_serverStatusTimer = 0.0f;
  float m_pullTimer = 0.0f;
  bool m_monitorStopped = false;
  bool m_fullscreenForced = false;
  bool m_fullscreen = false;
  WindowDockHost* m_dockHost = nullptr;
};
