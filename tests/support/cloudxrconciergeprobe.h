#pragma once
// What the concierge's tests look at that it offers no caller: whether its
// command thread has nothing left, and the hardware address it read.
#include <string>

#include "cloudxr/cloudxrconcierge.h"
#include "cloudxr/dashboardcommandqueue.h"

class CloudXRConciergeProbe {
 public:
  static bool CommandsIdle(const CloudXRConcierge& concierge) { return concierge.m_commands->IsIdle(); }
  static std::string MacAddress(const CloudXRConcierge& concierge) { return concierge.m_macAddress; }
  // As a dashboard's answer to JoinClass leaves the machine.
  static void SetJoinedClass(CloudXRConcierge& concierge, const std::string& classCode) {
    concierge.m_hasJoinedClass = !classCode.empty();
    concierge.m_hardwareClassCode = classCode;
  }
};
