#pragma once
// A named text style: the size of its glyphs and the decoration drawn around
// them. Styles are kept in a table in the order they were added; a style's
// index is its position there and goes into glyph and layout keys.
#include <string>

struct FontStyle {
  std::string name;
  int index = 0;
  int height = 0;  // points
  int stroke = 0;  // outline radius in pixels, 0 for none
  int shadow = 0;  // shadow offset in pixels, 0 for none
};
