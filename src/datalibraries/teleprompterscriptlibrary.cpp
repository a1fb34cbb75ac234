/*
 * Keeps an ordered list of teleprompter scripts in a record file and the text of each script in a
 * file of its own, whose path is built from the script's name. ReloadLibrary fills the list, and
 * the other operations look scripts up in it by name, except GetScript, which goes straight to the
 * text file. Changes to the list are saved at once, and where saving fails after a text file was
 * created or renamed, that step is undone. Successful changes set m_isDirty.
 */
#include "datalibraries/teleprompterscriptlibrary.h"

#include <filesystem>

#include "datalibraries/libraryfile.h"
#include "datalibraries/librarypaths.h"
#include "datalibraries/libraryrecords.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfserialisation.h"

namespace {

const char* const k_sourceName = "datalibraries\\teleprompterscriptlibrary";
const char* const k_folderName = "scripts";
const char* const k_recordFileName = "ScriptRecords.bin";
const char* const k_what = "teleprompter script";

// Callers pass their own __LINE__; taken in here it would be the same for every message.
void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// A name reaches the disk as "scripts/<name>.txt": one plain component only.
bool IsUsableName(const std::string& name, const char* operation) {
  if (LibraryPaths::IsPlainName(name)) return true;
  Print(1, "The teleprompter script library does not %s the script \"%s\": the name is not a plain file name",
        operation, name.c_str());
  Trailer(__LINE__);
  return false;
}

// Refuses a null pointer only; an empty text is a valid script.
bool IsUsableText(const char* text, const std::string& name, const char* operation) {
  if (text != nullptr) return true;
  Print(1, "The teleprompter script library does not %s the script \"%s\": no text was given", operation,
        name.c_str());
  Trailer(__LINE__);
  return false;
}

// The extension is appended, not replaced, so a name with a dot keeps all of it: "v1.2" becomes
// v1.2.txt. The path is relative to the program data folder and goes with Location::ProgramData.
VF::Path ScriptFile(const std::string& name) { return VF::Path(k_folderName) / (name + ".txt"); }

// The full path, for std::filesystem and the script file helpers, which are given no location.
VF::Path AbsoluteScriptFile(const std::string& name) { return LibraryRecords::ProgramDataPath(ScriptFile(name)); }

// Reads the three strings in the order in which WriteRecord writes them. The two have to change
// together, or existing record files are misread.
void ReadRecord(const VF::FileHandle& stream, TeleprompterScriptRecord& record) {
  VFSerialisation::ReadString(stream, record.m_name);
  VFSerialisation::ReadString(stream, record.m_path);
  VFSerialisation::ReadString(stream, record.m_reserved);
}

void WriteRecord(VF::FileHandle& stream, const TeleprompterScriptRecord& record) {
  VFSerialisation::WriteString(stream, record.m_name);
  VFSerialisation::WriteString(stream, record.m_path);
  VFSerialisation::WriteString(stream, record.m_reserved);
}

}  // namespace

// Sets up the record file but does not fill the list; that takes a call of ReloadLibrary.
TeleprompterScriptLibrary::TeleprompterScriptLibrary()
    : m_file(LibraryRecords::RecordFile(k_folderName, k_recordFileName, "teleprompter script records")) {}

TeleprompterScriptLibrary::~TeleprompterScriptLibrary() = default;

// Reads the list from the record file or, when that is missing or does not load, rebuilds it from
// the names of the text files. The list is emptied first, so a missing scripts folder leaves it
// empty. Iterators from Find do not survive this call.
void TeleprompterScriptLibrary::ReloadLibrary() {
  m_records.clear();
  const VF::Path folder = LibraryRecords::ProgramDataPath(k_folderName);
  if (!LibraryRecords::FolderExists(folder, k_what)) return;
  const bool loaded = VF::FileSystem::IsFile(m_file->Path(), VF::Location::ProgramData) &&
                      LibraryRecords::LoadList(*m_file, m_records, ReadRecord);
  if (!loaded) {
    // No record file: nothing on disk to protect any more.
    m_file->MarkLoaded();
    for (const std::string& name : LibraryRecords::FileStems(folder, "*.txt")) {
      m_records.push_back({std::string(k_folderName) + "/" + name, name, std::string()});
    }
    // Stores the rebuilt list, so that the next reload finds a record file.
    SaveLibrary();
  }
  m_isDirty = true;
}

// The result matters: CreateScript, RenameScript, RemoveScript and Move take their change as made
// only when it is true.
bool TeleprompterScriptLibrary::SaveLibrary() { return LibraryRecords::SaveList(*m_file, m_records, WriteRecord); }

std::vector<TeleprompterScriptRecord>::iterator TeleprompterScriptLibrary::Find(const std::string& name) {
  return LibraryRecords::FindNamed(m_records, name);
}

bool TeleprompterScriptLibrary::CreateScript(const std::string& name, const char* text) {
  if (!IsUsableName(name, "create") || !IsUsableText(text, name, "create")) return false;
  const VF::Path file = AbsoluteScriptFile(name);
  std::error_code error;
  // Asked before the write, which makes the file exist in any case. If the record then cannot be
  // saved, a file that was there earlier is kept and one created by this call is deleted.
  const bool existed = std::filesystem::exists(file, error);
  if (!LibraryRecords::WriteScriptFile(file, text, k_what)) return false;
  if (Find(name) != m_records.end()) return false;
  if (!LibraryRecords::AppendSaved(m_records, {ScriptFile(name).native(), name, std::string()},
                                   [this] { return SaveLibrary(); })) {
    // The script is not listed: do not leave a file of it behind.
    if (!existed) VF::FileSystem::Delete(file, VF::Location::ProgramData);
    return false;
  }
  m_isDirty = true;
  return true;
}

// Reads the text from disk without asking the list. An unusable name gives the same empty string
// as a blank script, apart from the logged message.
std::string TeleprompterScriptLibrary::GetScript(const std::string& name) const {
  if (!IsUsableName(name, "read")) return std::string();
  return LibraryRecords::ReadScriptFile(AbsoluteScriptFile(name), k_what);
}

// An unknown name is ignored without a message; an unusable name or a null text is logged.
void TeleprompterScriptLibrary::ReplaceScriptText(const std::string& name, const char* text) {
  if (Find(name) == m_records.end()) return;
  if (!IsUsableName(name, "replace the text of") || !IsUsableText(text, name, "replace the text of")) return;
  if (!LibraryRecords::WriteScriptFile(AbsoluteScriptFile(name), text, k_what)) return;
  // Set before the save and regardless of its result, because the new text is on disk by now.
  m_isDirty = true;
  SaveLibrary();
}

void TeleprompterScriptLibrary::RenameScript(const std::string& oldName, const std::string& newName) {
  const auto record = Find(oldName);
  if (record == m_records.end()) return;
  if (!IsUsableName(oldName, "rename") || !IsUsableName(newName, "rename")) return;
  const VF::Path from = ScriptFile(oldName), to = ScriptFile(newName);
  // Tells a rename that failed from one that had nothing to rename: a record without a text file
  // gets its new name without a message.
  const bool hadFile = VF::FileSystem::IsFile(from, VF::Location::ProgramData);
  const bool renamed = VF::FileSystem::Rename(from, to, VF::Location::ProgramData);
  if (hadFile && !renamed) {
    // The record takes the new name all the same; the text stays in the
    // old file.
    Print(1, "The teleprompter script file %s is not renamed to %s", LibraryRecords::ProgramDataPath(from).c_str(),
          LibraryRecords::ProgramDataPath(to).c_str());
    Trailer(__LINE__);
  }
  record->m_name = newName;
  if (!SaveLibrary()) {
    record->m_name = oldName;
    // Undone only if the file really moved, so that the name in the list and the file name match
    // again.
    if (renamed) VF::FileSystem::Rename(to, from, VF::Location::ProgramData);
    return;
  }
  m_isDirty = true;
}

void TeleprompterScriptLibrary::RemoveScript(const std::string& name) {
  const auto record = Find(name);
  if (record == m_records.end()) return;
  if (!IsUsableName(name, "remove")) return;
  // The file goes only once the list without it is on disk.
  if (!LibraryRecords::EraseSaved(m_records, record, [this] { return SaveLibrary(); })) return;
  VF::FileSystem::Delete(ScriptFile(name), VF::Location::ProgramData);
  m_isDirty = true;
}

// Common path of both position changes. When the move is not made and saved, nothing else happens;
// otherwise the list is read back from the record file just written.
void TeleprompterScriptLibrary::Move(const std::string& name, int step) {
  if (!LibraryRecords::MoveSaved(m_records, name, step, [this] { return SaveLibrary(); })) return;
  m_isDirty = true;
  ReloadLibrary();
}

void TeleprompterScriptLibrary::IncreasePosition(const std::string& name) { Move(name, 1); }

void TeleprompterScriptLibrary::DecreasePosition(const std::string& name) { Move(name, -1); }

// Asks the list, whereas GetScript asks the disk, so a text file without a record can be read but
// is not reported here.
bool TeleprompterScriptLibrary::HasScript(const std::string& name) const {
  return LibraryRecords::HasNamed(m_records, name);
}

std::vector<VF::Path> TeleprompterScriptLibrary::GetScriptNames() const {
  return LibraryRecords::NamesOf<VF::Path>(m_records);
}
