#include "vfframework/vfgui/eventmanager.h"

namespace VF {

EventManager::~EventManager() {
  // Each channel's destructor detaches its receivers, so that their own
  // destructors later find no manager to leave.
  m_channels.clear();
}

int EventManager::NextTypeId() {
  static std::atomic<int> counter{0};
  return counter++;
}

}  // namespace VF
