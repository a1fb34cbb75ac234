// What a frame of the counting point manager hands to the geometry renderer,
// against scripts/display_visibility.py (a model of the display rules): the
// region of interest shown or not, a cut plane, colour 9, proofreading
// with and without "showAllProofPoints", pending and last pending points,
// the size from "radiusMultiplier". Counts not shown draw nothing and leave
// the world state alone. The proofreading result panel on the room's
// display for 30 s of frames after a session, and for good with the
// show-last flag.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "support/gldepthtarget.h"
#include "countingpointmanagertest.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/projectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "support/settingsscope.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"
#include "statesync/worldstate.h"

namespace {

using namespace CountingTesting;

// Nine significant digits are enough to tell any two floats apart, so equal text means equal
// values: 2.5f gives "2.5" and 0.1f gives "0.100000001". The longest result, with sign and
// exponent, fits well within the 32 characters.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

// The result is a JSON array without spaces, for example "[-2,-2,0]", and goes unchanged into the
// case file.
std::string Triple(const glm::vec3& v) { return "[" + Number(v.x) + "," + Number(v.y) + "," + Number(v.z) + "]"; }

std::string Bool(bool value) { return value ? "true" : "false"; }

// The points handed to the renderer, in its index order, as the model
// prints them.
std::string Drawn(const GeometryRenderer& renderer) {
  std::string text;
  // Walking the indices rather than the vertices lists what would be drawn; a vertex without an
  // index would not show up here. The order counts as well, since the whole text is compared with
  // the model's.
  for (const std::uint32_t index : renderer.GetPointIndices()) {
    const GeometryVertex& v = renderer.GetVertices()[index];
    text += Number(v.position.x) + " " + Number(v.position.y) + " " + Number(v.position.z) + " " + Number(v.size);
    for (int c = 0; c < 4; ++c) text += " " + std::to_string(v.colour[c]);
    text += "\n";
  }
  return text;
}

// Blank lines are dropped, so the line numbers and totals in the panel test count printed lines
// only.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Gives each test a current voxel project in the core and known values for the settings that the
// manager's display depends on. The fixture owns the project; the core is handed a plain pointer
// to it.
class CountingDisplay : public ProjectGlTest {
 protected:
  void SetUp() override {
    ProjectGlTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the project would be built on a core that was not set up.
    if (HasFatalFailure()) return;
    m_project = std::make_unique<VoxelProject>(&m_core);
    // A volume that holds every region the cases set: a region is held
    // inside its project's box.
    m_project->GetTransformation()->SetBoundingBox(glm::vec3(-64.0f), glm::vec3(64.0f));
    m_core.SetCurrentProject(m_project.get());
    // Tests change these settings from here on, so each starts from the same baseline: no extra
    // proofreading points and a size factor of 1.
    m_settings.SetBool("showProofRegionOvelap", false);
    m_settings.SetBool("showAllProofPoints", false);
    m_settings.SetFloat("radiusMultiplier", 1.0f);
  }
  void TearDown() override {
    // The core's pointer is cleared before the project is destroyed, as it would otherwise dangle
    // while the base class tears down.
    m_core.SetCurrentProject(nullptr);
    m_project.reset();
    ProjectGlTest::TearDown();
  }

  TestSupport::SettingsScope m_settings;
  std::unique_ptr<VoxelProject> m_project;
};

// Each case is put to the manager through its setters and also written as JSON for the model. The
// two texts are compared at the end, in one run of the script for all cases.
TEST_F(CountingDisplay, TheVerticesOfAFrameFollowTheVisibilityRules) {
  ROIManager* roi = m_project->GetROIManager();
  OctreeDriver* octree = m_project->GetOctree();
  CountProofreader* proofreader = m_project->GetCountProofreader();
  ASSERT_NE(roi, nullptr);
  // The region of interest first: setting it starts the proofreader over.
  const glm::vec3 roiMin(-2, -2, 0), roiMax(12, 8, 9);
  roi->SetRoiBB(roiMax, roiMin, false);  // corners in either order

  // 150 points spread through [0, 20]^3 make 8 regions of 10^3: region 0,
  // where a sample with step 1 starts, is [0, 10]^3.
  std::vector<glm::vec3> spread;
  // The index is split into a 5 x 5 x 6 grid: x and y take 0.5, 4.5, 8.5, 12.5, 16.5 and z takes
  // 0.5, 3.8, 7.1, 10.4, 13.7, 17. For example i = 31 gives x = 4.5, y = 4.5, z = 3.8. Each half
  // of each axis has points, so all eight regions are populated.
  for (int i = 0; i < 150; ++i)
    spread.emplace_back(0.5f + static_cast<float>(i % 5) * 4.0f, 0.5f + static_cast<float>((i / 5) % 5) * 4.0f,
                        0.5f + static_cast<float>(i / 25) * 3.3f);
  proofreader->SetBox(glm::vec3(0), glm::vec3(20));
  proofreader->BuildRegions(spread);
  ASSERT_EQ(proofreader->GetRegionCount(), 8);
  proofreader->SetSamplingStep(1);
  proofreader->Start();
  const auto [proofLow, proofHigh] = proofreader->GetCurrentRegionBox();
  // The JSON below passes this box to the model, and the points are placed around it, so a
  // different region would make the cases meaningless.
  ASSERT_EQ(proofLow, glm::vec3(0));
  ASSERT_EQ(proofHigh, glm::vec3(10));

  CountingPointManager manager;
  // Committed: inside everything; on the ROI's faces; outside the ROI;
  // below and on the cut plane z = 5; outside the proofread region only;
  // colour 9 (never drawn) and further colours.
  struct Point {
    glm::vec3 p;
    int colour;
  };
  // The region of interest is (-2,-2,0) to (12,8,9) and the proofread region is 0 to 10 on each
  // axis. So (11,1,6) fails the second alone, (-2.5,3,6) misses the first by half a unit, and
  // (9,7,-1) lies below both. (2,2,7) passes every box and the plane, which leaves its colour 9 as
  // the one reason not to draw it.
  const std::vector<Point> committed = {
      {{1, 1, 6}, 0},    {{-2, 3, 6}, 1},  {{12, 8, 9}, 3},  {{-2.5f, 3, 6}, 4}, {{1, 1, 4.5f}, 5},
      {{1, 1, 5}, 0},    {{11, 1, 6}, 3},  {{15, 15, 15}, 6}, {{2, 2, 7}, 9},    {{3, 3, 7}, 2},
      {{4, 4, 8}, 6},    {{9, 7, -1}, 1},
  };
  for (const Point& point : committed) manager.InsertPoint(point.p, point.colour);
  // These repeat the same boundaries for pending points: (2,2,6) is inside everything, (-3,0,6) is
  // outside the region of interest, (2,2,1) is below the cut plane, (11,2,7) is past the proofread
  // region, and (12,8,6) is on an edge of the region of interest.
  const std::vector<glm::vec3> pending = {{2, 2, 6}, {-3, 0, 6}, {2, 2, 1}, {11, 2, 7}, {12, 8, 6}};
  // A last pending list comes from a discard.
  const std::vector<glm::vec3> last = {{-50, 0, 0}, {3, 3, 1}};
  // The order matters: clearing turns the pending list into the last one, so the list meant to be
  // last goes in first and the current one after the clear. The box of 100 each way holds all the
  // points, (-50,0,0) included.
  manager.InsertTempPoints(last, glm::vec3(-100), glm::vec3(100));
  manager.ClearTempPoints(false);
  manager.InsertTempPoints(pending, glm::vec3(-100), glm::vec3(100));
  manager.SetAutoCountColor(4);
  m_settings.SetBool("showLastCountResult", true);
  // Both lists are checked before the cases run, because a lost list would otherwise appear as
  // dozens of wrong frames.
  ASSERT_EQ(manager.GetLastTempPoints(), last);
  ASSERT_EQ(manager.GetTempPoints(), pending);

  struct Case {
    int state;
    bool showRoi, showOutsideRoi, plane, showOutsideCut, showAll, drawPending, drawLast;
    float radius;
  };
  std::vector<Case> cases;
  // Six two-way choices give 64 cases. Whether the last list is drawn and the radius follow the
  // state instead of varying freely: state 0 draws it at size factor 1, state 1 leaves it out at
  // 2.5.
  for (int state : {0, 1})
    for (bool showRoi : {false, true})
      for (bool showOutsideRoi : {false, true})
        for (bool plane : {false, true})
          for (bool showOutsideCut : {false, true})
            for (bool showAll : {false, true})
              cases.push_back({state, showRoi, showOutsideRoi, plane, showOutsideCut, showAll, true, state == 0,
                               state == 1 ? 2.5f : 1.0f});
  // Neither pending list drawn; the last list while proofreading.
  cases.push_back({0, false, false, false, true, false, false, false, 1.0f});
  // In the loop the last list is drawn in state 0 alone, so this case adds it to state 1, without
  // the pending list and at a smaller radius.
  cases.push_back({1, true, false, true, false, false, false, true, 0.5f});

  TestSupport::TempDir dir;
  std::string json = "[";
  std::string drawn;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    roi->SetShowRoi(c.showRoi);
    // The octree is shared by all cases, so a plane from the case before must be removed first or
    // it would still cut this one.
    octree->ResetCutplane(false);
    // The plane hides points where z - 5 is negative: z = 4.5 gives -0.5 and is cut, z = 5 gives 0
    // and lies on the plane.
    if (c.plane) octree->SetCutPlaneObject(glm::vec4(0, 0, 1, -5), false);
    manager.SetState(c.state);
    manager.SetShowOutsideROI(c.showOutsideRoi);
    manager.SetShowOutsideCutplanes(c.showOutsideCut);
    manager.SetDrawTempPoints(c.drawPending);
    manager.SetDrawLastTempPoints(c.drawLast);
    m_settings.SetBool("showAllProofPoints", c.showAll);
    m_settings.SetFloat("radiusMultiplier", c.radius);
    // A new renderer for each case keeps the vertices of earlier frames out of this one's text.
    GeometryRenderer renderer;
    manager.Update(0.016f, &renderer, nullptr, m_project.get());
    // The heading with the case number shows which combination differs when the two long texts do
    // not match.
    drawn += "case " + std::to_string(i) + "\n" + Drawn(renderer);

    if (i > 0) json += ",";
    // These values must stay in step with the setters above, including the literal colour 4 given
    // to SetAutoCountColor; otherwise the model answers for a different setup.
    json += "{\"state\":" + std::to_string(c.state) + ",\"radius\":" + Number(c.radius) +
            ",\"autoColor\":4,\"showRoi\":" + Bool(c.showRoi) + ",\"showOutsideROI\":" + Bool(c.showOutsideRoi) +
            ",\"roi\":[" + Triple(roiMin) + "," + Triple(roiMax) + "],\"showOutsideCutplanes\":" +
            Bool(c.showOutsideCut) + ",\"planes\":" + (c.plane ? "[[0,0,1,-5]]" : "[]") + ",\"proofBox\":[" +
            Triple(proofLow) + "," + Triple(proofHigh) + "],\"showAll\":" + Bool(c.showAll) + ",";
    json += "\"points\":[";
    // Committed points carry their colour as a fourth number, while pending ones are bare
    // positions, as their colour is the automatic one.
    for (std::size_t p = 0; p < committed.size(); ++p)
      json += (p > 0 ? "," : "") + std::string("[") + Number(committed[p].p.x) + "," + Number(committed[p].p.y) + "," +
              Number(committed[p].p.z) + "," + std::to_string(committed[p].colour) + "]";
    json += "],\"drawPending\":" + Bool(c.drawPending) + ",\"pending\":[";
    for (std::size_t p = 0; p < pending.size(); ++p) json += (p > 0 ? "," : "") + Triple(pending[p]);
    json += "],\"drawLast\":" + Bool(c.drawLast) + ",\"last\":[";
    for (std::size_t p = 0; p < last.size(); ++p) json += (p > 0 ? "," : "") + Triple(last[p]);
    json += "]}";
  }
  json += "]";
  const std::filesystem::path file = dir / "cases.json";
  TestSupport::WriteFileBytes(file, json);
  std::string expected;
  // Standard error is merged into the captured text, so a failing script shows its own message in
  // the test output. It also means that anything the script prints besides the cases breaks the
  // comparison.
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/display_visibility.py") +
                                        " " + TestSupport::ShellQuote(file.string()) + " 2>&1",
                                    &expected),
            0)
      << expected;
  EXPECT_EQ(drawn, expected);
}

TEST_F(CountingDisplay, WithCountsHiddenNothingIsDrawnAndTheWorldStateIsNotTaken) {
  CountingPointManager manager;
  // The world state is reached through the core, so the manager needs it before the waiting list
  // can be taken at all.
  manager.InjectCore(&m_core);
  manager.InsertPoint(glm::vec3(1, 2, 3), 0);
  manager.InsertTempPoints({glm::vec3(1)}, glm::vec3(0), glm::vec3(2));
  manager.SetDrawTempPoints(true);
  // A session's list waits in the world state.
  StateSync::WorldState& world = *m_core.GetWorldState();
  const std::vector<ColorPoint> shared = {{glm::vec3(7, 7, 7), 3, 40}, {glm::vec3(8, 8, 8), 3, 41}};
  TestSupport::TempDir dir;
  const std::filesystem::path section = dir / "points.bin";
  // The section's bytes come from the script and not from the engine's own writer, so reading them
  // back is an independent check of the format.
  Oracle("section points " + TestSupport::ShellQuote(section.string()) + " 7,7,7,3,40 8,8,8,3,41");
  world.GetStateBuffer().SetBytes(StateSync::StateBuffer::k_countingPointsSection,
                                  TestSupport::ReadFileBytes(section));
  world.SetReceivedUpdate(true);

  manager.SetShowCount(false);
  GeometryRenderer hidden;
  manager.Update(0.016f, &hidden, nullptr, m_project.get());
  EXPECT_TRUE(hidden.GetVertices().empty());
  EXPECT_TRUE(hidden.GetPointIndices().empty());
  // The manager still holds its own single point, with colour 0 and id 0, although a list is
  // waiting.
  EXPECT_EQ(PointsText(manager.GetCountPointList()), "1,2,3,0,0");

  // The same manager is used again, so this also shows that the hidden frame did not use up the
  // waiting list.
  manager.SetShowCount(true);
  GeometryRenderer shown;
  manager.Update(0.016f, &shown, nullptr, m_project.get());
  // The shared list replaces the manager's own: the point at 1,2,3 is gone, not merged with the
  // two that arrived.
  EXPECT_EQ(PointsText(manager.GetCountPointList()), PointsText(shared));
  // The session's two points and the pending one.
  EXPECT_EQ(shown.GetPointIndices().size(), 3u);
  world.SetReceivedUpdate(false);
  world.Reset();
}

// The result panel: a session over 150 points with two additions and one
// deletion, stopped; then frames of one second each.
TEST_F(CountingDisplay, TheResultPanelShowsForThirtySecondsAfterASessionAndStaysWithTheFlag) {
  // The project's own manager is used because the session below also runs through the project's
  // region of interest and its proofreader.
  CountingPointManager& manager = *m_project->GetCountingPointManager();
  manager.InjectCore(&m_core);
  for (int i = 0; i < 150; ++i)
    manager.InsertPoint(glm::vec3(0.5f + static_cast<float>(i % 5) * 4.0f,
                                  0.5f + static_cast<float>((i / 5) % 5) * 4.0f,
                                  0.5f + static_cast<float>(i / 25) * 3.3f),
                        1);
  // The region of interest encloses the whole grid of points, which gives the eight regions
  // asserted after the setup.
  m_project->GetROIManager()->SetRoiBB(glm::vec3(0), glm::vec3(20), false);
  m_project->GetROIManager()->SetIsRoiDrawn(true);
  manager.SetupProofreading();
  ASSERT_EQ(m_project->GetCountProofreader()->GetRegionCount(), 8);
  manager.StartProofreading();
  ASSERT_EQ(manager.GetState(), 1);
  manager.AddTempPoint(glm::vec3(1, 1, 1));
  manager.AddTempPoint(glm::vec3(2, 1, 1));
  // No point lies at 99, so the deletion can be found by its id alone.
  manager.EraseProofPoint(glm::vec3(99), manager.GetCountPointList().front().uniqueID);

  // While the session runs the manager shows no panel (the proofreader's
  // own running lines are its update's).
  RoomManager running;
  // No renderer is passed here, so the panel's text has to work without one.
  manager.Update(1.0f, nullptr, &running, m_project.get());
  EXPECT_EQ(running.GetDisplayText(), "");
  m_project->GetCountProofreader()->Update(1.0f, nullptr, &running, m_project.get());
  EXPECT_EQ(Lines(running.GetDisplayText()).size(), 9u);

  manager.StopProofreading();
  ASSERT_EQ(manager.GetState(), 0);
  ASSERT_EQ(manager.GetResultTimer(), 0.0f);
  // Each frame gets an empty room display, so the lines returned are those of that single update.
  auto panel = [&](float dt) {
    RoomManager room;
    manager.Update(dt, nullptr, &room, m_project.get());
    return Lines(room.GetDisplayText());
  };
  // Steps of 1.0f add up exactly in a float, so the limit is hit precisely: frame 29 leaves the
  // timer at 29 and shows the panel, frame 30 brings it to 30 and shows nothing.
  for (int second = 1; second <= 35; ++second) {
    SCOPED_TRACE("after " + std::to_string(second) + " s");
    const std::vector<std::string> lines = panel(1.0f);
    if (second < 30) {
      ASSERT_EQ(lines.size(), 13u);
      EXPECT_EQ(lines[0], "<c#20a0d0ff>Proofread Session Results:</c>");
      EXPECT_EQ(lines[1], "<c#20a0d0ff>Original Count: 150</c>");
      // 150 points, two additions and one deletion: 150 + 2 - 1 = 151.
      EXPECT_EQ(lines[2], "<c#20a0d0ff>Final Count: 151</c>");
      EXPECT_EQ(lines[4], "<c#20a0d0ff>False Negatives (Additions): 2</c>");
      EXPECT_EQ(lines[5], "<c#20a0d0ff>False Positives (Deletions): 1</c>");
      // The session was stopped in its first region, and that region is counted as proofed.
      EXPECT_EQ(lines[6], "<c#20a0d0ff>1 of 8 Regions Proofed</c>");
      EXPECT_EQ(lines[12], "<c#606060ff>from the annotations menu.</c>");
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  EXPECT_EQ(manager.GetResultTimer(), 30.0f) << "the timer stops at 30 s";
  manager.SetShowLastProofOutput(true);
  // The timer has already run out, so the flag alone keeps the panel up.
  for (int second = 0; second < 100; ++second) ASSERT_EQ(panel(1.0f).size(), 13u) << second;
  // The next session hides it while it runs.
  manager.SetState(1);
  EXPECT_TRUE(panel(1.0f).empty());
}

// Points of three colours drawn by the geometry renderer's programs appear
// at the pixels numpy projects them to; a point of colour 9 and one behind
// the cut plane leave their pixels black.
TEST_F(CountingDisplay, DrawnPointsAppearAtTheirProjectedPixelsAndHiddenOnesDoNot) {
  constexpr int k_size = 128;
  // The eye looks along +y with z up, and the points all lie in the plane y = 0, six units away,
  // so x and z map directly to the picture's two axes.
  const glm::vec3 eye(0, -6, 0), target(0, 0, 0), up(0, 0, 1);
  VF::Camera camera;
  // At a distance of 6 the view reaches 6 * tan(30°), about 3.46, to each side, so coordinates up
  // to 2 stay clear of the border.
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(0.1f, 100.0f);
  camera.SetUp(up);
  camera.SetEye(eye);
  camera.LookAt(target);
  camera.Update();

  const TestSupport::GlDepthTarget frame(k_size);
  ASSERT_TRUE(frame.Complete());
  // The target starts out black, which is what the hidden points are checked against later.
  frame.BindCleared();

  // The points are enlarged so that each covers the 3 x 3 block sampled below.
  m_settings.SetFloat("radiusMultiplier", 30.0f);
  m_project->GetOctree()->ResetCutplane(false);
  m_project->GetOctree()->SetCutPlaneObject(glm::vec4(0, 0, 1, 1.5f), false);  // hides z < -1.5
  CountingPointManager manager;
  manager.SetShowOutsideCutplanes(false);
  struct Point {
    glm::vec3 p;
    int colour;
    int channel;  // the colour's brightest channel; -1: not drawn
  };
  // Each hidden point has a single reason to be hidden: the one of colour 9 is at z = -1, above
  // the cut, and the one at z = -2 has colour 3, which is drawn elsewhere in the list.
  const std::vector<Point> points = {{{-1.5f, 0, 1.0f}, 0, 0},  {{0, 0, 0}, 3, 1},     {{1.5f, 0, -1.0f}, 5, 2},
                                     {{-1.5f, 0, -1.0f}, 9, -1}, {{1.0f, 0, -2.0f}, 3, -1}};
  // Size, eye, target, up, field of view and clip distances repeat the camera set above; changing
  // one without the other moves the expected pixels.
  std::string arguments = std::to_string(k_size) + " 0,-6,0 0,0,0 0,0,1 60 0.1 100";
  for (const Point& point : points) {
    manager.InsertPoint(point.p, point.colour);
    arguments += " " + std::to_string(point.p.x) + "," + std::to_string(point.p.y) + "," + std::to_string(point.p.z);
  }
  GeometryRenderer renderer(0);
  // The shader programs must exist before Draw, and loading them needs the context that the
  // fixture has made current.
  renderer.LoadShaders();
  manager.Update(0.016f, &renderer, nullptr, m_project.get());
  // Three of the five points survive the rules, which separates a visibility error from a drawing
  // error in the pixel checks.
  ASSERT_EQ(renderer.GetPointIndices().size(), 3u);
  renderer.Draw(&camera);
  const std::vector<std::uint8_t> pixels = frame.ReadAndUnbind();
  std::string projected;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/display_projection.py") +
                                        " " + arguments + " 2>&1",
                                    &projected),
            0)
      << projected;
  // The script answers with one pixel pair per point in argument order, hidden points included, so
  // reading in the same loop order keeps pairs and points together.
  std::istringstream in(projected);
  for (const Point& point : points) {
    int x = -1, y = -1;
    ASSERT_TRUE(in >> x >> y) << projected;
    SCOPED_TRACE("colour " + std::to_string(point.colour) + " at pixel " + std::to_string(x) + "," +
                 std::to_string(y));
    // The margin keeps the block of neighbours inside the picture, so the index below cannot leave
    // the pixel buffer.
    ASSERT_TRUE(x >= 2 && y >= 2 && x < k_size - 2 && y < k_size - 2);
    // The 3 x 3 pixels around the projected one.
    int sums[3] = {0, 0, 0};
    // Pixels are four bytes each in rows of k_size: pixel 64,64 starts at (64 * 128 + 64) * 4 =
    // 33024. Summing nine of them tolerates a projection that is off by one pixel.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        for (int c = 0; c < 3; ++c) sums[c] += pixels[static_cast<std::size_t>(((y + dy) * k_size + x + dx) * 4 + c)];
    if (point.channel < 0) {
      EXPECT_EQ(sums[0] + sums[1] + sums[2], 0);
    } else {
      // Nine pixels must average more than 100 of 255 in the expected channel; the other two must
      // stay below half of its sum, so a white or grey spot fails.
      EXPECT_GT(sums[point.channel], 9 * 100);
      for (int c = 0; c < 3; ++c) {
        if (c != point.channel) {
          EXPECT_LT(sums[c], sums[point.channel] / 2) << "channel " << c;
        }
      }
    }
  }
  m_project->GetOctree()->ResetCutplane(false);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
