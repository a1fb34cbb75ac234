/*
 * Small helpers over the HDF5 C API that let a reader report failures in its own words. Quiet
 * turns off the library's printing while calls are made, and LastError then takes the reason off
 * the error stack, so it has to run before another HDF5 call clears that stack. ReadScalar builds
 * its messages this way.
 */
#include "foundation/voxels/readers/tcf/tcfhdf5.h"

namespace TCFHDF5 {

Quiet::Quiet() {
  H5Eget_auto2(H5E_DEFAULT, &m_function, &m_data);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

// Puts back what the constructor found, so nested objects unwind in order.
Quiet::~Quiet() { H5Eset_auto2(H5E_DEFAULT, m_function, m_data); }

std::string LastError() {
  std::string text;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned, const H5E_error2_t* error, void* data) -> herr_t {
        auto& out = *static_cast<std::string*>(data);
        // The walk starts at the innermost record, so the first description is kept and the outer
        // ones are passed over.
        if (out.empty() && error->desc != nullptr) out = error->desc;
        return 0;
      },
      &text);
  return text;
}

bool Exists(hid_t parent, const char* name) { return parent >= 0 && H5Lexists(parent, name, H5P_DEFAULT) > 0; }

bool ReadScalar(hid_t object, const char* name, hid_t memoryType, void* value, std::string& problem) {
  const htri_t present = H5Aexists(object, name);
  if (present == 0) return true;
  if (present < 0) {
    problem = std::string("attribute \"") + name + "\" cannot be looked up: " + LastError();
    return false;
  }
  const hid_t attribute = H5Aopen(object, name, H5P_DEFAULT);
  if (attribute < 0) {
    problem = std::string("attribute \"") + name + "\" cannot be opened: " + LastError();
    return false;
  }
  const hid_t space = H5Aget_space(attribute);
  const hid_t type = H5Aget_type(attribute);
  const hssize_t points = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
  const H5T_class_t kind = type >= 0 ? H5Tget_class(type) : H5T_NO_CLASS;
  bool ok = false;
  // A space that did not open counts as -1 points and is refused here too.
  if (points != 1) {
    problem = std::string("attribute \"") + name + "\" holds " + std::to_string(points) + " values, not one";
  } else if (kind != H5T_INTEGER && kind != H5T_FLOAT) {
    problem = std::string("attribute \"") + name + "\" is not a number";
  } else if (H5Aread(attribute, memoryType, value) < 0) {
    problem = std::string("attribute \"") + name + "\" cannot be read: " + LastError();
  } else {
    ok = true;
  }
  if (type >= 0) H5Tclose(type);
  if (space >= 0) H5Sclose(space);
  H5Aclose(attribute);
  return ok;
}

// The build is asked once. The fallback is one process-wide mutex that is not recursive: a thread
// still holding the result must not call again.
std::optional<std::unique_lock<std::mutex>> ReadLock() {
  static const bool threadSafe = [] {
    hbool_t safe = 0;
    return H5is_library_threadsafe(&safe) >= 0 && safe != 0;
  }();
  if (threadSafe) return std::nullopt;
  static std::mutex lock;
  return std::unique_lock<std::mutex>(lock);
}

}  // namespace TCFHDF5
