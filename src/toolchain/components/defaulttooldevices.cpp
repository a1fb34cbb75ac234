/*
 * Assigns the controllers to the primary and secondary roles and fills an empty role from the
 * device list.
 */
#include "toolchain/components/defaulttooldevices.h"

#include <utility>

#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

constexpr int k_handController = 2;

}  // namespace

void DefaultToolDevices::SetControllers(const std::vector<ControllerPtr>& deviceList, ControllerPtr left,
                                        ControllerPtr right) {
  // A caller may pass this object's own list, which needs no copy.
  if (&deviceList != &devices) devices = deviceList;
  leftController = std::move(left);
  rightController = std::move(right);
  primaryController = IsPrimaryRight() ? rightController : leftController;
  secondaryController = IsPrimaryRight() ? leftController : rightController;
  for (const ControllerPtr& device : devices) {
    if (!device || device->GetDeviceClass() != k_handController) continue;
    // Comparing with the other role keeps one controller from filling both: a lone left controller
    // stays secondary, and the primary stays null.
    if (!primaryController && device != secondaryController) {
      primaryController = device;
    } else if (!secondaryController && device != primaryController) {
      secondaryController = device;
    }
  }
}
