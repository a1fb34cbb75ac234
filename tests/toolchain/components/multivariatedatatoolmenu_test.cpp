// The multivariate data tool's panel and hand, built from the shipped
// "MultivariateDataToolMenu.xml" and "MultivariateDataItemTemplate.xml" on
// a full Core over a 64^3 converted project whose store holds a CSV table
// of five columns ("x", "y", "z", "area_um2", "cell_type") imported as a
// user imports it: the variable rows, the assignments as one table (after
// each the plot's points against scripts/mvd_model.py's numpy placement
// over the CSV read by Python's csv module, the axes and the transform in
// the session's state, the plot's object in "Default" once), the source
// steps and their labels, the refresh of the other hand, the show and hide
// section, the tool's availability, and arguments that are no options.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "foundation/multivariatedata/multivariatetable.h"
#include "foundation/multivariatedata/visualization.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "projectfileio/projectio.h"
#include "statesync/worldstate.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoollogic.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

namespace {

using namespace ToolPanel;
namespace S = RadialSection;

const char* const k_columns[5] = {"x", "y", "z", "area_um2", "cell_type"};

struct Hand : PanelHand<void, MultivariateDataToolLogic, MultivariateDataToolMenuHandler> {
  static constexpr const char* k_tool = "MultivariateDataTool";
  Element* Row(const std::string& name) const {
    Element* list = Find("variables_scrollwindow");
    if (list == nullptr) return nullptr;
    for (const auto& child : list->m_children)
      if (child->GetName() == name) return child.get();
    return nullptr;
  }
  VF::GUI::RadioButton* RadioOf(const std::string& name) const {
    Element* row = Row(name);
    return row != nullptr ? Radio(row->FindChild("radio_button")) : nullptr;
  }
  int Option(const std::string& name) const {
    VF::GUI::RadioButton* radio = RadioOf(name);
    return radio != nullptr ? radio->GetSelectedIndex() : -9;
  }
  std::size_t Rows() const {
    Element* list = Find("variables_scrollwindow");
    return list != nullptr ? list->m_children.size() : 0;
  }
};

class MultivariateDataMenuTest : public ToolPanelFixture<Hand> {
 protected:
  // The converted project with `csv` imported into its store, open and
  // current.
  VoxelProject* OpenWithTable(const std::string& csv) {
    m_core->CloseProjects();
    m_project = nullptr;
    const std::filesystem::path folder = ConvertedVolume::WriteVolume(
        m_dir / ("project" + std::to_string(m_written++)), glm::vec3(0.5f));
    m_csv = m_dir / ("cells" + std::to_string(m_written) + ".csv");
    TestSupport::WriteFileBytes(m_csv, csv);
    {
      ProjectIO::Project handle = ProjectIO::OpenProject(VF::Path(folder.string()));
      EXPECT_EQ(handle.GetStatus(), ProjectIO::PS_VALID);
      EXPECT_TRUE(handle.ImportMultivariateDataCSV("default", m_csv.string()));
      handle.Close();
    }
    return OpenFolder(folder);
  }
  VoxelProject* OpenCells() {
    std::string csv = "x,y,z,area_um2,cell_type";
    const char* types[3] = {"neuron", "glia", "astro_cyte"};
    for (int i = 0; i < 14; ++i)
      csv += "\n" + std::to_string((i * 7) % 11) + "," + std::to_string(i * 0.5) + "," + std::to_string(20 - i) +
             "," + std::to_string(1.25 * ((i * 3) % 5)) + "," + types[i % 3];
    return OpenWithTable(csv);
  }
  std::shared_ptr<MVD::Visualization> Plot(MVD::DataSource source) const {
    return m_project->GetMultivariateDataMap().at(source);
  }
  // How often the plot's object is in the "Default" layer.
  int InDefault(const std::shared_ptr<MVD::Visualization>& plot) const {
    const auto objects = m_core->GetObjectScene()->GetLayerObjects("Default");
    return static_cast<int>(std::count(objects.begin(), objects.end(), plot->GetTransformObject()));
  }
  void ExpectPointsModelled(const MVD::Visualization& plot) {
    Json::Value request(Json::objectValue);
    request["file"] = m_csv.string();
    for (int i = 0; i < 4; ++i) request["axes"].append(plot.GetAxisIndex()[i]);
    const Json::Value want = TestSupport::RunScriptOracle("mvd_model.py", "points", request);
    const auto& points = plot.GetPoints();
    ASSERT_EQ(points.size(), want["keys"].size());
    for (Json::ArrayIndex i = 0; i < want["keys"].size(); ++i) {
      EXPECT_EQ(points[i].m_key, want["keys"][i].asString());
      for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(points[i].m_position[a], want["positions"][i][a].asDouble(), 1e-6) << "point " << i << " axis " << a;
    }
  }
  StateSync::WorldState* World() const { return m_core->GetWorldState(); }

  std::filesystem::path m_csv;
};

// With the Annotation source the panel lists one row per column, named by
// the column, "k/5", 175 points apart, each radio with five options, the
// option of a column on a slot 1 + the slot.
TEST_F(MultivariateDataMenuTest, TheAnnotationSourceListsOneRowPerColumn) {
  ASSERT_NE(OpenCells(), nullptr);
  ASSERT_EQ(m_project->GetCurrentMultivariateDataSource(), MVD::Annotation);
  Hand& h = MakeHand(true);
  EXPECT_EQ(Text(h.Find("label_source")), "Annotation");
  ASSERT_EQ(h.Rows(), 5u);
  const glm::ivec4 axes = Plot(MVD::Annotation)->GetAxisIndex();
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k_columns[k]);
    Element* row = h.Row(k_columns[k]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Text(row->FindChild("var_name")), k_columns[k]);
    EXPECT_EQ(Text(row->FindChild("var_number")), std::to_string(k + 1) + "/5");
    Element* item = row->FindChild("item_root");
    ASSERT_NE(item, nullptr);
    const VF::GUI::LayoutValue* top = nullptr;
    for (const auto& value : item->m_layout)
      if (value.side == VF::GUI::LayoutSide::Top && top == nullptr) top = &value;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->unit, VF::GUI::LayoutUnit::Pt);
    EXPECT_FLOAT_EQ(top->value, 175.0f * static_cast<float>(k));
    VF::GUI::RadioButton* radio = h.RadioOf(k_columns[k]);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->GetOptionCount(), 5);
    EXPECT_EQ(radio->m_action, std::string("var_") + k_columns[k]);
    int slot = -1;
    for (int j = 0; j < 4 && slot < 0; ++j)
      if (axes[j] == k) slot = j;
    EXPECT_EQ(radio->GetSelectedIndex(), slot + 1);
  }
  auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("variables_scrollwindow"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_FLOAT_EQ(scroll->GetScrollLength(), 5.0f * 175.0f);
}

// The assignments as one table; after each the points are numpy's over the
// CSV, the session holds the plot's axes and transform, and the plot's
// object is in "Default" once.
TEST_F(MultivariateDataMenuTest, AssignmentsMoveTheAxesAndThePointsFollowTheModel) {
  ASSERT_NE(OpenCells(), nullptr);
  Hand& right = MakeHand(true);
  Hand& left = MakeHand(false);
  const std::shared_ptr<MVD::Visualization> plot = Plot(MVD::Annotation);
  struct Row {
    const char* what;
    glm::ivec4 before;
    const char* action;
    const char* argument;
    glm::ivec4 after;
  };
  const Row rows[] = {
      // "y" held slot 4 (colour) while "x" holds slot 2: they swap.
      {"swap", {2, 0, 3, 1}, "var_y", "2", {2, 1, 3, 0}},
      // "y" without a slot takes slot 2; "x" loses it.
      {"take", {2, 0, 3, -1}, "var_y", "2", {2, 1, 3, -1}},
      // Option 0 empties the slot the variable held.
      {"empty", {0, 1, 2, 4}, "var_z", "0", {0, 1, -1, 4}},
      // Option 0 for a variable without a slot changes nothing.
      {"nothing", {0, 1, 2, -1}, "var_area_um2", "0", {0, 1, 2, -1}},
      // A name with "_" is the whole text after the first one.
      {"underscores", {0, 1, 2, -1}, "var_cell_type", "4", {0, 1, 2, 4}},
      {"area on x", {0, 1, 2, 4}, "var_area_um2", "1", {3, 1, 2, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (int slot = 0; slot < 4; ++slot) plot->SetAxisColumn(row.before[slot], slot);
    plot->Rebuild();
    right.menu->RefreshVariableRows();
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f * row.after.x, 0.2f, -0.3f));
    plot->GetTransformObject()->SetTransform(moved);
    plot->SetMenuRefresh({false, false});
    right.Send(row.action, row.argument);
    EXPECT_EQ(plot->GetAxisIndex(), row.after);
    EXPECT_EQ(World()->GetMVDAxisIndex(), row.after);
    const bool refreshed = std::string(row.argument) != "0";
    // Option 0 asks only the other hand; the plot refresh asks both.
    EXPECT_EQ(plot->GetMenuRefresh(), (std::array<bool, 2>{refreshed, true}));
    if (!refreshed) continue;
    EXPECT_EQ(World()->GetMVDTransformation(), moved);
    EXPECT_EQ(InDefault(plot), 1);
    ExpectPointsModelled(*plot);
    // Both panels follow at their update.
    right.menu->Update(0.01f);
    left.menu->Update(0.01f);
    for (int k = 0; k < 5; ++k) {
      int want = 0;
      for (int j = 3; j >= 0; --j)
        if (row.after[j] == k) want = j + 1;
      EXPECT_EQ(left.Option(k_columns[k]), want) << k_columns[k];
      EXPECT_EQ(right.Option(k_columns[k]), want) << k_columns[k];
    }
    EXPECT_EQ(plot->GetMenuRefresh(), (std::array<bool, 2>{false, false}));
  }
}

// Options that are no number or outside 0 to 4, and names no column has,
// change no axis.
TEST_F(MultivariateDataMenuTest, OptionsThatAreNoOptionsChangeNothing) {
  ASSERT_NE(OpenCells(), nullptr);
  Hand& h = MakeHand(true);
  const std::shared_ptr<MVD::Visualization> plot = Plot(MVD::Annotation);
  const glm::ivec4 axes = plot->GetAxisIndex();
  for (const char* bad : {"", "x", "5", "-1", "2.0", " 1", "99999999999"}) {
    h.Send("var_y", bad);
    EXPECT_EQ(plot->GetAxisIndex(), axes) << bad;
  }
  h.Send("var_nosuchcolumn", "1");
  EXPECT_EQ(plot->GetAxisIndex(), axes);
  h.Send("var", "1");
  h.Send("variable", "1");
  EXPECT_EQ(plot->GetAxisIndex(), axes);
}

// "next_source" from 3 gives 0, "previous_source" from 0 gives 3; the old
// plot's object leaves "Default"; the labels as stepping and as building
// write them; the mask sources ask for the voxel counts.
TEST_F(MultivariateDataMenuTest, TheSourcesStepRoundAndLabelThemselves) {
  ASSERT_NE(OpenCells(), nullptr);
  Hand& h = MakeHand(true);
  const char* stepped[4] = {"None", "Annotation", "Mask Statistics", "Mask Annotation"};
  const char* built[4] = {"None", "Annotation", "Mask Statistics", "Masks Annotations"};
  int source = m_project->GetCurrentMultivariateDataSource();
  ASSERT_EQ(source, 1);
  for (int step = 0; step < 8; ++step) {
    const bool next = step < 4;
    const std::shared_ptr<MVD::Visualization> old = Plot(static_cast<MVD::DataSource>(source));
    m_project->GetOctree()->SetCountVolume(false);
    h.Send(next ? "next_source" : "previous_source");
    const int want = next ? (source >= 3 ? 0 : source + 1) : (source - 1 < 0 ? 3 : source - 1);
    SCOPED_TRACE("from " + std::to_string(source) + " to " + std::to_string(want));
    source = m_project->GetCurrentMultivariateDataSource();
    ASSERT_EQ(source, want);
    EXPECT_EQ(World()->GetMVDSource(), want);
    EXPECT_EQ(Text(h.Find("label_source")), stepped[want]);
    EXPECT_EQ(m_project->GetOctree()->GetCountVolume(), want >= 2);
    EXPECT_EQ(InDefault(old), 0);
    EXPECT_EQ(InDefault(Plot(static_cast<MVD::DataSource>(want))), 1);
    // The next refresh builds the list of the new source.
    h.menu->Update(0.01f);
    EXPECT_EQ(h.Rows(), Plot(static_cast<MVD::DataSource>(want))->GetTable().GetColumns().size());
    // A panel built now names it as building does.
    Hand& fresh = MakeHand(false);
    EXPECT_EQ(Text(fresh.Find("label_source")), built[want]);
    m_hands.pop_back();
  }
}

// The touchpad press readies the up section by the plot's visibility; the
// release over it (the radial menu's select) hides or shows the plot. No
// plot leaves the section empty. The press is never consumed.
TEST_F(MultivariateDataMenuTest, TheTouchpadSectionHidesAndShowsThePlot) {
  ASSERT_NE(OpenCells(), nullptr);
  Hand& h = MakeHand(true);
  auto* radial = dynamic_cast<RadialMenuComponent*>(
      ToolClassRegistry::Create(h.tool.get(), "RadialMenuComponent"));
  ASSERT_NE(radial, nullptr);
  h.logic->Configure(pugi::xml_node());
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Hide Scatter Plot");
  const std::shared_ptr<TestSupport::TestController> c = TestSupport::MakeTestController("right");
  const std::shared_ptr<MVD::Visualization> plot = Plot(MVD::Annotation);
  for (const bool visible : {true, false, true}) {
    SCOPED_TRACE(visible ? "shown" : "hidden");
    EXPECT_EQ(plot->IsVisible(), visible);
    EXPECT_FALSE(h.logic->OnPress(c, nullptr, VF::VR::IController::Touchpad));
    EXPECT_EQ(radial->GetSectionLabel(S::Up), visible ? "Hide Scatter Plot" : "Show Scatter Plot");
    radial->callbacks[RadialEventKind::Select].at(S::Up)();
    EXPECT_EQ(plot->IsVisible(), !visible);
  }
  EXPECT_FALSE(h.logic->OnPress(c, nullptr, VF::VR::IController::Trigger));
}

// The project's map holds the four sources' plots from its construction
// on, and opening, importing and stepping round keep the same four: a
// source of the panel's own is never without its plot. A peer's state may
// name a source beyond them (the world state carries a byte): then no plot
// stands for it, the section stays empty, the panel keeps its rows and
// options change nothing, and either step lands on a plot again.
TEST_F(MultivariateDataMenuTest, FourPlotsFromTheStartAndAForeignSourceHasNone) {
  const MVD::DataSource sources[4] = {MVD::None, MVD::Annotation, MVD::MaskStatistics, MVD::MaskAnnotation};
  const auto fourPlots = [&](const VoxelProject& project) {
    std::vector<const MVD::Visualization*> held;
    const auto& plots = project.GetMultivariateDataMap();
    EXPECT_EQ(plots.size(), 4u);
    for (const MVD::DataSource s : sources) {
      const auto found = plots.find(s);
      EXPECT_TRUE(found != plots.end() && found->second != nullptr) << "source " << s;
      held.push_back(found != plots.end() ? found->second.get() : nullptr);
    }
    return held;
  };
  {
    VoxelProject unopened(m_core.get());
    fourPlots(unopened);
  }
  ASSERT_NE(OpenCells(), nullptr);
  const std::vector<const MVD::Visualization*> opened = fourPlots(*m_project);
  Hand& h = MakeHand(true);
  for (int step = 0; step < 8; ++step) {
    h.Send(step < 4 ? "next_source" : "previous_source");
    EXPECT_EQ(fourPlots(*m_project), opened) << "step " << step;
  }
  ASSERT_EQ(m_project->GetCurrentMultivariateDataSource(), MVD::Annotation);
  h.menu->Update(0.01f);
  ASSERT_EQ(h.Rows(), 5u);

  auto* radial = dynamic_cast<RadialMenuComponent*>(ToolClassRegistry::Create(h.tool.get(), "RadialMenuComponent"));
  ASSERT_NE(radial, nullptr);
  h.logic->Configure(pugi::xml_node());
  const std::shared_ptr<TestSupport::TestController> c = TestSupport::MakeTestController("right");
  const glm::ivec4 axes = Plot(MVD::Annotation)->GetAxisIndex();
  struct Step {
    std::uint8_t from;
    const char* action;
    int to;
  };
  for (const Step& step : {Step{7, "next_source", 0}, Step{7, "previous_source", 3}, Step{4, "previous_source", 3},
                           Step{255, "next_source", 0}, Step{255, "previous_source", 3}}) {
    SCOPED_TRACE(std::to_string(step.from) + " " + step.action);
    World()->SetMVDSource(step.from);
    EXPECT_EQ(m_project->GetMultivariateDataMap().count(m_project->GetCurrentMultivariateDataSource()), 0u);
    EXPECT_FALSE(h.logic->OnPress(c, nullptr, VF::VR::IController::Touchpad));
    EXPECT_EQ(radial->GetSectionLabel(S::Up), "");
    EXPECT_EQ(radial->callbacks[RadialEventKind::Select].count(S::Up), 0u);
    h.menu->Update(0.01f);
    EXPECT_EQ(h.Rows(), 5u);
    h.Send("var_y", "3");
    EXPECT_EQ(Plot(MVD::Annotation)->GetAxisIndex(), axes);
    h.Send(step.action);
    EXPECT_EQ(m_project->GetCurrentMultivariateDataSource(), step.to);
    EXPECT_EQ(World()->GetMVDSource(), step.to);
    EXPECT_EQ(Text(h.Find("label_source")), step.to == 0 ? "None" : "Mask Annotation");
    EXPECT_EQ(fourPlots(*m_project), opened);
  }
}

// The tool is unavailable without a project and when none of the four
// sources has a variable; one variable anywhere makes it available.
TEST_F(MultivariateDataMenuTest, NoVariablesOrNoProjectMakeTheToolUnavailable) {
  m_core->CloseProjects();
  Hand& h = MakeHand(true);
  EXPECT_TRUE(h.logic->IsUnavailable());
  h.menu->Update(0.01f);
  EXPECT_EQ(Text(h.Find("label_source")), "");
  EXPECT_EQ(h.Rows(), 0u);
  ASSERT_NE(OpenCells(), nullptr);
  EXPECT_FALSE(h.logic->IsUnavailable());
  for (const MVD::DataSource s : {MVD::None, MVD::Annotation, MVD::MaskStatistics, MVD::MaskAnnotation})
    Plot(s)->SetTable(MultivariateTable());
  EXPECT_TRUE(h.logic->IsUnavailable());
  // One variable on the last source asked is enough.
  auto column = std::make_shared<MultivariateFloatColumn>();
  column->SetName("only");
  Plot(MVD::MaskAnnotation)->SetTable(MultivariateTable("one", {column}));
  EXPECT_FALSE(h.logic->IsUnavailable());
}

// A table of 1,000 columns whose names are 10 kB long, hold "_" and
// markup, are empty, or are the names of the panel's own elements: the
// list builds all rows and scrolls over them, each name is found whole,
// and no column takes over another element of the panel.
TEST_F(MultivariateDataMenuTest, AThousandColumnsOfOddNamesBuildAndAreFoundWhole) {
  std::vector<std::string> names;
  names.push_back(std::string(10000, 'n') + "_tail");
  names.push_back("");
  names.push_back("<b>bold</b>_and_[color=red]");
  names.push_back("label_source");
  names.push_back("radio_button");
  names.push_back("item_root");
  while (names.size() < 1000) names.push_back("c_" + std::to_string(names.size()));
  std::string csv;
  for (std::size_t i = 0; i < names.size(); ++i) csv += (i ? "," : "") + names[i];
  for (int row = 0; row < 3; ++row) {
    csv += "\n";
    for (std::size_t i = 0; i < names.size(); ++i) csv += (i ? "," : "") + std::to_string((row * 13 + i) % 7);
  }
  ASSERT_NE(OpenWithTable(csv), nullptr);
  Hand& h = MakeHand(true);
  ASSERT_EQ(h.Rows(), 1000u);
  EXPECT_EQ(Text(h.Find("label_source")), "Annotation");
  auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(h.Find("variables_scrollwindow"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_FLOAT_EQ(scroll->GetScrollLength(), 1000.0f * 175.0f);
  EXPECT_EQ(Text(h.Row(names[0])->FindChild("var_name")), names[0]);
  EXPECT_EQ(Text(h.Row(names[999])->FindChild("var_number")), "1000/1000");
  const std::shared_ptr<MVD::Visualization> plot = Plot(MVD::Annotation);
  const std::pair<std::size_t, int> picks[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {998, 1}};
  for (const auto& [column, option] : picks) {
    SCOPED_TRACE("column " + std::to_string(column));
    h.Send("var_" + names[column], std::to_string(option));
    EXPECT_EQ(plot->GetAxisIndex()[option - 1], static_cast<int>(column));
    // The plot refresh asks this panel too: its update moves the options.
    h.menu->Update(0.01f);
    EXPECT_EQ(h.Option(names[column]), option);
  }
  // The column named as the source label left the label alone.
  EXPECT_EQ(Text(h.Find("label_source")), "Annotation");
  ExpectPointsModelled(*plot);
}

// A peer's state with a plot transform that is no number and axis slots
// beyond the table's columns: the plot keeps its place and takes only the
// slots that name a column; the panel's rows then show what the plot holds.
TEST_F(MultivariateDataMenuTest, APeersStateOfNoNumbersAndForeignColumnsIsRefused) {
  ASSERT_NE(OpenCells(), nullptr);
  Hand& h = MakeHand(true);
  const std::shared_ptr<MVD::Visualization> plot = Plot(MVD::Annotation);
  for (int slot = 0; slot < 4; ++slot) plot->SetAxisColumn(slot, slot);
  const glm::mat4 placed = plot->GetTransformObject()->GetTransform();
  World()->SetMVDTransformation(glm::mat4(std::numeric_limits<float>::quiet_NaN()));
  World()->SetMVDAxisIndex(glm::ivec4(4, 99, -7, 2));
  plot->Update();
  EXPECT_EQ(plot->GetTransformObject()->GetTransform(), placed);
  EXPECT_EQ(plot->GetAxisIndex(), glm::ivec4(4, 1, 2, 2));
  ExpectPointsModelled(*plot);
  h.menu->RefreshVariableRows();
  EXPECT_EQ(h.Option("cell_type"), 1);
  EXPECT_EQ(h.Option("y"), 2);
  EXPECT_EQ(h.Option("z"), 3);
  EXPECT_EQ(h.Option("x"), 0);
}

}  // namespace
