/*
 * Declares the text kind of column, whose cells are kept verbatim by row key.
 */
#pragma once
#include <map>
#include <string>

#include "foundation/multivariatedata/multivariatecolumn.h"

class VOXMIRA_API MultivariateTextColumn final : public MultivariateColumn {
 public:
  using Value = std::string;
  std::int32_t GetType() const override { return Text; }
  std::int32_t GetIntValue(const std::string& rowKey) const override;
  void AddValue(const std::string& rowKey, const std::string& cell) override;
  void Clear() override;
  std::size_t GetValueCount() const override { return m_values.size(); }
  const std::map<std::string, Value>& GetValues() const { return m_values; }
  /* Writing through this map skips AddValue, so the caller must also set the range and the
     distinct counts, as ReadColumn does. */
  std::map<std::string, Value>& Values() { return m_values; }

 private:
  std::map<std::string, Value> m_values;
};
