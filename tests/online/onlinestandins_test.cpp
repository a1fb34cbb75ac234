// The concierge as the menus use it before its own network client exists.
#include <gtest/gtest.h>

#include <string>

#include "cloudxr/cloudxrconcierge.h"

namespace {

TEST(CloudXRConcierge, TheDashboardAddressIsAnHttpsBaseWithoutATrailingSlash) {
  const std::string address = CloudXRConcierge::GetDashboardAddress();
  const std::string scheme = "https://";
  ASSERT_GT(address.size(), scheme.size());
  EXPECT_EQ(address.compare(0, scheme.size(), scheme), 0) << address;
  EXPECT_NE(address.back(), '/') << address;
  // A host only: callers append "/" and the endpoint.
  EXPECT_EQ(address.find('/', scheme.size()), std::string::npos) << address;
  EXPECT_EQ(address.find_first_of(" ?#", scheme.size()), std::string::npos) << address;
}

TEST(CloudXRConcierge, TheClassCodeIsEmptyUnlessAClassIsJoined) {
  CloudXRConcierge concierge(nullptr);
  EXPECT_FALSE(concierge.GetHasJoinedClass());
  EXPECT_EQ(concierge.GetHardwareClassCode(), "");
  concierge.SetJoinedClass("HW-4711");
  EXPECT_TRUE(concierge.GetHasJoinedClass());
  EXPECT_EQ(concierge.GetHardwareClassCode(), "HW-4711");
  concierge.SetJoinedClass("HW-0815");
  EXPECT_EQ(concierge.GetHardwareClassCode(), "HW-0815");
  concierge.LeaveClass();
  EXPECT_FALSE(concierge.GetHasJoinedClass());
  EXPECT_EQ(concierge.GetHardwareClassCode(), "");
}

}  // namespace
