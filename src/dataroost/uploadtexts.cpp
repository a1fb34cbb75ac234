#include "dataroost/uploadtexts.h"

namespace DataRoost {

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

std::string CutNotes(const std::string& notes, std::size_t limit) {
  if (notes.size() <= limit) return notes;
  // A continuation byte (10xxxxxx) at the cut belongs to a character that
  // began before it; a UTF-8 character has at most three of them.
  std::size_t cut = limit;
  int stepped = 0;
  while (cut > 0 && stepped < 3 && (static_cast<unsigned char>(notes[cut]) & 0xC0) == 0x80) {
    --cut;
    ++stepped;
  }
  if ((static_cast<unsigned char>(notes[cut]) & 0xC0) == 0x80) cut = limit;
  return notes.substr(0, cut);
}

bool IsBase64Text(std::string_view text) {
  std::size_t end = text.size();
  std::size_t padding = 0;
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  if (end == 0) return false;
  for (std::size_t i = 0; i < end; ++i) {
    const char c = text[i];
    const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '+' && c != '/') return false;
  }
  // Four characters carry three bytes: a last group of one carries none,
  // and padding must complete the last group exactly.
  if (end % 4 == 1) return false;
  if (padding > 0 && (end + padding) % 4 != 0) return false;
  return true;
}

std::string PublicAddress(const std::string& uploadAddress) {
  return uploadAddress.substr(0, uploadAddress.find('?'));
}

bool IsHttpsAddress(std::string_view address) {
  constexpr std::string_view k_scheme = "https://";
  if (address.size() < k_scheme.size()) return false;
  for (std::size_t i = 0; i < k_scheme.size(); ++i) {
    const char c = address[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != k_scheme[i]) return false;
  }
  return true;
}

}  // namespace DataRoost
