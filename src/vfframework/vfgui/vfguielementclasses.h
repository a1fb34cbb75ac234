#pragma once
// The element classes of GUI XML ("class" attribute of an element node):
// what the loader builds for each, whether the element gets the quad and
// material of its "proxy" node, whether it takes the named actor, and how
// the class-specific attributes reach it. Names outside the table build a
// plain element without a drawn quad. Rendering thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "misc/vfexport.h"

namespace VF {
namespace GUI {

class Element;

// Everything the loader reads from an element node for the classes, with
// the defaults of an absent attribute.
struct ElementSettings {
  std::string name;
  std::string action;
  std::string argument;
  int fontStyle = 0;
  int alignment = 18;  // RIGHT | BOTTOM
  std::string text;
  bool checked = false;
  float seconds = 10.0f;
  float min = 0.0f;
  float max = 0.0f;
  float increment = -1.0f;  // -1: 1 % of the range
  float minIncrement = -1.0f;
  float minDecrement = -1.0f;
  float maxIncrement = -1.0f;
  float maxDecrement = -1.0f;
  float internalLengthPt = 0.0f;
  // "horizontal" or "vertical" set the scroll axis; anything else keeps the
  // vertical default.
  std::string direction;
  // The value of the first width layout value, whatever its unit; 0 when
  // there is none.
  float firstWidth = 0.0f;
};

struct ElementClass {
  // The element is given the proxy (quad and material) built from "proxy".
  bool bindsProxy = true;
  // A material is made for the proxy (only labels draw text instead).
  bool createsMaterial = true;
  // The "actor" attribute is honoured; otherwise the default actor.
  bool takesActor = true;
  // Builds the element from what it needs at construction.
  std::function<std::unique_ptr<Element>(const ElementSettings&)> create;
  // Applies the class's attributes once the element has its name, actor and
  // proxy; empty when there is nothing to apply.
  std::function<void(Element&, const ElementSettings&)> configure;
};

// The table, by class name (compared exactly), filled with the built-in
// classes on first use. Tests swap an entry to see what the loader hands a
// class.
VOXMIRA_API std::map<std::string, ElementClass>& GetElementClasses();

}  // namespace GUI
}  // namespace VF
