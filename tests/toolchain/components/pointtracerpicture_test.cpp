// What a user sees of the trace points the point tracer places, through
// the scripted OpenVR runtime and the whole application over a five-point
// series: trigger releases at four scripted tips in the first time point,
// each in another colour chosen as the panel chooses it, and then, with the
// hand moved out of sight, each trace's marker glowing in the eye at the
// pixel numpy projects its tip to (tools_oracle.py pose and project_world),
// in its colour; between them the eye stays dark. The traces are drawn by
// the trace manager's per-frame drawing into the project's geometry, which
// the project draws with its placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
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
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using namespace PlacedPointsPicture;

using PointTracerPictureTest = PlacedPointsPictureTest;

TEST_F(PointTracerPictureTest, PlacedTracePointsGlowInTheirColoursWhereNumpyProjectsTheTips) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(Description()));
  VoxelProject* project = OpenPlacedSeries(5);
  ASSERT_NE(project, nullptr);
  DrawGeometryBeforeTools(project);

  Frame(project);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("PointTracerTool");
  ASSERT_NE(tool, nullptr);
  auto* scene = dynamic_cast<PointTracerToolScene*>(tool->GetComponent<DefaultToolScene>());
  ASSERT_NE(scene, nullptr);
  for (const Placed& p : k_points) {
    Frame(project);
    scene->SetColorIndex(p.colour);
    Frame(project);  // pressed
    Frame(project);  // released
  }
  // Each colour's trace holds one point, in the first time point.
  ASSERT_EQ(project->GetCurrentFrameId(), 0);
  for (const Placed& p : k_points) {
    const PointTraceManager::Trace& trace = project->GetPointTraceManager()->GetTraces().at(p.colour);
    EXPECT_TRUE(trace.pointMap.size() == 1 && trace.pointMap.count(0) == 1) << p.name << " was not placed once";
  }
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ExpectGlowAtTheTips(*harness, frame);
}

}  // namespace
