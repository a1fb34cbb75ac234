/*
 * Builds a table over shared columns, taking each type code from its column, and spreads a row's
 * cells across them.
 */
#include "foundation/multivariatedata/multivariatetable.h"

#include <algorithm>
#include <utility>

MultivariateTable::MultivariateTable(std::string name, const std::vector<std::shared_ptr<MultivariateColumn>>& columns)
    : m_columns(columns), m_name(std::move(name)) {
  m_columnTypes.reserve(m_columns.size());
  for (const std::shared_ptr<MultivariateColumn>& column : m_columns) m_columnTypes.push_back(column->GetType());
}

void MultivariateTable::AddRow(const std::string& rowKey, const std::vector<std::string>& cells) {
  // A short row is accepted: the columns past its last cell get no value from this call.
  const std::size_t count = std::min(cells.size(), m_columns.size());
  for (std::size_t i = 0; i < count; ++i) m_columns[i]->AddValue(rowKey, cells[i]);
  m_changed = true;
}
