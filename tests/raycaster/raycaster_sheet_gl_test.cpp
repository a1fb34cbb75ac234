// The ray caster end to end: a porous sheet written by tifffile and
// converted by the voxmira tool, opened as the room's project, the caster
// placed over it, its rays cast by the volume pass while frames are drawn,
// and the sheet's thickness and porosity against numpy's.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project.h"
#include "projects/openedprojectgltest.h"
#include "raycaster/raycaster.h"
#include "statesync/worldstate.h"
#include "support/gldepthtarget.h"
#include "support/glprojectframe.h"
#include "support/idledevice.h"
#include "support/jsontext.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vrwidgets/vrselector.h"

namespace {

class RayCasterSheetTest : public OpenedProjectGlTest {
 protected:
  // A sheet of `pores` written by tifffile and converted by the voxmira
  // tool (sheet_fixture.py's layout), opened as the room's project.
  VoxelProject* OpenSheet(double pores, double tilt) {
    const std::filesystem::path tif = m_dir / "sheet.tif";
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/sheet_fixture.py") +
                                          " " + TestSupport::ShellQuote(tif.string()) + " 96 36 24 " +
                                          std::to_string(pores) + " 5 18 78 18 78 " + std::to_string(tilt),
                                      &output),
              0)
        << output;
    EXPECT_EQ(TestSupport::RunCommand(TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                                          TestSupport::ShellQuote(tif.string()) + " " +
                                          TestSupport::ShellQuote(m_dir.Path().string()) + " --name sheet 2>&1",
                                      &output),
              0)
        << output;
    m_projects.push_back(std::make_unique<VoxelProject>(&m_core));
    VoxelProject* project = m_projects.back().get();
    project->Init();
    EXPECT_TRUE(project->OpenProjectFile((m_dir / "sheet" / "sheet.vxg").string().c_str(), false));
    m_core.SetProject(project);
    TestSupport::ShowAtRoomOrigin(m_core, *project, 0.01f);
    return project;
  }
};

// A head set whose first eye's depth is the test's target.
class TargetDevice : public TestSupport::IdleDevice {
 public:
  explicit TargetDevice(unsigned depth) : m_depth(depth) {}
  std::uint32_t GetEyeDepthTexture(int) override { return m_depth; }

 private:
  unsigned m_depth;
};

struct SheetCase {
  const char* name;
  double pores;
  double tilt;  // degrees about z
  // Whether the thickness is numpy's within a voxel. At 60 % pores it is
  // not (22.2 and 21.7 of 24): a ray's surface is its first and last step
  // above a tenth of the mean profile, the first solid voxel of its cell,
  // and the 23 x 23 median of those depths lies a voxel inside each face
  // wherever fewer than half of the cells hold solid in the face's row of
  // voxels (about half of them do at 60 % pores). The model cases below
  // find the same thickness from the written rules.
  bool thickness;
};

class RayCasterSheetCases : public RayCasterSheetTest, public ::testing::WithParamInterface<SheetCase> {};

INSTANTIATE_TEST_SUITE_P(Sheets, RayCasterSheetCases,
                         ::testing::Values(SheetCase{"flat_30", 0.3, 0.0, true},
                                           SheetCase{"tilted_30", 0.3, 10.0, true},
                                           SheetCase{"flat_60", 0.6, 0.0, false},
                                           SheetCase{"tilted_60", 0.6, 10.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RayCasterSheetCases, ACastOverAPorousSheetMeasuresNumpysThicknessAndPorosity) {
  const SheetCase& c = GetParam();
  // 96^3 voxels, the sheet 24 thick about the centre (untilted: rows 36 to
  // 59, project y -12 to 12), the box over columns and slices 18 to 77.
  const std::filesystem::path tif = m_dir / "sheet.tif";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/sheet_fixture.py") +
                                        " " + TestSupport::ShellQuote(tif.string()) + " 96 36 24 " +
                                        std::to_string(c.pores) + " 5 18 78 18 78 " + std::to_string(c.tilt),
                                    &output),
            0)
      << output;
  const Json::Value expected = TestSupport::ParseJson(output);
  ASSERT_EQ(TestSupport::RunCommand(TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                                        TestSupport::ShellQuote(tif.string()) + " " +
                                        TestSupport::ShellQuote(m_dir.Path().string()) + " --name sheet 2>&1",
                                    &output),
            0)
      << output;
  m_projects.push_back(std::make_unique<VoxelProject>(&m_core));
  VoxelProject& project = *m_projects.back();
  project.Init();
  ASSERT_TRUE(project.OpenProjectFile((m_dir / "sheet" / "sheet.vxg").string().c_str(), false));
  m_core.SetProject(&project);
  TestSupport::ShowAtRoomOrigin(m_core, project, 0.01f);
  VF::Camera camera;
  TestSupport::Aim(camera, glm::vec3(0.0f, 0.3f, 2.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  TestSupport::SettledFrame(project, camera, 64);

  RayCaster* caster = project.GetRayCaster();
  ASSERT_NE(caster, nullptr);
  const glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(30.0f, 45.0f, 30.0f));
  caster->SetTransform(box);
  caster->SetMeasurementPending(true);
  project.CastRays();
  for (int frame = 0; frame < 60 && !caster->IsResultsReady(); ++frame) {
    project.Update(1.0f / 60.0f);
    TestSupport::RenderFrame(project, camera, 64);
  }
  ASSERT_TRUE(caster->IsResultsReady()) << "no cast within 60 frames";
  EXPECT_FALSE(project.GetOctree()->GetGetIntenVsDis());
  EXPECT_TRUE(caster->IsCropPending()) << "the pass widened the grid for the median filter";
  caster->DetectSurfaces();
  EXPECT_EQ(caster->GetTransform(), box) << "cropped back to the placed box";
  EXPECT_EQ(caster->GetRayDepths().size(), static_cast<std::size_t>(caster->GetGridSize().x - 24) *
                                                static_cast<std::size_t>(caster->GetGridSize().y - 24));
  if (c.thickness) {
    EXPECT_NEAR(caster->GetAverageThickness(), expected["thickness"].asDouble(), 1.0);
  }
  EXPECT_NEAR(caster->GetPorosity(), expected["porosity"].asDouble(), 0.02);
  // A flat top square to the rays (where the rays find the faces): the
  // caster's -y axis. A tilted one leans the normal towards +x.
  if (c.tilt == 0.0 && c.thickness) {
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(caster->GetAverageNormal()[a], a == 1 ? -1.0 : 0.0, 1e-3);
  } else if (c.tilt > 0.0) {
    EXPECT_GT(caster->GetAverageNormal().x, 0.0f);
  }
  EXPECT_GT(caster->GetBandVoxelCount(), 0.0);

  // New thresholds detect and measure again on the same rays.
  const double band = caster->GetBandVoxelCount();
  caster->SetDistanceThresholds(0.1f, 0.9f);
  caster->DetectSurfaces();
  EXPECT_FALSE(project.GetOctree()->GetGetIntenVsDis()) << "no new cast";
  if (c.thickness) {
    EXPECT_NEAR(caster->GetAverageThickness(), expected["thickness"].asDouble(), 1.0);
  }
  EXPECT_FALSE(caster->AreThresholdsChanged());
  EXPECT_NEAR(caster->GetPorosity(), expected["porosity"].asDouble(), 0.02);
  EXPECT_NE(caster->GetBandVoxelCount(), band) << "the surfaces were found again in the new window";
  m_core.SetProject(nullptr);
  m_core.SetCurrentProject(nullptr);
}

// Every figure of a cast against numpy's model of the cast and of the
// measurement (sheet_model.py): the volume pass's binning of the voxels from
// the TIFF, then raycaster_oracle.py's detection, median filter, crop,
// thickness, classification and derived figures, with the sample weight and
// the total gray level stored in the project by plyvel. The box is moved off
// the voxel grid (by 0.3 voxels across and 1 / 8 along the rays) so that no
// voxel centre lies on a ray's or a step's boundary, where the binning would
// follow rounding rather than the layout.
struct ModelCase {
  const char* name;
  double pores;
  double tilt;
  // Whether new thresholds are measured against the model too.
  bool rethreshold;
};

class RayCasterSheetModelCases : public RayCasterSheetTest, public ::testing::WithParamInterface<ModelCase> {
 protected:
  Json::Value Model(const Json::Value& request) {
    const std::filesystem::path file = m_dir / "model.json";
    TestSupport::WriteFileBytes(file, TestSupport::CompactJson(request));
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/sheet_model.py") +
                                          " measure " + TestSupport::ShellQuote(file.string()),
                                      &output),
              0)
        << output;
    return TestSupport::ParseJson(output);
  }

  // The caster's figures against the model's, `what` naming the window.
  void ExpectModel(RayCaster& caster, const Json::Value& model, const RayCaster::Calibration& calibration,
                   const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(model["side"].asInt() * model["side"].asInt(), static_cast<int>(caster.GetRayDepths().size()));
    EXPECT_NEAR(caster.GetAverageThickness(), model["thickness"].asDouble(), 1e-3);
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(caster.GetAverageNormal()[a], model["normal"][a].asDouble(), 1e-5) << "normal " << a;
    EXPECT_EQ(caster.GetLastBlockLevel(), model["level"].asInt());
    // The band's figures lie in the model's ranges over the voxels within
    // 5e-5 of a bound of the band (their side is float rounding's); where
    // no voxel is that near, a range is one value.
    const auto within = [](double value, const Json::Value& range) {
      return range[0].asDouble() <= value && value <= range[1].asDouble();
    };
    const double band = caster.GetBandVoxelCount();
    const double pores = std::round(static_cast<double>(caster.GetPorosity()) * band);
    EXPECT_TRUE(within(band, model["bandRange"])) << band << " band voxels, the model " << model["bandRange"];
    EXPECT_TRUE(within(pores, model["poreRange"])) << pores << " pores, the model " << model["poreRange"];
    EXPECT_TRUE(within(caster.GetSolidGrayLevelSum(), model["solidSumRange"]))
        << caster.GetSolidGrayLevelSum() << " the solid sum, the model " << model["solidSumRange"];
    EXPECT_FLOAT_EQ(caster.GetPorosity(), static_cast<float>(pores / band));
    EXPECT_EQ(caster.GetSiteGrayLevelSum(), model["site"].asDouble());
    EXPECT_FLOAT_EQ(caster.GetCrossSectionalArea(), model["area"].asFloat());
    // The derived figures follow the band's: as near as its range allows.
    const auto spread = [](const Json::Value& range) {
      return (range[1].asDouble() - range[0].asDouble()) / range[0].asDouble();
    };
    const double relative =
        1e-6 + 2.0 * std::max({spread(model["bandRange"]), spread(model["poreRange"]), spread(model["solidSumRange"])});
    const RayCaster::Figures figures = RayCaster::Derive(caster.CurrentSite(), calibration);
    const Json::Value& expected = model["figures"];
    EXPECT_NEAR(figures.basisWeight, expected["basisWeight"].asDouble(), 1e-6 * expected["basisWeight"].asDouble());
    EXPECT_NEAR(figures.density, expected["density"].asDouble(), relative * expected["density"].asDouble());
    EXPECT_NEAR(figures.capacity, expected["capacity"].asDouble(),
                (1e-4 + relative) * expected["capacity"].asDouble());
  }
};

INSTANTIATE_TEST_SUITE_P(Sheets, RayCasterSheetModelCases,
                         ::testing::Values(ModelCase{"flat_30", 0.3, 0.0, true},
                                           ModelCase{"tilted_30", 0.3, 10.0, false},
                                           ModelCase{"flat_60", 0.6, 0.0, false},
                                           ModelCase{"tilted_60", 0.6, 10.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RayCasterSheetModelCases, EveryFigureOfACastIsNumpysModelOfThePassAndTheMeasurement) {
  const ModelCase& c = GetParam();
  const std::filesystem::path tif = m_dir / "sheet.tif";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/sheet_fixture.py") +
                                        " " + TestSupport::ShellQuote(tif.string()) + " 96 36 24 " +
                                        std::to_string(c.pores) + " 5 18 78 18 78 " + std::to_string(c.tilt),
                                    &output),
            0)
      << output;
  ASSERT_EQ(TestSupport::RunCommand(TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                                        TestSupport::ShellQuote(tif.string()) + " " +
                                        TestSupport::ShellQuote(m_dir.Path().string()) + " --name sheet 2>&1",
                                    &output),
            0)
      << output;
  constexpr double k_weight = 0.25;
  output.clear();  // the commands' outputs are appended
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/sheet_model.py") +
                                        " calibrate " + TestSupport::ShellQuote((m_dir / "sheet").string()) + " " +
                                        std::to_string(k_weight) + " " + TestSupport::ShellQuote(tif.string()),
                                    &output),
            0)
      << output;
  const double total = TestSupport::ParseJson(output)["total"].asDouble();
  m_projects.push_back(std::make_unique<VoxelProject>(&m_core));
  VoxelProject& project = *m_projects.back();
  project.Init();
  ASSERT_TRUE(project.OpenProjectFile((m_dir / "sheet" / "sheet.vxg").string().c_str(), false));
  m_core.SetProject(&project);
  TestSupport::ShowAtRoomOrigin(m_core, project, 0.01f);
  ProjectIO::Project file = project.GetProjectFile();
  const RayCaster::Calibration calibration = RayCaster::ReadCalibration(file);
  ASSERT_FLOAT_EQ(calibration.sampleWeight, static_cast<float>(k_weight)) << "the stored sample weight";
  ASSERT_EQ(calibration.totalGrayLevel, static_cast<double>(static_cast<float>(total))) << "the stored total";
  VF::Camera camera;
  TestSupport::Aim(camera, glm::vec3(0.0f, 0.3f, 2.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  TestSupport::SettledFrame(project, camera, 64);

  RayCaster* caster = project.GetRayCaster();
  ASSERT_NE(caster, nullptr);
  const glm::mat4 box = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.125f, 0.3f)),
                                   glm::vec3(30.0f, 45.0f, 30.0f));
  caster->SetTransform(box);
  caster->SetMeasurementPending(true);
  project.CastRays();
  for (int frame = 0; frame < 60 && !caster->IsResultsReady(); ++frame) {
    project.Update(1.0f / 60.0f);
    TestSupport::RenderFrame(project, camera, 64);
  }
  ASSERT_TRUE(caster->IsResultsReady()) << "no cast within 60 frames";
  ASSERT_TRUE(caster->IsCropPending());

  Json::Value request(Json::objectValue);
  request["tif"] = tif.string();
  const glm::mat4 widened = caster->GetTransform();
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      request["transform"].append(widened[col][row]);
      request["uncropped"].append(box[col][row]);
    }
  request["grid"] = caster->GetGridSize().x;
  request["median"] = static_cast<int>(file.GetMedianFilterSize());
  for (int a = 0; a < 3; ++a) request["voxel"].append(calibration.voxelSize[a]);
  request["unit"] = calibration.unit;
  request["weight"] = k_weight;
  request["total"] = calibration.totalGrayLevel;
  request["ratio"] = calibration.ratio;
  request["useRatio"] = calibration.useRatio;
  request["thresholds"].append(0.0);
  request["thresholds"].append(1.0);
  const Json::Value model = Model(request);
  ASSERT_GT(model["margin"].asDouble(), 1e-3) << "a voxel centre lies on a ray's or a step's boundary";
  ASSERT_EQ(caster->GetStepCount(), model["steps"].asInt());

  caster->DetectSurfaces();
  ExpectModel(*caster, model, calibration, "the whole ray");
  if (!c.rethreshold) return;
  caster->SetDistanceThresholds(0.2f, 0.8f);
  caster->DetectSurfaces();
  EXPECT_FALSE(project.GetOctree()->GetGetIntenVsDis()) << "no new cast";
  // The first measurement kept the rays of the placed box: these are
  // measured again, the median filter leaving their outer rays as found.
  request["again"] = true;
  request["thresholds"][0] = 0.2f;
  request["thresholds"][1] = 0.8f;
  ExpectModel(*caster, Model(request), calibration, "the window 0.2 to 0.8");
}

// A follower of a room is handed the leader's box through the world state:
// within that one update the cast is made and completes (the volume pass
// drawn for the head set's first eye), its surfaces are found and, the
// leader having saved, the site is saved with the values a local cast at
// that box gives. "maxLevel" reads 1 while the cast runs and its own value
// after, the change callback runs for both, and the configuration file never
// holds the 1.
TEST_F(RayCasterSheetTest, AFollowerCastsTheSharedBoxWithinOneUpdateAndSavesWhatALocalCastMeasures) {
  m_core.AddObjectScene();
  VoxelProject* project = OpenSheet(0.3, 0.0);
  ASSERT_FALSE(HasFailure());
  VF::Camera& camera = *m_core.GetCamera();
  TestSupport::Aim(camera, glm::vec3(0.0f, 0.3f, 2.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  TestSupport::SettledFrame(*project, camera, 64);
  RayCaster* caster = project->GetRayCaster();
  const glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(30.0f, 45.0f, 30.0f));

  // The local cast, saved at once (the preview skipped) in the frame its
  // surfaces are found.
  caster->SetTransform(box);
  caster->SetMeasurementPending(true);
  project->CastRays();
  for (int frame = 0; frame < 60 && caster->GetSavedSites().empty(); ++frame) {
    project->Update(1.0f / 60.0f);
    TestSupport::RenderFrame(*project, camera, 64);
  }
  ASSERT_EQ(caster->GetSavedSites().size(), 1u) << "no local cast within 60 frames";
  const RayCaster::SavedSite local = caster->GetSavedSites().at(0);
  ASSERT_GT(local.bandVoxelCount, 0.0);
  // Deleted again: a follower does not cast the box of its last saved site.
  caster->DeleteSavedSites();

  // The leader's box and saved flag arrive while following.
  TestSupport::SettingsScope settings;
  settings.SetInt("maxLevel", 4);
  const std::filesystem::path config =
      VF::FileSystem::GetAbsolutePath(VF::Path("config.xml"), VF::Location::LocalAppData);
  std::vector<int> seen;
  std::vector<bool> lowered;
  ConfigManager::SetVariableChangedCallback([&]() {
    seen.push_back(ConfigManager::GetIntVariable("maxLevel"));
    lowered.push_back(TestSupport::ReadFileBytes(config).find("<int name=\"maxLevel\" value=\"1\"") !=
                      std::string::npos);
  });
  TestSupport::GlDepthTarget target(64);
  ASSERT_TRUE(target.Complete());
  m_core.GetVRSelector()->SetVR(std::make_shared<TargetDevice>(target.DepthTexture()));
  m_core.GetMultiplayerClient()->SetState(2);
  StateSync::WorldState& world = *m_core.GetWorldState();
  const glm::mat4 shared = box;
  world.SetRayCasterTransform(shared);
  world.SetIsRayCasterSaved(true);
  target.BindCleared();
  project->Update(1.0f / 60.0f);
  target.ReadAndUnbind();
  ConfigManager::SetVariableChangedCallback({});
  m_core.GetMultiplayerClient()->SetState(0);
  m_core.GetVRSelector()->SetVR(nullptr);

  EXPECT_FALSE(project->GetOctree()->GetGetIntenVsDis()) << "the cast completed";
  EXPECT_EQ(seen, (std::vector<int>{1, 4}));
  EXPECT_EQ(lowered, (std::vector<bool>{false, false})) << "config.xml held the lowered maxLevel";
  EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 4);
  ASSERT_EQ(caster->GetSavedSites().size(), 1u) << "the follower saved the leader's site in that update";
  const RayCaster::SavedSite followed = caster->GetSavedSites().at(0);
  EXPECT_EQ(followed.transform, shared);
  EXPECT_FLOAT_EQ(followed.averageThickness, local.averageThickness);
  EXPECT_FLOAT_EQ(followed.porosity, local.porosity);
  EXPECT_DOUBLE_EQ(followed.bandVoxelCount, local.bandVoxelCount);
  EXPECT_DOUBLE_EQ(followed.siteGrayLevelSum, local.siteGrayLevelSum);
  EXPECT_DOUBLE_EQ(followed.solidGrayLevelSum, local.solidGrayLevelSum);
  EXPECT_FLOAT_EQ(followed.crossSectionalArea, local.crossSectionalArea);
  ASSERT_EQ(caster->GetLabels().size(), 2u);
  EXPECT_EQ(caster->GetLabels()[1].labelObject, nullptr) << "a follower's label has no point";
  EXPECT_NE(caster->GetLabels()[0].labelObject, nullptr) << "the local one has";
  m_core.SetProject(nullptr);
  m_core.SetCurrentProject(nullptr);
}

}  // namespace
