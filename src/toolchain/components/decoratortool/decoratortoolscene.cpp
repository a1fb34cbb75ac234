/*
 * Keeps the colour, thickness and start point of a decoration and draws its preview at the pointer
 * tip. Configure gives the dial its notches and the colours their first values, so it has to run
 * before the rest. BeginArrow or BeginBox stores the start point and chooses the preview, and
 * Reset ends it. Update draws before it advances the dial, so a notch turned in one frame shows in
 * the next.
 */
#include "toolchain/components/decoratortool/decoratortoolscene.h"

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"

namespace {

constexpr float k_fullTurn = 6.2831855f;
constexpr float k_guideDash = 0.02f;
constexpr float k_guideWidth = 0.001f;
constexpr float k_headPointSize = 0.001f;
constexpr float k_headAlong = 0.33f;
constexpr float k_headWidth = 1.75f;
constexpr float k_boxDashes = 5.0f;
constexpr float k_boxWidth = 0.5f;
constexpr float k_indicatorSize = 0.003f;
constexpr float k_crossHalf = 0.01f;
constexpr float k_crossSize = 0.001f;
constexpr int k_selectedAlpha = 100;
const glm::ivec4 k_crossColour(255, 0, 0, k_selectedAlpha);

constexpr int k_colours = 7;
const glm::ivec3 k_decorationColours[k_colours] = {{240, 0, 15},  {255, 127, 0}, {255, 240, 15}, {0, 240, 15},
                                                   {0, 255, 255}, {0, 0, 255},   {139, 0, 139}};

VoxelProject* CurrentProject(const Tool* tool) {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

}  // namespace

DecoratorToolScene::DecoratorToolScene(Tool* owner) : WheelToolScene(owner) {}

DecoratorToolScene::~DecoratorToolScene() = default;

void DecoratorToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  placingArrow = false;
  placingBox = false;
  wheel.notches = {4, k_thicknessNotches};
  wheel.inertia = {true, false};
  // The added half puts the angle in the middle of notch 25, away from the borders to its
  // neighbours: one notch is 6.2831855 / 50 = 0.1257, and 25.5 of them make 3.204.
  wheel.value[k_thicknessWheel] = (static_cast<float>(k_startNotch) + 0.5f) * k_fullTurn / k_thicknessNotches;
  wheel.velocity = {0.0f, 0.0f};
  // Known from the start, so the first frame neither clicks nor reads a
  // thickness of one notch.
  wheel.notch[k_thicknessWheel] = k_startNotch;
  wheel.wrap = false;
  // The flip turns the dial over to the thickness wheel within 16 frames.
  wheel.requested = (wheel.active + 1) % 2;
  wheel.onNotch = InterruptSwipeOnNotch(tool);
  SetColor(0);
}

// Both colours share the table's RGB and differ in alpha, 255 against 100. An index outside the
// table, other than the eraser's, is still stored in colorIndex while the colours keep their last
// values.
void DecoratorToolScene::SetColor(int index) {
  if (index == k_eraserIndex) return;
  colorIndex = index;
  if (index < 0 || index >= k_colours) return;
  color = glm::ivec4(k_decorationColours[index], 255);
  alternativeColor = glm::ivec4(k_decorationColours[index], k_selectedAlpha);
}

// The added 1 keeps notch 0 from giving a thickness of zero: notch 0 gives 0.0004, and the
// starting notch 25 gives 26 * 0.0004 = 0.0104.
float DecoratorToolScene::GetThickness() const {
  return static_cast<float>(wheel.notch[k_thicknessWheel] + 1) * k_thicknessStep;
}

// The start is kept in project space with w = 1, so that the model matrix's translation applies to
// it and the point stays on the project when the project moves during placing.
void DecoratorToolScene::Begin(bool box) {
  startPoint = glm::vec4(GetPointerTipInProject(tool != nullptr ? tool->controller : nullptr), 1.0f);
  placingArrow = !box;
  placingBox = box;
}

void DecoratorToolScene::BeginArrow() { Begin(false); }
void DecoratorToolScene::BeginBox() { Begin(true); }

void DecoratorToolScene::Reset() {
  placingArrow = false;
  placingBox = false;
}

void DecoratorToolScene::Update(float seconds) {
  if (CurrentProject(tool) == nullptr) return;
  DrawAround();
  EngageWheel(seconds);
  TouchpadWheel::Update(wheel, tool->controller, seconds);
}

void DecoratorToolScene::DrawAround() {
  const VoxelProject* project = CurrentProject(tool);
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  if (transformation == nullptr || renderer == nullptr || !tool->controller) return;
  UserGeometrySync& sync = UserGeometrySyncOf(tool->core);
  const float s = transformation->GetScale();
  const glm::mat4 m = transformation->GetModelMatrix();
  const glm::vec3 w = GetPointerTip(tool->controller);
  if (!IsFinitePoint(w)) return;
  // The radius follows a change of scale since the press.
  const float c = GetThickness() / pressScale * s;
  // With a thickness of 0.0104, a pressScale of 2 and a present scale of 4, c is 0.0208. A
  // pressScale of 0 gives infinity or NaN, and then neither preview is drawn.
  const bool sized = std::isfinite(c) && c > 0.0f;

  // The first flag that is set wins, so a preview hides the idle point and the cross.
  if (placingArrow) {
    if (!sized) return;
    const glm::vec3 start(m * startPoint);
    renderer->DrawDashedLine(sync, w, start, k_guideDash, k_guideWidth, color);
    // The head sits at the start point: the radius grows from almost nothing there to 1.75 c at q,
    // a third of the way to the tip. q is added twice because the radius drops to c there for the
    // shaft.
    const glm::vec3 q = start + k_headAlong * (w - start);
    renderer->AddVertex(start, k_headPointSize * s, alternativeColor);
    renderer->AddVertex(q, k_headWidth * c, alternativeColor);
    renderer->AddVertex(q, c, alternativeColor);
    renderer->AddVertex(w, c, alternativeColor);
    sync.EndCylinders();
    renderer->EndCylinders();
  } else if (placingBox) {
    if (!sized) return;
    // The box's corners are passed as project points together with the matrix, unlike the arrow's,
    // which are already in world space.
    const glm::vec3 tip = GetPointerTipInProject(tool->controller);
    if (!IsFinitePoint(tip)) return;
    renderer->DrawDashedBox(sync, tip, glm::vec3(startPoint), m, k_boxDashes * c, k_boxWidth * c, alternativeColor);
  } else if (showIndicator) {
    renderer->AddVertex(w, k_indicatorSize, alternativeColor);
    sync.EndPoints();
    renderer->EndPoints();
  } else if (showSelection) {
    // A negative half runs each segment from its lower end.
    DrawCrossMarker(*renderer, sync, w, -k_crossHalf, k_crossSize, k_crossColour);
  }
}
