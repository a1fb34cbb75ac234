// The drawings' frame geometry: every stroke turned into room-space
// vertices once per frame, drawn for each eye as one line strip with
// adjacency that the brush program widens into a lit brush, and emptied
// after the last eye. The geometry stays in the manager's memory: it is
// handed to the driver at each draw, nothing is cached between frames.
#include <algorithm>
#include <cmath>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "misc/coretrace.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

constexpr const char* k_vertexSource = "FlatLitBrush.vs";
constexpr const char* k_geometrySource = "FlatLitBrush.gs";
constexpr const char* k_fragmentSource = "FlatLitBrush.fs";
constexpr int k_smoothing = 8;
const glm::vec3 k_sunDirection(1.0f, 0.0f, 1.0f);
const glm::vec3 k_sunLuminance(0.5f, 0.5f, 0.5f);
const glm::vec3 k_skyLuminance(0.8f, 0.8f, 0.8f);

using DrawingVertex = DrawingManager::DrawingVertex;

// A colour component 0..255 as the byte the program reads: truncated
// toward zero; what lies outside keeps its low eight bits, as the other
// geometry does.
std::uint8_t ColourByte(float component) {
  // Beyond the range of a 64-bit integer the cast has no value (and the
  // low byte of such a float is 0 anyway).
  if (!std::isfinite(component) || std::fabs(component) >= 9.0e18f) return 0;
  // Worked through: 255.9 becomes 255, 300.7 becomes 300 and then 44, and -1 becomes 255.
  return static_cast<std::uint8_t>(static_cast<long long>(component) & 0xFF);
}

// The setters write to the program in use, so Use() has to come first. A location of -1 means that
// the linked program has no such uniform.
void SetInt(VF::Shader& program, const char* name, int value) {
  const GLint location = program.GetUniform(name).location;
  if (location != -1) glUniform1i(location, value);
}

void SetVec3(VF::Shader& program, const char* name, const glm::vec3& value) {
  const GLint location = program.GetUniform(name).location;
  if (location != -1) glUniform3fv(location, 1, glm::value_ptr(value));
}

void SetVec4(VF::Shader& program, const char* name, const glm::vec4& value) {
  const GLint location = program.GetUniform(name).location;
  if (location != -1) glUniform4fv(location, 1, glm::value_ptr(value));
}

// GL_FALSE leaves the matrix untransposed, since glm stores columns first, as GL expects.
void SetMat4(const VF::ShaderUniform& uniform, const glm::mat4& value) {
  if (uniform.location != -1) glUniformMatrix4fv(uniform.location, 1, GL_FALSE, glm::value_ptr(value));
}

}  // namespace

// The flag is set before the work, so a brush program that could not be had is not asked for
// again; DrawStrokes therefore tests the program at every draw.
void DrawingManager::PrepareGL() {
  if (m_preparedGL) return;
  m_preparedGL = true;
  m_brushProgram = ShaderManager::GetInstance().GetShader(k_fragmentSource, k_vertexSource, k_geometrySource);
  for (std::size_t i = 0; i < m_colorTextures.size(); ++i) {
    const glm::ivec3 colour = Palette()[i];
    const std::uint8_t texel[4] = {static_cast<std::uint8_t>(colour.x), static_cast<std::uint8_t>(colour.y),
                                   static_cast<std::uint8_t>(colour.z), 255};
    VF::TexturePtr texture = VF::Texture::Create();
    texture->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // The default minifying filter wants mipmaps. With level 0 alone the texture would be
    // incomplete, so a filter without mipmaps is set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    texture->Unbind();
    texture->m_width = 1;
    texture->m_height = 1;
    m_colorTextures[i] = std::move(texture);
  }
}

VF::TexturePtr DrawingManager::GetColorTexture(bool hand) {
  PrepareGL();
  const int index = m_colorIndex[Hand(hand)];
  return m_colorTextures[static_cast<std::size_t>(index >= 0 && index < k_paletteSize ? index : 0)];
}

// Without a project every slot is emptied in memory, the local one included, but nothing is stored
// and the redo stack stays.
void DrawingManager::Update(float /*dt*/) {
  const VoxelProject* project = m_core != nullptr ? ProjectsHost::Of(m_core)->CurrentProject() : nullptr;
  if (project == nullptr) {
    for (Drawing& drawing : m_userDrawings) drawing.clear();
    return;
  }
  const NarrationPlayer* narration = SessionHost::Of(m_core)->Narration();
  // Remote nodes are taken over before the geometry is built, so they show in this same frame. A
  // playing narration feeds the world state just as a live session does.
  if (ClientState() == MultiplayerClient::Connected ||
      (narration != nullptr && narration->GetState() == NarrationPlayer::k_playing))
    ApplyWorldStateDrawings();

  const ITransformation* placement = project->GetTransformation();
  const glm::mat4 model = placement != nullptr ? placement->GetModelMatrix() : glm::mat4(1.0f);
  const float scale = placement != nullptr ? placement->GetScale() : 1.0f;
  // The 3 x 3 part drops the translation, so normals turn with the project but do not move with
  // it. Sizes are plain numbers the matrix cannot reach, hence the separate factor: size 0.5 at
  // scale 2 gives 1.
  const glm::mat3 turn(model);
  for (const Drawing& drawing : m_userDrawings) {
    for (const Stroke& stroke : drawing) {
      // An empty stroke has no front() to take the mode from. CloseFrameStroke would also skip it
      // while its mode was still pushed, shifting the modes of all later strokes by one.
      if (stroke.empty()) continue;
      for (const DrawingNode& node : stroke) {
        const glm::ivec3 colour(ColourByte(node.color.x), ColourByte(node.color.y), ColourByte(node.color.z));
        AddFrameVertex(glm::vec3(model * glm::vec4(node.position, 1.0f)), scale * node.size, colour,
                       turn * node.normal);
      }
      CloseFrameStroke();
      // One mode serves the whole stroke, taken from its first node; the modes of later nodes are
      // not read.
      PushFrameBrushMode(stroke.front().brushMode);
    }
  }
}

void DrawingManager::AddFrameVertex(const glm::vec3& position, float size, const glm::ivec3& color,
                                    const glm::vec3& normal) {
  // The open stroke is the entry at m_frameStrokeCount. With two strokes closed, the first new
  // vertex grows the list to three entries and the following ones join entry 2. Vertices keep
  // going there until CloseFrameStroke, whoever adds them, so each stroke must be closed before
  // another begins.
  if (static_cast<int>(m_frameVertices.size()) <= m_frameStrokeCount) m_frameVertices.resize(m_frameStrokeCount + 1);
  DrawingVertex vertex;
  vertex.position = position;
  vertex.size = size;
  vertex.normal = normal;
  vertex.color[0] = static_cast<std::uint8_t>(color.x & 0xFF);
  vertex.color[1] = static_cast<std::uint8_t>(color.y & 0xFF);
  vertex.color[2] = static_cast<std::uint8_t>(color.z & 0xFF);
  vertex.color[3] = 255;
  m_frameVertices[static_cast<std::size_t>(m_frameStrokeCount)].push_back(vertex);
}

void DrawingManager::CloseFrameStroke() {
  // Nothing opened: closing would make an index list without vertices.
  if (static_cast<int>(m_frameVertices.size()) <= m_frameStrokeCount) return;
  if (static_cast<int>(m_frameIndices.size()) <= m_frameStrokeCount) m_frameIndices.resize(m_frameStrokeCount + 1);
  const std::size_t n = m_frameVertices[static_cast<std::size_t>(m_frameStrokeCount)].size();
  std::vector<std::uint32_t>& indices = m_frameIndices[static_cast<std::size_t>(m_frameStrokeCount)];
  indices.clear();
  // The indices simply count up, 0, 1, 2 for three vertices; raising the stroke count afterwards
  // is what ends the stroke.
  for (std::size_t i = 0; i < n; ++i) indices.push_back(static_cast<std::uint32_t>(i));
  ++m_frameStrokeCount;
}

// Modes are matched to strokes by position alone, so push exactly one for each closed stroke, in
// the same order.
void DrawingManager::PushFrameBrushMode(int mode) { m_frameBrushModes.push_back(mode); }

void DrawingManager::ClearFrameGeometry() {
  // The frame's passes are traced, as the other passes of a view are.
  ShellTrace::Add("DrawingManager::ClearFrameGeometry");
  // The lists and the count must be reset together: a count left at 3 would put the next vertex in
  // entry 3, behind three empty strokes.
  m_frameIndices.clear();
  m_frameVertices.clear();
  m_frameBrushModes.clear();
  m_frameStrokeCount = 0;
}

void DrawingManager::NonGUIDraw(VF::Camera* camera) {
  ShellTrace::Add("DrawingManager::NonGUIDraw");
  // The vertices are already in room coordinates, so no world matrix is needed.
  if (camera != nullptr) DrawStrokes(*camera, glm::mat4(1.0f));
}

// Only reads the frame lists, so it can run once per eye on the same geometry. Depth testing,
// blending and sRGB output are still enabled on return.
void DrawingManager::DrawStrokes(VF::Camera& camera, const glm::mat4& world) {
  // Most frames have no strokes: the state and the program stay untouched.
  if (std::none_of(m_frameIndices.begin(), m_frameIndices.end(),
                   [](const std::vector<std::uint32_t>& indices) { return indices.size() >= 2; }))
    return;
  PrepareGL();
  if (m_brushProgram == nullptr || !m_brushProgram->IsLinked()) return;
  VF::Shader& program = *m_brushProgram;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // With no buffers bound, GL takes the pointers given below as addresses in our own memory; with
  // one bound it would read them as offsets into that buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

  const glm::mat4& v = camera.GetView();
  const glm::mat4& p = camera.GetProjection();
  const glm::mat4 wv = v * world;
  const glm::mat4 wvp = p * wv;
  const glm::mat4 vp = p * v;
  // The last column of the inverse view matrix is the camera's position in room coordinates.
  const glm::vec4 eye = camera.GetInverseView()[3];

  // A stroke still open has vertices but no index list yet, so it is left out: three vertex lists
  // and two index lists draw two strokes.
  const std::size_t strokes = std::min(m_frameVertices.size(), m_frameIndices.size());
  for (std::size_t j = 0; j < strokes; ++j) {
    const std::vector<std::uint32_t>& indices = m_frameIndices[j];
    if (indices.size() < 2) continue;
    program.Use();
    SetMat4(program.m_uWVP, wvp);
    SetMat4(program.m_uWV, wv);
    SetMat4(program.m_uVP, vp);
    SetMat4(program.m_uP, p);
    SetVec3(program, "u_sunDirection", k_sunDirection);
    SetVec3(program, "u_sunLuminance", k_sunLuminance);
    SetVec3(program, "u_skyLuminance", k_skyLuminance);
    SetVec4(program, "u_eyePosition", eye);
    // A stroke with no mode pushed for it is drawn with mode 0.
    SetInt(program, "u_brushMode", j < m_frameBrushModes.size() ? m_frameBrushModes[j] : 0);
    SetInt(program, "u_smoothing", k_smoothing);
    // The number of the last segment, counted from 0: 10 vertices make segments 0 to 6, so 6 is
    // passed.
    SetInt(program, "u_lastPoint", static_cast<int>(m_frameVertices[j].size()) - 4);

    // GL reads this storage during the draw call, so the vertex list must not change before
    // glDrawElements returns.
    const auto* base = reinterpret_cast<const std::uint8_t*>(m_frameVertices[j].data());
    constexpr GLsizei stride = sizeof(DrawingVertex);
    // The offsets follow the packed DrawingVertex: position at 0, size at 12, normal at 16, colour
    // at 28, 32 bytes in all. Change them together with that struct.
    const struct {
      const VF::ShaderUniform& attribute;
      GLint components;
      GLenum type;
      std::size_t offset;
    } inputs[] = {{program.m_aPos, 3, GL_FLOAT, 0},
                  {program.m_aWeight, 1, GL_FLOAT, 12},
                  {program.m_aNormal, 3, GL_FLOAT, 16},
                  {program.m_aColor, 4, GL_UNSIGNED_BYTE, 28}};
    for (const auto& input : inputs) {
      if (input.attribute.location == -1) continue;
      glEnableVertexAttribArray(input.attribute.location);
      // GL_FALSE also means that colour bytes are not normalised: 255 reaches the program as
      // 255.0, not 1.0.
      glVertexAttribPointer(input.attribute.location, input.components, input.type, GL_FALSE, stride,
                            base + input.offset);
    }
    // A strip with adjacency makes n - 3 segments from n indices, its first and last points
    // serving only as neighbours: 10 points draw 7 segments.
    glDrawElements(GL_LINE_STRIP_ADJACENCY, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, indices.data());
    // An array left enabled would make later draws fetch from vertex memory that
    // ClearFrameGeometry releases.
    for (const auto& input : inputs) {
      if (input.attribute.location != -1) glDisableVertexAttribArray(input.attribute.location);
    }
    RenderStats::GetInstance().AddDrawCall();
    // Derived from the index count, not from what the geometry stage emits: 10 indices add 5.
    RenderStats::GetInstance().AddTriangles(static_cast<int>(indices.size() / 2));
  }
  // Culling is switched on here whatever it was before the call.
  glEnable(GL_CULL_FACE);
}
