// The mesh corrector's mode selectors from the modes where something is
// selected, shown or running, as one table: the mode each selector leaves,
// the radial sections it writes (the delete row keeps section 0 as it was;
// a selector that returns writes nothing), and what it drops on the way (the
// selection, a pending cut's or merge's new surfaces). A pending change is
// kept while the manager still works, and the controller's indicator
// follows the manager's pending work.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "support/programhome.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/support/meshcorrectorfixture.h"

namespace {

const bool k_ownHome = TestSupport::UseProgramHome();

using namespace MeshCorrectorTests;
using Labels = std::array<std::string, 4>;

enum class Selector { Split, Merge, Delete, Brush };

const char* SelectorName(Selector s) {
  switch (s) {
    case Selector::Split: return "SelectSplitMode";
    case Selector::Merge: return "SelectMergeMode";
    case Selector::Delete: return "SelectDeleteMode";
    case Selector::Brush: return "SelectBrushMode";
  }
  return "?";
}

// The sections each selector writes; "" is a section it leaves alone.
Labels Written(Selector s) {
  switch (s) {
    case Selector::Split: return {"Reset", "Brush Mode", "Delete Mode", "Merge Mode"};
    case Selector::Merge: return {"Reset", "Brush Mode", "Split Mode", "Delete Mode"};
    case Selector::Delete: return {"", "Brush Mode", "Merge Mode", "Split Mode"};
    case Selector::Brush: return {"Reset", "Save Changes", "Merge Mode", "Split Mode"};
  }
  return {};
}

class MeshCorrectorModesTest : public MeshCorrectorToolLogicTest {
 protected:
  void Select(Selector s) {
    switch (s) {
      case Selector::Split: logic->SelectSplitMode(); break;
      case Selector::Merge: logic->SelectMergeMode(); break;
      case Selector::Delete: logic->SelectDeleteMode(); break;
      case Selector::Brush: logic->SelectBrushMode(); break;
    }
  }

  Labels Sections() const {
    Labels labels;
    for (int s = 0; s < 4; ++s) labels[static_cast<std::size_t>(s)] = radial->GetSectionLabel(s);
    return labels;
  }

  // The set's names, in no particular order.
  std::vector<std::string> SortedNames() const {
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    return names;
  }

  // Back to a split idle tool over the two stored surfaces, shown and
  // unhighlighted.
  void Settle() {
    ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() != Mode::Busy && !manager->HasPendingTasks(); }));
    logic->Cancel();
    ASSERT_TRUE(FramesUntil([&] { return !manager->HasPendingTasks(); }));
    logic->SelectSplitMode();
    ASSERT_EQ(logic->GetMode(), Mode::SplitIdle);
    ASSERT_EQ(SortedNames(), (std::vector<std::string>{"other.obj", "skull.obj"}));
    for (const auto& mesh : meshes->GetMeshes()) {
      ASSERT_TRUE(mesh->IsVisible()) << mesh->GetName();
      mesh->SetHighlighted(false);
    }
  }

  // Two stored surfaces on the GPU with their arrays released, as stored
  // surfaces load: each cut and merge reads them back anew.
  void StoreBoth() {
    skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
    other = Stored(Octahedron("other.obj", glm::vec3(20.0f), 2.0f));
    skull->UploadBuffers(true);
    other->UploadBuffers(true);
    Frame();
  }

  std::shared_ptr<SurfaceMesh> skull;
  std::shared_ptr<SurfaceMesh> other;
};

TEST_F(MeshCorrectorModesTest, EachSelectorFromTheSelectedPendingAndBusyModes) {
  ASSERT_TRUE(Open());
  StoreBoth();

  struct Start {
    const char* name;
    Mode mode;
    std::function<void()> reach;
  };
  const std::vector<Start> starts = {
      {"SplitSelected", Mode::SplitSelected, [&] { ReleaseOn(skull); }},
      {"SplitPending", Mode::SplitPending, [&] { SplitThroughCentre(skull); }},
      {"MergeFirstSelected", Mode::MergeFirstSelected, [&] {
         logic->SelectMergeMode();
         ReleaseOn(skull);
       }},
      {"MergePending", Mode::MergePending, [&] {
         logic->SelectMergeMode();
         ReleaseOn(skull);
         ReleaseOn(other);
         ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::MergePending && !manager->HasPendingTasks(); }));
       }},
      {"DeletePending", Mode::DeletePending, [&] {
         logic->SelectDeleteMode();
         ReleaseOn(skull);
       }},
      {"BrushSelected", Mode::BrushSelected, [&] {
         logic->SelectBrushMode();
         ReleaseOn(skull);
       }},
      // A cut queued and not yet completed: the completion runs at a frame.
      {"Busy", Mode::Busy, [&] {
         ReleaseOn(skull);
         HoldAt(WorldCentre(skull));
         EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
       }},
  };
  struct Row {
    const char* start;
    Selector selector;
    Mode after;  // Busy with `writes` false: the selector did nothing at all
    bool writes;
  };
  using S = Selector;
  const std::vector<Row> rows = {
      {"SplitSelected", S::Split, Mode::SplitSelected, true},
      {"SplitSelected", S::Merge, Mode::MergeIdle, true},
      {"SplitSelected", S::Delete, Mode::DeleteIdle, true},
      {"SplitSelected", S::Brush, Mode::BrushIdle, true},
      {"SplitPending", S::Split, Mode::SplitPending, true},
      {"SplitPending", S::Merge, Mode::MergeIdle, true},
      {"SplitPending", S::Delete, Mode::DeleteIdle, true},
      {"SplitPending", S::Brush, Mode::BrushIdle, true},
      {"MergeFirstSelected", S::Split, Mode::SplitIdle, true},
      {"MergeFirstSelected", S::Merge, Mode::MergeFirstSelected, true},
      {"MergeFirstSelected", S::Delete, Mode::DeleteIdle, true},
      {"MergeFirstSelected", S::Brush, Mode::BrushIdle, true},
      {"MergePending", S::Split, Mode::SplitIdle, true},
      {"MergePending", S::Merge, Mode::MergePending, true},
      {"MergePending", S::Delete, Mode::DeleteIdle, true},
      {"MergePending", S::Brush, Mode::BrushIdle, true},
      {"DeletePending", S::Split, Mode::SplitIdle, true},
      {"DeletePending", S::Merge, Mode::MergeIdle, true},
      {"DeletePending", S::Delete, Mode::DeletePending, true},
      {"DeletePending", S::Brush, Mode::BrushIdle, true},
      {"BrushSelected", S::Split, Mode::SplitIdle, true},
      {"BrushSelected", S::Merge, Mode::MergeIdle, true},
      {"BrushSelected", S::Delete, Mode::DeleteIdle, true},
      {"BrushSelected", S::Brush, Mode::BrushSelected, true},
      {"Busy", S::Split, Mode::Busy, false},
      {"Busy", S::Merge, Mode::Busy, false},
      {"Busy", S::Delete, Mode::Busy, true},
      {"Busy", S::Brush, Mode::Busy, true},
  };
  const auto idle = [](Mode m) {
    return m == Mode::SplitIdle || m == Mode::MergeIdle || m == Mode::DeleteIdle || m == Mode::BrushIdle;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.start) + ", " + SelectorName(row.selector));
    const Start* start = nullptr;
    for (const Start& s : starts) {
      if (std::string(s.name) == row.start) start = &s;
    }
    ASSERT_NE(start, nullptr);
    start->reach();
    ASSERT_EQ(logic->GetMode(), start->mode);
    const bool pending = start->mode == Mode::SplitPending || start->mode == Mode::MergePending;
    if (pending) {
      ASSERT_GT(Names().size(), 2u) << "the new surfaces are shown";
    }
    const Labels before = Sections();
    Select(row.selector);
    EXPECT_EQ(logic->GetMode(), row.after);
    const Labels written = Written(row.selector);
    for (std::size_t s = 0; s < 4; ++s) {
      const std::string want = row.writes && !written[s].empty() ? written[s] : before[s];
      EXPECT_EQ(Sections()[s], want) << "section " << s;
    }
    if (idle(row.after)) {
      EXPECT_TRUE(logic->GetSelection().empty()) << "entering an idle mode drops the selection";
      EXPECT_FALSE(skull->IsHighlighted());
      EXPECT_TRUE(skull->IsVisible());
      EXPECT_EQ(SortedNames(), (std::vector<std::string>{"other.obj", "skull.obj"})) << "the new surfaces are discarded";
    } else if (row.after != Mode::Busy) {
      EXPECT_EQ(logic->GetSelection().size(), start->mode == Mode::MergePending ? 2u : 1u) << "the selection is kept";
    }
    ASSERT_NO_FATAL_FAILURE(Settle());
  }
}

// A pending cut or merge is kept while the manager works on something
// else: the selector changes nothing, and works once the manager is idle.
TEST_F(MeshCorrectorModesTest, APendingChangeStaysWhileTheManagerWorks) {
  ASSERT_TRUE(Open());
  StoreBoth();
  SplitThroughCentre(skull);
  const std::vector<std::string> shown = Names();
  ASSERT_EQ(shown.size(), 4u);
  const Labels before = Sections();
  manager->AddPendingTasks(1);
  for (const Selector s : {Selector::Merge, Selector::Delete, Selector::Brush}) {
    SCOPED_TRACE(SelectorName(s));
    Select(s);
    EXPECT_EQ(logic->GetMode(), Mode::SplitPending);
    EXPECT_EQ(Sections(), before);
    EXPECT_EQ(Names(), shown);
  }
  logic->Cancel();
  EXPECT_EQ(logic->GetMode(), Mode::SplitPending) << "a cancel waits for the manager too";
  manager->AddPendingTasks(-1);
  logic->SelectMergeMode();
  EXPECT_EQ(logic->GetMode(), Mode::MergeIdle);
  EXPECT_EQ(SortedNames(), (std::vector<std::string>{"other.obj", "skull.obj"}));
  EXPECT_TRUE(skull->IsVisible());
}

// The controller's indicator shows while the manager has pending work, a
// cut of the tool's own among it, and goes with the work.
TEST_F(MeshCorrectorModesTest, TheIndicatorFollowsThePendingWork) {
  ASSERT_TRUE(Open());
  skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  DefaultToolScene* scene = m_tool->GetComponent<DefaultToolScene>();
  ASSERT_NE(scene, nullptr);
  logic->Update(1.0f / 60.0f);
  EXPECT_FALSE(scene->indicatorVisible);
  manager->AddPendingTasks(1);
  logic->Update(1.0f / 60.0f);
  EXPECT_TRUE(scene->indicatorVisible) << "someone else's work";
  manager->AddPendingTasks(-1);
  logic->Update(1.0f / 60.0f);
  EXPECT_FALSE(scene->indicatorVisible);

  ReleaseOn(skull);
  HoldAt(WorldCentre(skull));
  EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
  logic->Update(1.0f / 60.0f);
  EXPECT_TRUE(scene->indicatorVisible) << "the tool's own cut";
  ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::SplitPending && !manager->HasPendingTasks(); }));
  logic->Update(1.0f / 60.0f);
  EXPECT_FALSE(scene->indicatorVisible);
}

}  // namespace
