#pragma once
// A body sink that keeps nothing: for a request that wants only what the
// reply says about itself, so that a body of any length costs no memory.
#include <cstddef>

#include "vfframework/vffilesystem/ifile.h"

namespace WebUtils {

class DiscardingSink final : public VF::IFile {
 public:
  const char* GetPointerConst() const override { return nullptr; }
  char* GetPointer() override { return nullptr; }
  bool Open(const VF::Path&, MODE) override { return true; }
  bool Valid() const override { return true; }
  void Seek(std::size_t) const override {}
  std::size_t Tell() const override { return m_size; }
  std::size_t GetSize() const override { return m_size; }
  bool Read(char*, std::size_t, std::size_t* bytesRead = nullptr) const override {
    if (bytesRead != nullptr) *bytesRead = 0;
    return false;
  }
  bool Write(const wchar_t*, std::size_t length) override { return Count(length); }
  bool Write(const char*, std::size_t length) override { return Count(length); }

 private:
  bool Count(std::size_t length) {
    m_size += length;
    return true;
  }
  std::size_t m_size = 0;
};

}  // namespace WebUtils
