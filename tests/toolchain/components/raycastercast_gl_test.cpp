// A cast through the ray caster tool, end to end: a 128^3 UINT16 phantom
// with a slab 12 voxels thick turned 20 degrees about z (written by
// tifffile, converted by the voxmira tool, voxel size (0.5, 0.5, 0.5) um), the
// tool's box over it released with the Trigger, the volume pass casting
// while frames are drawn, and the tool's panel afterwards: its histogram
// holds the caster's 256 bins and its range the thresholds, its texts read
// what raycaster_model.py formats from the caster's figures, and the
// thickness is within one voxel of the slab's 6 um; "show_rays" then draws
// a line per ray that found the slab, and the frame shows them in their
// colours where numpy projects sites_oracle.py's lines, over what the
// frame without them shows there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/projectio.h"
#include "projects/openedprojectgltest.h"
#include "raycaster/raycaster.h"
#include "support/glprojectframe.h"
#include "support/jsontext.h"
#include "support/oraclewords.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

class RayCasterCastTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    // The panel's documents and the icons, from the archive's folders.
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
  }
};

std::string TextOf(VF::GUI::Element* element) {
  auto* label = dynamic_cast<VF::GUI::Label*>(element);
  return label != nullptr ? label->GetText() : "(no label)";
}

TEST_F(RayCasterCastTest, AReleaseThroughTheSlabCastsAndThePanelShowsTheResult) {
  const std::filesystem::path tif = m_dir / "slab.tif";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_RAYCASTER_SCRIPTS_DIR) +
                                                                "/sheet_fixture.py") +
                                        " " + TestSupport::ShellQuote(tif.string()) + " 128 58 12 0 5 24 104 24 104 20 uint16",

                                    &output),
            0)
      << output;
  ASSERT_EQ(TestSupport::RunCommand(TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                                        TestSupport::ShellQuote(tif.string()) + " " +
                                        TestSupport::ShellQuote(m_dir.Path().string()) + " --name slab 2>&1",
                                    &output),
            0)
      << output;
  const std::filesystem::path file = m_dir / "slab" / "slab.vxg";
  {
    ProjectIO::Project handle = ProjectIO::OpenProject(VF::Path((m_dir / "slab").string()));
    ASSERT_EQ(handle.GetStatus(), ProjectIO::PS_VALID);
    ASSERT_EQ(handle.GetDataType(), ProjectIO::UINT16);
    handle.SetVoxelSize(glm::vec3(0.5f));
    handle.SetVoxelUnit("um");
    handle.Close();
  }
  m_projects.push_back(std::make_unique<VoxelProject>(&m_core));
  VoxelProject& project = *m_projects.back();
  project.Init();
  ASSERT_TRUE(project.OpenProjectFile(file.string().c_str(), false));
  m_core.SetProject(&project);
  TestSupport::ShowAtRoomOrigin(m_core, project, 0.01f);
  VF::Camera camera;
  TestSupport::Aim(camera, glm::vec3(0.0f, 0.3f, 2.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  TestSupport::SettledFrame(project, camera, 64);
  ASSERT_EQ(m_core.GetCurrentProject(), &project);
  RayCaster* caster = project.GetRayCaster();
  ASSERT_NE(caster, nullptr);

  Tool tool(&m_core, "RayCasterTool");
  tool.rightHand = true;
  const std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  tool.SetController(controller);
  auto* logic = dynamic_cast<RayCasterToolLogic*>(ToolClassRegistry::Create(&tool, "RayCasterToolLogic"));
  auto* menu = dynamic_cast<RayCasterToolMenuHandler*>(ToolClassRegistry::Create(&tool, "RayCasterToolMenuHandler"));
  ASSERT_NE(logic, nullptr);
  ASSERT_NE(menu, nullptr);
  const std::unique_ptr<VF::GUI::Element> panel = menu->BuildMenu();
  ASSERT_NE(panel, nullptr);

  // The box across the slab (half sides 15 x 25 x 15 um about the
  // volume's centre, the rays along -y through it), as the hanging box
  // stands when the Trigger is released.
  const glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(15.0f, 25.0f, 15.0f));
  logic->m_boxTransform = box;
  caster->SetSkipPreview(false);
  controller->SetButton(VF::VR::IController::Trigger, 0);
  ASSERT_TRUE(logic->OnUnpress(controller, nullptr, VF::VR::IController::Trigger));
  EXPECT_EQ(caster->GetTransform(), box);
  EXPECT_TRUE(caster->IsMeasurementPending());
  EXPECT_TRUE(project.GetOctree()->GetGetIntenVsDis());
  EXPECT_EQ(caster->GetMenuDirtyFlags(), (std::array<std::uint8_t, 2>{1, 1}));

  for (int frame = 0; frame < 60 && !caster->IsResultsReady(); ++frame) {
    project.Update(1.0f / 60.0f);
    TestSupport::RenderFrame(project, camera, 64);
  }
  ASSERT_TRUE(caster->IsResultsReady()) << "no cast within 60 frames";
  caster->DetectSurfaces();
  // One voxel is 0.5 um; the slab is 12 voxels thick along its normal.
  EXPECT_NEAR(caster->GetAverageThickness(), 6.0, 0.5);
  std::printf("the slab measured %.3f um thick\n", caster->GetAverageThickness());

  caster->SetMenuDirtyFlags({1, 1});
  menu->Update(1.0f / 60.0f);
  auto* histogram = dynamic_cast<VF::GUI::Histogram*>(VF::GUI::FindChild(panel.get(), "IntensityVsDisHistogram"));
  ASSERT_NE(histogram, nullptr);
  ASSERT_EQ(histogram->GetBins().size(), 256u);
  EXPECT_EQ(histogram->GetBins(), caster->GetHistogram());
  const auto thresholds = caster->GetDistanceThresholds();
  EXPECT_EQ(histogram->GetXThresholds(), glm::vec2(thresholds.first, thresholds.second));
  Json::Value request(Json::objectValue);
  Json::Value c(Json::objectValue);
  c["name"] = "cast";
  c["thresholds"].append(thresholds.first);
  c["thresholds"].append(thresholds.second);
  const glm::vec3 extents = caster->GetBoxExtents();
  for (int i = 0; i < 3; ++i) c["extents"].append(extents[i]);
  c["unit"] = "um";
  request["cases"].append(c);
  const Json::Value want = TestSupport::RunScriptOracle("raycaster_model.py", "texts", request)["cases"][0];
  EXPECT_EQ(TextOf(VF::GUI::FindChild(panel.get(), "ThicknessText")), want["thickness"].asString());
  EXPECT_EQ(TextOf(VF::GUI::FindChild(panel.get(), "VolumeText")), want["volume"].asString());

  // "show_rays" from the panel: the caster's next update draws a line per
  // ray that found the slab into the project's front geometry; off, none.
  GeometryRenderer* front = project.GetGrFront();
  ASSERT_NE(front, nullptr);
  std::size_t hits = 0;
  for (const glm::vec3& depth : caster->GetRayDepths())
    if (depth.z >= 0.0f) ++hits;
  EXPECT_GT(hits, caster->GetRayDepths().size() / 2) << "most rays cross the slab";
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show ? "shown" : "hidden");
    VF::BasicEvents::GUIAction tick;
    tick.action = "show_rays";
    tick.checked = show;
    menu->OnMenuEvent(tick);
    front->Clear(false);
    caster->Update(1.0f / 60.0f);
    ASSERT_TRUE(caster->IsResultsReady());
    EXPECT_EQ(front->GetVertices().size(), show ? 2 * hits : 0u);
  }

  // What the user sees: a frame with the rays and one without; the lines
  // sites_oracle.py models from the caster's rays, a point two fifths along
  // each projected by numpy, show the line's colour there with the rays
  // and not without them.
  Json::Value rays(Json::objectValue);
  const glm::mat4 cast = caster->GetTransform();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) rays["transform"].append(cast[c][r]);
  for (int i = 0; i < 3; ++i) rays["normal"].append(caster->GetAverageNormal()[i]);
  const auto& positions = caster->GetRayPositions();
  const auto& depths = caster->GetRayDepths();
  ASSERT_EQ(positions.size(), depths.size());
  // Every seventh ray: enough lines to see, few enough to name each.
  for (std::size_t i = 0; i < positions.size(); i += 7) {
    Json::Value p(Json::arrayValue), d(Json::arrayValue);
    p.append(positions[i].x);
    p.append(positions[i].y);
    for (int k = 0; k < 3; ++k) d.append(depths[i][k]);
    rays["positions"].append(p);
    rays["depths"].append(d);
  }
  TestSupport::WriteFileBytes(m_dir / "rays.json", TestSupport::CompactJson(rays));
  output.clear();
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_RAYCASTER_SCRIPTS_DIR) +
                                                                "/sites_oracle.py") +
                                        " rays " + TestSupport::ShellQuote((m_dir / "rays.json").string()),
                                    &output),
            0)
      << output;
  const Json::Value lines = TestSupport::ParseJson(output)["lines"];
  ASSERT_GT(lines.size(), 10u);
  // The camera closer, at the lines' middle, so that they spread over the
  // frame.
  const glm::mat4 model = project.GetTransformation()->GetModelMatrix();
  glm::vec3 middle(0.0f);
  for (const Json::Value& line : lines)
    for (int k = 0; k < 3; ++k) middle[k] += static_cast<float>(line[0]["p"][k].asDouble() / lines.size());
  const glm::vec3 target(model * glm::vec4(middle, 1.0f)), up(0.0f, 1.0f, 0.0f);
  const glm::vec3 eye = target + 0.45f * glm::normalize(glm::vec3(0.0f, 0.3f, 2.0f));
  VF::Camera close;
  TestSupport::Aim(close, eye, target, up);
  constexpr int k_size = 256;
  const auto frameShowing = [&](bool show) {
    VF::BasicEvents::GUIAction tick;
    tick.action = "show_rays";
    tick.checked = show;
    menu->OnMenuEvent(tick);
    project.Update(1.0f / 60.0f);
    return TestSupport::RenderFrame(project, close, k_size);
  };
  const std::vector<std::uint8_t> shown = frameShowing(true);
  ASSERT_TRUE(caster->IsResultsReady());
  const std::vector<std::uint8_t> hidden = frameShowing(false);
  if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURE")) {
    TestSupport::KeepFrame(keep, "rays_shown", shown);
    TestSupport::KeepFrame(keep, "rays_hidden", hidden);
  }
  output.clear();
  std::string arguments = "pixels " + std::to_string(k_size) + " " + TestSupport::Point(eye) + " " +
                          TestSupport::Point(target) + " " + TestSupport::Point(up) + " 60 0.01 10 " +
                          TestSupport::MatrixText(model);
  for (const Json::Value& line : lines) {
    glm::vec3 along(0.0f);
    for (int k = 0; k < 3; ++k)
      along[k] = static_cast<float>(0.6 * line[0]["p"][k].asDouble() + 0.4 * line[1]["p"][k].asDouble());
    arguments += " " + TestSupport::Point(along);
  }
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_RAYCASTER_SCRIPTS_DIR) +
                                                                "/sites_pictures.py") +
                                        " " + arguments,
                                    &output),
            0)
      << output;
  std::istringstream in(output);
  // Within a pixel of the point, the brightest pixel: lit, with the line's
  // hue (the lines are shaded, so darker than their colour: their channels
  // in the colour's proportions), and dark in the frame without the rays.
  const auto at = [&](const std::vector<std::uint8_t>& pixels, int x, int y) {
    const std::size_t i = static_cast<std::size_t>((y * k_size + x) * 4);
    return glm::vec3(pixels[i], pixels[i + 1], pixels[i + 2]);
  };
  const auto hue = [](const glm::vec3& c) { return c / std::max(1.0f, c.x + c.y + c.z); };
  for (Json::ArrayIndex n = 0; n < lines.size(); ++n) {
    int px = 0, py = 0;
    ASSERT_TRUE(in >> px >> py);
    ASSERT_TRUE(px >= 2 && py >= 2 && px < k_size - 2 && py < k_size - 2) << px << "," << py;
    const glm::vec3 colour(lines[n][0]["c"][0].asFloat(), lines[n][0]["c"][1].asFloat(), lines[n][0]["c"][2].asFloat());
    glm::vec3 brightest(0.0f), before(0.0f);
    for (int y = py - 1; y <= py + 1; ++y)
      for (int x = px - 1; x <= px + 1; ++x) {
        const glm::vec3 c = at(shown, x, y);
        if (c.x + c.y + c.z > brightest.x + brightest.y + brightest.z) brightest = c;
        const glm::vec3 b = at(hidden, x, y);
        if (b.x + b.y + b.z > before.x + before.y + before.z) before = b;
      }
    const glm::vec3 off = glm::abs(hue(brightest) - hue(colour));
    SCOPED_TRACE("line " + std::to_string(n) + " at " + std::to_string(px) + ", " + std::to_string(py) + ": (" +
                 std::to_string(brightest.x) + ", " + std::to_string(brightest.y) + ", " +
                 std::to_string(brightest.z) + ") for (" + std::to_string(colour.x) + ", " +
                 std::to_string(colour.y) + ", " + std::to_string(colour.z) + ")");
    EXPECT_GT(brightest.x + brightest.y + brightest.z, 60.0f) << "no line";
    EXPECT_LT(off.x + off.y + off.z, 0.06f) << "not the line's hue";
    EXPECT_LT(before.x + before.y + before.z, 30.0f) << "lit without the rays";
  }
  m_core.SetProject(nullptr);
  m_core.SetCurrentProject(nullptr);
}

}  // namespace
