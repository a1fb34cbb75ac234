// The strokes of the drawings: the local user's edits with undo and redo,
// the one record "drawings" of the experiment, the other users' nodes taken
// over from the world state, and the palette and brush settings.
#include "foundation/drawingmanager/drawingmanager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/annotationrecords/annotationwriterule.h"
#include "foundation/drawingmanager/vfserialisationdrawing.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

const char* const k_drawingsKey = "drawings";

using Drawing = DrawingManager::Drawing;
using Stroke = DrawingManager::Stroke;
using DrawingNode = DrawingManager::DrawingNode;

// The copy of a damaged record goes beside it under "<key>.damaged-<date>",
// as the content libraries keep a damaged file beside it.
const char* const k_damagedCopyInfix = ".damaged-";

// What a read of "drawings" found damaged: the record's bytes and why.
struct Damage {
  std::string key;
  std::string bytes;
  std::string problem;
};

// "drawings" stroke by stroke: a record cut short keeps the whole strokes
// before the cut (the next store would otherwise replace them all by the
// new stroke alone). A stroke without nodes has nothing to draw and is
// left out. A damaged record is handed back in `damage`.
Drawing ReadDrawing(const ProjectIO::DBAccessor& store, std::optional<Damage>& damage) {
  Drawing drawing;
  damage.reset();
  std::string key;
  std::string bytes;
  if (!AnnotationRecords::ExperimentKey(store, k_drawingsKey, key) || !store.GetRaw(key, bytes) || bytes.empty())
    return drawing;
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  try {
    // A negative count is as damaged as a short record: it says nothing
    // of what the bytes behind it hold.
    const std::size_t count = VFSerialisation::ReadCount(stream);
    for (std::size_t i = 0; i < count; ++i) {
      Stroke stroke;
      VFSerialisation::Read(stream, stroke);
      if (!stroke.empty()) drawing.push_back(std::move(stroke));
    }
  } catch (const std::exception& error) {
    damage = Damage{key, std::move(bytes), error.what()};
  }
  return drawing;
}

// Where the copy of `bytes`, damaged under `key`, is kept: the key of an
// earlier copy of the same bytes (a project opened again before anything
// was stored), else a new one that holds nothing yet.
std::string DamagedCopyKey(const ProjectIO::DBAccessor& store, const std::string& key, const std::string& bytes) {
  const std::string stem = key + k_damagedCopyInfix;
  std::vector<std::string> taken;
  for (ProjectIO::DBIterator it(store, stem); it.IsValid(); it.Next()) taken.push_back(it.GetKey());
  for (const std::string& copy : taken) {
    std::string held;
    if (store.GetRaw(copy, held) && held == bytes) return copy;
  }
  const std::string base = stem + VF::FileSystem::GenDateTimeSecStr();
  std::string candidate = base;
  for (int suffix = 2; std::find(taken.begin(), taken.end(), candidate) != taken.end(); ++suffix)
    candidate = base + "-" + std::to_string(suffix);
  return candidate;
}

// The stored bytes of `drawing`, as the store's typed write makes them.
std::string DrawingBytes(const Drawing& drawing) {
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, drawing);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

// Equal in x, y and z, a NaN component meeting NaN: a node at NaN held in
// the world state would otherwise be taken over again every frame.
bool SamePosition(const glm::vec3& a, const glm::vec3& b) {
  for (int i = 0; i < 3; ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

}  // namespace

DrawingManager::DrawingManager(Core* core) : m_core(core) {}

DrawingManager::~DrawingManager() = default;

const std::array<glm::ivec3, DrawingManager::k_paletteSize>& DrawingManager::Palette() {
  static const std::array<glm::ivec3, k_paletteSize> k_palette = {
      glm::ivec3(255, 0, 15), glm::ivec3(255, 127, 0), glm::ivec3(255, 240, 15), glm::ivec3(0, 240, 15),
      glm::ivec3(0, 255, 255), glm::ivec3(0, 0, 255),  glm::ivec3(139, 0, 139),  glm::ivec3(255, 255, 255)};
  return k_palette;
}

int DrawingManager::ClientState() const {
  const MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr;
  return client != nullptr ? client->GetState() : 0;
}

int DrawingManager::LocalSlot() const {
  const MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr;
  const int id = client != nullptr ? client->GetUserId() : -1;
  return id >= 0 && id < k_userSlots ? id : 0;
}

bool DrawingManager::SessionActive() const { return !AnnotationRecords::MayWrite(m_core, AnnotationRecords::WriteRule::SessionOnly); }

Drawing& DrawingManager::GetCurrentUserDrawing() { return m_userDrawings[static_cast<std::size_t>(LocalSlot())]; }

void DrawingManager::SetCurrentUserDrawing(const Drawing& drawing) { GetCurrentUserDrawing() = drawing; }

void DrawingManager::StoreDrawing(const Drawing& drawing) {
  ProjectIO::DBAccessor* store = m_database.Get();
  if (store == nullptr || SessionActive()) return;
  // Only slot 0 is the record's: paused in a session, the local drawing is
  // the own slot, and storing it would replace the strokes painted alone.
  if (&drawing != &m_userDrawings[0]) return;
  std::string key;
  if (!AnnotationRecords::ExperimentKey(*store, k_drawingsKey, key)) return;
  if (m_damaged == nullptr || m_damaged->key != key) {
    store->PutRaw(key, DrawingBytes(drawing));
    return;
  }
  // The damaged record and its copy in one write: the bytes as found are
  // never gone from the store, whatever the write's end.
  ProjectIO::DBAccessor::Batch batch;
  batch.puts.emplace_back(m_damaged->copyKey, m_damaged->bytes);
  batch.puts.emplace_back(key, DrawingBytes(drawing));
  if (!store->ApplyBatch(batch)) {
    Print(2, "The drawings of the project in \"%s\" are not saved: the damaged record \"%s\" could not be kept "
             "under \"%s\" (%s); it stays as it was, and the next change tries again.",
          store->GetPath().string().c_str(), key.c_str(), m_damaged->copyKey.c_str(),
          store->GetLastWriteProblem().c_str());
    return;
  }
  m_damaged.reset();
}

void DrawingManager::SendClearNode() {
  MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr;
  if (client == nullptr) return;
  DrawingNode node;
  node.command = k_clearCommand;
  client->UpdateDrawingPoints(node);
}

void DrawingManager::Clear(bool store) {
  const MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr;
  const int id = client != nullptr ? client->GetUserId() : -1;
  if (id >= 0 && id < k_userSlots) {
    m_userDrawings[static_cast<std::size_t>(id)].clear();
    SendClearNode();
    return;
  }
  m_redoStack = m_userDrawings[0];
  for (Drawing& drawing : m_userDrawings) drawing.clear();
  if (store) StoreDrawing(m_userDrawings[0]);
}

void DrawingManager::InjectDB(ProjectIO::DBAccessor database) {
  m_database.Set(database);
  Clear(false);
  m_redoStack.clear();
  m_damaged.reset();
  const ProjectIO::DBAccessor& store = *m_database.Get();
  std::optional<Damage> damage;
  m_userDrawings[0] = ReadDrawing(store, damage);
  if (!damage) return;
  m_damaged = std::make_unique<DamagedRecord>();
  m_damaged->key = damage->key;
  m_damaged->copyKey = DamagedCopyKey(store, damage->key, damage->bytes);
  m_damaged->bytes = std::move(damage->bytes);
  Print(1, "The drawings record \"%s\" is damaged (%s); the project in \"%s\" shows the %zu whole strokes before "
           "the damage, and keeps the record as found under \"%s\" when the drawing is next saved.",
        m_damaged->key.c_str(), damage->problem.c_str(), store.GetPath().string().c_str(), m_userDrawings[0].size(),
        m_damaged->copyKey.c_str());
}

void DrawingManager::AddStroke(const Stroke& stroke) {
  // A stroke without nodes could not be drawn, and would put the frame's
  // lists out of step.
  if (stroke.empty()) return;
  // In a session, as a user or as the narrating host, the stroke goes to
  // the own slot: the one the eraser and Undo work on, whatever the id.
  if (SessionActive()) {
    m_userDrawings[static_cast<std::size_t>(LocalSlot())].push_back(stroke);
    return;
  }
  m_userDrawings[0].push_back(stroke);
  StoreDrawing(m_userDrawings[0]);
}

void DrawingManager::EraseStroke(int index) {
  Drawing& drawing = GetCurrentUserDrawing();
  if (index < 0 || index >= static_cast<int>(drawing.size())) {
    Print(1, "A stroke that is not there cannot be erased (number %d of %zu); the drawing is left as it is.", index,
          drawing.size());
    return;
  }
  drawing.erase(drawing.begin() + index);
  StoreDrawing(drawing);
}

void DrawingManager::Undo() {
  Drawing& drawing = GetCurrentUserDrawing();
  if (!drawing.empty()) {
    m_redoStack.push_back(drawing.back());
    drawing.pop_back();
  } else if (!m_redoStack.empty()) {
    drawing = m_redoStack;
    m_redoStack.clear();
  }
  StoreDrawing(drawing);
}

void DrawingManager::Redo() {
  Drawing& drawing = GetCurrentUserDrawing();
  if (drawing.empty() && !m_redoStack.empty()) {
    drawing = m_redoStack;
    m_redoStack.clear();
  } else if (!m_redoStack.empty()) {
    drawing.push_back(m_redoStack.back());
    m_redoStack.pop_back();
  }
  StoreDrawing(drawing);
}

void DrawingManager::ClearDrawing(bool skipStore) { Clear(!skipStore); }

void DrawingManager::ApplyWorldStateDrawings() {
  const StateSync::WorldState* world = m_core != nullptr ? SessionHost::Of(m_core)->World() : nullptr;
  if (world == nullptr) return;
  std::vector<DrawingNode> received;
  try {
    world->GetStateBuffer().Get(StateSync::StateBuffer::k_drawingPointsSection, received);
  } catch (const std::exception& error) {
    Print(1, "The session's drawing nodes could not be read (%s); nothing of them is taken over.", error.what());
    return;
  }
  // Fewer than 32 nodes: the slots past the end carry nothing.
  received.resize(k_userSlots);
  const MultiplayerClient* client = SessionHost::Of(m_core)->Client();
  const int localId = client != nullptr ? client->GetUserId() : -1;
  const bool participant = client != nullptr && client->GetState() == MultiplayerClient::Connected;
  const std::uint32_t occupied = client != nullptr ? client->GetClientSlots() : 0;
  for (int i = 0; i < k_userSlots; ++i) {
    const DrawingNode& node = received[static_cast<std::size_t>(i)];
    DrawingNode& last = m_lastRemoteNodes[static_cast<std::size_t>(i)];
    if ((SamePosition(node.position, last.position) && node.command == last.command) || node.command == 0) continue;
    last = node;
    if (i == localId || (participant && (occupied & (1u << i)) == 0)) continue;
    Drawing& drawing = m_userDrawings[static_cast<std::size_t>(i)];
    switch (node.command) {
      case k_addCommand:
        if (!drawing.empty() && drawing.back().back().strokeId == node.strokeId)
          drawing.back().push_back(node);
        else
          drawing.push_back({node});
        break;
      case k_eraseCommand:
        drawing.erase(std::remove_if(drawing.begin(), drawing.end(),
                                     [&node](const Stroke& stroke) {
                                       return std::any_of(stroke.begin(), stroke.end(), [&node](const DrawingNode& n) {
                                         return glm::distance(n.position, node.position) < node.size;
                                       });
                                     }),
                      drawing.end());
        break;
      case k_clearCommand:
        drawing.clear();
        break;
      default:
        break;
    }
  }
}

void DrawingManager::SetColorIndex(int index, bool hand) {
  m_colorIndex[Hand(hand)] = index >= k_paletteSize ? 0 : (index < 0 ? k_paletteSize - 1 : index);
}

glm::ivec3 DrawingManager::GetColor(bool hand) const {
  const int index = m_colorIndex[Hand(hand)];
  return Palette()[static_cast<std::size_t>(index >= 0 && index < k_paletteSize ? index : 0)];
}

std::int16_t DrawingManager::GetMenuRefreshFlags() const {
  return static_cast<std::int16_t>(m_menuRefreshFlags[0] | (m_menuRefreshFlags[1] << 8));
}

void DrawingManager::SetMenuRefreshFlags(std::int16_t flags) {
  const auto bits = static_cast<std::uint16_t>(flags);
  m_menuRefreshFlags[0] = static_cast<std::uint8_t>(bits & 0xFF);
  m_menuRefreshFlags[1] = static_cast<std::uint8_t>(bits >> 8);
}
