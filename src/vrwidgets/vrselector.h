#pragma once
// The VR device selector as far as the input and device code asks of it
// today: its state and the active device, both set directly until the
// selector's own screens exist. States 2 and 3 are the head-set modes, in
// which the desktop fly controller takes no input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <glm/vec2.hpp>

#include "misc/coretrace.h"
#include "misc/vfexport.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;
class MenuStateMachine;
class Toolchain;
namespace VF {
class EventManager;
}

class VOXMIRA_API VRSelector {
 public:
  VRSelector() = default;
  explicit VRSelector(Core* core) : m_core(core) {}
  Core* GetCore() const { return m_core; }

  std::int32_t GetState() const { return m_state; }
  void SetState(std::int32_t state) { m_state = state; }

  // The active device; empty when none.
  std::shared_ptr<VF::VR::IDevice> GetVR() const { return m_device; }
  void SetVR(std::shared_ptr<VF::VR::IDevice> device) { m_device = std::move(device); }

  // The application's set-up and frame step, recorded until the selector's
  // screens exist.
  void Init(VF::EventManager* /*events*/, MenuStateMachine* /*menus*/, std::shared_ptr<Toolchain> /*toolchain*/) {
    ShellTrace::Add("VRSelector::Init");
  }
  void Update(const VF::ScreenBufferSizes& /*sizes*/, glm::vec2 /*scale*/, float /*dt*/) {
    ShellTrace::Add("VRSelector::Update");
  }
  // The selector's own window over the desktop view (recorded).
  void Draw() { ShellTrace::Add("VRSelector::Draw"); }
  // A head-set mode is active.
  bool ShouldUseVirtualDisplay() const { return m_state == 2 || m_state == 3; }
  bool GetAutoBindSteamVR() const { return m_autoBindSteamVR; }
  // The selector's full-screen page and whether its panel is hidden (the
  // Escape and V keys); only stored until the panel exists.
  bool GetFullscreen() const { return m_fullscreen; }
  void SetFullscreen(bool fullscreen) {
    ShellTrace::AddFormat("VRSelector::SetFullscreen(%d)", fullscreen ? 1 : 0);
    m_fullscreen = fullscreen;
  }
  bool GetIsHidden() const { return m_hidden; }
  void SetIsHidden(bool hidden) {
    ShellTrace::AddFormat("VRSelector::SetIsHidden(%d)", hidden ? 1 : 0);
    m_hidden = hidden;
  }
  void SetAutoBindSteamVR(bool autoBind) { m_autoBindSteamVR = autoBind; }

  // Enters `state`. The head-set states start their device: 2 the Oculus
  // runtime (with the stored size), 3 the OpenVR runtime; a device that
  // does not start or finds no head set leaves the selector in device
  // selection (1) with the reason in GetMessage, and the call returns
  // false. The overload also hands OpenVR's start-up error text to
  // `errorText` (at most `errorTextSize` bytes, always terminated).
  bool TrySetState(std::int32_t state);
  bool TrySetState(std::int32_t state, char* errorText, std::size_t errorTextSize);
  // The window size the Oculus device is started with.
  void SetSize(int width, int height) {
    m_width = width;
    m_height = height;
  }
  // The text of the last fall-back; empty when none.
  const std::string& GetMessage() const { return m_message; }

 private:
  Core* m_core = nullptr;
  std::int32_t m_state = 0;
  std::shared_ptr<VF::VR::IDevice> m_device;
  bool m_autoBindSteamVR = false;
  bool m_fullscreen = false;
  bool m_hidden = false;
  int m_width = 0;
  int m_height = 0;
  std::string m_message;
};
