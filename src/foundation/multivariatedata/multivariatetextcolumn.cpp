/*
 * Stores cells as text by row key and gives the column a range that spans its distinct texts.
 */
#include "foundation/multivariatedata/multivariatetextcolumn.h"

#include <stdexcept>

std::int32_t MultivariateTextColumn::GetIntValue(const std::string& rowKey) const {
  const auto found = m_values.find(rowKey);
  if (found == m_values.end()) throw std::out_of_range("Value not found");
  // stoi reads a leading number, so "12ab" gives 12, and it throws invalid_argument when there is
  // none.
  return std::stoi(found->second);
}

void MultivariateTextColumn::AddValue(const std::string& rowKey, const std::string& cell) {
  m_values[rowKey] = cell;
  // The counter counts adds, not rows: a replaced text keeps its count.
  const auto [entry, inserted] = m_distinct.emplace(cell, 0);
  if (!inserted) ++entry->second;
  // Three distinct texts give the range 0 to 2.
  m_max = static_cast<float>(m_distinct.size()) - 1.0f;
  m_min = 0.0f;
}

void MultivariateTextColumn::Clear() {
  MultivariateColumn::Clear();
  m_values.clear();
}
