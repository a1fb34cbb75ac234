/*
 * Keeps a project's surfaces from the announcement of their names to drawing order, picking and
 * review. Loading adds names with their boxes, then meshes, then takes the names away; removing
 * the last one starts FinishPending on the frame thread. Update runs once a frame and works out
 * `m_placement`, which GetMeshWorldMatrix and so PickMesh rely on. `m_mutex` guards the lists
 * shared with workers, and methods that call other objects mostly work on a copy from GetMeshes.
 * New meshes stand at the tail of `m_meshes`, where `m_newMeshCount` counts them.
 */
#include "foundation/meshset/meshset.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "multiplayer/sessionhost.h"
#include "projects/baseproject.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "vfframework/vfassert.h"
#include "vfframework/vfserialisationrecords.h"

namespace {

BaseProject* MainProjectOf(const Core* core) {
  const ProjectsHost* host = ProjectsHost::Of(core);
  return host != nullptr ? host->MainProject() : nullptr;
}

VoxelProject* AttachedProjectOf(const Core* core) {
  const ProjectsHost* host = ProjectsHost::Of(core);
  return host != nullptr ? host->AttachedProject() : nullptr;
}


const glm::ivec4 k_pendingColour(158, 43, 17, 255);
const glm::ivec4 k_missingColour(160, 0, 0, 255);
constexpr float k_placeholderWidth = 0.002f;

// "a:b:mesh7" gives "mesh7"; a key without a colon is returned whole, and one that ends in a colon
// gives an empty name.
std::string LastToken(const std::string& key) {
  const std::size_t colon = key.rfind(':');
  return colon == std::string::npos ? key : key.substr(colon + 1);
}

}  // namespace

// The constructing thread is remembered as the frame thread, and RemovePendingMesh decides by it
// whether to refresh at once. A set therefore has to be made on the frame thread.
MeshSet::MeshSet(Core* core, bool attached)
    : m_planeDirections(k_cutPlaneSlots, glm::vec4(0.0f)),
      m_planePoints(k_cutPlaneSlots, glm::vec4(0.0f)),
      m_planes(k_cutPlaneSlots, glm::vec4(0.0f)),
      m_core(core),
      m_attached(attached),
      m_frameThread(std::this_thread::get_id()) {
  // The programs are built at their first use, not here: a set is made at
  // every opening, also where no shader can be read (the commands, a
  // store-only opening), and building here would change the program in use
  // in the middle of someone else's frame.
}

BaseProject* MeshSet::Project() const {
  if (m_core == nullptr) return nullptr;
  if (m_attached) return AttachedProjectOf(m_core);
  return MainProjectOf(m_core);
}

// Without a core the standalone manager stands in, as the standalone matrix and scale do below.
// The result can be null in either case, so callers check it.
MeshManager* MeshSet::Manager() const {
  if (m_core == nullptr) return m_standaloneManager;
  BaseProject* project = Project();
  return project != nullptr ? project->GetMeshManager() : nullptr;
}

glm::mat4 MeshSet::ProjectMatrix() const {
  if (m_core == nullptr) return m_standaloneMatrix;
  BaseProject* project = Project();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  // A project without a transformation counts as placed at the identity, so the matrix products
  // built on this stay usable.
  return transformation != nullptr ? transformation->GetMatrix() : glm::mat4(1.0f);
}

float MeshSet::ProjectScale() const {
  if (m_core == nullptr) return m_standaloneScale;
  BaseProject* project = Project();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  return transformation != nullptr ? transformation->GetScale() : 1.0f;
}

// ---------------------------------------------------------------------------
// Placement

void MeshSet::SetTransform(const glm::mat4& transform) {
  ShellTrace::Add("MeshSet::SetTransform");
  m_transform = transform;
  // `m_placement` is not touched here; Update derives it again from `m_transform`.
  if (MeshManager* manager = Manager()) manager->StoreMeshSetTransform(transform);
}

glm::mat4 MeshSet::GetMeshSetWorldMatrix() const {
  // Read from right to left: the centring acts first, then the set's transform, then the project's
  // matrix.
  return ProjectMatrix() * m_transform * m_centring;
}

glm::mat4 MeshSet::GetMeshWorldMatrix(const std::shared_ptr<SurfaceMesh>& mesh) const {
  const glm::mat4 own = mesh ? mesh->GetTransform() : glm::mat4(1.0f);
  // The surface's own transform sits between placement and centring, so it acts on centred
  // coordinates. `m_placement` is the value of the last Update, and a null mesh counts as having
  // the identity.
  return m_placement * own * m_centring;
}

void MeshSet::SetMeshTransform(const glm::mat4& transform, const std::string& name) {
  if (MeshManager* manager = Manager()) manager->StoreMeshTransform(transform, name);
}

// ---------------------------------------------------------------------------
// Loading

void MeshSet::GrowBox(const Box& box) {
  // Both corners go into the minimum and the maximum, so a box given with swapped corners still
  // grows the bounds correctly. No lock is taken here: AddPendingMesh calls this with `m_mutex`
  // held, and a std::mutex cannot be locked again by the same thread.
  m_boxMin = glm::min(m_boxMin, glm::min(box.first, box.second));
  m_boxMax = glm::max(m_boxMax, glm::max(box.first, box.second));
}

void MeshSet::AddPendingMeshName(std::string name) { m_pending.push_back(std::move(name)); }

void MeshSet::AddPendingMeshes(const std::vector<std::pair<std::string, Box>>& entries) {
  for (const auto& [key, box] : entries) {
    std::string name = LastToken(key);
    // The box has to be stored before the name is moved into `m_pending`, since a moved-from
    // string no longer has a dependable value.
    m_pendingBoxes[name] = box;
    GrowBox(box);
    m_pending.push_back(std::move(name));
  }
}

void MeshSet::AddPendingMesh(const std::string& name, const Box& box) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_pendingBoxes[name] = box;
  m_pending.push_back(name);
  GrowBox(box);
}

std::vector<std::string> MeshSet::GetPendingMeshNames() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_pending;
}

std::map<std::string, MeshSet::Box> MeshSet::GetPendingBoundingBoxes() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_pendingBoxes;
}

void MeshSet::AddMissingMesh(const std::string& name) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_missing.push_back(name);
}

std::vector<std::string> MeshSet::GetMissingMeshNames() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_missing;
}

void MeshSet::AddMesh(std::shared_ptr<SurfaceMesh> mesh) {
  if (!mesh) return;
  if (MeshManager* manager = Manager()) {
    // Colour, opacity and tags are filled in before the mesh enters the lists, so a thread that
    // finds it there sees them set. Without a manager the mesh keeps the values it came with.
    mesh->m_colour = manager->GetMeshColor(*mesh);
    mesh->m_opacity = manager->GetMeshOpacity(*mesh);
    mesh->m_tagNames = manager->GetMeshSpecificTags(mesh->GetName());
  }
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_meshesByName[mesh->GetName()] = mesh;
  m_meshes.push_back(std::move(mesh));
}

void MeshSet::RemovePendingMesh(const std::string& name, bool isNew) {
  // On a worker, what the refresh needs is taken before the last name
  // leaves the list: the frame thread may see the list empty and free this
  // set at once, so afterwards the worker touches nothing of it.
  const bool onFrameThread = std::this_thread::get_id() == m_frameThread;
  MeshManager* const manager = onFrameThread ? nullptr : Manager();
  const std::weak_ptr<MeshSet> self = onFrameThread ? std::weak_ptr<MeshSet>() : weak_from_this();
  bool emptied = false;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Removes every entry with this name, so a name announced twice goes in one call. Its box
    // stays in `m_pendingBoxes`, where Update looks up the boxes of missing surfaces too.
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), name), m_pending.end());
    if (isNew) ++m_newMeshCount;
    // Read under the same lock as the removal, so when two workers remove the last two names, the
    // one that goes first does not see an empty list. With A and B pending, removing A returns
    // early and removing B goes on to the refresh.
    emptied = m_pending.empty();
  }
  if (!emptied) return;
  if (onFrameThread) {
    FinishPending();
    return;
  }
  // On a worker: the surface list, the manager and the client belong to the
  // frame thread, so the refresh waits there for the manager's next update.
  if (manager == nullptr) return;
  // The job holds only a weak pointer, so it does not keep the set alive; if the set is gone by
  // the time the job runs, nothing happens.
  manager->AddFrameJob([self] {
    if (const std::shared_ptr<MeshSet> set = self.lock()) {
      // A name announced meanwhile waits for its own last removal.
      if (set->GetPendingMeshNames().empty()) set->FinishPending();
    }
  });
}

void MeshSet::FinishPending() {
  UpdateTagOpacities();
  if (!m_shareWhenLoaded) return;
  // Reset before the client is looked up, so a request to share is used up even when there is no
  // client to send to.
  m_shareWhenLoaded = false;
  MultiplayerClient* client = m_core != nullptr ? SessionHost::ClientOf(m_core) : nullptr;
  if (client == nullptr) return;
  for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes()) client->UpdateMeshTransforms(mesh->GetName(),
                                                                                             mesh->GetTransform());
}

// ---------------------------------------------------------------------------
// Surfaces

std::vector<std::shared_ptr<SurfaceMesh>> MeshSet::GetMeshes() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Returns a copy of the shared pointers. Callers can loop over it without the lock, and each
  // mesh stays alive until they finish even if it is removed meanwhile.
  return m_meshes;
}

std::shared_ptr<SurfaceMesh> MeshSet::GetMeshByName(const std::string& name) const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  for (const std::shared_ptr<SurfaceMesh>& mesh : m_meshes) {
    if (mesh->GetName() == name) return mesh;
  }
  return nullptr;
}

std::shared_ptr<SurfaceMesh> MeshSet::GetHighlightedMesh() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  for (const std::shared_ptr<SurfaceMesh>& mesh : m_meshes) {
    if (mesh->IsHighlighted()) return mesh;
  }
  return nullptr;
}

bool MeshSet::HasMeshes() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Names still loading count too, so a set is not taken for empty while its first surface is on
  // the way.
  return !m_meshes.empty() || !m_pending.empty();
}

void MeshSet::UpdateTagOpacities() {
  MeshManager* manager = Manager();
  if (manager == nullptr) return;
  for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes()) mesh->m_opacity = manager->GetMeshOpacity(*mesh);
}

void MeshSet::RemoveMesh(const std::string& name) {
  if (name.empty()) return;
  std::shared_ptr<SurfaceMesh> found;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto at = std::find_if(m_meshes.begin(), m_meshes.end(),
                                 [&name](const std::shared_ptr<SurfaceMesh>& mesh) { return mesh->GetName() == name; });
    if (at == m_meshes.end()) return;
    // Kept as a pointer rather than an iterator, because the lock is released before the client is
    // called and the list may be changed or sorted in between.
    found = *at;
  }
  if (MultiplayerClient* client = m_core != nullptr ? SessionHost::ClientOf(m_core) : nullptr) {
    // The identity is what Update assumes for a name without an entry, so sending it puts the
    // shared transform of this name back to its neutral value.
    client->UpdateMeshTransforms(name, glm::mat4(1.0f));
  }
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_meshesByName.erase(name);
  // Searched again by pointer under the new lock; if another call has removed the mesh by now,
  // nothing more is erased.
  const auto at = std::find(m_meshes.begin(), m_meshes.end(), found);
  if (at != m_meshes.end()) m_meshes.erase(at);
}

void MeshSet::DiscardNewMeshes() {
  // The main project's manager is used here even when the set is attached, unlike in Manager().
  BaseProject* main = m_core != nullptr ? MainProjectOf(m_core) : nullptr;
  MeshManager* manager = main != nullptr ? main->GetMeshManager() : nullptr;
  if (manager != nullptr) manager->AddPendingTasks(1);
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Relies on the new meshes being the last ones, which Update preserves by leaving them out of
    // its sort. With five meshes and a count of 2, the last two go and three stay. If the list
    // runs out first, the count is still set to 0 below.
    while (m_newMeshCount > 0 && !m_meshes.empty()) {
      const std::shared_ptr<SurfaceMesh> last = m_meshes.back();
      last->m_unsaved = false;
      m_meshesByName.erase(last->GetName());
      m_meshes.pop_back();
      --m_newMeshCount;
    }
    m_newMeshCount = 0;
  }
  if (manager != nullptr) {
    manager->AddPendingTasks(-1);
    manager->ClearNewMeshColours();
  }
}

MeshSet::Box MeshSet::GetBoundingBox() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return {m_boxMin, m_boxMax};
}

MeshSet::Box MeshSet::ComputeMeshesBoundingBox() const {
  glm::vec3 low(1e12f);
  glm::vec3 high(-1e24f);
  // The origin is always part of the result, so a set without surfaces gives the box from 0 to 0
  // instead of an inverted one.
  low = glm::min(low, glm::vec3(0.0f));
  high = glm::max(high, glm::vec3(0.0f));
  for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes()) {
    const glm::mat4 a = m_transform * mesh->GetTransform() * m_centring;
    const auto [boxMin, boxMax] = mesh->GetBoundingBox();
    const glm::vec3 halfExtent = (boxMax - boxMin) * 0.5f;
    const glm::vec3 centre = glm::vec3(a * glm::vec4((boxMin + boxMax) * 0.5f, 1.0f));
    float largest = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
      // Each column of the matrix scaled by the half extent is one half axis of the box after the
      // transform, and the longest of them sets the radius.
      largest = std::max(largest, glm::length(glm::vec3(a[axis]) * halfExtent[axis]));
    }
    // 1.733 is just above the square root of 3, so for perpendicular axes the sphere holds the
    // whole box however it is turned. Half extents of 1, 2 and 3 give a radius of 5.199, while the
    // half diagonal is about 3.742. The result is a generous bound, not a tight one.
    const float radius = 1.733f * largest;
    low = glm::min(low, centre - glm::vec3(radius));
    high = glm::max(high, centre + glm::vec3(radius));
  }
  return {low, high};
}

// ---------------------------------------------------------------------------
// Cut planes

void MeshSet::SetCutPlane(const glm::vec4& plane, int index) {
  ShellTrace::AddFormat("MeshSet::SetCutPlane(%g,%g,%g,%g,%d)", static_cast<double>(plane.x),
                        static_cast<double>(plane.y), static_cast<double>(plane.z), static_cast<double>(plane.w),
                        index);
  if (index < 0 || index >= k_cutPlaneSlots) {
    VF::ReportFailedAssert(__FILE__, __LINE__, "index >= 0 && index < 10",
                           "The surfaces' cut plane %d is refused: there are slots 0 to 9 only.", index);
    return;
  }
  const glm::mat4 x = glm::inverse(GetMeshSetMatrix());
  const auto slot = static_cast<std::size_t>(index);
  // The 0 as fourth component keeps the translation out, as a direction has no position.
  const glm::vec4 n = x * glm::vec4(plane.x, plane.y, plane.z, 0.0f);
  m_planeDirections[slot] = n / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z + n.w * n.w);
  // The point -w times the normal lies on the plane only if the normal has unit length, so callers
  // have to pass it that way. Plane (0, 0, 1, -5) gives (0, 0, 5), and 5 - 5 = 0.
  m_planePoints[slot] = x * glm::vec4(-plane.w * plane.x, -plane.w * plane.y, -plane.w * plane.z, 1.0f);
  // The plane is also kept as given, because RecomputeCutPlanes derives direction and point from
  // it again when the set's matrix has changed.
  m_planes[slot] = plane;
}

void MeshSet::SetCutPlaneCount(int count) {
  ShellTrace::AddFormat("MeshSet::SetCutPlaneCount(%d)", count);
  // The planes in use are the first `count` slots, so the clamp also keeps the loops over them
  // within the arrays. A count of -3 becomes 0.
  m_cutPlaneCount = std::clamp(count, 0, k_cutPlaneSlots);
}

void MeshSet::RecomputeCutPlanes() {
  const glm::mat4 x = glm::inverse(GetMeshSetMatrix());
  // Slots beyond the count are left as they were.
  for (int i = 0; i < m_cutPlaneCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    const glm::vec4& plane = m_planes[slot];
    const glm::vec4 n = x * glm::vec4(plane.x, plane.y, plane.z, 0.0f);
    m_planeDirections[slot] = n / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z + n.w * n.w);
    m_planePoints[slot] = x * glm::vec4(-plane.w * plane.x, -plane.w * plane.y, -plane.w * plane.z, 1.0f);
  }
}

// ---------------------------------------------------------------------------
// Per frame

void MeshSet::Update(GeometryRenderer* front, const glm::vec3& viewer, float dt) {
  ShellTrace::AddFormat("MeshSet::Update(%g,%g,%g,%g)", static_cast<double>(viewer.x), static_cast<double>(viewer.y),
                        static_cast<double>(viewer.z), static_cast<double>(dt));
  // Comes first because the world matrices of this frame are built on it below.
  m_placement = ProjectMatrix() * m_transform;

  std::map<std::string, glm::mat4> shared;
  bool following = false;
  if (m_core != nullptr) {
    const MultiplayerClient* client = SessionHost::ClientOf(m_core);
    const NarrationPlayer* narration = SessionHost::NarrationOf(m_core);
    // Surfaces take over shared transforms only during a connected session or while the narration
    // is in state 2; otherwise each keeps its own.
    following = (client != nullptr && client->GetState() == MultiplayerClient::Connected) ||
                (narration != nullptr && narration->GetState() == 2);
    if (StateSync::WorldState* world = SessionHost::WorldOf(m_core)) {
      try {
        world->GetStateBuffer().Get(StateSync::StateBuffer::k_independentMeshTransformsSection, shared);
      } catch (const std::exception& error) {
        // A damaged section moves nobody: read as no entries, every surface
        // would snap to the identity.
        Print(2, "The shared surface transforms do not read (%s); the surfaces keep their own.", error.what());
        following = false;
      }
    }
  }

  const std::vector<std::shared_ptr<SurfaceMesh>> meshes = GetMeshes();
  for (const std::shared_ptr<SurfaceMesh>& mesh : meshes) {
    const glm::mat4 world = m_placement * mesh->GetTransform() * m_centring;
    mesh->UpdateDistancesAndWorldBounds(viewer, world);
    if (following) {
      // A name without an entry follows to the identity.
      const auto entry = shared.find(mesh->GetName());
      const glm::mat4 target = entry != shared.end() ? entry->second : glm::mat4(1.0f);
      // A surface that already has the target is left alone, so one at rest gets no call in every
      // frame.
      if (target != mesh->GetTransform()) mesh->SetTransform(target);
    }
    EditIfRequested(*mesh, world);
  }

  // Only the current tag gathers review time, and only while review mode is on.
  if (m_reviewMode && m_currentReviewTag) m_currentReviewTag->SetReviewTime(m_currentReviewTag->GetReviewTime() + dt);

  if (front != nullptr) {
    UserGeometrySync local;
    const glm::mat4 setMatrix = GetMeshSetMatrix();
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& name : m_pending) {
      const auto box = m_pendingBoxes.find(name);
      // A name added by AddPendingMeshName comes without a box and gets no placeholder.
      if (box == m_pendingBoxes.end()) continue;
      front->DrawDashedBox(local, box->second.first, box->second.second, setMatrix, -1.0f, k_placeholderWidth,
                           k_pendingColour);
    }
    for (const std::string& name : m_missing) {
      const auto box = m_pendingBoxes.find(name);
      if (box == m_pendingBoxes.end()) continue;
      front->DrawDashedBox(local, box->second.first, box->second.second, setMatrix, -1.0f, k_placeholderWidth,
                           k_missingColour);
    }
  }

  // The lock for the placeholders ended with its block; taking this one inside that block would
  // lock the same mutex twice.
  const std::lock_guard<std::mutex> lock(m_mutex);
  // The count can exceed the list, for instance after new surfaces were removed by name. It is
  // then taken afresh from the `m_unsaved` flags.
  if (m_newMeshCount > m_meshes.size()) {
    m_newMeshCount = static_cast<std::uint64_t>(std::count_if(
        m_meshes.begin(), m_meshes.end(), [](const std::shared_ptr<SurfaceMesh>& mesh) { return mesh->m_unsaved; }));
  }
  // The new meshes at the tail stay out of the sort, so DiscardNewMeshes still finds them there.
  // With ten meshes and three new ones, the first seven are sorted.
  const auto sorted = m_meshes.end() - static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(m_newMeshCount,
                                                                                            m_meshes.size()));
  std::sort(m_meshes.begin(), sorted, [](const std::shared_ptr<SurfaceMesh>& a, const std::shared_ptr<SurfaceMesh>& b) {
    const bool aOpaque = a->m_opacity == 1.0f;
    const bool bOpaque = b->m_opacity == 1.0f;
    // Opaque surfaces come before all others. Within both groups the farthest comes first, which
    // for transparent ones is the order blending needs.
    if (aOpaque != bOpaque) return aOpaque;
    if (aOpaque) return a->GetCentreDistanceSquared() > b->GetCentreDistanceSquared();
    // Two transparent surfaces are ordered by distance too: left equivalent
    // while each is ordered against a translucent one, the relation is no
    // strict weak order and the sort's result breaks the rule above.
    return a->GetBoxDistanceSquared() > b->GetBoxDistanceSquared();
  });
}

// Returns the nearest hit that no cut plane removes, or `k_noHit` and a null pointer. The ray is
// taken into each mesh's own space instead of moving the mesh.
std::pair<float, std::shared_ptr<SurfaceMesh>> MeshSet::PickMesh(const glm::vec3& origin,
                                                                 const glm::vec3& direction) const {
  float best = k_noHit;
  std::shared_ptr<SurfaceMesh> chosen;
  const glm::mat4 inverseCentring = glm::inverse(m_centring);
  for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes()) {
    if (mesh->m_opacity == 0.0f || !mesh->IsVisible()) continue;
    if (m_reviewMode) {
      const std::vector<MeshTagRecordPtr> tags = mesh->GetTagRecords();
      // In review mode only surfaces with the current tag can be picked; without a current tag,
      // none can.
      if (!m_currentReviewTag || std::find(tags.begin(), tags.end(), m_currentReviewTag) == tags.end()) continue;
    }
    const glm::mat4 inv = glm::inverse(GetMeshWorldMatrix(mesh));
    const glm::vec3 o = glm::vec3(inv * glm::vec4(origin, 1.0f));
    // Not normalised on purpose of comparison: t then counts in lengths of `direction` for every
    // mesh, whatever its scale. For a mesh scaled by 2 and a surface 10 away, d is half as long
    // and the local distance is 5, so t is still 10.
    const glm::vec3 d = glm::vec3(inv * glm::vec4(direction, 0.0f));
    const float t = mesh->IntersectRay(o, d);
    // Written as a negation so that a t that is not a number is refused as well.
    if (!(t < best)) continue;
    // Applies the surface's own transform to the local hit, because the cut planes belong to the
    // set and not to the single surface. With the identity the point stays where it is.
    const glm::vec4 h = inverseCentring * mesh->GetTransform() * m_centring * glm::vec4(o + t * d, 1.0f);
    bool clipped = false;
    for (int i = 0; i < m_cutPlaneCount && !clipped; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      const float side = glm::dot(glm::vec3(h) - glm::vec3(m_planePoints[slot]), glm::vec3(m_planeDirections[slot]));
      // The side the plane's direction points to is kept, the plane itself included. A side that
      // is not a number counts as clipped.
      clipped = !(side >= 0.0f);
    }
    // `best` is left alone for a clipped hit, so a surface farther away can still be chosen.
    if (clipped) continue;
    best = t;
    chosen = mesh;
  }
  return {best, chosen};
}

void MeshSet::RefreshFromROI() {
  ShellTrace::Add("MeshSet::RefreshFromROI");
  BaseProject* project = Project();
  const ROIManager* roi = project != nullptr ? project->GetROIManager() : nullptr;
  const bool shown = roi != nullptr && roi->GetShowRoi();
  glm::vec3 cornerA(0.0f);
  glm::vec3 cornerB(0.0f);
  if (shown) {
    const glm::mat4 x = glm::inverse(GetMeshSetMatrix());
    cornerA = glm::vec3(x * glm::vec4(roi->GetMin(), 1.0f));
    cornerB = glm::vec3(x * glm::vec4(roi->GetMax(), 1.0f));
  }
  for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes()) {
    // Made visible first, so that surfaces hidden earlier come back when the region is no longer
    // shown.
    mesh->SetVisible(true);
    // The inverse matrix can turn or mirror the region, so its corners are put in order again
    // before the test.
    if (shown && mesh->MissesBox(glm::min(cornerA, cornerB), glm::max(cornerA, cornerB))) mesh->SetVisible(false);
  }
}

void MeshSet::ShareMeshTransforms() {
  ShellTrace::Add("MeshSet::ShareMeshTransforms");
  MultiplayerClient* client = m_core != nullptr ? SessionHost::ClientOf(m_core) : nullptr;
  if (client != nullptr) {
    for (const std::shared_ptr<SurfaceMesh>& mesh : GetMeshes()) {
      client->UpdateMeshTransforms(mesh->GetName(), mesh->GetTransform());
    }
  }
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Surfaces still loading are not in the list sent above; the flag makes FinishPending send all
  // transforms once the last name is gone.
  if (!m_pending.empty()) m_shareWhenLoaded = true;
}

// ---------------------------------------------------------------------------
// Tag review

void MeshSet::SetReviewMode(bool on) {
  BaseProject* main = m_core != nullptr ? MainProjectOf(m_core) : nullptr;
  if (main == nullptr) return;
  // Set before the manager is checked, so the mode changes even when there are no tags to choose
  // from.
  m_reviewMode = on;
  MeshManager* manager = main->GetMeshManager();
  if (manager == nullptr) return;
  for (const auto& [name, tag] : manager->GetTags()) {
    // The loop does not stop at a match, so the last tag with grade 0 becomes the current one: of
    // A, B and C, all ungraded, it is C.
    if (tag && tag->GetReviewGrade() == 0 && tag != m_currentReviewTag) m_currentReviewTag = tag;
  }
}

bool MeshSet::SelectNextUnreviewedTag() {
  BaseProject* main = m_core != nullptr ? MainProjectOf(m_core) : nullptr;
  MeshManager* manager = main != nullptr ? main->GetMeshManager() : nullptr;
  if (manager == nullptr) return false;
  for (const auto& [name, tag] : manager->GetTags()) {
    // Here the first ungraded tag other than the current one is taken: with A, B and C ungraded
    // and A current, B is chosen. If there is no other, the current tag stays and the result is
    // false.
    if (tag && tag->GetReviewGrade() == 0 && tag != m_currentReviewTag) {
      m_currentReviewTag = tag;
      return true;
    }
  }
  return false;
}

void MeshSet::SetCurrentTagGrade(std::int32_t grade) {
  // A tag with an empty name takes no grade.
  if (m_currentReviewTag && !m_currentReviewTag->GetName().empty()) m_currentReviewTag->SetReviewGrade(grade);
}
