#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members.
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API RoiToolLogic : public ToolComponent {
 public:
  explicit RoiToolLogic(Tool* owner) : ToolComponent(owner) { s_surfaceGenerationActive = false; }

  // Shared by every instance of both hands: surfaces are being made from
  // masks or wait for the user's decision. Every new instance clears it.
  static inline bool s_surfaceGenerationActive = false;

 private:
  // Brush radius in world units.
  float m_brushSize = 0.02f;
};
