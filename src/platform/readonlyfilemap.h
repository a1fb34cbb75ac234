#pragma once
// A whole file mapped read-only into memory, for readers that parse a file
// in place. The view always ends in a zero byte after the file's last byte:
// one page more than the file needs is reserved, so that a file whose size
// is an exact multiple of the page size is terminated too.
#include <cstddef>
#include <string>

#include "misc/vfexport.h"

namespace Platform {

class VOXMIRA_API ReadOnlyFileMap {
 public:
  // @throw std::runtime_error "opening file for reading", "getting file
  // size", "creating file mapping" or "creating file view", then ": " and
  // the system's reason.
  explicit ReadOnlyFileMap(const std::string& path);
  ~ReadOnlyFileMap();
  ReadOnlyFileMap(const ReadOnlyFileMap&) = delete;
  ReadOnlyFileMap& operator=(const ReadOnlyFileMap&) = delete;

  // The file's bytes followed by a zero byte.
  const char* GetText() const { return m_text; }
  std::size_t GetSize() const { return m_size; }

 private:
  const char* m_text = "";
  std::size_t m_size = 0;
  void* m_view = nullptr;
  std::size_t m_viewSize = 0;
};

// `step`, ": " and the system's message for `error`, as std::runtime_error.
[[noreturn]] VOXMIRA_API void RaiseSystemError(const std::string& step, int error);

}  // namespace Platform
