#include "hud/scalebar.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/measuringtoolmanager/scalebarrules.h"
#include "geometryrenderer/geometryrenderer.h"
#include "vfframework/vftextengine/textengine.h"

bool ScaleBar::ComputeLabel(double metres, bool voxels, Label& label) {
  if (!std::isfinite(metres) || metres <= 0.0) return false;
  const double v0 = metres * k_nominalLength;
  const ScaleBarRules::Display display = ScaleBarRules::DisplayOf(v0, voxels);
  const double v = v0 * display.factor;
  // A value too large for an int has no round label.
  int value = 0;
  if (!ScaleBarRules::Round(v, value)) return false;
  label.value = value;
  label.unit = display.unit;
  label.ratio = label.value / v;
  return true;
}

bool ScaleBar::SetLength(double metres, bool voxels) {
  if (m_hasLength && metres == m_lastLength) return m_hasLabel;
  m_lastLength = metres;
  m_hasLength = true;
  m_hasLabel = ComputeLabel(metres, voxels, m_label);
  m_labelTexture.reset();
  m_labelSize = glm::ivec2(0);
  if (!m_hasLabel) return false;
  TextEngine& text = TextEngine::GetInstance();
  text.SetDPI(96, 96);
  const std::string shown = m_label.Text();
  const glm::ivec4 white(255, 255, 255, 255);
  m_labelSize = text.MeasureText(shown, white, text.GetFontStyle("ScaleBar"));
  if (m_labelRenderer) m_labelTexture = m_labelRenderer(shown, m_labelSize);
  return true;
}

void ScaleBar::DropLabel() {
  m_hasLabel = false;
  m_labelTexture.reset();
}

void ScaleBar::Draw(const glm::mat4& placement) {
  if (!m_labelTexture || m_renderer == nullptr) return;
  const float a = static_cast<float>(m_label.ratio * k_nominalLength);
  const float c = ConfigManager::GetBoolVariable("scaleBarRightEdge") ? -a : a;
  const glm::vec3 p0(placement[3]);
  const glm::vec3 along(placement[0]);
  const glm::vec3 p1 = p0 + c * along;
  const glm::ivec4 colour = m_greenScreen ? glm::ivec4(0, 0, 0, 255) : glm::ivec4(220, 220, 220, 255);
  m_renderer->AddVertex(p0, 0.0005f, colour);
  m_renderer->AddVertex(p1, 0.0005f, colour);
  m_renderer->EndLines();
  // A bar of no length has no direction for its label: it sits at the
  // bar's start.
  const glm::vec3 bar = p1 - p0;
  const glm::vec3 along1 = glm::length(bar) > 0.0f ? glm::normalize(bar) : glm::vec3(0.0f);
  const glm::vec3 up(placement[1]);
  const glm::vec3 up1 = glm::length(up) > 0.0f ? glm::normalize(up) : glm::vec3(0.0f);
  m_renderer->AddVertex(p0 + 0.0075f * along1 + 0.003f * up1, 0.000175f, colour);
  // The label's own size and its centre on the vertex: each texel spans the
  // vertex size, so the digits sit centred above the bar.
  m_renderer->SetBillboardTexture(m_labelTexture, m_labelSize, m_labelSize / 2);
  m_renderer->EndBillboards();
}
