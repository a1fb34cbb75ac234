#include "misc/textencodings.h"

#include <cstdint>
#include <cwchar>
#include <exception>
#include <iterator>
#include <iostream>
#include <map>
#include <stdexcept>
#include <vector>

// The standard UTF-8 facet is deprecated but still the one conversion whose
// failure the engine's callers are written against.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <codecvt>
#include <locale>

namespace {

using Utf8Converter = std::wstring_convert<std::codecvt_utf8<wchar_t>>;

// Every failure of the UTF-8 conversions carries one text, whatever the
// standard library puts in its own exception.
[[noreturn]] void ThrowBadConversion() { throw std::range_error("bad conversion"); }

// Wide characters are ISO 10646 code points in this C library
// (__STDC_ISO_10646__), whatever the locale.
bool IsScalarValue(wchar_t c) {
  const auto value = static_cast<std::uint32_t>(c);
  return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

bool AllScalarValues(const std::wstring& text) {
  for (wchar_t c : text) {
    if (!IsScalarValue(c)) return false;
  }
  return true;
}

// The facet lets encoded surrogates through and drops an incomplete sequence
// at the end without a word; both would hand callers text that is not what
// the bytes said, so both count as malformed here.
std::wstring DecodeUtf8(const char* begin, const char* end) {
  Utf8Converter converter;
  std::wstring wide;
  try {
    wide = converter.from_bytes(begin, end);
  } catch (const std::range_error&) {
    ThrowBadConversion();
  }
  if (converter.converted() != static_cast<std::size_t>(end - begin)) ThrowBadConversion();
  if (!AllScalarValues(wide)) ThrowBadConversion();
  return wide;
}

std::string EncodeUtf8(const std::wstring& wide) {
  if (!AllScalarValues(wide)) ThrowBadConversion();
  Utf8Converter converter;
  try {
    return converter.to_bytes(wide);
  } catch (const std::range_error&) {
    ThrowBadConversion();
  }
}

}  // namespace

#pragma GCC diagnostic pop

std::wstring NarrowToWide(const std::string& text) {
  std::mbstate_t state{};
  const char* source = text.c_str();
  const std::size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
  if (length == static_cast<std::size_t>(-1)) return {};
  std::vector<wchar_t> buffer(length + 1);
  state = std::mbstate_t{};
  source = text.c_str();
  const std::size_t converted = std::mbsrtowcs(buffer.data(), &source, buffer.size(), &state);
  if (converted == static_cast<std::size_t>(-1)) return {};
  std::wstring wide(buffer.data(), converted);
  if (!AllScalarValues(wide)) return {};
  return wide;
}

std::string WideToNarrow(const std::wstring& text) {
  if (!AllScalarValues(text)) return {};
  std::mbstate_t state{};
  const wchar_t* source = text.c_str();
  const std::size_t length = std::wcsrtombs(nullptr, &source, 0, &state);
  if (length == static_cast<std::size_t>(-1)) return {};
  std::vector<char> buffer(length + 1);
  state = std::mbstate_t{};
  source = text.c_str();
  const std::size_t converted = std::wcsrtombs(buffer.data(), &source, buffer.size(), &state);
  if (converted == static_cast<std::size_t>(-1)) return {};
  return std::string(buffer.data(), converted);
}

std::string NarrowToUtf8(const std::string& text) { return WideToUtf8(NarrowToWide(text)); }

std::string Utf8ToNarrow(const std::string& text) { return WideToNarrow(Utf8ToWide(text)); }

std::wstring Utf8ToWide(const std::string& text) {
  try {
    return DecodeUtf8(text.data(), text.data() + text.size());
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return {};
  }
}

std::wstring Utf8ToWide(const char* text) {
  return DecodeUtf8(text, text + std::char_traits<char>::length(text));
}

std::string WideToUtf8(const std::wstring& text) {
  try {
    return EncodeUtf8(text);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return {};
  }
}

namespace {

struct CodePair {
  unsigned char m_cp437;
  unsigned char m_latin1;
};

// Each character that IBM code page 437 and ISO 8859-1 both hold outside
// ASCII, as (code page 437 byte, Latin-1 byte) of the same character.
// 0x14 and 0x15 are control codes in code page 437's table but show as the
// pilcrow and the section sign on DOS screens, which is how old archivers
// stored them.
constexpr CodePair k_codePairs[] = {
    {0x14, 0xB6}, {0x15, 0xA7},  // pilcrow, section sign
    {0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x83, 0xE2}, {0x84, 0xE4}, {0x85, 0xE0},
    {0x86, 0xE5}, {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB}, {0x8A, 0xE8}, {0x8B, 0xEF},
    {0x8C, 0xEE}, {0x8D, 0xEC}, {0x8E, 0xC4}, {0x8F, 0xC5}, {0x90, 0xC9}, {0x91, 0xE6},
    {0x92, 0xC6}, {0x93, 0xF4}, {0x94, 0xF6}, {0x95, 0xF2}, {0x96, 0xFB}, {0x97, 0xF9},
    {0x98, 0xFF}, {0x99, 0xD6}, {0x9A, 0xDC}, {0x9B, 0xA2}, {0x9C, 0xA3}, {0x9D, 0xA5},
    {0xA0, 0xE1}, {0xA1, 0xED}, {0xA2, 0xF3}, {0xA3, 0xFA}, {0xA4, 0xF1}, {0xA5, 0xD1},
    {0xA6, 0xAA}, {0xA7, 0xBA}, {0xA8, 0xBF}, {0xAA, 0xAC}, {0xAB, 0xBD}, {0xAC, 0xBC},
    {0xAD, 0xA1}, {0xAE, 0xAB}, {0xAF, 0xBB},
    {0xE1, 0xDF},  // sharp s
    {0xE6, 0xB5},  // micro sign
    {0xF1, 0xB1},  // plus-minus
    {0xF6, 0xF7},  // division sign
    {0xF8, 0xB0},  // degree sign
    {0xFA, 0xB7},  // middle dot
    {0xFD, 0xB2},  // superscript two
    {0xFF, 0xA0},  // no-break space
};
static_assert(std::size(k_codePairs) == 55);

using ByteMap = std::map<unsigned char, unsigned char>;

// Built on first use (thread-safe) rather than as namespace-scope objects, so
// that another static initialiser may already convert names.
const ByteMap& Cp437ToLatin1Map() {
  static const ByteMap map = [] {
    ByteMap m;
    for (const CodePair& pair : k_codePairs) m.emplace(pair.m_cp437, pair.m_latin1);
    return m;
  }();
  return map;
}

const ByteMap& Latin1ToCp437Map() {
  static const ByteMap map = [] {
    ByteMap m;
    for (const CodePair& pair : k_codePairs) m.emplace(pair.m_latin1, pair.m_cp437);
    return m;
  }();
  return map;
}

std::string Translate(const std::string& text, const ByteMap& map) {
  std::string result = text;
  for (char& c : result) {
    const auto found = map.find(static_cast<unsigned char>(c));
    if (found != map.end()) c = static_cast<char>(found->second);
  }
  return result;
}

}  // namespace

std::string Cp437ToLatin1(const std::string& text) { return Translate(text, Cp437ToLatin1Map()); }

std::string Latin1ToCp437(const std::string& text) { return Translate(text, Latin1ToCp437Map()); }

std::string RepairUtf8(const std::string& text, std::size_t* replaced) {
  static constexpr char k_replacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t count = 0;
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must fall in
    // (the narrow ranges keep out overlong forms, surrogates and values past
    // U+10FFFF).
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    std::size_t taken = 1;
    bool whole = length > 0;
    for (int k = 1; whole && k < length; ++k) {
      if (i + taken >= size) {
        whole = false;
        break;
      }
      const auto next = static_cast<unsigned char>(text[i + taken]);
      const unsigned char from = k == 1 ? low : 0x80;
      const unsigned char to = k == 1 ? high : 0xBF;
      if (next < from || next > to) {
        whole = false;
        break;
      }
      ++taken;
    }
    if (whole) {
      out.append(text, i, taken);
    } else {
      out += k_replacement;
      ++count;
    }
    i += taken;
  }
  if (replaced != nullptr) *replaced = count;
  return out;
}
