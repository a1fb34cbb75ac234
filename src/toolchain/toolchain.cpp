#include "toolchain/toolchain.h"

#include <utility>

void Toolchain::OnPress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  m_calls.Add({Kind::Press, std::move(controller), std::move(other), button});
}

void Toolchain::OnUnpress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  m_calls.Add({Kind::Unpress, std::move(controller), std::move(other), button});
}

void Toolchain::OnTouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  m_calls.Add({Kind::Touch, std::move(controller), std::move(other), button});
}

void Toolchain::OnUntouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  m_calls.Add({Kind::Untouch, std::move(controller), std::move(other), button});
}

void Toolchain::SetControllers(const std::vector<VF::VR::IControllerPtr>& /*devices*/, VF::VR::IControllerPtr first,
                               VF::VR::IControllerPtr second) {
  if (first == m_left && second == m_right) return;
  m_left = std::move(first);
  m_right = std::move(second);
  if (m_left) m_left->SetRightHand(false);
  if (m_right) m_right->SetRightHand(true);
  m_calls.Add({Kind::SetControllers, m_left, m_right, VF::VR::IController::None});
}
