// The application object's start-up and release: the record of Init (with a
// window and data-only) against the list written from the start-up steps,
// what Free releases and in which order, and the start-up's edge cases.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>

#include "keyframes/cameratrack.h"

#include "vfframework/shadertestsupport.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "misc/coretrace.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/username.h"
#include "projectmousecontroller/projectmousecontroller.h"
#include "keyframes/keyframemanager.h"
#include "roommanager/roommanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vxapplication/vxapplication.h"

namespace {

// Runs init_trace.py with the configured Python and returns its non-empty output lines, one
// expected trace entry each. Just the script path is quoted here; `arguments` joins the command
// line as it is, so a caller writes its own quotes, as in "full 72 72 '' 0", where '' keeps its
// place as an empty argument.
std::vector<std::string> ExpectedTrace(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/init_trace.py") + " " + arguments,
      &output);
  // Not fatal, since a function that returns a value can't use ASSERT: after a failed run the
  // caller still compares whatever the script printed.
  EXPECT_EQ(status, 0) << output;
  return TestSupport::NonEmptyLines(output);
}

// The first difference of two records, for a readable failure.
std::string FirstDifference(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  const std::size_t n = std::min(want.size(), got.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (want[i] != got[i]) return "entry " + std::to_string(i) + ": want \"" + want[i] + "\", got \"" + got[i] + "\"";
  }
  // Reached when the common part agrees, so the lists differ in length at most. `n` is the shorter
  // length and thus a valid index into the longer list: with 5 wanted and 4 got, n is 4 and
  // want[4] is the entry shown.
  if (want.size() != got.size()) {
    return "lengths " + std::to_string(want.size()) + " and " + std::to_string(got.size()) + "; next: " +
           (want.size() > n ? "want \"" + want[n] + "\"" : "got \"" + got[n] + "\"");
  }
  return "equal";
}

// Entries of `trace` that `names` lists, in order.
std::vector<std::string> Only(const std::vector<std::string>& trace, const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& entry : trace) {
    // Repeats in the trace are kept, so a step recorded twice still shows up as a difference: a
    // trace {a, x, b, a} with names {a, b} gives {a, b, a}.
    if (std::find(names.begin(), names.end(), entry) != names.end()) kept.push_back(entry);
  }
  return kept;
}

// Position of the first match, or -1 for an absent entry. As -1 is smaller than any real index, an
// order comparison alone does not prove that an entry is there.
std::ptrdiff_t IndexOf(const std::vector<std::string>& trace, const std::string& entry) {
  const auto found = std::find(trace.begin(), trace.end(), entry);
  return found == trace.end() ? -1 : found - trace.begin();
}

// Holds one application object per test, not yet initialised, so that each test can set its
// settings first and choose between a window and data-only. The two settings that tests here
// change and Init may write back are saved before the test and restored after it.
class ApplicationInitTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal failure inside the base SetUp returns from that function alone; without this check
    // the set-up would go on with a broken fixture.
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_savedSkybox = ConfigManager::GetIntVariable("skyboxID");
    m_savedAvatar = ConfigManager::GetStringVariable("avatarName");
    // Comes last, so that nothing recorded during the set-up is taken for a step of Init.
    ShellTrace::Clear();
  }
  void TearDown() override {
    // The application is released first, while everything that GlTest::TearDown takes down still
    // stands. Tests that have already called Free are fine here: a repeated Free logs a warning
    // and releases nothing.
    m_app.Free();
    ConfigManager::SetIntVariable("skyboxID", m_savedSkybox);
    ConfigManager::SetStringVariable("avatarName", m_savedAvatar);
    GlTest::TearDown();
  }

  // The DPI and the window flag must be set before Init, which works from them. The ASSERT leaves
  // this helper only, so a calling test runs on after a failed Init.
  void InitWithWindow() {
    m_app.SetDPI(72, 72);
    m_app.SetHasGlfw(true);
    ASSERT_EQ(m_app.Init(), 0);
  }

  vxApplication m_app;
  int m_savedSkybox = 0;
  std::string m_savedAvatar;
};

TEST_F(ApplicationInitTest, FullInitTraceEqualsTheStartUpSteps) {
  // Has to precede Init, which reads the setting to choose the skybox scene checked below.
  ConfigManager::SetIntVariable("skyboxID", 0);
  ShellTrace::Clear();
  InitWithWindow();
  // The 72 72 must agree with the SetDPI call in InitWithWindow; whoever changes one has to change
  // the other.
  const std::vector<std::string> want = ExpectedTrace("full 72 72 '' 0");
  const std::vector<std::string> got = ShellTrace::Entries();
  // The whole lists are compared, so an extra, missing or reordered step fails. The streamed
  // FirstDifference is evaluated on failure alone.
  EXPECT_EQ(got, want) << FirstDifference(want, got);

  Core* core = m_app.GetCore();
  ASSERT_NE(core, nullptr);
  EXPECT_NE(core->GetEventManager(), nullptr);
  EXPECT_EQ(core->GetBuildNumber(), 0);
  // The steps that reach real services rather than recorded ones.
  EXPECT_FLOAT_EQ(core->GetVRWorldTransform()->GetTranslation().y, -1.5f);
  EXPECT_FLOAT_EQ(core->GetVRWorldTransform()->GetTranslation().z, 1.5f);
  EXPECT_EQ(core->GetCamera()->GetEye(), glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(core->GetCamera()->GetUp(), glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(core->GetCamera()->GetNearPlane(), 0.07f);
  EXPECT_FLOAT_EQ(core->GetCamera()->GetFarPlane(), 100.0f);
  ASSERT_NE(m_app.GetCameraController(), nullptr);
  ASSERT_NE(m_app.GetProjectMouseController(), nullptr);
  EXPECT_EQ(m_app.GetProjectMouseController()->GetCore(), core);
  EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), 0);
  ASSERT_NE(m_app.GetSkyboxScene(), nullptr);
  EXPECT_EQ(m_app.GetSkyboxScene()->GetSkyboxIndex(), 0);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("dvrStressTest"));
  EXPECT_EQ(m_app.GetSwapInterval(), 1);
}

TEST_F(ApplicationInitTest, DataOnlyInitMakesTheLibrariesAndTheReportersOnly) {
  // Without the window flag Init still returns 0, so the return value can't tell the two kinds of
  // start apart; the null event manager, camera controller and toolchain below do.
  m_app.SetHasGlfw(false);
  ASSERT_EQ(m_app.Init(), 0);
  const std::vector<std::string> want = ExpectedTrace("dataonly ''");
  const std::vector<std::string> got = ShellTrace::Entries();
  EXPECT_EQ(got, want) << FirstDifference(want, got);
  ASSERT_NE(m_app.GetCore(), nullptr);
  EXPECT_EQ(m_app.GetCore()->GetEventManager(), nullptr);
  EXPECT_NE(m_app.GetVersionChecker(), nullptr);
  EXPECT_NE(m_app.GetUsageReporter(), nullptr);
  EXPECT_NE(m_app.GetAboutJSONParser(), nullptr);
  EXPECT_EQ(m_app.GetCameraController(), nullptr);
  EXPECT_EQ(m_app.GetToolchain(), nullptr);
  // A frame without a window of its own does nothing, and fails nothing.
  ShellTrace::Clear();
  m_app.Update(0.016f);
  EXPECT_TRUE(ShellTrace::Entries().empty());

  ShellTrace::Clear();
  m_app.Free();
  const std::vector<std::string> wantFree = ExpectedTrace("free-dataonly");
  // Free may record more than the script lists: other entries are filtered out, while a listed one
  // that is missing, repeated or out of order still fails.
  const std::vector<std::string> gotFree = Only(ShellTrace::Entries(), wantFree);
  EXPECT_EQ(gotFree, wantFree) << FirstDifference(wantFree, gotFree);
  EXPECT_EQ(m_app.GetCore(), nullptr);
  EXPECT_EQ(m_app.GetVersionChecker(), nullptr);
}

TEST_F(ApplicationInitTest, FreeReleasesInItsOrderWithCoreBetween) {
  InitWithWindow();
  // A weak pointer, because a shared one held by the test would itself keep the toolchain alive
  // and expired() below could never be true.
  std::weak_ptr<Toolchain> toolchain = m_app.GetToolchain();
  ShellTrace::Clear();
  m_app.Free();
  const std::vector<std::string> trace = ShellTrace::Entries();
  const std::vector<std::string> want = ExpectedTrace("free-full");
  const std::vector<std::string> got = Only(trace, want);
  EXPECT_EQ(got, want) << FirstDifference(want, got);
  // Core goes after the application's own objects and before the
  // process-wide clean-up.
  const std::ptrdiff_t core = IndexOf(trace, "~VolumeLibrary");
  // An absent entry would give -1, which passes the "less than" check below without proving
  // anything, hence the fatal check first.
  ASSERT_GE(core, 0);
  EXPECT_GT(core, IndexOf(trace, "~UsageReporter"));
  EXPECT_LT(core, IndexOf(trace, "DDEHandler::Free"));
  // The toolchain died with its last owner, a manager of Core.
  EXPECT_TRUE(toolchain.expired());
  EXPECT_EQ(m_app.GetCore(), nullptr);
  EXPECT_EQ(m_app.GetCameraController(), nullptr);
  EXPECT_EQ(m_app.GetSkyboxScene(), nullptr);
}

TEST_F(ApplicationInitTest, FreeTwiceOnlyWarns) {
  InitWithWindow();
  m_app.Free();
  // Capturing starts after the first, proper Free, so the count of 2 belongs to the two repeated
  // calls.
  TestSupport::LogCapture log;
  ShellTrace::Clear();
  m_app.Free();
  m_app.Free();
  EXPECT_EQ(log.Count("vxApplication::Free() was called, but vxApplication has already been freed!"), 2u)
      << log.Text();
  EXPECT_TRUE(log.Has("File:vxapplication\nline:"));
  EXPECT_TRUE(ShellTrace::Entries().empty());
}

TEST_F(ApplicationInitTest, SecondInitIsRefusedAndBuildsNothing) {
  InitWithWindow();
  Core* first = m_app.GetCore();
  TestSupport::LogCapture log;
  ShellTrace::Clear();
  // A refused Init also returns 0. What shows the refusal is the unchanged Core pointer, the empty
  // trace and the logged line.
  EXPECT_EQ(m_app.Init(), 0);
  EXPECT_EQ(m_app.GetCore(), first);
  EXPECT_TRUE(ShellTrace::Entries().empty());
  EXPECT_TRUE(log.Has("Free it first"));
}

TEST_F(ApplicationInitTest, SkyboxIndexBelowMinusOneIsUsedAndWrittenBackAsMinusOne) {
  ConfigManager::SetIntVariable("skyboxID", -5);
  InitWithWindow();
  EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), -1);
  ASSERT_NE(m_app.GetSkyboxScene(), nullptr);
  EXPECT_EQ(m_app.GetSkyboxScene()->GetSkyboxIndex(), -1);
  // The room model was loaded with its windows hidden: the solid wall shows,
  // the window wall does not.
  VF::SceneNode* room = m_app.GetCore()->GetRoom()->GetRoomModel();
  ASSERT_NE(room, nullptr);
  ASSERT_NE(room->FindChild("wall_px001"), nullptr);
  EXPECT_TRUE(room->FindChild("wall_px001")->IsVisible());
  EXPECT_FALSE(room->FindChild("wall_px002")->IsVisible());
}

TEST_F(ApplicationInitTest, AvatarNameIsTheLoginNameOnlyWhenEmpty) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"", Platform::GetLoginName()},
      {"Captain Ahab", "Captain Ahab"},
  };
  // With an empty login name the first case would expect "" from "" and pass even if Init filled
  // in nothing.
  ASSERT_FALSE(Platform::GetLoginName().empty());
  for (const Case& c : cases) {
    ConfigManager::SetStringVariable("avatarName", c.before);
    InitWithWindow();
    EXPECT_EQ(ConfigManager::GetStringVariable("avatarName"), c.after) << "from \"" << c.before << "\"";
    // Init refuses to run while the application is still initialised, so each round has to free it
    // before the next one starts.
    m_app.Free();
  }
}

TEST_F(ApplicationInitTest, RoomDisplayShowsThePaddedPictureRightSideUp) {
  InitWithWindow();
  // Shown with the store flag, so the room keeps it as its slide.
  const Raster& shown = m_app.GetCore()->GetRoom()->GetSlideRaster();
  ASSERT_TRUE(shown.Valid());
  // The picture packed in the resources is 120 x 100: narrower than 3:2,
  // so 30 columns are added, 15 on each side.
  EXPECT_EQ(shown.GetSize(), glm::ivec3(150, 100, 1));
  // Its top row is red, its bottom row blue: after the upside-down turn
  // for the texture, row 0 holds the blue row.
  const std::uint8_t* first = shown.GetScanLinePtr(0, 0) + 15 * shown.GetBytesPerVoxel();
  // Row 99 is the last of 100. The offset of 15 voxels steps over the left padding to the first
  // column of the picture itself, as for row 0.
  const std::uint8_t* last = shown.GetScanLinePtr(99, 0) + 15 * shown.GetBytesPerVoxel();
  // Byte 0 of a voxel is red and byte 2 is blue: the blue row reads 0 and 255, the red row 255 and
  // 0.
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[2], 255);
  EXPECT_EQ(last[0], 255);
  EXPECT_EQ(last[2], 0);
  // The padding is empty.
  EXPECT_EQ(shown.GetScanLinePtr(50, 0)[0], 0);
}

TEST_F(ApplicationInitTest, ReleasingTheNKeyTogglesTheRoom) {
  InitWithWindow();
  ShellTrace::Clear();
  // N is the engine's key code 27; its press does nothing, its release
  // reaches the application through the input manager.
  m_app.OnKeyPressed({27, 0, 1, 0, 0, 0});
  EXPECT_EQ(IndexOf(ShellTrace::Entries(), "vxApplication::ToggleVisibleRoom"), -1);
  m_app.OnKeyPressed({27, 0, 2, 0, 0, 0});
  const std::vector<std::string> trace = ShellTrace::Entries();
  // The trace was not cleared between the two events, so a count of 1 covers press and release
  // together.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "vxApplication::ToggleVisibleRoom"), 1);
}

TEST_F(ApplicationInitTest, IntroSequenceTakesTheRoomCameraNodes) {
  InitWithWindow();
  const auto track = m_app.GetCore()->GetKeyFrameManager()->GetKeyFrameTrack(0);
  ASSERT_NE(track, nullptr);
  // Strictly ascending, as the map below iterates by key: that is what lines up times[i], the i-th
  // key frame and the node numbered i.
  const int times[] = {0, 3000, 6000, 6001, 9000, 9001, 15000, 15001, 19000};
  const auto camera = std::dynamic_pointer_cast<CameraTrack>(track);
  ASSERT_NE(camera, nullptr);
  const std::map<int, int> keyFrames = camera->GetKeyFrames();
  // Fatal, because the loop advances the iterator nine times without comparing it with end().
  ASSERT_EQ(keyFrames.size(), 9u);
  VF::SceneNode* room = m_app.GetCore()->GetRoom()->GetNode();
  auto frame = keyFrames.begin();
  for (int i = 0; i < 9; ++i, ++frame) {
    EXPECT_EQ(frame->first, times[i]);
    EXPECT_EQ(frame->second, 0);
    char name[16];
    // Three digits with leading zeros: i = 4 gives "Camera_004", 10 characters and the terminator,
    // which fits the 16 bytes.
    std::snprintf(name, sizeof name, "Camera_%03d", i);
    // The pose played at the key frame's start is the node's: its place and
    // the directions of its axes.
    const glm::mat4 node = room->FindChild(name)->GetWorldMatrix();
    const KeyFrameTransform pose = camera->Evaluate(times[i]);
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(node[3][axis], pose.position[axis], 1e-4f) << name;
    // glm matrices are stored by column: columns 0 to 2 hold the directions of the axes, and
    // column 3 of the node's matrix, compared above, holds its place.
    const glm::mat3 turned = glm::mat3_cast(pose.rotation);
    for (int column = 0; column < 3; ++column) {
      // A world matrix may carry scale while a rotation has unit columns, so the length is taken
      // out first: (0, 0, 2) becomes (0, 0, 1).
      const glm::vec3 expected = glm::normalize(glm::vec3(node[column]));
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(turned[column][axis], expected[axis], 1e-4f) << name << " column " << column;
    }
  }
}

TEST_F(ApplicationInitTest, RestartAfterFreeHoldsEveryRenderOnce) {
  InitWithWindow();
  const std::size_t renders = GetSchemeRenders().size();
  // With no renders at all, the comparison at the end would hold as 0 == 0 and show nothing.
  ASSERT_GT(renders, 0u);
  m_app.Free();
  // Renders left over here would be counted again with those that the second Init adds.
  EXPECT_TRUE(GetSchemeRenders().empty());
  InitWithWindow();
  EXPECT_EQ(GetSchemeRenders().size(), renders);
}

TEST_F(ApplicationInitTest, LentCoreIsNeitherInitialisedNorFreed) {
  Core lent;
  m_app.SetCore(&lent);
  TestSupport::LogCapture log;
  ShellTrace::Clear();
  m_app.Free();
  EXPECT_EQ(m_app.GetCore(), &lent);
  EXPECT_TRUE(ShellTrace::Entries().empty());
  // `lent` is destroyed when this body ends, before TearDown calls Free, so the application must
  // not keep pointing at it.
  m_app.SetCore(nullptr);
}

// The web service that the application starts checks HTTPS peers against
// the authorities of "httpsCaFile" and bounds the bodies it keeps in memory
// by "httpMemoryBodyLimitMiB", against a loopback HTTPS server whose
// certificate openssl made for this test.
TEST_F(ApplicationInitTest, TheWebServiceTakesItsAuthorityAndBodyLimitFromTheSettings) {
  // Declared before the server, hence destroyed after it: the folder with the certificate outlasts
  // the process that was given it.
  TestSupport::TempDir folder;
  const TestSupport::PortServer::Ending ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL};
  TestSupport::PortServer server({VOXMIRA_PYTHON, VOXMIRA_LOOPBACK_HTTP, "60", "--tls", folder.Path().string()}, ending,
                                 std::chrono::seconds(60));
  ASSERT_GT(server.Port(), 0) << "the loopback server did not start";
  TestSupport::SettingsScope settings;
  settings.SetString("httpsCaFile", (folder / "cert.pem").string());
  // 1 MiB is 1048576 bytes, the size on which the two large downloads below turn. Both settings
  // are written before Init, which starts the service that takes them.
  settings.SetInt("httpMemoryBodyLimitMiB", 1);
  m_app.SetHasGlfw(false);
  ASSERT_EQ(m_app.Init(), 0);

  const std::string base = "https://127.0.0.1:" + std::to_string(server.Port());
  // Makes a blocking call out of the asynchronous request. It returns null when no answer came
  // within 30 seconds; a lambda that returns a value can't use ASSERT, so each caller checks for
  // null before using the response.
  const auto fetch = [](const std::string& url) {
    // Shared with the callback, which may outlive a wait that gave up.
    struct Wait {
      std::mutex mutex;
      std::condition_variable ended;
      WebUtils::UrlResponsePtr result;
    };
    const auto wait = std::make_shared<Wait>();
    const WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
    request->SetMethod(WebUtils::UrlRequest::GET);
    request->SetUrl(url);
    request->SetFinishedCallback([wait](WebUtils::UrlResponsePtr response) {
      std::lock_guard<std::mutex> lock(wait->mutex);
      wait->result = response;
      wait->ended.notify_all();
    });
    WebUtils::Service::GetInstance().AddRequest(request);
    // Locked after AddRequest, so the callback can already have run by now. The predicate is
    // tested before any waiting, which means an early notification is not lost.
    std::unique_lock<std::mutex> lock(wait->mutex);
    EXPECT_TRUE(wait->ended.wait_for(lock, std::chrono::seconds(30), [&] { return wait->result != nullptr; })) << url;
    return wait->result;
  };
  const WebUtils::UrlResponsePtr json = fetch(base + "/json");
  ASSERT_NE(json, nullptr);
  // Success here also shows that the server's certificate was accepted through "httpsCaFile".
  ASSERT_TRUE(json->IsSucceeded()) << json->GetErrorText();
  EXPECT_EQ(json->GetJson()["answer"].asInt(), 42);
  // Exactly the limit still succeeds; 1048577 bytes, one more, ends the request as cancelled.
  const WebUtils::UrlResponsePtr fits = fetch(base + "/large?bytes=1048576");
  ASSERT_NE(fits, nullptr);
  EXPECT_TRUE(fits->IsSucceeded()) << fits->GetErrorText();
  EXPECT_EQ(fits->GetDataAsString().size(), 1048576u);
  const WebUtils::UrlResponsePtr tooLarge = fetch(base + "/large?bytes=1048577");
  ASSERT_NE(tooLarge, nullptr);
  EXPECT_TRUE(tooLarge->IsFailed());
  EXPECT_EQ(tooLarge->GetError(), WebUtils::UrlConnection::CONNECTION_CANCELLED);
  // The part received before the cancellation must not be kept either.
  EXPECT_TRUE(tooLarge->GetDataAsString().empty()) << tooLarge->GetDataAsString().size() << " bytes kept";
}

}  // namespace
