// The avatar manager with a GL context: uploads of the fixtures of
// scripts/make_glb.py read back with glGetBufferSubData and glGetTexImage
// against that script's numpy and PIL model; downloads from an HTTPS
// loopback stand-in of the avatar service; the scan of the avatars the
// other participants publish.
#include <tiny_gltf.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "avatarmanager/avatarglb.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "online/webservice.h"
#include "statesync/statebuffer.h"
#include "support/avatarmanagerprobe.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/loginbackend.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/programhome.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfopengl.h"
#include "support/narrationplayerprobe.h"

namespace fs = std::filesystem;

namespace {

// The avatar cache and the saved configuration are this program's own.
const bool k_programHome = TestSupport::UseProgramHome();

constexpr const char* k_query =
    "?useHands=false&morphTargets=mouthOpen,mouthSmile,eyesClosed,mouthShrugLower,browInnerUp,browOuterUpLeft,"
    "browOuterUpRight";

// Two lowercase digits a byte, the high half first: 0xCD gives "cd". The expected values in
// expect.json are written the same way, so bytes are compared as text and a mismatch can be read
// in the failure.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// The fixtures, the avatar service's stand-in (HTTPS, its own authority)
// and the web service started against it: once per program.
struct World {
  TestSupport::TempDir fixtures;
  Json::Value expect;
  std::string seven;
  std::string three;
  std::unique_ptr<TestSupport::LoginBackend> service;

  // The script must have run before its three files are read, and the service must exist before
  // its certificate file can be named. EXPECT is used because gtest's ASSERT macros return from
  // the function, which a constructor does not allow.
  World() {
    const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                             TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/make_glb.py") + " " +
                             TestSupport::ShellQuote(fixtures.Path().string());
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << output;
    expect = TestSupport::ParseJson(TestSupport::ReadFileBytes(fixtures / "expect.json"));
    seven = TestSupport::ReadFileBytes(fixtures / "seven.glb");
    three = TestSupport::ReadFileBytes(fixtures / "three.glb");
    service = std::make_unique<TestSupport::LoginBackend>(true);
    WebUtils::ConnectionSettings settings(5, 20);
    settings.m_caFile = service->CertificateFile().string();
    WebUtils::Service::GetInstance().Init(3, settings);
  }
};

// Built at the first call, which a test's SetUp makes, so a failing script is reported within a
// running test. Later tests share the same service, and SetUp therefore clears its record of
// requests.
World& TheWorld() {
  static World world;
  return world;
}

fs::path CacheFolder() {
  return fs::path(VF::FileSystem::GetAbsolutePath(VF::Path("avatars"), VF::Location::LocalAppData).string());
}

// Sorted, because a directory is listed in no fixed order. With the error code overload a missing
// folder gives an empty list instead of an exception; SetUp removes the folder, so that is the
// usual state at a test's start.
std::vector<std::string> CacheFiles() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(CacheFolder(), ignored)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Creates the folder first, since SetUp has removed it. A file put here under the name the manager
// looks for is loaded without a download.
void PutInCache(const std::string& name, const std::string& bytes) {
  fs::create_directories(CacheFolder());
  TestSupport::WriteFileBytes(CacheFolder() / name, bytes);
}

// What the service was asked since the last ClearRequests, one "GET /a/face.glb?..." for each
// request, the query included.
std::vector<std::string> RequestedPaths() {
  std::vector<std::string> paths;
  for (const Json::Value& request : TheWorld().service->Requests()) {
    paths.push_back(request["method"].asString() + " " + request["path"].asString());
  }
  return paths;
}

// Counts the entries equal to the whole text, arguments included:
// "AvatarManager::AddModel(7,face.7.glb)" does not count a call for slot 8. The trace goes back to
// the last ShellTrace::Clear.
std::size_t TraceCount(const std::string& entry) {
  const std::vector<std::string> entries = ShellTrace::Entries();
  return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
}

// Gives each test a new manager on an empty cache, with no avatar address set, version 0, and no
// requests or trace entries left from the test before. Models are named by their cache file and
// shown by slot; slot -1 is the local user's.
class AvatarManagerTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TheWorld().service->Started());
    std::error_code ignored;
    fs::remove_all(CacheFolder(), ignored);
    TheWorld().service->ClearRequests();
    // The settings are in place before the manager is built below, so nothing it reads can come
    // from an earlier test.
    m_settings.SetString("avatarServiceAddress", TheWorld().service->Origin());
    m_settings.SetString("avatarGlbURL", "");
    m_settings.SetInt("avatarGlbVersion", 0);
    ShellTrace::Clear();
    m_manager = std::make_unique<AvatarManager>(&m_core);
  }
  void TearDown() override {
    // A test's callback may hold a reference to a local variable that is gone by now. It is
    // dropped first, before the manager's end or the restored settings could call it.
    ConfigManager::SetVariableChangedCallback({});
    // Before the base's teardown: the manager owns GL buffers and textures, and deleting them
    // needs the test's context.
    m_manager.reset();
    GlTest::TearDown();
  }
  std::string Address(const std::string& path) const { return TheWorld().service->Origin() + path; }

  // Members are destroyed in reverse order. The manager keeps a pointer to m_core, so it has to
  // stay declared after it.
  TestSupport::SettingsScope m_settings;
  TestSupport::SessionCore m_core;
  std::unique_ptr<AvatarManager> m_manager;
};

TEST_F(AvatarManagerTest, UploadedBuffersAndTexturesHoldTheModelsBytes) {
  PutInCache("seven.glb", TheWorld().seven);
  PutInCache("three.glb", TheWorld().three);
  m_manager->AddModel(1, "seven.glb");
  m_manager->AddModel(2, "three.glb");
  // AddModel only queues the work. Settle lets the loads and uploads finish; before it there would
  // be no buffers to read.
  AvatarManagerProbe::Settle(*m_manager);
  for (const char* name : {"seven.glb", "three.glb"}) {
    SCOPED_TRACE(name);
    const Json::Value& expect = TheWorld().expect[name];
    const std::shared_ptr<tinygltf::Model> model = AvatarManagerProbe::Model(*m_manager, name);
    ASSERT_NE(model, nullptr);
    // The script marks each model in asset.minVersion, which lets a test tell which body was
    // loaded: "2.0" is seven.glb and "1.8" is three.glb.
    EXPECT_EQ(model->asset.minVersion, expect["flag"].asString());
    const std::map<std::int32_t, std::uint32_t> buffers = AvatarManagerProbe::Buffers(*m_manager, name);
    // The loop below visits only the expected views, so a buffer made for any other view would be
    // noticed here alone.
    ASSERT_EQ(buffers.size(), expect["views"].size());
    for (const Json::Value& view : expect["views"]) {
      const auto found = buffers.find(view["view"].asInt());
      ASSERT_NE(found, buffers.end()) << "view " << view["view"].asInt();
      // Two digits stand for one byte: "00ff10" has six characters and gives a size of 3.
      const std::size_t size = view["hex"].asString().size() / 2;
      // Filled with a pattern, so that a read that wrote nothing shows up as a run of "cd" and
      // cannot pass for a view of zeros.
      std::vector<std::uint8_t> bytes(size, 0xCD);
      glBindBuffer(GL_COPY_READ_BUFFER, found->second);
      GLint stored = 0;
      // Only the expected number of bytes is read back, so a buffer that is too large would pass
      // the comparison of contents. Its stored size is checked for that reason.
      glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &stored);
      EXPECT_EQ(static_cast<std::size_t>(stored), size) << "view " << view["view"].asInt();
      glGetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(size), bytes.data());
      glBindBuffer(GL_COPY_READ_BUFFER, 0);
      EXPECT_EQ(Hex(bytes), view["hex"].asString()) << "view " << view["view"].asInt();
    }
    const std::vector<std::uint32_t> textures = AvatarManagerProbe::Textures(*m_manager, name);
    ASSERT_EQ(textures.size(), expect["textures"].size());
    for (Json::ArrayIndex i = 0; i < textures.size(); ++i) {
      const Json::Value& texture = expect["textures"][i];
      // Four bytes a pixel, for RGBA: a texture of 2 by 3 pixels takes 24.
      std::vector<std::uint8_t> rgba(static_cast<std::size_t>(texture["width"].asInt() * texture["height"].asInt() * 4));
      glBindTexture(GL_TEXTURE_2D, textures[i]);
      GLint width = 0;
      GLint height = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
      EXPECT_EQ(width, texture["width"].asInt());
      EXPECT_EQ(height, texture["height"].asInt());
      // An alignment of 1 asks for rows without padding, as the expected text has them. 4 is GL's
      // initial value and is put back for whatever reads next.
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glBindTexture(GL_TEXTURE_2D, 0);
      EXPECT_EQ(Hex(rgba), texture["rgba"].asString()) << "texture " << i;
    }
  }
  // GL keeps an error flag until it is read, so this one check covers the uploads as well as all
  // the reads above.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 1), "seven.glb");
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 2), "three.glb");

  // Slot 2 shows the first model too: the second, shown by nobody, gives
  // its buffers and textures back.
  const std::map<std::int32_t, std::uint32_t> released = AvatarManagerProbe::Buffers(*m_manager, "three.glb");
  // The names are copied while the model is still held. Once it is released the manager can no
  // longer say which buffers and textures were its own.
  const std::vector<std::uint32_t> releasedTextures = AvatarManagerProbe::Textures(*m_manager, "three.glb");
  m_manager->AddModel(2, "seven.glb");
  AvatarManagerProbe::Settle(*m_manager);
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 2), "seven.glb");
  EXPECT_EQ(AvatarManagerProbe::Model(*m_manager, "three.glb"), nullptr);
  for (const auto& [view, buffer] : released) EXPECT_FALSE(glIsBuffer(buffer)) << "view " << view;
  for (const std::uint32_t texture : releasedTextures) EXPECT_FALSE(glIsTexture(texture));
  EXPECT_TRUE(m_manager->HasUserAvatar(2));
  EXPECT_FALSE(m_manager->HasUserAvatar(3));
}

TEST_F(AvatarManagerTest, ARefusedCacheFileLoadsNothingAndSaysWhy) {
  // The first 100 bytes keep the 12-byte GLB header, whose length field then promises more than
  // the file holds.
  PutInCache("broken.glb", TheWorld().seven.substr(0, 100));
  // Opened before AddModel, because the messages come from the queued load and could be written
  // before Settle is called.
  TestSupport::LogCapture log;
  m_manager->AddModel(4, "broken.glb");
  AvatarManagerProbe::Settle(*m_manager);
  EXPECT_TRUE(log.Has("Err: ")) << log.Text();
  EXPECT_TRUE(log.Has("broken.glb: ")) << log.Text();
  EXPECT_TRUE(log.Has("Failed to load the avatar.")) << log.Text();
  EXPECT_FALSE(m_manager->HasUserAvatar(4));
  EXPECT_EQ(AvatarManagerProbe::ModelCount(*m_manager), 0u);
}

TEST_F(AvatarManagerTest, TheLocalUsersDownloadsStepTheVersionAndKeepOneCacheFile) {
  // A rule answers each path that begins with its prefix, so the file name and the query do not
  // matter to it.
  TheWorld().service->SetFileRules({{"/a/", TheWorld().seven}, {"/b/", TheWorld().three}});
  int changes = 0;
  ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
  const std::string first = Address("/a/ab12cd.glb");
  // Reads the saved file with a separate script instead of asking ConfigManager, so the checks
  // show what reached the disk and not what is in memory.
  const auto config = [] {
    const fs::path file =
        fs::path(VF::FileSystem::GetAbsolutePath(VF::Path("config.xml"), VF::Location::LocalAppData).string());
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/read_config.py") +
                                          " " + TestSupport::ShellQuote(file.string()) +
                                          " avatarGlbURL avatarGlbVersion",
                                      &output),
              0)
        << output;
    return TestSupport::ParseJson(output);
  };

  // A new address: stored with version 0, two stores, two callbacks.
  ASSERT_TRUE(m_manager->DownloadAvatar(first, 0));
  EXPECT_EQ(changes, 2);
  // The cache name is the address's last piece with the version put before the ending:
  // "/a/ab12cd.glb" at version 0 gives "ab12cd.0.glb".
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{"ab12cd.0.glb"});
  EXPECT_EQ(config()["avatarGlbURL"].asString(), first);
  EXPECT_EQ(config()["avatarGlbVersion"].asString(), "0");
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"GET /a/ab12cd.glb" + std::string(k_query)});

  // The same address twice: n + 1, n + 2, the old file gone each time.
  ASSERT_TRUE(m_manager->DownloadAvatar(first, 0));
  ASSERT_TRUE(m_manager->DownloadAvatar(first, 0));
  // The address stays the same now, so each download stores the version only: 2 + 1 + 1 = 4.
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{"ab12cd.2.glb"});
  EXPECT_EQ(config()["avatarGlbVersion"].asString(), "2");
  // Version -1 keeps the version: no store.
  ASSERT_TRUE(m_manager->DownloadAvatar(first, -1));
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{"ab12cd.2.glb"});
  // 255 wraps to 0. The version is moved by hand here, so its file is too.
  // The loads the downloads queued end first: one still running would find
  // no file under the moved version, download it again from its worker and
  // leave that file behind after the next download's clean-up.
  AvatarManagerProbe::Settle(*m_manager);
  ConfigManager::SetIntVariable("avatarGlbVersion", 255);
  fs::rename(CacheFolder() / "ab12cd.2.glb", CacheFolder() / "ab12cd.255.glb");
  // Reset here, so that setting the version by hand above is not counted with the download's own
  // store.
  changes = 0;
  ASSERT_TRUE(m_manager->DownloadAvatar(first, 0));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{"ab12cd.0.glb"});
  // The version is held in one byte where it is published, and 255 + 1 starts again at 0.
  EXPECT_EQ(ConfigManager::GetIntVariable("avatarGlbVersion"), 0);
  EXPECT_EQ(config()["avatarGlbVersion"].asString(), "0");

  // A new address starts again at 0 and removes the old address's file.
  const std::string second = Address("/b/ef34.glb");
  changes = 0;
  // The 7 passed here has no effect on a new address: the stored version and the file name both
  // begin at 0.
  ASSERT_TRUE(m_manager->DownloadAvatar(second, 7));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{"ef34.0.glb"});
  EXPECT_EQ(config()["avatarGlbURL"].asString(), second);
  EXPECT_EQ(config()["avatarGlbVersion"].asString(), "0");

  // Each download queued the local model's load: it is the last body.
  AvatarManagerProbe::Settle(*m_manager);
  EXPECT_TRUE(m_manager->HasUserAvatar(-1));
  // The local user's model is held under the fixed name "avatar", not under its cache file's name,
  // so later downloads replace it in place.
  ASSERT_NE(AvatarManagerProbe::Model(*m_manager, "avatar"), nullptr);
  EXPECT_EQ(AvatarManagerProbe::Model(*m_manager, "avatar")->asset.minVersion, "1.8");

  // Forgetting it removes the file and empties both variables.
  changes = 0;
  // Static, so it needs no manager. The two callbacks are the stores of the empty address and of
  // version 0.
  AvatarManager::DeleteAvatar();
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(CacheFiles().empty());
  EXPECT_EQ(config()["avatarGlbURL"].asString(), "");
  EXPECT_EQ(config()["avatarGlbVersion"].asString(), "0");
}

TEST_F(AvatarManagerTest, TheLocalModelLoadsFromTheCacheOrIsDownloadedOnce) {
  TheWorld().service->SetFileRules({{"/a/", TheWorld().seven}});
  // No address: nothing is fetched.
  {
    TestSupport::LogCapture log;
    // For slot -1 the name is left empty: which file to load follows from the address and version
    // in the settings.
    m_manager->AddModel(-1, "");
    AvatarManagerProbe::Settle(*m_manager);
    EXPECT_TRUE(log.Has("Warn: No avatar URL")) << log.Text();
    EXPECT_TRUE(log.Has("Failed to load the avatar.")) << log.Text();
    EXPECT_FALSE(m_manager->HasUserAvatar(-1));
    EXPECT_TRUE(RequestedPaths().empty());
  }
  // A cache miss downloads the current version, which then loads.
  m_settings.SetString("avatarGlbURL", Address("/a/mine.glb"));
  m_settings.SetInt("avatarGlbVersion", 4);
  m_manager->AddModel(-1, "");
  AvatarManagerProbe::Settle(*m_manager);
  // One request only: the load that follows the download finds mine.4.glb in the cache. The
  // version stays 4, because fetching a missing file is no new avatar.
  EXPECT_EQ(RequestedPaths().size(), 1u);
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{"mine.4.glb"});
  EXPECT_EQ(ConfigManager::GetIntVariable("avatarGlbVersion"), 4);
  ASSERT_NE(AvatarManagerProbe::Model(*m_manager, "avatar"), nullptr);
  EXPECT_EQ(AvatarManagerProbe::Model(*m_manager, "avatar")->asset.minVersion, "2.0");
}

TEST_F(AvatarManagerTest, BodiesThatAreNoModelAreNotStoredAndNotFetchedWithoutEnd) {
  TheWorld().service->SetFileRules({{"/html/", "<html>moved</html>"}, {"/gone/", "missing", 404}});
  TestSupport::LogCapture log;
  // Five calls lead to three requests, as counted below; the fourth and fifth fail without asking
  // the service.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(m_manager->DownloadAvatar(Address("/html/x.glb"), -1));
  EXPECT_FALSE(m_manager->DownloadAvatar(Address("/gone/y.glb"), 0, 3, true));
  EXPECT_TRUE(CacheFiles().empty());
  // A new address is stored only after its download succeeded, so a failed one leaves the setting
  // as it was.
  EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), "");
  // Three attempts of the same address and version per run.
  const std::vector<std::string> paths = RequestedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "GET /html/x.glb" + std::string(k_query)), 3);
  EXPECT_TRUE(log.Has("the reply is no GLB model")) << log.Text();
  EXPECT_TRUE(log.Has("Avatar download failed (status 404)")) << log.Text();

  // Without an avatar service nothing is fetched; one line says so.
  m_settings.SetString("avatarServiceAddress", "");
  TheWorld().service->ClearRequests();
  EXPECT_FALSE(m_manager->DownloadAvatar(Address("/a/z.glb"), 0));
  EXPECT_FALSE(m_manager->DownloadAvatar(Address("/a/z.glb"), 0));
  EXPECT_TRUE(RequestedPaths().empty());
  // Two calls were refused, but the reason is logged once.
  EXPECT_EQ(log.Count("names no avatar service"), 1u) << log.Text();
}

// The others' published avatars, as the world state of a session gives them.
class PublishedAvatars : public AvatarManagerTest {
 protected:
  // Acts as a received world update. Bit n of slots marks slot n as occupied. The address list is
  // replaced whole, so a slot left out becomes empty, while a version left out keeps its last
  // value; the tests below rely on both.
  void Publish(const std::vector<std::pair<int, std::string>>& urls, const std::vector<std::pair<int, int>>& versions,
               std::uint32_t slots, int localUser) {
    std::vector<std::string> all(32);
    for (const auto& [slot, url] : urls) all[static_cast<std::size_t>(slot)] = url;
    StateSync::WorldState& world = *m_core.GetWorldState();
    world.GetStateBuffer().Set(StateSync::StateBuffer::k_userAvatarURLsSection, all);
    for (const auto& [slot, version] : versions) world.SetUserAvatarVersions(slot, static_cast<std::uint8_t>(version));
    m_core.GetMultiplayerClient()->SetUserId(localUser);
    m_core.GetMultiplayerClient()->SetClientSlots(slots);
    // Set last, when the rest of the state is complete: the manager scans only while this flag is
    // set.
    world.SetReceivedUpdate(true);
  }
  // Two scans with the pool settled after each: the download, then the load.
  void Scan() {
    // A round can queue a download and a later one the load of the file it left. Repeated rounds
    // also show that a refused address is logged once and not at each scan.
    for (int i = 0; i < 3; ++i) {
      m_manager->Update(0.016f);
      AvatarManagerProbe::Settle(*m_manager);
    }
  }
};

TEST_F(PublishedAvatars, OccupiedSlotsOnTheServiceAreFetchedLoadedAndShared) {
  TheWorld().service->SetFileRules({{"/a/", TheWorld().seven}, {"/b/", TheWorld().three}});
  const std::string a = Address("/a/face.glb");
  const std::string b = Address("/b/other.glb");
  // Another host of this machine, and plain http on the service's own.
  const std::string elsewhere = "https://127.0.0.2:" + TheWorld().service->Origin().substr(
                                                           TheWorld().service->Origin().rfind(':') + 1) +
                                "/a/face.glb";
  // Dropping the first five characters, "https", leaves "://" and the rest, so only the scheme
  // differs from a.
  const std::string plain = "http" + a.substr(5);
  TestSupport::LogCapture log;
  // Slot 9's address ends in a slash and so names no file. Slots 1 and 6 both publish b, which
  // therefore must never be asked for.
  Publish({{0, a}, {1, b}, {3, a}, {4, elsewhere}, {5, plain}, {6, b}, {9, Address("/a/x/")}},
          {{0, 7}, {1, 2}, {3, 7}, {6, 1}}, (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 9), 1);
  Scan();
  // Slot 0 needs no slot bit; slot 1 is the local user's; slot 6's bit is
  // clear; slots 4, 5 and 9 are refused.
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 0), "face.7.glb");
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 3), "face.7.glb");
  for (int slot : {1, 4, 5, 6, 9}) EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, slot), "") << slot;
  for (const std::string& path : RequestedPaths()) EXPECT_EQ(path, "GET /a/face.glb" + std::string(k_query));
  // The loop above also passes on an empty list, so this shows that something was fetched at all.
  EXPECT_FALSE(RequestedPaths().empty());
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{"face.7.glb"});
  for (int slot : {4, 5, 9}) {
    EXPECT_EQ(log.Count("Avatar of user " + std::to_string(slot) + " ignored"), 1u) << log.Text();
  }
  EXPECT_EQ(AvatarManagerProbe::Downloading(*m_manager) | AvatarManagerProbe::Loading(*m_manager), 0u);

  // A slot publishing a model already held shares it without a load.
  ShellTrace::Clear();
  // Slots 0 and 3 get no version here and keep the 7 of the first Publish, so all three slots name
  // face.7.glb.
  Publish({{0, a}, {3, a}, {7, a}}, {{7, 7}}, (1u << 3) | (1u << 7), 1);
  // No Settle follows: a model already held is shown within the same Update.
  m_manager->Update(0.016f);
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 7), "face.7.glb");
  EXPECT_EQ(TraceCount("AvatarManager::AddModel(7,face.7.glb)"), 0u);
  EXPECT_EQ(AvatarManagerProbe::Loading(*m_manager), 0u);
  // Slot 0 with an empty address shows nothing any more.
  Publish({{3, a}, {7, a}}, {}, (1u << 3) | (1u << 7), 1);
  m_manager->Update(0.016f);
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 0), "");
}

TEST_F(PublishedAvatars, NothingIsFetchedForALocalUserOfSlotZeroUnlessANarrationPlays) {
  TheWorld().service->SetFileRules({{"/a/", TheWorld().seven}});
  Publish({{0, Address("/a/n.glb")}, {2, Address("/a/n.glb")}}, {}, 1u << 2, 0);
  Scan();
  EXPECT_TRUE(RequestedPaths().empty());
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 2), "");
  // Without the changed flag neither.
  NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 2);
  // The flag is now all that differs from the scan below that does fetch, so it alone holds this
  // one back.
  m_core.GetWorldState()->SetReceivedUpdate(false);
  Scan();
  EXPECT_TRUE(RequestedPaths().empty());
  m_core.GetWorldState()->SetReceivedUpdate(true);
  Scan();
  // No version was published for either slot, which counts as 0 and gives "n.0.glb".
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 2), "n.0.glb");
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 0), "n.0.glb");
  NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 0);
}

TEST_F(PublishedAvatars, ACachedFileThatFailsToLoadIsTriedAgainAtTheNextScan) {
  // The text starts with GLB's four magic bytes, but what follows is no valid header. The name is
  // the one the scan derives from /a/bad.glb and version 1, so the file is taken for a cached
  // avatar.
  PutInCache("bad.1.glb", "glTF but not really");
  Publish({{8, Address("/a/bad.glb")}}, {{8, 1}}, 1u << 8, 2);
  // Written out as two rounds because Scan runs three, which would change the count of loads
  // below.
  m_manager->Update(0.016f);
  AvatarManagerProbe::Settle(*m_manager);
  m_manager->Update(0.016f);
  AvatarManagerProbe::Settle(*m_manager);
  EXPECT_EQ(TraceCount("AvatarManager::AddModel(8,bad.1.glb)"), 2u);
  EXPECT_EQ(AvatarManagerProbe::ShownName(*m_manager, 8), "");
  // A file that is present but broken is loaded again and not replaced by a download.
  EXPECT_TRUE(RequestedPaths().empty());
}

TEST_F(PublishedAvatars, BlinkTimersCountDownAndRestartBetweenFiveAndSixSeconds) {
  const float start = AvatarManagerProbe::BlinkTimers(*m_manager).at(-1);
  EXPECT_GE(start, 5.0f);
  EXPECT_LE(start, 6.0f);
  m_manager->Update(1.0f);
  EXPECT_FLOAT_EQ(AvatarManagerProbe::BlinkTimers(*m_manager).at(-1), start - 1.0f);
  // With a start of 5.4 the timer was at 4.4 and goes to -1.0. It stays below zero until the next
  // Update, which is where it is restarted.
  m_manager->Update(start);  // below zero now
  EXPECT_LT(AvatarManagerProbe::BlinkTimers(*m_manager).at(-1), 0.0f);
  // A step of zero takes nothing off the new value, so the full range of 5 to 6 can be checked.
  m_manager->Update(0.0f);
  const float again = AvatarManagerProbe::BlinkTimers(*m_manager).at(-1);
  EXPECT_GE(again, 5.0f);
  EXPECT_LE(again, 6.0f);
}

}  // namespace
