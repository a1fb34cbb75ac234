#pragma once
// The multivariate scatter plots, as far as a voxel project asks of them
// today: the plot that shows a table (its axis index, its points made from the column on the
// colour axis, its three callbacks and, for the annotated-mask plot, the
// mask id a point's text names), and the loading of a project's table.
// The plots draw nothing yet; their operations are recorded in the shell
// trace.
// Stand-in: the multivariate scatter plot replaces the plot.
#include <cfloat>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "misc/coretrace.h"
#include "foundation/multivariatedata/multivariatetable.h"
#include "misc/vfexport.h"

class Core;
namespace ProjectIO {
class DBAccessor;
}

namespace MVD {

// Which plot: 0 no data, 1 the project's multivariate data, 2 mask
// statistics, 3 the project's data shown against mask ids.
enum DataSource : int { NoData = 0, AnnotationData = 1, MaskStatistics = 2, AnnotatedMasks = 3 };

// One point of a plot: its colour (red, green, blue, alpha, each 0 to 255)
// and the cell of the plotted column it shows.
struct VisualizationPoint {
  glm::vec4 color{255.0f, 30.0f, 10.0f, 255.0f};
  std::string text;
};

class Visualization {
 public:
  using PointCallback = std::function<void(const VisualizationPoint&)>;
  using ColorsCallback = std::function<bool(const std::string&, std::vector<VisualizationPoint>&)>;
  using MaskIDLookup = std::function<int(const std::string&)>;

  Visualization(Core* core, MultivariateTable table) : m_core(core), m_table(std::move(table)) { ResetAxisIndex(); }
  Visualization(const Visualization&) = delete;
  Visualization& operator=(const Visualization&) = delete;

  // Takes the table and puts the four axes on its columns 0 to 3 (-1 for
  // an axis beyond its columns); recorded.
  void SetTable(MultivariateTable table) {
    ShellTrace::Add("MVD::Visualization::SetTable");
    m_table = std::move(table);
    ResetAxisIndex();
  }
  // The plot's copy; it shares its columns with the table it was given.
  MultivariateTable& GetTable() { return m_table; }
  const MultivariateTable& GetTable() const { return m_table; }
  // Columns of x, y, z and colour; -1 switches an axis off.
  glm::ivec4 GetAxisIndex() const { return m_axisIndex; }
  void SetAxisIndex(const glm::ivec4& axes) { m_axisIndex = axes; }
  void Update() {
    ShellTrace::Add("MVD::Visualization::Update");
    ++m_updates;
  }
  int GetUpdateCount() const { return m_updates; }
  // One point per row key, its text the row's value in the colour axis'
  // column (a float in its shortest form); that column's name and the points then go to the colour
  // callback (recorded).
  void Rebuild();
  int GetRebuildCount() const { return m_rebuilds; }
  const std::vector<VisualizationPoint>& GetPoints() const { return m_points; }
  // Whether the points kept the plot's own colours at the last rebuild.
  bool HasDefaultColors() const { return m_defaultColors; }
  void Clear() { ShellTrace::Add("MVD::Visualization::Clear"); }
  // Empties the plotted values; recorded until the plot holds them.
  void ClearValues() { ShellTrace::Add("MVD::Visualization::ClearValues"); }
  Core* GetCore() const { return m_core; }

  void SetPointSelectedCallback(PointCallback callback) { m_onPointSelected = std::move(callback); }
  void SetPointHoveredCallback(PointCallback callback) { m_onPointHovered = std::move(callback); }
  void SetCustomizeColorsCallback(ColorsCallback callback) { m_customizeColors = std::move(callback); }
  // What a controller's pick hands on: the selected or hovered point goes
  // to its callback, when one is set.
  void SelectPoint(const VisualizationPoint& point) const {
    if (m_onPointSelected) m_onPointSelected(point);
  }
  void HoverPoint(const VisualizationPoint& point) const {
    if (m_onPointHovered) m_onPointHovered(point);
  }
  // The colour callback's answer; false without one.
  bool CustomizePointColors(const std::string& column, std::vector<VisualizationPoint>& points) const {
    return m_customizeColors ? m_customizeColors(column, points) : false;
  }

  // The mask id a point's text names in the annotated-mask plot: the
  // look-up's answer when one is set, else the text read as a decimal id;
  // 0 when it names none (or an id past 16 bits).
  void SetMaskIDLookup(MaskIDLookup lookup) { m_maskIDLookup = std::move(lookup); }
  int MaskIDOf(const std::string& text) const;

 private:
  void ResetAxisIndex();

  Core* m_core;
  MultivariateTable m_table;
  glm::ivec4 m_axisIndex{-1};
  std::vector<VisualizationPoint> m_points;
  bool m_defaultColors = true;
  PointCallback m_onPointSelected;
  PointCallback m_onPointHovered;
  ColorsCallback m_customizeColors;
  MaskIDLookup m_maskIDLookup;
  int m_updates = 0;
  int m_rebuilds = 0;
};

}  // namespace MVD

class VOXMIRA_API MultivariateData {
 public:
  // The table stored under "multivariateData::<name>" in the accessor's
  // current experiment; the empty table when there is none, and also when
  // the record is damaged (reported with its key), so that a project opens
  // without it.
  static MultivariateTable LoadFromDB(ProjectIO::DBAccessor database, const std::string& name);
};
