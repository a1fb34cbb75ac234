#pragma once
// The toolchain's side of a head-set device in tests: events as
// "Press a/b 2" (controller / other / button) and hand-overs as
// "Set a,b |a|b" (list, first, second), with the right hand marked as the
// toolchain does. `name` says how a controller is written.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vfframework/vfvr/vrdevice.h"

namespace TestSupport {

class RecordingReceiver : public VF::VR::IInputReceiver {
 public:
  using Namer = std::function<std::string(const VF::VR::IController&)>;
  explicit RecordingReceiver(Namer name) : m_name(std::move(name)) {}

  void OnPress(VF::VR::IControllerPtr c, VF::VR::IControllerPtr o, int b) override { Add("Press", c, o, b); }
  void OnUnpress(VF::VR::IControllerPtr c, VF::VR::IControllerPtr o, int b) override { Add("Unpress", c, o, b); }
  void OnTouch(VF::VR::IControllerPtr c, VF::VR::IControllerPtr o, int b) override { Add("Touch", c, o, b); }
  void OnUntouch(VF::VR::IControllerPtr c, VF::VR::IControllerPtr o, int b) override { Add("Untouch", c, o, b); }
  void SetControllers(const std::vector<VF::VR::IControllerPtr>& devices, VF::VR::IControllerPtr first,
                      VF::VR::IControllerPtr second) override {
    std::string list;
    for (const auto& d : devices) list += (list.empty() ? "" : ",") + Name(d);
    if (first) first->SetRightHand(false);
    if (second) second->SetRightHand(true);
    events.push_back("Set " + list + " |" + Name(first) + "|" + Name(second));
  }
  std::vector<std::string> events;

 private:
  std::string Name(const VF::VR::IControllerPtr& c) const { return c ? m_name(*c) : "-"; }
  void Add(const char* what, const VF::VR::IControllerPtr& c, const VF::VR::IControllerPtr& o, int b) {
    events.push_back(std::string(what) + " " + Name(c) + "/" + Name(o) + " " + std::to_string(b));
  }
  Namer m_name;
};

}  // namespace TestSupport
