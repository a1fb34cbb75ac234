#pragma once
// Text helpers shared by the numbering analysis and the channel split of
// DirectoryDescription: placeholders, regular-expression escaping, ASCII case
// folding of extensions and names, and the
// search for a pattern that does not cut a number of a file name in two.
#include <cstdint>
#include <regex>
#include <string>

namespace DescriptionPatterns {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A-Z folded to a-z; every other byte as it is.
std::string LowerAscii(std::string text);

// "<k>": the placeholder of key position k in a template.
std::string Placeholder(std::int32_t position);

// Appends `c` to an ECMAScript pattern as a literal, with a backslash before
// the characters the syntax gives a meaning.
void AppendEscaped(std::string& pattern, char c);
std::string Escape(const std::string& text);

// Replaces the first occurrence of `what` in `text`; false when absent.
bool ReplaceFirst(std::string& text, const std::string& what, const std::string& with);

// Searches `pattern` in `name`, taking only a match that starts and ends at
// the edge of a run of digits: "1_z" is not found in "11_z", so that the
// numbers a pattern stands for are always whole numbers of the name. The
// leftmost such match is given in `match`; its iterators point into `name`.
bool SearchWholeNumbers(const std::string& name, const std::regex& pattern, std::smatch& match);

}  // namespace DescriptionPatterns
