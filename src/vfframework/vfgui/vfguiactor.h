#pragma once
// The behaviour object every GUI element owns. Once per frame, after the
// element's layout, the actor may move, grow or recolour the element from
// its hover, press and selection state. Actors act on the values the layout
// has just computed, never on last frame's, so nothing accumulates.
// Rendering thread only.
#include <memory>

#include <glm/vec2.hpp>

#include "misc/vfexport.h"

namespace VF {

class RenderProxy;

namespace GUI {

class VOXMIRA_API Actor {
 public:
  Actor() = default;
  Actor(const Actor&) = default;
  Actor& operator=(const Actor&) = default;
  virtual ~Actor() = default;

  // `halfSize` and `centre` are the element's; the actor may change them in
  // place. `hovered` is true when either pointer hovers the element.
  virtual void Update(float dt, VF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& centre, bool hovered,
                      bool pressed, bool selected) = 0;
  // A new actor of the same class in its default state (enabled).
  virtual std::unique_ptr<Actor> Create() const = 0;
  virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
  virtual bool IsEnabled() const { return m_enabled; }

  bool m_enabled = true;
};

// The actor of every element that names no registered actor: it leaves the
// element as the layout placed it.
class VOXMIRA_API DefaultActor : public Actor {
 public:
  void Update(float dt, VF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& centre, bool hovered, bool pressed,
              bool selected) override;
  std::unique_ptr<Actor> Create() const override;
};

}  // namespace GUI
}  // namespace VF
