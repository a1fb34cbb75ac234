#pragma once
// The line and field reading that the annotation CSV files share: lines as
// an editor numbers them, comma-separated fields without quoting, and
// coordinates as the float parser reads them, refused when they are not
// finite. Numbers are read in the classic locale: the files travel between
// machines, and a host may run under a locale with a decimal comma.
#include <cstddef>
#include <string_view>
#include <vector>

#include "misc/vfexport.h"

namespace AnnotationFiles {

// Calls visit(line, number) for each line until it answers false; a line
// ends at "\n", "\r\n" or "\r", so the numbers are those an editor shows.
// (Splitting at every "\r" and "\n" instead would only add empty lines,
// which carry nothing, and number the lines of a Windows file twice over.)
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
  std::size_t number = 1;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (!visit(text.substr(start, end - start), number)) return;
    if (end == text.size()) return;
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    ++number;
  }
}

// The first `wanted` comma-separated fields of a line (empty fields count)
// into `fields`; returns the number of fields the line has, counted no
// further than wanted + 1, so a long line costs no more than its scan.
VOXMIRA_API std::size_t SplitFields(std::string_view line, std::size_t wanted, std::vector<std::string_view>& fields);

// A coordinate as the float parser reads it: the longest number at the
// start of the field after white space. Nothing there, a value beyond the
// float range, or one that is not finite ("nan", "inf") is refused with
// its reason. A value too small for a float reads as the nearest float.
VOXMIRA_API bool ParseCoordinate(std::string_view field, float& value, const char*& problem);

// An int as the standard string-to-int conversion reads it: white space, a
// sign and the decimal digits that follow, the rest of the field ignored.
// No digits, or a number beyond the int range, is refused with its reason.
VOXMIRA_API bool ParseLeadingInt(std::string_view field, int& value, const char*& problem);

}  // namespace AnnotationFiles
