// The volume menu's "auto_window" end to end in the application: a ramp
// project written through the store, opened by path (the volume menu on
// top), the action sent as the menu's button sends it; the frames draw,
// the histogram pass computes the window, the driver asks the menu on top
// to rebuild, and the rebuilt "Window" slider stands at the render's new
// window with labels of its 8-bit levels.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"

namespace {

namespace fs = std::filesystem;
constexpr int k_edge = 32;
constexpr int k_viewport = 256;

class VolumeMenuWindowTest : public ApplicationGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartApplication();
    if (HasFatalFailure()) return;
    AttachNullDevice(k_viewport);
  }

  // A ramp along x over the lower two thirds of the levels, through the
  // store.
  std::string Write() {
    ProjectIO::Project project = ProjectIO::CreateProject(m_dir.Path(), "ramp");
    project.SetUnpaddedImageDimensions(glm::ivec3(k_edge));
    project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(k_edge), 1, 0);
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(k_edge));
    for (std::size_t i = 0; i < raster.GetDataSize(); ++i)
      raster.GetData()[i] = static_cast<std::uint8_t>((i % k_edge) * 170 / (k_edge - 1));
    MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(project.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    project.FinilizeConversion();
    project.SetProjectCreationTime();
    project.Close();
    return (m_dir / "ramp" / "ramp.vxg").string();
  }

  TestSupport::TempDir m_dir;
};

std::string Level(float shaderValue) {
  return std::to_string(static_cast<long>(std::round(static_cast<double>(shaderValue) * 255.0)));
}

TEST_F(VolumeMenuWindowTest, TheAutomaticWindowArrivesAndTheRebuiltWindowSliderShowsIt) {
  VoxelProject* project = OpenAndSettle(Write(), [](VoxelProject& p) {
    return p.GetOctree()->GetMissingBlockCount() == 0 && !p.GetOctree()->GetDrawList().empty();
  });
  ASSERT_NE(project, nullptr);
  MenuStateMachine* machine = m_core->GetMenuStateMachine();
  auto* menu = dynamic_cast<DenseVoxelActionMenuState*>(machine->GetFrontState());
  ASSERT_NE(menu, nullptr) << "the volume menu is on top of an opened project";
  RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  RenderSchemes::Render::Vec2Uniform* window = render->GetVec2Uniform("Window");
  ASSERT_NE(window, nullptr);
  const glm::vec2 before = window->value;

  VF::BasicEvents::GUIAction press;
  press.action = "auto_window";
  press.inProgress = false;
  const int rebuilds = menu->GetRebuildCount();
  m_core->GetEventManager()->Emit(press, 1);
  for (int frame = 0; frame < k_frameBudget && menu->GetRebuildCount() == rebuilds; ++frame) Frame();
  ASSERT_GT(menu->GetRebuildCount(), rebuilds) << "the driver asked for no rebuild";
  ASSERT_NE(window->value, before) << "the window did not move";

  auto* slider = dynamic_cast<VF::GUI::DoubleSlider*>(VF::GUI::FindChild(menu->GetRoot(), "Window"));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetLowerValue(), std::max(window->value.x, window->min.x));
  EXPECT_EQ(slider->GetUpperValue(), std::min(window->value.y, window->max.y));
  const glm::vec2 shown = window->GetShaderValue();
  const auto* lower = dynamic_cast<VF::GUI::Label*>(menu->GetSliderValueLabels().at("WindowMin"));
  const auto* upper = dynamic_cast<VF::GUI::Label*>(menu->GetSliderValueLabels().at("WindowMax"));
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(lower->GetText(), Level(shown.x));
  EXPECT_EQ(upper->GetText(), Level(shown.y));
  // The ramp stops at level 170: the window's top comes down from 255.
  EXPECT_LT(std::round(shown.y * 255.0f), 250.0f);
}

}  // namespace

