#pragma once
// How a tool's other components find both hands' controllers. The toolchain
// hands every tool the pair it holds; a hand without a controller borrows
// another hand controller of the device list, so that a component asking
// for "the other hand" finds one whenever the back end tracks two.
#include <memory>
#include <vector>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API DefaultToolDevices : public ToolComponent {
 public:
  using ControllerPtr = std::shared_ptr<VF::VR::IController>;
  using ToolComponent::ToolComponent;

  // Not hidden (only a tool's scene is ever asked).
  bool IsHidden() override { return false; }

  // The given hand's controller, or the substitute of its role.
  ControllerPtr GetLeftController() const { return leftController ? leftController : secondaryController; }
  ControllerPtr GetRightController() const { return rightController ? rightController : primaryController; }
  ControllerPtr GetPrimaryController() const { return primaryController; }
  ControllerPtr GetSecondaryController() const { return secondaryController; }
  // Replaces all five fields. The primary is the right hand, the secondary
  // the left; an empty role takes the first hand controller (device class 2)
  // of the list that does not already hold the other role.
  void SetControllers(const std::vector<ControllerPtr>& deviceList, ControllerPtr left, ControllerPtr right);
  bool HasSecondaryController() const { return secondaryController != nullptr; }
  bool IsPrimaryRight() const { return true; }

  ControllerPtr leftController;
  ControllerPtr rightController;
  ControllerPtr primaryController;
  ControllerPtr secondaryController;
  std::vector<ControllerPtr> devices;
};
