#pragma once
// A tool's test in a started application over a converted volume opened by
// path and placed in a turned and moved room. What the tests differ in (the
// voxel size, the values, the folder's name, what is checked once the
// project has arrived) is theirs to give; the writing, the waiting and the
// placing are here.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>

#include "foundation/voxels/octree/itransformation.h"
#include "projects/applicationgltest.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace PlacedProject {

using ConvertedVolume::k_side;
// The room: turned about z and moved.
constexpr float k_worldAngle = 0.4f;
inline const glm::vec3 k_worldShift(0.3f, -0.2f, 0.1f);

// Numbers that are no number travel to the python models as "nan".
inline Json::Value Number(float value) { return std::isfinite(value) ? Json::Value(value) : Json::Value("nan"); }

inline Json::Value Vec(const glm::vec3& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 3; ++i) list.append(Number(v[i]));
  return list;
}

// Matrices travel to the python models column by column, as glm keeps
// them.
inline Json::Value Columns(const glm::mat4& m) {
  Json::Value list(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) list.append(m[c][r]);
  return list;
}

// The room's turn and shift and the placement's numbers, as the ray models
// (scripts/laser_oracle.py) take them beside a request's rays.
template <typename P>
void PutRoomAndPlacement(Json::Value& request, const P& p) {
  request["room"]["angle"] = k_worldAngle;
  request["room"]["shift"] = Vec(k_worldShift);
  request["placement"]["position"] = Vec(p.position);
  request["placement"]["axis"] = Vec(p.axis);
  request["placement"]["angle"] = p.angle;
  request["placement"]["scale"] = p.scale;
}

// The room matrix of a placement (position, axis, angle, scale), from its
// numbers alone.
template <typename P>
glm::mat4 PlacementMatrix(const P& p) {
  return glm::translate(glm::mat4(1.0f), p.position) * glm::rotate(glm::mat4(1.0f), p.angle, glm::normalize(p.axis)) *
         glm::scale(glm::mat4(1.0f), glm::vec3(p.scale));
}

// The room point of data point d.
template <typename P>
glm::vec3 RoomOf(const P& p, const glm::vec3& d) {
  return glm::vec3(PlacementMatrix(p) * glm::vec4(d, 1.0f));
}

inline bool Close(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-4f) {
  return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(tolerance)));
}

// Confirms a section of the radial menu as a user does in touchpad mode:
// the press opens the menu, the finger picks the section, the release
// confirms it.
inline void ChooseSection(RadialMenuComponent& menu, const std::shared_ptr<TestSupport::TestController>& controller,
                          int section) {
  namespace S = RadialSection;
  const std::shared_ptr<VF::VR::IController> c = controller;
  glm::vec2 touch(0.0f);
  if (section == S::Up) touch = glm::vec2(0.0f, 0.9f);
  if (section == S::Down) touch = glm::vec2(0.0f, -0.9f);
  if (section == S::Left) touch = glm::vec2(-0.9f, 0.0f);
  if (section == S::Right) touch = glm::vec2(0.9f, 0.0f);
  controller->axes[0] = glm::vec2(0.0f);
  // The display shows a hand's radial view only while it has that hand's
  // controller.
  static const std::shared_ptr<TestSupport::TestController> left = TestSupport::MakeTestController("left");
  menu.tool->core->GetVirtualDisplay()->SetControllers(controller, left);
  menu.OnPress(c, nullptr, VF::VR::IController::Touchpad);
  ASSERT_TRUE(menu.tool->core->GetVirtualDisplay()->IsViewVisible(11)) << "the menu did not open";
  controller->axes[0] = touch;
  menu.Update(0.01f);
  ASSERT_EQ(menu.currentSection, section);
  menu.OnUnpress(c, nullptr, VF::VR::IController::Touchpad);
  controller->axes[0] = glm::vec2(0.0f);
}

inline VF::TexturePtr IconOf(const RadialMenuComponentBase& menu, int section) {
  const VF::MaterialInstancePtr& icon = menu.GetIconInstance(section);
  return icon != nullptr && !icon->GetTextures().empty() ? icon->GetTextures()[0] : nullptr;
}

using ConvertedVolume::Ramp;
using ConvertedVolume::Sample;
using ConvertedVolume::WriteVolume;

class PlacedProjectTest : public ApplicationGlTest {
 protected:
  // The application started with the test's settings, and the right
  // hand's `name` held by m_controller.
  void StartWithRightTool(const std::string& name) {
    StartApplication();
    if (HasFatalFailure()) return;
    UseOwnControllers();
    m_tool = m_app.GetToolchain()->GetToolFactory().GetRightTool(name);
    ASSERT_NE(m_tool, nullptr);
    m_controller->SetRightHand(true);
    m_tool->SetController(m_controller);
  }

  // The tests hand the tool chain their own controllers: the desktop
  // view's device from the selector's start-up would hand it its desktop
  // pair in the first frame instead. A case that wants a device puts its
  // scripted one in place.
  void UseOwnControllers() { m_core->GetVRSelector()->SetVR(nullptr); }

  // The frames of an opening may move the room: it is put back where the
  // tests' numbers have it.
  void FixRoom() {
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetRotation(k_worldAngle);
    world->SetTranslation(k_worldShift);
  }

  // Opens `main` (with `attached` beside it when that is not empty) and
  // draws frames until the project has arrived, is idle and the attached
  // one is there; m_project is then that project and the current one. Null
  // with a failure when the opening is refused or the frames run out.
  VoxelProject* OpenArrived(const std::filesystem::path& main, const std::string& attached = {}) {
    m_project = nullptr;
    if (!m_app.OpenProjectByPath(main.string(), attached)) {
      ADD_FAILURE() << "the opening of " << main << " was refused";
      return nullptr;
    }
    for (int frame = 0; frame < k_frameBudget; ++frame) {
      Frame();
      VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
      if (project != nullptr && !project->IsBusy() && (attached.empty() || m_core->GetAttachedProject() != nullptr)) {
        m_project = project;
        break;
      }
    }
    if (m_project == nullptr) {
      ADD_FAILURE() << main << " had not arrived after " << k_frameBudget << " frames";
      return nullptr;
    }
    return m_project;
  }

  // Writes the volume "main" (and "attached" beside it when asked, the
  // same) of `voxelSize` and `sample` into the test's folder and opens them as OpenArrived does.
  VoxelProject* OpenVolumes(const glm::vec3& voxelSize, bool withAttached, const Sample& sample = Ramp()) {
    const std::filesystem::path main = WriteVolume(m_dir / "main", voxelSize, sample);
    const std::string attached =
        withAttached ? WriteVolume(m_dir / "attached", voxelSize, sample).string() : std::string();
    return OpenArrived(main, attached);
  }

  // A copy of the project's metadata store, taken while the store is
  // closed (LevelDB's Python binding reads the copy), then the store opened
  // again on its experiment; the copy's path.
  std::string SnapshotStore() {
    ProjectIO::DBAccessor database = m_project->GetProjectFile().GetDBAccessor();
    const std::string experiment = database.GetExperimentName();
    const std::filesystem::path folder(database.GetPath());
    database.Close();
    const std::filesystem::path copy = m_dir / ("store" + std::to_string(m_snapshots++));
    std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive);
    EXPECT_TRUE(database.Open(false, false));
    database.SetExperiment(experiment);
    return copy.string();
  }

  // The project put where the placement says, in the room's own frame.
  template <typename P>
  static void PlaceProject(VoxelProject* project, const P& placement) {
    ITransformation* t = project->GetTransformation();
    t->SetRoomOffset(glm::vec3(0.0f));
    t->SetRoomRotation(glm::mat4(1.0f));
    t->SetPosition(placement.position);
    t->SetRotation(glm::rotate(glm::mat4(1.0f), placement.angle, glm::normalize(placement.axis)));
    t->SetScale(placement.scale);
  }

  std::shared_ptr<Tool> m_tool;
  std::shared_ptr<TestSupport::TestController> m_controller = TestSupport::MakeTestController("right");
  VoxelProject* m_project = nullptr;
  TestSupport::TempDir m_dir;
  int m_snapshots = 0;
};

}  // namespace PlacedProject
