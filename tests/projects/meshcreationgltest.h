#pragma once
// Surfaces made from the masks of a project opened in a started
// application: three ellipsoids labelled 3, 7 and 12 whose samples go
// through the store in the asked sample type and whose mask file is written
// by Python (scripts/mesh_creation_model.py), the project opened by path
// with its masks shown and counted, and frames drawn until a request ends.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <glm/gtc/packing.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "applicationgltest.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "support/jsontext.h"
#include "support/meshmanagerprobe.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

class MeshCreationGlTest : public ApplicationGlTest {
 protected:
  static constexpr int k_edge = 32;
  static constexpr int k_viewport = 64;
  static constexpr const char* k_stamp = "2024-01-31_09-05-07";

  // Found from the source tree's root: programs of other folders use the
  // fixture too.
  static std::string Model() {
    return std::string(VOXMIRA_PYTHON) + " " +
           TestSupport::ShellQuote(TestSupport::InSourceTree("tests/projects/scripts/mesh_creation_model.py"));
  }

  static void NeutralLook(RenderSchemes::Render& render) {
    if (auto* slider = render.GetFloatUniform("Brightness")) slider->value = 0.0f;
    if (auto* slider = render.GetFloatUniform("Contrast")) slider->value = 1.0f;
    if (auto* slider = render.GetVec2Uniform("Threshold")) slider->value = glm::vec2(0.0f, 1.0f);
    if (auto* slider = render.GetVec2Uniform("Window")) slider->value = glm::vec2(0.0f, 1.0f);
  }

  // Positions of a surface, sorted, rounded as the model rounds them.
  static std::vector<std::array<double, 3>> SortedPositions(const SurfaceMesh& mesh) {
    std::vector<std::array<double, 3>> out;
    const float* v = mesh.GetVertices();
    const int stride = mesh.GetStride() > 0 ? mesh.GetStride() : 4;
    for (int i = 0; v != nullptr && i < mesh.GetVertexCount(); ++i) {
      std::array<double, 3> p{};
      for (int a = 0; a < 3; ++a) p[static_cast<std::size_t>(a)] = std::round(v[i * stride + a] * 1e5) / 1e5;
      out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The largest distance from one of our positions to the nearest of the
  // model's.
  static double FarthestFromNearest(const std::vector<std::array<double, 3>>& ours, const Json::Value& theirs) {
    double farthest = 0.0;
    for (const auto& p : ours) {
      double nearest = 1e30;
      for (const Json::Value& q : theirs) {
        const double dx = p[0] - q[0].asDouble(), dy = p[1] - q[1].asDouble(), dz = p[2] - q[2].asDouble();
        nearest = std::min(nearest, dx * dx + dy * dy + dz * dz);
      }
      farthest = std::max(farthest, std::sqrt(nearest));
    }
    return farthest;
  }

  // The model's surface of `label` (any label for a negative one) at the
  // voxel size `voxel`, unsmoothed; null with a failure when it did not run.
  static Json::Value ModelSurface(int label, const glm::vec3& voxel) {
    char arguments[160];
    std::snprintf(arguments, sizeof arguments, " surface %d %d %.9g %.9g %.9g 0", k_edge, label,
                  static_cast<double>(voxel.x), static_cast<double>(voxel.y), static_cast<double>(voxel.z));
    std::string output;
    if (TestSupport::RunCommand(Model() + arguments + " 2>&1", &output) != 0) {
      ADD_FAILURE() << output;
      return Json::Value();
    }
    return TestSupport::ParseJson(output);
  }

  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartApplication();
    if (HasFatalFailure()) return;
    AttachNullDevice(k_viewport);
    MeshManager::SetCreationClockForTests([] { return std::string(k_stamp); });
  }
  void TearDown() override {
    MeshManager::SetCreationClockForTests({});
    ApplicationGlTest::TearDown();
  }

  // The labels' samples and mask file from Python; the samples go through
  // the store as `type` in channel 0 of `channels` (the 8-bit sample s on
  // the same 0-to-1 scale: s x 257, s x 0x01010101, s / 255), the mask file
  // beside the volume. Returns the volume file of the project `name`.
  // `levels` 0: one brick; 1: the root at every other voxel and its eight
  // children of half the edge.
  std::string Write(int levels = 0, ProjectIO::DataType type = ProjectIO::UINT8,
                    ProjectIO::Channels channels = ProjectIO::SingleChannel, const std::string& name = "Brain") {
    const std::filesystem::path vxk = m_dir / "labels.vxk";
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(Model() + " write " + TestSupport::ShellQuote(vxk.string()) + " " +
                                          TestSupport::ShellQuote(m_raw.string()) + " " + std::to_string(k_edge) +
                                          " " + std::to_string(levels) + " 2>&1",
                                      &output),
              0)
        << output;
    std::ifstream in(m_raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(k_edge * k_edge * k_edge));
    if (bytes.size() != static_cast<std::size_t>(k_edge * k_edge * k_edge)) return std::string();
    const auto sample = [&bytes](int x, int y, int z) {
      return static_cast<std::uint8_t>(bytes[(static_cast<std::size_t>(z) * k_edge + y) * k_edge + x]);
    };
    const int block = k_edge >> levels;
    ProjectIO::Project project = ProjectIO::CreateProject(m_dir.Path(), name);
    project.SetUnpaddedImageDimensions(glm::ivec3(k_edge));
    project.Init(type, channels, glm::ivec3(block), 1, levels);
    const Raster::DataType rasterType = ProjectIO::DataTypeAndChannelToRasterType(type, channels);
    const int nodes = levels == 0 ? 1 : 9;
    for (int node = 0; node < nodes; ++node) {
      Raster raster = Raster::ConstructEmpty(rasterType, glm::ivec3(block));
      const int step = node == 0 ? 1 << levels : 1;
      const int c = node - 1;
      const glm::ivec3 origin = node == 0 ? glm::ivec3(0) : glm::ivec3(c & 1, (c >> 1) & 1, (c >> 2) & 1) * block;
      for (int z = 0; z < block; ++z)
        for (int y = 0; y < block; ++y)
          for (int x = 0; x < block; ++x)
            Store(raster.GetScanLinePtr(y, z), x, type, channels,
                  sample(origin.x + step * x, origin.y + step * y, origin.z + step * z));
      MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
      EXPECT_TRUE(project.AddBlock(std::move(raster), 0, node, std::move(reservation), true));
    }
    project.FinilizeConversion();
    project.SetProjectCreationTime();
    project.Close();
    ProjectIO::Project opened = ProjectIO::OpenProject(m_dir / name);
    const std::filesystem::path target(std::string(opened.GetPathToVxkFile()));
    opened.Close();
    std::filesystem::copy_file(vxk, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(m_dir / "labels.mib", target.parent_path() / (target.stem().string() + ".mib"),
                               std::filesystem::copy_options::overwrite_existing);
    return (m_dir / name / (name + ".vxg")).string();
  }

  ::testing::AssertionResult Settle(VoxelProject* project) {
    for (int frame = 0; frame < k_frameBudget; ++frame) {
      Frame();
      if (!project->IsBusy() && project->GetOctree()->GetMissingBlockCount() == 0 &&
          !project->GetOctree()->GetDrawList().empty())
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not settled";
  }

  // Opens the project with the neutral look and its masks shown and
  // counted, as a user sees them before asking for surfaces; null (with a
  // failure) when it did not come to that.
  VoxelProject* OpenShowingMasks(const std::string& path) {
    VoxelProject* project = ApplicationGlTest::OpenAndSettle(path, [](VoxelProject&) { return true; });
    if (project == nullptr || !Settle(project)) {
      ADD_FAILURE() << path << " did not settle";
      return nullptr;
    }
    NeutralLook(*project->GetRenderSchemes()->GetCurrentRender());
    project->GetOctree()->ToggleMaskPreviewMode(true);
    if (!Settle(project)) {
      ADD_FAILURE() << path << " did not settle with its masks shown";
      return nullptr;
    }
    project->GetOctree()->SetCountVolume(true);
    for (int frame = 0; frame < k_frameBudget && project->GetOctree()->GetMaskedTags().size() < 3; ++frame) Frame();
    EXPECT_EQ(project->GetOctree()->GetMaskedTags(), std::vector<std::uint16_t>({3, 7, 12})) << path;
    return project;
  }

  // Frames until the request has pushed its surfaces (the counter is 0).
  ::testing::AssertionResult Created(VoxelProject* project) {
    MeshManager& meshes = *project->GetMeshManager();
    for (int frame = 0; frame < k_frameBudget; ++frame) {
      Frame();
      if (!meshes.HasPendingTasks()) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the counter is still " << MeshManagerProbe::PendingTasks(meshes);
  }

  TestSupport::TempDir m_dir;
  std::filesystem::path m_raw = m_dir / "samples.raw";

 private:
  static void Store(std::uint8_t* row, int x, ProjectIO::DataType type, int channels, std::uint8_t s) {
    const std::size_t at = static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
    switch (type) {
      case ProjectIO::UINT8:
        row[at] = s;
        break;
      case ProjectIO::UINT16: {
        const std::uint16_t v = static_cast<std::uint16_t>(s * 257);
        std::memcpy(row + 2 * at, &v, 2);
        break;
      }
      case ProjectIO::HALF_FLOAT: {
        const std::uint16_t v = glm::packHalf1x16(static_cast<float>(s) / 255.0f);
        std::memcpy(row + 2 * at, &v, 2);
        break;
      }
      case ProjectIO::UINT32: {
        const std::uint32_t v = static_cast<std::uint32_t>(s) * 0x01010101u;
        std::memcpy(row + 4 * at, &v, 4);
        break;
      }
      case ProjectIO::FLOAT: {
        const float v = static_cast<float>(s) / 255.0f;
        std::memcpy(row + 4 * at, &v, 4);
        break;
      }
    }
  }
};
