#pragma once
// The mesh corrector's controller: the model of every tool scene and the
// brush-size dial on the touchpad (the shared resting-thumb dial, its
// second side of 50 notches wrapping both ways), shown on the model's
// "trackpad" and "arrow" nodes. It has no text screen. Frame thread only.
#include "misc/vfexport.h"
#include "toolchain/components/wheeltoolscene.h"

class VOXMIRA_API MeshCorrectorToolScene : public WheelToolScene {
 public:
  static constexpr int k_brushWheel = 1;
  static constexpr int k_brushNotches = 50;
  static constexpr float k_brushStep = 0.0008f;

  explicit MeshCorrectorToolScene(Tool* owner);
  ~MeshCorrectorToolScene() override;

  void Configure(const pugi::xml_node& node) override;
  // Without a project nothing; else the touch's rest, then (unless the
  // touchpad is pressed down) one turn of the dial.
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  // (notch of the brush side + 1) x 0.0008 room units: 0.0008 until the
  // dial has run once (its notch is 0 until then), 0.0208 from the middle
  // of notch 25 where it starts, up to 0.04.
  float GetBrushRadius() const;
};
