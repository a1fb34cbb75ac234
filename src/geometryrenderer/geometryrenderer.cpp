/*
 * Collects vertices and boxes on the CPU and draws them with OpenGL straight from client memory.
 * Callers add vertices to an open run, and an End call closes the run by writing its indices or
 * textured records into the list of one kind of primitive, or of two that share the vertices. Draw
 * then walks the lists in a fixed order, solid shapes before blended ones, while overlays wait for
 * DrawOverlays. Render draws the same lists mirrored through the renderer's own camera and puts
 * back the GL state it found. The lists stay filled until they are cleared, so they can be drawn
 * more than once, and LoadShaders must have run before anything appears.
 */
#include "geometryrenderer/geometryrenderer.h"

#include <algorithm>
#include <type_traits>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "vfframework/renderstats.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

// Keeps the low byte and does not clamp: 256 becomes 0 and -1 becomes 255, so callers have to stay
// within 0..255.
std::uint8_t Low8(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// A location of -1 means that the program has no such active uniform, so one drawing routine can
// serve programs with different uniforms. The program must be in use, because glUniform calls act
// on the current one.
void SetMat4(const VF::ShaderUniform& uniform, const glm::mat4& value) {
  if (uniform.location != -1) glUniformMatrix4fv(uniform.location, 1, GL_FALSE, glm::value_ptr(value));
}

void SetMat4(VF::Shader* program, const char* name, const glm::mat4& value) {
  SetMat4(program->GetUniform(name), value);
}

void SetVec3(VF::Shader* program, const char* name, const glm::vec3& value) {
  const GLint location = program->GetUniform(name).location;
  if (location != -1) glUniform3fv(location, 1, glm::value_ptr(value));
}

void SetVec4(VF::Shader* program, const char* name, const glm::vec4& value) {
  const GLint location = program->GetUniform(name).location;
  if (location != -1) glUniform4fv(location, 1, glm::value_ptr(value));
}

void SetInt(VF::Shader* program, const char* name, int value) {
  const GLint location = program->GetUniform(name).location;
  if (location != -1) glUniform1i(location, value);
}

void SetFloat(VF::Shader* program, const char* name, float value) {
  const GLint location = program->GetUniform(name).location;
  if (location != -1) glUniform1f(location, value);
}

// The rectangle holds the atlas offset in x and y and the size in z and w, converted from integers
// to floats.
void SetTextureTransform(VF::Shader* program, const glm::ivec4& rectangle) {
  if (program->m_uTextureTransform.location != -1) {
    const glm::vec4 value(rectangle);
    glUniform4fv(program->m_uTextureTransform.location, 1, glm::value_ptr(value));
  }
}

// Unit 0 matches the Bind(0) calls in DrawBillboards and DrawPlanes.
void SetTextureUnit(VF::Shader* program) {
  if (program->m_uTexture.location != -1) glUniform1i(program->m_uTexture.location, 0);
}

}  // namespace

// The capacity fixes the size of the plane array, and with it the highest count SetClipPlanes
// accepts. A negative capacity counts as zero.
GeometryRenderer::GeometryRenderer(int clipPlaneCapacity)
    : m_clipPlanes(static_cast<std::size_t>(std::max(clipPlaneCapacity, 0)), glm::vec4(0.0f)) {}

GeometryRenderer::~GeometryRenderer() = default;

// Needs a current GL context. The drawing methods return early while the shader they test is null,
// so geometry may be collected before this has run.
void GeometryRenderer::LoadShaders() {
  ShaderManager& manager = ShaderManager::GetInstance();
  m_pointShader = manager.GetShader("GlowGeometryPoint.fs", "GlowGeometry.vs", "GlowGeometryPoint.gs");
  m_lineShader = manager.GetShader("GlowGeometryLine.fs", "GlowGeometry.vs", "GlowGeometryLine.gs");
  m_cylinderShader = manager.GetShader("GlowGeometryCylinder.fs", "GlowGeometry.vs", "GlowGeometryCylinder.gs");
  m_billboardShader = manager.GetShader("GlowGeometryBillboard.fs", "GlowGeometry.vs", "GlowGeometryBillboard.gs");
  m_sphereShader = manager.GetShader("SWCSphere.fs", "SWCVertexCommon.vs", "SWCSphere.gs");
  m_tubeShader = manager.GetShader("SWCCylinder.fs", "SWCVertexCommon.vs", "SWCCylinder.gs");
  m_planeShader = manager.GetShader("GlowGeometryBillboard.fs", "GlowGeometry.vs", "GeometryPlane.gs");
  m_roundedPlaneShader = manager.GetShader("GlowGeometryBillboardRounded.fs", "GlowGeometry.vs", "GeometryPlane.gs");
  m_alphaPlaneShader = manager.GetShader("GlowGeometryBillboardAlpha.fs", "GlowGeometry.vs", "GeometryPlane.gs");
  m_flaggedBillboardShader = manager.GetShader("GlowGeometryBillboardFlagged.fs", "GlowGeometry.vs", "GeometryPlane.gs");
  m_boxShader = manager.GetShader("Box.fs", "BoxVertexCommon.vs", "Box.gs");
  m_captureBillboardShader =
      manager.GetShader("GlowGeometryBillboard.fs", "GeometryCapture.vs", "GeometryBillboardCapture.gs");
  // Only a starting value: DrawBillboards chooses again, by the camera's capture flag, each time
  // it draws.
  m_currentBillboardShader = m_billboardShader;
}

// The vertex joins the open run and is not drawn until an End call puts its index into a list. The
// End call also decides what the vertex becomes, a point, a line end or a plane corner.
void GeometryRenderer::AddVertex(const glm::vec3& position, float size, const glm::ivec4& colour) {
  GeometryVertex vertex;
  vertex.position = position;
  vertex.size = size;
  for (int i = 0; i < 4; ++i) vertex.colour[i] = Low8(colour[i]);
  m_vertices.push_back(vertex);
}

void GeometryRenderer::AddVertex(const glm::vec3& position, float size, const glm::ivec3& colour) {
  AddVertex(position, size, glm::ivec4(colour, 255));
}

// Boxes live in an array of their own, with their own mark, so adding one does not disturb an open
// run of vertices. EndBoxes makes them drawable.
void GeometryRenderer::AddBox(const glm::mat4& transform, const glm::ivec4& colour) {
  GeometryBox box;
  box.transform = transform;
  for (int i = 0; i < 4; ++i) box.colour[i] = Low8(colour[i]);
  m_boxes.push_back(box);
}

void GeometryRenderer::AddBox(const glm::mat4& transform, const glm::ivec3& colour) {
  AddBox(transform, glm::ivec4(colour, 255));
}

// Lists every vertex of the open run once. It leaves the start of the run alone, so that a second
// list can be built from the same vertices before StartNextRun is called.
void GeometryRenderer::ClosePointLike(std::vector<std::uint32_t>& list) {
  const auto count = static_cast<std::int32_t>(m_vertices.size());
  for (std::int32_t i = m_pendingStart; i < count; ++i) list.push_back(static_cast<std::uint32_t>(i));
}

// Turns the open run into separate segments: vertices 5, 6 and 7 give the index pairs 5,6 and 6,7.
// An empty run or a single vertex adds nothing, and the list always grows by whole pairs, as
// GL_LINES needs.
void GeometryRenderer::CloseStrip(std::vector<std::uint32_t>& list) {
  const auto count = static_cast<std::int32_t>(m_vertices.size());
  for (std::int32_t i = m_pendingStart; i + 1 < count; ++i) {
    list.push_back(static_cast<std::uint32_t>(i));
    list.push_back(static_cast<std::uint32_t>(i + 1));
  }
}

// Copies the texture and atlas rectangle in force now, not those at the time of AddVertex, so the
// texture has to be set before the run is closed. Each record keeps the texture pointer it was
// closed with, and a later SetBillboardTexture does not affect it.
void GeometryRenderer::CloseRecords(std::vector<BillboardRecord>& list) {
  const auto count = static_cast<std::int32_t>(m_vertices.size());
  for (std::int32_t i = m_pendingStart; i < count; ++i) {
    list.push_back(BillboardRecord{glm::ivec4(m_atlasOffset, m_atlasSize), m_billboardTexture, i});
  }
}

// Must follow the Close calls; if it came first, the run would already be empty for them.
void GeometryRenderer::StartNextRun() { m_pendingStart = static_cast<std::int32_t>(m_vertices.size()); }

void GeometryRenderer::EndPoints() {
  ClosePointLike(m_points);
  StartNextRun();
}

void GeometryRenderer::EndLines() {
  CloseStrip(m_lines);
  StartNextRun();
}

void GeometryRenderer::EndLinesWithPoints() {
  CloseStrip(m_lines);
  ClosePointLike(m_points);
  StartNextRun();
}

void GeometryRenderer::EndCylinders() {
  CloseStrip(m_cylinders);
  StartNextRun();
}

void GeometryRenderer::EndSpheres() {
  ClosePointLike(m_spheres);
  StartNextRun();
}

void GeometryRenderer::EndTubes() {
  CloseStrip(m_tubes);
  StartNextRun();
}

// Both lists refer to the same vertices, so a sphere sits at every joint of the tubes. Three
// vertices give three spheres and two tubes.
void GeometryRenderer::EndSpheresAndTubes() {
  CloseStrip(m_tubes);
  ClosePointLike(m_spheres);
  StartNextRun();
}

void GeometryRenderer::EndBillboards() {
  CloseRecords(m_billboards);
  StartNextRun();
}

// DrawPlanes reads this list in threes across all runs, so a run should hold a multiple of three
// vertices. A run of four would shift the corners of every plane added after it. The same holds
// for the rounded, alpha and flagged planes.
void GeometryRenderer::EndPlanes() {
  CloseRecords(m_planes);
  StartNextRun();
}

void GeometryRenderer::EndRoundedPlanes() {
  CloseRecords(m_roundedPlanes);
  StartNextRun();
}

// Like CloseRecords, but stores a flag with each record and starts the next run itself.
void GeometryRenderer::CloseFlaggedRecords(std::vector<AlphaPlaneRecord>& list, std::uint8_t flag) {
  const auto count = static_cast<std::int32_t>(m_vertices.size());
  for (std::int32_t i = m_pendingStart; i < count; ++i) {
    list.push_back(AlphaPlaneRecord{static_cast<std::int32_t>(flag), glm::ivec4(m_atlasOffset, m_atlasSize),
                                    m_billboardTexture, i});
  }
  StartNextRun();
}

// The flag reaches the shader as u_ignoreDepth; the C++ side draws these planes in the normal pass
// whatever its value.
void GeometryRenderer::EndAlphaPlanes(std::uint8_t ignoreDepth) { CloseFlaggedRecords(m_alphaPlanes, ignoreDepth); }

// A flag of exactly 1 holds the plane back from Draw and leaves it to DrawOverlays; with any other
// value it is drawn among the scene.
void GeometryRenderer::EndFlaggedBillboards(std::uint8_t flag) { CloseFlaggedRecords(m_flaggedBillboards, flag); }

// Indexes only the boxes added since the last call, so calling it twice in a row adds nothing the
// second time.
void GeometryRenderer::EndBoxes() {
  const auto count = static_cast<std::int32_t>(m_boxes.size());
  for (std::int32_t i = m_boxMark; i < count; ++i) m_boxIndices.push_back(static_cast<std::uint32_t>(i));
  m_boxMark = count;
}

// Stays in force until the next call, across runs and clears. A null texture is allowed, and the
// billboards and planes closed with it are skipped when drawn.
void GeometryRenderer::SetBillboardTexture(const VF::TexturePtr& texture, const glm::ivec2& offset,
                                           const glm::ivec2& size) {
  m_billboardTexture = texture;
  m_atlasOffset = offset;
  m_atlasSize = size;
}

// An empty vector keeps the planes already held and changes only how many of them count, which
// allows clipping to be switched off with 0 and on again.
void GeometryRenderer::SetClipPlanes(const std::vector<glm::vec4>& planes, int count) {
  // The shaders take the count as given: a count beyond the planes held
  // would clip by planes nobody set (or read past the caller's vector).
  int clamped = std::clamp(count, 0, static_cast<int>(m_clipPlanes.size()));
  if (!planes.empty()) {
    // With room for 6 planes, a vector of 4 and a count of 8, the count drops to 6 and then to 4,
    // so the copy stays inside both arrays.
    clamped = std::min(clamped, static_cast<int>(planes.size()));
    std::copy_n(planes.begin(), clamped, m_clipPlanes.begin());
  }
  m_clipPlaneCount = clamped;
}

// Remembers how many sphere and tube indices exist now; Clear(true) cuts both lists back to these
// lengths. Call it once the lasting spheres and tubes are closed and before those of a single
// frame are added.
void GeometryRenderer::MarkPersistent() {
  m_persistentSpheres = static_cast<std::int32_t>(m_spheres.size());
  m_persistentTubes = static_cast<std::int32_t>(m_tubes.size());
}

void GeometryRenderer::ClearLists(bool keepPersistent) {
  m_points.clear();
  m_lines.clear();
  m_cylinders.clear();
  m_boxIndices.clear();
  m_billboards.clear();
  m_planes.clear();
  m_roundedPlanes.clear();
  m_alphaPlanes.clear();
  m_flaggedBillboards.clear();
  m_boxes.clear();
  // Has to be reset together with the boxes; a mark left at the old count would make EndBoxes pass
  // over the new ones.
  m_boxMark = 0;
  if (!keepPersistent) {
    m_vertices.clear();
    m_spheres.clear();
    m_tubes.clear();
    // Vertices that were added but never closed go too, so no half-finished run carries over into
    // the next frame.
    m_pendingStart = 0;
    // The persistent skeleton is gone with its vertices: a later Clear(true)
    // must not bring back indices to zeroed vertices.
    m_persistentSpheres = 0;
    m_persistentTubes = 0;
    return;
  }
  const auto spheres = static_cast<std::size_t>(m_persistentSpheres);
  const auto tubes = static_cast<std::size_t>(m_persistentTubes);
  m_spheres.resize(spheres);
  m_tubes.resize(tubes);
  // The length comes from index counts, not from the number of persistent vertices. A run of three
  // closed by EndSpheresAndTubes has 3 sphere and 4 tube indices, so 7 slots are kept although
  // only vertices 0 to 2 are used. This relies on the persistent vertices standing at the front of
  // the array, each used by at least one index.
  m_vertices.resize(spheres + tubes);
  // New vertices are appended behind the kept slots, so the next run has to start there; otherwise
  // it would take the persistent vertices in again.
  m_pendingStart = static_cast<std::int32_t>(spheres + tubes);
}

void GeometryRenderer::Clear(bool keepPersistent) { ClearLists(keepPersistent); }

// The identity model matrix means that positions are taken as world coordinates.
void GeometryRenderer::Draw(VF::Camera* camera) { DrawLists(camera, glm::mat4(1.0f)); }

// Draws the flagged planes that Draw leaves out, those whose flag is 1, over whatever the
// framebuffer already holds. Call it after the scene, since anything drawn later can cover them.
void GeometryRenderer::DrawOverlays(VF::Camera* camera) {
  if (camera == nullptr || m_flaggedBillboardShader == nullptr || m_flaggedBillboards.empty()) return;
  const glm::mat4 wv = camera->GetView();
  const glm::mat4& p = camera->GetProjection();
  const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
  const GLboolean cull = glIsEnabled(GL_CULL_FACE);
  const GLboolean blend = glIsEnabled(GL_BLEND);
  GLboolean depthWrite = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
  // Without the depth test nothing in the scene hides an overlay, and without depth writes an
  // overlay does not hide what is drawn after it. With culling off a plane shows from both sides.
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // With no buffer bound, GL takes the pointers passed later as client memory addresses; with one
  // bound it would read them as offsets into that buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  DrawPlanes(m_flaggedBillboardShader, m_flaggedBillboards, wv, p, p * wv, PlaneSet::Overlays);
  glDepthMask(depthWrite);
  if (depthTest) glEnable(GL_DEPTH_TEST);
  if (cull) glEnable(GL_CULL_FACE);
  if (!blend) glDisable(GL_BLEND);
}

// Points the attributes into m_vertices itself, so no vertex may be added between this and the
// draw call: growth could move the array. The offsets follow GeometryVertex: position at byte 0,
// size at 12, colour at 16. Attributes that the program lacks are skipped.
void GeometryRenderer::EnableVertexAttributes(VF::Shader* program) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(m_vertices.data());
  constexpr GLsizei stride = sizeof(GeometryVertex);
  if (program->m_aPos.location != -1) {
    glEnableVertexAttribArray(program->m_aPos.location);
    glVertexAttribPointer(program->m_aPos.location, 3, GL_FLOAT, GL_FALSE, stride, base);
  }
  if (program->m_aWeight.location != -1) {
    glEnableVertexAttribArray(program->m_aWeight.location);
    glVertexAttribPointer(program->m_aWeight.location, 1, GL_FLOAT, GL_FALSE, stride, base + 12);
  }
  if (program->m_aColor.location != -1) {
    glEnableVertexAttribArray(program->m_aColor.location);
    // Not normalised, so the shader receives each channel as 0..255 rather than 0..1.
    glVertexAttribPointer(program->m_aColor.location, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, base + 16);
  }
}

// Covers the attributes of both vertices and boxes, so every drawing routine can end with it. An
// array left enabled would keep pointing into memory that may since have been freed.
void GeometryRenderer::DisableVertexAttributes(VF::Shader* program) {
  for (const VF::ShaderUniform* attribute :
       {&program->m_aPos, &program->m_aWeight, &program->m_aColor, &program->m_aTangent, &program->m_aBinormal,
        &program->m_aNormal}) {
    if (attribute->location != -1) glDisableVertexAttribArray(attribute->location);
  }
}

// The matrices every program but the billboards' and the boxes' takes.
void GeometryRenderer::UseWithMatrices(VF::Shader* program, const glm::mat4& wv, const glm::mat4& p,
                                       const glm::mat4& wvp) {
  // Use has to come first, as the uniforms go to the current program.
  program->Use();
  SetMat4(program->m_uWVP, wvp);
  SetMat4(program->m_uWV, wv);
  SetMat4(program->m_uP, p);
}

// The indices are read from client memory as well, which needs the element buffer binding to be 0;
// DrawLists sees to that.
void GeometryRenderer::DrawIndexed(VF::Shader* program, std::uint32_t primitive,
                                   const std::vector<std::uint32_t>& indices) {
  EnableVertexAttributes(program);
  glDrawElements(primitive, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, indices.data());
  DisableVertexAttributes(program);
  RenderStats::GetInstance().AddDrawCall();
}

// Draws the lit spheres and tubes. Unlike the glow primitives they take light directions, the
// skeleton's alpha and the clip planes.
void GeometryRenderer::DrawSkeleton(VF::Shader* program, std::uint32_t primitive,
                                    const std::vector<std::uint32_t>& indices, const glm::mat4& view,
                                    const glm::mat4& wv, const glm::mat4& p, const glm::mat4& wvp,
                                    const glm::mat4& iwv) {
  UseWithMatrices(program, wv, p, wvp);
  SetMat4(program, "u_IWV", iwv);
  SetVec3(program, "u_sunDirection", glm::vec3(1.0f, 0.0f, 1.0f));
  SetVec3(program, "u_sunLuminance", glm::vec3(0.7f));
  SetVec3(program, "u_skyLuminance", glm::vec3(0.3f));
  // A w of 0 marks a direction, which the view rotates but does not move. The plain view is used
  // rather than wv, so the mirroring model matrix of Render does not flip the light.
  SetVec4(program, "u_sunDirectionWV", view * glm::vec4(1.0f, 0.0f, 1.0f, 0.0f));
  SetVec4(program, "u_skyDirectionWV", view * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
  SetFloat(program, "u_swcAlpha", m_skeletonAlpha);
  SetInt(program, "u_planeCount", m_clipPlaneCount);
  const GLint planeList = program->GetUniform("u_planeList[0]").location;
  if (planeList != -1 && !m_clipPlanes.empty()) {
    // The whole array is uploaded, but u_planeCount tells the shader how many of its planes count,
    // so stale entries behind the count do no harm.
    glUniform4fv(planeList, static_cast<GLsizei>(m_clipPlanes.size()), glm::value_ptr(m_clipPlanes[0]));
  }
  DrawIndexed(program, primitive, indices);
  const auto count = static_cast<int>(indices.size());
  // A statistic only: one triangle per sphere and one per tube, a tube taking two indices.
  RenderStats::GetInstance().AddTriangles(primitive == GL_POINTS ? count : count / 2);
}

// The divisor is the number of indices per primitive, 2 for lines and cylinders and 1 for points,
// and serves only the triangle statistic.
void GeometryRenderer::DrawGlow(VF::Shader* program, std::uint32_t primitive,
                                const std::vector<std::uint32_t>& indices, int trianglesPerIndexDivisor,
                                const glm::mat4& wv, const glm::mat4& p, const glm::mat4& wvp) {
  UseWithMatrices(program, wv, p, wvp);
  DrawIndexed(program, primitive, indices);
  RenderStats::GetInstance().AddTriangles(static_cast<int>(indices.size()) / trianglesPerIndexDivisor);
}

void GeometryRenderer::DrawBillboards(VF::Camera* camera, const glm::mat4& model, const glm::mat4& wv,
                                      const glm::mat4& p) {
  // A capturing camera gets a program with other vertex and geometry shaders, so the choice is
  // made on each draw.
  m_currentBillboardShader = camera->GetCaptureFlag() ? m_captureBillboardShader : m_billboardShader;
  VF::Shader* program = m_currentBillboardShader;
  program->Use();
  // The two programs take different matrices. One with a world-view uniform gets that and the
  // projection; the other gets the model matrix, the combined view-projection and, if it asks for
  // it, the position of the eye.
  if (program->m_uWV.location != -1) {
    SetMat4(program->m_uWV, wv);
    SetMat4(program->m_uP, p);
  } else {
    SetMat4(program->m_uW, model);
    SetMat4(program->m_uVP, p * camera->GetView());
    if (program->m_uFocus.location != -1) {
      glUniform3fv(program->m_uFocus.location, 1, glm::value_ptr(camera->GetEye()));
    }
  }
  SetTextureUnit(program);
  EnableVertexAttributes(program);
  for (const BillboardRecord& record : m_billboards) {
    // Without a texture the sampler would read whatever the unit holds.
    if (!record.texture) continue;
    SetTextureTransform(program, record.rectangle);
    record.texture->Bind(0);
    // One draw call per billboard, because each record may have its own texture and rectangle. The
    // record's vertex is an index into m_vertices, where the attribute pointers start.
    glDrawArrays(GL_POINTS, record.vertex, 1);
    RenderStats::GetInstance().AddDrawCall();
    RenderStats::GetInstance().AddTriangles(2);
  }
  DisableVertexAttributes(program);
}

// Serves both record types. The first record of each three supplies the texture, the rectangle and
// the flag; the other two supply only their vertices. The set matters only for records that carry
// a flag.
template <typename Record>
void GeometryRenderer::DrawPlanes(VF::Shader* program, const std::vector<Record>& records, const glm::mat4& wv,
                                  const glm::mat4& p, const glm::mat4& wvp, PlaneSet set) {
  UseWithMatrices(program, wv, p, wvp);
  SetTextureUnit(program);
  EnableVertexAttributes(program);
  // A leftover one or two records make no plane.
  for (std::size_t i = 0; i + 2 < records.size(); i += 3) {
    if (!records[i].texture) continue;
    if constexpr (std::is_same_v<Record, AlphaPlaneRecord>) {
      // Skips a plane that belongs to the other pass: flag 1 with Scene compares true with false
      // and is skipped, as is flag 0 with Overlays; flag 1 with Overlays is drawn.
      if (set != PlaneSet::All && (records[i].ignoreDepth == 1) != (set == PlaneSet::Overlays)) continue;
    }
    SetTextureTransform(program, records[i].rectangle);
    // Set for each plane, since planes with different flags can share one list.
    if constexpr (std::is_same_v<Record, AlphaPlaneRecord>) SetInt(program, "u_ignoreDepth", records[i].ignoreDepth);
    records[i].texture->Bind(0);
    const std::uint32_t triangle[3] = {static_cast<std::uint32_t>(records[i].vertex),
                                       static_cast<std::uint32_t>(records[i + 1].vertex),
                                       static_cast<std::uint32_t>(records[i + 2].vertex)};
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, triangle);
    RenderStats::GetInstance().AddDrawCall();
    RenderStats::GetInstance().AddTriangles(2);
  }
  DisableVertexAttributes(program);
}

// Each box goes to the GPU as a single point that carries its whole matrix; the geometry shader
// stage receives one point per box.
void GeometryRenderer::DrawBoxes(const glm::mat4& model, const glm::mat4& wv, const glm::mat4& p,
                                 const glm::mat4& iwv) {
  VF::Shader* program = m_boxShader;
  program->Use();
  SetMat4(program->m_uW, model);
  SetMat4(program->m_uWV, wv);
  SetMat4(program->m_uP, p);
  SetMat4(program, "u_IWV", iwv);
  SetVec3(program, "u_sunDirection", glm::vec3(0.7071068f, 0.0f, 0.7071068f));
  SetVec3(program, "u_sunLuminance", glm::vec3(0.7f));
  SetVec3(program, "u_skyLuminance", glm::vec3(0.3f));
  const auto* base = reinterpret_cast<const std::uint8_t*>(m_boxes.data());
  constexpr GLsizei stride = sizeof(GeometryBox);
  // The four columns of the box's matrix, 16 bytes each, travel in the tangent, binormal, normal
  // and position attributes, so the position attribute holds the translation. The colour follows
  // the matrix at byte 64.
  const std::pair<const VF::ShaderUniform*, int> columns[4] = {
      {&program->m_aTangent, 0}, {&program->m_aBinormal, 16}, {&program->m_aNormal, 32}, {&program->m_aPos, 48}};
  for (const auto& [attribute, offset] : columns) {
    if (attribute->location == -1) continue;
    glEnableVertexAttribArray(attribute->location);
    glVertexAttribPointer(attribute->location, 4, GL_FLOAT, GL_FALSE, stride, base + offset);
  }
  if (program->m_aColor.location != -1) {
    glEnableVertexAttribArray(program->m_aColor.location);
    glVertexAttribPointer(program->m_aColor.location, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, base + 64);
  }
  glDrawElements(GL_POINTS, static_cast<GLsizei>(m_boxIndices.size()), GL_UNSIGNED_INT, m_boxIndices.data());
  DisableVertexAttributes(program);
  RenderStats::GetInstance().AddDrawCall();
  RenderStats::GetInstance().AddTriangles(2 * static_cast<int>(m_boxIndices.size()));
}

// Shared by Draw and Render, which differ in camera and model matrix. It sets the GL state it
// needs and does not restore it, so a caller inside another pass has to save that state, as Render
// does.
void GeometryRenderer::DrawLists(VF::Camera* camera, const glm::mat4& model) {
  // Drawing before LoadShaders (no context yet) has nothing to draw with.
  if (camera == nullptr || m_pointShader == nullptr) return;
  const glm::mat4& view = camera->GetView();
  const glm::mat4& p = camera->GetProjection();
  const glm::mat4 wv = view * model;
  const glm::mat4 wvp = p * wv;
  const glm::mat4 iwv = glm::inverse(wv);

  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_TRUE);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

  // Solid shapes come first, so that the depth they write can hide the glows and planes behind
  // them.
  if (!m_spheres.empty()) DrawSkeleton(m_sphereShader, GL_POINTS, m_spheres, view, wv, p, wvp, iwv);
  // Culling stays off from here to the end of the lists, so tubes, planes and billboards are drawn
  // whichever way their triangles face.
  glDisable(GL_CULL_FACE);
  if (m_tubes.size() >= 2) DrawSkeleton(m_tubeShader, GL_LINES, m_tubes, view, wv, p, wvp, iwv);

  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Lets glows and planes through at exactly the depth already drawn, where GL_LESS would reject
  // them.
  glDepthFunc(GL_LEQUAL);
  if (m_lines.size() >= 2) DrawGlow(m_lineShader, GL_LINES, m_lines, 2, wv, p, wvp);
  if (!m_points.empty()) DrawGlow(m_pointShader, GL_POINTS, m_points, 1, wv, p, wvp);
  if (m_cylinders.size() >= 2) DrawGlow(m_cylinderShader, GL_LINES, m_cylinders, 2, wv, p, wvp);

  if (!m_billboards.empty()) DrawBillboards(camera, model, wv, p);
  if (!m_planes.empty()) DrawPlanes(m_planeShader, m_planes, wv, p, wvp);
  if (!m_roundedPlanes.empty()) DrawPlanes(m_roundedPlaneShader, m_roundedPlanes, wv, p, wvp);
  if (!m_alphaPlanes.empty()) DrawPlanes(m_alphaPlaneShader, m_alphaPlanes, wv, p, wvp);
  if (!m_flaggedBillboards.empty()) {
    // Leaves out the planes with flag 1; they appear only if DrawOverlays is called as well.
    DrawPlanes(m_flaggedBillboardShader, m_flaggedBillboards, wv, p, wvp, PlaneSet::Scene);
  }
  if (!m_boxIndices.empty()) DrawBoxes(model, wv, p, iwv);

  glEnable(GL_CULL_FACE);
}

// Draws the lists as a mirror image, seen from the renderer's own camera and placed on the screen
// by the given transform. Without a source camera it does nothing.
void GeometryRenderer::Render(const glm::mat4& screenTransform) {
  if (m_sourceCamera == nullptr) return;
  const glm::mat4 sourceInverseView = m_sourceCamera->GetInverseView();
  m_ownCamera.SetFieldOfView(60.0f, 1.0f);
  m_ownCamera.Update();
  // Multiplied from the left, the screen transform acts on clip coordinates after the projection,
  // and so moves or scales the finished picture.
  m_ownCamera.SetProjection(screenTransform * m_ownCamera.GetProjection());
  // Takes the three axes from the source camera's inverse view and the position from the target of
  // the own camera, so the pose turns with the source but stays where the own camera looks.
  m_pose = glm::mat4(sourceInverseView[0], sourceInverseView[1], sourceInverseView[2],
                     glm::vec4(m_ownCamera.GetTarget(), 1.0f));
  const glm::mat4& view = m_ownCamera.GetView();
  // DrawLists multiplies this by the view again, which leaves the scale times the view: only x in
  // view space changes sign. A point at (0.2, 0.1, -1) before the camera ends up at (-0.2, 0.1,
  // -1).
  const glm::mat4 mirror = glm::inverse(view) * glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f, 1.0f, 1.0f)) * view;
  // A mirror draws inside a pass of the GUI (the avatar previews of the
  // settings and the HUD), which goes on drawing after it: the screens drawn
  // next must find the pass's state. Above all its blending, which adds the
  // alpha up: the lists' own blending would leave every later panel's
  // translucent marks see-through in its texture.
  GLint blend[6] = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_FUNC_ADD};
  // Colour and alpha factors are read separately because the pass around this may use different
  // ones, while DrawLists sets both alike.
  glGetIntegerv(GL_BLEND_SRC_RGB, &blend[0]);
  glGetIntegerv(GL_BLEND_DST_RGB, &blend[1]);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend[2]);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &blend[3]);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &blend[4]);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blend[5]);
  GLint depthFunc = GL_LESS;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
  GLboolean depthWrite = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrite);
  const GLenum switches[] = {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_FRAMEBUFFER_SRGB};
  GLboolean enabled[4];
  for (int i = 0; i < 4; ++i) enabled[i] = glIsEnabled(switches[i]);
  DrawLists(&m_ownCamera, mirror);
  // Switches each capability back on or off as it was found, in the same order as the array above.
  for (int i = 0; i < 4; ++i) (enabled[i] ? glEnable : glDisable)(switches[i]);
  glBlendFuncSeparate(static_cast<GLenum>(blend[0]), static_cast<GLenum>(blend[1]), static_cast<GLenum>(blend[2]),
                      static_cast<GLenum>(blend[3]));
  glBlendEquationSeparate(static_cast<GLenum>(blend[4]), static_cast<GLenum>(blend[5]));
  glDepthFunc(static_cast<GLenum>(depthFunc));
  glDepthMask(depthWrite);
}

// Drops everything after the base class has finished, persistent spheres and tubes included, so
// the next frame has to add its whole content again.
void GeometryRenderer::End() {
  MirrorLayer::End();
  ClearLists(false);
}
