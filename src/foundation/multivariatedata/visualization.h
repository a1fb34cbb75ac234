#pragma once
// A multivariate table shown as a three-dimensional scatter plot beside the
// volume: one point per row, up to three columns on the x, y and z axes of
// a unit cube and a fourth on the colour axis. A box-shaped touchable object
// carries the cube into the room; each point owns a small sphere so that the
// controllers can hover and select it, and a hovered or selected point
// shows a label with every value of its row. The plot's placement and axis
// assignment are shared with the session's peers.
//
// Threads: everything runs on the frame thread (updates, the tool's menu
// events and the object callbacks the object mover runs).
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/multivariatedata/datasource.h"
#include "foundation/multivariatedata/multivariatetable.h"
#include "foundation/multivariatedata/visualizationpoint.h"
#include "misc/vfexport.h"

class Core;
class InteractiveObject;
namespace ProjectIO {
class DBAccessor;
}

namespace MVD {

class VOXMIRA_API Visualization {
 public:
  using PointCallback = std::function<void(const VisualizationPoint&)>;
  using ColorsCallback = std::function<bool(const std::string&, std::vector<VisualizationPoint>&)>;

  // The scene layer of the point spheres.
  static constexpr const char* k_pointLayer = "MVD";

  Visualization(Core* core, const MultivariateTable& table);
  Visualization(const Visualization&) = delete;
  Visualization& operator=(const Visualization&) = delete;

  // The plot's own table; the owner adds rows to it directly.
  MultivariateTable& GetTable() { return m_table; }
  const MultivariateTable& GetTable() const { return m_table; }
  // Takes the table and puts the axes back on its first columns; rebuilds
  // nothing.
  void SetTable(const MultivariateTable& table);
  glm::ivec4 GetAxisIndex() const { return m_axisIndex; }
  // Puts the column (-1: none) on the axis (0 to 3: x, y, z, colour) and
  // tells the session; refuses a column or axis out of range. The caller
  // rebuilds.
  void SetAxisColumn(int column, int axis);
  // The stored assignment of the accessor's experiment; entries out of
  // range fall back to their axis' default, and an absent or all-zero
  // record changes nothing. A short record throws the read's error.
  void LoadAxisIndex(const ProjectIO::DBAccessor& database);

  bool IsVisible() const { return m_visible; }
  // Also hides the box, so that it can no longer be hovered or grabbed.
  void SetVisible(bool visible);
  std::array<bool, 2> GetMenuRefresh() const { return m_menuRefresh; }
  void SetMenuRefresh(const std::array<bool, 2>& refresh) { m_menuRefresh = refresh; }
  // The box that carries the plot; the owner and the tool put it into the
  // scene layer "Default" and move it.
  std::shared_ptr<InteractiveObject> GetTransformObject() const { return m_box; }

  void SetPointSelectedCallback(PointCallback callback) { m_onPointSelected = std::move(callback); }
  void SetPointHoveredCallback(PointCallback callback) { m_onPointHovered = std::move(callback); }
  void SetCustomizeColorsCallback(ColorsCallback callback) { m_customizeColors = std::move(callback); }

  // New points (and spheres) from the table and the axis index.
  void Rebuild();
  // Takes the spheres out of the scene and forgets hover and selection;
  // the points stay.
  void Clear();
  // Clear, no points, and every column emptied (the columns stay).
  void ClearValues();
  // Every frame on the plot shown: rebuilds a changed table, passes the
  // box's placement and the axis assignment to and from the session, then
  // draws.
  void Update();

  const std::vector<VisualizationPoint>& GetPoints() const { return m_points; }
  // False when the colour callback recoloured the points at the last
  // rebuild.
  bool HasDefaultColors() const { return m_defaultColors; }
  const VisualizationPoint& GetHoveredHandA() const { return m_hoveredHandA; }
  const VisualizationPoint& GetHoveredHandB() const { return m_hoveredHandB; }
  const VisualizationPoint& GetSelected() const { return m_selected; }
  const VisualizationPoint& GetPreviousSelected() const { return m_previousSelected; }
  Core* GetCore() const { return m_core; }

  // The label of a point: one line per column, the plotted columns' names
  // in yellow behind an asterisk.
  std::string MakeLabel(const VisualizationPoint& point) const;
  // The plot's unit cube into the room, through the box's transform.
  glm::vec3 PlotToWorld(const glm::vec3& point) const;

 private:
  void SetDefaultAxisIndex();
  int ColumnCount() const { return static_cast<int>(m_table.GetColumns().size()); }
  bool IsColumn(int column) const { return column >= -1 && column < ColumnCount(); }
  void FillAxis(int axis, const MultivariateColumn& column);
  VisualizationPoint& HandSlot(bool hand) { return hand ? m_hoveredHandA : m_hoveredHandB; }
  // The point at `place` when the calling sphere is still its own: a tool
  // may hold a sphere from before the last rebuild.
  VisualizationPoint* PointOf(std::size_t place, const InteractiveObject* caller);
  void OnPointHoverEnter(std::size_t place, const InteractiveObject* caller, bool hand);
  void OnPointHoverExit(std::size_t place, const InteractiveObject* caller, bool hand);
  void OnPointReleased(std::size_t place, const InteractiveObject* caller);
  void OnPointReleasedOutside(std::size_t place, const InteractiveObject* caller);
  void OnBoxHoverExit(bool hand);
  void SynchroniseTransform();
  void SynchroniseAxisIndex();

  // The drawing that ends every update of a shown plot.
  void Draw();
  void DrawGrid();
  void DrawAxes();
  void DrawColorLegend();
  void DrawPoints();
  void DrawPointLabel(const VisualizationPoint& slot);
  void DrawLabel(const std::string& text, const char* style, const glm::vec3& position, float size,
                 const glm::vec4& background);
  float BoxScale() const;

  MultivariateTable m_table;
  std::vector<VisualizationPoint> m_points;
  std::shared_ptr<InteractiveObject> m_box;
  VisualizationPoint m_hoveredHandA;
  VisualizationPoint m_hoveredHandB;
  VisualizationPoint m_selected;
  VisualizationPoint m_previousSelected;
  PointCallback m_onPointSelected;
  PointCallback m_onPointHovered;
  ColorsCallback m_customizeColors;
  Core* m_core;
  bool m_visible = true;
  bool m_defaultColors = true;
  std::array<bool, 2> m_menuRefresh{false, false};
  glm::ivec4 m_axisIndex{-1};
  // The objects' callbacks may outlive the plot (a tool holds what it
  // picked); they do nothing once this is gone.
  std::shared_ptr<char> m_alive = std::make_shared<char>();
};

}  // namespace MVD
