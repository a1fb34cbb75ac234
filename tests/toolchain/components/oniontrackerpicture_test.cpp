// What a user sees of the series the onion tracker places, through the
// scripted OpenVR runtime and the whole application over a five-point
// series: Trigger clicks at four scripted tips in the first time point,
// each a new series ("New Track") in another colour chosen as the panel
// chooses it, and then, with the hand moved out of sight, each series'
// point glowing in the eye at the pixel numpy projects its tip to
// (tools_oracle.py pose and project_world), in its colour; between them
// the eye stays dark. The series are drawn by the tracking manager's
// per-frame drawing into the project's geometry, which the project draws
// with its placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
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
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using namespace PlacedPointsPicture;

class OnionTrackerPictureTest : public PlacedPointsPictureTest {
 protected:
  void SetUp() override {
    PlacedPointsPictureTest::SetUp();
    settings.SetBool("advanceFrameOnRelease", false);
    settings.SetBool("showOnionSeriesNumbers", false);
  }
};

TEST_F(OnionTrackerPictureTest, PlacedSeriesGlowInTheirColoursWhereNumpyProjectsTheTips) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(Description()));
  VoxelProject* project = OpenPlacedSeries(5);
  ASSERT_NE(project, nullptr);
  DrawGeometryBeforeTools(project);

  Frame(project);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("OnionTrackerTool");
  ASSERT_NE(tool, nullptr);
  auto* scene = dynamic_cast<OnionTrackerToolScene*>(tool->GetComponent<DefaultToolScene>());
  ASSERT_NE(scene, nullptr);
  OnionTrackingManager& tracks = *project->GetOnionTrackingManager();
  for (const Placed& p : k_points) {
    // "New Track" before each, as the radial menu does it.
    tracks.SetCurrentSeriesID(tracks.GetNextID());
    Frame(project);
    scene->SetColorIndex(p.colour);
    Frame(project);  // pressed
    Frame(project);  // released
  }
  // No series is current: none is drawn highlighted.
  tracks.SetCurrentSeriesID(tracks.GetNextID());
  // Four series of one point each, in the first time point.
  ASSERT_EQ(project->GetCurrentFrameId(), 0);
  ASSERT_EQ(tracks.GetSeries().size(), std::size(k_points));
  for (const auto& [id, series] : tracks.GetSeries()) {
    EXPECT_EQ(series.m_framePositions.size(), 1u) << "series " << id;
    EXPECT_EQ(series.m_framePositions.count(0), 1u) << "series " << id;
    EXPECT_EQ(series.m_color, k_points[id - 1].rgb) << "series " << id;
  }
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ExpectGlowAtTheTips(*harness, frame);
}

}  // namespace
