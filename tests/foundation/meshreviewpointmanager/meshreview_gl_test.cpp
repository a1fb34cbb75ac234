// The mesh review markers in the picture of an opened project's frame: the
// markers of the surface under review, placed by a mesh set whose
// transform and base matrix are not trivial, each in its review colour at
// the pixel numpy projects it to (scripts/review_model.py), those of
// colours 7 and 8 not at all, larger under "radiusMultiplier", and none
// outside review mode. The frames are left as PNGs in the build tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "support/meshmanagerprobe.h"
#include "support/meshsetprobe.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/openedprojectgltest.h"
#include "support/framepixels.h"
#include "support/glprojectframe.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"

namespace {

using TestSupport::MatrixText;
using TestSupport::Point;

constexpr int k_size = 256;

std::string Model(const std::string& arguments) {
  return TestSupport::OracleOutput(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/review_model.py", arguments);
}

// A project of one bright 8^3 brick of 2 mm voxels (16 mm across) shown at
// 0.004 room units per mm around the room's origin, seen from 0.25 room
// units in front; one surface under review whose mesh set is turned,
// moved and scaled twice over.
class MeshReviewPictureTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("showBoundingBox", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetFloat("radiusMultiplier", 1.0f);
    m_project = TestSupport::OpenBrightProject(m_projects, &m_core, m_dir / "bright", k_brick, 2.0f, "mm");
    ASSERT_NE(m_project, nullptr);
    TestSupport::ShowAtRoomOrigin(m_core, *m_project, 0.004f);
    TestSupport::Aim(m_camera, m_eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));

    m_surface = std::make_shared<MeshTagRecord>("cortex");
    MeshManagerProbe::AddTag(*m_project->GetMeshManager(), m_surface);
    MeshSet& meshes = *m_project->GetMeshSetPtr();
    meshes.SetTransform(glm::scale(
        glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -2.0f, 0.5f)), 0.6f, glm::vec3(0.0f, 0.0f, 1.0f)),
        glm::vec3(1.25f)));
    meshes.SetCentringMatrix(m_base);
    meshes.SetCurrentReviewTag(m_surface);
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    OpenedProjectGlTest::TearDown();
  }

  // The pixel numpy gives each marker at `positions` (the surface's own
  // space): placed by the mesh set's two matrices, then seen through the
  // project's placement.
  std::vector<glm::ivec2> Pixels(const std::vector<glm::vec3>& positions) {
    const std::string placed =
        "placed " + MatrixText(m_project->GetMeshSetPtr()->GetTransform()) + " " + MatrixText(m_base) + " ";
    return TestSupport::ProjectedPixels([&placed](const std::string& arguments) { return Model(placed + arguments); },
                                        k_size, m_eye, m_project->GetTransformation()->GetModelMatrix(), positions);
  }
  // One frame as the application makes it: the project's update (which
  // updates the review markers), then its render pass; kept as a PNG.
  std::vector<std::uint8_t> NextFrame(const std::string& stem) {
    return TestSupport::UpdatedFrame(*m_project, m_camera, k_size, VOXMIRA_TEST_OUTPUT_DIR, stem, Model);
  }

  TestSupport::SettingsScope m_settings;
  VoxelProject* m_project = nullptr;
  MeshTagRecordPtr m_surface;
  // The unit cube of the surface's own space to 40 x 30 x 10 mm about the
  // origin.
  const glm::mat4 m_base =
      glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(40.0f, 30.0f, 10.0f)), glm::vec3(-0.5f));
  VF::Camera m_camera;
  const glm::vec3 m_eye{0.0f, 0.0f, 0.25f};
};

// Six markers around the data: red, green, blue and cyan stand in their
// colours where numpy puts them; the two of colours 7 and 8 and the space
// between markers stay dark; "radiusMultiplier" 2 makes the points larger;
// out of review mode none is drawn, back in they are again.
TEST_F(MeshReviewPictureTest, EachMarkerStandsInItsColourWhereNumpyPutsIt) {
  MeshReviewPointManager& manager = *m_project->GetMeshReviewPointManager();
  struct Placed {
    glm::vec3 at;  // the surface's own space: M maps (0..1)^3 to about 50 x 37 mm
    int colour;
  };
  const Placed placed[] = {
      {{0.15f, 0.2f, 0.5f}, 0}, {{0.85f, 0.2f, 0.5f}, 3}, {{0.15f, 0.85f, 0.5f}, 5},
      {{0.85f, 0.85f, 0.5f}, 4}, {{0.5f, 0.05f, 0.5f}, 7}, {{0.5f, 0.95f, 0.5f}, 8},
  };
  for (const Placed& p : placed) manager.AddMarker(p.at, glm::vec3(0.0f, 0.0f, 1.0f), p.colour, m_surface);
  std::vector<glm::vec3> places;
  for (const Placed& p : placed) places.push_back(p.at);
  places.push_back(glm::vec3(0.5f, 0.2f, 0.5f));  // between the red and the green marker
  const std::vector<glm::ivec2> at = Pixels(places);
  ASSERT_FALSE(HasFailure());

  MeshSetProbe::SetReviewFlag(*m_project->GetMeshSetPtr(), true);
  const std::vector<std::uint8_t> pixels = NextFrame("meshreview_markers");
  ASSERT_FALSE(HasFailure());
  const auto colourOf = [&placed](std::size_t i) { return MeshReviewPointManager::GetReviewColor(placed[i].colour); };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("colour " + std::to_string(placed[i].colour) + " at " + std::to_string(at[i].x) + "," +
                 std::to_string(at[i].y));
    EXPECT_GT(TestSupport::Best(pixels, at[i], TestSupport::Hue(colourOf(i), 20)), 200);
    EXPECT_GT(TestSupport::Best(pixels, at[i], TestSupport::Brightness), 150);
  }
  for (std::size_t i = 4; i < 7; ++i)
    EXPECT_LT(TestSupport::Best(pixels, at[i], TestSupport::Brightness, 3), 20) << "place " << i;

  m_settings.SetFloat("radiusMultiplier", 2.0f);
  const std::vector<std::uint8_t> large = NextFrame("meshreview_markers_large");
  for (std::size_t i = 0; i < 4; ++i) {
    const int before = TestSupport::Spread(pixels, at[i], colourOf(i)),
              after = TestSupport::Spread(large, at[i], colourOf(i));
    EXPECT_GT(before, 3) << i;
    EXPECT_GT(after, 3 * before) << i << ": " << before << " then " << after;
  }
  m_settings.SetFloat("radiusMultiplier", 1.0f);

  MeshSetProbe::SetReviewFlag(*m_project->GetMeshSetPtr(), false);
  const std::vector<std::uint8_t> off = NextFrame("meshreview_markers_off");
  for (std::size_t i = 0; i < places.size(); ++i)
    EXPECT_EQ(TestSupport::Best(off, at[i], TestSupport::Brightness, 4), 0) << "place " << i;
  MeshSetProbe::SetReviewFlag(*m_project->GetMeshSetPtr(), true);
  const std::vector<std::uint8_t> again = NextFrame("meshreview_markers_again");
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_GT(TestSupport::Best(again, at[i], TestSupport::Hue(colourOf(i), 20)), 200) << i;
}

}  // namespace
