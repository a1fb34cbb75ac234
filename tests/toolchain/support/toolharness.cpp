#include "support/toolharness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "platform/libovrruntime.h"
#include "platform/openvrruntime.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/controllerconstants.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/scriptedruntime.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vivevr/vivevr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace TestSupport {

namespace {

const char* k_scriptTool = VOXMIRA_TOOLCHAIN_SCRIPTS_DIR "/controller_script.py";
const char* k_oracleTool = VOXMIRA_TOOLCHAIN_SCRIPTS_DIR "/tools_oracle.py";

// Nine significant digits are enough for a float to survive the trip through text unchanged; a
// double is rounded to them.
std::string Number(double value) {
  std::ostringstream out;
  out.precision(9);
  out << value;
  return out.str();
}

// Null (and a failure) when the text is no JSON.
Json::Value ParseJson(const std::string& text, bool required = true) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    // With `required` false the caller gets the null value silently and decides itself what a text
    // that does not parse means.
    if (required) ADD_FAILURE() << errors << "\n" << text.substr(0, 400);
    return Json::Value();
  }
  return value;
}

// Passes the request through a file, so its size and quotes never meet the shell; `command` goes
// in unquoted and has to be a plain word. A non-zero exit is recorded as a test failure, but the
// output is still returned and parsed by the callers.
std::string OracleOutput(const std::string& command, const std::string& request) {
  TempDir dir;
  const std::filesystem::path file = dir / "request.json";
  WriteFileBytes(file, request);
  std::string output;
  // Error output is folded into the captured text, so the failure message shows what the tool
  // complained about.
  const std::string line = std::string(VOXMIRA_PYTHON) + " " + ShellQuote(k_oracleTool) + " " + command + " " +
                           ShellQuote(file.string()) + " 2>&1";
  EXPECT_EQ(RunCommand(line, &output), 0) << line << "\n" << output;
  return output;
}

std::unique_ptr<ScriptedRuntime> MakeRuntime(HeadsetRuntime runtime) {
  if (runtime == HeadsetRuntime::LibOVR)
    return std::make_unique<ScriptedRuntime>(LibOVR::k_libraryVariable, VOXMIRA_FAKE_LIBOVR_LIBRARY, "FakeOVR_");
  return std::make_unique<ScriptedRuntime>(OpenVR::k_libraryVariable, VOXMIRA_FAKE_OPENVR_LIBRARY, "FakeVR_");
}

// The description with the runtime named, whatever it said: the last of
// two equal keys is the one the script reads.
std::string WithRuntime(const std::string& description, HeadsetRuntime runtime) {
  const std::string name = runtime == HeadsetRuntime::LibOVR ? "libovr" : "openvr";
  // The new member goes in before the last closing brace: {"a":1} becomes
  // {"a":1,"runtime":"openvr"}, while {} gets no comma. A text without a closing brace is returned
  // as it is, for the script to reject or accept.
  const std::size_t close = description.rfind('}');
  if (close == std::string::npos) return description;
  // The search starts just before the brace; at position 0 the subtraction would wrap round to the
  // largest size, hence the separate case.
  const std::size_t last = description.find_last_not_of(" \t\r\n", close == 0 ? 0 : close - 1);
  const bool empty = last == std::string::npos || description[last] == '{';
  return description.substr(0, close) + (empty ? "" : ",") + "\"runtime\":\"" + name + "\"" +
         description.substr(close);
}

// "TriggerHapticPulse(2,0,200)" into its numbers.
bool ParsePulse(const std::string& call, ToolFrame::Pulse& pulse) {
  // All three numbers must be read for success. After a false return `pulse` may be partly filled,
  // so the caller drops it.
  return std::sscanf(call.c_str(), "TriggerHapticPulse(%d,%d,%d)", &pulse.device, &pulse.axis, &pulse.micros) == 3;
}

// A picture of the eye for a person to look at, top row first.
void WritePortablePixmap(const std::filesystem::path& path, const ToolFrame::Eye& eye) {
  std::string bytes = "P6\n" + std::to_string(eye.width) + " " + std::to_string(eye.height) + "\n255\n";
  // The pixels are stored bottom row first, as GL reads them, and the format wants the top row
  // first, so y runs downwards. Three of each pixel's four bytes are written, leaving out alpha.
  for (int y = eye.height - 1; y >= 0; --y)
    for (int x = 0; x < eye.width; ++x) bytes.append(reinterpret_cast<const char*>(eye.At(x, y)), 3);
  WriteFileBytes(path, bytes);
}

}  // namespace

// Fills the rows of [R | p]. glm indexes a matrix by column first, hence rotation[column][row]:
// the element in row 1, column 2 lands at index 6, and the position takes indices 3, 7 and 11.
Pose12 PoseAt(const glm::vec3& position, const glm::mat3& rotation) {
  Pose12 pose{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) pose[static_cast<std::size_t>(row * 4 + column)] = rotation[column][row];
    pose[static_cast<std::size_t>(row * 4 + 3)] = position[row];
  }
  return pose;
}

std::string PoseJson(const Pose12& pose) {
  std::string text = "[";
  for (std::size_t i = 0; i < pose.size(); ++i) {
    if (i > 0) text += ",";
    // JSON has no literal for NaN or infinity, so each non-finite number is written as the string
    // "nan"; infinities lose their sign this way.
    text += std::isfinite(pose[i]) ? Number(pose[i]) : std::string("\"nan\"");
  }
  return text + "]";
}

// The angle follows the right-hand rule: Turn(90, y axis) takes forward, -z, to -x.
glm::mat3 Turn(float degrees, const glm::vec3& axis) {
  return glm::mat3(glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis));
}

Json::Value RunToolsOracleJson(const std::string& command, const std::string& request) {
  return ParseJson(OracleOutput(command, request));
}

Json::Value ReadJsonFile(const std::filesystem::path& path) { return ParseJson(ReadFileBytes(path)); }

std::vector<double> RunToolsOracleNumbers(const std::string& command, const std::string& request) {
  std::istringstream in(OracleOutput(command, request));
  std::vector<double> values;
  // Reading stops at the first token that is no number, so a tool that printed a message gives a
  // short or empty list rather than an error here.
  for (double v = 0.0; in >> v;) values.push_back(v);
  return values;
}

Json::Value WriteTestModels(const std::filesystem::path& folder) {
  std::string output;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " + ShellQuote(k_oracleTool) + " model " +
                           ShellQuote(folder.string()) + " 2>&1";
  // The exit status is checked before models.json is opened, so a failed run reports the tool's
  // own output instead of a parse error.
  if (RunCommand(line, &output) != 0) {
    ADD_FAILURE() << line << "\n" << output;
    return Json::Value();
  }
  return ReadJsonFile(folder / "models.json");
}

// Reads the live camera, world transform and device, so the application must have started, and the
// answer fits the frame only if nothing has changed since that frame was run.
std::string ToolHarness::OracleRequest(const Pose12& head, const Pose12& controller, const std::string& extra) {
  const VF::VRWorldTransform* world = GetCore().GetVRWorldTransform();
  const VF::Camera* camera = GetCore().GetCamera();
  const glm::vec3 t = world->GetTranslation();
  const std::shared_ptr<VF::VR::IDevice> device = GetDevice();
  // Without a device the family falls back to 4, which gives "wmr":0, and the separation to 0;
  // families 2 and 3 give "wmr":1.
  const int family = device ? device->GetControllerType() : 4;
  const bool wmr = family == 2 || family == 3;
  const float separation = device ? device->GetEyeSeparation() : 0.0f;
  // Until a frame has recorded an eye, 96 by 96 is used, the same size RestartDevice gives the
  // LibOVR head set.
  const std::int32_t size = m_frame.eyes.empty() ? 96 : m_frame.eyes.front().width;
  const std::int32_t height = m_frame.eyes.empty() ? 96 : m_frame.eyes.front().height;
  std::string request = "{\"width\":" + std::to_string(size) + ",\"height\":" + std::to_string(height) +
                        ",\"near\":" + Number(camera->GetNearPlane()) + ",\"far\":" + Number(camera->GetFarPlane()) +
                        ",\"world\":{\"angle\":" + Number(world->GetRotation()) + ",\"translation\":[" +
                        Number(t.x) + "," + Number(t.y) + "," + Number(t.z) + "]},\"head\":" + PoseJson(head) +
                        ",\"controller\":" + PoseJson(controller) + ",\"eyes\":[";
  // The description's own eyes where it gives them.
  const Json::Value description = ParseJson(m_options.description, false);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const auto eyePart = [&](const char* key, int eye, const char* fallback) {
    // Looking up a key in a value that is neither object nor null is an error in JsonCpp, so the
    // type is tested first. Only an array of exactly two entries replaces the defaults; a
    // description that does not parse ends up with the defaults too.
    const Json::Value& given = description.isObject() ? description[key] : Json::Value::nullSingleton();
    return given.isArray() && given.size() == 2 ? Json::writeString(writer, given[eye]) : std::string(fallback);
  };
  for (int eye = 0; eye < 2; ++eye) {
    if (eye > 0) request += ",";
    request += "{\"eye\":" + std::to_string(eye) + ",\"eye_to_head\":" +
               eyePart("eye_to_head", eye, k_eyeToHead[eye]) + ",\"wmr\":" + (wmr ? "1" : "0") +
               ",\"separation\":" + Number(separation) + ",\"projection\":" +
               eyePart("projection", eye, k_eyeProjection) + "}";
  }
  request += "]";
  if (!extra.empty()) request += "," + extra;
  return request + "}";
}

// Returns the script the Python tool prints, or an empty string with the reason in `error` (which
// may be null) when the tool fails. Callers take an empty string as "do not load".
std::string ToolHarness::ScriptFor(const std::string& description, HeadsetRuntime runtime, std::string* error) {
  TempDir dir;
  const std::filesystem::path file = dir / "description.json";
  WriteFileBytes(file, WithRuntime(description, runtime));
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " + ShellQuote(k_scriptTool) + " " +
                              ShellQuote(file.string()) + " 2>&1";
  if (RunCommand(command, &output) != 0) {
    if (error != nullptr) *error = "controller_script.py failed: " + output;
    return std::string();
  }
  return output;
}

// An early return leaves m_started false. If mounting or the script fails, m_app is still null, so
// App(), GetCore() and GetToolchain() may be used only after Started() has been checked.
ToolHarness::ToolHarness(const Options& options) : m_options(options) {
  if (!MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
    m_failure = std::string("cannot mount ") + VOXMIRA_DATA_VF;
    return;
  }
  // The folders the application's own start sets (the GUI's holds the
  // theme's colours that the tools draw in).
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  for (const std::filesystem::path& folder : options.resourceFolders) VF::FileSystem::AddResourcesSearchPath(folder);

  // The runtime exists and holds its script before the application starts, because RestartDevice
  // below opens the head set over it.
  m_runtime = MakeRuntime(options.runtime);
  const std::string script = ScriptFor(options.description, options.runtime, &m_failure);
  if (script.empty()) return;
  m_runtime->Load(script);

  m_app = std::make_unique<vxApplication>();
  vxApplication::SetLastTrackingOrigin(1);
  m_app->SetDPI(72, 72);
  m_app->SetHasGlfw(true);
  m_app->SetTorchMode(options.torchMode);
  m_app->Init();
  // GetCore and GetToolchain dereference these without a check, so construction goes no further
  // when either is absent.
  if (m_app->GetCore() == nullptr || !m_app->GetToolchain()) {
    m_failure = "the application did not start";
    return;
  }

  if (!options.catalogue.empty()) {
    ToolFactory& factory = GetToolchain().GetToolFactory();
    // A fresh factory replaces the one filled at start, so the test's catalogue is loaded in place
    // of the shipped one and not on top of it. This precedes RestartDevice, which resets the
    // tools' scenes.
    factory = ToolFactory(&GetCore());
    factory.LoadToolsFromText(m_app->GetToolchain(), options.catalogue, "test catalogue");
  }
  m_started = RestartDevice();
  if (!options.buttonLabels) {
    ControllerConstants& labels = GetToolchain().GetControllerConstants();
    labels.constants.clear();
    labels.labelTexts.clear();
    labels.actionLabels.clear();
    labels.icons.clear();
  }
}

// Copes with a harness whose constructor returned early. Members are destroyed in reverse order of
// declaration, so m_app goes before the m_runtime it ran over.
ToolHarness::~ToolHarness() {
  if (m_app) {
    // The device goes before the application's Core: its targets are GL
    // names of the shared context.
    if (m_app->GetCore() != nullptr) m_app->GetCore()->GetVRSelector()->SetVR(nullptr);
    m_app->Free();
  }
  VF::Shader::ResetCurrentProgram();
  // The GL context belongs to the test and outlives the harness, so no program or framebuffer
  // stays bound for the next user.
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Core& ToolHarness::GetCore() { return *m_app->GetCore(); }
Toolchain& ToolHarness::GetToolchain() { return *m_app->GetToolchain(); }

// Null before the application has a Core and while no head-set mode is running; the callers that
// can run without a device test for it.
std::shared_ptr<VF::VR::IDevice> ToolHarness::GetDevice() const {
  if (!m_app || m_app->GetCore() == nullptr) return nullptr;
  return m_app->GetCore()->GetVRSelector()->GetVR();
}

void ToolHarness::LoadDescription(const std::string& description) {
  m_options.description = description;
  // When the conversion fails the runtime keeps its previous script and the reason is left in
  // Failure().
  const std::string script = ScriptFor(description, m_options.runtime, &m_failure);
  if (!script.empty()) m_runtime->Load(script);
}

bool ToolHarness::RestartDevice() {
  VRSelector* selector = GetCore().GetVRSelector();
  // The old device is let go first, so that the new one does not start beside it.
  selector->SetVR(nullptr);
  const bool oculus = m_options.runtime == HeadsetRuntime::LibOVR;
  // The LibOVR head set starts at the window size of the last update.
  if (oculus) {
    VF::ScreenBufferSizes sizes;
    sizes.m_framebufferWidth = sizes.m_framebufferHeight = 96;
    sizes.m_windowWidth = sizes.m_windowHeight = 96;
    selector->Update(sizes, glm::vec2(1.0f), 0.0f);
  }
  // State 2 is the LibOVR mode and 3 the OpenVR mode. On failure the method returns before the
  // scenes are reset; m_started changes only through the constructor's call.
  if (!selector->TrySetState(oculus ? 2 : 3)) {
    m_failure = "the head-set mode did not start: " + selector->GetMessage();
    return false;
  }
  // A change of VR device starts every tool's scene again with the new
  // device's models.
  GetToolchain().ResetToolScenes();
  return true;
}

// The order matters: input reaches the toolchain before its update, so a button pressed in this
// frame's script acts in this frame. The returned reference is to m_frame, which the next call
// overwrites; copy it to compare two frames.
const ToolFrame& ToolHarness::RunFrame(float seconds) {
  m_frame = ToolFrame();
  const std::shared_ptr<VF::VR::IDevice> device = GetDevice();
  Toolchain& toolchain = GetToolchain();
  if (device) {
    device->Update(seconds);
    device->ProcessInput(toolchain);
  }
  toolchain.UpdateWristHand();
  toolchain.Update(seconds);

  if (GeometryRenderer* renderer = GetCore().GetGeometryRenderer()) {
    // The queues are copied here because they are cleared further down, once the eyes are drawn.
    m_frame.vertices = renderer->GetVertices();
    m_frame.points = renderer->GetPointIndices();
    m_frame.lines = renderer->GetLineIndices();
    m_frame.cylinders = renderer->GetCylinderIndices();
    m_frame.spheres = renderer->GetSphereIndices();
    m_frame.boxes = renderer->GetBoxes();
  }
  if (device) DrawEyes(m_frame);
  // Cleared only after DrawEyes has finished, since both eyes draw from the same queues; left in
  // place, the geometry would pile up from frame to frame.
  if (GeometryRenderer* renderer = GetCore().GetGeometryRenderer()) renderer->Clear(false);

  if (m_options.runtime == HeadsetRuntime::OpenVR) {
    // The log reaches back to the last clearing, so a pulse sent between two frames is counted in
    // the later one.
    for (const std::string& call : m_runtime->Calls("TriggerHapticPulse(")) {
      ToolFrame::Pulse pulse;
      if (ParsePulse(call, pulse)) m_frame.pulses.push_back(pulse);
    }
  } else {
    for (const std::string& call : m_runtime->Calls("ovr_SetControllerVibration(")) {
      ToolFrame::Vibration vibration;
      float frequency = 0.0f;
      // The frequency is read only to get to the amplitude. A call with (2,1,0.5) is kept as
      // controller type 2 at 0.5; one with amplitude 0 stops a vibration and is left out.
      if (std::sscanf(call.c_str(), "ovr_SetControllerVibration(%d,%f,%f)", &vibration.controllerType, &frequency,
                      &vibration.amplitude) == 3 &&
          vibration.amplitude > 0.0f)
        m_frame.vibrations.push_back(vibration);
    }
  }
  // After this, RuntimeCalls shows only what was called since the frame ended; tests that want the
  // frame's own haptics read them from the returned frame.
  m_runtime->ClearCalls();
  return m_frame;
}

// Needs a device; RunFrame checks for one.
void ToolHarness::DrawEyes(ToolFrame& frame) {
  const std::shared_ptr<VF::VR::IDevice> device = GetDevice();
  VF::Camera* camera = GetCore().GetCamera();
  VF::VRWorldTransform* world = GetCore().GetVRWorldTransform();
  const auto* vive = dynamic_cast<const VF::VR::ViveVR*>(device.get());
  for (int eye = 0; eye < device->GetEyeCount(); ++eye) {
    ToolFrame::Eye out;
    device->BindEye(eye, out.info);
    // An eye without a size is skipped, so positions in frame.eyes match eye numbers only when
    // every eye has one.
    if (out.info.width <= 0 || out.info.height <= 0) continue;
    // The eye's pose through the world transform, as the application's
    // head-set view places its camera.
    world->SetMatrix(out.info.eyeMatrix);
    world->SetEyePosition(out.info.eyePosition);
    camera->SetFrustum(out.info.tanLeft, out.info.tanRight, out.info.tanUp, out.info.tanDown);
    // The controller places the camera from the world transform set above and Update follows, so
    // the matrices are read only after both.
    m_app->GetCameraController()->UpdateCamera();
    camera->Update();
    out.view = camera->GetView();
    out.projection = camera->GetProjection();

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    // glClear respects the depth mask, so a tool that switched depth writes off would otherwise
    // leave the old depth in place.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    // The hook runs with depth testing already on, so what it draws can hide the tools behind it.
    if (m_beforeTools) m_beforeTools(eye, *camera);
    GetToolchain().DrawScenes(camera);
    if (GeometryRenderer* renderer = GetCore().GetGeometryRenderer()) renderer->Draw(camera);
    // Must come before the read below, which takes its pixels from the resolved framebuffer.
    device->ResolveEye(eye);

    // The read-back relies on ViveVR's eye targets. For another device `pixels` stays empty and
    // width and height stay 0, though `info` still holds the eye's size.
    if (vive != nullptr) {
      out.width = out.info.width;
      out.height = out.info.height;
      out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, vive->GetEyeTarget(eye).resolveFramebuffer);
      // Rows are packed without padding, as At() expects: in an eye 96 wide, pixel (2, 1) starts
      // at byte (96 + 2) * 4 = 392.
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, out.pixels.data());
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    if (const char* folder = std::getenv("VOXMIRA_TOOL_FRAMES_DIR"); folder != nullptr && !out.pixels.empty())
      WritePortablePixmap(std::filesystem::path(folder) / ("frame" + std::to_string(m_frameCount) + "_eye" +
                                                           std::to_string(eye) + ".ppm"),
                          out);
    frame.eyes.push_back(std::move(out));
  }
  // Counted once per call, so both eyes of a frame share the number in their picture names; frames
  // run without a device are not counted.
  ++m_frameCount;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<std::string> ToolHarness::RuntimeCalls(const std::string& prefix) const {
  return m_runtime->Calls(prefix);
}

void ToolHarness::ClearRuntimeCalls() { m_runtime->ClearCalls(); }

}  // namespace TestSupport
