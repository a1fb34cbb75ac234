#pragma once
// Moves text between the engine's three forms: narrow (the code page of the
// C runtime's current LC_CTYPE locale), wide (std::wstring; UTF-32 here) and
// UTF-8; and folds ZIP entry names between code page 437 and Latin-1.
//
// Every function returns a new string and keeps no state. The narrow forms
// follow the process-wide locale, so a thread that switches it changes their
// result for every thread while the switch lasts.
#include <cstddef>
#include <string>

// Narrow to wide with mbsrtowcs. A sequence the locale cannot read empties
// the whole result: callers treat empty as "not convertible", never a prefix.
// So does one that the C library decodes to no Unicode character (its UTF-8
// decoder lets sequences above U+10FFFF through).
std::wstring NarrowToWide(const std::string& text);
// Wide to narrow with wcsrtombs; a character the locale's code page lacks,
// or a value that is no Unicode character, empties the whole result rather
// than being replaced.
std::string WideToNarrow(const std::wstring& text);

// Narrow to UTF-8 through a wide string; empty when either step fails.
std::string NarrowToUtf8(const std::string& text);
// UTF-8 to narrow through a wide string; empty when either step fails
// (malformed UTF-8 also writes "bad conversion" to std::cerr).
std::string Utf8ToNarrow(const std::string& text);

// Malformed UTF-8 writes the conversion's message ("bad conversion") and an
// end of line to std::cerr and gives an empty result.
std::wstring Utf8ToWide(const std::string& text);
// The NUL-terminated form lets the failure reach the caller instead:
// @throw std::range_error("bad conversion") on malformed UTF-8.
std::wstring Utf8ToWide(const char* text);
// A wide character that is no Unicode scalar value (a surrogate, or above
// U+10FFFF) writes "bad conversion" to std::cerr and gives an empty result.
std::string WideToUtf8(const std::wstring& text);

// The text with each malformed UTF-8 sequence (a stray byte, a cut-off,
// overlong or surrogate sequence, or one past U+10FFFF) replaced by U+FFFD,
// one per maximal ill-formed subpart as Unicode recommends; `replaced`, when
// given, receives how many were replaced. Well-formed text comes back as is.
std::string RepairUtf8(const std::string& text, std::size_t* replaced = nullptr);

// Byte-for-byte replacement through the 55 characters that code page 437 and
// Latin-1 share outside ASCII; every other byte passes unchanged, so the
// length never changes. The two are inverse only on those 55 pairs.
std::string Cp437ToLatin1(const std::string& text);
std::string Latin1ToCp437(const std::string& text);
