#include "foundation/multivariatedata/multivariatedata.h"

#include <charconv>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/multivariatedata/vfserialisation.h"
#include "projectfileio/dbaccessor.h"

namespace MVD {
namespace {

std::string FloatText(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

// The row's value as the plot's point text; empty when the row has none.
std::string ValueText(const MultivariateColumn& column, const std::string& key) {
  switch (column.GetType()) {
    case MultivariateColumn::Float: {
      const auto& values = static_cast<const MultivariateFloatColumn&>(column).GetValues();
      const auto found = values.find(key);
      return found != values.end() ? FloatText(found->second) : std::string();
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

template <typename Column>
void InsertKeys(const MultivariateColumn& column, std::set<std::string>& keys) {
  for (const auto& entry : static_cast<const Column&>(column).GetValues()) keys.insert(entry.first);
}

}  // namespace

void Visualization::ResetAxisIndex() {
  const int columns = static_cast<int>(m_table.GetColumns().size());
  for (int i = 0; i < 4; ++i) m_axisIndex[i] = i < columns ? i : -1;
}

void Visualization::Rebuild() {
  ShellTrace::Add("MVD::Visualization::Rebuild");
  ++m_rebuilds;
  m_points.clear();
  m_defaultColors = true;
  const auto& columns = m_table.GetColumns();
  std::set<std::string> keys;
  for (const std::shared_ptr<MultivariateColumn>& column : columns) {
    if (column->GetType() == MultivariateColumn::Float)
      InsertKeys<MultivariateFloatColumn>(*column, keys);
    else if (column->GetType() == MultivariateColumn::Int)
      InsertKeys<MultivariateIntColumn>(*column, keys);
    else
      InsertKeys<MultivariateTextColumn>(*column, keys);
  }
  const int plotted = m_axisIndex.w;
  const MultivariateColumn* column =
      plotted >= 0 && plotted < static_cast<int>(columns.size()) ? columns[static_cast<std::size_t>(plotted)].get()
                                                                 : nullptr;
  for (const std::string& key : keys) {
    VisualizationPoint point;
    if (column != nullptr) point.text = ValueText(*column, key);
    m_points.push_back(std::move(point));
  }
  if (column != nullptr) m_defaultColors = !CustomizePointColors(column->GetName(), m_points);
}

int Visualization::MaskIDOf(const std::string& text) const {
  int id = 0;
  if (m_maskIDLookup) {
    id = m_maskIDLookup(text);
  } else {
    try {
      id = std::stoi(text);
    } catch (const std::logic_error&) {
      return 0;
    }
  }
  return id >= 0 && id <= 0xFFFF ? id : 0;
}

}  // namespace MVD

MultivariateTable MultivariateData::LoadFromDB(ProjectIO::DBAccessor database, const std::string& name) {
  return AnnotationRecords::ReadRecord<MultivariateTable>(database, "multivariateData::" + name, MultivariateTable());
}
