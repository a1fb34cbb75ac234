#include "multiplayer/multiplayerclient.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include "audio/audioencryptionkey.h"
#include "misc/logging.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationbytes.h"
#include "foundation/decoratortoolmanager/vfserialisationdecorator.h"
#include "foundation/drawingmanager/vfserialisationdrawing.h"
#include "foundation/labelmanager/vfserialisationlabel.h"
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "narration/narrationplayer.h"
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"

void MultiplayerClient::Init() {
  ShellTrace::Add("MultiplayerClient::Init");
  m_sessionCalls.Add("Init");
  if (m_initialised) return;
  m_initialised = true;
  m_state.store(Initialised);
  m_userId.store(-1);
  ReadAudioEncryptionKey();
}

void MultiplayerClient::Connect(ServerInfo server, const std::string& accessCode) {
  if (!m_initialised) {
    Print(1, "The multiplayer client cannot join %s (%s) before it is initialised.", server.name.c_str(),
          DottedAddress(server.address).c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  m_areMenusDirty = {true, true};
  m_isMuted.store(true);
  m_sessionCalls.Add("Connect(" + server.accessCode + "," + DottedAddress(server.address) + "," +
                     (accessCode.empty() ? "no password" : "a password") + ")");
  if (!server.accessCode.empty() && server.accessCode != accessCode) {
    Print(0, "%lu\n", static_cast<unsigned long>(m_connectedServer.address));
    return;
  }
  m_connectedServer = std::move(server);
  m_state.store(Connected);
  Print(0, "%lu\n", static_cast<unsigned long>(m_connectedServer.address));
}

void MultiplayerClient::UpdateRoiMask(const MaskStroke& stroke) {
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, stroke);
  StrokeRecord record{};
  std::copy_n(reinterpret_cast<const std::uint8_t*>(memory->GetPointerConst()),
              std::min(record.size(), memory->GetSize()), record.begin());
  m_sentMaskStrokes.Add(record);
}

namespace {

template <typename T>
std::string StreamForm(const T& value) {
  return VFSerialisation::Encode(value);
}

// JSON arrays of numbers; %.9g gives a float back exactly, and Python's
// json reads the NaN and Infinity it prints for the values that are not
// numbers.
std::string Number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

template <typename Each>
std::string ArrayOf(std::size_t count, Each each) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ",";
    text += each(i);
  }
  return text + "]";
}

std::string Vec4Text(const glm::vec4& v) {
  return ArrayOf(4, [&v](std::size_t i) { return Number(v[static_cast<int>(i)]); });
}

}  // namespace

std::string MultiplayerClient::NumberText(float value) { return Number(value); }

std::string MultiplayerClient::IdsText(const glm::ivec4& ids) {
  return ArrayOf(4, [&ids](std::size_t i) { return std::to_string(ids[static_cast<int>(i)]); });
}

std::string MultiplayerClient::QuotedText(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string MultiplayerClient::MatrixText(const glm::mat4& matrix) {
  return ArrayOf(4, [&matrix](std::size_t i) { return Vec4Text(matrix[static_cast<int>(i)]); });
}

std::string MultiplayerClient::RasterText(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  return "[" + std::to_string(size.x) + "," + std::to_string(size.y) + "," + std::to_string(size.z) + "," +
         std::to_string(static_cast<int>(raster.GetDataType())) + "]";
}

void MultiplayerClient::UpdateRasterPalette(const Raster& raster) {
  m_sentRasterPalette = raster;
  Sent("UpdateRasterPalette", RasterText(raster));
}

void MultiplayerClient::UpdateAreMenusOpen(std::uint32_t mask, bool open) {
  // The id as an unsigned number modulo 32: without a slot (-1) that is the
  // top bit, and no id shifts past the mask's width.
  const std::uint32_t bit = std::uint32_t{1} << (static_cast<std::uint32_t>(GetUserId()) % 32u);
  mask = open ? (mask | bit) : (mask & ~bit);
  if (GetState() == Recording && m_worldState != nullptr) m_worldState->SetAreMenusOpen(mask);
  Sent("UpdateAreMenusOpen", std::to_string(mask));
}

int MultiplayerClient::OwnEntry() const {
  const int user = GetUserId();
  return user >= 0 && user < StateSync::WorldState::k_userSlots ? user : 0;
}

void MultiplayerClient::UpdateRightRadialSelection(std::uint8_t section) {
  if (WritesLocally() && m_worldState != nullptr) m_worldState->SetRightRadialMenuSelection(OwnEntry(), section);
  Sent("UpdateRightRadialSelection", std::to_string(static_cast<unsigned>(section)));
}

void MultiplayerClient::UpdateLeftRadialSelection(std::uint8_t section) {
  if (WritesLocally() && m_worldState != nullptr) m_worldState->SetLeftRadialMenuSelection(OwnEntry(), section);
  Sent("UpdateLeftRadialSelection", std::to_string(static_cast<unsigned>(section)));
}

void MultiplayerClient::UpdateNarrationMenuState(std::uint16_t value) {
  Sent("UpdateNarrationMenuState", std::to_string(value));
  if (GetState() == Recording && m_worldState != nullptr) m_worldState->SetNarrationMenuState(value);
}

void MultiplayerClient::UpdateCutplanes(const std::vector<glm::vec4>& planes) {
  ShellTrace::AddFormat("MultiplayerClient::UpdateCutplanes(%zu)", planes.size());
  Sent("UpdateCutplanes", ArrayOf(planes.size(), [&planes](std::size_t i) { return Vec4Text(planes[i]); }));
}

void MultiplayerClient::UpdateSurfaceTagOpacities(const std::map<std::string, float>& opacities) {
  std::string text = "{";
  for (const auto& [tag, opacity] : opacities) {
    if (text.size() > 1) text += ",";
    text += QuotedText(tag) + ":" + Number(opacity);
  }
  Sent("UpdateSurfaceTagOpacities", text + "}");
}

void MultiplayerClient::UpdateTransferFunctionColors(const std::vector<std::pair<float, glm::vec3>>& points) {
  Sent("UpdateTransferFunctionColors", ArrayOf(points.size(), [&points](std::size_t i) {
         const auto& [position, rgb] = points[i];
         return "[" + Number(position) + "," + Number(rgb.x) + "," + Number(rgb.y) + "," + Number(rgb.z) + "]";
       }));
}

void MultiplayerClient::UpdateTransferFunctionOpacity(const std::vector<std::pair<float, float>>& points) {
  Sent("UpdateTransferFunctionOpacity", ArrayOf(points.size(), [&points](std::size_t i) {
         return "[" + Number(points[i].first) + "," + Number(points[i].second) + "]";
       }));
}

void MultiplayerClient::UpdateSupplementalImage(const std::string& name, const VF::FileHandle& file) {
  const bool recording = GetState() == Recording;
  const bool carriesFile = !recording && file.Valid();
  if (WritesLocally() && m_worldState != nullptr) {
    const VF::FileHandle empty(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
    m_worldState->SetSupplementalImage(name, carriesFile ? file : empty);
  }
  std::string bytes;
  if (carriesFile) bytes = file.ReadWhole();
  m_sentImages.Add({name, std::move(bytes)});
}

bool MultiplayerClient::WritesLocally() const {
  const State state = GetState();
  return state == Idle || state == Recording || state == Paused;
}

bool MultiplayerClient::SendsItems() const {
  const State state = GetState();
  return state != Idle && state != Paused;
}

void MultiplayerClient::SendUpdateItem(std::uint32_t stateType, const std::string& payload, bool withUser) {
  std::string item = StreamForm(stateType);
  if (withUser) item += StreamForm(static_cast<std::int32_t>(GetUserId()));
  m_sentUpdateItems.Add(item + payload);
}

void MultiplayerClient::UpdateCountingPoints(const std::vector<CountingPointManager::ColorPoint>& points) {
  if (WritesLocally() && m_worldState != nullptr)
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_countingPointsSection, points);
  if (SendsItems()) SendUpdateItem(k_countingPointsType, StreamForm(points));
}

void MultiplayerClient::UpdateCountingPointColorMap(const std::map<int, int>& counts) {
  if (WritesLocally() && m_worldState != nullptr)
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_countingColorMapSection, counts);
  if (SendsItems()) SendUpdateItem(k_countingPointColorMapType, StreamForm(counts));
}

bool MultiplayerClient::IsNarrationPlaying() const {
  return m_narrationPlayer != nullptr && m_narrationPlayer->GetState() == NarrationPlayer::k_playing;
}

void MultiplayerClient::UpdateAngleMeasurements(const std::vector<MeasuringToolManager::AngleAnchor>& angles) {
  if (IsNarrationPlaying()) return;
  if (WritesLocally() && m_worldState != nullptr)
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_angleMeasurementsSection, angles);
  if (SendsItems()) SendUpdateItem(k_angleMeasurementsType, StreamForm(angles), true);
}

void MultiplayerClient::UpdateLengthMeasurements(const std::vector<std::vector<MeasuringToolManager::Anchor>>& lengths) {
  if (IsNarrationPlaying()) return;
  if (WritesLocally() && m_worldState != nullptr)
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_lengthMeasurementsSection, lengths);
  if (SendsItems()) SendUpdateItem(k_lengthMeasurementsType, StreamForm(lengths), true);
}

void MultiplayerClient::UpdateLabels(const std::vector<LabelManager::PlacedLabelInfo>& labels) {
  if (IsNarrationPlaying()) return;
  if (WritesLocally() && m_worldState != nullptr)
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_labelsSection, labels);
  if (SendsItems()) SendUpdateItem(k_labelsType, StreamForm(labels), true);
}

void MultiplayerClient::UpdateArrowDecorations(const std::vector<DecoratorToolManager::Arrow>& arrows) {
  if (IsNarrationPlaying()) return;
  if (WritesLocally() && m_worldState != nullptr)
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_arrowDecorationsSection, arrows);
  if (SendsItems()) SendUpdateItem(k_arrowDecorationsType, StreamForm(arrows), true);
}

void MultiplayerClient::UpdateBoxDecorations(const std::vector<DecoratorToolManager::Box>& boxes) {
  if (IsNarrationPlaying()) return;
  if (WritesLocally() && m_worldState != nullptr)
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_boxDecorationsSection, boxes);
  if (SendsItems()) SendUpdateItem(k_boxDecorationsType, StreamForm(boxes), true);
}

void MultiplayerClient::UpdateMultiTrackingHash(const std::string& hash) {
  if (IsNarrationPlaying()) return;
  if (WritesLocally() && m_worldState != nullptr) m_worldState->SetMultiTrackingHash(hash);
  if (SendsItems()) {
    std::string bytes(65, '\0');
    hash.copy(bytes.data(), 64);
    SendUpdateItem(k_multiTrackingHashType, bytes);
  }
}

void MultiplayerClient::UpdateROI(std::pair<glm::vec3, glm::vec3> box, bool first, bool second) {
  m_sentRois.Add({box, first, second});
  if (WritesLocally() && m_worldState != nullptr) {
    m_worldState->SetROICorner(0, box.first);
    m_worldState->SetROICorner(1, box.second);
    m_worldState->SetRoiLocked(first);
    m_worldState->SetOverlapMasks(second);
  }
  if (!SendsItems()) return;
  std::string corners;
  for (const glm::vec3& corner : {box.first, box.second})
    for (int i = 0; i < 3; ++i) corners += StreamForm(corner[i]);
  SendUpdateItem(k_roiType, corners);
  SendUpdateItem(k_roiLockedType, StreamForm(first));
  SendUpdateItem(k_overlapMasksType, StreamForm(second));
}

void MultiplayerClient::UpdateRayCasterTransform(const glm::mat4& transform) {
  if (WritesLocally() && m_worldState != nullptr) m_worldState->SetRayCasterTransform(transform);
  if (SendsItems()) Sent("UpdateRayCasterTransform", MatrixText(transform));
}

void MultiplayerClient::UpdateIsRayCasterSaved(bool saved) {
  if (WritesLocally() && m_worldState != nullptr) m_worldState->SetIsRayCasterSaved(saved);
  if (SendsItems()) Sent("UpdateIsRayCasterSaved", BoolText(saved));
}

void MultiplayerClient::UpdateMVDTransform(const glm::mat4& transform) {
  if (WritesLocally() && m_worldState != nullptr) m_worldState->SetMVDTransformation(transform);
  if (SendsItems()) SendUpdateItem(k_mvdTransformationType, StreamForm(transform));
}

void MultiplayerClient::UpdateMVDAxisIndex(const glm::ivec4& axes) {
  if (WritesLocally() && m_worldState != nullptr) m_worldState->SetMVDAxisIndex(axes);
  if (SendsItems()) SendUpdateItem(k_mvdAxisIndexType, StreamForm(axes));
}

void MultiplayerClient::UpdateMVDSource(unsigned char source) {
  if (WritesLocally() && m_worldState != nullptr) m_worldState->SetMVDSource(source);
  if (SendsItems()) SendUpdateItem(k_mvdSourceType, StreamForm(static_cast<std::uint8_t>(source)));
}

void MultiplayerClient::UpdateMultiTrackingSeries(const std::map<int, OnionTrackingManager::OnionPointSeries>& series) {
  if (IsNarrationPlaying()) return;
  if (WritesLocally() && m_worldState != nullptr)
    m_worldState->GetStateBuffer().Set(StateSync::StateBuffer::k_multiTrackingSeriesSection, series);
  if (SendsItems()) SendUpdateItem(k_multiTrackingSeriesType, StreamForm(series));
}

void MultiplayerClient::UpdateDrawingPoints(const DrawingManager::DrawingNode& node) {
  if (IsNarrationPlaying()) return;
  if (GetState() == Recording && m_worldState != nullptr) {
    StateSync::StateBuffer& buffer = m_worldState->GetStateBuffer();
    std::vector<DrawingManager::DrawingNode> nodes(StateSync::StateBuffer::k_userSlots);
    // A section never set, or one that does not hold 32 nodes, starts from
    // empty slots.
    try {
      std::vector<DrawingManager::DrawingNode> held;
      buffer.Get(StateSync::StateBuffer::k_drawingPointsSection, held);
      if (held.size() == nodes.size()) nodes = std::move(held);
    } catch (const std::exception&) {
    }
    const int slot = GetUserId();
    if (slot >= 0 && slot < StateSync::StateBuffer::k_userSlots) nodes[static_cast<std::size_t>(slot)] = node;
    buffer.Set(StateSync::StateBuffer::k_drawingPointsSection, nodes);
  }
  if (SendsItems()) SendUpdateItem(k_drawingPointsType, StreamForm(node), true);
}

void MultiplayerClient::UpdateIsMuted() {
  if (GetUserId() < 0) return;
  const State state = GetState();
  if (IsNarrationPlaying() && state != Connected && state != Paused) return;
  if (SendsItems()) SendUpdateItem(k_mutedUsersType, StreamForm(GetIsMuted()), true);
}

void MultiplayerClient::UpdateCountingPointUniqueID(int id) {
  if (WritesLocally() && m_worldState != nullptr) m_worldState->SetCountingPointUniqueID(id);
  if (SendsItems()) SendUpdateItem(k_countingPointUniqueIDType, StreamForm(static_cast<std::int32_t>(id)));
}

void MultiplayerClient::UpdateMeshTransforms(const std::string& name, const glm::mat4& matrix) {
  const State state = GetState();
  if ((state == Idle || state == Recording || state == Paused) && m_worldState != nullptr) {
    StateSync::StateBuffer& buffer = m_worldState->GetStateBuffer();
    std::map<std::string, glm::mat4> transforms;
    try {
      buffer.Get(StateSync::StateBuffer::k_independentMeshTransformsSection, transforms);
    } catch (const std::exception& error) {
      // A damaged section is written anew from this entry on.
      Print(2, "The shared surface transforms do not read (%s); they are written anew.", error.what());
      transforms.clear();
    }
    if (matrix == glm::mat4(1.0f)) {
      transforms.erase(name);
    } else {
      transforms[name] = matrix;
    }
    buffer.Set(StateSync::StateBuffer::k_independentMeshTransformsSection, transforms);
  }
  if (state == Connected || state == Recording)
    Sent("UpdateMeshTransforms", QuotedText(name) + ":" + MatrixText(matrix));
}
