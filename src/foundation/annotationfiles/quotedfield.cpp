/*
 * Makes a piece of file text fit for a log line by cutting it and masking its control bytes.
 */
#include "foundation/annotationfiles/quotedfield.h"

namespace AnnotationFiles {

std::string Quoted(std::string_view text) {
  std::string out(text.substr(0, k_quotedLength));
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast UTF-8 text would
    // turn into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  if (text.size() > k_quotedLength) out += "...";
  return out;
}

}  // namespace AnnotationFiles
