#pragma once
// The binary record files of the ordered libraries (the teleprompter and
// Python scripts, the shader settings) and the serialised-string script
// files, on the library-file layer (libraryfile.h): bounded reads, durable
// replaces, and a damaged record file kept as found and never saved over
// until it loads.
//
// A record file is read whole into memory and parsed from there with the
// serialisation primitives, so a file cut short or lying about its counts
// fails in a primitive, whose std::runtime_error reaches the caller.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/vfpath.h"

class LibraryFile;

namespace LibraryRecords {

// The absolute path of a path under the program-data folder.
VF::Path ProgramDataPath(const VF::Path& relative);

// The record file "<folder>/<fileName>" of the program-data folder.
std::unique_ptr<LibraryFile> RecordFile(const char* folder, const char* fileName, const char* what);

// Creates the library folder `absolute` (whose parent, the program-data
// folder, must exist). The file system's refusal is logged with its reason
// and answered with false.
bool MakeFolder(const VF::Path& absolute, const char* what);

// True when the library folder `absolute` exists. Otherwise it is created
// as MakeFolder does and the answer is false: a new folder lists nothing.
bool FolderExists(const VF::Path& absolute, const char* what);

// The stems of the files of `folder` that match `pattern` ("*.txt").
std::vector<std::string> FileStems(const VF::Path& folder, const char* pattern);

// Reads `file` and hands a stream over its bytes to `parse`. False when the
// file is missing. When it cannot be read, or `parse` throws, the file is
// marked damaged (kept, copied aside, saves refused) and the exception is
// rethrown: the primitive's own, or a std::runtime_error naming the file
// and the reason it cannot be read. On success the file is marked loaded.
bool Load(LibraryFile& file, const std::function<void(const VF::FileHandle&)>& parse);

// Serialises with `write` into memory and replaces `file` with the bytes.
// False (with one logged line) when the file is refused or cannot be
// replaced; the file is then as it was.
bool Save(LibraryFile& file, const std::function<void(VF::FileHandle&)>& write);

// The bytes of `text` as one serialised string.
std::string SerialisedString(const std::string& text);

// A script file: one serialised string, replaced durably and readable by
// all users. False, with the reason logged, when it cannot be written.
bool WriteScriptFile(const VF::Path& absolute, const std::string& text, const char* what);

// The text of a script file. Throws the primitive's std::runtime_error when
// the file is missing, cut short or its length runs beyond it, and a
// std::runtime_error naming the file when it cannot be read at all; each
// failure is also logged with the file's name.
std::string ReadScriptFile(const VF::Path& absolute, const char* what);

// The count that opens a list of records, and its writing.
std::size_t ReadCount(const VF::FileHandle& stream);
void WriteCount(VF::FileHandle& stream, std::size_t count);

// A count, then that many items each read by `readOne(stream, item)`. The
// list is filled as read, never sized to the count: a count that lies runs
// the reads into the end of the stream, where a primitive throws.
template <typename Item, typename ReadOne>
std::vector<Item> ReadList(const VF::FileHandle& stream, ReadOne readOne) {
  std::vector<Item> items;
  const std::size_t count = ReadCount(stream);
  for (std::size_t i = 0; i < count; ++i) {
    Item item;
    readOne(stream, item);
    items.push_back(std::move(item));
  }
  return items;
}

// The count of `items`, then each written by `writeOne(stream, item)`.
template <typename Item, typename WriteOne>
void WriteList(VF::FileHandle& stream, const std::vector<Item>& items, WriteOne writeOne) {
  WriteCount(stream, items.size());
  for (const Item& item : items) writeOne(stream, item);
}

// Load over a record file that is one list (ReadList). `records` takes what
// was read; it is left as it was when Load throws.
template <typename Record, typename ReadOne>
bool LoadList(LibraryFile& file, std::vector<Record>& records, ReadOne readOne) {
  std::vector<Record> read;
  const bool loaded =
      Load(file, [&read, &readOne](const VF::FileHandle& stream) { read = ReadList<Record>(stream, readOne); });
  records = std::move(read);
  return loaded;
}

// Save of a record file that is one list (WriteList).
template <typename Record, typename WriteOne>
bool SaveList(LibraryFile& file, const std::vector<Record>& records, WriteOne writeOne) {
  return Save(file, [&records, &writeOne](VF::FileHandle& stream) { WriteList(stream, records, writeOne); });
}

// The lists of named records (a member m_name) that the ordered libraries
// keep. Each change saves with `save` and is undone in memory when that
// fails.

// The first record of that name, or records.end().
template <typename Record>
typename std::vector<Record>::iterator FindNamed(std::vector<Record>& records, const std::string& name) {
  auto record = records.begin();
  while (record != records.end() && record->m_name != name) ++record;
  return record;
}

template <typename Record>
bool HasNamed(const std::vector<Record>& records, const std::string& name) {
  for (const Record& record : records) {
    if (record.m_name == name) return true;
  }
  return false;
}

// The records' names in order, each made a `Name`.
template <typename Name, typename Record>
std::vector<Name> NamesOf(const std::vector<Record>& records) {
  std::vector<Name> names;
  names.reserve(records.size());
  for (const Record& record : records) names.emplace_back(record.m_name);
  return names;
}

// Appends `record` and saves. False, the record gone again, when the save
// fails.
template <typename Record>
bool AppendSaved(std::vector<Record>& records, Record record, const std::function<bool()>& save) {
  records.push_back(std::move(record));
  if (save()) return true;
  records.pop_back();
  return false;
}

// Erases `record` and saves. False, the record back in its place, when the
// save fails.
template <typename Record>
bool EraseSaved(std::vector<Record>& records, typename std::vector<Record>::iterator record,
                const std::function<bool()>& save) {
  const std::ptrdiff_t at = record - records.begin();
  Record removed = std::move(*record);
  records.erase(record);
  if (save()) return true;
  records.insert(records.begin() + at, std::move(removed));
  return false;
}

// Swaps the first record of that name with the one `step` places on and
// saves. False, the list as it was, when no record has the name, the other
// place lies outside the list or the save fails.
template <typename Record>
bool MoveSaved(std::vector<Record>& records, const std::string& name, int step, const std::function<bool()>& save) {
  const auto record = FindNamed(records, name);
  if (record == records.end()) return false;
  const std::ptrdiff_t at = record - records.begin();
  const std::ptrdiff_t other = at + step;
  if (other < 0 || other >= static_cast<std::ptrdiff_t>(records.size())) return false;
  using std::swap;
  swap(records[static_cast<std::size_t>(at)], records[static_cast<std::size_t>(other)]);
  if (save()) return true;
  swap(records[static_cast<std::size_t>(at)], records[static_cast<std::size_t>(other)]);
  return false;
}

}  // namespace LibraryRecords
