#pragma once
// The data slice view of a project. A stand-in until the view itself
// exists: it records what a project asks of it in the shell trace
// (core/coretrace.h).
#include "core/coretrace.h"

class VoxelProject;
namespace VF {
class Camera;
class Shader;
}  // namespace VF

class DataSliceRenderer {
 public:
  DataSliceRenderer() = default;
  DataSliceRenderer(const DataSliceRenderer&) = delete;
  DataSliceRenderer& operator=(const DataSliceRenderer&) = delete;

  void Init(VF::Shader* /*sliceShader*/) { ShellTrace::Add("DataSliceRenderer::Init"); }
  void OnNonUIRender(VF::Camera* /*camera*/, VoxelProject* /*project*/) {
    ShellTrace::Add("DataSliceRenderer::OnNonUIRender");
  }
  void ResetSlices() { ShellTrace::Add("DataSliceRenderer::ResetSlices"); }
};
