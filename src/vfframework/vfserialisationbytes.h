#pragma once
// A value's stream form as bytes in memory: what the store keeps and what
// a session sends.
#include <string>

#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <typename T>
std::string Encode(const T& value) {
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  Write(stream, value);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

}  // namespace VFSerialisation
