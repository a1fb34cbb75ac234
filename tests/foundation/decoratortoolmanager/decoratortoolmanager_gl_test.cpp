// The decorations in a frame of a real opened project, with GL: an arrow's
// cone and shaft and a box's edges in their colours at the pixels numpy
// projects them to, the selection white for its frame only, and nothing
// while the decorations are hidden. The frame is left as a PNG in the build
// tree to be looked at.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "decorationstest.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/openedprojectgltest.h"
#include "support/framepixels.h"
#include "support/glprojectframe.h"
#include "support/settingsscope.h"
#include "vfframework/vfcamera.h"

namespace {

using DecorationTesting::Oracle;

constexpr int k_size = 256;

// A project of one bright 8^3 brick of 2 mm voxels (16 mm across, about its
// centre), shown at 0.004 room units per mm around the room's origin and
// seen from 0.25 room units in front: about 72 mm across the frame. An
// arrow points at the data's top left corner from beyond it, a box stands
// below right of it.
class DecorationGlTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("showBoundingBox", false);
    m_settings.SetBool("demoMode", false);
    m_project = TestSupport::OpenBrightProject(m_projects, &m_core, m_dir / "bright", k_brick, 2.0f, "mm");
    ASSERT_NE(m_project, nullptr);
    TestSupport::PlaceAtRoomOrigin(*m_project, 0.004f);
    m_core.SetCurrentProject(m_project);
    m_project->SetIsCurrent(true);
    m_manager = m_project->GetDecoratorToolManager();
    ASSERT_NE(m_manager, nullptr);
    TestSupport::Aim(m_camera, m_eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    OpenedProjectGlTest::TearDown();
  }

  // The pixel numpy projects each project point to.
  std::vector<glm::ivec2> Pixels(const std::vector<glm::vec3>& places) {
    return TestSupport::ProjectedPixels(Oracle, k_size, m_eye, m_project->GetTransformation()->GetModelMatrix(), places);
  }
  // One frame as the application makes it: the project's update, then its
  // render pass.
  std::vector<std::uint8_t> NextFrame() {
    m_project->Update(1.0f / 60.0f);
    return TestSupport::RenderFrame(*m_project, m_camera, k_size);
  }

  TestSupport::SettingsScope m_settings;
  VoxelProject* m_project = nullptr;
  DecoratorToolManager* m_manager = nullptr;
  VF::Camera m_camera;
  const glm::vec3 m_eye{0.0f, 0.0f, 0.25f};
};

// A hue counts from a brightest component of 40.
constexpr int k_darkest = 40;
using TestSupport::Best;
using TestSupport::Brightness;
using TestSupport::Hue;
using TestSupport::Whiteness;

TEST_F(DecorationGlTest, AnArrowsConeAndShaftAndABoxsEdgesStandInTheirColoursWhereNumpyProjectsThem) {
  const glm::ivec4 red(230, 40, 30, 255), blue(30, 70, 240, 255);
  const glm::vec4 tip(-10, 10, 0, 1), tail(-28, 28, 0, 1);
  m_manager->PushArrow(tip, tail, 1.5f, red);
  m_manager->PushBox(glm::vec4(28, -10, 2, 1), glm::vec4(10, -28, -2, 1), 3.0f, blue);

  const glm::vec3 a(tip), b(tail);
  const glm::vec3 headBase = a + (b - a) * 0.33f;
  const std::vector<glm::vec3> places = {
      a + (headBase - a) * 0.6f,    // inside the cone
      headBase + (b - headBase) * 0.5f,  // the middle of the shaft
      glm::vec3(19, -28, 2),        // the middle of the bottom edge
      glm::vec3(28, -19, 2),        // the middle of the right edge
      glm::vec3(10, -19, 2),        // the middle of the left edge
      glm::vec3(19, -19, 0),        // the box's empty middle
      glm::vec3(-19, 10, 0),        // beside the arrow
  };
  const std::vector<glm::ivec2> at = Pixels(places);
  ASSERT_FALSE(HasFailure());

  std::vector<std::uint8_t> pixels = TestSupport::SettledFrame(*m_project, m_camera, k_size);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(k_size * k_size * 4));
  const TestSupport::KeptFrame kept = TestSupport::KeepFrame(VOXMIRA_TEST_OUTPUT_DIR, "decorations_frame", pixels);
  Oracle("png " + TestSupport::ShellQuote(kept.raw.string()) + " " + std::to_string(k_size) + " " +
         TestSupport::ShellQuote(kept.png.string()));

  const glm::ivec3 redRgb(red), blueRgb(blue);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "cone" : "shaft");
    EXPECT_GT(Best(pixels, at[i], Hue(redRgb, k_darkest)), 200) << at[i].x << "," << at[i].y;
    EXPECT_GT(Best(pixels, at[i], Brightness), 100) << at[i].x << "," << at[i].y;
  }
  for (int i = 2; i < 5; ++i) {
    SCOPED_TRACE("edge " + std::to_string(i));
    EXPECT_GT(Best(pixels, at[i], Hue(blueRgb, k_darkest)), 200) << at[i].x << "," << at[i].y;
    EXPECT_GT(Best(pixels, at[i], Brightness), 100) << at[i].x << "," << at[i].y;
  }
  // Edges only: the box's middle and the places beside the arrow are empty.
  EXPECT_LT(Best(pixels, at[5], Brightness, 6), 20);
  EXPECT_LT(Best(pixels, at[6], Brightness, 3), 20);

  // Selected, the arrow and the box are white in the next frame, and in
  // their colours again in the one after.
  m_manager->SelectArrow(glm::vec4(places[1], 1.0f));
  m_manager->SelectBox(glm::vec4(places[2], 1.0f));
  pixels = NextFrame();
  for (int i : {0, 1, 2, 3}) {
    SCOPED_TRACE("selected " + std::to_string(i));
    EXPECT_GT(Best(pixels, at[i], Whiteness), 150) << at[i].x << "," << at[i].y;
  }
  pixels = NextFrame();
  EXPECT_GT(Best(pixels, at[1], Hue(redRgb, k_darkest)), 200);
  EXPECT_LT(Best(pixels, at[1], Whiteness), 100);
  EXPECT_GT(Best(pixels, at[3], Hue(blueRgb, k_darkest)), 200);
  EXPECT_LT(Best(pixels, at[3], Whiteness), 100);

  // Hidden, none of it is in the frame.
  m_manager->SetIsShowingDecorations(false);
  pixels = NextFrame();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Best(pixels, at[i], Brightness, 4), 0) << i;
  m_manager->SetIsShowingDecorations(true);
}

}  // namespace
