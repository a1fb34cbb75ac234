// The structures of a project: loading them from the store, drawing them,
// and the focus that the pick objects' callbacks set.
#include "foundation/pdbmanager/pdbmanager.h"

#include <cstdio>
#include <exception>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "projectfileio/folderentryname.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomscenehost.h"
#include "roommanager/viewerhost.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// The single-precision value of one over the square root of three.
constexpr float k_diagonal = 0.57735f;
// A focused atom with radius factor 1 and size scale 1 is drawn at 0.3 * 1.5 = 0.45, and the
// dimmed atoms around it at 0.3 * 0.25 = 0.075.
constexpr float k_focusAtomFactor = 1.5f;
constexpr float k_contextAtomFactor = 0.25f;
// Makes the pick target larger than the sphere on screen: 0.3 * 4 = 1.2 against a drawn radius of
// 0.3, for radius factor 1 and size scale 1.
constexpr float k_pickScaleFactor = 4.0f;
constexpr float k_labelVertexSize = 0.0005f;
constexpr float k_labelLift = 0.05f;
const glm::ivec3 k_contextColour(100, 100, 100);
const glm::ivec4 k_white(255, 255, 255, 255);

// The fourth component 1 lets the matrix's translation apply. The result's own fourth component is
// dropped without a division, so the matrix has to be affine.
glm::vec3 Drawn(const glm::mat4& m, const Atom& atom) { return glm::vec3(m * glm::vec4(atom.x, atom.y, atom.z, 1.0f)); }

glm::ivec3 ToIVec(const glm::uvec3& colour) { return glm::ivec3(colour); }

// An atom for a callback to copy: without its pick object, which would
// otherwise keep itself alive through its own callbacks.
Atom WithoutPickObject(const Atom& atom) {
  Atom copy = atom;
  copy.pickObject.reset();
  return copy;
}

}  // namespace

// Both settings are read here so that an InjectDB before the first Update already knows whether to
// register pick objects. The focus mutex is a shared pointer because the pick callbacks keep a
// copy and may outlive the manager.
PDBManager::PDBManager(Core* core)
    : m_core(core),
      m_focusMutex(std::make_shared<std::mutex>()),
      m_interaction(ConfigManager::GetBoolVariable("enablePDBInteraction")),
      m_chainColoring(ConfigManager::GetBoolVariable("pdbChainColoring")) {
  ShellTrace::Add("PDBManager");
}

// The scene shares ownership of the pick objects, so the layer is emptied as well as the list. A
// callback that still runs later finds its weak pointer expired and does nothing.
PDBManager::~PDBManager() {
  ShellTrace::Add("~PDBManager");
  ClearLayer();
  std::unique_lock<std::shared_mutex> lock(m_structuresMutex);
  m_structures.clear();
}

// Empties the whole layer, not one structure's share of it; without a host or an object scene
// there is nothing to do.
void PDBManager::ClearLayer() {
  if (RoomSceneHost* host = RoomSceneHost::Of(m_core))
    if (ObjectScene* scene = host->Objects()) scene->ClearLayer(k_layer);
}

// The lengths are passed explicitly because the texts are fixed-width character fields, which need
// not end in a zero; padding blanks therefore show up in the label.
std::string PDBManager::AtomLabel(const Atom& atom) {
  std::string text = "Atom: " + std::string(atom.name.data(), atom.name.size());
  text += "\nSerial: " + std::to_string(atom.serial);
  text += "\nResidue: " + std::string(atom.residueName.data(), atom.residueName.size()) + " ";
  text += "\nSequence: " + std::to_string(atom.residueSequence);
  text += "\nChain: " + std::string(atom.chainId.data(), atom.chainId.size());
  return text;
}

glm::uvec3 PDBManager::ChainColor(const std::array<char, 2>& chainId) {
  // Both characters as signed 8-bit values, a blank counting as "1"; all
  // products wrap in unsigned 32-bit arithmetic.
  const auto code = [](char c) {
    const auto value = static_cast<std::int8_t>(c == ' ' ? '1' : c);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  };
  // Chain "A" followed by a blank gives a = 65 and b = 49 (the code of "1"). Red is 49 * 4225 =
  // 207025, modulo 255 = 220; green is 156065 halved to 78032, giving 2; blue is 2112 * 49 =
  // 103488, giving 213.
  const std::uint32_t a = code(chainId[0]);
  const std::uint32_t b = code(chainId[1]);
  const std::uint32_t red = (b * a * a) % 255u;
  const std::uint32_t green = ((b * b * a) >> 1) % 255u;
  // The square is halved before the multiplication, which drops the odd bit early: 4225 becomes
  // 2112. Halving the full product instead would change the colours of chains with an odd first
  // code.
  const std::uint32_t blue = (((a * a) >> 1) * b) % 255u;
  return {red, green, blue};
}

glm::uvec3 PDBManager::GetAtomColor(const Atom& atom) const {
  // The flag is atomic because Update rewrites it on the rebuild thread while other threads may
  // ask for a colour.
  if (m_chainColoring.load()) return ChainColor(atom.chainId);
  return {atom.red, atom.green, atom.blue};
}

bool PDBManager::HasPDBs() const {
  std::shared_lock<std::shared_mutex> lock(m_structuresMutex);
  return !m_structures.empty();
}

std::size_t PDBManager::GetStructureCount() const {
  std::shared_lock<std::shared_mutex> lock(m_structuresMutex);
  return m_structures.size();
}

// Takes effect at the next Update, where it changes only the size of spheres, tubes and pick
// targets; atom positions come from the mesh set's transform alone.
void PDBManager::SetTransform(const glm::mat4& transform) {
  std::lock_guard<std::mutex> lock(m_transformMutex);
  m_transform = transform;
}

// The callers hold the structure list's lock, which keeps the structure alive during the copy. The
// order is list lock first, focus mutex second; the pick callbacks take only the focus mutex, so
// the two cannot deadlock.
PDBManager::Focus PDBManager::CopyFocus(const PDBStructure& structure) const {
  std::lock_guard<std::mutex> lock(*m_focusMutex);
  // The values follow the declaration order of Focus. Selected and hovered are both bool, so
  // swapping them would still compile.
  return Focus{structure.focusAtom, structure.focusResidue, structure.selected, structure.hovered, structure.label};
}

PDBManager::Focus PDBManager::GetFocus(std::size_t structure) const {
  std::shared_lock<std::shared_mutex> lock(m_structuresMutex);
  // An index past the end yields an empty focus: neither selected nor hovered, and no label.
  if (structure >= m_structures.size()) return {};
  return CopyFocus(*m_structures[structure]);
}

std::vector<std::shared_ptr<InteractiveObject>> PDBManager::GetPickObjects(std::size_t structure) const {
  std::shared_lock<std::shared_mutex> lock(m_structuresMutex);
  std::vector<std::shared_ptr<InteractiveObject>> objects;
  if (structure >= m_structures.size()) return objects;
  for (const Chain& chain : m_structures[structure]->chains)
    for (const Residue& residue : chain.residues)
      for (const Atom& atom : residue.atoms) objects.push_back(atom.pickObject);
  return objects;
}

// Works in three steps: collect the structure names, read each structure and build its pick
// objects into a local list, then publish that list at once. Drawing meanwhile sees an empty list,
// never a half-loaded structure.
void PDBManager::InjectDB(ProjectIO::DBAccessor database) {
  ShellTrace::Add("PDBManager::InjectDB");
  // A project injects its store again when its experiment changes: what the
  // earlier injection read goes, so nothing is held or picked twice.
  ClearLayer();
  {
    std::unique_lock<std::shared_mutex> lock(m_structuresMutex);
    m_structures.clear();
  }
  {
    std::lock_guard<std::mutex> lock(m_placementMutex);
    // Waiting poses share ownership of the old pick objects and would otherwise keep them alive
    // until the next frame applied them.
    m_placements.clear();
  }

  const std::string experiment = database.GetExperimentName();
  const std::string prefix = experiment + "::pdb::";
  // Only the names count; a transform too short to read is no reason to
  // leave its structure out.
  std::vector<std::string> keys;
  for (ProjectIO::DBIterator it(database, prefix); it.IsValid(); it.Next())
    if (!it.IsValueEmpty()) keys.push_back(it.GetKey());

  ObjectScene* scene = RoomSceneHost::Of(m_core) != nullptr ? RoomSceneHost::Of(m_core)->Objects() : nullptr;
  const bool interaction = m_interaction.load();
  std::vector<std::shared_ptr<PDBStructure>> loaded;
  std::size_t total = 0;
  for (const std::string& key : keys) {
    // The name is what follows the last colon: "Exp::pdb::1abc" gives "1abc", whose embedded
    // record is then looked up as "Exp::embeddedPDBs::1abc".
    const std::string name = key.substr(key.find_last_of(':') + 1);
    auto structure = std::make_shared<PDBStructure>();
    const std::string embeddedKey = experiment + "::embeddedPDBs::" + name;
    // Declared outside the try block so that the buffer outlives the stream that reads from it.
    std::string bytes;
    if (database.GetRaw(embeddedKey, bytes)) {
      try {
        const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
        ReadStructure(stream, *structure);
      } catch (const std::exception& error) {
        // A reader that throws midway can leave some chains behind. Resetting the structure makes
        // its chain list empty again, which is the condition for trying the cache file next.
        Print(2, "The stored structure \"%s\" does not read (%s); it is not shown.", embeddedKey.c_str(),
              error.what());
        *structure = PDBStructure();
      }
    }
    // The cache file is only the fallback for a missing, empty or unreadable embedded record. The
    // name comes from the store, so it must be a plain folder entry name before it becomes a file
    // name such as "1abc.bin".
    if (structure->chains.empty() && ProjectIO::IsPlainFolderEntryName(name)) {
      const VF::Path file(name + ".bin");
      if (VF::FileSystem::IsFile(file, VF::Location::ProgramData)) {
        const std::string path = VF::FileSystem::GetAbsolutePath(file, VF::Location::ProgramData).string();
        try {
          const VF::FileHandle handle = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::ProgramData);
          if (handle.Valid()) {
            Print(0, "Deserializing %s. File size is %d", name.c_str(), static_cast<int>(handle.GetSize()));
            ReadStructure(handle, *structure);
          }
        } catch (const std::exception& error) {
          Print(2, "The structure cache file %s does not read (%s); the structure %s is not shown.", path.c_str(),
                error.what(), name.c_str());
          *structure = PDBStructure();
        }
      }
    }
    // Reached when neither source gave a chain; such a structure is neither listed nor counted
    // towards the atom limit.
    if (structure->chains.empty()) continue;

    std::vector<std::shared_ptr<InteractiveObject>> objects;
    // The structure owns its atoms, the atoms own their pick objects and those own the callbacks.
    // A shared pointer in a callback would close that circle and the structure would never be
    // freed.
    const std::weak_ptr<PDBStructure> weak = structure;
    const std::shared_ptr<std::mutex> focusMutex = m_focusMutex;
    // The callbacks keep the chain and residue indices, so the chains and residues must not be
    // added to, removed or reordered after this loop.
    for (std::size_t c = 0; c < structure->chains.size(); ++c) {
      Chain& chain = structure->chains[c];
      total += chain.atoms.size();
      for (std::size_t r = 0; r < chain.residues.size(); ++r) {
        for (Atom& atom : chain.residues[r].atoms) {
          auto object = std::make_shared<FixedInteractivePoint>();
          const Atom focus = WithoutPickObject(atom);
          // The residue is copied from the structure when the callback runs:
          // a copy taken now would hold the residue's pick objects, and so
          // this very object, from inside its own callback.
          const auto takeFocus = [weak, focusMutex, c, r, focus](bool select) {
            const std::shared_ptr<PDBStructure> held = weak.lock();
            if (!held) return;
            std::lock_guard<std::mutex> lock(*focusMutex);
            // Hovering never displaces a selection: with atom A selected, pointing at B returns
            // here and A stays in focus. Releasing on B passes select as true and moves the
            // selection to B.
            if (!select && held->selected) return;
            held->focusResidue = held->chains[c].residues[r];
            held->focusAtom = focus;
            if (select)
              held->selected = true;
            else
              held->hovered = true;
            held->label = AtomLabel(focus);
          };
          object->SetHoverEnterCallback([takeFocus](bool) { takeFocus(false); });
          // Only the flag is cleared. The focus atom, residue and label stay stored, since a
          // selection may still be showing them.
          object->SetHoverExitCallback([weak, focusMutex](bool) {
            if (const std::shared_ptr<PDBStructure> held = weak.lock()) {
              std::lock_guard<std::mutex> lock(*focusMutex);
              held->hovered = false;
            }
          });
          object->SetReleaseCallback([takeFocus] { takeFocus(true); });
          // Ends the selection but leaves the hover flag alone: an atom that was hovered and then
          // selected stays in focus until the pointer leaves it.
          object->SetThirdCallback([weak, focusMutex] {
            if (const std::shared_ptr<PDBStructure> held = weak.lock()) {
              std::lock_guard<std::mutex> lock(*focusMutex);
              held->selected = false;
            }
          });
          // Stored even while interaction is off, so that Update can register the finished objects
          // when the setting is switched on, without loading anything again.
          atom.pickObject = object;
          if (interaction) objects.push_back(object);
        }
      }
    }
    if (scene != nullptr && !objects.empty()) scene->AddObjects(std::move(objects), k_layer);
    structure->selected = false;
    loaded.push_back(std::move(structure));
  }
  {
    // The exclusive lock covers only the exchange of the lists; the slow reading above runs
    // without it and does not hold up drawing.
    std::unique_lock<std::shared_mutex> lock(m_structuresMutex);
    m_structures = std::move(loaded);
  }

  // Exactly 1000000 atoms still count as small. Beyond that DrawBond starts leaving out distant
  // bonds, and the setting goes off; the pick objects registered above leave the scene at the next
  // Update, which sees the setting off while its own flag is still on.
  if (total > k_interactionAtomLimit) {
    m_largeStructures.store(true);
    // Off already, there is nothing to switch: a host whose settings live
    // in memory only (a still picture) must not have them saved over the
    // user's file. The setter tells the change callback itself, once.
    if (ConfigManager::GetBoolVariable("enablePDBInteraction")) {
      ConfigManager::SetBoolVariable("enablePDBInteraction", false);
      ConfigManager::SaveConfig();
    }
  }
}

void PDBManager::DrawBond(GeometryRenderer& renderer, const Bond& bond, const glm::mat4& m, const glm::vec3& head,
                          float e, float cull) const {
  const glm::vec3 first = Drawn(m, bond.first);
  const glm::vec3 second = Drawn(m, bond.second);
  // The distance is measured to the first atom alone, so a bond is drawn or dropped as a whole.
  if (m_largeStructures.load() && glm::distance(head, first) >= cull) return;
  // Each end brings its own atom's colour, and the batch is closed after the pair so that the next
  // bond's vertices do not join this tube.
  renderer.AddVertex(second, e * k_bondRadius, ToIVec(GetAtomColor(bond.second)));
  renderer.AddVertex(first, e * k_bondRadius, ToIVec(GetAtomColor(bond.first)));
  renderer.EndSpheresAndTubes();
}

// Without a project the matrices stay identity and the scale 1; without a viewer the head starts
// from the origin.
PDBManager::FramePlacement PDBManager::CapturePlacement(BaseProject* project) const {
  FramePlacement placement;
  ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (ViewerHost* viewer = ViewerHost::Of(m_core))
    if (VF::VRWorldTransform* world = viewer->WorldTransform()) placement.head = world->GetHeadPositionWorld();
  if (transformation != nullptr) {
    // Converts the head into the space in which the atoms are drawn, so that DrawBond can compare
    // distances directly.
    placement.head = transformation->RoomToVoxel(placement.head);
    placement.scale = transformation->GetScale();
    placement.matrix = transformation->GetMatrix();
  }
  if (VoxelProject* voxel = BaseProject::ToVoxelProject(project))
    if (const std::shared_ptr<MeshSet> meshes = voxel->GetMeshSetPtr()) placement.meshSet = meshes->GetTransform();
  return placement;
}

bool PDBManager::Update(GeometryRenderer* renderer, const FramePlacement& placement) {
  ShellTrace::Add("PDBManager::Update");
  const glm::vec3 head = placement.head;
  const glm::mat4 m = placement.meshSet;
  glm::mat4 own;
  {
    std::lock_guard<std::mutex> lock(m_transformMutex);
    own = m_transform;
  }
  // The diagonal has length 1 and the fourth component 0 keeps translation out, so s is the
  // matrices' scale alone. A uniform scale of 2 gives s = 2 and a bond limit of 360; unequal
  // scales of 1, 1 and 2 give about 1.41.
  const float s = glm::length(glm::vec3((m * own) * glm::vec4(k_diagonal, k_diagonal, k_diagonal, 0.0f)));
  const float e = placement.scale * s;
  const float cull = s * k_cullDistance;
  const glm::mat4 room = placement.matrix * m;

  m_chainColoring.store(ConfigManager::GetBoolVariable("pdbChainColoring"));
  // The setting is compared with the state the last pass stored, so the layer is cleared or
  // refilled only on a change, not on every rebuild.
  const bool interaction = ConfigManager::GetBoolVariable("enablePDBInteraction");
  const bool wasOn = m_interaction.load();
  if (!interaction && wasOn) ClearLayer();
  ObjectScene* scene = RoomSceneHost::Of(m_core) != nullptr ? RoomSceneHost::Of(m_core)->Objects() : nullptr;

  std::vector<Placement> placements;
  std::shared_lock<std::shared_mutex> lock(m_structuresMutex);
  for (const std::shared_ptr<PDBStructure>& held : m_structures) {
    PDBStructure& structure = *held;
    // Interaction has just come on: an old selection is dropped and the pick objects made by
    // InjectDB go back into the scene.
    if (interaction && !wasOn) {
      {
        std::lock_guard<std::mutex> focusLock(*m_focusMutex);
        structure.selected = false;
      }
      std::vector<std::shared_ptr<InteractiveObject>> objects;
      for (const Chain& chain : structure.chains)
        for (const Residue& residue : chain.residues)
          for (const Atom& atom : residue.atoms) objects.push_back(atom.pickObject);
      if (scene != nullptr) scene->AddObjects(std::move(objects), k_layer);
    }
    // Without a renderer the switch of the interaction setting has still been handled; only
    // drawing and pose computation are left out.
    if (renderer == nullptr) continue;
    // One copy serves the whole drawing of this structure, so a callback on the frame thread can
    // neither change the focus midway nor wait for the drawing to finish.
    const Focus focus = CopyFocus(structure);
    if (interaction && (focus.hovered || focus.selected)) {
      for (const Bond& bond : focus.residue.bonds) DrawBond(*renderer, bond, m, head, e, cull);
      for (const Atom& atom : focus.residue.atoms)
        renderer->AddVertex(Drawn(m, atom), e * atom.radiusFactor * k_atomScale * k_focusAtomFactor,
                            ToIVec(GetAtomColor(atom)));
      // Covers every chain atom, the focus residue's included; their small grey spheres sit at the
      // centres of the large ones.
      for (const Chain& chain : structure.chains)
        for (const Atom& atom : chain.atoms)
          renderer->AddVertex(Drawn(m, atom), e * atom.radiusFactor * k_atomScale * k_contextAtomFactor,
                              k_contextColour);
      renderer->EndSpheres();
      renderer->MarkPersistent();
      // No poses are computed on this path, so the structure's pick objects stay where they were
      // last placed.
      continue;
    }
    for (const Chain& chain : structure.chains) {
      for (const Residue& residue : chain.residues) {
        for (const Bond& bond : residue.bonds) DrawBond(*renderer, bond, m, head, e, cull);
        if (!interaction) continue;
        for (const Atom& atom : residue.atoms) {
          if (!atom.pickObject) continue;
          glm::mat4 pose = room;
          // Keeps the rotation and scale of the room matrix and replaces only its translation
          // column. With a room matrix that just shifts by (10, 0, 0), an atom at (1, 2, 3) gets
          // the column (11, 2, 3, 1).
          pose[3] = room * glm::vec4(atom.x, atom.y, atom.z, 1.0f);
          placements.push_back({atom.pickObject, atom.radiusFactor * k_pickScaleFactor * e * k_atomScale, pose});
        }
      }
      // The atoms follow only after all of the chain's bonds, because DrawBond closes a batch with
      // each call and would cut into a run of spheres.
      for (const Atom& atom : chain.atoms)
        renderer->AddVertex(Drawn(m, atom), e * atom.radiusFactor * k_atomScale, ToIVec(GetAtomColor(atom)));
      renderer->EndSpheres();
    }
    for (const Bond& bond : structure.bonds) DrawBond(*renderer, bond, m, head, e, cull);
    renderer->MarkPersistent();
  }
  // Released before the placement mutex is taken, so the two are never held together.
  lock.unlock();
  // With interaction off, no renderer or every structure in focus the list is empty; an earlier
  // set that is still waiting is then kept rather than wiped.
  if (!placements.empty()) {
    std::lock_guard<std::mutex> placementLock(m_placementMutex);
    m_placements = std::move(placements);
  }
  // Stored last, since it is the state the next pass compares the setting with and the one
  // UpdateSynchronous goes by.
  m_interaction.store(interaction);
  return interaction;
}

void PDBManager::UpdateSynchronous(GeometryRenderer* renderer, BaseProject* project) {
  ShellTrace::Add("PDBManager::UpdateSynchronous");
  std::vector<Placement> placements;
  {
    std::lock_guard<std::mutex> lock(m_placementMutex);
    // The swap leaves the shared list empty, so a set of poses is applied once, and the mutex is
    // free again before the objects are called.
    placements.swap(m_placements);
  }
  for (const Placement& placement : placements) {
    placement.object->SetScale(placement.scale);
    placement.object->SetTransform(placement.transform);
  }
  // Comes after the placing on purpose: the pick objects are moved even when there is no label to
  // draw.
  if (renderer == nullptr || !m_interaction.load()) return;

  // Read afresh rather than taken from the rebuild's copy, so the label follows the mesh set's
  // present transform.
  glm::mat4 m(1.0f);
  if (VoxelProject* voxel = BaseProject::ToVoxelProject(project))
    if (const std::shared_ptr<MeshSet> meshes = voxel->GetMeshSetPtr()) m = meshes->GetTransform();
  LabelTextureFactory* labels =
      RoomSceneHost::Of(m_core) != nullptr ? RoomSceneHost::Of(m_core)->LabelTextures() : nullptr;
  TextEngine& engine = TextEngine::GetInstance();

  std::shared_lock<std::shared_mutex> lock(m_structuresMutex);
  for (const std::shared_ptr<PDBStructure>& held : m_structures) {
    const Focus focus = CopyFocus(*held);
    if (!(focus.hovered || focus.selected) || focus.label.empty()) continue;
    const int style = engine.GetFontStyle("ScaleBar");
    // Before the text engine is ready the size is zero, which also makes the lift below zero.
    const glm::ivec2 size = engine.IsInitialised() ? engine.MeasureText(focus.label, k_white, style) : glm::ivec2(0);
    VF::TexturePtr texture;
    if (labels != nullptr)
      texture = labels->GetLabelTexture(focus.label, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style,
                                        size, false);
    glm::vec3 place = Drawn(m, focus.atom);
    // The lift grows with the text height: a label 100 high is raised by 5.
    place.z += k_labelLift * static_cast<float>(size.y);
    renderer->AddVertex(place, k_labelVertexSize, k_white);
    renderer->SetBillboardTexture(texture, size, size / 2);
    // Closed once per structure, because each label has its own texture and size.
    renderer->EndBillboards();
  }
}
