#pragma once
// JSON text read with jsoncpp, its numbers as JSON writes them whatever
// locale the process runs in. jsoncpp reads a number with a fraction or an
// exponent through a stream of the global C++ locale: under a locale with
// a decimal comma "0.5" reads as 0, or the whole document is refused. Every
// JSON reader of the engine goes through here instead of calling a
// CharReader itself.
#include <iosfwd>
#include <string>

namespace Json {
class CharReaderBuilder;
class Value;
}  // namespace Json

namespace ClassicJson {

// As builder.newCharReader()->parse(begin, end, root, errors): the same
// settings, values, comments, offsets and error messages as jsoncpp gives
// under the "C" locale. Throws what jsoncpp throws (a document nested
// deeper than the builder's stack limit).
bool Parse(const Json::CharReaderBuilder& builder, const char* begin, const char* end, Json::Value* root,
           std::string* errors);
bool Parse(const Json::CharReaderBuilder& builder, const std::string& text, Json::Value* root, std::string* errors);
// As Json::parseFromStream: the whole stream read, then parsed as above.
bool ParseStream(const Json::CharReaderBuilder& builder, std::istream& in, Json::Value* root, std::string* errors);

// jsoncpp's styled writer: objects and arrays over lines, three spaces per
// level, "name" : value, members in byte order, a line feed at the end. The
// stream writers lay the same document out otherwise (an opening bracket on
// a line of its own), and files in this form are read by other tools, so
// the styled writer is kept although jsoncpp marks it as old.
std::string StyledText(const Json::Value& value);

}  // namespace ClassicJson
