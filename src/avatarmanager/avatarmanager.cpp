/*
 * Fetches GLB avatars into a disk cache, parses them on worker threads and hands the results to
 * completions on the frame thread, where the model tables and OpenGL objects change. Update runs
 * finished completions first, then scans the published addresses and queues a download or a load
 * for a slot that needs one. A download for another user only leaves a file; a later scan finds it
 * and queues the load. The local model is driven by AddModel instead: a failed load may download,
 * a stored download queues AddModel again, and a generation counter drops overtaken results.
 */
#include "avatarmanager/avatarmanager.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "avatarmanager/avatarglb.h"
#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "online/webservice.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfopengl.h"

namespace {

constexpr const char* k_morphQuery =
    "?useHands=false&morphTargets=mouthOpen,mouthSmile,eyesClosed,mouthShrugLower,browInnerUp,browOuterUpLeft,"
    "browOuterUpRight";
constexpr const char* k_cacheFolder = "avatars";
constexpr const char* k_serviceSetting = "avatarServiceAddress";
constexpr int k_textureUnit = 10;
constexpr int k_narrationPlaying = 2;
constexpr int k_narrationPaused = 3;
// A peer that keeps publishing new addresses gets no more warnings past
// this many; its addresses are still refused.
constexpr std::size_t k_maxRefusalWarnings = 256;

std::filesystem::path CachePath(const std::string& name) {
  return std::filesystem::path(
      VF::FileSystem::GetAbsolutePath(VF::Path(std::string(k_cacheFolder) + "/" + name), VF::Location::LocalAppData)
          .string());
}

// "https://host[:port]" of an address, lower-cased, or empty when the
// address is not https or carries credentials.
std::string HttpsAuthority(const std::string& url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return std::string();
  std::string head = url.substr(0, scheme.size());
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  if (head != scheme) return std::string();
  // A backslash ends the host as well, because browser-style URL parsers read it as a slash. The
  // port stays part of the result as text, so "host" and "host:443" compare as different
  // authorities.
  const std::size_t end = url.find_first_of("/?#\\", scheme.size());
  std::string authority = url.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size());
  if (authority.empty() || authority.find('@') != std::string::npos) return std::string();
  for (const char c : authority) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7F) return std::string();
  }
  std::transform(authority.begin(), authority.end(), authority.begin(), [](unsigned char c) { return std::tolower(c); });
  return authority;
}

// Written beside its place and renamed: a reader never meets half a model.
// Two slots may fetch the same file at once: each writes a part of its own.
bool WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
  static std::atomic<unsigned> writes{0};
  // The process id keeps two running programs apart and the counter keeps two threads apart: for
  // "a.glb" in process 1234 the first part is "a.glb.1234-0.part", the next "a.glb.1234-1.part".
  const std::filesystem::path part =
      path.string() + "." + std::to_string(getpid()) + "-" + std::to_string(writes.fetch_add(1)) + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    // One test after the flush covers a failed open, a short write and a full disk, since the
    // stream keeps its failure state. The inner block then closes the file before the rename.
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
      return false;
    }
  }
  std::error_code problem;
  std::filesystem::rename(part, path, problem);
  if (problem) std::filesystem::remove(part, problem);
  return !problem;
}

void RemoveCacheFile(const std::string& url, int version) {
  const std::optional<std::string> name = AvatarGlb::CacheFileName(url, version);
  if (!name) return;
  std::error_code ignored;
  std::filesystem::remove(CachePath(*name), ignored);
}

}  // namespace

AvatarManager::AvatarManager(Core* core) : m_core(core), m_workers(std::make_unique<TaskManager>()) {
  ShellTrace::Add("AvatarManager");
  // Only the local user's timer exists from the start; ChooseMorph adds the others when they are
  // first drawn with a blinking expression.
  m_blinkTimers[-1] = Avatar::NewBlinkWait();
}

AvatarManager::~AvatarManager() {
  // Pending loads are dropped and the workers joined before the tables go.
  m_workers.reset();
  std::vector<std::string> names;
  for (const auto& [name, buffers] : m_gpuBuffers) names.push_back(name);
  for (const auto& [name, textures] : m_textures) names.push_back(name);
  // A name held by both tables is listed twice; the second ReleaseGpu finds nothing and does
  // nothing. The GL context must still be current here.
  for (const std::string& name : names) ReleaseGpu(name);
  if (m_vertexArray != 0) glDeleteVertexArrays(1, &m_vertexArray);
  ShellTrace::Add("~AvatarManager");
}

void AvatarManager::AddModel(int userId, const std::string& fileName) {
  ShellTrace::AddFormat("AvatarManager::AddModel(%d,%s)", userId, fileName.c_str());
  auto model = std::make_shared<tinygltf::Model>();
  // Loads of the local model may finish out of order: only the last one
  // queued may show its result (or download again).
  const std::uint64_t generation = userId < 0 ? m_localGeneration.fetch_add(1) + 1 : 0;
  m_workers->AddTask(new Task([this, userId, fileName, model, generation](Task::Callback& done) {
    std::string name;
    std::string warning;
    std::string error;
    bool loaded = false;
    // The loader's words, before a download that a failure may start.
    const auto say = [&warning, &error] {
      if (!warning.empty()) Print(0, "Warn: %s\n", warning.c_str());
      if (!error.empty()) Print(0, "Err: %s\n", error.c_str());
      warning.clear();
      error.clear();
    };
    if (userId < 0) {
      const std::string url = ConfigManager::GetStringVariable("avatarGlbURL");
      const std::optional<std::string> file =
          AvatarGlb::CacheFileName(url, ConfigManager::GetIntVariable("avatarGlbVersion"));
      name = k_localModelName;
      if (url.empty()) {
        warning = "No avatar URL";
      } else if (!file) {
        error = "\"avatarGlbURL\" gives no usable cache file name: " + url;
      } else {
        loaded = AvatarGlb::LoadFromFile(CachePath(*file).string(), *model, warning, error);
        say();
        // Version -1 asks for the current version again instead of the next one. A file that
        // downloads but never parses would go round this path through AddModel forever; the
        // attempt limit in TakeAttempt ends it. An overtaken load starts no download, since the
        // newer one decides for itself.
        if (!loaded && generation == m_localGeneration.load()) DownloadAvatar(url, -1, -1, false);
      }
    } else {
      name = fileName;
      loaded = AvatarGlb::LoadFromFile(CachePath(fileName).string(), *model, warning, error);
    }
    say();
    // The worker only parses; the closure carries the shared model to the frame thread, where the
    // tables may change and GL calls are allowed. Staleness is judged when it runs, not when the
    // parse ended, so a local load queued in between still counts.
    done = [this, userId, loaded, name, model, generation]() {
      // A later load replaces this one; a failure is still said.
      const bool stale = userId < 0 && generation != m_localGeneration.load();
      CompleteLoad(userId, loaded, name, model, stale);
    };
  }));
}

void AvatarManager::CompleteLoad(int userId, bool loaded, const std::string& name, const ModelPtr& model,
                                 bool stale) {
  // The busy bit goes before the early returns: left set after a failure, it would make
  // ScanPublished skip this slot for the rest of the run.
  if (userId >= 0 && userId < k_userSlots) m_loadingMask &= ~(1u << userId);
  if (stale && loaded) return;
  if (!loaded) {
    Print(0, "Failed to load the avatar.\n");
    return;
  }
  if (userId >= 0 && userId < k_userSlots) m_userModelNames[static_cast<std::size_t>(userId)] = name;
  // The local model is reloaded under the same name, and two slots can load the same file, so the
  // GL objects of an earlier load have to go before their ids are overwritten.
  ReleaseGpu(name);
  m_models[name] = model;
  UploadBuffers(name, *model);
  UploadTextures(name, *model);
  // Comes after the slot has its new name, so that the model it showed before is freed unless
  // another slot still shows it.
  ReleaseUnshown();
}

void AvatarManager::UploadBuffers(const std::string& name, tinygltf::Model& model) {
  // The layout flag is kept in the model's own minVersion field, where ChooseMorph later compares
  // it with "2.0" to pick the numbering of the morph targets. This is one reason the model is not
  // const here.
  if (const std::optional<std::string> flag = AvatarGlb::LayoutFlag(model)) model.asset.minVersion = *flag;
  std::map<std::int32_t, std::uint32_t> buffers;
  for (AvatarGlb::ViewUpload& view : AvatarGlb::PrepareViews(model)) {
    // A view that states no target, or some other one, is uploaded as vertex data; only an
    // explicit element array target makes an index buffer.
    const GLenum target = view.target == GL_ELEMENT_ARRAY_BUFFER ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(view.bytes.size()), view.bytes.data(), GL_STATIC_DRAW);
    glBindBuffer(target, 0);
    // Keyed by view number, not by upload order, because accessors refer to their data by view and
    // drawing looks the buffer up that way.
    buffers[view.view] = buffer;
  }
  m_gpuBuffers[name] = std::move(buffers);
}

void AvatarManager::UploadTextures(const std::string& name, const tinygltf::Model& model) {
  // The ids keep the order of the model's texture list, so a material's texture index can be used
  // directly as an index into this vector.
  std::vector<std::uint32_t> textures(model.textures.size(), 0);
  if (!textures.empty()) glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
  // Uploads bind on a unit of their own, which leaves the texture bound on unit 0 untouched; unit
  // 0 is made active again at the end.
  glActiveTexture(GL_TEXTURE0 + k_textureUnit);
  for (std::size_t i = 0; i < textures.size(); ++i) {
    const tinygltf::Image& image = model.images[static_cast<std::size_t>(model.textures[i].source)];
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    const GLenum formats[] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
    // Rows of one- to three-byte pixels need not start on four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The component count picks the format: 3 components give index 2, GL_RGB. With byte channels
    // and a width of 5 a row has 15 bytes; at the default alignment of 4 GL would step 16 and
    // shear the picture. Whatever the source, it is stored as RGBA8.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0,
                 formats[static_cast<std::size_t>(image.component - 1)],
                 image.bits == 16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE, image.image.data());
    // Pixel store state is global to the context, so the default of 4 is put back for other
    // uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  m_textures[name] = std::move(textures);
}

void AvatarManager::ReleaseGpu(const std::string& name) {
  if (const auto buffers = m_gpuBuffers.find(name); buffers != m_gpuBuffers.end()) {
    for (const auto& [view, buffer] : buffers->second) glDeleteBuffers(1, &buffer);
    m_gpuBuffers.erase(buffers);
  }
  if (const auto textures = m_textures.find(name); textures != m_textures.end()) {
    if (!textures->second.empty()) {
      glDeleteTextures(static_cast<GLsizei>(textures->second.size()), textures->second.data());
    }
    m_textures.erase(textures);
  }
}

void AvatarManager::ReleaseUnshown() {
  // Names are gathered first because erasing from the map inside its own loop would invalidate the
  // iterator in use.
  std::vector<std::string> unshown;
  for (const auto& [name, model] : m_models) {
    if (name == k_localModelName) continue;
    if (std::find(m_userModelNames.begin(), m_userModelNames.end(), name) == m_userModelNames.end()) {
      unshown.push_back(name);
    }
  }
  for (const std::string& name : unshown) {
    ReleaseGpu(name);
    m_models.erase(name);
  }
}

bool AvatarManager::TakeAttempt(const std::string& url, int version, bool forAnotherUser) {
  // Own and foreign fetches of one address have separate counts, so another user publishing the
  // local user's address does not use up the local attempts. The version is in the key as well: a
  // new version starts again at zero.
  const std::string key = (forAnotherUser ? "other " : "own ") + std::to_string(version) + " " + url;
  const std::lock_guard<std::mutex> lock(m_attemptsMutex);
  // A new key starts at 0, so three calls return true and the fourth false. The count rises before
  // the request, which makes failed downloads count too.
  int& attempts = m_attempts[key];
  if (attempts >= k_maxDownloadsPerVersion) return false;
  ++attempts;
  return true;
}

bool AvatarManager::MayFetch(int slot, const std::string& url) {
  const std::string service = HttpsAuthority(ConfigManager::GetStringVariable(k_serviceSetting));
  const std::string authority = HttpsAuthority(url);
  if (!service.empty() && authority == service && AvatarGlb::CacheFileName(url, 0)) return true;
  // The frame thread gets here through ScanPublished and a worker through DownloadAvatar, hence
  // the lock around the record.
  const std::lock_guard<std::mutex> lock(m_refusedMutex);
  // The insert reports whether the pair is new, which limits the warning to one per slot and
  // address. The size limit is shared by all slots, and reaching it silences the warning without
  // changing the answer.
  if (m_refused.size() < k_maxRefusalWarnings && m_refused.insert({slot, url}).second) {
    Print(1, "Avatar of user %d ignored: its address is not an https address of the avatar service (\"%s\") "
             "or names no usable file\n", slot, k_serviceSetting);
  }
  return false;
}

bool AvatarManager::DownloadAvatar(const std::string& url, int version, int userId, bool forAnotherUser) {
  if (ConfigManager::GetStringVariable(k_serviceSetting).empty()) {
    static std::once_flag said;
    std::call_once(said, [] {
      Print(1, "No avatar is downloaded: the setting \"%s\" names no avatar service\n", k_serviceSetting);
    });
    return false;
  }
  if (forAnotherUser && !MayFetch(userId, url)) return false;
  if (!AvatarGlb::CacheFileName(url, 0)) {
    Print(1, "Avatar address refused: it names no usable file\n");
    return false;
  }
  // The attempt is counted against the version the body would be stored
  // as: the local user's same address moves on by one on every download.
  const std::string currentUrl = ConfigManager::GetStringVariable("avatarGlbURL");
  const int currentVersion = ConfigManager::GetIntVariable("avatarGlbVersion");
  int newVersion = version;
  // For the local user a different address starts at 0, version -1 keeps the current number, and
  // anything else moves on by one and wraps: 7 becomes 8, 255 becomes 0. Another user's version is
  // taken as published.
  if (!forAnotherUser) newVersion = url != currentUrl ? 0 : version == -1 ? currentVersion : (currentVersion + 1) % 256;
  if (!TakeAttempt(url, newVersion, forAnotherUser)) {
    Print(1, "Avatar not downloaded again: version %d of it was fetched %d times in this run\n", newVersion,
          k_maxDownloadsPerVersion);
    return false;
  }

  struct Outcome {
    std::atomic<bool> done{false};
    bool succeeded = false;
    int status = 0;
    std::string body;
  };
  // Shared between this thread and the callback, so it stays alive for whichever of them finishes
  // last.
  auto outcome = std::make_shared<Outcome>();
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::GET);
  // The query goes only into the request; the cache name and the attempt count use the bare
  // address.
  request->SetUrl(url + k_morphQuery);
  request->SetBodyLimit(AvatarGlb::k_maxGlbBytes);
  request->SetFinishedCallback([outcome](WebUtils::UrlResponsePtr response) {
    if (response && response->IsSucceeded()) {
      outcome->succeeded = true;
      outcome->body = response->GetDataAsString();
    }
    if (response) outcome->status = response->GetStatusCode();
    // Set last: the atomic store makes the plain fields written before it visible to the waiting
    // thread once it reads true.
    outcome->done.store(true);
  });
  WebUtils::Service::GetInstance().AddRequest(request);
  while (!outcome->done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!outcome->succeeded) {
    Print(1, "Avatar download failed (status %d)\n", outcome->status);
    return false;
  }
  const std::string problem = AvatarGlb::CheckContainer(outcome->body);
  if (!problem.empty()) {
    Print(1, "Avatar download refused: the reply is no GLB model: %s\n", problem.c_str());
    return false;
  }

  // A folder that cannot be made needs no message of its own, as opening the part file below then
  // fails and is reported.
  std::error_code ignored;
  std::filesystem::create_directories(CachePath("").parent_path(), ignored);
  if (forAnotherUser) {
    const std::filesystem::path path = CachePath(*AvatarGlb::CacheFileName(url, version));
    if (!WriteWhole(path, outcome->body)) {
      Print(1, "Avatar not stored: %s cannot be written\n", path.string().c_str());
      return false;
    }
    return true;
  }

  // Uses the address and version read before the request, because the settings that name the old
  // file are changed next.
  RemoveCacheFile(currentUrl, currentVersion);
  if (url == currentUrl) {
    if (version != -1) ConfigManager::SetIntVariable("avatarGlbVersion", newVersion);
  } else {
    ConfigManager::SetStringVariable("avatarGlbURL", url);
    ConfigManager::SetIntVariable("avatarGlbVersion", 0);
  }
  const std::filesystem::path path = CachePath(*AvatarGlb::CacheFileName(url, newVersion));
  if (!WriteWhole(path, outcome->body)) {
    Print(1, "Avatar not stored: %s cannot be written\n", path.string().c_str());
    return false;
  }
  // Queues a fresh local load, which raises the generation; any local load still under way becomes
  // stale and its model is not shown.
  AddModel(userId, "");
  return true;
}

void AvatarManager::DeleteAvatar() {
  // Must come first: the file name is derived from the two variables that are cleared next.
  RemoveCacheFile(ConfigManager::GetStringVariable("avatarGlbURL"), ConfigManager::GetIntVariable("avatarGlbVersion"));
  ConfigManager::SetStringVariable("avatarGlbURL", "");
  ConfigManager::SetIntVariable("avatarGlbVersion", 0);
}

void AvatarManager::Update(float seconds) {
  ShellTrace::Add("AvatarManager::Update");
  // Completions run before the scan, so the scan sees the masks and slot names as the finished
  // tasks left them.
  m_workers->ProcessCallbacks();
  for (auto& [user, timer] : m_blinkTimers) {
    // The timer runs below zero for one frame before it restarts: 0.01 less a step of 0.016 gives
    // -0.006, and the next frame draws a new wait.
    if (timer >= 0.0f) {
      timer -= seconds;
    } else {
      timer = Avatar::NewBlinkWait();
    }
  }
  ScanPublished();
}

void AvatarManager::ScanPublished() {
  const MultiplayerClient* client = SessionHost::ClientOf(m_core);
  const NarrationPlayer* narration = SessionHost::NarrationOf(m_core);
  const StateSync::WorldState* world = SessionHost::WorldOf(m_core);
  if (client == nullptr || world == nullptr) return;
  const int localUser = client->GetUserId();
  const int narrationState = narration != nullptr ? narration->GetState() : 0;
  const bool narrating = narrationState == k_narrationPlaying || narrationState == k_narrationPaused;
  if (!(localUser > 0 || narrating) || !world->GetReceivedUpdate()) return;

  std::vector<std::string> urls;
  world->GetStateBuffer().Get(StateSync::StateBuffer::k_userAvatarURLsSection, urls);
  // Guarantees an entry for each slot, whatever number was published, so the loop can index
  // without checks; missing ones read as empty.
  urls.resize(k_userSlots);
  const std::uint32_t slots = client->GetClientSlots();
  if (urls[0].empty()) m_userModelNames[0].clear();

  for (int u = 0; u < k_userSlots; ++u) {
    const std::uint32_t bit = 1u << u;
    if (localUser > 0 && u == localUser) continue;
    const std::string& url = urls[static_cast<std::size_t>(u)];
    if (url.empty() || (u != 0 && (slots & bit) == 0)) continue;
    // A task started by an earlier frame is still at work on this slot. Without this test each
    // frame would queue another one.
    if (((m_downloadingMask | m_loadingMask) & bit) != 0) continue;
    const int version = world->GetUserAvatarVersions(u);
    if (!MayFetch(u, url)) continue;
    // Dereferenced without a test because MayFetch has just obtained a cache name from the same
    // address.
    const std::string name = *AvatarGlb::CacheFileName(url, version);
    std::error_code problem;
    // The error code form does not throw; a path that cannot be examined counts as missing and
    // leads to a download.
    if (std::filesystem::is_regular_file(CachePath(name), problem)) {
      std::string& shown = m_userModelNames[static_cast<std::size_t>(u)];
      if (shown == name) continue;
      // Another slot already loaded this file, so the model and its GL objects are shared by name
      // and nothing is parsed again.
      if (m_models.count(name) != 0) {
        shown = name;
        ReleaseUnshown();
      } else {
        m_loadingMask |= bit;
        AddModel(u, name);
      }
    } else {
      m_downloadingMask |= bit;
      m_workers->AddTask(new Task([this, url, version, u](Task::Callback& done) {
        DownloadAvatar(url, version, u, true);
        // The bit is set and cleared on the frame thread only, so the mask needs no lock. The
        // download's result is not looked at: the next scan tests for the file itself.
        done = [this, u]() { m_downloadingMask &= ~(1u << u); };
      }));
    }
  }
}

bool AvatarManager::HasUserAvatar(int userId) const {
  if (userId == -1) return m_models.count(k_localModelName) != 0;
  if (userId < 0 || userId >= k_userSlots) return false;
  // The name is set only once a model is in the table, so a slot still fetching its first avatar
  // answers false.
  return !m_userModelNames[static_cast<std::size_t>(userId)].empty();
}
