// The measurements' per-frame update: the session's copy taken from the
// world state, the user's own back from the store when a session or a
// narration ends, and everything drawn into the project's renderer, whose
// coordinates are the project's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projectfileio/dbaccessor.h"
#include "projects/baseproject.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

constexpr float k_pointSize = 0.004f;
constexpr float k_hoverSize = 0.006f;
constexpr float k_lineWidth = 0.001f;
constexpr float k_textSize = 0.0012f;
const glm::ivec4 k_hoverColour(255, 60, 0, 255);
const glm::ivec4 k_leaderColour(25, 25, 25, 255);
const glm::ivec4 k_white(255, 255, 255, 255);
// Least sizes for the two kinds of text; DrawText enlarges them when the measured text needs more.
const glm::ivec2 k_angleTextSize(49, 15);
const glm::ivec2 k_lengthTextSize(75, 15);

// Alpha is halved along with the colour, in whole numbers: (255, 60, 0, 255) becomes (127, 30, 0,
// 127).
glm::ivec4 HalfColour(const glm::ivec4& colour) { return colour / 2; }

// A measurement's text as a billboard at `place`; without a label texture
// factory (no context) the record is kept but never drawn. The texture is
// the given size unless the text needs more: a length in "voxels" or a
// style larger than the label was made for would otherwise be cut off on
// both sides.
void DrawText(GeometryRenderer& renderer, LabelTextureFactory* textures, const std::string& text, int style,
              glm::ivec2 size, const glm::vec3& place) {
  VF::TexturePtr texture;
  if (textures != nullptr) {
    TextEngine& engine = TextEngine::GetInstance();
    // Width and height grow independently: a text of 60 by 12 in a label of 49 by 15 gets 60 by
    // 15.
    if (engine.IsInitialised()) size = glm::max(size, engine.MeasureText(text, k_white, style));
    texture = textures->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style, size,
                                        false);
  }
  renderer.AddVertex(place, k_textSize, k_white);
  renderer.SetBillboardTexture(texture, size, size / 2);
  renderer.EndBillboards();
}

}  // namespace

// An angle of 90 gives "90.00" and the degree sign, written as its two UTF-8 bytes.
std::string MeasuringToolManager::AngleText(float degrees) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f\xC2\xB0", static_cast<double>(degrees));
  return text;
}

std::string MeasuringToolManager::LengthText(float length, const std::string& unit) {
  char text[96];
  // "??" is what a project that never stored a unit answers.
  const bool voxels = unit.empty() || unit == "??";
  std::snprintf(text, sizeof(text), "%.2f %s", static_cast<double>(length), voxels ? "voxels" : unit.c_str());
  return text;
}

// Dashes alternate from `a`, starting with the half colour, and the last one is shortened to end
// at `b`. A length of 2.5 with a dash of 1 gives 0 to 1 in half colour, 1 to 2 in full and 2 to
// 2.5 in half.
void MeasuringToolManager::DrawTwoToneLine(GeometryRenderer& renderer, UserGeometrySync& sync, const glm::vec3& a,
                                           const glm::vec3& b, float dashLength, float width,
                                           const glm::ivec4& color) {
  const auto segment = [&](const glm::vec3& start, const glm::vec3& end, const glm::ivec4& colour) {
    renderer.AddVertex(start, width, colour);
    renderer.AddVertex(end, width, colour);
    sync.EndLines();
    renderer.EndLines();
  };
  const float length = glm::distance(a, b);
  // Coinciding ends must be handled before the division by length below, which would give a
  // direction of NaNs.
  if (length == 0.0f) {
    segment(a, a, HalfColour(color));
    return;
  }
  // A dash that is no length (a degenerate or non-finite placement) would
  // never reach b; a tiny one would give millions of segments a frame.
  float dash = dashLength;
  // Written as a negated comparison so that a NaN dash is caught as well as zero and negative
  // ones. The line then becomes a single dash.
  if (!(dash > 0.0f) || !std::isfinite(dash) || !std::isfinite(length)) dash = length;
  // Stretches the dash so that the whole line takes k_maxDashes of them.
  if (length / dash > static_cast<float>(k_maxDashes)) dash = length / static_cast<float>(k_maxDashes);
  const glm::vec3 direction = (b - a) / length;
  float travelled = 0.0f;
  for (int k = 0;; ++k) {
    const glm::vec3 start = a + direction * travelled;
    travelled = std::min(travelled + dash, length);
    // The negated comparison also ends the loop when the length is NaN. The count stops it when
    // rounding leaves the sum of the dashes just short of the length; the last segment then still
    // runs to `b` itself.
    const bool last = !(travelled < length) || k + 1 >= k_maxDashes;
    segment(start, last ? b : a + direction * travelled, k % 2 == 1 ? color : HalfColour(color));
    if (last) break;
  }
}

// Each kind is decoded into a local list and moved into place only once that has succeeded, so an
// exception in one kind leaves its old list and labels alone and does not stop the other.
void MeasuringToolManager::TakeSessionMeasurements() {
  StateSync::WorldState* world = m_core != nullptr ? SessionHost::Of(m_core)->World() : nullptr;
  if (!m_acceptWorldState || world == nullptr || !world->GetReceivedUpdate()) return;
  const StateSync::StateBuffer& buffer = world->GetStateBuffer();
  // A section that does not decode leaves its kind as it was.
  std::string damaged;
  try {
    std::vector<AngleAnchor> angles;
    buffer.Get(StateSync::StateBuffer::k_angleMeasurementsSection, angles);
    m_angles = std::move(angles);
    // The labels belonged to the replaced list. Until new ones exist, Update draws the texts at
    // the default offset.
    DropLabels(LabelKind::Angle);
  } catch (const std::exception& error) {
    damaged = std::string("the angles (") + error.what() + ")";
  }
  try {
    std::vector<Distance> distances;
    buffer.Get(StateSync::StateBuffer::k_lengthMeasurementsSection, distances);
    m_distances = std::move(distances);
    DropLabels(LabelKind::Distance);
  } catch (const std::exception& error) {
    damaged += (damaged.empty() ? "the distances (" : " and the distances (") + std::string(error.what()) + ")";
  }
  // Done even if a section failed, since the other list may have been replaced under the hover
  // marks.
  ForgetHover();
  if (!damaged.empty())
    Print(1, "The session's measurements could not be read: %s; the measurements shown stay as they were.",
          damaged.c_str());
}

// Compares this frame with the last to find the moment a session or narration stops, then reloads
// from the manager's own database.
void MeasuringToolManager::FollowSessionEnd() {
  const MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr;
  const NarrationPlayer* narration = m_core != nullptr ? SessionHost::Of(m_core)->Narration() : nullptr;
  const bool participant = client != nullptr && client->GetState() == MultiplayerClient::Connected;
  const int narrationState = narration != nullptr ? narration->GetState() : NarrationPlayer::k_idle;
  // A pause still counts as narrating, so pausing does not bring the user's own measurements back.
  const bool narrating = narrationState == NarrationPlayer::k_playing || narrationState == NarrationPlayer::k_paused;
  const bool ended = (m_wasParticipant && !participant) || (m_wasNarrationPlaying && !narrating);
  // Both flags are stored before the early return, so one ending is acted on once and a new
  // beginning is noticed.
  m_wasParticipant = participant;
  m_wasNarrationPlaying = narrating;
  if (!ended) return;
  if (ProjectIO::DBAccessor* store = m_database.Get()) {
    // Copied so that InjectDB gets an accessor of its own and not one reached through m_database.
    const ProjectIO::DBAccessor own = *store;
    InjectDB(own);
  }
}

void MeasuringToolManager::DrawHoverMarks(GeometryRenderer& renderer) {
  if (!m_anyHover) return;
  for (const HoverSlot& slot : m_hover) {
    // A slot of another kind, or one at exactly the origin, counts as empty.
    if ((slot.kind != 1 && slot.kind != 2) || slot.position == glm::vec3(0.0f)) continue;
    renderer.AddVertex(slot.position, k_hoverSize, k_hoverColour);
    renderer.EndPoints();
  }
}

void MeasuringToolManager::Update(GeometryRenderer& renderer, BaseProject* project, LabelTextureFactory* textures) {
  // The order matters: if a session ends in the frame that still brings an update, the reload from
  // the store comes last and wins.
  TakeSessionMeasurements();
  FollowSessionEnd();

  const BaseProject* current = m_core != nullptr ? ProjectsHost::Of(m_core)->CurrentProject() : nullptr;
  const bool isCurrent = project != nullptr && project == current;
  const MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr;
  // Tested before m_visible, so hiding the measurements does not hide the bar.
  if (ConfigManager::GetBoolVariable("scaleBar") && isCurrent &&
      (client == nullptr || client->GetState() != MultiplayerClient::Connected))
    DrawScaleBar(renderer);
  // Returning here leaves m_lastModelMatrix at the last frame drawn. If the data moved meanwhile,
  // the next visible frame sees the difference and brings labels and bar along.
  if (!m_visible) return;
  DrawHoverMarks(renderer);

  const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
  const glm::mat4 model = placement != nullptr ? placement->GetModelMatrix() : glm::mat4(1.0f);
  const glm::mat4 inverse = placement != nullptr ? placement->GetInverseModelMatrix() : glm::mat4(1.0f);
  // What the collector gathers is dropped: measurements travel in the
  // world state, not as user geometry.
  UserGeometrySync collector;
  // The w of 0 makes this a direction, so the placement's translation does not enter. At a scale
  // of 0.5 the offset doubles in project units and the dash with it, which keeps both the same
  // size in the room.
  const glm::vec3 offset(inverse * glm::vec4(DefaultLabelOffset(), 0.0f));
  const float dash = 2.0f * glm::length(offset);
  const int style = TextEngine::GetInstance().GetFontStyle("ScaleBar");
  const bool changed = model != m_lastModelMatrix;
  // Labels stand where M puts their place in the project; set directly, so
  // that moving with the data is not taken for a user's drag.
  const auto follow = [&](InteractivePointDualTransformation& label) {
    // While the matrix is unchanged the room position is left alone, so a label being dragged is
    // not pulled back.
    if (changed) label.SetPositionRotation(glm::vec3(model * glm::vec4(label.GetSecondPosition(), 1.0f)), glm::mat4(1.0f));
  };

  for (std::size_t n = 0; n < m_angles.size(); ++n) {
    const AngleAnchor& angle = m_angles[n];
    const glm::ivec4 colour = GetiVec4Color(static_cast<int>(n));
    for (const glm::vec3& point : {angle.position, angle.ref1, angle.ref2}) renderer.AddVertex(point, k_pointSize, colour);
    renderer.EndPoints();
    DrawTwoToneLine(renderer, collector, angle.position, angle.ref1, dash, k_lineWidth, colour);
    DrawTwoToneLine(renderer, collector, angle.position, angle.ref2, dash, k_lineWidth, colour);
    glm::vec3 place = angle.position + offset;
    // The label list can be shorter than the measurements, as after a session update. Such a
    // measurement has its text at the default offset and no leader line.
    if (n < m_angleLabels.size()) {
      InteractivePointDualTransformation& label = *m_angleLabels[n];
      follow(label);
      DrawTwoToneLine(renderer, collector, angle.position, label.GetSecondPosition(), dash, k_lineWidth,
                      k_leaderColour);
      place = label.GetSecondPosition();
    }
    DrawText(renderer, textures, AngleText(angle.angle), style, k_angleTextSize, place);
  }

  // Without a project the unit is empty, and LengthText then writes voxels.
  const std::string unit = project != nullptr ? project->GetProjectUnit() : std::string();
  for (std::size_t n = 0; n < m_distances.size(); ++n) {
    const Distance& distance = m_distances[n];
    if (distance.empty()) continue;  // a session's empty polyline has no last anchor to label
    const glm::ivec4 colour = GetiVec4Color(static_cast<int>(n));
    for (const Anchor& anchor : distance) renderer.AddVertex(anchor.position, k_pointSize, colour);
    renderer.EndPoints();
    for (std::size_t i = 1; i < distance.size(); ++i)
      DrawTwoToneLine(renderer, collector, distance[i - 1].position, distance[i].position, dash, k_lineWidth, colour);
    // The total shown is the one stored in the last anchor; the legs are not summed here.
    const Anchor& last = distance.back();
    glm::vec3 place = last.position + offset;
    if (n < m_distanceLabels.size()) {
      InteractivePointDualTransformation& label = *m_distanceLabels[n];
      follow(label);
      DrawTwoToneLine(renderer, collector, last.position, label.GetSecondPosition(), dash, k_lineWidth,
                      k_leaderColour);
      place = label.GetSecondPosition();
    }
    DrawText(renderer, textures, LengthText(last.cumulativeLength, unit), style, k_lengthTextSize, place);
  }

  // Puts the bar's stored project placement through the new matrix, so it moves with the data. A
  // previous matrix of identity is taken as no earlier placement, and the bar then stays where it
  // is.
  if (isCurrent && changed && m_lastModelMatrix != glm::mat4(1.0f) && m_scaleBar != nullptr)
    m_scaleBar->SetTransform(model * m_scaleBar->GetSecondMatrix());
  // Stored last, because the bar's test above still needs the previous matrix.
  m_lastModelMatrix = model;
}
