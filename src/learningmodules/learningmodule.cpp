/*
 * Reads and writes a learning module's record, carrying exercises through as raw bytes.
 */
#include "learningmodules/learningmodule.h"

#include <stdexcept>

#include "vfframework/vfserialisation.h"

bool LearningModule::Read(const VF::FileHandle& stream, LearningModule& module) {
  VFSerialisation::ReadInt(stream, module.version);
  VFSerialisation::ReadString(stream, module.name);
  const std::size_t countAt = stream.Tell();
  module.unparsedExercises.clear();
  if (VFSerialisation::ReadCount(stream) == 0) return true;
  // Going back before the count makes it part of the kept bytes, so Write can put them out as they
  // are.
  stream.Seek(countAt);
  module.unparsedExercises = stream.ReadAll();
  stream.Seek(countAt + module.unparsedExercises.size());
  return false;
}

void LearningModule::Write(const VF::FileHandle& stream, const LearningModule& module) {
  VF::FileHandle target = stream;
  VFSerialisation::WriteInt(target, module.version);
  VFSerialisation::WriteString(target, module.name);
  // A module without kept bytes still needs its count, a zero, which Read takes as the record's
  // end.
  if (module.unparsedExercises.empty()) {
    VFSerialisation::WriteCount(target, 0);
    return;
  }
  if (!target.Write(module.unparsedExercises.data(), module.unparsedExercises.size())) {
    throw std::runtime_error("IO Error. Failed to write the exercises of the learning module \"" + module.name + "\"");
  }
}
