#pragma once
// The menu panels in the room. Every GUI document of the menus gets a
// numbered view: a render target it is drawn into and a panel in the scene
// that shows it. This file holds the views, their sizes and where the
// panels hang; the frame thread owns the object.
//
// Views: 0 main menu, 1 navigation bar, 2 and 3 the right and left
// toolbars, 4 and 5 the right and left tool menus, 6 the presentation
// podium, 7 the prompt, 8 the tool list, 9 the wrist menu, 10 and 11 the
// controllers' tool menu panels, 12 and 13 their radial rings. "First" and
// "second" controller are the two in the order SetControllers got them.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "misc/coretrace.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vfframework/vftexture/vftexture.h"

class Core;
class InteractiveObject;
namespace VF {
class Camera;
class FBO;
class IMaterialFactory;
class QuadDrawable;
class Shader;
namespace GUI {
struct LayoutInfo;
}
}  // namespace VF

// The winning hit of a pointer's ray: the ray parameter (-FLT_MAX when the
// view was missed), the point on the panel in [-1, 1]^2 (x right, y up),
// the view and the pointer id.
struct MenuViewIntersection {
  float distance = -3.4028235e38f;
  glm::vec2 normalizedPosition{0.0f};
  int view = 0;
  int id = 0;
};

// Where the open menus show in a desktop window, in its pixels (x right, y
// down from the top left corner): views 0-5 as x, y, width and height, and
// the shift to the right, in pixels, that the desktop camera draws the room
// with so that the project shows beside the panels rather than behind them.
struct DesktopMenuLayout {
  std::array<glm::vec4, 6> panels{};
  float projectShift = 0.0f;
};

struct PanelRectangle {
  float halfWidth = 0.0f;
  float halfHeight = 0.0f;
  glm::mat4 matrix{1.0f};
};

// What a document lays itself out against: its target's shape in pixels and
// the point-to-pixel factors of the display's text resolution.
struct ViewSurface {
  float scale = 1.0f;
  float aspect = 1.0f;
  int width = 0;
  int height = 0;
  glm::vec2 pointToPixel{1.0f, 1.0f};
};

class VirtualDisplay {
 public:
  static constexpr int k_viewCount = 14;
  // Milliseconds of a steady clock; tests drive the timed animations with
  // their own.
  using Clock = std::function<std::int64_t()>;

  explicit VirtualDisplay(Clock clock = {});
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Needs the GL context. The material factory and the last argument are
  // only recorded.
  void Init(Core* core, VF::IMaterialFactory* materials, int columns, int rows, glm::vec2 size, float angle,
            glm::ivec2 windowSize);
  // The aspects of views 0-8 and new targets for views 0-11.
  void ResetSize();

  // Draw a document into a view: Bind, its draw with GetProjectionMatrix,
  // UnBind (which restores the framebuffer Bind found).
  void Bind(int view);
  void UnBind();
  VF::FBO* GetFrameBuffer(int view) const;
  ViewSurface GetSurface(int view) const;
  // What a document drawn into the view lays itself out against.
  VF::GUI::LayoutInfo GetLayoutInfo(int view) const;
  glm::mat4 GetProjectionMatrix(int view) const;
  // The event mask the view's document subscribes with; 0 for no view.
  int GetMask(int view) const;

  void SetViewVisible(int view, bool visible);
  bool IsViewVisible(int view) const;
  // The view's own flag, which SetViewVisible sets: a view whose controller
  // is missing is not visible, but not hidden either. True for no view.
  bool IsViewHidden(int view) const;
  void SetViewLocked(int view, bool locked);
  bool IsViewLocked(int view) const;
  // Whether anything hangs on the display while the menus are closed.
  bool HasHandleMenu() const;

  // The desktop window's size in pixels: while it has pixels the open menus
  // are drawn flat in front of the camera, laid out as GetDesktopLayout
  // says, instead of hanging in the room before the user's gaze as in a
  // head set (0 x 0, the default).
  void SetDesktopWindow(int width, int height);
  bool IsDesktop() const { return m_desktopWindow.x > 0 && m_desktopWindow.y > 0; }
  // The panels in a column on the left (the volume menu on top, the hands'
  // tool menus, toolbars and the bar below it), as large as the column
  // leaves them, and the project in the column beside them.
  DesktopMenuLayout GetDesktopLayout(int width, int height) const;

  glm::vec2 GetSize() const { return m_size; }
  glm::ivec2 GetDPI() const { return m_dpi; }
  void SetScreenSize(const VF::ScreenBufferSizes& sizes) { m_screenSizes = sizes; }
  void SetControllers(VF::VR::IControllerPtr first, VF::VR::IControllerPtr second);
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_enabled; }

  // The grab handle that moves the display.
  void SetHandleObject(std::shared_ptr<InteractiveObject> handle);
  const std::shared_ptr<InteractiveObject>& GetHandleObject() const { return m_handle; }
  // A matrix with a NaN or an infinity is refused and the old pose stays.
  void SetHandleObjectTransform(const glm::mat4& transform);
  void SetIsHandleObjectDragged(bool dragged);

  // Asks the next Update to place the display in front of the user's gaze
  // (level: at eye height whatever the pitch); refused while the location
  // is locked, unless forced.
  bool ResetPosition(bool level = false, bool force = false);
  void SetIsLocationLocked(bool locked) { m_locationLocked = locked; }
  bool GetIsLocationLocked() const { return m_locationLocked; }
  glm::mat4 GetViewerPodiumTransform() const;

  // With reanchor the prompt stays undrawn until a queued task has placed
  // it in front of the user's current gaze.
  void SetPromptHeight(float halfHeight, bool reanchor = false);
  void ChangeWristMenuWidthHeight(float x);
  void SetToolListPrimary(bool primary);
  bool GetIsToolListPrimary() const;
  // State 0 closes the menu, 1 opens it; the pivot side picks the corner it
  // grows from.
  void TransitionLeftToolMenu(int state, int pivotSide);
  void TransitionRightToolMenu(int state, int pivotSide);
  void TrigerFadeOut();
  void StartScaleTimer(bool first);
  void SetRadialTransform(const glm::mat4& transform, bool first) { m_radialTransform[Side(first)] = transform; }
  glm::mat4 GetRadialTransform(bool first) const { return m_radialTransform[Side(first)]; }
  void SetActiveRadialSections(bool first, int mask) {
    m_activeRadialSections[Side(first)] = static_cast<std::uint32_t>(mask);
  }
  void SetSelectedRadial(int section, bool first) { m_selectedRadial[Side(first)] = section; }
  // What the radial view of that hand was last given.
  int GetActiveRadialSections(bool first) const { return static_cast<int>(m_activeRadialSections[Side(first)]); }
  int GetSelectedRadial(bool first) const { return m_selectedRadial[Side(first)]; }
  void SetForcePromptFocus(bool force) { m_forcePromptFocus = force; }

  // Once per frame: a pending placement, then the tool menus' animations.
  void Update(float dt);

  // What the drawing and pointing read, and what tests check.
  const glm::mat4& GetDisplayTransform() const { return m_displayTransform; }
  const glm::mat4& GetPromptAnchor() const { return m_promptAnchor; }
  bool IsPromptPending() const { return m_promptPending; }
  bool IsResetPending() const { return m_resetPending; }
  // Index as the panel offset table: 0-5 views 0-5, 6 and 7 the tool list's
  // two sides, 8 view 8, 9 view 6, 10 view 9, 11 views 10 and 11, 12 view 7.
  glm::mat4 GetPanelOffset(int index) const;
  const glm::mat4& GetHandleOffset() const { return m_handleOffset; }
  float GetAspect(int view) const;
  float GetToolMenuProgress(bool left) const { return m_toolMenuProgress[left ? 0 : 1]; }
  // The panels' alpha after TrigerFadeOut: 0 to 1 over 500 ms.
  float GetFadeAlpha() const;
  // A controller's tool menu scale after StartScaleTimer: 0 to 1 over 200 ms.
  float GetScaleFactor(bool first) const;

  // Pointing (a controller, or the desktop mouse as pointer 0). The
  // controller form maps the pointer's pose into the world; a controller
  // that is neither of the two SetControllers got is a programming error,
  // reported, and answered with a miss.
  MenuViewIntersection GetIntersection(VF::VR::IControllerPtr controller, bool menuOpen = true);
  MenuViewIntersection GetIntersection(glm::vec3 origin, glm::vec3 direction, int id, bool menuOpen,
                                       bool toolbarsActive = false);
  // Views 1, 0 and 9 alone.
  MenuViewIntersection GetIntersection(glm::vec3 origin, glm::vec3 direction, int id);
  int GetPrevIntersection(int id) const;
  // Turn a hit into GUI press, hover and scroll events for the documents
  // subscribed with the hit view's mask. Pointer ids are 0 and 1.
  void CursorDown(const MenuViewIntersection& hit);
  void CursorUp(const MenuViewIntersection& hit);
  void CursorMove(const MenuViewIntersection& hit);
  void CursorScroll(const MenuViewIntersection& hit, int amount);
  void ReleaseCursor(int id);
  void HideCursor(int id);
  // Where the ray of a view's last test met it, in [-1, 1]^2, and whether it
  // missed (then no cursor is drawn there).
  glm::vec2 GetCursorPosition(int view, int id) const;
  bool IsCursorMissed(int view, int id) const;

  // The rectangle a ray is tested against for views 0-9, in the panel's
  // frame (matrix): x in [-halfWidth, halfWidth], y in [-halfHeight,
  // halfHeight], the front face toward +z.
  PanelRectangle GetPanelRectangle(int view) const;
  // The ray parameter where o + t d meets that rectangle from its front, or
  // -FLT_MAX for a miss (the point is then left as it was).
  static float IntersectPanel(float halfWidth, float halfHeight, const glm::mat4& matrix, const glm::vec3& origin,
                              const glm::vec3& direction, glm::vec2& point);

  // Composites the views as panels into the picture being drawn.
  void Draw(VF::Camera* camera, bool menuOpen, bool skipStencil = false);
  // The pointers' cursors on one view; its target must be bound.
  void DrawCursor(int view);

 private:
  static int Side(bool first) { return first ? 0 : 1; }
  // False, with a warning naming the operation, for a number that is no view.
  static bool CheckView(int view, const char* operation);
  static bool CheckPointer(int id, const char* operation);
  // Tests view v for pointer id and records the result for its cursor.
  MenuViewIntersection TestView(int view, const glm::vec3& origin, const glm::vec3& direction, int id);
  MenuViewIntersection TestMainViews(const glm::vec3& origin, const glm::vec3& direction, int id);
  void EmitButton(int view, bool pressed, int id);
  void EmitMove(int view, glm::vec2 position, int id);
  void DrawPanel(int view, const glm::mat4& viewProjection, const glm::mat4& frame, glm::vec2 size, float angle);
  // The frame a panel of views 0-5 is drawn and pointed at with: the
  // desktop layout's while it holds, else its place on the display.
  glm::mat4 PanelFrame(int view, const glm::mat4& roomFrame) const;
  // Places views 0-5 at the desktop layout in front of the camera.
  void DockPanels(const VF::Camera& camera);
  void QueueRing(int side, const glm::mat3& rotation, bool wideHighlight, float highlightScale);
  bool CheckHandle(const char* operation);
  void CreateTarget(int view, int width, int height);
  void ComputePanelOffsets();
  // inverse(L) of the placement: 1.25 m ahead along the camera's direction
  // and 0.1 m lower, facing the user. False when there is no camera or its
  // pose gives no sound frame.
  bool GazeFrame(bool level, glm::mat4& frame) const;
  void PlaceDisplay();
  void ReanchorPrompt();
  // Side 0 the left tool menu (view 5), 1 the right one (view 4).
  void TransitionToolMenu(int side, int state, int pivotSide);
  void StepToolMenu(int side, float dt);
  std::int64_t Now() const { return m_clock(); }

  Clock m_clock;
  std::uint32_t m_vertexBuffer = 0;
  std::uint32_t m_indexBuffer = 0;
  std::uint32_t m_indexCount = 0;
  VF::Shader* m_panelShader = nullptr;
  std::array<std::unique_ptr<VF::FBO>, k_viewCount> m_renderTargets;
  std::array<bool, k_viewCount> m_hidden{};
  std::array<bool, k_viewCount> m_locked{};
  // A target nobody has drawn into since it was made holds no defined
  // picture: its panel is not composited (nor written into depth).
  std::array<bool, k_viewCount> m_drawn{};
  std::array<float, k_viewCount> m_aspect{};
  int m_savedFramebuffer = 0;
  bool m_resetPending = false;
  bool m_levelOnReset = false;
  glm::mat4 m_displayTransform{1.0f};
  glm::mat4 m_promptAnchor{1.0f};
  glm::mat4 m_wristAnchor{1.0f};
  VF::TexturePtr m_pointerTexture;
  std::array<glm::mat4, 13> m_panelOffset;
  float m_promptHeight = 0.175f;
  std::array<std::array<glm::vec2, 2>, k_viewCount> m_cursorPos{};
  VF::Shader* m_spriteShader = nullptr;
  std::unique_ptr<VF::QuadDrawable> m_cursorQuad;
  glm::vec2 m_size{1.175f, 0.4f};
  float m_angle = 0.5f;
  glm::vec2 m_wristSize{0.08f, 0.02f};
  float m_wristAngle = 0.667f;
  glm::ivec2 m_dpi{72, 72};
  VF::ScreenBufferSizes m_screenSizes;
  glm::ivec2 m_desktopWindow{0, 0};
  // Set by the last Draw with the menus open on the desktop: the frames
  // views 0-5 were drawn with, which the mouse then points at.
  bool m_docked = false;
  std::array<glm::mat4, 6> m_dockFrame{};
  std::array<std::int64_t, 2> m_scaleElapsed{};
  std::array<std::int64_t, 2> m_scaleStart{};
  std::int64_t m_fadeElapsed = 0;
  std::int64_t m_fadeStart = 0;
  glm::vec3 m_handlePosition{0.0f};
  glm::mat4 m_handleOffset{1.0f};
  glm::mat4 m_handleOffsetInverse{1.0f};
  bool m_enabled = true;
  std::shared_ptr<InteractiveObject> m_handle;
  std::array<std::array<bool, 2>, k_viewCount> m_miss{};
  Core* m_core = nullptr;
  std::array<VF::VR::IControllerPtr, 2> m_controllers;
  std::array<std::array<bool, 2>, k_viewCount> m_pressed{};
  std::array<std::array<bool, 2>, k_viewCount> m_hover{};
  bool m_locationLocked = false;
  // Index 0 the left tool menu (view 5), 1 the right one (view 4).
  std::array<float, 2> m_toolMenuProgress{1.0f, 1.0f};
  std::array<int, 2> m_toolMenuPivotSide{0, 0};
  std::array<int, 2> m_toolMenuDirection{1, 1};
  int m_uniformWVP = -1;
  int m_uniformColor = -1;
  int m_uniformTexture = -1;
  int m_uniformSize = -1;
  int m_uniformAngle = -1;
  int m_uniformCurved = -1;
  VF::TexturePtr m_radialTexture;
  std::array<int, 2> m_activeView{-1, -1};
  std::array<glm::mat4, 2> m_radialTransform{glm::mat4(1.0f), glm::mat4(1.0f)};
  std::array<int, 2> m_selectedRadial{0, 0};
  std::array<std::uint32_t, 2> m_activeRadialSections{0u, 0u};
  bool m_promptPending = false;
  bool m_forcePromptFocus = true;
  bool m_handleMissingLogged = false;
  // Queued completions hold it weakly: one that runs after the display is
  // gone does nothing.
  std::shared_ptr<char> m_alive;
};
