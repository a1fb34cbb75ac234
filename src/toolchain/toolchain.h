#pragma once
// Owns every hand-held tool and decides which one each hand holds: three
// slots per hand with an active one, filled at the hand's first controller
// ("transformTool", "CutplaneTool", "None"). Controller events reach the
// active tool of the event's hand; every frame the active tools are
// updated and their scenes drawn. The menus, the learning modules and the
// controllers' own buttons switch tools.
//
// Must be owned by a std::shared_ptr before Init, which hands the tools a
// weak reference to it. Frame thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "misc/boundedrecord.h"
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;
class ControllerConstants;
class UsageReporter;
namespace VF {
class Camera;
}

class VOXMIRA_API Toolchain : public VF::VR::IInputReceiver, public std::enable_shared_from_this<Toolchain> {
 public:
  static constexpr std::uint64_t k_slotCount = 3;

  explicit Toolchain(Core* core = nullptr);
  ~Toolchain() override;
  Toolchain(const Toolchain&) = delete;
  Toolchain& operator=(const Toolchain&) = delete;

  // Loads the catalogue's tools and the controller label tables and binds
  // the stand-in controller of the other participants' tools.
  // @throw std::bad_weak_ptr when no shared pointer owns this toolchain.
  void Init();
  void SetUsageReporter(UsageReporter* reporter);

  // ---- Input from the VR back end ---------------------------------------
  // Events without a controller, or while key frames are captured, are
  // dropped. Releasing button 1 (or, on controllers without one, a short
  // grip press) cycles the hand's tool.
  void OnPress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) override;
  void OnUnpress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) override;
  void OnTouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) override;
  void OnUntouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) override;
  // The four operations with their results: false for a touch that was
  // dropped, true otherwise.
  bool Press(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, std::uint32_t button);
  bool Unpress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, std::uint32_t button);
  bool Touch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, std::uint32_t button);
  bool Untouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, std::uint32_t button);
  // The same pair again changes nothing. A new pair is kept, reaches the
  // virtual display (right first) and every tool's devices; a hand's first
  // controller fills its slots.
  void SetControllers(const std::vector<VF::VR::IControllerPtr>& devices, VF::VR::IControllerPtr left,
                      VF::VR::IControllerPtr right) override;

  // ---- Frame --------------------------------------------------------------
  // In a head-set mode, every component of each hand's active tool; on the
  // desktop only the two menu handlers, and only while a menu is open.
  void Update(float seconds);
  // Puts the wrist watch (and the flip menu hanging from it) on the wrist
  // hand.
  void UpdateWristHand();
  // Each hand's active scene, unless a capture preview runs or a narration
  // is captured.
  void DrawScenes(VF::Camera* camera);
  // The other participants' tools at their hands, in a session (client
  // state 2 or 4) or while a narration plays or is paused; the hands of a
  // desktop user, hands never sent or not numbers, unknown tool names and a
  // peer's hands right in front of the local head are skipped
  // (toolchain_remotetools.cpp).
  void DrawRemoteTools(VF::Camera* camera);

  // ---- Tools ----------------------------------------------------------------
  ToolFactory& GetToolFactory() { return m_toolFactory; }
  const ToolFactory& GetToolFactory() const { return m_toolFactory; }
  ControllerConstants& GetControllerConstants() { return *m_controllerConstants; }
  // The active tool of the controller's hand; null for no controller or an
  // empty slot.
  std::shared_ptr<Tool> GetActiveTool(const VF::VR::IControllerPtr& controller) const;
  // Empty when the hand has no controller or its active slot is empty.
  std::string GetRightToolName() const;
  std::string GetLeftToolName() const;
  const VF::VR::IControllerPtr& GetLeftController() const { return m_leftController; }
  const VF::VR::IControllerPtr& GetRightController() const { return m_rightController; }
  const VF::VR::IControllerPtr& GetFakeController() const { return m_fakeController; }
  const std::vector<VF::VR::IControllerPtr>& GetDeviceList() const { return m_deviceList; }

  // Puts the named tool into the hand's active slot and returns it. An
  // unknown name changes nothing (null); without a controller for the hand
  // the tool is returned but not installed.
  std::shared_ptr<Tool> SetRightTool(const std::string& name);
  std::shared_ptr<Tool> SetLeftTool(const std::string& name);

  // The hand's active slot, 0 to 2: where the toolbar puts its indicator.
  int GetActiveSlot(bool right) const { return static_cast<int>(IndexOf(right)); }
  // Only moves the index (modulo the slot count); nobody is told.
  void SetRightSlotIndex(std::uint64_t index) { m_rightSlotIndex = index % k_slotCount; }
  void SetLeftSlotIndex(std::uint64_t index) { m_leftSlotIndex = index % k_slotCount; }
  // Makes the slot active and tells the menus its tool. An empty slot is not
  // switched to (null); a slot outside 0 to 2 is refused with a warning.
  std::shared_ptr<Tool> SwitchToSlot(bool right, std::uint64_t slot);
  // Moves the hand to its next slot holding a tool other than "None"
  // (wrapping); the active tool when there is no other.
  std::shared_ptr<Tool> CycleTool(bool right);
  // Each present hand's active slot back to "transformTool".
  void ResetToDefaultTools();
  // Rebuilds the display names of the tools that cannot be used with the
  // project that is open, in tool-list order, each once.
  void RefreshUnavailableTools();
  std::vector<std::string> GetUnavailableTools() const { return m_unavailableTools; }
  // Every tool's scene is initialised again when it is next taken (after a
  // change of VR device).
  void ResetToolScenes();

  // The menus' SetTool: puts the named tool into the hand's active slot and
  // shows it on the hand's toolbar and menu. The menu state machine
  // installs it; without one the toolchain only installs the tool.
  using ToolSwitchListener = std::function<void(bool right, const std::string& name)>;
  void SetToolSwitchListener(ToolSwitchListener listener) { m_toolSwitchListener = std::move(listener); }
  struct ToolSwitch {
    bool right;
    std::string name;
  };
  // What the menus were asked to show, oldest first.
  const std::vector<ToolSwitch>& GetToolSwitches() const { return m_toolSwitches.Entries(); }

  Core* GetCore() const { return m_core; }
  UsageReporter* GetUsageReporter() const { return m_usageReporter; }
  // Set while a voice command is being listened for; one flag for the
  // process, read by the head-up display's voice panel (frame thread).
  static inline bool s_isListeningForVoiceCommand = false;

  // Press timing of the grip on controllers without an A button.
  bool IsPressActive(bool right) const { return right ? m_rightPressActive : m_leftPressActive; }
  float GetPressTime(bool right) const { return right ? m_rightPressTime : m_leftPressTime; }

 private:
  using Slots = std::array<std::shared_ptr<Tool>, k_slotCount>;
  using ComponentCall = bool (ToolComponent::*)(ToolComponent::ControllerPtr, ToolComponent::ControllerPtr,
                                                std::uint32_t);

  // False when the event is dropped (no controller, or key frames are
  // being captured).
  bool Route(const VF::VR::IControllerPtr& controller, const VF::VR::IControllerPtr& other, std::uint32_t button,
             ComponentCall call);
  std::shared_ptr<Tool> SetTool(bool right, const std::string& name);
  void MenuSetTool(bool right, const std::string& name);
  void FillSlotsAtFirstSight(bool right);
  void SendToolNames();
  void CycleWithPulse(const VF::VR::IControllerPtr& controller);
  bool DeviceHasAButton() const;
  bool InHeadsetMode() const;
  bool IsCapturing() const;

  Slots& SlotsOf(bool right) { return right ? m_rightSlots : m_leftSlots; }
  const Slots& SlotsOf(bool right) const { return right ? m_rightSlots : m_leftSlots; }
  std::uint64_t& IndexOf(bool right) { return right ? m_rightSlotIndex : m_leftSlotIndex; }
  std::uint64_t IndexOf(bool right) const { return right ? m_rightSlotIndex : m_leftSlotIndex; }
  const std::shared_ptr<Tool>& ActiveTool(bool right) const { return SlotsOf(right)[IndexOf(right)]; }
  const VF::VR::IControllerPtr& ControllerOf(bool right) const { return right ? m_rightController : m_leftController; }
  std::string ActiveToolName(bool right) const;

  Slots m_rightSlots;
  Slots m_leftSlots;
  std::uint64_t m_rightSlotIndex = 0;
  std::uint64_t m_leftSlotIndex = 0;
  VF::VR::IControllerPtr m_leftController;
  VF::VR::IControllerPtr m_rightController;
  VF::VR::IControllerPtr m_fakeController;
  std::vector<std::string> m_unavailableTools;
  std::vector<VF::VR::IControllerPtr> m_deviceList;
  VF::Scene m_scene;
  ToolFactory m_toolFactory;
  Core* m_core = nullptr;
  std::unique_ptr<ControllerConstants> m_controllerConstants;
  UsageReporter* m_usageReporter = nullptr;
  bool m_rightPressActive = false;
  bool m_leftPressActive = false;
  float m_rightPressTime = 0.0f;
  float m_leftPressTime = 0.0f;
  bool m_rightHandSeen = false;
  bool m_leftHandSeen = false;
  ToolSwitchListener m_toolSwitchListener;
  BoundedRecord<ToolSwitch> m_toolSwitches;
};
