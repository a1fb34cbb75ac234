// The second half of the room server's tick: every client's state message
// (a delta against the state it confirmed, or whole), the relayed voices,
// the supplemental image over TCP, and the tick's end.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "misc/clock.h"
#include "misc/logging.h"
#include "multiplayer/bdelta.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/packettype.h"
#include "multiplayer/tickpatches.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "statesync/istateprocessor.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

// The 34 bytes are the protocol id and header of each datagram, so a datagram of 1400 bytes has
// 1366 left for its body. The groupSize is the last two of the 34, bytes 32 and 33.
constexpr std::size_t k_headerEnd = 34;       // protocol id and header
constexpr std::size_t k_groupSizeOffset = 32;  // of the header's groupSize
constexpr std::uint32_t k_audioStateType = 400;
constexpr std::uint32_t k_audioSamples = 2708;
constexpr std::size_t k_audioTimeOffset = 2712;
constexpr std::uint32_t k_supplementalImageType = 700;
constexpr std::size_t k_globalStateNumberOffset = 0;
constexpr std::size_t k_globalClientCountOffset = 132;

// Appends the four bytes as they lie in memory, so the messages carry the host's byte order.
void PutU32(std::string& bytes, std::uint32_t value) { bytes.append(reinterpret_cast<const char*>(&value), 4); }

// A message that runs on across datagrams: when a write does not fit, what
// fits is written, the datagram closes, and the next begins with `prefix`
// again before the rest.
class RunOnMessage {
 public:
  // The first datagram starts without the prefix, so the caller's first write must begin with it.
  // `sequence` is held by reference: the numbering goes on in the caller's variable, which must
  // outlive this object.
  RunOnMessage(const UDPPacketHeader& first, std::string prefix, bool sharedSequence, std::uint32_t& sequence)
      : m_header(first), m_prefix(std::move(prefix)), m_sharedSequence(sharedSequence), m_sequence(sequence) {
    Start();
  }

  void Write(const void* data, std::size_t size) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
      // A full datagram is closed only when more bytes follow, so a message that ends exactly at
      // the limit leaves no empty datagram behind it.
      const std::size_t room = k_maxDatagramSize - m_current.size();
      if (room == 0) {
        Next();
        continue;
      }
      const std::size_t take = std::min(room, size);
      m_current.insert(m_current.end(), at, at + take);
      at += take;
      size -= take;
    }
  }
  void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
  // Closes the datagram first when fewer than `size` bytes are left in it,
  // so that the next write is never split.
  void KeepWhole(std::size_t size) {
    if (k_maxDatagramSize - m_current.size() < size) Next();
  }
  // The datagrams, each with the number of them in its groupSize.
  std::vector<std::vector<std::uint8_t>> Finish() {
    // Call this once and last, since it moves the datagrams out. Their number is known only now,
    // so it is patched into headers already built; a lone datagram keeps the 1 that Start gave it.
    m_done.push_back(std::move(m_current));
    const std::uint16_t count = static_cast<std::uint16_t>(m_done.size());
    if (count > 1) {
      for (std::vector<std::uint8_t>& datagram : m_done) std::memcpy(datagram.data() + k_groupSizeOffset, &count, 2);
    }
    return std::move(m_done);
  }
  // The sequence of the last datagram started.
  std::uint32_t LastSequence() const { return m_lastSequence; }

 private:
  void Start() {
    std::vector<std::uint8_t> buffer(k_maxDatagramSize);
    UDPPacketHeader header = m_header;
    header.sequence = m_sequence;
    // Next stores the closed datagram before it calls Start, so the size of m_done is the index of
    // the new one: 0 for the first, 1 for the second.
    header.groupID = static_cast<std::uint16_t>(m_done.size());
    header.groupSize = 1;
    m_lastSequence = m_sequence;
    // Unshared, a message of three datagrams that starts at 7 takes 7, 8 and 9 and leaves the
    // counter at 10. Shared, all three carry 7 and the counter stays.
    if (!m_sharedSequence) ++m_sequence;
    const VF::FileHandle body = ConstructPacketBody(buffer, header);
    // Cut back to the end of the header, because Write takes the buffer's size as the bytes used
    // so far.
    buffer.resize(static_cast<std::size_t>(body.Tell()));
    m_current = std::move(buffer);
  }
  void Next() {
    m_done.push_back(std::move(m_current));
    Start();
    m_current.insert(m_current.end(), m_prefix.begin(), m_prefix.end());
  }

  UDPPacketHeader m_header;
  std::string m_prefix;
  bool m_sharedSequence;
  std::uint32_t& m_sequence;
  std::uint32_t m_lastSequence = 0;
  std::vector<std::uint8_t> m_current;
  std::vector<std::vector<std::uint8_t>> m_done;
};

std::string Serialised(const StateSync::StateBuffer& buffer) {
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  buffer.WriteTo(stream);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

// A patch rebuilding `now` from `base`; empty when it could not be made.
bool Delta(const std::string& base, const std::string& now, std::string& patch) {
  std::uint8_t* bytes = nullptr;
  std::uint64_t size = 0;
  const BinaryDeltaResult result =
      ComputeBinaryDelta(reinterpret_cast<const std::uint8_t*>(base.data()), base.size(),
                         reinterpret_cast<const std::uint8_t*>(now.data()), now.size(), &bytes, &size);
  // On failure `patch` keeps what it held, so the caller must go by the return value. On success
  // the bytes are copied and their buffer is released with free.
  if (result != BinaryDeltaResult::Ok) return false;
  patch.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  std::free(bytes);
  return true;
}

}  // namespace

// Bit i stands for the sequence i + 1 below the highest one, which travels in the ack field
// itself. With 10 the highest and 7 and 9 also received, bits 0 and 2 are set, giving 5. The 33
// kept sequences match the ack and its 32 bits.
std::uint32_t MultiplayerServer::AckBits(const ClientRecord& client) const {
  std::uint32_t bits = 0;
  for (std::uint32_t i = 0; i < 32; ++i) {
    const std::uint32_t wanted = client.highestIncomingSequence - 1 - i;
    for (std::uint32_t received : client.receivedSequences) {
      if (received == wanted) {
        bits |= 1u << i;
        break;
      }
    }
  }
  return bits;
}

// Serialises the world once, so that all clients' tasks work from the same two blocks, and returns
// only when every task is done. The supplemental image follows even on a tick whose states are
// held back.
void MultiplayerServer::Broadcast(std::uint32_t slotBitsAtTickStart) {
  const std::string blockB = Serialised(m_worldState->GetStateBuffer());
  char* global = m_worldState->GetWritableGlobalStateBytes();
  const std::uint32_t number = static_cast<std::uint32_t>(m_stateNumber.load());
  std::uint32_t count = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    count = static_cast<std::uint32_t>(m_clients.size());
  }
  // Number and client count must be in the global bytes before blockA is copied. EndTick snapshots
  // the same bytes, and a later patch fits only if its base equals what the client was sent.
  std::memcpy(global + k_globalStateNumberOffset, &number, 4);
  std::memcpy(global + k_globalClientCountOffset, &count, 4);
  const std::string blockA(m_worldState->GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);

  const std::shared_ptr<Network::UDPPacketManager> udp = m_udp;
  // The local pointer keeps the manager alive during the query. With a sink there is no queue to
  // wait for, so its backlog counts as 0.
  const std::size_t backlog = m_sink || !udp ? 0 : udp->GetSendQueueSize();
  if (count != 0 && backlog > k_sendBacklogLimit) {
    ++m_ticksBehind;
    const std::int64_t now = GetTimeMilliseconds();
    if (m_lastBehindWarning == 0 || now - m_lastBehindWarning >= 1000) {
      m_lastBehindWarning = now;
      Print(1, "Room server: %zu datagrams still wait for the network; the clients' states of this tick are not sent (%llu ticks so far)",
            backlog, static_cast<unsigned long long>(m_ticksBehind));
    }
  } else if (count != 0) {
    if (!m_sendPool) {
      m_sendPool = std::make_unique<TaskManager>(TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency()));
    }
    std::mutex sendLock;
    TickPatches patches;
    std::mutex counterLock;
    std::size_t finished = 0;
    std::size_t added = 0;
    {
      // The host thread only reads the map under this lock; the server
      // thread, its one writer, waits below until the tasks are done.
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto& [key, client] : m_clients) {
        const std::uint64_t clientKey = key;
        ClientRecord* record = &client;
        // The task gets the key by value and the record by pointer, which stays good because a
        // std::map does not move its elements. The other captures refer to locals of this call.
        m_sendPool->AddTask(new Task([this, clientKey, record, &blockA, &blockB, &sendLock, &patches, &counterLock,
                                      &finished] {
          SendStateToClient(clientKey, *record, blockA, blockB, sendLock, patches);
          // Counted last, after the client's messages are out: once the count is complete, the
          // locals the tasks refer to may go.
          std::lock_guard<std::mutex> counted(counterLock);
          ++finished;
        }));
        ++added;
      }
    }
    // Leaving earlier would destroy the locks and patches under running tasks and let the server
    // thread change m_clients while they read it.
    for (;;) {
      {
        std::lock_guard<std::mutex> counted(counterLock);
        if (finished == added) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  SendSupplementalImage(slotBitsAtTickStart);
}

void MultiplayerServer::SendStateToClient(std::uint64_t key, ClientRecord& client, const std::string& blockA,
                                          const std::string& blockB, std::mutex& sendLock,
                                          TickPatches& patches) {
  const std::uint32_t number = static_cast<std::uint32_t>(m_stateNumber.load());
  const std::uint32_t confirmed = static_cast<std::uint32_t>(client.confirmedStateNumber);
  // Unsigned, so a confirmed number above the current one wraps to a huge age and fails the limit
  // below instead of reaching outside the snapshots.
  const std::uint32_t age = number - confirmed;
  std::uint32_t base = 0;
  const std::string* patchA = nullptr;
  const std::string* patchB = nullptr;
  // The newest snapshot is the state before this one, so the age counts back from the end of the
  // list. At state 100 with 97 confirmed the age is 3, and the third from the end is 97. Age 0
  // would be end() itself, and a confirmed 0 means there is no base.
  if (confirmed != 0 && age < k_baseAgeLimit && age >= 1 && age <= m_snapshots.size()) {
    const TickPatches::Patches& made = patches.For(confirmed, [&] {
      auto snapshot = m_snapshots.end();
      std::advance(snapshot, -static_cast<std::ptrdiff_t>(age));
      const StateSync::WorldState& old = **snapshot;
      const std::string oldA(old.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
      const std::string oldB = Serialised(old.GetStateBuffer());
      const std::uint64_t apart =
          oldB.size() > blockB.size() ? oldB.size() - blockB.size() : blockB.size() - oldB.size();
      TickPatches::Patches result;
      // Both patches or neither: if the sizes are too far apart or one delta fails, base stays 0
      // and both blocks go whole.
      result.made = apart < k_bufferDeltaSizeLimit && Delta(oldA, blockA, result.a) && Delta(oldB, blockB, result.b);
      return result;
    });
    if (made.made) {
      base = confirmed;
      patchA = &made.a;
      patchB = &made.b;
    }
  }
  const std::string& sentA = base != 0 ? *patchA : blockA;
  const std::string& sentB = base != 0 ? *patchB : blockB;

  std::string prefix;
  PutU32(prefix, client.slot);
  PutU32(prefix, number);
  // Takes the key apart as EndpointKey built it: the address in the low 32 bits, the port in the
  // 16 above.
  const std::uint32_t address = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
  const std::uint16_t port = static_cast<std::uint16_t>((key >> 32) & 0xFFFFu);

  // The deltas above are worked out in parallel; from here on one client at a time is served, so
  // the datagrams of two clients do not mix in the send order.
  std::lock_guard<std::mutex> lock(sendLock);
  UDPPacketHeader header;
  header.ack = client.highestIncomingSequence;
  header.ackBitfield = AckBits(client);
  header.type = static_cast<std::uint8_t>(PacketType::ServerState);
  header.retries = 0;
  header.clientSlots = m_slotBits;
  RunOnMessage state(header, prefix, false, client.outgoingSequence);
  // The message is slot, number, base, length of A, A, length of B, B. Slot and number are the
  // prefix, so each further datagram repeats them.
  std::string fields = prefix;
  PutU32(fields, base);
  PutU32(fields, static_cast<std::uint32_t>(sentA.size()));
  state.Write(fields);
  state.Write(sentA);
  std::string lengthB;
  PutU32(lengthB, static_cast<std::uint32_t>(sentB.size()));
  // The length is never split. If A is 1348 bytes, the first datagram has 2 left after its 34 + 16
  // bytes, so it is closed and the length follows the prefix in the next.
  state.KeepWhole(lengthB.size());
  state.Write(lengthB);
  state.Write(sentB);
  const std::uint32_t lastSequence = state.LastSequence();
  for (const std::vector<std::uint8_t>& datagram : state.Finish()) {
    // A stop cuts the sending short. With a sink it goes on, since a test may drive Tick without
    // Run, and m_stopped is true then.
    if (m_stopped.load() && !m_sink) break;
    Send(datagram, datagram.size(), address, port);
  }
  client.sentStates.push_back({key, lastSequence, static_cast<std::int32_t>(number)});
  while (client.sentStates.size() > k_keptSentStates) client.sentStates.pop_front();

  // The voices: slot 0, then every client's slot, the recipient's own too.
  std::vector<int> slots = {0};
  // Needs no m_mutex: the map's one writer is waiting in Broadcast, and no task changes a slot.
  for (const auto& [otherKey, other] : m_clients) slots.push_back(other.slot);
  const char* audio = m_worldState->GetAudioTable().Valid() ? m_worldState->GetAudioTable().GetPointerConst() : nullptr;
  if (audio == nullptr) return;
  header.type = static_cast<std::uint8_t>(PacketType::Update);
  for (int slot : slots) {
    const char* record = audio + static_cast<std::size_t>(slot) * StateSync::WorldState::k_audioRecordSize;
    std::string lead;
    PutU32(lead, k_audioStateType);
    PutU32(lead, static_cast<std::uint32_t>(slot));
    // A copy, and shared by the group, so voices do not use up numbers: each carries the one that
    // the client's next state will start with.
    std::uint32_t sequence = client.outgoingSequence;
    RunOnMessage voice(header, lead, true, sequence);
    std::string head = lead;
    head.append(record + k_audioTimeOffset, 8);
    PutU32(head, k_audioSamples);
    // The message is 20 + 2708 = 2728 bytes and takes three datagrams: 1366 bytes in the first,
    // 1358 behind the repeated 8 in the second, and 4 in the last.
    voice.Write(head);
    voice.Write(record, k_audioSamples);
    for (const std::vector<std::uint8_t>& datagram : voice.Finish()) {
      if (m_stopped.load() && !m_sink) break;
      Send(datagram, datagram.size(), address, port);
    }
  }
}

void MultiplayerServer::SendSupplementalImage(std::uint32_t slotBitsAtTickStart) {
  const std::string name = m_worldState->GetSupplementalImageName();
  const bool changed = name != m_lastSupplementalImage;
  // The bits also differ when a client has only left. The check per slot below then finds nobody
  // new, and nothing is sent.
  const bool joined = m_slotBits != slotBitsAtTickStart && m_slotBits != 0;
  m_lastSupplementalImage = name;
  const VF::FileHandle& image = m_worldState->GetSupplementalImage();
  if ((!changed && !joined) || !image.Valid()) return;

  const std::uint64_t imageSize = image.GetSize();
  std::string message;
  // The total counts itself: 8 for it, 4 for the type, 4 for the name's length and 8 for the
  // image's size make 24. A name of 5 and an image of 100 bytes give 129.
  const std::uint64_t total = 24 + name.size() + imageSize;
  message.append(reinterpret_cast<const char*>(&total), 8);
  PutU32(message, k_supplementalImageType);
  PutU32(message, static_cast<std::uint32_t>(name.size()));
  message += name;
  message.append(reinterpret_cast<const char*>(&imageSize), 8);
  if (imageSize != 0) message.append(image.GetPointerConst(), static_cast<std::size_t>(imageSize));

  std::vector<int> slots;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [key, client] : m_clients) {
      // A changed image goes to everyone, an unchanged one only to slots not held when the tick
      // began.
      const bool newlyHeld = (slotBitsAtTickStart & (1u << client.slot)) == 0;
      if (changed || newlyHeld) slots.push_back(client.slot);
    }
  }
  for (int slot : slots) {
    // A piece must fit the packet's 16-bit size, which 32768 does. A message of 70000 bytes goes
    // as 32768, 32768 and 4464.
    for (std::size_t at = 0; at < message.size(); at += k_tcpPieceSize) {
      const std::size_t size = std::min(k_tcpPieceSize, message.size() - at);
      const Network::Packet piece(reinterpret_cast<const std::uint8_t*>(message.data() + at),
                                  static_cast<std::uint16_t>(size));
      if (m_tcpSink) {
        m_tcpSink(slot, piece);
      } else if (const std::shared_ptr<Network::TCPPacketManager> tcp = m_tcp[slot]) {
        tcp->PushPacket(piece);
      }
    }
  }
}

// Must run after Broadcast. The snapshot has to be taken before the strokes are emptied: clients
// were sent them, and a base without them would not match what a client patches.
void MultiplayerServer::EndTick() {
  ++m_stateNumber;
  auto snapshot = std::make_unique<StateSync::WorldState>();
  snapshot->Reset();
  std::memcpy(snapshot->GetWritableGlobalStateBytes(), m_worldState->GetGlobalStateBytes(),
              StateSync::WorldState::k_globalStateSize);
  snapshot->GetStateBuffer() = StateSync::StateBuffer(m_worldState->GetStateBuffer());
  snapshot->SetSupplementalImage(m_worldState->GetSupplementalImageName(), m_worldState->GetSupplementalImage());
  m_snapshots.push_back(std::move(snapshot));
  while (m_snapshots.size() > k_keptSnapshots) m_snapshots.pop_front();

  // Every client received this tick's strokes in exactly this state.
  static const StateSync::StateBuffer k_initial;
  StateSync::StateBuffer& buffer = m_worldState->GetStateBuffer();
  for (const int section : {StateSync::StateBuffer::k_whiteboardStrokesSection,
                            StateSync::StateBuffer::k_maskStrokesSection,
                            StateSync::StateBuffer::k_drawingPointsSection}) {
    buffer.SetBytes(section, *k_initial.Bytes(section));
  }
}
