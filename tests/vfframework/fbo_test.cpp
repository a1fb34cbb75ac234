// Framebuffers on a real context: the colour and depth formats of each form,
// the depth-stencil option (bits, kept through resizes, a stencil that
// masks), completeness, what a resize leaves behind (and that one to the current
// size calls OpenGL not at all), the multisampled form with the product's 16
// samples (refused cleanly where the driver has fewer) and with a count the
// driver has (rendered and resolved), and the float framebuffer.
//
// Calls are counted at two doors: OpenGL 1.1 functions, which the engine
// links directly, are defined here and forward to the library (the
// executable's definition takes precedence over libGL's); later functions
// go through GLEW's pointers, which a counting scope swaps for wrappers.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "support/glcontext.h"
#include "support/logcapture.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

// Checks VF::FBO and VF::FloatFBO on a live driver, mostly by asking OpenGL what was really made
// instead of relying on the objects' own fields. Both counting doors add to this one counter at
// all times, and CountingScope zeroes it, so its value means something only inside such a scope.
// The fixture's helpers bind, query and unbind, which means that a test must not count on a
// texture or framebuffer binding surviving them. Tests that need both forms run through k_forms
// and InitForm, so each form meets the same checks.
int g_calls = 0;

template <typename Function>
Function Next(const char* name) {
  // RTLD_NEXT searches the objects loaded after this one. A plain lookup by name could find the
  // executable's own definition, and the wrapper would then call itself without end. The cast is
  // unchecked, so the caller must spell out the exact signature.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void glFlush() {
  ++g_calls;
  // The static local makes the lookup happen once, on the first call; later calls reuse the
  // pointer.
  static auto next = Next<void (*)()>("glFlush");
  next();
}
void glFinish() {
  // Synchronising calls count like any others, so a resize that only waited for the driver would
  // still not pass as free of calls.
  ++g_calls;
  static auto next = Next<void (*)()>("glFinish");
  next();
}
void glGetIntegerv(GLenum name, GLint* data) {
  // Queries count too: a resize that saved the current binding or viewport before finding that
  // nothing changes would fail the zero-call test.
  ++g_calls;
  static auto next = Next<void (*)(GLenum, GLint*)>("glGetIntegerv");
  next(name, data);
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  ++g_calls;
  static auto next = Next<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
  next(x, y, width, height);
}
// The OpenGL header already declares this C function, so the parameter list has to agree with it
// exactly.
void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
  ++g_calls;
  static auto next =
      Next<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
  next(target, level, internalFormat, width, height, border, format, type, pixels);
}
void glBindTexture(GLenum target, GLuint name) {
  // LevelParameter and TextureParameter come through here as well, so calling them inside a
  // counting scope would raise the count.
  ++g_calls;
  static auto next = Next<void (*)(GLenum, GLuint)>("glBindTexture");
  next(target, name);
}
void glTexParameteri(GLenum target, GLenum name, GLint value) {
  ++g_calls;
  static auto next = Next<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  next(target, name, value);
}

}  // extern "C"

namespace {

// Swaps GLEW's framebuffer and texture-unit pointers for counting wrappers
// while it lives.
class CountingScope {
 public:
  CountingScope() {
    // Calls made earlier, by set-up or by other tests, are dropped here.
    g_calls = 0;
    // GLEW defines glBindFramebuffer as a macro for the pointer __glewBindFramebuffer, so this
    // reads the pointer's present value. All the saves must come before the swaps, or a wrapper
    // would be stored as its own target and recurse.
    s_bindFramebuffer = glBindFramebuffer;
    s_genFramebuffers = glGenFramebuffers;
    s_framebufferTexture2D = glFramebufferTexture2D;
    s_checkStatus = glCheckFramebufferStatus;
    s_activeTexture = glActiveTexture;
    s_texImageMultisample = glTexImage2DMultisample;
    // A lambda converts to a plain function pointer only if it captures nothing, which is why the
    // wrappers reach the originals through static members.
    __glewBindFramebuffer = [](GLenum target, GLuint name) {
      ++g_calls;
      s_bindFramebuffer(target, name);
    };
    __glewGenFramebuffers = [](GLsizei count, GLuint* names) {
      ++g_calls;
      s_genFramebuffers(count, names);
    };
    __glewFramebufferTexture2D = [](GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
      ++g_calls;
      s_framebufferTexture2D(target, attachment, textarget, texture, level);
    };
    __glewCheckFramebufferStatus = [](GLenum target) -> GLenum {
      ++g_calls;
      // The driver's true status is passed back, so the code under test behaves the same while it
      // is being counted.
      return s_checkStatus(target);
    };
    __glewActiveTexture = [](GLenum unit) {
      ++g_calls;
      s_activeTexture(unit);
    };
    __glewTexImage2DMultisample = [](GLenum target, GLsizei samples, GLenum format, GLsizei width, GLsizei height,
                                     GLboolean fixed) {
      ++g_calls;
      s_texImageMultisample(target, samples, format, width, height, fixed);
    };
  }
  // Running in the destructor, the restore also happens when a failed ASSERT leaves the test
  // early; later tests then find GLEW's own pointers again.
  ~CountingScope() {
    __glewBindFramebuffer = s_bindFramebuffer;
    __glewGenFramebuffers = s_genFramebuffers;
    __glewFramebufferTexture2D = s_framebufferTexture2D;
    __glewCheckFramebufferStatus = s_checkStatus;
    __glewActiveTexture = s_activeTexture;
    __glewTexImage2DMultisample = s_texImageMultisample;
  }
  // A copy would put the pointers back when it died, ending the count while the first scope was
  // still alive.
  CountingScope(const CountingScope&) = delete;
  CountingScope& operator=(const CountingScope&) = delete;
  int Calls() const { return g_calls; }

 private:
  // Being static, these are shared by all scopes. Scopes may follow one another but must not nest:
  // an inner one would save the outer one's wrappers as the originals, and each wrapper would then
  // call itself.
  static inline PFNGLBINDFRAMEBUFFERPROC s_bindFramebuffer = nullptr;
  static inline PFNGLGENFRAMEBUFFERSPROC s_genFramebuffers = nullptr;
  static inline PFNGLFRAMEBUFFERTEXTURE2DPROC s_framebufferTexture2D = nullptr;
  static inline PFNGLCHECKFRAMEBUFFERSTATUSPROC s_checkStatus = nullptr;
  static inline PFNGLACTIVETEXTUREPROC s_activeTexture = nullptr;
  static inline PFNGLTEXIMAGE2DMULTISAMPLEPROC s_texImageMultisample = nullptr;
};

using TestSupport::LogCapture;

class FboTest : public TestSupport::GlTest {
 protected:
  // A failed ASSERT can leave a test between Bind and UnbindAll, so the binding is cleared here
  // before the base class does its part.
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    TestSupport::GlTest::TearDown();
  }

  // The target must be the one the texture was made for, GL_TEXTURE_2D_MULTISAMPLE for the
  // multisampled form. Whatever was bound to that target on the active unit is replaced and then
  // cleared. A query that OpenGL rejects leaves the value at 0.
  static GLint LevelParameter(GLenum target, GLuint texture, GLenum name) {
    glBindTexture(target, texture);
    GLint value = 0;
    glGetTexLevelParameteriv(target, 0, name, &value);
    glBindTexture(target, 0);
    return value;
  }
  // For two-dimensional textures only: multisampled textures have no filter or wrap state to ask
  // for.
  static GLint TextureParameter(GLuint texture, GLenum name) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
  }
  static GLint Binding() {
    GLint value = 0;
    // This name reports the draw binding; a read binding that differs goes unnoticed.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    return value;
  }
  static std::array<GLint, 4> Viewport() {
    std::array<GLint, 4> value{};
    glGetIntegerv(GL_VIEWPORT, value.data());
    return value;
  }
  static GLenum StatusOf(VF::FBO& fbo) {
    fbo.Bind();
    // The status describes whatever is bound to the target, so it has to be fetched before
    // UnbindAll.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    fbo.UnbindAll();
    return status;
  }
  static GLint AttachmentParameter(VF::FBO& fbo, GLenum attachment, GLenum name) {
    fbo.Bind();
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, name, &value);
    fbo.UnbindAll();
    return value;
  }
  // The framebuffer as the driver reports it: with stencil the window's 24
  // depth and 8 stencil bits, both points holding the FBO's own depth
  // texture; without, the driver's depth size and nothing at the stencil
  // point.
  static void ExpectDepthAndStencil(VF::FBO& fbo, bool stencil) {
    EXPECT_EQ(StatusOf(fbo), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // A fatal assertion returns from this helper only, not from the test that called it. It guards
    // the GetName call below.
    ASSERT_NE(fbo.m_depthTexture, nullptr);
    const auto depthName = static_cast<GLint>(fbo.m_depthTexture->GetName());
    EXPECT_EQ(AttachmentParameter(fbo, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), depthName);
    const GLint depthBits = AttachmentParameter(fbo, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE);
    if (stencil) {
      EXPECT_EQ(depthBits, 24);
      EXPECT_EQ(AttachmentParameter(fbo, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE), 8);
      // The same name at both points shows one combined texture, not a separate stencil
      // attachment.
      EXPECT_EQ(AttachmentParameter(fbo, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), depthName);
    } else {
      EXPECT_GT(depthBits, 0);
      // The type is asked for, not the size: with nothing attached, a size query is itself an
      // OpenGL error, and the callers go on to expect GL_NO_ERROR.
      EXPECT_EQ(AttachmentParameter(fbo, GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    }
  }
};

// One way of making the framebuffer: the label for failure messages, the choice of init, resize
// and recreate calls, and the texture target that level queries need.
struct FormCase {
  const char* name;
  bool multisample;
  GLenum target;
};
const FormCase k_forms[] = {{"single-sampled", false, GL_TEXTURE_2D},
                            {"multisampled", true, GL_TEXTURE_2D_MULTISAMPLE}};

// The option, then the form with depth at that size; the FBO is made with 4
// samples, what llvmpipe offers for every format.
int InitForm(VF::FBO& fbo, const FormCase& form, bool depthStencil, int width, int height) {
  // Set ahead of the init so that the textures it makes or respecifies can follow the option.
  // Calling InitForm again on the same object is how a test turns the option on or off.
  fbo.SetDepthStencil(depthStencil);
  // After the size, Init's flags are depth, linear, alpha and sRGB: here depth, nearest filtering,
  // an alpha channel and no sRGB.
  return form.multisample ? fbo.InitMultisample(width, height, true, false, true, false)
                          : fbo.Init(width, height, true, false, true, false);
}

TEST_F(FboTest, EachSingleSampledFormIsCompleteWithItsFormats) {
  struct Case {
    bool alpha;
    bool sRGB;
    GLint internalFormat;
  };
  // Four colour formats, each tried with and without depth and with both filters, make 16
  // framebuffers.
  const Case cases[] = {
      {false, false, GL_RGB8}, {false, true, GL_SRGB8}, {true, false, GL_RGBA8}, {true, true, GL_SRGB8_ALPHA8}};
  for (const Case& test : cases) {
    for (const bool depth : {false, true}) {
      for (const bool linear : {false, true}) {
        SCOPED_TRACE("alpha " + std::to_string(test.alpha) + " sRGB " + std::to_string(test.sRGB) + " depth " +
                     std::to_string(depth) + " linear " + std::to_string(linear));
        // A new object for each combination, so no texture or setting carries over from the one
        // before.
        VF::FBO fbo;
        // Width and height differ, so a swap of the two would show in the level queries.
        ASSERT_EQ(fbo.Init(24, 16, depth, linear, test.alpha, test.sRGB), 0);
        EXPECT_EQ(Binding(), 0);
        // OpenGL reports a generated name as a framebuffer only once it has been bound, so this
        // shows more than that a name was reserved.
        EXPECT_EQ(glIsFramebuffer(fbo.m_id), GL_TRUE);
        EXPECT_EQ(StatusOf(fbo), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        const GLuint colour = fbo.m_colorTexture->GetName();
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, colour, GL_TEXTURE_INTERNAL_FORMAT), test.internalFormat);
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, colour, GL_TEXTURE_WIDTH), 24);
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, colour, GL_TEXTURE_HEIGHT), 16);
        EXPECT_EQ(TextureParameter(colour, GL_TEXTURE_MIN_FILTER), linear ? GL_LINEAR : GL_NEAREST);
        EXPECT_EQ(TextureParameter(colour, GL_TEXTURE_MAG_FILTER), linear ? GL_LINEAR : GL_NEAREST);
        EXPECT_EQ(TextureParameter(colour, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(TextureParameter(colour, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        fbo.Bind();
        GLint encoding = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
        // GL_LINEAR stands for a colour encoding here, not for the filter tested above.
        EXPECT_EQ(encoding, test.sRGB ? GL_SRGB : GL_LINEAR);
        fbo.UnbindAll();
        ASSERT_EQ(fbo.m_depthTexture != nullptr, depth);
        if (depth) {
          const GLuint name = fbo.m_depthTexture->GetName();
          EXPECT_GT(LevelParameter(GL_TEXTURE_2D, name, GL_TEXTURE_DEPTH_SIZE), 0);
          // Depth is sampled with GL_NEAREST in the linear cases too; the flag governs the colour
          // texture alone.
          EXPECT_EQ(TextureParameter(name, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
          EXPECT_EQ(TextureParameter(name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        }
      }
    }
  }
}

TEST_F(FboTest, RendersIntoItsColourTexture) {
  VF::FBO fbo;
  ASSERT_EQ(fbo.Init(8, 8, true, false, true, false), 0);
  fbo.Bind();
  glViewport(0, 0, 8, 8);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Reads a single pixel while the FBO is still bound; after UnbindAll the read would come from
  // another framebuffer. The values 0 and 1 are exact in eight bits, so they can be compared for
  // equality.
  const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(3, 3, 1, 1);
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{0, 255, 0, 255}));
  fbo.UnbindAll();
  glViewport(0, 0, m_gl->Width(), m_gl->Height());
}

TEST_F(FboTest, SecondInitKeepsTheNameAndTheTextures) {
  VF::FBO fbo;
  ASSERT_EQ(fbo.Init(1, 1, true, false, true, true), 0);
  const std::uint32_t id = fbo.m_id;
  const VF::Texture* colour = fbo.m_colorTexture.get();
  const VF::Texture* depth = fbo.m_depthTexture.get();
  // Everything but the depth flag changes: size, filter, alpha and sRGB. The GL_RGB8 found below
  // shows that the kept texture was given new storage, not merely left as it was.
  ASSERT_EQ(fbo.Init(16, 8, true, true, false, false), 0);
  EXPECT_EQ(fbo.m_id, id);
  EXPECT_EQ(fbo.m_colorTexture.get(), colour);
  EXPECT_EQ(fbo.m_depthTexture.get(), depth);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, fbo.m_colorTexture->GetName(), GL_TEXTURE_INTERNAL_FORMAT), GL_RGB8);
}

TEST_F(FboTest, ResizeToTheCurrentSizeCallsNoOpenGL) {
  VF::FBO single;
  ASSERT_EQ(single.Init(32, 16, true, true, true, false), 0);
  VF::FBO multi(4);
  ASSERT_EQ(multi.InitMultisample(32, 16, true, true, true, false), 0);
  VF::FloatFBO floating;
  ASSERT_EQ(floating.Init(32, 16), 0);
  // FloatFBO may replace its objects when it is initialised again, so unchanged names are a second
  // sign that the resize did nothing.
  const std::uint32_t floatId = floating.m_id;
  const std::uint32_t floatTexture = floating.m_floatTexture;
  {
    // Opened after the inits and closed before the later checks, so only the three resizes are
    // counted.
    CountingScope counting;
    single.Resize(32, 16);
    multi.ResizeMultisample(32, 16);
    floating.Resize(32, 16);
    EXPECT_EQ(counting.Calls(), 0);
  }
  EXPECT_EQ(floating.m_id, floatId);
  EXPECT_EQ(floating.m_floatTexture, floatTexture);
  {
    // The counter does see the calls of a real resize.
    CountingScope counting;
    // One more column is enough to make it a real resize. Without this check, a counter that had
    // stopped working would let the zero above pass.
    single.Resize(33, 16);
    EXPECT_GT(counting.Calls(), 0);
  }
}

TEST_F(FboTest, RealResizeKeepsTheBindingAndTheViewport) {
  VF::FBO other;
  ASSERT_EQ(other.Init(4, 4, false, false, true, false), 0);
  VF::FBO single;
  ASSERT_EQ(single.Init(1, 1, true, false, true, false), 0);
  VF::FBO multi(4);
  // Made without depth on purpose: the depth texture looked for after the resize can only have
  // come from the resize.
  ASSERT_EQ(multi.InitMultisample(1, 1, false, false, true, false), 0);
  VF::FloatFBO floating;
  ASSERT_EQ(floating.Init(1, 1), 0);
  const std::uint32_t singleId = single.m_id;
  const GLuint singleColour = single.m_colorTexture->GetName();

  other.Bind();
  // Four values that match neither the window's viewport nor 0, 0, 40, 20, so a viewport left
  // behind by any of the resizes would be noticed.
  glViewport(3, 5, 7, 9);
  single.Resize(40, 20);
  multi.ResizeMultisample(40, 20);
  floating.Resize(40, 20);
  // Binding and viewport are read straight after the resizes, before UnbindAll and the helpers
  // change them.
  EXPECT_EQ(Binding(), static_cast<GLint>(other.m_id));
  EXPECT_EQ(Viewport(), (std::array<GLint, 4>{3, 5, 7, 9}));
  other.UnbindAll();
  glViewport(0, 0, m_gl->Width(), m_gl->Height());

  EXPECT_EQ(single.m_id, singleId);
  EXPECT_EQ(single.m_colorTexture->GetName(), singleColour);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, singleColour, GL_TEXTURE_WIDTH), 40);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, single.m_depthTexture->GetName(), GL_TEXTURE_HEIGHT), 20);
  EXPECT_EQ(StatusOf(single), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  // The multisampled resize always asks for depth.
  ASSERT_NE(multi.m_depthTexture, nullptr);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, multi.m_depthTexture->GetName(), GL_TEXTURE_WIDTH), 40);
  EXPECT_EQ(StatusOf(multi), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  // The float texture's name is read afresh instead of being compared with an earlier one, because
  // a real resize may give it a new texture.
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, floating.m_floatTexture, GL_TEXTURE_WIDTH), 40);
  int width = 0;
  int height = 0;
  floating.GetSize(width, height);
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 20);
}

TEST_F(FboTest, FailureReturnsMinusOneForFboAndOneForFloatFbo) {
  {
    LogCapture log;
    VF::FBO fbo;
    // A framebuffer with no area cannot be complete, which gives a failure on any driver.
    EXPECT_EQ(fbo.Init(0, 0, false, false, true, false), -1);
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("\nFile:")) << log.Text();
  }
  {
    LogCapture log;
    VF::FloatFBO fbo;
    // The two classes fail with values of opposite sign, so a caller that handles both should
    // compare with 0 and not test for a negative result.
    EXPECT_EQ(fbo.Init(0, 0), 1);
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("E: FAILED to init float point buffer")) << log.Text();
  }
}

TEST_F(FboTest, SixteenSamplesFailCleanlyWhereTheDriverHasFewer) {
  VF::FBO fbo;
  // The default constructor asks for 16 samples; other tests pass 4 to get a count the driver
  // accepts.
  EXPECT_EQ(fbo.GetSampleCount(), 16);
  GLint colourSamples = 0;
  GLint depthSamples = 0;
  // Colour and depth textures have separate limits. Depth is requested as well, so 16 samples need
  // both limits to reach 16; with 16 for colour and 4 for depth the refusal is expected.
  glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &colourSamples);
  glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &depthSamples);
  LogCapture log;
  const int result = fbo.InitMultisample(64, 64, true, true, true, false);
  if (colourSamples >= 16 && depthSamples >= 16) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_EQ(log.Count("\nFile:"), 1u) << log.Text();
    std::printf("driver's answer to 16 samples: %s", log.Text().c_str());
  }
  // glGetError also clears what it reports. An error left queued by a refused init would otherwise
  // surface in some later, unrelated check.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Four samples are what llvmpipe has: a diagonal edge drawn into the
// multisampled form and resolved by a blit must show partial coverage.
TEST_F(FboTest, MultisampledFormRendersAndResolves) {
  VF::FBO multi(4);
  ASSERT_EQ(multi.InitMultisample(16, 16, true, false, true, false), 0);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, multi.m_colorTexture->GetName(), GL_TEXTURE_SAMPLES), 4);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, multi.m_depthTexture->GetName(), GL_TEXTURE_SAMPLES), 4);
  VF::FBO resolved;
  ASSERT_EQ(resolved.Init(16, 16, false, false, true, false), 0);

  multi.Bind();
  glViewport(0, 0, 16, 16);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // No program means the fixed pipeline, so glColor4f and the glBegin block draw directly, with
  // the vertices taken as clip coordinates while the matrices are identity.
  glUseProgram(0);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBegin(GL_TRIANGLES);
  glVertex2f(-1.0f, -1.0f);
  glVertex2f(1.0f, -1.0f);
  // In pixels the corners are (0, 0), (16, 0) and (0, 15.2), so the long edge slants across the
  // pixel grid and cuts through pixels instead of following their borders.
  glVertex2f(-1.0f, 0.9f);
  glEnd();
  multi.BindRead();
  resolved.BindDraw();
  // Pixels cannot be read straight from a multisampled framebuffer; the blit averages the samples
  // into the plain one. Such a blit may not scale, hence the equal rectangles.
  glBlitFramebuffer(0, 0, 16, 16, 0, 0, 16, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // The read binding is still the multisampled FBO after the blit, so the resolved one must be
  // bound before reading.
  resolved.Bind();
  const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, 16, 16);
  resolved.UnbindAll();
  glViewport(0, 0, m_gl->Width(), m_gl->Height());

  EXPECT_EQ(pixels[0], 255);                 // inside, bottom left
  // Index (15 * 16 + 15) * 4 is 1020, the red byte of the last of 256 pixels.
  EXPECT_EQ(pixels[(15 * 16 + 15) * 4], 0);  // outside, top right
  int partial = 0;
  // Steps through the red bytes only. A pixel with one of its four samples covered resolves to
  // about a quarter of 255; fully covered and empty pixels give 255 and 0 and are not counted.
  for (std::size_t i = 0; i < pixels.size(); i += 4) partial += pixels[i] > 0 && pixels[i] < 255;
  EXPECT_GT(partial, 0) << "no pixel on the edge was partly covered";
}

TEST_F(FboTest, RecreateSwitchesFormsWithNewTextures) {
  VF::FBO fbo(4);
  ASSERT_EQ(fbo.Init(8, 8, true, true, true, false), 0);
  const VF::Texture* oldColour = fbo.m_colorTexture.get();
  glViewport(1, 2, 3, 4);
  // Takes only the form: size, flags and sample count come from what the object already holds,
  // which is why 4 samples are expected below.
  fbo.Recreate(true);
  EXPECT_EQ(Viewport(), (std::array<GLint, 4>{1, 2, 3, 4}));
  EXPECT_EQ(Binding(), 0);
  glViewport(0, 0, m_gl->Width(), m_gl->Height());
  EXPECT_NE(fbo.m_colorTexture.get(), oldColour);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, fbo.m_colorTexture->GetName(), GL_TEXTURE_SAMPLES), 4);
  EXPECT_EQ(StatusOf(fbo), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  // Takes effect with the Recreate that follows. The alpha asked for in Init is still remembered,
  // so the format becomes GL_SRGB8_ALPHA8 and not GL_SRGB8.
  fbo.SetSRGB(true);
  fbo.Recreate(false);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, fbo.m_colorTexture->GetName(), GL_TEXTURE_INTERNAL_FORMAT),
            GL_SRGB8_ALPHA8);
  EXPECT_EQ(StatusOf(fbo), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
}

TEST_F(FboTest, DepthStencilOptionGivesTwentyFourDepthAndEightStencilBitsInEachForm) {
  for (const FormCase& form : k_forms) {
    SCOPED_TRACE(form.name);
    VF::FBO fbo(4);
    ASSERT_EQ(InitForm(fbo, form, true, 24, 16), 0);
    ExpectDepthAndStencil(fbo, true);
    // The bit counts alone do not settle the format; this pins the exact one.
    EXPECT_EQ(LevelParameter(form.target, fbo.m_depthTexture->GetName(), GL_TEXTURE_INTERNAL_FORMAT),
              GL_DEPTH24_STENCIL8);
    if (form.multisample) {
      EXPECT_EQ(LevelParameter(form.target, fbo.m_depthTexture->GetName(), GL_TEXTURE_SAMPLES), 4);
    }

    // Without the option the form has no stencil at all.
    VF::FBO plain(4);
    ASSERT_EQ(InitForm(plain, form, false, 24, 16), 0);
    ExpectDepthAndStencil(plain, false);

    // Turned off on the same object, the kept texture leaves the stencil
    // point; turned on again, it comes back.
    ASSERT_EQ(InitForm(fbo, form, false, 24, 16), 0);
    ExpectDepthAndStencil(fbo, false);
    ASSERT_EQ(InitForm(fbo, form, true, 24, 16), 0);
    ExpectDepthAndStencil(fbo, true);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(FboTest, DepthStencilOptionSurvivesResizeAndRecreate) {
  for (const FormCase& form : k_forms) {
    SCOPED_TRACE(form.name);
    VF::FBO fbo(4);
    ASSERT_EQ(InitForm(fbo, form, true, 8, 8), 0);
    // Each form has its own resize call, and the one used must match how the FBO was made.
    if (form.multisample) {
      fbo.ResizeMultisample(40, 20);
    } else {
      fbo.Resize(40, 20);
    }
    ExpectDepthAndStencil(fbo, true);
    EXPECT_EQ(LevelParameter(form.target, fbo.m_depthTexture->GetName(), GL_TEXTURE_WIDTH), 40);
    EXPECT_EQ(LevelParameter(form.target, fbo.m_depthTexture->GetName(), GL_TEXTURE_HEIGHT), 20);

    // Into the other form and back: new textures, the same option.
    fbo.Recreate(!form.multisample);
    ExpectDepthAndStencil(fbo, true);
    fbo.Recreate(form.multisample);
    ExpectDepthAndStencil(fbo, true);
    EXPECT_EQ(LevelParameter(form.target, fbo.m_depthTexture->GetName(), GL_TEXTURE_INTERNAL_FORMAT),
              GL_DEPTH24_STENCIL8);
    // Two recreations later the width is still 40, so the size set by the resize was kept, not the
    // 8 of the init.
    EXPECT_EQ(LevelParameter(form.target, fbo.m_depthTexture->GetName(), GL_TEXTURE_WIDTH), 40);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// A stencil marked in part of the framebuffer keeps a later NOTEQUAL draw
// off those pixels (the eye framebuffer's REPLACE groups are tested with
// the desktop devices). Without the option the later draw covers
// everything, which is the fault the option removes.
TEST_F(FboTest, StencilMarkedInTheFramebufferMasksALaterDraw) {
  const int size = 16;
  for (const FormCase& form : k_forms) {
    for (const bool depthStencil : {true, false}) {
      SCOPED_TRACE(std::string(form.name) + (depthStencil ? " with stencil" : " without stencil"));
      VF::FBO fbo(4);
      ASSERT_EQ(InitForm(fbo, form, depthStencil, size, size), 0);
      VF::FBO resolved;
      ASSERT_EQ(resolved.Init(size, size, false, false, true, false), 0);

      fbo.Bind();
      glViewport(0, 0, size, size);
      glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
      glClearStencil(0);
      // The stencil mask limits clears as well as draws, so all eight bits must be writable for
      // both clears below to store their full value.
      glStencilMask(0xFF);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      glEnable(GL_SCISSOR_TEST);
      // The scissor confines the next clear to x and y from 4 to 11, which marks 64 of the 256
      // pixels with 1 and leaves the others at 0.
      glScissor(4, 4, 8, 8);
      glClearStencil(1);
      glClear(GL_STENCIL_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
      glClearStencil(0);
      glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
      glUseProgram(0);
      glEnable(GL_STENCIL_TEST);
      // A fragment passes where the stored value is not 1: the marked square stays red and the
      // rest turns green. With no stencil buffer the test lets everything through.
      glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
      glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
      glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
      glDisable(GL_STENCIL_TEST);
      // Stencil function and colour go back to OpenGL's defaults, since this state belongs to the
      // context and would reach the next round of the loop.
      glStencilFunc(GL_ALWAYS, 0, 0xFF);
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);

      // The single-sampled form takes the same blit, so both forms are read back along one path.
      fbo.BindRead();
      resolved.BindDraw();
      glBlitFramebuffer(0, 0, size, size, 0, 0, size, size, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      resolved.Bind();
      const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, size, size);
      resolved.UnbindAll();
      glViewport(0, 0, m_gl->Width(), m_gl->Height());

      int wrong = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          // With the option, (4, 4) and (11, 11) must be red and (12, 12) green; without it, every
          // pixel must be green.
          const bool masked = depthStencil && x >= 4 && x < 12 && y >= 4 && y < 12;
          const std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * size + x) * 4)];
          // Exact values are fair even after a resolve, because the square's borders fall on whole
          // pixels and no pixel mixes the two colours.
          const bool red = pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0;
          const bool green = pixel[0] == 0 && pixel[1] == 255 && pixel[2] == 0;
          // Mismatches are added up so that a bad mask yields one failure with its extent, not up
          // to 256 messages.
          if (masked ? !red : !green) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
  }
}

TEST_F(FboTest, SetColorTextureAttachesTheGivenTexture) {
  VF::FBO fbo;
  ASSERT_EQ(fbo.Init(4, 4, false, false, true, false), 0);
  VF::TexturePtr texture = VF::Texture::Create();
  texture->Bind(0);
  // The texture needs storage before it is attached, or the framebuffer could not be complete. The
  // null pointer reserves 4 by 4 texels without filling them.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  texture->Unbind();
  fbo.SetColorTexture(texture);
  EXPECT_EQ(Binding(), 0);
  fbo.Bind();
  GLint attached = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                        &attached);
  fbo.UnbindAll();
  // This is the driver's view of the attachment; the next check is that the FBO also holds the
  // very same texture object.
  EXPECT_EQ(static_cast<GLuint>(attached), texture->GetName());
  EXPECT_EQ(fbo.m_colorTexture, texture);
}

TEST_F(FboTest, FloatFboKeepsValuesOutsideTheUnitRange) {
  VF::FloatFBO fbo;
  ASSERT_EQ(fbo.Init(4, 4), 0);
  // The float form keeps its texture in m_floatTexture as a plain OpenGL name. Code that handles
  // it as an FBO must not expect a colour texture object.
  EXPECT_EQ(fbo.m_colorTexture, nullptr);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, fbo.m_floatTexture, GL_TEXTURE_INTERNAL_FORMAT), GL_R32F);
  fbo.Bind();
  glViewport(0, 0, 4, 4);
  // 3.5 would be clamped to 1 in a normalised format, and it is exact in binary, so the read-back
  // can be compared for equality.
  glClearColor(3.5f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  float value = 0.0f;
  glReadPixels(1, 1, 1, 1, GL_RED, GL_FLOAT, &value);
  fbo.UnbindAll();
  glViewport(0, 0, m_gl->Width(), m_gl->Height());
  // The clear colour is context state and would otherwise carry the 3.5 into later clears.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(value, 3.5f);

  fbo.BindColorTexture(2);
  GLint bound = 0;
  // This query answers for the active texture unit, so it also relies on BindColorTexture leaving
  // unit 2 active.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), fbo.m_floatTexture);
  // Unit 2 is emptied while it is still active; only then is unit 0 made active again, which is
  // where later binds are expected to land.
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);

  // A second Init replaces both objects: the old texture is gone.
  const GLuint oldTexture = fbo.m_floatTexture;
  ASSERT_EQ(fbo.Init(2, 2), 0);
  // The driver may hand the freed name out again for the new texture. glIsTexture would then
  // rightly say true, so the check applies only when the names differ.
  if (fbo.m_floatTexture != oldTexture) {
    EXPECT_EQ(glIsTexture(oldTexture), GL_FALSE);
  }
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, fbo.m_floatTexture, GL_TEXTURE_WIDTH), 2);
}

TEST_F(FboTest, DestructorsDeleteTheirObjects) {
  GLuint id = 0;
  GLuint floatId = 0;
  GLuint floatTexture = 0;
  {
    VF::FBO fbo;
    ASSERT_EQ(fbo.Init(2, 2, true, false, false, false), 0);
    // The names are copied out because the objects holding them are gone by the time OpenGL is
    // asked.
    id = fbo.m_id;
    VF::FloatFBO floating;
    ASSERT_EQ(floating.Init(2, 2), 0);
    floatId = floating.m_id;
    floatTexture = floating.m_floatTexture;
  }
  // The context is still current here, so these answers reflect deletion by the destructors and
  // not the end of the context.
  EXPECT_EQ(glIsFramebuffer(id), GL_FALSE);
  EXPECT_EQ(glIsFramebuffer(floatId), GL_FALSE);
  EXPECT_EQ(glIsTexture(floatTexture), GL_FALSE);
}

}  // namespace
