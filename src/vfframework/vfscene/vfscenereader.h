#pragma once
// Loads scene files (".bdae"): tables of ready-to-upload meshes, effects and
// material bindings, followed by the scene's XML node hierarchy, into a tree
// of SceneNode. Effects become materials through an IMaterialFactory.
//
// Scene files are input: every count and size read is bounded by what the
// file still holds before memory is taken, meshes are checked (indices name
// vertices, attributes lie inside a vertex), and the transforms' numbers
// must parse whole. A file that fails any check is logged with its name and
// the reason, Load returns null, and the reader's tables stay as they were
// before that Load. Frame thread only (meshes are GL resources).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vfscene/vfeffectrecord.h"

namespace VF {

class FileHandle;
class IMaterialFactory;
class Mesh;
class SceneNode;

class VOXMIRA_API SceneReader {
 public:
  struct GeometryEntry {
    std::shared_ptr<Mesh> mesh;
    std::string materialSymbol;
  };
  using GeometryTable = std::map<std::string, std::vector<GeometryEntry>>;

  SceneReader();
  ~SceneReader();
  SceneReader(const SceneReader&) = delete;
  SceneReader& operator=(const SceneReader&) = delete;

  // Not owned; used by later loads. Without one, proxies get no material.
  void SetMaterialFactory(IMaterialFactory* factory) { m_materialFactory = factory; }

  // The root (named "root") of a new tree owned by the caller, or null when
  // the file cannot be opened or read. The meshes are not uploaded: call
  // SceneNode::UploadMeshes(true) on the result. Entries of the file
  // replace equal keys of earlier loads.
  SceneNode* Load(const char* path, bool instanced);

  // One serialised mesh record from the file's position.
  // @throw std::runtime_error naming what is wrong (short data, negative or
  // oversized counts, indices past the vertices, attributes outside the
  // stride).
  static std::shared_ptr<Mesh> ReadMesh(const FileHandle& file);

  // Empties the process-wide geometry table; called once at shutdown.
  static void FreeCache();

  const GeometryTable& GetGeometries() const { return m_geometries; }
  const std::map<std::string, EffectRecord>& GetEffects() const { return m_effects; }
  const std::map<std::string, std::string>& GetMaterialEffects() const { return m_materialEffects; }
  const std::map<std::string, std::string>& GetStrings() const { return m_strings; }

 private:
  struct Tables;
  class Builder;

  std::map<std::string, std::string> m_strings;
  std::map<std::string, EffectRecord> m_effects;
  std::map<std::string, std::string> m_materialEffects;
  GeometryTable m_geometries;
  IMaterialFactory* m_materialFactory = nullptr;
};

}  // namespace VF
