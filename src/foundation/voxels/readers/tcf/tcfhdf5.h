#pragma once
// The few HDF5 services the TCF reader needs beyond the C API itself: quiet
// calls whose failure we report in our own words, the library's reason for
// the last failure, one-value attributes checked for kind and rank, and the
// lock that reads take when the library is not a thread-safe build.
// Include only from .cpp files: it pulls in hdf5.h.
#include <hdf5.h>

#include <mutex>
#include <optional>
#include <string>

namespace TCFHDF5 {

// While it lives, HDF5 prints no error stack on this thread.
class Quiet {
 public:
  Quiet();
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
  ~Quiet();

 private:
  H5E_auto2_t m_function = nullptr;
  void* m_data = nullptr;
};

// The innermost description on this thread's error stack, or "".
std::string LastError();

// True when `parent` has a link `name` to an object (no error when not).
bool Exists(hid_t parent, const char* name);

// The single numeric value of attribute `name` of `object` read as `memoryType`
// into `value`; false (with `problem` naming the attribute) when it is not one
// number. An absent attribute leaves `value` and returns true.
bool ReadScalar(hid_t object, const char* name, hid_t memoryType, void* value, std::string& problem);

// Held around every read: empty when the library serialises its own calls.
std::optional<std::unique_lock<std::mutex>> ReadLock();

}  // namespace TCFHDF5
