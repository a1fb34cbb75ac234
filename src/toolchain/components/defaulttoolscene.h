#pragma once
// The scene of a tool: what it draws in the hand. Every scene class derives
// from this one and shares its type id, so a tool holds one scene and every
// lookup through DefaultToolScene finds it.
// Placeholder: shown (not hidden), it loads and draws nothing until the
// work on the hands' tools and their controller models replaces it.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

namespace VF {
class Camera;
class IMaterialFactory;
class Scene;
}  // namespace VF

class VOXMIRA_API DefaultToolScene : public ToolComponent {
 public:
  using ComponentFamily = DefaultToolScene;
  using ToolComponent::ToolComponent;

  bool IsHidden() override { return false; }
  // Loads the controller model of the hand; the tool sets the material
  // factory first.
  virtual void InitScene(bool rightHand);
  // Draws the model and then the render list.
  virtual void Draw(VF::Scene& list, VF::Camera* camera);

  VF::IMaterialFactory* materialFactory = nullptr;
};
