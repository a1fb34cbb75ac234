#pragma once
// The cut plane tool's controller: the model of every tool scene, a
// touchpad wheel of 25 notches that turns the slab width while slab
// clipping is on, and the raw data patch, an unclipped slice of the volume
// drawn beside the controller while the plane is held. Frame thread only.
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpadwheel.h"

namespace VF {
class FBO;
}

class VOXMIRA_API CutPlaneToolScene : public DefaultToolScene {
 public:
  static constexpr int k_notches = 25;
  static constexpr int k_patchSize = 512;

  explicit CutPlaneToolScene(Tool* owner);
  ~CutPlaneToolScene() override;

  // With slab clipping on, a touch turns the wheel and is consumed; the
  // track pip is never shown.
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // Lifting the finger stops the wheel whatever the slab setting.
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;

  int GetWheelIndex() const { return wheelIndex; }
  int GetPreviousWheelIndex() const { return previousWheelIndex; }
  // The slice through the square of edge `size` (scene units) centred on
  // `centre` in the frame `orientation` (object coordinates of the current
  // project), copied into the patch frame buffer and drawn by the
  // project's slice renderer. The frame buffer bindings are put back.
  void RenderDataPatch(const glm::vec3& centre, const glm::mat4& orientation, float size);
  // Null before the first patch (it needs the GL context).
  VF::FBO* GetPatchFramebuffer() const { return patchFramebuffer.get(); }

  TouchpadWheel wheel{1};
  std::int32_t wheelIndex = 0;
  std::int32_t previousWheelIndex = 0;
  std::unique_ptr<VF::FBO> patchFramebuffer;

 private:
  bool SlabClipping(const ControllerPtr& controller) const;
};
