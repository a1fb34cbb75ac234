// A mask painted by the drawing pass itself (the driver's per-brick paint
// dispatch during Draw), saved into the project's mask file and drawn again
// from that file, against the numpy caster of docs/raymodel.md fed the same
// file (read back by the independent .vxk parser) and label colours.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/testproject.h"
#include "support/sessioncore.h"
#include "foundation/roimanager/roimanager.h"
#include "octreecasterfixture.h"
#include "projects/baseproject.h"

// What a mask tool does after asking the renderer for a stroke: every brick
// may be edited again by the next drawing pass.
class OctreeDriverMaskEditTestAccess {
 public:
  explicit OctreeDriverMaskEditTestAccess(OctreeDriver& driver) : m_driver(driver) {}
  void AllowEdits() { m_driver.ResetMaskRasterUpdated(false); }

 private:
  OctreeDriver& m_driver;
};

namespace {

using OctreeCasterTesting::OctreeCasterTest;

// The strokes: a ball of label 3 painted over every voxel it covers, and an
// axis-aligned cube of label 7 painted over the visible voxels only, so that
// labelled voxels below the threshold exist and the invisibly-masked switch
// has something to show or hide.
const glm::vec3 k_ballCentre(-0.35f, 0.1f, 0.0f);
constexpr float k_ballRadius = 0.45f;
const glm::vec3 k_cubeCentre(0.42f, 0.0f, 0.05f);
constexpr float k_cubeHalfEdge = 0.3f;
constexpr int k_sphereBrush = 0;
constexpr int k_cubeBrush = 1;

class PaintedMaskTest : public OctreeCasterTest {
 protected:
  void SetUp() override {
    OctreeCasterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_savedDemo = ConfigManager::GetBoolVariable("demoMode");
    m_savedBlank = ConfigManager::GetBoolVariable("maskBlank");
    // Demo mode neither creates nor writes mask files.
    ConfigManager::SetBoolVariable("demoMode", false);
    m_base.SetROIManager(&m_roi);
    m_core.SetProject(&m_base);
    m_roi.SetCore(&m_core);
    m_roi.SetRenderer(&m_renderer);
  }

  void TearDown() override {
    // The driver waits for the ROI manager's appends when it goes.
    if (m_driver) m_painter->WaitForMaskAppends();
    m_driver.reset();
    ConfigManager::SetBoolVariable("demoMode", m_savedDemo);
    ConfigManager::SetBoolVariable("maskBlank", m_savedBlank);
    OctreeCasterTest::TearDown();
  }

  // The leaves project as the mask tools see it: the driver attached to the
  // project's ROI manager, the mask preview switched on by the driver and
  // the region of interest over the whole volume.
  void OpenForPainting() {
    m_driver.reset();
    m_project = ProjectIO::OpenProject(m_dir / "octree");
    m_driver = std::make_unique<OctreeDriver>();
    m_painter->SetOctreeDriver(m_driver.get());
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, &m_core, false, m_painter);
    m_driver->SetUseFakeHeadPosition(true);
    m_driver->SetFakeHeadPosition(m_camera.GetEye());
    m_driver->ToggleMaskPreviewMode(true);
    m_driver->SetRoi(m_transformation.GetBoundingBox().first, m_transformation.GetBoundingBox().second);
  }

  // One stroke as a tool asks for it; the next drawing pass paints it into
  // the drawn bricks, which then wait for saving.
  void Paint(std::uint16_t id, glm::vec3 centre, float radius, int brush, bool everyVoxel) {
    ConfigManager::SetBoolVariable("maskBlank", everyVoxel);
    m_renderer.SetMaskID(id);
    m_renderer.RequestMaskPaint(centre, radius, false, brush);
    OctreeDriverMaskEditTestAccess(*m_driver).AllowEdits();
    Draw();
    m_driver->HandleUpdatedMaskBlocks(true);
  }

  // A label colour table of size.x x size.y RGBA8 texels, black but for the
  // entries given, beside the project.
  std::filesystem::path WriteColours(const std::string& name, glm::ivec2 size,
                                     const std::vector<std::pair<int, glm::u8vec4>>& entries) {
    std::string table(static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) * 4u, '\0');
    for (const auto& [label, colour] : entries)
      for (int i = 0; i < 4; ++i) table[static_cast<std::size_t>(label) * 4u + static_cast<std::size_t>(i)] =
          static_cast<char>(colour[i]);
    const std::filesystem::path path = m_dir / name;
    TestSupport::WriteFileBytes(path, table);
    return path;
  }

  void PaintBallAndCube() {
    m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1);
    m_vxk = std::string(m_project.GetPathToVxkFile());
    ASSERT_FALSE(std::filesystem::exists(m_vxk));
    OpenForPainting();
    // The driver creates the mask file: no labels, no records.
    ASSERT_TRUE(std::filesystem::exists(m_vxk));
    // Painting takes its visibility from the current render's threshold.
    Prepare(MaskCase("mip"));
    Look(glm::vec3(0.0f, 0.0f, 2.9f));
    m_driver->SetFakeHeadPosition(m_camera.GetEye());
    Settle();
    ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
    Paint(3, k_ballCentre, k_ballRadius, k_sphereBrush, true);
    // Painting judges visibility by the threshold in sample units, where
    // the picture applies it to windowed values: this one paints the
    // leaves the picture shows.
    Case visible = MaskCase("mip");
    visible.threshold = glm::vec2(visible.threshold.x * visible.window / 65535.0f, 1.0f);
    Prepare(visible);
    Paint(7, k_cubeCentre, k_cubeHalfEdge, k_cubeBrush, false);
  }

  void Save() {
    m_driver->SaveUpdatedMaskBlocks(false);
    m_painter->WaitForMaskAppends();
    EXPECT_FALSE(m_driver->HasMaskBlocksToSave());
  }

  // The saved file against scripts/painted_mask_check.py: every voxel holds
  // the label of the last stroke that reached its centre, in each leaf.
  void ExpectStrokesInTheFile(const std::string& extraStrokes, const std::vector<std::string>& labels) {
    const auto triple = [](const glm::vec3& v) {
      std::ostringstream text;
      text << v.x << "," << v.y << "," << v.z;
      return text.str();
    };
    std::string strokes = " 3:ball:" + triple(k_ballCentre) + ":" + std::to_string(k_ballRadius) + " 7:cube:" +
                          triple(k_cubeCentre) + ":" + std::to_string(k_cubeHalfEdge) + ":visible" + extraStrokes;
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/painted_mask_check.py") +
                                          " " + TestSupport::ShellQuote(m_vxk) + strokes + " 2>&1",
                                      &output),
              0)
        << output;
    EXPECT_NE(output.find("\"mismatches\": 0,"), std::string::npos) << output;
    for (const std::string& label : labels)
      EXPECT_NE(output.find("\"" + label + "\": "), std::string::npos) << "no voxel of label " << label << ": " << output;
  }

  TestSupport::SessionCore m_core;
  TestSupport::TestProject m_base;
  ROIManager m_roi;
  // The manager the driver paints for: the main project's unless a test
  // says otherwise.
  ROIManager* m_painter = &m_roi;
  bool m_savedDemo = false;
  bool m_savedBlank = false;
};

// The painted ball and cube, saved and drawn again from the file by a new
// driver: each of the four display switches off in turn (and all on), for
// maximum intensity and compositing, along an axis and obliquely, equals
// the caster reading the same file.
TEST_F(PaintedMaskTest, PaintedSavedAndReopenedMaskMatchesTheNumpyCaster) {
  // Label 3's alpha lifts its invisible voxels (drawn with that alpha as
  // their intensity) above the brightest leaf, so that they show obliquely
  // too.
  WriteColours("colours.rgba", glm::ivec2(256), {{3, {255, 40, 20, 245}}, {7, {30, 90, 255, 255}}});
  LoadLabelColours(m_dir / "colours.rgba", glm::ivec2(256));
  PaintBallAndCube();
  if (HasFatalFailure()) return;
  Prepare(MaskCase("mip"));
  const std::vector<std::uint8_t> whilePainting = Render(1.0f);
  Save();
  ExpectStrokesInTheFile("", {"3", "7"});

  OpenForPainting();
  ExpectMaskSwitchesMatchTheCaster();

  // What was drawn while painting is what the file gives back.
  Prepare(MaskCase("mip"));
  Look(glm::vec3(0.0f, 0.0f, 2.9f));
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  Settle();
  EXPECT_EQ(Render(1.0f), whilePainting);
}

// The project closed as the application closes it, with painted bricks
// still waiting to be saved: the driver (a member of the voxel project)
// goes before the region manager (one of the base project's managers).
// Every painted block's body in the file is then what the GPU held, the
// mask table ends the file, and a new driver draws the labels again as the
// caster reads them from that file.
TEST_F(PaintedMaskTest, BlocksStillWaitingWhenTheProjectClosesAreSavedFromTheGpu) {
  WriteColours("colours.rgba", glm::ivec2(256), {{3, {255, 40, 20, 245}}, {7, {30, 90, 255, 255}}});
  LoadLabelColours(m_dir / "colours.rgba", glm::ivec2(256));
  PaintBallAndCube();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_driver->HasMaskBlocksToSave());
  // What the GPU holds of every node, read back before closing.
  constexpr int k_nodes = 1 + 8 + 64;
  std::vector<std::string> gpu(k_nodes);
  for (int node = 0; node < k_nodes; ++node) {
    const BrickTexture brick = m_driver->GetMaskOctreeVoxelGrid(node);
    // Nodes never loaded hold the 4^3 placeholder.
    if (brick.GetSize() == glm::ivec3(4)) continue;
    const glm::ivec3 size = (brick.GetSize() + 3) / 4 * 4;
    const int bytes = size.x * size.y * size.z * 2;
    gpu[static_cast<std::size_t>(node)].assign(static_cast<std::size_t>(bytes), '\0');
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT, bytes,
                      gpu[static_cast<std::size_t>(node)].data());
  }
  m_roi.WaitForMaskAppends();
  m_driver.reset();
  m_roi.WaitForMaskAppends();

  std::string listing;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/../../../projectfileio/scripts/mask_oracle.py") +
                                        " list " + TestSupport::ShellQuote(m_vxk) + " 2>&1",
                                    &listing),
            0)
      << listing;
  const std::string file = TestSupport::ReadFileBytes(m_vxk);
  std::istringstream lines(listing);
  int compared = 0;
  for (std::string word; lines >> word;) {
    if (word != "entry") continue;
    int index = 0;
    unsigned long long value = 0;
    lines >> index >> value;
    // Outdated ancestors (bit 0) are rebuilt from their children when read.
    if (index >= k_nodes || (value & 1u) != 0 || gpu[static_cast<std::size_t>(index)].empty()) continue;
    const std::string& held = gpu[static_cast<std::size_t>(index)];
    const std::size_t body = static_cast<std::size_t>(value) + 20;
    ASSERT_LE(body + held.size(), file.size());
    EXPECT_TRUE(file.substr(body, held.size()) == held) << "block " << index;
    ++compared;
  }
  EXPECT_GE(compared, 8) << listing;
  ExpectStrokesInTheFile("", {"3", "7"});

  OpenForPainting();
  ExpectMaskSwitchesMatchTheCaster();
}

// The attached project's manager leaves its waiting blocks to the tools: its
// driver going writes none of them and no mask table, and lets go of the
// manager and its file. The main project's driver painted the same way and
// closed saves them (the test above).
TEST_F(PaintedMaskTest, AnAttachedProjectsDriverGoingWritesNoneOfItsWaitingBlocks) {
  ROIManager attached(&m_core, true);
  attached.SetRenderer(&m_renderer);
  m_painter = &attached;
  PaintBallAndCube();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_driver->HasMaskBlocksToSave());
  attached.WaitForMaskAppends();
  const std::string before = TestSupport::ReadFileBytes(m_vxk);
  m_driver.reset();
  attached.WaitForMaskAppends();
  EXPECT_TRUE(TestSupport::ReadFileBytes(m_vxk) == before) << "the file changed when the driver went";
  EXPECT_EQ(attached.GetOctreeDriver(), nullptr);
  EXPECT_EQ(attached.GetMaskOctreeFile(), nullptr);
  EXPECT_FALSE(attached.HasPendingMaskAppends());
  m_painter = &m_roi;
}

// A colour table smaller than the labels painted: a label beyond it takes the
// table's last colour and nothing past the table is read; the picture
// equals the caster told the table's size.
TEST_F(PaintedMaskTest, LabelsBeyondASmallColourTableTakeItsLastColour) {
  // 16 x 1: label 3 has its own colour; 7 lies inside, so a second stroke
  // paints 300, beyond it.
  WriteColours("colours16.rgba", glm::ivec2(16, 1), {{3, {255, 40, 20, 200}}, {7, {0, 0, 0, 255}},
                                                   {15, {40, 255, 60, 230}}});
  LoadLabelColours(m_dir / "colours16.rgba", glm::ivec2(16, 1));
  PaintBallAndCube();
  if (HasFatalFailure()) return;
  Paint(300, glm::vec3(0.3f, 0.45f, 0.5f), 0.3f, k_sphereBrush, true);
  Save();
  ExpectStrokesInTheFile(" 300:ball:0.3,0.45,0.5:0.3", {"3", "7", "300"});
  m_size = 40;
  std::string arguments;
  std::vector<std::string> names;
  for (const char* mode : {"mip", "composite"}) {
    names.push_back(mode);
    const Case c = MaskCase(mode);
    Prepare(c);
    const std::vector<std::uint8_t> picture = Render(1.0f);
    arguments += WriteCase(c, picture, std::string("small") + mode);
  }
  std::istringstream verdicts(RunCaster(arguments));
  for (const std::string& name : names) {
    std::string verdict;
    std::getline(verdicts, verdict);
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << name << ": " << verdict;
  }
}

// The colour map a project stores when no colour was ever set (what
// "Mask colours" uses in the room): its labels show, and it is the table
// the caster is given, so that switching the colour layer off changes the
// picture of the painted ball and cube.
TEST_F(PaintedMaskTest, TheStoredDefaultColourMapShowsThePaintedLabels) {
  PaintBallAndCube();
  if (HasFatalFailure()) return;
  Save();
  ProjectIO::DBAccessor database = m_project.GetDBAccessor();
  m_project.UpdateMaskColorMap(database.GetExperimentName(), {}, {}, 1);
  std::string record;
  ASSERT_TRUE(database.GetRaw(database.ComposeKey("maskColorMap::1"), record));
  // The raster's stream form: type, width, height and depth, then the texels.
  constexpr std::size_t k_header = 16;
  ASSERT_EQ(record.size(), k_header + 65536u * 4u);
  TestSupport::WriteFileBytes(m_dir / "default.rgba", record.substr(k_header));
  LoadLabelColours(m_dir / "default.rgba", glm::ivec2(256));
  OpenForPainting();
  ExpectMaskSwitchesMatchTheCaster();
}

}  // namespace


