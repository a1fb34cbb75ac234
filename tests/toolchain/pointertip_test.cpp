// The tip of a controller's pointer as every tool component computes it:
// in the world for desktop and OpenVR controllers under turned and moved
// rooms, and in the data coordinates of a project opened in the room,
// against a numpy model (scripts/pointer_tip_model.py); none without a
// project.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "projects/projectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/jsonnumbers.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vivevr/vivecontroller.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using TestSupport::JsonString;
using TestSupport::JsonVector;

constexpr float k_pi = 3.14159265f;

// A controller pose and the room around it.
struct Placement {
  std::string name;
  bool vive = false;
  glm::vec3 position{0.0f};
  glm::mat4 pose{1.0f};
  float worldAngle = 0.0f;
  glm::vec3 worldTranslation{0.0f};
};

// Random poses (a turn about a random axis and a translation in the pose's
// last column), positions and rooms, the controller kinds taking turns.
std::vector<Placement> RandomPlacements(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> angle(-k_pi, k_pi);
  std::vector<Placement> placements;
  for (int i = 0; i < count; ++i) {
    Placement p;
    p.vive = i % 2 == 1;
    p.name = std::string(p.vive ? "vive " : "desktop ") + std::to_string(i);
    glm::vec3 axis(unit(random), unit(random), unit(random));
    if (glm::length(axis) < 0.1f) axis = glm::vec3(0.3f, -0.5f, 0.8f);
    p.pose = glm::rotate(glm::mat4(1.0f), angle(random), glm::normalize(axis));
    p.pose[3] = glm::vec4(0.3f * unit(random), 0.3f * unit(random), 0.3f * unit(random), 1.0f);
    p.position = glm::vec3(unit(random), unit(random), 1.0f + 0.5f * unit(random));
    p.worldAngle = angle(random);
    p.worldTranslation = glm::vec3(2.0f * unit(random), 2.0f * unit(random), 0.5f * unit(random));
    placements.push_back(p);
  }
  // The room as it starts, and a pose with nothing in its last column.
  placements.push_back({"desktop, room unturned", false, glm::vec3(0.2f, -0.1f, 1.3f),
                        glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(1.0f, 0.0f, 0.0f)), 0.0f, glm::vec3(0.0f)});
  Placement bare{"vive, pose without translation", true, glm::vec3(-0.4f, 0.6f, 0.9f),
                 glm::rotate(glm::mat4(1.0f), -2.1f, glm::vec3(0.0f, 0.0f, 1.0f)), 1.2f, glm::vec3(0.5f, -3.0f, 0.0f)};
  placements.push_back(bare);
  return placements;
}

std::shared_ptr<VF::VR::IController> MakeController(const Placement& p) {
  std::shared_ptr<VF::VR::IController> controller;
  if (p.vive)
    controller = std::make_shared<VF::VR::ViveController>(nullptr, 3);
  else
    controller = std::make_shared<DesktopController>("right", 1);
  controller->SetOrientation(p.pose);
  controller->SetPosition(p.position);
  return controller;
}

void PlaceRoom(Core& core, const Placement& p) {
  core.GetVRWorldTransform()->SetRotation(p.worldAngle);
  core.GetVRWorldTransform()->SetTranslation(p.worldTranslation);
}

// A float with all its digits, as JSON.
std::string Number(float value) {
  const std::string list = TestSupport::JsonNumbers(&value, 1);
  return list.substr(1, list.size() - 2);
}

std::string CaseJson(const Placement& p, const glm::vec3& tip, const std::string& project = "") {
  std::string json = "{\"name\": " + JsonString(p.name) + ", \"position\": " + JsonVector(p.position) +
                     ", \"pose\": " + TestSupport::JsonMatrix(p.pose) + ", \"worldAngle\": " + Number(p.worldAngle) +
                     ", \"worldTranslation\": " + JsonVector(p.worldTranslation) + ", \"tip\": " + JsonVector(tip);
  if (!project.empty()) json += ", \"project\": " + project;
  return json + "}";
}

// Runs the model over the cases; every case must be OK.
void ExpectModelAgrees(const std::vector<std::string>& names, const std::vector<std::string>& cases) {
  std::string manifest = "{\"cases\": [";
  for (std::size_t i = 0; i < cases.size(); ++i) manifest += (i ? ",\n" : "") + cases[i];
  manifest += "]}";
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "tips.json", manifest);
  const auto verdicts = TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/pointer_tip_model.py",
                                                      dir / "tips.json");
  for (const std::string& name : names) {
    const auto verdict = verdicts.find(name);
    ASSERT_NE(verdict, verdicts.end()) << name << " has no verdict";
    EXPECT_EQ(verdict->second, "OK");
  }
  EXPECT_EQ(verdicts.count(""), 0u) << verdicts.at("");
}

// The poses are taken as set, without the trackers' smoothing.
void NoSmoothing(TestSupport::SettingsScope& settings) { settings.SetFloat("controllerSmoothing", 1.0f); }

// A component of a tool in a room that is turned about z and moved: its
// pointer tip equals numpy's p + c3 - 0.07 c2 mapped through M p + T, for
// desktop and OpenVR controllers alike (within 1e-5).
TEST(PointerTip, FollowsTheControllerThroughTheRoomsWorldTransform) {
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  TestSupport::SettingsScope settings;
  NoSmoothing(settings);
  TestSupport::SessionCore core;
  Tool tool(&core, "probe");
  ToolComponent* component = ToolClassRegistry::Create(&tool, "DefaultToolDevices");
  ASSERT_NE(component, nullptr);
  std::vector<std::string> names, cases;
  for (const Placement& p : RandomPlacements(7001u, 16)) {
    PlaceRoom(core, p);
    const auto controller = MakeController(p);
    names.push_back(p.name);
    cases.push_back(CaseJson(p, component->GetPointerTip(controller)));
  }
  ExpectModelAgrees(names, cases);
}

// Without a project in the room the tip in project coordinates is the
// origin, however the controller stands; and so it is for a tool with no
// Core at all.
TEST(PointerTip, InProjectCoordinatesIsTheOriginWithoutAProject) {
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  TestSupport::SettingsScope settings;
  NoSmoothing(settings);
  TestSupport::SessionCore core;
  ASSERT_EQ(core.GetCurrentProject(), nullptr);
  Tool tool(&core, "probe");
  Tool coreless(nullptr, "probe");
  ToolComponent* component = ToolClassRegistry::Create(&tool, "CountingToolLogic");
  ToolComponent* loose = ToolClassRegistry::Create(&coreless, "CountingToolLogic");
  ASSERT_TRUE(component && loose);
  for (const Placement& p : RandomPlacements(7002u, 4)) {
    PlaceRoom(core, p);
    const auto controller = MakeController(p);
    EXPECT_NE(component->GetPointerTip(controller), glm::vec3(0.0f)) << p.name;
    EXPECT_EQ(component->GetPointerTipInProject(controller), glm::vec3(0.0f)) << p.name;
    EXPECT_EQ(loose->GetPointerTipInProject(controller), glm::vec3(0.0f)) << p.name;
  }
}

class PointerTipProjectTest : public ProjectGlTest {
 protected:
  static constexpr int k_side = 32;

  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    m_project.reset();
    ProjectGlTest::TearDown();
  }

  // A 32³ project of one brick with the given voxel size, written as
  // conversion writes it, opened and made the room's current project.
  VoxelProject* OpenCurrent(const glm::vec3& voxelSize) {
    const std::filesystem::path parent = m_dir / "tipproject";
    std::filesystem::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(k_side));
    file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(k_side), 1, 0);
    file.SetVoxelSize(voxelSize);
    Raster raster = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, ProjectIO::SingleChannel), glm::ivec3(k_side));
    std::memset(raster.GetData(), 90, raster.GetDataSize());
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    file.Close();

    m_project = std::make_unique<VoxelProject>(&m_core);
    m_project->Init();
    EXPECT_TRUE(m_project->OpenProjectFile((parent / "volume").string().c_str(), false));
    m_core.SetCurrentProject(m_project.get());
    m_project->SetIsCurrent(true);
    m_project->LoadFirstFrame();
    return m_project.get();
  }

  TestSupport::TempDir m_dir;
  std::unique_ptr<VoxelProject> m_project;
};

struct ProjectPlacement {
  const char* name;
  bool isotropic;
  glm::vec3 position;
  glm::vec3 axis;
  float angle;
  float scale;
};

// A 32³ project of voxel size (0.5, 0.5, 2) opened in the room and placed
// (position, a turn about a slanted axis, scale; its voxels shown
// isotropic or as stored): the tip in its data coordinates equals numpy's
// inverse of the placement's matrix, built from position, turn, scale and
// the voxel scale numpy derives from the voxel size, applied to numpy's
// world tip, for random controllers in turned and moved rooms.
TEST_F(PointerTipProjectTest, InProjectCoordinatesInvertsTheProjectsPlacement) {
  TestSupport::SettingsScope settings;
  NoSmoothing(settings);
  settings.SetBool("forceIsotropicity", true);
  const glm::vec3 voxelSize(0.5f, 0.5f, 2.0f);
  VoxelProject* project = OpenCurrent(voxelSize);
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(m_core.GetCurrentProject(), project);
  ITransformation* placement = project->GetTransformation();
  ASSERT_NE(placement, nullptr);

  Tool tool(&m_core, "probe");
  ToolComponent* component = ToolClassRegistry::Create(&tool, "DefaultToolDevices");
  ASSERT_NE(component, nullptr);

  const ProjectPlacement placements[] = {
      {"isotropic", true, glm::vec3(0.3f, 0.8f, 1.2f), glm::vec3(0.2f, -0.6f, 0.77f), 0.9f, 0.031f},
      {"as stored", false, glm::vec3(-0.5f, 0.1f, 0.9f), glm::vec3(-1.0f, 0.4f, 0.2f), -2.3f, 0.05f},
  };
  std::vector<std::string> names, cases;
  unsigned seed = 7100u;
  for (const ProjectPlacement& where : placements) {
    settings.SetBool("forceIsotropicity", where.isotropic);
    // A frame takes the setting into the project's voxel scale.
    project->Update(1.0f / 60.0f);
    placement->SetRoomOffset(glm::vec3(0.0f));
    placement->SetRoomRotation(glm::mat4(1.0f));
    placement->SetPosition(where.position);
    placement->SetRotation(glm::rotate(glm::mat4(1.0f), where.angle, glm::normalize(where.axis)));
    placement->SetScale(where.scale);
    EXPECT_EQ(placement->GetVoxelScale() == glm::vec3(1.0f), !where.isotropic) << where.name;
    for (Placement p : RandomPlacements(seed++, 6)) {
      p.name = std::string(where.name) + ", " + p.name;
      PlaceRoom(m_core, p);
      const auto controller = MakeController(p);
      const std::string projectJson =
          std::string("{\"position\": ") + JsonVector(where.position) + ", \"axis\": " + JsonVector(where.axis) +
          ", \"angle\": " + Number(where.angle) + ", \"scale\": " + Number(where.scale) +
          ", \"voxelSize\": " + JsonVector(voxelSize) + ", \"isotropic\": " + (where.isotropic ? "true" : "false") +
          ", \"tip\": " + JsonVector(component->GetPointerTipInProject(controller)) + "}";
      names.push_back(p.name);
      cases.push_back(CaseJson(p, component->GetPointerTip(controller), projectJson));
    }
  }
  ExpectModelAgrees(names, cases);

  // Once the room has no project again, the tip is the origin.
  m_core.SetCurrentProject(nullptr);
  const Placement p = RandomPlacements(7200u, 1).front();
  EXPECT_EQ(component->GetPointerTipInProject(MakeController(p)), glm::vec3(0.0f));
}

}  // namespace
