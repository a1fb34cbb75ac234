#pragma once
// One eye's render target on the Oculus runtime: the images of a texture
// swap chain of the session, each with a depth texture and a framebuffer.
#include <cstdint>
#include <vector>

#include "platform/libovrruntime.h"

namespace VF::VR {

class VRTextureBuffer {
 public:
  // A buffer needs a session; without one (or when the runtime refuses
  // the swap chain) it has no images and every operation finds nothing.
  VRTextureBuffer(const LibOVR::EntryPoints* entry, LibOVR::Session session, LibOVR::Sizei size);
  ~VRTextureBuffer();
  VRTextureBuffer(const VRTextureBuffer&) = delete;
  VRTextureBuffer& operator=(const VRTextureBuffer&) = delete;

  // Binds and clears the current image; false (nothing bound) when there
  // is no image for the runtime's current index.
  bool SetAndClearRenderSurface();
  LibOVR::Sizei GetSize() const { return m_size; }
  std::uint32_t GetDepthTexture() const;
  void Commit();
  LibOVR::TextureSwapChain GetSwapChain() const { return m_swapChain; }
  bool HasImages() const { return !m_framebuffers.empty(); }

 private:
  // The runtime's current index when it names an image, else -1.
  int CurrentIndex() const;

  const LibOVR::EntryPoints* m_entry;
  LibOVR::Session m_session;
  LibOVR::TextureSwapChain m_swapChain = nullptr;
  std::vector<std::uint32_t> m_framebuffers;
  std::vector<std::uint32_t> m_depthTextures;
  LibOVR::Sizei m_size;
};

}  // namespace VF::VR
