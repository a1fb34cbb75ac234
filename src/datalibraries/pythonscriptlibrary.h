#pragma once
// The user's Python scripts, machine-wide: the files "<name>.py" of the
// folder "pythonScripts" of the program-data folder, in the order that the
// record file "pythonScripts/PythonScriptRecords.bin" fixes (int32 count,
// then per record the strings name and path). The library never reads or
// writes a script file: it finds them by a folder scan when there is no
// record file and deletes them with their record.
//
// A name becomes a file name, so a name that is not one plain file-name
// component is refused with one warning; the stored path is never opened or
// deleted. The record file lives on the library-file layer as the
// teleprompter's does (libraryrecords.h); a change whose save fails is
// undone in memory.
//
// The dirty flag is set by every change and cleared only by the host.
#include <memory>
#include <string>
#include <vector>

#include "vfframework/vffilesystem/vfpath.h"

class LibraryFile;

struct PythonScriptRecord {
  std::string m_path;
  std::string m_name;
};

class PythonScriptLibrary {
 public:
  // Empty and clean; the disk is not touched.
  PythonScriptLibrary();
  ~PythonScriptLibrary();
  PythonScriptLibrary(const PythonScriptLibrary&) = delete;
  PythonScriptLibrary& operator=(const PythonScriptLibrary&) = delete;

  // As TeleprompterScriptLibrary::ReloadLibrary, scanning "*.py".
  // @throw std::runtime_error of the serialisation primitives for a damaged
  // record file (the list is then empty).
  void ReloadLibrary();
  // Appends {path, name} as given, without a duplicate check. False only
  // when the name is refused or the record file cannot be saved.
  bool AddScript(const std::string& name, const std::string& path);
  void RemoveScript(const std::string& name);
  void IncreasePosition(const std::string& name);
  void DecreasePosition(const std::string& name);
  bool HasScript(const std::string& name) const;
  std::vector<VF::Path> GetScriptNames() const;
  bool GetIsDirty() const { return m_isDirty; }
  void SetIsDirty(bool dirty) { m_isDirty = dirty; }

  const std::vector<PythonScriptRecord>& GetRecords() const { return m_records; }

 private:
  bool SaveLibrary();
  void Move(const std::string& name, int step);

  std::vector<PythonScriptRecord> m_records;
  bool m_isDirty = false;
  std::unique_ptr<LibraryFile> m_file;
};
