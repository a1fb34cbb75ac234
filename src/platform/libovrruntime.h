#pragma once
// The Oculus runtime (LibOVR) as the engine reaches it: the ovr_* entry
// points and the records they exchange, declared here from the runtime's
// published C interface (nothing of the runtime is a build dependency).
//
// No runtime is linked. A library is loaded with dlopen from the absolute
// path held by the environment variable VOXMIRA_LIBOVR_LIBRARY when the
// back end starts; without one (or with one that lacks an entry point) the
// device reports "not available" and nothing of it is called. Loaded
// libraries stay for the life of the process.
//
// This binding is exercised against a scripted stand-in runtime only; it
// has not been tried with a real runtime and head set.
#include <cstdint>
#include <string>

namespace LibOVR {

constexpr const char* k_libraryVariable = "VOXMIRA_LIBOVR_LIBRARY";

using Result = std::int32_t;
inline bool Succeeded(Result result) { return result >= 0; }
using Bool = char;

struct HmdStruct;
using Session = HmdStruct*;
struct TextureSwapChainData;
using TextureSwapChain = TextureSwapChainData*;
struct MirrorTextureData;
using MirrorTexture = MirrorTextureData*;

struct Vector2f {
  float x, y;
};
struct Vector3f {
  float x, y, z;
};
struct Quatf {
  float x, y, z, w;
};
struct Posef {
  Quatf Orientation;
  Vector3f Position;
};
struct Sizei {
  std::int32_t w, h;
};
struct Recti {
  std::int32_t x, y, w, h;
};
struct FovPort {
  float UpTan, DownTan, LeftTan, RightTan;
};
struct GraphicsLuid {
  char Reserved[8];
};

struct alignas(8) HmdDesc {
  std::int32_t Type;  // 0: none
  char ProductName[64];
  char Manufacturer[64];
  std::int16_t VendorId;
  std::int16_t ProductId;
  char SerialNumber[24];
  std::int16_t FirmwareMajor;
  std::int16_t FirmwareMinor;
  std::uint32_t AvailableHmdCaps;
  std::uint32_t DefaultHmdCaps;
  std::uint32_t AvailableTrackingCaps;
  std::uint32_t DefaultTrackingCaps;
  FovPort DefaultEyeFov[2];
  FovPort MaxEyeFov[2];
  Sizei Resolution;
  float DisplayRefreshRate;
};

struct EyeRenderDesc {
  std::int32_t Eye;
  FovPort Fov;
  Recti DistortedViewport;
  Vector2f PixelsPerTanAngleAtCenter;
  Posef HmdToEyePose;
};

struct SessionStatus {
  Bool IsVisible, HmdPresent, HmdMounted, DisplayLost, ShouldQuit, ShouldRecenter, HasInputFocus, OverlayPresent,
      DepthRequested;
};

struct alignas(8) PoseStatef {
  Posef ThePose;
  Vector3f AngularVelocity, LinearVelocity, AngularAcceleration, LinearAcceleration;
  double TimeInSeconds;
};

// Bit 0 of a hand's status: its orientation is tracked.
constexpr std::uint32_t k_statusOrientationTracked = 0x1;

struct TrackingState {
  PoseStatef HeadPose;
  std::uint32_t StatusFlags;
  PoseStatef HandPoses[2];
  std::uint32_t HandStatusFlags[2];
  Posef CalibratedOrigin;
};

enum ControllerType : std::int32_t { ControllerLTouch = 1, ControllerRTouch = 2 };

struct InputState {
  double TimeInSeconds;
  std::uint32_t Buttons;
  std::uint32_t Touches;
  float IndexTrigger[2];
  float HandTrigger[2];
  Vector2f Thumbstick[2];
  std::int32_t ControllerType;
  float IndexTriggerNoDeadzone[2];
  float HandTriggerNoDeadzone[2];
  Vector2f ThumbstickNoDeadzone[2];
  float IndexTriggerRaw[2];
  float HandTriggerRaw[2];
  Vector2f ThumbstickRaw[2];
};

constexpr std::int32_t k_format_R8G8B8A8_UNORM_SRGB = 5;
constexpr std::int32_t k_texture2D = 0;

struct TextureSwapChainDesc {
  std::int32_t Type;
  std::int32_t Format;
  std::int32_t ArraySize;
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t MipLevels;
  std::int32_t SampleCount;
  Bool StaticImage;
  std::uint32_t MiscFlags;
  std::uint32_t BindFlags;
};

constexpr std::int32_t k_mirrorOptionDefault = 0;
constexpr std::int32_t k_mirrorOptionLeftEyeOnly = 2;

struct MirrorTextureDesc {
  std::int32_t Format;
  std::int32_t Width;
  std::int32_t Height;
  std::uint32_t MiscFlags;
  std::int32_t MirrorOptions;
};

constexpr std::int32_t k_layerTypeEyeFov = 1;
constexpr std::uint32_t k_layerFlagsHighQualityBottomLeft = 3;

struct LayerHeader {
  std::int32_t Type;
  std::uint32_t Flags;
};

struct alignas(8) LayerEyeFov {
  LayerHeader Header;
  TextureSwapChain ColorTexture[2];
  Recti Viewport[2];
  FovPort Fov[2];
  Posef RenderPose[2];
  double SensorSampleTime;
};

struct ViewScaleDesc {
  Posef HmdToEyePose[2];
  float HmdSpaceToWorldScaleInMeters;
};

struct ErrorInfo {
  std::int32_t Result;
  char ErrorString[512];
};

struct InitParams;

// The entry points, by the runtime's names.
struct EntryPoints {
  Result (*ovr_Initialize)(const InitParams* params);
  void (*ovr_Shutdown)();
  Result (*ovr_Create)(Session* session, GraphicsLuid* luid);
  void (*ovr_Destroy)(Session session);
  HmdDesc (*ovr_GetHmdDesc)(Session session);
  void (*ovr_GetLastErrorInfo)(ErrorInfo* info);
  Result (*ovr_GetSessionStatus)(Session session, SessionStatus* status);
  Sizei (*ovr_GetFovTextureSize)(Session session, std::int32_t eye, FovPort fov, float pixelsPerDisplayPixel);
  EyeRenderDesc (*ovr_GetRenderDesc2)(Session session, std::int32_t eye, FovPort fov);
  Result (*ovr_CreateTextureSwapChainGL)(Session session, const TextureSwapChainDesc* desc, TextureSwapChain* chain);
  Result (*ovr_GetTextureSwapChainLength)(Session session, TextureSwapChain chain, std::int32_t* length);
  Result (*ovr_GetTextureSwapChainBufferGL)(Session session, TextureSwapChain chain, std::int32_t index,
                                            std::uint32_t* texture);
  Result (*ovr_GetTextureSwapChainCurrentIndex)(Session session, TextureSwapChain chain, std::int32_t* index);
  Result (*ovr_CommitTextureSwapChain)(Session session, TextureSwapChain chain);
  void (*ovr_DestroyTextureSwapChain)(Session session, TextureSwapChain chain);
  Result (*ovr_CreateMirrorTextureWithOptionsGL)(Session session, const MirrorTextureDesc* desc,
                                                 MirrorTexture* mirror);
  Result (*ovr_GetMirrorTextureBufferGL)(Session session, MirrorTexture mirror, std::uint32_t* texture);
  void (*ovr_DestroyMirrorTexture)(Session session, MirrorTexture mirror);
  double (*ovr_GetPredictedDisplayTime)(Session session, long long frameIndex);
  double (*ovr_GetTimeInSeconds)();
  TrackingState (*ovr_GetTrackingState)(Session session, double absTime, Bool latencyMarker);
  Result (*ovr_GetInputState)(Session session, std::int32_t controllerType, InputState* state);
  Result (*ovr_SetControllerVibration)(Session session, std::int32_t controllerType, float frequency,
                                       float amplitude);
  Result (*ovr_SubmitFrame2)(Session session, long long frameIndex, const ViewScaleDesc* viewScale,
                             const LayerHeader* const* layers, std::uint32_t layerCount);
};

// Loads the configured library into `entry`; false (and `entry` all null)
// with `error` set to one line when there is none or it cannot be used.
bool Load(EntryPoints* entry, std::string* error);

// The runtime's published eye-pose utility: each eye's pose from the head
// pose and the head-to-eye poses (the eye offset turned by the head).
void CalcEyePoses(const Posef& head, const Posef hmdToEye[2], Posef eyes[2]);

}  // namespace LibOVR
