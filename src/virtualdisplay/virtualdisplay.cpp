// The virtual display's views, their render targets and sizes, where the
// panels hang, and the placement and animations of its frame step.
#include "virtualdisplay/virtualdisplay.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "interactiveobject/interactiveobject.h"
#include "menustates/menustatemachine.h"
#include "misc/clock.h"
#include "misc/logging.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

// One bit for each of views 0 to 9, indexed by view, so the order of the entries matters. Views 10
// to 13 have no bit and give 0, the same answer GetMask has for a view out of range.
constexpr std::array<int, VirtualDisplay::k_viewCount> k_masks = {1, 2, 256, 512, 8, 16, 2048, 128, 1024, 32, 0, 0, 0, 0};
// The pixel height of views 0, of 4, 5 and 8 (sqrt(0.4 / 0.25) times it),
// of 9 and of 10 and 11.
constexpr int k_mainHeight = 1024;
constexpr int k_wristHeight = 50;
constexpr int k_toolPanelHeight = 400;
// The wrist menu's unscaled aspect and angle. ChangeWristMenuWidthHeight multiplies both by the
// same factor, so the two belong together.
constexpr float k_wristAspect = 3.5f;
constexpr float k_wristAngle = 0.667f;
// Keeps the grid's indices well inside 32 bits: 1024 x 1024 vertices make 1023 * 1023 * 6 =
// 6279174 indices.
constexpr int k_gridLimit = 1024;
// Ahead of the eye and below it, in metres.
constexpr float k_placementDistance = 1.25f;
constexpr float k_placementDrop = 0.1f;
// Per second: a tool menu opens or closes in 0.2 s.
constexpr float k_toolMenuSpeed = 5.0f;
// A share of the panel size's x. ComputePanelOffsets and StepToolMenu both build a tool menu's
// pose from this and the turn, so a fully open menu ends exactly at its resting pose.
constexpr float k_toolMenuSideX = 0.7017544f;
constexpr float k_toolMenuTurn = 0.8f;
// Paired with the 0.002 in GetFadeAlpha, as 500 * 0.002 = 1; the scale time below is paired with
// the 0.005 in GetScaleFactor in the same way. Changing one without the other makes the value jump
// at the end.
constexpr std::int64_t k_fadeMilliseconds = 500;
constexpr std::int64_t k_scaleMilliseconds = 200;

bool IsFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// These build single matrices to be multiplied; in a product the rightmost factor acts on a point
// first.
glm::mat4 Translate(float x, float y, float z) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z)); }
glm::mat4 Rotate(float radians, const glm::vec3& axis) { return glm::rotate(glm::mat4(1.0f), radians, axis); }
glm::mat4 Scale(float s) { return glm::scale(glm::mat4(1.0f), glm::vec3(s)); }

const glm::vec3 k_xAxis(1.0f, 0.0f, 0.0f);
const glm::vec3 k_yAxis(0.0f, 1.0f, 0.0f);

// A target made while a frame runs must not leave another framebuffer bound.
class FramebufferScope {
 public:
  // Draw and read bindings are saved apart because GL lets them differ.
  FramebufferScope() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
  }
  ~FramebufferScope() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_read));
  }
  FramebufferScope(const FramebufferScope&) = delete;
  FramebufferScope& operator=(const FramebufferScope&) = delete;

 private:
  GLint m_draw = 0;
  GLint m_read = 0;
};

}  // namespace

// An empty clock falls back to GetTimeMilliseconds. The allocation in m_alive carries no data:
// tasks hold a weak pointer to it and find it expired once the display is gone.
VirtualDisplay::VirtualDisplay(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(&GetTimeMilliseconds)), m_alive(std::make_shared<char>()) {
  ShellTrace::Add("VirtualDisplay");
  // Views 0 to 6 start with their hidden flag clear, 7 to 13 with it set.
  for (int view = 0; view < k_viewCount; ++view) m_hidden[view] = view > 6;
  for (auto& pointers : m_miss) pointers = {true, true};
  m_panelOffset.fill(glm::mat4(1.0f));
  m_aspect.fill(1.0f);
}

// Needs the GL context current if Init has run; before that both names are 0 and no GL call is
// made.
VirtualDisplay::~VirtualDisplay() {
  ShellTrace::Add("~VirtualDisplay");
  if (m_vertexBuffer != 0) glDeleteBuffers(1, &m_vertexBuffer);
  if (m_indexBuffer != 0) glDeleteBuffers(1, &m_indexBuffer);
}

// Guards the arrays indexed by view; callers must return on false before they index.
bool VirtualDisplay::CheckView(int view, const char* operation) {
  if (view >= 0 && view < k_viewCount) return true;
  Print(1, "VirtualDisplay::%s: view %d is no view (0-13); ignored.", operation, view);
  return false;
}

// The flag keeps repeated calls without a handle from filling the log.
bool VirtualDisplay::CheckHandle(const char* operation) {
  if (m_handle != nullptr) return true;
  if (!m_handleMissingLogged) {
    Print(1, "VirtualDisplay::%s: the display has no handle object yet; ignored.", operation);
    m_handleMissingLogged = true;
  }
  return false;
}

// Must run with a GL context current, before any view is bound. Bad sizes and grids are logged and
// replaced by usable values rather than failing.
void VirtualDisplay::Init(Core* core, VF::IMaterialFactory* /*materials*/, int columns, int rows, glm::vec2 size,
                          float angle, glm::ivec2 windowSize) {
  ShellTrace::AddFormat("VirtualDisplay::Init(%d,%d,%g,%g,%g,%d,%d)", columns, rows, size.x, size.y, angle,
                        windowSize.x, windowSize.y);
  m_core = core;
  if (std::isfinite(size.x) && std::isfinite(size.y) && std::isfinite(angle) && size.x > 0.0f && size.y > 0.0f &&
      angle > 0.0f) {
    m_size = size;
    m_angle = angle;
  } else {
    Print(1, "VirtualDisplay::Init: panel size (%g, %g) and angle %g must be positive; (%g, %g) and %g kept.", size.x,
          size.y, angle, m_size.x, m_size.y, m_angle);
  }
  // Two is the least each way because the vertex coordinates divide by columns - 1 and rows - 1.
  if (columns < 2 || rows < 2 || columns > k_gridLimit || rows > k_gridLimit) {
    Print(1, "VirtualDisplay::Init: a panel grid of %d x %d vertices is not 2-%d each way; 2 x 2 used.", columns, rows,
          k_gridLimit);
    columns = rows = 2;
  }
  // The wrist values go back to a factor of 1 here, and the aspects of views 9 to 11 must be set
  // before ResetSize, which sizes their targets from them.
  m_wristSize = glm::vec2(0.08f, 0.02f);
  m_wristAngle = k_wristAngle;
  m_aspect[9] = k_wristAspect;
  m_aspect[10] = m_aspect[11] = 1.0f;
  m_panelOffset[10] = Rotate(-glm::half_pi<float>(), k_xAxis) * Translate(0.0f, -0.25f, 0.05f);
  m_panelOffset[11] = Translate(0.0f, 0.0f, 2.4f) * Scale(3.0f);

  m_activeView = {-1, -1};
  for (auto& target : m_renderTargets) target = std::make_unique<VF::FBO>();
  m_locked.fill(false);
  for (int view = 0; view < k_viewCount; ++view) {
    m_pressed[view] = {false, false};
    m_hover[view] = {false, false};
    m_miss[view] = {true, true};
  }
  // Comes after the targets are made, since CreateTarget returns without effect on a null one.
  ResetSize();
  m_dpi = glm::ivec2(72, 72);

  ShaderManager& shaders = ShaderManager::GetInstance();
  m_panelShader = shaders.GetShader("VirtualDisplay.fs", "VirtualDisplayCurved.vs", "");
  m_uniformWVP = m_panelShader->GetUniform("u_WVP").location;
  m_uniformColor = m_panelShader->GetUniform("u_color").location;
  m_uniformTexture = m_panelShader->GetUniform("u_texture").location;
  m_uniformSize = m_panelShader->GetUniform("u_size").location;
  m_uniformAngle = m_panelShader->GetUniform("u_angle").location;
  m_uniformCurved = m_panelShader->GetUniform("u_curved").location;
  m_spriteShader = shaders.GetShader("SpriteTextured.fs", "SpriteTextured.vs", "");
  m_cursorQuad = std::make_unique<VF::QuadDrawable>();
  m_cursorQuad->Build(glm::vec2(0.0f), glm::vec2(1.0f));

  // The first Update places the display, as the pose comes from the camera at that moment.
  m_resetPending = true;
  m_pointerTexture = TextureManager::GetInstance().GetTexture("LaserPointer.pvr", false);
  m_radialTexture = TextureManager::GetInstance().GetTexture("fixedRadialMenu.pvr", false);

  std::vector<float> vertices;
  vertices.reserve(static_cast<std::size_t>(columns) * rows * 2);
  std::vector<std::uint32_t> indices;
  indices.reserve(static_cast<std::size_t>(columns - 1) * (rows - 1) * 6);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Coordinates run from 0 to 1 both ways whatever the grid, for example 0, 0.5 and 1 for
      // three columns; the panel's real size and angle have uniforms of their own.
      vertices.push_back(static_cast<float>(c) / static_cast<float>(columns - 1));
      vertices.push_back(static_cast<float>(r) / static_cast<float>(rows - 1));
      // The last row and column have vertices but start no cell.
      if (r == rows - 1 || c == columns - 1) continue;
      const auto i = static_cast<std::uint32_t>(r * columns + c);
      const auto next = i + static_cast<std::uint32_t>(columns);
      // Two triangles a cell, sharing the edge from i + 1 to next. With three columns the first
      // cell has i = 0 and next = 3, giving 0, 1, 3 and 1, 4, 3.
      indices.insert(indices.end(), {i, i + 1, next, i + 1, next + 1, next});
    }
  }
  // Both go through GL_ARRAY_BUFFER so that no vertex array's element
  // binding is touched.
  GLint savedArrayBuffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &savedArrayBuffer);
  // A repeated Init reuses the buffer names and only replaces their contents.
  if (m_vertexBuffer == 0) glGenBuffers(1, &m_vertexBuffer);
  if (m_indexBuffer == 0) glGenBuffers(1, &m_indexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, m_indexBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(savedArrayBuffer));
  m_indexCount = static_cast<std::uint32_t>(indices.size());

  const float h = m_size.y;
  // Below the panel's lower edge, so it depends on the size settled above. The handle is tilted by
  // 0.1308997 radians, 7.5 degrees, and turned half way round.
  m_handlePosition = glm::vec3(0.0f, -h - 0.12f, -0.9f);
  m_handleOffset = glm::translate(glm::mat4(1.0f), m_handlePosition) * Rotate(-0.1308997f, k_xAxis) *
                   Rotate(glm::pi<float>(), k_yAxis);
  // Kept because the handle's pose is the display's times the offset; multiplying by the inverse
  // leads from the handle back to the display.
  m_handleOffsetInverse = glm::inverse(m_handleOffset);
  ComputePanelOffsets();
}

// Poses relative to the display, all following from m_size. Entries 10 and 11 come from Init and
// entry 8 from SetToolListPrimary, so none of those is touched here. Entries 2 and 3, and 4 and 5,
// mirror each other in x and turn.
void VirtualDisplay::ComputePanelOffsets() {
  const float w = m_size.x;
  const float h = m_size.y;
  const glm::vec3 minusX(-1.0f, 0.0f, 0.0f);
  m_panelOffset[0] = glm::mat4(1.0f);
  m_panelOffset[1] = Translate(0.0f, -(0.12f + h + 0.05f), 0.05f) * Rotate(0.2f, minusX);
  m_panelOffset[2] =
      Translate(0.6825938f * w, -(0.08f + h + 0.03f), 0.25f) * Rotate(-0.8f, k_yAxis) * Rotate(0.2f, minusX);
  m_panelOffset[3] =
      Translate(-0.6825938f * w, -(0.08f + h + 0.03f), 0.25f) * Rotate(0.8f, k_yAxis) * Rotate(0.2f, minusX);
  m_panelOffset[4] = Translate(k_toolMenuSideX * w, 0.0f, 0.225f) * Rotate(-k_toolMenuTurn, k_yAxis);
  m_panelOffset[5] = Translate(-k_toolMenuSideX * w, 0.0f, 0.225f) * Rotate(k_toolMenuTurn, k_yAxis);
  // Copies of the open tool menu poses. StepToolMenu later scales entries 4 and 5, while these
  // keep the full-size pose for the tool list to take.
  m_panelOffset[6] = m_panelOffset[4];
  m_panelOffset[7] = m_panelOffset[5];
  m_panelOffset[9] = Translate(0.0f, -(0.15f + h + 0.25f), 0.05f) * Rotate(0.2f, minusX);
  m_panelOffset[12] = Translate(0.0f, 0.05f, 0.05f);
}

void VirtualDisplay::SetDesktopWindow(int width, int height) {
  // A size that is not positive in both directions is stored as (0, 0), so half a size is never
  // kept.
  m_desktopWindow = width > 0 && height > 0 ? glm::ivec2(width, height) : glm::ivec2(0, 0);
  if (!IsDesktop()) m_docked = false;
}

namespace {

// The desktop layout's proportions: the project's column is as wide as the
// default placement's box is high on the screen, with a little room; the
// volume menu takes at most this share of the window's height, so that the
// hands' panels below it keep theirs.
constexpr float k_projectColumnPerHeight = 0.72f;
constexpr float k_mainShareOfHeight = 0.55f;
constexpr float k_marginPerHeight = 0.01f;
// Each hand's tool menu takes at most this share of the volume menu's width
// below it: the toolbars and the bar between them need the rest to show
// their names as large as the volume menu's.
constexpr float k_toolMenuShareOfWidth = 0.29f;

}  // namespace

// Works in window pixels with y growing downwards; each panel is left, top, width, height. The
// menus take the left of the window and the project a column on the right. An empty window gives
// the default layout.
DesktopMenuLayout VirtualDisplay::GetDesktopLayout(int width, int height) const {
  DesktopMenuLayout layout;
  if (width <= 0 || height <= 0) return layout;
  const float W = static_cast<float>(width);
  const float H = static_cast<float>(height);
  // Width over height of each panel as it is drawn (its flat rectangle).
  const float w = m_size.x;
  const float k = m_angle;
  // The flat width follows the sine of the angle, the chord, where ResetSize uses the angle
  // itself, the arc. The common factor of two cancels, as both sides of the ratio are halves.
  const float mainAspect = w * std::sin(k) / m_size.y;
  const float barAspect = w * std::sin(0.612f * k) / 0.12f;
  const float toolbarAspect = w * std::sin(0.4f * k) / 0.08f;
  const float toolMenuAspect = w * std::sin(0.4f * k) / 0.4f;

  // At least two pixels, so that panels stay apart in a small window.
  const float m = std::max(2.0f, std::round(k_marginPerHeight * H));
  // For 1600 x 1000 the column is min(720, 800) = 720 and left is 880. The shift is then 440,
  // which takes the window's centre at 800 to the column's centre at 1240. In a narrow window the
  // column stops at half the width.
  const float column = std::min(k_projectColumnPerHeight * H, 0.5f * W);
  const float left = W - column;
  // The project's centre in the middle of its column.
  layout.projectShift = 0.5f * left;

  float mainWidth = std::max(left - 2.0f * m, 1.0f);
  float mainHeight = mainWidth / mainAspect;
  // When the height is capped the width is worked out again from it, so the aspect holds; the row
  // below then narrows too, as it is laid out from mainWidth.
  if (mainHeight > k_mainShareOfHeight * H) {
    mainHeight = k_mainShareOfHeight * H;
    mainWidth = mainHeight * mainAspect;
  }
  layout.panels[0] = {m, m, mainWidth, mainHeight};

  // Below it, across the volume menu's width: the left hand's tool menu,
  // the toolbars and the bar in the middle, the right hand's tool menu.
  const float rowTop = 2.0f * m + mainHeight;
  // The floors of one pixel here and below keep sizes positive when a tiny window leaves no room.
  const float rowHeight = std::max(H - rowTop - m, 1.0f);
  // The tighter of two limits: the width at which the menu fills the row's height, and its share
  // of the main width. At a main width of 860 the share allows 249.4 for each hand.
  float toolWidth = std::min(rowHeight * toolMenuAspect, k_toolMenuShareOfWidth * mainWidth);
  toolWidth = std::max(toolWidth, 1.0f);
  const float toolHeight = toolWidth / toolMenuAspect;
  layout.panels[5] = {m, rowTop, toolWidth, toolHeight};
  // Flush with the main panel's right edge, as view 5 is with its left.
  layout.panels[4] = {m + mainWidth - toolWidth, rowTop, toolWidth, toolHeight};
  const float middleLeft = 2.0f * m + toolWidth;
  const float middleRoom = std::max(mainWidth - 2.0f * toolWidth - 2.0f * m, 1.0f);
  // The height that two toolbars and the bar need for each pixel of width. Dividing the row's
  // height, less two margins, by it gives the widest stack that still fits.
  const float stacked = 2.0f / toolbarAspect + 1.0f / barAspect;
  const float middleWidth = std::min(middleRoom, std::max((rowHeight - 2.0f * m) / stacked, 1.0f));
  // Centres the stack when height, not width, was the limit.
  const float x = middleLeft + 0.5f * (middleRoom - middleWidth);
  const float toolbarHeight = middleWidth / toolbarAspect;
  layout.panels[3] = {x, rowTop, middleWidth, toolbarHeight};
  layout.panels[2] = {x, rowTop + toolbarHeight + m, middleWidth, toolbarHeight};
  const float barHeight = middleWidth / barAspect;
  // Measured up from the row's bottom, so any spare height falls between the toolbars and the bar.
  layout.panels[1] = {x, rowTop + rowHeight - barHeight, middleWidth, barHeight};
  return layout;
}

// Allocates the view's target anew, which can disturb the framebuffer binding, so callers hold a
// FramebufferScope. Before Init there is no target and nothing happens.
void VirtualDisplay::CreateTarget(int view, int width, int height) {
  VF::FBO* target = m_renderTargets[view].get();
  if (target == nullptr) return;
  // The new target holds no picture until the next Bind.
  m_drawn[view] = false;
  // View 0 alone gets a depth buffer and sRGB colour.
  const bool main = view == 0;
  if (target->Init(width, height, /*depth=*/main, /*linear=*/true, /*alpha=*/true, /*sRGB=*/main) != 0)
    Print(1, "VirtualDisplay: the render target of view %d (%d x %d) is incomplete.", view, width, height);
}

// Sets the aspects of views 0 to 8 from the panel's arc length over its height, then makes the
// targets of views 0 to 11. Aspects 9 to 11 must already be set.
void VirtualDisplay::ResetSize() {
  const float wk = m_size.x * m_angle;
  m_aspect[0] = wk / m_size.y;
  m_aspect[1] = 0.612f * wk / 0.12f;
  m_aspect[2] = m_aspect[3] = 0.4f * wk / 0.08f;
  m_aspect[4] = m_aspect[5] = 0.4f * wk / 0.4f;
  m_aspect[6] = 0.8f * wk / 0.15f;
  // Uses the current prompt height, so one set before Init still counts.
  m_aspect[7] = 0.65f * wk / m_promptHeight;
  m_aspect[8] = 0.4f * 1.3f * wk / 0.4f;

  // Truncated to whole pixels: an aspect of 1.5 gives 1536.
  const int p = static_cast<int>(m_aspect[0] * static_cast<float>(k_mainHeight));
  const float pf = static_cast<float>(p);
  // About 1.265 times the main height, 1295 pixels after truncation.
  const int tall = static_cast<int>(std::sqrt(0.4f / 0.25f) * static_cast<float>(k_mainHeight));
  const float tallf = static_cast<float>(tall);
  // Views of width P times a fraction and the aspect's height.
  auto fraction = [&](int view, float part) {
    // The width is the panel's share of the main arc, so these panels get about the main panel's
    // pixels per unit of length. With P = 1536, view 1 is int(940.03) = 940 wide.
    CreateTarget(view, static_cast<int>(pf * part), static_cast<int>(pf * part / m_aspect[view]));
  };
  FramebufferScope keep;
  CreateTarget(0, p, k_mainHeight);
  fraction(1, 0.612f);
  fraction(2, 0.4f);
  fraction(3, 0.4f);
  for (int view : {4, 5, 8}) CreateTarget(view, static_cast<int>(tallf * m_aspect[view]), tall);
  fraction(6, 0.8f);
  fraction(7, 0.65f);
  // 50 * 3.5 makes this 175 x 50 at the unscaled aspect.
  CreateTarget(9, static_cast<int>(static_cast<float>(k_wristHeight) * m_aspect[9]), k_wristHeight);
  for (int view : {10, 11})
    CreateTarget(view, static_cast<int>(static_cast<float>(k_toolPanelHeight) * m_aspect[view]), k_toolPanelHeight);
}

// Pair with UnBind. There is one saved framebuffer, so a second Bind before UnBind would replace
// it with the first view's target.
void VirtualDisplay::Bind(int view) {
  if (!CheckView(view, "Bind")) return;
  // What UnBind restores, also after a refused Bind.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_savedFramebuffer);
  VF::FBO* target = m_renderTargets[view].get();
  // The rings (views 12 and 13) have no target to draw into.
  if (target == nullptr || target->m_width <= 0 || target->m_height <= 0) {
    Print(1, "VirtualDisplay::Bind: view %d has no render target; nothing bound.", view);
    return;
  }
  // UnBind puts back the framebuffer but not culling or the viewport; drawing that follows must
  // set its own.
  glDisable(GL_CULL_FACE);
  target->Bind();
  m_drawn[view] = true;
  glViewport(0, 0, target->m_width, target->m_height);
  glClear(GL_COLOR_BUFFER_BIT);
  TextEngine& text = TextEngine::GetInstance();
  // Text is laid out in pixels of the target, so the engine must learn the size again for each
  // view.
  text.SetScreenSize(glm::ivec2(target->m_width, target->m_height));
  text.SetDPI(m_dpi.x, m_dpi.y);
}

void VirtualDisplay::UnBind() {
  TextEngine::GetInstance().BindGlyphAtlas();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Sets both draw and read to the framebuffer that was bound for drawing at Bind.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_savedFramebuffer));
}

// The display keeps ownership, and Init replaces the targets, so the pointer must not be held
// across Init. Null for a bad view or one without a target.
VF::FBO* VirtualDisplay::GetFrameBuffer(int view) const {
  if (!CheckView(view, "GetFrameBuffer")) return nullptr;
  return m_renderTargets[view].get();
}

ViewSurface VirtualDisplay::GetSurface(int view) const {
  ViewSurface surface;
  if (!CheckView(view, "GetSurface")) return surface;
  // At 72 dpi a point is one pixel and this is 1; at 144 dpi it is 0.5. It is filled in even when
  // the view has no target.
  surface.pointToPixel = glm::vec2(72.0f / static_cast<float>(m_dpi.x), 72.0f / static_cast<float>(m_dpi.y));
  const VF::FBO* target = m_renderTargets[view].get();
  if (target == nullptr || target->m_height <= 0) return surface;
  surface.width = target->m_width;
  surface.height = target->m_height;
  surface.aspect = static_cast<float>(target->m_width) / static_cast<float>(target->m_height);
  return surface;
}

VF::GUI::LayoutInfo VirtualDisplay::GetLayoutInfo(int view) const {
  const ViewSurface surface = GetSurface(view);
  VF::GUI::LayoutInfo info;
  // Matches GetProjectionMatrix: y runs from -1 to 1 and x from -aspect to aspect.
  info.halfHeight = 1.0f;
  info.aspect = surface.aspect;
  info.widthPixels = surface.width;
  info.heightPixels = surface.height;
  info.pointsPerPixelX = surface.pointToPixel.x;
  info.pointsPerPixelY = surface.pointToPixel.y;
  return info;
}

// Shrinks x by height over width so that units are square. On a 1536 x 1024 target x = 1.5 lands
// on the right edge. Without a target the result is the identity.
glm::mat4 VirtualDisplay::GetProjectionMatrix(int view) const {
  glm::mat4 projection(1.0f);
  if (!CheckView(view, "GetProjectionMatrix")) return projection;
  const VF::FBO* target = m_renderTargets[view].get();
  if (target != nullptr && target->m_width > 0)
    projection[0][0] = static_cast<float>(target->m_height) / static_cast<float>(target->m_width);
  return projection;
}

int VirtualDisplay::GetMask(int view) const {
  return view >= 0 && view < k_viewCount ? k_masks[view] : 0;
}

// Sets the view's own flag; IsViewVisible also asks for the controllers a view needs.
void VirtualDisplay::SetViewVisible(int view, bool visible) {
  ShellTrace::AddFormat("VirtualDisplay::SetViewVisible(%d,%d)", view, visible ? 1 : 0);
  if (!CheckView(view, "SetViewVisible")) return;
  // The display re-centres when the podium comes back.
  if (view == 6 && visible && m_hidden[6]) m_resetPending = true;
  // Must follow the podium test, which needs the old flag to tell a return from a repeated call.
  m_hidden[view] = !visible;
  // Sent on each call that hides view 8, even if it was hidden already.
  if (view == 8 && !visible && m_core != nullptr && m_core->GetMenuStateMachine() != nullptr)
    m_core->GetMenuStateMachine()->ToolListClosed();
}

bool VirtualDisplay::IsViewVisible(int view) const {
  if (view < 0 || view >= k_viewCount || m_hidden[view]) return false;
  const bool first = m_controllers[0] != nullptr;
  const bool second = m_controllers[1] != nullptr;
  // The wrist menu needs both controllers; views 10 and 12 need the second, 11 and 13 the first.
  if (view == 9) return first && second;
  if (view == 10 || view == 12) return second;
  if (view == 11 || view == 13) return first;
  return true;
}

// Reads the flag alone, so it is not the opposite of IsViewVisible: with one controller and its
// flag clear, view 9 is neither hidden nor visible. A view out of range counts as hidden.
bool VirtualDisplay::IsViewHidden(int view) const { return view < 0 || view >= k_viewCount || m_hidden[view]; }

void VirtualDisplay::SetViewLocked(int view, bool locked) {
  if (CheckView(view, "SetViewLocked")) m_locked[view] = locked;
}

bool VirtualDisplay::IsViewLocked(int view) const {
  return CheckView(view, "IsViewLocked") && m_locked[view];
}

// Views 0, 1, 8 and the rings do not count. The last line repeats the controller conditions of
// IsViewVisible.
bool VirtualDisplay::HasHandleMenu() const {
  for (int view = 2; view <= 7; ++view)
    if (!m_hidden[view]) return true;
  const bool first = m_controllers[0] != nullptr;
  const bool second = m_controllers[1] != nullptr;
  return (!m_hidden[9] && first && second) || (!m_hidden[10] && second) || (!m_hidden[11] && first);
}

// A null pointer means that controller is absent, which takes the views depending on it out of
// IsViewVisible.
void VirtualDisplay::SetControllers(VF::VR::IControllerPtr first, VF::VR::IControllerPtr second) {
  m_controllers = {std::move(first), std::move(second)};
}

void VirtualDisplay::SetEnabled(bool enabled) {
  // Stored before the handle check, so the flag holds even when there is no handle to show or
  // hide.
  m_enabled = enabled;
  if (CheckHandle("SetEnabled")) m_handle->SetVisible(enabled);
}

void VirtualDisplay::SetHandleObject(std::shared_ptr<InteractiveObject> handle) {
  ShellTrace::Add("VirtualDisplay::SetHandleObject");
  // Null is allowed and drops the handle; calls that need one are then refused by CheckHandle.
  m_handle = std::move(handle);
  if (m_handle == nullptr) return;
  // Shown by the first placement.
  m_handle->SetScale(0.1f);
  m_handle->SetVisible(false);
}

void VirtualDisplay::SetHandleObjectTransform(const glm::mat4& transform) {
  if (!CheckHandle("SetHandleObjectTransform")) return;
  if (!IsFinite(transform)) {
    Print(1, "VirtualDisplay::SetHandleObjectTransform: the matrix is not finite; the handle keeps its pose.");
    return;
  }
  m_handle->SetTransform(transform);
  // Otherwise the next Update would place the display again and overwrite this pose.
  m_resetPending = false;
}

// The callbacks run on a change of state only, and before SetGrabbed, so a callback that asks the
// handle still sees the old state.
void VirtualDisplay::SetIsHandleObjectDragged(bool dragged) {
  if (m_handle == nullptr) return;
  const bool grabbed = m_handle->IsGrabbed();
  if (dragged && !grabbed && m_handle->GetPressCallback()) m_handle->GetPressCallback()();
  if (!dragged && grabbed && m_handle->GetReleaseCallback()) m_handle->GetReleaseCallback()();
  m_handle->SetGrabbed(dragged);
  if (dragged) m_handle->SetMoved(true);
}

// Only asks for a placement; the next Update carries it out. False means the location is locked
// and force was not given.
bool VirtualDisplay::ResetPosition(bool level, bool force) {
  ShellTrace::AddFormat("VirtualDisplay::ResetPosition(%d,%d)", level ? 1 : 0, force ? 1 : 0);
  if (m_locationLocked && !force) return false;
  m_resetPending = true;
  // Set but not cleared here, so a levelled request survives a later unlevelled one until the
  // placement.
  if (level) m_levelOnReset = true;
  return true;
}

glm::mat4 VirtualDisplay::GetViewerPodiumTransform() const { return m_displayTransform * m_panelOffset[9]; }

glm::mat4 VirtualDisplay::GetPanelOffset(int index) const {
  if (index < 0 || index >= static_cast<int>(m_panelOffset.size())) {
    Print(1, "VirtualDisplay::GetPanelOffset: offset %d is not one of 0-12; identity given.", index);
    return glm::mat4(1.0f);
  }
  return m_panelOffset[index];
}

float VirtualDisplay::GetAspect(int view) const { return CheckView(view, "GetAspect") ? m_aspect[view] : 1.0f; }

// Gives a frame 1.25 m along the gaze and 0.1 m lower, x to the viewer's right and z back towards
// the eye. With level only the heading counts, so the frame stands upright.
bool VirtualDisplay::GazeFrame(bool level, glm::mat4& frame) const {
  const VF::Camera* camera = m_core != nullptr ? m_core->GetCamera() : nullptr;
  if (camera == nullptr) return false;
  const glm::vec3 eye = camera->GetEye();
  glm::vec3 d = camera->GetDirection();
  if (level) {
    const glm::vec2 flat(d.x, d.y);
    // Straight down or up has no heading to level onto.
    if (glm::length(flat) > 1e-6f) d = glm::vec3(glm::normalize(flat), 0.0f);
  }
  glm::mat4 look = glm::lookAt(eye, eye + d, glm::vec3(0.0f, 0.0f, 1.0f));
  // Rewrites the view matrix's translation so that its origin moves from the eye to the placement
  // point. With the eye at (0, 0, 1.6) and direction (0, 1, 0) that point is (0, 1.25, 1.5).
  look[3] = look * glm::vec4(-k_placementDistance * d.x, -k_placementDistance * d.y,
                             k_placementDrop - k_placementDistance * d.z, 1.0f);
  frame = glm::inverse(look);
  // Looking along the up axis leaves lookAt no sideways direction and yields NaN. The frame is
  // written even then, so callers must not use it on false.
  return IsFinite(frame);
}

void VirtualDisplay::PlaceDisplay() {
  const bool level = m_levelOnReset;
  // Both flags are cleared before the attempt, so a failed placement is logged once and not
  // retried every frame.
  m_levelOnReset = false;
  m_resetPending = false;
  glm::mat4 frame(1.0f);
  if (!GazeFrame(level, frame)) {
    Print(1, "VirtualDisplay::ResetPosition: the camera gives no frame to face (no camera, or looking along the "
             "up axis); the display stays where it is.");
    return;
  }
  // The display and the prompt move even when there is no handle to follow them.
  m_displayTransform = m_promptAnchor = frame;
  if (!CheckHandle("ResetPosition")) return;
  m_handle->SetTransform(m_displayTransform * m_handleOffset);
  m_handle->SetVisible(true);
}

// Resizes view 7 for a new half height; with reanchor the prompt also moves in front of the viewer
// once a queued task completes.
void VirtualDisplay::SetPromptHeight(float halfHeight, bool reanchor) {
  if (!std::isfinite(halfHeight) || halfHeight <= 0.0f) {
    Print(1, "VirtualDisplay::SetPromptHeight: a half height of %g is not positive; %g kept.", halfHeight,
          m_promptHeight);
    return;
  }
  m_promptHeight = halfHeight;
  m_aspect[7] = 0.65f * m_size.x * m_angle / halfHeight;
  // Before Init there is no main target to measure; ResetSize then makes view 7 from the stored
  // height.
  if (m_renderTargets[0] != nullptr) {
    const float part = static_cast<float>(m_renderTargets[0]->m_width) * 0.65f;
    FramebufferScope keep;
    CreateTarget(7, static_cast<int>(part), static_cast<int>(part / m_aspect[7]));
  }
  if (!reanchor) return;
  m_promptPending = true;
  // The task can outlive the display, so its callback tests this before it touches any member.
  const std::weak_ptr<char> alive = m_alive;
  TaskManager::GetInstance()->AddTask(new Task([this, alive](Task::Callback& done) {
    // The task's body does nothing but hand over the callback; the camera is read when that
    // callback runs.
    done = [this, alive] {
      if (alive.expired()) return;
      ReanchorPrompt();
    };
  }));
}

void VirtualDisplay::ReanchorPrompt() {
  glm::mat4 frame(1.0f);
  // Not levelled, so the prompt faces the gaze as it is. Without a usable frame the old anchor
  // stays, and the pending flag is cleared either way.
  if (GazeFrame(false, frame)) m_promptAnchor = frame;
  m_promptPending = false;
}

void VirtualDisplay::ChangeWristMenuWidthHeight(float x) {
  if (!std::isfinite(x) || x <= 0.0f || x > 100.0f) {
    Print(1, "VirtualDisplay::ChangeWristMenuWidthHeight: a factor of %g is not in (0, 100]; ignored.", x);
    return;
  }
  // The factor applies to the unscaled constants, so it does not build up: calling with 2 twice
  // still gives an aspect of 7 and a target 350 pixels wide.
  m_aspect[9] = k_wristAspect * x;
  m_wristAngle = k_wristAngle * x;
  m_wristSize = glm::vec2(0.08f, 0.02f);
  FramebufferScope keep;
  CreateTarget(9, static_cast<int>(static_cast<float>(k_wristHeight) * k_wristAspect * x), k_wristHeight);
}

// A copy of the pose, so it has to be called again if offsets 6 and 7 change.
void VirtualDisplay::SetToolListPrimary(bool primary) { m_panelOffset[8] = m_panelOffset[primary ? 6 : 7]; }

// Exact comparison works because entry 8 is a plain copy, and 6 and 7 differ in the sign of their
// x offset and turn.
bool VirtualDisplay::GetIsToolListPrimary() const { return m_panelOffset[8] == m_panelOffset[6]; }

namespace {

// Index 0 the left menu, 1 the right; their views.
constexpr std::array<int, 2> k_toolMenuViews = {5, 4};

}  // namespace

void VirtualDisplay::TransitionLeftToolMenu(int state, int pivotSide) { TransitionToolMenu(0, state, pivotSide); }

void VirtualDisplay::TransitionRightToolMenu(int state, int pivotSide) { TransitionToolMenu(1, state, pivotSide); }

// State 0 closes from full size and state 1 opens from nothing, each restarting even in
// mid-animation. Any other state changes just the pivot. Closing leaves the view shown until
// StepToolMenu has shrunk it away.
void VirtualDisplay::TransitionToolMenu(int side, int state, int pivotSide) {
  m_toolMenuPivotSide[side] = pivotSide;
  if (state == 0) {
    m_toolMenuDirection[side] = 0;
    m_toolMenuProgress[side] = 1.0f;
  } else if (state == 1) {
    m_toolMenuDirection[side] = 1;
    m_toolMenuProgress[side] = 0.0f;
    m_hidden[k_toolMenuViews[side]] = false;
  }
}

void VirtualDisplay::StepToolMenu(int side, float dt) {
  const int view = k_toolMenuViews[side];
  float& progress = m_toolMenuProgress[side];
  bool changed = false;
  if (m_toolMenuDirection[side] == 1) {
    if (progress < 1.0f) {
      progress = std::min(1.0f, progress + k_toolMenuSpeed * dt);
      changed = true;
    }
  } else if (m_toolMenuDirection[side] == 0) {
    if (!m_hidden[view]) {
      progress -= k_toolMenuSpeed * dt;
      // Hiding the view ends the closing, as the test above then skips it on later frames.
      if (!(progress > 0.0f)) {
        m_hidden[view] = true;
        progress = 0.0f;
      }
      changed = true;
    }
  }
  if (!changed) return;
  const float h = m_size.y;
  const float s = static_cast<float>(m_toolMenuPivotSide[side]);
  // The pivot's distance from the panel's middle: 0 for a pivot side of 1, 0.75 * h * aspect for
  // 0, and twice that for -1.
  const float x = 0.75f * h * m_aspect[view] * (1.0f - s);
  const bool left = side == 0;
  const glm::mat4 place = Translate((left ? -k_toolMenuSideX : k_toolMenuSideX) * m_size.x, 0.0f, 0.225f) *
                          Rotate(left ? k_toolMenuTurn : -k_toolMenuTurn, k_yAxis);
  // Scales about the point (-x, -h) on the panel's lower edge, which stays still while the rest
  // grows out of it. At progress 1 the translations cancel and the resting pose remains.
  m_panelOffset[view] = place * Translate(-x, -h, 0.0f) * Scale(progress) * Translate(x, h, 0.0f);
}

void VirtualDisplay::TrigerFadeOut() {
  m_fadeStart = Now();
  m_fadeElapsed = 0;
}

void VirtualDisplay::StartScaleTimer(bool first) {
  m_scaleElapsed[Side(first)] = 0;
  m_scaleStart[Side(first)] = Now();
}

// Rises from 0 to 1 over the half second after TrigerFadeOut, for example 0.5 after 250 ms, then
// stays at 1. A clock that runs backwards gives 0.
float VirtualDisplay::GetFadeAlpha() const {
  const std::int64_t elapsed = Now() - m_fadeStart;
  if (elapsed > k_fadeMilliseconds) return 1.0f;
  return static_cast<float>(std::max<std::int64_t>(elapsed, 0)) * 0.002f;
}

// Each side has its own timer: 50 ms after StartScaleTimer the factor is 0.25, and from 200 ms on
// it is 1.
float VirtualDisplay::GetScaleFactor(bool first) const {
  const std::int64_t elapsed = std::clamp<std::int64_t>(Now() - m_scaleStart[Side(first)], 0, k_scaleMilliseconds);
  return static_cast<float>(elapsed) * 0.005f;
}

void VirtualDisplay::Update(float dt) {
  ShellTrace::Add("VirtualDisplay::Update");
  // Comes before the dt test, so a pending placement happens even on a frame with a bad time step.
  if (m_resetPending) PlaceDisplay();
  // A NaN step would otherwise end up in the menus' progress and poses.
  if (!std::isfinite(dt)) return;
  StepToolMenu(0, dt);
  StepToolMenu(1, dt);
}
