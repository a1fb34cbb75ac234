#pragma once
// What a surface's CPU side asks of its GPU side: the GPU side
// (surfacemesh_gpu.cpp) installs these when its library loads, so that the
// store and the tools of the data layer can hold, store and drop surfaces
// without linking GL. Without them drawing and uploading do nothing.
class SurfaceMesh;
namespace VF {
class Shader;
}

struct SurfaceMeshGpuHooks {
  void (*draw)(SurfaceMesh& surface, VF::Shader& shader) = nullptr;
  void (*upload)(SurfaceMesh& surface) = nullptr;
};
