#pragma once
// The OpenVR runtime as the engine reaches it: the exported start-up entry
// points and the C function tables of the two interfaces it uses, declared
// here from the runtime's published interface (nothing of the runtime is a
// build dependency). The function tables are used rather than the C++
// interface classes so that nothing depends on a compiler's vtable layout;
// their members follow the published order, and the members the engine
// never calls are kept as placeholders so that the offsets of the others
// stay right.
//
// No runtime is linked. A library is loaded with dlopen from the absolute
// path held by the environment variable VOXMIRA_OPENVR_LIBRARY when the
// back end starts; without one (or with one that lacks an entry point)
// the runtime reports "not available" and nothing of it is called. Loaded
// libraries stay for the life of the process: objects they handed out may
// still be referenced.
//
// This binding is exercised against a scripted stand-in runtime only; it
// has not been tried with a real runtime and head set.
#include <cstdint>
#include <string>

namespace OpenVR {

constexpr const char* k_libraryVariable = "VOXMIRA_OPENVR_LIBRARY";
constexpr const char* k_systemVersion = "IVRSystem_019";
constexpr const char* k_compositorVersion = "IVRCompositor_022";
constexpr const char* k_functionTablePrefix = "FnTable:";

constexpr std::uint32_t k_maxTrackedDevices = 64;
constexpr std::uint32_t k_trackedDeviceInvalid = 0xFFFFFFFFu;
constexpr std::uint32_t k_controllerAxisCount = 5;

using InitError = std::int32_t;
constexpr InitError k_initNone = 0;
// Reported by this layer when no library is configured or it cannot be used.
constexpr InitError k_initNotAvailable = 100;
constexpr InitError k_initInterfaceNotFound = 105;
constexpr std::int32_t k_applicationScene = 1;

enum TrackedDeviceClass : std::int32_t { ClassInvalid = 0, ClassHMD = 1, ClassController = 2, ClassGenericTracker = 3, ClassTrackingReference = 4 };
enum ControllerRole : std::int32_t { RoleInvalid = 0, RoleLeftHand = 1, RoleRightHand = 2 };
enum TrackingUniverse : std::int32_t { UniverseSeated = 0, UniverseStanding = 1, UniverseRawAndUncalibrated = 2 };
enum Property : std::int32_t {
  Prop_ModelNumber_String = 1001,
  Prop_RenderModelName_String = 1003,
  Prop_ManufacturerName_String = 1005,
  Prop_SupportedButtons_Uint64 = 3001,
  Prop_HeadsetMode_Int32 = 10100,
};
enum EventType : std::uint32_t {
  Event_TrackedDeviceActivated = 100,
  Event_TrackedDeviceDeactivated = 101,
  Event_TrackedDeviceUpdated = 102,
  Event_TrackedDeviceRoleChanged = 108,
  Event_ButtonPress = 200,
  Event_ButtonUnpress = 201,
  Event_ButtonTouch = 202,
  Event_ButtonUntouch = 203,
};
enum ButtonId : std::uint32_t {
  Button_ApplicationMenu = 1,
  Button_Grip = 2,
  Button_A = 7,
  Button_ProximitySensor = 31,
  Button_Axis0 = 32,
  Button_Axis1 = 33,
  Button_Axis2 = 34,
};

struct HmdMatrix34 {
  float m[3][4];
};
struct HmdMatrix44 {
  float m[4][4];
};
struct HmdVector3 {
  float v[3];
};
struct TrackedDevicePose {
  HmdMatrix34 mDeviceToAbsoluteTracking;
  HmdVector3 vVelocity;
  HmdVector3 vAngularVelocity;
  std::int32_t eTrackingResult;
  bool bPoseIsValid;
  bool bDeviceIsConnected;
};
struct ControllerAxis {
  float x;
  float y;
};
// The runtime packs this record to 4 bytes on this platform.
#pragma pack(push, 4)
struct ControllerState {
  std::uint32_t unPacketNum;
  std::uint64_t ulButtonPressed;
  std::uint64_t ulButtonTouched;
  ControllerAxis rAxis[k_controllerAxisCount];
};
#pragma pack(pop)
static_assert(sizeof(ControllerState) == 60, "controller state layout");

struct EventController {
  std::uint32_t button;
};
union EventData {
  std::uint64_t reserved[4];
  EventController controller;
};
struct Event {
  std::uint32_t eventType;
  std::uint32_t trackedDeviceIndex;
  float eventAgeSeconds;
  EventData data;
};
static_assert(sizeof(Event) == 48, "event record layout");

struct Texture {
  void* handle;
  std::int32_t eType;
  std::int32_t eColorSpace;
};
constexpr std::int32_t k_textureOpenGL = 1;
constexpr std::int32_t k_colorSpaceLinear = 2;
struct TextureBounds {
  float uMin, vMin, uMax, vMax;
};

using Placeholder = void (*)();

// "FnTable:IVRSystem_019", members in the published order.
struct SystemTable {
  void (*GetRecommendedRenderTargetSize)(std::uint32_t* width, std::uint32_t* height);
  HmdMatrix44 (*GetProjectionMatrix)(std::int32_t eye, float nearZ, float farZ);
  void (*GetProjectionRaw)(std::int32_t eye, float* left, float* right, float* top, float* bottom);
  Placeholder ComputeDistortion;
  HmdMatrix34 (*GetEyeToHeadTransform)(std::int32_t eye);
  Placeholder GetTimeSinceLastVsync;
  Placeholder GetD3D9AdapterIndex;
  Placeholder GetDXGIOutputInfo;
  Placeholder GetOutputDevice;
  Placeholder IsDisplayOnDesktop;
  Placeholder SetDisplayVisibility;
  Placeholder GetDeviceToAbsoluteTrackingPose;
  Placeholder ResetSeatedZeroPose;
  Placeholder GetSeatedZeroPoseToStandingAbsoluteTrackingPose;
  Placeholder GetRawZeroPoseToStandingAbsoluteTrackingPose;
  Placeholder GetSortedTrackedDeviceIndicesOfClass;
  Placeholder GetTrackedDeviceActivityLevel;
  Placeholder ApplyTransform;
  std::uint32_t (*GetTrackedDeviceIndexForControllerRole)(std::int32_t role);
  Placeholder GetControllerRoleForTrackedDeviceIndex;
  std::int32_t (*GetTrackedDeviceClass)(std::uint32_t index);
  Placeholder IsTrackedDeviceConnected;
  Placeholder GetBoolTrackedDeviceProperty;
  Placeholder GetFloatTrackedDeviceProperty;
  std::int32_t (*GetInt32TrackedDeviceProperty)(std::uint32_t index, std::int32_t property, std::int32_t* error);
  std::uint64_t (*GetUint64TrackedDeviceProperty)(std::uint32_t index, std::int32_t property, std::int32_t* error);
  Placeholder GetMatrix34TrackedDeviceProperty;
  Placeholder GetArrayTrackedDeviceProperty;
  std::uint32_t (*GetStringTrackedDeviceProperty)(std::uint32_t index, std::int32_t property, char* buffer,
                                                  std::uint32_t bufferSize, std::int32_t* error);
  Placeholder GetPropErrorNameFromEnum;
  bool (*PollNextEvent)(Event* event, std::uint32_t eventSize);
  Placeholder PollNextEventWithPose;
  Placeholder GetEventTypeNameFromEnum;
  Placeholder GetHiddenAreaMesh;
  bool (*GetControllerState)(std::uint32_t index, ControllerState* state, std::uint32_t stateSize);
  Placeholder GetControllerStateWithPose;
  void (*TriggerHapticPulse)(std::uint32_t index, std::uint32_t axis, std::uint16_t microseconds);
};

// "FnTable:IVRCompositor_022", the leading members in the published order
// (the engine calls nothing after Submit).
struct CompositorTable {
  Placeholder SetTrackingSpace;
  std::int32_t (*GetTrackingSpace)();
  std::int32_t (*WaitGetPoses)(TrackedDevicePose* renderPoses, std::uint32_t renderCount, TrackedDevicePose* gamePoses,
                               std::uint32_t gameCount);
  Placeholder GetLastPoses;
  Placeholder GetLastPoseForTrackedDeviceIndex;
  std::int32_t (*Submit)(std::int32_t eye, const Texture* texture, const TextureBounds* bounds, std::int32_t flags);
};

// The exported entry points of a runtime library.
struct EntryPoints {
  std::intptr_t (*VR_InitInternal2)(InitError* error, std::int32_t applicationType, const char* startupInfo);
  bool (*VR_IsInterfaceVersionValid)(const char* version);
  void* (*VR_GetGenericInterface)(const char* version, InitError* error);
  std::uint32_t (*VR_GetInitToken)();
  void (*VR_ShutdownInternal)();
  const char* (*VR_GetVRInitErrorAsEnglishDescription)(InitError error);
};

// One start of the runtime. Init loads the configured library (if not yet
// loaded) and starts it; the interfaces stay valid until Shutdown.
class Runtime {
 public:
  Runtime() = default;
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // VR_Init for `applicationType`: the system table, or null with `error`
  // set (k_initNotAvailable without a usable library).
  SystemTable* Init(InitError* error, std::int32_t applicationType);
  // The compositor table, fetched once per start of the runtime (the init
  // token tells a restart) and cached; null when the runtime has none.
  CompositorTable* Compositor();
  void Shutdown();
  // The runtime's English text for `error`, or this layer's own for the
  // errors it reports itself; never empty.
  std::string ErrorDescription(InitError error) const;
  bool IsStarted() const { return m_started; }

 private:
  EntryPoints m_entryPoints{};
  const EntryPoints* m_entry = nullptr;
  SystemTable* m_system = nullptr;
  CompositorTable* m_compositor = nullptr;
  std::uint32_t m_token = 0;
  bool m_started = false;
  std::string m_loadError;
};

}  // namespace OpenVR
