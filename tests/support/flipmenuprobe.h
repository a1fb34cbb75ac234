#pragma once
// Test access to the flip menu's grab-to-move flag (only its button sets it)
// and its buttons by name.
#include <string>

#include "vrwidgets/flipmenu.h"

struct FlipMenuProbe {
  static void SetGrabToMove(FlipMenu* menu, bool on) { menu->m_grabToMove = on; }
  static void SetVisible(FlipMenu* menu, bool visible) { menu->m_visible = visible; }
  static std::size_t BucketCount(const FlipMenu* menu) { return menu->m_buttons.bucket_count(); }
  static float MaxLoadFactor(const FlipMenu* menu) { return menu->m_buttons.max_load_factor(); }
};
