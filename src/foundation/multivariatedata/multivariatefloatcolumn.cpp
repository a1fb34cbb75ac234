/*
 * Stores float cells by row key, with -FLT_MAX for a cell that is not a plain decimal, and
 * truncates them when read as integers.
 */
#include "foundation/multivariatedata/multivariatefloatcolumn.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

std::int32_t MultivariateFloatColumn::GetIntValue(const std::string& rowKey) const {
  const auto found = m_values.find(rowKey);
  if (found == m_values.end()) throw std::out_of_range("Value not found");
  const float value = found->second;
  // Outside the int32 range (the missing marker too) there is no truncation.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

void MultivariateFloatColumn::AddValue(const std::string& rowKey, const std::string& cell) {
  if (!MultivariateCells::IsFloat(cell)) {
    m_values[rowKey] = -FLT_MAX;
    return;
  }
  // Conversion comes before the store, so a cell too large for float throws out_of_range and
  // leaves the old value. The range only widens: replacing a value does not shrink it.
  const float value = std::stof(cell);
  m_values[rowKey] = value;
  m_max = std::max(m_max, value);
  m_min = std::min(m_min, value);
}

void MultivariateFloatColumn::Clear() {
  MultivariateColumn::Clear();
  m_values.clear();
}
