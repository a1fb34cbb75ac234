#pragma once
// The scale bar of captured images: a bar of a round length in the
// project's unit with its label. What the bar and the label say is worked
// out here; drawing them comes with the HUD's screen.
#include <string>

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

  // `metres`: what one metre of the room measures in the data (in voxels
  // when `voxels`). A non-finite or non-positive length gives no label.
  static bool ComputeLabel(double metres, bool voxels, Label& label);

  // Stores the length; the label is recomputed only when it changed.
  // False when the length gives no label (the bar is then not drawn).
  bool SetLength(double metres, bool voxels);
  bool HasLabel() const { return m_hasLabel; }
  const Label& GetLabel() const { return m_label; }
  void DropLabel() { m_hasLabel = false; }
  void SetGreenScreen(bool green) { m_greenScreen = green; }
  bool GetGreenScreen() const { return m_greenScreen; }

 private:
  double m_lastLength = 0.0;
  bool m_hasLength = false;
  bool m_hasLabel = false;
  bool m_greenScreen = false;
  Label m_label;
};
