#pragma once
// One column of a multivariate data table: its values by row key (keys
// order byte-wise, so "10" sorts between "1" and "2"), the range of the
// values it accepted and, for text, how often each text was added. The
// concrete kind converts each cell; columns are held in shared handles, so
// the base needs no virtual destructor.
#include <cfloat>
#include <cstdint>
#include <map>
#include <string>

#include "misc/vfexport.h"

class VOXMIRA_API MultivariateColumn {
 public:
  enum Type : std::int32_t { Float = 0, Int = 1, Text = 2 };

  virtual std::string GetName() const { return m_name; }
  virtual void SetName(const std::string& name) { m_name = name; }
  virtual std::int32_t GetType() const = 0;
  // Throws std::out_of_range "Value not found" for a key without a value.
  virtual std::int32_t GetIntValue(const std::string& rowKey) const = 0;
  // Converts one cell and stores it under the key, replacing its old value.
  virtual void AddValue(const std::string& rowKey, const std::string& cell) = 0;
  virtual float GetMax() const { return HasValues() ? m_max : 0.0f; }
  virtual float GetMin() const { return HasValues() ? m_min : 0.0f; }
  virtual const std::map<std::string, std::int32_t>& GetDistinctValues() const { return m_distinct; }
  virtual void Clear();

  // The range as stored, without the empty column's 0.
  float StoredMax() const { return m_max; }
  float StoredMin() const { return m_min; }
  void SetRange(float minimum, float maximum) {
    m_min = minimum;
    m_max = maximum;
  }
  std::map<std::string, std::int32_t>& Distinct() { return m_distinct; }
  virtual std::size_t GetValueCount() const = 0;

 protected:
  MultivariateColumn() = default;
  MultivariateColumn(const MultivariateColumn&) = default;
  MultivariateColumn& operator=(const MultivariateColumn&) = default;
  ~MultivariateColumn() = default;
  virtual bool HasValues() const { return GetValueCount() != 0; }

  std::string m_name;
  float m_max = -FLT_MAX;
  float m_min = FLT_MAX;
  std::map<std::string, std::int32_t> m_distinct;
};

// The cell forms the columns accept, matched by hand: the library's regular
// expressions recurse once per character and a long cell overflows the stack.
namespace MultivariateCells {
// [-+]?[0-9]*\.?[0-9]+ over the whole cell.
VOXMIRA_API bool IsFloat(const std::string& cell);
// [-+]?[0-9]+ over the whole cell.
VOXMIRA_API bool IsInt(const std::string& cell);
// [-+]?[0-9]*\.?[0-9]*[eE]?\+?[0-9]* over the whole cell: a first-row cell
// that makes its column a float column.
VOXMIRA_API bool IsNumericKind(const std::string& cell);
}  // namespace MultivariateCells
