// Drawing 31 avatars a frame (the head of 30,000 vertices with seven morph
// targets, normals, texture coordinates and a texture, written by
// tests/avatarmanager/scripts/make_glb.py --large) through
// AvatarManager::Draw, against a bare loop of glDrawElements over the same
// GL buffers with the same program, set up once: what the scene walk, the
// emotion table, the per-mesh bindings and the uniforms cost per frame.
#include <tiny_gltf.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "avatarmanager/avatarmanager.h"
#include "benchratio.h"
#include "support/avatarlargemodel.h"
#include "support/avatarmanagerprobe.h"
#include "support/benchgltarget.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_avatars = 31;
// Angry does not blink: every avatar has the same shape in both cases, its
// targets 0, 5, 3 and 4 at 2 x 0.6, 0.75, 0.5 and 0.5.
constexpr int k_angry = 3;
// The angry shape's first weight follows from it: 2 x 0.3 = 0.6, doubled again to 1.2.
constexpr float k_mouth = 0.3f;
// The order is that of the shader's inputs: entry i feeds a_target0 to a_target3 and is weighted
// by component i of u_t, so target 5 goes with 0.75.
constexpr int k_angryTargets[4] = {0, 5, 3, 4};

const fs::path& LargeModel() { return BenchSupport::LargeAvatarModel(VOXMIRA_SOURCE_DIR, VOXMIRA_PYTHON); }

// One manager with the model in slots 0 to 30, made once for both cases.
struct Scene {
  // Declared before the manager, which is given its address, so that it is destroyed after it.
  TestSupport::SessionCore core;
  std::unique_ptr<AvatarManager> manager;
  VF::Camera camera;
  bool ok = false;
  Scene() {
    // An early return leaves manager null and ok false; both cases test ok before they touch the
    // manager.
    if (!fs::exists(LargeModel()) || BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 64, 64) == 0) return;
    manager = std::make_unique<AvatarManager>(&core);
    for (int slot = 0; slot < k_avatars; ++slot) {
      manager->AddModel(slot, "large.glb");
      // Each load is settled before the next slot is asked for, so loading is over before any
      // frame is timed.
      AvatarManagerProbe::Settle(*manager);
    }
    camera.SetEye(glm::vec3(0.0f, 0.0f, 8.0f));
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.LookAt(glm::vec3(0.0f));
    camera.SetFieldOfView(60.0f, 1.0f);
    camera.SetClipPlanes(0.1f, 100.0f);
    camera.Update();
    ok = manager->HasUserAvatar(k_avatars - 1);
  }
  // Lays the slots out in rows of eight on the plane z = 0. Slot 0 lands at (-3.5, -1.5) and slot
  // 30 at column 6, row 3, which is (2.5, 1.5). Both cases use it, so they cover the same pixels.
  static glm::mat4 Place(int slot) {
    return glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(slot % 8) - 3.5f,
                                                     static_cast<float>(slot / 8) - 1.5f, 0.0f));
  }
};

Scene& TheScene() {
  // The first case to run pays for the models and the GL target, outside its timed loop.
  static Scene scene;
  return scene;
}

void BM_DrawThirtyOneAvatars(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("no model or no GL context");
    return;
  }
  BenchSupport::StdoutSilenced silenced;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int slot = 0; slot < k_avatars; ++slot) {
      scene.manager->Draw(&scene.camera, slot, Scene::Place(slot), k_mouth, k_angry);
    }
    // Waits until the frame is really drawn; without it the time would cover little more than
    // handing the commands over.
    glFinish();
  }
}

void BM_BareDrawElementsLoop(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("no model or no GL context");
    return;
  }
  // The program as the manager built it; its buffers as it uploaded them.
  scene.manager->Draw(&scene.camera, 0, Scene::Place(0), k_mouth, k_angry);
  // Uniforms that are not set below keep the values the draw just above left in the program, since
  // GL stores them with the program object.
  const GLuint program = AvatarManagerProbe::Program(*scene.manager);
  const std::shared_ptr<tinygltf::Model> model = AvatarManagerProbe::Model(*scene.manager, "large.glb");
  const std::map<std::int32_t, std::uint32_t> buffers = AvatarManagerProbe::Buffers(*scene.manager, "large.glb");
  const tinygltf::Primitive& head = model->meshes[0].primitives[0];
  // A vertex array of its own keeps the attribute and index bindings made here apart from the
  // manager's, and lets the timed loop draw without binding anything again.
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  // Feeds one accessor to the shader input of the given name. The buffer must be bound before
  // glVertexAttribPointer, which records the buffer bound at that moment. Buffers are kept by
  // buffer view, so the accessor's own byte offset is enough, and stride 0 means tightly packed
  // values.
  const auto attribute = [&](int accessor, const char* name) {
    const tinygltf::Accessor& a = model->accessors[static_cast<std::size_t>(accessor)];
    const GLint location = glGetAttribLocation(program, name);
    // GL gives -1 for an input the linked program does not use; there is nothing to feed then.
    if (location < 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, buffers.at(a.bufferView));
    glVertexAttribPointer(static_cast<GLuint>(location), tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)),
                          static_cast<GLenum>(a.componentType), GL_FALSE, 0, reinterpret_cast<const void*>(a.byteOffset));
    glEnableVertexAttribArray(static_cast<GLuint>(location));
  };
  attribute(head.attributes.at("POSITION"), "a_pos");
  attribute(head.attributes.at("NORMAL"), "a_normal");
  attribute(head.attributes.at("TEXCOORD_0"), "a_uv");
  for (int i = 0; i < 4; ++i) {
    attribute(head.targets[static_cast<std::size_t>(k_angryTargets[i])].at("POSITION"),
              ("a_target" + std::to_string(i)).c_str());
  }
  const tinygltf::Accessor& indices = model->accessors[static_cast<std::size_t>(head.indices)];
  // This binding is stored in the vertex array, so that array must still be bound here.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.at(indices.bufferView));
  glUseProgram(program);
  glUniformMatrix4fv(glGetUniformLocation(program, "u_VP"), 1, GL_FALSE,
                     glm::value_ptr(scene.camera.GetProjection() * scene.camera.GetView()));
  // With the mouth at 0.3 the weights are 1.2, 0.75, 0.5 and 0.5, the same shape the manager draws
  // for angry.
  glUniform4f(glGetUniformLocation(program, "u_t"), 2.0f * 2.0f * k_mouth, 0.75f, 0.5f, 0.5f);
  // The same texture on the same unit: the fragments cost alike.
  glUniform1i(glGetUniformLocation(program, "u_texture"), 10);
  glUniform1i(glGetUniformLocation(program, "u_useNormalTexture"), 0);
  glActiveTexture(GL_TEXTURE0 + 10);
  glBindTexture(GL_TEXTURE_2D, AvatarManagerProbe::Textures(*scene.manager, "large.glb").at(0));
  glActiveTexture(GL_TEXTURE0);
  // Looked up once, outside the timing. The world matrix is the only uniform that changes from
  // avatar to avatar.
  const GLint world = glGetUniformLocation(program, "u_W");
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int slot = 0; slot < k_avatars; ++slot) {
      glUniformMatrix4fv(world, 1, GL_FALSE, glm::value_ptr(Scene::Place(slot)));
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.count), static_cast<GLenum>(indices.componentType),
                     reinterpret_cast<const void*>(indices.byteOffset));
    }
    glFinish();
  }
  // Undoes the bindings made above, so that a later repetition or the manager's next draw does not
  // inherit them.
  glActiveTexture(GL_TEXTURE0 + 10);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vertexArray);
  // The program was bound with a plain glUseProgram, past the shader class, so the class is told
  // to drop what it holds as current.
  VF::Shader::ResetCurrentProgram();
}

// Each repetition times a single frame of 31 avatars, and the ratio is taken from the median of
// the five.
BENCHMARK(BM_DrawThirtyOneAvatars)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareDrawElementsLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  // The names must match the registered functions, as times are kept by function name. A ratio of
  // 1.5 would mean the manager's frame takes half as long again as the bare loop's; if either case
  // was skipped or filtered out, the line is left out.
  void PrintRatios() const { PrintPairRatios({{"BM_DrawThirtyOneAvatars", "BM_BareDrawElementsLoop"}}, 22, 24); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
