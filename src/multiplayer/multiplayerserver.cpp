#include "multiplayer/multiplayerserver.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/fragmentjoiner.h"
#include "multiplayer/packettype.h"
#include "multiplayer/tcpmessagejoiner.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "online/webservice.h"
#include "platform/processes.h"
#include "platform/username.h"
#include "statesync/statebuffer.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

std::int64_t SystemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Dotted(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFFu),
                static_cast<int>((address >> 16) & 0xFFu), static_cast<int>((address >> 8) & 0xFFu),
                static_cast<int>(address & 0xFFu));
  return text;
}

std::string Peer(std::uint32_t address, std::uint16_t port) { return Dotted(address) + ":" + std::to_string(port); }

int CountBits(std::uint32_t bits) { return __builtin_popcount(bits); }

}  // namespace

MultiplayerServer::MultiplayerServer() : MultiplayerServer(Ports{}, Clock{}) {}

MultiplayerServer::MultiplayerServer(Ports ports, Clock clock)
    : m_worldState(std::make_unique<StateSync::WorldState>()), m_ports(ports), m_clock(std::move(clock)) {
  ShellTrace::Add("MultiplayerServer");
  if (!m_clock) m_clock = SystemSeconds;
  m_statusAddress = ConfigManager::GetStringVariable(k_statusAddressSetting);
  m_worldState->Reset();
  TerminateSteamToursProcess();
}

MultiplayerServer::~MultiplayerServer() {
  ShellTrace::Add("~MultiplayerServer");
  Stop();
}

void MultiplayerServer::TerminateSteamToursProcess() {
  const int id = Platform::TerminateFirstProcessNamed("steamtours.exe");
  if (id > 0) Print(0, "Terminated steamtours.exe, process %d", id);
}

void MultiplayerServer::Run() {
  TerminateSteamToursProcess();
  Run(Platform::GetLoginName());
}

void MultiplayerServer::Run(const std::string& name) {
  if (m_thread.joinable()) return;
  auto udp = std::make_shared<Network::UDPPacketManager>(m_ports.udp);
  const int bindError = errno;
  if (!udp->IsBound()) {
    // No client could ever reach a server whose port is not its own.
    Print(2, "The multiplayer server could not bind UDP port %d (%s); it does not start.",
          static_cast<int>(m_ports.udp), std::strerror(bindError));
    return;
  }
  m_udp = udp;
  m_udp->Start();
  m_statusAddress = ConfigManager::GetStringVariable(k_statusAddressSetting);
  for (int s = 0; s < k_slots; ++s) {
    m_tcp[s] = std::make_shared<Network::TCPPacketManager>(m_ports.firstTcp + s);
    // A slot's port serves the client that holds the slot, and nobody else:
    // the supplemental image goes out over it and items come in.
    m_tcp[s]->RestrictPeer(0);
    m_tcp[s]->Init();
    m_tcp[s]->Listen();
    m_tcpAssembly[s].reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serverName = name;
    for (const auto& [key, client] : m_clients) m_tcp[client.slot]->RestrictPeer(static_cast<std::uint32_t>(key));
  }
  Print(0, "Starting server: %s", name.c_str());
  m_packetBuffer.assign(k_maxDatagramSize, 0);
  m_stateNumber = 0;
  m_worldState->Reset();
  // The numbers start again at 0: a base or an acknowledgement of the last
  // run would name another state of the same number.
  m_snapshots.clear();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [key, client] : m_clients) {
      client.confirmedStateNumber = 0;
      client.sentStates.clear();
    }
  }
  m_lastSupplementalImage.clear();
  // Clients kept from the last run meet new TCP managers: they count as
  // joined in the first tick.
  m_slotBitsAtTickEnd = 0;
  m_stopped.store(false);
  m_thread = std::thread([this] { ServerLoop(); });
}

void MultiplayerServer::ReleaseManagers() {
  m_udp.reset();
  for (auto& tcp : m_tcp) tcp.reset();
}

void MultiplayerServer::Stop() {
  if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
    Print(1, "The multiplayer server cannot be stopped from its own thread; Stop is ignored.");
    return;
  }
  m_stopped.store(true);
  // The thread ends first: it takes the managers' pointers during a tick,
  // and no call of a tick waits on a socket.
  if (m_thread.joinable()) m_thread.join();
  m_thread = std::thread();
  ReleaseManagers();
}

std::string MultiplayerServer::GetServerName() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_serverName;
}

std::string MultiplayerServer::GetAccessCode() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_accessCode;
}

void MultiplayerServer::SetAccessCode(const std::string& code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accessCode = code;
}

std::vector<MultiplayerServer::ClientInfo> MultiplayerServer::GetClientInfo() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<ClientInfo> list;
  list.reserve(m_clients.size());
  for (const auto& [key, record] : m_clients) {
    list.push_back({static_cast<std::uint32_t>(key & 0xFFFFFFFFu), static_cast<int>((key >> 32) & 0xFFFFu),
                    record.loss, record.name});
  }
  return list;
}

void MultiplayerServer::ServerLoop() {
  while (!m_stopped.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(m_tickInterval));
    if (m_stopped.load()) break;
    Tick(m_tickInterval / 1000.0);
  }
}

bool MultiplayerServer::Redirects(int slot) const {
  const int narrator = m_worldState->GetNarrationMenuState() >> 8;
  return narrator != 0 && narrator != slot;
}

void MultiplayerServer::Tick(double dt) {
  if (m_updateSecretary.load()) {
    m_statusTimer += dt;
    if (m_statusTimer > 10.0) {
      SendStatusReport();
      m_statusTimer = 0.0;
    }
  }

  const int narrator = m_worldState->GetNarrationMenuState() >> 8;
  if (narrator != 0 && (m_slotBits & (1u << narrator)) == 0) m_worldState->SetNarrationMenuState(0);

  // The slot bits as the last tick left them: in a running server nothing
  // joins between ticks, so these are the bits at this tick's start, and a
  // host that hands datagrams over between ticks has them counted in the
  // next one.
  const std::uint32_t before = m_slotBitsAtTickEnd;
  // Hold what the tick uses: Stop may release the managers meanwhile.
  const std::shared_ptr<Network::UDPPacketManager> udp = m_udp;
  if (udp) {
    const std::size_t count = udp->GetReceivedCount();
    for (std::size_t i = 0; i < count; ++i) {
      if (m_stopped.load()) return;
      const Network::Packet datagram = udp->PopPacket();
      if (datagram.GetSize() == 0) break;
      HandleDatagram(datagram);
    }
  }
  for (int s = 0; s < k_slots; ++s) {
    const std::shared_ptr<Network::TCPPacketManager> tcp = m_tcp[s];
    if (!tcp) continue;
    const std::size_t count = tcp->GetReceivedCount();
    for (std::size_t i = 0; i < count; ++i) {
      if (m_stopped.load()) return;
      const Network::Packet chunk = tcp->PopPacket();
      if (chunk.GetSize() == 0) break;
      HandleTcpChunk(chunk, s);
    }
  }

  CheckTimeOuts();
  Spin(dt);
  Broadcast(before);

  const std::uint32_t now = m_slotBits;
  if (now != before) {
    if (now != 0) {
      for (int s = 0; s < k_slots; ++s) {
        if ((before & (1u << s)) != 0 && (now & (1u << s)) == 0 && m_tcp[s]) m_tcp[s]->ClearSendQueue();
      }
    } else {
      ResetSharedState();
    }
  }
  EndTick();
  m_slotBitsAtTickEnd = m_slotBits;
}

void MultiplayerServer::Send(const std::vector<std::uint8_t>& bytes, std::size_t size, std::uint32_t address,
                             std::uint16_t port) {
  Network::Packet packet(bytes.data(), static_cast<std::uint16_t>(size));
  packet.SetAddress(port, address);
  if (m_sink) {
    m_sink(packet);
  } else if (const std::shared_ptr<Network::UDPPacketManager> udp = m_udp) {
    udp->PushPacket(packet);
  }
}

void MultiplayerServer::ApplyItems(const std::uint8_t* bytes, std::size_t size, int slot, const std::string& sender) {
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(reinterpret_cast<const char*>(bytes), size), VF::Path());
  const bool redirect = Redirects(slot);
  try {
    while (stream.Tell() < size) {
      const StateProcessorRegister::Result result =
          StateProcessorRegister::ProcessState(m_worldState.get(), stream, redirect, slot);
      if (result.outcome == StateProcessorRegister::Outcome::UnknownType) break;
    }
  } catch (const std::exception& error) {
    // An item cut short: what it started is not applied, the rest of the
    // message cannot be located, the tick goes on.
    m_refusedCount.fetch_add(1);
    m_refusals.Refuse(sender, "the rest of a message", error.what());
  }
}

void MultiplayerServer::HandleDatagram(const Network::Packet& datagram) {
  const std::uint32_t address = datagram.GetAddress();
  const std::uint16_t port = datagram.GetPort();
  const std::string sender = Peer(address, port);
  UDPPacketHeader header;
  const DatagramRefusal refusal = OpenDatagram(datagram.GetData(), datagram.GetSize(), header);
  if (refusal == DatagramRefusal::NotOurProtocol) return;
  if (refusal != DatagramRefusal::None) {
    m_refusedCount.fetch_add(1);
    m_refusals.Refuse(sender, "a datagram of " + std::to_string(datagram.GetSize()) + " bytes",
                      refusal == DatagramRefusal::TooShort ? "it ends inside its header" : "it is too large");
    return;
  }
  if (m_packetBuffer.size() != k_maxDatagramSize) m_packetBuffer.assign(k_maxDatagramSize, 0);

  if (header.type == static_cast<std::uint8_t>(PacketType::DiscoveryRequest)) {
    UDPPacketHeader reply;
    reply.type = static_cast<std::uint8_t>(PacketType::DiscoveryReply);
    reply.groupSize = 0;
    VF::FileHandle body = ConstructPacketBody(m_packetBuffer, reply);
    std::string name;
    std::string code;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      name = m_serverName;
      code = m_accessCode;
    }
    VFSerialisation::WriteString(body, name);
    VFSerialisation::WriteString(body, code);
    VFSerialisation::WriteString(body, StateProcessorRegister::GetProcessorHash());
    Send(m_packetBuffer, body.Tell(), address, port);
    return;
  }

  const std::uint64_t key = EndpointKey(address, port);
  std::unique_lock<std::mutex> lock(m_mutex);
  auto found = m_clients.find(key);
  if (found == m_clients.end()) {
    int slot = 0;
    for (int s = 1; s < k_slots; ++s) {
      if ((m_slotBits & (1u << s)) == 0) {
        slot = s;
        break;
      }
    }
    if (slot == 0) {
      Print(1, "S: Could not connect client, all slots full: IP: %s Port: %d", Dotted(address).c_str(),
            static_cast<int>(port));
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      return;
    }
    m_slotBits |= 1u << slot;
    Print(0, "S: Connected client: IP: %s Port: %d Slot: %u", Dotted(address).c_str(), static_cast<int>(port),
          static_cast<unsigned>(slot));
    Print(3, "Bit field: %u", m_slotBits);
    if (m_tcp[slot]) m_tcp[slot]->RestrictPeer(address);
    ClientRecord record;
    record.slot = static_cast<std::uint8_t>(slot);
    found = m_clients.emplace(key, std::move(record)).first;
  }
  ClientRecord& client = found->second;
  client.lastHeard = m_clock();
  client.loss = (3200 - 100 * CountBits(header.ackBitfield)) / 32;
  if (header.sequence > client.highestIncomingSequence) client.highestIncomingSequence = header.sequence;
  client.receivedSequences.push_back(header.sequence);
  while (client.receivedSequences.size() > k_keptSequences) client.receivedSequences.pop_front();

  const bool keepAlive = header.type == static_cast<std::uint8_t>(PacketType::KeepAlive);
  for (std::uint32_t i = 0; i <= 32; ++i) {
    if (i != 0 && (header.ackBitfield & (1u << (i - 1))) == 0) continue;
    const std::uint32_t confirmed = header.ack - i;
    for (auto it = client.sentStates.begin(); it != client.sentStates.end();) {
      if (it->sequence == confirmed) {
        if (!keepAlive) client.confirmedStateNumber = it->stateNumber;
        it = client.sentStates.erase(it);
      } else {
        ++it;
      }
    }
  }
  const int slot = client.slot;

  if (keepAlive) {
    UDPPacketHeader reply;
    reply.sequence = client.outgoingSequence++;
    reply.ack = client.highestIncomingSequence;
    reply.ackBitfield = AckBits(client);
    reply.type = static_cast<std::uint8_t>(PacketType::KeepAlive);
    reply.clientSlots = m_slotBits;
    reply.groupID = 0;
    reply.groupSize = 1;
    lock.unlock();
    VF::FileHandle body = ConstructPacketBody(m_packetBuffer, reply);
    Send(m_packetBuffer, body.Tell(), address, port);
    return;
  }
  lock.unlock();

  if (header.type != static_cast<std::uint8_t>(PacketType::Update)) return;
  const std::uint8_t* body = datagram.GetData() + k_datagramHeaderEnd;
  const std::size_t bodySize = datagram.GetSize() - k_datagramHeaderEnd;
  if (header.groupSize < 2) {
    ApplyItems(body, bodySize, slot, sender);
    return;
  }
  std::unique_ptr<FragmentJoiner>& joiner = m_fragments[key];
  if (!joiner) joiner = std::make_unique<FragmentJoiner>(false, k_fragmentBytesPerClient);
  std::vector<std::uint8_t> item;
  const std::uint64_t refusedBefore = joiner->Refusals().Count();
  if (joiner->Offer(sender, header, body, bodySize, item)) ApplyItems(item.data(), item.size(), slot, sender);
  m_refusedCount.fetch_add(joiner->Refusals().Count() - refusedBefore);
}

void MultiplayerServer::HandleTcpChunk(const Network::Packet& chunk, int slot) {
  if (slot < 0 || slot >= k_slots) return;
  std::unique_ptr<TCPMessageJoiner>& joiner = m_tcpAssembly[slot];
  if (!joiner) joiner = std::make_unique<TCPMessageJoiner>("TCP slot " + std::to_string(slot));
  if (joiner->Refused()) return;
  std::vector<std::vector<std::uint8_t>> items;
  const bool fine = joiner->Feed(chunk.GetData(), chunk.GetSize(), items);
  for (const std::vector<std::uint8_t>& item : items) {
    ApplyItems(item.data(), item.size(), slot, "TCP slot " + std::to_string(slot));
  }
  if (!fine) {
    // The stream cannot be cut into messages any more: the connection goes
    // and the slot's next connection starts a new stream.
    m_refusedCount.fetch_add(1);
    Print(1, "The multiplayer server closes the TCP connection of slot %d: its stream is unreadable.", slot);
    if (m_tcp[slot]) m_tcp[slot]->CloseConnections();
    joiner.reset();
  }
}

void MultiplayerServer::CheckTimeOuts() {
  const std::int64_t now = m_clock();
  std::vector<std::uint64_t> lost;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& [key, client] : m_clients) {
    const std::int64_t silence = now - client.lastHeard;
    m_worldState->SetInactiveUsers(client.slot, silence != 0 && silence != 1);
    if (silence > 10) lost.push_back(key);
  }
  for (std::uint64_t key : lost) {
    const auto found = m_clients.find(key);
    const int slot = found->second.slot;
    Print(0, "S: Lost connection with client: IP: %s Port: %d Slot: %u",
          Dotted(static_cast<std::uint32_t>(key & 0xFFFFFFFFu)).c_str(), static_cast<int>((key >> 32) & 0xFFFFu),
          static_cast<unsigned>(slot));
    m_slotBits &= ~(1u << slot);
    if (m_tcp[slot]) {
      // The connections go with the slot: left open, the old holder would
      // share the next holder's stream, its image and its items.
      m_tcp[slot]->RestrictPeer(0);
      m_tcp[slot]->CloseConnections();
    }
    // The slot's next holder starts a stream of its own.
    m_tcpAssembly[slot].reset();
    m_clients.erase(found);
    m_fragments.erase(key);
    Print(3, "Bit field: %u", m_slotBits);
  }
}

void MultiplayerServer::Spin(double dt) {
  if (!m_worldState->GetSpinData()) return;
  const glm::mat4 m = m_worldState->GetProjectTransformation();
  const glm::vec3 t(m[3]);
  glm::mat4 m0 = m;
  m0[3] = glm::vec4(0.0f, 0.0f, 0.0f, m[3][3]);
  const glm::mat4 r = glm::rotate(glm::mat4(1.0f), static_cast<float>(dt * -0.5), glm::vec3(0.0f, 0.0f, 1.0f));
  glm::mat4 translate(1.0f);
  translate[3] = glm::vec4(t, 1.0f);
  m_worldState->SetProjectTransformation(translate * r * m0);
}

void MultiplayerServer::ResetSharedState() {
  StateSync::WorldState& state = *m_worldState;
  StateSync::StateBuffer& buffer = state.GetStateBuffer();
  const std::string empty;
  buffer.Set(StateSync::StateBuffer::k_openedProjectSection, empty);
  buffer.Set(StateSync::StateBuffer::k_attachedProjectSection, empty);
  buffer.Set(StateSync::StateBuffer::k_shaderUniformsSection, empty);
  buffer.Set(StateSync::StateBuffer::k_attachedShaderUniformsSection, empty);
  state.SetShaderVariant(-1);
  state.SetAttachedShaderVariant(-1);
  state.SetColorPalette(-1);
  state.SetAttachedColorPalette(-1);
  state.SetColorMatrix(glm::ivec4(-1));
  state.SetAttachedColorMatrix(glm::ivec4(-1));
  state.SetSupplementalImage("", VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path()));
}

void MultiplayerServer::SendStatusReport() {
  if (m_statusAddress.empty()) {
    if (!m_statusAddressMissingLogged) {
      m_statusAddressMissingLogged = true;
      Print(0, "The setting \"%s\" is empty: the multiplayer server sends no status report.",
            k_statusAddressSetting);
    }
    return;
  }
  std::size_t users = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    users = m_clients.size();
  }
  // The hash is lowercase hex: nothing in it needs escaping.
  const std::string body = "{\"Processor hash\":\"" + StateProcessorRegister::GetProcessorHash() +
                           "\",\"User count\":" + std::to_string(users) + "}\n";
  WebUtils::UrlRequestPtr request = WebUtils::Service::GetInstance().NewRequest();
  request->SetUrl("http://" + WebUtils::JoinUrl(m_statusAddress, "serverApp", "acceptServerStatus"));
  request->SetMethod(WebUtils::UrlRequest::POST);
  request->AddHeader("Content-Type", "application/json");
  request->SetData(body);
  // Nobody waits for the answer: a refused report is followed by the next.
  WebUtils::Service::GetInstance().AddRequest(request);
}
