// The avatar manager's drawing: one user's model per call, the head's
// morph targets set from the voice, the blink timer and the emotion.
#include <tiny_gltf.h>

#include <cstdlib>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

// Must differ from the normal map's unit, since both textures are bound during one draw call.
constexpr GLint k_baseColourUnit = 10;
constexpr GLint k_normalUnit = 11;
// What a view-less sparse accessor was expanded to at upload.
constexpr GLsizei k_expandedStride = 12;
constexpr const char* k_headMesh = "Wolf3D_Head";
constexpr const char* k_handsMesh = "Wolf3D_Hands";
constexpr const char* k_targetAttributes[4] = {"TARGET_0", "TARGET_1", "TARGET_2", "TARGET_3"};

// Matrix types and unknown values give 0, which the attribute setup in DrawMesh takes as "do not
// bind".
GLint ComponentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    default: return 0;
  }
}

// Where an accessor's elements lie in the GL buffer of its view: the view's
// stride (its element size when the file gives none) and the accessor's
// offset; a view-less sparse accessor got a view of its own at upload, past
// the file's views, holding three floats an element from its start.
struct Placement {
  GLsizei stride = 0;
  std::size_t offset = 0;
  bool ok = false;
};

// A file view of packed float triples gives stride 12 and the accessor's own offset. A view number
// past the file's list is accepted only for a sparse accessor, as 12 and 0. No view, or a stride
// the loader cannot work out, leaves ok false, and the attribute is then skipped.
Placement PlacementOf(const tinygltf::Model& model, const tinygltf::Accessor& accessor) {
  if (accessor.bufferView < 0) return {};
  const auto view = static_cast<std::size_t>(accessor.bufferView);
  if (view >= model.bufferViews.size()) return {k_expandedStride, 0, accessor.sparse.isSparse};
  const int stride = accessor.ByteStride(model.bufferViews[view]);
  if (stride <= 0) return {};
  return {stride, accessor.byteOffset, true};
}

// GL never hands out buffer name 0, so 0 can stand for "no buffer" and callers test for it.
GLuint BufferOf(const std::map<std::int32_t, std::uint32_t>& buffers, int view) {
  const auto found = buffers.find(view);
  return found != buffers.end() ? found->second : 0;
}

// glTF materials without a texture carry index -1 in the loader, which ends up here as 0, GL's
// name for no texture.
GLuint TextureOf(const std::vector<std::uint32_t>* textures, int index) {
  if (textures == nullptr || index < 0 || static_cast<std::size_t>(index) >= textures->size()) return 0;
  return (*textures)[static_cast<std::size_t>(index)];
}

glm::mat4 LocalMatrix(const tinygltf::Node& node) {
  if (node.matrix.size() == 16) {
    glm::mat4 m;
    // glTF stores matrices column by column, as glm does, so the sixteen numbers are copied in
    // order with no transpose.
    for (int i = 0; i < 16; ++i) glm::value_ptr(m)[i] = static_cast<float>(node.matrix[static_cast<std::size_t>(i)]);
    return m;
  }
  glm::mat4 t(1.0f);
  glm::mat4 r(1.0f);
  glm::mat4 s(1.0f);
  if (node.translation.size() == 3) {
    t[3] = glm::vec4(static_cast<float>(node.translation[0]), static_cast<float>(node.translation[1]),
                     static_cast<float>(node.translation[2]), 1.0f);
  }
  if (node.rotation.size() == 4) {
    // The file holds a rotation as x, y, z, w while glm's constructor takes w first, hence index 3
    // in front. The file's 0, 0, 0, 1 becomes the identity.
    const glm::quat q(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                      static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2]));
    r = glm::mat4_cast(q);
  }
  if (node.scale.size() == 3) {
    s[0][0] = static_cast<float>(node.scale[0]);
    s[1][1] = static_cast<float>(node.scale[1]);
    s[2][2] = static_cast<float>(node.scale[2]);
  }
  // Scale applies first, then rotation, then translation, as glTF prescribes. A part the node
  // leaves out stays the identity.
  return t * r * s;
}

bool IsBlend(const tinygltf::Model& model, const tinygltf::Primitive& primitive) {
  return primitive.material >= 0 && static_cast<std::size_t>(primitive.material) < model.materials.size() &&
         model.materials[static_cast<std::size_t>(primitive.material)].alphaMode == "BLEND";
}

}  // namespace

bool AvatarManager::PrepareProgram() {
  // Runs once, at the first draw, when a GL context is sure to be needed. A program that failed to
  // link is kept as well, so the message comes once and later calls just return false.
  if (m_program == nullptr) {
    m_program = ShaderManager::GetInstance().GetShader("Avatar.fs", "Avatar.vs", "");
    if (!m_program->IsLinked()) Print(1, "The avatar program (Avatar.vs, Avatar.fs) did not build: avatars are not drawn\n");
    m_program->Use();
    const GLuint program = m_program->GetProgram();
    const std::pair<const char*, const char*> attributes[] = {
        {"POSITION", "a_pos"},       {"NORMAL", "a_normal"},       {"TEXCOORD_0", "a_uv"},
        {"TARGET_0", "a_target0"},   {"TARGET_1", "a_target1"},    {"TARGET_2", "a_target2"},
        {"TARGET_3", "a_target3"}};
    // An attribute the linked program does not use gets -1 here, and DrawMesh leaves such
    // locations alone.
    for (const auto& [gltf, glsl] : attributes) m_attributeLocations[gltf] = glGetAttribLocation(program, glsl);
    m_uT = glGetUniformLocation(program, "u_t");
    m_uNormalTexture = glGetUniformLocation(program, "u_normalTexture");
    m_uUseNormalTexture = glGetUniformLocation(program, "u_useNormalTexture");
    glGenVertexArrays(1, &m_vertexArray);
  }
  return m_program->IsLinked();
}

void AvatarManager::Draw(VF::Camera* camera, int user, const glm::mat4& transform, float mouth, int expression) {
  ShellTrace::AddFormat("AvatarManager::Draw(%d,%g,%g,%g,%g,%d)", user, static_cast<double>(transform[3][0]),
                        static_cast<double>(transform[3][1]), static_cast<double>(transform[3][2]),
                        static_cast<double>(mouth), expression);
  // Must come before the slot name lookup below, because the user number indexes a fixed array of
  // 32 names.
  if (user < -1 || user >= k_userSlots) {
    if (!m_warnedUser) Print(1, "Avatar of user %d not drawn: users are -1 (the local one) to %d\n", user, k_userSlots - 1);
    m_warnedUser = true;
    return;
  }
  m_currentUser = user;
  m_userTransform = transform;
  m_mouthWeight = Avatar::MouthWeight(mouth);

  // The local entry exists from the first draw on, even without a model.
  const std::string name = user < 0 ? std::string(k_localModelName) : m_userModelNames[static_cast<std::size_t>(user)];
  ModelPtr model;
  if (user < 0) {
    model = m_models[name];
  } else if (const auto found = m_models.find(name); !name.empty() && found != m_models.end()) {
    model = found->second;
  }
  if (camera == nullptr || !PrepareProgram()) return;
  // Uniform calls write to the program in use, so it has to be made current before the camera
  // values are set.
  m_program->Use();
  glUniformMatrix4fv(m_program->m_uVP.location, 1, GL_FALSE,
                     glm::value_ptr(camera->GetProjection() * camera->GetView()));
  glUniform3fv(m_program->m_uEyePosition.location, 1, glm::value_ptr(camera->GetEye()));
  // Tested only after the camera uniforms are set, so those are up to date in the program even
  // when this user has no model.
  if (model == nullptr) return;

  ChooseMorph(*model, user, expression);
  // With this off GL writes the shader's colours as they are, without converting from linear to
  // sRGB. It is on again after the model has been drawn.
  glDisable(GL_FRAMEBUFFER_SRGB);
  DrawModel(*model, name);
  glEnable(GL_FRAMEBUFFER_SRGB);
}

void AvatarManager::ChooseMorph(const tinygltf::Model& model, int user, int expression) {
  // The minVersion field was filled by UploadBuffers from the model's morph layout, so one
  // expression can map to different target numbers for different files.
  const Avatar::Expression chosen = Avatar::ExpressionFor(expression, model.asset.minVersion == "2.0");
  m_morphTargets = chosen.targets;
  m_morphWeights = chosen.weights;
  // Entry 1 of the weights belongs to the blink. An expression that does not blink keeps its own
  // value there and leaves the timer unread.
  if (!chosen.blinks) return;
  const auto timer = m_blinkTimers.find(user);
  if (timer == m_blinkTimers.end()) {
    // The first blinking draw of this user: the eye weight starts at 0 and Update counts the new
    // timer down from the next frame on.
    m_blinkTimers[user] = Avatar::NewBlinkWait();
    m_morphWeights[1] = 0.0f;
  } else {
    m_morphWeights[1] = Avatar::BlinkWeight(timer->second);
  }
}

void AvatarManager::DrawModel(const tinygltf::Model& model, const std::string& name) {
  if (model.scenes.empty()) return;
  // A file that names no default scene has -1 here, and a number past the list is treated the same
  // way: both fall back to scene 0.
  const std::size_t scene = model.defaultScene >= 0 && static_cast<std::size_t>(model.defaultScene) < model.scenes.size()
                                ? static_cast<std::size_t>(model.defaultScene)
                                : 0;
  // Cleared for each model; a number left by the model drawn before would otherwise pick an
  // unrelated mesh of this one.
  m_blendMesh = -1;
  GLint previousArray = 0;
  // The caller's vertex array is noted and bound again at the end, so attribute changes made here
  // stay in the manager's own array.
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
  glBindVertexArray(m_vertexArray);
  const glm::mat4 root = m_userTransform * Avatar::RootAdjustment();
  for (const int node : model.scenes[scene].nodes) DrawNode(model, name, node, root, 0);
  // The transparent mesh waits until the walk is over, because blending mixes it with what the
  // framebuffer already holds; drawn earlier, it would mix with the background instead of the face
  // or body behind it.
  if (m_blendMesh >= 0) {
    // Blending is switched off afterwards only if it was off before, so a caller that draws with
    // blending keeps it.
    const GLboolean wasOn = glIsEnabled(GL_BLEND);
    if (!wasOn) glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    DrawMesh(model, name, m_blendMesh, m_blendWorld);
    if (!wasOn) glDisable(GL_BLEND);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(static_cast<GLuint>(previousArray));
}

void AvatarManager::DrawNode(const tinygltf::Model& model, const std::string& name, int index,
                             const glm::mat4& parent, std::size_t depth) {
  // In a graph without a cycle a path meets each node at most once, so with 3 nodes the depth runs
  // from 0 to 2. A walk that gets past 3 must be going in a circle and is cut off.
  if (index < 0 || static_cast<std::size_t>(index) >= model.nodes.size() || depth > model.nodes.size()) return;
  const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(index)];
  const glm::mat4 world = parent * LocalMatrix(node);
  if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < model.meshes.size()) {
    const tinygltf::Mesh& mesh = model.meshes[static_cast<std::size_t>(node.mesh)];
    // The first primitive decides for the whole mesh, in line with DrawMesh, which draws only that
    // one. The world matrix is stored along with the number, since the parents' transforms are
    // gone once the walk returns.
    if (!mesh.primitives.empty() && IsBlend(model, mesh.primitives.front())) {
      m_blendMesh = node.mesh;
      m_blendWorld = world;
    } else {
      DrawMesh(model, name, node.mesh, world);
    }
  }
  // Children are visited even when the node has no mesh, as bare nodes still pass on their
  // transform.
  for (const int child : node.children) DrawNode(model, name, child, world, depth + 1);
}

void AvatarManager::DrawMesh(const tinygltf::Model& model, const std::string& name, int meshIndex,
                             const glm::mat4& world) {
  const tinygltf::Mesh& mesh = model.meshes[static_cast<std::size_t>(meshIndex)];
  // The hands are left out even when a file contains them.
  if (mesh.name == k_handsMesh || mesh.primitives.empty()) return;
  const tinygltf::Primitive& primitive = mesh.primitives.front();
  const bool head = mesh.name == k_headMesh && !primitive.targets.empty();
  // Only indexed geometry is drawn. The loader's mode numbers 0 to 6 equal GL's primitive
  // constants from points to triangle fan, so the value can go straight to the draw call.
  if (primitive.indices < 0 || primitive.mode < 0 || primitive.mode > TINYGLTF_MODE_TRIANGLE_FAN) return;
  const auto buffersFound = m_gpuBuffers.find(name);
  if (buffersFound == m_gpuBuffers.end()) return;
  const std::map<std::int32_t, std::uint32_t>& buffers = buffersFound->second;
  const tinygltf::Accessor& indices = model.accessors[static_cast<std::size_t>(primitive.indices)];
  // Indices must lie in one of the file's own views; the views added at upload hold expanded float
  // triples and cannot serve as indices.
  const GLuint indexBuffer = indices.bufferView >= 0 && static_cast<std::size_t>(indices.bufferView) <
                                                            model.bufferViews.size()
                                 ? BufferOf(buffers, indices.bufferView)
                                 : 0;
  if (indexBuffer == 0) return;

  std::vector<GLuint> enabled;
  const auto point = [&](const tinygltf::Accessor& accessor, GLint location) {
    const Placement placement = PlacementOf(model, accessor);
    const GLint components = ComponentCount(accessor.type);
    const GLuint buffer = BufferOf(buffers, accessor.bufferView);
    if (location < 0 || !placement.ok || components == 0 || buffer == 0) return;
    // The attribute pointer call records the buffer bound at that moment, so the bind has to come
    // first. The accessor's component type numbers are GL's own type constants, and the offset
    // travels as a pointer because a buffer is bound.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glVertexAttribPointer(static_cast<GLuint>(location), components, static_cast<GLenum>(accessor.componentType),
                          accessor.normalized ? GL_TRUE : GL_FALSE, placement.stride,
                          reinterpret_cast<const void*>(placement.offset));
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    // Remembered for two uses: the cleanup after the draw, and the test further down for whether a
    // morph target was really bound.
    enabled.push_back(static_cast<GLuint>(location));
  };
  for (const auto& [attribute, accessor] : primitive.attributes) {
    if (accessor < 0) continue;
    // Attributes the shader has no name for, such as a second set of texture coordinates, are
    // passed over.
    const auto location = m_attributeLocations.find(attribute);
    if (location == m_attributeLocations.end()) continue;
    point(model.accessors[static_cast<std::size_t>(accessor)], location->second);
  }
  // A selected target the head does not have (the older layout's numbers on
  // a shorter list) weighs nothing and binds nothing.
  glm::vec4 weights(0.0f);
  if (head) {
    // The voice drives only the first target; the others take the expression's weights unchanged.
    // The sign is dropped, so a mouth weight of -0.5 with an expression weight of 0.8 gives 0.4.
    weights = glm::vec4(std::abs(m_mouthWeight * m_morphWeights[0]), m_morphWeights[1], m_morphWeights[2],
                        m_morphWeights[3]);
    for (int i = 0; i < 4; ++i) {
      const int selected = m_morphTargets[static_cast<std::size_t>(i)];
      // The helper returns nothing, so success is read from the list's length. If target 9 is
      // chosen on a head with 7, the length stays the same and that weight becomes 0.
      const std::size_t before = enabled.size();
      if (selected >= 0 && static_cast<std::size_t>(selected) < primitive.targets.size()) {
        const std::map<std::string, int>& target = primitive.targets[static_cast<std::size_t>(selected)];
        const auto position = target.find("POSITION");
        if (position != target.end() && position->second >= 0) {
          // PrepareProgram has entered all four target names, so the lookup by key adds nothing to
          // the map.
          point(model.accessors[static_cast<std::size_t>(position->second)], m_attributeLocations[k_targetAttributes[i]]);
        }
      }
      if (enabled.size() == before) weights[i] = 0.0f;
    }
  }

  // This binding is part of the vertex array's state, so it relies on the array DrawModel has
  // bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
  glUniformMatrix4fv(m_program->m_uW.location, 1, GL_FALSE, glm::value_ptr(world));
  // Samplers are given unit numbers, not texture names; the textures themselves are bound to those
  // units below.
  glUniform1i(m_program->m_uTexture.location, k_baseColourUnit);
  glUniform1i(m_uNormalTexture, k_normalUnit);
  glUniform4fv(m_uT, 1, glm::value_ptr(weights));

  const auto textures = m_textures.find(name);
  const std::vector<std::uint32_t>* textureNames = textures != m_textures.end() ? &textures->second : nullptr;
  GLuint baseColour = 0;
  GLuint normal = 0;
  if (primitive.material >= 0 && static_cast<std::size_t>(primitive.material) < model.materials.size()) {
    const tinygltf::Material& material = model.materials[static_cast<std::size_t>(primitive.material)];
    normal = TextureOf(textureNames, material.normalTexture.index);
    baseColour = TextureOf(textureNames, material.pbrMetallicRoughness.baseColorTexture.index);
  }
  // Without a normal map the shader is told not to read one, as texture 0 is then bound on that
  // unit.
  glUniform1i(m_uUseNormalTexture, normal != 0 ? 1 : 0);
  glActiveTexture(GL_TEXTURE0 + k_normalUnit);
  glBindTexture(GL_TEXTURE_2D, normal);
  glActiveTexture(GL_TEXTURE0 + k_baseColourUnit);
  glBindTexture(GL_TEXTURE_2D, baseColour);

  // With an index buffer bound the last argument is a byte offset into it, not an address.
  glDrawElements(static_cast<GLenum>(primitive.mode), static_cast<GLsizei>(indices.count),
                 static_cast<GLenum>(indices.componentType), reinterpret_cast<const void*>(indices.byteOffset));

  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0 + k_normalUnit);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  // All meshes share one vertex array. An attribute left on would make the next mesh, if it lacks
  // that attribute, read this mesh's buffer.
  for (const GLuint location : enabled) glDisableVertexAttribArray(location);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  RenderStats::GetInstance().AddDrawCall();
  // Counted as a plain triangle list: 300 indices add 100 triangles.
  RenderStats::GetInstance().AddTriangles(static_cast<int>(indices.count / 3));
}

void AvatarManager::DrawOnMenu(const glm::mat4& panelMatrix) {
  if (m_sourceCamera == nullptr) return;
  glm::mat4 cameraToWorld = m_sourceCamera->GetInverseView();
  const glm::mat4 view = m_ownCamera.GetView();
  m_ownCamera.SetFieldOfView(60.0f, 1.0f);
  m_ownCamera.Update();
  // The panel matrix goes in front of the projection, so the finished image is moved and scaled
  // into the panel after the perspective has been applied.
  m_ownCamera.SetProjection(panelMatrix * m_ownCamera.GetProjection());
  // Only the position is replaced: the model keeps the turn of the viewer's camera but stands at
  // the point the mirror camera looks at.
  cameraToWorld[3] = glm::vec4(m_ownCamera.GetTarget(), 1.0f);
  const glm::mat4 mirror = glm::scale(glm::mat4(1.0f), glm::vec3(-1.0f, 1.0f, 1.0f));
  // Read from the right: place the model, go into the mirror camera's space, flip left and right
  // there, and come back to the world. A point at (0.3, 1, -2) before that camera moves to (-0.3,
  // 1, -2). Flipping in camera space keeps the image level with the panel whichever way the camera
  // faces.
  const glm::mat4 transform = glm::inverse(view) * mirror * view * cameraToWorld;
  Draw(&m_ownCamera, -1, transform, m_menuMouth, ConfigManager::GetIntVariable("avatarEmotion"));
}
