/*
 * Stores int32 cells by row key, with INT_MIN for a cell that is not a whole number.
 */
#include "foundation/multivariatedata/multivariateintcolumn.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

std::int32_t MultivariateIntColumn::GetIntValue(const std::string& rowKey) const {
  const auto found = m_values.find(rowKey);
  if (found == m_values.end()) throw std::out_of_range("Value not found");
  return found->second;
}

void MultivariateIntColumn::AddValue(const std::string& rowKey, const std::string& cell) {
  if (!MultivariateCells::IsInt(cell)) {
    m_values[rowKey] = INT_MIN;
    return;
  }
  const std::int32_t value = std::stoi(cell);
  m_values[rowKey] = value;
  // The range is held in float, so an integer beyond 2^24 may be rounded there: 16777217 counts as
  // 16777216, while m_values keeps it exactly.
  m_max = std::max(m_max, static_cast<float>(value));
  m_min = std::min(m_min, static_cast<float>(value));
}

void MultivariateIntColumn::Clear() {
  MultivariateColumn::Clear();
  m_values.clear();
}
