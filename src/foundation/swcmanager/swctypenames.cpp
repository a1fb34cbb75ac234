/*
 * Turns the configured text into entries and then into lookup maps. EntriesOf cuts the value at
 * ";" and each entry at ":", and the two map builders convert the number texts through Number,
 * which throws on a bad one. The methods without a parameter fetch the variable and forward to
 * their counterparts.
 */
#include "foundation/swcmanager/swctypenames.h"

#include <cctype>
#include <limits>
#include <stdexcept>

#include "configsettings/configmanager.h"

namespace {

const char* const k_variable = "swcTypes";

std::vector<std::string> Split(const std::string& text, char separator) {
  // Starting with one piece means the result is never empty, not even for an empty text, so
  // EntriesOf can read pieces[0] unchecked.
  std::vector<std::string> pieces(1);
  for (const char c : text) {
    if (c == separator)
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

// The entry's own words in every message: the bare conversion would only
// say "stoi".
std::int32_t Number(const std::string& text, std::size_t position) {
  const std::string where = std::string(k_variable) + " entry " + std::to_string(position) + " ('" + text + "')";
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A digit must follow the sign directly: "- 3" and "+" are refused like "abc".
  if (i == text.size() || std::isdigit(static_cast<unsigned char>(text[i])) == 0)
    throw std::invalid_argument(where + " has no number");
  std::int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked at each digit so that a long text cannot overflow the 64-bit value. The limit is one
    // above the int32 maximum because the sign is not applied yet: 2147483648 must pass here for
    // "-2147483648" to be readable.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
      throw std::out_of_range(where + " has a number outside the 32-bit range");
  }
  if (negative) value = -value;
  // Catches the one magnitude the loop let through for the negative case: 2147483648 without a
  // minus.
  if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
    throw std::out_of_range(where + " has a number outside the 32-bit range");
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SWCTypeNames::EntriesOf(const std::string& value) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& entry : Split(value, ';')) {
    const std::vector<std::string> pieces = Split(entry, ':');
    entries.emplace_back(pieces[0], pieces.size() > 1 ? pieces[1] : std::string());
  }
  return entries;
}

std::map<std::int32_t, std::string> SWCTypeNames::NamesByNumberOf(const std::string& value) {
  std::map<std::int32_t, std::string> names;
  std::size_t position = 0;
  // Position is raised before the call, so messages count entries from 1; assigning through
  // operator[] lets a later entry replace an earlier one.
  for (const auto& [number, name] : EntriesOf(value)) names[Number(number, ++position)] = name;
  return names;
}

std::map<std::string, std::int32_t> SWCTypeNames::NumbersByNameOf(const std::string& value) {
  std::map<std::string, std::int32_t> numbers;
  std::size_t position = 0;
  for (const auto& [number, name] : EntriesOf(value)) numbers[name] = Number(number, ++position);
  return numbers;
}

std::vector<std::pair<std::string, std::string>> SWCTypeNames::Entries() {
  return EntriesOf(ConfigManager::GetStringVariable(k_variable));
}

std::map<std::int32_t, std::string> SWCTypeNames::NamesByNumber() {
  return NamesByNumberOf(ConfigManager::GetStringVariable(k_variable));
}

std::map<std::string, std::int32_t> SWCTypeNames::NumbersByName() {
  return NumbersByNameOf(ConfigManager::GetStringVariable(k_variable));
}
