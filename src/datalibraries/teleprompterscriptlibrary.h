#pragma once
// The machine-wide texts that the in-room teleprompter scrolls: one file per
// script in the folder "scripts" of the program-data folder, "<name>.txt"
// holding one serialised string, in the order that the record file
// "scripts/ScriptRecords.bin" fixes (int32 count, then per record the
// strings name, path and reserved).
//
// A script is found by its name alone; the stored path is kept and written
// back, never opened. A name becomes a file name, so a name that is not one
// plain file-name component is refused with one warning and touches no file.
//
// The record file is read and written on the library-file layer
// (libraryrecords.h): a damaged one makes ReloadLibrary throw the
// primitive's error with the list left empty, is kept with a copy beside
// it, and refuses every save until a later ReloadLibrary reads it. A change
// whose save fails is undone in memory.
//
// The dirty flag tells a viewer that the list or a script changed; the
// library only ever sets it, the viewer clears it. No lock: callers keep
// calls on one instance apart.
#include <memory>
#include <string>
#include <vector>

#include "vfframework/vffilesystem/vfpath.h"

class LibraryFile;

struct TeleprompterScriptRecord {
  std::string m_path;
  std::string m_name;
  std::string m_reserved;
};

class TeleprompterScriptLibrary {
 public:
  // Empty and clean; the disk is not touched.
  TeleprompterScriptLibrary();
  ~TeleprompterScriptLibrary();
  TeleprompterScriptLibrary(const TeleprompterScriptLibrary&) = delete;
  TeleprompterScriptLibrary& operator=(const TeleprompterScriptLibrary&) = delete;

  // Rebuilds the list from the record file, or from a scan of the folder's
  // "*.txt" files when there is none (then writes it). A missing folder is
  // created and the list stays empty.
  // @throw std::runtime_error of the serialisation primitives for a damaged
  // record file (the list is then empty).
  void ReloadLibrary();

  // Writes the script file; appends a record unless the name is listed
  // (false then, with the file replaced all the same). False too when the
  // name, the text or a write is refused.
  bool CreateScript(const std::string& name, const char* text);
  // The text of the file of that name, listed or not.
  // @throw std::runtime_error when the file is missing or unreadable.
  std::string GetScript(const std::string& name) const;
  void ReplaceScriptText(const std::string& name, const char* text);
  void RenameScript(const std::string& oldName, const std::string& newName);
  void RemoveScript(const std::string& name);
  void IncreasePosition(const std::string& name);
  void DecreasePosition(const std::string& name);
  bool HasScript(const std::string& name) const;
  std::vector<VF::Path> GetScriptNames() const;
  bool GetIsDirty() const { return m_isDirty; }
  void SetIsDirty(bool dirty) { m_isDirty = dirty; }

  const std::vector<TeleprompterScriptRecord>& GetRecords() const { return m_records; }

 private:
  bool SaveLibrary();
  // The first record of that name, or m_records.end().
  std::vector<TeleprompterScriptRecord>::iterator Find(const std::string& name);
  void Move(const std::string& name, int step);

  std::vector<TeleprompterScriptRecord> m_records;
  bool m_isDirty = false;
  std::unique_ptr<LibraryFile> m_file;
};
