#pragma once
// The toolchain as far as the VR devices and the application ask of it
// today: the receiver of controller events. It keeps the hand controllers it
// was given and records the events (the newest ones: see BoundedRecord)
// until the tools exist. The application's set-up and frame steps are
// recorded in the shell's trace.
#include <vector>

#include "misc/coretrace.h"
#include "misc/boundedrecord.h"
#include "misc/vfexport.h"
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

 private:
  Core* m_core = nullptr;
  UsageReporter* m_usageReporter = nullptr;
  VF::VR::IControllerPtr m_left;
  VF::VR::IControllerPtr m_right;
  BoundedRecord<Call> m_calls;
};
