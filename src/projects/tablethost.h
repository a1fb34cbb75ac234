#pragma once
// TabletHost: the hand-held tablet's read-outs of the current volume. The
// projects fill them while the tablet shows the page that reads them.
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "misc/roomhost.h"

class TabletHost : public RoomHost<TabletHost> {
 public:
  virtual bool HasTablet() const = 0;
  // The page the tablet shows, or -1 while it is closed (or there is none).
  virtual int OpenPage() const = 0;
  virtual void UpdateHistogram(const std::vector<float>& histogram, const glm::mat4& colorMatrix) = 0;
  virtual void UpdateAverageIntensity(const glm::vec4& values, const glm::mat4& colorMatrix) = 0;
  virtual void UpdatePorosity(float porosity) = 0;
  virtual void UpdateColocalization(const std::vector<float>& coefficients) = 0;
};
