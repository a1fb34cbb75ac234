#pragma once
// The scale bar of captured images: a bar of a round length in the
// project's unit with its label, drawn through the geometry renderer at a
// placement the HUD works out from the capture's camera.
#include <functional>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "vfframework/vftexture/vftexture.h"

class GeometryRenderer;

class ScaleBar {
 public:
  // The nominal bar: 0.015 m in the room, whatever it measures.
  static constexpr double k_nominalLength = 0.015;

  struct Label {
    int value = 0;       // the round number shown
    std::string unit;    // "nm", "μm", "mm", "cm", "voxels" or empty (metres)
    double ratio = 0.0;  // bar length over the nominal length
    std::string Text() const { return std::to_string(value) + " " + unit; }
  };

  // Renders a label text of a measured size into a texture (white on
  // white, as the label cache takes its two colours); null when it cannot.
  using LabelRenderer = std::function<VF::TexturePtr(const std::string& text, glm::ivec2 size)>;

  // `metres`: what one metre of the room measures in the data (in voxels
  // when `voxels`). A non-finite or non-positive length gives no label.
  static bool ComputeLabel(double metres, bool voxels, Label& label);

  // Stores the length; the label is recomputed (and its texture rendered)
  // only when it changed. False when the length gives no label (the bar is
  // then not drawn).
  bool SetLength(double metres, bool voxels);
  bool HasLabel() const { return m_hasLabel; }
  const Label& GetLabel() const { return m_label; }
  // Drops the label texture; the last length stays, so the same length set
  // again does not bring it back.
  void DropLabel();
  void SetGreenScreen(bool green) { m_greenScreen = green; }
  bool GetGreenScreen() const { return m_greenScreen; }

  void SetRenderer(GeometryRenderer* renderer) { m_renderer = renderer; }
  void SetLabelRenderer(LabelRenderer renderer) { m_labelRenderer = std::move(renderer); }
  const VF::TexturePtr& GetLabelTexture() const { return m_labelTexture; }
  glm::ivec2 GetLabelSize() const { return m_labelSize; }

  // Queues the bar (from the placement's translation along its first
  // column, or against it with "scaleBarRightEdge") and its label; nothing
  // without a label texture or a renderer.
  void Draw(const glm::mat4& placement);

 private:
  GeometryRenderer* m_renderer = nullptr;
  LabelRenderer m_labelRenderer;
  double m_lastLength = 0.0;
  bool m_hasLength = false;
  bool m_hasLabel = false;
  bool m_greenScreen = false;
  Label m_label;
  glm::ivec2 m_labelSize{0};
  VF::TexturePtr m_labelTexture;
};
