#include "core/core.h"

#include "vfframework/vfglcapabilities.h"

namespace {
constexpr int k_nvxFreeMemoryKB = 0x9049;  // GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX
constexpr int k_atiTextureFreeMemory = 0x87FC;  // TEXTURE_FREE_MEMORY_ATI
}  // namespace

int Core::GetVRamSizeGLint() {
  return CheckExtension("GL_NVX_gpu_memory_info") ? k_nvxFreeMemoryKB : k_atiTextureFreeMemory;
}

bool Core::HasVRamQuery() { return CheckExtension("GL_NVX_gpu_memory_info") || CheckExtension("GL_ATI_meminfo"); }
