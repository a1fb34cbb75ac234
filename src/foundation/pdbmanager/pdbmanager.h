#pragma once
// Molecular structures embedded in a project, shown in the room as spheres
// (atoms) and tubes (bonds) in the space of the project's surface meshes.
// Each residue atom carries a pick object in the object scene layer "PDB";
// pointing at one puts its structure in focus (the focus residue drawn
// large, the rest dimmed, a label over the atom).
//
// Threads: InjectDB runs on the thread that opens the project, Update in
// the project's geometry rebuild task (a worker) and UpdateSynchronous and
// the pick callbacks on the frame thread. The structure list is read under
// a shared lock and replaced under an exclusive one; every structure's focus
// fields are written and copied under the focus mutex, so the rebuild never
// sees half a focus. The pick objects are placed on the frame thread (the
// rebuild leaves their poses for UpdateSynchronous), since the tools pick
// them there.
//
// Each call of the project's per-frame and rebuild entry points is also
// recorded in the shell trace (misc/coretrace.h), which the project's own
// tests read.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/pdbmanager/pdbstructure.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class Core;
class GeometryRenderer;
class InteractiveObject;
class PDBManagerProbe;

class VOXMIRA_API PDBManager {
 public:
  static constexpr const char* k_layer = "PDB";
  // More atoms than this in one project switch interaction off.
  static constexpr std::size_t k_interactionAtomLimit = 1000000;
  static constexpr float k_atomScale = 0.3f;
  static constexpr float k_bondRadius = 0.1f;
  // Bonds at least this far (times the size scale) from the viewer are left
  // out once the project holds large structures.
  static constexpr float k_cullDistance = 180.0f;

  explicit PDBManager(Core* core);
  ~PDBManager();
  PDBManager(const PDBManager&) = delete;
  PDBManager& operator=(const PDBManager&) = delete;

  // Loads the structures named by the current experiment's "pdb::" keys
  // from their embedded records or, failing that, their cache files. What
  // was held before is let go first. A record or file that does not read is
  // skipped with one line naming it and the reason.
  void InjectDB(ProjectIO::DBAccessor database);
  // What drawing needs of the project and the viewer: the head in the
  // project's voxel space, the mesh set's transform, and the project's
  // scale and matrix. Read on the frame thread, where they change: the
  // rebuild task draws from a copy taken before it was posted.
  struct FramePlacement {
    glm::vec3 head{0.0f};
    glm::mat4 meshSet{1.0f};
    float scale = 1.0f;
    glm::mat4 matrix{1.0f};
  };
  FramePlacement CapturePlacement(BaseProject* project) const;
  // Draws every structure into `renderer`; returns the interaction state
  // read from "enablePDBInteraction". The first form reads the project on
  // the calling thread.
  bool Update(GeometryRenderer* renderer, BaseProject* project) { return Update(renderer, CapturePlacement(project)); }
  bool Update(GeometryRenderer* renderer, const FramePlacement& placement);
  // Places the pick objects as the last rebuild left them and draws the
  // label of each structure in focus.
  void UpdateSynchronous(GeometryRenderer* renderer, BaseProject* project);

  // Red, green, blue: the element colour, or the chain's under
  // "pdbChainColoring" (as read at the last Update).
  glm::uvec3 GetAtomColor(const Atom& atom) const;
  static glm::uvec3 ChainColor(const std::array<char, 2>& chainId);
  bool HasPDBs() const;
  void SetTransform(const glm::mat4& transform);
  Core* GetCore() const { return m_core; }

  // The five lines shown over a focused atom.
  static std::string AtomLabel(const Atom& atom);

  // What the manager holds, for the host's readouts and tests.
  std::size_t GetStructureCount() const;
  bool GetInteraction() const { return m_interaction.load(); }
  bool HasLargeStructures() const { return m_largeStructures.load(); }
  // A copy of one structure's focus, taken under the focus mutex.
  struct Focus {
    Atom atom;
    Residue residue;
    bool selected = false;
    bool hovered = false;
    std::string label;
  };
  Focus GetFocus(std::size_t structure) const;
  // The pick objects of one structure's residue atoms, chains then residues
  // in order.
  std::vector<std::shared_ptr<InteractiveObject>> GetPickObjects(std::size_t structure) const;

 private:
  friend class PDBManagerProbe;
  struct Placement {
    std::shared_ptr<InteractiveObject> object;
    float scale;
    glm::mat4 transform;
  };
  void DrawBond(GeometryRenderer& renderer, const Bond& bond, const glm::mat4& m, const glm::vec3& head, float e,
                float cull) const;
  void ClearLayer();
  Focus CopyFocus(const PDBStructure& structure) const;

  Core* m_core;
  // The list itself: shared for drawing, exclusive for replacing.
  mutable std::shared_mutex m_structuresMutex;
  std::vector<std::shared_ptr<PDBStructure>> m_structures;
  // Every structure's focus fields (focusAtom, focusResidue, selected,
  // hovered, label); shared with the pick callbacks.
  std::shared_ptr<std::mutex> m_focusMutex;
  std::mutex m_transformMutex;
  glm::mat4 m_transform{1.0f};
  std::atomic<bool> m_interaction;
  std::atomic<bool> m_chainColoring;
  std::atomic<bool> m_largeStructures{false};
  // Poses the last rebuild computed, applied on the frame thread.
  std::mutex m_placementMutex;
  std::vector<Placement> m_placements;
};
