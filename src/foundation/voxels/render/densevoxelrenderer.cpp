/*
 * Draws volume bricks into an offscreen target, by a full-screen grid or by instanced boxes, then
 * blends that target over the caller's framebuffer. After Init, a volume frame runs
 * BeginRenderTarget, its DrawVolumePass or DrawBrickInstances calls, then BlitToScreen; a slice
 * frame is bracketed by BeginSliceTarget and EndSliceTarget. The opening call records the caller's
 * GL state in m_saved and the closing call puts it back, so frames must not nest. Passes find
 * their inputs on fixed texture units: the brick on 0, noise on 2, distance on 4 and the mask on
 * 6.
 */
#include "foundation/voxels/render/densevoxelrenderer.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

// The log names this file by a fixed tag, wherever the tree keeps it.
static constexpr const char kSourceTag[] = "foundation/voxels/densevoxelrenderer.cpp";

namespace {

// Init indexes the table below by program number up to k_computeCount, so its order and length
// must follow the enumeration.
struct ComputeSource {
  const char* name;
  const char* path;
};

// In the order of DenseVoxelRenderer::ComputeProgram.
constexpr ComputeSource k_computeSources[] = {
    {"Mask", "shaders/Mask.cs"},         {"Count", "shaders/Count.cs"},
    {"Histogram", "shaders/Histogram.cs"}, {"Colocal", "shaders/Colocal.cs"},
    {"IntenVsDis", "shaders/IntenVsDis.cs"}, {"Dilate", "shaders/Dilate.cs"},
};

// The setters below skip a location of -1, so one list of uniforms can serve programs that declare
// only some of them. They write to the program in use, so Use() has to come first.
GLint Location(const VF::Shader& shader, const char* name) { return shader.GetUniform(name).location; }

void SetInt(const VF::Shader& shader, const char* name, int value) {
  const GLint location = Location(shader, name);
  if (location != -1) glUniform1i(location, value);
}

void SetUInt(const VF::Shader& shader, const char* name, unsigned value) {
  const GLint location = Location(shader, name);
  if (location != -1) glUniform1ui(location, value);
}

void SetFloat(const VF::Shader& shader, const char* name, float value) {
  const GLint location = Location(shader, name);
  if (location != -1) glUniform1f(location, value);
}

void SetVec2(const VF::Shader& shader, const char* name, const glm::vec2& value) {
  const GLint location = Location(shader, name);
  if (location != -1) glUniform2fv(location, 1, glm::value_ptr(value));
}

void SetVec3(const VF::Shader& shader, const char* name, const glm::vec3& value) {
  const GLint location = Location(shader, name);
  if (location != -1) glUniform3fv(location, 1, glm::value_ptr(value));
}

void SetMat4(const VF::Shader& shader, const char* name, const glm::mat4& value) {
  const GLint location = Location(shader, name);
  if (location != -1) glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
}

bool Enabled(GLenum capability) { return glIsEnabled(capability) == GL_TRUE; }

void SetEnabled(GLenum capability, bool enabled) {
  if (enabled) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
}

}  // namespace

// For a point this plane evaluates to 1000000 - z, which changes sign only at z = 1000000.
DenseVoxelRenderer::DenseVoxelRenderer() { m_clipPlanes[0] = glm::vec4(0.0f, 0.0f, -1.0f, 1000000.0f); }

DenseVoxelRenderer::~DenseVoxelRenderer() {
  // The context may be gone at exit; then the driver has taken the objects
  // with it.
  if (m_initialised && glDeleteBuffers != nullptr && glIsBuffer != nullptr) {
    for (std::uint32_t buffer : m_buffers) {
      if (buffer != 0 && glIsBuffer(buffer) == GL_TRUE) glDeleteBuffers(1, &buffer);
    }
  }
  // A zero name means the object was never created, such as the vertex array that
  // DrawBrickInstances makes on first use.
  if (glDeleteFramebuffers != nullptr && m_blendFramebuffer != 0) glDeleteFramebuffers(1, &m_blendFramebuffer);
  if (glDeleteVertexArrays != nullptr && m_instanceArray != 0) glDeleteVertexArrays(1, &m_instanceArray);
  if (glDeleteRenderbuffers != nullptr) {
    for (std::uint32_t buffer : {m_blendColour, m_blendDepth})
      if (buffer != 0) glDeleteRenderbuffers(1, &buffer);
  }
}

void DenseVoxelRenderer::Init(short columns, short rows) {
  ShaderManager& shaders = ShaderManager::GetInstance();
  m_blitShader = shaders.GetShader("DVR/voxelBlit.fs", "DVR/voxelBlit.vs", "");
  m_depthBlitShader = shaders.GetShader("DVR/depthBlit.fs", "DVR/depthBlit.vs", "");
  m_depthBlitMSShader = shaders.GetShader("DVR/depthBlitMS.fs", "DVR/depthBlit.vs", "");

  for (int i = 0; i < k_computeCount; ++i) {
    auto shader = std::make_unique<VF::Shader>();
    shader->LoadComputeSource("", k_computeSources[i].name,
                              VF::FileSystem::OpenFile(std::string(k_computeSources[i].path)));
    m_computeShaders[static_cast<std::size_t>(i)] = std::move(shader);
  }
  m_maskOctreeShader = shaders.GetComputeShader("MaskOctree.cs");

  m_maskBrick.CreatePlaceholder();
  m_maskBrick.Upload(Raster::ConstructEmpty(Raster::R16, glm::ivec3(BrickTexture::k_placeholderBrickSize)));

  m_targetBlendMode = 0;
  m_blitBlendMode = 4;
  m_columns = columns;
  m_rows = rows;
  m_distanceFade = ConfigManager::GetBoolVariable("distanceFade");

  m_noise = TextureManager::GetInstance().GetTexture("noise.pvr", false);

  m_renderTarget.Init(k_initialTargetSize, k_initialTargetSize, false, true, true, false);

  std::vector<GridVertex> distorted;
  std::vector<GridVertex> plain;
  std::vector<std::uint16_t> indices;
  // A refused size leaves all three vectors empty, so m_indexCount ends at 0 and DrawGrid draws
  // nothing.
  if (IsGridSizeAccepted(columns, rows)) {
    distorted = BuildDistortionGrid(columns, rows, 4.0f);
    plain = BuildDistortionGrid(columns, rows, 1.0f);
    indices = BuildGridIndices(columns, rows);
  } else {
    Print(2, "The volume grid of %d x %d vertices is refused: it needs 2 to %d vertices per side and at most %d "
          "in all.\n", columns, rows, k_maxGridVertices / 2, k_maxGridVertices);
    PrintFunc("File:%s\nline:%d\n", kSourceTag, __LINE__);
  }

  // Buffers 0 and 1 hold the vertices and indices of the distorted grid, 2 and 3 those of the
  // plain one. The names are generated once; another Init refills them.
  if (m_buffers[0] == 0) glGenBuffers(static_cast<GLsizei>(m_buffers.size()), m_buffers.data());
  GLint savedArray = 0;
  GLint savedElements = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &savedArray);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &savedElements);
  glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(distorted.size() * sizeof(GridVertex)), distorted.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint16_t)),
               indices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, m_buffers[2]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(plain.size() * sizeof(GridVertex)), plain.data(),
               GL_STATIC_DRAW);
  // The plain grid is flat: its corners' two triangles cover the same
  // pixels with the same screen points, and a software renderer shades a
  // few large triangles far faster than thousands of small ones (each cell
  // edge splits its blocks of pixels).
  std::vector<std::uint16_t> corners;
  if (!plain.empty()) {
    const auto last = static_cast<std::uint16_t>(plain.size() - 1);
    const auto right = static_cast<std::uint16_t>(columns - 1);
    const auto top = static_cast<std::uint16_t>(plain.size() - static_cast<std::size_t>(columns));
    // Vertices are numbered row by row from the bottom left. With 3 x 2 of them, right is 2, last
    // is 5 and top is 6 - 3 = 3, giving the triangles 0, 2, 5 and 0, 5, 3.
    corners = {0, right, last, 0, last, top};
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[3]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(std::uint16_t)),
               corners.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(savedArray));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(savedElements));
  // Also the sign that a grid exists: DrawGrid tests it in plain mode too, where it draws 6
  // indices.
  m_indexCount = static_cast<std::int32_t>(indices.size());

  m_distanceTarget.Init(k_initialTargetSize, k_initialTargetSize);
  // The targets' Init leaves them bound.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  m_initialised = true;
}

// Draws the whole distorted grid when foveated, otherwise the plain grid's two corner triangles.
// The first vec2 of a vertex is its place on the target, the second its undistorted coordinate.
// The shader must already be in use.
void DenseVoxelRenderer::DrawGrid(VF::Shader& shader) {
  if (m_indexCount == 0) return;
  GLint savedArray = 0;
  GLint savedElements = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &savedArray);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &savedElements);
  glBindBuffer(GL_ARRAY_BUFFER, m_foveated ? m_buffers[0] : m_buffers[2]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_foveated ? m_buffers[1] : m_buffers[3]);
  const GLint position = shader.m_aPos.location;
  const GLint coordinate = shader.m_aUv.location;
  constexpr GLsizei k_stride = sizeof(GridVertex);
  if (position != -1) {
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, k_stride, nullptr);
    // A divisor of 0 advances the attribute per vertex, whatever instanced divisor earlier code
    // left on this index.
    glVertexAttribDivisor(static_cast<GLuint>(position), 0);
  }
  if (coordinate != -1) {
    glEnableVertexAttribArray(static_cast<GLuint>(coordinate));
    glVertexAttribPointer(static_cast<GLuint>(coordinate), 2, GL_FLOAT, GL_FALSE, k_stride,
                          reinterpret_cast<const void*>(sizeof(glm::vec2)));
    glVertexAttribDivisor(static_cast<GLuint>(coordinate), 0);
  }
  glDrawElements(GL_TRIANGLES, m_foveated ? m_indexCount : 6, GL_UNSIGNED_SHORT, nullptr);
  if (position != -1) glDisableVertexAttribArray(static_cast<GLuint>(position));
  if (coordinate != -1) glDisableVertexAttribArray(static_cast<GLuint>(coordinate));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(savedArray));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(savedElements));
}

// There is a single record, so a second call before RestoreState would lose the caller's state.
// TargetSize and BlitToScreen also read the viewport saved here.
void DenseVoxelRenderer::SaveState() {
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_saved.framebuffer);
  glGetIntegerv(GL_VIEWPORT, m_saved.viewport.data());
  GLboolean depthWrite = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
  m_saved.depthWrite = depthWrite == GL_TRUE;
  glGetIntegerv(GL_DEPTH_FUNC, &m_saved.depthFunction);
  m_saved.depthTest = Enabled(GL_DEPTH_TEST);
  m_saved.cullFace = Enabled(GL_CULL_FACE);
  m_saved.framebufferSRGB = Enabled(GL_FRAMEBUFFER_SRGB);
  m_saved.blend.enabled = Enabled(GL_BLEND);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &m_saved.blend.equationRgb);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &m_saved.blend.equationAlpha);
  glGetIntegerv(GL_BLEND_SRC_RGB, &m_saved.blend.sourceRgb);
  glGetIntegerv(GL_BLEND_DST_RGB, &m_saved.blend.destinationRgb);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &m_saved.blend.sourceAlpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &m_saved.blend.destinationAlpha);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &m_saved.activeTexture);
  glGetIntegerv(GL_CURRENT_PROGRAM, &m_rememberedProgram);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, m_saved.clearColour.data());
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &m_saved.clearDepth);
  glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &m_saved.clearStencil);
}

void DenseVoxelRenderer::RestoreState() {
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_saved.framebuffer));
  glViewport(m_saved.viewport[0], m_saved.viewport[1], m_saved.viewport[2], m_saved.viewport[3]);
  glDepthMask(m_saved.depthWrite ? GL_TRUE : GL_FALSE);
  glDepthFunc(static_cast<GLenum>(m_saved.depthFunction));
  SetEnabled(GL_DEPTH_TEST, m_saved.depthTest);
  SetEnabled(GL_CULL_FACE, m_saved.cullFace);
  SetEnabled(GL_FRAMEBUFFER_SRGB, m_saved.framebufferSRGB);
  SetEnabled(GL_BLEND, m_saved.blend.enabled);
  glBlendEquationSeparate(static_cast<GLenum>(m_saved.blend.equationRgb),
                          static_cast<GLenum>(m_saved.blend.equationAlpha));
  glBlendFuncSeparate(static_cast<GLenum>(m_saved.blend.sourceRgb), static_cast<GLenum>(m_saved.blend.destinationRgb),
                      static_cast<GLenum>(m_saved.blend.sourceAlpha),
                      static_cast<GLenum>(m_saved.blend.destinationAlpha));
  glActiveTexture(static_cast<GLenum>(m_saved.activeTexture));
  glClearColor(m_saved.clearColour[0], m_saved.clearColour[1], m_saved.clearColour[2], m_saved.clearColour[3]);
  glClearDepth(static_cast<double>(m_saved.clearDepth));
  glClearStencil(m_saved.clearStencil);
  glUseProgram(static_cast<GLuint>(m_rememberedProgram));
  // The program switched behind the shaders' record.
  VF::Shader::ResetCurrentProgram();
  m_saved.framebufferSRGB = false;
}

// Foveated rendering takes a square of the configured edge and ignores the request. Otherwise the
// request counts unless it is exactly (0, 0), which stands for the saved viewport's size, so
// SaveState has to run first.
glm::ivec2 DenseVoxelRenderer::TargetSize(glm::ivec2 requestedSize) const {
  if (m_foveated) {
    const int edge = ConfigManager::GetIntVariable("voxel_render_target_size");
    return glm::ivec2(edge, edge);
  }
  if (requestedSize != glm::ivec2(0, 0)) return requestedSize;
  return glm::ivec2(m_saved.viewport[2], m_saved.viewport[3]);
}

// Draws the scene depth into the distance target, then clears the render target and leaves it
// bound for the passes. The depth blit samples unit 4 and nothing here binds the scene depth, so
// the caller must have left it there.
void DenseVoxelRenderer::BeginRenderTarget(const VF::Camera& camera, bool multisampledDepth,
                                           glm::ivec2 requestedSize) {
  SaveState();
  // Lets DrawVolumePass limit its drawing to the brick's footprint until BlitToScreen clears the
  // flag.
  m_volumeTarget = true;
  const glm::ivec2 size = TargetSize(requestedSize);
  m_distanceTarget.Resize(size.x, size.y);
  m_renderTarget.Resize(size.x, size.y);
  glDisable(GL_FRAMEBUFFER_SRGB);

  VF::Shader& depthBlit = multisampledDepth ? *m_depthBlitMSShader : *m_depthBlitShader;
  depthBlit.Use();
  SetInt(depthBlit, "u_texture", 4);
  // This is the size of the caller's viewport, which can differ from the target's when foveated or
  // when a size was requested.
  SetVec2(depthBlit, "u_size",
          glm::vec2(static_cast<float>(m_saved.viewport[2]), static_cast<float>(m_saved.viewport[3])));
  SetMat4(depthBlit, "u_IWV", glm::inverse(camera.GetView() * m_world));
  SetMat4(depthBlit, "u_IP", glm::inverse(camera.GetProjection()));
  m_distanceTarget.Bind();
  glViewport(0, 0, size.x, size.y);
  glDisable(GL_BLEND);
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The blit writes every pixel: the scene's depth must not clip it.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  DrawGrid(depthBlit);
  glUseProgram(static_cast<GLuint>(m_rememberedProgram));
  VF::Shader::ResetCurrentProgram();

  m_renderTarget.Bind();
  glViewport(0, 0, size.x, size.y);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(0.0);
  glClearStencil(0);
  // glClear honours the depth mask, so depth writing is on for the clear and off again for the
  // passes.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);

  // Units 4 and 7 match the places of u_depth and u_maskColors in SetPassUniforms' sampler list.
  m_distanceTarget.BindColorTexture(4);
  ApplyBlendMode(m_targetBlendMode);
  if (m_maskOctreeEditing && m_maskColors) m_maskColors->Bind(7);
}

// All elements are checked before the matrix is stored, so a NaN or infinity leaves the earlier
// one whole.
bool DenseVoxelRenderer::SetColorMatrix(const glm::mat4& matrix) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(matrix[c][r])) {
        Print(1, "A colour matrix with a non-finite element (column %d, row %d) is refused; the previous one stays", c,
              r);
        return false;
      }
  m_colorMatrix = matrix;
  return true;
}

// A pixel whose ray misses the brick keeps what the target holds, so a
// brick pass need only shade the pixels its box covers on screen: with 64
// bricks in view that is most of the frame's work saved. The rectangle is
// that of the box's corners, widened by a pixel for rounding; a box reaching
// behind the eye has no bounded footprint.
bool DenseVoxelRenderer::BrickFootprint(const glm::mat4& clipFromBrick, glm::vec3 half, glm::ivec4& rect) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  glm::vec2 low(std::numeric_limits<float>::max());
  glm::vec2 high(std::numeric_limits<float>::lowest());
  // The bits of `corner` pick the sign on each axis: 5 is binary 101 and gives +x, -y, +z.
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec4 p((corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y,
                      (corner & 4) ? half.z : -half.z, 1.0f);
    const glm::vec4 clip = clipFromBrick * p;
    // The negated comparison refuses a NaN too; the division below needs a positive w.
    if (!(clip.w > 1e-6f)) return false;
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    low = glm::min(low, ndc);
    high = glm::max(high, ndc);
  }
  const glm::vec2 size(static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
  // Maps -1..1 to pixels and keeps the result inside the viewport. At a width of 800, x from -0.5
  // to 0.5 covers 200 to 600, widened to 199 and 601, so 402 pixels. A box wholly off one side has
  // both ends clamped to the same edge, and the rectangle is empty.
  const glm::vec2 from = glm::clamp(glm::floor((low * 0.5f + 0.5f) * size) - 1.0f, glm::vec2(0.0f), size);
  const glm::vec2 to = glm::clamp(glm::ceil((high * 0.5f + 0.5f) * size) + 1.0f, glm::vec2(0.0f), size);
  rect = glm::ivec4(viewport[0] + static_cast<int>(from.x), viewport[1] + static_cast<int>(from.y),
                    static_cast<int>(to.x - from.x), static_cast<int>(to.y - from.y));
  return true;
}

// Sets the uniforms that both kinds of pass share. The shader must be in use, and the brick's
// transforms, sizes and clip planes must be set before this call, since they are read here.
void DenseVoxelRenderer::SetPassUniforms(const VF::Camera& camera, VF::Shader& shader, glm::vec3 headPosition) {
  m_distanceFade = ConfigManager::GetBoolVariable("distanceFade");
  SetMat4(shader, "u_cameraTransform", m_inverseWorld * camera.GetInverseView());
  SetMat4(shader, "u_View", camera.GetView());
  static const char* const k_samplers[] = {"u_voxels", "u_voxelsG", "u_noise",    "u_texture",
                                           "u_depth",  "u_colormap", "u_mask", "u_maskColors"};
  // A sampler's place in the list is its texture unit, so reordering the names would break the
  // binds made elsewhere, such as u_noise on 2 and u_mask on 6.
  for (int unit = 0; unit < 8; ++unit) SetInt(shader, k_samplers[unit], unit);
  // Only the atlas programs read the row; the others keep the filtered lookup.
  m_paletteRow.Bind(k_paletteRowUnit);
  SetInt(shader, "u_paletteRow", k_paletteRowUnit);
  SetVec3(shader, "u_map", m_mapScale * 0.5f);
  SetVec3(shader, "u_dataLow", m_dataLow);
  SetVec3(shader, "u_dataHigh", m_dataHigh);
  SetMat4(shader, "u_colorMatrix", m_colorMatrix);
  SetMat4(shader, "u_roiITransform", m_roiInverseTransform);
  SetMat4(shader, "u_maskSampleTransform", m_maskSampleTransform);
  SetFloat(shader, "u_maskBlank", ConfigManager::GetBoolVariable("showThresholdedMasks") ? 1e-11f : 0.0f);
  SetUInt(shader, "u_showMaskedVoxels", m_showMaskedVoxels ? 1u : 0u);
  SetUInt(shader, "u_showInvisiblyMaskedVoxels", m_showInvisiblyMaskedVoxels ? 1u : 0u);
  SetUInt(shader, "u_showUnmaskedVoxels", m_showUnmaskedVoxels ? 1u : 0u);
  SetUInt(shader, "u_showMaskLayer", m_showMaskColors ? 1u : 0u);
  SetInt(shader, "u_distanceFade", m_distanceFade ? 1 : 0);
  SetInt(shader, "u_planeSize", m_planeCount);
  // The array is located by its first element. All slots are uploaded, and u_planeSize carries the
  // count.
  const GLint planes = Location(shader, "u_planeList[0]");
  if (planes != -1) glUniform4fv(planes, k_clipPlaneSlots, glm::value_ptr(m_clipPlanes[0]));
  SetVec2(shader, "u_zRange", m_zRange);
  SetMat4(shader, "u_IWVP", glm::inverse(camera.GetProjection() * camera.GetView() * m_world));
  SetMat4(shader, "u_W", m_world);
  SetMat4(shader, "u_IW", m_inverseWorld);
  // The mean length of the world matrix's three axes: lengths of 1, 2 and 3 give 2.
  const float scale =
      (glm::length(glm::vec3(m_world[0])) + glm::length(glm::vec3(m_world[1])) + glm::length(glm::vec3(m_world[2]))) /
      3.0f;
  SetFloat(shader, "u_scale", scale);
  // Taken into the brick's frame as a point, with w = 1 so that the translation applies.
  SetVec3(shader, "u_headPosition", glm::vec3(m_inverseWorld * glm::vec4(headPosition, 1.0f)));
  SetFloat(shader, "u_headClippingRadius", ConfigManager::GetFloatVariable("headClippingRadius"));
  const float noiseX = static_cast<float>(std::rand() % 1024) / 1024.0f;
  const float noiseY = static_cast<float>(std::rand() % 1024) / 1024.0f;
  SetVec2(shader, "u_noise_vec2", glm::vec2(noiseX, noiseY));
}

// Draws one brick over the grid. The brick has to be on unit 0, and its mask, if any, on unit 6
// before the call, because the integer and mask settings are derived by asking GL what is bound
// there.
void DenseVoxelRenderer::DrawVolumePass(const VF::Camera& camera, VF::Shader& shader, glm::vec3 headPosition) {
  SetPassUniforms(camera, shader, headPosition);
  // A brick of 32-bit integer samples goes to the integer sampler too; any
  // other brick leaves that unit empty.
  const GLuint integerBrick = BoundIntegerBrick();
  const bool integer = integerBrick != 0;
  glActiveTexture(GL_TEXTURE0 + k_integerVoxelUnit);
  glBindTexture(GL_TEXTURE_3D, integerBrick);
  glActiveTexture(GL_TEXTURE0);
  SetInt(shader, "u_voxelsInteger", k_integerVoxelUnit);
  SetInt(shader, "u_integerVoxels", integer ? 1 : 0);
  // The pass cannot tell from the sampler: a unit without a texture reads
  // as a one-voxel texture on some drivers.
  SetInt(shader, "u_maskBound", MaskBrickBound() ? 1 : 0);

  if (m_noise) m_noise->Bind(2);
  // Mask images written by compute passes must be visible to the fetches.
  // Blended bricks had theirs once for all (each barrier flushes the
  // renderer's whole scene).
  if (!m_blendedBricks) glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
  // The footprint serves only a volume frame without foveation: the distorted grid moves points on
  // the target, so a rectangle computed without distortion would cut the wrong pixels. When the
  // footprint has no bound, the whole grid is drawn.
  glm::ivec4 footprint(0);
  const bool scissored = m_volumeTarget && !m_foveated &&
                         BrickFootprint(camera.GetProjection() * camera.GetView() * m_world, m_mapScale * 0.5f,
                                        footprint);
  if (scissored) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(footprint.x, footprint.y, footprint.z, footprint.w);
  }
  DrawGrid(shader);
  if (scissored) glDisable(GL_SCISSOR_TEST);
  // Takes the brick off the integer unit again. Unit 2 is active afterwards in this case, so
  // following code must select the unit it needs.
  if (integer) {
    glActiveTexture(GL_TEXTURE0 + k_integerVoxelUnit);
    glBindTexture(GL_TEXTURE_3D, 0);
    glActiveTexture(GL_TEXTURE2);
  }
}

// Asks GL for the 3D texture on unit 0 and the format of its level 0, and returns its name only
// for unsigned 32-bit integers in one, three or four channels. Without a texture the format stays
// 0 and so does the answer. Leaves unit 0 active.
unsigned DenseVoxelRenderer::BoundIntegerBrick() {
  glActiveTexture(GL_TEXTURE0);
  GLint brick = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &brick);
  GLint format = 0;
  if (brick != 0) glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  const bool integer = format == GL_R32UI || format == GL_RGB32UI || format == GL_RGBA32UI;
  return integer ? static_cast<GLuint>(brick) : 0u;
}

// Any 3D texture on unit 6 counts as a mask, so one left from an earlier brick counts too until
// UnbindMaskBrick removes it. Leaves unit 0 active.
bool DenseVoxelRenderer::MaskBrickBound() {
  glActiveTexture(GL_TEXTURE6);
  GLint maskBrick = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &maskBrick);
  glActiveTexture(GL_TEXTURE0);
  return maskBrick != 0;
}

void DenseVoxelRenderer::UnbindMaskBrick() {
  glActiveTexture(GL_TEXTURE6);
  glBindTexture(GL_TEXTURE_3D, 0);
  glActiveTexture(GL_TEXTURE0);
}

// Draws `count` boxes in one instanced call. No vertex attributes are set up: the shader has to
// derive the 36 vertices, 6 faces of 2 triangles, from the vertex number. Does nothing unless
// m_blendedBricks is set.
void DenseVoxelRenderer::DrawBrickInstances(const VF::Camera& camera, VF::Shader& shader, glm::vec3 headPosition,
                                            int first, int count) {
  if (count <= 0 || !m_blendedBricks) return;
  SetPassUniforms(camera, shader, headPosition);
  const glm::mat4 clip = camera.GetProjection() * camera.GetView() * m_world;
  SetMat4(shader, "u_brickClip", clip);
  // The draw call numbers its instances from 0, so the shader needs this offset to reach the right
  // brick.
  SetInt(shader, "u_firstBrick", first);
  int width = 0;
  int height = 0;
  m_renderTarget.GetSize(width, height);
  SetVec2(shader, "u_targetSize", glm::vec2(static_cast<float>(width), static_cast<float>(height)));
  // The atlas holds float samples only; no mask brick is read on this road.
  SetInt(shader, "u_voxelsInteger", k_integerVoxelUnit);
  SetInt(shader, "u_integerVoxels", 0);
  SetInt(shader, "u_maskBound", MaskBrickBound() ? 1 : 0);
  if (m_noise) m_noise->Bind(2);
  glActiveTexture(GL_TEXTURE0);
  // The array object stays empty; a core profile refuses to draw without one bound.
  if (m_instanceArray == 0) glGenVertexArrays(1, &m_instanceArray);
  GLint array = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &array);
  glBindVertexArray(m_instanceArray);
  // The faces turned away from the eye: one fragment per pixel of the box
  // whether the eye is outside it or within. A mirroring transform turns
  // the winding over. Depth clamping keeps faces nearer than the near plane
  // (an eye inside the box) from being clipped away.
  const float handedness = glm::determinant(glm::mat3(camera.GetView() * m_world));
  GLint cullMode = GL_BACK;
  GLint frontFace = GL_CCW;
  // SaveState does not record the cull mode or the winding, so they are kept here and put back
  // after the draw.
  glGetIntegerv(GL_CULL_FACE_MODE, &cullMode);
  glGetIntegerv(GL_FRONT_FACE, &frontFace);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_FRONT);
  // A scale of (-1, 1, 1) under an unmirrored view gives a negative determinant, so clockwise
  // faces count as front.
  glFrontFace(handedness < 0.0f ? GL_CW : GL_CCW);
  glEnable(GL_DEPTH_CLAMP);
  glDrawArraysInstanced(GL_TRIANGLES, 0, 36, count);
  glDisable(GL_DEPTH_CLAMP);
  glFrontFace(static_cast<GLenum>(frontFace));
  glCullFace(static_cast<GLenum>(cullMode));
  glDisable(GL_CULL_FACE);
  glBindVertexArray(static_cast<GLuint>(array));
}

bool DenseVoxelRenderer::HeadReaches(bool headClipping, glm::vec3 headPosition) const {
  if (headClipping) {
    // As the pass sees it: the head in the brick-centred frame against the
    // box of half size u_map, with a margin for the pass's rounding.
    const glm::vec3 head(m_inverseWorld * glm::vec4(headPosition, 1.0f));
    const glm::vec3 half = m_mapScale * 0.5f;
    // The part of the head's position beyond the half size on each axis, 0 inside the box. With
    // half sizes of 1 and the head at (3, 0, 0) the distance is 2. A radius of 1.998 still reaches
    // it, as the margin adds 0.001 * (1.998 + 1.732), about 0.0037.
    const glm::vec3 outside = glm::max(glm::abs(head) - half, glm::vec3(0.0f));
    const float radius = ConfigManager::GetFloatVariable("headClippingRadius");
    const float margin = 1e-3f * (radius + glm::length(half));
    if (glm::length(outside) <= radius + margin) return true;
  }
  return false;
}

// True when the head sphere misses the brick and the brick has neither 32-bit integer samples nor
// a mask. The brick and mask must be bound already, as for DrawVolumePass. The head test comes
// first and needs no GL query.
bool DenseVoxelRenderer::PlainSamples(bool headClipping, glm::vec3 headPosition) const {
  if (HeadReaches(headClipping, headPosition)) return false;
  return BoundIntegerBrick() == 0 && !MaskBrickBound();
}

void DenseVoxelRenderer::BindRenderTargetTexture() { m_renderTarget.BindColorTexture(3); }

// Closes a volume frame: blends the render target over the framebuffer that was bound at
// BeginRenderTarget, then restores the caller's state. Framebuffer and viewport are set here as
// well because the draw comes before RestoreState.
void DenseVoxelRenderer::BlitToScreen() {
  ApplyBlendMode(m_blitBlendMode);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_saved.framebuffer));
  glViewport(m_saved.viewport[0], m_saved.viewport[1], m_saved.viewport[2], m_saved.viewport[3]);
  m_blitShader->Use();
  SetInt(*m_blitShader, "u_texture", 0);
  // The same 4 and 1 as the grid strengths in Init; they have to change together for the blit to
  // match the grid.
  SetFloat(*m_blitShader, "u_distortion", m_foveated ? 4.0f : 1.0f);
  m_renderTarget.BindColorTexture(0);
  DrawGrid(*m_blitShader);
  if (m_maskOctreeEditing && m_maskColors) m_maskColors->Unbind();
  RestoreState();
  m_volumeTarget = false;
}

// Opens a slice frame without scene depth: the distance target is neither filled nor bound, and
// DrawVolumePass does not scissor. The image stays in the render target, since EndSliceTarget
// restores the state without a blit.
void DenseVoxelRenderer::BeginSliceTarget(glm::ivec2 requestedSize) {
  SaveState();
  m_volumeTarget = false;
  const glm::ivec2 size = TargetSize(requestedSize);
  m_renderTarget.Resize(size.x, size.y);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_BLEND);
  m_renderTarget.Bind();
  glViewport(0, 0, size.x, size.y);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(0.0);
  glClearStencil(0);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // Comes after the glDisable above because the mode may turn blending back on.
  ApplyBlendMode(m_targetBlendMode);
}

void DenseVoxelRenderer::EndSliceTarget() { RestoreState(); }

// 0 overwrites, 1 keeps the maximum, 2 adds, 3 blends by source alpha and 4 blends colour already
// multiplied by its alpha. At a source alpha of 0.25, mode 3 gives 0.25 * source + 0.75 * target
// and mode 4 gives source + 0.75 * target. Other values leave the blend state as it is.
void DenseVoxelRenderer::ApplyBlendMode(int mode) {
  switch (mode) {
    case 0:
      glDisable(GL_BLEND);
      break;
    case 1:
      glEnable(GL_BLEND);
      glBlendEquation(GL_MAX);
      glBlendFunc(GL_ONE, GL_ONE);
      break;
    case 2:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE, GL_ONE);
      break;
    case 3:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case 4:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    default:
      break;
  }
}

void DenseVoxelRenderer::SetMaskBrickSize(glm::ivec3 brickSize) {
  // Rounds each side up to a multiple of 4: 5 becomes 8 / 4 * 4 = 8, and 8 stays 8 because 11 / 4
  // is 2.
  m_maskBrickSize = (brickSize + glm::ivec3(3)) / 4 * 4;
}

// The two must be inverses of each other, which is not checked: passes send both to the shader,
// and HeadReaches relies on the inverse alone.
void DenseVoxelRenderer::SetWorldTransform(const glm::mat4& inverseWorld, const glm::mat4& world) {
  m_inverseWorld = inverseWorld;
  m_world = world;
}

void DenseVoxelRenderer::SetClipPlane(int index, glm::vec4 plane) {
  if (index < 0 || index >= k_clipPlaneSlots) return;
  m_clipPlanes[static_cast<std::size_t>(index)] = plane;
  // Setting slot 2 while the count is 1 makes it 3, so slot 1 counts too, with whatever it holds.
  if (index + 1 > m_planeCount) {
    m_planeCount = index + 1;
  } else if (plane == glm::vec4(0.0f)) {
    m_planeCount -= 1;
  }
}

glm::vec4 DenseVoxelRenderer::GetClipPlane(int index) const {
  if (index < 0 || index >= k_clipPlaneSlots) return glm::vec4(0.0f);
  return m_clipPlanes[static_cast<std::size_t>(index)];
}

void DenseVoxelRenderer::SetMaskColor(unsigned maskID, std::uint32_t rgba) {
  if (!m_maskColors) return;
  m_maskColors->Bind(7);
  // The colour table is addressed by the ID's bytes, the low one across and the next one down:
  // mask 515 (0x0203) goes to x = 3, y = 2. Higher bits are dropped, so 65536 shares the entry of
  // 0.
  const GLint x = static_cast<GLint>(maskID & 0xFFu);
  const GLint y = static_cast<GLint>((maskID >> 8) & 0xFFu);
  GLint savedAlignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The bytes are read in memory order as R, G, B, A, so on a little-endian machine red is the low
  // byte of `rgba`.
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &rgba);
  glPixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);
  m_maskColors->Unbind();
}
