// The GPU classification of the rasters of a surface request, with the
// renderer's own mask program, against the numpy model of
// scripts/mesh_classification_model.py (the page docs/analysispasses.md
// gives): rasters of one, two and four channels of 8 and 16 bits, with and
// without 16-bit label output, floats and 32-bit integers, half floats read back as 16-bit labels, and
// the work groups of a 65-voxel raster.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/render/meshvoxelclassification.h"
#include "openedprojectgltest.h"
#include "support/jsontext.h"
#include "support/testfiles.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

struct Case {
  const char* name;
  Raster::DataType type;
  int channels;
  int sampleBytes;
  bool half;
  int channel;
  bool label;
  bool cullOnly;
  // 32-bit unsigned samples (otherwise 4-byte samples are floats).
  bool integer;
};

class MeshVoxelClassificationTest : public OpenedProjectGlTest {
 protected:
  VF::Shader& MaskShader() {
    if (m_project == nullptr) m_project = Open(1);
    return *m_project->GetDVR().lock()->GetMaskShader();
  }
  VoxelProject* m_project = nullptr;
};

void WriteBytes(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int a = 0; a < 3; ++a) out.append(static_cast<double>(v[a]));
  return out;
}
Json::Value Vec(const glm::ivec3& v) {
  Json::Value out(Json::arrayValue);
  for (int a = 0; a < 3; ++a) out.append(v[a]);
  return out;
}

TEST_F(MeshVoxelClassificationTest, EveryRasterTypeIsClassifiedAsTheNumpyModelSays) {
  VF::Shader& shader = MaskShader();
  shader.Use();
  const glm::vec2 native(0.2031f, 0.7969f);
  VF::SetUniform(shader, "u_cullPaint", 0);
  VF::SetUniform(shader, "u_overlapMask", 0);
  VF::SetUniform(shader, "u_useColorMap", 0);
  VF::SetUniform(shader, "u_nativeThreshold", native);

  const glm::ivec3 size(9, 6, 5);
  std::mt19937 random(151);
  // Mask ids 0, 3 and 9 over the raster.
  Raster ids = Raster::ConstructEmpty(Raster::R16, size);
  std::vector<std::uint16_t> packedIds;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(ids.GetScanLinePtr(y, z));
      for (int x = 0; x < size.x; ++x) {
        const std::uint16_t id = std::array<std::uint16_t, 3>{0, 3, 9}[random() % 3];
        row[x] = id;
        packedIds.push_back(id);
      }
    }
  BrickTexture mask;
  mask.CreatePlaceholder();
  mask.Upload(ids);
  WriteBytes(m_dir / "mask.raw", packedIds.data(), 2 * packedIds.size());

  const Case cases[] = {
      {"R8", Raster::R8, 1, 1, false, 0, false, false, false},
      {"R16", Raster::R16, 1, 2, false, 0, false, false, false},
      {"RG8 channel 1", Raster::RG8, 2, 1, false, 1, false, false, false},
      {"RG16 channel 1", Raster::RG16, 2, 2, false, 1, false, false, false},
      {"RGBA8 channel 2", Raster::RGBA8, 4, 1, false, 2, false, false, false},
      {"RGBA16 channel 3", Raster::RGBA16, 4, 2, false, 3, false, false, false},
      {"R16 labels", Raster::R16, 1, 2, false, 0, true, false, false},
      {"R16 labels, cull only", Raster::R16, 1, 2, false, 0, true, true, false},
      {"RHF labels", Raster::RHF, 1, 2, true, 0, true, false, false},
      {"R8 cull only", Raster::R8, 1, 1, false, 0, false, true, false},
      {"RF", Raster::RF, 1, 4, false, 0, false, false, false},
      {"R32", Raster::R32, 1, 4, false, 0, false, false, true},
      {"RGB32 channel 1", Raster::RGB32, 3, 4, false, 1, false, false, true},
      {"RGBA32 channel 3", Raster::RGBA32, 4, 4, false, 3, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raster raster = Raster::ConstructEmpty(c.type, size);
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y) {
        std::uint8_t* row = raster.GetScanLinePtr(y, z);
        const int samples = size.x * c.channels;
        for (int s = 0; s < samples; ++s) {
          if (c.sampleBytes == 1) {
            row[s] = static_cast<std::uint8_t>(random());
          } else if (c.integer) {
            const std::uint32_t value = static_cast<std::uint32_t>(random());
            std::memcpy(row + 4 * s, &value, 4);
          } else if (c.sampleBytes == 4) {
            const float value = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            std::memcpy(row + 4 * s, &value, 4);
          } else {
            // Half floats between 0 and 1 keep their exponent below 15.
            const std::uint16_t value = c.half ? static_cast<std::uint16_t>(random() % 0x3C00)
                                               : static_cast<std::uint16_t>(random());
            row[2 * s] = static_cast<std::uint8_t>(value & 0xFF);
            row[2 * s + 1] = static_cast<std::uint8_t>(value >> 8);
          }
        }
      }
    WriteBytes(m_dir / "raster.raw", raster.GetData(), raster.GetDataSize());

    MeshVoxelClassification settings;
    settings.rangeMin = glm::ivec3(1, -1, -1);
    settings.rangeMax = glm::ivec3(-1, 5, -1);
    settings.regionMin = glm::vec3(0.12f, 0.05f, 0.15f);
    settings.regionMax = glm::vec3(0.85f, 0.93f, 0.82f);
    settings.boxMin = glm::vec3(0.0f);
    settings.boxMax = glm::vec3(1.0f);
    settings.channel = c.channel;
    settings.bytesPerChannel = c.label ? 2 : c.sampleBytes;
    settings.labelOutput = c.label;
    settings.cullOnly = c.cullOnly;

    Json::Value json;
    json["size"] = Vec(size);
    json["type"] = c.name;
    json["channels"] = c.channels;
    json["bytes"] = c.sampleBytes;
    json["half"] = c.half;
    json["integer"] = c.integer;
    json["channel"] = c.channel;
    json["bpChn"] = settings.bytesPerChannel;
    json["label"] = c.label;
    json["cullOnly"] = c.cullOnly;
    json["native"].append(static_cast<double>(native.x));
    json["native"].append(static_cast<double>(native.y));
    json["rangeMin"] = Vec(settings.rangeMin);
    json["rangeMax"] = Vec(settings.rangeMax);
    json["regionMin"] = Vec(settings.regionMin);
    json["regionMax"] = Vec(settings.regionMax);
    json["boxMin"] = Vec(settings.boxMin);
    json["boxMax"] = Vec(settings.boxMax);
    std::ofstream(m_dir / "case.json") << TestSupport::CompactJson(json);

    ASSERT_TRUE(ExtractMeshVoxelsOnGpu(raster, shader, mask, settings));
    EXPECT_EQ(settings.groups, glm::ivec3(3, 2, 2));
    if (c.label) {
      EXPECT_EQ(raster.GetDataType(), Raster::R16) << "labels are read as 16-bit values";
    }
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                     "/mesh_classification_model.py") +
                                          " " + ShellQuote((m_dir / "case.json").string()) + " " +
                                          ShellQuote((m_dir / "raster.raw").string()) + " " +
                                          ShellQuote((m_dir / "mask.raw").string()) + " " +
                                          ShellQuote((m_dir / "expected.raw").string()) + " 2>&1",
                                      &output),
              0)
        << output;
    const std::string expected = ReadBytes(m_dir / "expected.raw");
    ASSERT_EQ(expected.size(), raster.GetDataSize());
    std::size_t differing = 0;
    std::size_t first = expected.size();
    std::size_t marked = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (static_cast<std::uint8_t>(expected[i]) != raster.GetData()[i]) {
        ++differing;
        first = std::min(first, i);
      }
      if (expected[i] != 0) ++marked;
    }
    EXPECT_EQ(differing, 0u) << "first at byte " << first;
    EXPECT_GT(marked, 0u) << "the model marked nothing";
  }
}

TEST_F(MeshVoxelClassificationTest, A65VoxelRasterOfFourChannelsIsOneDispatchOf17GroupsAEdge) {
  VF::Shader& shader = MaskShader();
  shader.Use();
  VF::SetUniform(shader, "u_cullPaint", 0);
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(65));
  BrickTexture mask;
  mask.CreatePlaceholder();
  mask.Upload(Raster::ConstructEmpty(Raster::R16, glm::ivec3(4)));
  MeshVoxelClassification settings;
  settings.bytesPerChannel = 1;
  ASSERT_TRUE(ExtractMeshVoxelsOnGpu(raster, shader, mask, settings));
  EXPECT_EQ(settings.groups, glm::ivec3(17));
  GLint channels = 0;
  glGetUniformiv(shader.GetProgram(), glGetUniformLocation(shader.GetProgram(), "u_channelCount"), &channels);
  EXPECT_EQ(channels, 4);
  // The byte view of a row of 65 voxels of four bytes: 260 texels, as the
  // raster's row.
  EXPECT_EQ(raster.GetScanLineSize(), 260u);
}

TEST_F(MeshVoxelClassificationTest, LabelsNeedOne16BitChannel) {
  VF::Shader& shader = MaskShader();
  Raster raster = Raster::ConstructEmpty(Raster::RG16, glm::ivec3(4));
  raster.GetData()[0] = 7;
  BrickTexture mask;
  mask.CreatePlaceholder();
  MeshVoxelClassification settings;
  settings.labelOutput = true;
  settings.bytesPerChannel = 2;
  EXPECT_FALSE(ExtractMeshVoxelsOnGpu(raster, shader, mask, settings));
  EXPECT_EQ(raster.GetData()[0], 7) << "the raster is left alone";
  EXPECT_EQ(settings.groups, glm::ivec3(0));
}

}  // namespace
