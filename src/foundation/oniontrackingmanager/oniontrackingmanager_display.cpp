// The per-frame onion skins: each series as one glowing point where its
// object is in this frame, or dimmed where it was last seen, a stroke fading
// towards its previous point, optionally its number and the trail of its
// path so far. The handles follow the drawn points; before drawing, series
// changed elsewhere in the session are taken over.
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "misc/logging.h"
#include "multiplayer/sessionhost.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using OnionPointSeries = OnionTrackingManager::OnionPointSeries;

// The editing functions name this layer with a constant of their own. Handles they add are removed
// here by TakeOverWorldState, so the two values must stay equal.
const char* const k_layer = "Default";
constexpr float k_strokeWidth = 0.0006f;
constexpr float k_highlightScale = 1.15f;
constexpr float k_textAndTrailSize = 0.00025f;
constexpr float k_labelOffset = 0.015f;
const glm::ivec4 k_highlightColour(255, 60, 0, 255);
const glm::ivec4 k_white(255, 255, 255, 255);
const glm::ivec2 k_numberSize(50, 35);

// The point with the greatest frame not above `frame`, else the first.
const glm::vec3& PointAtOrBefore(const OnionPointSeries& series, int frame) {
  // The series needs at least one point, or the first branch would dereference end(). With points
  // at frames 3 and 7, frame 5 gives the point of 3, frame 7 its own, and frame 1 falls back to
  // the point of 3.
  auto it = series.m_framePositions.upper_bound(frame);
  if (it == series.m_framePositions.begin()) return it->second;
  return std::prev(it)->second;
}

void PlaceHandle(const OnionPointSeries& series, const glm::vec3& position) {
  if (series.m_grabHandle) series.m_grabHandle->SetPositionRotation(position, glm::mat4(1.0f));
}

}  // namespace

void OnionTrackingManager::TakeOverWorldState(int currentFrame) {
  const StateSync::WorldState* world = m_core != nullptr ? SessionHost::Of(m_core)->World() : nullptr;
  if (world == nullptr || !world->GetReceivedUpdate()) return;
  const std::string hash = world->GetMultiTrackingHash();
  // An equal hash means the session holds what was last shared or taken over here. During a drag
  // nothing is replaced, as the hand would lose its handle; m_lastSharedHash stays as it was, so a
  // later update tries again.
  if (hash == m_lastSharedHash || m_dragging.first || m_dragging.second) return;

  SeriesMap taken;
  // A section of no bytes is an empty one: the session holds no series.
  const StateSync::StateBuffer& buffer = world->GetStateBuffer();
  const std::optional<std::string> bytes = buffer.Bytes(StateSync::StateBuffer::k_multiTrackingSeriesSection);
  try {
    if (bytes && !bytes->empty()) buffer.Get(StateSync::StateBuffer::k_multiTrackingSeriesSection, taken);
  } catch (const std::exception& error) {
    // Tried again only when the session's hash changes.
    Print(1, "The session's onion tracking series do not read (%s); the local series stay as they are.",
          error.what());
    m_lastSharedHash = hash;
    return;
  }
  // The old handles must leave the scene while m_series still names them; the assignment below
  // drops these pointers.
  for (const auto& [id, series] : m_series)
    if (series.m_grabHandle) m_scene->RemoveObject(series.m_grabHandle, k_layer);
  m_series = std::move(taken);
  m_lastSharedHash = hash;
  for (auto& [id, series] : m_series) {
    series.m_grabHandle.reset();
    // A series without points has nowhere to put a handle.
    if (series.m_framePositions.empty()) continue;
    // Each series with points gets a new object, so a pointer kept from before the takeover, such
    // as m_highlighted, matches none of them.
    series.m_grabHandle = std::make_shared<InteractivePoint>();
    PlaceHandle(series, PointAtOrBefore(series, currentFrame));
    series.m_isGrabHandleDirty = false;
    m_scene->AddObject(series.m_grabHandle, k_layer);
  }
}

void OnionTrackingManager::DrawSeriesNumber(int id, const glm::vec3& place, GeometryRenderer& renderer,
                                            LabelTextureFactory* labels) {
  auto it = m_numberTextures.find(id);
  if (it != m_numberTextures.end()) {
    // Moves the id to the front without copying the list node, so the iterator kept in the record
    // stays valid.
    m_numberTexturesDrawn.splice(m_numberTexturesDrawn.begin(), m_numberTexturesDrawn, it->second.drawn);
  } else if (labels != nullptr) {
    const std::string text = std::to_string(id);
    TextEngine& engine = TextEngine::GetInstance();
    VF::TexturePtr texture = labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f),
                                                     engine.GetFontStyle("Large"), k_numberSize, true);
    if (texture) {
      // The back of the list is the id drawn longest ago. The map entry goes first because its key
      // is read from that list node.
      if (m_numberTextures.size() >= k_maxNumberTextures) {
        m_numberTextures.erase(m_numberTexturesDrawn.back());
        m_numberTexturesDrawn.pop_back();
      }
      // The list node must exist before the record, which stores an iterator to it for the splice
      // above.
      m_numberTexturesDrawn.push_front(id);
      it = m_numberTextures.emplace(id, NumberTexture{std::move(texture), m_numberTexturesDrawn.begin()}).first;
    }
  }
  // Without a texture (no GL context) the record is kept but never drawn.
  renderer.AddVertex(place, k_textAndTrailSize, k_white);
  renderer.SetBillboardTexture(it != m_numberTextures.end() ? it->second.texture : VF::TexturePtr(), k_numberSize,
                               k_numberSize / 2);
  renderer.EndBillboards();
}

void OnionTrackingManager::Update(BaseProject* project, GeometryRenderer* renderer, LabelTextureFactory* labels) {
  VoxelProject* voxels = BaseProject::ToVoxelProject(project);
  if (voxels == nullptr || renderer == nullptr) return;
  // While points are hidden, nothing is taken over from the session and m_lastFrame stands still,
  // so handles catch up once points are shown in another frame.
  if (!m_showPoints) {
    for (const auto& [id, series] : m_series)
      if (series.m_grabHandle) series.m_grabHandle->SetVisible(false);
    return;
  }
  const int cur = voxels->GetCurrentFrameId();
  TakeOverWorldState(cur);
  m_scene->ForEachObject();

  const float radiusMultiplier = ConfigManager::GetFloatVariable("radiusMultiplier");
  const float pointRadius = radiusMultiplier * GetOnionPointRadius();
  const float strokeWidth = radiusMultiplier * k_strokeWidth;
  const bool showNumbers = ConfigManager::GetBoolVariable("showOnionSeriesNumbers");
  glm::vec3 labelOffset(0.0f);
  // Column 2 of the matrix is the project's z axis, so numbers sit 0.015 along it, times the axis
  // length; without a transformation they sit on the point itself.
  if (const ITransformation* placement = project->GetTransformation())
    labelOffset = k_labelOffset * glm::vec3(placement->GetMatrix()[2]);

  for (auto& [id, series] : m_series) {
    const auto& points = series.m_framePositions;
    if (points.empty()) continue;
    const glm::ivec3 c = series.m_color;
    if (series.m_isGrabHandleDirty) {
      const auto next = points.lower_bound(cur);
      // A series whose points all lie before this frame keeps its handle
      // where the series is shown.
      PlaceHandle(series, next != points.end() ? next->second : PointAtOrBefore(series, cur));
      series.m_isGrabHandleDirty = false;
    }
    // With points at frames 2, 5 and 8: frame 5 shows its own point with a stroke from 2; frame 6
    // shows 5 dimmed, and previous is that same point, so the stroke has no length; frame 1 shows
    // 2 dimmed without a stroke.
    const auto atOrAfter = points.lower_bound(cur);
    const bool hasCurrent = atOrAfter != points.end() && atOrAfter->first == cur;
    const glm::vec3* previous = atOrAfter != points.begin() ? &std::prev(atOrAfter)->second : nullptr;
    const glm::vec3& shown = hasCurrent ? atOrAfter->second : PointAtOrBefore(series, cur);

    if (series.m_grabHandle) {
      series.m_grabHandle->SetVisible(true);
      // Within one frame the handle is left where dragging or PlacePoint put it; moving it on each
      // update would pull it back to the stored point.
      if (cur != m_lastFrame) PlaceHandle(series, shown);
    }
    if (previous != nullptr) {
      renderer->AddVertex(*previous, strokeWidth, glm::ivec4(c, 0));
      renderer->AddVertex(shown, strokeWidth, glm::ivec4(c, 40));
      renderer->EndLines();
    }
    // Without the null check, a series that has no handle would match when nothing is highlighted.
    if (m_highlighted && m_highlighted == series.m_grabHandle)
      renderer->AddVertex(shown, k_highlightScale * pointRadius, k_highlightColour);
    // Integer division dims the colour, so (200, 100, 50) becomes (40, 20, 10); alpha stays 255.
    renderer->AddVertex(shown, pointRadius, glm::ivec4(hasCurrent ? c : c / 5, 255));
    renderer->EndPoints();
    if (showNumbers) DrawSeriesNumber(id, shown + labelOffset, *renderer, labels);
  }
  renderer->EndPoints();
  // Updated after the loop, so that every series compares with the previous frame. From here
  // PlacePoint writes into cur.
  if (cur != m_lastFrame) m_lastFrame = cur;

  if (ConfigManager::GetBoolVariable("showOnionTrails")) {
    for (const auto& [id, series] : m_series) {
      const auto& points = series.m_framePositions;
      // The bound leaves out the current frame. With points at 2, 4 and 5, frame 5 draws the trail
      // from 4 back to 2, and the stroke above covers 4 to 5.
      const auto end = points.lower_bound(cur);
      if (end == points.begin()) continue;
      const glm::ivec4 colour(series.m_color, 100);
      for (auto it = std::make_reverse_iterator(end); it != points.rend(); ++it)
        renderer->AddVertex(it->second, k_textAndTrailSize, colour);
      renderer->EndLines();
    }
  }
}
