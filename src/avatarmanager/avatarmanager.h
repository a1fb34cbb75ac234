#pragma once
// Personal avatars of the participants of a shared room: GLB models fetched
// from the avatar service, kept in the cache folder "avatars" of the local
// application data, parsed on the manager's own workers and put on the GPU
// on the frame thread. The local user's model is named "avatar"; every
// other model is named by its cache file name.
//
// Draw puts one user's model at that user's head, its face moved by the
// voice, the blink timer and the chosen emotion through the head's morph
// targets; DrawOnMenu draws the local model as in a mirror into a panel.
//
// Threads: construction, Update, the load completions, drawing, the GPU
// tables and the masks belong to the frame thread. Load and download tasks run on the
// manager's pool; DownloadAvatar blocks its caller until its request ends.
// The download attempt counts and the refused-address record are guarded
// by their own mutexes (no other lock is held while taking one).
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "avatarmanager/avatarexpression.h"
#include "geometryrenderer/mirrorlayer.h"
#include "misc/vfexport.h"

class Core;
class TaskManager;
namespace tinygltf {
class Model;
}
namespace VF {
class Camera;
class Shader;
}

class VOXMIRA_API AvatarManager : public MirrorLayer {
 public:
  static constexpr int k_userSlots = 32;
  // The local user's model name, whatever its address.
  static constexpr const char* k_localModelName = "avatar";
  // Each address and version is fetched at most this often in one run.
  static constexpr int k_maxDownloadsPerVersion = 3;

  explicit AvatarManager(Core* core);
  ~AvatarManager() override;
  AvatarManager(const AvatarManager&) = delete;
  AvatarManager& operator=(const AvatarManager&) = delete;

  // A mirror panel's layer: the local model, mirrored, in the panel.
  void Render(const glm::mat4& panelMatrix) override { DrawOnMenu(panelMatrix); }
  // The mirror's level (its mouth value).
  void SetLevel(float level) override { SetMouthOpenOnMenu(level); }

  // Queues a load on the pool: user -1 is the local user (the name is then
  // taken from "avatarGlbURL" and "avatarGlbVersion"), 0 to 31 a slot whose
  // model is the cache file `fileName`.
  void AddModel(int userId, const std::string& fileName = "");
  // Fetches a model from the avatar service into the cache; true when a
  // GLB body was stored. Blocks until the request has ended.
  bool DownloadAvatar(const std::string& url, int version = 0, int userId = -1, bool forAnotherUser = false);
  // Forgets the local user's avatar: its cache file and both variables.
  static void DeleteAvatar();
  // Once per frame: completions, blink timers, the scan of the others'
  // published avatars.
  void Update(float seconds);
  bool HasUserAvatar(int userId) const;
  // One user's model (-1 the local user) at `transform` with the camera's
  // view and projection; `mouth` is the voice's mouth value. A user outside
  // -1..31 draws nothing (one warning). Needs the context current.
  void Draw(VF::Camera* camera, int user, const glm::mat4& transform, float mouth, int expression);
  // The local model as a mirror image into a menu panel, seen from the own
  // camera that Begin placed in front of the viewer.
  void DrawOnMenu(const glm::mat4& panelMatrix);
  void SetMouthOpenOnMenu(float mouth) { m_menuMouth = mouth; }
  Core* GetCore() const { return m_core; }

 private:
  friend class AvatarManagerProbe;
  using ModelPtr = std::shared_ptr<tinygltf::Model>;

  // A stale load (the local model was queued again since) shows nothing.
  void CompleteLoad(int userId, bool loaded, const std::string& name, const ModelPtr& model, bool stale);
  void UploadBuffers(const std::string& name, tinygltf::Model& model);
  void UploadTextures(const std::string& name, const tinygltf::Model& model);
  // Deletes the GL objects of `name` and forgets them.
  void ReleaseGpu(const std::string& name);
  // Models that no slot shows and that are not the local one.
  void ReleaseUnshown();
  void ScanPublished();
  // Whether another user's address may be fetched: https on the avatar
  // service's host. Warns once per slot and address otherwise.
  bool MayFetch(int slot, const std::string& url);
  // Counts one attempt; false once the address and version had theirs.
  bool TakeAttempt(const std::string& url, int version, bool forAnotherUser);

  // The avatar program and its locations, built at the first draw.
  bool PrepareProgram();
  // The morph targets and weights of `expression` for `user`.
  void ChooseMorph(const tinygltf::Model& model, int user, int expression);
  void DrawModel(const tinygltf::Model& model, const std::string& name);
  // `depth` bounds the walk even for a node graph with a cycle.
  void DrawNode(const tinygltf::Model& model, const std::string& name, int node, const glm::mat4& parent,
                std::size_t depth);
  void DrawMesh(const tinygltf::Model& model, const std::string& name, int mesh, const glm::mat4& world);

  // In the order of the model's description.
  Core* m_core;
  std::unique_ptr<TaskManager> m_workers;
  std::map<std::string, std::map<std::int32_t, std::uint32_t>> m_gpuBuffers;
  std::array<std::string, k_userSlots> m_userModelNames;
  std::unordered_map<std::string, std::vector<std::uint32_t>> m_textures;
  std::unordered_map<std::string, ModelPtr> m_models;
  std::unordered_map<std::int32_t, float> m_blinkTimers;
  std::uint32_t m_downloadingMask = 0;
  std::uint32_t m_loadingMask = 0;

  // Drawing.
  std::array<std::int32_t, 4> m_morphTargets{};
  std::int32_t m_currentUser = -1;
  std::int32_t m_blendMesh = -1;
  glm::mat4 m_blendWorld{1.0f};
  glm::mat4 m_userTransform{1.0f};
  std::array<float, 4> m_morphWeights{};
  float m_mouthWeight = 0.0f;
  float m_menuMouth = 0.0f;
  VF::Shader* m_program = nullptr;  // the shader manager's
  // glTF attribute name to the program's location (-1 when it has none).
  std::map<std::string, std::int32_t> m_attributeLocations;
  std::int32_t m_uT = -1;
  std::int32_t m_uNormalTexture = -1;
  std::int32_t m_uUseNormalTexture = -1;
  // Drawing binds its buffers in a vertex array of its own, so that the
  // bindings of whoever draws next are left alone.
  std::uint32_t m_vertexArray = 0;
  bool m_warnedUser = false;

  // Counts the local model's loads; see AddModel.
  std::atomic<std::uint64_t> m_localGeneration{0};
  std::mutex m_attemptsMutex;
  std::map<std::string, int> m_attempts;
  std::mutex m_refusedMutex;
  std::set<std::pair<int, std::string>> m_refused;
};
