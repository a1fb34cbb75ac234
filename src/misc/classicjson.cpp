#include "misc/classicjson.h"

#include <json/json.h>
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// A number of the text that jsoncpp would read through its locale-bound
// stream: one with a fraction or an exponent.
struct Fractional {
  std::size_t begin = 0;
  std::size_t end = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The fractional numbers of the text, found as jsoncpp's tokenizer finds
// tokens: strings and comments are passed over, and a number is what its
// number reader takes from a '-' or a digit.
std::vector<Fractional> FractionalNumbers(const char* text, std::size_t size, bool singleQuotes) {
  std::vector<Fractional> numbers;
  std::size_t i = 0;
  while (i < size) {
    const char c = text[i];
    if (c == '"' || (c == '\'' && singleQuotes)) {
      for (++i; i < size; ++i) {
        if (text[i] == '\\') {
          ++i;
        } else if (text[i] == c) {
          ++i;
          break;
        }
      }
    } else if (c == '/' && i + 1 < size && text[i + 1] == '*') {
      i += 2;
      while (i < size && !(text[i] == '*' && i + 1 < size && text[i + 1] == '/')) ++i;
      i = std::min(size, i + 2);
    } else if (c == '/' && i + 1 < size && text[i + 1] == '/') {
      while (i < size && text[i] != '\n' && text[i] != '\r') ++i;
    } else if (c == '-' || IsDigit(c)) {
      const std::size_t begin = i;
      bool fractional = false;
      for (++i; i < size && IsDigit(text[i]); ++i) {
      }
      if (i < size && text[i] == '.') {
        fractional = true;
        for (++i; i < size && IsDigit(text[i]); ++i) {
        }
      }
      if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        fractional = true;
        ++i;
        if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
        for (; i < size && IsDigit(text[i]); ++i) {
        }
      }
      if (fractional) numbers.push_back({begin, i});
    } else {
      ++i;
    }
  }
  return numbers;
}

// jsoncpp's "* Line L, Column C" for a place in the text.
std::string Location(const char* text, std::size_t at) {
  int line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\r') {
      if (i + 1 < at && text[i + 1] == '\n') ++i;
      ++line;
      lineStart = i + 1;
    } else if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return "* Line " + std::to_string(line) + ", Column " + std::to_string(at - lineStart + 1);
}

// The number as jsoncpp reads it under the "C" locale: the whole token, one
// too small for double as what strtod makes of it (0 or a subnormal).
// False when the token is not all number ("1e", "1.5e+") or lies beyond
// double's range, which jsoncpp refuses.
bool ReadNumber(const std::string& token, double& value) {
  static const locale_t k_classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* stop = nullptr;
  value = strtod_l(token.c_str(), &stop, k_classic);
  return stop == token.c_str() + token.size() && !token.empty() && !std::isinf(value);
}

// Where a place of the text with the stand-ins lies in the original text.
// Every stand-in is `standIn` bytes long.
class OffsetMap {
 public:
  OffsetMap(const std::vector<Fractional>& numbers, std::size_t standIn)
      : m_standIn(static_cast<std::ptrdiff_t>(standIn)) {
    std::ptrdiff_t shift = 0;
    for (const Fractional& number : numbers) {
      const auto start = static_cast<std::ptrdiff_t>(number.begin);
      const Entry entry{start, static_cast<std::ptrdiff_t>(number.end - number.begin), start + shift};
      m_entries.push_back(entry);
      shift += m_standIn - entry.length;
    }
  }
  std::ptrdiff_t Original(std::ptrdiff_t at) const {
    // The last stand-in that starts at or before the place.
    std::size_t low = 0;
    std::size_t high = m_entries.size();
    while (low < high) {
      const std::size_t middle = (low + high) / 2;
      if (m_entries[middle].marked <= at) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low == 0) return at;
    const Entry& entry = m_entries[low - 1];
    const std::ptrdiff_t into = at - entry.marked;
    if (into < m_standIn) return entry.begin + std::min(into, entry.length);
    return entry.begin + entry.length + (into - m_standIn);
  }

 private:
  struct Entry {
    std::ptrdiff_t begin;   // in the original text
    std::ptrdiff_t length;  // of the number there
    std::ptrdiff_t marked;  // where its stand-in starts
  };
  std::ptrdiff_t m_standIn;
  std::vector<Entry> m_entries;
};

// Every stand-in string of the tree replaced by its number, each place
// moved back to the original text. False when a stand-in is missing, seen
// twice, or a string of the document looks like one.
bool Restore(Json::Value& value, const std::string& mark, const std::vector<double>& numbers,
             std::vector<bool>& seen, const OffsetMap& offsets) {
  value.setOffsetStart(offsets.Original(value.getOffsetStart()));
  value.setOffsetLimit(offsets.Original(value.getOffsetLimit()));
  if (value.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!value.getString(&begin, &end)) return true;
    const std::size_t size = static_cast<std::size_t>(end - begin);
    if (size < mark.size() || std::string(begin, mark.size()) != mark) return true;
    std::size_t index = 0;
    for (const char* p = begin + mark.size(); p < end; ++p) {
      if (!IsDigit(*p)) return false;
      index = index * 10 + static_cast<std::size_t>(*p - '0');
      if (index >= numbers.size()) return false;
    }
    if (size == mark.size() || seen[index]) return false;
    seen[index] = true;
    // The payload alone: comments stay with the value.
    Json::Value number(numbers[index]);
    number.setOffsetStart(value.getOffsetStart());
    number.setOffsetLimit(value.getOffsetLimit());
    value.swapPayload(number);
    return true;
  }
  if (value.isArray() || value.isObject()) {
    for (Json::Value& member : value) {
      if (!Restore(member, mark, numbers, seen, offsets)) return false;
    }
  }
  return true;
}

bool ParseWithJsoncpp(const Json::CharReaderBuilder& builder, const char* begin, const char* end, Json::Value* root,
                      std::string* errors) {
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(begin, end, root, errors);
}

}  // namespace

namespace ClassicJson {

bool Parse(const Json::CharReaderBuilder& builder, const char* begin, const char* end, Json::Value* root,
           std::string* errors) {
  const std::size_t size = static_cast<std::size_t>(end - begin);
  const Json::Value& settings = builder.settings_;
  // Numeric keys become text through jsoncpp's own number formatting; such
  // documents keep jsoncpp's reading.
  if (settings.get("allowNumericKeys", false).asBool()) return ParseWithJsoncpp(builder, begin, end, root, errors);
  const std::vector<Fractional> fractional =
      FractionalNumbers(begin, size, settings.get("allowSingleQuotes", false).asBool());
  // Whole numbers jsoncpp reads digit by digit, whatever the locale.
  if (fractional.empty()) return ParseWithJsoncpp(builder, begin, end, root, errors);

  std::vector<double> numbers;
  numbers.reserve(fractional.size());
  for (const Fractional& number : fractional) {
    double value = 0.0;
    numbers.push_back(ReadNumber(std::string(begin + number.begin, begin + number.end), value) ? value : std::nan(""));
  }

  // Each fractional number stands in as a string that names it, and the
  // numbers are put back in the tree jsoncpp builds. The stand-ins are all
  // as long, so that the places can be moved back.
  const std::string mark = "\x7F" "classic-json-number:";
  const std::size_t width = std::to_string(fractional.size()).size();
  const std::size_t standIn = mark.size() + width + 2;
  std::string marked;
  marked.reserve(size + fractional.size() * standIn);
  std::size_t copied = 0;
  for (std::size_t i = 0; i < fractional.size(); ++i) {
    marked.append(begin + copied, begin + fractional[i].begin);
    std::string index = std::to_string(i);
    index.insert(0, width - index.size(), '0');
    marked += '"' + mark + index + '"';
    copied = fractional[i].end;
  }
  marked.append(begin + copied, end);

  // Errors are reported on a text of the same length as the original, each
  // fractional number a 0 and blanks ("-1.5e3" as "0     ": a number that
  // what follows cannot extend), so that jsoncpp names the places it names
  // under the "C" locale.
  const auto failWithOriginalPlaces = [&]() {
    std::string whole(begin, end);
    for (const Fractional& number : fractional) {
      whole[number.begin] = '0';
      for (std::size_t at = number.begin + 1; at < number.end; ++at) whole[at] = ' ';
    }
    if (ParseWithJsoncpp(builder, whole.data(), whole.data() + whole.size(), root, errors)) {
      // Only a number made whole can make it parse: the original's own
      // reading is the answer.
      return ParseWithJsoncpp(builder, begin, end, root, errors);
    }
    // What jsoncpp built before it stopped holds the stand-ins' numbers.
    *root = Json::Value();
    return false;
  };

  Json::Value parsed;
  std::string markedErrors;
  if (!ParseWithJsoncpp(builder, marked.data(), marked.data() + marked.size(), &parsed, &markedErrors)) {
    return failWithOriginalPlaces();
  }
  const OffsetMap offsets(fractional, standIn);
  std::vector<bool> seen(fractional.size(), false);
  // A stand-in that went missing lay beyond the root value, in text that
  // jsoncpp leaves unread.
  if (!Restore(parsed, mark, numbers, seen, offsets)) return ParseWithJsoncpp(builder, begin, end, root, errors);
  // A token of the document that is not all number, refused as jsoncpp
  // refuses it.
  for (std::size_t i = 0; i < fractional.size(); ++i) {
    if (!seen[i] || !std::isnan(numbers[i])) continue;
    if (errors != nullptr) {
      *errors = Location(begin, fractional[i].begin) + "\n  '" +
                std::string(begin + fractional[i].begin, begin + fractional[i].end) + "' is not a number.\n";
    }
    *root = Json::Value();
    return false;
  }
  *root = std::move(parsed);
  if (errors != nullptr) errors->clear();
  return true;
}

bool Parse(const Json::CharReaderBuilder& builder, const std::string& text, Json::Value* root, std::string* errors) {
  return Parse(builder, text.data(), text.data() + text.size(), root, errors);
}

bool ParseStream(const Json::CharReaderBuilder& builder, std::istream& in, Json::Value* root, std::string* errors) {
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  return Parse(builder, text, root, errors);
}

std::string StyledText(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
  return writer.write(value);
#pragma GCC diagnostic pop
}

}  // namespace ClassicJson
