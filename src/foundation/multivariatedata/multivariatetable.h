#pragma once
// A multivariate data table: shared column handles in CSV column order,
// their type codes and the table's name (the stem of its CSV file). Copies
// share the column objects, so a value added through one is seen through
// every copy.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/multivariatedata/multivariatecolumn.h"

namespace VFSerialisation {
template <typename T, typename Enable>
struct Codec;
}

class VOXMIRA_API MultivariateTable {
 public:
  MultivariateTable() = default;
  MultivariateTable(std::string name, const std::vector<std::shared_ptr<MultivariateColumn>>& columns);

  // AddValue of cell i on column i under the key; cells past the last
  // column are dropped. Marks the table changed.
  void AddRow(const std::string& rowKey, const std::vector<std::string>& cells);
  bool IsChanged() const { return m_changed; }
  void SetChanged(bool changed) { m_changed = changed; }
  const std::vector<std::shared_ptr<MultivariateColumn>>& GetColumns() const { return m_columns; }
  const std::vector<std::int32_t>& GetColumnTypes() const { return m_columnTypes; }
  const std::string& GetName() const { return m_name; }

 private:
  // A read keeps the stored code list as it is.
  friend struct VFSerialisation::Codec<MultivariateTable, void>;
  std::vector<std::shared_ptr<MultivariateColumn>> m_columns;
  std::vector<std::int32_t> m_columnTypes;
  std::string m_name;
  bool m_changed = false;
};
