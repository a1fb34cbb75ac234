#pragma once
// The VR device selector as far as the input and device code asks of it
// today: its state and the active device, both set directly until the
// selector's own screens exist. States 2 and 3 are the head-set modes, in
// which the desktop fly controller takes no input.
#include <cstdint>
#include <memory>
#include <utility>

#include "vfframework/vfexport.h"
#include "vfframework/vfvr/vrdevice.h"

class VOXMIRA_API VRSelector {
 public:
  std::int32_t GetState() const { return m_state; }
  void SetState(std::int32_t state) { m_state = state; }

  // The active device; empty when none.
  std::shared_ptr<VF::VR::IDevice> GetVR() const { return m_device; }
  void SetVR(std::shared_ptr<VF::VR::IDevice> device) { m_device = std::move(device); }

 private:
  std::int32_t m_state = 0;
  std::shared_ptr<VF::VR::IDevice> m_device;
};
