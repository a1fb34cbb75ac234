// The DVID slice as the user sees it: a project that names the stand-in's
// source, written through the store and opened by path in the application;
// the slice placed, fetched through the application's frames and drawn in
// its off-screen frame, checked by numpy against the projection of its
// corners and the served texels (scripts/dvid_frame_model.py). And a
// project closed while its slice's fetch is held.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dvidslicefixtures.h"
#include "dvidstandin.h"
#include "core/core.h"
#include "foundation/dvidgrabber/dvidgrabber.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/testfiles.h"
#include "support/watchdog.h"
#include "vfframework/vfcamera.h"

namespace {

namespace fs = std::filesystem;
using namespace DVIDTesting;

constexpr int k_pictureSize = 160;

class DVIDSliceFrameTest : public ApplicationGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("scaleBar", false);
    m_settings.SetBool("RenderToolsForScreenshot", false);
    m_settings.SetBool("showBoundingBox", false);
    m_settings.SetBool("showCitation", false);
    StartApplication();
    if (HasFatalFailure()) return;
    // A flat background and no room; the volume is empty.
    m_settings.SetInt("skyboxID", -2);
    m_settings.SetInt("greenScreenColorARGB", static_cast<int>(0xFF336699u));
  }

  // A 16-voxel cube of zeros whose experiment names the DVID source.
  std::string Write(const std::string& name, const std::string& server) {
    return WriteSliceProject(m_dir.Path(), name, server);
  }

  VoxelProject* Open(const std::string& path) {
    VoxelProject* project = OpenAndSettle(path, [](VoxelProject& opened) {
      RenderSchemes::Render* render =
          opened.GetRenderSchemes() != nullptr ? opened.GetRenderSchemes()->GetRender(0) : nullptr;
      if (render != nullptr) render->EnableOption("MAXPROJECTION", true, true);
      return render != nullptr && render->IsOptionEnabled("MAXPROJECTION");
    });
    for (int more = 0; project != nullptr && more < 4; ++more) Frame();
    return project;
  }

  TestSupport::Watchdog m_watchdog{std::chrono::seconds(240), "a DVID slice frame test"};
  TestSupport::TempDir m_dir;
};

TEST_F(DVIDSliceFrameTest, TheFrameShowsTheSlicesTexelsWhereItsCornersProject) {
  StandIn standIn(Scenario());
  ASSERT_GT(standIn.Port(), 0);
  VoxelProject* project = Open(Write("slice", standIn.Address()));
  ASSERT_NE(project, nullptr);
  DVIDGrabber* grabber = project->GetDVIDGrabber();
  ASSERT_NE(grabber, nullptr);
  ASSERT_TRUE(grabber->IsConfigured());

  // An oblique slice through the served volume, as the slice tool places
  // one: its centre and axes in the volume's voxels.
  DvidSliceParams slice;
  slice.center = glm::vec3(40.0f, 30.0f, 20.0f);
  slice.axisU = glm::normalize(glm::vec3(0.8f, 0.6f, 0.0f));
  slice.axisV = glm::vec3(0.0f, 0.0f, 1.0f);
  slice.normal = glm::cross(slice.axisU, slice.axisV);
  slice.width = 24;
  slice.height = 15;
  grabber->RequestSlice(slice);
  while (grabber->GetShownCount() == 0 && grabber->GetFailedCount() == 0) Frame();
  ASSERT_EQ(grabber->GetFailedCount(), 0);

  ITransformation* transformation = project->GetTransformation();
  const glm::mat4 frame = transformation->GetLocalMatrix();
  // The camera in front of the slice, off its normal, looking at its
  // middle from where the slice fills about half the picture.
  glm::vec3 middle(0.0f);
  const glm::vec3 eye = EyeBefore(frame, slice, 1.6f, middle);
  VF::Camera* camera = m_core->GetCamera();
  const Raster without = FrameOfSlice(m_app, *camera, *grabber, false, eye, middle, k_pictureSize);
  const Raster with = FrameOfSlice(m_app, *camera, *grabber, true, eye, middle, k_pictureSize);
  ASSERT_EQ(with.GetDataType(), Raster::RGB8);
  ASSERT_EQ(with.GetSize().x, k_pictureSize);

  Json::Value planes(Json::arrayValue);
  planes.append(Plane(slice.width, slice.height, slice.center, slice.axisU, slice.axisV));
  const std::string texels = standIn.Model(planes)[0]["hex"].asString();
  const std::string verdict =
      FrameVerdict(m_dir.Path(), k_pictureSize, *camera, frame, slice, texels, without, with, "dvid_slice.png");
  EXPECT_EQ(verdict, "ok\n");
}

TEST_F(DVIDSliceFrameTest, AProjectClosedWhileItsSliceIsFetchedGoesWithItsGrabber) {
  Json::Value scenario = Scenario();
  AddAnswers(scenario, "/raw/", {Answer("hold")}, true);
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  VoxelProject* project = Open(Write("held", standIn.Address()));
  ASSERT_NE(project, nullptr);
  DVIDGrabber* grabber = project->GetDVIDGrabber();
  ASSERT_NE(grabber, nullptr);
  DvidSliceParams slice;
  slice.center = glm::vec3(60.0f, 20.0f, 10.0f);
  slice.axisU = glm::vec3(1, 0, 0);
  slice.axisV = glm::vec3(0, 1, 0);
  slice.width = 200;
  slice.height = 8;
  grabber->RequestSlice(slice);
  standIn.AwaitRequests(1);
  m_app.CloseOpenedProject();
  for (int frame = 0; frame < 4; ++frame) Frame();
  EXPECT_EQ(m_core->GetProject(), nullptr);
  // The next project's slice arrives through the same service.
  standIn.Release();
  VoxelProject* next = Open(Write("next", standIn.Address()));
  ASSERT_NE(next, nullptr);
  slice.width = 8;
  next->GetDVIDGrabber()->RequestSlice(slice);
  while (next->GetDVIDGrabber()->GetShownCount() == 0 && next->GetDVIDGrabber()->GetFailedCount() == 0) Frame();
  EXPECT_EQ(next->GetDVIDGrabber()->GetFailedCount(), 0);
}

}  // namespace
