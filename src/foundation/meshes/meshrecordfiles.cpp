/*
 * Derives the paths that belong to a meshes folder and writes its record and material files. Both
 * writers share one template, which encodes the value fully in memory and only then hands the
 * bytes to the durable replace, so a failed encoding never touches the target file.
 */
#include "foundation/meshes/meshrecordfiles.h"

#include <exception>
#include <string>

#include "configsettings/durablereplace.h"
#include "foundation/meshes/meshfilerecord.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

// Beside the target, hidden, so that no reader of the folder takes it for a
// surface while it is written.
VF::Path TemporaryPath(const VF::Path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".writing");
}

template <typename T>
bool WriteWhole(const VF::Path& file, const T& value) {
  std::string bytes;
  try {
    auto* memory = new VF::MemoryFileAppenable();
    const VF::FileHandle stream(memory, VF::Path());
    VFSerialisation::Write(stream, value);
    // Copied while the stream round the memory file is still in scope, since the bytes are needed
    // after this block ends.
    bytes.assign(memory->GetPointerConst(), memory->GetSize());
  } catch (const std::exception& error) {
    Print(2, "The mesh file %s could not be encoded (%s).", file.string().c_str(), error.what());
    return false;
  }
  return ConfigSettings::ReplaceFileDurably(file, TemporaryPath(file), bytes);
}

}  // namespace

VF::Path MeshMaterialFilePath(const VF::Path& meshFile) {
  VF::Path material = meshFile;
  material.replace_extension(".mtl");
  return material;
}

VF::Path MeshesArchivePath(const VF::Path& meshesFolder) {
  static const std::string suffix = "_meshes";
  std::string stem = meshesFolder.filename().string();
  // The size test comes first because the subtraction would wrap round for a shorter name.
  // "cells_meshes" becomes "cells"; a folder without the suffix keeps its whole name.
  if (stem.size() >= suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
    stem.resize(stem.size() - suffix.size());
  }
  // Appended as text: replacing the extension would turn "a.b" into "a.meshz".
  return meshesFolder.parent_path() / (stem + ".meshz");
}

bool WriteMeshRecordFile(const VF::Path& file, const MeshFileRecord& record) { return WriteWhole(file, record); }

bool WriteMeshMaterialFile(const VF::Path& file, const MeshMaterialList& list) { return WriteWhole(file, list); }
