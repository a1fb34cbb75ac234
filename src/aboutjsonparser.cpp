#include "aboutjsonparser.h"

#include <exception>
#include <optional>

#include <json/json.h>

#include "misc/classicjson.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr const char* k_fileName = "licenses.json";

void WarnWithSource(int line) { PrintFunc("File:%s\nline:%d\n", __FILE__, line); }

// A member as text: missing and null read as "", a string as itself; any
// other value makes the entry malformed.
std::optional<std::string> MemberText(const Json::Value& entry, const char* key) {
  const Json::Value& member = entry[key];
  if (member.isNull()) return std::string();
  if (!member.isString()) return std::nullopt;
  return member.asString();
}

}  // namespace

void AboutJSONParser::ParseAboutInfo() {
  m_licenses.clear();
  Print(0, "Reading Licenses JSON file: %s", k_fileName);
  const VF::FileHandle file = VF::FileSystem::OpenFile(k_fileName, VF::IFile::FILE_READ, VF::Location::Resources);
  if (!file.Valid()) {
    Print(1, "Missing About JSON file: %s", k_fileName);
    WarnWithSource(__LINE__);
    return;
  }
  const std::string text = file.ReadAll();

  Json::Value root;
  // The classic reader's features: comments, a root of any type, no
  // trailing commas.
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowTrailingCommas"] = false;
  std::string errors;
  bool parsed = false;
  // The reader throws instead of reporting for some input (nesting deeper
  // than its stack limit); that text is as broken as any other.
  try {
    parsed = ClassicJson::Parse(builder, text, &root, &errors);
  } catch (const std::exception& error) {
    errors = error.what();
  }
  if (!parsed) {
    Print(1, "Failed to parse licenses.json: %s", errors.c_str());
    WarnWithSource(__LINE__);
    return;
  }
  // Indexing a value that is not an object throws in the JSON library.
  if (!root.isObject()) {
    Print(1, "Failed to parse licenses.json: %s", "the root is not an object");
    WarnWithSource(__LINE__);
    return;
  }
  const Json::Value& libraries = root["VoxmiraLibs"];
  if (!libraries.isArray()) return;

  for (Json::ArrayIndex index = 0; index < libraries.size(); ++index) {
    const Json::Value& element = libraries[index];
    std::optional<std::string> name, license, website;
    if (element.isObject()) {
      name = MemberText(element, "name");
      license = MemberText(element, "license");
      website = MemberText(element, "website");
    }
    if (!name || !license || !website) {
      Print(1, "Skipping malformed entry %u of licenses.json", static_cast<unsigned>(index));
      WarnWithSource(__LINE__);
      continue;
    }
    m_licenses.push_back({std::move(*name), std::move(*license), std::move(*website)});
  }
}

AboutJSONParser::AboutLicenseEntry AboutJSONParser::GetLicenseEntry(std::string name) const {
  for (const AboutLicenseEntry& entry : m_licenses) {
    if (entry.name == name) return entry;
  }
  return {};
}

AboutJSONParser::AboutLicenseList AboutJSONParser::GetLicenseList() const { return m_licenses; }
