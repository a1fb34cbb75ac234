#pragma once
// File permissions that hold for root too. The tests run as root here, and
// root's capabilities pass over every mode bit, so a check that a
// permission refuses could never fail. For its lifetime this takes the
// capabilities that override file modes out of the calling thread's
// effective set (they stay permitted, so they come back at its end); a
// thread started meanwhile inherits the reduced set, while threads that
// were already running keep theirs: work handed to an earlier pool still
// passes over the modes.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace TestSupport {

class FilePermissionsApply {
 public:
  FilePermissionsApply() {
    if (Call(SYS_capget, m_saved) != 0) Fail("capget");
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, m_saved, sizeof reduced);
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      reduced[capability / 32].effective &= ~(1u << (capability % 32));
    }
    if (Call(SYS_capset, reduced) != 0) Fail("capset");
  }
  ~FilePermissionsApply() { Call(SYS_capset, m_saved); }
  FilePermissionsApply(const FilePermissionsApply&) = delete;
  FilePermissionsApply& operator=(const FilePermissionsApply&) = delete;

 private:
  static long Call(long number, __user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(number, &header, data);
  }
  [[noreturn]] static void Fail(const char* step) {
    throw std::runtime_error(std::string("file permissions cannot be made to apply: ") + step + ": " +
                             std::strerror(errno));
  }

  __user_cap_data_struct m_saved[2]{};
};

}  // namespace TestSupport
