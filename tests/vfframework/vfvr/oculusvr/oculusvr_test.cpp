// The Oculus device against a scripted stand-in runtime that the engine
// loads through the same configured path as a real one.
#include <GL/glew.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/libovrruntime.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "../../scriptedruntime.h"
#include "../../scriptnumbers.h"
#include "../../vrrecordingreceiver.h"
#include "vfframework/vfvr/oculusvr/oculusvr.h"

namespace {

using VF::VR::IController;
using VF::VR::IControllerPtr;
using VF::VR::OculusVR;

// Adds the submit times to the shared script and call-record controls. The path can be swapped for
// a library that lacks an entry point.
class FakeRuntime : public TestSupport::ScriptedRuntime {
 public:
  explicit FakeRuntime(const char* path = FAKE_LIBOVR_LIBRARY)
      : ScriptedRuntime(LibOVR::k_libraryVariable, path, "FakeOVR_"),
        m_times(Export<std::size_t (*)(double*, std::size_t)>("FakeOVR_SubmitTimes")) {}
  std::vector<double> SubmitTimes() const {
    std::vector<double> times(1024);
    // The export may report more times than the 1024 slots it was given; the minimum keeps only
    // those copied.
    times.resize(std::min<std::size_t>(m_times(times.data(), times.size()), times.size()));
    return times;
  }

 private:
  std::size_t (*m_times)(double*, std::size_t) = nullptr;
};

// Events name their controllers by GetName, which is where "right_controller" in the expected
// strings comes from.
class Receiver : public TestSupport::RecordingReceiver {
 public:
  Receiver() : RecordingReceiver([](const IController& c) { return c.GetName(); }) {}
};

// A device running on its own scripted runtime. The members are built in declaration order and
// destroyed in reverse: the fake exists before Init loads it, and the device is gone before the
// fake is.
struct Session {
  // The script has to be loaded before Init, because starting up already reads the head set's
  // description and any failures from it.
  explicit Session(const std::string& script, int width = 64, int height = 48) {
    fake.Load(script);
    // The result is kept rather than asserted, since a constructor cannot use ASSERT macros; each
    // test checks it for itself.
    started = vr.Init(width, height);
  }
  // One engine step. Update comes first so that ProcessInput reports from the state just fetched.
  void Frame(float seconds = 0.016f) {
    vr.Update(seconds);
    vr.ProcessInput(receiver);
  }
  FakeRuntime fake;
  OculusVR vr;
  Receiver receiver;
  bool started = false;
};

TEST(OculusVRRuntime, WithoutARuntimeLibraryInitIsFalseAndNothingIsCalled) {
  FakeRuntime fake;
  fake.Load("{\"frames\":[{\"hand_status\":[1,1]}]}");
  // Unset only after the fake was built: Init then finds no library configured, while the fake
  // stays loaded and its record can still be read.
  unsetenv(LibOVR::k_libraryVariable);
  TestSupport::LogCapture log;
  {
    // The inner scope destroys the device before the checks, so calls or log lines made by its
    // destructor count as well.
    OculusVR vr;
    EXPECT_FALSE(vr.Init(64, 48));
    EXPECT_FALSE(vr.IsAvailable());
    Receiver receiver;
    vr.Update(0.016f);
    vr.ProcessInput(receiver);
    EXPECT_TRUE(receiver.events.empty());
    EXPECT_FALSE(vr.IsHeadsetMounted());
  }
  EXPECT_TRUE(log.Has("Oculus runtime not available: no runtime library is configured")) << log.Text();
  // The streamed part is evaluated only when the expectation fails, so front() is never called on
  // an empty list.
  EXPECT_TRUE(fake.Calls().empty()) << fake.Calls().front();
}

// This library has no ovr_SubmitFrame2. The empty record shows that not even ovr_Initialize is
// called when a symbol is missing.
TEST(OculusVRRuntime, ALibraryLackingAnEntryPointIsRefused) {
  FakeRuntime incomplete(FAKE_LIBOVR_INCOMPLETE_LIBRARY);
  incomplete.Load("{}");
  TestSupport::LogCapture log;
  {
    OculusVR vr;
    EXPECT_FALSE(vr.Init(64, 48));
  }
  EXPECT_TRUE(log.Has("it lacks ovr_SubmitFrame2")) << log.Text();
  EXPECT_TRUE(incomplete.Calls().empty());
}

// Only what succeeded is undone. A failed initialize is followed by no shutdown; a failed create
// is followed by a shutdown but no ovr_Destroy, as there is no session.
TEST(OculusVRRuntime, AFailedStartShutsTheRuntimeDownAndDestroysNothing) {
  struct Case {
    const char* entry;
    std::vector<std::string> calls;
  };
  for (const Case& c : {Case{"ovr_Initialize", {"ovr_Initialize(null)"}},
                        Case{"ovr_Create", {"ovr_Initialize(null)", "ovr_Create", "ovr_Shutdown"}}}) {
    FakeRuntime fake;
    fake.Load(std::string("{\"fail\":[\"") + c.entry + "\"]}");
    {
      OculusVR vr;
      EXPECT_FALSE(vr.Init(64, 48)) << c.entry;
    }
    // Compares the complete list in order, so an extra call fails the test just as a missing one
    // does.
    EXPECT_EQ(fake.Calls(), c.calls) << c.entry;
  }
}

TEST(OculusVRRuntime, StartsASessionAndLogsTheHeadset) {
  // Created before the session so that the lines logged during startup are caught. The session's
  // own scope then ends, which brings out the exit line checked last.
  TestSupport::LogCapture log;
  {
    Session s("{\"hmd\":{\"product\":\"Rift S\",\"manufacturer\":\"Oculus VR\"}}");
    EXPECT_TRUE(s.started);
    EXPECT_TRUE(s.vr.IsAvailable());
    EXPECT_TRUE(s.vr.GetMirrorBothEyes());
    EXPECT_EQ(s.vr.GetTrackingSpace(), 1);
    EXPECT_EQ(s.vr.GetControllerType(), 1);
    EXPECT_TRUE(s.vr.HasAButton());
  }
  EXPECT_TRUE(log.Has("VR Product name: Rift S"));
  EXPECT_TRUE(log.Has("VR Manufacturer: Oculus VR"));
  EXPECT_TRUE(log.Has("Exiting OculusVR"));
}

// Only the lowest status bit decides: 1 and 3 give a controller, 2 and 0 do not. Statuses are
// listed left, then right.
TEST(OculusVRControllers, ControllersFollowTheHandStatusBits) {
  // Right only, then both, then left lost, then both lost.
  Session s("{\"frames\":[{\"hand_status\":[0,1]},{\"hand_status\":[3,1]},{\"hand_status\":[2,1]},"
            "{\"hand_status\":[0,0]},{\"hand_status\":[0,0]}]}");
  ASSERT_TRUE(s.started);
  for (int frame = 0; frame < 5; ++frame) s.Frame();
  // Five frames yield four events, because the last repeats the fourth and an unchanged set is not
  // announced. Each entry holds the list, then the left and the right controller, with "-" for
  // none.
  EXPECT_EQ(s.receiver.events,
            (std::vector<std::string>{"Set right_controller |-|right_controller",
                                      "Set right_controller,left_controller |left_controller|right_controller",
                                      "Set right_controller |-|right_controller", "Set  |-|-"}));
  EXPECT_TRUE(s.vr.GetControllers().empty());
}

// Status 1,1 brings both hands up, and the empty second frame adds no event. Touch 16 with a pull
// of 0.5 belongs to the right index trigger, button 256 to the left hand.
TEST(OculusVRControllers, TouchComesBeforePressInOneFrame) {
  // Right index trigger touched and pulled, then released; left X pressed.
  Session s("{\"frames\":[{\"hand_status\":[1,1]},{},"
            "{\"input\":{\"touches\":16,\"index_trigger\":[0,0.5],\"buttons\":256}},"
            "{\"input\":{}}]}");
  for (int frame = 0; frame < 4; ++frame) s.Frame();
  // The left controller is handled before the right one. Within a controller touch changes precede
  // press changes, also on release: Untouch 4 comes before Unpress 4. The acting controller is
  // named first, then the other hand.
  EXPECT_EQ(s.receiver.events,
            (std::vector<std::string>{"Set right_controller,left_controller |left_controller|right_controller",
                                      "Press left_controller/right_controller 1",
                                      "Touch right_controller/left_controller 4",
                                      "Press right_controller/left_controller 4",
                                      "Unpress left_controller/right_controller 1",
                                      "Untouch right_controller/left_controller 4",
                                      "Unpress right_controller/left_controller 4"}));
}

// Each entry adds 1 for touched and 2 for pressed, so 3 means both. The left hand's bits lie eight
// places above the right's: 0x2 is entry 0 on the right, 0x200 entry 0 on the left.
TEST(OculusVRControllers, ButtonEntriesReadTheControllersOwnHand) {
  struct Case {
    std::uint32_t buttons, touches;
    float index, hand;
    std::vector<std::int32_t> right;
    std::vector<std::int32_t> left;
  };
  // Triggers count as pressed only above their limits: 0.11 and 0.31 set the 2 in entries 4 and 2,
  // while exactly 0.1 and 0.3 leave both at 0. Touches 0x1010 are 0x10 and 0x1000, one trigger
  // touch per hand. Button 0x100000 shows up on both controllers.
  const std::vector<Case> cases = {
      {0x2, 0x2, 0, 0, {3, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {0x200, 0x200, 0, 0, {0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}},
      {0x1 | 0x100, 0, 0, 0, {0, 2, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0}},
      {0x4, 0x400, 0, 0, {0, 0, 0, 2, 0, 0}, {0, 0, 0, 1, 0, 0}},
      {0, 0x1010, 0.11f, 0.31f, {0, 0, 2, 0, 3, 0}, {0, 0, 2, 0, 3, 0}},
      {0, 0, 0.1f, 0.3f, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {0x100000, 0, 0, 0, {0, 0, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    std::ostringstream input;
    // Both hands get the same trigger values but different thumbsticks, left first, so a mix-up of
    // hands shows in the axes.
    input << "{\"buttons\":" << c.buttons << ",\"touches\":" << c.touches << ",\"index_trigger\":[" << c.index << ","
          << c.index << "],\"hand_trigger\":[" << c.hand << "," << c.hand << "],\"thumbstick\":[[0.1,0.2],[0.3,0.4]]}";
    Session s("{\"frames\":[{\"hand_status\":[1,1],\"input\":" + input.str() + "}]}");
    s.Frame();
    s.Frame();
    auto right = s.vr.GetRightController();
    auto left = s.vr.GetLeftController();
    // Stops here when a controller is missing, since both are dereferenced below.
    ASSERT_TRUE(right && left);
    EXPECT_EQ(right->GetButtons(), c.right) << c.buttons << " " << c.touches;
    EXPECT_EQ(left->GetButtons(), c.left) << c.buttons << " " << c.touches;
    // The axes are thumbstick, index trigger and hand trigger, each trigger in x with y at 0.
    EXPECT_EQ(right->GetAxes(), (std::vector<glm::vec2>{{0.3f, 0.4f}, {c.index, 0}, {c.hand, 0}}));
    EXPECT_EQ(left->GetAxes(), (std::vector<glm::vec2>{{0.1f, 0.2f}, {c.index, 0}, {c.hand, 0}}));
  }
}

TEST(OculusVRControllers, VibrationRunsWhileTimeIsQueuedOnAxisZero) {
  TestSupport::LogCapture log;
  Session s("{\"frames\":[{\"hand_status\":[0,1]}]}");
  s.Frame();
  auto right = s.vr.GetRightController();
  ASSERT_TRUE(right);
  right->SetVibration(0.015f, 0);  // 15 units; each 0.01 s frame takes 1000
  // Axis 7 is refused with a log line and queues nothing, so the calls checked below come from
  // axis 0 alone.
  right->SetVibration(1.0f, 7);
  // Forgets what startup and the first frame called.
  s.fake.ClearCalls();
  s.Frame(0.01f);
  s.Frame(0.01f);
  // The first frame still finds time queued and sends amplitude 255; that frame uses it up, and
  // the second sends 0. Controller type 2 is the right hand.
  EXPECT_EQ(s.fake.Calls("ovr_SetControllerVibration"),
            (std::vector<std::string>{"ovr_SetControllerVibration(2,0,255)", "ovr_SetControllerVibration(2,0,0)"}));
  EXPECT_TRUE(log.Has("axis 7 of right_controller is outside 0 to 4"));
}

// Expected numbers come from a separate script, so the engine's matrix code is not checked against
// itself.
std::vector<double> Oracle(const std::string& arguments) {
  return TestSupport::RunNumberScript("ovr_oracle.py", arguments);
}

// For tests that create render targets or present: the fake makes real textures, which needs a
// current GL context.
class OculusVRGl : public TestSupport::GlTest {};

TEST_F(OculusVRGl, HeadPositionEyesAndSeparationMatchTheModel) {
  const float q[4] = {0.1f, 0.3f, -0.2f, 0.927f};
  // The squares of q add up to about 0.9993, so it is normalised before use.
  const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  std::ostringstream quat, args;
  // Nine significant digits bring a float back exactly, so the runtime script and the oracle work
  // from the same quaternion.
  quat.precision(9);
  quat << "[" << q[0] / n << "," << q[1] / n << "," << q[2] / n << "," << q[3] / n << "]";
  args.precision(9);
  // The argument order is rotation, head position, left eye offset, right eye offset. The numbers
  // have to match those in the script below.
  args << q[0] / n << " " << q[1] / n << " " << q[2] / n << " " << q[3] / n << " 0.4 1.7 -0.2 -0.031 0.002 0.01 "
       << "0.034 -0.001 0.012";
  Session s("{\"hmd\":{\"fov\":[[1.1,1.2,1.3,0.9],[1.0,1.25,0.95,1.35]]},"
            "\"hmd_to_eye\":[[-0.031,0.002,0.01],[0.034,-0.001,0.012]],"
            "\"frames\":[{\"head\":{\"q\":" + quat.str() + ",\"p\":[0.4,1.7,-0.2]}},"
            "{\"head\":{\"q\":[0,0,0,1],\"p\":[\"nan\",0,0]}}]}");
  ASSERT_TRUE(s.started);
  s.vr.CreateRenderTargets();
  s.Frame();
  const std::vector<double> expected = Oracle(args.str());
  // 25 numbers: 3 for the head, 3 for each eye and 16 for a matrix. The check below indexes them
  // by these offsets.
  ASSERT_EQ(expected.size(), 25u);
  // Run twice against the same expected values, once after a good pose and once after one with
  // NaN.
  auto check = [&](const char* when) {
    const glm::vec3 head = s.vr.GetHeadPosition();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(head[i], expected[i], 1e-5) << when << i;
    // The separation is the distance along x alone, 0.034 + 0.031 = 0.065; the offsets in y and z
    // would make the full distance about 0.0651.
    EXPECT_NEAR(s.vr.GetEyeSeparation(), 0.065f, 1e-6f);
    // Left, right, up, down, whereas the script lists up, down, left, right: 1.1,1.2,1.3,0.9
    // becomes 1.3,0.9,1.1,1.2.
    const float tangents[2][4] = {{1.3f, 0.9f, 1.1f, 1.2f}, {0.95f, 1.35f, 1.0f, 1.25f}};
    for (int eye = 0; eye < 2; ++eye) {
      VF::VR::EyeInfo info;
      s.vr.BindEye(eye, info);
      // Twice the scripted default of 100x80.
      EXPECT_EQ(info.width, 200);
      EXPECT_EQ(info.height, 160);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(info.eyePosition[i], expected[3 + 3 * eye + i], 1e-5) << when << eye;
      // Both eyes are held to the same 16 numbers. glm's first index is the column, so the oracle
      // lists the matrix column by column.
      for (int i = 0; i < 16; ++i) EXPECT_NEAR(info.eyeMatrix[i / 4][i % 4], expected[9 + i], 1e-5) << when << i;
      EXPECT_FLOAT_EQ(info.tanLeft, tangents[eye][0]);
      EXPECT_FLOAT_EQ(info.tanRight, tangents[eye][1]);
      EXPECT_FLOAT_EQ(info.tanUp, tangents[eye][2]);
      EXPECT_FLOAT_EQ(info.tanDown, tangents[eye][3]);
      s.vr.ResolveEye(eye);
    }
  };
  check("tracked");
  // A head pose that is not a number leaves the eyes where they were.
  s.Frame();
  check("after a bad pose");
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(OculusVRGl, EyeBuffersAreTwiceTheRecommendedSize) {
  // Each eye has its own size and only the left a tangent of 1.5, so using one eye's data for both
  // would show.
  Session s("{\"fov_texture_size\":[[123,77],[130,80]],\"hmd\":{\"fov\":[[1,1,1.5,1],[1,1,1,1]]}}");
  ASSERT_TRUE(s.started);
  s.vr.CreateRenderTargets();
  // The runtime is asked at a density of 1. The doubling comes afterwards, as the chains show:
  // 123x77 becomes 246x154 and 130x80 becomes 260x160.
  EXPECT_EQ(s.fake.Calls("ovr_GetFovTextureSize"),
            (std::vector<std::string>{"ovr_GetFovTextureSize(0,1.5,1)", "ovr_GetFovTextureSize(1,1,1)"}));
  EXPECT_EQ(s.fake.Calls("ovr_CreateTextureSwapChainGL"),
            (std::vector<std::string>{"ovr_CreateTextureSwapChainGL(0,5,1,246x154,1,1,0,0)",
                                      "ovr_CreateTextureSwapChainGL(0,5,1,260x160,1,1,0,0)"}));
  for (int eye = 0; eye < 2; ++eye) {
    VF::VR::EyeInfo info;
    s.vr.BindEye(eye, info);
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    // Drawing must go to a framebuffer of the device's own, not to the window's, and it must be
    // complete.
    EXPECT_NE(bound, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(info.width, eye == 0 ? 246 : 260);
    s.vr.ResolveEye(eye);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OculusVRGl, TheMirrorIsRecreatedOnResizeAndModeChangeAndFillsTheWindowFlipped) {
  Session s("{\"hmd\":{\"refresh\":0}}", m_gl->Width(), m_gl->Height());
  ASSERT_TRUE(s.started);
  s.vr.CreateRenderTargets();
  VF::ScreenBufferSizes sizes;
  sizes.m_windowWidth = m_gl->Width();
  sizes.m_windowHeight = m_gl->Height();
  const int w = m_gl->Width(), h = m_gl->Height();
  s.Frame();
  s.vr.Present(sizes);
  // The second Present with the same size and mode must reuse the mirror; a new one would add to
  // the create calls counted below.
  s.vr.Present(sizes);
  // The mirror is red on top and blue below; the window shows it flipped.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  auto pixel = [](int x, int y) {
    const auto p = TestSupport::GlContext::ReadPixelsRGBA(x, y, 1, 1);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const std::array<int, 3> red{255, 0, 0}, blue{0, 0, 255};
  // Row 0 is the bottom of the window. The mirror's bottom half is blue, so red here proves the
  // vertical flip, and the corners together with the rows on either side of h / 2 prove that it
  // fills the window.
  EXPECT_EQ(pixel(0, 0), red);
  EXPECT_EQ(pixel(w - 1, h / 2 - 1), red);
  EXPECT_EQ(pixel(w - 1, h / 2), blue);
  EXPECT_EQ(pixel(0, h - 1), blue);

  s.vr.SetMirrorBothEyes(false);
  s.vr.Present(sizes);
  // Setting the mode it already has must not recreate the mirror.
  s.vr.SetMirrorBothEyes(false);
  s.vr.Present(sizes);
  sizes.m_windowWidth = w / 2;
  sizes.m_windowHeight = h / 3;
  s.vr.Present(sizes);
  s.vr.Present(sizes);
  const std::string sizeText = std::to_string(w) + "x" + std::to_string(h);
  // Six presents make three mirrors: the first, one for the changed mode, where the last number
  // goes from 0 to 2, and one for the new size, which keeps that mode.
  EXPECT_EQ(s.fake.Calls("ovr_CreateMirrorTextureWithOptionsGL"),
            (std::vector<std::string>{"ovr_CreateMirrorTextureWithOptionsGL(5," + sizeText + ",0,0)",
                                      "ovr_CreateMirrorTextureWithOptionsGL(5," + sizeText + ",0,2)",
                                      "ovr_CreateMirrorTextureWithOptionsGL(5," + std::to_string(w / 2) + "x" +
                                          std::to_string(h / 3) + ",0,2)"}));
  // Two, not three: the third mirror is still in use at this point.
  EXPECT_EQ(s.fake.Calls("ovr_DestroyMirrorTexture").size(), 2u);
  EXPECT_EQ(pixel(0, 0), red);
  EXPECT_EQ(pixel(0, h - 1), blue);
  const std::vector<std::string> submits = s.fake.Calls("ovr_SubmitFrame2");
  ASSERT_FALSE(submits.empty());
  // The first submit is frame 0 with one layer, and each eye covers the whole doubled 100x80
  // buffer from a live chain.
  EXPECT_EQ(submits.front(), "ovr_SubmitFrame2(0,500,1,type 1,flags 3,vp 200x160 chain,vp 200x160 chain)");
}

// Startup succeeds in every case; the failure comes later, while rendering or presenting, and must
// be logged without stopping the frame.
TEST_F(OculusVRGl, FailuresOfTheRuntimeAreRefusedWithTheirReason) {
  struct Case {
    std::string script;
    std::string logged;
  };
  // The error text of the mirror case comes from a record without a terminator. Of the bad
  // indices, 7 lies past a chain of three and -3 below zero, so both ends of the range are tested.
  const std::vector<Case> cases = {
      {"{\"fail\":[\"ovr_CreateMirrorTextureWithOptionsGL\"]}", "ERROR: Failed to create mirror texture: scripted failure"},
      {"{\"fail\":[\"ovr_CreateTextureSwapChainGL\"]}", "has no swap-chain image of the runtime; not drawn"},
      {"{\"swap_chain_length\":1000000}", "the runtime reports 1000000 swap-chain images"},
      {"{\"bad_index\":7}", "has no swap-chain image of the runtime; not drawn"},
      {"{\"bad_index\":-3}", "has no swap-chain image of the runtime; not drawn"},
  };
  for (const Case& c : cases) {
    TestSupport::LogCapture log;
    Session s(c.script);
    ASSERT_TRUE(s.started);
    s.vr.CreateRenderTargets();
    s.Frame();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int eye = 0; eye < 2; ++eye) {
      VF::VR::EyeInfo info;
      s.vr.BindEye(eye, info);
      s.vr.ResolveEye(eye);
      // Asked for as well, since it too has to cope with an eye that has no image.
      s.vr.GetEyeDepthTexture(eye);
    }
    VF::ScreenBufferSizes sizes;
    sizes.m_windowWidth = 64;
    sizes.m_windowHeight = 48;
    s.vr.Present(sizes);
    EXPECT_TRUE(log.Has(c.logged)) << c.script << "\n" << log.Text();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // glGetError hands out one pending flag per call, so it is read until none is left. Otherwise
    // errors raised here would surface in a later check.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
}

TEST_F(OculusVRGl, FramesArePacedToTheRefreshRate) {
  // The last three rates are no usable frequency. For them the test asks only that all six frames
  // are submitted, without a hang. NaN is passed as a string because JSON has no such number.
  for (const char* rate : {"50", "0", "-5", "\"nan\""}) {
    Session s(std::string("{\"hmd\":{\"refresh\":") + rate + "}}");
    ASSERT_TRUE(s.started);
    s.vr.CreateRenderTargets();
    VF::ScreenBufferSizes sizes;
    sizes.m_windowWidth = 64;
    sizes.m_windowHeight = 48;
    for (int frame = 0; frame < 6; ++frame) {
      s.Frame();
      s.vr.Present(sizes);
    }
    const std::vector<double> times = s.fake.SubmitTimes();
    ASSERT_EQ(times.size(), 6u) << rate;
    if (std::string(rate) == "50") {
      // 50 Hz means 0.02 s between submits, and 0.0199 leaves 0.1 ms for clock rounding. There is
      // no upper limit, since a busy machine may take longer.
      for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.0199) << i;
    }
  }
}

}  // namespace
