#include "datalibraries/libraryjson.h"

#include <json/reader.h>
#include <json/writer.h>

#include <limits>
#include <memory>
#include <sstream>

#include "misc/classicjson.h"

namespace LibraryJson {

namespace {

// Deep enough for any library file; shallow enough that a hostile file
// cannot exhaust the stack of the recursive reader.
constexpr int k_stackLimit = 1000;

// The member `key` of an object; null for anything else.
const Json::Value* Member(const Json::Value& object, const char* key) {
  if (!object.isObject()) return nullptr;
  return object.find(key, key + std::char_traits<char>::length(key));
}

// The reader formats each error as "* Line L, Column C\n  <what>\n", with
// more such blocks for follow-on errors; a log line holds one line, so the
// blocks become "Line L, Column C: <what>", joined by "; ".
std::string OneLine(const std::string& formatted) {
  std::string line;
  std::size_t start = 0;
  while (start < formatted.size()) {
    std::size_t end = formatted.find('\n', start);
    if (end == std::string::npos) end = formatted.size();
    std::string part = formatted.substr(start, end - start);
    start = end + 1;
    const std::size_t first = part.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    part.erase(0, first);
    if (part.starts_with("* ")) {
      if (!line.empty()) line += "; ";
      line += part.substr(2);
    } else {
      line += (line.empty() ? "" : ": ") + part;
    }
  }
  return line;
}

}  // namespace

bool Parse(const std::string& text, Json::Value& root, std::string& error, bool collectComments) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // The classic reader's features: comments allowed, a root of any type,
  // no duplicate-key or trailing-text checks.
  builder["collectComments"] = collectComments;
  builder["allowComments"] = true;
  builder["strictRoot"] = false;
  builder["allowDroppedNullPlaceholders"] = false;
  builder["allowNumericKeys"] = false;
  builder["allowSingleQuotes"] = false;
  builder["failIfExtra"] = false;
  builder["rejectDupKeys"] = false;
  builder["allowSpecialFloats"] = false;
  builder["stackLimit"] = k_stackLimit;
  root = Json::Value();
  error.clear();
  try {
    if (ClassicJson::Parse(builder, text.data(), text.data() + text.size(), &root, &error)) return true;
  } catch (const Json::Exception& exception) {
    error = exception.what();
  }
  error = OneLine(error);
  if (error.empty()) error = "not a JSON document";
  root = Json::Value();
  return false;
}

std::string Write(const Json::Value& root) {
  Json::StyledWriter writer;
  return writer.write(root);
}

std::string MemberReader::PathWith(const std::string& key) const {
  std::string path;
  for (const std::string& part : m_path) path += "\"" + part + "\" \u2192 ";
  return path + "\"" + key + "\"";
}

void MemberReader::Fail(const std::string& key, const char* what) {
  if (m_problem.empty()) m_problem = PathWith(key) + ": not " + what;
}

void MemberReader::FailHere(const char* what) {
  if (!m_problem.empty()) return;
  if (m_path.empty()) {
    m_problem = std::string("the root: not ") + what;
    return;
  }
  const std::string last = m_path.back();
  m_path.pop_back();
  Fail(last, what);
  m_path.push_back(last);
}

bool MemberReader::AsString(const Json::Value& value, const std::string& key, std::string& out) {
  if (!value.isString()) {
    Fail(key, "a string");
    return false;
  }
  out = value.asString();
  return true;
}

bool MemberReader::ReadString(const Json::Value& object, const char* key, std::string& out) {
  const Json::Value* member = Member(object, key);
  if (member == nullptr) return false;
  return AsString(*member, key, out);
}

bool MemberReader::ReadInt(const Json::Value& object, const char* key, int& out) {
  const Json::Value* member = Member(object, key);
  if (member == nullptr) return false;
  // isInt: an integral value within int's range (1e20 is not, nor 1.5).
  if (!member->isInt()) {
    Fail(key, "an integer");
    return false;
  }
  out = member->asInt();
  return true;
}

bool MemberReader::ReadBool(const Json::Value& object, const char* key, bool& out) {
  const Json::Value* member = Member(object, key);
  if (member == nullptr) return false;
  if (!member->isBool()) {
    Fail(key, "a boolean");
    return false;
  }
  out = member->asBool();
  return true;
}

}  // namespace LibraryJson
