#include "foundation/multivariatedata/multivariatedata.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"

namespace MVD {
namespace {

std::atomic<int> g_rowCount{0};

const char* const k_rowCountKey = "mvdCount";

// The whole text as a finite number; leading and trailing blanks allowed.
bool ReadNumber(const std::string& text, float& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const float parsed = std::strtof(begin, &end);
  if (end == begin || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || parsed != parsed) return false;
  value = parsed;
  return true;
}

}  // namespace

void DataTable::SetRow(const std::string& key, const std::vector<std::string>& cells) {
  const std::size_t count = std::min(cells.size(), columns.size());
  for (std::size_t i = 0; i < count; ++i) {
    DataColumn& column = columns[i];
    column.cells[key] = cells[i];
    float value = 0.0f;
    if (!ReadNumber(cells[i], value)) continue;
    column.minimum = std::min(column.minimum, value);
    column.maximum = std::max(column.maximum, value);
  }
  changed = true;
}

void Visualization::ResetAxisIndex() {
  const int columns = m_data != nullptr ? static_cast<int>(m_data->columns.size()) : 0;
  for (int i = 0; i < 4; ++i) m_axisIndex[i] = i < columns ? i : -1;
}

void Visualization::Rebuild() {
  ShellTrace::Add("MVD::Visualization::Rebuild");
  ++m_rebuilds;
  m_points.clear();
  m_defaultColors = true;
  if (m_data == nullptr) return;
  std::set<std::string> keys;
  for (const DataColumn& column : m_data->columns)
    for (const auto& cell : column.cells) keys.insert(cell.first);
  const int plotted = m_axisIndex.w;
  const DataColumn* column =
      plotted >= 0 && plotted < static_cast<int>(m_data->columns.size()) ? &m_data->columns[static_cast<std::size_t>(plotted)]
                                                                         : nullptr;
  for (const std::string& key : keys) {
    VisualizationPoint point;
    if (column != nullptr) {
      const auto cell = column->cells.find(key);
      if (cell != column->cells.end()) point.text = cell->second;
    }
    m_points.push_back(std::move(point));
  }
  if (column != nullptr) m_defaultColors = !CustomizePointColors(column->name, m_points);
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

bool Loader::IngestFromCSV(ProjectIO::DBAccessor database, const VF::Path& path, bool header) {
  AnnotationFiles::Call call = AnnotationFiles::CallOver("MVD::Loader::IngestFromCSV", database);
  call.paths = {path};
  call.header = header;
  if (!AnnotationFiles::CallRecord::Answer(std::move(call))) return false;
  const int rows = g_rowCount.load();
  std::string bytes(sizeof(rows), '\0');
  std::memcpy(bytes.data(), &rows, sizeof(rows));
  if (database.PutRaw(database.ComposeKey(k_rowCountKey), bytes)) return true;
  Print(2, "The row count of %s could not be stored under \"%s\".", path.c_str(),
        database.ComposeKey(k_rowCountKey).c_str());
  return false;
}

void Loader::SetRowCount(int rows) { g_rowCount.store(rows); }

}  // namespace MVD
