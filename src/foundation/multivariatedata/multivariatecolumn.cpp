#include "foundation/multivariatedata/multivariatecolumn.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipDigits(const std::string& text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

std::size_t SkipSign(const std::string& text, std::size_t at) {
  return at < text.size() && (text[at] == '-' || text[at] == '+') ? at + 1 : at;
}

}  // namespace

void MultivariateColumn::Clear() {
  m_max = -FLT_MAX;
  m_min = FLT_MAX;
  m_distinct.clear();
}

namespace MultivariateCells {

bool IsFloat(const std::string& cell) {
  // Either digits alone or digits, a point and at least one digit.
  std::size_t at = SkipSign(cell, 0);
  const std::size_t whole = SkipDigits(cell, at);
  if (whole == cell.size()) return whole > at;
  if (cell[whole] != '.') return false;
  const std::size_t fraction = SkipDigits(cell, whole + 1);
  return fraction == cell.size() && fraction > whole + 1;
}

bool IsInt(const std::string& cell) {
  const std::size_t at = SkipSign(cell, 0);
  return at < cell.size() && SkipDigits(cell, at) == cell.size();
}

bool IsNumericKind(const std::string& cell) {
  // Every part is optional and each starts with characters its predecessor
  // cannot take, so taking each part greedily decides the whole match.
  std::size_t at = SkipSign(cell, 0);
  at = SkipDigits(cell, at);
  if (at < cell.size() && cell[at] == '.') ++at;
  at = SkipDigits(cell, at);
  if (at < cell.size() && (cell[at] == 'e' || cell[at] == 'E')) ++at;
  if (at < cell.size() && cell[at] == '+') ++at;
  at = SkipDigits(cell, at);
  return at == cell.size();
}

}  // namespace MultivariateCells
