#pragma once
// The byte-stream interface under every file, archive entry and memory
// buffer of the engine. Streams report failure only through their results;
// none is locked, so a stream is used by one thread at a time.
#include <cstddef>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace VF {

class VOXMIRA_API IFile {
 public:
  // Also the mode of the file system's OpenFile. Values are stored by hosts:
  // never renumber.
  enum MODE {
    FILE_READ = 0,
    FILE_WRITE = 1,
    FILE_APPEND = 2,
    FILE_APPEND_PLUS = 3,
    FILE_READ_UPDATE = 4,
    FILE_WRITE_UPDATE = 5,
    FILE_APPEND_UPDATE = 6,  // creates or truncates, exactly like FILE_WRITE_UPDATE
  };

  virtual ~IFile() = default;
  // The stream's bytes, or null when it has no memory image.
  virtual const char* GetPointerConst() const = 0;
  virtual char* GetPointer() = 0;
  virtual bool Open(const Path& path, MODE mode) = 0;
  virtual bool Valid() const = 0;
  virtual void Seek(std::size_t position) const = 0;
  virtual std::size_t Tell() const = 0;
  virtual std::size_t GetSize() const = 0;
  // True only when all `length` bytes were read; `bytesRead` gets the count.
  virtual bool Read(char* buffer, std::size_t length, std::size_t* bytesRead = nullptr) const = 0;
  // Writes `length` bytes (not characters) from `data`; memory streams refuse.
  virtual bool Write(const wchar_t* data, std::size_t length) = 0;
  virtual bool Write(const char* data, std::size_t length) = 0;
  // False when bytes written earlier could not be handed to the system (a
  // full disk often shows only here, when the buffer goes out).
  virtual bool Flush() { return true; }
};

}  // namespace VF
