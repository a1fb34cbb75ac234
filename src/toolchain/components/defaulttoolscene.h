#pragma once
// The scene of a tool: the controller of the tool's hand as a model in the
// room, its trigger, grip and stick moved by the live input, a marker where
// the thumb touches the touchpad, and an outline of the body drawn over
// everything when the tool asks for it. Every scene class derives from this
// one and shares its type id, so a tool holds one scene and every lookup
// through DefaultToolScene finds it.
//
// Which model file is shown follows the VR device's controller family and
// the hand. Frame thread only; the model is a GL resource.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vfscene/vfscene.h"

namespace VF {
class Camera;
class IMaterialFactory;
class SceneNode;
class Shader;
}  // namespace VF

// The VR device's controller family, also sent to the other participants
// as the hardware type.
enum class ControllerFamily : std::int32_t {
  Vive = 0,
  Oculus = 1,
  WindowsMR = 2,
  Reverb = 3,
  OtherDevice = 4,
  Desktop = 5,
};

// One animated node of the controller model.
struct MovingPart {
  enum TransformKind : std::int32_t { Rotate = 0, Translate = 1 };
  enum InputKind : std::int32_t { None = 0, Axis = 1, Button = 2 };

  std::string nodeName;
  VF::SceneNode* node = nullptr;
  float scale = 0.0f;
  glm::vec3 axisX{0.0f};
  glm::vec3 axisY{0.0f};
  std::int32_t transformKind = Translate;
  std::int32_t inputKind = None;
  std::int32_t button = 0;
  glm::mat4 restMatrix{1.0f};
  std::int32_t axisIndex = 0;
};

struct VOXMIRA_API ControllerModel {
  // The whole tree goes with the last owner.
  std::shared_ptr<VF::SceneNode> root;
  VF::SceneNode* trackPipNode = nullptr;
  VF::SceneNode* bodyHighlightNode = nullptr;
  VF::SceneNode* indicatorNode = nullptr;
  std::vector<MovingPart> movingParts;
  std::string viveModel;
  std::string oculusModelLeft;
  std::string oculusModelRight;
  std::string windowsModelLeft;
  std::string windowsModelRight;
  std::string reverbModelLeft;
  std::string reverbModelRight;
  std::string indicator;
  std::vector<std::string> nodesToHide;
  bool trackPipVisible = false;
  bool highlighted = false;
};

class VOXMIRA_API DefaultToolScene : public ToolComponent {
 public:
  using ComponentFamily = DefaultToolScene;
  using ToolComponent::ToolComponent;
  ~DefaultToolScene() override;

  // Button 3 shows (touch) or hides (untouch) the touch marker; nothing is
  // consumed.
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // Reads the model files and moving parts of the "handlePrimary" child.
  // Missing parts of the element are warned about with the tool's name and
  // left out.
  void Configure(const pugi::xml_node& node) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  // Loads the controller model of the device's family for the hand; the
  // tool sets the material factory first. A file that cannot be read
  // leaves no model, and nothing is drawn.
  virtual void InitScene(bool rightHand);
  // Poses the model at the tool's controller, draws the highlight pass and
  // then the render list (which it empties).
  virtual void Draw(VF::Scene& renderList, VF::Camera* camera);
  // Places the model at the controller and animates its parts, then adds it
  // to the render list. Scenes that add their own nodes do so first and
  // call this.
  virtual void DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList, const ControllerPtr& controller);

  std::shared_ptr<VF::SceneNode> GetModelNode() const { return model.root; }
  void SetHighlighted(bool highlighted) { model.highlighted = highlighted; }
  bool IsHighlighted() const { return model.highlighted; }
  void SetIndicatorVisible(bool visible) { indicatorVisible = visible; }
  // Whether the left Oculus model is a tracing pen rather than a
  // controller, whatever the device.
  bool IsTraceModel() const;
  void DrawWithDevices(ControllerModel& controllerModel, const ControllerPtr& controller, VF::Scene& renderList,
                       VF::Camera* camera);
  void SetTrackPipVisible(const ControllerPtr& controller, bool visible);
  // The body outline over everything else; the depth test and culling are
  // left as they were found.
  void DrawHighlight(VF::Camera* camera);

  // The family the device reports; OtherDevice without a device.
  ControllerFamily GetControllerFamily() const;

  VF::IMaterialFactory* materialFactory = nullptr;
  bool indicatorVisible = false;
  ControllerModel model;
  VF::Shader* highlightShader = nullptr;
  VF::Scene highlightScene;
  bool highlightPending = false;
};
