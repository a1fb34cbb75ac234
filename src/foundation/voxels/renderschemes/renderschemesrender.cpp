// One render's sliders: their shader values, their upload, their lookups by
// name and their text forms (the map of the store and the sliders object
// that travels between renders and to peers).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "vfframework/vfopengl.h"

namespace {

constexpr int k_components1 = 1;

template <typename T>
constexpr int ComponentCount() {
  if constexpr (std::is_same_v<T, float>) {
    return k_components1;
  } else {
    return T::length();
  }
}

// This pair of overloads lets one indexed loop serve float and the glm vectors; for float the
// index is ignored. This one returns a reference, so it can be assigned through and its address
// taken.
template <typename T>
float& Component(T& value, int i) {
  if constexpr (std::is_same_v<T, float>) {
    return value;
  } else {
    return value[i];
  }
}

template <typename T>
float Component(const T& value, int i) {
  if constexpr (std::is_same_v<T, float>) {
    return value;
  } else {
    return value[i];
  }
}

// exp(value) placed between exp(min) and exp(max). The range can be empty
// (min = max) and, for a negative max, exp(max) is below 1, so the result is
// clamped to [0, 1] rather than to exp(max).
float NormalisedExp(float value, float min, float max) {
  const float low = expf(min);
  const float high = expf(max);
  // An empty range would divide by zero below; it gives 0 instead.
  if (!(high != low)) return 0.0f;
  // With min -4, max 0 and value -2: low is 0.0183, high is 1, exp(-2) is 0.1353, so n is 0.1170 /
  // 0.9817, about 0.119.
  const float n = (expf(value) - low) / (high - low);
  // Written as a negation so that NaN, for instance from infinity divided by infinity when the
  // exponentials overflow, also ends as 0.
  if (!(n > 0.0f)) return 0.0f;
  return n < 1.0f ? n : 1.0f;
}

// glUniform calls act on the program in use, so shader.Use() must come first, as in Render::Apply.
template <typename T>
void Upload(const std::vector<RenderSchemes::Render::SliderUniform<T>>& sliders, const VF::Shader& shader) {
  for (const auto& slider : sliders) {
    const VF::ShaderUniform record = shader.GetUniform(slider.uniform);
    // A location of -1 means that the program has no such uniform, which is normal when a
    // variant's defines leave it out.
    if (record.location == -1) continue;
    // Must not be const: the const overload of Component returns a copy, whose address could not
    // be taken. The components of a glm vector lie next to each other, so the address of the first
    // serves for all.
    T value = slider.GetShaderValue();
    const float* data = &Component(value, 0);
    if constexpr (ComponentCount<T>() == 1) {
      glUniform1fv(record.location, 1, data);
    } else if constexpr (ComponentCount<T>() == 2) {
      glUniform2fv(record.location, 1, data);
    } else if constexpr (ComponentCount<T>() == 3) {
      glUniform3fv(record.location, 1, data);
    } else {
      glUniform4fv(record.location, 1, data);
    }
  }
}

// A vec2 of 0.5 and 1 gives "0.50000 1.00000". The separator must stay one single space, because
// LoadSlider splits at each space.
template <typename T>
std::string FixedText(const T& value) {
  std::string text;
  // Large enough for any float: the greatest has 39 digits before the point, and with sign, point,
  // five decimals and terminator needs 47 characters.
  char buffer[64];
  for (int i = 0; i < ComponentCount<T>(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%.5f", static_cast<double>(Component(value, i)));
    if (i > 0) text += ' ';
    text += buffer;
  }
  return text;
}

// The stream's default float form: six significant digits, fixed or
// exponent notation as the general format picks.
template <typename T>
std::string StreamText(const T& value) {
  // 0.1234567 becomes "0.123457" and 0.0000001 becomes "1e-07", so small values survive here that
  // the five fixed decimals of FixedText would turn into zero.
  std::ostringstream stream;
  for (int i = 0; i < ComponentCount<T>(); ++i) {
    if (i > 0) stream << ' ';
    stream << Component(value, i);
  }
  return stream.str();
}

template <typename T>
void AddTexts(const std::vector<RenderSchemes::Render::SliderUniform<T>>& sliders,
              std::map<std::string, std::string>& texts) {
  for (const auto& slider : sliders) texts[slider.uniform] = FixedText(slider.value);
}

template <typename T>
void AddStreamTexts(const std::vector<RenderSchemes::Render::SliderUniform<T>>& sliders, Json::Value& object) {
  for (const auto& slider : sliders) object[slider.uniform] = StreamText(slider.value);
}

// Every slider bound to the uniform is set, not just the first. `numbers` must hold one value per
// component; Deserialize picks the list by the count.
template <typename T>
void SetByUniform(std::vector<RenderSchemes::Render::SliderUniform<T>>& sliders, const std::string& uniform,
                  const std::vector<float>& numbers) {
  for (auto& slider : sliders) {
    if (slider.uniform != uniform) continue;
    for (int i = 0; i < ComponentCount<T>(); ++i) Component(slider.value, i) = numbers[i];
  }
}

// Looks up by the slider's name, not its uniform, and returns the first match or null. The pointer
// goes into the vector, so it dies when sliders are added or removed.
template <typename T>
RenderSchemes::Render::SliderUniform<T>* FindByName(std::vector<RenderSchemes::Render::SliderUniform<T>>& sliders,
                                                    const std::string& name) {
  for (auto& slider : sliders) {
    if (slider.name == name) return &slider;
  }
  return nullptr;
}

// Only ever raises the flag; ClearActive lowers it. The comparison is by content, so `uniform`
// must be a valid C string.
template <typename T>
void SetActiveIfUniform(std::vector<RenderSchemes::Render::SliderUniform<T>>& sliders, const char* uniform) {
  for (auto& slider : sliders) {
    if (slider.uniform == uniform) slider.active = true;
  }
}

template <typename T>
void ClearActive(std::vector<RenderSchemes::Render::SliderUniform<T>>& sliders) {
  for (auto& slider : sliders) slider.active = false;
}

}  // namespace

template <typename T>
T RenderSchemes::Render::SliderUniform<T>::GetShaderValue() const {
  // A linear slider's value is used as it is. A log-scale slider stores logarithms, so -2.3026
  // reaches the shader as about 0.1, or as a fraction of its range when `unit` is set.
  if (!logScale) return value;
  T result = value;
  for (int i = 0; i < ComponentCount<T>(); ++i) {
    Component(result, i) = unit ? NormalisedExp(Component(value, i), Component(min, i), Component(max, i))
                                : expf(Component(value, i));
  }
  return result;
}

// The inverse of GetShaderValue: `x` is what the shader should see. On a log-scale unit slider
// from -4 to 0, x = 0.1192 gives y = 0.9817 * 0.1192 + 0.0183 = 0.1353, whose logarithm, -2, is
// stored.
template <typename T>
bool RenderSchemes::Render::SliderUniform<T>::SetValue(const T& x) {
  // Components are collected in a copy and stored only after the last one passes, so a refused
  // component leaves the whole slider unchanged.
  T next = value;
  for (int i = 0; i < ComponentCount<T>(); ++i) {
    const float wanted = Component(x, i);
    const float lower = Component(min, i);
    const float upper = Component(max, i);
    // NaN fails every comparison below: refused, not stored.
    if (!logScale) {
      if (!(wanted >= lower && wanted <= upper)) return false;
      Component(next, i) = wanted;
      continue;
    }
    const double low = std::exp(static_cast<double>(lower));
    const double high = std::exp(static_cast<double>(upper));
    double y = unit ? (high - low) * static_cast<double>(wanted) + low : static_cast<double>(wanted);
    // A value read back from the slider and given again lands on its own
    // end even after float rounding.
    const double slack = 1e-6 * high;
    // With high = 1 the slack is 0.000001: 1.0000005 is pulled back to 1, while 1.00001 is refused
    // below.
    if (y < low && y >= low - slack) y = low;
    if (y > high && y <= high + slack) y = high;
    // The separate test against 0 matters when exp(lower) underflows to 0: y = 0 would then be in
    // range, but its logarithm is minus infinity.
    if (!(y >= low && y <= high) || !(y > 0.0)) return false;
    Component(next, i) = static_cast<float>(std::log(y));
  }
  value = next;
  return true;
}

// The member templates are defined in this source file, so other files can link only to the types
// instantiated here. A new slider type needs its own line.
template struct RenderSchemes::Render::SliderUniform<float>;
template struct RenderSchemes::Render::SliderUniform<glm::vec2>;
template struct RenderSchemes::Render::SliderUniform<glm::vec3>;
template struct RenderSchemes::Render::SliderUniform<glm::vec4>;

RenderSchemes::Render::Render(const std::string& name, const std::string& fragmentShader,
                              const std::string& vertexShader, const std::string& defaultDefines)
    : m_name(name),
      m_defaultDefines(defaultDefines),
      m_fragmentShader(fragmentShader),
      m_vertexShader(vertexShader),
      m_sliderValues(0.0f),
      m_savedThresholdHigh(0.0f),
      m_savedThresholdLow(-4.0f) {}

VF::Shader* RenderSchemes::Render::GetShader() { return BuildProgram(m_activeVariant); }

void RenderSchemes::Render::SetParametersStatusIfName(const char* uniformName, VF::Shader::VF_TYPE type) {
  switch (type) {
    case VF::Shader::VF_FLOAT:
      SetActiveIfUniform(m_floatUniforms, uniformName);
      break;
    case VF::Shader::VF_FLOAT_VEC2:
      SetActiveIfUniform(m_vec2Uniforms, uniformName);
      break;
    case VF::Shader::VF_FLOAT_VEC3:
      SetActiveIfUniform(m_vec3Uniforms, uniformName);
      break;
    case VF::Shader::VF_FLOAT_VEC4:
      SetActiveIfUniform(m_vec4Uniforms, uniformName);
      break;
    // Uniforms of other types, such as samplers and integers, have no slider and are ignored.
    default:
      break;
  }
}

// Has to run before the uniforms of another program are reported through
// SetParametersStatusIfName; otherwise sliders that only the previous program used stay active.
void RenderSchemes::Render::ResetParametersStatus() {
  ClearActive(m_floatUniforms);
  ClearActive(m_vec2Uniforms);
  ClearActive(m_vec3Uniforms);
  ClearActive(m_vec4Uniforms);
}

void RenderSchemes::Render::Apply() {
  // Without a program for the active variant nothing is bound or uploaded.
  if (VF::Shader* shader = GetShader()) Apply(*shader);
}

void RenderSchemes::Render::Apply(VF::Shader& shader) {
  shader.Use();
  Upload(m_floatUniforms, shader);
  Upload(m_vec2Uniforms, shader);
  Upload(m_vec3Uniforms, shader);
  Upload(m_vec4Uniforms, shader);
}

// The form SaveShaderSettings stores, keyed by uniform. Sliders that share a uniform share one
// entry, and the one added last supplies its text.
std::map<std::string, std::string> RenderSchemes::Render::ToMap() const {
  std::map<std::string, std::string> texts;
  AddTexts(m_floatUniforms, texts);
  AddTexts(m_vec2Uniforms, texts);
  AddTexts(m_vec3Uniforms, texts);
  AddTexts(m_vec4Uniforms, texts);
  return texts;
}

RenderSchemes::Render::FloatUniform* RenderSchemes::Render::GetFloatUniform(const std::string& name) {
  return FindByName(m_floatUniforms, name);
}
RenderSchemes::Render::Vec2Uniform* RenderSchemes::Render::GetVec2Uniform(const std::string& name) {
  return FindByName(m_vec2Uniforms, name);
}
RenderSchemes::Render::Vec3Uniform* RenderSchemes::Render::GetVec3Uniform(const std::string& name) {
  return FindByName(m_vec3Uniforms, name);
}
RenderSchemes::Render::Vec4Uniform* RenderSchemes::Render::GetVec4Uniform(const std::string& name) {
  return FindByName(m_vec4Uniforms, name);
}

Json::Value RenderSchemes::Render::Serialize() const {
  // Stays null for a render without sliders; Deserialize returns at once on that and changes
  // nothing.
  Json::Value sliders;
  AddStreamTexts(m_floatUniforms, sliders);
  AddStreamTexts(m_vec2Uniforms, sliders);
  AddStreamTexts(m_vec3Uniforms, sliders);
  AddStreamTexts(m_vec4Uniforms, sliders);
  return sliders;
}

void RenderSchemes::Render::Deserialize(Json::Value sliders) {
  if (!sliders.isObject()) return;
  for (const std::string& uniform : sliders.getMemberNames()) {
    const Json::Value& entry = sliders[uniform];
    // Keeps asString from throwing on nested objects and filled arrays. A plain JSON number passes
    // and is read as a single component.
    if (!entry.isConvertibleTo(Json::stringValue)) continue;
    // Splits at any run of whitespace, so doubled or trailing spaces do no harm here, unlike in
    // LoadSlider.
    std::istringstream tokens(entry.asString());
    std::vector<float> numbers;
    std::string token;
    while (tokens >> token) numbers.push_back(static_cast<float>(std::atof(token.c_str())));
    switch (numbers.size()) {
      case 1:
        SetByUniform(m_floatUniforms, uniform, numbers);
        break;
      case 2:
        SetByUniform(m_vec2Uniforms, uniform, numbers);
        break;
      case 3:
        SetByUniform(m_vec3Uniforms, uniform, numbers);
        break;
      case 4:
        SetByUniform(m_vec4Uniforms, uniform, numbers);
        break;
      // An empty text or more than four numbers fits no slider type, so the entry is ignored.
      default:
        break;
    }
  }
}
