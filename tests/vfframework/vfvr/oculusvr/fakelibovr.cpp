// A scripted stand-in for the Oculus runtime, loaded by the engine through
// the same configured path as a real one. A JSON script (FakeOVR_LoadScript)
// gives the head set's description and, per frame, the head and hand poses,
// the hand status bits and the Touch input; the first ovr_GetTrackingState
// serves frame 0 and each later one moves to the next frame (the last
// repeats). Swap-chain images and the mirror texture are real textures of
// the current OpenGL context; the mirror is red in its top half and blue in
// its bottom half. Calls are recorded (FakeOVR_Calls), submits with their
// times (FakeOVR_SubmitTimes), and any entry point can be told to fail.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "platform/libovrruntime.h"

// C linkage keeps each name unmangled, so a loader can look it up as plain text, and default
// visibility exports it even when the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace LibOVR;

namespace {

// One step of the script. The defaults are an identity orientation, with w last, at the origin, no
// hand status bits and no input; the loader copies the preceding frame over them before it reads a
// new one.
struct Frame {
  Posef head{{0, 0, 0, 1}, {0, 0, 0}};
  std::uint32_t handStatus[2] = {0, 0};
  Posef hands[2] = {{{0, 0, 0, 1}, {0, 0, 0}}, {{0, 0, 0, 1}, {0, 0, 0}}};
  InputState input{};
};

// All that the entry points answer from. The defaults alone make a usable head set, so the script
// {} works: 100x80 per eye, eyes 0.064 apart and three images in a chain.
struct Script {
  std::set<std::string> fail;
  HmdDesc desc{};
  Sizei fovSize[2] = {{100, 80}, {100, 80}};
  Vector3f hmdToEye[2] = {{-0.032f, 0, 0}, {0.032f, 0, 0}};
  // Reported exactly as scripted, while chain creation clamps its own count to 0 to 8. A script
  // can thus claim 1000000 images without any such number being allocated.
  std::int32_t chainLength = 3;
  // Any value but 0 replaces the current index reported for every chain; 0 lets the chain's own
  // index through.
  std::int32_t badIndex = 0;
  bool mounted = false;
  std::vector<Frame> frames;
};

// The images of one swap chain and the position of the current one, which only a commit moves.
struct Chain {
  std::vector<GLuint> textures;
  std::int32_t index = 0;
};

Script g_script;
std::size_t g_frame = 0;
// Becomes true at the first ovr_GetTrackingState, so that call serves frame 0 instead of stepping
// past it.
bool g_tracked = false;
std::vector<std::string> g_calls;
std::vector<double> g_submitTimes;
// Owns the text returned by FakeOVR_Calls, which keeps that pointer valid after the function
// returns.
std::string g_joined;
// A recognisable address that is not null and is never dereferenced here; it only has to differ
// from the null session.
HmdStruct* const k_session = reinterpret_cast<HmdStruct*>(0x5e55);
std::map<TextureSwapChain, Chain> g_chains;
std::map<MirrorTexture, GLuint> g_mirrors;
// Chains and mirrors draw from this one counter, so no two handles are equal and none is null.
// Loading a script does not reset it.
std::uintptr_t g_nextHandle = 0x1000;

// Stops at 100000 entries so a long run cannot grow the record without limit; later calls are
// dropped silently.
void Record(const std::string& call) {
  if (g_calls.size() < 100000) g_calls.push_back(call);
}
bool Fails(const char* name) { return g_script.fail.count(name) != 0; }
// Gives the frame all answers come from. With no frames it returns a static default one, so the
// reference stays valid, and the index is held at the last frame.
const Frame& Current() {
  static const Frame empty;
  return g_script.frames.empty() ? empty : g_script.frames[std::min(g_frame, g_script.frames.size() - 1)];
}
// Stream formatting drops trailing zeros, so 1.0 becomes "1" and 1.5 stays "1.5", where
// std::to_string would give "1.000000". Expected strings in the tests depend on this form.
std::string Num(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// A missing part falls back to identity or the origin, not to the preceding frame: a head given
// with only "p" also loses its earlier rotation.
Posef ReadPose(const Json::Value& v) {
  Posef p{{0, 0, 0, 1}, {0, 0, 0}};
  if (v.isMember("q")) p.Orientation = Quatf{v["q"][0].asFloat(), v["q"][1].asFloat(), v["q"][2].asFloat(), v["q"][3].asFloat()};
  if (v.isMember("p")) {
    // JSON has no number for NaN, so a coordinate may also be a string such as "nan", which strtof
    // turns into one.
    auto f = [](const Json::Value& x) { return x.isString() ? std::strtof(x.asCString(), nullptr) : x.asFloat(); };
    p.Position = Vector3f{f(v["p"][0]), f(v["p"][1]), f(v["p"][2])};
  }
  return p;
}

}  // namespace

// Only whether the parameters were null is recorded. As in LibOVR, a negative result means failure
// and 0 success.
FAKE_EXPORT Result ovr_Initialize(const InitParams* params) {
  Record(std::string("ovr_Initialize(") + (params == nullptr ? "null" : "params") + ")");
  return Fails("ovr_Initialize") ? -1000 : 0;
}
FAKE_EXPORT void ovr_Shutdown() { Record("ovr_Shutdown"); }
FAKE_EXPORT Result ovr_Create(Session* session, GraphicsLuid*) {
  Record("ovr_Create");
  // A scripted failure returns before the session is written, so the caller's variable keeps what
  // it held.
  if (Fails("ovr_Create")) return -3000;
  *session = k_session;
  return 0;
}
FAKE_EXPORT void ovr_Destroy(Session) { Record("ovr_Destroy"); }
FAKE_EXPORT HmdDesc ovr_GetHmdDesc(Session session) {
  Record(std::string("ovr_GetHmdDesc(") + (session == nullptr ? "null" : "session") + ")");
  return g_script.desc;
}
FAKE_EXPORT void ovr_GetLastErrorInfo(ErrorInfo* info) {
  Record("ovr_GetLastErrorInfo");
  info->Result = -1;
  // An unterminated text filling the whole record.
  std::memset(info->ErrorString, 'e', sizeof(info->ErrorString));
  // The 16 letters go in without their terminator, so the record reads "scripted failure" followed
  // by e's to its last byte. A reader has to stop at the size of the field.
  std::memcpy(info->ErrorString, "scripted failure", 16);
}
FAKE_EXPORT Result ovr_GetSessionStatus(Session, SessionStatus* status) {
  *status = SessionStatus{};
  status->HmdMounted = g_script.mounted ? 1 : 0;
  return 0;
}
// Of the four tangents only the left one is recorded, which is enough for a test to tell whose
// field of view was passed. Any eye other than 1 reads entry 0, so the index stays in range.
FAKE_EXPORT Sizei ovr_GetFovTextureSize(Session, std::int32_t eye, FovPort fov, float pixels) {
  Record("ovr_GetFovTextureSize(" + std::to_string(eye) + "," + Num(fov.LeftTan) + "," + Num(pixels) + ")");
  return g_script.fovSize[eye == 1 ? 1 : 0];
}
FAKE_EXPORT EyeRenderDesc ovr_GetRenderDesc2(Session, std::int32_t eye, FovPort fov) {
  Record("ovr_GetRenderDesc2(" + std::to_string(eye) + ")");
  EyeRenderDesc d{};
  d.Eye = eye;
  d.Fov = fov;
  // The eye pose carries no rotation; a script can vary only the offset.
  d.HmdToEyePose = Posef{{0, 0, 0, 1}, g_script.hmdToEye[eye == 1 ? 1 : 0]};
  return d;
}
FAKE_EXPORT Result ovr_CreateTextureSwapChainGL(Session, const TextureSwapChainDesc* desc, TextureSwapChain* chain) {
  // The record is made before the failure check, so refused calls show up too. A 246x154 request
  // reads "(0,5,1,246x154,1,1,0,0)": type, format, array size, size, mip levels, samples, static
  // flag and misc flags.
  Record("ovr_CreateTextureSwapChainGL(" + std::to_string(desc->Type) + "," + std::to_string(desc->Format) + "," +
         std::to_string(desc->ArraySize) + "," + std::to_string(desc->Width) + "x" + std::to_string(desc->Height) +
         "," + std::to_string(desc->MipLevels) + "," + std::to_string(desc->SampleCount) + "," +
         std::to_string(static_cast<int>(desc->StaticImage)) + "," + std::to_string(desc->MiscFlags) + ")");
  if (Fails("ovr_CreateTextureSwapChainGL")) return -1006;
  *chain = reinterpret_cast<TextureSwapChain>(g_nextHandle++);
  Chain c;
  // A scripted length of 1000000 makes 8 textures here. A length of 0 or less makes none, yet the
  // chain still gets a handle and the call succeeds.
  const std::int32_t n = std::clamp(g_script.chainLength, 0, 8);
  c.textures.assign(n, 0);
  if (n > 0) glGenTextures(n, c.textures.data());
  for (GLuint t : c.textures) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, 0x8C43 /* GL_SRGB8_ALPHA8 */, desc->Width, desc->Height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
  }
  // Leaves texture 0 bound to GL_TEXTURE_2D whatever was bound on entry, so a caller cannot count
  // on its binding surviving this call.
  glBindTexture(GL_TEXTURE_2D, 0);
  g_chains[*chain] = c;
  return 0;
}
FAKE_EXPORT Result ovr_GetTextureSwapChainLength(Session, TextureSwapChain chain, std::int32_t* length) {
  *length = g_script.chainLength;
  // An unknown chain gives -1, but the length has been written by then.
  return g_chains.count(chain) ? 0 : -1;
}
// An index outside the chain still returns success and yields texture 0, so the result code alone
// does not prove that there is an image.
FAKE_EXPORT Result ovr_GetTextureSwapChainBufferGL(Session, TextureSwapChain chain, std::int32_t index,
                                                   std::uint32_t* texture) {
  auto& c = g_chains[chain];
  *texture = index >= 0 && index < static_cast<std::int32_t>(c.textures.size()) ? c.textures[index] : 0;
  return 0;
}
// With "bad_index" 7 or -3 that number comes back with a success result, which puts the range
// check on the caller.
FAKE_EXPORT Result ovr_GetTextureSwapChainCurrentIndex(Session, TextureSwapChain chain, std::int32_t* index) {
  *index = g_script.badIndex != 0 ? g_script.badIndex : g_chains[chain].index;
  return 0;
}
FAKE_EXPORT Result ovr_CommitTextureSwapChain(Session, TextureSwapChain chain) {
  Record("ovr_CommitTextureSwapChain");
  auto& c = g_chains[chain];
  // Wraps around: with three images the index runs 0, 1, 2, 0. The empty check keeps the remainder
  // from dividing by zero.
  if (!c.textures.empty()) c.index = (c.index + 1) % static_cast<std::int32_t>(c.textures.size());
  return 0;
}
FAKE_EXPORT void ovr_DestroyTextureSwapChain(Session, TextureSwapChain chain) {
  Record("ovr_DestroyTextureSwapChain");
  auto found = g_chains.find(chain);
  // A handle that is unknown or already destroyed is recorded and otherwise ignored.
  if (found == g_chains.end()) return;
  // The GL names must go before the map entry that holds them is erased, and deleting them needs
  // the context current.
  if (!found->second.textures.empty())
    glDeleteTextures(static_cast<GLsizei>(found->second.textures.size()), found->second.textures.data());
  g_chains.erase(found);
}
FAKE_EXPORT Result ovr_CreateMirrorTextureWithOptionsGL(Session, const MirrorTextureDesc* desc, MirrorTexture* mirror) {
  Record("ovr_CreateMirrorTextureWithOptionsGL(" + std::to_string(desc->Format) + "," + std::to_string(desc->Width) +
         "x" + std::to_string(desc->Height) + "," + std::to_string(desc->MiscFlags) + "," +
         std::to_string(desc->MirrorOptions) + ")");
  // An empty or negative size is refused with the same code as a scripted failure, so the pixel
  // buffer below is sized from positive numbers only.
  if (Fails("ovr_CreateMirrorTextureWithOptionsGL") || desc->Width <= 0 || desc->Height <= 0) return -1006;
  *mirror = reinterpret_cast<MirrorTexture>(g_nextHandle++);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(desc->Width) * desc->Height * 4);
  for (int y = 0; y < desc->Height; ++y) {
    // A height of 48 gives blue in rows 0 to 23 and red in rows 24 to 47; for an odd height the
    // middle row is red.
    const bool top = y >= desc->Height / 2;  // rows are stored bottom first
    for (int x = 0; x < desc->Width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * desc->Width + x) * 4];
      p[0] = top ? 255 : 0;
      p[1] = 0;
      p[2] = top ? 0 : 255;
      p[3] = 255;
    }
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, desc->Width, desc->Height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  g_mirrors[*mirror] = texture;
  return 0;
}
FAKE_EXPORT Result ovr_GetMirrorTextureBufferGL(Session, MirrorTexture mirror, std::uint32_t* texture) {
  *texture = g_mirrors.count(mirror) ? g_mirrors[mirror] : 0;
  return 0;
}
FAKE_EXPORT void ovr_DestroyMirrorTexture(Session, MirrorTexture mirror) {
  Record("ovr_DestroyMirrorTexture");
  auto found = g_mirrors.find(mirror);
  if (found == g_mirrors.end()) return;
  glDeleteTextures(1, &found->second);
  g_mirrors.erase(found);
}
FAKE_EXPORT double ovr_GetPredictedDisplayTime(Session, long long frame) {
  Record("ovr_GetPredictedDisplayTime(" + std::to_string(frame) + ")");
  return 1.0;
}
FAKE_EXPORT double ovr_GetTimeInSeconds() {
  // The steady clock never runs backwards, but its epoch is arbitrary, so only differences between
  // two readings mean anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
FAKE_EXPORT TrackingState ovr_GetTrackingState(Session, double, Bool latency) {
  Record("ovr_GetTrackingState(" + std::to_string(static_cast<int>(latency)) + ")");
  // The step comes before the answer and is skipped on the first call: three frames are served as
  // 0, 1, 2, 2. The requested time plays no part in the choice.
  if (g_tracked && g_frame + 1 < g_script.frames.size()) ++g_frame;
  g_tracked = true;
  TrackingState s{};
  const Frame& f = Current();
  s.HeadPose.ThePose = f.head;
  for (int h = 0; h < 2; ++h) {
    s.HandPoses[h].ThePose = f.hands[h];
    s.HandStatusFlags[h] = f.handStatus[h];
  }
  return s;
}
// Answers from the frame last served by ovr_GetTrackingState and does not advance, so poses and
// input of one step belong together. The controller type is recorded but does not filter the
// state.
FAKE_EXPORT Result ovr_GetInputState(Session, std::int32_t type, InputState* state) {
  Record("ovr_GetInputState(" + std::to_string(type) + ")");
  *state = Current().input;
  return 0;
}
FAKE_EXPORT Result ovr_SetControllerVibration(Session, std::int32_t type, float frequency, float amplitude) {
  Record("ovr_SetControllerVibration(" + std::to_string(type) + "," + Num(frequency) + "," + Num(amplitude) + ")");
  return 0;
}
#ifndef FAKE_LIBOVR_INCOMPLETE
// The one entry point that a build with FAKE_LIBOVR_INCOMPLETE leaves out, which gives the tests a
// library lacking a symbol.
FAKE_EXPORT Result ovr_SubmitFrame2(Session, long long frame, const ViewScaleDesc* scale,
                                    const LayerHeader* const* layers, std::uint32_t count) {
  // The time is taken before any text is built, so that work does not shift the intervals a pacing
  // test measures.
  g_submitTimes.push_back(ovr_GetTimeInSeconds());
  std::string text = "ovr_SubmitFrame2(" + std::to_string(frame) + "," + Num(scale->HmdSpaceToWorldScaleInMeters) +
                     "," + std::to_string(count);
  // Only a single layer is described. Each eye adds its viewport and whether its texture is a
  // chain still alive here, as in ",vp 200x160 chain".
  if (count == 1) {
    const auto* layer = reinterpret_cast<const LayerEyeFov*>(layers[0]);
    text += ",type " + std::to_string(layer->Header.Type) + ",flags " + std::to_string(layer->Header.Flags);
    for (int eye = 0; eye < 2; ++eye)
      text += ",vp " + std::to_string(layer->Viewport[eye].w) + "x" + std::to_string(layer->Viewport[eye].h) +
              (g_chains.count(layer->ColorTexture[eye]) ? " chain" : " nochain");
  }
  Record(text + ")");
  return 0;
}
#endif

// Builds a whole new script on the side and installs it at the end. Text that is no JSON object
// returns false first, with script, position and record untouched.
FAKE_EXPORT bool FakeOVR_LoadScript(const char* text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return false;
  Script s;
  for (const Json::Value& f : root["fail"]) s.fail.insert(f.asString());
  const Json::Value& hmd = root["hmd"];
  s.desc.Type = hmd.get("type", 14).asInt();
  std::strncpy(s.desc.ProductName, hmd.get("product", "Fake Rift").asCString(), sizeof(s.desc.ProductName));
  std::strncpy(s.desc.Manufacturer, hmd.get("manufacturer", "Fake Oculus").asCString(), sizeof(s.desc.Manufacturer));
  for (int eye = 0; eye < 2; ++eye) {
    // The four numbers are the up, down, left and right tangents; a missing one becomes 1. The 0u
    // matters: a plain 0 could also be a null key string, and the call would be ambiguous.
    const Json::Value& fov = hmd["fov"][eye];
    s.desc.DefaultEyeFov[eye] = FovPort{fov.get(0u, 1.0).asFloat(), fov.get(1u, 1.0).asFloat(),
                                        fov.get(2u, 1.0).asFloat(), fov.get(3u, 1.0).asFloat()};
    if (root.isMember("fov_texture_size"))
      s.fovSize[eye] = Sizei{root["fov_texture_size"][eye][0].asInt(), root["fov_texture_size"][eye][1].asInt()};
    if (root.isMember("hmd_to_eye"))
      s.hmdToEye[eye] = Vector3f{root["hmd_to_eye"][eye][0].asFloat(), root["hmd_to_eye"][eye][1].asFloat(),
                                 root["hmd_to_eye"][eye][2].asFloat()};
  }
  s.desc.DisplayRefreshRate = hmd.get("refresh", 0.0).isString() ? std::strtof(hmd["refresh"].asCString(), nullptr)
                                                                  : hmd.get("refresh", 0.0).asFloat();
  s.chainLength = root.get("swap_chain_length", 3).asInt();
  s.badIndex = root.get("bad_index", 0).asInt();
  s.mounted = root.get("mounted", false).asBool();
  Frame previous;
  for (const Json::Value& f : root["frames"]) {
    // Starting from the preceding frame lets a script name only what changes; {} repeats it
    // unchanged.
    Frame frame = previous;
    if (f.isMember("head")) frame.head = ReadPose(f["head"]);
    if (f.isMember("hand_status")) {
      frame.handStatus[0] = f["hand_status"][0].asUInt();
      frame.handStatus[1] = f["hand_status"][1].asUInt();
    }
    // Index 0 is the left hand. A list with one pose updates that hand alone, and a missing list
    // has size 0 and changes neither.
    for (int h = 0; h < 2 && h < static_cast<int>(f["hands"].size()); ++h) frame.hands[h] = ReadPose(f["hands"][h]);
    if (f.isMember("input")) {
      const Json::Value& i = f["input"];
      // An "input" object replaces the whole state, so {"input":{}} lets go of everything, while
      // leaving the key out keeps buttons held.
      frame.input = InputState{};
      frame.input.Buttons = i.get("buttons", 0).asUInt();
      frame.input.Touches = i.get("touches", 0).asUInt();
      for (int h = 0; h < 2; ++h) {
        frame.input.IndexTrigger[h] = i["index_trigger"].get(h, 0.0).asFloat();
        frame.input.HandTrigger[h] = i["hand_trigger"].get(h, 0.0).asFloat();
        frame.input.Thumbstick[h] = Vector2f{i["thumbstick"][h].get(0u, 0.0).asFloat(),
                                             i["thumbstick"][h].get(1u, 0.0).asFloat()};
      }
    }
    s.frames.push_back(frame);
    previous = frame;
  }
  // Chains and mirrors are not cleared, so handles given out before a reload can still be looked
  // up and destroyed.
  g_script = s;
  g_frame = 0;
  g_tracked = false;
  g_calls.clear();
  g_submitTimes.clear();
  return true;
}

// One line per call, in order. The pointer holds until the next FakeOVR_Calls, which rebuilds the
// same string.
FAKE_EXPORT const char* FakeOVR_Calls() {
  g_joined.clear();
  for (const std::string& call : g_calls) g_joined += call + "\n";
  return g_joined.c_str();
}
// Drops the calls and submit times but keeps the script and the current frame, so a test can look
// at only what follows.
FAKE_EXPORT void FakeOVR_ClearCalls() {
  g_calls.clear();
  g_submitTimes.clear();
}
FAKE_EXPORT std::size_t FakeOVR_SubmitTimes(double* out, std::size_t capacity) {
  const std::size_t n = std::min(capacity, g_submitTimes.size());
  std::copy(g_submitTimes.begin(), g_submitTimes.begin() + static_cast<std::ptrdiff_t>(n), out);
  // Returns the full count even when fewer were copied, so the caller has to cap it by its own
  // capacity.
  return g_submitTimes.size();
}
