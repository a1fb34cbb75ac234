// The mask statistics plot and the annotated-mask plot of a voxel project:
// the statistics rows measured per mask id, the points' colours from the
// annotation palette, picking a point to select its mask, and the data
// plot's stored axis choice.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/colorpalette/colorpalette.h"
#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "foundation/multivariatedata/multivariateintcolumn.h"
#include "foundation/multivariatedata/multivariatetextcolumn.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

std::string FormatFixed(double value) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof(buffer), "%f", value);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof(buffer)) return buffer;
  // Values past about 1e55 need more room.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%f", value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The palette colour of mask `id`: ids 1 to 16 take entries 1 to 16 and
// repeat from 17, the remainder keeping the sign of id - 1 (so id 0, and
// negative ids, fall below entry 1).
// Opaque: a plot's spheres take their opacity from the point's colour, and
// a mask's point with alpha 0 was drawn as nothing at all.
glm::ivec4 MaskColor(long long id) {
  const long long k = (id - 1) % 16 + 1;
  return glm::ivec4(GetiVec3Color(static_cast<int>(k)), 255);
}

// The text as std::stoi reads it; false when it refuses the text.
bool ParseInteger(const std::string& text, int& value) {
  try {
    value = std::stoi(text);
    return true;
  } catch (const std::logic_error&) {
    return false;
  }
}

// A mask id is 16 bits: a larger or negative number names no mask, rather
// than the mask its low bits happen to give.
std::uint16_t MaskIDOfText(const std::string& text) {
  int value = 0;
  if (!ParseInteger(text, value) || value < 0 || value > 0xFFFF) return 0;
  return static_cast<std::uint16_t>(value);
}

// The first-column cell of the point's row: what the annotated-mask plot
// reads as the mask id. Empty when the row has none.
std::string FirstColumnText(const MultivariateTable& table, const std::string& key) {
  if (table.GetColumns().empty()) return std::string();
  const MultivariateColumn& column = *table.GetColumns().front();
  switch (column.GetType()) {
    case MultivariateColumn::Float: {
      const auto& values = static_cast<const MultivariateFloatColumn&>(column).GetValues();
      const auto found = values.find(key);
      if (found == values.end() || !std::isfinite(found->second)) return std::string();
      // A mask id is whole: 7.5 names no mask rather than mask 7.
      if (found->second != std::floor(found->second)) return std::string();
      char text[32];
      std::snprintf(text, sizeof text, "%.0f", static_cast<double>(found->second));
      return text;
    }
    case MultivariateColumn::Int: {
      const auto& values = static_cast<const MultivariateIntColumn&>(column).GetValues();
      const auto found = values.find(key);
      return found != values.end() ? std::to_string(found->second) : std::string();
    }
    default: {
      const auto& values = static_cast<const MultivariateTextColumn&>(column).GetValues();
      const auto found = values.find(key);
      return found != values.end() ? found->second : std::string();
    }
  }
}

bool IsAmong(const std::vector<std::uint16_t>& ids, int id) {
  return id > 0 && id <= 0xFFFF && std::binary_search(ids.begin(), ids.end(), static_cast<std::uint16_t>(id));
}

}  // namespace

void VoxelProject::CreateStackForMaskMVD() {
  m_calls.Add(Call::CreateStackForMaskMVD);
  switch (GetCurrentMultivariateDataSource()) {
    case MVD::MaskStatistics:
      m_maskMVDPoints = m_octree.GetMaskedTags();
      break;
    case MVD::MaskAnnotation: {
      const std::shared_ptr<MVD::Visualization> plot = m_multivariateDataMap[MVD::MaskAnnotation];
      if (plot == nullptr) break;
      plot->SetTable(plot->GetTable());
      plot->Rebuild();
      break;
    }
    default:
      break;
  }
}

void VoxelProject::UpdateMaskMVD(std::uint16_t id, const std::vector<glm::vec4>& histogram) {
  m_calls.Add(Call::UpdateMaskMVD);
  const int channels = std::clamp(GetChannelCount(), 0, 4);
  const glm::vec4 mean = m_octree.GetAverageIntensities();
  const ROIManager* roi = GetROIManager();
  const glm::vec3 dimensions = roi != nullptr ? roi->GetROIDimensions() : glm::vec3(0.0f);
  const double volumeFactor = static_cast<double>(dimensions.x) * dimensions.y * dimensions.z;

  double minimum[4] = {255.0, 255.0, 255.0, 255.0};
  double maximum[4] = {0.0, 0.0, 0.0, 0.0};
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  double total[4] = {0.0, 0.0, 0.0, 0.0};
  double squares[4] = {0.0, 0.0, 0.0, 0.0};
  int notNumbers = 0;
  for (std::size_t i = 0; i < histogram.size(); ++i) {
    const double level = static_cast<double>(i);
    for (int c = 0; c < 4; ++c) {
      double k = histogram[i][c];
      if (std::isnan(k)) {
        ++notNumbers;
        k = 0.0;
      }
      if (c < channels && k > 0.0) {
        minimum[c] = std::min(minimum[c], level);
        maximum[c] = std::max(maximum[c], level);
      }
      sum[c] += k * volumeFactor * level;
      total[c] += k;
      const double offset = level - mean[c];
      squares[c] += k * offset * offset;
    }
  }
  if (notNumbers > 0)
    Print(1, "The histogram of mask %u holds %d counts that are not numbers; they count as 0.", id, notNumbers);

  std::vector<std::string> row{std::to_string(id), FormatFixed(m_octree.GetMaskedVolumeByID(id))};
  for (int c = 0; c < channels; ++c) {
    const double variance = squares[c] / total[c];
    const double deviation = variance == 0.0 || std::isnan(variance) ? 0.0 : std::sqrt(variance);
    for (const double value : {minimum[c], maximum[c], sum[c], static_cast<double>(mean[c]), deviation})
      row.push_back(FormatFixed(value));
  }

  const std::shared_ptr<MVD::Visualization> plot = m_multivariateDataMap[MVD::MaskStatistics];
  if (plot == nullptr) return;
  plot->GetTable().AddRow(std::to_string(id), row);
  plot->SetTable(plot->GetTable());
  if (m_maskMVDPoints.empty()) plot->Rebuild();
}

void VoxelProject::SetMaskID(std::uint16_t id, bool countVolume) {
  if (ROIManager* roi = GetROIManager()) roi->SetMaskID(id);
  m_octree.SetMaskID(id);
  if (m_dvr != nullptr) m_dvr->SetMaskID(id);
  if (countVolume) {
    m_octree.SetCountVolume(true);
    CreateHistogram();
  } else if (m_octree.GetMaskedVolumeByID(id) != 0.0f) {
    CreateHistogram();
  } else {
    // Nothing of this mask is in view: the tablet shows an empty histogram
    // at the next update instead of the previous mask's.
    m_octree.ResetHistogram();
    m_octree.SetIsHistogramReady(true);
  }
  CalculateColoc();
}

void VoxelProject::SaveAnnotationMVDAxisIndex() {
  const std::shared_ptr<MVD::Visualization> plot = m_multivariateDataMap[MVD::Annotation];
  if (plot == nullptr) return;
  ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  database.PutValue(database.ComposeKey("mvdAxisIndex"), plot->GetAxisIndex());
}

bool VoxelProject::MaskScatterplotCustomizeColorsPointColors(const std::string& column,
                                                             std::vector<MVD::VisualizationPoint>& points) {
  if (column != "Mask ID") return false;
  for (MVD::VisualizationPoint& point : points) {
    int id = 0;
    if (!ParseInteger(point.m_key, id)) {
      Print(2, "Invalid mask scatterplot point \"%s\"", point.m_key.c_str());
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      continue;
    }
    point.m_color = MaskColor(id);
  }
  return true;
}

int VoxelProject::MaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point) {
  if (m_dvr == nullptr) return 0;
  return MaskIDOfText(point.m_key);
}

void VoxelProject::MaskScatterplotPointHovered(const MVD::VisualizationPoint& point) {
  MaskScatterplotPointSelectedOrHovered(point);
}

void VoxelProject::MaskScatterplotPointSelected(const MVD::VisualizationPoint& point) {
  const int id = MaskScatterplotPointSelectedOrHovered(point);
  if (id != 0) SetMaskID(static_cast<std::uint16_t>(id), false);
}

bool VoxelProject::AnnotatedMaskScatterplotCustomizeColorsPointColors(const std::string& column,
                                                                      std::vector<MVD::VisualizationPoint>& points) {
  if (column != m_annotatedMaskIDColumnName) return false;
  const std::shared_ptr<MVD::Visualization> plot = m_multivariateDataMap[MVD::MaskAnnotation];
  const std::vector<std::uint16_t> present = m_octree.GetMaskedTags();
  for (MVD::VisualizationPoint& point : points) {
    const int id = plot != nullptr ? MaskIDOfText(FirstColumnText(plot->GetTable(), point.m_key)) : 0;
    point.m_color = IsAmong(present, id) ? MaskColor(id) : glm::ivec4(0);
  }
  return true;
}

int VoxelProject::AnnotatedMaskScatterplotPointSelectedOrHovered(const MVD::VisualizationPoint& point) {
  if (m_dvr == nullptr) return 0;
  const std::shared_ptr<MVD::Visualization> plot = m_multivariateDataMap[MVD::MaskAnnotation];
  return plot != nullptr ? MaskIDOfText(FirstColumnText(plot->GetTable(), point.m_key)) : 0;
}

void VoxelProject::AnnotatedMaskScatterplotPointHovered(const MVD::VisualizationPoint& point) {
  AnnotatedMaskScatterplotPointSelectedOrHovered(point);
}

void VoxelProject::AnnotatedMaskScatterplotPointSelected(const MVD::VisualizationPoint& point) {
  const int id = AnnotatedMaskScatterplotPointSelectedOrHovered(point);
  if (IsAmong(m_octree.GetMaskedTags(), id)) SetMaskID(static_cast<std::uint16_t>(id), false);
}

// The plots may be held past the project (a menu keeps the one it shows):
// a callback that outlives the project does nothing.
void VoxelProject::InstallMaskStatisticsCallbacks() {
  const std::shared_ptr<MVD::Visualization> plot = m_multivariateDataMap[MVD::MaskStatistics];
  if (plot == nullptr) return;
  const std::weak_ptr<char> alive = m_alive;
  plot->SetPointSelectedCallback([this, alive](const MVD::VisualizationPoint& point) {
    if (alive.lock()) MaskScatterplotPointSelected(point);
  });
  plot->SetPointHoveredCallback([this, alive](const MVD::VisualizationPoint& point) {
    if (alive.lock()) MaskScatterplotPointHovered(point);
  });
  plot->SetCustomizeColorsCallback(
      [this, alive](const std::string& column, std::vector<MVD::VisualizationPoint>& points) {
        return alive.lock() ? MaskScatterplotCustomizeColorsPointColors(column, points) : false;
      });
}

void VoxelProject::InstallAnnotatedMaskCallbacks() {
  const std::shared_ptr<MVD::Visualization> plot = m_multivariateDataMap[MVD::MaskAnnotation];
  if (plot == nullptr) return;
  const std::weak_ptr<char> alive = m_alive;
  plot->SetPointSelectedCallback([this, alive](const MVD::VisualizationPoint& point) {
    if (alive.lock()) AnnotatedMaskScatterplotPointSelected(point);
  });
  plot->SetPointHoveredCallback([this, alive](const MVD::VisualizationPoint& point) {
    if (alive.lock()) AnnotatedMaskScatterplotPointHovered(point);
  });
  plot->SetCustomizeColorsCallback(
      [this, alive](const std::string& column, std::vector<MVD::VisualizationPoint>& points) {
        return alive.lock() ? AnnotatedMaskScatterplotCustomizeColorsPointColors(column, points) : false;
      });
}
