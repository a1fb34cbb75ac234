// A project whose image does not fill whole bricks (one slice deep, and
// narrower than its brick along x) drawn by the octree driver: the padding
// that the store adds around the image is not drawn, whatever it holds, so
// one slice is one voxel thick on screen. Against the numpy caster of
// docs/raymodel.md (scripts/ray_caster.py) told the image's box.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "octreecasterfixture.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

using OctreeCasterTesting::OctreeCasterTest;

constexpr glm::ivec3 k_brick(16, 16, 4);
constexpr glm::ivec3 k_image(10, 16, 1);
// Room units per voxel: the brick is two room units wide.
constexpr float k_scale = 0.125f;

class OctreeDataBoxTest : public OctreeCasterTest {
 protected:
  // One brick, no level below it. The image's voxels hold a ramp along x;
  // the padding holds a bright constant, as nothing in the store keeps it
  // from holding (a reader that pads by repeating the edge, say): drawn, it
  // would show.
  std::string OpenSlabProject() {
    const std::filesystem::path folder = m_dir / "slab";
    std::filesystem::create_directories(folder);
    {
      ProjectIO::Project project = ProjectIO::CreateProject(folder, "slab");
      project.SetUnpaddedImageDimensions(k_image);
      project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_brick, 1, 0);
      Raster raster = Raster::ConstructEmpty(Raster::R16, k_brick);
      auto* samples = reinterpret_cast<std::uint16_t*>(raster.GetData());
      for (int z = 0; z < k_brick.z; ++z)
        for (int y = 0; y < k_brick.y; ++y)
          for (int x = 0; x < k_brick.x; ++x) {
            const bool image = x < k_image.x && y < k_image.y && z < k_image.z;
            samples[(z * k_brick.y + y) * k_brick.x + x] = static_cast<std::uint16_t>(image ? 1000 + 200 * x : 3500);
          }
      MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
      project.AddBlock(std::move(raster), 0, 0, std::move(reservation), true);
      project.FinilizeConversion();
      project.Close();
    }
    const std::filesystem::path file = folder / "slab" / "slab.vxg";
    EXPECT_TRUE(std::filesystem::exists(file));
    m_project = ProjectIO::OpenProject(folder / "slab");
    // As the room places an opened project's box.
    const glm::vec3 stack = VoxelProject::StackSizeOf(m_project);
    m_transformation.SetBoundingBox(-stack * 0.5f, stack * 0.5f);
    VoxelProject::PlaceDataBox(m_transformation, m_project);
    m_transformation.SetScale(k_scale);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    return file.string();
  }

  void LookFrom(const glm::vec3& eye, const glm::vec3& target) {
    m_camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    m_camera.SetEye(eye);
    m_camera.LookAt(target);
    m_camera.Update();
    m_driver->SetFakeHeadPosition(eye);
  }

  // The caster's keys for the box, the image's part of it and the model.
  std::string CasterGeometry() const {
    const auto [low, high] = m_transformation.GetBoundingBox();
    const auto [dataLow, dataHigh] = m_transformation.GetDataBox();
    const auto triple = [](const glm::vec3& v) {
      char text[96];
      std::snprintf(text, sizeof text, "[%.9g,%.9g,%.9g]", static_cast<double>(v.x), static_cast<double>(v.y),
                    static_cast<double>(v.z));
      return std::string(text);
    };
    const glm::mat4 model = m_transformation.GetCorrectedTransform();
    std::string json = ",\"box\":" + triple((high - low) * 0.5f) + ",\"data\":[" + triple(dataLow) + "," +
                       triple(dataHigh) + "],\"model\":[";
    for (int i = 0; i < 16; ++i) json += (i > 0 ? "," : "") + std::to_string(model[i / 4][i % 4]);
    return json + "]";
  }

  // The window row (bottom first) where a room point lands.
  int RowOf(const glm::vec3& room) const {
    const glm::vec4 clip = m_camera.GetProjection() * m_camera.GetView() * glm::vec4(room, 1.0f);
    return static_cast<int>(std::floor((clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(m_size)));
  }

  // The lit rows of one picture column.
  int LitRows(const std::vector<std::uint8_t>& picture, int column) const {
    int lit = 0;
    for (int row = 0; row < m_size; ++row) {
      const std::size_t at = (static_cast<std::size_t>(row) * static_cast<std::size_t>(m_size) +
                              static_cast<std::size_t>(column)) * 4;
      if (picture[at] > 8) ++lit;
    }
    return lit;
  }
};

// Edge-on, the slab is as thick as the one voxel's faces project (the near
// face's top edge to its bottom one), not the brick's four; seen at an
// angle and along the slice, the picture is the caster's of the image's box
// (its x extent 10 voxels of the brick's 16).
TEST_F(OctreeDataBoxTest, OneSliceIsDrawnOneVoxelThickAndNoPaddingShows) {
  Case c;
  c.window = 4000.0f;
  c.volume = OpenSlabProject();
  c.extra = CasterGeometry();
  const auto [low, high] = m_transformation.GetBoundingBox();
  const auto [dataLow, dataHigh] = m_transformation.GetDataBox();
  ASSERT_EQ(dataHigh.z - dataLow.z, (high.z - low.z) / 4.0f) << "the box of one slice of the brick's four";
  ASSERT_EQ(dataHigh.x - dataLow.x, (high.x - low.x) * 10.0f / 16.0f);
  Prepare(c);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  // The slab's middle height in the room, and its near face.
  const glm::vec3 dataCentre = (dataLow + dataHigh) * 0.5f * k_scale;
  const float nearFace = dataLow.y * k_scale;
  LookFrom(glm::vec3(dataCentre.x, -1.2f, dataCentre.z), glm::vec3(dataCentre.x, 0.0f, dataCentre.z));
  Settle();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::vector<std::uint8_t> edge = Render(1.0f);
  const int top = RowOf(glm::vec3(dataCentre.x, nearFace, dataHigh.z * k_scale));
  const int bottom = RowOf(glm::vec3(dataCentre.x, nearFace, dataLow.z * k_scale));
  ASSERT_GE(top - bottom, 4) << "one voxel spans too few rows to tell it from four";
  const int thickness = LitRows(edge, m_size / 2);
  EXPECT_NEAR(thickness, top - bottom + 1, 1) << "edge-on, one slice is " << top - bottom + 1
                                              << " rows thick; drawn: " << thickness;
  const std::string edgeCase = WriteCase(c, edge, "edge");

  LookFrom(glm::vec3(0.4f, -1.3f, 0.9f), glm::vec3(0.0f, 0.0f, dataCentre.z));
  Settle();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const std::string angleCase = WriteCase(c, Render(1.0f), "angle");
  EXPECT_EQ(RunCaster(edgeCase + angleCase), "ok\nok\n");
}

// A project that fills its bricks keeps the whole box as its image's box,
// and so draws as before.
TEST_F(OctreeDataBoxTest, AWholeBrickProjectKeepsItsWholeBox) {
  Open(1);
  const glm::vec3 stack = VoxelProject::StackSizeOf(m_project);
  m_transformation.SetBoundingBox(-stack * 0.5f, stack * 0.5f);
  VoxelProject::PlaceDataBox(m_transformation, m_project);
  EXPECT_EQ(VoxelProject::DataShareOf(m_project), glm::vec3(1.0f));
  EXPECT_EQ(m_transformation.GetDataBox(), m_transformation.GetBoundingBox());
}

}  // namespace
