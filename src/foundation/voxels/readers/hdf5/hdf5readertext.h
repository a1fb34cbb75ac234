#pragma once
// The text attributes and group handles of ".ims" files. Their texts are
// stored as arrays of 1-byte characters (or one fixed-length string) and
// are at most 1,023 bytes long. Include only from .cpp files: it pulls in
// hdf5.h. The callers hold the library lock where one is needed.
#include <hdf5.h>

#include <string>

namespace ImarisText {

// A group opened for as long as the value lives; id -1 when `path` (which
// may name nested groups) does not lead to one.
class Group {
 public:
  Group(hid_t parent, const std::string& path);
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group();

  hid_t id = -1;
};

// The text of attribute `name` of `object`: "" when the object or the
// attribute is missing. False (with `problem`) when it cannot be read, is
// not text or is longer than 1,023 bytes.
bool Read(hid_t object, const char* name, std::string& text, std::string& problem);

}  // namespace ImarisText
