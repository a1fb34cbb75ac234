#include "vfframework/vfgui/vfguihistogram.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include <GL/glew.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "vfframework/vfgui/vfguielementclasses.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfmaterials/vfparameter.h"
#include "vfframework/vfshader/vfshader.h"

namespace VF::GUI {

namespace {

// What the menus published; each histogram copies it when it is coupled.
RenderSchemes* g_publishedSchemes = nullptr;

// Every live histogram, so that a project closing its render settings can
// reach the histograms still holding them. Never destroyed: screens held by
// static owners may destroy their histograms after static destruction began.
std::vector<Histogram*>& LiveHistograms() {
  static auto* histograms = new std::vector<Histogram*>();
  return *histograms;
}

// Writes a value into the material instance when the material has a
// parameter of that name and type; anything else is skipped silently (a
// program is free to leave a uniform out or to declare it otherwise).
template <typename Setter>
void SetTyped(MaterialInstance& instance, const char* name, std::int32_t type, Setter set) {
  const Parameter* parameter = instance.GetMaterial()->FindParameter(name);
  if (parameter == nullptr || parameter->GetType() != type) return;
  std::span<std::uint32_t> values =
      parameter->IsGlobal() ? std::span<std::uint32_t>(MaterialLibrary::GetInstance().GetGlobalValues())
                            : std::span<std::uint32_t>(instance.GetValues());
  set(*parameter, values);
}

void SetFloat(MaterialInstance& instance, const char* name, float value) {
  SetTyped(instance, name, Shader::VF_FLOAT,
           [&](const Parameter& p, std::span<std::uint32_t> v) { p.SetFloat(v, value); });
}
void SetVec2(MaterialInstance& instance, const char* name, const glm::vec2& value) {
  SetTyped(instance, name, Shader::VF_FLOAT_VEC2,
           [&](const Parameter& p, std::span<std::uint32_t> v) { p.SetVec2(v, value); });
}
void SetVec4(MaterialInstance& instance, const char* name, const glm::vec4& value) {
  SetTyped(instance, name, Shader::VF_FLOAT_VEC4,
           [&](const Parameter& p, std::span<std::uint32_t> v) { p.SetVec4(v, value); });
}
void SetMat4(MaterialInstance& instance, const char* name, const glm::mat4& value) {
  SetTyped(instance, name, Shader::VF_FLOAT_MAT4,
           [&](const Parameter& p, std::span<std::uint32_t> v) { p.SetMat4(v, value); });
}

// Reads the current render's sliders. A slider that is missing, or a
// component that is not a finite number, gives the neutral value and is
// named in `problems`.
class SliderReader {
 public:
  explicit SliderReader(RenderSchemes::Render* render) : m_render(render) {}

  float Float(const char* name, float neutral) {
    RenderSchemes::Render::FloatUniform* slider = m_render ? m_render->GetFloatUniform(name) : nullptr;
    if (slider == nullptr) return Missing(name, neutral);
    float value = slider->GetShaderValue();
    Sanitise(name, &value, neutral);
    return value;
  }
  template <typename Vec>
  Vec Vector(const char* name, Vec neutral) {
    Vec value = neutral;
    bool found = false;
    if (m_render != nullptr) {
      const auto take = [&](const auto* slider) {
        if (slider == nullptr) return;
        value = slider->GetShaderValue();
        found = true;
      };
      if constexpr (Vec::length() == 2) {
        take(m_render->GetVec2Uniform(name));
      } else if constexpr (Vec::length() == 3) {
        take(m_render->GetVec3Uniform(name));
      } else {
        take(m_render->GetVec4Uniform(name));
      }
    }
    if (!found) return Missing(name, neutral);
    for (int i = 0; i < Vec::length(); ++i) Sanitise(name, &value[i], neutral[i]);
    return value;
  }

  const std::string& Problems() const { return m_problems; }

 private:
  template <typename T>
  T Missing(const char* name, T neutral) {
    Note(std::string("no slider \"") + name + "\"");
    return neutral;
  }
  void Sanitise(const char* name, float* value, float neutral) {
    if (std::isfinite(*value)) return;
    Note(std::string("slider \"") + name + "\" is not a finite number");
    *value = neutral;
  }
  void Note(const std::string& text) {
    if (m_problems.find(text) != std::string::npos) return;
    if (!m_problems.empty()) m_problems += ", ";
    m_problems += text;
  }

  RenderSchemes::Render* m_render;
  std::string m_problems;
};

// For each component: high = min(range.y, highs), low = min(max(range.x,
// lows), high). NaN never reaches here.
void CoupleRange(const glm::vec2& range, const glm::vec4& lows, const glm::vec4& highs, glm::vec4* low,
                 glm::vec4* high) {
  for (int j = 0; j < 4; ++j) {
    (*high)[j] = std::min(range.y, highs[j]);
    (*low)[j] = std::min(std::max(range.x, lows[j]), (*high)[j]);
  }
}

}  // namespace

Histogram::Histogram() : m_bins(256, glm::vec4(0.0f)) { LiveHistograms().push_back(this); }

Histogram::~Histogram() {
  std::vector<Histogram*>& live = LiveHistograms();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void Histogram::SetXThresholds(float a, float b) {
  if (b < a) std::swap(a, b);
  m_xThresholds = glm::vec2(a, b);
}

void Histogram::SetUseRenderSchemes(bool use) {
  m_useRenderSchemes = use;
  RenderSchemes* schemes = use ? g_publishedSchemes : nullptr;
  if (schemes != m_renderSchemes) m_warned = false;
  m_renderSchemes = schemes;
}

void Histogram::Draw(const glm::mat4& viewProjection, bool drawChildren) {
  if (!m_visible) return;
  const std::shared_ptr<MaterialInstance>& instance = m_proxy.GetMaterial();
  Shader* shader = instance ? instance->GetShader() : nullptr;
  if (shader != nullptr && shader->GetProgram() != Shader::k_noProgram) {
    shader->Use();
    // The program keeps what it was last given, so the count tells it how
    // many entries belong to this histogram. More bins than the program
    // declares are cut to its declared length rather than trusted to the
    // driver.
    const ShaderUniform binsUniform = shader->GetUniform("u_histogram[0]");
    int uploaded = 0;
    if (binsUniform.location >= 0 && binsUniform.type == Shader::VF_FLOAT_VEC4) {
      uploaded = static_cast<int>(std::min<std::size_t>(m_bins.size(), static_cast<std::size_t>(binsUniform.size)));
      if (uploaded > 0) glUniform4fv(binsUniform.location, uploaded, &m_bins[0][0]);
    }
    // Applying the material uploads its own copy of entry 0 after this:
    // keep that copy equal to the bin.
    SetVec4(*instance, "u_histogram[0]", uploaded > 0 ? m_bins[0] : glm::vec4(0.0f));
    SetFloat(*instance, "u_binCount", static_cast<float>(uploaded));
    SetMat4(*instance, "u_colorMatrix", m_colorMatrix);
    SetVec2(*instance, "u_xThresholds", m_xThresholds);

    if (m_useRenderSchemes && m_renderSchemes == nullptr && g_publishedSchemes != nullptr) {
      m_renderSchemes = g_publishedSchemes;
      m_warned = false;
    }
    const bool coupled = m_useRenderSchemes && m_renderSchemes != nullptr;
    SetFloat(*instance, "u_coupled", coupled ? 1.0f : 0.0f);
    if (coupled) SetRenderSettings();
  }
  Element::Draw(viewProjection, drawChildren);
}

void Histogram::SetRenderSettings() {
  MaterialInstance& instance = *m_proxy.GetMaterial();
  SliderReader sliders(m_renderSchemes->GetRender(m_renderSchemes->GetCurrentRenderID()));

  const float b = sliders.Float("Brightness", 1.0f);
  const float b4 = sliders.Float("Brightness  Ch. 4", 1.0f);
  const glm::vec3 c3 = sliders.Vector("Brightness", glm::vec3(1.0f));
  const float k = sliders.Float("Contrast", 1.0f);
  const glm::vec4 k4 = sliders.Vector("Contrast", glm::vec4(1.0f));
  const glm::vec2 t = sliders.Vector("Threshold", glm::vec2(0.0f, 1.0f));
  const glm::vec4 tl = sliders.Vector("RGBA Threshold Low", glm::vec4(0.0f));
  const glm::vec4 th = sliders.Vector("RGBA Threshold High", glm::vec4(1.0f));
  const glm::vec2 w = sliders.Vector("Window", glm::vec2(0.0f, 1.0f));
  const glm::vec4 wl = sliders.Vector("RGBA Window Low", glm::vec4(0.0f));
  const glm::vec4 wh = sliders.Vector("RGBA Window High", glm::vec4(1.0f));

  if (!sliders.Problems().empty() && !m_warned) {
    m_warned = true;
    Print(1, "Histogram \"%s\": the current render has %s; drawing with neutral values there", m_name.c_str(),
          sliders.Problems().c_str());
  }

  glm::vec4 thresholdLow, thresholdHigh, windowLow, windowHigh;
  CoupleRange(t, tl, th, &thresholdLow, &thresholdHigh);
  CoupleRange(w, wl, wh, &windowLow, &windowHigh);
  SetVec4(instance, "u_intensity", glm::vec4(b * c3.x, b * c3.y, b * c3.z, b * b4));
  SetVec4(instance, "u_contrast", k * k4);
  SetVec4(instance, "u_thresholdLow", thresholdLow);
  SetVec4(instance, "u_thresholdHigh", thresholdHigh);
  SetVec4(instance, "u_windowLow", windowLow);
  SetVec4(instance, "u_windowHigh", windowHigh);
  SetVec4(instance, "u_channelSwitch", m_channelSwitch);
}

void SetRenderSchemes(RenderSchemes* schemes) { g_publishedSchemes = schemes; }

bool HasRenderSchemes() { return g_publishedSchemes != nullptr; }

void ClearRenderSchemes(const RenderSchemes* schemes) {
  if (schemes == nullptr) return;
  if (g_publishedSchemes == schemes) g_publishedSchemes = nullptr;
  for (Histogram* histogram : LiveHistograms()) {
    if (histogram->m_renderSchemes != schemes) continue;
    histogram->m_renderSchemes = nullptr;
    histogram->m_warned = false;
  }
}

ElementClass MakeHistogramClass() {
  return ElementClass{/*bindsProxy=*/true, /*createsMaterial=*/true, /*takesActor=*/true,
                      [](const ElementSettings&) -> std::unique_ptr<Element> { return std::make_unique<Histogram>(); },
                      {}};
}

}  // namespace VF::GUI
