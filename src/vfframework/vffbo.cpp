/*
 * Builds framebuffers that render into textures: FBO with colour and optional depth, plain or
 * multisampled, and FloatFBO with a single float channel. Both Init forms of FBO run through
 * BuildAttachments, which stores the settings that Resize and Recreate later pass back in. Init
 * ends with the default framebuffer bound when it succeeds, so the resizing and recreating paths
 * hold a SavedTargets across it to give the caller its bindings back. All of it works on the
 * current context.
 */
#include "vfframework/vffbo.h"

#include <utility>

#include "misc/logging.h"
#include "vfframework/vfopengl.h"

namespace VF {

namespace {

// GLEW's pointers are null until a context has been set up; objects that
// never met one must not call through them.
bool EntryPointsLoaded() { return glIsFramebuffer != nullptr; }

const char* StatusName(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      return "INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      return "MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_UNSUPPORTED:
      return "UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
      return "INCOMPLETE_MULTISAMPLE";
    default:
      return "UKNOWN";
  }
}

struct ColourFormat {
  GLint internalFormat;
  GLenum format;
};

// The transfer format only has to be compatible with the internal one, since the storage is
// allocated without pixel data.
ColourFormat ColourFormatOf(bool alpha, bool sRGB) {
  if (alpha) return {sRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8, GL_RGBA};
  return {sRGB ? GL_SRGB8 : GL_RGB8, GL_RGB};
}

struct DepthFormat {
  GLint internalFormat;
  GLenum format;
  GLenum type;
  GLenum attachment;
};

// The four values belong together: packed depth-stencil storage needs its own transfer format and
// type and the combined attachment point.
DepthFormat DepthFormatOf(bool stencil) {
  if (stencil) return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH_STENCIL_ATTACHMENT};
  return {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_ATTACHMENT};
}

// Whether the context can give `samples` samples to a multisampled texture
// of this format. Asking for more is an OpenGL error that would outlive the
// call; without storage the attachment makes the framebuffer incomplete,
// which the status check reports.
bool SupportsSamples(GLenum internalFormat, GLint samples, bool depth) {
  GLint limit = 0;
  glGetIntegerv(depth ? GL_MAX_DEPTH_TEXTURE_SAMPLES : GL_MAX_COLOR_TEXTURE_SAMPLES, &limit);
  if (samples > limit) return false;
  // The per-format query is not in every context; without it the general limit alone decides.
  if (glGetInternalformativ != nullptr) {
    GLint formatLimit = 0;
    // GL lists the sample counts in descending order, so asking for one value gives the largest.
    // With a general limit of 8 and a format limit of 4, a request for 8 is refused here.
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, internalFormat, GL_SAMPLES, 1, &formatLimit);
    if (formatLimit > 0 && samples > formatLimit) return false;
  }
  return samples >= 1;
}

// The state that a resize or a recreation must give back to its caller.
class SavedTargets {
 public:
  // Draw and read bindings are kept apart because a caller may have two different framebuffers
  // bound, while binding GL_FRAMEBUFFER replaces both.
  SavedTargets() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
    glGetIntegerv(GL_VIEWPORT, m_viewport);
  }
  ~SavedTargets() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_read));
    glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
  }
  SavedTargets(const SavedTargets&) = delete;
  SavedTargets& operator=(const SavedTargets&) = delete;

 private:
  GLint m_draw = 0;
  GLint m_read = 0;
  GLint m_viewport[4] = {0, 0, 0, 0};
};

}  // namespace

FBO::~FBO() {
  // The order matters: the pointer test must pass before glIsFramebuffer is called. That call is
  // also false for a name that was never bound, so nothing is deleted then.
  if (EntryPointsLoaded() && glIsFramebuffer(m_id) == GL_TRUE) {
    glDeleteFramebuffers(1, &m_id);
    m_id = 0;
  }
  m_colorTexture.reset();
  m_depthTexture.reset();
}

int FBO::Init(int width, int height, bool depth, bool linear, bool alpha, bool sRGB) {
  return BuildAttachments(width, height, depth, linear, alpha, sRGB, false);
}

int FBO::InitMultisample(int width, int height, bool depth, bool linear, bool alpha, bool sRGB) {
  return BuildAttachments(width, height, depth, linear, alpha, sRGB, true);
}

int FBO::BuildAttachments(int width, int height, bool depth, bool linear, bool alpha, bool sRGB, bool multisample) {
  m_width = width;
  m_height = height;
  m_hasDepth = depth;
  m_linear = linear;
  m_alpha = alpha;
  m_sRGB = sRGB;

  // Names are made only once; a repeated Init gives the same objects new storage, so the
  // framebuffer's name stays valid across a resize.
  if (m_id == k_noFramebuffer) glGenFramebuffers(1, &m_id);
  if (!m_colorTexture) m_colorTexture = Texture::Create();
  if (depth && !m_depthTexture) m_depthTexture = Texture::Create();

  const ColourFormat colour = ColourFormatOf(alpha, sRGB);
  const DepthFormat depthFormat = DepthFormatOf(m_depthStencil);
  const GLenum target = multisample ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
  if (multisample) {
    m_colorTexture->BindMultisample(0);
    if (SupportsSamples(colour.internalFormat, m_sampleCount, false)) {
      // GL_TRUE asks for fixed sample locations. Colour and depth must agree on this and on the
      // sample count, or the framebuffer is incomplete. Multisampled textures have no filter or
      // wrap state, so none is set in this branch.
      glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, m_sampleCount, colour.internalFormat, width, height, GL_TRUE);
    }
    if (depth) {
      m_depthTexture->BindMultisample(0);
      if (SupportsSamples(depthFormat.internalFormat, m_sampleCount, true)) {
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, m_sampleCount, depthFormat.internalFormat, width, height,
                                GL_TRUE);
      }
    }
  } else {
    m_colorTexture->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, colour.internalFormat, width, height, 0, colour.format, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    // The default minifying filter expects mipmaps. With only level 0 allocated, the texture could
    // not be sampled without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    if (depth) {
      m_depthTexture->Bind(0);
      glTexImage2D(GL_TEXTURE_2D, 0, depthFormat.internalFormat, width, height, 0, depthFormat.format, depthFormat.type,
                   nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      // Depth stays nearest whatever `linear` says, so a lookup gives a stored depth and not a
      // blend across an edge.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
  }

  glBindFramebuffer(GL_FRAMEBUFFER, m_id);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colorTexture->GetName(), 0);
  if (depth) {
    // Without stencil the texture kept from an earlier depth-stencil Init
    // must leave the stencil point, or the framebuffer would pair it with
    // a depth texture of another format.
    if (!m_depthStencil) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, depthFormat.attachment, target, m_depthTexture->GetName(), 0);
  } else if (m_depthTexture) {
    // A depth texture kept from an earlier Init would otherwise stay
    // attached at its old size.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  }

  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // An unsupported sample count also ends up here, because its texture was left without storage.
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Print(2, "%s", StatusName(status));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return -1;
  }
  if (multisample) {
    m_colorTexture->UnbindMultisample();
  } else {
    m_colorTexture->Unbind();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 0;
}

void FBO::Resize(int width, int height) { ResizeForm(width, height, false); }

void FBO::ResizeMultisample(int width, int height) { ResizeForm(width, height, true); }

void FBO::ResizeForm(int width, int height, bool multisample) {
  // An unchanged size keeps the contents; any other size gives new storage and loses them.
  if (width == m_width && height == m_height) return;
  glFlush();
  glFinish();
  // Must be declared before the Init call: its destructor then runs after Init has bound
  // framebuffer 0 and puts the caller's bindings and viewport back.
  SavedTargets saved;
  if (multisample) {
    InitMultisample(width, height, true, m_linear, m_alpha, m_sRGB);
  } else {
    Init(width, height, m_hasDepth, m_linear, m_alpha, m_sRGB);
  }
}

// Unlike a resize, this replaces the framebuffer and texture objects themselves at the same size
// and settings, so GL names read earlier must be fetched again.
void FBO::Recreate(bool multisample) {
  glFlush();
  glFinish();
  SavedTargets saved;
  if (glIsFramebuffer(m_id) == GL_TRUE) glDeleteFramebuffers(1, &m_id);
  // Init makes a name only when m_id is k_noFramebuffer, and deleting does not reset m_id, so the
  // new name has to be made here.
  glGenFramebuffers(1, &m_id);
  m_colorTexture = Texture::Create();
  m_depthTexture = m_hasDepth ? Texture::Create() : nullptr;
  if (multisample) {
    InitMultisample(m_width, m_height, m_hasDepth, m_linear, m_alpha, m_sRGB);
  } else {
    Init(m_width, m_height, m_hasDepth, m_linear, m_alpha, m_sRGB);
  }
}

// Null detaches the colour. The stored size and format stay as they were, and a later Init or
// Resize allocates new storage in the texture given here. The default framebuffer is bound
// afterwards.
void FBO::SetColorTexture(TexturePtr texture) {
  m_colorTexture = std::move(texture);
  glBindFramebuffer(GL_FRAMEBUFFER, m_id);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         m_colorTexture ? m_colorTexture->GetName() : 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Sets both the draw and the read binding but not the viewport, which stays with the caller.
// BindRead and BindDraw set one side each, as a blit between two framebuffers needs.
void FBO::Bind() { glBindFramebuffer(GL_FRAMEBUFFER, m_id); }

void FBO::BindRead() { glBindFramebuffer(GL_READ_FRAMEBUFFER, m_id); }

void FBO::BindDraw() { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_id); }

void FBO::UnbindAll() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

void FBO::BindColorTexture(int unit) {
  // Without a colour texture the unit keeps whatever it had.
  if (m_colorTexture) m_colorTexture->Bind(unit);
}

FloatFBO::~FloatFBO() {
  if (EntryPointsLoaded()) DeleteObjects();
}

// Shared by the destructor and Init. It calls GL without a check of its own, so the entry points
// must be loaded. Names that GL does not know are skipped, which lets the first Init pass through.
void FloatFBO::DeleteObjects() {
  if (glIsFramebuffer(m_id) == GL_TRUE) glDeleteFramebuffers(1, &m_id);
  if (glIsTexture(m_floatTexture) == GL_TRUE) {
    glDeleteTextures(1, &m_floatTexture);
    m_floatTexture = Texture::k_noName;
  }
}

// Starts from new objects each time, so both names can change, also through Resize. Gives 0 on
// success and 1 on failure, where FBO gives -1.
int FloatFBO::Init(int width, int height) {
  DeleteObjects();
  m_width = width;
  m_height = height;
  glGenFramebuffers(1, &m_id);
  glGenTextures(1, &m_floatTexture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_floatTexture);
  // One 32-bit float per pixel, stored without clamping to 0..1; there is no depth attachment.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, width, height, 0, GL_RED, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, m_id);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_floatTexture, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    Print(2, "FAILED to init float point buffer");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return 1;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 0;
}

void FloatFBO::Resize(int width, int height) {
  if (width == m_width && height == m_height) return;
  glFlush();
  glFinish();
  // Covers the bindings and the viewport only: Init still leaves texture unit 0 active with no 2D
  // texture bound.
  SavedTargets saved;
  Init(width, height);
}

void FloatFBO::BindColorTexture(int unit) {
  // Units count from 0, so 3 selects GL_TEXTURE3, and that unit stays active afterwards.
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(GL_TEXTURE_2D, m_floatTexture);
}

}  // namespace VF
