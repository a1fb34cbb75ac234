#include "sphinxvoicecontroller/voicecommandlog.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <system_error>
#include <utility>

#include <json/reader.h>

#include "configsettings/configmanager.h"
#include "misc/classicjson.h"
#include "misc/logging.h"
#include "misc/scrambler.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace fs = std::filesystem;

namespace VoiceCmd {

namespace {

void Warn(const char* format, const std::string& text) {
  Print(1, format, text.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

void LostLog(const std::string& reason) {
  Warn("Failed to parse log file: %s", reason);
  Print(1, "Any existing log data has been lost");
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

// Why a parsed document is not a log: empty when it is one.
std::string ShapeProblem(const Json::Value& document) {
  if (!document.isObject()) return "the document is not a JSON object";
  for (const char* name : {VoiceCommandLog::k_validName, VoiceCommandLog::k_invalidName}) {
    if (!document.isMember(name)) continue;
    const Json::Value& entries = document[name];
    if (!entries.isArray()) return std::string("\"") + name + "\" is not an array";
    for (const Json::Value& entry : entries)
      if (!entry.isString()) return std::string("\"") + name + "\" holds an entry that is not a text";
  }
  return {};
}

std::size_t EntryCount(const Json::Value& document, const char* name) {
  return document.isObject() && document.isMember(name) ? document[name].size() : 0u;
}

// Drops the oldest entries of an array beyond the kept count; the number
// dropped.
std::size_t KeepNewest(Json::Value& entries) {
  if (!entries.isArray() || entries.size() <= VoiceCommandLog::k_keptEntries) return 0;
  const std::size_t drop = entries.size() - VoiceCommandLog::k_keptEntries;
  Json::Value kept(Json::arrayValue);
  for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(drop); i < entries.size(); ++i) kept.append(entries[i]);
  entries = std::move(kept);
  return drop;
}

// Removes the first `count` entries of the array.
void DropLeading(Json::Value& document, const char* name, std::size_t count) {
  if (count == 0 || !document.isObject() || !document.isMember(name)) return;
  Json::Value& entries = document[name];
  Json::Value kept(Json::arrayValue);
  for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(count); i < entries.size(); ++i) kept.append(entries[i]);
  // An array left empty goes: the file holds what is still to be sent.
  if (kept.empty()) {
    document.removeMember(name);
    return;
  }
  entries = std::move(kept);
}

bool IsEmptyLog(const Json::Value& document) {
  return EntryCount(document, VoiceCommandLog::k_validName) == 0 &&
         EntryCount(document, VoiceCommandLog::k_invalidName) == 0;
}

}  // namespace

std::string StyledLogText(const Json::Value& document) { return ClassicJson::StyledText(document); }

fs::path VoiceCommandLog::FilePath() {
  return fs::path(VF::FileSystem::GetAbsolutePath(k_relativePath, VF::Location::ProgramData).string());
}

bool VoiceCommandLog::UploadUrl(std::string* url) {
  std::string base = ConfigManager::GetStringVariable(k_addressSetting);
  if (base.empty()) {
    Print(0, "The setting \"%s\" is empty: the voice command log is not uploaded", k_addressSetting);
    return false;
  }
  // Every transcript goes with the upload: only over verified TLS, or to
  // this machine for tests.
  const bool https = base.rfind("https://", 0) == 0 && base.size() > 8;
  const std::string loopback = "http://127.0.0.1";
  const bool local = base.rfind(loopback, 0) == 0 &&
                     (base.size() == loopback.size() || base[loopback.size()] == ':' || base[loopback.size()] == '/');
  bool clean = true;
  for (const char c : base)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7F || c == '@') clean = false;
  if (!(https || local) || !clean) {
    Print(1, "The setting \"%s\" is not an https address: the voice command log is not uploaded", k_addressSetting);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  *url = base + "/" + k_uploadPath;
  return true;
}

bool VoiceCommandLog::ReadPlain(std::string* text, std::string* problem) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) {
    *problem = "the file cannot be read (" + error.message() + ")";
    return false;
  }
  if (size > k_largestFile) {
    *problem = "the file is larger than " + std::to_string(k_largestFile) + " bytes";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  text->assign(static_cast<std::size_t>(size), '\0');
  if (!in.read(text->data(), static_cast<std::streamsize>(text->size()))) {
    *problem = "the file cannot be read";
    return false;
  }
  ScrambleBuffer(text->data(), text->size(), key.c_str());
  return true;
}

void VoiceCommandLog::Read() {
  std::lock_guard<std::mutex> lock(mutex);
  document = Json::Value();
  std::string text;
  std::string problem;
  if (!ReadPlain(&text, &problem)) {
    Print(1, "The voice command log \"%s\" is not read: %s; it is not uploaded and the next save replaces it",
          file.string().c_str(), problem.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  Json::Value parsed;
  std::string errors;
  bool ok = false;
  try {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    ok = ClassicJson::Parse(builder, text, &parsed, &errors);
  } catch (const std::exception& thrown) {
    // The reader throws past its nesting limit.
    errors = thrown.what();
  }
  if (ok) errors = ShapeProblem(parsed);
  if (!ok || !errors.empty()) {
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    LostLog(errors);
    return;
  }
  document = std::move(parsed);
}

std::string VoiceCommandLog::Append(const std::vector<std::string>& valid, const std::vector<std::string>& invalid,
                                    std::uint64_t* number) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!valid.empty() || !invalid.empty()) {
    if (!document.isObject()) document = Json::Value(Json::objectValue);
    for (const std::string& entry : valid) document[k_validName].append(entry);
    for (const std::string& entry : invalid) document[k_invalidName].append(entry);
    if (document.isMember(k_validName)) {
      const std::size_t dropped = KeepNewest(document[k_validName]);
      sentValid -= std::min(sentValid, dropped);
    }
    if (document.isMember(k_invalidName)) {
      const std::size_t dropped = KeepNewest(document[k_invalidName]);
      sentInvalid -= std::min(sentInvalid, dropped);
    }
  }
  if (IsEmptyLog(document)) return {};
  *number = ++issued;
  return StyledLogText(document);
}

void VoiceCommandLog::Write(std::string text, std::uint64_t number) {
  std::lock_guard<std::mutex> lock(mutex);
  if (number <= written) return;
  written = number;
  ScrambleBuffer(text.data(), text.size(), key.c_str());
  std::error_code ignored;
  fs::create_directories(file.parent_path(), ignored);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  VF::FileSystem::GrantAllUsersFilePermission(VF::Path(file.string()));
}

void VoiceCommandLog::Accepted() {
  std::lock_guard<std::mutex> lock(mutex);
  DropLeading(document, k_validName, sentValid);
  DropLeading(document, k_invalidName, sentInvalid);
  sentValid = 0;
  sentInvalid = 0;
  if (IsEmptyLog(document)) {
    document = Json::Value();
    std::error_code ignored;
    fs::remove(file, ignored);
    return;
  }
  // This run saved entries of its own before the answer came: only those
  // stay.
  std::string rest = StyledLogText(document);
  // Texts handed out before now hold the entries just removed.
  written = issued;
  ScrambleBuffer(rest.data(), rest.size(), key.c_str());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
}

}  // namespace VoiceCmd
