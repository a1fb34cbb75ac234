/*
 * Turns the geometry drawn through a renderer into text for the session, and other users' text
 * back into geometry. Each End method appends the renderer's pending vertices and a one-letter tag
 * to m_outgoing; Send hands that text to the client and empties it. In the other direction
 * ApplyRemote picks the user slots to show, and ParseSlot and Parse feed their vertices to the
 * same renderer. An End method here must run before the renderer's own close of the same run,
 * which consumes the vertices and would leave nothing to capture.
 */
#include "geometryrenderer/usergeometrysync.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec4.hpp>

#include "misc/coretrace.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "roommanager/roomscenehost.h"
#include "statesync/worldstate.h"
#include "vfframework/classicnumbers.h"

namespace {

const char* const k_sourceName = "geometryrenderer\\usergeometrysync";
// Printed as it stands, so the reported position does not move when code above it does.
constexpr int k_badVertexLine = 118;

void ReportBadVertex() {
  Print(2, "Bad vertex while parsing user geometry string.");
  PrintFunc("File:%s\nline:%d\n", k_sourceName, k_badVertexLine);
}

void AppendInt(std::string& out, int value) {
  // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run out
  // of room and its error code is not read.
  char buffer[16];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, result.ptr);
}

// A field as a terminated string for the C conversions, which read up to the
// end of the number; short fields (all that a peer writes) avoid the heap.
class FieldText {
 public:
  // Up to 63 characters and the terminator fit the buffer. m_text may then point into the object
  // itself, so a FieldText must not be copied or moved.
  explicit FieldText(std::string_view field) {
    if (field.size() < sizeof(m_buffer)) {
      field.copy(m_buffer, field.size());
      m_buffer[field.size()] = '\0';
      m_text = m_buffer;
    } else {
      m_long.assign(field);
      m_text = m_long.c_str();
    }
  }
  const char* c_str() const { return m_text; }

 private:
  char m_buffer[64];
  std::string m_long;
  const char* m_text = nullptr;
};

bool ReadFloat(std::string_view field, float& value) {
  const FieldText text(field);
  std::size_t consumed = 0;
  bool outOfRange = false;
  value = VF::ClassicStrtof(text.c_str(), &consumed, &outOfRange);
  return consumed > 0 && !outOfRange;
}

bool ReadInt(std::string_view field, int& value) {
  const FieldText text(field);
  std::size_t consumed = 0;
  bool inRange = false;
  value = VF::ClassicAtoi(text.c_str(), &consumed, &inRange);
  return consumed > 0 && inRange;
}

// One vertex "x,y,z,size,r,g,b,a": false unless it is exactly eight fields
// that all convert.
bool ReadVertex(std::string_view item, glm::vec3& position, float& size, glm::ivec4& colour) {
  std::string_view fields[8];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = item.find(',', start);
    // Checked before the store, so a ninth field, even the empty one after a trailing comma, ends
    // the parse instead of writing past the array.
    if (count == 8) return false;
    fields[count++] = item.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != 8) return false;
  // A later field can still fail after earlier ones are written, so the outputs mean something
  // only when the result is true.
  for (int i = 0; i < 3; ++i) {
    if (!ReadFloat(fields[i], position[i])) return false;
  }
  if (!ReadFloat(fields[3], size)) return false;
  for (int i = 0; i < 4; ++i) {
    if (!ReadInt(fields[4 + i], colour[i])) return false;
  }
  return true;
}

// Closes on the renderer directly, not through the End methods here, so received runs are not
// appended to m_outgoing.
void CloseByTag(GeometryRenderer& renderer, std::string_view tag) {
  if (tag == "l") renderer.EndLines();
  else if (tag == "p") renderer.EndPoints();
  else if (tag == "c") renderer.EndCylinders();
  else if (tag == "s") renderer.EndSpheres();
  // Any other tag closes nothing: its vertices stay pending.
}

}  // namespace

// The shell's order checks read the sync's construction and its per-frame
// calls from the trace.
UserGeometrySync::UserGeometrySync(Core* core) : m_core(core) { ShellTrace::Add("UserGeometrySync"); }

UserGeometrySync::~UserGeometrySync() {
  if (m_core != nullptr) ShellTrace::Add("~UserGeometrySync");
}

GeometryRenderer* UserGeometrySync::Renderer() const {
  return m_core != nullptr ? RoomSceneHost::Of(m_core)->Geometry() : nullptr;
}

void UserGeometrySync::Capture() {
  const GeometryRenderer* renderer = Renderer();
  if (renderer == nullptr) return;
  const std::vector<GeometryVertex>& vertices = renderer->GetVertices();
  // Starts at the first vertex no close has consumed yet, so earlier runs are not sent twice.
  for (std::size_t i = static_cast<std::size_t>(renderer->GetPendingStart()); i < vertices.size(); ++i) {
    const GeometryVertex& v = vertices[i];
    for (float value : {v.position.x, v.position.y, v.position.z, v.size}) {
      VF::AppendClassicFixed(m_outgoing, value, 3);
      m_outgoing += ',';
    }
    for (int c = 0; c < 4; ++c) {
      AppendInt(m_outgoing, v.colour[c]);
      m_outgoing += c < 3 ? ',' : ';';
    }
  }
}

// With nothing pending the tag still goes out alone, as "l:", which Parse reads as a close without
// vertices.
void UserGeometrySync::AppendTag(char tag) {
  Capture();
  m_outgoing += tag;
  m_outgoing += ':';
}

void UserGeometrySync::EndLines() { AppendTag('l'); }
void UserGeometrySync::EndPoints() { AppendTag('p'); }
void UserGeometrySync::EndCylinders() { AppendTag('c'); }
void UserGeometrySync::EndSpheres() { AppendTag('s'); }

void UserGeometrySync::Send() {
  if (m_core != nullptr) {
    ShellTrace::Add("UserGeometrySync::Send");
    MultiplayerClient* client = SessionHost::Of(m_core)->Client();
    if (client != nullptr && client->IsActiveState()) client->UpdateUserGeometry(m_outgoing);
  }
  // Cleared even when nothing was sent; otherwise the text would grow for as long as there is no
  // active client.
  m_outgoing.clear();
}

void UserGeometrySync::ApplyRemote() {
  if (m_core == nullptr) return;
  ShellTrace::Add("UserGeometrySync::ApplyRemote");
  MultiplayerClient* client = SessionHost::Of(m_core)->Client();
  const StateSync::WorldState* worldState = SessionHost::Of(m_core)->World();
  if (client == nullptr || worldState == nullptr || Renderer() == nullptr) return;
  const NarrationPlayer* player = SessionHost::Of(m_core)->Narration();
  const int narrationState = player != nullptr ? player->GetState() : 0;
  // Narration lets slot 0 through below, even if it is the user's own or unoccupied, and also
  // lifts the need for a connected or paused client.
  const bool narrating = narrationState == 2 || narrationState == 3;
  const int clientState = client->GetState();
  if (clientState != MultiplayerClient::Connected && clientState != MultiplayerClient::Paused && !narrating) return;

  const int userId = client->GetUserId();
  std::vector<std::string> texts;
  worldState->GetStateBuffer().Get(StateSync::StateBuffer::k_userGeometrySection, texts);
  const std::uint32_t slots = client->GetClientSlots();
  static const std::string k_empty;
  for (int i = 0; i < k_userSlots; ++i) {
    // With user id 2 and slots 0b0111, slots 0 and 1 are parsed and 2 is skipped. The shift is
    // defined only while k_userSlots is at most 32.
    const bool occupiedByOther = i != userId && ((slots >> i) & 1u) != 0;
    if (!(narrating && i == 0) && !occupiedByOther) continue;
    // A list shorter than the slots leaves the missing slots empty.
    ParseSlot(i, static_cast<std::size_t>(i) < texts.size() ? texts[static_cast<std::size_t>(i)] : k_empty);
  }
}

// Logs a slot's bad text once while it stays the same, though its geometry is parsed again on
// every call.
void UserGeometrySync::ParseSlot(int slot, const std::string& text) {
  ReportedText& reported = m_reported[static_cast<std::size_t>(slot)];
  bool seen = false;
  std::size_t hash = 0;
  // Lengths are compared first, so a text is hashed here only when it could match the reported
  // one.
  if (reported.set && reported.length == text.size()) {
    hash = std::hash<std::string>()(text);
    seen = hash == reported.hash;
  }
  const bool bad = Parse(text, !seen);
  if (!bad) {
    // A good text forgets the reported one, so the same bad text is logged again if it returns
    // later.
    reported.set = false;
    return;
  }
  if (!seen) {
    reported.set = true;
    reported.length = text.size();
    reported.hash = std::hash<std::string>()(text);
  }
}

bool UserGeometrySync::ParseRemote(const std::string& text) { return Parse(text, true); }

// Reads groups of "vertex;vertex;tag:" and returns whether a vertex was bad. Vertices already
// pending in the renderer would join the first run closed here.
bool UserGeometrySync::Parse(std::string_view text, bool report) {
  GeometryRenderer* renderer = Renderer();
  if (renderer == nullptr) return false;
  bool bad = false;
  std::size_t groupStart = 0;
  while (groupStart <= text.size()) {
    std::size_t groupEnd = text.find(':', groupStart);
    if (groupEnd == std::string_view::npos) groupEnd = text.size();
    const std::string_view group = text.substr(groupStart, groupEnd - groupStart);
    groupStart = groupEnd + 1;
    if (group.empty()) continue;
    // The tag follows the last semicolon: "v1;v2;l" gives the items "v1;v2" and the tag "l". A
    // group without a semicolon is all tag.
    const std::size_t lastSeparator = group.rfind(';');
    const std::string_view tag =
        lastSeparator == std::string_view::npos ? group : group.substr(lastSeparator + 1);
    if (lastSeparator != std::string_view::npos) {
      const std::string_view items = group.substr(0, lastSeparator);
      std::size_t itemStart = 0;
      while (itemStart <= items.size()) {
        std::size_t itemEnd = items.find(';', itemStart);
        if (itemEnd == std::string_view::npos) itemEnd = items.size();
        glm::vec3 position(0.0f);
        float size = 0.0f;
        glm::ivec4 colour(0);
        if (!ReadVertex(items.substr(itemStart, itemEnd - itemStart), position, size, colour)) {
          bad = true;
          if (report) ReportBadVertex();
          // Drops the rest of this group only. If the second of three vertices is bad, the first
          // stays and is closed alone by the tag; later groups are still read, so each bad group
          // can log once.
          break;
        }
        renderer->AddVertex(position, size, colour);
        itemStart = itemEnd + 1;
      }
    }
    CloseByTag(*renderer, tag);
  }
  return bad;
}
