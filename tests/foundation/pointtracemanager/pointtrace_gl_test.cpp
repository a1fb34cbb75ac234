// The point traces in a frame of a real opened project, drawn as the
// application draws them (the project's update, then its render pass): in
// a one-frame project each point a glow point in its trace's colour at the
// pixel numpy projects it to and nothing between them; in a time series a
// line joining a trace's points with a larger marker at the point of the
// current frame, which moves with the frame. The frames are left as PNGs
// in the build tree to be looked at. And the traces of the project of an
// active multiplayer session are stored, when the common rule holds every
// other annotation back.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/annotationrecords/annotationwriterule.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/dbaccessor.h"
#include "projects/openedprojectgltest.h"
#include "support/framepixels.h"
#include "support/glprojectframe.h"
#include "support/oraclestore.h"
#include "support/settingsscope.h"
#include "support/storecontents.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"

namespace {

using TestSupport::Best;
using TestSupport::Brightness;
using TestSupport::Count;

constexpr int k_size = 256;

std::string Oracle(const std::string& arguments) {
  return TestSupport::OracleOutput(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/traces_display.py", arguments);
}

// A pixel of the hue of `colour`: lit (a brightest component of 60 at
// least), and each component within 60 of the colour scaled to the
// pixel's brightest component.
std::function<bool(glm::ivec3)> OfHue(const glm::ivec3& colour) {
  return [hue = TestSupport::Hue(colour, 60)](glm::ivec3 p) { return hue(p) >= 255 - 60; };
}

// A project of one bright 8^3 brick of 2 mm voxels (16 mm across, about its
// centre) in `frames` time frames, shown at 0.004 room units per mm around
// the room's origin and seen from 0.25 room units in front; its first frame
// loaded. The traces are placed around the brick, over the black room.
class TracePictureTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("showBoundingBox", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetFloat("radiusMultiplier", 3.0f);
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    OpenedProjectGlTest::TearDown();
  }

  void OpenProject(int frames) {
    m_project = TestSupport::OpenBrightProject(m_projects, &m_core, m_dir / ("bright" + std::to_string(frames)),
                                               k_brick, 2.0f, "mm", frames);
    ASSERT_NE(m_project, nullptr);
    ASSERT_EQ(m_project->GetFrameCount(), frames);
    TestSupport::ShowAtRoomOrigin(m_core, *m_project, 0.004f);
    ASSERT_EQ(m_project->GetCurrentFrameId(), 0);
    TestSupport::Aim(m_camera, m_eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  }
  PointTraceManager& Traces() { return *m_project->GetPointTraceManager(); }

  // The pixel numpy projects each project point to, 8 pixels inside the
  // frame at least.
  std::vector<glm::ivec2> Pixels(const std::vector<glm::vec3>& places) {
    return TestSupport::ProjectedPixels(Oracle, k_size, m_eye, m_project->GetTransformation()->GetModelMatrix(), places,
                                        8);
  }
  // One frame as the application makes it: the project's update (which
  // updates the traces), then its render pass; kept as a PNG.
  std::vector<std::uint8_t> NextFrame(const std::string& stem) {
    return TestSupport::UpdatedFrame(*m_project, m_camera, k_size, VOXMIRA_TEST_OUTPUT_DIR, stem, Oracle);
  }

  TestSupport::SettingsScope m_settings;
  VoxelProject* m_project = nullptr;
  VF::Camera m_camera;
  const glm::vec3 m_eye{0.0f, 0.0f, 0.25f};
};

const glm::vec3 k_topLeft(-14.0f, 14.0f, 0.0f), k_topRight(14.0f, 14.0f, 0.0f), k_bottomLeft(-14.0f, -14.0f, 0.0f),
    k_bottomRight(14.0f, -14.0f, 0.0f);

// One frame: a red trace of two points (at frames 0 and 5), a blue and a
// green one of one point each: every point a glow point in its trace's
// colour at its numpy pixel, nothing on the way between the red points;
// "radiusMultiplier" 6 makes them larger; hidden, none of them.
TEST_F(TracePictureTest, InAOneFrameProjectEachPointIsAGlowPointInItsTracesColour) {
  OpenProject(1);
  PointTraceManager& traces = Traces();
  traces.InsertPoint(0, 0, k_topLeft);
  traces.InsertPoint(0, 5, k_topRight);
  traces.InsertPoint(5, 0, k_bottomLeft);
  traces.InsertPoint(3, 2, k_bottomRight);
  const std::vector<glm::ivec2> at = Pixels({k_topLeft, k_topRight, k_bottomLeft, k_bottomRight, {-7.0f, 14.0f, 0.0f},
                                             {0.0f, 14.0f, 0.0f}, {7.0f, 14.0f, 0.0f}});
  ASSERT_FALSE(HasFailure());
  const glm::ivec3 colours[] = {traces.GetColorByID(0), traces.GetColorByID(0), traces.GetColorByID(5),
                                traces.GetColorByID(3)};

  const std::vector<std::uint8_t> picture = NextFrame("trace_one_frame");
  int pixels[4];
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    pixels[i] = Count(picture, at[i], 8, OfHue(colours[i]));
    EXPECT_GE(pixels[i], 2) << at[i].x << "," << at[i].y;
    EXPECT_GT(Best(picture, at[i], Brightness, 1), 150) << at[i].x << "," << at[i].y;
  }
  for (std::size_t i = 4; i < 7; ++i)
    EXPECT_LT(Best(picture, at[i], Brightness, 2), 20) << "between the red points " << i;

  m_settings.SetFloat("radiusMultiplier", 6.0f);
  const std::vector<std::uint8_t> large = NextFrame("trace_one_frame_large");
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_GT(Count(large, at[i], 12, OfHue(colours[i])), 2 * pixels[i]) << "larger point " << i;

  traces.SetShowPoints(false);
  const std::vector<std::uint8_t> hidden = NextFrame("trace_one_frame_hidden");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Best(hidden, at[i], Brightness, 8), 0) << i;
  traces.SetShowPoints(true);
}

// Three frames: a red trace at frames 0 (top left) and 2 (top right) is a
// red line between them, with the marker, three times a point, at the top
// left in frame 0 and at the top right in frame 2; in frame 1 the marker is
// a dim point half way, and both ends are plain points again.
TEST_F(TracePictureTest, InATimeSeriesATraceIsALineWithAMarkerAtTheCurrentFrame) {
  OpenProject(3);
  PointTraceManager& traces = Traces();
  traces.InsertPoint(0, 0, k_topLeft);
  traces.InsertPoint(0, 2, k_topRight);
  const glm::ivec3 red = traces.GetColorByID(0);
  const std::vector<glm::ivec2> at =
      Pixels({k_topLeft, k_topRight, {-7.0f, 14.0f, 0.0f}, {0.0f, 14.0f, 0.0f}, {7.0f, 14.0f, 0.0f},
              {0.0f, 20.0f, 0.0f}});
  ASSERT_FALSE(HasFailure());

  struct Step {
    int frame;
    const char* stem;
  };
  int ends[3][2] = {};
  for (const Step& step : {Step{0, "trace_series_frame0"}, Step{2, "trace_series_frame2"}, Step{1, "trace_series_frame1"}}) {
    SCOPED_TRACE(step.stem);
    if (step.frame != m_project->GetCurrentFrameId()) m_project->LoadFrame(step.frame, false);
    ASSERT_EQ(m_project->GetCurrentFrameId(), step.frame);
    const std::vector<std::uint8_t> picture = NextFrame(step.stem);
    for (std::size_t i = 2; i < 5; ++i)
      EXPECT_GE(Count(picture, at[i], 1, OfHue(red)), 1) << "on the line, point " << i << " " << at[i].x << ","
                                                          << at[i].y;
    EXPECT_LT(Best(picture, at[5], Brightness, 2), 20) << "off the line";
    for (int e = 0; e < 2; ++e) ends[step.frame][e] = Count(picture, at[static_cast<std::size_t>(e)], 12, OfHue(red));
  }
  // The marker end is larger than the other end, and larger than either
  // end while the marker is half way.
  EXPECT_GT(ends[0][0], 2 * ends[0][1]);
  EXPECT_GT(ends[2][1], 2 * ends[2][0]);
  EXPECT_GT(ends[0][0], 2 * ends[1][0]);
  EXPECT_GT(ends[2][1], 2 * ends[1][1]);
}

// Connected as a user (2) or as the narrating host (3), the session's
// project stores each trace edit (only its trace's record changes), while
// demo mode still holds the store back; a manager loading the project's
// store afterwards holds the points.
TEST_F(TracePictureTest, DuringAnActiveSessionTheProjectsTracesAreStored) {
  OpenProject(1);
  const ProjectIO::DBAccessor db = m_project->GetProjectFile().GetDBAccessor();
  ASSERT_TRUE(db.IsOpen());
  PointTraceManager& traces = Traces();
  MultiplayerClient& client = *m_core.GetMultiplayerClient();
  PointTraceManager::Frame frame = 0;
  for (const int state : {2, 3}) {
    SCOPED_TRACE("session state " + std::to_string(state));
    client.SetState(state);
    ASSERT_FALSE(AnnotationRecords::MayWrite(&m_core)) << "the session holds the common rule's writes back";
    const std::map<std::string, std::string> before = TestSupport::StoreContents(db);
    ++frame;
    traces.InsertPoint(3, frame, glm::vec3(static_cast<float>(frame) * 2.0f));
    std::map<std::string, std::string> after = TestSupport::StoreContents(db);
    ASSERT_EQ(after.count("default::tracking::Green"), 1u);
    EXPECT_NE(before.count("default::tracking::Green") ? before.at("default::tracking::Green") : "",
              after.at("default::tracking::Green"));
    after.erase("default::tracking::Green");
    std::map<std::string, std::string> rest = before;
    rest.erase("default::tracking::Green");
    EXPECT_TRUE(after == rest) << "only the trace's record changes";

    const std::map<std::string, std::string> held = TestSupport::StoreContents(db);
    m_settings.SetBool("demoMode", true);
    traces.ErasePoint(3, frame);
    EXPECT_TRUE(TestSupport::StoreContents(db) == held) << "in demo mode nothing is stored";
    traces.InsertPoint(3, frame, glm::vec3(static_cast<float>(frame) * 2.0f));
    m_settings.SetBool("demoMode", false);
  }
  client.SetState(0);
  PointTraceManager reader;
  reader.InjectDB(db);
  EXPECT_EQ(reader.GetTraces()[3].pointMap,
            (PointTraceManager::Trace::PointMap{{1, glm::vec3(2.0f)}, {2, glm::vec3(4.0f)}}));
}

}  // namespace
