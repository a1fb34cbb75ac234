#pragma once
// The combined reader's fixture: small random volumes written by numpy
// (tests/executiondriver/scripts/combined_volume_model.py), converted by the
// built voxmira tool, opened as the main and the attached project through
// the application, placed in the room, and the reader's planes compared
// with numpy's model of the grid and the sampling.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/writer.h>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/readerfacts.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/readers/openprojects/combinedvolumereader.h"
#include "openprojectsupport.h"
#include "screenshotsupport.h"
#include "vfframework/vfcamera.h"

namespace DriverTest {

struct Volume {
  std::string vxg;
  std::string npy;
};

// Where a project stands in the room: room position, turn and scale.
struct Placement {
  glm::vec3 position{0.0f};
  float degrees = 0.0f;
  glm::vec3 axis{0.0f, 0.0f, 1.0f};
  float scale = 0.05f;
};

class CombinedReaderTest : public OpenProjectsTest {
 protected:
  std::string ModelScript() const {
    return std::string(VOXMIRA_PYTHON) + " " + Quote(Script("combined_volume_model.py"));
  }

  // `spec` is the model's JSON volume description; made once per name.
  Volume MakeVolume(const std::string& name, const std::string& spec) {
    const auto found = m_volumes.find(name);
    if (found != m_volumes.end()) return found->second;
    const fs::path input = m_dir / ("input-" + name);
    std::string image;
    EXPECT_EQ(RunCommand(ModelScript() + " make " + Quote(input.string()) + " " + Quote(spec) + " 2>&1", &image), 0)
        << image;
    while (!image.empty() && image.back() == '\n') image.pop_back();
    const fs::path parent = m_dir / "projects";
    fs::create_directories(parent);
    std::string output;
    EXPECT_EQ(RunCommand(Quote(VOXMIRA_HOST_TOOL) + " convert " + Quote(image) + " " + Quote(parent.string()) +
                             " --name " + Quote(name) + " 2>&1",
                         &output),
              0)
        << output;
    Volume volume{(parent / name / (name + ".vxg")).string(), (input / "volume.npy").string()};
    m_volumes[name] = volume;
    return volume;
  }

  // The octree driver tests' project of several bricks (8^3 bricks, one
  // level below the root, 16^3 voxels, each finest brick holding its node
  // + 1), written by the store itself; made once.
  Volume MakeBricks() {
    const auto found = m_volumes.find("bricks");
    if (found != m_volumes.end()) return found->second;
    const fs::path parent = m_dir / "bricks";
    fs::create_directories(parent);
    OctreeTesting::WriteProject(parent, glm::ivec3(8), 1, 1).Close();
    const fs::path input = m_dir / "input-bricks";
    std::string output;
    EXPECT_EQ(RunCommand(ModelScript() + " leaves " + Quote(input.string()) + " 8 1 2>&1", &output), 0) << output;
    Volume volume{(parent / "octree" / "octree.vxg").string(), (input / "volume.npy").string()};
    m_volumes["bricks"] = volume;
    return volume;
  }

  ::testing::AssertionResult OpenPair(const Volume& main, const std::optional<Volume>& attached) {
    vxApplication& app = m_driver->GetApp();
    app.CloseOpenedProject();
    if (!app.OpenProjectByPath(main.vxg, attached ? attached->vxg : std::string())) {
      return ::testing::AssertionFailure() << "the opening was refused: " << m_log.Text();
    }
    return RunUntilOpen(attached.has_value());
  }

  VoxelProject* Project(bool attached) const {
    return attached ? m_core->GetAttachedProject() : BaseProject::ToVoxelProject(m_core->GetProject());
  }

  void Place(bool attached, const Placement& placement) {
    ITransformation* pose = Project(attached)->GetTransformation();
    pose->SetScale(placement.scale);
    pose->SetRotation(glm::rotate(glm::mat4(1.0f), glm::radians(placement.degrees), placement.axis));
    pose->SetPosition(placement.position);
  }

  // Every frame plane by plane, as the conversion reads a reader that does
  // not read arbitrary boxes, rows without their padding.
  static std::vector<std::uint8_t> Planes(DataProvider& reader) {
    std::vector<std::uint8_t> bytes;
    const glm::ivec3 size = reader.GetSize();
    for (int frame = 0; frame < reader.GetFrameCount(); ++frame) {
      for (int z = 0; z < size.z; ++z) {
        const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
        if (!plane.Valid() || plane.GetSize() != glm::ivec3(size.x, size.y, 1)) {
          ADD_FAILURE() << "plane " << z << " of frame " << frame << " did not read";
          return {};
        }
        Append(plane, bytes);
      }
    }
    return bytes;
  }

  static void Append(const Raster& raster, std::vector<std::uint8_t>& bytes) {
    const glm::ivec3 size = raster.GetSize();
    const std::size_t row = raster.GetBytesPerVoxel() * static_cast<std::size_t>(size.x);
    for (int z = 0; z < size.z; ++z) {
      for (int y = 0; y < size.y; ++y) {
        const std::uint8_t* line = raster.GetScanLinePtr(y, z);
        bytes.insert(bytes.end(), line, line + row);
      }
    }
  }

  static Json::Value Floats(const float* values, int count) {
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i) list.append(static_cast<double>(values[i]));
    return list;
  }

  Json::Value ProjectEntry(bool attached, const Volume& volume) {
    VoxelProject* project = Project(attached);
    ITransformation* pose = project->GetTransformation();
    const glm::mat4 corrected = pose->GetCorrectedTransform();
    const glm::mat4 inverse = pose->GetInverseCorrectedTransform();
    const glm::vec3 voxel = project->GetProjectFile().GetVoxelSize();
    const auto box = pose->GetBoundingBox();
    Json::Value entry;
    entry["volume"] = volume.npy;
    entry["voxel"] = Floats(&voxel.x, 3);
    entry["pose"] = Floats(&corrected[0][0], 16);
    entry["inverse"] = Floats(&inverse[0][0], 16);
    entry["boxMin"] = Floats(&box.first.x, 3);
    entry["boxMax"] = Floats(&box.second.x, 3);
    return entry;
  }

  // What the model is given: both projects' volumes, voxel sizes and poses,
  // the reader's settings and what it answered.
  Json::Value ModelCase(DataProvider& reader, const Volume& main, const Volume& attached, bool stitch,
                        std::optional<float> magnitude) {
    Json::Value root;
    root["projects"].append(ProjectEntry(false, main));
    root["projects"].append(ProjectEntry(true, attached));
    root["stitch"] = stitch;
    root["magnitude"] = magnitude ? Json::Value(static_cast<double>(*magnitude)) : Json::Value();
    const glm::ivec3 size = reader.GetSize();
    Json::Value facts;
    facts["size"].append(size.x);
    facts["size"].append(size.y);
    facts["size"].append(size.z);
    facts["type"] = static_cast<int>(reader.GetDataType());
    facts["channels"] = static_cast<int>(reader.GetChannelsCount());
    facts["frames"] = reader.GetFrameCount();
    facts["magnitude"] = static_cast<double>(reader.GetSampleMagnitude());
    root["reader"] = facts;
    return root;
  }

  // The model's verdict on the case: "ok ..." when they agree.
  std::string RunModel(const std::string& command, const Json::Value& root, const std::string& label) {
    const fs::path caseFile = m_dir / (label + ".json");
    Json::StreamWriterBuilder builder;
    builder["precision"] = 17;
    TestSupport::WriteFileBytes(caseFile, Json::writeString(builder, root));
    std::string output;
    RunCommand(ModelScript() + " " + command + " " + Quote(caseFile.string()) + " 2>&1", &output);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

  // The reader's planes against the model; "ok ..." when they agree.
  std::string CheckAgainstModel(DataProvider& reader, const Volume& main, const Volume& attached, bool stitch,
                                std::optional<float> magnitude, const std::string& label) {
    Json::Value root = ModelCase(reader, main, attached, stitch, magnitude);
    const std::vector<std::uint8_t> planes = Planes(reader);
    const fs::path planesFile = m_dir / (label + ".planes");
    TestSupport::WriteFileBytes(planesFile, std::string(planes.begin(), planes.end()));
    root["planes"] = planesFile.string();
    return RunModel("check", root, label);
  }

  // The main project drawn off screen at `size` pixels from `offset` beside
  // its box's centre, once every brick it needs is in and two frames agree
  // on it; an empty raster, with a failure, when it never settles.
  Raster SettledPicture(const glm::vec3& offset, int size) {
    vxApplication& app = m_driver->GetApp();
    VoxelProject* project = Project(false);
    ITransformation* transformation = project->GetTransformation();
    const auto [boxMin, boxMax] = transformation->GetBoundingBox();
    const glm::vec3 target = transformation->VoxelToRoom(0.5f * (boxMin + boxMax));
    VF::Camera* camera = m_core->GetCamera();
    Raster picture;
    int quietRounds = 0;
    for (int frame = 0; frame < k_frameBudget && quietRounds < 2; ++frame) {
      m_driver->Update();
      camera->SetEye(target + offset);
      camera->LookAt(target);
      picture = app.OffScreenRender({size, size}, false, k_screenshotFieldOfView, false);
      OctreeDriver* octree = project->GetOctree();
      quietRounds = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quietRounds + 1 : 0;
    }
    if (quietRounds == 2) return picture;
    ADD_FAILURE() << "the view never settled; log:\n" << m_log.Text();
    return Raster();
  }

  std::map<std::string, Volume> m_volumes;
};

// The model's volume descriptions.
inline std::string Spec(int x, int y, int z, int channels, int frames, const std::string& dtype, int seed,
                        glm::vec3 voxel = glm::vec3(1.0f)) {
  char text[256];
  std::snprintf(text, sizeof text,
                "{\"shape\": [%d, %d, %d], \"channels\": %d, \"frames\": %d, \"dtype\": \"%s\", \"seed\": %d, "
                "\"voxel\": [%g, %g, %g]}",
                x, y, z, channels, frames, dtype.c_str(), seed, voxel.x, voxel.y, voxel.z);
  return text;
}

// Converts `reader` into `output` as hosts do: what the reader knows is
// stored first, then the driver converts; the project stays open.
inline void ConvertAsHostsDo(DataProvider& reader, ProjectIO::Project& output) {
  std::string reason;
  ASSERT_TRUE(StoreWhatTheReaderKnows(output, reader, reason)) << reason;
  ConversionDriver driver;
  driver.SetInput(reader);
  driver.SetOutput(output);
  driver.Start();
  ASSERT_EQ(driver.GetState(), ConversionDriver::Done) << driver.GetErrorMessage();
}

}  // namespace DriverTest
