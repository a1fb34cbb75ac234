#include "hud/scalebar.h"

#include <cmath>

bool ScaleBar::ComputeLabel(double metres, bool voxels, Label& label) {
  if (!std::isfinite(metres) || metres <= 0.0) return false;
  double v = metres * k_nominalLength;
  std::string unit;
  if (voxels) {
    unit = "voxels";
  } else if (v < 1e-6) {
    v *= 1e9;
    unit = "nm";
  } else if (v < 0.001) {
    v *= 1e6;
    unit = "μm";
  } else if (v < 0.01) {
    v *= 1000.0;
    unit = "mm";
  } else if (v < 1.0) {
    v *= 100.0;
    unit = "cm";
  }
  // A value too large for an int has no round label.
  if (v >= 2.0e9) return false;
  double d = v;
  const int whole = static_cast<int>(v);
  if (whole / 100 != 0) {
    d = (static_cast<int>(v + 0.5) + 5) / 10 * 10;
  } else if (whole / 10 != 0) {
    d = static_cast<int>(static_cast<int>(v + 0.5) + 2.5) / 5 * 5;
  }
  label.value = static_cast<int>(d + 0.5);
  label.unit = unit;
  label.ratio = label.value / v;
  return true;
}

bool ScaleBar::SetLength(double metres, bool voxels) {
  if (m_hasLength && metres == m_lastLength) return m_hasLabel;
  m_lastLength = metres;
  m_hasLength = true;
  m_hasLabel = ComputeLabel(metres, voxels, m_label);
  return m_hasLabel;
}
