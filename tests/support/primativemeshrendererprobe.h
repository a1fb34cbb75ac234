#pragma once
// Test access to whether the spheres are drawn at all (no setter exists): a
// frame drawn without them is the picture they are laid over.
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "vfframework/vfscene/vfscenenode.h"

struct PrimativeMeshRendererProbe {
  static void SetDrawn(PrimativeMeshRenderer* renderer, bool drawn) { renderer->m_root->SetVisible(drawn); }
};
