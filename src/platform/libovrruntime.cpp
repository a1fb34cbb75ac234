#include "platform/libovrruntime.h"

#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "platform/runtimelibrary.h"

namespace LibOVR {

namespace {

template <typename Function>
Platform::RuntimeSymbol Symbol(const char* name, Function& function) {
  return Platform::RuntimeSymbol{name, reinterpret_cast<void**>(&function)};
}

glm::quat ToGlm(const Quatf& q) { return glm::quat(q.w, q.x, q.y, q.z); }

}  // namespace

bool Load(EntryPoints* entry, std::string* error) {
  EntryPoints& e = *entry;
  e = EntryPoints{};
#define VX_OVR_SYMBOL(name) Symbol(#name, e.name)
  const bool ok = Platform::LoadRuntimeLibrary(
      k_libraryVariable,
      {VX_OVR_SYMBOL(ovr_Initialize), VX_OVR_SYMBOL(ovr_Shutdown), VX_OVR_SYMBOL(ovr_Create),
       VX_OVR_SYMBOL(ovr_Destroy), VX_OVR_SYMBOL(ovr_GetHmdDesc), VX_OVR_SYMBOL(ovr_GetLastErrorInfo),
       VX_OVR_SYMBOL(ovr_GetSessionStatus), VX_OVR_SYMBOL(ovr_GetFovTextureSize), VX_OVR_SYMBOL(ovr_GetRenderDesc2),
       VX_OVR_SYMBOL(ovr_CreateTextureSwapChainGL), VX_OVR_SYMBOL(ovr_GetTextureSwapChainLength),
       VX_OVR_SYMBOL(ovr_GetTextureSwapChainBufferGL), VX_OVR_SYMBOL(ovr_GetTextureSwapChainCurrentIndex),
       VX_OVR_SYMBOL(ovr_CommitTextureSwapChain), VX_OVR_SYMBOL(ovr_DestroyTextureSwapChain),
       VX_OVR_SYMBOL(ovr_CreateMirrorTextureWithOptionsGL), VX_OVR_SYMBOL(ovr_GetMirrorTextureBufferGL),
       VX_OVR_SYMBOL(ovr_DestroyMirrorTexture), VX_OVR_SYMBOL(ovr_GetPredictedDisplayTime),
       VX_OVR_SYMBOL(ovr_GetTimeInSeconds), VX_OVR_SYMBOL(ovr_GetTrackingState), VX_OVR_SYMBOL(ovr_GetInputState),
       VX_OVR_SYMBOL(ovr_SetControllerVibration), VX_OVR_SYMBOL(ovr_SubmitFrame2)},
      error);
#undef VX_OVR_SYMBOL
  return ok;
}

void CalcEyePoses(const Posef& head, const Posef hmdToEye[2], Posef eyes[2]) {
  const glm::quat q = ToGlm(head.Orientation);
  for (int eye = 0; eye < 2; ++eye) {
    const glm::quat o = q * ToGlm(hmdToEye[eye].Orientation);
    const glm::vec3 offset = q * glm::vec3(hmdToEye[eye].Position.x, hmdToEye[eye].Position.y, hmdToEye[eye].Position.z);
    eyes[eye].Orientation = Quatf{o.x, o.y, o.z, o.w};
    eyes[eye].Position = Vector3f{head.Position.x + offset.x, head.Position.y + offset.y, head.Position.z + offset.z};
  }
}

}  // namespace LibOVR
