/*
 * Draws textured rectangles from client memory, one draw call for three corners. AddSlice appends
 * corners to a vertex list, UpdateSliceRecords turns the corners not yet recorded into index
 * records that carry the current texture, and Draw takes the records three at a time. The texture
 * therefore has to be set before UpdateSliceRecords, and corners without a record are not drawn.
 * Draw hands the project to SetColourUniforms, which turns the current render's options and
 * sliders into uniforms.
 */
#include "foundation/voxels/render/dataslicerenderer.h"

#include <glm/gtc/type_ptr.hpp>

#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

GLint Location(const VF::Shader& shader, const char* name) { return shader.GetUniform(name).location; }

// Calls `set` at once, and only for a declared uniform, so the lambdas may capture locals by
// reference.
template <typename Setter>
void IfDeclared(const VF::Shader& shader, const char* name, Setter set) {
  const GLint location = Location(shader, name);
  if (location != -1) set(location);
}

// The shader value of the first slider of `sliders` whose name (or, with
// `byUniform`, uniform name) is `name`; null when there is none.
template <typename Slider>
const Slider* FirstSlider(const std::vector<Slider>& sliders, const std::string& name, bool byUniform) {
  // With duplicate names the first one wins. The pointer leads into `sliders` and holds only while
  // that vector lives unchanged.
  for (const Slider& slider : sliders)
    if ((byUniform ? slider.uniform : slider.name) == name) return &slider;
  return nullptr;
}

}  // namespace

void DataSliceRenderer::Init() { m_shader = ShaderManager::GetInstance().GetShader("Slice.fs", "GlowGeometry.vs", "GeometryPlane.gs"); }

void DataSliceRenderer::AddSlice(const glm::vec3& position, float weight, const int colour[4]) {
  SliceVertex vertex{};
  vertex.position[0] = position.x;
  vertex.position[1] = position.y;
  vertex.position[2] = position.z;
  vertex.weight = weight;
  // Masking wraps instead of clamping: 300 becomes 44 and -1 becomes 255.
  for (int i = 0; i < 4; ++i) vertex.colour[i] = static_cast<std::uint8_t>(colour[i] & 0xFF);
  m_vertices.push_back(vertex);
}

void DataSliceRenderer::UpdateSliceRecords() {
  const std::int32_t count = static_cast<std::int32_t>(m_vertices.size());
  // With 3 corners recorded and 6 stored, indices 3, 4 and 5 get records. Each record keeps its
  // own texture pointer, so a later SetSliceTexture does not change it.
  for (std::int32_t i = m_recordedVertexCount; i < count; ++i) m_records.push_back(SliceDrawRecord{i, m_sliceTexture});
  m_recordedVertexCount = count;
}

void DataSliceRenderer::ResetSlices() {
  m_vertices.clear();
  m_records.clear();
  // A count left at 6 would leave the next three corners without records.
  m_recordedVertexCount = 0;
}

void DataSliceRenderer::OnNonUIRender(VF::Camera* camera, VoxelProject* project) { Draw(camera, glm::mat4(1.0f), project); }

// glUniform calls go to the program in use, so Draw calls this after Use().
void DataSliceRenderer::SetColourUniforms(VoxelProject* project) {
  const VF::Shader& shader = *m_shader;
  IfDeclared(shader, "u_texture", [](GLint l) { glUniform1i(l, 0); });
  IfDeclared(shader, "u_colormap", [](GLint l) { glUniform1i(l, 5); });
  // These defaults reach the shader when there is no project, host, scheme or render.
  int mapMode = 0;
  int gradMode = 0;
  int rgbaMode = 0;
  glm::mat4 colourMatrix(1.0f);
  glm::vec4 intensityRgba(0.0f);
  const RenderSchemes::Render::FloatUniform* brightness = nullptr;
  // The project answers for itself through the installed host.
  VoxelHost* host = project != nullptr ? VoxelHost::Installed() : nullptr;
  RenderSchemes* schemes = host != nullptr ? host->RenderSchemesOf(project) : nullptr;
  RenderSchemes::Render* render = schemes != nullptr ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr;
  if (render != nullptr) {
    // COLORMAP wins over ZMAP. The project's colour matrix is fetched only when neither is on;
    // otherwise the matrix stays the identity.
    if (render->IsOptionEnabled("COLORMAP")) {
      mapMode = 1;
    } else if (render->IsOptionEnabled("ZMAP")) {
      mapMode = 2;
    } else {
      colourMatrix = host->ColourMatrixOf(project);
    }
    if (render->IsOptionEnabled("GRAD")) gradMode = 1;
    if (render->IsOptionEnabled("COLORRGB")) {
      rgbaMode = 1;
      // A missing slider leaves its components at zero.
      if (const auto* alpha = FirstSlider(render->GetFloatVect(), "u_intensity_alpha", true))
        intensityRgba.w = alpha->GetShaderValue();
      if (const auto* rgb = FirstSlider(render->GetVect3(), "Brightness", false)) {
        const glm::vec3 value = rgb->GetShaderValue();
        intensityRgba.x = value.x;
        intensityRgba.y = value.y;
        intensityRgba.z = value.z;
      }
    }
    brightness = FirstSlider(render->GetFloatVect(), "Brightness", false);
  }
  IfDeclared(shader, "u_mapMode", [&](GLint l) { glUniform1i(l, mapMode); });
  IfDeclared(shader, "u_gradMode", [&](GLint l) { glUniform1i(l, gradMode); });
  IfDeclared(shader, "u_rgbaMode", [&](GLint l) { glUniform1i(l, rgbaMode); });
  IfDeclared(shader, "u_colorMatrix", [&](GLint l) { glUniformMatrix4fv(l, 1, GL_FALSE, glm::value_ptr(colourMatrix)); });
  if (rgbaMode == 1) IfDeclared(shader, "u_intensity_rgba", [&](GLint l) { glUniform4fv(l, 1, glm::value_ptr(intensityRgba)); });
  // Without a slider the program keeps the u_intensity it had, since uniforms persist between
  // draws.
  if (brightness != nullptr) {
    const float value = brightness->GetShaderValue();
    IfDeclared(shader, "u_intensity", [&](GLint l) { glUniform1f(l, value); });
  }
}

void DataSliceRenderer::Draw(VF::Camera* camera, const glm::mat4& model, VoxelProject* project) {
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_TRUE);
  // With a buffer bound, the pointers given below would be read as offsets into it instead of
  // client addresses.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glDisable(GL_CULL_FACE);

  // Only whole slices are drawn: a slice still missing corners would read
  // indices past the records.
  const std::size_t drawable = m_records.size() / 3 * 3;
  // Seven records give 7 / 3 * 3 = 6: two slices are drawn and the seventh record waits for its
  // partners. The state above is set even when nothing is drawn.
  if (drawable > 0 && m_shader != nullptr && camera != nullptr && m_shader->GetProgram() != 0) {
    const glm::mat4 wv = camera->GetView() * model;
    m_shader->Use();
    if (m_shader->m_uWV.location != -1) glUniformMatrix4fv(m_shader->m_uWV.location, 1, GL_FALSE, glm::value_ptr(wv));
    if (m_shader->m_uP.location != -1)
      glUniformMatrix4fv(m_shader->m_uP.location, 1, GL_FALSE, glm::value_ptr(camera->GetProjection()));
    if (m_shader->m_uTexture.location != -1) SetColourUniforms(project);

    const GLint pos = glGetAttribLocation(m_shader->GetProgram(), "a_pos");
    const GLint weight = glGetAttribLocation(m_shader->GetProgram(), "a_weight");
    const GLint colour = glGetAttribLocation(m_shader->GetProgram(), "a_color");
    // The offsets below follow SliceVertex: 12 bytes of position, then 4 of weight, so the colour
    // starts at 16. m_vertices must not change before the last draw.
    const auto* base = reinterpret_cast<const std::uint8_t*>(m_vertices.data());
    const GLint attributes[3] = {pos, weight, colour};
    for (GLint a : attributes)
      if (a != -1) glEnableVertexAttribArray(static_cast<GLuint>(a));
    if (pos != -1) glVertexAttribPointer(static_cast<GLuint>(pos), 3, GL_FLOAT, GL_FALSE, sizeof(SliceVertex), base);
    if (weight != -1)
      glVertexAttribPointer(static_cast<GLuint>(weight), 1, GL_FLOAT, GL_FALSE, sizeof(SliceVertex), base + 12);
    // Not normalised: a byte of 128 reaches the shader as 128.0.
    if (colour != -1)
      glVertexAttribPointer(static_cast<GLuint>(colour), 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(SliceVertex), base + 16);

    for (std::size_t k = 0; k < drawable; k += 3) {
      // The first corner's record decides the slice's texture; a null one leaves whatever unit 0
      // holds.
      if (m_records[k].texture != nullptr) m_records[k].texture->Bind(0);
      const GLuint indices[3] = {static_cast<GLuint>(m_records[k].index), static_cast<GLuint>(m_records[k + 1].index),
                                 static_cast<GLuint>(m_records[k + 2].index)};
      glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
      RenderStats::GetInstance().AddDrawCall();
      RenderStats::GetInstance().AddTriangles(2);
    }
    for (GLint a : attributes)
      if (a != -1) glDisableVertexAttribArray(static_cast<GLuint>(a));
  }
  glEnable(GL_CULL_FACE);
}
