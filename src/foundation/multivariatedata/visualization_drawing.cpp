// The drawing that ends every update of a shown plot: the lattice of the
// unit cube, the axes and their labels, the colour legend, the points (which
// also places their pick spheres) and the labels of the hovered and selected
// points, all queued into the room's geometry renderer.
#include <algorithm>
#include <cstdio>

#include "foundation/multivariatedata/visualization.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "roommanager/roomscenehost.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"

namespace MVD {
namespace {

// Four steps span the unit cube. DrawGrid's loops run from 0 to 4 to match, so a new step needs a
// new bound there.
constexpr float k_gridStep = 0.25f;
constexpr float k_gridLineSize = 0.001f;
const glm::ivec4 k_gridColor(35, 35, 35, 35);
constexpr float k_axisLineSize = 0.005f;
const glm::ivec4 k_axisColor(10, 10, 10, 255);
constexpr float k_labelVertexSize = 0.0005f;
const glm::ivec4 k_white(255, 255, 255, 255);
const glm::vec4 k_clear(0.0f, 0.0f, 0.0f, 0.0f);
// Floating point, but on the same 0 to 255 scale as the integer colours.
const glm::vec4 k_opaqueBlack(0.0f, 0.0f, 0.0f, 255.0f);
constexpr float k_labelOffset = -0.01f;
constexpr float k_legendPlace = 1.01f;
const glm::ivec4 k_dimmedColor(100, 100, 100, 100);
constexpr float k_pixelLift = 0.00033333333f;

// Draw tests this result once for the whole pass. DrawGrid, DrawAxes, DrawColorLegend and
// DrawPoints use the renderer untested, so they may only be called from there.
GeometryRenderer* RendererOf(Core* core) {
  RoomSceneHost* host = RoomSceneHost::Of(core);
  return host != nullptr ? host->Geometry() : nullptr;
}

std::string Printed(const char* format, float value) {
  // Large enough for the formats used here: the largest float has 39 digits before the point, so
  // "%.3f" needs at most 44 characters with the sign.
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<double>(value));
  return text;
}

// Where the k-th of `count` distinct texts sits along its axis.
float RankPlace(int rank, float maximum) { return maximum != 0.0f ? static_cast<float>(rank) / maximum : 0.0f; }

}  // namespace

float Visualization::BoxScale() const { return m_box->GetBoxScale(); }

void Visualization::DrawLabel(const std::string& text, const char* style, const glm::vec3& position, float size,
                              const glm::vec4& background) {
  GeometryRenderer* renderer = RendererOf(m_core);
  RoomSceneHost* host = RoomSceneHost::Of(m_core);
  LabelTextureFactory* factory = host != nullptr ? host->LabelTextures() : nullptr;
  // Without a label factory the texts are left out while lines and points are still drawn.
  if (renderer == nullptr || factory == nullptr) return;
  TextEngine& engine = TextEngine::GetInstance();
  const int font = engine.GetFontStyle(style);
  const glm::ivec2 pixels = engine.MeasureText(text, k_white, font);
  const VF::TexturePtr texture = factory->GetLabelTexture(text, glm::vec4(k_white), background, font, pixels, true);
  // Half the pixel size as the anchor centres the text on its position. Every label has its own
  // texture, so each is closed as a batch of its own.
  renderer->SetBillboardTexture(texture, pixels, pixels / 2);
  renderer->AddVertex(position, size, k_white);
  renderer->EndBillboards();
}

void Visualization::DrawGrid() {
  GeometryRenderer* renderer = RendererOf(m_core);
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j)
      for (int k = 0; k < 3; ++k) {
        // Each direction k gets 25 lines, 75 in all. With k = 0, i = 1 and j = 2 the line runs
        // from (0.25, 0.5, 0) to (0.25, 0.5, 1).
        glm::vec3 start(0.0f);
        start[k] = k_gridStep * static_cast<float>(i);
        start[(k + 1) % 3] = k_gridStep * static_cast<float>(j);
        glm::vec3 end = start;
        end[(k + 2) % 3] = 1.0f;
        renderer->AddVertex(PlotToWorld(start), k_gridLineSize, k_gridColor);
        renderer->AddVertex(PlotToWorld(end), k_gridLineSize, k_gridColor);
        renderer->EndCylinders();
      }
}

void Visualization::DrawAxes() {
  GeometryRenderer* renderer = RendererOf(m_core);
  const float scale = BoxScale();
  for (int i = 0; i < 3; ++i) {
    if (m_axisIndex[i] == -1) continue;
    glm::vec3 end(0.0f);
    end[i] = 1.0f;
    renderer->AddVertex(PlotToWorld(glm::vec3(0.0f)), scale * k_axisLineSize, k_axisColor);
    renderer->AddVertex(PlotToWorld(end), scale * k_axisLineSize, k_axisColor);
  }
  renderer->EndCylinders();
  // The text engine is shared, so the resolution is set before anything is measured.
  // DrawPointLabel sets none itself and comes after this in Draw.
  TextEngine::GetInstance().SetDPI(72, 72);
  const auto& columns = m_table.GetColumns();
  for (int i = 0; i < 3; ++i) {
    const int index = m_axisIndex[i];
    if (index < 0 || index >= ColumnCount()) continue;
    const MultivariateColumn& column = *columns[static_cast<std::size_t>(index)];
    // Moves along axis i and stays just outside the cube on the other two: for the y axis, 0.5
    // gives (-0.01, 0.5, -0.01).
    const auto at = [i](float place) {
      glm::vec3 point(k_labelOffset);
      point[i] = place;
      return point;
    };
    const float size = scale * k_labelVertexSize;
    if (column.GetType() == MultivariateColumn::Text) {
      // Counts the distinct texts in the order PlottedValues ranks them. With a maximum of 2,
      // three texts sit at 0, 0.5 and 1.
      int rank = 0;
      for (const auto& entry : column.GetDistinctValues())
        DrawLabel(entry.first, "Large", PlotToWorld(at(RankPlace(rank++, column.GetMax()))), size, k_clear);
    } else {
      const char* format = column.GetType() == MultivariateColumn::Float ? "%.3f" : "%.f";
      DrawLabel(column.GetName(), "Large", PlotToWorld(at(0.5f)), size, k_clear);
      DrawLabel(Printed(format, column.GetMax()), "Large", PlotToWorld(at(1.0f)), size, k_clear);
    }
  }
}

void Visualization::DrawColorLegend() {
  const int index = m_axisIndex.w;
  // The gradient below explains only the colours of MapColor, so it is left out when a callback
  // has recoloured the points.
  if (!m_defaultColors || index < 0 || index >= ColumnCount()) return;
  GeometryRenderer* renderer = RendererOf(m_core);
  const float scale = BoxScale();
  // The three vertices repeat MapColor's fixed points along z: green at the maximum, blue halfway
  // and red at the minimum.
  renderer->AddVertex(PlotToWorld(glm::vec3(1.0f, 1.0f, 1.0f)), scale * k_axisLineSize, glm::ivec4(0, 255, 0, 255));
  renderer->AddVertex(PlotToWorld(glm::vec3(1.0f, 1.0f, 0.5f)), scale * k_axisLineSize, glm::ivec4(0, 0, 255, 255));
  renderer->AddVertex(PlotToWorld(glm::vec3(1.0f, 1.0f, 0.0f)), scale * k_axisLineSize, glm::ivec4(255, 0, 0, 255));
  renderer->EndCylinders();
  TextEngine::GetInstance().SetDPI(72, 72);
  const MultivariateColumn& column = *m_table.GetColumns()[static_cast<std::size_t>(index)];
  const float size = scale * k_labelVertexSize;
  const auto at = [](float z) { return glm::vec3(k_legendPlace, k_legendPlace, z); };
  if (column.GetType() == MultivariateColumn::Text) {
    int rank = 0;
    for (const auto& entry : column.GetDistinctValues())
      DrawLabel(entry.first, "Large", PlotToWorld(at(RankPlace(rank++, column.GetMax()))), size, k_clear);
  } else {
    const char* format = column.GetType() == MultivariateColumn::Float ? "%.3f" : "%.0f";
    DrawLabel(column.GetName(), "Large", PlotToWorld(at(0.5f)), size, k_clear);
    DrawLabel(Printed(format, column.GetMax()), "Large", PlotToWorld(at(1.0f)), size, k_clear);
    DrawLabel(Printed(format, column.GetMin()), "Large", PlotToWorld(at(0.0f)), size, k_clear);
  }
}

void Visualization::DrawPoints() {
  GeometryRenderer* renderer = RendererOf(m_core);
  const float count = static_cast<float>(m_points.size());
  // Points shrink as their number grows: up to 4 get 0.025, 10 get 0.01, and from 50 on the size
  // stays at 0.002. With no points the division gives infinity, which is cut to 0.025, and the
  // loop does not run.
  const float base = std::min(std::max(0.1f / count, 0.002f), 0.025f);
  // For 10 points this is 0.011; for 50 it would be 0.0022, so the lower limit of 0.008 applies.
  const float highlighted = std::max(1.1f * base, 0.008f);
  const bool hovered = m_hoveredHandA.m_valid || m_hoveredHandB.m_valid;
  const glm::mat4 box = m_box->GetTransform();
  for (VisualizationPoint& point : m_points) {
    // A selection hides all other points. Their spheres are not placed again until it ends.
    if (m_selected.m_valid && !point.IsSame(m_selected)) continue;
    float size = base;
    glm::ivec4 colour = point.m_color;
    // Compared by row key, since the slots hold copies. An empty slot matches no real point.
    if (point.IsSame(m_hoveredHandA) || point.IsSame(m_hoveredHandB) || point.IsSame(m_selected)) {
      size = highlighted;
    } else if (hovered) {
      size = base * 0.25f;
      colour = k_dimmedColor;
    }
    const glm::vec3 world = PlotToWorld(point.m_position);
    renderer->AddVertex(world, size, colour);
    if (point.m_object != nullptr) {
      // Every sphere takes the highlighted size, even under a dimmed point, so that small points
      // can still be picked.
      point.m_object->SetRadius(highlighted);
      glm::mat4 placement = box;
      // The fourth column is the translation: the sphere keeps the box's rotation and scale but
      // sits at its own point.
      placement[3] = glm::vec4(world, 1.0f);
      point.m_object->SetTransform(placement);
    }
  }
  renderer->EndSpheres();
}

void Visualization::DrawPointLabel(const VisualizationPoint& slot) {
  if (!slot.m_valid) return;
  RoomSceneHost* host = RoomSceneHost::Of(m_core);
  if (host == nullptr || host->LabelTextures() == nullptr) return;
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 pixels = engine.MeasureText(slot.m_label, k_white, engine.GetFontStyle("ScaleBar"));
  glm::vec3 place = PlotToWorld(slot.m_position);
  // Lifts the label clear of its point, further for taller text: 90 pixels among 20 points give
  // 0.03 + 0.005. The point count is not zero here, because the slots are emptied whenever the
  // points are.
  place.z += static_cast<float>(pixels.y) * k_pixelLift + 0.1f / static_cast<float>(m_points.size());
  DrawLabel(slot.m_label, "ScaleBar", place, k_labelVertexSize, k_opaqueBlack);
}

void Visualization::Draw() {
  if (RendererOf(m_core) == nullptr) return;
  DrawGrid();
  DrawAxes();
  DrawColorLegend();
  DrawPoints();
  DrawPointLabel(m_hoveredHandA);
  DrawPointLabel(m_hoveredHandB);
  DrawPointLabel(m_selected);
}

}  // namespace MVD
