/*
 * Searches a JSON document depth-first for the first string or member name that is not UTF-8 and
 * words its place for a message. FirstNonUtf8 starts Walk, which tests each text with IsUtf8 and
 * stops at the first bad one. The names and positions leading there are gathered while the
 * recursion unwinds, then joined in reverse.
 */
#include "datalibraries/jsontextcheck.h"

#include <vector>

namespace JsonTextCheck {

namespace {

// Depth-first; the document's nesting is bounded by the reader. The path
// is built only on the way back from a problem, as the walk of a good
// document needs none of it.
bool Walk(const Json::Value& value, std::vector<std::string>& path, std::string& problem) {
  if (value.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (value.getString(&begin, &end) && !IsUtf8(begin, end)) {
      problem = "not UTF-8 text";
      return false;
    }
    return true;
  }
  if (value.isArray()) {
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      if (!Walk(value[i], path, problem)) {
        path.push_back("\"" + std::to_string(i) + "\"");
        return false;
      }
    }
    return true;
  }
  if (value.isObject()) {
    for (auto member = value.begin(); member != value.end(); ++member) {
      const char* end = nullptr;
      const char* begin = member.memberName(&end);
      if (!IsUtf8(begin, end)) {
        // A bad name is described in the problem itself and not pushed, so the path ends at the
        // object that holds it.
        problem = Shown(std::string(begin, end)) + " is not UTF-8 text";
        return false;
      }
      if (!Walk(*member, path, problem)) {
        path.push_back(Shown(std::string(begin, end)));
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::string Shown(const std::string& text) {
  if (IsUtf8(text)) return "\"" + text + "\"";
  return "a name of " + std::to_string(text.size()) + " bytes";
}

bool IsUtf8(const char* begin, const char* end) {
  const auto* p = reinterpret_cast<const unsigned char*>(begin);
  const auto* const stop = reinterpret_cast<const unsigned char*>(end);
  while (p < stop) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    int length = 0;
    unsigned long codepoint = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codepoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codepoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codepoint = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before the loop below could read
    // past `stop`.
    if (stop - p < length) return false;
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      codepoint = (codepoint << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and what lies beyond Unicode.
    static constexpr unsigned long k_smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The bytes C0 80 decode to 0, below the 0x80 that two bytes must reach, so they are refused;
    // ED A0 80 gives 0xD800, a surrogate.
    if (codepoint < k_smallest[length] || (codepoint >= 0xD800 && codepoint <= 0xDFFF) || codepoint > 0x10FFFF)
      return false;
    p += length;
  }
  return true;
}

std::string FirstNonUtf8(const Json::Value& value) {
  std::vector<std::string> path;
  std::string problem;
  if (Walk(value, path, problem)) return std::string();
  // The path was collected innermost first.
  std::string where;
  for (auto part = path.rbegin(); part != path.rend(); ++part) where += (where.empty() ? "" : " \u2192 ") + *part;
  // The path is empty when the fault lies in the root itself: a bad three-byte name there gives
  // "the root: a name of 3 bytes is not UTF-8 text".
  return (where.empty() ? std::string("the root") : where) + ": " + problem;
}

}  // namespace JsonTextCheck
