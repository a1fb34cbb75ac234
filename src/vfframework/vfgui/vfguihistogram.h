#pragma once
// The intensity histogram of a volume's channels ("Histogram" in GUI XML).
// The element only feeds its material; the histogram program draws:
//   - "u_histogram[0]": the bins, one vec4 per bin (a float per data
//     channel), uploaded as one array; a program that declares fewer
//     entries than there are bins receives only what it declares;
//   - "u_binCount": how many bins were uploaded;
//   - "u_colorMatrix", "u_xThresholds": the colour matrix and x range;
//   - when coupled to a project's render settings, "u_intensity",
//     "u_contrast", "u_thresholdLow/High", "u_windowLow/High" from the
//     current render's sliders and "u_channelSwitch"; "u_coupled" tells
//     the program whether those were written by this draw (an uncoupled
//     draw leaves them as the material instance holds them).
//
// Render settings: the menus that own histograms publish a project's
// RenderSchemes with SetRenderSchemes. A histogram takes its own reference
// from there when it is coupled (or at its next draw, when none was
// published yet) and keeps it: destroying a histogram or a clone changes
// no other histogram. The project that owns the RenderSchemes calls
// ClearRenderSchemes before it destroys them; that drops the published
// reference and every histogram's reference to them.
//
// A render that lacks one of the sliders the coupled draw reads, or a
// slider whose value is not a finite number, gives that slider's neutral
// value (1 for brightness and contrast factors, 0 for a low and 1 for a
// high threshold or window bound); each histogram logs one warning for it.
//
// Rendering thread only; nothing is locked.
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguielement.h"

class RenderSchemes;

namespace VF {
namespace GUI {

struct ElementClass;

// The published render settings. Owners set them when none are published.
VOXMIRA_API void SetRenderSchemes(RenderSchemes* schemes);
VOXMIRA_API bool HasRenderSchemes();
// Called by the owner of `schemes` before destroying them: unpublishes
// them if they are published, and every histogram holding them drops its
// reference (it draws uncoupled until it is given others). Null does
// nothing.
VOXMIRA_API void ClearRenderSchemes(const RenderSchemes* schemes);

class VOXMIRA_API Histogram : public Element {
 public:
  // 256 empty bins, identity colour matrix, all channels switched on, x
  // range (0, 1), not coupled.
  Histogram();
  Histogram(const Histogram&) = delete;
  ~Histogram() override;

  // Feeds the material (see above), then draws as a plain element. Without
  // a material instance or a usable program only the plain drawing runs.
  void Draw(const glm::mat4& viewProjection, bool drawChildren) override;
  // CopySelf is not overridden: a clone is a plain Element.

  void SetBins(const std::vector<glm::vec4>& bins) { m_bins = bins; }
  void SetColorMatrix(const glm::mat4& matrix) { m_colorMatrix = matrix; }
  void SetChannelSwitch(const glm::vec4& channelSwitch) { m_channelSwitch = channelSwitch; }
  // Stored in ascending order.
  void SetXThresholds(float a, float b);
  // Coupling takes the published render settings (possibly none yet);
  // uncoupling drops this histogram's reference.
  void SetUseRenderSchemes(bool use);

  const std::vector<glm::vec4>& GetBins() const { return m_bins; }
  const glm::mat4& GetColorMatrix() const { return m_colorMatrix; }
  const glm::vec4& GetChannelSwitch() const { return m_channelSwitch; }
  glm::vec2 GetXThresholds() const { return m_xThresholds; }
  bool GetUseRenderSchemes() const { return m_useRenderSchemes; }
  // This histogram's own reference; null when it has none.
  const RenderSchemes* GetRenderSchemes() const { return m_renderSchemes; }

 private:
  friend void ClearRenderSchemes(const RenderSchemes* schemes);

  // Step 5: the current render's values, set on the material instance.
  void SetRenderSettings();

  std::vector<glm::vec4> m_bins;
  glm::mat4 m_colorMatrix{1.0f};
  glm::vec4 m_channelSwitch{1.0f};
  glm::vec2 m_xThresholds{0.0f, 1.0f};
  bool m_useRenderSchemes = false;
  RenderSchemes* m_renderSchemes = nullptr;
  // Set once a missing or unusable slider was reported, until the
  // reference changes.
  bool m_warned = false;
};

// The loader's class table entry for "Histogram".
VOXMIRA_API ElementClass MakeHistogramClass();

}  // namespace GUI
}  // namespace VF
