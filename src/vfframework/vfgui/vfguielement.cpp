#include "vfframework/vfgui/vfguielement.h"

#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "misc/logging.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfmaterials/vfparameter.h"
#include "vfframework/vfshader/vfshader.h"

namespace VF::GUI {

namespace {

struct SidePrefix {
  const char* prefix;
  LayoutSide side;
};

// Tested in this order; the first prefix the name begins with wins.
constexpr SidePrefix k_sidePrefixes[] = {
    {"left.", LayoutSide::Left},         {"cleft.", LayoutSide::CLeft},     {"right.", LayoutSide::Right},
    {"cright.", LayoutSide::CRight},     {"top.", LayoutSide::Top},         {"ctop.", LayoutSide::CTop},
    {"bottom.", LayoutSide::Bottom},     {"cbottom.", LayoutSide::CBottom}, {"height.", LayoutSide::Height},
    {"width.", LayoutSide::Width},       {"constAspect.", LayoutSide::ConstAspect},
};

// The words a parameter writes into: the instance's own values, or the
// library's global values for a global parameter.
std::span<std::uint32_t> ValuesFor(const Parameter& parameter, MaterialInstance& instance) {
  if (parameter.IsGlobal()) return MaterialLibrary::GetInstance().GetGlobalValues();
  return instance.GetValues();
}

// The parameter at `index` when it exists and has the type the GUI writes;
// a material swapped after binding, or a program declaring the name with
// another type, is skipped rather than written with the wrong width.
const Parameter* ParameterAt(MaterialInstance& instance, std::int32_t index, std::int32_t type,
                             std::int32_t otherType = 0) {
  if (index < 0) return nullptr;
  Material& material = *instance.GetMaterial();
  if (static_cast<std::size_t>(index) >= material.GetParameterCount()) return nullptr;
  const Parameter& parameter = material.GetParameter(static_cast<std::size_t>(index));
  if (parameter.GetType() != type && (otherType == 0 || parameter.GetType() != otherType)) return nullptr;
  return &parameter;
}

bool Finite(float v) { return std::isfinite(v); }

// Distance along an axis for one layout value.
float Distance(const LayoutValue& value, float parentExtent, float pointsPerPixel, float unitsPerPixel) {
  switch (value.unit) {
    case LayoutUnit::Rel:
      return parentExtent * value.value * 0.01f;
    case LayoutUnit::Pt:
      return value.value / pointsPerPixel * unitsPerPixel;
    case LayoutUnit::Abs:
    default:
      return value.value;
  }
}

bool IsHorizontal(LayoutSide side) {
  return side == LayoutSide::Left || side == LayoutSide::Right || side == LayoutSide::Width ||
         side == LayoutSide::CLeft || side == LayoutSide::CRight;
}

bool IsVertical(LayoutSide side) {
  return side == LayoutSide::Top || side == LayoutSide::Bottom || side == LayoutSide::Height ||
         side == LayoutSide::CTop || side == LayoutSide::CBottom;
}

}  // namespace

void DefaultActor::Update(float, VF::RenderProxy&, glm::vec2&, glm::vec2&, bool, bool, bool) {}

std::unique_ptr<Actor> DefaultActor::Create() const { return std::make_unique<DefaultActor>(); }

Element::Element() = default;

Element::Element(const Element& other)
    : m_proxy(other.m_proxy),
      m_unitsPerPixelX(other.m_unitsPerPixelX),
      m_unitsPerPixelY(other.m_unitsPerPixelY),
      m_pointsPerPixelX(other.m_pointsPerPixelX),
      m_pointsPerPixelY(other.m_pointsPerPixelY),
      m_name(other.m_name),
      m_hovered{other.m_hovered[0], other.m_hovered[1]},
      m_pressed(other.m_pressed),
      m_selected(other.m_selected),
      m_time(other.m_time),
      m_parentRect(other.m_parentRect),
      m_halfSize(other.m_halfSize),
      m_halfSizePixels(other.m_halfSizePixels),
      m_centre(other.m_centre),
      m_screenAnchor(other.m_screenAnchor),
      m_layout(other.m_layout),
      m_transform(other.m_transform),
      m_rotation(other.m_rotation),
      m_actor(other.m_actor ? other.m_actor->Create() : nullptr),
      m_local2dTransformIndex(other.m_local2dTransformIndex),
      m_focusIndex(other.m_focusIndex),
      m_textureIndex(other.m_textureIndex),
      m_texture2Index(other.m_texture2Index),
      m_dimensionsInPixelsIndex(other.m_dimensionsInPixelsIndex),
      m_clipRect(other.m_clipRect),
      m_isRoot(other.m_isRoot),
      m_eventMask(other.m_eventMask),
      m_visible(other.m_visible),
      m_layoutRefused(other.m_layoutRefused) {}

Element::~Element() {
  // The tree is torn down from the leaves: children before this element's
  // actor, name and proxy.
  m_children.clear();
  m_actor.reset();
}

void Element::Init(const std::string& name, std::unique_ptr<Actor> actor) {
  m_name = name;
  m_actor = actor ? std::move(actor) : std::make_unique<DefaultActor>();
}

void Element::BindProxyUniforms(const VF::RenderProxy& proxy) {
  m_proxy = proxy;
  const std::shared_ptr<MaterialInstance>& instance = m_proxy.GetMaterial();
  if (!instance) return;
  m_local2dTransformIndex = instance->GetParameterIndex("u_local2dTransform");
  m_focusIndex = instance->GetParameterIndex("u_focus");
  m_textureIndex = instance->GetParameterIndex("u_texture");
  m_texture2Index = instance->GetParameterIndex("u_texture2");
  m_dimensionsInPixelsIndex = instance->GetParameterIndex("u_dimensionsInPixels");
}

void Element::AddLayoutValue(LayoutSide side, LayoutUnit unit, float value) { m_layout.push_back({side, unit, value}); }

void Element::SetLayoutValue(LayoutSide side, LayoutUnit unit, float value) {
  for (LayoutValue& entry : m_layout) {
    if (entry.side != side) continue;
    entry.unit = unit;
    entry.value = value;
    return;
  }
}

LayoutValue Element::ParseLayoutKey(const char* attributeName, float value) {
  LayoutValue result;
  result.value = value;
  if (attributeName == nullptr) return result;
  std::string_view unitText = attributeName;
  for (const SidePrefix& entry : k_sidePrefixes) {
    if (unitText.starts_with(entry.prefix)) {
      result.side = entry.side;
      unitText.remove_prefix(std::strlen(entry.prefix));
      break;
    }
  }
  if (unitText == "rel") {
    result.unit = LayoutUnit::Rel;
  } else if (unitText == "pt") {
    result.unit = LayoutUnit::Pt;
  }
  // The layout never reads a unit for constAspect.
  if (result.side == LayoutSide::ConstAspect) result.unit = LayoutUnit::Abs;
  return result;
}

void Element::AddChild(Element* child) { AddChild(std::unique_ptr<Element>(child)); }

void Element::AddChild(std::unique_ptr<Element> child) {
  if (!child) return;
  child->m_isRoot = false;
  m_children.push_back(std::move(child));
}

void Element::DeleteChildren() { m_children.clear(); }

Element* Element::FindChild(const std::string& name) {
  if (m_name == name) return this;
  for (const std::unique_ptr<Element>& child : m_children) {
    if (Element* found = child->FindChild(name)) return found;
  }
  return nullptr;
}

Element* FindChild(Element* element, const std::string& name) {
  return element != nullptr ? element->FindChild(name) : nullptr;
}

std::unique_ptr<Element> Element::FindAndRemoveChild(const std::string& name) {
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if ((*it)->m_name == name) {
      std::unique_ptr<Element> found = std::move(*it);
      m_children.erase(it);
      return found;
    }
    if (std::unique_ptr<Element> found = (*it)->FindAndRemoveChild(name)) return found;
  }
  return nullptr;
}

std::unique_ptr<Element> Element::RemoveChild(const Element* child) {
  if (child == nullptr) return nullptr;
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if (it->get() == child) {
      std::unique_ptr<Element> found = std::move(*it);
      m_children.erase(it);
      return found;
    }
    if (std::unique_ptr<Element> found = (*it)->RemoveChild(child)) return found;
  }
  return nullptr;
}

void Element::ForEachChild(const std::function<void(Element*)>& function) {
  std::vector<Element*> snapshot;
  snapshot.reserve(m_children.size());
  for (const std::unique_ptr<Element>& child : m_children) snapshot.push_back(child.get());
  for (Element* child : snapshot) function(child);
}

void Element::CallOnChild(int index, const std::function<void(Element*)>& function) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_children.size()) {
    Print(2, "GUI element \"%s\": child index %d outside its %zu children", m_name.c_str(), index,
          m_children.size());
    return;
  }
  function(m_children[static_cast<std::size_t>(index)].get());
}

std::unique_ptr<Element> Element::CopySelf() const { return std::unique_ptr<Element>(new Element(*this)); }

std::unique_ptr<Element> Element::Clone() const {
  std::unique_ptr<Element> copy = CopySelf();
  if (!copy) return nullptr;
  copy->m_actor = m_actor ? m_actor->Create() : std::make_unique<DefaultActor>();
  // The rows of a list are clones of one template, and the widgets write
  // their state (a slider's fill, a button's checked look) into their
  // instance's values: a shared instance would draw every row with the
  // value set last. The mesh stays shared; nothing writes into it.
  if (const std::shared_ptr<MaterialInstance>& instance = m_proxy.GetMaterial())
    copy->m_proxy.SetMaterial(instance->Duplicate());
  copy->m_children.clear();
  for (const std::unique_ptr<Element>& child : m_children) copy->AddChild(child->Clone());
  return copy;
}

void Element::IsolateChild(const std::string& name, bool isolate, const glm::vec4& colour) {
  for (const std::unique_ptr<Element>& child : m_children) {
    if (child->m_name != name) child->m_visible = !isolate;
  }
  m_proxy.SetColor(isolate ? glm::vec4(0.0f) : colour);
}

void Element::SetClipRect(glm::vec2 topLeft, glm::vec2 bottomRight) {
  m_clipRect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  for (const std::unique_ptr<Element>& child : m_children) child->SetClipRect(topLeft, bottomRight);
}

void Element::UpdateTransform() {
  const float c = m_rotation.x;
  const float s = m_rotation.y;
  m_transform = glm::mat3(glm::vec3(m_halfSize.x * c, m_halfSize.x * s, 0.0f),
                          glm::vec3(-m_halfSize.y * s, m_halfSize.y * c, 0.0f),
                          glm::vec3(m_centre.x, m_centre.y, 1.0f));
}

void Element::SetFloatParameter(const std::string& name, float value) {
  const std::shared_ptr<MaterialInstance>& instance = m_proxy.GetMaterial();
  if (!instance) return;
  const Parameter* parameter = instance->GetMaterial()->FindParameter(name);
  if (parameter == nullptr) return;
  parameter->SetFloat(ValuesFor(*parameter, *instance), value);
}

void Element::SetVec4Parameter(const std::string& name, const glm::vec4& value) {
  const std::shared_ptr<MaterialInstance>& instance = m_proxy.GetMaterial();
  if (!instance) return;
  const Parameter* parameter = instance->GetMaterial()->FindParameter(name);
  if (parameter == nullptr) return;
  parameter->SetVec4(ValuesFor(*parameter, *instance), value);
}

bool Element::Contains(const glm::vec2& point) const {
  return std::fabs(m_centre.x - point.x) < m_halfSize.x && std::fabs(m_centre.y - point.y) < m_halfSize.y;
}

bool Element::ClipContains(const glm::vec2& point) const {
  const Rect& clip = m_clipRect;
  return std::fabs((clip.left + clip.right) * 0.5f - point.x) < (clip.right - clip.left) * 0.5f &&
         std::fabs((clip.top + clip.bottom) * 0.5f - point.y) < (clip.top - clip.bottom) * 0.5f;
}

// Touching the clip rectangle still draws (strictly greater is outside).
bool Element::OutsideClip() const {
  const Rect& clip = m_clipRect;
  const float clipCentreX = (clip.left + clip.right) * 0.5f;
  const float clipCentreY = (clip.top + clip.bottom) * 0.5f;
  const float clipHalfX = (clip.right - clip.left) * 0.5f;
  const float clipHalfY = (clip.top - clip.bottom) * 0.5f;
  return std::fabs(clipCentreX - m_centre.x) > clipHalfX + m_halfSize.x ||
         std::fabs(clipCentreY - m_centre.y) > clipHalfY + m_halfSize.y;
}

void Element::Draw(const glm::mat4& viewProjection, bool drawChildren) {
  if (!m_visible || OutsideClip()) return;

  UpdateTransform();
  if (const std::shared_ptr<MaterialInstance>& instance = m_proxy.GetMaterial()) {
    if (const Parameter* p = ParameterAt(*instance, m_local2dTransformIndex, Shader::VF_FLOAT_MAT3)) {
      p->SetMat3(ValuesFor(*p, *instance), m_transform);
    }
    if (const Parameter* p = ParameterAt(*instance, m_focusIndex, Shader::VF_FLOAT)) {
      p->SetFloat(ValuesFor(*p, *instance), IsHovered() ? 1.0f : 0.0f);
    }
    if (const Parameter* p = ParameterAt(*instance, m_textureIndex, Shader::VF_SAMPLER_2D, Shader::VF_INT)) {
      p->SetInt(ValuesFor(*p, *instance), 0);
    }
    if (const Parameter* p = ParameterAt(*instance, m_texture2Index, Shader::VF_SAMPLER_2D, Shader::VF_INT)) {
      p->SetInt(ValuesFor(*p, *instance), 1);
    }
    if (const Parameter* p = ParameterAt(*instance, m_dimensionsInPixelsIndex, Shader::VF_FLOAT_VEC2)) {
      p->SetVec2(ValuesFor(*p, *instance), m_halfSizePixels);
    }
    // The GUI hands the proxy no per-instance data and no eye position.
    m_proxy.Draw(viewProjection, glm::vec3(0.0f));
  }

  if (!drawChildren) return;
  for (const std::unique_ptr<Element>& child : m_children) child->Draw(viewProjection, true);
}

void Element::Subscribe(VF::EventManager* manager, std::uint64_t mask) {
  for (const std::unique_ptr<Element>& child : m_children) child->Subscribe(manager, mask);
}

void Element::Unsubscribe() {
  for (const std::unique_ptr<Element>& child : m_children) child->Unsubscribe();
}

void Element::SetActive(bool active) {
  for (const std::unique_ptr<Element>& child : m_children) child->SetActive(active);
}

void Element::SetVisibleRect(glm::vec2, glm::vec2) {}

namespace {

// The outcome of one layout: the new values, or the reason it was refused.
struct LayoutResult {
  const char* refusal = nullptr;  // names what is zero or not finite
  float refusedValue = 0.0f;
  float unitsPerPixelX = 0.0f;
  float unitsPerPixelY = 0.0f;
  float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f;
};

LayoutResult Refuse(const char* what, float value) {
  LayoutResult result;
  result.refusal = what;
  result.refusedValue = value;
  return result;
}

// Pass 2 of the layout along one axis. `from` is the edge a size hangs from
// when neither edge is set (left, or top) and `to` the opposite one; `sign`
// is +1 where `to` lies at from + size (x) and -1 where y grows upward.
void ApplySize(float size, float parentFrom, float sign, float& from, float& to, bool& hasFrom, bool& hasTo) {
  if (hasFrom && !hasTo) {
    to = from + sign * size;
    hasTo = true;
  } else if (hasTo && !hasFrom) {
    from = to - sign * size;
    hasFrom = true;
  } else if (!hasFrom && !hasTo) {
    from = parentFrom;
    to = from + sign * size;
    hasFrom = hasTo = true;
  }
}

// Pass 4 along one axis: centres the span [low, high] on `centre`, keeping
// its size. cleft and cbottom place the low edge first, cright and ctop the
// high edge; in floats the order decides the last bit of the other edge.
void CentreFromLow(float centre, float& low, float& high) {
  const float size = high - low;
  low = centre - size / 2.0f;
  high = low + size;
}

void CentreFromHigh(float centre, float& low, float& high) {
  const float size = high - low;
  high = centre + size / 2.0f;
  low = high - size;
}

// Why the layout info cannot place anything (null when it can): the pixel
// size is divided by, and halfSizePixels divides by units per pixel.
const char* InfoRefusal(const LayoutInfo& info, float* value) {
  if (info.widthPixels <= 0) {
    *value = static_cast<float>(info.widthPixels);
    return "widthPixels";
  }
  if (info.heightPixels <= 0) {
    *value = static_cast<float>(info.heightPixels);
    return "heightPixels";
  }
  *value = info.halfHeight;
  if (!Finite(info.halfHeight) || info.halfHeight == 0.0f) return "halfHeight";
  *value = info.aspect;
  if (!Finite(info.aspect) || info.aspect == 0.0f) return "aspect";
  *value = 2.0f * info.aspect * info.halfHeight / static_cast<float>(info.widthPixels);
  if (!Finite(*value) || *value == 0.0f) return "unitsPerPixelX";
  *value = 2.0f * info.halfHeight / static_cast<float>(info.heightPixels);
  if (!Finite(*value) || *value == 0.0f) return "unitsPerPixelY";
  return nullptr;
}

LayoutResult LayOut(const std::vector<LayoutValue>& layout, const Rect& parent, const LayoutInfo& info) {
  float refusedValue = 0.0f;
  if (const char* refusal = InfoRefusal(info, &refusedValue)) return Refuse(refusal, refusedValue);
  LayoutResult r;
  r.unitsPerPixelX = 2.0f * info.aspect * info.halfHeight / static_cast<float>(info.widthPixels);
  r.unitsPerPixelY = 2.0f * info.halfHeight / static_cast<float>(info.heightPixels);

  for (const LayoutValue& v : layout) {
    // An aspect of 0 has no meaning even where pass 3 would multiply by it.
    if (v.side == LayoutSide::ConstAspect && (!Finite(v.value) || v.value == 0.0f)) {
      return Refuse("constAspect", v.value);
    }
    if (v.unit != LayoutUnit::Pt) continue;
    if (IsHorizontal(v.side) && info.pointsPerPixelX == 0.0f) return Refuse("pointsPerPixelX", 0.0f);
    if (IsVertical(v.side) && info.pointsPerPixelY == 0.0f) return Refuse("pointsPerPixelY", 0.0f);
  }

  const float extentX = parent.right - parent.left;
  const float extentY = parent.top - parent.bottom;
  auto dx = [&](const LayoutValue& v) { return Distance(v, extentX, info.pointsPerPixelX, r.unitsPerPixelX); };
  auto dy = [&](const LayoutValue& v) { return Distance(v, extentY, info.pointsPerPixelY, r.unitsPerPixelY); };

  float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f;
  bool L = false, R = false, T = false, B = false;

  // Pass 1: edges; a later value of the same side wins.
  for (const LayoutValue& v : layout) {
    switch (v.side) {
      case LayoutSide::Left:
        L = true;
        x0 = parent.left + dx(v);
        break;
      case LayoutSide::Right:
        R = true;
        x1 = parent.right - dx(v);
        break;
      case LayoutSide::Top:
        T = true;
        y1 = parent.top - dy(v);
        break;
      case LayoutSide::Bottom:
        B = true;
        y0 = parent.bottom + dy(v);
        break;
      default:
        break;
    }
  }

  // Pass 2: sizes fill in the missing edge.
  for (const LayoutValue& v : layout) {
    if (v.side == LayoutSide::Width) {
      ApplySize(dx(v), parent.left, 1.0f, x0, x1, L, R);
    } else if (v.side == LayoutSide::Height) {
      ApplySize(dy(v), parent.top, -1.0f, y1, y0, T, B);
    }
  }

  // Pass 3: constant aspect; the flags stay as they are.
  for (const LayoutValue& v : layout) {
    if (v.side != LayoutSide::ConstAspect) continue;
    const float a = v.value;
    if (T != B) {
      if (T) {
        y0 = y1 - (x1 - x0) / a;
      } else {
        y1 = y0 + (x1 - x0) / a;
      }
    } else if (L && !R) {
      x1 = x0 + (y1 - y0) * a;
    } else if (R && !L) {
      x0 = x1 - (y1 - y0) * a;
    } else if (!L && !R) {
      // The canvas origin, not the parent's left edge.
      x0 = 0.0f;
      x1 = (y1 - y0) * a;
    }
  }

  // Pass 4: centres move the rectangle and keep its size.
  for (const LayoutValue& v : layout) {
    switch (v.side) {
      case LayoutSide::CLeft:
        CentreFromLow(parent.left + dx(v), x0, x1);
        break;
      case LayoutSide::CRight:
        CentreFromHigh(parent.right - dx(v), x0, x1);
        break;
      case LayoutSide::CBottom:
        CentreFromLow(parent.bottom + dy(v), y0, y1);
        break;
      case LayoutSide::CTop:
        CentreFromHigh(parent.top - dy(v), y0, y1);
        break;
      default:
        break;
    }
  }

  // halfSizePixels reaches a uniform: it must stay finite too.
  const float checked[] = {x0, x1, y0, y1, (x1 - x0) / 2.0f / r.unitsPerPixelX, (y1 - y0) / 2.0f / r.unitsPerPixelY};
  for (float value : checked) {
    if (!Finite(value)) return Refuse("a non-finite rectangle edge or pixel size", value);
  }
  r.x0 = x0;
  r.x1 = x1;
  r.y0 = y0;
  r.y1 = y1;
  return r;
}

}  // namespace

bool Element::ComputeLayout(const LayoutInfo& info) {
  Rect parent = m_parentRect;
  Rect canvas;
  if (m_isRoot) {
    const float halfWidth = info.halfHeight * info.aspect;
    canvas = {-halfWidth, info.halfHeight, halfWidth, -info.halfHeight};
    parent = canvas;
  }
  const LayoutResult r = LayOut(m_layout, parent, info);
  if (r.refusal != nullptr) {
    if (!m_layoutRefused) {
      Print(1, "GUI element \"%s\": %s is %g; keeping its previous layout", m_name.c_str(), r.refusal,
            static_cast<double>(r.refusedValue));
    }
    m_layoutRefused = true;
    return false;
  }
  m_layoutRefused = false;
  if (m_isRoot) {
    m_parentRect = canvas;
    m_clipRect = canvas;
  }
  m_unitsPerPixelX = r.unitsPerPixelX;
  m_unitsPerPixelY = r.unitsPerPixelY;
  m_pointsPerPixelX = info.pointsPerPixelX;
  m_pointsPerPixelY = info.pointsPerPixelY;
  m_halfSize = glm::vec2((r.x1 - r.x0) / 2.0f, (r.y1 - r.y0) / 2.0f);
  m_centre = glm::vec2((r.x0 + r.x1) / 2.0f, (r.y0 + r.y1) / 2.0f);
  m_halfSizePixels = glm::vec2(m_halfSize.x / m_unitsPerPixelX, m_halfSize.y / m_unitsPerPixelY);
  return true;
}

void Element::Update(const LayoutInfo& info, float dt, bool updateChildren) {
  const bool laidOut = ComputeLayout(info);
  // The actor acts on a fresh layout only: on a kept one its growth or slide
  // would compound frame after frame.
  if (laidOut && m_actor) m_actor->Update(dt, m_proxy, m_halfSize, m_centre, IsHovered(), m_pressed, m_selected);
  m_time += dt;
  m_proxy.SetTime(m_time);

  const float left = m_centre.x - m_halfSize.x;
  const float top = m_centre.y + m_halfSize.y;
  const float right = m_centre.x + m_halfSize.x;
  const float bottom = m_centre.y - m_halfSize.y;
  if (laidOut) m_screenAnchor = glm::vec2(left + info.halfHeight * info.aspect, info.halfHeight - bottom);

  // A refused layout info refuses every child the same way: they keep
  // theirs too, without a warning each.
  float ignored = 0.0f;
  if (!updateChildren || (!laidOut && InfoRefusal(info, &ignored) != nullptr)) return;
  for (const std::unique_ptr<Element>& child : m_children) {
    child->m_parentRect = {left, top, right, bottom};
    child->m_clipRect = m_clipRect;
    child->Update(info, dt, true);
  }
}

}  // namespace VF::GUI
