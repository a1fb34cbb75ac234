/*
 * Record and script files pass through memory here: content is serialised into a memory file
 * before LibraryFile writes it, and parsed from bytes that LibraryFile has already read. Load and
 * Save take the record format as a callback, and Load settles whether the file counts as loaded or
 * damaged. The script functions build a new LibraryFile for each call, so no such mark carries
 * over from one call to the next.
 */
#include "datalibraries/libraryrecords.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "datalibraries/libraryfile.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

const char* const k_sourceName = "datalibraries\\libraryrecords";

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// An exception with an empty message would otherwise leave the log line ending at its colon.
std::string Reason(const std::exception& error) {
  return *error.what() != '\0' ? std::string(error.what()) : std::string("an unnamed error");
}

// The stream gets a pointer into `bytes`, so that string must stay alive and unchanged until
// parsing ends; both callers hold it in a local variable.
VF::FileHandle StreamOver(const std::string& bytes) {
  return VF::FileHandle(std::make_shared<VF::MemoryFileNoCopy>(bytes.data(), bytes.size()), VF::Path());
}

}  // namespace

namespace LibraryRecords {

VF::Path ProgramDataPath(const VF::Path& relative) {
  return VF::FileSystem::GetAbsolutePath(relative, VF::Location::ProgramData);
}

bool MakeFolder(const VF::Path& absolute, const char* what) {
  try {
    VF::FileSystem::MkDir(absolute);
    return true;
  } catch (const std::exception& error) {
    Print(1, "The %s folder %s is not created: %s", what, absolute.c_str(), Reason(error).c_str());
    Trailer(__LINE__);
    return false;
  }
}

bool Load(LibraryFile& file, const std::function<void(const VF::FileHandle&)>& parse) {
  std::string bytes, problem;
  switch (file.Read(bytes, problem)) {
    case LibraryFile::ReadResult::Missing:
      return false;
    case LibraryFile::ReadResult::Damaged:
      file.MarkDamaged(problem);
      // `problem` is worded as a predicate, so it follows the path here and the word "it" in
      // ReadScriptFile.
      throw std::runtime_error("The record file " + file.Path().native() + " " + problem);
    case LibraryFile::ReadResult::Read:
      break;
  }
  try {
    parse(StreamOver(bytes));
  } catch (const std::exception& error) {
    file.MarkDamaged(Reason(error));
    // The bare throw passes on the same exception object, so the caller still sees its original
    // type.
    throw;
  }
  file.MarkLoaded();
  return true;
}

bool Save(LibraryFile& file, const std::function<void(VF::FileHandle&)>& write) {
  // The raw pointer is kept beside the handle because the finished bytes are taken from the memory
  // file itself. It is not deleted here and is used only while `stream` is alive.
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  try {
    // A throw in here comes before file.Write, so the file on disk has not been touched yet.
    write(stream);
  } catch (const std::exception& error) {
    Print(2, "The record file %s is not saved: %s", file.Path().c_str(), Reason(error).c_str());
    Trailer(__LINE__);
    return false;
  }
  return file.Write(std::string(memory->GetPointerConst(), memory->GetSize()));
}

// Exceptions from the primitive pass through to the caller; WriteScriptFile turns them into a
// logged false.
std::string SerialisedString(const std::string& text) {
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::WriteString(stream, text);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

bool WriteScriptFile(const VF::Path& absolute, const std::string& text, const char* what) {
  std::string bytes;
  try {
    bytes = SerialisedString(text);
  } catch (const std::exception& error) {
    Print(2, "The %s %s is not written: %s", what, absolute.c_str(), Reason(error).c_str());
    Trailer(__LINE__);
    return false;
  }
  // A fresh file object: the damaged-file rule guards record files, and a
  // script file is replaced whole whatever it held.
  LibraryFile file(absolute, what);
  return file.Write(bytes);
}

std::string ReadScriptFile(const VF::Path& absolute, const char* what) {
  LibraryFile file(absolute, what);
  std::string bytes, problem;
  if (file.Read(bytes, problem) == LibraryFile::ReadResult::Damaged) {
    Print(1, "The %s %s cannot be read: it %s", what, absolute.c_str(), problem.c_str());
    Trailer(__LINE__);
    throw std::runtime_error("The " + std::string(what) + " " + absolute.native() + " " + problem);
  }
  // A missing file reads as no bytes, so that its read fails in the
  // primitive as every other unreadable script does.
  try {
    std::string text;
    VFSerialisation::ReadString(StreamOver(bytes), text);
    return text;
  } catch (const std::exception& error) {
    Print(1, "The %s %s cannot be read: %s", what, absolute.c_str(), Reason(error).c_str());
    Trailer(__LINE__);
    throw;
  }
}

std::unique_ptr<LibraryFile> RecordFile(const char* folder, const char* fileName, const char* what) {
  return std::make_unique<LibraryFile>(ProgramDataPath(VF::Path(folder) / fileName), what);
}

bool FolderExists(const VF::Path& absolute, const char* what) {
  if (VF::FileSystem::IsDirectory(absolute, VF::Location::ProgramData)) return true;
  // The result is dropped because the answer is false either way and MakeFolder logs its own
  // failure.
  MakeFolder(absolute, what);
  return false;
}

std::vector<std::string> FileStems(const VF::Path& folder, const char* pattern) {
  std::vector<std::string> files;
  VF::FileSystem::GetFileList((folder / pattern).native(), files);
  std::vector<std::string> stems;
  stems.reserve(files.size());
  // Only the last extension goes: "intro.v2.txt" gives "intro.v2".
  for (const std::string& file : files) stems.push_back(VF::Path(file).stem().native());
  return stems;
}

std::size_t ReadCount(const VF::FileHandle& stream) { return VFSerialisation::ReadCount(stream); }

void WriteCount(VF::FileHandle& stream, std::size_t count) { VFSerialisation::WriteCount(stream, count); }

}  // namespace LibraryRecords
