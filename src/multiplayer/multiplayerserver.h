#pragma once
// The authority of a shared room: clients join over UDP, the items they send
// are merged into the server's own world state (never the application's),
// clients that fall silent are dropped. One server thread runs the loop;
// the host calls Run, Stop and the getters from its own thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "misc/vfexport.h"
#include "multiplayer/refusallog.h"

namespace Network {
class Packet;
class TCPPacketManager;
class UDPPacketManager;
}  // namespace Network
namespace StateSync {
class WorldState;
}
class FragmentJoiner;
class TaskManager;
class TCPMessageJoiner;
class TickPatches;

class VOXMIRA_API MultiplayerServer {
 public:
  struct SentStateRecord {
    std::uint64_t endpointKey = 0;
    std::uint32_t sequence = 0;
    std::int32_t stateNumber = 0;
  };
  struct ClientRecord {
    std::string name;  // never filled by the server
    std::int64_t lastHeard = 0;  // whole seconds since 1970
    std::uint32_t outgoingSequence = 0;
    std::uint32_t highestIncomingSequence = 0;
    std::list<std::uint32_t> receivedSequences;  // the last 33, oldest first
    // The states sent to this client and not yet acknowledged, the last 33,
    // oldest first. Kept per client: one list shared by a full room held
    // about one tick of records, so an acknowledgement that took longer
    // than a tick to come back confirmed nothing and every later state went
    // whole, although its base was still among the snapshots.
    std::list<SentStateRecord> sentStates;
    std::int32_t confirmedStateNumber = 0;
    std::int32_t loss = 0;
    std::uint8_t slot = 0;
  };
  struct ClientInfo {
    std::uint32_t ip = 0;  // the first dotted number in the most significant byte
    int port = 0;
    int loss = 0;
    std::string name;
  };
  // Where the sockets listen; a test host in a namespace uses the defaults.
  struct Ports {
    std::uint16_t udp = 80;
    int firstTcp = 27028;
  };
  // Whole seconds since 1970; a test injects its own.
  using Clock = std::function<std::int64_t()>;
  // Every datagram the server sends, instead of the UDP manager (unit tests
  // without sockets).
  using DatagramSink = std::function<void(const Network::Packet&)>;
  // Every TCP piece the server sends a slot, instead of that slot's manager.
  using TcpSink = std::function<void(int slot, const Network::Packet&)>;

  // The host and port of the backend's server app, without a scheme; empty
  // (the default): no status report is sent.
  static constexpr const char* k_statusAddressSetting = "serverStatusAddress";
  static constexpr int k_slots = 32;
  static constexpr std::size_t k_keptSequences = 33;
  // The bytes of incomplete update groups one client may leave stored.
  static constexpr std::size_t k_fragmentBytesPerClient = 8u << 20;
  // The states kept as delta bases, and per client the sent states
  // awaiting their acknowledgement.
  static constexpr std::size_t k_keptSnapshots = 33;
  static constexpr std::size_t k_keptSentStates = 33;
  // A confirmed state at least this many ticks old is no base.
  static constexpr std::uint32_t k_baseAgeLimit = 32;
  // Serialised state buffers further apart in size than this are sent whole:
  // the delta's cost grows with the square of the differences.
  static constexpr std::uint64_t k_bufferDeltaSizeLimit = 5001;
  static constexpr std::size_t k_tcpPieceSize = 32768;
  // Datagrams waiting for the socket beyond which a tick sends its clients
  // nothing: a state arriving late is worth less than the next one, which
  // the clients' confirmations make up for, and a link slower than the
  // room would otherwise grow the queue without end and put a newcomer's
  // discovery reply behind seconds of old states.
  static constexpr std::size_t k_sendBacklogLimit = 4096;

  MultiplayerServer();
  MultiplayerServer(Ports ports, Clock clock);
  ~MultiplayerServer();
  MultiplayerServer(const MultiplayerServer&) = delete;
  MultiplayerServer& operator=(const MultiplayerServer&) = delete;

  void Run(const std::string& name);
  void Run();
  void Stop();
  bool IsRunning() const { return !m_stopped.load(); }
  std::string GetServerName();
  std::string GetAccessCode();
  void SetAccessCode(const std::string& code);
  void SetUpdateSecretary(bool on) { m_updateSecretary.store(on); }
  // A copy made under the lock: the caller may keep it on any thread.
  std::vector<ClientInfo> GetClientInfo();
  static void TerminateSteamToursProcess();

  // One tick of the server loop; public so that a test drives it with its
  // own clock and time step.
  void Tick(double dt);
  void HandleDatagram(const Network::Packet& datagram);
  void HandleTcpChunk(const Network::Packet& chunk, int slot);

  // The server thread's (or a test's, while no thread runs) view.
  StateSync::WorldState& GetWorldState() { return *m_worldState; }
  std::uint32_t GetSlotBits() const { return m_slotBits; }
  // Any thread: the host may watch it while the server runs.
  std::int32_t GetStateNumber() const { return m_stateNumber.load(); }
  void SetDatagramSink(DatagramSink sink) { m_sink = std::move(sink); }
  void SetTcpSink(TcpSink sink) { m_tcpSink = std::move(sink); }
  // Datagrams and TCP messages whose rest was dropped because it was cut
  // short or malformed, and slots whose stream was refused.
  std::uint64_t GetRefusedCount() const { return m_refusedCount.load(); }

 private:
  static std::uint64_t EndpointKey(std::uint32_t address, std::uint16_t port) {
    return static_cast<std::uint64_t>(address) | (static_cast<std::uint64_t>(port) << 32);
  }
  void ServerLoop();
  void ReleaseManagers();
  void CheckTimeOuts();
  void Spin(double dt);
  void ResetSharedState();
  // The broadcast step of a tick: every client's state and audio messages
  // on the send pool, then the supplemental image over TCP.
  void Broadcast(std::uint32_t slotBitsAtTickStart);
  // One client's task: its state message against the state it confirmed
  // (or whole) and the audio of slot 0 and every client's slot. `patches`
  // holds the tick's patches by base, shared by the clients' tasks.
  void SendStateToClient(std::uint64_t key, ClientRecord& client, const std::string& blockA,
                         const std::string& blockB, std::mutex& sendLock, TickPatches& patches);
  void SendSupplementalImage(std::uint32_t slotBitsAtTickStart);
  // The tick's end: the number advances, the state sent becomes a base, the
  // strokes that travelled in it are emptied.
  void EndTick();
  std::uint32_t AckBits(const ClientRecord& client) const;
  void SendStatusReport();
  void Send(const std::vector<std::uint8_t>& bytes, std::size_t size, std::uint32_t address, std::uint16_t port);
  void ApplyItems(const std::uint8_t* bytes, std::size_t size, int slot, const std::string& sender);
  bool Redirects(int slot) const;

  std::shared_ptr<Network::UDPPacketManager> m_udp;
  std::shared_ptr<Network::TCPPacketManager> m_tcp[k_slots];
  double m_statusTimer = 0.0;
  std::string m_serverName;
  std::string m_accessCode;
  std::map<std::uint64_t, ClientRecord> m_clients;
  std::uint32_t m_slotBits = 0;
  std::uint32_t m_slotBitsAtTickEnd = 0;
  std::list<std::unique_ptr<StateSync::WorldState>> m_snapshots;
  std::unique_ptr<StateSync::WorldState> m_worldState;
  std::atomic<std::int32_t> m_stateNumber{0};
  std::vector<std::uint8_t> m_packetBuffer;
  std::int32_t m_tickInterval = 20;
  std::atomic<bool> m_stopped{true};
  std::thread m_thread;
  // One joiner per client, so that one client's incomplete groups can
  // neither crowd out another's nor outlive the client.
  std::map<std::uint64_t, std::unique_ptr<FragmentJoiner>> m_fragments;
  std::unique_ptr<TCPMessageJoiner> m_tcpAssembly[k_slots];
  std::mutex m_mutex;
  std::string m_lastSupplementalImage;
  std::atomic<bool> m_updateSecretary{false};

  Ports m_ports;
  Clock m_clock;
  DatagramSink m_sink;
  TcpSink m_tcpSink;
  // The broadcast's own workers, made at the first broadcast: on the shared
  // pool a long conversion or load would stall every tick until clients
  // time out.
  std::unique_ptr<TaskManager> m_sendPool;
  // Ticks that sent nothing for the backlog, and when that was last said.
  std::uint64_t m_ticksBehind = 0;
  std::int64_t m_lastBehindWarning = 0;
  RefusalLog m_refusals;
  std::atomic<std::uint64_t> m_refusedCount{0};
  // Read on the host's thread (construction, Run): the settings are not
  // the server thread's to read.
  std::string m_statusAddress;
  bool m_statusAddressMissingLogged = false;
};
