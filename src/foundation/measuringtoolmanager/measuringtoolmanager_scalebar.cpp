// The scale bar: a three-axis gauge the user places beside the data, whose
// x axis shows a round length in the project's unit.
#include <cmath>
#include <memory>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/measuringtoolmanager/scalebarrules.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomscenehost.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

constexpr float k_initialLength = 0.1f;
constexpr float k_axisWidth = 0.002f;
// The text stands half the bar along x and 0.15 of it below, its texels
// this fraction of the bar's room length.
constexpr float k_textAlong = 0.5f;
constexpr float k_textBelow = 0.15f;
constexpr float k_textTexel = 0.003f;
const glm::ivec4 k_xColour(50, 255, 255, 255);
const glm::ivec4 k_yColour(255, 50, 255, 255);
const glm::ivec4 k_zColour(255, 255, 50, 255);
const glm::ivec4 k_white(255, 255, 255, 255);
// No user coordinate frame is kept yet (the coordinate frame tool sets
// one); until then its origin is where the frame starts out.
const glm::vec3 k_userFrameOrigin(-1.0f);

VoxelProject* CurrentProject(const Core* core) {
  return core != nullptr ? ProjectsHost::Of(core)->CurrentProject() : nullptr;
}

// A project without its file has no unit to read: it counts in voxels.
std::string VoxelUnitOf(const VoxelProject& project) {
  const VF::Path& path = project.GetPathToProjectFile();
  if (path.empty() || path == "null") return std::string();
  return project.GetProjectFile().GetVoxelUnit();
}

}  // namespace

void MeasuringToolManager::InitScaleBar() {
  if (m_scaleBar == nullptr) return;
  // The bar outlives the manager in the object scene and in a tool's
  // hands: once the manager is gone a move updates nothing.
  m_scaleBar->SetOnTransformChanged([self = std::weak_ptr<MeasuringToolManager*>(m_self)]() {
    const std::shared_ptr<MeasuringToolManager*> owner = self.lock();
    if (owner != nullptr && *owner != nullptr) (*owner)->UpdateScaleBar();
  });
  m_scaleBar->SetBoxSize(glm::vec3(1.0f));
  VoxelProject* project = CurrentProject(m_core);
  const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
  if (placement == nullptr) return;
  m_scaleBarPlaced = true;
  const glm::vec3 origin = placement->ProjectToRoom(k_userFrameOrigin);
  m_scaleBar->SetTransform(glm::scale(glm::translate(glm::mat4(1.0f), origin), glm::vec3(k_initialLength)));
}

void MeasuringToolManager::UpdateScaleBar() {
  if (m_scaleBar == nullptr) return;
  VoxelProject* project = CurrentProject(m_core);
  const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
  if (placement == nullptr) return;
  const float roomPerUnit = placement->GetScale();
  ScaleBarRules::Reading reading;
  // A length without a reading (a placement of no scale, a bar of NaNs)
  // leaves the bar as it is rather than set it to a length of nothing.
  if (!ScaleBarRules::Read(m_scaleBar->GetBoxScale(), roomPerUnit, VoxelUnitOf(*project), reading)) return;

  // Without a label texture factory or a text engine (no GL) the bar still
  // snaps and follows the data, but keeps no texture: it is not drawn.
  LabelTextureFactory* textures = RoomSceneHost::Of(m_core)->LabelTextures();
  TextEngine& text = TextEngine::GetInstance();
  if (textures != nullptr && text.IsInitialised()) {
    text.SetDPI(96, 96);
    const int style = text.GetFontStyle("Large");
    m_scaleBarTextSize = text.MeasureText(reading.text, k_white, style);
    m_scaleBarTexture = textures->GetLabelTexture(reading.text, glm::vec4(k_white), glm::vec4(0.0f), style,
                                                  m_scaleBarTextSize, false);
  } else {
    m_scaleBarTexture.reset();
  }

  const float length = static_cast<float>(reading.roomLength);
  m_scaleBar->SetBoxScale(length);
  m_scaleBar->SetSecondScale(length / roomPerUnit);
  glm::mat4 rotation = placement->GetInverseModelMatrix() * m_scaleBar->GetRotation();
  const float mean = (glm::length(glm::vec3(rotation[0])) + glm::length(glm::vec3(rotation[1])) +
                      glm::length(glm::vec3(rotation[2]))) /
                     3.0f;
  for (int column = 0; column < 3; ++column) rotation[column] /= mean;
  rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  m_scaleBar->SetSecondTransform(placement->RoomToProject(m_scaleBar->GetPosition()), rotation);
}

void MeasuringToolManager::DrawScaleBar(GeometryRenderer& renderer) {
  if (m_scaleBar == nullptr || m_scaleBarTexture == nullptr) return;
  const glm::mat4 bar = m_scaleBar->GetSecondMatrix();
  const glm::vec3 o(bar * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const glm::vec3 x(bar * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
  const glm::vec3 y(bar * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
  const glm::vec3 z(bar * glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
  const std::pair<glm::vec3, glm::ivec4> axes[] = {{x, k_xColour}, {y, k_yColour}, {z, k_zColour}};
  for (const auto& [end, colour] : axes) {
    renderer.AddVertex(o, k_axisWidth, colour);
    renderer.AddVertex(end, k_axisWidth, colour);
    renderer.EndSpheresAndTubes();
  }
  const float s = m_scaleBar->GetSecondScale();
  const glm::vec3 place = o + glm::normalize(x - o) * k_textAlong * s - glm::normalize(y - o) * k_textBelow * s;
  renderer.AddVertex(place, k_textTexel * m_scaleBar->GetBoxScale(), k_white);
  renderer.SetBillboardTexture(m_scaleBarTexture, m_scaleBarTextSize, m_scaleBarTextSize / 2);
  renderer.EndBillboards();
}

std::shared_ptr<InteractiveObject> MeasuringToolManager::GetScaleBarObject() const { return m_scaleBar; }
