#pragma once
// Typed records of the metadata operations that must not let a damaged
// record or a failed write pass unnoticed: projects come from other people
// and other machines, and nothing may throw to the host.
#include <exception>
#include <string>

#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace ProjectIO {

// Stored regions of interest: "roiMeta::<id>" in an experiment.
inline constexpr const char* k_roiPrefix = "roiMeta::";

// The record under the full key, or `fallback` when it is missing; a record
// that does not decode (empty, short, a lying count) reads as `fallback`
// too, with one warning naming the key.
template <typename T>
T ReadRecordOr(const DBAccessor& database, const std::string& key, const T& fallback) {
  try {
    return database.GetValue<T>(key, fallback);
  } catch (const std::exception& error) {
    Print(1, "The metadata record \"%s\" cannot be read (%s); it is taken as missing.", key.c_str(), error.what());
    return fallback;
  }
}

// Encodes the value and stores it under the full key in one write, which
// replaces an earlier value only when it succeeds. A failed write is
// reported with the key and answers false.
// The bytes a record of `value` is stored as.
template <typename T>
std::string EncodeRecord(const T& value) {
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, value);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

template <typename T>
bool StoreRecord(DBAccessor& database, const std::string& key, const T& value) {
  if (database.PutRaw(key, EncodeRecord(value))) return true;
  Print(2, "The metadata record \"%s\" could not be written; it keeps its earlier value.", key.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return false;
}

}  // namespace ProjectIO
