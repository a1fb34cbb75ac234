#pragma once
// The names of the skeleton's type numbers, from the configuration string
// "swcTypes": entries "number:name" separated by ";" ("1:Soma;2:Axon").
// The variable is read afresh by every call, so an edit shows at the next
// export or import.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "misc/vfexport.h"

class VOXMIRA_API SWCTypeNames {
 public:
  // (number text, name) in the order of the value, the number unconverted:
  // never fails. Empty pieces are kept (a trailing ";" gives an empty last
  // entry); an entry without ":" has an empty name; pieces after a second
  // ":" are ignored.
  static std::vector<std::pair<std::string, std::string>> Entries();
  // Number to name, the later name of a repeated number winning.
  static std::map<std::int32_t, std::string> NamesByNumber();
  // Name (compared byte by byte) to number, the later number winning.
  static std::map<std::string, std::int32_t> NumbersByName();

  // The same from a given value. A number text is read as a decimal int32
  // after leading white space and a sign, up to its first non-digit; one
  // that does not begin with a number throws std::invalid_argument, one
  // outside the int32 range std::out_of_range, each naming the variable,
  // the entry's position (from 1) and its text.
  static std::vector<std::pair<std::string, std::string>> EntriesOf(const std::string& value);
  static std::map<std::int32_t, std::string> NamesByNumberOf(const std::string& value);
  static std::map<std::string, std::int32_t> NumbersByNameOf(const std::string& value);
};
