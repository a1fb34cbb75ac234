/*
 * Gives the ".ims" readers scoped group handles and bounded reads of text attributes. A caller
 * opens a Group and hands its id to Read without checking it first, because a negative id reads as
 * an absent attribute. Absence is thus an empty text and success, while an attribute that is
 * present but unusable gives false and a reason.
 */
#include "foundation/voxels/readers/hdf5/hdf5readertext.h"

#include <vector>

#include "foundation/voxels/readers/tcf/tcfhdf5.h"

namespace ImarisText {

namespace {

constexpr hsize_t k_longestText = 1023;

}  // namespace

Group::Group(hid_t parent, const std::string& path) {
  // Opening anything but a group fails, which is what is wanted.
  if (TCFHDF5::Exists(parent, path.c_str())) id = H5Gopen2(parent, path.c_str(), H5P_DEFAULT);
}

Group::~Group() {
  if (id >= 0) H5Gclose(id);
}

bool Read(hid_t object, const char* name, std::string& text, std::string& problem) {
  // Cleared before anything can fail, so the caller never keeps an earlier text.
  text.clear();
  if (object < 0 || H5Aexists(object, name) <= 0) return true;
  const hid_t attribute = H5Aopen(object, name, H5P_DEFAULT);
  if (attribute < 0) {
    problem = std::string("its attribute \"") + name + "\" cannot be opened: " + TCFHDF5::LastError();
    return false;
  }
  const hid_t type = H5Aget_type(attribute);
  const hid_t space = H5Aget_space(attribute);
  const hssize_t points = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
  const std::size_t elementSize = type >= 0 ? H5Tget_size(type) : 0;
  bool ok = false;
  if (type < 0 || space < 0 || points < 0) {
    problem = std::string("its attribute \"") + name + "\" cannot be inspected: " + TCFHDF5::LastError();
  } else if (H5Tget_class(type) != H5T_STRING || H5Tis_variable_str(type) > 0) {
    // A variable-length string is refused too: its elements are read as pointers, not as
    // characters that could fill the buffer.
    problem = std::string("its attribute \"") + name + "\" is not a text of characters";
  } else if (static_cast<hsize_t>(points) * elementSize > k_longestText) {
    problem = std::string("its attribute \"") + name + "\" is a text of " +
              std::to_string(static_cast<hsize_t>(points) * elementSize) + " bytes, more than the 1023 allowed";
  } else {
    // The product covers both ways of storing: four 1-byte elements or one string of 4 bytes each
    // need 4. The extra zero byte ends a text that fills its whole space.
    std::vector<char> buffer(static_cast<std::size_t>(points) * elementSize + 1, '\0');
    if (H5Aread(attribute, type, buffer.data()) < 0) {
      problem = std::string("its attribute \"") + name + "\" cannot be read: " + TCFHDF5::LastError();
    } else {
      // A fixed-length string may be padded with zeros; the text ends at the
      // first of them.
      text.assign(buffer.data());
      ok = true;
    }
  }
  // Reached on success and failure alike, so handles are closed here once; those that never opened
  // are negative and skipped.
  if (space >= 0) H5Sclose(space);
  if (type >= 0) H5Tclose(type);
  H5Aclose(attribute);
  return ok;
}

}  // namespace ImarisText
