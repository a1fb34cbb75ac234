#pragma once
// The neuron skeleton of one project in memory, kept in step with the
// project's store. The graph is held in physical units with the origin at
// the volume's centre (the store holds voxel units); `m_transform` maps it
// to the scene. `m_mutex` guards the skeleton and every table built from it;
// it is not recursive, so an operation that calls another locking one
// releases it first, and the unlocked forms (`...Locked`) serve callers
// that already hold it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glm/ext/quaternion_float.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/swcmanager/swcgraph.h"
#include "foundation/swcmanager/swcstorehandle.h"
#include "misc/constants.h"
#include "misc/coretrace.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace ProjectIO {
class CoordinateFrame;
class DBAccessor;
}  // namespace ProjectIO
namespace VF {
class Camera;
}
class BaseProject;
class CaptureManager;
class GeometryRenderer;
// The assisted-tracing helper graph (swchelpergraph.h): the graph library
// stays out of this header, which the projects and the store include.
struct SWCHelperGraph;

// A helper node's position: x, y, z.
using point_t = std::vector<double>;

class VOXMIRA_API SWCManager {
 public:
  // A leaf, branch point or root of the proofreading tree.
  struct ContractedNode {
    std::int64_t parentVertex = 0;  // the vertex just before this node on the way to the root
    std::int64_t parentNode = 0;    // the nearest contracted node towards the root, -1 for a root
    bool isVisited = false;
    bool isReady = false;  // its parent node is visited
  };
  // A helper node index and the node's position.
  using TracePoint = std::pair<std::int64_t, glm::vec3>;

  // `proofreadMode` switches the proofreading tree on; the shipped build
  // keeps it off.
  explicit SWCManager(bool proofreadMode = Constants::swc_proofread_tool);
  // Writes nothing to the store. Waits until every hold (HoldOpen) is
  // released.
  ~SWCManager();
  SWCManager(const SWCManager&) = delete;
  SWCManager& operator=(const SWCManager&) = delete;
  // A token that keeps the manager from being destroyed while background
  // work (a helper-graph calculation, a path preview) still uses it: the
  // destructor waits for the last one to go. Taken and released on any
  // thread.
  std::shared_ptr<void> HoldOpen();

  // Attaches the store and rebuilds the skeleton from it, converting the
  // older vertex family on the way. A damaged record is reported and left
  // in the store; the rest loads.
  void InjectDB(const ProjectIO::DBAccessor& database);

  glm::mat4 GetTransform();
  void SetTransform(const glm::mat4& transform);
  bool GetShowSWC();
  void SetShowSWC(bool show);
  bool GetLoopControl();
  int GetContractedNodeCount();
  // (radius, x, y, z): a vertex by id mapped to the scene, or a helper node
  // by index as it stands; (0.000001, 0, 0, 0) for neither.
  glm::vec4 GetVertex(std::int64_t key, bool isSkeletonVertex);
  // The shortest turn of `from` onto `to` (x, y, z, w).
  static glm::quat RotationBetweenVectors(glm::vec3 from, glm::vec3 to);

  // Components ----------------------------------------------------------------
  // Numbers the components from scratch (takes the lock).
  void RecomputeComponents();
  // Moves every vertex reachable from `start` and not yet in `visited` into
  // `component`, never walking through `skipId` (takes the lock).
  void DfsComponentPainter(const SWCP::Vertex& start, std::map<std::int64_t, bool>& visited, std::int64_t component,
                           std::int64_t skipId);
  // The same walk that only marks `visited` (takes the lock).
  void Dfs(const SWCP::Vertex& start, std::map<std::int64_t, bool>& visited, std::int64_t skipId);
  glm::ivec3 GetColorByComponent(std::int64_t id);
  // The contracted node nearest to a scene position: (id, (radius, scene
  // position)); `position` holds the skeleton-space position on return.
  // Without a node the id is 0, the radius 0 and the position the mapped
  // origin.
  std::pair<std::int64_t, glm::vec4> GetNearestNode(glm::vec3& position);

  // Files -----------------------------------------------------------------------
  // Files in the given frame.
  // One NEURON .hoc script of the whole skeleton (HOCWriter), the point
  // comments carrying the numbers of the SWC export. A malformed "swcTypes"
  // fails it with its line and writes no file.
  bool DumpHOC(const VF::Path& path, const ProjectIO::CoordinateFrame& frame, const std::string& projectName);
  // One SWC file per component: `path` without its last four characters,
  // the component's index in five (or more) digits and ".swc", vertices
  // renumbered from 1 in the export order below a "#|" header.
  bool DumpSWC(const VF::Path& path, const ProjectIO::CoordinateFrame& frame, const std::string& projectName);
  // One CSV table per component: `path` itself, then "<stem> (1).csv", ...
  bool DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  // Every vertex's position (stored id + 1), and every vertex's neighbours.
  bool DumpAdjListCSV(const VF::Path& path);
  bool DumpPositionsCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  // The store imports read and convert every file whole first; only then
  // does one write replace the stored vertices and edges (and add section
  // mappings for HOC files). A file that cannot be read or a field that
  // does not convert is reported on one line (file, line, field, text) and
  // answers false with the store as it was. The memory skeleton stays as it
  // is: the next InjectDB shows the result.
  // SWC files in `frame`, each file's ids shifted by the rows of the files
  // before it; "# OFFSET x y z" in a file's leading comments moves its
  // points. The SWC imports delete the project's proofreading file.
  bool IngestSWCs(const std::vector<VF::Path>& paths, const std::string& projectName,
                  const ProjectIO::CoordinateFrame& frame);
  // A file of the Vaa3D tracing tool: physical units from the volume's
  // corner, y downwards; `volumeSize` is the volume's size in voxels.
  bool IngestSWCFromVaa3D(const VF::Path& path, const glm::vec3& volumeSize, const std::string& projectName);
  // NEURON scripts of the subset HOCWriter writes (HOCReader); the
  // proofreading file stays.
  bool IngestHOCs(const std::vector<VF::Path>& paths, const std::string& projectName,
                  const ProjectIO::CoordinateFrame& frame);
  // Replaces the memory skeleton only (not the store) with the neurons of a
  // MouseLight JSON file; a file that does not read or a member of the
  // wrong type answers false with the skeleton unchanged.
  bool ImportDragAndDroppedMouseLightJSON(const std::string& file);
  // Merges the voltage series of the folder named by "voltagesFolder"
  // (under LocalAppData when relative): one file per time step, named by
  // the step, one value a line. A name or line that is no number changes
  // nothing and is reported with its file and line.
  void ImportVoltageData();
  // Writes every vertex and edge of `graph` to the store, converted from
  // `frame` to the store's units; the skeleton in memory stays as it is
  // (the next InjectDB shows the result) and records of other ids stay.
  // Ignores the presentation mode; always true.
  bool IngestSWCGraph(const SWCP::Graph& graph, const ProjectIO::CoordinateFrame& frame);

  // Editing ------------------------------------------------------------------------
  // Each edit changes memory at once and then the store, unless "demoMode" is
  // on. Positions come in scene space and hold the skeleton-space position on
  // return. A position that is not finite is refused with a warning.
  // The new vertex's id (the largest one plus one, 0 for the first); -1 when
  // refused, also when the largest id leaves no room above it.
  std::int64_t InsertPoint(glm::vec3& position, float radius, int type);
  // An edge naming an id that is no vertex is refused with a warning, and one
  // that would close a loop under loop control silently. Nothing checks for
  // an edge that exists already.
  void InsertEdge(std::int64_t child, std::int64_t parent);
  // The vertex and every edge touching it; the last vertex takes its place.
  void DeletePoint(std::int64_t id);
  void UpdatePosition(std::int64_t id, glm::vec3& position);
  void UpdateType(std::int64_t id, int type);

  // Assisted tracing ---------------------------------------------------------------
  // Helper nodes are candidate points in skeleton space, known by their
  // index; the helper graph joins each to the others within the helper
  // radius, weighted by distance. Nothing of it is stored.
  // The index of the node added at a scene position (`position` holds the
  // skeleton position on return): an earlier node at the same position
  // answers for it. -1, nothing added, for a position that is not finite.
  std::int64_t InsertHelperNode(glm::vec3& position);
  // Replaces the nodes (skeleton positions as they are); a list holding a
  // coordinate that is not finite is refused whole with a warning.
  void SetHelperNodes(const std::vector<point_t>& nodes);
  std::int64_t GetHelperNodeCount();
  // The first node at exactly `point`, or the node count for none.
  std::int64_t GetHelperNodeIndex(point_t point);
  // Rebuilds the graph; the pair list grows by two entries per pair found
  // (one from each end) and is returned by its length. A node at exactly
  // the radius is joined; a radius that is negative or NaN joins nothing.
  std::int64_t RecalculateHelperGraph();
  // Forgets nodes, graph, pairs and both traces.
  void ClearHelperGraph();
  float GetHelperGraphRadius();
  // Takes effect at the next recalculation.
  void SetHelperGraphRadius(float radius);
  bool GetIsDirectLinkingEnabled();
  void SetIsDirectLinkingEnabled(bool enabled);
  // The nodes the running or last recalculation has processed; answers
  // without waiting for it.
  std::int64_t GetNumberOfNodesCalculated() const;
  // Links the last two nodes of the list along a shortest path of the
  // graph, into the preview (`onTheFly`, replaced each time) or the
  // accumulating trace (one undo segment per call); true when a path was
  // found. Without one, or with direct linking, the two nodes are linked
  // straight and the answer is false. A list of fewer than two entries or
  // an index that is no helper node links nothing: false.
  bool ComputeShortestPath(const std::vector<std::int64_t>& nodes, bool onTheFly);
  void ClearOnTheFlyTrace();
  void ClearTempTrace();
  // Removes the newest segment of the accumulating trace.
  void UndoTempTrace();
  bool IsTempTraceEmpty();
  // The accumulating trace made into vertices of radius 1 and `type` and
  // edges from each point to the next (the earlier one the parent); its
  // first and last points join vertices already at their positions. The
  // trace is empty after.
  void TempTracingToSWC(int type);
  // The skeleton vertex (or helper node) nearest to a scene position:
  // (id or index, (radius, scene position)); (0, (0, M * origin)) when there
  // is none. `position` holds the skeleton position on return.
  std::pair<std::int64_t, glm::vec4> GetNearestPoint(glm::vec3& position, bool onSkeleton = true);
  // How many vertices the skeleton holds: an empty one answers the nearest
  // point with node 0 at the origin, which a real node 0 may also be.
  std::int64_t GetVertexCount();

  // Sholl analysis ------------------------------------------------------------------
  // Concentric spheres of equal spacing around one vertex, and how many
  // edges of the vertex's component cross each. The origin is any id; only
  // `SetShollRadius` recounts the spheres (0 when the origin has no
  // component or the quotient is not finite; a count above 125 switches the
  // analysis off, spacing and count 0).
  void SetShollOrigin(std::int64_t vertexId);
  void SetShollRadius(float spacing);
  // A copy of the origin vertex; one with radius 0 when the origin names no
  // vertex (never set, or deleted since).
  SWCP::Vertex GetShollOrigin();
  // Writes "sholl_<date-time>.csv" in the Documents folder and asks
  // `captureManager` (when given) for the picture beside it, written as
  // "sholl_<date-time>.png" on the shared pool. Nothing happens for an
  // origin without a component; a report that cannot be created is one
  // error line naming its path and the reason, and no picture is asked for.
  void ComputeShollAnalysis(const std::string& unit, CaptureManager* captureManager);

  // Drawing ---------------------------------------------------------------------
  // Queues this frame's skeleton into `renderer`: tubes along the edges,
  // spheres at the vertices, the helper graph and traces while they are
  // shown, and the Sholl spheres as glow points; then marks it persistent.
  // Never waits: while another thread holds the skeleton the frame draws
  // none of it. The render task's side of the project's renderers.
  void Update(GeometryRenderer* renderer, BaseProject* project);
  // With "cutSWC" on and a voxel project, the project's cut planes clip the
  // skeleton; otherwise no plane does. Reads no skeleton data.
  void UpdateSynchronous(GeometryRenderer* renderer, BaseProject* project);
  // The helper node under the user's pointer, in skeleton space.
  void SetHoveredNode(bool hovered, glm::vec3 position);
  bool GetVisualizeHelperGraph();
  void SetVisualizeHelperGraph(bool visualize);
  // With all edges off, only those touching the hovered node or the preview
  // trace are drawn.
  bool GetVisualizeAllHelperGraphEdges();
  void SetVisualizeAllHelperGraphEdges(bool visualize);
  // Proofreading visits ----------------------------------------------------------
  // Confirms a node of the proofreading tree: the path to its parent node
  // is marked and its child nodes become ready. An id that is no node
  // changes nothing (one information line).
  void SetVisited(std::int64_t id);
  // Reverts the last visit and rewrites the project's proofreading file;
  // false when there is none or it was a root.
  bool UndoLastVisit(BaseProject* project);
  bool UndoLastVisit(const std::string& projectName);
  bool IsLeaf(std::int64_t id);
  bool IsReady(std::int64_t id);
  std::int32_t GetVisitedCount();
  // The branch node on top of the stack that still has an unmarked
  // neighbour (exhausted entries are dropped), or -1.
  std::int64_t GetNextBranchNode();
  // World-space unit direction from `id` to its first unmarked neighbour,
  // or (0, 0, 0).
  glm::vec3 GetDirectionToUnvisitedNeighbour(std::int64_t id, BaseProject* project);
  // Turns and moves the project so that the next branch node lies 0.25 in
  // front of `target` along the view and its open branch points along the
  // camera position.
  void TeleportToNextNode(BaseProject* project, VF::Camera* camera, glm::vec3 target);
  // The proofreading file "<project name>_proofread.json" in LocalAppData,
  // the name made one file-name component.
  static VF::Path ProofreadingFile(const std::string& projectName);
  void WriteJSON(BaseProject* project);
  void WriteJSON(const std::string& projectName);
  // Replays the visits the file lists, keeping the state before the call;
  // false for a missing or invalid file.
  bool ReadJSON(BaseProject* project);
  bool ReadJSON(const std::string& projectName);

 private:
  friend class SWCManagerProbe;

  // The report's file, closed when it returns; `baseName` receives
  // "sholl_<date-time>". False, and nothing to picture, for an origin
  // without a component or a file that could not be written (logged).
  bool WriteShollReport(const std::string& unit, std::string& baseName);

  // Callers hold m_mutex.
  std::int64_t GetHelperNodeIndexLocked(const point_t& point) const;
  void RebuildIndex();
  void RecomputeComponentsLocked();
  void PaintLocked(std::int64_t startId, std::map<std::int64_t, bool>& visited, std::int64_t component,
                   std::int64_t skipId);
  void DfsLocked(std::int64_t startId, std::map<std::int64_t, bool>& visited, std::int64_t skipId);
  // For a new edge: false when it would close a loop under loop control.
  bool JoinComponents(std::int64_t child, std::int64_t parent);
  // For a removed vertex that had the neighbours `neighbours`.
  void SplitComponents(std::int64_t id, const std::vector<std::int64_t>& neighbours);
  void RootsAfterLoading();
  void BuildContractedTree(std::int64_t vertexId, std::map<std::int64_t, bool>& visited, std::int64_t previous,
                           std::int64_t parentNode);
  void RemoveFromMembers(std::int64_t component, std::int64_t id);
  // The export order of the component below `vertex` (depth-first
  // preorder along the neighbour lists): appends each vertex reached to
  // `order` and its parent's number to `parentNumbers`.
  void DfsExportOrder(const SWCP::Vertex& vertex, std::map<std::int64_t, bool>& visited, std::int64_t ownNumber,
                      std::vector<SWCP::Vertex>& order, std::map<std::int64_t, std::int64_t>& parentNumbers);
  // The non-empty member lists in ascending component number, each in
  // export order with the parent numbers (the root's is -1).
  struct ExportedComponent {
    std::vector<SWCP::Vertex> order;
    std::map<std::int64_t, std::int64_t> parentNumbers;
  };
  std::vector<ExportedComponent> ExportOrder();

  glm::mat4 m_transform{1.0f};
  SWCP::Graph m_graph;
  std::map<std::int64_t, std::vector<std::int64_t>> m_adjacency;
  std::map<std::int64_t, std::int32_t> m_indexById;
  std::vector<std::pair<std::int64_t, std::int64_t>> m_edgeIndexPairs;
  std::mutex m_mutex;
  std::unique_ptr<SWCHelperGraph> m_helperGraph;
  bool m_visualizeHelperGraph = false;
  bool m_visualizeAllHelperGraphEdges = true;
  float m_helperGraphRadius = 15.0f;
  bool m_showSWC = true;
  bool m_loopControl;
  bool m_componentColoring;
  bool m_proofreadMode;
  std::int32_t m_visitedCount = 0;
  std::int64_t m_componentCount = 0;
  std::map<std::int64_t, std::int64_t> m_componentOf;
  std::map<std::int64_t, std::vector<std::int64_t>> m_componentMembers;
  std::map<std::int64_t, std::int32_t> m_sectionMapping;
  // Shared with the project's accessor once injected; a default accessor
  // (no database, experiment "default") before.
  SWCStoreHandle m_db;
  std::map<std::int64_t, ContractedNode> m_contractedNodes;
  std::vector<std::int64_t> m_branchStack;
  std::vector<std::int64_t> m_visitHistory;
  bool m_hasVoltageData = false;
  std::vector<std::map<std::int32_t, float>> m_voltages;
  float m_minVoltage = 0.0f;
  float m_maxVoltage = 0.0f;
  std::vector<point_t> m_helperNodes;
  std::vector<std::pair<std::int32_t, std::int32_t>> m_helperEdges;
  std::vector<TracePoint> m_onTheFlyTrace;
  std::vector<TracePoint> m_tempTrace;
  glm::vec3 m_hoveredNode{0.0f};
  bool m_isNodeHovered = false;
  std::vector<std::uint64_t> m_tempTraceSegments;
  std::int64_t m_shollOrigin = 0;
  float m_shollRadius = 0.0f;
  std::int32_t m_shollSphereCount = 0;
  // Before the first SetShollOrigin no vertex is the origin, whatever its id.
  bool m_hasShollOrigin = false;
  bool m_isDirectLinkingEnabled = false;
  std::atomic<std::int64_t> m_numberOfNodesCalculated{0};
  // Holds of HoldOpen still alive; never taken with `m_mutex`.
  std::mutex m_holdMutex;
  std::condition_variable m_holdReleased;
  std::int64_t m_holds = 0;
};
