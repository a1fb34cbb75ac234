// What the client does with what the server sends: its world states
// (whole, or patched against a state the client confirmed), the items it
// relays from the other users, and the messages of the TCP connection.
// Every refusal leaves the Core's world state as it was and, for a state,
// undoes its acknowledgement so that the server falls back to a base the
// client still holds.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "misc/logging.h"
#include "multiplayer/bdelta.h"
#include "multiplayer/multiplayerclient.h"
#include "network/tcppacketmanager.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vrwidgets/vfserialisationwhiteboard.h"

namespace {

constexpr std::size_t k_stateNumberEnd = 42;
const std::string k_server = "the joined server";

// A bounds-checked reader over a received message.
class Cursor {
 public:
  Cursor(const std::uint8_t* bytes, std::size_t size, std::size_t at) : m_bytes(bytes), m_size(size), m_at(at) {}
  template <typename T>
  bool Take(T& value) {
    if (m_at > m_size || m_size - m_at < sizeof(T)) return false;
    std::memcpy(&value, m_bytes + m_at, sizeof(T));
    m_at += sizeof(T);
    return true;
  }
  bool Span(std::uint32_t count, const std::uint8_t*& start) {
    if (m_at > m_size || m_size - m_at < count) return false;
    start = m_bytes + m_at;
    m_at += count;
    return true;
  }

 private:
  const std::uint8_t* m_bytes;
  std::size_t m_size;
  std::size_t m_at;
};

// A patched buffer from the process heap, released on every path.
struct HeapBytes {
  std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  ~HeapBytes() { std::free(data); }
};

bool Patch(const std::vector<std::uint8_t>& base, const std::uint8_t* patch, std::uint32_t size,
           std::vector<std::uint8_t>& out, std::string& why) {
  HeapBytes made;
  const BinaryDeltaResult result = ApplyBinaryDelta(base.data(), base.size(), patch, size, &made.data, &made.size);
  if (result != BinaryDeltaResult::Ok) {
    why = result == BinaryDeltaResult::WrongBase ? "its patch needs more than its base holds"
          : result == BinaryDeltaResult::OutOfMemory ? "its patch needs more memory than there is"
                                                     : "its patch is malformed";
    return false;
  }
  out.assign(made.data, made.data + made.size);
  return true;
}

// Reads a serialised state buffer that must fill `bytes` exactly; on
// success `canonical` is that buffer as this engine writes it, the form a
// later patch is made against.
bool ReadStateBuffer(const std::vector<std::uint8_t>& bytes, StateSync::StateBuffer& buffer,
                     std::vector<std::uint8_t>& canonical, std::string& why) {
  try {
    const VF::FileHandle stream(
        new VF::MemoryFileNoCopy(reinterpret_cast<const char*>(bytes.data()), bytes.size()), VF::Path());
    const std::string refused = buffer.ReadFrom(stream);
    if (!refused.empty()) {
      why = "its state buffer is refused: " + refused;
      return false;
    }
    if (stream.Tell() != bytes.size()) {
      why = "its state buffer does not fill its " + std::to_string(bytes.size()) + " bytes";
      return false;
    }
    auto* memory = new VF::MemoryFileAppenable();
    VF::FileHandle written(memory, VF::Path());
    buffer.WriteTo(written);
    const auto* start = reinterpret_cast<const std::uint8_t*>(memory->GetPointerConst());
    canonical.assign(start, start + memory->GetSize());
    return true;
  } catch (const std::exception& error) {
    why = std::string("its state buffer cannot be read: ") + error.what();
    return false;
  }
}

}  // namespace

void MultiplayerClient::ResetReception() {
  StateSync::WorldState fresh;
  fresh.Reset();
  const auto* global = reinterpret_cast<const std::uint8_t*>(fresh.GetGlobalStateBytes());
  m_confirmed.global.assign(global, global + StateSync::WorldState::k_globalStateSize);
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle written(memory, VF::Path());
  fresh.GetStateBuffer().WriteTo(written);
  const auto* start = reinterpret_cast<const std::uint8_t*>(memory->GetPointerConst());
  m_confirmed.buffer.assign(start, start + memory->GetSize());
  m_snapshots.clear();
  m_stateFragments = ServerStateJoiner(k_maxJoinedMessage, k_keptDatagrams);
  m_relayedFragments = FragmentJoiner(true, k_maxJoinedMessage);
  m_tcpMessages = TCPMessageJoiner(k_server + "'s TCP connection");
}

void MultiplayerClient::UndoAcknowledgement() {
  m_highestReceived = m_highestBeforeDatagram;
  if (!m_receivedSequences.empty()) m_receivedSequences.pop_back();
}

void MultiplayerClient::ProcessServerState(const Network::Packet& packet, const UDPPacketHeader& header) {
  const std::uint8_t* bytes = packet.GetData();
  const std::size_t size = packet.GetSize();
  const std::string what = "a world state of sequence " + std::to_string(header.sequence);
  Cursor cursor(bytes, size, k_datagramHeaderEnd);
  std::int32_t userId = 0;
  std::uint32_t number = 0;
  if (!cursor.Take(userId) || !cursor.Take(number)) {
    UndoAcknowledgement();
    m_refusals.Refuse(k_server, what, "it is too short for its user id and state number");
    return;
  }
  if (userId < 0 || userId >= StateSync::WorldState::k_userSlots) {
    UndoAcknowledgement();
    m_refusals.Refuse(k_server, what, "its user id " + std::to_string(userId) + " is not a slot from 0 to 31");
    return;
  }
  AssignUserId(userId);

  if (header.groupSize > 1) {
    const std::size_t before = m_stateFragments.Refusals().Count();
    if (!m_stateFragments.Offer(k_server, header, bytes, size, m_joinBuffer)) {
      UndoAcknowledgement();
      if (m_stateFragments.Refusals().Count() != before)
        m_refusals.Refuse(k_server, what, "its fragment cannot be stored");
      return;
    }
    if (!ApplyServerState(m_joinBuffer.data(), m_joinBuffer.size(), k_stateNumberEnd, number, k_server))
      UndoAcknowledgement();
    return;
  }
  if (!ApplyServerState(bytes, size, k_stateNumberEnd, number, k_server)) UndoAcknowledgement();
}

bool MultiplayerClient::ApplyServerState(const std::uint8_t* message, std::size_t size, std::size_t at,
                                         std::uint32_t number, const std::string& sender) {
  const std::string what = "the world state " + std::to_string(number);
  Cursor cursor(message, size, at);
  std::uint32_t base = 0;
  std::uint32_t globalSize = 0;
  const std::uint8_t* global = nullptr;
  std::uint32_t bufferSize = 0;
  const std::uint8_t* buffer = nullptr;
  if (!cursor.Take(base) || !cursor.Take(globalSize) || !cursor.Span(globalSize, global) ||
      !cursor.Take(bufferSize) || !cursor.Span(bufferSize, buffer)) {
    m_refusals.Refuse(sender, what, "its blocks do not fit the message");
    return false;
  }
  HeldState next;
  std::string why;
  if (base == 0) {
    next.global.assign(global, global + globalSize);
    next.buffer.assign(buffer, buffer + bufferSize);
    return Confirm(std::move(next), number, false, sender);
  }
  // The same state again: it was applied and stays acknowledged.
  if (number == m_lastAppliedState) return true;
  const HeldState* held = nullptr;
  if (base == m_lastAppliedState) {
    held = &m_confirmed;
  } else {
    for (const auto& [snapshotNumber, snapshot] : m_snapshots) {
      if (snapshotNumber == base) {
        held = &snapshot;
        break;
      }
    }
  }
  // A base given up long ago: the server builds on an acknowledged state.
  if (held == nullptr) return false;
  if (!Patch(held->global, global, globalSize, next.global, why) ||
      !Patch(held->buffer, buffer, bufferSize, next.buffer, why)) {
    m_refusals.Refuse(sender, what, why);
    return false;
  }
  return Confirm(std::move(next), number, true, sender);
}

bool MultiplayerClient::Confirm(HeldState next, std::uint32_t number, bool patched, const std::string& sender) {
  const std::string what = "the world state " + std::to_string(number);
  if (next.global.size() != StateSync::WorldState::k_globalStateSize) {
    m_refusals.Refuse(sender, what,
                      "its global block is " + std::to_string(next.global.size()) + " bytes, not " +
                          std::to_string(StateSync::WorldState::k_globalStateSize));
    return false;
  }
  StateSync::StateBuffer read;
  std::vector<std::uint8_t> canonical;
  std::string why;
  if (!ReadStateBuffer(next.buffer, read, canonical, why)) {
    m_refusals.Refuse(sender, what, why);
    return false;
  }
  next.buffer = std::move(canonical);
  m_snapshots.emplace_back(m_lastAppliedState, std::move(m_confirmed));
  m_confirmed = std::move(next);
  m_lastAppliedState = number;
  if (m_worldState == nullptr || m_worldState->GetWritableGlobalStateBytes() == nullptr) return true;

  std::memcpy(m_worldState->GetWritableGlobalStateBytes(), m_confirmed.global.data(), m_confirmed.global.size());
  // Strokes drawn into a state that a later one of the same frame replaced
  // would never be seen: they follow the new state's own. Whether a state
  // came before in this frame is what counts, not the datagram's place:
  // the last fragment of a state is seldom the frame's first datagram, and
  // the strokes of a state applied in an earlier frame were already shown.
  const bool carryStrokes = patched && m_stateAppliedThisFrame;
  m_stateAppliedThisFrame = true;
  if (carryStrokes) {
    StateSync::StateBuffer replaced;
    std::vector<std::uint8_t> unused;
    std::vector<WhiteboardStroke> older;
    std::vector<WhiteboardStroke> strokes;
    try {
      if (ReadStateBuffer(m_snapshots.back().second.buffer, replaced, unused, why) &&
          replaced.Get(StateSync::StateBuffer::k_whiteboardStrokesSection, older) && !older.empty() &&
          read.Get(StateSync::StateBuffer::k_whiteboardStrokesSection, strokes)) {
        strokes.insert(strokes.end(), older.begin(), older.end());
        read.Set(StateSync::StateBuffer::k_whiteboardStrokesSection, strokes);
      }
    } catch (const std::exception& error) {
      // The state itself is whole; only the carried strokes are lost.
      m_refusals.Refuse(sender, what, std::string("its whiteboard strokes cannot be read: ") + error.what());
    }
  }
  m_worldState->GetStateBuffer() = std::move(read);
  m_worldState->SetHasSnapshot(true);
  m_worldState->SetReceivedUpdate(true);
  return true;
}

void MultiplayerClient::ProcessRelayedUpdate(const Network::Packet& packet, const UDPPacketHeader& header) {
  if (m_worldState == nullptr) return;
  const std::string what = "a relayed update of sequence " + std::to_string(header.sequence);
  VF::FileHandle stream;
  std::vector<std::uint8_t> item;
  if (header.groupSize > 1) {
    const std::size_t before = m_relayedFragments.Refusals().Count();
    if (!m_relayedFragments.Offer(k_server, header, packet.GetData() + k_datagramHeaderEnd,
                                  packet.GetSize() - k_datagramHeaderEnd, item)) {
      if (m_relayedFragments.Refusals().Count() != before)
        m_refusals.Refuse(k_server, what, "its fragment cannot be stored");
      return;
    }
    stream = VF::FileHandle(new VF::MemoryFileNoCopy(reinterpret_cast<const char*>(item.data()), item.size()),
                            VF::Path());
  } else {
    stream = Network::ConstructFileHandle(packet);
    stream.Seek(k_datagramHeaderEnd);
  }
  try {
    while (stream.BytesRemaining() != 0) {
      const StateProcessorRegister::Result result = StateProcessorRegister::ProcessState(m_worldState, stream, false);
      // The payload of an unknown type has no known length.
      if (result.outcome == StateProcessorRegister::Outcome::UnknownType) {
        m_refusals.Refuse(k_server, what, "it carries the unknown state type " + std::to_string(result.type));
        break;
      }
      if (header.groupSize > 1) break;
    }
  } catch (const std::exception& error) {
    m_refusals.Refuse(k_server, what, std::string("an item is cut short: ") + error.what());
  }
}

void MultiplayerClient::ProcessTCPPacket(const Network::Packet& packet) {
  std::vector<std::vector<std::uint8_t>> items;
  const bool readable = m_tcpMessages.Feed(packet.GetData(), packet.GetSize(), items);
  for (const std::vector<std::uint8_t>& item : items) {
    if (m_worldState == nullptr) break;
    const VF::FileHandle stream(
        new VF::MemoryFileNoCopy(reinterpret_cast<const char*>(item.data()), item.size()), VF::Path());
    try {
      const StateProcessorRegister::Result result = StateProcessorRegister::ProcessState(m_worldState, stream, false);
      if (result.outcome == StateProcessorRegister::Outcome::UnknownType)
        m_refusals.Refuse(k_server, "a TCP message", "it carries the unknown state type " + std::to_string(result.type));
    } catch (const std::exception& error) {
      m_refusals.Refuse(k_server, "a TCP message", std::string("its item is cut short: ") + error.what());
    }
  }
  if (!readable) {
    // Nothing after a bad length can be located: the connection starts
    // over, with a stream of its own.
    m_refusals.Refuse(k_server, "the TCP connection", "its stream cannot be read on; the connection is reset");
    m_tcpMessages = TCPMessageJoiner(k_server + "'s TCP connection");
    const int id = m_userId.load();
    if (m_tcp != nullptr && id >= 0) {
      m_tcp->Close();
      const auto port = static_cast<std::uint16_t>(k_firstServerTcpPort + id);
      m_showTCPWarning.store(!m_tcp->Connect(m_serverInfo.address, port));
    }
  }
}
