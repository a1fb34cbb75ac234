#pragma once
// The JSON side of the machine-wide library files: parsing that never throws
// and bounds nesting, member reads that report the member's path instead of
// converting a wrong type, and the one written form (styled: indentation 3,
// right margin 74, keys ascending, a final line break).
#include <json/value.h>

#include <string>
#include <vector>

namespace LibraryJson {

// Parses `text` with the classic reader's features and a nesting bound.
// False on failure with `error` holding the reader's messages (line and
// column).
bool Parse(const std::string& text, Json::Value& root, std::string& error, bool collectComments = false);

// The styled text of `root`.
std::string Write(const Json::Value& root);

// Reads members of the expected types. A member that is present with
// another type leaves the target unchanged and records the first such
// problem, as the member's path ("Projects" → "Brain" → "grade") and what
// was expected; a missing member leaves the target unchanged.
class MemberReader {
 public:
  // Path components below which the reads of `object` lie.
  void Enter(const std::string& key) { m_path.push_back(key); }
  void Leave() { m_path.pop_back(); }

  // True when present (and of the right type).
  bool ReadString(const Json::Value& object, const char* key, std::string& out);
  bool ReadInt(const Json::Value& object, const char* key, int& out);
  bool ReadBool(const Json::Value& object, const char* key, bool& out);
  // `value` itself, at the current path with `key` appended.
  bool AsString(const Json::Value& value, const std::string& key, std::string& out);
  // Records "<path> → <key>: not <what>" unless a problem is recorded.
  void Fail(const std::string& key, const char* what);
  // Records a problem of the current path itself.
  void FailHere(const char* what);

  bool Ok() const { return m_problem.empty(); }
  const std::string& Problem() const { return m_problem; }

 private:
  std::string PathWith(const std::string& key) const;

  std::vector<std::string> m_path;
  std::string m_problem;
};

}  // namespace LibraryJson
