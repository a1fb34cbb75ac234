// The block selection of a project for the cell finder, on a project whose
// file states the tree arity and pyramid height under test: the node ids of
// the selected bricks, the levels it is carried across, the outlines it
// gives the project's front renderer (read back as boxes from the
// renderer's line segments) against a Python model of the selection
// (scripts/blockselector_oracle.py), and what a file the selection cannot
// follow is answered with.
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/blockselector/drawnboxes.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimpltestdouble.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using BlockSelectorTesting::DrawnBox;
using BlockSelectorTesting::SolidBoxesIn;

// A project file that states only its tree.
class TreeFile : public BareImpl {
 public:
  TreeFile(int k, int height) : m_k(k) { pyramidHeight = height; }
  int GetTreeK() override { return m_k; }

 private:
  int m_k;
};

// A project outside any room, drawing into a renderer of its own, with the
// selector made as opening the project makes it.
class Rig {
 public:
  Rig(int k, int height, glm::vec3 boxMin = glm::vec3(-1.0f), glm::vec3 boxMax = glm::vec3(1.0f),
      const std::string& name = "cells") {
    auto file = std::make_shared<TreeFile>(k, height);
    file->Bind(name, std::filesystem::temp_directory_path());
    VoxelProjectTestAccess(m_project).SetProjectFile(ProjectIO::Project(file));
    m_project.SetGrFront(&m_renderer);
    m_project.GetTransformation()->SetBoundingBox(boxMin, boxMax);
    m_selector = std::make_unique<BlockSelector>(&m_project, nullptr);
  }
  BlockSelector& Selector() { return *m_selector; }
  GeometryRenderer& Renderer() { return m_renderer; }
  // The outlines drawn since the last call.
  std::vector<DrawnBox> TakeBoxes() {
    std::string problem;
    std::vector<DrawnBox> boxes = SolidBoxesIn(m_renderer, problem);
    EXPECT_EQ(problem, "");
    m_renderer.Clear(false);
    return boxes;
  }

 private:
  GeometryRenderer m_renderer;
  VoxelProject m_project{nullptr};
  std::unique_ptr<BlockSelector> m_selector;
};

// The centre of brick `c` of a level cutting the default box (-1..1) into
// `bricks` per axis.
glm::vec3 CentreOf(glm::ivec3 c, glm::ivec3 bricks) {
  return glm::vec3(-1.0f) + (glm::vec3(c) + 0.5f) * (2.0f / glm::vec3(bricks));
}

using Ids = std::vector<std::int64_t>;

// ---- The model's script and answers ----

struct Op {
  enum Kind { Level, All, None, Point, Draw } kind;
  glm::vec3 point{0.0f};
  int value = 0;  // the level, or the point's action
};

struct Expected {
  std::vector<DrawnBox> boxes;
  Ids ids;
  int level = -1;
  bool shown = false;
};

std::string FloatText(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::ostringstream out;
  out << std::setprecision(std::numeric_limits<float>::max_digits10) << v;
  return out.str();
}

std::string ScriptOf(int k, int height, glm::vec3 boxMin, glm::vec3 boxMax, const std::vector<Op>& ops) {
  std::ostringstream out;
  out << "tree " << k << " " << height;
  for (const glm::vec3& v : {boxMin, boxMax})
    for (int axis = 0; axis < 3; ++axis) out << " " << FloatText(v[axis]);
  out << "\n";
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::Level: out << "level " << op.value << "\n"; break;
      case Op::All: out << "all\n"; break;
      case Op::None: out << "none\n"; break;
      case Op::Draw: out << "draw\n"; break;
      case Op::Point:
        out << "point " << FloatText(op.point.x) << " " << FloatText(op.point.y) << " " << FloatText(op.point.z)
            << " " << op.value << "\n";
        break;
    }
  }
  return out.str();
}

std::vector<Expected> RunModel(const std::string& script) {
  TestSupport::TempDir dir;
  const std::filesystem::path path = dir / "script.txt";
  TestSupport::WriteFileBytes(path, script);
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/blockselector_oracle.py") +
                              " " + TestSupport::ShellQuote(path.string()) + " 2>&1";
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  std::vector<Expected> answers;
  for (const std::string& line : TestSupport::NonEmptyLines(output)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "op") {
      answers.emplace_back();
    } else if (answers.empty()) {
      ADD_FAILURE() << "the model printed " << line;
    } else if (word == "box") {
      DrawnBox box;
      float dash = -1.0f;
      in >> box.min.x >> box.min.y >> box.min.z >> box.max.x >> box.max.y >> box.max.z >> box.width >> box.colour.x >>
          box.colour.y >> box.colour.z >> box.colour.w >> dash;
      // Dash length 0: solid edges, as every box read back is.
      EXPECT_EQ(dash, 0.0f) << line;
      answers.back().boxes.push_back(box);
    } else if (word == "ids") {
      std::int64_t id = 0;
      while (in >> id) answers.back().ids.push_back(id);
    } else if (word == "state") {
      int shown = 0;
      in >> answers.back().level >> shown;
      answers.back().shown = shown != 0;
    }
  }
  return answers;
}

void Apply(BlockSelector& selector, const Op& op) {
  switch (op.kind) {
    case Op::Level: selector.SetLevel(op.value); break;
    case Op::All: selector.SelectAll(); break;
    case Op::None: selector.UnselectAll(); break;
    case Op::Point: selector.HandlePoint(op.point, op.value); break;
    case Op::Draw: selector.Draw(); break;
  }
}

std::string Describe(const Op& op) {
  const char* names[] = {"level", "all", "none", "point", "draw"};
  std::ostringstream out;
  out << names[op.kind];
  if (op.kind == Op::Level) out << " " << op.value;
  if (op.kind == Op::Point)
    out << " (" << FloatText(op.point.x) << ", " << FloatText(op.point.y) << ", " << FloatText(op.point.z) << ") action "
        << op.value;
  return out.str();
}

// Runs `ops` on the selector and on the model and compares after each one
// what was outlined, the selected node ids, the level and whether the
// selection is shown.
void ExpectAsTheModel(int k, int height, glm::vec3 boxMin, glm::vec3 boxMax, const std::vector<Op>& ops) {
  const std::vector<Expected> model = RunModel(ScriptOf(k, height, boxMin, boxMax, ops));
  ASSERT_EQ(model.size(), ops.size()) << "the model answered a different number of operations";
  Rig rig(k, height, boxMin, boxMax);
  for (std::size_t n = 0; n < ops.size(); ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) + ": " + Describe(ops[n]));
    Apply(rig.Selector(), ops[n]);
    const std::vector<DrawnBox> drawn = rig.TakeBoxes();
    const Expected& want = model[n];
    ASSERT_EQ(drawn.size(), want.boxes.size());
    for (std::size_t b = 0; b < drawn.size(); ++b) {
      SCOPED_TRACE("box " + std::to_string(b));
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_FLOAT_EQ(drawn[b].min[axis], want.boxes[b].min[axis]) << axis;
        EXPECT_FLOAT_EQ(drawn[b].max[axis], want.boxes[b].max[axis]) << axis;
      }
      EXPECT_FLOAT_EQ(drawn[b].width, want.boxes[b].width);
      EXPECT_EQ(drawn[b].colour, want.boxes[b].colour);
    }
    EXPECT_EQ(rig.Selector().GetSelectedNodeIDs(), want.ids);
    EXPECT_EQ(rig.Selector().GetLevel(), want.level);
    EXPECT_EQ(rig.Selector().IsShown(), want.shown);
  }
}

Op LevelOp(int level) { return Op{Op::Level, glm::vec3(0.0f), level}; }
Op PointOp(glm::vec3 p, int action) { return Op{Op::Point, p, action}; }
const Op k_draw{Op::Draw, glm::vec3(0.0f), 0};
const Op k_all{Op::All, glm::vec3(0.0f), 0};
const Op k_none{Op::None, glm::vec3(0.0f), 0};
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_inf = std::numeric_limits<float>::infinity();

// ---- Tests ----

TEST(BlockSelector, StartsAtTheFinestLevelWithNothingSelectedOrShown) {
  struct Case {
    int k;
    int height;
  };
  for (const Case& c : {Case{8, 2}, Case{4, 3}, Case{8, 0}}) {
    SCOPED_TRACE("K " + std::to_string(c.k) + " H " + std::to_string(c.height));
    Rig rig(c.k, c.height);
    BlockSelector& selector = rig.Selector();
    EXPECT_EQ(selector.GetLevel(), c.height);
    EXPECT_EQ(selector.GetSelectedNodeIDs(), Ids{});
    EXPECT_FALSE(selector.IsShown());
    EXPECT_EQ(selector.GetHandFlags(), (std::array<std::uint8_t, 2>{1, 1}));
    selector.Draw();
    EXPECT_TRUE(rig.TakeBoxes().empty());
  }
}

// The node ids of the selection's own examples: an octree carried to the
// root and back, and a quadtree's level 2 whose ids are the bit index + 5
// (bit index = K^0 x octant of the low coordinate bits + K^1 x octant of the
// high ones).
TEST(BlockSelector, SelectedBricksHaveTheTreesNodeIds) {
  {
    SCOPED_TRACE("K 8");
    Rig rig(8, 2);
    BlockSelector& selector = rig.Selector();
    selector.SetLevel(1);
    selector.HandlePoint(CentreOf({1, 0, 0}, glm::ivec3(2)), BlockSelector::k_select);
    EXPECT_EQ(selector.GetSelectedNodeIDs(), Ids{2});
    selector.SetLevel(0);
    EXPECT_EQ(selector.GetSelectedNodeIDs(), Ids{0});
    selector.SetLevel(1);
    EXPECT_EQ(selector.GetSelectedNodeIDs(), (Ids{1, 2, 3, 4, 5, 6, 7, 8}));
  }
  {
    SCOPED_TRACE("K 4");
    struct Brick {
      glm::ivec3 c;
      std::int64_t id;
    };
    const Brick bricks[] = {{{0, 0, 0}, 5},  {{1, 0, 0}, 6},  {{0, 1, 0}, 7},  {{1, 1, 0}, 8},
                            {{2, 0, 0}, 9},  {{0, 2, 0}, 13}, {{3, 1, 0}, 12}, {{3, 3, 0}, 20}};
    for (const Brick& b : bricks) {
      SCOPED_TRACE(b.id);
      Rig rig(4, 2);
      rig.Selector().HandlePoint(CentreOf(b.c, glm::ivec3(4, 4, 1)), BlockSelector::k_select);
      EXPECT_EQ(rig.Selector().GetSelectedNodeIDs(), Ids{b.id});
    }
  }
}

TEST(BlockSelector, ALevelOutsideThePyramidIsClamped) {
  struct Case {
    int asked;
    int level;
  };
  const int height = 3;
  for (const Case& c : {Case{-3, 0}, Case{height + 5, height}, Case{INT_MIN, 0}, Case{INT_MAX, height},
                        Case{1, 1}, Case{-1, 0}}) {
    SCOPED_TRACE(c.asked);
    Rig rig(8, height);
    rig.Selector().SetLevel(1);
    rig.Selector().SetLevel(c.asked);
    EXPECT_EQ(rig.Selector().GetLevel(), c.level);
    rig.Selector().SelectAll();
    // The bits follow the level: the whole level is one id per brick.
    const std::int64_t bricks = std::int64_t{1} << (3 * c.level);
    const Ids ids = rig.Selector().GetSelectedNodeIDs();
    ASSERT_EQ(static_cast<std::int64_t>(ids.size()), bricks);
    EXPECT_EQ(ids.front(), (bricks - 1) / 7);
  }
}

TEST(BlockSelector, StaysShownUntilADrawFindsNothingSelected) {
  Rig rig(8, 1);
  BlockSelector& selector = rig.Selector();
  const glm::vec3 p = CentreOf({0, 1, 1}, glm::ivec3(2));
  selector.HandlePoint(p, BlockSelector::k_select);
  EXPECT_TRUE(selector.IsShown());
  selector.HandlePoint(p, BlockSelector::k_unselect);
  EXPECT_EQ(selector.GetSelectedNodeIDs(), Ids{});
  EXPECT_TRUE(selector.IsShown()) << "cleared before the next frame";
  rig.TakeBoxes();
  selector.Draw();
  EXPECT_FALSE(selector.IsShown());
  EXPECT_TRUE(rig.TakeBoxes().empty());
  // Selecting all shows again; unselecting all stops at once.
  selector.SelectAll();
  EXPECT_TRUE(selector.IsShown());
  selector.Draw();
  EXPECT_EQ(rig.TakeBoxes().size(), 8u);
  selector.UnselectAll();
  EXPECT_FALSE(selector.IsShown());
  selector.Draw();
  EXPECT_TRUE(rig.TakeBoxes().empty());
}

// What the tool outlines at a point and what each frame outlines, against
// the model: inside bricks, on the lower and upper faces (the upper face
// counts to the last brick), just outside, at points that are not numbers,
// for each action, across levels, for an octree and a quadtree, in a box
// that is not centred and not a cube.
TEST(BlockSelector, OutlinesAndSelectionAreTheModels) {
  struct Case {
    const char* what;
    int k;
    int height;
    glm::vec3 boxMin;
    glm::vec3 boxMax;
    std::vector<Op> ops;
  };
  const Case cases[] = {
      {"octree, unit box",
       8,
       2,
       glm::vec3(-1.0f),
       glm::vec3(1.0f),
       {LevelOp(1), PointOp({0.5f, -0.5f, -0.5f}, 2), k_draw, PointOp({1.0f, 1.0f, 1.0f}, 0),
        PointOp({1.0f, 0.2f, -1.0f}, 2), PointOp({1.0001f, 0.0f, 0.0f}, 2), PointOp({0.0f, -1.0001f, 0.0f}, 2),
        PointOp({k_nan, 0.0f, 0.0f}, 2), PointOp({0.0f, k_nan, 0.0f}, 2), PointOp({0.0f, 0.0f, k_inf}, 2),
        PointOp({-1.0f, -1.0f, -1.0f}, 1), k_draw, LevelOp(2), k_draw, PointOp({-0.9f, 0.9f, 0.1f}, 2),
        PointOp({-0.9f, 0.9f, 0.1f}, 3), PointOp({0.3f, 0.3f, 0.3f}, 1), PointOp({1.0f, 1.0f, 1.0f}, 2), k_draw,
        LevelOp(0), k_draw, k_none, k_draw, PointOp({0.0f, 0.0f, 0.0f}, 3), k_draw}},
      {"quadtree, flat box",
       4,
       2,
       glm::vec3(0.0f),
       glm::vec3(4.0f, 2.0f, 0.5f),
       {PointOp({3.9f, 0.1f, 0.25f}, 2), PointOp({4.0f, 2.0f, 0.5f}, 2), PointOp({0.0f, 2.0f, 0.0f}, 2),
        PointOp({2.0f, 1.0f, 0.5001f}, 2), k_draw, LevelOp(1), k_draw, LevelOp(2), k_draw, k_all, k_draw,
        PointOp({1.5f, 0.75f, 0.0f}, 3), k_draw, PointOp({1.5f, 0.75f, 0.0f}, 1), LevelOp(0), k_draw}},
      {"octree, offset box, brick boundaries",
       8,
       3,
       glm::vec3(-10.5f, 3.0f, 0.0f),
       glm::vec3(22.25f, 7.0f, 100.0f),
       {PointOp({-10.5f + 32.75f / 8.0f, 3.5f, 12.5f}, 2), PointOp({22.25f, 7.0f, 100.0f}, 2),
        PointOp({0.0f, 5.0f, 50.0f}, 2), PointOp({5.875f, 6.99f, 87.5f}, 0), PointOp({-10.5f, 3.0f, 0.0f}, 3),
        k_draw, LevelOp(1), k_draw, LevelOp(3), k_draw}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectAsTheModel(c.k, c.height, c.boxMin, c.boxMax, c.ops);
  }
}

// Random selections carried coarser and finer, against the model's brick
// by brick walk of the levels.
TEST(BlockSelector, LevelChangesOfRandomSelectionsAreTheModels) {
  for (const int k : {8, 4}) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE("K " + std::to_string(k) + " seed " + std::to_string(seed));
      const int height = k == 8 ? 3 : 4;
      const glm::vec3 boxMin(-2.0f, 0.0f, -0.5f);
      const glm::vec3 boxMax(6.0f, 3.0f, 1.5f);
      std::mt19937 random(seed);
      std::uniform_real_distribution<float> unit(0.0f, 1.0f);
      std::vector<Op> ops;
      for (int n = 0; n < 80; ++n) {
        const float pick = unit(random);
        if (pick < 0.5f || pick >= 0.97f) {
          const glm::vec3 p = boxMin + glm::vec3(unit(random), unit(random), unit(random)) * (boxMax - boxMin);
          ops.push_back(PointOp(p, pick < 0.42f ? 2 : 3));
        } else if (pick < 0.8f) {
          ops.push_back(LevelOp(static_cast<int>(random() % static_cast<unsigned>(height + 3)) - 1));
        } else if (pick < 0.95f) {
          ops.push_back(k_draw);
        } else {
          ops.push_back(pick < 0.96f ? k_all : k_none);
        }
      }
      ExpectAsTheModel(k, height, boxMin, boxMax, ops);
    }
  }
}

TEST(BlockSelector, HandFlagsAreTheLowAndHighByte) {
  struct Case {
    std::uint16_t flags;
    std::array<std::uint8_t, 2> expected;
  };
  Rig rig(8, 1);
  for (const Case& c : {Case{0, {0, 0}}, Case{257, {1, 1}}, Case{1, {1, 0}}, Case{256, {0, 1}},
                        Case{0x0200, {0, 1}}, Case{0x00FF, {1, 0}}, Case{0xFFFF, {1, 1}}}) {
    SCOPED_TRACE(c.flags);
    rig.Selector().SetHandFlags(c.flags);
    EXPECT_EQ(rig.Selector().GetHandFlags(), c.expected);
  }
}

// A tree the selection cannot number: the whole volume is one brick, the
// only level 0, and the log names the project and its arity.
TEST(BlockSelector, AnArityOtherThanFourOrEightSelectsTheWholeVolumeAsOneBrick) {
  for (const int k : {0, 1, 2, 5, 16, -8}) {
    SCOPED_TRACE(k);
    TestSupport::LogCapture log;
    Rig rig(k, 3, glm::vec3(0.0f), glm::vec3(2.0f, 4.0f, 6.0f), "odd tree");
    BlockSelector& selector = rig.Selector();
    EXPECT_EQ(log.Count("tree arity " + std::to_string(k) + " of project odd tree"), 1u) << log.Text();
    EXPECT_EQ(selector.GetLevel(), 0);
    selector.SetLevel(2);
    EXPECT_EQ(selector.GetLevel(), 0);
    selector.HandlePoint(glm::vec3(1.9f, 0.1f, 5.0f), BlockSelector::k_select);
    EXPECT_EQ(selector.GetSelectedNodeIDs(), Ids{0});
    rig.TakeBoxes();
    selector.Draw();
    const std::vector<DrawnBox> boxes = rig.TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FLOAT_EQ(boxes[0].min.x, 0.0005f);
    EXPECT_FLOAT_EQ(boxes[0].max.z, 6.0f - 0.0005f);
  }
}

// A pyramid height no project can hold is clamped to the deepest a block
// index numbers (8^9 or 4^14 bricks at the finest level), and the far
// corner's brick is still the last node of such a tree.
TEST(BlockSelector, APyramidHeightAProjectCannotHoldIsClamped) {
  struct Case {
    int k;
    int height;
    int level;
    bool reported;
  };
  for (const Case& c : {Case{8, 40, 9, true}, Case{8, INT_MAX, 9, true}, Case{4, 100, 14, true},
                        Case{8, -2, 0, true}, Case{8, 9, 9, false}, Case{4, 14, 14, false}}) {
    SCOPED_TRACE("K " + std::to_string(c.k) + " H " + std::to_string(c.height));
    TestSupport::LogCapture log;
    Rig rig(c.k, c.height, glm::vec3(0.0f), glm::vec3(1.0f), "deep");
    EXPECT_EQ(log.Count("pyramid height " + std::to_string(c.height) + " of project deep"), c.reported ? 1u : 0u)
        << log.Text();
    BlockSelector& selector = rig.Selector();
    EXPECT_EQ(selector.GetLevel(), c.level);
    selector.SetLevel(c.level + 1);
    EXPECT_EQ(selector.GetLevel(), c.level);
    selector.HandlePoint(glm::vec3(1.0f), BlockSelector::k_select);
    std::int64_t power = 1;
    for (int i = 0; i < c.level; ++i) power *= c.k;
    const std::int64_t lastNode = (power * c.k - 1) / (c.k - 1) - 1;
    EXPECT_EQ(selector.GetSelectedNodeIDs(), Ids{lastNode});
  }
}

}  // namespace
