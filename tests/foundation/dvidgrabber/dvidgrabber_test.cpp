// The DVID grabber on a real GL context against the stand-in service: its
// source read from records written with plyvel, slice textures read back
// and compared with numpy's sampling of the served volume, the queue rule,
// offsets, the uniforms and GL state of its drawing, failed fetches that
// keep the slice on display, and a grabber released while a fetch runs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include "dvidslicefixtures.h"
#include "dvidstandin.h"
#include "foundation/dvidgrabber/dvidgrabber.h"
#include "foundation/dvidgrabber/dvidplanereader.h"
#include "support/glframebuffer.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/watchdog.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using namespace DVIDTesting;

const std::string k_storeScript = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/dvid_store.py";

// The default axes give a slice in the x-y plane. The normal is passed on its own and not derived
// from u and v, so cases that turn only the axes still carry (0, 0, 1).
DvidSliceParams Slice(int width, int height, const glm::vec3& center, const glm::vec3& u = {1, 0, 0},
                      const glm::vec3& v = {0, 1, 0}, const glm::vec3& normal = {0, 0, 1}) {
  DvidSliceParams params;
  params.center = center;
  params.normal = normal;
  params.width = width;
  params.height = height;
  params.axisU = u;
  params.axisV = v;
  return params;
}

Json::Value PlaneOf(const DvidSliceParams& p) { return Plane(p.width, p.height, p.center, p.axisU, p.axisV); }

// Tests here follow one path: Configured writes the source records and makes a grabber,
// RequestSlice starts a fetch, and repeated Update calls bring its result on display or count it
// as failed. The shown and failed counters are how a test learns that a fetch has ended.
class DVIDGrabberTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // service would be started on top of a failed setup.
    if (HasFatalFailure()) return;
    StartService();
  }

  // A grabber whose project names the stand-in's source (through records
  // written with plyvel).
  std::shared_ptr<DVIDGrabber> Configured(const StandIn& standIn) {
    m_store.Closed("put", "default dvid_server " + TestSupport::ShellQuote(standIn.Address()));
    m_store.Closed("put", std::string("default dvid_uuid ") + k_uuid);
    m_store.Closed("put", std::string("default dvid_datatypename ") + k_name);
    std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
    grabber->ReadProjectSettings(m_store.Db());
    // ASSERT_TRUE would not compile here: it returns without a value, and this function returns a
    // grabber.
    EXPECT_TRUE(grabber->IsConfigured());
    return grabber;
  }

  // Frames of the grabber until `done` holds (the watchdog bounds it).
  template <typename Done>
  static void PumpUntil(DVIDGrabber& grabber, Done done) {
    // The condition is tested before the first Update, so no frame runs when it already holds.
    // Waiting without Update would not end, since the counters the callers watch move there. The
    // short sleep leaves the worker time to fetch.
    while (!done()) {
      grabber.Update(1.0f / 60.0f);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Requests the slice and waits until it is shown.
  static void Show(DVIDGrabber& grabber, const DvidSliceParams& params) {
    // Both counters are read before the request, so a fetch that ends quickly is not missed. Use
    // this only for slices the grabber accepts: one it refuses or ignores moves neither counter,
    // and the wait would last until the watchdog ends it.
    const int shown = grabber.GetShownCount();
    const int failed = grabber.GetFailedCount();
    grabber.RequestSlice(params);
    // A failure ends the wait too, so it is reported by the check below at once and not as a
    // timeout.
    PumpUntil(grabber, [&] { return grabber.GetShownCount() > shown || grabber.GetFailedCount() > failed; });
    EXPECT_EQ(grabber.GetFailedCount(), failed);
  }

  // The slice texture as one byte a texel, so 4 x 4 texels give 16 bytes. The size is written only
  // through the pointers that are given.
  static std::string TextureBytes(const DVIDGrabber& grabber, int* width = nullptr, int* height = nullptr) {
    return SliceTextureBytes(grabber, width, height);
  }

  static std::string Expected(const Json::Value& modelCase) { return TestSupport::HexToBytes(modelCase["hex"].asString()); }

  // Declared first of the three and so destroyed last: the time limit also covers taking down the
  // store and the log capture.
  TestSupport::Watchdog m_watchdog{std::chrono::seconds(120), "a DVID grabber test"};
  TestSupport::OracleStore m_store{k_storeScript, "meta"};
  TestSupport::LogCapture m_log;
};

TEST_F(DVIDGrabberTest, ANewGrabberIsUnconfiguredHiddenAndShowsA4x4BlackTexture) {
  std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
  EXPECT_FALSE(grabber->IsConfigured());
  EXPECT_FALSE(grabber->IsVisible());
  EXPECT_FALSE(grabber->IsLocked());
  EXPECT_EQ(grabber->GetReader(), nullptr);
  int width = 0;
  int height = 0;
  // The count is spelled out because a literal of zero characters would end at the first one. 16
  // bytes are 4 x 4 texels.
  EXPECT_EQ(TextureBytes(*grabber, &width, &height), std::string(16, '\0'));
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 4);
  GLint filter = 0;
  // glGetTexParameteriv reads whichever texture is bound, so the grabber's is bound for the query
  // and unbound after it.
  glBindTexture(GL_TEXTURE_2D, grabber->GetTexture()->GetName());
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Fatal, because the next line goes through the pointer.
  ASSERT_NE(grabber->GetShader(), nullptr);
  // GL uses 0 for "no program", so any other name means that one was made.
  EXPECT_NE(grabber->GetShader()->GetProgram(), 0u) << "DvidSlice.vs, DvidSlice.fs and GeometryPlane.gs link";
}

TEST_F(DVIDGrabberTest, TheSourceIsReadFromTheProjectsRecords) {
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> records;
    bool configured;
  };
  // The server or the UUID alone is enough to count as configured, although a fetch without a
  // server fails (see the next test).
  const std::vector<Case> cases = {
      {"none of the three", {}, false},
      {"the UUID only", {{"dvid_uuid", "u1"}}, true},
      {"the server only", {{"dvid_server", "http://127.0.0.1:9"}}, true},
      {"all three", {{"dvid_server", "http://h:1"}, {"dvid_uuid", "u2"}, {"dvid_datatypename", "grey"}}, true},
      // Another experiment's records are not the current one's.
      {"another experiment's", {}, false},
  };
  for (const Case& c : cases) {
    // A store for each case: with a shared one, the records of "all three" would still be there
    // for the last case and configure it.
    TestSupport::OracleStore store(k_storeScript, "case");
    for (const auto& [key, value] : c.records) store.Closed("put", "default " + key + " " + TestSupport::ShellQuote(value));
    // The table cannot express a record under another experiment, so this case is picked by its
    // text, which has to stay the same in both places.
    if (c.what == "another experiment's") store.Closed("put", "other dvid_uuid u3");
    std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
    grabber->ReadProjectSettings(store.Db());
    EXPECT_EQ(grabber->IsConfigured(), c.configured) << c.what;
    // Fatal on a mismatch, since the configured branch goes through the reader.
    ASSERT_EQ(grabber->GetReader() != nullptr, c.configured) << c.what;
    if (c.configured) {
      // operator[] of a map gives an empty string for a missing key, which is what the source
      // holds for a record that is not there: "the UUID only" expects an empty server and data
      // name.
      std::map<std::string, std::string> records(c.records.begin(), c.records.end());
      EXPECT_EQ(grabber->GetReader()->GetSource().server, records["dvid_server"]) << c.what;
      EXPECT_EQ(grabber->GetReader()->GetSource().uuid, records["dvid_uuid"]) << c.what;
      EXPECT_EQ(grabber->GetReader()->GetSource().dataName, records["dvid_datatypename"]) << c.what;
      // No record names the user. The same word ends the requests as "u=anonymous".
      EXPECT_EQ(grabber->GetReader()->GetSource().user, "anonymous");
    } else {
      // Every request is ignored: nothing is fetched, nothing logged.
      m_log.Clear();
      grabber->RequestSlice(Slice(8, 8, {1, 2, 3}));
      // One frame, so that a request wrongly queued would have its chance to start before the
      // counters are read.
      grabber->Update(0.0f);
      EXPECT_EQ(grabber->GetLastBufferSize(), 0u) << c.what;
      EXPECT_EQ(grabber->GetShownCount() + grabber->GetFailedCount(), 0) << c.what;
      EXPECT_EQ(m_log.Text(), "") << c.what;
    }
  }
  // A record that does not read as a string is named in a warning and
  // configures nothing.
  TestSupport::OracleStore damaged(k_storeScript, "damaged");
  damaged.Closed("raw", "default dvid_uuid 0500");
  std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
  m_log.Clear();
  grabber->ReadProjectSettings(damaged.Db());
  EXPECT_FALSE(grabber->IsConfigured());
  EXPECT_TRUE(m_log.Has("W: The project's record \"default::dvid_uuid\" is not a string")) << m_log.Text();
}

TEST_F(DVIDGrabberTest, ASourceWithoutAServerFailsItsFetchWithAWarning) {
  TestSupport::OracleStore store(k_storeScript, "uuidonly");
  store.Closed("put", "default dvid_uuid u1");
  std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
  grabber->ReadProjectSettings(store.Db());
  // The UUID alone makes the grabber configured, so the request is accepted and the missing server
  // shows up as a failed fetch, not as a silently ignored request.
  grabber->RequestSlice(Slice(8, 8, {1, 2, 3}));
  PumpUntil(*grabber, [&] { return grabber->GetFailedCount() == 1; });
  EXPECT_TRUE(m_log.Has("the project names no DVID server")) << m_log.Text();
  // Still the 16 bytes of the starting texture; an 8 x 8 slice would have 64.
  EXPECT_EQ(TextureBytes(*grabber), std::string(16, '\0'));
}

TEST_F(DVIDGrabberTest, TexturesEqualNumpysSamplingOfTheServedVolume) {
  StandIn standIn(Scenario());
  ASSERT_GT(standIn.Port(), 0);
  std::shared_ptr<DVIDGrabber> grabber = Configured(standIn);
  // The diagonal (s, s, 0) has length 1, as 0.5 + 0.5 = 1, and so has (0.6, 0, 0.8), as 0.36 +
  // 0.64 = 1. Axes of another length would be refused and Show would never return.
  const float s = std::sqrt(0.5f);
  const std::vector<DvidSliceParams> cases = {
      // The centre is truncated toward zero: (0, 2, 3) goes out.
      Slice(5, 3, {-0.7f, 2.9f, 3.0f}),
      Slice(64, 64, {31.5f, 32.0f, 40.9f}),
      Slice(127, 30, {60.0f, 40.0f, 64.0f}, {1, 0, 0}, {0, 0, 1}),
      Slice(64, 5, {-3.0f, 20.0f, 30.0f}, {0, 1, 0}, {0, 0, -1}),
      Slice(127, 127, {60.0f, 30.0f, 35.0f}, {s, s, 0}, {0, 0, 1}),
      Slice(5, 64, {100.0f, 70.0f, 20.0f}, {0.6f, 0, 0.8f}, {0, 1, 0}),
  };
  Json::Value planes(Json::arrayValue);
  for (const DvidSliceParams& p : cases) planes.append(PlaneOf(p));
  // One model run answers all planes, in the order they were appended, so case k below reads entry
  // k.
  const Json::Value model = standIn.Model(planes);
  ASSERT_EQ(model.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const DvidSliceParams& p = cases[k];
    const std::size_t before = standIn.Paths().size();
    Show(*grabber, p);
    int width = 0;
    int height = 0;
    EXPECT_EQ(FirstDifference(TextureBytes(*grabber, &width, &height), Expected(model[static_cast<int>(k)]), p.width),
              "")
        << "case " << k;
    EXPECT_EQ(width, p.width);
    EXPECT_EQ(height, p.height);
    EXPECT_EQ(grabber->GetSliceParams().center, p.center);
    // The buffer is the pixel count rounded up to a multiple of 4: 5 x 3 = 15 gives 16, 127 x 30 =
    // 3810 gives 3812, and 64 x 64 = 4096 stays. The cast makes the product 64 bits wide.
    EXPECT_EQ(grabber->GetLastBufferSize(), (static_cast<std::uint64_t>(p.width) * p.height + 3) / 4 * 4);
    // The cubes the model's voxels lie in, each asked for once.
    std::vector<std::string> paths = standIn.Paths();
    paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(before));
    std::vector<std::string> expected;
    // Cubes that an earlier case fetched are expected again: the first two cases both touch the
    // cube at (0, 0, 0). A grabber that kept cubes between slices would fail here.
    for (const glm::ivec3& cube : Cubes(model[static_cast<int>(k)]))
      expected.push_back(std::string("/api/node/") + k_uuid + "/" + k_name + CubePath(cube) + "u=anonymous");
    // Sorting makes the order of the requests irrelevant, while a cube asked for twice still shows
    // as an extra entry.
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected) << "case " << k;
  }
  // The first case tells truncation from rounding down: the slice around
  // (-1, 2, 3) shows other voxels.
  Json::Value floored(Json::arrayValue);
  // -0.7 becomes 0 when truncated and -1 when rounded down. If the volume held equal voxels at
  // both places, the first case would pass with either rule.
  floored.append(PlaneOf(Slice(5, 3, {-1.0f, 2.0f, 3.0f})));
  EXPECT_NE(Expected(standIn.Model(floored)[0]), Expected(model[0]));
}

TEST_F(DVIDGrabberTest, RequestsQueuedWhileAFetchRunsKeepOnlyTheLast) {
  Json::Value scenario = Scenario();
  AddAnswers(scenario, CubePath({0, 0, 0}), {Answer("hold")});
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  std::shared_ptr<DVIDGrabber> grabber = Configured(standIn);
  // Each slice lies within a single 64-voxel cube, at (0, 0, 0), (64, 0, 0) and (0, 64, 0) in
  // turn, so a request path tells which slice it was for.
  const DvidSliceParams a = Slice(8, 8, {32, 32, 10});
  const DvidSliceParams b = Slice(8, 8, {100, 32, 10});
  const DvidSliceParams c = Slice(8, 8, {32, 80, 10});
  grabber->RequestSlice(a);
  // Without this wait b could arrive before a's fetch has begun, and a itself might be the request
  // that is replaced.
  standIn.AwaitRequests(1);
  grabber->RequestSlice(b);
  grabber->RequestSlice(c);
  standIn.Release();
  PumpUntil(*grabber, [&] { return grabber->GetShownCount() >= 2; });
  // Two slices shown, the last one c's, and only a's and c's cubes fetched
  // (below): a, then c, and b never. Watching the count between updates
  // cannot tell the order itself: when c's fetch ends before the next
  // update, that one update shows a and c.
  EXPECT_EQ(grabber->GetShownCount(), 2);
  EXPECT_EQ(grabber->GetSliceParams().center, c.center);
  const std::string prefix = std::string("/api/node/") + k_uuid + "/" + k_name;
  // Not sorted, unlike the texture test: a's cube has to be asked for before c's, and b's must be
  // absent.
  EXPECT_EQ(standIn.Paths(), (std::vector<std::string>{prefix + CubePath({0, 0, 0}) + "u=anonymous",
                                                       prefix + CubePath({0, 64, 0}) + "u=anonymous"}));
  Json::Value planes(Json::arrayValue);
  planes.append(PlaneOf(c));
  EXPECT_EQ(FirstDifference(TextureBytes(*grabber), Expected(standIn.Model(planes)[0]), 8), "");
}

TEST_F(DVIDGrabberTest, TwoOffsetsBeforeAFetchCompletesMoveTheSliceOneStep) {
  Json::Value scenario = Scenario();
  // The first slice is served; the first offset's fetch waits.
  AddAnswers(scenario, CubePath({0, 0, 0}), {Json::Value(Json::objectValue), Answer("hold")});
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  std::shared_ptr<DVIDGrabber> grabber = Configured(standIn);
  // The normal matters here: an offset moves the centre along it, so a step of 1 takes z from 10
  // to 11.
  const DvidSliceParams start = Slice(16, 8, {32, 32, 10}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  Show(*grabber, start);
  EXPECT_EQ(grabber->GetSliceNormal(), glm::vec3(0, 0, 1));
  grabber->SetSliceOffset(1);
  // The second request overall, after the one for the starting slice. From here the first offset's
  // fetch is held while the slice at z = 10 stays on display.
  standIn.AwaitRequests(2);
  // Counted from the slice on display, still at z = 10, so this asks for z = 11 again and not 12.
  grabber->SetSliceOffset(1);
  standIn.Release();
  // The start and both offsets are shown, three in all, although the last two are the same slice.
  PumpUntil(*grabber, [&] { return grabber->GetShownCount() == 3; });
  EXPECT_EQ(grabber->GetSliceParams().center, glm::vec3(32, 32, 11));
  DvidSliceParams moved = start;
  moved.center.z = 11;
  Json::Value planes(Json::arrayValue);
  planes.append(PlaneOf(moved));
  EXPECT_EQ(FirstDifference(TextureBytes(*grabber), Expected(standIn.Model(planes)[0]), 16), "");
}

TEST_F(DVIDGrabberTest, DrawingSetsTheTextureTransformAndLeavesCullingAndBlendingOff) {
  StandIn standIn(Scenario("quadrants"));
  ASSERT_GT(standIn.Port(), 0);
  std::shared_ptr<DVIDGrabber> grabber = Configured(standIn);
  const DvidSliceParams slice = Slice(5, 3, {-20 + 75, -10 + 45, 5});
  Show(*grabber, slice);
  // 5 x 3 = 15 pixels, rounded up to a multiple of 4.
  EXPECT_EQ(grabber->GetLastBufferSize(), 16u);

  TestSupport::GlFramebuffer target(32, 32);
  glViewport(0, 0, 32, 32);
  VF::Camera camera;
  // The slice's 5 x 3 voxels fill the view's middle.
  const glm::vec3 c = slice.center;
  // 8 units across 32 pixels make 4 pixels a voxel, so the slice covers about 20 x 12 pixels and
  // pixel (16, 16), read below, lies at its middle.
  camera.SetViewAndProjection(glm::lookAt(c + glm::vec3(0, 0, 10), c, glm::vec3(0, 1, 0)),
                              glm::ortho(-4.0f, 4.0f, -4.0f, 4.0f, 0.1f, 100.0f));
  const auto draw = [&] {
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    // Culling and blending are switched on before every draw, so finding them off afterwards shows
    // that the grabber did it. The blue background cannot be mistaken for a grey voxel.
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    grabber->OnNonUIRender(&camera, nullptr);
    return TestSupport::GlContext::ReadPixelsRGBA(16, 16, 1, 1);
  };
  // Hidden: nothing drawn, nothing changed.
  EXPECT_EQ(draw(), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));

  grabber->SetVisible(true);
  // The centre voxel's grey (the quadrant (75, 45) lies in: 220).
  EXPECT_EQ(draw(), (std::vector<std::uint8_t>{220, 220, 220, 255}));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  const GLuint program = grabber->GetShader()->GetProgram();
  const GLint location = glGetUniformLocation(program, "u_textureTransform");
  // -1 means the program has no active uniform of that name, and there would be nothing to read.
  ASSERT_NE(location, -1);
  float transform[4] = {};
  glGetUniformfv(program, location, transform);
  // The slice's width and height, then half of each in whole numbers: 5 / 2 = 2 and 3 / 2 = 1.
  EXPECT_EQ(std::vector<float>(transform, transform + 4), (std::vector<float>{5, 3, 2, 1}));
  // Starts at -1 because 0 is the expected unit: a query that writes nothing must not pass.
  GLint unit = -1;
  glGetUniformiv(program, glGetUniformLocation(program, "u_texture"), &unit);
  EXPECT_EQ(unit, 0);
  // The viewport is context state and outlives the small framebuffer, so it is set back to the
  // context's size.
  glViewport(0, 0, m_gl->Width(), m_gl->Height());
}

TEST_F(DVIDGrabberTest, AFailedFetchKeepsTheSliceOnDisplayAndWarns) {
  Json::Value server500;
  server500["status"] = 500;
  // An HTTP error, a wrong content type, a short body and a dropped connection. A whole cube is 64
  // x 64 x 64 = 262144 bytes, one a voxel.
  const std::vector<std::pair<Json::Value, std::string>> cases = {
      {server500, "status 500"},
      {Answer("html"), "text/html, not voxels"},
      {Answer("truncate", 100), "100 bytes instead of 262144"},
      {Answer("close"), "the transfer failed"},
  };
  for (const auto& [answer, reason] : cases) {
    Json::Value scenario = Scenario();
    AddAnswers(scenario, CubePath({64, 0, 0}), {answer}, true);
    StandIn standIn(scenario);
    ASSERT_GT(standIn.Port(), 0);
    std::shared_ptr<DVIDGrabber> grabber = Configured(standIn);
    const DvidSliceParams good = Slice(16, 16, {32, 32, 10});
    // This slice lies in the cube at (0, 0, 0) and the next one in the cube at (64, 0, 0), whose
    // answer is the bad one, so only the second fetch is disturbed.
    Show(*grabber, good);
    const std::string before = TextureBytes(*grabber);
    m_log.Clear();
    grabber->RequestSlice(Slice(16, 16, {100, 32, 10}));
    // The good slice already counts as one. The sum reaches 2 whether the second fetch fails or is
    // shown, and the next check tells which it was.
    PumpUntil(*grabber, [&] { return grabber->GetShownCount() + grabber->GetFailedCount() == 2; });
    EXPECT_EQ(grabber->GetFailedCount(), 1) << TestSupport::CompactJson(answer);
    EXPECT_EQ(TextureBytes(*grabber), before) << TestSupport::CompactJson(answer);
    // The parameters describe the slice on display, not the last one requested.
    EXPECT_EQ(grabber->GetSliceParams().center, good.center) << TestSupport::CompactJson(answer);
    EXPECT_TRUE(m_log.Has("W: The DVID slice of 16 x 16 pixels was not fetched (the DVID cube at (64, 0, 0): "))
        << m_log.Text();
    EXPECT_TRUE(m_log.Has(reason)) << TestSupport::CompactJson(answer) << "\n" << m_log.Text();
    EXPECT_TRUE(m_log.Has("): the slice on display stays")) << m_log.Text();
  }
}

TEST_F(DVIDGrabberTest, SlicesThatBreakTheRulesAreRefusedBeforeAnyRequest) {
  StandIn standIn(Scenario());
  ASSERT_GT(standIn.Port(), 0);
  std::shared_ptr<DVIDGrabber> grabber = Configured(standIn);
  // The limit depends on the driver, so the cases just above it are built from the value read
  // here.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The second case has a v of unit length, within rounding (0.0001 + 0.9999), but its dot product
  // with u is 0.01, so it gets past the length rule and fails the right angle. 3e9 is more than a
  // 32-bit integer holds (2147483647).
  const std::vector<std::pair<DvidSliceParams, std::string>> cases = {
      {Slice(8, 8, {1, 2, 3}, {2, 0, 0}, {0, 1, 0}), "axes that are not unit vectors"},
      {Slice(8, 8, {1, 2, 3}, {1, 0, 0}, {0.01f, 0.99995f, 0}), "axes that are not perpendicular"},
      {Slice(8, 8, {1, 2, 3}, {1, 0, 0}, {nan, 1, 0}), "axes that are not unit vectors"},
      {Slice(8, 8, {nan, 2, 3}), "a centre that is not a number"},
      {Slice(8, 8, {3e9f, 2, 3}), "a centre beyond"},
      {Slice(-8, 8, {1, 2, 3}), "a negative size"},
      {Slice(8, -1, {1, 2, 3}), "a negative size"},
      {Slice(maxSize + 1, 1, {1, 2, 3}), "a side above the largest texture"},
      {Slice(1, maxSize + 1, {1, 2, 3}), "a side above the largest texture"},
  };
  for (const auto& [params, reason] : cases) {
    m_log.Clear();
    // The warning is expected with no Update in between: the refusal happens within RequestSlice.
    grabber->RequestSlice(params);
    EXPECT_TRUE(m_log.Has("W: The DVID slice of " + std::to_string(params.width) + " x " +
                          std::to_string(params.height) + " pixels is not requested: " + reason))
        << reason << "\n" << m_log.Text();
  }
  // A request without a size is ignored silently.
  m_log.Clear();
  // Zero and negative sizes differ: 0 is passed over without a word, while -8 above is warned
  // about.
  grabber->RequestSlice(Slice(0, 8, {1, 2, 3}));
  EXPECT_EQ(m_log.Text(), "");
  // None reached the worker or the service; a good one (one cube) still
  // does.
  Show(*grabber, Slice(8, 8, {10, 12, 3}));
  EXPECT_EQ(grabber->GetShownCount(), 1);
  EXPECT_EQ(grabber->GetFailedCount(), 0);
  // The list covers the whole test, so a request sent for one of the refused slices would make it
  // longer than 1.
  EXPECT_EQ(standIn.Paths().size(), 1u);
}

TEST_F(DVIDGrabberTest, AGrabberReleasedDuringAFetchIsDestroyedHereWithItsWorkerJoined) {
  Json::Value scenario = Scenario();
  AddAnswers(scenario, "/raw/", {Answer("hold")}, true);
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  std::shared_ptr<DVIDGrabber> grabber = Configured(standIn);
  std::weak_ptr<DVIDGrabber> watched = grabber;
  // 200 pixels around x = 60 reach from about -40 to 160 and so cross several cubes, which gives
  // the fetch more than one cube to ask for.
  grabber->RequestSlice(Slice(200, 8, {60, 20, 10}));
  // Makes sure that the release below falls into a running fetch and not before its start.
  standIn.AwaitRequests(1);
  // The fetch holds no reference: the last one goes here, on this thread,
  // and returns once the worker is joined (its held requests cancelled).
  grabber.reset();
  // An expired weak pointer proves that no other owner, such as the worker, kept the grabber
  // alive.
  EXPECT_TRUE(watched.expired());
  // The service's connections are free again for the next grabber.
  standIn.Release();
  std::shared_ptr<DVIDGrabber> next = Configured(standIn);
  Show(*next, Slice(8, 8, {1, 2, 3}));
  EXPECT_EQ(next->GetShownCount(), 1);
}

}  // namespace
