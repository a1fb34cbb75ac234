#pragma once
// Stand-in: the toolchain core's subsystem replaces it.
// The toolchain as far as the VR devices, the application and the menus ask
// of it today: the receiver of controller events, and the three tool slots
// of each hand with the slot that is active. It keeps the hand controllers
// it was given and records the events (the newest ones: see BoundedRecord)
// until the tools exist. The application's set-up and frame steps are
// recorded in the shell's trace.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "misc/coretrace.h"
#include "misc/boundedrecord.h"
#include "misc/vfexport.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;
namespace VF {
class Camera;
}
class UsageReporter;

class VOXMIRA_API Toolchain : public VF::VR::IInputReceiver {
 public:
  Toolchain() = default;
  explicit Toolchain(Core* core) : m_core(core) { ShellTrace::Add("Toolchain"); }
  ~Toolchain() override {
    if (m_core != nullptr) ShellTrace::Add("~Toolchain");
  }

  void Init() { ShellTrace::Add("Toolchain::Init"); }
  void SetUsageReporter(UsageReporter* reporter) {
    ShellTrace::Add("Toolchain::SetUsageReporter");
    m_usageReporter = reporter;
  }
  void UpdateWristHand() { ShellTrace::Add("Toolchain::UpdateWristHand"); }
  void Update(float /*dt*/) { ShellTrace::Add("Toolchain::Update"); }
  // Every hand back to its default tools; recorded until the toolchain core replaces it.
  void ResetToDefaultTools() { ShellTrace::Add("Toolchain::ResetToDefaultTools"); }
  // The tools' own scenes and the other users' tools, per view (recorded
  // until the tools exist).
  void DrawScenes(VF::Camera* /*camera*/) { ShellTrace::Add("Toolchain::DrawScenes"); }
  void DrawRemoteTools(VF::Camera* /*camera*/) { ShellTrace::Add("Toolchain::DrawRemoteTools"); }
  Core* GetCore() const { return m_core; }
  UsageReporter* GetUsageReporter() const { return m_usageReporter; }
  // Set while a voice command is being listened for; one flag for the
  // process, read by the head-up display's voice panel (frame thread).
  static inline bool s_isListeningForVoiceCommand = false;

  enum class Kind { Press, Unpress, Touch, Untouch, SetControllers };
  struct Call {
    Kind kind;
    VF::VR::IControllerPtr controller;
    VF::VR::IControllerPtr other;
    int button;
  };

  void OnPress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) override;
  void OnUnpress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) override;
  void OnTouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) override;
  void OnUntouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) override;
  // A repeat of the pair in hand changes nothing; a new pair is kept, the
  // first becomes the left hand and the second the right one.
  void SetControllers(const std::vector<VF::VR::IControllerPtr>& devices, VF::VR::IControllerPtr first,
                      VF::VR::IControllerPtr second) override;

  const VF::VR::IControllerPtr& GetLeftController() const { return m_left; }
  const VF::VR::IControllerPtr& GetRightController() const { return m_right; }
  // Hand-overs of new pairs and controller events, oldest first.
  const std::vector<Call>& GetCalls() const { return m_calls.Entries(); }

  ToolFactory& GetToolFactory() { return m_toolFactory; }
  const ToolFactory& GetToolFactory() const { return m_toolFactory; }

  // The active tool of the controller's hand; null for no controller or an
  // empty slot.
  std::shared_ptr<Tool> GetActiveTool(const VF::VR::IControllerPtr& controller) const;
  // Empty when the hand has no controller or its active slot is empty.
  std::string GetRightToolName() const;
  std::string GetLeftToolName() const;

  // Puts the named tool into the hand's active slot and returns it. A name
  // the catalogue does not hold is refused with a warning (null); without a
  // controller for the hand the tool is returned but not installed.
  std::shared_ptr<Tool> SetRightTool(const std::string& name);
  std::shared_ptr<Tool> SetLeftTool(const std::string& name);

  static constexpr std::uint64_t k_slotCount = 3;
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

  // Who is told the tool of a slot switched to: the menus, which refresh
  // the hand's toolbar and tool menu from it.
  using ToolSwitchListener = std::function<void(bool right, const std::string& name)>;
  void SetToolSwitchListener(ToolSwitchListener listener) { m_toolSwitchListener = std::move(listener); }
  struct ToolSwitch {
    bool right;
    std::string name;
  };
  // Oldest first.
  const std::vector<ToolSwitch>& GetToolSwitches() const { return m_toolSwitches.Entries(); }

  // Rebuilds the display names of the tools that cannot be used with the
  // project that is open, in tool-list order, each once.
  void RefreshUnavailableTools();
  std::vector<std::string> GetUnavailableTools() const { return m_unavailableTools; }

 private:
  Core* m_core = nullptr;
  UsageReporter* m_usageReporter = nullptr;
  VF::VR::IControllerPtr m_left;
  VF::VR::IControllerPtr m_right;
  BoundedRecord<Call> m_calls;

  using Slots = std::array<std::shared_ptr<Tool>, k_slotCount>;
  std::shared_ptr<Tool> SetTool(bool right, const std::string& name);
  Slots& SlotsOf(bool right) { return right ? m_rightSlots : m_leftSlots; }
  const Slots& SlotsOf(bool right) const { return right ? m_rightSlots : m_leftSlots; }
  std::uint64_t& IndexOf(bool right) { return right ? m_rightSlotIndex : m_leftSlotIndex; }
  std::uint64_t IndexOf(bool right) const { return right ? m_rightSlotIndex : m_leftSlotIndex; }
  const std::shared_ptr<Tool>& ActiveTool(bool right) const { return SlotsOf(right)[IndexOf(right)]; }
  std::string ToolName(bool right) const;

  Slots m_rightSlots;
  Slots m_leftSlots;
  std::uint64_t m_rightSlotIndex = 0;
  std::uint64_t m_leftSlotIndex = 0;
  ToolFactory m_toolFactory;
  std::vector<std::string> m_unavailableTools;
  ToolSwitchListener m_toolSwitchListener;
  BoundedRecord<ToolSwitch> m_toolSwitches;
};
