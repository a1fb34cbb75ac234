/*
 * Keeps the points of the scatter plot, and the sphere each one is picked by, in step with the
 * table, the axis index and the session. Rebuild makes the points axis by axis and then gives each
 * a sphere whose callbacks carry the point's place and the sphere's address. Those callbacks fill
 * the hover and selection slots, which hold copies of points and are emptied at each Rebuild.
 * Update must run every frame: it rebuilds a changed table first, then exchanges placement and
 * axes with the session, and draws last from the settled state.
 */
#include "foundation/multivariatedata/visualization.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <utility>

#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "foundation/multivariatedata/multivariateintcolumn.h"
#include "foundation/multivariatedata/multivariatetextcolumn.h"
#include "foundation/multivariatedata/vfserialisation.h"
#include "interactiveobject/interactivecuboid.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projectfileio/dbaccessor.h"
#include "roommanager/roomscenehost.h"
#include "statesync/worldstate.h"

namespace MVD {
namespace {

// Fewer points than this pulse the controller when hovered.
constexpr std::size_t k_hapticPointLimit = 30;

// The colour a point keeps when no column fills the colour axis.
const glm::ivec4 k_freshColor(255, 30, 10, 255);
const glm::ivec4 k_flatColor(255, 0, 0, 255);

// This lookup and the two below ask for the host again at every call and give null without one, so
// the callers test the result before they use it.
ObjectScene* SceneOf(Core* core) {
  RoomSceneHost* host = RoomSceneHost::Of(core);
  return host != nullptr ? host->Objects() : nullptr;
}

MultiplayerClient* ClientOf(Core* core) {
  SessionHost* host = SessionHost::Of(core);
  return host != nullptr ? host->Client() : nullptr;
}

StateSync::WorldState* WorldOf(Core* core) {
  SessionHost* host = SessionHost::Of(core);
  return host != nullptr ? host->World() : nullptr;
}

// Red at the smallest value, blue in the middle, green at the largest.
glm::ivec4 MapColor(float t) {
  // Each channel is 255 at its own centre and falls by 2 per unit of distance, reaching 0 at
  // 127.5. With t = 63.75, halfway from red to blue, red and blue are both 127 and green is 0.
  const auto channel = [](float distance) {
    return static_cast<int>(std::max(0.0f, 255.0f - 2.0f * std::fabs(distance)));
  };
  return {channel(t), channel(t - 255.0f), channel(t - 127.5f), 255};
}

// A NaN compares unequal to zero, so such a matrix is not all zero here and is left for IsFinite
// to refuse.
bool IsAllZero(const glm::mat4& matrix) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (matrix[c][r] != 0.0f) return false;
  return true;
}

bool IsFinite(const glm::mat4& matrix) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(matrix[c][r])) return false;
  return true;
}

// The column's values in row-key order, each as the number the plot places.
std::vector<std::pair<std::string, float>> PlottedValues(const MultivariateColumn& column) {
  std::vector<std::pair<std::string, float>> values;
  switch (column.GetType()) {
    case MultivariateColumn::Float:
      for (const auto& entry : static_cast<const MultivariateFloatColumn&>(column).GetValues())
        values.emplace_back(entry.first, entry.second);
      break;
    case MultivariateColumn::Int:
      for (const auto& entry : static_cast<const MultivariateIntColumn&>(column).GetValues())
        values.emplace_back(entry.first, static_cast<float>(entry.second));
      break;
    default: {
      // Texts have no number of their own, so each is plotted at its place in the order of the
      // distinct values: the first gets 0, the second 1. DrawAxes and DrawColorLegend count in the
      // same order, which keeps their labels level with the points.
      std::map<std::string, int> rank;
      for (const auto& entry : column.GetDistinctValues()) rank.emplace(entry.first, static_cast<int>(rank.size()));
      for (const auto& entry : static_cast<const MultivariateTextColumn&>(column).GetValues()) {
        const auto found = rank.find(entry.second);
        values.emplace_back(entry.first, found != rank.end() ? static_cast<float>(found->second) : 0.0f);
      }
      break;
    }
  }
  return values;
}

// The cell under the key as the label shows it; nothing when it is absent.
void WriteValue(std::ostringstream& out, const MultivariateColumn& column, const std::string& key) {
  // Reads the cell itself and not the plotted number, so a text column shows its text and not its
  // rank.
  switch (column.GetType()) {
    case MultivariateColumn::Float: {
      const auto& values = static_cast<const MultivariateFloatColumn&>(column).GetValues();
      if (const auto found = values.find(key); found != values.end()) out << found->second;
      break;
    }
    case MultivariateColumn::Int: {
      const auto& values = static_cast<const MultivariateIntColumn&>(column).GetValues();
      if (const auto found = values.find(key); found != values.end()) out << found->second;
      break;
    }
    default: {
      const auto& values = static_cast<const MultivariateTextColumn&>(column).GetValues();
      if (const auto found = values.find(key); found != values.end()) out << found->second;
      break;
    }
  }
}

}  // namespace

Visualization::Visualization(Core* core, const MultivariateTable& table)
    : m_table(table), m_box(std::make_shared<InteractiveCuboid>()), m_core(core) {
  SetDefaultAxisIndex();
  m_box->SetBoxSize(glm::vec3(1.0f));
  m_box->SetBoxScale(1.0f);
  // The callbacks hold the token weakly: a strong copy would keep it alive inside the box and the
  // test would still pass after the plot is gone.
  const std::weak_ptr<char> alive = m_alive;
  m_box->SetHoverExitCallback([this, alive](bool hand) {
    if (alive.lock()) OnBoxHoverExit(hand);
  });
}

void Visualization::SetDefaultAxisIndex() {
  const int columns = ColumnCount();
  // Two columns give (0, 1, -1, -1); with four or more the first four are taken.
  for (int i = 0; i < 4; ++i) m_axisIndex[i] = i < columns ? i : -1;
}

void Visualization::SetTable(const MultivariateTable& table) {
  // GetTable hands out a reference to m_table, so a caller may pass the plot's own table back;
  // then only the axes are reset.
  if (&table != &m_table) m_table = table;
  SetDefaultAxisIndex();
}

void Visualization::SetAxisColumn(int column, int axis) {
  // IsColumn lets -1 through, so this call can also empty an axis.
  if (axis < 0 || axis > 3 || !IsColumn(column)) return;
  m_axisIndex[axis] = column;
  // All four entries are sent, not just the changed one. Without a client the change stays local.
  if (MultiplayerClient* client = ClientOf(m_core)) client->UpdateMVDAxisIndex(m_axisIndex);
}

void Visualization::LoadAxisIndex(const ProjectIO::DBAccessor& database) {
  const glm::ivec4 stored = database.GetValue<glm::ivec4>(database.ComposeKey("mvdAxisIndex"), glm::ivec4(0));
  if (stored == glm::ivec4(0)) return;
  const int columns = ColumnCount();
  // With three columns, a stored (5, 1, -1, 9) becomes (0, 1, -1, -1): 5 falls back to column 0,
  // -1 is valid and stays, and 9 finds no fourth column to fall back to.
  for (int i = 0; i < 4; ++i) m_axisIndex[i] = IsColumn(stored[i]) ? stored[i] : (i < columns ? i : -1);
}

void Visualization::SetVisible(bool visible) {
  m_visible = visible;
  m_box->SetVisible(visible);
}

glm::vec3 Visualization::PlotToWorld(const glm::vec3& point) const {
  // The fourth component is 1 so that the box's translation applies to the point as well as its
  // rotation and scale.
  return glm::vec3(m_box->GetTransform() * glm::vec4(point, 1.0f));
}

void Visualization::Clear() {
  if (ObjectScene* scene = SceneOf(m_core)) scene->ClearLayer(k_pointLayer);
  m_hoveredHandA = VisualizationPoint();
  m_hoveredHandB = VisualizationPoint();
  m_selected = VisualizationPoint();
  m_previousSelected = VisualizationPoint();
}

void Visualization::ClearValues() {
  Clear();
  m_points.clear();
  // The columns are emptied in place and their number does not change, so the axis index stays
  // valid.
  for (const std::shared_ptr<MultivariateColumn>& column : m_table.GetColumns()) column->Clear();
}

void Visualization::FillAxis(int axis, const MultivariateColumn& column) {
  const float minimum = column.GetMin();
  const float maximum = column.GetMax();
  const float range = maximum - minimum;
  std::size_t a = 0;
  for (const auto& [key, value] : PlottedValues(column)) {
    // Values meet points by place, not by key: the first column plotted creates the points and
    // gives them their keys, and later columns write to the same places. The plotted columns
    // therefore need the same row keys.
    if (a >= m_points.size()) {
      VisualizationPoint fresh;
      fresh.m_color = k_freshColor;
      fresh.m_key = key;
      fresh.m_valid = true;
      m_points.push_back(std::move(fresh));
    }
    VisualizationPoint& point = m_points[a];
    if (axis < 3) {
      // Scales the column's range to 0 to 1: with a range of 10 to 30, the value 15 lands at 0.25.
      // A column whose values are all equal would divide by zero, so its points go to 0.
      point.m_position[axis] = maximum != minimum ? (value - minimum) / range : 0.0f;
    } else {
      point.m_color = maximum != minimum ? MapColor(255.0f * (value - minimum) / range) : k_flatColor;
    }
    ++a;
  }
}

// Leaves the table's changed flag alone; Update clears it. After a direct call on a changed table,
// the next Update of a visible plot therefore rebuilds once more.
void Visualization::Rebuild() {
  Clear();
  m_points.clear();
  m_defaultColors = true;
  const auto& columns = m_table.GetColumns();
  for (int axis = 0; axis < 4; ++axis) {
    const int index = m_axisIndex[axis];
    // The axis index only ever holds entries of this table's range, but the
    // table may have been swapped under it: an entry past it shows nothing.
    if (index < 0 || index >= ColumnCount()) continue;
    const MultivariateColumn& column = *columns[static_cast<std::size_t>(index)];
    FillAxis(axis, column);
    // The colour axis comes last, so the callback sees finished positions and can override the
    // mapped colours. When it returns true, DrawColorLegend leaves out the legend, which would no
    // longer match.
    if (axis == 3 && m_customizeColors) m_defaultColors = !m_customizeColors(column.GetName(), m_points);
  }

  // Counts all points of the plot: with 29 the spheres pulse, with 30 none does.
  const bool haptic = m_points.size() < k_hapticPointLimit;
  const std::weak_ptr<char> alive = m_alive;
  std::vector<std::shared_ptr<InteractiveObject>> objects;
  objects.reserve(m_points.size());
  for (std::size_t place = 0; place < m_points.size(); ++place) {
    auto sphere = std::make_shared<InteractivePoint>();
    // A plain pointer, used only for comparison. Capturing the shared pointer would make the
    // sphere own itself through its callback and never be freed.
    const InteractiveObject* caller = sphere.get();
    sphere->SetHoverEnterCallback([this, alive, place, caller](bool hand) {
      if (alive.lock()) OnPointHoverEnter(place, caller, hand);
    });
    sphere->SetReleaseCallback([this, alive, place, caller] {
      if (alive.lock()) OnPointReleased(place, caller);
    });
    sphere->SetThirdCallback([this, alive, place, caller] {
      if (alive.lock()) OnPointReleasedOutside(place, caller);
    });
    sphere->SetHoverExitCallback([this, alive, place, caller](bool hand) {
      if (alive.lock()) OnPointHoverExit(place, caller, hand);
    });
    sphere->SetPulseOnHover(haptic);
    sphere->SetPriority(1);
    m_points[place].m_object = sphere;
    objects.push_back(std::move(sphere));
  }
  if (ObjectScene* scene = SceneOf(m_core)) scene->AddObjects(std::move(objects), k_pointLayer);
}

std::string Visualization::MakeLabel(const VisualizationPoint& point) const {
  std::ostringstream out;
  const auto& columns = m_table.GetColumns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const int index = static_cast<int>(c);
    // An axis without a column holds -1, which equals no index, so it marks nothing.
    const bool plotted = m_axisIndex.x == index || m_axisIndex.y == index || m_axisIndex.z == index ||
                         m_axisIndex.w == index;
    if (plotted)
      out << "<c#FFFF00FF>*" << columns[c]->GetName() << ": </c>";
    else
      out << columns[c]->GetName() << ": ";
    WriteValue(out, *columns[c], point.m_key);
    out << "\n";
  }
  return out.str();
}

VisualizationPoint* Visualization::PointOf(std::size_t place, const InteractiveObject* caller) {
  // The place alone is not enough: after a rebuild the same place may belong to another row, but
  // its sphere is a new one and the address differs.
  if (place >= m_points.size() || m_points[place].m_object.get() != caller) return nullptr;
  return &m_points[place];
}

void Visualization::OnPointHoverEnter(std::size_t place, const InteractiveObject* caller, bool hand) {
  VisualizationPoint* point = PointOf(place, caller);
  // While a point is selected, hovering changes nothing, so the selected point's label stays the
  // only one.
  if (point == nullptr || m_selected.m_valid) return;
  point->m_label = MakeLabel(*point);
  VisualizationPoint& slot = HandSlot(hand);
  // The slot is a copy, so the label has to be made before this line.
  slot = *point;
  if (m_onPointHovered) m_onPointHovered(slot);
}

void Visualization::OnPointHoverExit(std::size_t place, const InteractiveObject* caller, bool hand) {
  if (PointOf(place, caller) == nullptr || m_selected.m_valid) return;
  m_previousSelected = VisualizationPoint();
  HandSlot(hand) = VisualizationPoint();
  if (m_onPointHovered) m_onPointHovered(VisualizationPoint());
}

void Visualization::OnPointReleased(std::size_t place, const InteractiveObject* caller) {
  VisualizationPoint* point = PointOf(place, caller);
  if (point == nullptr) return;
  // The previous selection lets one point be toggled without leaving it. The first release selects
  // the hovered point and empties the hover slots, the second finds no match and moves it to
  // m_previousSelected, and the third matches there and selects it again. OnPointHoverExit ends
  // this by forgetting the previous selection.
  if (point->IsSame(m_hoveredHandA) || point->IsSame(m_hoveredHandB) || point->IsSame(m_previousSelected)) {
    point->m_label = MakeLabel(*point);
    m_selected = *point;
    m_hoveredHandA = VisualizationPoint();
    m_hoveredHandB = VisualizationPoint();
    m_previousSelected = VisualizationPoint();
  } else if (m_selected.m_valid) {
    m_previousSelected = m_selected;
    m_selected = VisualizationPoint();
  }
  if (m_onPointSelected) m_onPointSelected(m_selected);
}

void Visualization::OnPointReleasedOutside(std::size_t place, const InteractiveObject* caller) {
  if (PointOf(place, caller) == nullptr) return;
  m_selected = VisualizationPoint();
  if (m_onPointSelected) m_onPointSelected(m_selected);
}

void Visualization::OnBoxHoverExit(bool hand) {
  // A callback may rebuild the points; walk the objects as they were.
  std::vector<std::shared_ptr<InteractiveObject>> objects;
  for (const VisualizationPoint& point : m_points)
    if (point.m_object != nullptr && point.m_object->IsHovered(hand)) objects.push_back(point.m_object);
  for (const std::shared_ptr<InteractiveObject>& object : objects) {
    // The exit callback is run by hand and the hover flag cleared after it, so that a sphere does
    // not stay hovered once the hand has left the box.
    if (const auto& exit = object->GetHoverExitCallback()) exit(hand);
    object->SetHovered(hand, false);
  }
  m_hoveredHandA = VisualizationPoint();
  m_hoveredHandB = VisualizationPoint();
}

void Visualization::SynchroniseTransform() {
  if (m_box->IsMoved()) {
    if (MultiplayerClient* client = ClientOf(m_core)) client->UpdateMVDTransform(m_box->GetTransform());
    // The flag stays set while the box is held, so the placement goes out every frame; after the
    // release it is sent once more and then cleared.
    if (!m_box->IsGrabbed()) m_box->SetMoved(false);
    return;
  }
  // A box that is held but not yet moved must not be pulled away by the session's placement.
  if (m_box->IsGrabbed()) return;
  const StateSync::WorldState* world = WorldOf(m_core);
  if (world == nullptr) return;
  const glm::mat4 shared = world->GetMVDTransformation();
  // A peer's matrix that is not a number everywhere would leave the box
  // nowhere; it is not taken.
  if (shared != m_box->GetTransform() && !IsAllZero(shared) && IsFinite(shared)) m_box->SetTransform(shared);
}

void Visualization::SynchroniseAxisIndex() {
  const StateSync::WorldState* world = WorldOf(m_core);
  if (world == nullptr) return;
  const glm::ivec4 shared = world->GetMVDAxisIndex();
  if (shared == m_axisIndex || shared == glm::ivec4(0)) return;
  // A peer may show another table: only entries that name one of this
  // table's columns are taken.
  glm::ivec4 taken = m_axisIndex;
  for (int i = 0; i < 4; ++i)
    if (IsColumn(shared[i])) taken[i] = shared[i];
  // Entries that were refused keep the shared index different from the own one, so without this
  // test the plot would be rebuilt every frame.
  if (taken == m_axisIndex) return;
  m_axisIndex = taken;
  Rebuild();
}

void Visualization::Update() {
  // A hidden plot leaves the table's changed flag set, so the rebuild happens on the first update
  // after it is shown again.
  if (!m_visible) return;
  if (m_table.IsChanged()) {
    Rebuild();
    m_table.SetChanged(false);
  }
  SynchroniseTransform();
  SynchroniseAxisIndex();
  Draw();
}

}  // namespace MVD
