// A scripted stand-in for the OpenVR runtime, loaded by the engine through
// the same configured path as a real one. A JSON script (FakeVR_LoadScript)
// says per frame which devices are connected, their poses, properties and
// controller states, the controller roles and the events; the first
// WaitGetPoses serves frame 0 and each later one moves to the next frame
// (the last frame repeats). Every entry point the engine calls is recorded
// (FakeVR_Calls), and any of them can be told to fail ("fail").
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "platform/openvrruntime.h"

// Marks the functions a loader finds by name. The ones above them stay internal and are reached
// only through the pointers in the interface tables.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One tracked device in one frame. The pose is three rows of four, identity by default, with the
// position in the last column. Properties are keyed by number, and a number not listed is answered
// with an error.
struct Device {
  std::int32_t deviceClass = 0;
  bool connected = false;
  float pose[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  std::map<std::int32_t, std::string> strings;
  std::map<std::int32_t, std::uint64_t> uint64s;
  std::map<std::int32_t, std::int32_t> int32s;
  OpenVR::ControllerState state{};
};

// Devices are keyed by their tracking index, and left and right hold such an index or the invalid
// one for no controller. Devices and roles carry over to the next frame; events do not.
struct Frame {
  std::map<std::uint32_t, Device> devices;
  std::uint32_t left = OpenVR::k_trackedDeviceInvalid;
  std::uint32_t right = OpenVR::k_trackedDeviceInvalid;
  std::vector<OpenVR::Event> events;
};

struct Script {
  OpenVR::InitError initError = 0;
  std::set<std::string> fail;
  bool lyingStrings = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Per eye: left, right, top, bottom, the order in which GetProjectionRaw hands them out.
  float projection[2][4] = {{-1, 1, -1, 1}, {-1, 1, -1, 1}};
  // Identity rotations with the eyes 0.03 to either side; the offset is the last number of the
  // first row.
  float eyeToHead[2][12] = {{1, 0, 0, -0.03f, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0.03f, 0, 1, 0, 0, 0, 0, 1, 0}};
  std::int32_t trackingSpace = 0;
  std::vector<Frame> frames;
};

Script g_script;
std::size_t g_frame = 0;
// False until the first WaitGetPoses, which then serves frame 0 rather than stepping to frame 1.
bool g_posesServed = false;
// Events of the current frame still to be polled. It is a copy, so polling leaves the script
// intact.
std::deque<OpenVR::Event> g_events;
std::vector<std::string> g_calls;
std::string g_joined;
// Goes up with each successful start, so a caller comparing tokens can tell that the runtime was
// started anew.
std::uint32_t g_token = 1;
bool g_started = false;

void Record(const std::string& call) {
  if (g_calls.size() < 100000) g_calls.push_back(call);
}

// Most names are those of entry points; "system" and "compositor" stand for refusing one of the
// interface tables.
bool Fails(const char* name) { return g_script.fail.count(name) != 0; }

const Frame& Current() {
  static const Frame empty;
  return g_script.frames.empty() ? empty : g_script.frames[std::min(g_frame, g_script.frames.size() - 1)];
}

// Looks in the current frame only. A device counts as found when it is listed, connected or not.
const Device* Find(std::uint32_t index) {
  const auto& devices = Current().devices;
  auto found = devices.find(index);
  return found == devices.end() ? nullptr : &found->second;
}

// The index is set first because Current() reads it. Events of the old frame that nobody polled
// are thrown away.
void EnterFrame(std::size_t frame) {
  g_frame = frame;
  g_events.clear();
  for (const OpenVR::Event& e : Current().events) g_events.push_back(e);
}

// Values beyond the given list keep what they had, so a short list overrides only the leading
// defaults.
void ReadFloats(const Json::Value& value, float* out, int count) {
  for (int i = 0; i < count && i < static_cast<int>(value.size()); ++i) out[i] = value[i].asFloat();
}

// Starts from a blank device, not from the one in the preceding frame, so a device listed again
// must repeat its properties and state.
Device ReadDevice(const Json::Value& v) {
  Device d;
  d.deviceClass = v.get("class", 0).asInt();
  // Listing a device is enough to connect it, although the struct's own default is false; a script
  // unplugs it with "connected": false.
  d.connected = v.get("connected", true).asBool();
  if (v.isMember("pose")) {
    for (int i = 0; i < 12 && i < static_cast<int>(v["pose"].size()); ++i) {
      const Json::Value& f = v["pose"][i];
      // A string such as "nan" gives a pose value that JSON cannot write as a number.
      d.pose[i] = f.isString() ? std::strtof(f.asCString(), nullptr) : f.asFloat();
    }
  }
  // JSON object keys are strings, so property numbers are written as text and converted here.
  for (const std::string& key : v["strings"].getMemberNames()) d.strings[std::stoi(key)] = v["strings"][key].asString();
  for (const std::string& key : v["uint64"].getMemberNames()) d.uint64s[std::stoi(key)] = v["uint64"][key].asUInt64();
  for (const std::string& key : v["int32"].getMemberNames()) d.int32s[std::stoi(key)] = v["int32"][key].asInt();
  const Json::Value& s = v["state"];
  // Button masks are 64 bits wide; reading them as plain ints would lose buttons from bit 32 up.
  d.state.ulButtonPressed = s.get("pressed", 0).asUInt64();
  d.state.ulButtonTouched = s.get("touched", 0).asUInt64();
  // Stops at the five axes the state holds, and earlier when fewer are given; the rest stay 0.
  for (int a = 0; a < 5 && a < static_cast<int>(s["axes"].size()); ++a) {
    d.state.rAxis[a].x = s["axes"][a][0].asFloat();
    d.state.rAxis[a].y = s["axes"][a][1].asFloat();
  }
  return d;
}

// A null takes a role away, while a key left out keeps it. The detour through 64 bits admits
// 4294967295, which no 32-bit signed int holds, and turns -1 into the same value.
std::uint32_t ReadIndex(const Json::Value& v) {
  return v.isNull() ? OpenVR::k_trackedDeviceInvalid : static_cast<std::uint32_t>(v.asInt64());
}

// --- the interface tables -------------------------------------------------

void GetRecommendedRenderTargetSize(std::uint32_t* width, std::uint32_t* height) {
  Record("GetRecommendedRenderTargetSize");
  *width = g_script.width;
  *height = g_script.height;
}

// Answers all zeros and leaves no record; the scripted projection is served by GetProjectionRaw
// alone.
OpenVR::HmdMatrix44 GetProjectionMatrix(std::int32_t, float, float) { return OpenVR::HmdMatrix44{}; }

void GetProjectionRaw(std::int32_t eye, float* left, float* right, float* top, float* bottom) {
  Record("GetProjectionRaw(" + std::to_string(eye) + ")");
  // Any eye other than 1 reads the left entry, which keeps the index within the two rows.
  const float* p = g_script.projection[eye == 1 ? 1 : 0];
  *left = p[0];
  *right = p[1];
  *top = p[2];
  *bottom = p[3];
}

OpenVR::HmdMatrix34 GetEyeToHeadTransform(std::int32_t eye) {
  Record("GetEyeToHeadTransform(" + std::to_string(eye) + ")");
  OpenVR::HmdMatrix34 m{};
  // The script's twelve floats lie in the same row order as the matrix, so one copy fills it.
  std::memcpy(m.m, g_script.eyeToHead[eye == 1 ? 1 : 0], sizeof(m.m));
  return m;
}

std::uint32_t GetTrackedDeviceIndexForControllerRole(std::int32_t role) {
  Record("GetTrackedDeviceIndexForControllerRole(" + std::to_string(role) + ")");
  if (Fails("GetTrackedDeviceIndexForControllerRole")) return OpenVR::k_trackedDeviceInvalid;
  // Any role other than left or right hand gets the invalid index, the same answer as a scripted
  // failure.
  return role == OpenVR::RoleLeftHand ? Current().left : role == OpenVR::RoleRightHand ? Current().right
                                                                                       : OpenVR::k_trackedDeviceInvalid;
}

std::int32_t GetTrackedDeviceClass(std::uint32_t index) {
  Record("GetTrackedDeviceClass(" + std::to_string(index) + ")");
  const Device* d = Find(index);
  // An unknown device and a scripted failure both give class 0.
  return d != nullptr && !Fails("GetTrackedDeviceClass") ? d->deviceClass : 0;
}

std::int32_t GetInt32TrackedDeviceProperty(std::uint32_t index, std::int32_t property, std::int32_t* error) {
  const Device* d = Find(index);
  *error = 0;
  // The null test must come first, as the property lookup goes through the pointer. A missing
  // device, a missing property and a scripted failure all look alike to the caller: error 1 and
  // value 0.
  if (d == nullptr || !d->int32s.count(property) || Fails("GetInt32TrackedDeviceProperty")) {
    *error = 1;
    return 0;
  }
  return d->int32s.at(property);
}

std::uint64_t GetUint64TrackedDeviceProperty(std::uint32_t index, std::int32_t property, std::int32_t* error) {
  Record("GetUint64TrackedDeviceProperty(" + std::to_string(index) + "," + std::to_string(property) + ")");
  const Device* d = Find(index);
  *error = 0;
  if (d == nullptr || !d->uint64s.count(property) || Fails("GetUint64TrackedDeviceProperty")) {
    *error = 1;
    return 0;
  }
  return d->uint64s.at(property);
}

// Callers ask twice, first without a buffer for the length and then with one. The length includes
// the terminator, so "abc" reports 4.
std::uint32_t GetStringTrackedDeviceProperty(std::uint32_t index, std::int32_t property, char* buffer,
                                             std::uint32_t size, std::int32_t* error) {
  const Device* d = Find(index);
  *error = 0;
  if (d == nullptr || !d->strings.count(property) || Fails("GetStringTrackedDeviceProperty")) {
    *error = 1;
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
  }
  const std::string& text = d->strings.at(property);
  const auto full = static_cast<std::uint32_t>(text.size() + 1);
  // For a 7-letter text the full length is 8, so 4 is reported. A caller passing 4 bytes then gets
  // the first four letters without a terminator and the length 8. The minimum of 1 keeps an empty
  // text from reporting 0.
  if (g_script.lyingStrings) {
    // Reports half the length, then fills the whole buffer unterminated.
    if (buffer == nullptr) return std::max<std::uint32_t>(full / 2, 1);
    std::memset(buffer, 'x', size);
    std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), size));
    return full;
  }
  // A buffer that is too small is left unwritten and the needed length returned, never a cut-off
  // text.
  if (buffer == nullptr || size < full) return full;
  std::memcpy(buffer, text.c_str(), full);
  return full;
}

bool PollNextEvent(OpenVR::Event* event, std::uint32_t size) {
  Record("PollNextEvent");
  // The size has to match this build's struct exactly. A refusal leaves the queue as it was, so
  // the event can still be polled.
  if (size != sizeof(OpenVR::Event) || g_events.empty() || Fails("PollNextEvent")) return false;
  *event = g_events.front();
  g_events.pop_front();
  return true;
}

bool GetControllerState(std::uint32_t index, OpenVR::ControllerState* state, std::uint32_t size) {
  Record("GetControllerState(" + std::to_string(index) + ")");
  const Device* d = Find(index);
  // Only a device missing from the frame is refused; one listed as disconnected still reports its
  // state.
  if (d == nullptr || size != sizeof(OpenVR::ControllerState) || Fails("GetControllerState")) return false;
  *state = d->state;
  return true;
}

void TriggerHapticPulse(std::uint32_t index, std::uint32_t axis, std::uint16_t micros) {
  Record("TriggerHapticPulse(" + std::to_string(index) + "," + std::to_string(axis) + "," + std::to_string(micros) +
         ")");
}

std::int32_t GetTrackingSpace() {
  Record("GetTrackingSpace");
  return g_script.trackingSpace;
}

std::int32_t WaitGetPoses(OpenVR::TrackedDevicePose* poses, std::uint32_t count, OpenVR::TrackedDevicePose*,
                          std::uint32_t) {
  Record("WaitGetPoses(" + std::to_string(count) + ")");
  // The step is taken before the failure check, so a call told to fail advances as well. On the
  // last frame the index stays but the frame is entered again, which queues its events anew at
  // each call.
  if (g_posesServed) EnterFrame(g_frame + 1 < g_script.frames.size() ? g_frame + 1 : g_frame);
  g_posesServed = true;
  if (Fails("WaitGetPoses")) return 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each slot is cleared first, so an index without a device reads as not connected and keeps
    // nothing from the frame before.
    poses[i] = OpenVR::TrackedDevicePose{};
    const Device* d = Find(i);
    if (d == nullptr) continue;
    std::memcpy(poses[i].mDeviceToAbsoluteTracking.m, d->pose, sizeof(d->pose));
    poses[i].bDeviceIsConnected = d->connected;
    // Validity follows the connection, so a script cannot describe a connected device with an
    // invalid pose.
    poses[i].bPoseIsValid = d->connected;
  }
  return 0;
}

std::int32_t Submit(std::int32_t eye, const OpenVR::Texture* texture, const OpenVR::TextureBounds* bounds,
                    std::int32_t flags) {
  // The texture handle is written as a number, so a test can compare it with the GL name it
  // expects.
  Record("Submit(" + std::to_string(eye) + "," + std::to_string(reinterpret_cast<std::uintptr_t>(texture->handle)) +
         "," + std::to_string(texture->eType) + "," + std::to_string(texture->eColorSpace) + "," +
         (bounds == nullptr ? "null" : "bounds") + "," + std::to_string(flags) + ")");
  return 0;
}

// Entries not assigned here stay null, so a call through one of them would crash; each further
// system function the engine uses has to be added here.
OpenVR::SystemTable MakeSystem() {
  OpenVR::SystemTable t{};
  t.GetRecommendedRenderTargetSize = GetRecommendedRenderTargetSize;
  t.GetProjectionMatrix = GetProjectionMatrix;
  t.GetProjectionRaw = GetProjectionRaw;
  t.GetEyeToHeadTransform = GetEyeToHeadTransform;
  t.GetTrackedDeviceIndexForControllerRole = GetTrackedDeviceIndexForControllerRole;
  t.GetTrackedDeviceClass = GetTrackedDeviceClass;
  t.GetInt32TrackedDeviceProperty = GetInt32TrackedDeviceProperty;
  t.GetUint64TrackedDeviceProperty = GetUint64TrackedDeviceProperty;
  t.GetStringTrackedDeviceProperty = GetStringTrackedDeviceProperty;
  t.PollNextEvent = PollNextEvent;
  t.GetControllerState = GetControllerState;
  t.TriggerHapticPulse = TriggerHapticPulse;
  return t;
}

// A global, because VR_GetGenericInterface gives out its address and callers keep using it after
// the call.
OpenVR::SystemTable g_system = MakeSystem();
OpenVR::CompositorTable g_compositor{nullptr, GetTrackingSpace, WaitGetPoses, nullptr, nullptr, Submit};

}  // namespace

// --- exported entry points ------------------------------------------------

FAKE_EXPORT std::intptr_t VR_InitInternal2(OpenVR::InitError* error, std::int32_t type, const char* startup) {
  Record("VR_InitInternal2(" + std::to_string(type) + "," + (startup == nullptr ? "null" : startup) + ")");
  *error = Fails("VR_InitInternal2") ? (g_script.initError != 0 ? g_script.initError : 108) : 0;
  if (*error == 0) {
    g_started = true;
    ++g_token;
  }
  // The returned value is 1 on success and 0 on failure; the reason travels in the error argument.
  return *error == 0 ? 1 : 0;
}

FAKE_EXPORT bool VR_IsInterfaceVersionValid(const char* version) {
  Record(std::string("VR_IsInterfaceVersionValid(") + version + ")");
  // Accepts the system interface's version string alone and compares it in full.
  return !Fails("VR_IsInterfaceVersionValid") && std::strcmp(version, OpenVR::k_systemVersion) == 0;
}

FAKE_EXPORT void* VR_GetGenericInterface(const char* version, OpenVR::InitError* error) {
  Record(std::string("VR_GetGenericInterface(") + version + ")");
  *error = 0;
  const std::string name(version);
  // The two tables can be refused separately, so a test can let the system interface through and
  // fail only the compositor. Any other name gets error 105 and null.
  if (name == "FnTable:IVRSystem_019" && !Fails("system")) return &g_system;
  if (name == "FnTable:IVRCompositor_022" && !Fails("compositor")) return &g_compositor;
  *error = 105;
  return nullptr;
}

#ifndef FAKE_OPENVR_INCOMPLETE
// Left out when FAKE_OPENVR_INCOMPLETE is defined, which makes a library lacking one entry point.
// Calls to it are not recorded.
FAKE_EXPORT std::uint32_t VR_GetInitToken() { return g_token; }
#endif

FAKE_EXPORT void VR_ShutdownInternal() {
  Record("VR_ShutdownInternal");
  g_started = false;
}

FAKE_EXPORT const char* VR_GetVRInitErrorAsEnglishDescription(OpenVR::InitError error) {
  Record("VR_GetVRInitErrorAsEnglishDescription(" + std::to_string(error) + ")");
  // Both texts are literals, so the caller may keep the pointer and has nothing to free.
  return error == 108 ? "Hmd Not Found (108)" : "Scripted failure";
}

// --- the test's controls --------------------------------------------------

// Replaces the script and the record; false (and the old script kept) when
// the text is no valid script.
FAKE_EXPORT bool FakeVR_LoadScript(const char* text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return false;
  // Filled on the side and installed only at the end, so parsing does not disturb the script in
  // use.
  Script script;
  script.initError = root.get("init_error", 0).asInt();
  for (const Json::Value& f : root["fail"]) script.fail.insert(f.asString());
  script.lyingStrings = root.get("lying_strings", false).asBool();
  script.width = root["render_size"].get(0u, 0).asUInt();
  script.height = root["render_size"].get(1u, 0).asUInt();
  for (int eye = 0; eye < 2; ++eye) {
    if (root.isMember("projection")) ReadFloats(root["projection"][eye], script.projection[eye], 4);
    if (root.isMember("eye_to_head")) ReadFloats(root["eye_to_head"][eye], script.eyeToHead[eye], 12);
  }
  script.trackingSpace = root.get("tracking_space", 0).asInt();
  Frame previous;
  for (const Json::Value& f : root["frames"]) {
    // Everything carries over from the preceding frame except the events, which are cleared
    // because each should happen in its own frame only.
    Frame frame = previous;
    frame.events.clear();
    // A listed device replaces the earlier one at that index as a whole; devices not listed stay
    // as they were.
    for (const std::string& key : f["devices"].getMemberNames()) frame.devices[std::stoul(key)] = ReadDevice(f["devices"][key]);
    if (f.isMember("left")) frame.left = ReadIndex(f["left"]);
    if (f.isMember("right")) frame.right = ReadIndex(f["right"]);
    for (const Json::Value& e : f["events"]) {
      OpenVR::Event event{};
      event.eventType = e.get("type", 0).asUInt();
      // Read as 64 bits so that the invalid index 4294967295 can be scripted.
      event.trackedDeviceIndex = static_cast<std::uint32_t>(e.get("device", 0).asInt64());
      event.data.controller.button = e.get("button", 0).asUInt();
      frame.events.push_back(event);
    }
    script.frames.push_back(frame);
    previous = frame;
  }
  g_script = script;
  g_calls.clear();
  g_posesServed = false;
  // Comes after the script is replaced, as it queues the events of the new frame 0. They can
  // therefore be polled before the first WaitGetPoses.
  EnterFrame(0);
  return true;
}

// Rebuilds one shared string, a line per call, so an earlier returned pointer must not be used
// after calling this again.
FAKE_EXPORT const char* FakeVR_Calls() {
  g_joined.clear();
  for (const std::string& call : g_calls) g_joined += call + "\n";
  return g_joined.c_str();
}

// Only the record is emptied; the script, the current frame and the events still queued remain.
FAKE_EXPORT void FakeVR_ClearCalls() { g_calls.clear(); }
