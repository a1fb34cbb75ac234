// Instrument software that starts the engine through the flat functions
// and ends its process without calling Terminate: the library shuts the run
// down as the process ends. The case runs in a fresh process of its own,
// whose exit status the parent checks; under ASan and LSan a leak, or a use
// of what the engine's statics freed first, fails that status.
#include <gtest/gtest.h>

#include <string>

#include "driversupport.h"
#include "executiondriver/executiondriver.h"
#include "executiondriver/labviewfacade.h"
#include "support/freshprocess.h"
#include "vxapplication/vxapplication.h"

namespace DriverTest {
namespace {

TEST(FacadeLeaveTest, StartedAndLeftWithoutTerminateTheProcessEndsCleanly) {
  if (!TestSupport::RunsAloneInAFreshProcess("VOXMIRA_FACADE_LEAVE_CASE")) return;
  std::string reason;
  ASSERT_TRUE(PrepareEnvironment(&reason)) << reason;
  ASSERT_TRUE(MountResources());
  SharedLog log;
  AssertionBoxes boxes;
  LabViewFacade_Init();
  ASSERT_EQ(LabViewFacadeDriver().GetMode(), ExecutionDriver::Manual) << log.Text();
  ASSERT_NE(LabViewFacadeDriver().GetApp().GetCore(), nullptr) << log.Text();
  LabViewFacade_ToForeground();
  for (int i = 0; i < 3; ++i) LabViewFacade_Update();
  EXPECT_FALSE(LabViewFacade_IsGoingToClose());
  EXPECT_EQ(boxes.Take(), std::vector<std::string>{});
  // No Terminate: the run is still going when this process returns from
  // its main.
}

}  // namespace
}  // namespace DriverTest
