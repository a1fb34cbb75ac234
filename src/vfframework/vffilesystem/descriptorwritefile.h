#pragma once
// A write-only stream on a descriptor its caller opened and closes, each
// write handed straight to the system: so that every write, the flush to
// disk and the close can be checked before a finished file is renamed into
// place. The first failed write is kept, and every later write refused.
#include <cstddef>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/ifile.h"

namespace VF {

class VOXMIRA_API DescriptorWriteFile final : public IFile {
 public:
  explicit DescriptorWriteFile(int descriptor) : m_descriptor(descriptor) {}
  const char* GetPointerConst() const override { return nullptr; }
  char* GetPointer() override { return nullptr; }
  bool Open(const Path&, MODE) override { return false; }
  bool Valid() const override { return m_descriptor >= 0; }
  void Seek(std::size_t) const override {}
  std::size_t Tell() const override { return m_position; }
  std::size_t GetSize() const override { return m_position; }
  bool Read(char*, std::size_t, std::size_t* bytesRead = nullptr) const override;
  bool Write(const wchar_t* data, std::size_t length) override;
  bool Write(const char* data, std::size_t length) override;
  // The errno of the first failed write; 0 when none failed.
  int Error() const { return m_error; }

 private:
  int m_descriptor;
  std::size_t m_position = 0;
  int m_error = 0;
};

}  // namespace VF
