#pragma once
// A tool's right hand in a started application over a converted 64³
// UINT16 time series (voxel size (2, 2, 2)) opened by path and placed at
// scale 2 in a turned and moved room; the hand aimed at data points, its
// presses and releases, time points loaded and awaited, and the store
// copied for the Python readers.
#include <filesystem>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/placedprojecttest.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace TimeSeriesTool {

using namespace PlacedProject;
namespace fs = std::filesystem;

const glm::vec3 k_voxelSize(2.0f, 2.0f, 2.0f);
constexpr int k_frames = 5;
constexpr float k_frame = 1.0f / 60.0f;
// Data points are measured from the volume's lowest corner; the data
// coordinates are centred on the origin.
inline glm::vec3 D(float x, float y, float z) { return glm::vec3(x, y, z) - 32.0f * k_voxelSize; }
inline const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 2.0f;
};

class TimeSeriesToolTest : public PlacedProjectTest {
 protected:
  // The application with the right hand holding `tool`.
  void Start(const std::string& tool) {
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    // The radial menu follows the thumb on the touchpad.
    m_settings.SetBool("primaryRadialMenuTouchpadMode", true);
    StartWithRightTool(tool);
    if (HasFatalFailure()) return;
    FixRoom();
  }

  // `frames` time points of one channel, each its own name: an
  // application reopens a name it knows.
  fs::path WriteSeries(int frames) {
    const std::string name = "series" + std::to_string(m_written++);
    return ConvertedVolume::WriteSeries(m_dir / name, name, k_voxelSize, ProjectIO::SingleChannel, frames);
  }

  VoxelProject* OpenPlaced(int frames = k_frames) {
    if (OpenArrived(WriteSeries(frames)) == nullptr) return nullptr;
    PlaceProject(m_project, m_placement);
    FixRoom();
    m_tool->SetController(m_controller);
    return m_project;
  }

  // Closes the project and draws frames until it is gone.
  void CloseProject() {
    m_app.CloseOpenedProject();
    for (int i = 0; i < k_frameBudget && m_core->GetProject() != nullptr; ++i) Frame();
    ASSERT_EQ(m_core->GetProject(), nullptr) << "the project did not close";
    m_project = nullptr;
  }

  // Loads time point `frame` and draws frames until it has arrived.
  void ShowFrame(int frame) {
    m_project->LoadFrame(frame, true);
    for (int i = 0; i < k_frameBudget && m_project->IsBusy(); ++i) Frame();
    ASSERT_FALSE(m_project->IsBusy()) << "time point " << frame << " did not arrive";
    ASSERT_EQ(m_project->GetCurrentFrameId(), frame);
  }

  // The controller held so that its pointer tip is at data point d.
  void Aim(const glm::vec3& d) { AimAtRoom(RoomOf(m_placement, d)); }
  void AimAtRoom(const glm::vec3& world) {
    const glm::vec3 tracking = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                         glm::vec4(world - k_worldShift, 1.0f));
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(tracking + 0.07f * glm::vec3(k_pose[2]));
  }

  template <typename Logic>
  bool Press(Logic& logic, int button) {
    m_controller->SetButton(button, VF::VR::IController::k_pressed);
    return logic.OnPress(m_controller, nullptr, static_cast<std::uint32_t>(button));
  }
  template <typename Logic>
  bool Release(Logic& logic, int button) {
    m_controller->SetButton(button, 0);
    return logic.OnUnpress(m_controller, nullptr, static_cast<std::uint32_t>(button));
  }

  std::string Experiment() { return m_project->GetProjectFile().GetDBAccessor().GetExperimentName(); }

  Placement m_placement;
  int m_written = 0;
};

}  // namespace TimeSeriesTool
