/*
 * Runs the client's session: Init creates the packet managers, Connect joins a server, Disconnect
 * leaves it and Deinit releases the managers. A non-null m_udp marks the client as initialised,
 * and Init, Connect and DiscoverLocalServers all test it. Discovery sends one broadcast and
 * returns without waiting, and the servers found are read from m_discovered. Record turns the
 * client towards a recording sink instead of a server. The rest turns values into JSON text for
 * the call records.
 */
#include "multiplayer/multiplayerclient.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "audio/audioencryptionkey.h"
#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "statesync/worldstate.h"

namespace {

// Both casts cut off fractions: a wall clock at 1.999 seconds reads as 1.
MultiplayerClient::Clocks SystemClocks() {
  return {[] {
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
          },
          [] {
            return static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count());
          }};
}

}  // namespace

MultiplayerClient::MultiplayerClient() : MultiplayerClient(nullptr) {}

MultiplayerClient::MultiplayerClient(StateSync::WorldState* worldState)
    : m_worldState(worldState), m_updateBuffer(k_maxDatagramSize), m_clocks(SystemClocks()) {
  m_item.reserve(k_maxDatagramSize);
}

MultiplayerClient::~MultiplayerClient() = default;

// Forgets queues, received sequences and the user slot. The state, the server info and the
// outgoing sequence number are left alone; Init sets the first, Connect all three.
void MultiplayerClient::ResetConnectionData() {
  m_updateBuffer.assign(k_maxDatagramSize, 0);
  m_outQueue.clear();
  m_sentStore.clear();
  m_pending = VF::FileHandle();
  m_receivedSequences.clear();
  m_highestReceived = 0;
  m_lastAppliedState = 0;
  ResetReception();
  m_userId.store(-1);
  m_clock = 0.0;
}

void MultiplayerClient::Init() {
  ShellTrace::Add("MultiplayerClient::Init");
  m_sessionCalls.Add("Init");
  // The call is recorded before this test, so a repeated Init shows up in GetSessionCalls although
  // it does nothing else.
  if (m_udp != nullptr) return;
  const int localPort = ConfigManager::GetIntVariable("localUDP");
  m_udp = std::make_shared<Network::UDPPacketManager>(static_cast<std::uint16_t>(localPort));
  m_udp->Start();
  m_tcp = std::make_shared<Network::TCPPacketManager>(k_firstLocalTcpPort, k_lastLocalTcpPort);
  m_tcp->Init();
  ResetConnectionData();
  m_state.store(Initialised);
  m_warnedBeforeInit = false;
  if (m_worldState != nullptr) m_worldState->Reset();
  ReadAudioEncryptionKey();
}

// Clearing m_udp is what allows the next Init to run. The state and server info keep their values.
void MultiplayerClient::Deinit() {
  m_sessionCalls.Add("Deinit");
  m_udp.reset();
  m_tcp.reset();
}

void MultiplayerClient::Connect(ServerInfo server, const std::string& accessCode) {
  // This refusal comes before the menu and mute changes below, so neither happens here.
  if (m_udp == nullptr) {
    Print(1, "The multiplayer client cannot join %s (%s) before it is initialised.", server.name.c_str(),
          DottedAddress(server.address).c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  m_areMenusDirty = {true, true};
  m_isMuted.store(true);
  m_sessionCalls.Add("Connect(" + server.accessCode + "," + DottedAddress(server.address) + "," +
                     (accessCode.empty() ? "no password" : "a password") + ")");
  // A server with an empty access code accepts whatever the caller passed.
  if (!server.accessCode.empty() && server.accessCode != accessCode) {
    Print(0, "%lu\n", static_cast<unsigned long>(m_serverInfo.address));
    return;
  }
  // The move must come after the call record and the code comparison, which still read `server`.
  m_serverInfo = std::move(server);
  m_state.store(Connected);
  // Silence counts from the moment of joining, since m_lastHeard may still hold the time of an
  // earlier session.
  m_lastHeard = m_clocks.monotonicMilliseconds();
  m_sequence = 0;
  m_highestReceived = 0;
  m_receivedSequences.clear();
  Print(0, "%lu\n", static_cast<unsigned long>(m_serverInfo.address));
}

// The managers are closed but not released. m_udp stays non-null, so an Init without a Deinit
// before it would return early.
void MultiplayerClient::Disconnect() {
  m_sessionCalls.Add("Disconnect");
  m_serverInfo = ServerInfo();
  m_state.store(Idle);
  m_userId.store(-1);
  if (m_udp != nullptr) m_udp->Close();
  if (m_tcp != nullptr) m_tcp->Close();
  m_areMenusDirty = {true, true};
  m_isMuted.store(false);
}

void MultiplayerClient::DiscoverLocalServers() {
  ShellTrace::Add("MultiplayerClient::DiscoverLocalServers");
  // The old list is gone even when the request is then refused for want of an Init.
  m_discovered.clear();
  if (m_udp == nullptr) {
    Print(1, "The multiplayer client cannot look for servers before it is initialised.");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // A buffer of its own: the update buffer may hold a datagram being filled.
  std::vector<std::uint8_t> bytes(k_datagramHeaderEnd);
  VF::FileHandle datagram = StartDatagram(bytes, NewUDPPacketHeader(PacketType::DiscoveryRequest));
  Network::Packet packet(bytes.data(), static_cast<std::uint16_t>(datagram.Tell()));
  packet.SetAddress(k_serverPort, 0xFFFFFFFFu);
  packet.SetBroadcast();
  m_udp->PushPacket(packet);
}

std::vector<ServerInfo> MultiplayerClient::GetLocalServerList() const {
  std::vector<ServerInfo> list;
  list.reserve(m_discovered.size());
  // The entries are copies, so a later discovery that clears the map does not affect a list
  // already returned.
  for (const auto& [address, info] : m_discovered) list.push_back(info);
  return list;
}

// Only the state changes; the connection, the queues and the user id remain for Unpause.
void MultiplayerClient::Pause() { m_state.store(Paused); }

void MultiplayerClient::Unpause() { m_state.store(Connected); }

// Works without Init, since no packet manager is touched. No server assigns a slot here, so the
// local user takes slot 0, and the project set starts empty for each recording.
void MultiplayerClient::Record(VF::FileHandle sink) {
  m_state.store(Recording);
  m_recording = std::move(sink);
  m_userId.store(0);
  m_recordedProjects.clear();
}

// ---- The records' JSON forms ------------------------------------------------

namespace {

// %.9g gives a float back exactly, and Python's json reads the NaN and
// Infinity it prints for the values that are not numbers.
std::string Number(double value) {
  // Handled apart because printf would write nan or inf, spellings that Python's json rejects.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // The longest results, such as -1.23456789e-308, take 16 characters, so nothing is cut off.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Calls `each` with 0 to count - 1 in order and puts commas only between elements; a count of 0
// gives [].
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

// Widening to double is exact, but nine digits show the float's own rounding: 0.1f becomes
// 0.100000001.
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

// glm indexes a matrix by column, so each inner array is a column and a transform's translation
// stands in the fourth.
std::string MultiplayerClient::MatrixText(const glm::mat4& matrix) {
  return ArrayOf(4, [&matrix](std::size_t i) { return Vec4Text(matrix[static_cast<int>(i)]); });
}

// Describes only the shape and the numeric data type, so rasters with different texels can give
// the same text.
std::string MultiplayerClient::RasterText(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  return "[" + std::to_string(size.x) + "," + std::to_string(size.y) + "," + std::to_string(size.z) + "," +
         std::to_string(static_cast<int>(raster.GetDataType())) + "]";
}
