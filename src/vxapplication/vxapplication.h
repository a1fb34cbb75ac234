#pragma once
// The application object: it initialises the engine (Init builds Core and
// the objects that belong to the desktop application rather than to a
// manager), advances every manager once per frame (Update), handles the
// window's and the host's input, and draws the frame through the active VR
// device. Init, Update, the input handlers, drawing and Free run on the
// frame thread, the one that owns the GL context; the application takes no
// lock of its own but around the desktop mouse record, which a host thread
// may read.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "aws/awsapi.h"
#include "capture/offscreenrenderer.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/boundedrecord.h"
#include "multiplayer/serverinfo.h"
#include "vfframework/postprocessing.h"
#include "misc/vfexport.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfvr/vrdevice.h"

class AboutJSONParser;
class EquirectangularMap;
class Core;
class DebugTextOverlay;
class ExecutionDriver;
class MultiplayerServer;
class ProjectMouseController;
class Raster;
class Toolchain;
class UsageReporter;
class VersionChecker;
class VRSelector;
class VoxelProject;
namespace VF {
class CameraFreeFlightController;
class Scene;
class SceneNode;
}  // namespace VF
namespace VoiceCmd {
class VoiceCommandManager;
}

class VOXMIRA_API vxApplication : public OffScreenRenderer {
 public:
  // Sets the members to their start values; makes nothing (no Core).
  vxApplication();
  // Free, then the post-processing chain's clear.
  virtual ~vxApplication();
  vxApplication(const vxApplication&) = delete;
  vxApplication& operator=(const vxApplication&) = delete;

  // Start-up, after SetupFileSystem, SetTorchMode, SetDPI and SetHasGlfw,
  // with the GL context current. Without a window of its own (SetHasGlfw
  // false) only the data-only Core, the About parser, the version checker
  // and the usage reporter are made. Always 0: a missing resource shows up
  // where it is used.
  int Init();
  // Releases what Init made, Core last among the owned objects, then the
  // process-wide caches. A second call (or one without Init) only logs a
  // warning.
  void Free();

  // Finds and mounts the resource archive, reads the build information and
  // loads the configuration.
  void SetupFileSystem();

  // Null before Init and after Free.
  Core* GetCore() const { return m_core; }
  // Lends the application a Core made and owned elsewhere (a host that
  // builds a bare Core, tests of the input path): the input handlers then
  // deliver through it. Init is not called then, and neither Free nor the
  // destructor deletes it. Ignored (logged) while Init's own Core lives.
  void SetCore(Core* core);
  VF::CameraFreeFlightController* GetCameraController() const { return m_cameraController; }
  ProjectMouseController* GetProjectMouseController() const { return m_projectMouseController; }
  VersionChecker* GetVersionChecker() const { return m_versionChecker; }
  UsageReporter* GetUsageReporter() const { return m_usageReporter; }
  AboutJSONParser* GetAboutJSONParser() const { return m_aboutJSONParser; }
  const std::shared_ptr<Toolchain>& GetToolchain() const { return m_toolchain; }
  // The scene every node of the desktop drawing goes through; it also
  // draws the sky box.
  VF::Scene* GetSkyboxScene() const { return m_skyboxScene; }
  std::string GetBuildNumber() const { return m_buildNumber; }
  std::string GetGitDescribe() const { return m_gitDescribe; }
  bool GetHasGlfw() const { return m_hasGlfw; }
  void SetHasGlfw(bool hasGlfw) { m_hasGlfw = hasGlfw; }
  bool GetTorchMode() const { return m_torchMode; }
  // Takes effect when Init makes Core.
  void SetTorchMode(bool torchMode) { m_torchMode = torchMode; }
  void SetDPI(int x, int y) { m_dpi = {x, y}; }
  glm::ivec2 GetDPI() const { return m_dpi; }
  // The local multiplayer server; null without a full Core.
  MultiplayerServer* GetLocalServer() const;
  int GetSwapInterval() const { return 1; }
  // Stores the host's window and hands it to Core (needs Init).
  void InjectHWND(void* handle);

  // One frame's logic, `dt` in seconds: every manager of Core advances,
  // the session's shared state is mirrored into the scene and back, and
  // the room display gets this frame's status lines. Needs Init with a
  // window; otherwise it does nothing.
  void Update(float dt);
  // Whether the picture changes by itself: the camera, the room or the
  // project moved since the last call or the room's brightness changed, a
  // spin, a turn of the room, a fade of the project's box, a playback or a
  // recording goes on, a session is joined, a timed message of the HUD
  // shows. A host that lets an idle window rest
  // keeps drawing while this holds. Call once a frame, after Update.
  bool IsPictureMoving();

  // One frame of drawing: the GUI pre-pass, the off-screen captures and the
  // HUD, then (unless the window is iconified on the desktop) every view of
  // the active VR device bound, given its field of view, drawn and
  // resolved, the device presented, the frame's queues emptied and the
  // selector's overlay drawn. Without a device or a Core it draws nothing.
  void DrawAll();
  // The scene of one view into the bound framebuffer: `target` is the
  // view's texture handed to the projects, `offScreen` marks the captures'
  // renders, `captureView` a capture's own view, `fieldOfView` the vertical
  // angle (degrees) of views that are not a head set's.
  void NonGUIDraw(int target, bool multisample, bool offScreen, bool captureView, float fieldOfView);
  // The frame's passes around the views.
  void PreDrawGUI();
  void DrawGUI(bool drawMenus);
  void DrawDebugGUI();
  void DrawMonitorOnly();
  // FXAA over the view when "FXAA" is on; otherwise nothing is touched.
  void DrawPostProcessing();
  // Off-screen views, called by the capture manager through this table.
  // A single view of `size` (RGBA8 with alpha, else RGB8); the eyes of an
  // anaglyph pair write red and cyan. An empty size renders nothing (logged)
  // and gives an empty raster.
  Raster OffScreenRender(glm::ivec2 size, bool alpha, float fieldOfView, bool anaglyph) override;
  // Two equirectangular views stacked (left eye on top): faces of height/4,
  // 360 degrees, or 180 with "videoCaptureMode" "Stereo 180". RGB8.
  Raster OffScreenRenderStereoVR(glm::ivec2 size, bool alpha) override;
  // One 360-degree equirectangular view of width/4 faces, 4N x 2N. RGB8.
  Raster OffScreenRenderMonoVR(glm::ivec2 size, bool alpha) override;
  // Level 0 of the bound 2D texture, rows padded to 4 bytes, the bottom row
  // first; a texture smaller than the size leaves the raster black (logged).
  Raster GrabScreen(glm::ivec2 size, bool alpha) override;
  // The room seen from (0, 0, 1.5) along the six axes, written as
  // "xp.tga" ... "zn.tga" into the current folder; false (each failure
  // logged with the file and the reason) when any file is not written.
  bool GenerateCubeMap();

  // Called by the driver after every frame step, drawn or not: the queued
  // geometry and the spheres of a frame that was not drawn are dropped.
  void EndFrameStep();
  // The camera's frustum from the four tangents of an eye (left, right,
  // top, bottom) and its pixels per radian from the height of the view
  // being drawn.
  void SetFOV(float left, float right, float top, float bottom);
  // The desktop window's menus beside the project: the display's layout and the
  // desktop camera's shift, every frame (a head set leaves both alone).
  void ArrangeDesktopMenus(VF::VR::IDevice& device);
  // The window's framebuffer and window sizes, handed to the device.
  // Also gives the drone camera its capture size.
  void SetScreenViewportSize(const VF::ScreenBufferSizes& sizes);
  const VF::ScreenBufferSizes& GetScreenViewportSize() const { return m_screenViewportSizes; }
  // The size of the view being drawn (the eye's target).
  // Also tells the menus.
  void SetVRViewportSize(const VF::ScreenBufferSizes& sizes);
  const VF::ScreenBufferSizes& GetVRViewportSize() const { return m_vrViewportSizes; }

  // The driver whose window the application draws into (the window layer's
  // re-dock lives there); set by the driver that embeds the application.
  void SetExecutionDriver(ExecutionDriver* driver) { m_driver = driver; }
  ExecutionDriver* GetExecutionDriver() const { return m_driver; }

  // Input handlers: the window callbacks and the host call them on the frame
  // thread. Each passes its record to the listeners of its type through the
  // Core's event manager (all channels); before Init they deliver nothing.
  void OnCharEvent(const VF::BasicEvents::OnCharEvent& event);
  // The desktop shortcuts act on a key's release only: Backspace puts the
  // projects and the camera back, Escape leaves the selector's full screen
  // (and a full-screen detach), V hides or shows the selector, O toggles
  // demo mode, Space plays or stops the video; these still reach the
  // listeners. R starts a key-frame video and, with a main project, F6 to
  // F9 start and stop its spin; those end there.
  void OnKeyPressed(const VF::BasicEvents::OnKeyEvent& event);
  // Hot key 100 (Alt+P, from the host) shows or hides the profiler overlay.
  void OnHotKey(int id);
  // The left button's press and release also go to the desktop mouse, the
  // virtual display and the monitor laser.
  void OnMousePressed(const VF::BasicEvents::OnMouseButtonEvent& event);
  // The cursor in view units (x' = (2x - W) / H, y' = 1 - 2y / H with the
  // window's size) goes to the monitor laser and the virtual display; the
  // desktop mouse gets the position divided by the view size. A record with
  // a non-finite position reaches only the listeners; with a window of
  // height 0 the cursor keeps its last place.
  void OnMouseMove(const VF::BasicEvents::OnMouseMoveEvent& event);
  glm::vec2 GetMousePosition() const { return m_mousePosition; }
  // A non-finite offset is dropped whole.
  void OnScrollEvent(const VF::BasicEvents::OnScrollEvent& event);
  // The window came to the foreground: outside the head-set modes, with a
  // main project open, the intro camera sequence plays.
  void OnShow();
  // A key-frame video's frame size (width, height) for "videoCaptureMode"
  // and "videoCaptureResolution".
  static glm::vec2 VideoFrameSize(const std::string& mode, int resolution);
  void OnJoystickMove(const VF::BasicEvents::OnJoystickMoveEvent& event);
  void OnIconifyEvent(bool iconified) { m_iconified = iconified; }
  bool IsIconified() const { return m_iconified; }
  // Opens a main project and, when `attachedPath` is not empty, an attached
  // one. False, changing nothing, when a path is not a project. Otherwise
  // both are entered in the volume library (a stem the library does not
  // know, and the placeholders "empty" and "empty2", get a new entry with
  // this path) and handed to the card manager as the current card; the
  // projects appear on a later frame, or, for a connected participant, once
  // the session has switched to them. `skipSessionCheck`: the session
  // already shows these projects (its own placeholders).
  bool OpenProjectByPath(const std::string& path, const std::string& attachedPath = "",
                         bool skipSessionCheck = false);
  // With a main project open: closes both projects, returns the menus to
  // the root state and, unless a narration or presentation plays, the
  // camera to its start. The window's close and the shared project
  // selection of Update call it too; every call is counted.
  void CloseOpenedProject();
  std::uint64_t GetCloseOpenedProjectCalls() const { return m_closeOpenedProjectCalls; }
  // Closes any open project and shows the main menu over the root state.
  void OpenProjectList();
  // Shows the help menu over the project viewer (a project open) or the
  // root state.
  void OpenHelpMenu();
  // Blocks the caller for 300 ms while the local network answers; never
  // to be called from the frame thread while a frame is due.
  std::vector<ServerInfo> DiscoverLocalServers();
  // The camera back to its start: looking along +y from (0, -1.5, 1.5);
  // in a head-set mode only the flag that a camera pose was set clears.
  void ResetCameraTransformation();
  // Once per camera reset, when a voxel project is in and the desktop view
  // draws: a project that fills less than 60 % of the window's height and
  // of its width from the start camera is brought nearer, the camera
  // coming forward along +y until the box fills 70 % of one of them. A
  // project installed since the last framing puts the camera back to its
  // start first (unless a narration or a presentation plays).
  void FrameDesktopCamera();
  // Whether FrameDesktopCamera brings an opened project nearer (off by
  // default: hosts and tests that place the camera themselves keep it; the
  // desktop view turns it on).
  void SetFrameOpenedProjects(bool on) { m_frameOpenedProjects = on; }
  // Backspace in the desktop view: the flown camera put back first
  // (ResetFlownCamera), then the camera back to where the window started it
  // (along +y from (0, -1.5, 1.5), the world unturned), to be framed again.
  void ResetDesktopCamera();
  // The desktop view's flown camera back to where the window started it
  // (Backspace): the user's place and turn in the world and the camera's
  // aim; nothing in a head-set mode.
  void ResetFlownCamera();
  // The N key's release shows or hides the room; recorded until the room's
  // visibility exists.
  void ToggleVisibleRoom();
  bool IsProfilerOverlayShown() const;

  // The view size the desktop mouse positions are relative to, in screen
  // coordinates.
  void SetDesktopViewSize(int width, int height);
  // What the desktop mouse handling was given: it comes with the desktop
  // menus; until then the calls are recorded, newest kept. The frame thread
  // records while a host thread may read: the record comes as a copy taken
  // at one moment.
  struct DesktopMouseCall {
    enum class Kind { Press, Release, Move, Scroll };
    Kind kind;
    float x;  // Move: relative x; Scroll: the offset
    float y;  // Move: relative y
  };
  BoundedRecord<DesktopMouseCall> GetDesktopMouseCalls() const;

  // The tracking origin seen last by any application object (0 standing,
  // 1 seated or no head set, 2 raw); it starts at 1.
  static int GetLastTrackingOrigin();
  static void SetLastTrackingOrigin(int origin);

 private:
  void RecordDesktopMouseCall(const DesktopMouseCall& call);
  // The shortcut of a released key; true when the key goes no further.
  bool HandleReleasedShortcut(int key);
  // The R key: a key-frame video of the project from the start.
  void StartKeyFrameVideo();
  void ClearFrameQueues();
  // The orthogonal slice patches of both projects, rendered at most once
  // between two resets of the projects' slices: by the frame before its
  // views, or first by a capture that needs them (a screenshot between
  // frames, a capture at the start of a frame).
  void RenderOrthogonalPatches();
  // The main project's voxel view (null when there is none or it is not a
  // voxel project) and the attached project.
  std::array<VoxelProject*, 2> VoxelProjects() const;
  void ResetDataSlices();
  bool m_orthogonalPatchesRendered = false;
  struct PanoramaPose {
    glm::vec3 eye{0.0f};
    glm::vec3 forward{0.0f, 1.0f, 0.0f};
    glm::vec3 right{1.0f, 0.0f, 0.0f};
    glm::vec2 nudge{0.0f};
  };
  PanoramaPose GetPanoramaPose() const;
  // Head clipping of the main and the attached project's volumes (only with
  // a main project).
  void SetProjectsHeadClipping(bool use);
  Raster RenderPanoramaView(const EquirectangularMap& map, const PanoramaPose& pose, const glm::vec3& eye,
                            bool stereoOrder);
  void LeavePanoramaCamera();
  static bool WriteTga(const char* path, const std::vector<std::uint8_t>& rgb, int width, int height);
  // What one view of the scene is: gathered once at its start.
  struct ViewFacts {
    bool offScreen = false;
    bool captureView = false;
    bool headSet = false;             // the selector shows the virtual display
    bool capturing = false;           // a key-frame video is being captured
    bool narrationPlaying = false;
    bool narrationPaused = false;
    bool thirdPerson = false;         // the narration is told from a viewer
    bool thumbnail = false;
    bool seekThumbnail = false;
    bool presentationPlaying = false;
    bool climbing = false;
    bool stereoMode = false;          // "Stereo 360" or "Stereo 180"
    bool mono360 = false;
    bool anaglyphCapture = false;
    bool cameraToolAnaglyph = false;
    bool anaglyphStereo = false;      // this call draws one eye of a red/cyan pair
    int eye = 0;
    bool screenSaver = false;
    bool droneEnabled = false;
    int clientState = 0;
    bool passthrough = false;         // connected with the shared passthrough flag
    bool toolsShown = false;          // not off screen, or tools asked for in screenshots
    bool interfacesHidden = false;    // the narration hides the menus
    bool narrationActive() const { return narrationPlaying || narrationPaused; }
    bool narrationCaptureView() const { return captureView && capturing && narrationPlaying; }
  };
  // What a view's camera set-up changed for this view only, put back at
  // its end.
  struct ViewRestore {
    bool thumbnail = false;
    glm::mat4 projectMatrix{1.0f};
    bool cameraTool = false;
    glm::vec3 direction{0.0f};
    glm::vec3 eye{0.0f};
  };
  ViewFacts GatherViewFacts(bool offScreen, bool captureView) const;
  void DrawRoomDisplayProgress(const ViewFacts& facts);
  void SetUpViewCamera(const ViewFacts& facts, float fieldOfView, ViewRestore& restore);
  void SetUpNarrationCamera(const ViewFacts& facts);
  void RestoreViewCamera(const ViewFacts& facts, const ViewRestore& restore);
  void DrawSkyboxAndRoom(const ViewFacts& facts);
  void DrawToolsAndAvatars(const ViewFacts& facts);
  void DrawRemoteAvatars(const ViewFacts& facts);
  void DrawOwnAvatarForDrone();
  void DrawViewGUI(const ViewFacts& facts);
  void DrawProjects(int target, bool multisample, const ViewFacts& facts);
  void InitWithWindow(int skyboxId);
  VF::SceneNode* LoadRoomNodeWithWindowsHidden(int skyboxId);
  void AddIntroCameraSequence(VF::SceneNode* room);
  void ShowRoomDisplayPicture();
  void SetAvatarNameFromLogin();

  // The steps of Update that have more than one line.
  void StepVRDevice(float dt, bool capturing);
  void StepMultiplayerState();
  void StepProjectsAndWelcome(float dt, int state);
  void StepSharedProjectSelection(bool narrationPlaying);
  void StepLocalServerLines();
  void StepTransformExchange();
  void StepUserLabelsAndList();
  void StepHardwareType();
  void StepMirrorMode();
  void StepDemoDroneFollowing();
  void StepTrackingOrigin(bool capturing);

  // Members in the order the drawing and capture code expects them.
  VF::FBO m_multisampledCaptureFbo;
  VF::FBO m_captureFbo;
  VF::FBO m_postProcessingFbo;
  void* m_hostWindow = nullptr;
  VF::CameraFreeFlightController* m_cameraController = nullptr;  // owned
  ProjectMouseController* m_projectMouseController = nullptr;    // owned
  // Set by the desktop menus while they take the mouse: a drag of the fly
  // controller stops. No operation of the engine sets it yet.
  bool m_frameInputFlag = false;
  glm::vec2 m_mousePosition{0.0f, 0.0f};
  VF::ScreenBufferSizes m_vrViewportSizes{};
  VF::ScreenBufferSizes m_screenViewportSizes{};
  VersionChecker* m_versionChecker = nullptr;      // owned
  UsageReporter* m_usageReporter = nullptr;        // owned
  DebugTextOverlay* m_debugTextOverlay = nullptr;  // owned
  VoiceCmd::VoiceCommandManager* m_voiceCommandManager = nullptr;
  glm::ivec2 m_dpi{0, 0};
  VRSelector* m_vrSelector = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  VF::Scene* m_skyboxScene = nullptr;   // owned
  Core* m_core = nullptr;               // owned unless lent (SetCore)
  bool m_ownsCore = false;
  bool m_iconified = false;
  bool m_hasGlfw = false;
  bool m_torchMode = false;
  AboutJSONParser* m_aboutJSONParser = nullptr;  // owned
  bool m_cameraTransformationSet = false;
  bool m_frameOpenedProjects = false;
  // Core's count of installed projects when FrameDesktopCamera last looked.
  unsigned m_framedProjectInstalls = 0;
  // The world transform as the window started it.
  glm::vec3 m_startWorldTranslation{0.0f};
  float m_startWorldAngle = 0.0f;
  std::string m_buildNumber;
  std::string m_gitDescribe;
  std::int32_t m_lastMultiplayerState = 1;
  std::int32_t m_lastUserId = -1;
  // Before the first drawn frame: no sky box drawn yet.
  std::int32_t m_lastSkyboxId = -1;
  glm::mat4 m_narrationHeadPose{1.0f};
  glm::vec3 m_narrationEyePosition{0.0f};
  glm::mat4 m_lastDroneCameraTransform{1.0f};
  // What IsPictureMoving last saw: the camera's view, the room's and the
  // main project's matrices.
  std::array<glm::mat4, 3> m_lastPictureMatrices{};
  float m_lastRoomBrightness = 0.0f;
  Aws::SDKOptions m_awsOptions;
  PostProcessing m_postProcessing;

  ExecutionDriver* m_driver = nullptr;
  std::uint64_t m_closeOpenedProjectCalls = 0;
  int m_desktopViewWidth = 0;
  int m_desktopViewHeight = 0;
  mutable std::mutex m_desktopMouseMutex;
  BoundedRecord<DesktopMouseCall> m_desktopMouseCalls;  // m_desktopMouseMutex
};
