#pragma once
// The crosshair marker's picture, for the tests that place it: the opened
// main project drawn alone in maximum intensity from a fixed camera off its
// axes, frames until the volume has settled, and the frame's off-screen
// render without, with and again without the marker, the difference checked
// against numpy's projection of the marker's three segments
// (scripts/crosshair_check.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <glm/glm.hpp>

#include "driversupport.h"
#include "executiondriver/executiondriver.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/crosshair.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "screenshotsupport.h"
#include "support/jsonnumbers.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vxapplication/vxapplication.h"

namespace DriverTest {

// As the first screenshot, single-sampled.
class CrosshairSettings : public ScreenshotSettings {
 public:
  CrosshairSettings() { SetBool("useMSAA", false); }
};

class CrosshairPicture {
 public:
  // `windowHigh`: the upper end of the palette's window, of the sample
  // type's range.
  CrosshairPicture(ExecutionDriver& driver, VoxelProject& project, float windowHigh)
      : m_driver(driver), m_project(project) {
    m_driver.GetApp().GetCore()->GetRoom()->SetRoomVisibleState(false);
    RenderSchemes* schemes = project.GetRenderSchemes();
    schemes->ActivateRender(0);
    schemes->SetCurrentPalette(0);
    RenderSchemes::Render* render = schemes->GetCurrentRender();
    render->EnableOption("JITTER", false, false);
    // Maximum intensity: render 0 with "MAXPROJECTION".
    render->EnableOption("MAXPROJECTION", true, true);
    render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, windowHigh);
    ITransformation* transformation = project.GetTransformation();
    const auto [boxMin, boxMax] = transformation->GetBoundingBox();
    m_target = transformation->VoxelToRoom(0.5f * (boxMin + boxMax));
    m_eye = m_target + glm::vec3(0.35f, -1.1f, 0.3f);
  }

  // A little more than half way from the volume's centre to the eye, in
  // the project's space (where the marker's position lies): in front of
  // the volume and well inside the picture.
  glm::vec3 InFront() const {
    return m_project.GetTransformation()->RoomToVoxel(m_target + 0.55f * (m_eye - m_target));
  }

  // Frames until no brick of the view is missing, twice in a row, the
  // marker hidden.
  ::testing::AssertionResult Settle() {
    Crosshair& marker = *m_project.GetCrosshair();
    const bool shown = marker.GetVisible();
    marker.SetVisible(false);
    int quietRounds = 0;
    int frame = 0;
    for (; frame < k_frames && quietRounds < 2; ++frame) {
      m_driver.Update();
      PlaceCamera();
      (void)m_driver.GetApp().OffScreenRender({k_screenshotSize, k_screenshotSize}, false,
                                              k_screenshotFieldOfView, false);
      OctreeDriver* octree = m_project.GetOctree();
      quietRounds = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quietRounds + 1 : 0;
    }
    marker.SetVisible(shown);
    if (quietRounds < 2) return ::testing::AssertionFailure() << "bricks still missing after " << frame << " frames";
    return ::testing::AssertionSuccess();
  }

  // The three frames, written below `dir`; `placement` holds the JSON
  // members that say where the marker is (crosshair_check.py's "position",
  // or its "voxel", "counts" and "voxelSize"). Success when the check
  // script answers "ok".
  ::testing::AssertionResult Check(const std::filesystem::path& dir, const std::string& placement) {
    Crosshair& marker = *m_project.GetCrosshair();
    const glm::vec3 position = marker.GetPosition();
    const Raster without = Capture(false);
    const Raster with = Capture(true);
    const Raster withoutAgain = Capture(false);
    if (with.GetDataType() != Raster::RGB8 || with.GetSize().x != k_screenshotSize ||
        with.GetSize().y != k_screenshotSize || without.GetDataSize() != withoutAgain.GetDataSize())
      return ::testing::AssertionFailure() << "the captures are not " << k_screenshotSize << " px RGB8 squares";
    // Without the marker the frame is the same before and after: what
    // differs in between is the marker's.
    const std::uint8_t* a = without.GetData();
    const std::uint8_t* b = withoutAgain.GetData();
    if (!std::equal(a, a + without.GetDataSize(), b))
      return ::testing::AssertionFailure() << "the frame without the marker changed";
    if (marker.GetPosition() != position) return ::testing::AssertionFailure() << "the marker moved while drawn";

    const std::filesystem::path withoutFile = dir / "without.rgb";
    const std::filesystem::path withFile = dir / "with.rgb";
    WriteRgb(without, withoutFile);
    WriteRgb(with, withFile);
    const std::filesystem::path json = dir / "crosshair.json";
    {
      std::ofstream out(json);
      out << "{\"eye\": " << TestSupport::JsonVector(m_eye) << ", \"target\": " << TestSupport::JsonVector(m_target)
          << ", \"up\": [0, 0, 1], \"fov\": " << k_screenshotFieldOfView
          << ", \"near\": 0.07, \"far\": 100, \"size\": " << k_screenshotSize
          << ", \"corrected\": " << TestSupport::JsonMatrix(m_project.GetTransformation()->GetCorrectedTransform())
          << ", " << placement << ", \"half\": " << Crosshair::k_halfLength
          << ", \"width\": " << Crosshair::k_vertexSize << "}";
    }
    std::string verdict;
    const int status = RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script("crosshair_check.py")) +
                                      " " + TestSupport::ShellQuote(json.string()) + " " +
                                      TestSupport::ShellQuote(withoutFile.string()) + " " +
                                      TestSupport::ShellQuote(withFile.string()) + " 2>&1",
                                  &verdict);
    if (status != 0 || verdict != "ok\n") return ::testing::AssertionFailure() << verdict;
    return ::testing::AssertionSuccess();
  }

 private:
  // Frames a settled volume needs at most; far more than it takes.
  static constexpr int k_frames = 600;

  void PlaceCamera() {
    VF::Camera* camera = m_driver.GetApp().GetCore()->GetCamera();
    camera->SetEye(m_eye);
    camera->LookAt(m_target);
  }

  // One frame as the driver runs it, captured between its update (which
  // queues the marker's segments) and the end of its step (which drops
  // what was queued).
  Raster Capture(bool shown) {
    vxApplication& app = m_driver.GetApp();
    m_project.GetCrosshair()->SetVisible(shown);
    app.Update(1.0f / 60.0f);
    PlaceCamera();
    Raster picture = app.OffScreenRender({k_screenshotSize, k_screenshotSize}, false, k_screenshotFieldOfView, false);
    app.EndFrameStep();
    return picture;
  }

  ExecutionDriver& m_driver;
  VoxelProject& m_project;
  glm::vec3 m_target{0.0f};
  glm::vec3 m_eye{0.0f};
};

}  // namespace DriverTest
