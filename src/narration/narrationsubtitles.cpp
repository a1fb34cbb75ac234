/*
 * Derives a transcription's file name from a presentation path, loads that file under a size bound
 * and answers questions about single lines of the parsed JSON. The line queries go through one
 * lookup by decimal index, so a negative index, an absent line and a document that is no object
 * all end in the same defaults. Nothing is kept between calls: the caller owns the document.
 */
#include "narration/narrationsubtitles.h"

#include <json/json.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <filesystem>

#include "misc/logging.h"

namespace NarrationSubtitles {

namespace {

// The result points into `document` and dies with it. The type test comes first because jsoncpp's
// find raises an error on arrays, strings and numbers.
const Json::Value* Line(const Json::Value& document, std::int32_t index) {
  if (!document.isObject() || index < 0) return nullptr;
  const std::string name = std::to_string(index);
  return document.find(name.data(), name.data() + name.size());
}

}  // namespace

std::string TranscriptionBaseName(const std::string& presentationPath) {
  const std::size_t slash = presentationPath.find_last_of("/\\");
  std::string base = slash == std::string::npos ? presentationPath : presentationPath.substr(slash + 1);
  // Searched after the folders are gone, so the dot in "v1.2/Cells.vxp" does not cut at "v1". A
  // name that starts with a dot gives an empty base.
  const std::size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  return base;
}

std::string TranscriptionRelativePath(const std::string& presentationPath) {
  return std::string(k_transcriptionFolder) + "/" + TranscriptionBaseName(presentationPath) + k_transcriptionSuffix;
}

ReadResult ReadTranscription(const std::string& absolutePath, Json::Value& document) {
  std::error_code error;
  const std::filesystem::path path(absolutePath);
  // With an error code this does not throw; a directory also counts as Missing.
  if (!std::filesystem::is_regular_file(path, error)) return ReadResult::Missing;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    Print(2, "The subtitles %s cannot be read: %s", absolutePath.c_str(), error.message().c_str());
    return ReadResult::Refused;
  }
  if (size > k_largestTranscriptionBytes) {
    Print(2, "The subtitles %s are not read: %ju bytes, more than the %ju a transcription may have.",
          absolutePath.c_str(), size, static_cast<std::uintmax_t>(k_largestTranscriptionBytes));
    return ReadResult::Refused;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Print(2, "The subtitles %s cannot be opened: %s", absolutePath.c_str(), std::strerror(errno));
    return ReadResult::Refused;
  }
  // Read at most the bound even when the file grew since it was measured.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank since it was measured fills less of the buffer; the zero padding must not
  // reach the parser.
  bytes.resize(static_cast<std::size_t>(in.gcount()));

  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // The parser may fill its target before it fails, hence a local that is moved out on success.
  Json::Value parsed;
  std::string errors;
  if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &parsed, &errors)) {
    Print(2, "%s", k_malformedMessage);
    Print(2, "The subtitles %s are no JSON: %s", absolutePath.c_str(), errors.c_str());
    return ReadResult::Malformed;
  }
  document = std::move(parsed);
  return ReadResult::Read;
}

bool HasLine(const Json::Value& document, std::int32_t index) { return Line(document, index) != nullptr; }

float LineEnd(const Json::Value& document, std::int32_t index) {
  const Json::Value* line = Line(document, index);
  if (line == nullptr || !line->isObject()) return 0.0f;
  static constexpr char k_end[] = "end";
  // The end pointer is exclusive: 3 characters, without the closing NUL.
  const Json::Value* end = line->find(k_end, k_end + 3);
  return end != nullptr && end->isNumeric() ? end->asFloat() : 0.0f;
}

std::string LineText(const Json::Value& document, std::int32_t index) {
  const Json::Value* line = Line(document, index);
  if (line == nullptr || !line->isObject()) return {};
  static constexpr char k_text[] = "text";
  const Json::Value* text = line->find(k_text, k_text + 4);
  return text != nullptr && text->isString() ? text->asString() : std::string();
}

}  // namespace NarrationSubtitles
