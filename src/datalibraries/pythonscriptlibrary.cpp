/*
 * Keeps an ordered list of script records in memory and mirrors it in a record file, falling back
 * to a scan of the script folder when that file gives no list. Adding, removing and moving hand
 * SaveLibrary to the shared record helpers as a callback, and the dirty flag is set only after the
 * helper reports success. ReloadLibrary has to run before the list shows what is on disk.
 */
#include "datalibraries/pythonscriptlibrary.h"

#include "datalibraries/libraryfile.h"
#include "datalibraries/librarypaths.h"
#include "datalibraries/libraryrecords.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfserialisation.h"

namespace {

const char* const k_sourceName = "datalibraries\\pythonscriptlibrary";
const char* const k_folderName = "pythonScripts";
const char* const k_recordFileName = "PythonScriptRecords.bin";

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// A name reaches the disk as "pythonScripts/<name>.py": one plain component
// only.
bool IsUsableName(const std::string& name, const char* operation) {
  if (LibraryPaths::IsPlainName(name)) return true;
  Print(1, "The Python script library does not %s the script \"%s\": the name is not a plain file name", operation,
        name.c_str());
  Trailer(__LINE__);
  return false;
}

// The stored order is name, then path, the reverse of the struct's members. WriteRecord must keep
// the same order: both are strings, so a swap would go unnoticed when reading.
void ReadRecord(const VF::FileHandle& stream, PythonScriptRecord& record) {
  VFSerialisation::ReadString(stream, record.m_name);
  VFSerialisation::ReadString(stream, record.m_path);
}

void WriteRecord(VF::FileHandle& stream, const PythonScriptRecord& record) {
  VFSerialisation::WriteString(stream, record.m_name);
  VFSerialisation::WriteString(stream, record.m_path);
}

}  // namespace

PythonScriptLibrary::PythonScriptLibrary()
    : m_file(LibraryRecords::RecordFile(k_folderName, k_recordFileName, "Python script records")) {}

PythonScriptLibrary::~PythonScriptLibrary() = default;

void PythonScriptLibrary::ReloadLibrary() {
  m_records.clear();
  const VF::Path folder = LibraryRecords::ProgramDataPath(k_folderName);
  if (!LibraryRecords::FolderExists(folder, "Python script")) return;
  // The file test comes first, so LoadList runs only on an existing record file; a false from
  // either leads to the scan.
  const bool loaded = VF::FileSystem::IsFile(m_file->Path(), VF::Location::ProgramData) &&
                      LibraryRecords::LoadList(*m_file, m_records, ReadRecord);
  if (!loaded) {
    m_file->MarkLoaded();
    for (const std::string& name : LibraryRecords::FileStems(folder, "*.py")) {
      // Braces follow the struct, path first. For "demo.py" the record is path
      // "pythonScripts/demo", name "demo".
      m_records.push_back({std::string(k_folderName) + "/" + name, name});
    }
    SaveLibrary();
  }
  m_isDirty = true;
}

bool PythonScriptLibrary::SaveLibrary() { return LibraryRecords::SaveList(*m_file, m_records, WriteRecord); }

bool PythonScriptLibrary::AddScript(const std::string& name, const std::string& path) {
  if (!IsUsableName(name, "add")) return false;
  if (!LibraryRecords::AppendSaved(m_records, {path, name}, [this] { return SaveLibrary(); })) return false;
  m_isDirty = true;
  return true;
}

void PythonScriptLibrary::RemoveScript(const std::string& name) {
  const auto record = LibraryRecords::FindNamed(m_records, name);
  if (record == m_records.end()) return;
  // A record file can hold a name that AddScript would refuse. Such a record stays listed, and no
  // file path is built from its name.
  if (!IsUsableName(name, "remove")) return;
  // The script file goes only after the shortened list is saved; if the save fails, record and
  // file both remain.
  if (!LibraryRecords::EraseSaved(m_records, record, [this] { return SaveLibrary(); })) return;
  // Found from the name alone, whatever the record's path says.
  VF::FileSystem::Delete(VF::Path(k_folderName) / (name + ".py"), VF::Location::ProgramData);
  m_isDirty = true;
}

void PythonScriptLibrary::Move(const std::string& name, int step) {
  if (!LibraryRecords::MoveSaved(m_records, name, step, [this] { return SaveLibrary(); })) return;
  // Set before the reload, which returns early without touching the flag when the folder is not
  // there.
  m_isDirty = true;
  ReloadLibrary();
}

void PythonScriptLibrary::IncreasePosition(const std::string& name) { Move(name, 1); }

void PythonScriptLibrary::DecreasePosition(const std::string& name) { Move(name, -1); }

bool PythonScriptLibrary::HasScript(const std::string& name) const { return LibraryRecords::HasNamed(m_records, name); }

std::vector<VF::Path> PythonScriptLibrary::GetScriptNames() const {
  return LibraryRecords::NamesOf<VF::Path>(m_records);
}
