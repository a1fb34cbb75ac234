// The toolchain's start-up: the catalogue read through the file system, and
// the stand-in controller with which the other participants' transform
// tools are drawn. The label tables make a render target, so this needs a
// GL context.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "handsrig.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

using HandsRig::Rig;

class ToolchainInit : public TestSupport::GlTest {};

TEST_F(ToolchainInit, BindsTheStandInControllerToBothRemoteTransformTools) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "Toolchain.xml", HandsRig::CatalogueText(HandsRig::Catalogue()));
  VF::FileSystem::AddResourcesSearchPath(dir.Path());
  Rig rig;
  rig.Factory() = ToolFactory(&rig.core);
  HandsRig::Calls().clear();
  TestSupport::LogCapture log;
  rig.toolchain->Init();
  EXPECT_TRUE(log.Has("I: Reading tools list: Toolchain.xml")) << log.Text();
  // Only the catalogue is there: the label files are reported missing.
  EXPECT_FALSE(log.Has("Missing file: Toolchain.xml")) << log.Text();
  const VF::VR::IControllerPtr fake = rig.toolchain->GetFakeController();
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->GetName(), "multiplayerFakeController");
  EXPECT_EQ(fake->GetPosition(), glm::vec3(0.0f));
  EXPECT_EQ(fake->GetOrientation(), glm::mat4(1.0f));
  const ToolFactory& factory = rig.Factory();
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "left");
    ASSERT_NE(factory.GetRemoteTool("transformTool", right), nullptr);
    EXPECT_EQ(factory.GetRemoteTool("transformTool", right)->controller, fake);
    EXPECT_EQ(factory.GetRemoteTool("CutplaneTool", right)->controller, nullptr);
    EXPECT_EQ((right ? factory.GetRightTool("transformTool") : factory.GetLeftTool("transformTool"))->controller,
              nullptr);
    // Every tool knows its toolchain.
    EXPECT_EQ(factory.GetRemoteTool("RoiTool", right)->toolchain.lock(), rig.toolchain);
  }
  EXPECT_EQ(factory.GetSortedToolNames().size(), 5u);
  // The remote instances' scenes start while loading, each with its hand;
  // the local ones wait for their first acquisition.
  const std::vector<HandsRig::Call> starts = HandsRig::CallsOf("initScene");
  EXPECT_EQ(starts.size(), 2 * HandsRig::Catalogue().size());
  for (const HandsRig::Call& start : starts) {
    EXPECT_EQ(start.tool, factory.GetRemoteTool(start.tool->GetName(), start.rightHand).get())
        << start.tool->GetName();
  }
  EXPECT_TRUE(factory.GetRightTool("transformTool")->sceneNeedsInit);
}

}  // namespace
