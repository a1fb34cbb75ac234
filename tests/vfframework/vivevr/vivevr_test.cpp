// The OpenVR device against a scripted stand-in runtime that the engine
// loads through the same configured path as a real one.
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "platform/openvrruntime.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfvr/vivevr/vivecontroller.h"
#include "vfframework/vfvr/vivevr/vivevr.h"

namespace {

using VF::VR::IController;
using VF::VR::IControllerPtr;
using VF::VR::ViveVR;

// The stand-in runtime: configured as the engine's runtime library and
// driven through its own exports.
class FakeRuntime {
 public:
  // The variable must be set before a ViveVR calls Init, because that is where the engine learns
  // the path. Opening the same file here yields the image the engine will load, so script and call
  // log are shared with it. The handle is not closed, so the function pointers stay valid.
  explicit FakeRuntime(const char* path = FAKE_OPENVR_LIBRARY) {
    setenv(OpenVR::k_libraryVariable, path, 1);
    m_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // Fatal assertions need a function returning void and cannot stand in a constructor, hence
    // EXPECT.
    EXPECT_NE(m_handle, nullptr) << dlerror();
    m_load = reinterpret_cast<bool (*)(const char*)>(dlsym(m_handle, "FakeVR_LoadScript"));
    m_calls = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "FakeVR_Calls"));
    m_clear = reinterpret_cast<void (*)()>(dlsym(m_handle, "FakeVR_ClearCalls"));
  }
  ~FakeRuntime() { unsetenv(OpenVR::k_libraryVariable); }

  // A refused script fails the test but returns only from Load; the test body goes on.
  void Load(const std::string& script) { ASSERT_TRUE(m_load(script.c_str())) << script; }
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    // The log arrives as one text with a call per line. The stream copies it, so the result does
    // not depend on the runtime's buffer. An empty text gives an empty vector.
    std::istringstream in(m_calls());
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }
  // Calls whose text starts with `prefix`, in order.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& call : Calls())
      if (call.rfind(prefix, 0) == 0) matching.push_back(call);
    return matching;
  }
  void ClearCalls() { m_clear(); }

 private:
  void* m_handle = nullptr;
  bool (*m_load)(const char*) = nullptr;
  const char* (*m_calls)() = nullptr;
  void (*m_clear)() = nullptr;
};

// Controllers are written by device index, so whole events compare as plain text; a null one
// becomes "-".
std::string Name(const IControllerPtr& c) { return c ? std::to_string(c->GetDeviceIndex()) : "-"; }

// The toolchain's side: events as "Press 3/4 2" (controller / other /
// button) and hand-overs as "Set 3,4 |3|4" (list, first, second), with the
// right hand marked as the toolchain does.
class Receiver : public VF::VR::IInputReceiver {
 public:
  void OnPress(IControllerPtr c, IControllerPtr o, int b) override { Add("Press", c, o, b); }
  void OnUnpress(IControllerPtr c, IControllerPtr o, int b) override { Add("Unpress", c, o, b); }
  void OnTouch(IControllerPtr c, IControllerPtr o, int b) override { Add("Touch", c, o, b); }
  void OnUntouch(IControllerPtr c, IControllerPtr o, int b) override { Add("Untouch", c, o, b); }
  void SetControllers(const std::vector<IControllerPtr>& devices, IControllerPtr first,
                      IControllerPtr second) override {
    // With no devices and no hands the event reads "Set  |-|-". The right-hand mark is set last,
    // so a controller passed as both ends up as the right hand.
    std::string list;
    for (const auto& d : devices) list += (list.empty() ? "" : ",") + Name(d);
    if (first) first->SetRightHand(false);
    if (second) second->SetRightHand(true);
    events.push_back("Set " + list + " |" + Name(first) + "|" + Name(second));
  }
  std::vector<std::string> events;

 private:
  void Add(const char* what, const IControllerPtr& c, const IControllerPtr& o, int b) {
    events.push_back(std::string(what) + " " + Name(c) + "/" + Name(o) + " " + std::to_string(b));
  }
};

// Script pieces.
std::string Device(int cls, const std::string& model, const std::string& extra = "") {
  // `extra` is pasted in raw after the strings object, so it must begin with its own comma.
  // Nothing is escaped: a quote in `model` would break the script.
  return "{\"class\":" + std::to_string(cls) + ",\"strings\":{\"1001\":\"" + model + "\",\"1003\":\"model_" + model +
         "\"}" + extra + "}";
}
const char* k_vive = "Vive. Controller MV";
const char* k_wmrLeft = "WindowsMR: 0x045E/0x066A/0/1";
const char* k_wmrRight = "WindowsMR: 0x045E/0x066A/0/2";

std::string Hmd(const std::string& manufacturer) {
  return "{\"class\":1,\"strings\":{\"1003\":\"hmd\",\"1005\":\"" + manufacturer + "\"}}";
}

TEST(ViveVRRuntime, WithoutARuntimeLibraryInitIsFalseAndNothingIsCalled) {
  FakeRuntime fake;
  fake.Load("{\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + "}}]}");
  unsetenv(OpenVR::k_libraryVariable);
  TestSupport::LogCapture log;
  {
    // The inner block destroys the device before the log is read, so the destructor after a failed
    // Init is covered too.
    ViveVR vr;
    EXPECT_FALSE(vr.Init(0, 0));
    EXPECT_FALSE(vr.IsAvailable());
    // The rest of a frame goes on quietly without a runtime.
    Receiver receiver;
    vr.Update(0.016f);
    vr.ProcessInput(receiver);
    EXPECT_EQ(vr.GetTrackingSpace(), 1);
    EXPECT_FALSE(vr.HasAButton());
    EXPECT_TRUE(receiver.events.empty());
  }
  EXPECT_TRUE(log.Has("Unable to init VR runtime: OpenVR runtime not available: no runtime library is configured"))
      << log.Text();
  // The message is evaluated only on failure, so front() is not reached on an empty list.
  EXPECT_TRUE(fake.Calls().empty()) << fake.Calls().front();
}

TEST(ViveVRRuntime, UnusableLibrariesAreRefusedWithTheirReason) {
  struct Case {
    std::string setting;
    std::string logged;
  };
  // Each setting fails at a later stage than the one before: the form of the path, the loading,
  // and the lookup of exports.
  const std::vector<Case> cases = {
      {"libfake_openvr.so", "the path is not absolute"},
      {"/nonexistent/libopenvr_api.so", "cannot be loaded"},
      {FAKE_OPENVR_INCOMPLETE_LIBRARY, "it lacks VR_GetInitToken"},
  };
  FakeRuntime fake;
  FakeRuntime incomplete(FAKE_OPENVR_INCOMPLETE_LIBRARY);
  fake.Load("{}");
  incomplete.Load("{}");
  for (const Case& c : cases) {
    setenv(OpenVR::k_libraryVariable, c.setting.c_str(), 1);
    TestSupport::LogCapture log;
    {
      ViveVR vr;
      EXPECT_FALSE(vr.Init(0, 0)) << c.setting;
    }
    EXPECT_TRUE(log.Has(c.logged)) << c.setting << "\n" << log.Text();
  }
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_TRUE(incomplete.Calls().empty());
}

TEST(ViveVRRuntime, StartsAsASceneApplicationAndShutsDownOnce) {
  FakeRuntime fake;
  // The fourth number of each matrix is the eye's x offset: 0.034 - (-0.031) = 0.065. The offsets
  // differ in size, so doubling one eye would give 0.062 or 0.068 and fail.
  fake.Load("{\"eye_to_head\":[[1,0,0,-0.031,0,1,0,0,0,0,1,0],[1,0,0,0.034,0,1,0,0,0,0,1,0]],"
            "\"frames\":[{\"devices\":{\"0\":" + Hmd("HTC") + "}}]}");
  {
    ViveVR vr;
    ASSERT_TRUE(vr.Init(0, 0));
    EXPECT_TRUE(vr.IsAvailable());
    EXPECT_NEAR(vr.GetEyeSeparation(), 0.065f, 1e-6f);
    EXPECT_EQ(vr.GetControllerType(), 0);
  }
  // Read after the block, so that the destructor's shutdown is in the list.
  const std::vector<std::string> calls = fake.Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "VR_InitInternal2(1,null)");
  EXPECT_EQ(calls[1], "VR_IsInterfaceVersionValid(IVRSystem_019)");
  EXPECT_EQ(calls[2], "VR_GetGenericInterface(FnTable:IVRSystem_019)");
  EXPECT_EQ(calls[3], "VR_GetGenericInterface(FnTable:IVRCompositor_022)");
  // One shutdown, and in last place: no runtime call may follow it.
  EXPECT_EQ(fake.Calls("VR_ShutdownInternal").size(), 1u);
  EXPECT_EQ(calls.back(), "VR_ShutdownInternal");
}

}  // namespace
