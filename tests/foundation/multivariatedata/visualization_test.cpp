// The multivariate scatter plot without a window: its points, colours and
// labels, hover and selection, the stored and shared axis assignment, the
// shared placement and the vertices it queues, each against
// scripts/scatter_model.py (numpy float32 arithmetic, a state model of hover
// and selection, plyvel for the stored record).
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "foundation/multivariatedata/multivariateintcolumn.h"
#include "foundation/multivariatedata/multivariatetextcolumn.h"
#include "foundation/multivariatedata/visualization.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbtestdatabase.h"
#include "roommanager/roomscenehost.h"
#include "support/windowlessscenehost.h"
#include "statesync/worldstate.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

using TestSupport::ShellQuote;

// A column as a test writes it: name, type code and (key, cell) pairs.
struct ColumnCase {
  std::string name;
  int type;
  std::vector<std::pair<std::string, std::string>> cells;
};

// Any type code other than Float or Int ends up as a text column, so a mistyped code here shows up
// as text ranks rather than as an error. Cells go in as text through AddValue, the float "1234567"
// included, which a label later prints as 1.23457e+06.
std::shared_ptr<MultivariateColumn> MakeColumn(const ColumnCase& c) {
  std::shared_ptr<MultivariateColumn> column;
  if (c.type == MultivariateColumn::Float)
    column = std::make_shared<MultivariateFloatColumn>();
  else if (c.type == MultivariateColumn::Int)
    column = std::make_shared<MultivariateIntColumn>();
  else
    column = std::make_shared<MultivariateTextColumn>();
  column->SetName(c.name);
  for (const auto& [key, cell] : c.cells) column->AddValue(key, cell);
  return column;
}

// Columns keep the order given, and that order matters: a column's position in this list is the
// number the axis assignment refers to. The columns need not be equally long or share all their
// keys.
MultivariateTable MakeTable(const std::vector<ColumnCase>& columns) {
  std::vector<std::shared_ptr<MultivariateColumn>> made;
  for (const ColumnCase& c : columns) made.push_back(MakeColumn(c));
  return MultivariateTable("cases", made);
}

// Writes the same ColumnCase list the plot is built from, so plot and model start from identical
// text cells. The cells are [key, cell] arrays rather than a JSON object, because a Json::Value
// object would sort the keys and merge duplicates, losing the order in which the rows were added.
Json::Value ColumnsJson(const std::vector<ColumnCase>& columns) {
  Json::Value list(Json::arrayValue);
  for (const ColumnCase& c : columns) {
    Json::Value column;
    column["name"] = c.name;
    column["type"] = c.type;
    column["cells"] = Json::Value(Json::arrayValue);
    for (const auto& [key, cell] : c.cells) {
      Json::Value pair(Json::arrayValue);
      pair.append(key);
      pair.append(cell);
      column["cells"].append(pair);
    }
    list.append(column);
  }
  return list;
}

// Serves both kinds of four-vector the tests exchange with the model: the axis assignment as x, y,
// z, colour, and a point's colour as red, green, blue, alpha.
Json::Value IntList(const glm::ivec4& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 4; ++i) list.append(v[i]);
  return list;
}

// One number column of `n` rows with keys "k000"... and values 0 .. n-1.
ColumnCase Ramp(const std::string& name, int n) {
  ColumnCase c{name, MultivariateColumn::Int, {}};
  char key[16];
  for (int i = 0; i < n; ++i) {
    // Padding to three digits makes byte-wise key order equal numeric order, "k002" before "k010",
    // so point p of a plot has the value p. This holds up to 1000 rows, the largest ramp used
    // here; "k1000" would sort between "k100" and "k101".
    std::snprintf(key, sizeof key, "k%03d", i);
    c.cells.emplace_back(key, std::to_string(i));
  }
  return c;
}

// Answers with the client and the world state only; the other getters return null. It does not own
// the two pointers, so both objects must outlive its registration.
class TestSessionHost : public SessionHost {
 public:
  TestSessionHost(MultiplayerClient* client, StateSync::WorldState* world) : m_client(client), m_world(world) {}
  MultiplayerClient* Client() const override { return m_client; }
  StateSync::WorldState* World() const override { return m_world; }
  NarrationPlayer* Narration() const override { return nullptr; }
  KeyFrameManager* KeyFrames() const override { return nullptr; }
  LearningModuleState* LearningModule() const override { return nullptr; }
  LearningModuleRecorderState* LearningModuleRecorder() const override { return nullptr; }

 private:
  MultiplayerClient* m_client;
  StateSync::WorldState* m_world;
};

using TestSceneHost = TestSupport::WindowlessSceneHost;

// Each test gets its own fixture, and with it a new world state, client, renderer, scene and pair
// of registered hosts. Plots are tied to these through Key(), and all plots of one test share the
// one scene and its point layer.
class VisualizationTest : public ::testing::Test {
 protected:
  VisualizationTest() {
    // The body runs after the members below are built, so the hosts can take their addresses.
    // Reset leaves the shared transform and axis index all zero, which Update treats as nothing
    // shared yet.
    m_world.Reset();
    SessionHost::Register(Key(), std::make_unique<TestSessionHost>(&m_client, &m_world));
    RoomSceneHost::Register(Key(), std::make_unique<TestSceneHost>(&m_geometry, &m_scene));
  }
  // The hosts hold plain pointers to the members, so they are removed here, in the destructor
  // body, before those members are destroyed.
  ~VisualizationTest() override { RoomHostTable::RemoveAll(Key()); }
  // The key is just the address of a byte, unique while the fixture lives. There is no Core object
  // behind it, so it may be compared and looked up but not dereferenced.
  Core* Key() { return reinterpret_cast<Core*>(&m_keyByte); }

  // Runs one command of the script: the input goes into a file named after the command, and what
  // the command prints is parsed as the answer. Callers collect all their cases into one array
  // first, so Python starts once per test instead of once per case.
  Json::Value Model(const std::string& command, const Json::Value& input) {
    const std::filesystem::path file = m_dir.Path() / (command + ".json");
    TestSupport::WriteFileBytes(file, TestSupport::CompactJson(input));
    std::string output;
    const int status = TestSupport::RunCommand(Script() + " " + command + " " + ShellQuote(file.string()), &output);
    // This has to be EXPECT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one. After a failure the output is still parsed, so
    // callers check the size of the answer before they index it.
    EXPECT_EQ(status, 0) << output;
    return TestSupport::ParseJson(output);
  }
  static std::string Script() {
    return std::string(VOXMIRA_PYTHON) + " " + ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/scatter_model.py");
  }
  std::size_t LayerSize() { return m_scene.GetLayerObjects(MVD::Visualization::k_pointLayer).size(); }

  char m_keyByte = 0;
  // Declared before the client, which is given its address, so the world state is built first and
  // destroyed last.
  StateSync::WorldState m_world;
  MultiplayerClient m_client{&m_world};
  GeometryRenderer m_geometry{0};
  ObjectScene m_scene;
  TestSupport::TempDir m_dir;
};

// Positions and colours of a table of tables, against the model.
TEST_F(VisualizationTest, RebuildPlacesAndColoursThePointsAsTheModelDoes) {
  const int F = MultivariateColumn::Float, I = MultivariateColumn::Int, T = MultivariateColumn::Text;
  struct PlotCase {
    // The case's name, put into SCOPED_TRACE so that a failure inside the shared loop tells which
    // table it came from.
    const char* what;
    std::vector<ColumnCase> columns;
    // Axis changes after the default: (column, axis).
    std::vector<std::pair<int, int>> assign;
  };
  // By default columns 0 to 3 go to x, y, z and colour in order, and an axis without a column
  // holds -1. The last case starts from 0, 1, 2, -1 and its three changes give -1, 1, 0, 1: x is
  // off and column 1 is used for both y and colour.
  const std::vector<PlotCase> cases = {
      {"four mixed columns",
       {{"f", F, {{"a", "1.5"}, {"b", "-2"}, {"c", "7.25"}, {"d", "0.1"}}},
        {"i", I, {{"a", "3"}, {"b", "9"}, {"c", "-4"}, {"d", "3"}}},
        {"t", T, {{"a", "pear"}, {"b", "apple"}, {"c", "fig"}, {"d", "apple"}}},
        {"c", F, {{"a", "0"}, {"b", "25"}, {"c", "50"}, {"d", "100"}}}},
       {}},
      {"the colour row 0/25/50/75/100",
       {{"x", I, {{"1", "0"}, {"2", "1"}, {"3", "2"}, {"4", "3"}, {"5", "4"}}},
        {"y", I, {{"1", "5"}, {"2", "5"}, {"3", "5"}, {"4", "5"}, {"5", "5"}}},
        {"z", I, {{"1", "4"}, {"2", "3"}, {"3", "2"}, {"4", "1"}, {"5", "0"}}},
        {"v", I, {{"1", "0"}, {"2", "25"}, {"3", "50"}, {"4", "75"}, {"5", "100"}}}},
       {}},
      {"two columns", {{"x", F, {{"p", "1"}, {"q", "3"}}}, {"y", I, {{"p", "8"}, {"q", "2"}}}}, {}},
      {"no columns", {}, {}},
      {"equal values on every axis",
       {{"x", F, {{"a", "2"}, {"b", "2"}}},
        {"y", T, {{"a", "same"}, {"b", "same"}}},
        {"z", I, {{"a", "1"}, {"b", "1"}}},
        {"c", T, {{"a", "one"}, {"b", "one"}}}},
       {}},
      {"text ranks a, b, c",
       {{"t", T, {{"1", "c"}, {"2", "a"}, {"3", "b"}}},
        {"u", I, {{"1", "0"}, {"2", "0"}, {"3", "0"}}},
        {"v", I, {{"1", "0"}, {"2", "0"}, {"3", "0"}}},
        {"t2", T, {{"1", "c"}, {"2", "a"}, {"3", "b"}}}},
       {}},
      {"keys ordered byte-wise, a longer later column adds points",
       {{"x", I, {{"1", "1"}, {"10", "2"}, {"2", "3"}}},
        {"y", F, {{"1", "0.5"}, {"10", "0.25"}, {"2", "1"}, {"3", "4"}, {"4", "-1"}}}},
       {}},
      {"axes switched off and moved",
       {{"x", F, {{"a", "1"}, {"b", "2"}, {"c", "4"}}},
        {"y", F, {{"a", "9"}, {"b", "3"}, {"c", "6"}}},
        {"z", I, {{"a", "5"}, {"b", "6"}, {"c", "7"}}}},
       {{-1, 0}, {0, 2}, {1, 3}}},
  };
  Json::Value input(Json::arrayValue);
  // The plots are kept until the model has answered for all cases. Holding them by pointer keeps
  // each plot at a fixed address while the vector grows.
  std::vector<std::unique_ptr<MVD::Visualization>> plots;
  for (const PlotCase& c : cases) {
    auto plot = std::make_unique<MVD::Visualization>(Key(), MakeTable(c.columns));
    for (const auto& [column, axis] : c.assign) plot->SetAxisColumn(column, axis);
    // SetAxisColumn changes the assignment but builds no points, so the rebuild has to follow the
    // last change.
    plot->Rebuild();
    Json::Value entry;
    entry["columns"] = ColumnsJson(c.columns);
    // The model is given the plot's own axis assignment, so it cannot reveal a wrong default. That
    // is why the defaults are compared with literal values at the end of this test.
    entry["axes"] = IntList(plot->GetAxisIndex());
    input.append(entry);
    plots.push_back(std::move(plot));
  }
  const Json::Value model = Model("rebuild", input);
  ASSERT_EQ(model.size(), cases.size());
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(cases[c].what);
    const auto& points = plots[c]->GetPoints();
    ASSERT_EQ(points.size(), model[static_cast<int>(c)].size());
    for (std::size_t p = 0; p < points.size(); ++p) {
      const Json::Value& expected = model[static_cast<int>(c)][static_cast<int>(p)];
      // Keys are compared place by place, so this also checks the order of the points: "10" has to
      // come between "1" and "2".
      EXPECT_EQ(points[p].m_key, expected["key"].asString());
      EXPECT_TRUE(points[p].m_valid);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(points[p].m_position[i], expected["position"][i].asDouble(), 1e-6);
      // Positions are allowed a small float error, but colours are whole numbers and must match
      // exactly, including the way fractions are cut off.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(points[p].m_color[i], expected["color"][i].asInt()) << p << " " << i;
    }
    EXPECT_TRUE(plots[c]->HasDefaultColors());
    // The layer holds the spheres of the plot rebuilt last, and none after
    // its Clear.
    plots[c]->Rebuild();
    EXPECT_EQ(LayerSize(), points.size());
    plots[c]->Clear();
    EXPECT_EQ(LayerSize(), 0u);
  }
  // The documented example rows, stated once more by hand rather than through the model.
  const auto& row = plots[1]->GetPoints();
  // Clear emptied the layer but kept the points, so the colours can still be read from the plot
  // here.
  ASSERT_EQ(row.size(), 5u);
  // The colour runs from red at the lowest value over blue in the middle to green at the highest.
  // The value 25 lies halfway between red and blue, 127.5 each, and is cut to 127; 75 does the
  // same between blue and green.
  const glm::ivec4 expected[] = {{255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 255, 255}, {0, 127, 127, 255},
                                 {0, 255, 0, 255}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(row[static_cast<std::size_t>(i)].m_color, expected[i]) << i;
  // With two columns, z and colour are left at -1; with none, all four axes are.
  EXPECT_EQ(plots[2]->GetAxisIndex(), glm::ivec4(0, 1, -1, -1));
  EXPECT_EQ(plots[3]->GetAxisIndex(), glm::ivec4(-1));
  EXPECT_EQ(plots[0]->GetAxisIndex(), glm::ivec4(0, 1, 2, 3));
}

TEST_F(VisualizationTest, TheColourCallbackDecidesWhetherTheDefaultColoursStay) {
  // "Mask ID" is the fourth column and so lands on the colour axis by default, which makes it the
  // name the callback receives.
  const std::vector<ColumnCase> columns = {Ramp("x", 3), Ramp("y", 3), Ramp("z", 3), Ramp("Mask ID", 3)};
  for (const bool recolours : {true, false}) {
    MVD::Visualization plot(Key(), MakeTable(columns));
    std::vector<std::string> names;
    plot.SetCustomizeColorsCallback([&](const std::string& name, std::vector<MVD::VisualizationPoint>& points) {
      names.push_back(name);
      EXPECT_EQ(points.size(), 3u);
      for (auto& point : points) point.m_color = glm::ivec4(1, 2, 3, 0);
      return recolours;
    });
    plot.Rebuild();
    // Comparing the whole list checks two things at once: the callback got the colour column's
    // name, and one Rebuild called it exactly once.
    EXPECT_EQ(names, std::vector<std::string>{"Mask ID"});
    // Returning true tells the plot that the colours are no longer its own, and only then does
    // HasDefaultColors turn false. Returning false keeps the flag even though the callback did
    // change the colours.
    EXPECT_EQ(plot.HasDefaultColors(), !recolours);
    // What the callback set stays either way: the plot colours before it.
    for (const auto& point : plot.GetPoints()) EXPECT_EQ(point.m_color, glm::ivec4(1, 2, 3, 0));
  }
  // Without a colour axis the callback is never asked.
  MVD::Visualization plot(Key(), MakeTable({Ramp("x", 2)}));
  // The single column goes to x and leaves colour at -1, so there is no column name to hand to a
  // callback.
  bool asked = false;
  plot.SetCustomizeColorsCallback([&](const std::string&, std::vector<MVD::VisualizationPoint>&) {
    asked = true;
    return true;
  });
  plot.Rebuild();
  EXPECT_FALSE(asked);
  EXPECT_TRUE(plot.HasDefaultColors());
}

TEST_F(VisualizationTest, SetAxisColumnRefusesWhatIsOutOfRangeAndSendsTheRest) {
  MVD::Visualization plot(Key(), MakeTable({Ramp("a", 2), Ramp("b", 2), Ramp("c", 2)}));
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, 2, -1));
  // In state 2 the client queues update items instead of writing the world state, so each accepted
  // change can be counted and decoded.
  m_client.SetState(2);
  // With three columns the accepted columns are -1 to 2, where -1 switches the axis off, and the
  // accepted axes are 0 to 3. The refused cases sit just past those limits: column 3 and -2, axis
  // 4 and -1.
  const struct {
    int column, axis;
    bool taken;
  } cases[] = {{2, 3, true}, {-1, 0, true}, {3, 1, false}, {-2, 1, false}, {0, 4, false}, {0, -1, false}};
  glm::ivec4 expected = plot.GetAxisIndex();
  for (const auto& c : cases) {
    // Emptied for each case, so the count below belongs to this one call.
    m_client.ClearSentUpdateItems();
    plot.SetAxisColumn(c.column, c.axis);
    if (c.taken) expected[c.axis] = c.column;
    EXPECT_EQ(plot.GetAxisIndex(), expected) << c.column << " " << c.axis;
    // A refused call sends nothing. An accepted one sends a single item holding the whole
    // assignment, not only the axis that changed.
    ASSERT_EQ(m_client.GetSentUpdateItems().size(), c.taken ? 1u : 0u);
    if (!c.taken) continue;
    // uint32 state type, then the four int32 of x, y, z and colour.
    const std::string& item = m_client.GetSentUpdateItems().front();
    ASSERT_EQ(item.size(), 20u);
    std::uint32_t type = 0;
    std::int32_t axes[4];
    // Copied out with memcpy because the item is a plain byte string, which promises no alignment
    // for integers.
    std::memcpy(&type, item.data(), 4);
    std::memcpy(axes, item.data() + 4, 16);
    EXPECT_EQ(type, 238u);
    EXPECT_EQ(glm::ivec4(axes[0], axes[1], axes[2], axes[3]), expected);
  }
  EXPECT_EQ(plot.GetPoints().size(), 0u) << "nothing is rebuilt";
}

TEST_F(VisualizationTest, LoadAxisIndexReadsWhatPythonStored) {
  const std::vector<ColumnCase> four = {Ramp("a", 1), Ramp("b", 1), Ramp("c", 1), Ramp("d", 1)};
  // With four columns a stored entry may be -1 to 3. One outside that becomes the axis's own
  // number, its default column: "-2 127 2147483647 2" gives 0, 1, 2, 2. A record of four zeros is
  // ignored as a whole and leaves the assignment from before, so that row ends with 3, 2, 1, 0.
  const struct {
    const char* stored;  // packed '<4i' by Python's struct
    glm::ivec4 before, after;
  } cases[] = {
      {"5 1 2 3", {3, 2, 1, 0}, {0, 1, 2, 3}},
      {"0 0 0 0", {3, 2, 1, 0}, {3, 2, 1, 0}},
      {"-1 2 3 0", {0, 1, 2, 3}, {-1, 2, 3, 0}},
      {"-2 127 2147483647 2", {-1, -1, -1, -1}, {0, 1, 2, 2}},
      {"-2147483648 -1 4 1", {1, 1, 1, 1}, {0, -1, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TestDatabase db;
    db.Accessor().GetExperimentName() = "exp";
    const std::string key = db.Accessor().ComposeKey("mvdAxisIndex");
    // LevelDB lets only one process hold a database open, so the accessor closes before the script
    // writes the record and opens again afterwards.
    db.Accessor().Close();
    std::string output;
    // The stored text is left unquoted on purpose of the format: the shell splits it into four
    // separate numbers. Redirecting stderr puts a Python error into the output that a failure
    // prints.
    ASSERT_EQ(TestSupport::RunCommand(Script() + " put " + ShellQuote(db.Folder().string()) + " " + ShellQuote(key) +
                                          " " + c.stored + " 2>&1",
                                      &output),
              0)
        << output;
    ASSERT_TRUE(db.Accessor().Open(false, false));
    MVD::Visualization plot(Key(), MakeTable(four));
    // Sets a starting assignment that differs from the expected one where the load should act, so
    // the test can tell a replaced entry from an untouched one.
    for (int axis = 0; axis < 4; ++axis) plot.SetAxisColumn(c.before[axis], axis);
    plot.LoadAxisIndex(db.Accessor());
    EXPECT_EQ(plot.GetAxisIndex(), c.after);
    // Loading changes only the assignment; building the points is left to a later Rebuild.
    EXPECT_EQ(plot.GetPoints().size(), 0u);
  }
  // A missing record changes nothing; a short one throws the read's error and
  // changes nothing either.
  TestDatabase db;
  db.Accessor().GetExperimentName() = "exp";
  MVD::Visualization plot(Key(), MakeTable(four));
  // Switching z off gives 0, 1, -1, 3, which differs from the default, so a silent return to the
  // defaults would be noticed below.
  plot.SetAxisColumn(-1, 2);
  plot.LoadAxisIndex(db.Accessor());
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, -1, 3));
  // 15 bytes, written by Python.
  const std::string key = db.Accessor().ComposeKey("mvdAxisIndex");
  db.Accessor().Close();
  std::string output;
  // Thirty hex digits make 15 bytes, one short of four int32 values: three can be read and the
  // fourth cannot.
  ASSERT_EQ(TestSupport::RunCommand(Script() + " put " + ShellQuote(db.Folder().string()) + " " + ShellQuote(key) +
                                        " " + std::string(30, '7') + " 2>&1",
                                    &output),
            0)
      << output;
  ASSERT_TRUE(db.Accessor().Open(false, false));
  // A try block rather than EXPECT_THROW, because the message is examined as well as the type.
  try {
    plot.LoadAxisIndex(db.Accessor());
    ADD_FAILURE() << "a 15-byte record was read";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Failed on ReadInt"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("line 191"), std::string::npos) << error.what();
  }
  // No entry may be applied before all four are read. The first three would each be 0x77777777,
  // far out of range, and would have put the default 2 back on z in place of -1.
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, -1, 3));
}

TEST_F(VisualizationTest, TheLabelListsEveryColumnAndMarksThePlottedOnes) {
  const int F = MultivariateColumn::Float, I = MultivariateColumn::Int, T = MultivariateColumn::Text;
  // Gamma has no cell for "t", yet the third row still becomes a point because the other columns
  // have that key.
  MVD::Visualization plot(Key(), MakeTable({{"Alpha", F, {{"r", "1.5"}, {"s", "1234567"}, {"t", "100000"}}},
                                            {"Beta", I, {{"r", "2"}, {"s", "-7"}, {"t", "0"}}},
                                            {"Gamma", T, {{"r", "x"}, {"s", "long text"}}},
                                            {"Delta", I, {{"r", "4"}, {"s", "5"}, {"t", "6"}}}}));
  // Takes Delta off the colour axis, so the labels below contain one column that is listed without
  // being plotted.
  plot.SetAxisColumn(-1, 3);
  plot.Rebuild();
  ASSERT_EQ(plot.GetPoints().size(), 3u);
  // A plotted column gets the colour tag and a star, the others only their name. Each line ends
  // with a newline, the last one too.
  EXPECT_EQ(plot.MakeLabel(plot.GetPoints()[0]),
            "<c#FFFF00FF>*Alpha: </c>1.5\n<c#FFFF00FF>*Beta: </c>2\n<c#FFFF00FF>*Gamma: </c>x\nDelta: 4\n");
  // Floats are written with six significant digits: 1234567 turns into 1.23457e+06, while 100000
  // in the next row still fits as it is.
  EXPECT_EQ(plot.MakeLabel(plot.GetPoints()[1]),
            "<c#FFFF00FF>*Alpha: </c>1.23457e+06\n<c#FFFF00FF>*Beta: </c>-7\n<c#FFFF00FF>*Gamma: </c>long text\n"
            "Delta: 5\n");
  // A key absent from a column writes no value.
  EXPECT_EQ(plot.MakeLabel(plot.GetPoints()[2]),
            "<c#FFFF00FF>*Alpha: </c>100000\n<c#FFFF00FF>*Beta: </c>0\n<c#FFFF00FF>*Gamma: </c>\nDelta: 6\n");
  // Only the colour axis plots Delta.
  plot.SetAxisColumn(-1, 0);
  // There is no Rebuild after these two changes: MakeLabel reads the current assignment at the
  // time it is called, so Alpha loses its mark and Delta gains one for the same point.
  plot.SetAxisColumn(3, 3);
  EXPECT_EQ(plot.MakeLabel(plot.GetPoints()[0]),
            "Alpha: 1.5\n<c#FFFF00FF>*Beta: </c>2\n<c#FFFF00FF>*Gamma: </c>x\n<c#FFFF00FF>*Delta: </c>4\n");
}

// The object mover's part: marks and callbacks of the spheres and the box.
class Mover {
 public:
  // Keeps a reference, so the plot must outlive the Mover.
  explicit Mover(MVD::Visualization& plot) : m_plot(plot) {}
  // Looks the sphere up on each call, so after a rebuild the same number means the new sphere. A
  // number past the end throws from at().
  std::shared_ptr<InteractiveObject> Sphere(int p) {
    return m_plot.GetPoints().at(static_cast<std::size_t>(p)).m_object;
  }
  void Enter(int p, bool hand) {
    // The hover mark is set before the callback runs, so the plot finds the sphere already marked.
    // Exit likewise clears the mark first. A hand of true fills the plot's HandA slot.
    Sphere(p)->SetHovered(hand, true);
    Sphere(p)->GetHoverEnterCallback()(hand);
  }
  void Exit(int p, bool hand) {
    Sphere(p)->SetHovered(hand, false);
    Sphere(p)->GetHoverExitCallback()(hand);
  }
  void Release(int p) { Sphere(p)->GetReleaseCallback()(); }
  void Outside(int p) { Sphere(p)->GetThirdCallback()(); }
  void BoxExit(bool hand) { m_plot.GetTransformObject()->GetHoverExitCallback()(hand); }

 private:
  MVD::Visualization& m_plot;
};

TEST_F(VisualizationTest, HoverAndSelectionFollowTheStateModel) {
  // Each event is [kind, point, hand]. A "release" or "outside" has no hand, a "boxexit" has only
  // the hand, and "rebuild" and "clear" stand alone. The parsed events also go to the model as
  // they are, so both sides replay the same list.
  const char* const sequences[] = {
      R"([["enter",0,true],["exit",0,true]])",
      R"([["enter",0,true],["release",0],["enter",1,false],["exit",1,false],["release",1],["release",0]])",
      R"([["enter",0,true],["release",0],["release",1],["release",0],["outside",0]])",
      R"([["release",2]])",
      R"([["enter",0,true],["enter",1,false],["boxexit",true]])",
      R"([["enter",0,true],["enter",1,false],["boxexit",false],["boxexit",true],["exit",2,true]])",
      R"([["enter",2,false],["release",2],["enter",0,true],["exit",0,true],["boxexit",false],["outside",1]])",
      R"([["enter",1,true],["release",1],["rebuild"],["release",1]])",
      R"([["enter",1,true],["enter",2,false],["clear"],["release",2],["enter",3,true]])",
      R"([["enter",3,true],["exit",3,true],["release",3],["enter",3,false],["release",3],["exit",0,true]])",
  };
  Json::Value input(Json::arrayValue);
  Json::Value observed(Json::arrayValue);
  for (const char* text : sequences) {
    SCOPED_TRACE(text);
    const Json::Value events = TestSupport::ParseJson(text);
    MVD::Visualization plot(Key(), MakeTable({Ramp("x", 4), Ramp("y", 4)}));
    plot.Rebuild();
    Json::Value calls(Json::arrayValue);
    // Builds one callback per kind, both appending to the same list, so the order between hovered
    // and selected calls is compared too.
    const auto record = [&calls](const char* kind) {
      return [&calls, kind](const MVD::VisualizationPoint& point) {
        Json::Value call(Json::arrayValue);
        call.append(kind);
        // A call with an invalid point is logged with an empty key, the same way an empty slot is
        // written further down.
        call.append(point.m_valid ? point.m_key : std::string());
        calls.append(call);
        // What a hover or selection hands on carries the row's label.
        if (point.m_valid) {
          // In a ramp the value equals the row number, so key "k002" must come with "x: </c>2" in
          // its label. The closing tag is there because x is a plotted column. The newline keeps 2
          // from matching a longer number.
          EXPECT_NE(point.m_label.find("x: </c>" + std::to_string(std::stoi(point.m_key.substr(1))) + "\n"),
                    std::string::npos)
              << point.m_label;
        }
      };
    };
    // Set after the Rebuild, yet the spheres already made must report to them, so a sphere cannot
    // keep a copy of the callback from when it was built.
    plot.SetPointHoveredCallback(record("hovered"));
    plot.SetPointSelectedCallback(record("selected"));
    Mover mover(plot);
    for (const Json::Value& event : events) {
      const std::string kind = event[0].asString();
      if (kind == "enter") mover.Enter(event[1].asInt(), event[2].asBool());
      if (kind == "exit") mover.Exit(event[1].asInt(), event[2].asBool());
      if (kind == "release") mover.Release(event[1].asInt());
      if (kind == "outside") mover.Outside(event[1].asInt());
      if (kind == "boxexit") mover.BoxExit(event[1].asBool());
      if (kind == "rebuild") plot.Rebuild();
      if (kind == "clear") plot.Clear();
    }
    Json::Value result;
    result["calls"] = calls;
    result["slots"] = Json::Value(Json::arrayValue);
    // The results are compared as text, so the order of these four slots is part of what is agreed
    // with the model: hand A, hand B, selected, previously selected.
    for (const MVD::VisualizationPoint* slot :
         {&plot.GetHoveredHandA(), &plot.GetHoveredHandB(), &plot.GetSelected(), &plot.GetPreviousSelected()})
      result["slots"].append(slot->m_valid ? slot->m_key : std::string());
    observed.append(result);
    Json::Value sequence;
    // The model is told only the number of points, which must match the four rows of the ramps
    // above.
    sequence["points"] = 4;
    sequence["events"] = events;
    input.append(sequence);
  }
  const Json::Value model = Model("hover", input);
  ASSERT_EQ(model.size(), observed.size());
  // Comparing the compact text of a whole result covers calls and slots in one step, and a failure
  // prints both sides next to the sequence that caused it.
  for (Json::ArrayIndex i = 0; i < model.size(); ++i)
    EXPECT_EQ(TestSupport::CompactJson(observed[i]), TestSupport::CompactJson(model[i])) << sequences[i];
}

TEST_F(VisualizationTest, SpheresPulseBelowThirtyPointsAndOutrankTheBox) {
  // The two counts on either side of the limit: 29 points pulse on hover, 30 do not.
  for (const int n : {29, 30}) {
    MVD::Visualization plot(Key(), MakeTable({Ramp("x", n)}));
    plot.Rebuild();
    ASSERT_EQ(plot.GetPoints().size(), static_cast<std::size_t>(n));
    const auto layer = m_scene.GetLayerObjects(MVD::Visualization::k_pointLayer);
    ASSERT_EQ(layer.size(), static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < layer.size(); ++i) {
      // The layer must hold the very same objects as the points, in the same order.
      EXPECT_EQ(layer[i], plot.GetPoints()[i].m_object);
      EXPECT_EQ(layer[i]->GetPulseOnHover(), n < 30) << n;
      EXPECT_EQ(layer[i]->GetPriority(), 1);
      // No Update has run yet, so this is the radius Rebuild gives a sphere. Update later replaces
      // it with one that depends on the number of points.
      EXPECT_FLOAT_EQ(layer[i]->GetRadius(), 0.1f);
    }
    EXPECT_EQ(plot.GetTransformObject()->GetPriority(), 0);
    EXPECT_EQ(plot.GetTransformObject()->GetBoxSize(), glm::vec3(1.0f));
    plot.Clear();
    EXPECT_EQ(LayerSize(), 0u);
    EXPECT_EQ(plot.GetPoints().size(), static_cast<std::size_t>(n)) << "Clear keeps the points";
  }
}

// A tool may still hold a sphere picked before a rebuild: its callbacks
// must not reach into the new list, whether its place is past it or not.
TEST_F(VisualizationTest, SpheresFromBeforeARebuildCallBackIntoNothing) {
  MVD::Visualization plot(Key(), MakeTable({Ramp("x", 6)}));
  plot.Rebuild();
  Mover mover(plot);
  // These shared pointers keep the first spheres alive after the plot has replaced them, as a tool
  // holding one would.
  std::vector<std::shared_ptr<InteractiveObject>> held;
  for (int p = 0; p < 6; ++p) held.push_back(mover.Sphere(p));
  int calls = 0;
  plot.SetPointHoveredCallback([&calls](const MVD::VisualizationPoint&) { ++calls; });
  plot.SetPointSelectedCallback([&calls](const MVD::VisualizationPoint&) { ++calls; });
  // Fewer rows, then as many rows again.
  for (const int rows : {2, 6}) {
    // With two rows, the places 2 to 5 of the old spheres are past the new list. With six rows all
    // old places exist again, so a range check alone would let an old sphere act on a new point.
    plot.SetTable(MakeTable({Ramp("x", rows)}));
    plot.Rebuild();
    for (const auto& sphere : held) {
      sphere->GetHoverEnterCallback()(true);
      sphere->GetReleaseCallback()();
      sphere->GetThirdCallback()();
      sphere->GetHoverExitCallback()(true);
    }
    // The counter is not reset between the rounds, so zero here covers both tables and all four
    // callbacks of all six old spheres.
    EXPECT_EQ(calls, 0) << rows;
    EXPECT_FALSE(plot.GetHoveredHandA().m_valid);
    EXPECT_FALSE(plot.GetSelected().m_valid);
  }
  // The new spheres answer.
  mover.Enter(1, true);
  // The Mover now fetches a sphere of the latest rebuild, which shows that the zero above did not
  // come from callbacks that were lost.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(plot.GetHoveredHandA().m_key, "k001");
  // And a plot gone leaves its spheres inert.
  auto gone = std::make_unique<MVD::Visualization>(Key(), MakeTable({Ramp("x", 2)}));
  gone->Rebuild();
  const auto sphere = gone->GetPoints()[0].m_object;
  const auto box = gone->GetTransformObject();
  // The sphere and the box were taken out before this and outlive the plot. The calls that follow
  // have no expectation of their own; the test is that they return without touching the destroyed
  // plot.
  gone.reset();
  sphere->GetHoverEnterCallback()(true);
  sphere->GetReleaseCallback()();
  box->GetHoverExitCallback()(false);
}

TEST_F(VisualizationTest, UpdateSharesThePlacementWhileHeldAndTakesAPeersOtherwise) {
  MVD::Visualization plot(Key(), MakeTable({Ramp("x", 3), Ramp("y", 3)}));
  const std::shared_ptr<InteractiveObject> box = plot.GetTransformObject();
  // In state 2 the client sends placements as items, which the lambda below can pick out and
  // count.
  m_client.SetState(2);
  const auto sentTransforms = [this] {
    std::vector<glm::mat4> sent;
    for (const std::string& item : m_client.GetSentUpdateItems()) {
      std::uint32_t type = 0;
      std::memcpy(&type, item.data(), 4);
      // Other kinds of item may be queued as well, so only type 237, the placement, is kept. Its
      // size is 4 bytes of type and 64 of matrix.
      if (type != 237u) continue;
      EXPECT_EQ(item.size(), 68u);
      glm::mat4 m;
      std::memcpy(&m[0][0], item.data() + 4, 64);
      sent.push_back(m);
    }
    return sent;
  };
  // Held for two frames, then let go: three frames send, the fourth not.
  box->SetGrabbed(true);
  // Grabbed and moved are separate marks. The third Update still sends although the grab is gone,
  // because the moved mark is left; it then clears that mark, which ends the sending once the
  // final placement has gone out.
  box->SetMoved(true);
  const glm::mat4 moved = glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)), glm::vec3(0.5f, 1.0f, 2.0f));
  box->SetTransform(moved);
  // A peer's placement is not taken while the box is held.
  m_world.SetMVDTransformation(glm::translate(glm::mat4(1.0f), glm::vec3(9.0f)));
  plot.Update();
  plot.Update();
  box->SetGrabbed(false);
  plot.Update();
  EXPECT_FALSE(box->IsMoved());
  const auto sent = sentTransforms();
  ASSERT_EQ(sent.size(), 3u);
  for (const glm::mat4& m : sent) EXPECT_EQ(m, box->GetTransform());
  EXPECT_EQ(box->GetTransform(), moved) << "held, the box keeps its own placement";
  m_client.ClearSentUpdateItems();

  // Not held: a peer's placement is taken, unless all zero or not finite.
  plot.Update();
  EXPECT_TRUE(sentTransforms().empty());
  // The peer's placement had been waiting in the world state since before the grab, and the first
  // frame without a hold takes it.
  EXPECT_EQ(box->GetTransform(), glm::translate(glm::mat4(1.0f), glm::vec3(9.0f)));
  const glm::mat4 taken = box->GetTransform();
  // All zeros is what the world state holds after a Reset, so it means that no placement has been
  // shared.
  m_world.SetMVDTransformation(glm::mat4(0.0f));
  plot.Update();
  EXPECT_EQ(box->GetTransform(), taken);
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    glm::mat4 peer(1.0f);
    // One bad number in an otherwise valid identity matrix is enough to refuse the whole
    // placement, and the box stays where it was.
    peer[1][2] = bad;
    m_world.SetMVDTransformation(peer);
    plot.Update();
    EXPECT_EQ(box->GetTransform(), taken) << bad;
  }
  // Idle, the client writes the world state itself and sends nothing.
  m_client.SetState(0);
  m_client.ClearSentUpdateItems();
  box->SetMoved(true);
  box->SetTransform(moved);
  plot.Update();
  EXPECT_TRUE(m_client.GetSentUpdateItems().empty());
  // The box's own placement has replaced the bad peer matrix in the world state. The next Update
  // reads it back, so the box must stay at the same place instead of jumping.
  EXPECT_EQ(m_world.GetMVDTransformation(), box->GetTransform());
  plot.Update();
  EXPECT_EQ(box->GetTransform(), moved);
}

// Idle, narrating or paused, the client writes the world state itself;
// outside idle and paused it sends the items: type, then the value.
TEST_F(VisualizationTest, ThePlotsItemsAreWrittenOrSentByTheClientsState) {
  const glm::mat4 placement = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  for (int state = 0; state <= 4; ++state) {
    SCOPED_TRACE(state);
    // Zeroes the shared values for each state, so a value the client did not write can be told
    // from one left by the previous round.
    m_world.Reset();
    m_client.SetState(state);
    m_client.ClearSentUpdateItems();
    m_client.UpdateMVDSource(MVD::MaskAnnotation);
    m_client.UpdateMVDTransform(placement);
    m_client.UpdateMVDAxisIndex(glm::ivec4(3, -1, 0, 2));
    // States 0 and 4 only write locally, 1 and 2 only send, and 3 does both, which is why this
    // condition differs from the one that expects no items.
    const bool local = state == 0 || state == 3 || state == 4;
    EXPECT_EQ(m_world.GetMVDSource(), local ? 3 : 0);
    EXPECT_EQ(m_world.GetMVDTransformation(), local ? placement : glm::mat4(0.0f));
    EXPECT_EQ(m_world.GetMVDAxisIndex(), local ? glm::ivec4(3, -1, 0, 2) : glm::ivec4(0));
    const auto& items = m_client.GetSentUpdateItems();
    if (state == 0 || state == 4) {
      EXPECT_TRUE(items.empty());
      continue;
    }
    ASSERT_EQ(items.size(), 3u);
    const std::uint32_t source = 258, transform = 237, axes = 238;
    // The source follows its type as a single byte, 5 bytes in all, unlike the axis numbers, which
    // take four bytes each.
    EXPECT_EQ(items[0], std::string(reinterpret_cast<const char*>(&source), 4) + '\x03');
    // The matrix travels as its 16 floats straight from memory, column after column as glm stores
    // them.
    EXPECT_EQ(items[1], std::string(reinterpret_cast<const char*>(&transform), 4) +
                            std::string(reinterpret_cast<const char*>(&placement[0][0]), 64));
    const std::int32_t a[4] = {3, -1, 0, 2};
    EXPECT_EQ(items[2], std::string(reinterpret_cast<const char*>(&axes), 4) +
                            std::string(reinterpret_cast<const char*>(a), 16));
  }
}

TEST_F(VisualizationTest, UpdateTakesAPeersAxesWithinTheTableAndRebuildsOnce) {
  MVD::Visualization plot(Key(), MakeTable({Ramp("a", 3), Ramp("b", 3), Ramp("c", 3)}));
  plot.Rebuild();
  // Rebuilds are counted through the colour callback, which one Rebuild calls once, provided the
  // colour axis has a column.
  int rebuilds = 0;
  plot.SetCustomizeColorsCallback([&rebuilds](const std::string&, std::vector<MVD::VisualizationPoint>&) {
    ++rebuilds;
    return false;
  });
  // The rows run in order on one plot, each starting from the result before. An entry outside -1
  // to 2 keeps the axis's current column: after 2, 1, 0, 1 the peer's 7, 0, -5, 2 gives 2, 0, 0,
  // 2. Four zeros count as nothing shared, and a repeated peer value causes no second rebuild.
  const struct {
    glm::ivec4 peer, after;
    int rebuilt;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 1, 2, -1}, 0},   {{2, 1, 0, 1}, {2, 1, 0, 1}, 1},    {{2, 1, 0, 1}, {2, 1, 0, 1}, 0},
      {{7, 0, -5, 2}, {2, 0, 0, 2}, 1},   {{7, 0, -5, 2}, {2, 0, 0, 2}, 0},   {{-1, 99, 1, 0}, {-1, 0, 1, 0}, 1},
      {{1 << 30, -1, 2, 3}, {-1, -1, 2, 0}, 1},
  };
  for (const auto& c : cases) {
    rebuilds = 0;
    m_world.SetMVDAxisIndex(c.peer);
    plot.Update();
    EXPECT_EQ(plot.GetAxisIndex(), c.after) << c.peer.x << " " << c.peer.y << " " << c.peer.z << " " << c.peer.w;
    // While the colour axis is -1 the callback is not called, so the counter can only be expected
    // to stay at zero.
    EXPECT_EQ(rebuilds, c.after.w != -1 ? c.rebuilt : 0) << c.peer.x;
    EXPECT_EQ(plot.GetPoints().size(), 3u);
  }
}

TEST_F(VisualizationTest, UpdateRebuildsAChangedTableOnceAndAHiddenPlotDoesNothing) {
  MVD::Visualization plot(Key(), MakeTable({Ramp("x", 2), Ramp("y", 2)}));
  plot.Rebuild();
  Mover(plot).Enter(0, true);
  ASSERT_TRUE(plot.GetHoveredHandA().m_valid);
  // Kept to compare with the sphere after the rebuild, and to call its exit once the plot has
  // dropped it.
  const auto before = plot.GetPoints()[0].m_object;
  // The table changes while a point is hovered.
  plot.GetTable().AddRow("k002", {"5", "6"});
  plot.SetVisible(false);
  EXPECT_FALSE(plot.GetTransformObject()->IsVisible());
  const std::size_t queued = m_geometry.GetVertices().size();
  plot.Update();
  EXPECT_EQ(plot.GetPoints().size(), 2u);
  // The hidden plot leaves the table's changed mark in place, so the change is not lost and the
  // first Update after showing the plot picks it up.
  EXPECT_TRUE(plot.GetTable().IsChanged());
  EXPECT_EQ(m_geometry.GetVertices().size(), queued) << "a hidden plot draws nothing";
  plot.SetVisible(true);
  plot.Update();
  EXPECT_FALSE(plot.GetTable().IsChanged());
  ASSERT_EQ(plot.GetPoints().size(), 3u);
  // The rebuild replaced the list the hovered point came from, so the hover has to be dropped with
  // it.
  EXPECT_FALSE(plot.GetHoveredHandA().m_valid);
  EXPECT_NE(plot.GetPoints()[0].m_object, before);
  const auto after = plot.GetPoints()[0].m_object;
  plot.Update();
  EXPECT_EQ(plot.GetPoints()[0].m_object, after) << "rebuilt once";
  // The old sphere's exit reaches nothing.
  before->GetHoverExitCallback()(true);
  // Three spheres and not five: the rebuild took the two old ones out of the layer before adding
  // the new ones.
  EXPECT_EQ(LayerSize(), 3u);
}

TEST_F(VisualizationTest, AHundredThousandRowsAllReachTheLayer) {
  ColumnCase x{"x", MultivariateColumn::Float, {}};
  x.cells.reserve(100000);
  // Keys are plain numbers here because the ramp's three digits do not reach this far. Taking the
  // value modulo 977 makes many rows share a position, and each must still become a point of its
  // own.
  for (int i = 0; i < 100000; ++i) x.cells.emplace_back(std::to_string(i), std::to_string(i % 977));
  MVD::Visualization plot(Key(), MakeTable({x}));
  plot.Rebuild();
  EXPECT_EQ(plot.GetPoints().size(), 100000u);
  EXPECT_EQ(LayerSize(), 100000u);
  EXPECT_FALSE(plot.GetPoints()[0].m_object->GetPulseOnHover());
}

// The queued vertices of one update against the model.
TEST_F(VisualizationTest, UpdateQueuesTheLatticeAxesLegendAndPointsAsTheModelDoes) {
  const int T = MultivariateColumn::Text;
  struct DrawCase {
    const char* what;
    std::vector<ColumnCase> columns;
    std::vector<std::pair<int, int>> assign;
    glm::mat4 box;
    // Hover (hand, point) and selection (release on the hovered point).
    std::vector<std::pair<bool, int>> hover;
    // The release goes to the first point in the hover list, so a case that sets this needs at
    // least one hover.
    bool select;
    bool recolour;
  };
  // Moves the box and turns it about a slanted axis, so a swapped row and column or a wrong order
  // of steps changes the vertices instead of cancelling out.
  const glm::mat4 turned = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-2.5f, 0.0f, 0.5f)), 0.7f,
                                       glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
  // The point counts cover the size rule checked below: 4 points give 0.1 / 4 = 0.025, the upper
  // limit, 10 give 0.01 in between, and 1000 give 0.0001, which is raised to the lower limit
  // 0.002.
  const std::vector<DrawCase> cases = {
      {"four points", {Ramp("a", 4), Ramp("b", 4), Ramp("c", 4), Ramp("d", 4)}, {}, turned, {}, false, false},
      {"ten points scaled by two",
       {Ramp("a", 10), Ramp("b", 10), Ramp("c", 10), Ramp("d", 10)},
       {},
       glm::scale(turned, glm::vec3(2.0f)),
       {},
       false,
       false},
      {"a thousand points, one hovered", {Ramp("a", 1000), Ramp("b", 1000)}, {}, turned, {{true, 7}}, false, false},
      {"two hands hovering", {Ramp("a", 5), Ramp("b", 5), Ramp("c", 5)}, {{-1, 1}}, turned, {{true, 1}, {false, 3}},
       false, false},
      {"a selection", {Ramp("a", 5), Ramp("b", 5), Ramp("c", 5), Ramp("d", 5)}, {}, turned, {{true, 2}}, true,
       false},
      {"recoloured, no legend", {Ramp("a", 3), Ramp("b", 3), Ramp("c", 3), Ramp("d", 3)}, {}, turned, {}, false, true},
      {"no columns", {}, {}, turned, {}, false, false},
      {"text colour axis, scaled by one half",
       {Ramp("a", 3), {"t", T, {{"k000", "u"}, {"k001", "v"}, {"k002", "u"}}}},
       {{1, 3}, {-1, 1}},
       glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)),
       {},
       false,
       false},
  };
  Json::Value input(Json::arrayValue);
  // Copies of the vertices, since each case clears the renderer and destroys its plot before the
  // model is asked.
  std::vector<std::vector<GeometryVertex>> queued;
  std::vector<std::vector<std::pair<std::string, std::size_t>>> runs;
  for (const DrawCase& c : cases) {
    MVD::Visualization plot(Key(), MakeTable(c.columns));
    for (const auto& [column, axis] : c.assign) plot.SetAxisColumn(column, axis);
    if (c.recolour)
      plot.SetCustomizeColorsCallback([](const std::string&, std::vector<MVD::VisualizationPoint>&) { return true; });
    plot.GetTransformObject()->SetTransform(c.box);
    plot.Rebuild();
    Mover mover(plot);
    for (const auto& [hand, point] : c.hover) mover.Enter(point, hand);
    if (c.select) mover.Release(c.hover.front().second);
    // An all-zero placement is ignored by Update, so the box keeps the transform of this case
    // instead of taking one left in the world state.
    m_world.SetMVDTransformation(glm::mat4(0.0f));
    // Emptied right before the Update, so the copy taken after it holds the vertices of that one
    // call.
    m_geometry.Clear(false);
    plot.Update();
    queued.push_back(m_geometry.GetVertices());
    // The model receives the plot's actual points, colours, hover and selection, so this test
    // judges only the drawing; how the points come about is checked by the rebuild test.
    Json::Value entry;
    entry["box"] = Json::Value(Json::arrayValue);
    const glm::mat4 m = plot.GetTransformObject()->GetTransform();
    // Sixteen numbers column by column, the order in which glm stores a matrix; the model has to
    // read them the same way.
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) entry["box"].append(m[col][row]);
    entry["scale"] = plot.GetTransformObject()->GetBoxScale();
    entry["axes"] = IntList(plot.GetAxisIndex());
    entry["defaultColors"] = plot.HasDefaultColors();
    entry["points"] = Json::Value(Json::arrayValue);
    for (const auto& point : plot.GetPoints()) {
      Json::Value p;
      p["key"] = point.m_key;
      p["position"] = Json::Value(Json::arrayValue);
      for (int i = 0; i < 3; ++i) p["position"].append(point.m_position[i]);
      p["color"] = IntList(point.m_color);
      entry["points"].append(p);
    }
    entry["hoveredA"] = plot.GetHoveredHandA().m_valid ? plot.GetHoveredHandA().m_key : "";
    entry["hoveredB"] = plot.GetHoveredHandB().m_valid ? plot.GetHoveredHandB().m_key : "";
    entry["selected"] = plot.GetSelected().m_valid ? plot.GetSelected().m_key : "";
    input.append(entry);
    // Each pick sphere sits on its point, with the highlighted size as radius.
    const float n = static_cast<float>(plot.GetPoints().size());
    // With no points the division gives infinity, which the upper limit turns into 0.025; the loop
    // below then has nothing to check.
    const float b = std::min(std::max(0.1f / n, 0.002f), 0.025f);
    for (const auto& point : plot.GetPoints()) {
      // Point positions are relative to the box. The fourth component 1 makes the box's
      // translation count, as it must for a place.
      const glm::vec3 world(m * glm::vec4(point.m_position, 1.0f));
      EXPECT_LT(glm::distance(point.m_object->GetPosition(), world), 1e-5f) << c.what;
      // The radius has its own lower limit so that tiny points can still be picked: 1000 points
      // give 1.1 * 0.002 = 0.0022, raised to 0.008, while 10 points give 0.011.
      EXPECT_FLOAT_EQ(point.m_object->GetRadius(), std::max(1.1f * b, 0.008f)) << c.what;
    }
  }
  const Json::Value model = Model("draw", input);
  ASSERT_EQ(model.size(), cases.size());
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(cases[c].what);
    // The model answers in runs, each with its vertices as the second entry. The renderer keeps
    // one flat list, so the runs are joined in order before comparing.
    std::vector<Json::Value> expected;
    for (const Json::Value& run : model[static_cast<int>(c)])
      for (const Json::Value& v : run[1]) expected.push_back(v);
    const std::vector<GeometryVertex>& got = queued[c];
    // Must stop the test on a mismatch, because the loop indexes both lists with the same number.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t v = 0; v < got.size(); ++v) {
      // A vertex from the model is eight numbers: position at 0 to 2, size at 3 and colour at 4 to
      // 7.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[v].position[i], expected[v][i].asDouble(), 1e-5) << v;
      EXPECT_NEAR(got[v].size, expected[v][3].asDouble(), 1e-7) << v;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(int(got[v].colour[i]), expected[v][4 + i].asInt()) << v << " " << i;
    }
    // The lattice alone is 75 two-vertex segments.
    std::size_t segments = 0;
    for (const Json::Value& run : model[static_cast<int>(c)]) segments += run[1].size() == 2 ? 1 : 0;
    // This looks at the model's answer, not the plot's. It guards against comparing two lists that
    // agree only because the lattice is absent from both, even for the case without columns.
    EXPECT_GE(segments, 75u);
  }
}

}  // namespace
