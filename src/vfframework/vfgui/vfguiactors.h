#pragma once
// The actor classes that GUI XML can name in an element's "actor" attribute
// (the loader registers them by name). Each acts only while its element is
// hovered and the actor is enabled, on the rectangle the layout has just
// computed, so the effect ends the frame the pointer leaves. Colours come
// from the loader's colour variables. Rendering thread only.
#include <memory>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguiactor.h"

namespace VF {
namespace GUI {

// Create() for the classes below: a fresh actor of the class, enabled.
template <typename Self>
class FreshActor : public Actor {
 public:
  std::unique_ptr<Actor> Create() const override { return std::make_unique<Self>(); }
};

// Slides the element right by 30 % of its half width.
class VOXMIRA_API SlidingButtonActor : public FreshActor<SlidingButtonActor> {
 public:
  void Update(float dt, VF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& centre, bool hovered, bool pressed,
              bool selected) override;
};

// Grows the element by 3 % along both axes.
class VOXMIRA_API HighlightGrowButtonActor : public FreshActor<HighlightGrowButtonActor> {
 public:
  void Update(float dt, VF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& centre, bool hovered, bool pressed,
              bool selected) override;
};

// Grows and brightens to "Button" x 1.25; when not hovered the colour stays
// as last set.
class VOXMIRA_API NavBarButtonActor : public FreshActor<NavBarButtonActor> {
 public:
  void Update(float dt, VF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& centre, bool hovered, bool pressed,
              bool selected) override;
};

// As NavBarButtonActor when hovered; otherwise "Button" when selected, else
// "Transparent" (also while disabled).
class VOXMIRA_API TransparentBackgroundButtonActor : public FreshActor<TransparentBackgroundButtonActor> {
 public:
  void Update(float dt, VF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& centre, bool hovered, bool pressed,
              bool selected) override;
};

}  // namespace GUI
}  // namespace VF
