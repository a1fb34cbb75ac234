/*
 * Builds single lines of room display text from the caller's values and keeps no state.
 * UserListLine shortens the name through CutUtf8, whereas ServerClientLine appends it whole.
 */
#include "vxapplication/roomdisplaylines.h"

#include <cstdio>

namespace RoomDisplayLines {

namespace {

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

}  // namespace

std::string CutUtf8(const std::string& text, std::size_t characters) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A continuation byte at the very start belongs to no character: it
    // counts as one, so that a cut is never empty of meaning.
    if (IsContinuationByte(byte) && i != 0) continue;
    // Tested where the next character starts, so the previous one is complete: "aéb" cut to 2 has
    // starts at bytes 0, 1 and 3 and returns the first 3 bytes.
    if (seen == characters) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string UserListLine(std::uint32_t argb, const std::string& name) {
  // Eight hex digits and the terminator.
  char colour[9];
  // Alpha moves from first to last: 0x80FF0000 becomes "ff000080".
  std::snprintf(colour, sizeof colour, "%02x%02x%02x%02x", static_cast<unsigned>((argb >> 16) & 0xFFu),
                static_cast<unsigned>((argb >> 8) & 0xFFu), static_cast<unsigned>(argb & 0xFFu),
                static_cast<unsigned>((argb >> 24) & 0xFFu));
  return std::string("<b><c#") + colour + ">" + CutUtf8(name, k_userNameCharacters) + " </c></b>";
}

std::string ServerClientLine(std::uint32_t ipv4, int port, int loss, const std::string& name) {
  // The longest head, with two 11-character integers, takes 51 characters and the terminator.
  char head[64];
  std::snprintf(head, sizeof head, "%u.%u.%u.%u:%d \t loss: %d%% \t ", static_cast<unsigned>((ipv4 >> 24) & 0xFFu),
                static_cast<unsigned>((ipv4 >> 16) & 0xFFu), static_cast<unsigned>((ipv4 >> 8) & 0xFFu),
                static_cast<unsigned>(ipv4 & 0xFFu), port, loss);
  return head + name;
}

}  // namespace RoomDisplayLines
