#pragma once
// The hand-held tools as a user meets them, for tests: the application
// (vxApplication, its Core and its toolchain, built as the desktop host
// builds them) in a head-set mode over a scripted runtime, and frames run
// one at a time the way the application runs them for the tools: the
// device's update and input into the toolchain, the wrist hand and the
// toolchain's update, then for each eye the eye's camera, the tools'
// scenes and the geometry renderer drawn into the eye's target and read
// back.
//
// The runtime: selector state 3 over the OpenVR stand-in
// (voxmira_fake_openvr) or state 2 over the LibOVR stand-in
// (voxmira_fake_libovr, the Oculus family with its menu button 5). A
// controller script (scripts/controller_script.py's description) says what
// the controllers do in every frame.
//
// Needs a current GL context (GlTest) and the build's data.vf.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "geometryrenderer/geometryrenderer.h"
#include "vfframework/vfvr/vrdevice.h"

class Core;
class Toolchain;
class vxApplication;
namespace VF {
class Camera;
}

namespace TestSupport {

class ScriptedRuntime;

// A tracked pose as the scripts take it: 12 numbers, the rows of [R | p]
// in tracking space (y up, -z forward).
using Pose12 = std::array<float, 12>;
Pose12 PoseAt(const glm::vec3& position, const glm::mat3& rotation = glm::mat3(1.0f));
// The pose's numbers as a JSON array.
std::string PoseJson(const Pose12& pose);
// A turn of `degrees` about a tracking axis, as a rotation of the scripts.
glm::mat3 Turn(float degrees, const glm::vec3& axis);

// What controller_script.py gives a head set unless told otherwise; the
// oracle requests below use the same.
inline constexpr const char* k_eyeProjection = "[-0.5,0.5,-0.5,0.5]";
inline constexpr const char* k_eyeToHead[2] = {"[1,0,0,-0.03,0,1,0,0,0,0,1,0]", "[1,0,0,0.03,0,1,0,0,0,0,1,0]"};

// Runs scripts/tools_oracle.py `command` over the request (JSON text);
// "pixels" answers JSON, the others numbers.
Json::Value RunToolsOracleJson(const std::string& command, const std::string& request);
std::vector<double> RunToolsOracleNumbers(const std::string& command, const std::string& request);
// A JSON file's value; null (and a failure) when it is no JSON.
Json::Value ReadJsonFile(const std::filesystem::path& path);
// Writes the test controller models (tools_oracle.py model) into `folder`
// and returns their description (models.json); null when it failed.
Json::Value WriteTestModels(const std::filesystem::path& folder);

enum class HeadsetRuntime { OpenVR, LibOVR };

// What one frame left behind.
struct ToolFrame {
  struct Eye {
    int width = 0;
    int height = 0;
    // RGBA8 of the eye's resolved target, bottom row first.
    std::vector<std::uint8_t> pixels;
    VF::VR::EyeInfo info;
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    // The pixel's red, green and blue.
    const std::uint8_t* At(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
  };
  std::vector<Eye> eyes;
  // The geometry renderer's queues after the update, before drawing.
  std::vector<GeometryVertex> vertices;
  std::vector<std::uint32_t> points;
  std::vector<std::uint32_t> lines;
  std::vector<std::uint32_t> cylinders;
  std::vector<std::uint32_t> spheres;
  std::vector<GeometryBox> boxes;
  // The runtime's haptic pulses of this frame, in microseconds: OpenVR's
  // TriggerHapticPulse calls (device index, axis, micros).
  struct Pulse {
    int device = 0;
    int axis = 0;
    int micros = 0;
  };
  std::vector<Pulse> pulses;
  // LibOVR's ovr_SetControllerVibration calls that start a vibration
  // (controller type 1 left, 2 right; amplitude above 0).
  struct Vibration {
    int controllerType = 0;
    float amplitude = 0.0f;
  };
  std::vector<Vibration> vibrations;
};

class ToolHarness {
 public:
  struct Options {
    HeadsetRuntime runtime = HeadsetRuntime::OpenVR;
    // The description for scripts/controller_script.py (JSON text); its
    // "runtime" is set from `runtime`.
    std::string description;
    // Catalogue text to load in place of the shipped "Toolchain.xml";
    // empty keeps the shipped one.
    std::string catalogue;
    // Extra resource folders searched before data.vf (test models).
    std::vector<std::filesystem::path> resourceFolders;
    // False: the controllers show no button labels or icons (their tables
    // are emptied once the application started), for tests that count or
    // look at only their own geometry.
    bool buttonLabels = true;
    // The application's Python models (speech-to-text) from the start, as
    // the host sets them before it initialises the application.
    bool torchMode = false;
  };

  explicit ToolHarness(const Options& options);
  ~ToolHarness();
  ToolHarness(const ToolHarness&) = delete;
  ToolHarness& operator=(const ToolHarness&) = delete;

  // Whether the application and the head-set device started; the reason
  // otherwise.
  bool Started() const { return m_started; }
  const std::string& Failure() const { return m_failure; }

  vxApplication& App() { return *m_app; }
  Core& GetCore();
  Toolchain& GetToolchain();
  std::shared_ptr<VF::VR::IDevice> GetDevice() const;

  // Replaces the runtime's script (the runtime's frame count starts again);
  // the device stays.
  void LoadDescription(const std::string& description);
  // Starts the head-set mode again on a new device over the current
  // script, as a change of VR device does, and marks the tools' scenes for
  // initialisation.
  bool RestartDevice();

  // Called for each eye after the eye's target is cleared and before the
  // tools are drawn (an occluder, say).
  using EyeHook = std::function<void(int eye, VF::Camera& camera)>;
  void SetBeforeTools(EyeHook hook) { m_beforeTools = std::move(hook); }

  // One frame of `seconds`; returns what it left. With the environment
  // variable VOXMIRA_TOOL_FRAMES_DIR set, each eye is also written there as
  // frame<N>_eye<E>.ppm for a person to look at.
  const ToolFrame& RunFrame(float seconds = 0.016f);
  const ToolFrame& LastFrame() const { return m_frame; }

  // The runtime's recorded calls starting with `prefix`, in order.
  std::vector<std::string> RuntimeCalls(const std::string& prefix = "") const;
  void ClearRuntimeCalls();

  // The part of an oracle request that the application decides: the eye
  // size, the camera's clip planes, the world transform and the head set's
  // eyes (the description's "eye_to_head" and "projection", else the
  // defaults above, with the device's own eye separation), with `head` and
  // `controller` poses; `extra` (JSON members without braces) is appended.
  std::string OracleRequest(const Pose12& head, const Pose12& controller, const std::string& extra = "");

  // Runs scripts/controller_script.py over a description.
  static std::string ScriptFor(const std::string& description, HeadsetRuntime runtime, std::string* error);

 private:
  void DrawEyes(ToolFrame& frame);

  Options m_options;
  std::unique_ptr<ScriptedRuntime> m_runtime;
  std::unique_ptr<vxApplication> m_app;
  bool m_started = false;
  std::string m_failure;
  EyeHook m_beforeTools;
  ToolFrame m_frame;
  int m_frameCount = 0;
};

}  // namespace TestSupport
