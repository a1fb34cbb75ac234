// What a user sees of the points the counting tool places, through the
// scripted OpenVR runtime and the whole application: trigger presses at
// four scripted tips, each in another colour chosen as the menu chooses it,
// and then, with the hand moved out of sight, each point glowing in the
// eye at the pixel numpy projects its tip to (tools_oracle.py pose and
// project_world), in its colour; between them the eye stays dark. The
// points are drawn by the counting manager's per-frame drawing into the
// project's geometry, which the project draws with its placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glcontext.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/support/placedpointspicture.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using namespace PlacedPointsPicture;

using CountingPictureTest = PlacedPointsPictureTest;

TEST_F(CountingPictureTest, PlacedPointsGlowInTheirColoursWhereNumpyProjectsTheTips) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(Description()));
  VoxelProject* project =
      OpenPlaced(ConvertedVolume::WriteVolume(dir / "pictureproject", glm::vec3(1.0f), ConvertedVolume::Zero()));
  ASSERT_NE(project, nullptr);
  DrawGeometryBeforeTools(project);

  Frame(project);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("CountingTool");
  ASSERT_NE(tool, nullptr);
  CountingToolScene* scene = tool->GetComponent<CountingToolScene>();
  ASSERT_NE(scene, nullptr);
  for (const Placed& p : k_points) {
    Frame(project);
    scene->SetColorIndex(p.colour);
    Frame(project);  // pressed
    Frame(project);  // released
  }
  // The manager holds one point of each colour.
  const std::map<int, int> counts = project->GetCountingPointManager()->GetCountMap();
  for (const Placed& p : k_points) {
    const auto found = counts.find(p.colour);
    EXPECT_TRUE(found != counts.end() && found->second == 1) << p.name << " was not placed once";
  }
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ExpectGlowAtTheTips(*harness, frame);
}

}  // namespace
