/*
 * Cuts a key at its last slash and last dot, then judges the parts: the kind rests on the
 * extension alone, the refusal on the file name alone.
 */
#include "classroomsync/classroomfilekey.h"

namespace {

// The longest file name Linux file systems take.
constexpr std::size_t k_longestFileName = 255;

}  // namespace

ClassroomFileKey ClassroomFileKey::Split(const std::string& key) {
  ClassroomFileKey parts;
  parts.key = key;
  const std::string::size_type slash = key.rfind('/');
  if (slash == std::string::npos) {
    parts.fileName = key;
  } else {
    parts.folder = key.substr(0, slash);
    // A key ending in "/" leaves this empty, which RefusalReason reports.
    parts.fileName = key.substr(slash + 1);
  }
  // Searching the file name, not the key, keeps folder dots out: "v1.2/notes" has no extension.
  // ".vxp" alone gives an empty stem and still counts as a presentation.
  const std::string::size_type dot = parts.fileName.rfind('.');
  if (dot == std::string::npos) {
    parts.stem = parts.fileName;
  } else {
    parts.stem = parts.fileName.substr(0, dot);
    parts.extension = parts.fileName.substr(dot);
  }
  return parts;
}

ClassroomFileKey::Kind ClassroomFileKey::GetKind() const {
  if (extension == ".vxp") return PRESENTATION;
  if (extension == ".vxg") return PROJECT_VOLUME;
  if (extension == ".vxm" || extension == ".vxk" || extension == ".meshz") return PROJECT_PART;
  return OTHER;
}

std::string ClassroomFileKey::RefusalReason() const {
  if (fileName.empty()) return "its file name is empty";
  if (fileName == "." || fileName == "..") return "its file name is \"" + fileName + "\"";
  if (fileName.size() > k_longestFileName)
    return "its file name is " + std::to_string(fileName.size()) + " bytes long, more than " +
           std::to_string(k_longestFileName);
  for (const char c : fileName) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') return "its file name holds a \"\\\"";
    if (byte == 0) return "its file name holds a zero byte";
    if (byte < 0x20 || byte == 0x7f) return "its file name holds a control character";
  }
  return std::string();
}
