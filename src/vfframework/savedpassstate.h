#pragma once
// What a pass into an off-screen target changes of the frame's GL state and
// puts back when it ends: face culling, the depth test and blending (on or
// off), the viewport and the clear colour. The passes that follow set up
// only what they change themselves. Framebuffer bindings are the pass's own
// business. Rendering thread, with the context current.
#include "misc/vfexport.h"

class VOXMIRA_API SavedPassState {
 public:
  SavedPassState();
  ~SavedPassState();
  SavedPassState(const SavedPassState&) = delete;
  SavedPassState& operator=(const SavedPassState&) = delete;

 private:
  bool m_cull = false;
  bool m_depth = false;
  bool m_blend = false;
  int m_viewport[4] = {0, 0, 0, 0};
  float m_clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
