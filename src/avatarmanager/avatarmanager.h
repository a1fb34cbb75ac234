#pragma once
// Personal avatars of the participants of a shared room: GLB models fetched
// from the avatar service, kept in the cache folder "avatars" of the local
// application data, parsed on the manager's own workers and put on the GPU
// on the frame thread. The local user's model is named "avatar"; every
// other model is named by its cache file name.
//
// Threads: construction, Update, the load completions, the GPU tables and
// the masks belong to the frame thread. Load and download tasks run on the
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

#include "geometryrenderer/mirrorlayer.h"
#include "misc/vfexport.h"

class Core;
class TaskManager;
namespace tinygltf {
class Model;
}
namespace VF {
class Camera;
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

  // The menus' mirror: the avatar drawing fills it in.
  void Render(const glm::mat4& /*screenTransform*/) override {}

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
  void Draw(VF::Camera* camera, int user, const glm::mat4& transform, float mouth, int expression);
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

  // Counts the local model's loads; see AddModel.
  std::atomic<std::uint64_t> m_localGeneration{0};
  std::mutex m_attemptsMutex;
  std::map<std::string, int> m_attempts;
  std::mutex m_refusedMutex;
  std::set<std::pair<int, std::string>> m_refused;
};
