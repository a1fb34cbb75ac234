#pragma once
// The slice a project's DVID grabber shows. A stand-in until the view
// itself exists: its drawing is recorded in the shell trace.
#include "misc/coretrace.h"

class VoxelProject;
namespace VF {
class Camera;
}

class DVIDSliceView {
 public:
  void OnNonUIRender(VF::Camera* /*camera*/, VoxelProject* /*project*/) {
    ShellTrace::Add("DVIDSliceView::OnNonUIRender");
  }
};
