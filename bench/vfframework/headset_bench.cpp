// A frame's device work (Update, ProcessInput, Present) of the head-set back
// ends on their scripted stand-in runtimes against the null device, measured
// in the same run: the OpenVR device with a head set, two controllers and
// one button event a frame, the Oculus device with both Touch controllers
// and no pacing (refresh rate 0). A further case hands 1,000 runtime events
// a frame to the OpenVR device and reports events per second. The stand-ins
// answer at once, so the figures are the back ends' own cost. Run under
// xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchratio.h"
#include "foundation/voxels/benchglcontext.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/oculusvr/oculusvr.h"
#include "vfframework/vfvr/vivevr/vivevr.h"

namespace {

constexpr int k_size = 256;
constexpr const char* k_peerName = "BM_NullFrame";

// Configures a stand-in runtime and loads its script; false when either fails.
bool LoadFake(const char* variable, const char* path, const char* loader, const std::string& script) {
  setenv(variable, path, 1);
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  auto load = reinterpret_cast<bool (*)(const char*)>(dlsym(handle, loader));
  return load != nullptr && load(script.c_str());
}

class NoReceiver : public VF::VR::IInputReceiver {
 public:
  void OnPress(VF::VR::IControllerPtr, VF::VR::IControllerPtr, int) override { ++events; }
  void OnUnpress(VF::VR::IControllerPtr, VF::VR::IControllerPtr, int) override { ++events; }
  void OnTouch(VF::VR::IControllerPtr, VF::VR::IControllerPtr, int) override { ++events; }
  void OnUntouch(VF::VR::IControllerPtr, VF::VR::IControllerPtr, int) override { ++events; }
  void SetControllers(const std::vector<VF::VR::IControllerPtr>&, VF::VR::IControllerPtr,
                      VF::VR::IControllerPtr) override {}
  long long events = 0;
};

void RunFrames(benchmark::State& state, VF::VR::IDevice& device) {
  device.CreateRenderTargets();
  const VF::ScreenBufferSizes sizes{k_size, k_size, k_size, k_size};
  NoReceiver receiver;
  for (auto _ : state) {
    device.Update(0.011f);
    device.ProcessInput(receiver);
    for (int eye = 0; eye < device.GetEyeCount(); ++eye) {
      VF::VR::EyeInfo info;
      device.BindEye(eye, info);
      device.ResolveEye(eye);
    }
    device.Present(sizes);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
}

std::string OpenVRScript(int eventsPerFrame) {
  std::string events;
  for (int i = 0; i < eventsPerFrame; ++i)
    events += std::string(i ? "," : "") + "{\"type\":" + (i % 2 ? "201" : "200") + ",\"device\":1,\"button\":33}";
  const std::string controller = "{\"class\":2,\"strings\":{\"1001\":\"Vive. Controller MV\",\"1003\":\"vive\"}}";
  return "{\"render_size\":[" + std::to_string(k_size) + "," + std::to_string(k_size) +
         "],\"frames\":[{\"devices\":{\"0\":{\"class\":1,\"strings\":{\"1005\":\"HTC\"}},\"1\":" + controller +
         ",\"2\":" + controller + "},\"left\":1,\"right\":2,\"events\":[" + events + "]}]}";
}

void BM_NullFrame(benchmark::State& state) {
  if (!BenchSupport::MakeGlContext()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  NullVR device;
  device.Init(k_size, k_size);
  RunFrames(state, device);
}

void BM_OpenVRFrame(benchmark::State& state) {
  if (!BenchSupport::MakeGlContext() ||
      !LoadFake(OpenVR::k_libraryVariable, FAKE_OPENVR_LIBRARY, "FakeVR_LoadScript", OpenVRScript(1))) {
    state.SkipWithError("no OpenGL context or stand-in runtime");
    return;
  }
  VF::VR::ViveVR device;
  if (!device.Init(0, 0)) {
    state.SkipWithError("the stand-in runtime did not start");
    return;
  }
  RunFrames(state, device);
}

void BM_OculusFrame(benchmark::State& state) {
  const std::string script = "{\"hmd\":{\"refresh\":0},\"fov_texture_size\":[[" + std::to_string(k_size / 2) + "," +
                             std::to_string(k_size / 2) + "],[" + std::to_string(k_size / 2) + "," +
                             std::to_string(k_size / 2) + "]],\"frames\":[{\"hand_status\":[1,1]}]}";
  if (!BenchSupport::MakeGlContext() ||
      !LoadFake(LibOVR::k_libraryVariable, FAKE_LIBOVR_LIBRARY, "FakeOVR_LoadScript", script)) {
    state.SkipWithError("no OpenGL context or stand-in runtime");
    return;
  }
  VF::VR::OculusVR device;
  if (!device.Init(k_size, k_size)) {
    state.SkipWithError("the stand-in runtime did not start");
    return;
  }
  RunFrames(state, device);
}

void BM_OpenVREvents(benchmark::State& state) {
  constexpr int k_events = 1000;
  if (!LoadFake(OpenVR::k_libraryVariable, FAKE_OPENVR_LIBRARY, "FakeVR_LoadScript", OpenVRScript(k_events))) {
    state.SkipWithError("no stand-in runtime");
    return;
  }
  VF::VR::ViveVR device;
  if (!device.Init(0, 0)) {
    state.SkipWithError("the stand-in runtime did not start");
    return;
  }
  NoReceiver receiver;
  for (auto _ : state) {
    // Each Update enters the (repeating) frame again and refills its events.
    device.Update(0.011f);
    device.ProcessInput(receiver);
  }
  state.SetItemsProcessed(receiver.events);
}

BENCHMARK(BM_NullFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenVRFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OculusFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenVREvents)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peerName);
    for (const char* name : {"BM_OpenVRFrame", "BM_OculusFrame"}) {
      const double time = MedianTime(name);
      if (peer > 0.0 && time > 0.0) std::printf("%s / %s: %.2f\n", name, k_peerName, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
