#include "vfframework/vffilesystem/filehooks.h"

#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

struct OpenRecord {
  std::string name;
  unsigned long openNumber = 0;
};

struct HookTable {
  std::mutex mutex;
  std::map<const VF::FileHandle*, OpenRecord> open;
  unsigned long opened = 0;
};

HookTable& Table() {
  static HookTable table;
  return table;
}

VF::IFile::MODE ModeFromText(const char* mode) {
  if (mode == nullptr) return VF::IFile::FILE_READ;
  if (std::strcmp(mode, "r+") == 0) return VF::IFile::FILE_READ_UPDATE;
  if (std::strcmp(mode, "w") == 0) return VF::IFile::FILE_WRITE;
  if (std::strcmp(mode, "w+") == 0) return VF::IFile::FILE_WRITE_UPDATE;
  if (std::strcmp(mode, "a") == 0) return VF::IFile::FILE_APPEND;
  if (std::strcmp(mode, "a+") == 0) return VF::IFile::FILE_APPEND_UPDATE;
  return VF::IFile::FILE_READ;
}

VF::FileHandle* AsHandle(std::FILE* file) { return reinterpret_cast<VF::FileHandle*>(file); }

}  // namespace

std::FILE* FileHookOpen(const char* name, const char* mode) {
  if (name == nullptr) return nullptr;
  HookTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  VF::FileHandle handle;
  try {
    handle = VF::FileSystem::OpenFileAuto(VF::Path(name), ModeFromText(mode));
  } catch (const std::exception& error) {
    // The caller is C code, which an exception must not cross; to it this
    // is a file that could not be opened, and the reason stays in the log.
    Print(2, "%s cannot be opened: %s", name, error.what());
    return nullptr;
  }
  if (!handle.Valid()) return nullptr;
  auto* file = new VF::FileHandle(std::move(handle));
  table.open[file] = OpenRecord{name, ++table.opened};
  return reinterpret_cast<std::FILE*>(file);
}

int FileHookClose(std::FILE* file) {
  HookTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.open.find(AsHandle(file));
  if (found == table.open.end()) return std::fclose(file);
  delete found->first;
  table.open.erase(found);
  return 0;
}

std::size_t FileHookRead(void* buffer, std::size_t size, std::size_t count, std::FILE* file) {
  std::size_t length = 0;
  if (__builtin_mul_overflow(size, count, &length)) return 0;
  std::size_t read = 0;
  AsHandle(file)->Read(static_cast<char*>(buffer), length, &read);
  return read;
}

int FileHookSeek(std::FILE* file, long offset, int origin) {
  const VF::FileHandle& handle = *AsHandle(file);
  long long base = 0;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<long long>(handle.Tell()); break;
    case 2: base = static_cast<long long>(handle.GetSize()); break;
    default: return 1;
  }
  long long position = 0;
  if (__builtin_add_overflow(base, static_cast<long long>(offset), &position) || position < 0) return 1;
  handle.Seek(static_cast<std::size_t>(position));
  return 0;
}

long FileHookTell(std::FILE* file) { return static_cast<long>(AsHandle(file)->Tell()); }
