#pragma once
// The small text rules of the dataset upload: which names may name a
// temporary file, where notes are cut, what counts as Base64, and the public
// address of an uploaded object.
#include <cstddef>
#include <string>
#include <string_view>

namespace DataRoost {

// One plain element of a file name: not empty, not "." or "..", and without
// "/", "\\" or NUL, so that a name joined to a folder stays in that folder.
bool IsPlainFileName(std::string_view name);

// At most `limit` bytes of `notes`, cut before a UTF-8 character that would
// not fit whole (text that is not UTF-8 there is cut at `limit`).
std::string CutNotes(const std::string& notes, std::size_t limit);

// Standard Base64 (RFC 4648 alphabet) of at least one byte: every character
// of the alphabet, "=" only as the last one or two, and no length that
// leaves a lone character; the padding may be left out.
bool IsBase64Text(std::string_view text);

// The address up to, not including, its first "?" (all of it without one):
// what the storage serves the object at once the signed query is gone.
std::string PublicAddress(const std::string& uploadAddress);

// Whether the address's scheme is https (in any case).
bool IsHttpsAddress(std::string_view address);

}  // namespace DataRoost
