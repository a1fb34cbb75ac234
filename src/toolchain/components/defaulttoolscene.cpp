/*
 * Builds a controller model from catalogue settings, poses it at the live controller every frame
 * and draws it, with an optional outline of its body. Configure turns the XML element into file
 * names, moving parts and nodes to hide, so it has to run before InitScene, which picks a file by
 * controller family and hand, loads it and looks up the nodes by name. Draw then goes through
 * DrawWithDevices and DrawScreen to fill the render list, runs the highlight pass and draws the
 * list. Touch events and the highlight setter only set flags in the shared model; the next drawn
 * frame applies them.
 */
#include "toolchain/components/defaulttoolscene.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "core/core.h"
#include "misc/logging.h"
#include "toolchain/tool.h"
#include "toolchain/toolfactory/componentparameter.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

constexpr std::uint32_t k_touchpad = 3;
const glm::vec4 k_highlightColour(1.0f, 0.6f, 0.02f, 1.0f);

// Every catalogue tool is built four times (both hands, and both hands of
// the other participants): a fault of its element is told once.
void WarnOnce(const std::string& text) {
  // Both statics live for the whole process. The full text is the key, so the same fault in two
  // tools is told once for each tool name, while four builds of one tool give a single message.
  static std::mutex mutex;
  static std::set<std::string> told;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // insert reports false for a text already in the set. Printing happens after the lock is gone,
    // so a slow log never holds up another caller.
    if (!told.insert(text).second) return;
  }
  Print(1, "%s", text.c_str());
}

std::string ToolNameOf(const Tool* tool) { return tool != nullptr ? tool->name : std::string("(no tool)"); }

// Each node's own enabled flag reaches its render proxies, down the tree.
void ApplyOwnVisibility(VF::SceneNode* node) {
  // A parent's flag is not inherited here: a visible child under a hidden parent keeps its proxies
  // visible. The node must not be null.
  for (VF::RenderProxy& proxy : node->GetProxies()) proxy.SetVisible(node->IsVisible());
  for (int i = 0; i < node->GetChildCount(); ++i) ApplyOwnVisibility(node->GetChild(i));
}

// Accepts null because the callers pass lookup results directly, and a given model need not
// contain the named node.
void Disable(VF::SceneNode* node) {
  if (node != nullptr) node->SetVisible(false);
}

std::shared_ptr<VF::SceneNode> OwnTree(VF::SceneNode* root) {
  return std::shared_ptr<VF::SceneNode>(root, [](VF::SceneNode* node) { delete node; });
}

// One NaN or infinity among the sixteen elements is enough to reject the matrix.
bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

// translate(world point) x (world matrix x orientation): where the model's
// root goes for the controller.
glm::mat4 PoseOf(const Tool* tool, const VF::VR::IController& controller) {
  // Without a tool, a core or a world transform, the pose stays in the device's own coordinates
  // instead of failing.
  const VF::VRWorldTransform* world =
      tool != nullptr && tool->core != nullptr ? tool->core->GetVRWorldTransform() : nullptr;
  const glm::vec3 position = world != nullptr ? world->TransformPoint(controller.GetPosition()) : controller.GetPosition();
  const glm::mat4 orientation = world != nullptr ? world->ToWorld(controller.GetOrientation()) : controller.GetOrientation();
  // The rotation applies first, about the model's own origin, and the translation second; the
  // other order would swing the model around the room's origin.
  return glm::translate(glm::mat4(1.0f), position) * orientation;
}

void SetUniformFloat(VF::Shader* shader, const char* name, float value) {
  const VF::ShaderUniform uniform = shader->GetUniform(name);
  // A program that lacks the uniform reports -1 and is skipped. glUniform writes to the program in
  // use, so the shader must be bound before this is called.
  if (uniform.location != -1) glUniform1f(uniform.location, value);
}

// One "part" element; false (with the reason told) when it lacks what a
// part needs to move.
bool ReadMovingPart(const pugi::xml_node& element, const std::string& toolName, MovingPart& part) {
  const ComponentParameters parameters = ReadComponentParameters(element);
  for (const char* required : {"node", "scale", "transformType", "input"}) {
    if (parameters.Get(required).IsEmpty()) {
      WarnOnce("The tool catalogue's scene of \"" + toolName + "\" has a moving part without \"" + required +
               "\": the part is left out.");
      return false;
    }
  }
  part.nodeName = parameters.Get("node").Get<std::string>();
  part.scale = parameters.Get("scale").Get<float>();
  const std::string transformType = parameters.Get("transformType").Get<std::string>();
  part.transformKind = transformType == "rotate" ? MovingPart::Rotate : MovingPart::Translate;
  // "axis" wins over "axis_x" when both are given. With neither, axisX stays zero, and DrawScreen
  // then neither turns the part nor shifts it along x.
  if (!parameters.Get("axis").IsEmpty()) {
    part.axisX = parameters.Get("axis").Get<glm::vec3>();
  } else if (!parameters.Get("axis_x").IsEmpty()) {
    part.axisX = parameters.Get("axis_x").Get<glm::vec3>();
  }
  if (!parameters.Get("axis_y").IsEmpty()) part.axisY = parameters.Get("axis_y").Get<glm::vec3>();

  const std::string input = parameters.Get("input").Get<std::string>();
  // A prefix test: "axis1" gives index 1, and "axis" without digits gives 0, because atoi returns
  // 0 when it finds no number. The index is checked against the controller's real axes only in
  // DrawScreen.
  if (input.rfind("axis", 0) == 0) {
    part.inputKind = MovingPart::Axis;
    part.axisIndex = std::atoi(input.c_str() + 4);
  } else if (input.rfind("button", 0) == 0) {
    // "buttonGrip" leaves "Grip", which must match a word of the table exactly, including its
    // capitals.
    const std::string button = input.substr(6);
    const std::pair<const char*, int> buttons[] = {{"Menu", VF::VR::IController::Menu},
                                                   {"Grip", VF::VR::IController::Grip},
                                                   {"Touchpad", VF::VR::IController::Touchpad},
                                                   {"Trigger", VF::VR::IController::Trigger}};
    // Starts as None so that a word matching no entry is recognised after the loop; the part is
    // kept and drawn at rest.
    part.inputKind = MovingPart::None;
    for (const auto& [word, code] : buttons) {
      if (button == word) {
        part.inputKind = MovingPart::Button;
        part.button = code;
      }
    }
    if (part.inputKind == MovingPart::None) {
      WarnOnce("The tool catalogue's scene of \"" + toolName + "\" moves \"" + part.nodeName + "\" with \"" + input +
               "\", which names no button (Menu, Grip, Touchpad or Trigger): the part stays still.");
    }
  } else {
    // Any other input word keeps the part without an input, so it is drawn in its rest position.
    part.inputKind = MovingPart::None;
  }
  return true;
}

}  // namespace

DefaultToolScene::~DefaultToolScene() = default;

bool DefaultToolScene::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button == k_touchpad) SetTrackPipVisible(controller, true);
  return false;
}

bool DefaultToolScene::OnUntouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button == k_touchpad) SetTrackPipVisible(controller, false);
  return false;
}

void DefaultToolScene::Configure(const pugi::xml_node& node) {
  const std::string toolName = ToolNameOf(tool);
  const pugi::xml_node handle = node.child("handlePrimary");
  const ComponentParameters parameters = ReadComponentParameters(handle);
  const std::pair<const char*, std::string*> models[] = {
      {"viveModel", &model.viveModel},
      {"oculusModelLeft", &model.oculusModelLeft},
      {"oculusModelRight", &model.oculusModelRight},
      {"windowsModelLeft", &model.windowsModelLeft},
      {"windowsModelRight", &model.windowsModelRight},
      {"reverbModelLeft", &model.reverbModelLeft},
      {"reverbModelRight", &model.reverbModelRight},
  };
  std::string missing;
  int missingCount = 0;
  for (const auto& [name, text] : models) {
    const ComponentParameter& parameter = parameters.Get(name);
    // A parameter of another type counts as missing too. The name is cleared in that case, which
    // InitScene reads as "no model for this controller".
    if (parameter.type != "string") {
      missing += std::string(missing.empty() ? "" : ", ") + "\"" + name + "\"";
      ++missingCount;
      text->clear();
      continue;
    }
    *text = parameter.Get<std::string>();
  }
  if (!missing.empty()) {
    WarnOnce("The tool catalogue's scene of \"" + toolName + "\" has no text parameter" +
             (missingCount > 1 ? "s " : " ") + missing +
             (missingCount > 1 ? ": those controllers show no model." : ": that controller shows no model."));
  }
  // The indicator is optional, so its absence gives no warning.
  if (parameters.Has("indicator")) model.indicator = parameters.Get("indicator").Get<std::string>();

  for (const pugi::xml_node& element : handle.child("MovingParts").children("part")) {
    MovingPart part;
    if (ReadMovingPart(element, toolName, part)) model.movingParts.push_back(std::move(part));
  }
  // Only names are stored here; the nodes exist once InitScene has loaded a model, and are looked
  // up then.
  for (const pugi::xml_node& hidden : handle.children("node_to_hide"))
    model.nodesToHide.emplace_back(hidden.attribute("name").value());
  // The highlight program is built when the pass first draws: the
  // catalogue may be read where no GL context is current (tests, tools).
}

ControllerFamily DefaultToolScene::GetControllerFamily() const {
  const VRSelector* selector = tool != nullptr && tool->core != nullptr ? tool->core->GetVRSelector() : nullptr;
  const std::shared_ptr<VF::VR::IDevice> device = selector != nullptr ? selector->GetVR() : nullptr;
  if (!device) return ControllerFamily::OtherDevice;
  const int family = device->GetControllerType();
  // The number is checked before the cast, so a value outside the enum never reaches the switch in
  // InitScene: 5 becomes Desktop, while -1 or 6 becomes OtherDevice.
  if (family < 0 || family > static_cast<int>(ControllerFamily::Desktop)) return ControllerFamily::OtherDevice;
  return static_cast<ControllerFamily>(family);
}

void DefaultToolScene::InitScene(bool rightHand) {
  VF::SceneReader reader;
  reader.SetMaterialFactory(materialFactory);

  const std::string* file = nullptr;
  const char* nodeToHide = "Plane001";
  switch (GetControllerFamily()) {
    case ControllerFamily::Vive:
      file = &model.viveModel;
      break;
    case ControllerFamily::WindowsMR:
      file = rightHand ? &model.windowsModelRight : &model.windowsModelLeft;
      break;
    case ControllerFamily::Reverb:
      file = rightHand ? &model.reverbModelRight : &model.reverbModelLeft;
      nodeToHide = "cutplane_group1";
      break;
    // Oculus, Desktop and OtherDevice all end here, so an unknown device still gets a controller
    // model.
    default:
      file = rightHand ? &model.oculusModelRight : &model.oculusModelLeft;
      break;
  }

  // The node pointers below are raw pointers into the tree that goes away here. They are cleared
  // together with it, so a failed load leaves nulls, which the drawing code skips, and no pointer
  // into the old model.
  model.root.reset();
  model.trackPipNode = nullptr;
  model.bodyHighlightNode = nullptr;
  model.indicatorNode = nullptr;
  for (MovingPart& part : model.movingParts) part.node = nullptr;

  // An empty name was warned about when the catalogue was read.
  VF::SceneNode* root = file->empty() ? nullptr : reader.Load(file->c_str(), false);
  if (root != nullptr) {
    root->UploadMeshes(true);
    model.root = OwnTree(root);
  }

  if (model.root && !model.indicator.empty()) {
    VF::SceneNode* indicator = reader.Load(model.indicator.c_str(), false);
    if (indicator != nullptr) {
      indicator->UploadMeshes(true);
      // Renamed so that the lookup below finds it whatever the file calls
      // its root.
      indicator->SetName("indicator");
      // Joined to the tree before the lookups and the visibility pass below, so the indicator gets
      // both, and it moves with the controller as a child of the root.
      model.root->AddChild(indicator);
    }
  }

  if (model.root) {
    // Runs before the Disable calls, so those hide nodes on top of what the model file itself
    // says.
    ApplyOwnVisibility(model.root.get());
    for (MovingPart& part : model.movingParts) {
      part.node = model.root->FindChild(part.nodeName);
      // The loaded matrix is kept as the rest position. DrawScreen starts from it each frame, so
      // movement does not add up from frame to frame.
      if (part.node != nullptr) part.restMatrix = part.node->GetLocalMatrix();
    }
    for (const std::string& name : model.nodesToHide) Disable(model.root->FindChild(name));
    model.indicatorNode = model.root->FindChild("indicator");
    model.trackPipNode = model.root->FindChild("track_pip_group1");
    model.bodyHighlightNode = model.root->FindChild("body_highlight");
    Disable(model.trackPipNode);
    Disable(model.bodyHighlightNode);
    Disable(model.root->FindChild(nodeToHide));
  }
  // A new model starts without marker or outline; a highlight set before this call has to be set
  // again.
  model.trackPipVisible = false;
  model.highlighted = false;
}

void DefaultToolScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  const ControllerPtr controller = tool != nullptr ? tool->controller : nullptr;
  DrawWithDevices(model, controller, renderList, camera);
  DrawHighlight(camera);
  if (camera != nullptr) {
    renderList.Draw(*camera);
  } else {
    // With no camera the list is still emptied, so this frame's nodes are not drawn again in the
    // next one.
    renderList.Clear();
  }
}

void DefaultToolScene::DrawWithDevices(ControllerModel& controllerModel, const ControllerPtr& controller,
                                       VF::Scene& renderList, VF::Camera*) {
  if (controllerModel.indicatorNode != nullptr) controllerModel.indicatorNode->SetVisible(indicatorVisible);
  DrawScreen(controllerModel, renderList, controller);
  // The outline belongs to a model placed this frame: without a controller,
  // or at a pose the tracker lost, the shell would be drawn where the model
  // last was (or at the room's origin) while the model itself is not.
  const bool placed = controller && controllerModel.root && Finite(PoseOf(tool, *controller));
  if (placed && controllerModel.highlighted && controllerModel.bodyHighlightNode != nullptr) {
    // The node is only queued here; DrawHighlight draws it and resets the pending flag, so an
    // outline has to be queued anew each frame.
    highlightScene.Add(controllerModel.bodyHighlightNode);
    highlightPending = true;
  } else {
    highlightPending = false;
  }
}

void DefaultToolScene::DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList,
                                  const ControllerPtr& controller) {
  if (!controller || !controllerModel.root) return;
  const glm::mat4 pose = PoseOf(tool, *controller);
  // A pose the tracker lost (not a number) puts nothing in the room; the
  // model stays where it was last drawn, unseen this frame.
  if (!Finite(pose)) {
    highlightPending = false;
    return;
  }
  // The matrix is overwritten in place, so the node has to be marked dirty afterwards; the moving
  // parts below follow the same pattern.
  controllerModel.root->GetLocalMatrices().front() = pose;
  controllerModel.root->SetDirty();

  const std::vector<glm::vec2>& axes = controller->GetAxes();
  const std::vector<std::int32_t>& buttons = controller->GetButtons();
  for (MovingPart& part : controllerModel.movingParts) {
    if (part.node == nullptr) continue;
    glm::vec2 input(0.0f);
    if (part.inputKind == MovingPart::Axis) {
      // An index the controller does not have leaves the input at zero and the part at rest. The
      // buttons below are checked the same way.
      if (part.axisIndex >= 0 && static_cast<std::size_t>(part.axisIndex) < axes.size())
        input = axes[static_cast<std::size_t>(part.axisIndex)];
    } else if (part.inputKind == MovingPart::Button) {
      // Each button entry holds bit flags, so the pressed bit is masked out; a pressed button acts
      // like an axis pushed fully to x = 1.
      if (part.button >= 0 && static_cast<std::size_t>(part.button) < buttons.size() &&
          (buttons[static_cast<std::size_t>(part.button)] & VF::VR::IController::k_pressed) != 0)
        input.x = 1.0f;
    }
    if (!std::isfinite(input.x) || !std::isfinite(input.y)) input = glm::vec2(0.0f);
    glm::mat4 local = part.restMatrix;
    if (part.transformKind == MovingPart::Rotate) {
      // A zero axis has no direction and dividing by its length would give NaN, so such a part
      // stays at rest. Only input.x turns a part: 0.5 with scale 0.4 rotates it by 0.2 radians.
      const float length = glm::length(part.axisX);
      if (length > 0.0f) local = glm::rotate(part.restMatrix, input.x * part.scale, part.axisX / length);
    } else {
      // Both shifts are in the part's rest frame. Input (1, -0.5) with scale 0.01, axisX (1, 0, 0)
      // and axisY (0, 0, 1) moves it by (0.01, 0, -0.005).
      local = glm::translate(part.restMatrix, input.x * part.scale * part.axisX);
      local = glm::translate(local, input.y * part.scale * part.axisY);
    }
    part.node->GetLocalMatrices().front() = local;
    part.node->SetDirty();
  }

  if (controllerModel.trackPipNode != nullptr) controllerModel.trackPipNode->SetVisible(controllerModel.trackPipVisible);
  renderList.Add(controllerModel.root.get());
}

// Only the flag changes, so this works before a model is loaded; DrawScreen passes it on to the
// node.
void DefaultToolScene::SetTrackPipVisible(const ControllerPtr&, bool visible) { model.trackPipVisible = visible; }

// Judged by the configured file name alone, with case respected, so it can be asked once Configure
// has run.
bool DefaultToolScene::IsTraceModel() const { return model.oculusModelLeft.find("trace") != std::string::npos; }

void DefaultToolScene::DrawHighlight(VF::Camera* camera) {
  if (!highlightPending) return;
  highlightPending = false;
  if (camera == nullptr) {
    // The queued node is dropped, otherwise it would still be in the scene at the next highlight
    // pass.
    highlightScene.Clear();
    return;
  }
  if (highlightShader == nullptr)
    highlightShader = ShaderManager::GetInstance().GetShader("HighlightedSurface.fs", "HighlightedSurface.vs", "");
  GLint depthFunction = GL_LESS;
  // Read before the pass changes it, so that the last line can put it back.
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  // Culling goes back to what it was: a pass drawn between two others must
  // not switch it on for the rest of the frame.
  const GLboolean culling = glIsEnabled(GL_CULL_FACE);
  glDisable(GL_CULL_FACE);
  // The outline passes the depth test even where nearer geometry has already been drawn.
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_TRUE);
  // Must come before the uniforms, which go to the program in use.
  highlightShader->Use();
  SetUniformFloat(highlightShader, "u_instanced", 1.0f);
  const VF::ShaderUniform colour = highlightShader->GetUniform("u_highlightColor");
  if (colour.location != -1)
    glUniform4f(colour.location, k_highlightColour.x, k_highlightColour.y, k_highlightColour.z, k_highlightColour.w);
  // The same queued node is drawn twice with one program, first in mode 1 and then in mode 0; only
  // this uniform changes between the two.
  SetUniformFloat(highlightShader, "u_mode", 1.0f);
  highlightScene.DrawWithShader(*camera, highlightShader, false);
  SetUniformFloat(highlightShader, "u_mode", 0.0f);
  highlightScene.DrawWithShader(*camera, highlightShader, true);
  if (culling == GL_TRUE) glEnable(GL_CULL_FACE);
  glDepthFunc(static_cast<GLenum>(depthFunction));
}
