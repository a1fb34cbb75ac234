// The mask statistics plot and the annotated-mask plot of an opened voxel
// project: point colours and picks against a Python model of the palette
// rule and of std::stoi, the statistics rows against numpy, the measuring
// queue by data source, and the data plot's axis choice read back from the
// project database with plyvel. Also the project's measurement requests to
// its driver and renderer (histograms, colocalisation, window, threshold,
// rays, dilation) by the menu on top, the tablet's page and the channels.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "foundation/multivariatedata/multivariateintcolumn.h"
#include "interactiveobject/interactiveobject.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "misc/coretrace.h"
#include "projectfileio/projectio.h"
#include "openedprojectgltest.h"
#include "core/corevoxelhost.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "support/gldepthtarget.h"
#include "support/glprojectframe.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "voxelprojecttestaccess.h"
#include "vrwidgets/tablet.h"

// The driver's read-back state that the counting and histogram passes
// leave: masked volumes per id, the mean intensities and the request flags.
class OctreeDriverForcedTestAccess {
 public:
  explicit OctreeDriverForcedTestAccess(OctreeDriver& driver) : m_driver(driver) {}
  void SetMaskedVolumes(const std::map<int, float>& volumes) {
    m_driver.m_maskedVolumes.assign(65536, 0.0f);
    for (const auto& entry : volumes) m_driver.m_maskedVolumes[static_cast<std::size_t>(entry.first)] = entry.second;
  }
  void SetAverages(const glm::vec4& averages) { m_driver.m_averageIntensities = averages; }
  void SetHistogram(std::vector<float> histogram) { m_driver.m_histogram = std::move(histogram); }
  void SetBrickVoxelVolumes(std::vector<float> volumes) { m_driver.m_brickVoxelVolume = std::move(volumes); }
  bool CountRequested() const { return m_driver.m_countVolume; }
  void ClearRequests() {
    m_driver.m_histogramMode = 0;
    m_driver.m_getIntenVsDis = false;
    m_driver.m_autoWindowSaturation = glm::vec2(0.01f, 0.02f);
    m_driver.m_createHistogram = false;
    m_driver.m_countVolume = false;
    m_driver.m_calculateColoc = false;
    m_driver.m_isHistogramReady = false;
  }

 private:
  OctreeDriver& m_driver;
};

namespace {

using TestSupport::ParseJson;

using TestSupport::CompactJson;

using TestSupport::ShellQuote;
using Call = VoxelProject::Call;

std::string Script() {
  return std::string(VOXMIRA_PYTHON) + " " + ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/mask_plot_model.py");
}

// The model's verdict on each text.
Json::Value ModelOfTexts(const std::vector<std::string>& texts, const std::filesystem::path& scratch) {
  Json::Value list(Json::arrayValue);
  for (const std::string& text : texts) list.append(text);
  const std::filesystem::path input = scratch / "texts.json";
  TestSupport::WriteFileBytes(input, CompactJson(list));
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(Script() + " texts < " + ShellQuote(input.string()) + " 2>&1", &output), 0) << output;
  return ParseJson(output);
}

// Texts std::stoi reads, refuses, and reads past 16 bits.
const std::vector<std::string> k_texts = {"0",   "1",  "16",    "17", "33",          "65535", " 7",   "-3",
                                          "+5",  "12abc", "abc", "",   "99999999999", "\t 42x", "65536", " ",
                                          "0x10", "-0",  "+",     "3.9"};

// A statistics value as the table holds it: every measure is a float column.
float StatValue(const MultivariateTable& table, std::size_t column, const std::string& key) {
  const MultivariateColumn& stored = *table.GetColumns().at(column);
  EXPECT_EQ(stored.GetType(), MultivariateColumn::Float);
  return static_cast<const MultivariateFloatColumn&>(stored).GetValues().at(key);
}

// A table of one row per key: float columns x, y, z and `colour`, all 1,
// so that a rebuild colours every point (255, 0, 0, 255) unless the colour
// callback takes over.
MultivariateTable KeyedTable(const std::vector<std::string>& keys, const std::string& colour) {
  std::vector<std::shared_ptr<MultivariateColumn>> columns;
  for (const std::string& name : {std::string("x"), std::string("y"), std::string("z"), colour}) {
    auto column = std::make_shared<MultivariateFloatColumn>();
    column->SetName(name);
    for (const std::string& key : keys) column->AddValue(key, "1");
    columns.push_back(std::move(column));
  }
  return MultivariateTable("keyed", columns);
}

const MVD::VisualizationPoint& PointWithKey(const MVD::Visualization& plot, const std::string& key) {
  for (const MVD::VisualizationPoint& point : plot.GetPoints())
    if (point.m_key == key) return point;
  ADD_FAILURE() << "no point \"" << key << "\"";
  static const MVD::VisualizationPoint none;
  return none;
}

// What the object mover does when a controller points at a point's sphere
// and, with `release`, presses and lets go over it; then lets go elsewhere,
// which drops the selection again.
void PickPoint(const MVD::Visualization& plot, const std::string& key, bool release) {
  const std::shared_ptr<InteractiveObject> sphere = PointWithKey(plot, key).m_object;
  ASSERT_NE(sphere, nullptr);
  sphere->GetHoverEnterCallback()(true);
  if (!release) {
    sphere->GetHoverExitCallback()(true);
    return;
  }
  sphere->GetReleaseCallback()();
  sphere->GetThirdCallback()();
  sphere->GetHoverExitCallback()(true);
}

glm::ivec4 ColorOf(const Json::Value& color) {
  return glm::ivec4(color[0].asInt(), color[1].asInt(), color[2].asInt(), color[3].asInt());
}

class MaskStatsTest : public OpenedProjectGlTest {
 protected:
  static MVD::Visualization& PlotOf(VoxelProject* project, MVD::DataSource source) {
    return *project->GetMultivariateDataMap().at(source);
  }
  void SetSource(int source) { m_core.GetWorldState()->SetMVDSource(source); }
  // What the project's database holds under "<experiment>::mvdAxisIndex",
  // read by plyvel with the database closed meanwhile: four int32 or
  // "absent".
  std::string StoredAxes(VoxelProject& project) {
    ProjectIO::DBAccessor database = project.GetProjectFile().GetDBAccessor();
    const std::string folder = std::filesystem::path(database.GetPath()).string();
    const std::string experiment = database.GetExperimentName();
    database.Close();
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(Script() + " axis " + ShellQuote(folder) + " " +
                                          ShellQuote(experiment + "::mvdAxisIndex") + " 2>&1",
                                      &output),
              0)
        << output;
    EXPECT_TRUE(database.Open(false, false));
    return output;
  }

};

std::size_t CountOf(const std::vector<Call>& calls, Call call) {
  std::size_t n = 0;
  for (const Call c : calls) n += c == call ? 1 : 0;
  return n;
}

TEST_F(MaskStatsTest, MaskIdPointsTakeThePaletteColourAndBadTextsAreLogged) {
  VoxelProject* project = Open();
  const Json::Value model = ModelOfTexts(k_texts, m_dir.Path());
  ASSERT_EQ(model.size(), k_texts.size());
  MVD::Visualization& plot = PlotOf(project, MVD::MaskStatistics);

  // The rows are keyed by the texts, as the statistics rows are by mask id.
  plot.SetTable(KeyedTable(k_texts, "Mask ID"));
  TestSupport::LogCapture log;
  plot.Rebuild();
  EXPECT_FALSE(plot.HasDefaultColors());
  ASSERT_EQ(plot.GetPoints().size(), k_texts.size());
  std::size_t refused = 0;
  for (std::size_t i = 0; i < k_texts.size(); ++i) {
    SCOPED_TRACE("text \"" + k_texts[i] + "\"");
    const glm::ivec4 colour = PointWithKey(plot, k_texts[i]).m_color;
    if (model[static_cast<int>(i)]["color"].isNull()) {
      ++refused;
      EXPECT_EQ(colour, glm::ivec4(255, 0, 0, 255)) << "the colour map's colour stays";
      EXPECT_TRUE(log.Has("Invalid mask scatterplot point \"" + k_texts[i] + "\""));
    } else {
      EXPECT_EQ(colour, ColorOf(model[static_cast<int>(i)]["color"]));
    }
  }
  EXPECT_EQ(log.Count("Invalid mask scatterplot point"), refused);
  EXPECT_EQ(log.Count("File:"), refused);
  EXPECT_GE(refused, 5u);

  // Another plotted column keeps the plot's own colours.
  for (const char* column : {"Volume", "mask id", "Mask ID ", ""}) {
    plot.SetTable(KeyedTable({"1", "abc"}, column));
    log.Clear();
    plot.Rebuild();
    EXPECT_TRUE(plot.HasDefaultColors()) << column;
    EXPECT_EQ(PointWithKey(plot, "1").m_color, glm::ivec4(255, 0, 0, 255));
    EXPECT_FALSE(log.Has("Invalid mask scatterplot point"));
  }
}

TEST_F(MaskStatsTest, RebuildingThePlotOnTheMaskIdColumnColoursItsPoints) {
  VoxelProject* project = Open(2);
  MVD::Visualization& plot = PlotOf(project, MVD::MaskStatistics);
  for (const std::uint16_t id : {1, 17, 40}) project->UpdateMaskMVD(id, std::vector<glm::vec4>(256, glm::vec4(0.0f)));
  // Axes as the row left them: x, y, z, colour on the first four columns.
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, 2, 3));
  plot.Rebuild();
  EXPECT_TRUE(plot.HasDefaultColors());
  for (const int column : {1, 2, 3, 0}) plot.SetAxisColumn(column, (column + 3) % 4);
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(1, 2, 3, 0));
  plot.Rebuild();
  EXPECT_FALSE(plot.HasDefaultColors());
  const Json::Value model = ModelOfTexts({"1", "17", "40"}, m_dir.Path());
  // Points come in row-key order: "1", "17", "40".
  ASSERT_EQ(plot.GetPoints().size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plot.GetPoints()[static_cast<std::size_t>(i)].m_color, ColorOf(model[i]["color"]));
}

// What a user sees of a masked project's statistics plot: each mask's point
// drawn in that mask's palette colour (mask_plot_model.py) where a numpy
// camera (the scatter plot's model) projects it.
TEST_F(MaskStatsTest, ThePictureOfTheStatisticsPlotShowsEachMaskInItsColour) {
  VoxelProject* project = Open(2);
  MVD::Visualization& plot = PlotOf(project, MVD::MaskStatistics);
  const std::vector<std::string> ids = {"1", "2", "3"};
  const char* const places[3][3] = {{"0.1", "0.2", "0.3"}, {"0.9", "0.3", "0.7"}, {"0.4", "0.8", "0.2"}};
  std::vector<std::shared_ptr<MultivariateColumn>> columns;
  for (int axis = 0; axis < 4; ++axis) {
    auto column = std::make_shared<MultivariateFloatColumn>();
    column->SetName(axis < 3 ? std::string(1, static_cast<char>('x' + axis)) : std::string("Mask ID"));
    for (std::size_t row = 0; row < ids.size(); ++row) column->AddValue(ids[row], axis < 3 ? places[row][axis] : "1");
    columns.push_back(std::move(column));
  }
  plot.SetTable(MultivariateTable("masks", columns));
  plot.Rebuild();
  ASSERT_FALSE(plot.HasDefaultColors());
  ASSERT_EQ(plot.GetPoints().size(), 3u);
  plot.SetVisible(true);
  GeometryRenderer* renderer = m_core.GetGeometryRenderer();
  // One frame places the box where the session has it; the camera then
  // looks at the box as the scatter plot's own picture test looks at a
  // unit box.
  renderer->Clear(false);
  plot.Update();
  const glm::mat4 box = plot.GetTransformObject()->GetTransform();
  const auto world = [&box](const glm::vec3& p) { return glm::vec3(box * glm::vec4(p, 1.0f)); };

  constexpr int k_size = 256;
  const glm::vec3 eye = world(glm::vec3(0.5f, -1.6f, 1.3f)), target = world(glm::vec3(0.5f));
  const glm::vec3 up = glm::normalize(glm::vec3(box * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f)));
  VF::Camera camera;
  TestSupport::Aim(camera, eye, target, up);
  renderer->Clear(false);
  plot.Update();
  TestSupport::GlDepthTarget frame(k_size);
  ASSERT_TRUE(frame.Complete());
  frame.BindCleared();
  renderer->Draw(&camera);
  const std::vector<std::uint8_t> pixels = frame.ReadAndUnbind();

  Json::Value view;
  for (const char* key : {"eye", "target", "up"}) view[key] = Json::Value(Json::arrayValue);
  for (int i = 0; i < 3; ++i) {
    view["eye"].append(eye[i]);
    view["target"].append(target[i]);
    view["up"].append(up[i]);
  }
  view["fov"] = 60.0;
  view["size"] = k_size;
  view["points"] = Json::Value(Json::arrayValue);
  for (const std::string& id : ids) {
    Json::Value place(Json::arrayValue);
    const glm::vec3 at = world(PointWithKey(plot, id).m_position);
    for (int i = 0; i < 3; ++i) place.append(at[i]);
    view["points"].append(place);
  }
  Json::Value cases(Json::arrayValue);
  cases.append(view);
  TestSupport::WriteFileBytes(m_dir.Path() / "view.json", CompactJson(cases));
  std::string said;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                   "/../../foundation/multivariatedata/scripts/scatter_model.py") +
                                        " project " + ShellQuote((m_dir.Path() / "view.json").string()),
                                    &said),
            0)
      << said;
  const Json::Value projected = ParseJson(said)[0];
  const Json::Value model = ModelOfTexts(ids, m_dir.Path());
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("mask " + ids[static_cast<std::size_t>(p)]);
    const int x = static_cast<int>(projected[p][0].asDouble());
    const int y = static_cast<int>(projected[p][1].asDouble());
    ASSERT_TRUE(x > 0 && x < k_size && y > 0 && y < k_size) << x << " " << y;
    const std::size_t i = 4u * (static_cast<std::size_t>(y) * k_size + static_cast<std::size_t>(x));
    const glm::vec3 seen(pixels[i], pixels[i + 1], pixels[i + 2]);
    const glm::vec3 wanted(model[p]["color"][0].asFloat(), model[p]["color"][1].asFloat(),
                           model[p]["color"][2].asFloat());
    // Lit spheres shade the colour, not its hue: the pixel points the way
    // the palette colour does.
    ASSERT_GT(glm::length(seen), 60.0f) << "nothing drawn where the point is";
    EXPECT_GT(glm::dot(glm::normalize(seen), glm::normalize(wanted)), 0.97f)
        << seen.x << " " << seen.y << " " << seen.z << " against " << wanted.x << " " << wanted.y << " " << wanted.z;
  }
}

TEST_F(MaskStatsTest, PickingAPointSelectsItsMaskEverywhere) {
  VoxelProject* project = Open(2);
  OctreeDriver* octree = project->GetOctree();
  OctreeDriverForcedTestAccess driver(*octree);
  // Ids 5 and 65535 have voxels in view, the others none.
  driver.SetMaskedVolumes({{5, 2.5f}, {65535, 1.0f}, {7, 0.0f}});
  std::vector<std::string> texts = {"5", " 65535", "7", "+7x", "abc", "-5", "65536", "70000", "0", ""};
  const Json::Value model = ModelOfTexts(texts, m_dir.Path());
  std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
  ASSERT_NE(dvr, nullptr);
  MVD::Visualization& plot = PlotOf(project, MVD::MaskStatistics);
  plot.SetTable(KeyedTable(texts, "Volume"));
  plot.Rebuild();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("text \"" + texts[i] + "\"");
    const int expected = model[static_cast<int>(i)]["mask"].asInt();
    const std::uint16_t before = 999;
    project->GetROIManager()->SetMaskID(before);
    octree->SetMaskID(before);
    dvr->SetMaskID(before);
    driver.ClearRequests();
    driver.SetAverages(glm::vec4(9.0f));
    driver.SetHistogram(std::vector<float>(1024, 0.5f));
    const std::size_t histograms = CountOf(project->GetCalls(), Call::CreateHistogram);
    const std::size_t colocs = CountOf(project->GetCalls(), Call::CalculateColoc);

    PickPoint(plot, texts[i], false);
    EXPECT_EQ(octree->GetMaskID(), before) << "hovering selects nothing";

    PickPoint(plot, texts[i], true);
    const std::uint16_t selected = expected != 0 ? static_cast<std::uint16_t>(expected) : before;
    EXPECT_EQ(project->GetROIManager()->GetMaskID(), selected);
    EXPECT_EQ(octree->GetMaskID(), selected);
    EXPECT_EQ(dvr->GetMaskID(), selected);
    EXPECT_FALSE(driver.CountRequested());
    const bool inView = expected == 5 || expected == 65535;
    EXPECT_EQ(CountOf(project->GetCalls(), Call::CreateHistogram) - histograms, inView ? 1u : 0u);
    EXPECT_EQ(CountOf(project->GetCalls(), Call::CalculateColoc) - colocs, expected != 0 ? 1u : 0u);
    if (expected != 0 && !inView) {
      // Reset: empty histogram, zero means for the two channels, and the
      // ready flag for the tablet.
      EXPECT_EQ(octree->GetHistogram(), std::vector<float>(1024, 0.0f));
      EXPECT_EQ(octree->GetAverageIntensities(), glm::vec4(0.0f, 0.0f, -1.0f, -1.0f));
      EXPECT_TRUE(octree->GetIsHistogramReady());
    } else {
      EXPECT_EQ(octree->GetHistogram(), std::vector<float>(1024, 0.5f));
      EXPECT_FALSE(octree->GetIsHistogramReady());
    }
  }

  // SetMaskID with the volume counted always asks for a histogram.
  driver.ClearRequests();
  const std::size_t histograms = CountOf(project->GetCalls(), Call::CreateHistogram);
  project->SetMaskID(7, true);
  EXPECT_TRUE(driver.CountRequested());
  EXPECT_EQ(octree->GetMaskID(), 7);
  EXPECT_EQ(CountOf(project->GetCalls(), Call::CreateHistogram) - histograms, 1u);
}

TEST_F(MaskStatsTest, AnnotatedPlotColoursAndSelectsOnlyMasksPresent) {
  VoxelProject* project = Open();
  VoxelProjectTestAccess(*project).InstallAnnotatedMaskCallbacks();
  project->m_annotatedMaskIDColumnName = "Cell";
  OctreeDriverForcedTestAccess driver(*project->GetOctree());
  driver.SetMaskedVolumes({{3, 1.0f}, {18, 4.0f}});
  MVD::Visualization& plot = PlotOf(project, MVD::MaskAnnotation);
  // The mask ids are the first column's values; row "zzz" has none.
  const std::vector<std::string> keys = {"a", "b", "c", "d", "zzz"};
  MultivariateTable table = KeyedTable(keys, "w");
  auto cell = std::make_shared<MultivariateIntColumn>();
  cell->SetName("Cell");
  for (const auto& [key, id] : std::map<std::string, std::string>{{"a", "3"}, {"b", "7"}, {"c", "18"}, {"d", "70000"}})
    cell->AddValue(key, id);
  std::vector<std::shared_ptr<MultivariateColumn>> columns = {cell};
  for (const auto& column : table.GetColumns()) columns.push_back(column);
  plot.SetTable(MultivariateTable("annotated", columns));
  plot.SetAxisColumn(1, 0);
  plot.SetAxisColumn(0, 3);
  plot.Rebuild();
  const Json::Value model = ModelOfTexts({"3", "18"}, m_dir.Path());

  ASSERT_EQ(plot.GetPoints().size(), 5u);
  EXPECT_FALSE(plot.HasDefaultColors());
  EXPECT_EQ(PointWithKey(plot, "a").m_color, ColorOf(model[0]["color"]));
  EXPECT_EQ(PointWithKey(plot, "c").m_color, ColorOf(model[1]["color"]));
  for (const char* absent : {"b", "d", "zzz"}) EXPECT_EQ(PointWithKey(plot, absent).m_color, glm::ivec4(0)) << absent;
  // Another colour column keeps the colour map's colours.
  plot.SetAxisColumn(2, 3);
  plot.Rebuild();
  EXPECT_TRUE(plot.HasDefaultColors());
  EXPECT_EQ(PointWithKey(plot, "a").m_color, glm::ivec4(255, 0, 0, 255));

  OctreeDriver* octree = project->GetOctree();
  struct Pick {
    const char* text;
    std::uint16_t selected;
  };
  for (const Pick& pick : {Pick{"b", 0}, Pick{"zzz", 0}, Pick{"d", 0}, Pick{"c", 18}, Pick{"a", 3}}) {
    SCOPED_TRACE(pick.text);
    octree->SetMaskID(999);
    project->GetROIManager()->SetMaskID(999);
    const std::size_t colocs = CountOf(project->GetCalls(), Call::CalculateColoc);
    PickPoint(plot, pick.text, true);
    EXPECT_EQ(octree->GetMaskID(), pick.selected != 0 ? pick.selected : 999);
    EXPECT_EQ(project->GetROIManager()->GetMaskID(), pick.selected != 0 ? pick.selected : 999);
    EXPECT_EQ(CountOf(project->GetCalls(), Call::CalculateColoc) - colocs, pick.selected != 0 ? 1u : 0u);
  }
}

TEST_F(MaskStatsTest, WithoutAVolumeRendererPicksSelectNothing) {
  VoxelProject* project = Open();
  VoxelProjectTestAccess access(*project);
  access.InstallAnnotatedMaskCallbacks();
  OctreeDriverForcedTestAccess(*project->GetOctree()).SetMaskedVolumes({{4, 1.0f}});
  auto id = std::make_shared<MultivariateIntColumn>();
  id->SetName("Cell");
  id->AddValue("4", "4");
  for (const MVD::DataSource source : {MVD::MaskStatistics, MVD::MaskAnnotation}) {
    PlotOf(project, source).SetTable(MultivariateTable("one", {id}));
    PlotOf(project, source).Rebuild();
  }
  std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
  access.SetDVR(nullptr);
  project->GetOctree()->SetMaskID(999);
  const std::vector<Call> before = project->GetCalls();
  for (const MVD::DataSource source : {MVD::MaskStatistics, MVD::MaskAnnotation}) {
    PickPoint(PlotOf(project, source), "4", true);
  }
  EXPECT_EQ(project->GetOctree()->GetMaskID(), 999);
  EXPECT_EQ(project->GetCalls(), before);
  access.SetDVR(dvr);
}

TEST_F(MaskStatsTest, StatisticsRowsMatchNumpy) {
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(Script() + " stats 20261228 2>&1", &output), 0) << output;
  const Json::Value cases = ParseJson(output);
  ASSERT_GT(cases.size(), 0u);
  std::map<int, VoxelProject*> projects;
  for (const Json::Value& c : cases) {
    const int channels = c["channels"].asInt();
    const std::string label = "id " + c["id"].asString() + ", " + std::to_string(channels) + " channels, " +
                              std::to_string(c["histogram"].size()) + " levels";
    SCOPED_TRACE(label);
    if (projects.count(channels) == 0) projects[channels] = Open(channels);
    VoxelProject* project = projects[channels];
    OctreeDriverForcedTestAccess driver(*project->GetOctree());
    const auto id = static_cast<std::uint16_t>(c["id"].asInt());
    driver.SetMaskedVolumes({{id, c["volume"].asFloat()}});
    driver.SetAverages(glm::vec4(c["mean"][0].asFloat(), c["mean"][1].asFloat(), c["mean"][2].asFloat(),
                                 c["mean"][3].asFloat()));
    const auto corner = [](const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); };
    project->GetROIManager()->SetRoiBB(corner(c["roiMin"]), corner(c["roiMax"]), false);
    std::vector<glm::vec4> histogram;
    for (const Json::Value& level : c["histogram"])
      histogram.emplace_back(level[0].asFloat(), level[1].asFloat(), level[2].asFloat(), level[3].asFloat());

    project->UpdateMaskMVD(id, histogram);

    const MultivariateTable& table = PlotOf(project, MVD::MaskStatistics).GetTable();
    ASSERT_EQ(table.GetColumns().size(), static_cast<std::size_t>(2 + 5 * channels));
    ASSERT_EQ(c["row"].size(), table.GetColumns().size());
    EXPECT_TRUE(table.IsChanged());
    const std::string key = std::to_string(id);
    EXPECT_EQ(table.GetColumns()[0]->GetIntValue(key), id);
    for (std::size_t column = 1; column < table.GetColumns().size(); ++column) {
      const float value = StatValue(table, column, key);
      SCOPED_TRACE(table.GetColumns()[column]->GetName() + " = " + std::to_string(value));
      // The row's text, read as the float column reads it.
      const double expected = static_cast<float>(c["row"][static_cast<int>(column)].asDouble());
      EXPECT_NEAR(value, expected, std::max(1e-6 * std::fabs(expected), 1e-6));
    }
  }
}

TEST_F(MaskStatsTest, TheDriversFlatListReachesTheRowLevelByLevel) {
  VoxelProject* project = Open(4);
  project->GetROIManager()->SetRoiBB(glm::vec3(0.0f), glm::vec3(1.0f), false);
  // Four floats per level, channel after channel: channel c counts only at
  // level 10 + c, and a trailing partial level is dropped.
  std::vector<float> flat(4 * 256 + 3, 1.0f);
  for (std::size_t i = 0; i < 4 * 256; ++i) flat[i] = (i / 4) == 10 + i % 4 ? 3.0f : 0.0f;
  CoreVoxelHost host(&m_core);
  host.UpdateMaskStatistics(project, 21, flat);
  const MultivariateTable& table = PlotOf(project, MVD::MaskStatistics).GetTable();
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const auto level = static_cast<float>(10 + c);
    EXPECT_EQ(StatValue(table, static_cast<std::size_t>(2 + 5 * c), "21"), level);
    EXPECT_EQ(StatValue(table, static_cast<std::size_t>(3 + 5 * c), "21"), level);
    EXPECT_EQ(StatValue(table, static_cast<std::size_t>(4 + 5 * c), "21"), 3.0f * level);
  }
}

// A mask measured by the driver's histogram pass: its row is made of the
// mask's voxels per level (the counters weighted by their bricks' voxel
// volumes), not of the display's normalised and stretched histogram.
TEST_F(MaskStatsTest, AMeasuredMaskIsCountedInVoxelsNotInTheDisplaysHistogram) {
  VoxelProject* project = Open(1);
  project->GetROIManager()->SetRoiBB(glm::vec3(0.0f), glm::vec3(1.0f), false);
  const glm::vec3 roi = project->GetROIManager()->GetROIDimensions();
  const double factor = static_cast<double>(roi.x) * roi.y * roi.z;
  OctreeDriver& driver = *project->GetOctree();
  OctreeDriverForcedTestAccess access(driver);
  // Two bricks: 3 voxels at level 40 and 1 at level 200 in the first
  // (voxel volume 8), 2 at level 40 in the second (voxel volume 1).
  const std::vector<float> volumes = {8.0f, 1.0f};
  std::vector<std::uint32_t> counters(2 * 256 + 2, 0u);
  counters[40] = 3;
  counters[200] = 1;
  counters[256 + 40] = 2;
  // The pass reports to the current project.
  m_core.SetCurrentProject(project);
  access.ClearRequests();
  driver.SetMaskID(7);
  driver.SetCreateHistogram(true, 0, true);
  ASSERT_TRUE(driver.GetHistogramWithMaskStatistics());
  access.SetBrickVoxelVolumes(volumes);
  driver.ProcessHistogramCounters(counters);
  const MultivariateTable& table = PlotOf(project, MVD::MaskStatistics).GetTable();
  ASSERT_GE(table.GetColumns().size(), 7u);
  const double at40 = 3.0 * 8.0 + 2.0 * 1.0;
  const double at200 = 1.0 * 8.0;
  EXPECT_EQ(StatValue(table, 2, "7"), 40.0f);
  EXPECT_EQ(StatValue(table, 3, "7"), 200.0f);
  EXPECT_NEAR(StatValue(table, 4, "7"), (40.0 * at40 + 200.0 * at200) * factor,
              1e-6 * (40.0 * at40 + 200.0 * at200) * factor + 1e-6);
  // The display keeps its own, normalised and stretched, histogram.
  const std::vector<float> shown = driver.GetHistogram();
  EXPECT_LE(shown[40 * 4], 1.0f);
  m_core.SetCurrentProject(nullptr);
}

TEST_F(MaskStatsTest, StatisticsOfBadHistogramsStayFinite) {
  VoxelProject* project = Open(2);
  OctreeDriverForcedTestAccess driver(*project->GetOctree());
  driver.SetAverages(glm::vec4(1.0f, 2.0f, -1.0f, -1.0f));
  project->GetROIManager()->SetRoiBB(glm::vec3(0.0f), glm::vec3(1.0f), false);
  std::vector<glm::vec4> histogram(4, glm::vec4(0.0f));
  histogram[1] = glm::vec4(2.0f, std::nanf(""), 0.0f, 0.0f);
  histogram[3] = glm::vec4(std::nanf(""), 0.0f, 0.0f, 0.0f);
  TestSupport::LogCapture log;
  project->UpdateMaskMVD(12, histogram);
  EXPECT_TRUE(log.Has("The histogram of mask 12 holds 2 counts that are not numbers")) << log.Text();
  const MultivariateTable& table = PlotOf(project, MVD::MaskStatistics).GetTable();
  std::vector<float> cells;
  for (std::size_t column = 0; column < table.GetColumns().size(); ++column)
    cells.push_back(StatValue(table, column, "12"));
  // Channel 1: only level 1 counts; channel 2: nothing left (min 255, max 0).
  const std::vector<float> expected = {12, 0, 1, 1, 2, 1, 0, 255, 0, 0, 2, 0};
  EXPECT_EQ(cells, expected);
  // An empty histogram: every mask statistic at its start value.
  project->UpdateMaskMVD(13, {});
  EXPECT_EQ(StatValue(table, 2, "13"), 255.0f);
  EXPECT_EQ(StatValue(table, 6, "13"), 0.0f);
}

TEST_F(MaskStatsTest, ThePlotTakesEachRowAndRebuildsOnceTheQueueIsEmpty) {
  VoxelProject* project = Open();
  VoxelProjectTestAccess access(*project);
  MVD::Visualization& plot = PlotOf(project, MVD::MaskStatistics);
  access.SetMaskQueue({4, 9});
  plot.SetAxisColumn(-1, 0);
  project->UpdateMaskMVD(2, std::vector<glm::vec4>(256, glm::vec4(1.0f)));
  EXPECT_TRUE(plot.GetPoints().empty()) << "not rebuilt while masks wait";
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, 2, 3));
  access.SetMaskQueue({});
  project->UpdateMaskMVD(3, std::vector<glm::vec4>(256, glm::vec4(1.0f)));
  ASSERT_EQ(plot.GetPoints().size(), 2u);
  EXPECT_EQ(plot.GetPoints()[0].m_key, "2");
  EXPECT_EQ(plot.GetPoints()[1].m_key, "3");


  // A table narrower than four columns switches the other axes off.
  plot.SetTable(MultivariateTable("narrow", {std::make_shared<MultivariateFloatColumn>(),
                                             std::make_shared<MultivariateFloatColumn>()}));
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, -1, -1));
  plot.SetTable(MultivariateTable());
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(-1));
}

TEST_F(MaskStatsTest, TheMeasuringQueueFollowsTheDataSource) {
  VoxelProject* project = Open();
  VoxelProjectTestAccess access(*project);
  OctreeDriverForcedTestAccess(*project->GetOctree()).SetMaskedVolumes({{2, 1.0f}, {9, 3.0f}, {40000, 0.5f}});
  PlotOf(project, MVD::MaskAnnotation).SetTable(KeyedTable({"a"}, "w"));
  for (const int source : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(source);
    SetSource(source);
    access.SetMaskQueue({});
    MVD::Visualization& annotated = PlotOf(project, MVD::MaskAnnotation);
    const std::size_t shown = annotated.GetPoints().size();
    annotated.GetTable().AddRow(std::to_string(source), {"1"});
    project->CreateStackForMaskMVD();
    EXPECT_EQ(project->GetCalls().back(), Call::CreateStackForMaskMVD);
    const std::vector<std::uint16_t> queued = source == 2 ? std::vector<std::uint16_t>{2, 9, 40000} : std::vector<std::uint16_t>{};
    EXPECT_EQ(access.MaskQueue(), queued);
    // Only the annotated-mask source rebuilds that plot from its table.
    EXPECT_EQ(annotated.GetPoints().size(), source == 3 ? annotated.GetTable().GetColumns().front()->GetValueCount()
                                                        : shown);
  }
  // No mask present: nothing to measure.
  SetSource(2);
  OctreeDriverForcedTestAccess(*project->GetOctree()).SetMaskedVolumes({});
  project->CreateStackForMaskMVD();
  EXPECT_TRUE(access.MaskQueue().empty());
}

TEST_F(MaskStatsTest, TheDataPlotsAxisChoiceIsStoredAsFourInt32) {
  VoxelProject* project = Open();
  MVD::Visualization& plot = PlotOf(project, MVD::Annotation);
  plot.SetTable(KeyedTable({"1"}, "w"));
  for (const int axis : {0, 1, 2, 3}) plot.SetAxisColumn(glm::ivec4(2, -1, 0, 3)[axis], axis);
  project->SaveAnnotationMVDAxisIndex();
  EXPECT_EQ(StoredAxes(*project), "2 -1 0 3\n");
}

// Saving the project's look keeps the data plot's axes only while the data
// plot is the one shown.
TEST_F(MaskStatsTest, SavingTheLookKeepsTheAxesOnlyWhileTheDataPlotIsShown) {
  for (const int source : {2, 1}) {
    SCOPED_TRACE(source);
    VoxelProject* project = Open();
    SetSource(source);
    MVD::Visualization& plot = PlotOf(project, MVD::Annotation);
    plot.SetTable(KeyedTable({"1"}, "w"));
    for (const int axis : {0, 1, 2, 3}) plot.SetAxisColumn(glm::ivec4(3, 1, 2, 0)[axis], axis);
    project->SaveSettings();
    EXPECT_EQ(StoredAxes(*project), source == 1 ? "3 1 2 0\n" : "absent\n");
  }
}

// The requests a project makes of its driver, by what the user looks at: a
// histogram for the transfer-function menu on top or the tablet's page 0;
// colocalisation for page 1 of a project of several channels; the window,
// threshold and ray requests always.
TEST_F(MaskStatsTest, TheMeasurementRequestsFollowTheMenuTheTabletAndTheChannels) {
  if (m_core.GetMenuStateMachine() == nullptr) m_core.AddMenuStateMachine();
  MenuStateMachine* menus = m_core.GetMenuStateMachine();
  Tablet* tablet = m_core.GetTablet();
  ASSERT_NE(tablet, nullptr);
  struct Case {
    bool transferFunctionMenu;
    bool tabletOpen;
    int page;
    int channels;
    bool histogram;
    bool coloc;
  };
  const Case cases[] = {
      {false, false, 0, 1, false, false}, {true, false, 0, 1, true, false},  {false, true, 0, 1, true, false},
      {false, true, 1, 1, false, false},  {false, true, 1, 2, false, true},  {false, false, 1, 3, false, false},
      {true, true, 1, 4, true, true},     {false, true, 2, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "menu " << c.transferFunctionMenu << " tablet " << c.tabletOpen << " page "
                                      << c.page << " channels " << c.channels);
    VoxelProject* project = Open(c.channels);
    OctreeDriver& driver = *project->GetOctree();
    OctreeDriverForcedTestAccess access(driver);
    menus->Reset();
    menus->PushState<RootMenuState>();
    if (c.transferFunctionMenu) menus->PushState<TransferFunctionMenuState>();
    tablet->SetOpen(c.tabletOpen);
    static const char* const k_tabs[] = {"Histogram", "Colocalization", "Whiteboard"};
    tablet->SelectTab(k_tabs[c.page]);

    access.ClearRequests();
    project->CreateHistogram();
    EXPECT_EQ(driver.GetCreateHistogram(), c.histogram);
    EXPECT_EQ(driver.GetHistogramMode(), 0);
    EXPECT_FALSE(driver.GetHistogramWithMaskStatistics());
    project->CalculateColoc();
    EXPECT_EQ(driver.GetCalculateColoc(), c.coloc);

    access.ClearRequests();
    // The root brick is in: "Auto" takes its window and asks for no
    // histogram (OpenTest checks the window).
    project->AutoWindow();
    EXPECT_FALSE(driver.GetCreateHistogram());
    EXPECT_EQ(driver.GetAutoWindowSaturation(), glm::vec2(0.3f, 0.0f));
    access.ClearRequests();
    project->AutoThreshold();
    EXPECT_TRUE(driver.GetCreateHistogram());
    EXPECT_EQ(driver.GetHistogramMode(), 2);
    project->CastRays();
    EXPECT_TRUE(driver.GetGetIntenVsDis());
  }
  menus->Reset();
  tablet->SetOpen(false);
  tablet->SelectTab("Histogram");
}

// A dilation is asked for only while a mask operation waits and no
// dilation does, into the native threshold of the ROI manager's channel
// (clamped to [0, 1]); stopping drops the request; a project without a
// volume renderer asks nothing.
TEST_F(MaskStatsTest, DilationIsAskedForOnlyWhileAMaskOperationWaits) {
  for (const int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    VoxelProject* project = Open(channels);
    const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
    ASSERT_NE(renderer, nullptr);
    const int channel = channels - 1;
    project->GetROIManager()->SetMaskDilateChannel(channel);
    RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    const glm::vec2 native = render->GetNativeThreshold(channel, channels > 1);

    renderer->ClearDilationRequest();
    renderer->SetMaskUpdatePending(false);
    project->DilateMasks(true);
    EXPECT_EQ(renderer->GetDilationState(), 0) << "asked without a mask operation";

    renderer->SetMaskUpdatePending(true);
    project->DilateMasks(true);
    EXPECT_EQ(renderer->GetDilationState(), 1);
    EXPECT_EQ(renderer->GetDilationChannel(), channel);
    EXPECT_EQ(renderer->GetDilationRange(), glm::clamp(native, 0.0f, 1.0f));
    EXPECT_GE(renderer->GetDilationRange().x, 0.0f);
    EXPECT_LE(renderer->GetDilationRange().y, 1.0f);

    // One on its way is not asked for again.
    renderer->BeginDilationGathering();
    project->GetROIManager()->SetMaskDilateChannel(0);
    project->DilateMasks(true);
    EXPECT_EQ(renderer->GetDilationState(), 2);
    EXPECT_EQ(renderer->GetDilationChannel(), channel);

    project->DilateMasks(false);
    EXPECT_EQ(renderer->GetDilationState(), 0);
    renderer->SetMaskUpdatePending(false);
  }
  // A project that has no renderer (never initialised).
  VoxelProject bare(&m_core);
  bare.DilateMasks(true);
  bare.DilateMasks(false);
  EXPECT_EQ(bare.GetCalls().size(), 2u);
}

}  // namespace
