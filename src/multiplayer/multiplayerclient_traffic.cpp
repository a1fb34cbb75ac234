// The client's datagrams: filling the pending one, fragment groups, the
// per-frame step, recording entries, and what it does with what arrives.
#include <algorithm>
#include <cstring>
#include <exception>

#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/packetacks.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

// Byte offsets into a finished datagram's header, for fields read or patched without rebuilding
// it. They must match the layout ConstructPacketBody writes; the eight-byte time fills bytes 18 to
// 25, right after the retries byte.
constexpr std::size_t k_timeAt = 18;
constexpr std::size_t k_retriesAt = 17;
constexpr std::size_t k_groupSizeAt = 32;
constexpr std::size_t k_stateTypeBytes = 4;
// Refusals are counted and logged under one name, so that a flood from
// many addresses still gives one line a second.
const std::string k_socket = "the multiplayer client's socket";

// Reads the sequence number from bytes 4 to 7. A packet too short to hold one yields 0 instead of
// being read past its end.
std::uint32_t SequenceOf(const Network::Packet& packet) {
  std::uint32_t sequence = 0;
  if (packet.GetSize() >= 8) std::memcpy(&sequence, packet.GetData() + 4, sizeof sequence);
  return sequence;
}

// The state types whose items are never replayed onto the world state from
// the sent store: a user's own motion, playback and per-frame texts would
// jump back to older values every frame.
bool NeverReplayed(std::uint32_t type) {
  // A type missing from this list is replayed, so a new state type whose old values must not come
  // back has to be added here.
  switch (type) {
    case 204: case 205: case 244: case 245: case 246: case 247: case 248: case 249: case 250: case 262:
    case 400: case 502: case 503: case 505: case 506: case 508: case 509: case 524: case 526:
      return true;
    default:
      return false;
  }
}

// A peer's text in a log line: control characters would forge lines.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, fall below
    // 0x20, and turn every accented letter of a UTF-8 name into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

// ---- Building datagrams -------------------------------------------------------

UDPPacketHeader MultiplayerClient::NewUDPPacketHeader(PacketType type, bool reuseSequence) {
  // Builds a header that also reports what the client has received. With reuseSequence it repeats
  // the number handed out last and leaves m_sequence alone; otherwise it takes the next number.
  // The group fields describe a lone datagram until SendGroup changes them.
  UDPPacketHeader header;
  if (reuseSequence) {
    header.sequence = static_cast<std::uint32_t>(m_sequence - 1);
  } else {
    header.sequence = static_cast<std::uint32_t>(m_sequence);
    ++m_sequence;
  }
  header.ack = m_highestReceived;
  std::uint32_t bits = 0;
  for (const std::uint32_t received : m_receivedSequences) {
    // i = ack - s - 1 in 64 bits: a sequence above the ack gives no bit.
    const std::int64_t i = static_cast<std::int64_t>(header.ack) - static_cast<std::int64_t>(received) - 1;
    // Bit i stands for sequence ack - 1 - i. With an ack of 100, a received 99 sets bit 0 and 68
    // sets bit 31; 67 gives 32 and is left out, and 100 itself gives -1, being already named by
    // the ack.
    if (i >= 0 && i <= 31) bits |= std::uint32_t{1} << i;
  }
  header.ackBitfield = bits;
  header.type = static_cast<std::uint8_t>(type);
  header.retries = 0;
  header.clientSlots = 0;
  header.groupID = 0;
  header.groupSize = 1;
  return header;
}

// The returned stream writes into `buffer`, so its position is the datagram's length so far and
// the buffer must outlive it. The wall-clock seconds are copied straight into the bytes and do not
// move that position.
VF::FileHandle MultiplayerClient::StartDatagram(std::vector<std::uint8_t>& buffer, const UDPPacketHeader& header) {
  VF::FileHandle stream = ConstructPacketBody(buffer, header);
  const std::uint64_t now = m_clocks.wallSeconds();
  std::memcpy(buffer.data() + k_timeAt, &now, sizeof now);
  return stream;
}

void MultiplayerClient::StartPendingPacket() {
  m_pending = StartDatagram(m_updateBuffer, NewUDPPacketHeader(PacketType::Update));
}

VF::FileHandle MultiplayerClient::CreateUpdatePacket(StateType type) {
  VF::FileHandle stream = StartDatagram(m_updateBuffer, NewUDPPacketHeader(PacketType::Update));
  stream.WriteUInt(IStateProcessor::Id(type));
  return stream;
}

// The size is narrowed to 16 bits, so a caller must not pass more than 65535 bytes.
Network::Packet MultiplayerClient::ToServer(const std::uint8_t* bytes, std::size_t size) const {
  Network::Packet packet(bytes, static_cast<std::uint16_t>(size));
  packet.SetAddress(k_serverPort, m_serverInfo.address);
  return packet;
}

// Makes sure a pending datagram exists and, where possible, has room for n more bytes. With a
// limit of 1400, position 1300 and n = 100 still fit; n = 101 pushes the datagram and starts
// another. An n too large for any datagram just leaves an empty one pending, which SendGroup
// relies on.
void MultiplayerClient::CheckUpdatePacketSize(std::size_t n) {
  if (m_pending.Valid()) {
    const std::size_t position = m_pending.Tell();
    if (position + n <= k_maxDatagramSize) return;
    // A datagram that holds no item yet is as fresh as a new one: it is
    // kept instead of being sent empty.
    if (position <= k_datagramHeaderEnd) return;
    PushUpdatePacket(m_pending);
  }
  StartPendingPacket();
}

// Only the length comes from the handle; the bytes are taken from m_updateBuffer, so the handle
// must be a stream over that buffer. Afterwards no datagram is pending until StartPendingPacket
// runs.
void MultiplayerClient::PushUpdatePacket(VF::FileHandle pending) {
  m_outQueue.push_back(ToServer(m_updateBuffer.data(), pending.Tell()));
  m_pending = VF::FileHandle();
}

void MultiplayerClient::PushUpdatePacket(Network::Packet& packet) {
  packet.SetAddress(k_serverPort, m_serverInfo.address);
  m_outQueue.push_back(packet);
}

// An entry is the eight-byte clock, a four-byte count and then the bytes, so a 20-byte item takes
// 32. The clock is the sum of the seconds given to Update.
void MultiplayerClient::WriteRecordingEntry(const std::uint8_t* bytes, std::size_t size) {
  if (!m_recording.Valid()) return;
  const double clock = m_clock;
  const auto count = static_cast<std::uint32_t>(size);
  bool written = m_recording.Write(reinterpret_cast<const char*>(&clock), sizeof clock) &&
                 m_recording.Write(reinterpret_cast<const char*>(&count), sizeof count);
  if (written && size != 0) written = m_recording.Write(reinterpret_cast<const char*>(bytes), size);
  if (!written) {
    Print(2, "The narration recording %s cannot be written; its items are lost from here on.",
          m_recording.GetPath().string().c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    // Dropping the handle makes later calls return at the first check, so the failure is logged
    // once and nothing is written after a half-finished entry.
    m_recording = VF::FileHandle();
  }
}

// Moves everything waiting into the recording, one entry per queued datagram with its header cut
// off. The subtraction relies on each queued packet being at least a header long.
void MultiplayerClient::FlushRecording() {
  // Items written before a group or a picture reach the recording before it.
  if (m_pending.Valid() && m_pending.Tell() > k_datagramHeaderEnd) PushUpdatePacket(m_pending);
  for (const Network::Packet& packet : m_outQueue)
    WriteRecordingEntry(packet.GetData() + k_datagramHeaderEnd, packet.GetSize() - k_datagramHeaderEnd);
  m_outQueue.clear();
  if (!m_pending.Valid()) StartPendingPacket();
}

void MultiplayerClient::WritePendingPacketFragments(VF::FileHandle& stream, bool itemOnly) {
  if (GetState() == Recording) {
    const std::size_t size = stream.GetSize();
    if (size < k_datagramHeaderEnd) return;
    m_groupScratch.resize(size - k_datagramHeaderEnd);
    stream.Seek(k_datagramHeaderEnd);
    if (!m_groupScratch.empty() && !stream.Read(reinterpret_cast<char*>(m_groupScratch.data()), m_groupScratch.size()))
      return;
    FlushRecording();
    WriteRecordingEntry(m_groupScratch.data(), m_groupScratch.size());
    return;
  }
  const std::size_t start = itemOnly ? 0 : k_datagramHeaderEnd;
  const std::size_t size = stream.GetSize();
  // SendGroup takes the state type off the front without checking, so an item shorter than that
  // must stop here.
  if (size < start + k_stateTypeBytes) return;
  // The item needs storage of its own: a stream from CreateUpdatePacket lies over m_updateBuffer,
  // which SendGroup overwrites with each new fragment.
  std::vector<std::uint8_t> item(size - start);
  stream.Seek(start);
  if (!stream.Read(reinterpret_cast<char*>(item.data()), item.size())) return;
  SendGroup(item.data(), item.size());
}

// Sends one item as a run of datagrams, each starting with the item's state type followed by the
// next slice of the rest. `size` must be at least the four type bytes. All fragments are built in
// turn in m_updateBuffer and copied to the queue, and a fresh pending datagram is left behind.
void MultiplayerClient::SendGroup(const std::uint8_t* item, std::size_t size) {
  if (GetState() == Recording) {
    FlushRecording();
    WriteRecordingEntry(item, size);
    return;
  }
  // No datagram has room for this many bytes, so one that already holds items is pushed and the
  // group begins in an empty one.
  CheckUpdatePacketSize(k_maxDatagramSize + 1);
  const std::uint8_t* type = item;
  const std::uint8_t* rest = item + k_stateTypeBytes;
  std::size_t restSize = size - k_stateTypeBytes;
  constexpr std::size_t k_perFragment = k_maxDatagramSize - k_datagramHeaderEnd - k_stateTypeBytes;
  const std::size_t firstRoom = k_maxDatagramSize - m_pending.Tell() - k_stateTypeBytes;
  // Rounds up the bytes left after the first datagram. With a 1400-byte limit and a 34-byte header
  // each fragment carries 1362 bytes: an item of 3000 leaves 2996 after its type, giving 1 + (1634
  // + 1361) / 1362 = 3 fragments of 1362, 1362 and 272 bytes.
  const std::size_t count =
      restSize <= firstRoom ? 1 : 1 + (restSize - firstRoom + k_perFragment - 1) / k_perFragment;
  // The header holds the group size in 16 bits. The limit also lets the 16-bit loop counter below
  // reach groupSize and stop.
  if (count > 0xFFFFu) {
    Print(2, "An item of %zu bytes is too large for one group of datagrams; it is not sent.", size);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  const auto groupSize = static_cast<std::uint16_t>(count);
  for (std::uint16_t groupId = 0; groupId < groupSize; ++groupId) {
    if (groupId != 0) {
      UDPPacketHeader header = NewUDPPacketHeader(PacketType::Update, true);
      header.groupID = groupId;
      m_pending = StartDatagram(m_updateBuffer, header);
    }
    m_pending.Write(reinterpret_cast<const char*>(type), k_stateTypeBytes);
    const std::size_t room = k_maxDatagramSize - m_pending.Tell();
    const std::size_t chunk = std::min(room, restSize);
    if (chunk != 0) m_pending.Write(reinterpret_cast<const char*>(rest), chunk);
    rest += chunk;
    restSize -= chunk;
    // The headers were built with a group size of 1, so the real one is patched into the buffer
    // before the copy is queued.
    if (groupSize > 1) std::memcpy(m_updateBuffer.data() + k_groupSizeAt, &groupSize, sizeof groupSize);
    m_outQueue.push_back(ToServer(m_updateBuffer.data(), m_pending.Tell()));
  }
  StartPendingPacket();
}

// Uses a buffer of its own, leaving the pending datagram untouched, and goes straight to the
// socket. It never enters the sent store, so it is neither resent nor replayed, but its header
// still carries the current acknowledgements.
void MultiplayerClient::SendKeepAlive() {
  std::vector<std::uint8_t> bytes(k_datagramHeaderEnd);
  VF::FileHandle datagram = StartDatagram(bytes, NewUDPPacketHeader(PacketType::KeepAlive));
  m_udp->PushPacket(ToServer(bytes.data(), datagram.Tell()));
}

// ---- The frame ----------------------------------------------------------------------

void MultiplayerClient::SendIdentity() {
  UpdateUserName(ConfigManager::GetStringVariable("avatarName"));
  UpdateUserAffiliation(ConfigManager::GetStringVariable("avatarAffiliation"));
  UpdateUserColor(ConfigManager::GetIntVariable("avatarColorARGB"));
  UpdateIsMuted();
  UpdateUserAvatarInfo(ConfigManager::GetStringVariable("avatarGlbURL"),
                       static_cast<std::uint8_t>(ConfigManager::GetIntVariable("avatarGlbVersion")), false);
}

bool MultiplayerClient::LostServer() {
  // Integer division drops the part of a second, so the server counts as lost only after
  // k_silenceSeconds + 1 full seconds without a datagram from it.
  const std::int64_t silent = (m_clocks.monotonicMilliseconds() - m_lastHeard) / 1000;
  if (silent <= k_silenceSeconds) return false;
  const std::uint32_t a = m_serverInfo.address;
  const std::string name = Printable(m_serverInfo.name);
  Print(0, "C: Lost connection with %s (%d.%d.%d.%d)", name.c_str(), static_cast<int>(a >> 24),
        static_cast<int>((a >> 16) & 0xFFu), static_cast<int>((a >> 8) & 0xFFu), static_cast<int>(a & 0xFFu));
  Disconnect();
  Deinit();
  return true;
}

// Runs one frame: receive first, then send or record what was queued, then trim the stores, and
// finally replay unacknowledged items. Replay has to follow reception, because a server state
// applied there replaces the world state's buffer.
void MultiplayerClient::Update(float seconds) {
  ShellTrace::Add("MultiplayerClient::Update");
  m_clock += static_cast<double>(seconds);
  const State state = GetState();
  if (state == Idle) return;
  // Recording writes to a file and needs no network, so it goes on without a socket.
  if (m_udp == nullptr && state != Recording) {
    if (!m_warnedBeforeInit) {
      Print(1, "The multiplayer client has no network before it is initialised; nothing is sent or received.");
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      m_warnedBeforeInit = true;
    }
    return;
  }
  if (state == Connected) SendIdentity();

  m_firstPacketOfFrame = true;
  if (m_udp != nullptr) {
    for (Network::Packet packet = m_udp->PopPacket(); packet.GetSize() != 0; packet = m_udp->PopPacket()) {
      ProcessUDPPacket(packet);
      m_firstPacketOfFrame = false;
      // Must come before the loop pops again, since handling a packet may have released the
      // socket.
      if (m_udp == nullptr) break;
    }
  }
  if (m_tcp != nullptr) {
    for (Network::Packet chunk = m_tcp->PopPacket(); chunk.GetSize() != 0; chunk = m_tcp->PopPacket())
      ProcessTCPPacket(chunk);
  }

  // The state is read again because handling the packets may have changed it since the start of
  // the frame.
  switch (GetState()) {
    case Initialised:
      m_outQueue.clear();
      m_sentStore.clear();
      break;
    case Connected:
    case Paused: {
      if (LostServer()) break;
      if (m_pending.Valid() && m_pending.Tell() > k_datagramHeaderEnd) {
        PushUpdatePacket(m_pending);
        StartPendingPacket();
      }
      if (m_outQueue.empty()) {
        SendKeepAlive();
        break;
      }
      for (const Network::Packet& packet : m_outQueue) {
        m_udp->PushPacket(packet);
        // The copy stays until the server acknowledges its sequence or newer datagrams push it out
        // of the store.
        m_sentStore.push_back(packet);
      }
      m_outQueue.clear();
      break;
    }
    case Recording:
      if (m_pending.Valid() && m_pending.Tell() > k_datagramHeaderEnd) {
        PushUpdatePacket(m_pending);
        StartPendingPacket();
      }
      for (const Network::Packet& packet : m_outQueue)
        WriteRecordingEntry(packet.GetData() + k_datagramHeaderEnd, packet.GetSize() - k_datagramHeaderEnd);
      m_outQueue.clear();
      break;
    default:
      break;
  }

  while (m_snapshots.size() > k_keptDatagrams) m_snapshots.pop_front();
  m_stateFragments.DropOlderThan(m_lastAppliedState);

  // What falls off the front was never acknowledged. Its retries byte says how often it may go out
  // again: 2 gives one resend marked 1, a later one marked 0, and then it is dropped. The copy
  // keeps its sequence number and waits in the queue for the next frame.
  while (m_sentStore.size() > k_keptDatagrams) {
    const Network::Packet& oldest = m_sentStore.front();
    if (oldest.GetSize() > k_retriesAt && oldest.GetData()[k_retriesAt] > 0) {
      std::vector<std::uint8_t> bytes(oldest.GetData(), oldest.GetData() + oldest.GetSize());
      --bytes[k_retriesAt];
      Network::Packet again = ToServer(bytes.data(), bytes.size());
      m_outQueue.push_back(again);
    }
    // Only now, since `oldest` refers to the element being removed.
    m_sentStore.pop_front();
  }

  if (GetState() == Paused) {
    m_sentStore.clear();
  } else {
    ReplaySentStore();
  }
}

// Puts the user's own changes back over a server state that may not contain them yet. Acknowledge
// removes datagrams from the store, so an item stops being replayed once the server has confirmed
// it.
void MultiplayerClient::ReplaySentStore() {
  if (m_worldState == nullptr) return;
  for (const Network::Packet& packet : m_sentStore) {
    if (packet.GetSize() <= k_datagramHeaderEnd + 1 ||
        std::memcmp(packet.GetData(), k_protocolId, sizeof k_protocolId) != 0)
      break;
    std::uint32_t type = 0;
    if (packet.GetSize() < k_datagramHeaderEnd + k_stateTypeBytes) break;
    std::memcpy(&type, packet.GetData() + k_datagramHeaderEnd, sizeof type);
    if (NeverReplayed(type)) continue;
    const VF::FileHandle stream = Network::ConstructFileHandle(packet);
    stream.Seek(k_datagramHeaderEnd);
    try {
      StateProcessorRegister::ProcessState(m_worldState, stream, false);
    } catch (const std::exception&) {
      // The first fragment of a group holds only the head of its item.
    }
  }
}

// ---- What arrives -------------------------------------------------------------------

void MultiplayerClient::ProcessUDPPacket(const Network::Packet& packet) {
  // Cleared before any refusal can return, so Confirm sees the flag set only if a state was
  // applied earlier in this same frame.
  if (m_firstPacketOfFrame) m_stateAppliedThisFrame = false;
  UDPPacketHeader header;
  const std::string sender = DottedAddress(packet.GetAddress());
  switch (OpenDatagram(packet.GetData(), packet.GetSize(), header)) {
    case DatagramRefusal::None:
      break;
    case DatagramRefusal::NotOurProtocol:
      return;
    case DatagramRefusal::TooShort:
      m_refusals.Refuse(k_socket, "a datagram of " + std::to_string(packet.GetSize()) + " bytes (" + sender + ")",
                        "it is shorter than its header");
      return;
    case DatagramRefusal::TooLarge:
      m_refusals.Refuse(k_socket, "a datagram of " + std::to_string(packet.GetSize()) + " bytes (" + sender + ")",
                        "it is larger than 1400 bytes");
      return;
  }
  const auto type = static_cast<PacketType>(header.type);
  // Handled before the sender check, because these replies come from servers the client has not
  // joined.
  if (type == PacketType::DiscoveryReply) {
    const VF::FileHandle stream = Network::ConstructFileHandle(packet);
    stream.Seek(k_datagramHeaderEnd);
    ProcessDiscoveryReply(packet, stream);
    return;
  }
  // An address of 0 means no server is joined; without the second test a packet with address 0
  // would match it.
  if (packet.GetAddress() != m_serverInfo.address || m_serverInfo.address == 0) {
    m_refusals.Refuse(k_socket, "a datagram of type " + std::to_string(header.type) + " (" + sender + ")",
                      "it does not come from the joined server");
    return;
  }
  m_clientSlots.store(header.clientSlots);
  const State state = GetState();
  if (state == Connected || state == Paused) m_lastHeard = m_clocks.monotonicMilliseconds();
  // Saved before Acknowledge changes it, so that UndoAcknowledgement can restore it. If the
  // highest is 40 and state 41 is refused, it goes back to 40 and 41 leaves the received list.
  m_highestBeforeDatagram = m_highestReceived;
  // This must run before ProcessServerState, whose undo removes the last entry of the received
  // list and so counts on this datagram's being there.
  if (type != PacketType::Update) Acknowledge(header);
  if (type == PacketType::ServerState) ProcessServerState(packet, header);
  if (type == PacketType::Update) ProcessRelayedUpdate(packet, header);
}

// Works in both directions: it notes the server's sequence for the headers the client will send,
// and drops the sent datagrams that this header acknowledges.
void MultiplayerClient::Acknowledge(const UDPPacketHeader& header) {
  // A datagram that arrives late does not lower the highest number; it shows up as a bit in the
  // next header instead.
  if (header.sequence > m_highestReceived) m_highestReceived = header.sequence;
  m_receivedSequences.push_back(header.sequence);
  while (m_receivedSequences.size() > k_keptDatagrams) m_receivedSequences.pop_front();
  m_sentStore.erase(std::remove_if(m_sentStore.begin(), m_sentStore.end(),
                                   [&header](const Network::Packet& sent) {
                                     return PacketAcks::Acknowledges(header, SequenceOf(sent));
                                   }),
                    m_sentStore.end());
}

void MultiplayerClient::ProcessDiscoveryReply(const Network::Packet& packet, const VF::FileHandle& stream) {
  const std::string sender = DottedAddress(packet.GetAddress());
  // Each string's count is checked against what the datagram holds before
  // anything is taken.
  std::string texts[3];
  for (std::string& text : texts) {
    std::int32_t count = 0;
    // The sign is tested before the cast, which would turn a negative count into a huge one.
    if (!stream.ReadInt(count) || count < 0 || static_cast<std::size_t>(count) > stream.BytesRemaining()) {
      m_refusals.Refuse(k_socket, "a discovery reply (" + sender + ")", "its texts do not fit the datagram");
      return;
    }
    text.resize(static_cast<std::size_t>(count));
    if (count != 0 && !stream.Read(text.data(), text.size())) {
      m_refusals.Refuse(k_socket, "a discovery reply (" + sender + ")", "its texts do not fit the datagram");
      return;
    }
  }
  const std::uint32_t address = packet.GetAddress();
  // The first reply from an address wins. Testing this before the limit keeps a known server's
  // repeated replies from being refused when the list is full.
  if (m_discovered.count(address) != 0) return;
  if (m_discovered.size() >= k_maxDiscoveredServers) {
    m_refusals.Refuse(k_socket, "a discovery reply (" + sender + ")",
                      "the list already holds " + std::to_string(k_maxDiscoveredServers) + " servers");
    return;
  }
  ServerInfo info;
  info.address = address;
  info.name = std::move(texts[0]);
  info.accessCode = std::move(texts[1]);
  info.procHash = std::move(texts[2]);
  Print(0, "C: Discovered ServerInfo: %s (%s)", Printable(info.name).c_str(), sender.c_str());
  m_discovered.emplace(address, std::move(info));
  m_userId.store(-1);
}

// Called for every server state with a valid user id, so an unchanged id must return at once or
// the TCP connection would be remade each time.
void MultiplayerClient::AssignUserId(int id) {
  if (id == m_userId.load()) return;
  // A message left half-received on the old connection must not be joined to the first bytes of
  // the new one.
  m_tcpMessages = TCPMessageJoiner("the joined server's TCP connection");
  if (m_tcp != nullptr) {
    // Each user slot has its own port: id 0 uses the first one, id 5 the fifth after it.
    const auto port = static_cast<std::uint16_t>(k_firstServerTcpPort + id);
    m_showTCPWarning.store(!m_tcp->Connect(m_serverInfo.address, port));
  }
  m_userId.store(id);
  UpdateAvatarEmotion(static_cast<std::uint8_t>(ConfigManager::GetIntVariable("avatarEmotion")));
}
