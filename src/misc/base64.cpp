/*
 * Turns bytes into Base64 text and back, both by gathering bits in a 32-bit group: three bytes
 * become four characters of six bits each. The decoding table is computed at compile time from the
 * encoder's alphabet, so the two directions cannot disagree.
 */
#include "misc/base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's position in the alphabet, or -1. Only ASCII qualifies, whatever
// the current locale's idea of a letter is.
constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  // Zero is the position of "A", so entries left at zero would decode stray bytes as "A".
  for (auto& value : table) value = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(k_alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr std::array<std::int8_t, 256> k_decodeTable = MakeDecodeTable();

}  // namespace

std::string Base64Encode(const void* data, unsigned int length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  // Four characters for each started group of three; widening first keeps the + 2 from wrapping at
  // 32 bits.
  text.reserve((static_cast<std::size_t>(length) + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text += k_alphabet[(group >> 18) & 0x3F];
    text += k_alphabet[(group >> 12) & 0x3F];
    text += k_alphabet[(group >> 6) & 0x3F];
    text += k_alphabet[group & 0x3F];
  }
  const std::size_t left = length - i;
  if (left > 0) {
    // The missing bytes count as zero bits: the single byte 0x4D gives positions 19 and 16, hence
    // "TQ==".
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (left == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    text += k_alphabet[(group >> 18) & 0x3F];
    text += k_alphabet[(group >> 12) & 0x3F];
    text += left == 2 ? k_alphabet[(group >> 6) & 0x3F] : '=';
    text += '=';
  }
  return text;
}

std::string Base64Decode(const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int count = 0;
  for (char c : text) {
    // The cast matters where char is signed: a byte above 0x7F would index before the table.
    const int value = k_decodeTable[static_cast<unsigned char>(c)];
    if (value < 0) break;  // "=", a line break, a blank or any stray byte
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      bytes += static_cast<char>((group >> 16) & 0xFF);
      bytes += static_cast<char>((group >> 8) & 0xFF);
      bytes += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  // A partial group: two characters hold one byte, three hold two.
  if (count == 2) {
    // Drops the padding bits: "TQ" gathers 0x4D0, and shifting by 4 gives back 0x4D. Three
    // characters carry 18 bits, two of them spare.
    bytes += static_cast<char>((group >> 4) & 0xFF);
  } else if (count == 3) {
    bytes += static_cast<char>((group >> 10) & 0xFF);
    bytes += static_cast<char>((group >> 2) & 0xFF);
  }
  return bytes;
}
