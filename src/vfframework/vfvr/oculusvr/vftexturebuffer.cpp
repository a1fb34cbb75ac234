/*
 * Creates an sRGB colour swap chain and wraps each of its images in a framebuffer with a
 * depth-stencil texture of its own. In a frame, SetAndClearRenderSurface binds the image the
 * runtime currently names, the caller draws, and Commit hands that image over. The framebuffer and
 * depth lists run parallel and share the runtime's index. When setup stops early both lists stay
 * empty, and CurrentIndex then answers -1 to the methods that depend on it.
 */
#include "vfframework/vfvr/oculusvr/vftexturebuffer.h"

#include "misc/logging.h"
#include "vfframework/vfopengl.h"

namespace VF::VR {

namespace {
// More images than any swap chain has; a larger count is a runtime fault.
constexpr std::int32_t k_maxSwapChainLength = 16;
}  // namespace

VRTextureBuffer::VRTextureBuffer(const LibOVR::EntryPoints* entry, LibOVR::Session session, LibOVR::Sizei size)
    : m_entry(entry), m_session(session), m_size(size) {
  if (m_session == nullptr || m_entry == nullptr) {
    Print(2, "VR eye buffer refused: there is no runtime session");
    return;
  }
  LibOVR::TextureSwapChainDesc desc{};
  desc.Type = LibOVR::k_texture2D;
  desc.Format = LibOVR::k_format_R8G8B8A8_UNORM_SRGB;
  desc.ArraySize = 1;
  desc.Width = size.w;
  desc.Height = size.h;
  desc.MipLevels = 1;
  desc.SampleCount = 1;
  desc.StaticImage = 0;
  if (!LibOVR::Succeeded(m_entry->ovr_CreateTextureSwapChainGL(m_session, &desc, &m_swapChain)) ||
      m_swapChain == nullptr) {
    // Clears whatever a failed call may have written, so that neither Commit nor the destructor
    // uses a handle that was never created.
    m_swapChain = nullptr;
    return;
  }
  std::int32_t length = 0;
  m_entry->ovr_GetTextureSwapChainLength(m_session, m_swapChain, &length);
  // The count becomes a vector size below, where a negative value would convert to an enormous
  // one. Leaving here keeps m_swapChain set, so the destructor still gives it back to the runtime.
  if (length < 0 || length > k_maxSwapChainLength) {
    Print(2, "VR eye buffer refused: the runtime reports %d swap-chain images", length);
    return;
  }
  m_framebuffers.assign(length, 0);
  m_depthTextures.assign(length, 0);
  if (length == 0) return;
  glGenFramebuffers(length, m_framebuffers.data());
  glGenTextures(length, m_depthTextures.data());
  for (std::int32_t i = 0; i < length; ++i) {
    // The colour texture belongs to the swap chain. It is attached but not stored, and the
    // destructor deletes only the framebuffers and depth textures made here.
    std::uint32_t colour = 0;
    m_entry->ovr_GetTextureSwapChainBufferGL(m_session, m_swapChain, i, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) Print(0, "GL Error: %d\n", static_cast<int>(error));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, m_depthTextures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, size.w, size.h, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffers[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, m_depthTextures[i], 0);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Needs the session still open and the GL context current. A non-null swap chain implies a
// non-null entry table, because the constructor returns before creating one otherwise.
VRTextureBuffer::~VRTextureBuffer() {
  if (m_swapChain != nullptr) m_entry->ovr_DestroyTextureSwapChain(m_session, m_swapChain);
  if (!m_framebuffers.empty()) {
    glDeleteFramebuffers(static_cast<GLsizei>(m_framebuffers.size()), m_framebuffers.data());
    glDeleteTextures(static_cast<GLsizei>(m_depthTextures.size()), m_depthTextures.data());
    for (auto& name : m_framebuffers) name = 0;
  }
}

int VRTextureBuffer::CurrentIndex() const {
  if (m_swapChain == nullptr || m_framebuffers.empty()) return -1;
  // Starting at -1 makes an index the runtime did not write fail the range check. With three
  // images, 0 to 2 pass and 3 becomes -1.
  std::int32_t index = -1;
  m_entry->ovr_GetTextureSwapChainCurrentIndex(m_session, m_swapChain, &index);
  return index >= 0 && index < static_cast<std::int32_t>(m_framebuffers.size()) ? index : -1;
}

bool VRTextureBuffer::SetAndClearRenderSurface() {
  const int index = CurrentIndex();
  if (index < 0) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffers[index]);
  glViewport(0, 0, m_size.w, m_size.h);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return true;
}

// The current index moves on after a commit, so the texture must be asked for again in each frame,
// before Commit.
std::uint32_t VRTextureBuffer::GetDepthTexture() const {
  const int index = CurrentIndex();
  return index < 0 ? 0 : m_depthTextures[index];
}

void VRTextureBuffer::Commit() {
  if (m_swapChain != nullptr) m_entry->ovr_CommitTextureSwapChain(m_session, m_swapChain);
}

}  // namespace VF::VR
