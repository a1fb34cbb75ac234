// The ray caster tool's panel, built from the shipped
// "RayCasterToolMenu.xml" on a full Core over a converted project (voxel
// size (0.5, 0.5, 0.5) um), a panel for each hand: what the built panel
// shows of the caster (its 256 bins, the thresholds, the thickness and
// volume texts against scripts/raycaster_model.py's Python formatting, the
// lock options, the check boxes, the box face), the panel's events as one
// table (what each changes and which hand's panel it dirties), the
// refusals of arguments that are no number or out of range, the refresh
// of the dirtied hand only, the deletion prompt, the export read back by
// Python's csv module, and the panel without a project.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "raycaster/raycaster.h"
#include "support/raycasterprobe.h"
#include "support/scriptoracle.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguislider.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using namespace ToolPanel;
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr int k_promptView = 7;

struct Hand : PanelHand<void, RayCasterToolLogic, RayCasterToolMenuHandler> {
  static constexpr const char* k_tool = "RayCasterTool";
  void Slide(const std::string& action, float value, float value2 = 0.0f) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.value = value;
    event.value2 = value2;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }
};

class RayCasterMenuTest : public ToolPanelFixture<Hand> {
 protected:
  RayCaster* Open() {
    m_core->CloseProjects();
    m_project = nullptr;
    VoxelProject* project = OpenFolder(ConvertedVolume::WriteVolume(
        m_dir / ("project" + std::to_string(m_written++)), glm::vec3(0.5f), ConvertedVolume::Ramp(), nullptr, "um"));
    return project != nullptr ? project->GetRayCaster() : nullptr;
  }
  // A turned box of extents (x, y, z): the caster's cube scaled, then turned.
  static glm::mat4 Box(const glm::vec3& extents) {
    return glm::rotate(glm::mat4(1.0f), 0.3f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.1f))) *
           glm::scale(glm::mat4(1.0f), extents / 2.0f);
  }
  Json::Value TextCase(const std::string& name, RayCaster& caster) {
    Json::Value c(Json::objectValue);
    c["name"] = name;
    const auto t = caster.GetDistanceThresholds();
    c["thresholds"].append(PlacedNumber(t.first));
    c["thresholds"].append(PlacedNumber(t.second));
    const glm::vec3 e = caster.GetBoxExtents();
    for (int i = 0; i < 3; ++i) c["extents"].append(PlacedNumber(e[i]));
    c["unit"] = "um";
    return c;
  }
  static Json::Value PlacedNumber(float v) { return std::isfinite(v) ? Json::Value(v) : Json::Value("nan"); }
};

// The built panel shows the caster: its bins, its thresholds on the slider
// and the histogram, Python's texts of the thickness and volume, the four
// lock options with the logic's mode, the check boxes and the box face.
TEST_F(RayCasterMenuTest, TheBuiltPanelShowsTheCaster) {
  RayCaster* caster = Open();
  ASSERT_NE(caster, nullptr);
  caster->SetTransform(Box(glm::vec3(3.0f, 12.0f, 5.0f)));
  caster->SetDistanceThresholds(0.25f, 0.75f);
  caster->SetShowRays(false);
  caster->SetSkipPreview(true);
  m_settings.SetBool("rayCastOnLaunch", true);
  Hand& h = MakeHand(true);
  h.logic->SetLockMode(3);
  h.panel = h.menu->BuildMenu();
  ASSERT_NE(h.panel, nullptr);

  auto* histogram = dynamic_cast<VF::GUI::Histogram*>(h.Find("IntensityVsDisHistogram"));
  ASSERT_NE(histogram, nullptr);
  EXPECT_EQ(histogram->GetBins().size(), 256u);
  EXPECT_EQ(histogram->GetBins(), caster->GetHistogram());
  EXPECT_EQ(histogram->GetXThresholds(), glm::vec2(0.25f, 0.75f));
  auto* slider = dynamic_cast<VF::GUI::DoubleSlider*>(h.Find("RayThresholdsSlider"));
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->GetLowerValue(), 0.25f);
  EXPECT_FLOAT_EQ(slider->GetUpperValue(), 0.75f);

  Json::Value request(Json::objectValue);
  request["cases"].append(TextCase("built", *caster));
  const Json::Value want = TestSupport::RunScriptOracle("raycaster_model.py", "texts", request)["cases"][0];
  EXPECT_EQ(Text(h.Find("ThicknessText")), want["thickness"].asString());
  EXPECT_EQ(Text(h.Find("VolumeText")), want["volume"].asString());
  EXPECT_EQ(Text(h.Find("ThicknessText")), "Thickness: 6.00 um");

  VF::GUI::RadioButton* lock = Radio(h.Find("ray_lock_radio_button"));
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->GetOptionCount(), 4);
  EXPECT_EQ(lock->GetSelectedIndex(), 3);
  const char* names[4] = {"Unlocked", "Axial", "Sagittal", "Coronal"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(OptionLabel(lock, i), names[i]);
  VF::GUI::RadioButton* map = Radio(h.Find("ray_map_radio_button"));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetSelectedIndex(), caster->GetRayColorMapMode());
  EXPECT_FALSE(Checked(h.Find("show_ray_checkbox")));
  EXPECT_TRUE(Checked(h.Find("skip_preview_checkbox")));
  EXPECT_TRUE(Checked(h.Find("auto_ray_cast_checkbox")));
  // 4 side^2 u^2 with u = 64 x 0.5 um, in the project's unit.
  const double u = 32.0;
  char want2[64];
  std::snprintf(want2, sizeof want2, "%.2f um2", 4.0 * h.logic->GetBoxWidth() * h.logic->GetBoxWidth() * u * u);
  EXPECT_EQ(Text(h.Find("boxScaleValue")), want2);
  auto* side = dynamic_cast<VF::GUI::Slider*>(h.Find("boxScaleSlider"));
  ASSERT_NE(side, nullptr);
  EXPECT_FLOAT_EQ(side->GetValue(), h.logic->GetBoxWidth());
}

// A result of numbers that are no numbers reads "nan" in both texts.
TEST_F(RayCasterMenuTest, AResultThatIsNoNumberReadsNan) {
  RayCaster* caster = Open();
  ASSERT_NE(caster, nullptr);
  // A result whose box is no number (the probe sets what a peer's state
  // or a damaged cast could leave).
  RayCasterProbe::SetResults(*caster, RayCaster::SavedSite{k_nan, k_nan, k_nan}, glm::mat4(k_nan), false);
  Hand& h = MakeHand(true);
  Json::Value request(Json::objectValue);
  request["cases"].append(TextCase("no numbers", *caster));
  const Json::Value want = TestSupport::RunScriptOracle("raycaster_model.py", "texts", request)["cases"][0];
  EXPECT_EQ(Text(h.Find("ThicknessText")), want["thickness"].asString());
  EXPECT_EQ(Text(h.Find("VolumeText")), want["volume"].asString());
  EXPECT_EQ(Text(h.Find("ThicknessText")), "Thickness: nan um");
  // A box of zero extent divides nothing: the texts read zeros.
  caster->SetTransform(glm::mat4(0.0f));
  h.Slide("ray_distance_thresholds", 0.1f, 0.9f);
  EXPECT_EQ(Text(h.Find("ThicknessText")), "Thickness: 0.00 um");
  EXPECT_EQ(Text(h.Find("VolumeText")), "Volume: 0.00 cubic um");
}

// The panel's events as one table: what each changes, and that it asks the
// other hand's panel (only) to show the caster again.
TEST_F(RayCasterMenuTest, EachEventChangesItsStateAndDirtiesTheOtherHand) {
  RayCaster* caster = Open();
  ASSERT_NE(caster, nullptr);
  caster->SetTransform(Box(glm::vec3(3.0f, 12.0f, 5.0f)));
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  struct Row {
    const char* name;
    std::function<void(Hand&)> send;
    std::function<bool()> changed;
    bool dirties;
  };
  const float voxel = 1.0f / 64.0f;
  const std::vector<Row> rows = {
      {"lock 2", [](Hand& h) { h.Send("select_ray_lock_mode", "2"); },
       [&] { return right.logic->GetLockMode() == 2 || left.logic->GetLockMode() == 2; }, false},
      {"thresholds", [](Hand& h) { h.Slide("ray_distance_thresholds", 0.2f, 0.7f); },
       [&] { return caster->GetDistanceThresholds() == std::pair<float, float>(0.2f, 0.7f); }, true},
      {"thresholds reversed", [](Hand& h) { h.Slide("ray_distance_thresholds", 0.8f, 0.3f); },
       [&] { return caster->GetDistanceThresholds() == std::pair<float, float>(0.3f, 0.8f); }, true},
      {"thresholds outside", [](Hand& h) { h.Slide("ray_distance_thresholds", -0.5f, 1.5f); },
       [&] { return caster->GetDistanceThresholds() == std::pair<float, float>(0.0f, 1.0f); }, true},
      {"thresholds NaN", [](Hand& h) { h.Slide("ray_distance_thresholds", k_nan, 0.4f); },
       [&] { return caster->GetDistanceThresholds() == std::pair<float, float>(0.0f, 0.4f); }, true},
      {"upper NaN", [](Hand& h) { h.Slide("ray_distance_thresholds", 0.6f, k_nan); },
       [&] { return caster->GetDistanceThresholds() == std::pair<float, float>(0.6f, 1.0f); }, true},
      {"map mode", [](Hand& h) { h.Send("select_ray_map_mode", "2"); },
       [&] { return caster->GetRayColorMapMode() == 2; }, true},
      {"show rays off", [](Hand& h) { h.Tick("show_rays", false); }, [&] { return !caster->GetShowRays(); }, true},
      {"skip preview off", [](Hand& h) { h.Tick("skip_preview", false); },
       [&] { return !caster->GetSkipPreview(); }, true},
      {"cast on launching", [](Hand& h) { h.Tick("cast_ray_on_launching", true); },
       [&] { return ConfigManager::GetBoolVariable("rayCastOnLaunch"); }, false},
      {"box scale", [voxel](Hand& h) { h.Slide("boxScale", 2.6f * voxel); },
       [&, voxel] {
         return std::fabs(right.logic->GetBoxWidth() - 3.0f * voxel) < 1e-6f ||
                std::fabs(left.logic->GetBoxWidth() - 3.0f * voxel) < 1e-6f;
       },
       false},
      {"export", [](Hand& h) { h.Send("export"); }, [&] { return caster->IsExportRequested(); }, false},
  };
  for (const bool fromRight : {true, false}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (fromRight ? " from the right" : " from the left"));
      caster->SetMenuDirtyFlags({0, 0});
      caster->SetShowRays(true);
      caster->SetSkipPreview(true);
      caster->SetRayColorMapMode(0);
      caster->SetDistanceThresholds(0.5f, 0.5f);
      caster->SetExportRequested(false);
      m_settings.SetBool("rayCastOnLaunch", false);
      right.logic->SetLockMode(0);
      left.logic->SetLockMode(0);
      right.logic->m_boxWidth = left.logic->m_boxWidth = 0.015f;
      Hand& from = fromRight ? right : left;
      row.send(from);
      EXPECT_TRUE(row.changed());
      const std::array<std::uint8_t, 2> none{0, 0};
      const std::array<std::uint8_t, 2> other{static_cast<std::uint8_t>(fromRight ? 0 : 1),
                                              static_cast<std::uint8_t>(fromRight ? 1 : 0)};
      EXPECT_EQ(caster->GetMenuDirtyFlags(), row.dirties ? other : none);
    }
  }
  // The thresholds' texts follow at once on the changing hand.
  right.Slide("ray_distance_thresholds", 0.25f, 0.75f);
  EXPECT_EQ(Text(right.Find("ThicknessText")), "Thickness: 6.00 um");
  // The box face reads from the slider's own value.
  right.Slide("boxScale", 0.05f);
  EXPECT_EQ(Text(right.Find("boxScaleValue")), "10.24 um2");
  // config.xml holds the launching option, as xml.etree reads it.
  right.Tick("cast_ray_on_launching", true);
  Json::Value request(Json::objectValue);
  request["file"] = ConfigFile().string();
  request["names"].append("rayCastOnLaunch");
  const Json::Value stored = TestSupport::RunScriptOracle("countingmenu_model.py", "config", request);
  EXPECT_EQ(stored["rayCastOnLaunch"]["tag"].asString(), "bool") << stored;
  EXPECT_EQ(stored["rayCastOnLaunch"]["value"].asString(), "True") << stored;
}

// Arguments that are no number, modes outside those the caster and the
// logic know, and box sides that are no positive size change nothing.
TEST_F(RayCasterMenuTest, ArgumentsThatAreNoNumbersOrOutOfRangeChangeNothing) {
  RayCaster* caster = Open();
  ASSERT_NE(caster, nullptr);
  Hand& h = MakeHand(true);
  h.logic->SetLockMode(1);
  caster->SetRayColorMapMode(1);
  caster->SetMenuDirtyFlags({0, 0});
  for (const char* bad : {"", "x", "2x", " 2", "1.5", "99999999999", "4", "-1", "0x1"}) {
    SCOPED_TRACE(std::string("\"") + bad + "\"");
    h.Send("select_ray_lock_mode", bad);
    EXPECT_EQ(h.logic->GetLockMode(), 1);
    h.Send("select_ray_map_mode", bad);
    EXPECT_EQ(caster->GetRayColorMapMode(), 1);
    EXPECT_EQ(caster->GetMenuDirtyFlags(), (std::array<std::uint8_t, 2>{0, 0}));
  }
  const float width = h.logic->GetBoxWidth();
  const std::string face = Text(h.Find("boxScaleValue"));
  for (const float bad : {0.0f, -0.01f, k_nan, std::numeric_limits<float>::infinity()}) {
    h.Slide("boxScale", bad);
    EXPECT_EQ(h.logic->GetBoxWidth(), width) << bad;
    EXPECT_EQ(Text(h.Find("boxScaleValue")), face) << bad;
  }
  h.Send("no_such_event", "1");
}

// A dirtied hand's panel shows the caster again at its update and clears
// only its own flag.
TEST_F(RayCasterMenuTest, AnUpdateRefreshesTheDirtiedHandOnly) {
  RayCaster* caster = Open();
  ASSERT_NE(caster, nullptr);
  caster->SetTransform(Box(glm::vec3(3.0f, 12.0f, 5.0f)));
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  caster->SetShowRays(true);
  right.Tick("show_rays", false);
  EXPECT_TRUE(Checked(left.Find("show_ray_checkbox")));
  right.menu->Update(0.01f);
  EXPECT_TRUE(Checked(left.Find("show_ray_checkbox")));
  EXPECT_EQ(caster->GetMenuDirtyFlags(), (std::array<std::uint8_t, 2>{0, 1}));
  left.menu->Update(0.01f);
  EXPECT_FALSE(Checked(left.Find("show_ray_checkbox")));
  EXPECT_EQ(caster->GetMenuDirtyFlags(), (std::array<std::uint8_t, 2>{0, 0}));
  caster->SetDistanceThresholds(0.0f, 0.5f);
  caster->SetMenuDirtyFlags({1, 0});
  right.menu->Update(0.01f);
  EXPECT_EQ(Text(right.Find("ThicknessText")), "Thickness: 6.00 um");
}

// "deleteSavedSites" asks; "Cancel" keeps the sites, "Delete" empties them
// and their labels.
TEST_F(RayCasterMenuTest, DeletingTheSavedSitesAsksFirst) {
  RayCaster* caster = Open();
  ASSERT_NE(caster, nullptr);
  Hand& h = MakeHand(true);
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  for (int i = 0; i < 2; ++i) {
    caster->SetMeasurementPending(true);
    RayCasterProbe::SetResults(*caster, RayCaster::SavedSite{}, Box(glm::vec3(1.0f)), false);
    caster->SaveSite();
    caster->UpdateMeasurementLabels(Box(glm::vec3(1.0f)));
  }
  ASSERT_EQ(caster->GetSavedSites().size(), 2u);
  for (const char* answer : {"Cancel", "Delete"}) {
    SCOPED_TRACE(answer);
    display->SetViewVisible(k_promptView, false);
    h.Send("deleteSavedSites");
    ASSERT_TRUE(display->IsViewVisible(k_promptView));
    Element* prompt = m_machine->GetPromptRoot();
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptTitle")), "Delete saved sites?");
    EXPECT_EQ(Text(VF::GUI::FindChild(prompt, "promptLabel")), "This will permanently delete the saved sites.");
    Answer(answer);
    const bool deleted = std::string(answer) == "Delete";
    EXPECT_EQ(caster->GetSavedSites().size(), deleted ? 0u : 2u);
    EXPECT_EQ(caster->GetLabels().size(), deleted ? 0u : 2u);
  }
  EXPECT_EQ(caster->GetNextSiteId(), 0);
}

// "export" asks the caster, whose next update writes the saved sites into
// "RayCaster" of the Documents location: Python's csv module reads a
// header and one row per site.
TEST_F(RayCasterMenuTest, TheExportWritesOneRowPerSite) {
  RayCaster* caster = Open();
  ASSERT_NE(caster, nullptr);
  Hand& h = MakeHand(true);
  for (int i = 0; i < 3; ++i) {
    caster->SetMeasurementPending(true);
    RayCaster::SavedSite site;
    site.averageThickness = 5.0f + static_cast<float>(i);
    RayCasterProbe::SetResults(*caster, site, Box(glm::vec3(1.0f)), false);
    caster->SaveSite();
  }
  const std::filesystem::path folder(VF::FileSystem::GetAbsolutePath(VF::Path("RayCaster"), VF::Location::Documents));
  std::filesystem::remove_all(folder);
  h.Send("export");
  ASSERT_TRUE(caster->IsExportRequested());
  caster->Update(0.01f);
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(folder))
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".csv") files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u) << folder;
  Json::Value request(Json::objectValue);
  request["file"] = files[0].string();
  const Json::Value rows = TestSupport::RunScriptOracle("raycaster_model.py", "rows", request)["rows"];
  ASSERT_EQ(rows.size(), 4u) << rows;
  for (Json::ArrayIndex r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r].size(), rows[0].size()) << rows;
  std::filesystem::remove_all(folder);
}

// Without a project the panel builds, shows no caster texts and ignores
// the caster's events; the launching option still works.
TEST_F(RayCasterMenuTest, WithoutAProjectThePanelIgnoresTheCasterEvents) {
  m_core->CloseProjects();
  Hand& h = MakeHand(true);
  EXPECT_EQ(Text(h.Find("ThicknessText")), "Thickness:");
  h.Send("select_ray_lock_mode", "2");
  EXPECT_EQ(h.logic->GetLockMode(), 0);
  h.Slide("ray_distance_thresholds", 0.1f, 0.2f);
  h.Send("export");
  h.Send("deleteSavedSites");
  h.Slide("boxScale", 0.05f);
  h.menu->Update(0.01f);
  h.Tick("cast_ray_on_launching", true);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("rayCastOnLaunch"));
}

}  // namespace
