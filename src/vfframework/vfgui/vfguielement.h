#pragma once
// The base of every GUI element and the plain element of GUI XML ("Static").
// An element owns a render proxy (a quad with a material), the layout values
// that place it inside its parent's rectangle, its children (drawn after it,
// in order) and an actor. Once per frame the screen's owner calls Update on
// the root, which lays out the whole tree on a flat canvas, then Draw.
//
// Canvas units: x runs from -halfHeight*aspect to +halfHeight*aspect, y from
// -halfHeight (bottom) to +halfHeight (top); y grows upward, so a
// rectangle's top is greater than its bottom.
//
// Fields are public: element classes and screen code read and write the
// rectangles, sizes and flags directly. Rendering thread only; no locks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguiactor.h"
#include "vfframework/vfscene/vfrenderproxy.h"

namespace VF {

class EventManager;

namespace GUI {

// What a screen's owner passes to the root's Update each frame.
struct LayoutInfo {
  float halfHeight = 0.0f;  // half the canvas height in canvas units
  float aspect = 0.0f;      // canvas width / height
  std::int32_t widthPixels = 0;
  std::int32_t heightPixels = 0;
  float pointsPerPixelX = 0.0f;  // typically 72 / DPI
  float pointsPerPixelY = 0.0f;
};

enum class LayoutSide : std::int32_t {
  None = 0,
  Left = 1,
  Right = 2,
  Width = 3,
  Top = 4,
  Bottom = 5,
  Height = 6,
  ConstAspect = 7,
  CLeft = 8,
  CRight = 9,
  CBottom = 10,
  CTop = 11,
};

// Abs: canvas units; Rel: percent of the parent's extent along the axis;
// Pt: typographic points, turned into canvas units through the pixel size.
enum class LayoutUnit : std::int32_t { Abs = 0, Rel = 1, Pt = 2 };

struct LayoutValue {
  LayoutSide side = LayoutSide::None;
  LayoutUnit unit = LayoutUnit::Abs;
  float value = 0.0f;
};
static_assert(sizeof(LayoutValue) == 12, "three 32-bit fields");

// A rectangle on the canvas; top > bottom for a rectangle of positive height.
struct Rect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

class VOXMIRA_API Element {
 public:
  Element();
  Element& operator=(const Element&) = delete;

  // Destroys the children, then the actor.
  virtual ~Element();
  // Draws this element, then (with drawChildren) each child in list order.
  // Invisible elements and those wholly outside the clip rectangle draw
  // nothing, children included. A proxy without a material draws no quad.
  virtual void Draw(const glm::mat4& viewProjection, bool drawChildren);
  // Forwarded to each child in order; classes with receivers subscribe
  // their children first, then their receivers.
  virtual void Subscribe(VF::EventManager* manager, std::uint64_t mask);
  virtual void Unsubscribe();
  // Layout, actor, time; then (with updateChildren) the children, always
  // with updateChildren set. When the layout cannot be computed (a zero
  // pixel size, canvas, points per pixel used by a pt value or constAspect,
  // or a result that is not finite) the element keeps its previous layout,
  // its actor does not run, and one warning is logged until a layout
  // succeeds again. When the layout info itself is unusable the children
  // keep theirs too, without a warning each.
  virtual void Update(const LayoutInfo& info, float dt, bool updateChildren);
  virtual void SetActive(bool active);
  // Empty here; the scroll window and the timeline use it.
  virtual void SetVisibleRect(glm::vec2 topLeft, glm::vec2 bottomRight);
  // A new element of this element's class holding a copy of its own state
  // (no children; the actor is a fresh one of the same class). Used by Clone.
  virtual std::unique_ptr<Element> CopySelf() const;

  // With a null actor a DefaultActor is created.
  void Init(const std::string& name, std::unique_ptr<Actor> actor);
  void SetName(const std::string& name) { m_name = name; }
  const std::string& GetName() const { return m_name; }
  VF::RenderProxy& GetProxy() { return m_proxy; }
  const VF::RenderProxy& GetProxy() const { return m_proxy; }
  Actor* GetActor() const { return m_actor.get(); }

  // Copies the proxy; with a material instance, looks up the five uniform
  // indices once (-1 for each name the material lacks). Without one the
  // indices stay as they were.
  void BindProxyUniforms(const VF::RenderProxy& proxy);

  void AddLayoutValue(LayoutSide side, LayoutUnit unit, float value);
  // Changes the first value of that side; nothing when there is none.
  void SetLayoutValue(LayoutSide side, LayoutUnit unit, float value);
  void ClearLayout() { m_layout.clear(); }
  const std::vector<LayoutValue>& GetLayout() const { return m_layout; }
  // "left.rel" -> (Left, Rel, value). No side prefix gives side None; an
  // unknown unit suffix gives Abs; constAspect is always Abs.
  static LayoutValue ParseLayoutKey(const char* attributeName, float value);

  // Takes ownership and clears the child's isRoot flag. Null is ignored.
  void AddChild(Element* child);
  void AddChild(std::unique_ptr<Element> child);
  void DeleteChildren();
  // This element when its name is equal, else the first depth-first match
  // among the children in list order; null when none.
  Element* FindChild(const std::string& name);
  // Depth-first over the descendants only (never this element): the match
  // is taken out of its parent's list and handed to the caller.
  std::unique_ptr<Element> FindAndRemoveChild(const std::string& name);
  std::unique_ptr<Element> RemoveChild(const Element* child);
  // Iterates over a copy of the child list, so `function` may change it.
  void ForEachChild(const std::function<void(Element*)>& function);
  // An index outside the list is logged and calls nothing.
  void CallOnChild(int index, const std::function<void(Element*)>& function);
  // CopySelf, a fresh actor of the same class, clones of the children in
  // order. The mesh is shared with this element; the material instance is
  // a copy of its own (same material, values and textures).
  std::unique_ptr<Element> Clone() const;
  // Other direct children: visible := !isolate; then the own quad's colour
  // becomes transparent (isolate) or `colour`.
  void IsolateChild(const std::string& name, bool isolate, const glm::vec4& colour);
  // This element's clip rectangle and all its descendants'.
  void SetClipRect(glm::vec2 topLeft, glm::vec2 bottomRight);
  // The transform from halfSize, rotation and centre.
  void UpdateTransform();
  // On the proxy's material instance; nothing when the material has no
  // parameter of that name (or there is no material instance).
  void SetFloatParameter(const std::string& name, float value);
  void SetVec4Parameter(const std::string& name, const glm::vec4& value);

  bool IsHovered() const { return m_hovered[0] || m_hovered[1]; }
  // Strict containment of a canvas point in the element's rectangle and in
  // its clip rectangle (pointer handlers test both).
  bool Contains(const glm::vec2& point) const;
  bool ClipContains(const glm::vec2& point) const;
  // Wholly outside the clip rectangle: Draw culls the element.
  bool OutsideClip() const;

  VF::RenderProxy m_proxy;
  float m_unitsPerPixelX = 0.01f;
  float m_unitsPerPixelY = 0.01f;
  float m_pointsPerPixelX = 1.0f;
  float m_pointsPerPixelY = 1.0f;
  std::string m_name;
  bool m_hovered[2] = {false, false};  // per pointer index 0 and 1
  bool m_pressed = false;
  bool m_selected = false;  // set by screen code; only passed to the actor
  float m_time = 0.0f;      // sum of all update steps, seconds
  Rect m_parentRect;        // what the layout values refer to
  glm::vec2 m_halfSize{0.0f, 0.0f};
  glm::vec2 m_halfSizePixels{0.0f, 0.0f};
  glm::vec2 m_centre{0.0f, 0.0f};
  // Bottom-left corner measured from the canvas's top-left corner, x right,
  // y down, in canvas units.
  glm::vec2 m_screenAnchor{0.0f, 0.0f};
  std::vector<LayoutValue> m_layout;
  std::vector<std::unique_ptr<Element>> m_children;
  glm::mat3 m_transform{1.0f};
  glm::vec2 m_rotation{1.0f, 0.0f};  // (cos, sin)
  std::unique_ptr<Actor> m_actor;
  // Parameter indices in the proxy's material; -1 when absent.
  std::int32_t m_local2dTransformIndex = -1;
  std::int32_t m_focusIndex = -1;
  std::int32_t m_textureIndex = -1;
  std::int32_t m_texture2Index = -1;
  std::int32_t m_dimensionsInPixelsIndex = -1;
  Rect m_clipRect;
  bool m_isRoot = true;
  std::uint64_t m_eventMask = 255;
  bool m_visible = true;

 protected:
  // Copies this element's own state: every field except the children
  // (left empty) and the actor (a fresh one of the same class). For
  // CopySelf overrides.
  Element(const Element& other);

 private:
  bool ComputeLayout(const LayoutInfo& info);

  // Set while the layout is refused, so that a bad frame logs once, not
  // once per frame.
  bool m_layoutRefused = false;
};

// Screen code's form of Element::FindChild; null for a null element.
VOXMIRA_API Element* FindChild(Element* element, const std::string& name);

}  // namespace GUI
}  // namespace VF
