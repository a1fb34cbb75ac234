#pragma once
// Whether every text of a JSON document (member names and strings) is
// UTF-8. The written form turns bytes that are not into other characters,
// so an index holding such text cannot be saved without changing what it
// holds: the libraries that rewrite whole documents refuse it on load.
#include <json/value.h>

#include <string>

namespace JsonTextCheck {

bool IsUtf8(const char* begin, const char* end);
inline bool IsUtf8(const std::string& text) { return IsUtf8(text.data(), text.data() + text.size()); }

// `text` in double quotes for a message, or "a name of <n> bytes" when it is
// not UTF-8 (its bytes would garble the log line).
std::string Shown(const std::string& text);

// Empty when every text below `value` is UTF-8; otherwise the first place
// that is not, as "\"Prompt\" → \"t\" → \"prompt\": not UTF-8 text".
std::string FirstNonUtf8(const Json::Value& value);

}  // namespace JsonTextCheck
