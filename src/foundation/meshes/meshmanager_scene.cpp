// The mesh manager's scene side: the Core, the shared world state, the
// session client and the mesh set.
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/dbiterator.h"
#include "projectfileio/metarecords.h"
#include "multiplayer/sessionhost.h"
#include "projects/baseproject.h"
#include "projects/projectshost.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfserialisationrecords.h"

namespace {

VoxelProject* CurrentProjectOf(const Core* core) {
  const ProjectsHost* host = ProjectsHost::Of(core);
  return host != nullptr ? host->CurrentProject() : nullptr;
}

const char* const k_meshSetTransformKey = "meshTransform";
const char* const k_meshTransformPrefix = "meshTransform::";
const char* const k_boxPrefix = "meshBoundingBoxes::";
const char* const k_recordPrefix = "meshes::";
const char* const k_needsAdjustmentKey = "needsMeshOnlyAdjustment";

// Gives the part after the last colon, so "meshes::wall" becomes "wall". A key without a colon
// comes back whole, and one that ends in a colon gives an empty string.
std::string LastToken(const std::string& key) {
  const std::size_t colon = key.rfind(':');
  return colon == std::string::npos ? key : key.substr(colon + 1);
}

// Every record of a key family in key order; one that does not decode is
// skipped with one line naming its key, and the others are kept.
template <typename T>
std::vector<std::pair<std::string, T>> ReadFamily(const ProjectIO::DBAccessor& database, const std::string& prefix) {
  std::vector<std::pair<std::string, T>> out;
  // Key() can come back empty, as SetTagOpacity allows for; such a family counts as having no
  // records and no iterator is started.
  if (prefix.empty()) return out;
  for (ProjectIO::DBIterator it(database, prefix); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    try {
      T value{};
      VFSerialisation::Read(it.GetValueStream(), value);
      out.emplace_back(it.GetKey(), std::move(value));
    } catch (const std::exception& error) {
      Print(1, "The metadata record \"%s\" cannot be read (%s); it is skipped.", it.GetKey().c_str(), error.what());
    }
  }
  return out;
}

// Decides whether the tag opacity mode comes from the shared world or from the local
// configuration. A missing narration player counts as state 0, so without a connected client the
// local configuration applies.
bool FollowsSharedState(Core* core) {
  if (core == nullptr) return false;
  const NarrationPlayer* narration = SessionHost::NarrationOf(core);
  const int narrationState = narration != nullptr ? narration->GetState() : 0;
  const MultiplayerClient* client = SessionHost::ClientOf(core);
  return narrationState == 2 || narrationState == 3 ||
         (client != nullptr && client->GetState() == MultiplayerClient::Connected);
}

constexpr int k_refusedTagMessageMs = 5000;

}  // namespace

void MeshManager::SetCore(Core* core) {
  ShellTrace::Add("MeshManager::SetCore");
  m_core = core;
}

// ---------------------------------------------------------------------------
// Opening

void MeshManager::LoadMeshTransforms(MeshSet* meshes) {
  if (meshes == nullptr) return;
  // Without a stored transform the set gets the identity, so whatever transform it had before is
  // replaced either way.
  meshes->SetTransform(ProjectIO::ReadRecordOr<glm::mat4>(m_database, Key(k_meshSetTransformKey), glm::mat4(1.0f)));
  const auto boxes = ReadFamily<std::pair<glm::vec3, glm::vec3>>(m_database, Key(k_boxPrefix));
  // One readable box record is enough to make the box family the list of pending surfaces; the
  // record names below are then not consulted.
  if (!boxes.empty()) {
    meshes->AddPendingMeshes(boxes);
    return;
  }
  // A project from before the boxes were stored: the records name them.
  for (const auto& [key, record] : ReadFamily<MeshFileRecord>(m_database, Key(k_recordPrefix))) {
    meshes->AddPendingMeshName(LastToken(key));
  }
}

// Folds the model matrix into the stored mesh set transform, once per project: a missing flag
// counts as true, and the flag is set to false at the end so that a later opening leaves at the
// first line. A signed project is read but not written, so it goes through the same checks each
// time.
void MeshManager::LoadMeshOnlyAdjustment(const glm::mat4& model) {
  if (!ProjectIO::ReadRecordOr<bool>(m_database, Key(k_needsAdjustmentKey), true)) return;
  const glm::mat4 t = ProjectIO::ReadRecordOr<glm::mat4>(m_database, Key(k_meshSetTransformKey), glm::mat4(1.0f));
  // The set's own transform or a single surface's transform, if it differs from the identity,
  // marks the surfaces as moved. The single ones are read only when the set's is the identity,
  // since one hit is enough.
  bool moved = t != glm::mat4(1.0f);
  if (!moved) {
    for (const auto& [key, transform] : ReadFamily<glm::mat4>(m_database, Key(k_meshTransformPrefix))) {
      if (transform != glm::mat4(1.0f)) moved = true;
    }
  }
  if (moved && !m_isSigned) {
    const UserCoordinateFrameTransformation frame;
    const glm::mat4 f = frame.GetMatrix();
    // With column vectors the old transform t acts first, then the user frame f, then the inverse
    // of the model matrix. If only a single surface was moved, t is the identity and the set gets
    // inverse(model) * f.
    ProjectIO::StoreRecord(m_database, Key(k_meshSetTransformKey), glm::inverse(model) * f * t);
  }
  if (!m_isSigned) ProjectIO::StoreRecord(m_database, Key(k_needsAdjustmentKey), false);
}

// ---------------------------------------------------------------------------
// Appearance

float MeshManager::GetMeshOpacity(const SurfaceMesh& mesh) {
  // The global opacity is the starting value, and so the result for a surface without tags. With a
  // global 0.5 and tags at 0.3 and 0.8, the highest mode gives 0.8 and the other mode 0.3. The
  // result is capped at 1 but has no lower limit.
  float x = m_surfaceGlobalOpacity;
  for (const std::string& tag : mesh.m_tagNames) {
    // A tag without an entry is added here at 1. In the highest mode it therefore makes the
    // surface opaque, while in the lowest mode it changes nothing unless the global opacity is
    // above 1.
    const float opacity = m_tagOpacities.try_emplace(tag, 1.0f).first->second;
    if (FollowsSharedState(m_core) && SessionHost::WorldOf(m_core) != nullptr) {
      m_useHighest = SessionHost::WorldOf(m_core)->GetUseHighestTagOpacity();
    } else {
      m_useHighest = ConfigManager::GetBoolVariable("useHighestMeshTagOpacity");
    }
    if (m_useHighest) {
      if (opacity > x) x = opacity;
    } else if (opacity < x) {
      x = opacity;
    }
  }
  return x < 1.0f ? x : 1.0f;
}

void MeshManager::SetTagOpacity(const std::string& tag, float opacity, bool store) {
  // The value takes effect in memory even when it is not stored, be it because store is false, the
  // project is signed or the key is refused.
  m_tagOpacities[tag] = opacity;
  if (store && !m_isSigned) {
    const std::string key = Key(std::string("tagOpacities::") + tag);
    if (!key.empty()) {
      ProjectIO::StoreRecord(m_database, key, opacity);
    } else {
      // The name itself stays off the line: it may be kilobytes long or
      // hold markup. The log line names it.
      ShowMessage("The tag's name is too long to store its opacity;<n>it holds until the project closes.",
                  k_refusedTagMessageMs);
    }
  }
  // The client gets the whole map, not just the changed tag, and gets it whether or not the value
  // was stored.
  if (MultiplayerClient* client = m_core != nullptr ? SessionHost::ClientOf(m_core) : nullptr) {
    client->UpdateSurfaceTagOpacities(m_tagOpacities);
  }
}

void MeshManager::SetSurfaceGlobalOpacity(float opacity) {
  m_surfaceGlobalOpacity = opacity;
  if (MultiplayerClient* client = m_core != nullptr ? SessionHost::ClientOf(m_core) : nullptr) {
    client->UpdateSurfaceGlobalOpacity(opacity);
  }
}

// ---------------------------------------------------------------------------
// Selection

void MeshManager::SelectMesh(const std::shared_ptr<SurfaceMesh>& mesh) {
  // The old surface is dimmed before the new one is lit. In the reverse order, selecting the same
  // surface again would leave it selected but dark.
  if (m_selected) m_selected->SetHighlighted(false);
  if (mesh) mesh->SetHighlighted(true);
  m_selected = mesh;
  if (MultiplayerClient* client = m_core != nullptr ? SessionHost::ClientOf(m_core) : nullptr) {
    // An empty name tells the session that nothing is selected; Update reads an empty shared name
    // the same way.
    client->UpdateSelectedMesh(mesh ? mesh->GetName() : std::string());
  }
}

void MeshManager::SetHoveredMesh(const std::shared_ptr<SurfaceMesh>& mesh, bool hand) {
  std::shared_ptr<SurfaceMesh>& hovered = hand ? m_hoveredFirst : m_hoveredSecond;
  // The selected surface keeps its highlight when a hand leaves it, because that highlight belongs
  // to the selection.
  if (hovered && hovered != m_selected) hovered->SetHighlighted(false);
  if (mesh && !mesh->IsHighlighted()) mesh->SetHighlighted(true);
  hovered = mesh;
}

// ---------------------------------------------------------------------------
// Per frame

void MeshManager::Update() {
  ShellTrace::Add("MeshManager::Update");
  // Completions of pool tasks run here, on the thread that calls Update, which is what lets them
  // upload buffers and change the mesh set. They run before the closing check, so each completion
  // has to look at the flag itself.
  if (m_tasks) m_tasks->ProcessCallbacks();
  if (m_closing.load()) return;

  StateSync::WorldState* world = m_core != nullptr ? SessionHost::WorldOf(m_core) : nullptr;
  VoxelProject* project = m_core != nullptr ? CurrentProjectOf(m_core) : nullptr;
  if (project != nullptr && world != nullptr && world->GetReceivedUpdate()) {
    bool changed = false;
    // The shared opacities are read into a copy of the local map: if the read leaves it untouched,
    // the comparison below finds no change, and if it throws halfway, the local map is still
    // whole.
    std::map<std::string, float> shared = m_tagOpacities;
    bool read = true;
    try {
      world->GetStateBuffer().Get(StateSync::StateBuffer::k_surfaceTagOpacitiesSection, shared);
    } catch (const std::exception& error) {
      Print(2, "The shared surface tag opacities do not read (%s); the local ones stay.", error.what());
      read = false;
    }
    if (read && shared != m_tagOpacities) {
      m_tagOpacities = std::move(shared);
      changed = true;
    }
    const float global = world->GetSurfaceGlobalOpacity();
    if (global != m_surfaceGlobalOpacity) {
      m_surfaceGlobalOpacity = global;
      changed = true;
    }
    const bool highest = world->GetUseHighestTagOpacity();
    if (highest != m_useHighest) {
      m_useHighest = highest;
      m_tagListRefresh = {true, true};
      changed = true;
    }
    const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr();
    // One call covers all three kinds of change above, so the surfaces are refreshed at most once
    // per update.
    if (changed && meshes) meshes->UpdateTagOpacities();

    std::string selected;
    bool selectionRead = true;
    try {
      // An absent section names nothing, which is no order to clear.
      selectionRead = world->GetStateBuffer().Get(StateSync::StateBuffer::k_selectedMeshSection, selected);
    } catch (const std::exception& error) {
      Print(2, "The shared selected surface does not read (%s); the selection stays.", error.what());
      selectionRead = false;
    }
    if (selectionRead) {
      if (selected.empty()) {
        if (m_selected) SelectMesh(nullptr);
      } else if (!m_selected || m_selected->GetName() != selected) {
        bool found = false;
        if (meshes) {
          for (const std::shared_ptr<SurfaceMesh>& mesh : meshes->GetMeshes()) {
            if (mesh->GetName() != selected) continue;
            SelectMesh(mesh);
            found = true;
          }
        }
        // A surface this project lacks: the old selection is not the one the
        // room now shares, so it goes, without being announced back.
        if (!found && m_selected) {
          m_selected->SetHighlighted(false);
          m_selected = nullptr;
        }
      }
    }
  }
  // Hover lasts until the next Update: both hands are cleared here, so whoever tracks the hands
  // has to call SetHoveredMesh again each frame to keep a surface lit.
  SetHoveredMesh(nullptr, false);
  SetHoveredMesh(nullptr, true);
}
