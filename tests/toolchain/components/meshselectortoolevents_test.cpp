// The mesh selector's two panels on a full Core over a converted project
// with tagged surfaces, fed 10,000 random panel events between frames:
// sliders of known, unknown and 64 kB tags with values that are no number,
// infinite or out of range, dragging or final, on either hand; precedence
// arguments that are no numbers or huge; "opacities" and rebuilds. Nothing
// may crash or leak (the test runs under ASan too), every opacity stays a
// number from 0 to 1, and whenever no drag is on the display's views are
// as they were before the first event (their own flags: the display has
// no controllers, so its radial views show nothing either way).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/metarecords.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"
#include "toolchain/components/meshselectortool/meshselectortoolmenuhandler.h"
#include "toolchain/support/toolpanelfixture.h"
#include "vfframework/vfgui/basicevents.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using namespace ToolPanel;
using Menu = MeshSelectorToolMenuHandler;

struct Hand : PanelHand<void, MeshSelectorToolLogic, MeshSelectorToolMenuHandler> {
  static constexpr const char* k_tool = "MeshSelectorTool";
};

class MeshSelectorEventsTest : public ToolPanelFixture<Hand> {};

bool Unit(float x) { return std::isfinite(x) && x >= 0.0f && x <= 1.0f; }

TEST_F(MeshSelectorEventsTest, TenThousandRandomPanelEventsKeepOpacitiesInRangeAndTheViewsAsTheyWere) {
  VoxelProject* project = OpenConverted();
  ASSERT_NE(project, nullptr);
  MeshManager& manager = *project->GetMeshManager();
  MeshSet& meshes = *project->GetMeshSetPtr();
  const std::string huge(65536, 'h');
  ProjectIO::DBAccessor db = manager.GetDBAccessor();
  ASSERT_TRUE(ProjectIO::StoreRecord(db, manager.Key("meshSpecificTags::skull.obj"), std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(ProjectIO::StoreRecord(db, manager.Key("meshSpecificTags::jaw.obj"), std::vector<std::string>{"A", huge}));
  std::vector<std::shared_ptr<SurfaceMesh>> surfaces;
  for (const char* name : {"skull.obj", "jaw.obj", "teeth.obj"}) {
    surfaces.push_back(MeshSetTests::Square(name));
    meshes.AddMesh(surfaces.back());
  }
  meshes.UpdateTagOpacities();
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  ASSERT_NE(display, nullptr);
  const auto before = [](int view) { return view % 3 != 1; };
  for (int view = 0; view < Menu::k_viewCount; ++view) display->SetViewVisible(view, before(view));
  Hand* hands[] = {&MakeHand(true), &MakeHand(false)};
  ASSERT_NE(hands[0]->menu, nullptr);
  ASSERT_NE(hands[1]->menu, nullptr);

  std::mt19937 random(224);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {0.0f, 40.0f, 100.0f, 55.5f, -1.0f, 1e9f, -inf, inf, std::numeric_limits<float>::quiet_NaN()};
  const std::string tags[] = {"A", "B", Menu::k_globalRow, "Z", huge, "", "a::b", "\xff"};
  const char* const actions[] = {"mesh_tag_opacity", "mesh_tag_opacity", "mesh_tag_opacity", "opacity_precedence",
                                 "opacities", "wrist_selection_action", "other"};
  const char* const arguments[] = {"0", "1", "2", "-1", "", "x", "99999999999", "1.0", "+1", "0x1"};
  for (int e = 0; e < 10000; ++e) {
    Hand& hand = *hands[pick(2)];
    VF::BasicEvents::GUIAction event;
    event.action = actions[pick(7)];
    event.argument = event.action == "mesh_tag_opacity" ? tags[pick(8)] : arguments[pick(10)];
    event.value = values[pick(9)];
    event.inProgress = pick(3) != 0;
    hand.menu->OnMenuEvent(event);
    if (pick(4) == 0) {
      hands[0]->menu->Update(0.011f);
      hands[1]->menu->Update(0.011f);
    }
    ASSERT_TRUE(Unit(manager.GetSurfaceGlobalOpacity())) << "event " << e;
    for (const auto& [tag, opacity] : manager.GetTagOpacities())
      ASSERT_TRUE(Unit(opacity)) << "event " << e << ": " << tag.substr(0, 16) << " " << opacity;
    for (const auto& surface : surfaces) ASSERT_TRUE(Unit(surface->m_opacity)) << "event " << e;
    if (!Menu::IsFocusActive()) {
      for (int view = 0; view < Menu::k_viewCount; ++view)
        ASSERT_EQ(!display->IsViewHidden(view), before(view)) << "event " << e << ", view " << view;
    }
  }
  // A final event ends any drag the run left on.
  hands[0]->Send("mesh_tag_opacity", "A");
  EXPECT_FALSE(Menu::IsFocusActive());
  for (int view = 0; view < Menu::k_viewCount; ++view) EXPECT_EQ(!display->IsViewHidden(view), before(view)) << view;
}

}  // namespace
