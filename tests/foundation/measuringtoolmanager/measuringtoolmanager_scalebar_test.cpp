// The room's scale bar without GL: the round count, its text and the
// snapped room length against scripts/scalebar_oracle.py (a Python model of
// the unit and rounding rules), its place in project coordinates against
// numpy, the bar following the data, and the bar's life without a project,
// without a Core and after its manager.
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/measuringtoolmanager/scalebarrules.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "scalebaroracle.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

const std::string k_micro = "\xCE\xBCm";

std::string G17(double value) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// The oracle's unit word.
std::string UnitWord(const std::string& unit) {
  if (unit.empty()) return "-";
  if (unit == k_micro) return "um";
  return unit;
}

struct OracleReading {
  bool made = false;
  int value = 0;
  double roomLength = 0.0;
  std::string text;
};

std::vector<OracleReading> OracleReadings(const std::string& output) {
  std::vector<OracleReading> readings;
  for (const std::string& line : TestSupport::NonEmptyLines(output)) {
    OracleReading reading;
    if (line != "none") {
      std::istringstream words(line);
      words >> reading.value >> reading.roomLength;
      std::getline(words >> std::ws, reading.text);
      reading.made = true;
    }
    readings.push_back(reading);
  }
  return readings;
}

using ScaleBarTesting::Member;
using ScaleBarTesting::RunScaleBarOracle;

std::string Json(const glm::mat4& m) {
  std::string text = "[";
  for (int i = 0; i < 16; ++i) text += (i ? "," : "") + G17(m[i / 4][i % 4]);
  return text + "]";
}
std::string Json(const glm::vec3& v) { return "[" + G17(v.x) + "," + G17(v.y) + "," + G17(v.z) + "]"; }

void ExpectNear(const glm::vec3& actual, const std::vector<double>& expected, double tolerance, const char* what) {
  ASSERT_EQ(expected.size(), 3u) << what;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[static_cast<std::size_t>(k)], tolerance) << what << k;
}

// A session Core with an object scene and a current voxel project (made
// without a Core: no renderers, no GL) that holds a project file of the
// test's unit; the manager under test is the test's own.
class RoomScaleBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_core.AddObjectScene();
    m_file = ProjectIO::CreateProject(VF::Path(m_dir.Path()), "volume");
    m_project = std::make_unique<VoxelProject>();
    VoxelProjectTestAccess access(*m_project);
    access.SetProjectFile(m_file);
    access.SetPathToProjectFile(VF::Path((m_dir / "volume").string()));
    m_core.SetCurrentProject(m_project.get());
    m_manager = std::make_unique<MeasuringToolManager>();
    m_manager->InjectCore(&m_core);
    ASSERT_NE(m_manager->GetScaleBar(), nullptr);
  }
  void TearDown() override {
    m_manager.reset();
    m_core.SetCurrentProject(nullptr);
    m_project.reset();
    m_file.Close();
  }

  ITransformation& Placement() { return *m_project->GetTransformation(); }
  InteractiveCuboidDualTransformation& Bar() { return *m_manager->GetScaleBar(); }

  void SetUnit(const std::string& unit) { m_file.SetVoxelUnit(unit); }

  // A turned, moved project shown at `roomPerUnit`.
  void PlaceProject(float roomPerUnit, const glm::vec3& voxelScale = glm::vec3(1.0f)) {
    Placement().SetPosition(glm::vec3(0.2f, 1.1f, -0.4f));
    Placement().SetRotation(glm::rotate(glm::mat4(1.0f), 0.9f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.6f))));
    Placement().SetScale(roomPerUnit);
    Placement().SetVoxelScale(voxelScale);
  }

  // The bar grabbed and left at `position`, turned by `turn`, `length` long.
  void Grab(const glm::vec3& position, const glm::mat4& turn, float length) {
    Bar().SetTransform(glm::scale(glm::translate(glm::mat4(1.0f), position) * turn, glm::vec3(length)));
  }

  // The data's model matrix changed: the bar is put where its project
  // place now stands, as the frame update does.
  void Follow() { Bar().SetTransform(Placement().GetModelMatrix() * Bar().GetSecondMatrix()); }

  TestSupport::TempDir m_dir;
  TestSupport::SessionCore m_core;
  ProjectIO::Project m_file;
  std::unique_ptr<VoxelProject> m_project;
  std::unique_ptr<MeasuringToolManager> m_manager;
};

// The cases the behaviour is known by, worked by hand: the reading's text,
// and the bar the manager leaves after a grab of that length.
TEST_F(RoomScaleBarTest, AGrabbedBarSnapsToTheRoundLengthItsTextShows) {
  struct Case {
    const char* name;
    std::string unit;
    float roomPerUnit;
    float length;  // room
    const char* text;
    double snapped;  // room
  };
  const Case cases[] = {
      {"FiftyMicrometres", k_micro, 0.001f, 0.05f, "50 \xCE\xBCm", 0.05},
      {"FortySevenDownToFortyFive", k_micro, 0.001f, 0.047f, "45 \xCE\xBCm", 0.045},
      {"FortyEightUpToFifty", k_micro, 0.001f, 0.048f, "50 \xCE\xBCm", 0.05},
      {"HundredsToTens", k_micro, 0.001f, 0.147f, "150 \xCE\xBCm", 0.15},
      {"BelowTenToTheWholeNumber", k_micro, 0.001f, 0.0044f, "4 \xCE\xBCm", 0.004},
      // A metre unit at one room unit per metre: L is the room length.
      {"OneMillimetreIsMillimetres", "m", 1.0f, 0.001f, "1 mm", 0.001},
      {"NinePointNineMillimetresShowTen", "m", 1.0f, 0.0099f, "10 mm", 0.01},
      {"CentimetresOfAMillimetreProject", "mm", 0.5f, 12.0f, "2 cm", 10.0},
      {"NanometresOfANanometreProject", "nm", 0.01f, 0.37f, "35 nm", 0.35},
      {"ProjectWithoutUnitCountsVoxels", "", 0.01f, 0.123f, "10 voxels", 0.1},
      // What the store answers for a project that never stored a unit.
      {"ProjectThatNeverStoredAUnitCountsVoxels", "??", 0.01f, 0.123f, "10 voxels", 0.1},
      // One metre and more is shown in metres.
      {"AMetreAndMoreInMetres", "m", 0.1f, 0.24f, "2 m", 0.2},
      // Shorter than half a unit: one unit, never none.
      {"ShorterThanHalfAUnitIsOne", k_micro, 0.001f, 1e-9f, "1 nm", 1e-6},
      {"FewerThanHalfAVoxelIsOne", "", 1.0f, 0.2f, "1 voxels", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUnit(c.unit);
    PlaceProject(c.roomPerUnit);
    ScaleBarRules::Reading reading;
    ASSERT_TRUE(ScaleBarRules::Read(c.length, c.roomPerUnit, c.unit, reading));
    EXPECT_EQ(reading.text, c.text);
    m_manager->InitScaleBar();
    Grab(glm::vec3(0.3f, 1.0f, 0.2f), glm::mat4(1.0f), c.length);
    EXPECT_NEAR(Bar().GetBoxScale(), c.snapped, 1e-6 * c.snapped);
    EXPECT_NEAR(Bar().GetSecondScale(), c.snapped / c.roomPerUnit, 1e-5 * c.snapped / c.roomPerUnit);
  }
}

// Lengths over sixteen decades, in every unit and at three room scales
// (and at the display units' borders), read as the Python model reads them.
TEST_F(RoomScaleBarTest, ReadingsAgreeWithTheModelOfTheRules) {
  struct Input {
    double length;
    double roomPerUnit;
    std::string unit;
  };
  std::vector<Input> inputs;
  const std::vector<std::string> units = {"nm", k_micro, "mm", "cm", "m", "", "furlong"};
  for (const std::string& unit : units)
    for (double scale : {1e-3, 0.37, 20.0})
      for (int i = 0; i <= 400; ++i) inputs.push_back({std::pow(10.0, -10.0 + i * 16.0 / 400.0), scale, unit});
  for (double metres : {1e-6, 1e-3, 0.01, 1.0, 9.99e-7, 9.99e-4, 0.00999, 0.999})
    for (double stretch : {1.0, 10.0, 100.0, 0.05, 0.5}) inputs.push_back({metres * stretch, 1.0, "m"});
  for (double bad : {0.0, -0.5, std::nan(""), 1e30}) inputs.push_back({bad, 1.0, "mm"});
  for (double badScale : {0.0, -1.0, std::nan("")}) inputs.push_back({0.1, badScale, "mm"});
  std::string input;
  for (const Input& in : inputs) input += G17(in.length) + " " + G17(in.roomPerUnit) + " " + UnitWord(in.unit) + "\n";
  const std::vector<OracleReading> expected = OracleReadings(RunScaleBarOracle("read", input));
  ASSERT_EQ(expected.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(G17(inputs[i].length) + " at " + G17(inputs[i].roomPerUnit) + " in '" + inputs[i].unit + "'");
    ScaleBarRules::Reading reading;
    const bool made = ScaleBarRules::Read(inputs[i].length, inputs[i].roomPerUnit, inputs[i].unit, reading);
    ASSERT_EQ(made, expected[i].made);
    if (!made) continue;
    EXPECT_EQ(reading.value, expected[i].value);
    EXPECT_EQ(reading.text, expected[i].text);
    EXPECT_NEAR(reading.roomLength, expected[i].roomLength, 1e-12 * expected[i].roomLength);
  }
}

// Put up, the bar stands at the user frame's origin (its default, project
// (-1, -1, -1)) as the project places it, a tenth of a room unit long and
// read at once: at 0.001 room units per micrometre that is 100 μm.
TEST_F(RoomScaleBarTest, PutUpTheBarStandsAtTheUserFrameOriginAndIsReadAtOnce) {
  SetUnit(k_micro);
  PlaceProject(0.001f);
  const glm::vec3 origin(Placement().GetModelMatrix() * glm::vec4(-1.0f, -1.0f, -1.0f, 1.0f));
  m_manager->InitScaleBar();
  EXPECT_EQ(Bar().GetBoxSize(), glm::vec3(1.0f));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(Bar().GetPosition()[k], origin[k], 1e-6f) << k;
  EXPECT_NEAR(Bar().GetBoxScale(), 0.1f, 1e-7f);
  EXPECT_NEAR(Bar().GetSecondScale(), 100.0f, 1e-3f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(Bar().GetSecondPosition()[k], -1.0f, 1e-3f) << k;
  // From now on a grab is read again.
  Grab(origin, glm::mat4(1.0f), 0.047f);
  EXPECT_NEAR(Bar().GetBoxScale(), 0.045f, 1e-7f);
}

// Where the bar stands in project coordinates (second position, rotation
// and scale, and the matrix made of them) for turned and moved projects,
// with an even and an uneven voxel scale, against numpy; with an even one
// the bar's (1, 0, 0) is its far end in the room mapped into the project.
TEST_F(RoomScaleBarTest, TheBarsPlaceInTheProjectAgreesWithNumpy) {
  struct Case {
    const char* name;
    float roomPerUnit;
    glm::vec3 voxelScale;
    glm::mat4 turn;
    float length;
  };
  const Case cases[] = {
      {"EvenVoxels", 0.001f, glm::vec3(1.0f), glm::rotate(glm::mat4(1.0f), -0.5f, glm::vec3(0.0f, 0.0f, 1.0f)), 0.047f},
      {"EvenVoxelsTurnedTwice", 0.02f, glm::vec3(1.0f),
       glm::rotate(glm::rotate(glm::mat4(1.0f), 1.3f, glm::vec3(1.0f, 0.0f, 0.0f)), 0.4f, glm::vec3(0.0f, 1.0f, 0.0f)),
       0.3f},
      {"UnevenVoxels", 0.001f, glm::vec3(1.0f, 1.0f, 2.5f),
       glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, -1.0f, 2.0f))), 0.08f},
  };
  SetUnit(k_micro);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceProject(c.roomPerUnit, c.voxelScale);
    m_manager->InitScaleBar();
    const glm::vec3 position(0.31f, 0.92f, -0.27f);
    Grab(position, c.turn, c.length);
    const std::string answer =
        RunScaleBarOracle("place", "{\"model\": " + Json(Placement().GetModelMatrix()) +
                                       ", \"position\": " + Json(position) + ", \"rotation\": " + Json(c.turn) +
                                       ", \"length\": " + G17(Bar().GetBoxScale()) +
                                       ", \"roomPerUnit\": " + G17(c.roomPerUnit) + "}");
    const double s = Member(answer, "secondScale").at(0);
    EXPECT_NEAR(Bar().GetSecondScale(), s, 1e-5 * s);
    ExpectNear(Bar().GetSecondPosition(), Member(answer, "secondPosition"), 2e-3, "second position");
    const std::vector<double> rotation = Member(answer, "secondRotation");
    ASSERT_EQ(rotation.size(), 16u);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(Bar().GetSecondRotation()[i / 4][i % 4], rotation[static_cast<std::size_t>(i)], 1e-5) << i;
    EXPECT_EQ(Bar().GetSecondRotation()[3][3], 1.0f);
    const glm::mat4 bar = Bar().GetSecondMatrix();
    ExpectNear(glm::vec3(bar * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)), Member(answer, "x"), 2e-3, "x end");
    ExpectNear(glm::vec3(bar * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f)), Member(answer, "y"), 2e-3, "y end");
    if (c.voxelScale == glm::vec3(1.0f))
      ExpectNear(glm::vec3(bar * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)), Member(answer, "end"), 2e-3, "far end");
  }
}

// The data scaled by two and moved: the bar goes along, twice as long in
// the room, on the same place of the data and with the same count.
TEST_F(RoomScaleBarTest, ScalingTheDataByTwoDoublesTheBarAndKeepsItsCount) {
  SetUnit(k_micro);
  PlaceProject(0.001f);
  m_manager->InitScaleBar();
  Grab(glm::vec3(0.3f, 1.0f, 0.2f), glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0.0f, 1.0f, 0.0f)), 0.047f);
  const glm::vec3 place = Bar().GetSecondPosition();
  const float count = Bar().GetSecondScale();
  ASSERT_NEAR(count, 45.0f, 1e-3f);
  Placement().SetScale(0.002f);
  Placement().SetPosition(glm::vec3(-0.1f, 0.8f, 0.5f));
  Follow();
  EXPECT_NEAR(Bar().GetBoxScale(), 0.09f, 1e-6f);
  EXPECT_NEAR(Bar().GetSecondScale(), count, 1e-3f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(Bar().GetSecondPosition()[k], place[k], 1e-3f) << k;
  const glm::vec3 room(Placement().GetModelMatrix() * glm::vec4(place, 1.0f));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(Bar().GetPosition()[k], room[k], 1e-6f) << k;
  ScaleBarRules::Reading reading;
  ASSERT_TRUE(ScaleBarRules::Read(Bar().GetBoxScale(), 0.002f, k_micro, reading));
  EXPECT_EQ(reading.text, "45 \xCE\xBCm");
}

// A bar grabbed down to nearly nothing keeps one unit's length; the data
// moving many times afterwards leaves it finite and the same length (a
// count of 0 would make it 0 long, and its matrices NaN, for good).
TEST_F(RoomScaleBarTest, ABarShorterThanHalfAUnitStaysOneUnitLongWhileFollowingTheData) {
  SetUnit(k_micro);
  PlaceProject(0.001f);
  m_manager->InitScaleBar();
  Grab(glm::vec3(0.3f, 1.0f, 0.2f), glm::mat4(1.0f), 1e-12f);
  const float oneNanometre = 0.001f * 1e-3f;
  EXPECT_NEAR(Bar().GetBoxScale(), oneNanometre, 1e-6f * oneNanometre);
  for (int frame = 0; frame < 20; ++frame) {
    Placement().SetScale(0.001f * (1.0f + 0.01f * static_cast<float>(frame % 3)));
    Follow();
    const glm::mat4 m = Bar().GetSecondMatrix();
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(std::isfinite(m[i / 4][i % 4])) << "frame " << frame;
    ASSERT_GT(Bar().GetBoxScale(), 0.0f);
  }
  EXPECT_NEAR(Bar().GetSecondScale(), 0.001f, 1e-6f);
}

// A placement without a room scale gives no reading: the bar is left as it
// was instead of being set to a length of nothing or infinity.
TEST_F(RoomScaleBarTest, APlacementWithoutScaleLeavesTheBarAsItWas) {
  SetUnit(k_micro);
  PlaceProject(0.001f);
  m_manager->InitScaleBar();
  Grab(glm::vec3(0.3f, 1.0f, 0.2f), glm::mat4(1.0f), 0.05f);
  const glm::vec3 place = Bar().GetSecondPosition();
  Placement().SetScale(0.0f);
  Grab(glm::vec3(0.3f, 1.0f, 0.2f), glm::mat4(1.0f), 0.07f);
  EXPECT_FLOAT_EQ(Bar().GetBoxScale(), 0.07f);
  EXPECT_NEAR(Bar().GetSecondScale(), 50.0f, 1e-3f);
  EXPECT_EQ(Bar().GetSecondPosition(), place);
}

// Without a current project the bar is neither placed nor read; without GL
// (no label textures, no text engine) it is read but has no texture, so
// nothing is drawn.
TEST_F(RoomScaleBarTest, WithoutAProjectNothingChangesAndWithoutGLNothingIsDrawn) {
  SetUnit(k_micro);
  PlaceProject(0.001f);
  m_manager->InitScaleBar();
  Grab(glm::vec3(0.3f, 1.0f, 0.2f), glm::mat4(1.0f), 0.05f);
  EXPECT_EQ(m_manager->GetScaleBarTexture(), nullptr);
  GeometryRenderer renderer(0);
  m_manager->DrawScaleBar(renderer);
  EXPECT_TRUE(renderer.GetVertices().empty());
  EXPECT_TRUE(renderer.GetTubeIndices().empty());
  EXPECT_TRUE(renderer.GetBillboards().empty());

  m_core.SetCurrentProject(nullptr);
  Grab(glm::vec3(0.4f), glm::mat4(1.0f), 0.047f);
  EXPECT_FLOAT_EQ(Bar().GetBoxScale(), 0.047f);
  EXPECT_NEAR(Bar().GetSecondScale(), 50.0f, 1e-3f);
  m_manager->InitScaleBar();
  EXPECT_EQ(Bar().GetPosition(), glm::vec3(0.4f));
  EXPECT_FLOAT_EQ(Bar().GetBoxScale(), 0.047f);
}

// A project without its file (no unit to read) counts in voxels.
TEST_F(RoomScaleBarTest, AProjectWithoutItsFileCountsInVoxels) {
  VoxelProject bare;
  m_core.SetCurrentProject(&bare);
  bare.GetTransformation()->SetScale(0.01f);
  m_manager->InitScaleBar();
  Grab(glm::vec3(0.0f), glm::mat4(1.0f), 0.123f);
  EXPECT_NEAR(Bar().GetBoxScale(), 0.1f, 1e-7f);
  EXPECT_NEAR(Bar().GetSecondScale(), 10.0f, 1e-5f);
  m_core.SetCurrentProject(m_project.get());
}

// The bar lives on in the object scene and in a tool's hands after its
// manager: a grab then changes only the pose. A manager without a Core
// (the store's own imports) has no bar at all.
TEST_F(RoomScaleBarTest, TheBarOutlivesItsManagerAndAManagerWithoutCoreHasNone) {
  SetUnit(k_micro);
  PlaceProject(0.001f);
  m_manager->InitScaleBar();
  Grab(glm::vec3(0.3f, 1.0f, 0.2f), glm::mat4(1.0f), 0.05f);
  const std::shared_ptr<InteractiveCuboidDualTransformation> bar = m_manager->GetScaleBar();
  m_manager.reset();
  bar->SetTransform(glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f)), glm::vec3(0.047f)));
  EXPECT_FLOAT_EQ(bar->GetBoxScale(), 0.047f);
  EXPECT_NEAR(bar->GetSecondScale(), 50.0f, 1e-3f);

  MeasuringToolManager storeOnly;
  EXPECT_EQ(storeOnly.GetScaleBar(), nullptr);
  storeOnly.InitScaleBar();
  storeOnly.UpdateScaleBar();
  GeometryRenderer renderer(0);
  storeOnly.DrawScaleBar(renderer);
  EXPECT_TRUE(renderer.GetVertices().empty());
}

}  // namespace
