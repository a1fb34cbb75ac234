#pragma once
// The one road to a project's metadata database. An accessor is a small
// value: copies share one state (database handle, current experiment,
// folder), so every manager that received the project's accessor sees the
// same open database and the same current experiment.
//
// Values are the byte images of the serialisation primitives; the int forms
// of GetValue/PutValue are the exception: an experiment-relative key and the
// raw four bytes of the counter. The database library stays behind the
// state so that this widely included header does not pull it in.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "projectfileio/dbiterator.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace ProjectIO {

struct DBAccessorState;

class VOXMIRA_API DBAccessor {
 public:
  // Longest composed experiment key: the composition buffer holds 1,024
  // bytes with its terminator.
  static constexpr std::size_t k_maxComposedKeyLength = 1023;

  DBAccessor();

  void SetPath(const VF::Path& path);
  const VF::Path& GetPath() const;
  bool IsOpen() const;
  // Opens the database in the folder set with SetPath and, on success,
  // registers the experiment "default". False (and still closed), with the
  // reason in `problem`, when the library refuses (e.g. an existing database
  // with `errorIfExists`) or when another accessor of this process has the
  // folder open under any spelling of its path.
  bool Open(bool createIfMissing, bool errorIfExists, std::string& problem);
  bool Open(bool createIfMissing, bool errorIfExists);
  // Opens the existing database in the folder set with SetPath only when it
  // reads whole: the library's paranoid checks on opening (a damaged log is
  // otherwise skipped, records and all), one pass over every record with
  // its checksums verified, and the registry record of the experiment
  // "default", which every project database holds from its creation. On
  // success registers "default" as Open does; otherwise the database stays
  // closed and `problem` says what is wrong.
  bool OpenWhole(std::string& problem);
  void Close();
  // Whether any write since the database was last opened changed what it
  // holds. A put of the bytes a key holds already, or a deletion of what is
  // not there, changes nothing: a project only looked at must close with
  // its archive untouched.
  bool HasChanged() const;
  // Writes (puts and deletions of single records) that failed since the
  // database was created, and the reason of the last one; a caller
  // compares the count before and after a group of writes.
  std::uint64_t GetFailedWriteCount() const;
  std::string GetLastWriteProblem() const;

  // The shared current experiment: a change through one copy is seen by all.
  std::string& GetExperimentName() const;
  // "<experiment>::<key>", cut to k_maxComposedKeyLength bytes.
  std::string ComposeKey(const std::string& key) const;

  void AddDirectory(const std::string& name);
  bool HasDirectory(const std::string& name) const;
  // Nothing changes for a name that is not registered.
  void SetExperiment(const std::string& name);
  std::string LoadCurrentExperiment() const;
  std::vector<std::string> GetDirectories() const;
  bool DeleteDirectory(const std::string& name);
  void Compact();

  // Full keys, stored bytes unchanged. False when missing, on any error and
  // while no database is open.
  bool GetRaw(const std::string& key, std::string& value) const;
  bool PutRaw(const std::string& key, const std::string& value);
  // Deletes one record by its full key, byte for byte (a key holding a NUL
  // or longer than the composition buffer is still the key given).
  bool DeleteRaw(const std::string& key) { return DeleteFullKey(key); }
  // Key and prefix relative to the current experiment.
  bool Delete(const std::string& key);
  bool DeleteAllWithPrefix(const std::string& prefix);
  // Every record whose full key begins with `prefix`, in one batch.
  bool DeleteRange(const std::string& prefix);
  bool CopyPrefixBetweenExperiments(const std::string& prefix, const std::string& fromExperiment,
                                    const std::string& toExperiment);
  bool CopyPrefix(const std::string& fromPrefix, const std::string& toPrefix);
  bool CopyPrefixFromDatabase(const std::string& key, const std::string& experiment, const DBAccessor& other);

  // Changes that reach the database in one write, all of them or none:
  // every record under each prefix and each single key goes, then the puts
  // are stored (a put under a deleted prefix stays). Full keys.
  struct Batch {
    std::vector<std::string> deletedPrefixes;
    std::vector<std::string> deletedKeys;
    std::vector<std::pair<std::string, std::string>> puts;
  };
  // False, counted as a failed write with its reason, when the database is
  // not open or refuses the write; nothing of the batch is then applied.
  bool ApplyBatch(const Batch& batch);

  // Typed records under full keys. A stored value too short for T makes the
  // primitive throw its std::runtime_error.
  template <typename T>
  T GetValue(const std::string& key, const T& defaultValue) const;
  template <typename T>
  void PutValue(const std::string& key, const T& value);
  // Clears `out`, then one pair per non-empty record under the prefix, in
  // key (byte) order.
  template <typename T>
  bool GetAllWithPrefix(const std::string& prefix, std::vector<std::pair<std::string, T>>& out) const;

  // Experiment-relative forms of the string read and the string and vec3
  // writes.
  std::string GetExperimentValue(const std::string& key, const std::string& defaultValue) const;
  void PutExperimentValue(const std::string& key, const std::string& value);
  void PutExperimentValue(const std::string& key, const glm::vec3& value);

 private:
  friend class DBIterator;
  bool DeleteFullKey(const std::string& key);
  // Counts a refused write and keeps its reason; always false.
  bool WriteFailed(const std::string& problem) const;
  std::shared_ptr<DBAccessorState> m_state;
};

template <typename T>
T DBAccessor::GetValue(const std::string& key, const T& defaultValue) const {
  std::string bytes;
  if (!GetRaw(key, bytes)) return defaultValue;
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  T value{};
  VFSerialisation::Read(stream, value);
  return value;
}

template <typename T>
void DBAccessor::PutValue(const std::string& key, const T& value) {
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, value);
  PutRaw(key, std::string(memory->GetPointerConst(), memory->GetSize()));
}

template <typename T>
bool DBAccessor::GetAllWithPrefix(const std::string& prefix, std::vector<std::pair<std::string, T>>& out) const {
  out.clear();
  for (DBIterator it(*this, prefix); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    T value{};
    VFSerialisation::Read(it.GetValueStream(), value);
    out.emplace_back(it.GetKey(), std::move(value));
  }
  return true;
}

// Counters: experiment-relative key, exactly four raw bytes. A stored value
// shorter than four bytes reads as the default.
template <>
VOXMIRA_API int DBAccessor::GetValue<int>(const std::string& key, const int& defaultValue) const;
template <>
VOXMIRA_API void DBAccessor::PutValue<int>(const std::string& key, const int& value);

}  // namespace ProjectIO
