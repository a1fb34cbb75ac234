// The decorator tool's edits, the lists handed to the session, and the
// per-frame drawing: arrows as a cone and a shaft of cylinders, boxes as
// solid edges, the selection in its alternative colour for one frame.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include <glm/geometric.hpp>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/annotationrecords/annotationwriterule.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/decoratortoolmanager/vfserialisationdecorator.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projectfileio/dbaccessor.h"
#include "projects/baseproject.h"
#include "statesync/worldstate.h"

namespace {

using Arrow = DecoratorToolManager::Arrow;
using Box = DecoratorToolManager::Box;

const glm::ivec4 k_selectedColour(255, 255, 255, 255);
// The head's base stands a third of the way from the tip, 1.75 times as
// wide as the shaft.
constexpr float k_headAlong = 0.33f;
constexpr float k_headWidth = 1.75f;

// Divides per axis and sets w to 1, the reverse of the scaling done when the records are loaded.
glm::vec4 InVoxels(const glm::vec4& point, const glm::vec3& voxelSize) {
  return glm::vec4(glm::vec3(point) / voxelSize, 1.0f);
}

// Whether the session's list replaces the local one: its count or its last
// record differs (the edits only append, delete or clear).
bool Differ(const Arrow& x, const Arrow& y) { return x.a != y.a || x.b != y.b || x.color != y.color; }
// Only the corners and the colour count here; a change of edge radius or id alone does not make
// two boxes differ.
bool Differ(const Box& x, const Box& y) { return x.min != y.min || x.max != y.max || x.color != y.color; }

// An absent or empty section counts as an empty list: with 3 local decorations, 0 differs from 3
// and the local list is emptied.
template <typename T>
void TakeSection(const StateSync::StateBuffer& buffer, int section, const char* what, std::vector<T>& local) {
  std::vector<T> received;
  const std::optional<std::string> bytes = buffer.Bytes(section);
  if (bytes && !bytes->empty()) {
    try {
      // Decodes into a separate vector, so a throw halfway leaves the local list untouched.
      buffer.Get(section, received);
    } catch (const std::exception& error) {
      Print(1, "The session's %s could not be read (%s); the %s shown stay as they were.", what, error.what(), what);
      return;
    }
  }
  // The size test comes first: once the sizes match and received is not empty, local.back() is
  // valid too.
  if (received.size() != local.size() || (!received.empty() && Differ(received.back(), local.back())))
    local = std::move(received);
}

// A stored count is shown as it is; at the ends of its range it stays put
// rather than wrapping round.
void Step(std::int32_t& count, int by) {
  if ((by > 0 && count < INT32_MAX) || (by < 0 && count > INT32_MIN)) count += by;
}

// The id a new decoration takes names its record: the largest one is the
// last that can be given without replacing another decoration's record.
bool HasFreeId(std::int32_t next, const char* kinds) {
  // INT32_MAX itself is refused, because a push increments the counter after taking the id and
  // that increment would overflow. The last id given is INT32_MAX - 1.
  if (next < INT32_MAX) return true;
  Print(2, "No further %s can be added to this experiment: their numbers are used up (clearing the %s starts them "
           "again).",
        kinds, kinds);
  return false;
}

// Removes the marked decorations of a list, each counted off and, with a
// store, its record deleted; the next id stays.
template <typename T>
void RemoveSelected(std::vector<T>& list, std::int32_t& count, const char* family, ProjectIO::DBAccessor* store) {
  for (auto it = list.begin(); it != list.end();) {
    if (!it->isSelected) {
      ++it;
      continue;
    }
    Step(count, -1);
    // The record's key comes from the element's id, so this has to run before the erase. A null
    // store still removes the element and counts it off.
    if (store != nullptr) AnnotationRecords::DeleteRecord(*store, AnnotationRecords::NumberedKey(family, it->id));
    it = list.erase(it);
  }
}

}  // namespace

bool DecoratorToolManager::MayWrite() const {
  // The database is tested first, so callers may dereference m_database.Get() whenever this
  // returns true.
  return m_database.Get() != nullptr && AnnotationRecords::MayWrite(m_core);
}

// Called after each edit of the arrow list, once the list and counters hold their new values. The
// counters are stored only when writing is allowed, while a connected client gets the whole list
// either way.
void DecoratorToolManager::PublishArrows() {
  if (MayWrite()) {
    AnnotationRecords::WriteRawInt(*m_database.Get(), "m_arrow_count", m_arrow_count);
    AnnotationRecords::WriteRawInt(*m_database.Get(), "m_next_arrow_id", m_next_arrow_id);
  }
  if (MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr)
    client->UpdateArrowDecorations(m_arrows);
}

void DecoratorToolManager::PublishBoxes() {
  if (MayWrite()) {
    AnnotationRecords::WriteRawInt(*m_database.Get(), "m_box_count", m_box_count);
    AnnotationRecords::WriteRawInt(*m_database.Get(), "m_next_box_id", m_next_box_id);
  }
  if (MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr)
    client->UpdateBoxDecorations(m_boxes);
}

void DecoratorToolManager::PushArrow(const glm::vec4& a, const glm::vec4& b, float radius, const glm::ivec4& color) {
  // Refuses before anything is touched, so a failed push leaves list, counters and store
  // unchanged.
  if (!HasFreeId(m_next_arrow_id, "arrows")) return;
  Arrow arrow;
  arrow.a = a;
  arrow.b = b;
  // Accepts picks along the whole arrow: 0 is the tip a and 1 is the end b.
  arrow.threshold_along = glm::vec2(0.0f, 1.0f);
  arrow.color = color;
  arrow.alternativeColor = k_selectedColour;
  arrow.length = glm::distance(glm::vec3(a), glm::vec3(b));
  arrow.aRadius = k_tipRadius;
  arrow.bRadius = radius;
  arrow.id = m_next_arrow_id;
  Step(m_arrow_count, 1);
  ++m_next_arrow_id;
  m_arrows.push_back(arrow);
  if (MayWrite()) {
    const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(*m_database.Get());
    // The list keeps physical units, so only a copy is converted. Its length is measured again,
    // since the voxel size may differ per axis: with 0.5 along x, an arrow of length 2 along x is
    // stored with length 4.
    Arrow stored = arrow;
    stored.a = InVoxels(a, voxelSize);
    stored.b = InVoxels(b, voxelSize);
    stored.length = glm::distance(glm::vec3(stored.a), glm::vec3(stored.b));
    AnnotationRecords::WriteRecord(*m_database.Get(), AnnotationRecords::NumberedKey("arrowDecorations", arrow.id),
                                   stored);
  }
  PublishArrows();
}

void DecoratorToolManager::PushBox(const glm::vec4& p, const glm::vec4& q, float edgeRadius, const glm::ivec4& color) {
  if (!HasFreeId(m_next_box_id, "boxes")) return;
  Box box;
  // Sorts each axis on its own, so corners (3, 0, 5) and (1, 2, 4) give min (1, 0, 4) and max (3,
  // 2, 5). SelectBox relies on min not exceeding max.
  box.min = glm::vec4(glm::min(glm::vec3(p), glm::vec3(q)), 1.0f);
  box.max = glm::vec4(glm::max(glm::vec3(p), glm::vec3(q)), 1.0f);
  box.color = color;
  box.alternativeColor = k_selectedColour;
  box.edgeRadius = edgeRadius;
  box.id = m_next_box_id;
  Step(m_box_count, 1);
  ++m_next_box_id;
  m_boxes.push_back(box);
  if (MayWrite()) {
    const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(*m_database.Get());
    // As with arrows, the box in the list stays in physical units and the copy goes to the store
    // in voxels.
    Box stored = box;
    stored.min = InVoxels(box.min, voxelSize);
    stored.max = InVoxels(box.max, voxelSize);
    AnnotationRecords::WriteRecord(*m_database.Get(), AnnotationRecords::NumberedKey("boxDecorations", box.id), stored);
  }
  PublishBoxes();
}

void DecoratorToolManager::SelectArrow(const glm::vec4& point) {
  const glm::vec3 p(point);
  for (Arrow& arrow : m_arrows) {
    const glm::vec3 a(arrow.a);
    const glm::vec3 ab = glm::vec3(arrow.b) - a;
    const float l = arrow.length;
    // A length-0 arrow has no line to be near (t would divide by zero).
    if (!(l > 0.0f)) continue;
    // The projection of the point onto the arrow, as a fraction of its length. With a at the
    // origin, b at (4, 0, 0) and the point at (1, 0.5, 0), t is 4 / 16 = 0.25. It holds only while
    // the cached length matches a and b.
    const float t = glm::dot(ab, p - a) / (l * l);
    if (t < arrow.threshold_along.x || t > arrow.threshold_along.y) continue;
    // The cross product's length is the distance to the line times the arrow's length; in the same
    // example 2 / 4 gives 0.5, so a radius of 0.5 or more picks the arrow.
    const float d = glm::length(glm::cross(ab, p - a)) / l;
    if (d <= arrow.bRadius) arrow.isSelected = true;
  }
}

void DecoratorToolManager::SelectBox(const glm::vec4& point) {
  const glm::vec3 p(point);
  for (Box& box : m_boxes) {
    // Points on a face count as inside, and overlapping boxes that hold the point are all marked.
    if (glm::all(glm::lessThanEqual(glm::vec3(box.min), p)) && glm::all(glm::lessThanEqual(p, glm::vec3(box.max))))
      box.isSelected = true;
  }
}

void DecoratorToolManager::UnselectAll() {
  for (Arrow& arrow : m_arrows) arrow.isSelected = false;
  for (Box& box : m_boxes) box.isSelected = false;
}

void DecoratorToolManager::DeleteSelectedArrows() {
  // Without permission to write, the null store keeps the records while the marked arrows still
  // leave the list.
  RemoveSelected(m_arrows, m_arrow_count, "arrowDecorations", MayWrite() ? m_database.Get() : nullptr);
  PublishArrows();
}

void DecoratorToolManager::DeleteSelectedBoxes() {
  RemoveSelected(m_boxes, m_box_count, "boxDecorations", MayWrite() ? m_database.Get() : nullptr);
  PublishBoxes();
}

void DecoratorToolManager::ClearArrows() {
  m_arrows.clear();
  m_arrow_count = 0;
  // Ids can start again at 0 because the list holds no arrow any more; the stored family is
  // deleted below when writing is allowed.
  m_next_arrow_id = 0;
  PublishArrows();
  if (MayWrite()) AnnotationRecords::DeleteFamily(*m_database.Get(), "arrowDecorations");
}

void DecoratorToolManager::ClearBoxes() {
  m_boxes.clear();
  m_box_count = 0;
  m_next_box_id = 0;
  PublishBoxes();
  if (MayWrite()) AnnotationRecords::DeleteFamily(*m_database.Get(), "boxDecorations");
}

// Does nothing without a core or a world state. The two sections are taken independently, so an
// unreadable arrow section does not keep the boxes from being updated.
void DecoratorToolManager::ReceiveWorldStateDecorations() {
  const StateSync::WorldState* world = m_core != nullptr ? SessionHost::Of(m_core)->World() : nullptr;
  if (world == nullptr) return;
  const StateSync::StateBuffer& buffer = world->GetStateBuffer();
  TakeSection(buffer, StateSync::StateBuffer::k_arrowDecorationsSection, "arrows", m_arrows);
  TakeSection(buffer, StateSync::StateBuffer::k_boxDecorationsSection, "boxes", m_boxes);
}

// The order matters: received lists are taken first so that this frame draws them, and the marks
// are cleared last so that the selection is still drawn. A selection must therefore be made before
// this call to show.
void DecoratorToolManager::Update(GeometryRenderer* renderer, BaseProject* project, float /*dt*/) {
  const StateSync::WorldState* world = m_core != nullptr ? SessionHost::Of(m_core)->World() : nullptr;
  if (world != nullptr && world->GetReceivedUpdate()) ReceiveWorldStateDecorations();

  if (m_isShowingDecorations && renderer != nullptr) {
    const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
    // The scale applies to the radii only; positions are passed on as they are. Without a project
    // or a transformation it is 1.
    const float s = placement != nullptr ? placement->GetScale() : 1.0f;
    for (const Arrow& arrow : m_arrows) {
      const glm::ivec4 colour = arrow.isSelected ? arrow.alternativeColor : arrow.color;
      const glm::vec3 a(arrow.a);
      const glm::vec3 b(arrow.b);
      // For a tip at 0 and an end at 3 along one axis, the head's base lies at 0.99.
      const glm::vec3 m = a + (b - a) * k_headAlong;
      // Four vertices form one chain from tip to end. The two at m share a position but not a
      // radius, which makes the step from the wide head to the shaft; EndCylinders closes the
      // chain before the next arrow starts.
      renderer->AddVertex(a, s * arrow.aRadius, colour);
      renderer->AddVertex(m, s * arrow.bRadius * k_headWidth, colour);
      renderer->AddVertex(m, s * arrow.bRadius, colour);
      renderer->AddVertex(b, s * arrow.bRadius, colour);
      renderer->EndCylinders();
    }
    // The session gets the boxes as decorations, not as user geometry.
    UserGeometrySync unshared;
    for (const Box& box : m_boxes) {
      renderer->DrawDashedBox(unshared, glm::vec3(box.min), glm::vec3(box.max), glm::mat4(1.0f), -1.0f,
                              s * box.edgeRadius * 0.5f, box.isSelected ? box.alternativeColor : box.color);
    }
  }
  // Stands outside the drawing branch, so marks are also cleared when decorations are hidden or
  // there is no renderer.
  UnselectAll();
}
