#include "ipc/nnglistener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "core/commandserver.h"
#include "ipc/ipcaddress.h"
#include "ipc/nngsocket.h"
#include "ipc/ipccommands.h"
#include "misc/coretrace.h"
#include "misc/frameactivity.h"
#include "misc/logging.h"

namespace {

constexpr char k_endMarker[2] = {'\t', '\0'};

#define VOXMIRA_LISTENER_FAILURE(...)                 \
  do {                                                \
    Print(2, __VA_ARGS__);                            \
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__); \
  } while (false)

// Only the engine's own user may drive it. Called by nng before the pipe
// joins the socket; a refused pipe never delivers a message.
void OnPipeAdded(nng_pipe pipe, nng_pipe_ev, void*) {
  std::uint64_t uid = 0;
  const int rv = nng_pipe_get_uint64(pipe, NNG_OPT_IPC_PEER_UID, &uid);
  const auto own = static_cast<std::uint64_t>(geteuid());
  if (rv == 0 && uid == own) return;
  if (rv != 0) {
    Print(1, "IPC: a peer whose user cannot be told (%s) was refused; only programs of uid %llu may drive the engine",
          nng_strerror(rv), static_cast<unsigned long long>(own));
  } else {
    Print(1, "IPC: a peer of uid %llu was refused; only programs of uid %llu may drive the engine",
          static_cast<unsigned long long>(uid), static_cast<unsigned long long>(own));
  }
  nng_pipe_close(pipe);
}

// Whether a server answers at `url`. nng 1.5.2's listener stops accepting
// for good when a connection closes before the protocol headers have been
// exchanged, and the transport's own test for a live socket at a taken
// address is such a connection: a second engine would leave the first one
// deaf to every later client. A dial exchanges the headers, so asking first
// spares the live engine; nng then only ever tests a socket nobody serves.
bool EngineAnswers(const std::string& url) {
  nng_socket probe = NNG_SOCKET_INITIALIZER;
  if (nng_pair0_open(&probe) != 0) return false;
  const bool answered = nng_dial(probe, url.c_str(), nullptr, 0) == 0;
  nng_close(probe);
  return answered;
}

}  // namespace

namespace {

// Every full Core serves commands from its construction on.
[[maybe_unused]] const bool g_servesCores = (CommandServer::SetMaker({
                                                 [](Core* core) { return new NNGListener(core); },
                                                 [](NNGListener* server) { server->Stop(); },
                                                 [](NNGListener* server) { delete server; },
                                             }),
                                             true);

}  // namespace

NNGListener::NNGListener(Core* core) : m_core(core) {
  // The start-up's record of the managers in the order they are made.
  ShellTrace::Add("NNGListener");
  Open();
  if (m_address.empty()) return;
  if (nng_aio_alloc(&m_operation, nullptr, nullptr) != 0) {
    m_operation = nullptr;
    VOXMIRA_LISTENER_FAILURE("Failed to begin listening on NNG socket. %s: %s.", m_address.c_str(),
                             nng_strerror(NNG_ENOMEM));
    m_address.clear();
    return;
  }
  m_thread = std::thread([this] { ReceiveLoop(); });
}

NNGListener::~NNGListener() {
  ShellTrace::Add("~NNGListener");
  Stop();
}

void NNGListener::Open() {
  nng_socket socket = NNG_SOCKET_INITIALIZER;
  if (nng_pair0_open(&socket) != 0) {
    VOXMIRA_LISTENER_FAILURE("Failed to open listener NNG socket with pair protocol.");
    return;
  }
  m_socket = socket.id;
  m_socketOpen = true;

  const Ipc::Address address = Ipc::ResolveAddress(Ipc::ConfiguredAddress(), /*createFolders=*/true);
  if (!address.error.empty()) {
    VOXMIRA_LISTENER_FAILURE("Failed to begin listening on NNG socket. %s.", address.error.c_str());
    return;
  }
  // A socket left by an engine that died is replaced by the transport; any
  // other file at that path is somebody's data.
  struct stat info {};
  const bool present = lstat(address.socketPath.c_str(), &info) == 0;
  if (present && !S_ISSOCK(info.st_mode)) {
    VOXMIRA_LISTENER_FAILURE("Failed to begin listening on NNG socket. \"%s\" is there and is not a socket; it is left as it is.",
                             address.socketPath.c_str());
    return;
  }
  if (present && EngineAnswers(address.url)) {
    VOXMIRA_LISTENER_FAILURE("Failed to begin listening on NNG socket. %s: %s.", address.url.c_str(),
                             nng_strerror(NNG_EADDRINUSE));
    return;
  }
  const auto onPipeAdding = [](nng_pipe pipe, nng_pipe_ev event, void* self) {
    if (static_cast<NNGListener*>(self)->TakeProbe(pipe.id)) return;
    OnPipeAdded(pipe, event, nullptr);
  };
  nng_pipe_notify(socket, NNG_PIPE_EV_ADD_PRE, onPipeAdding, this);
  const auto onPipe = [](nng_pipe pipe, nng_pipe_ev event, void* self) {
    static_cast<NNGListener*>(self)->NotePipe(event == NNG_PIPE_EV_ADD_POST, pipe.id);
  };
  nng_pipe_notify(socket, NNG_PIPE_EV_ADD_POST, onPipe, this);
  nng_pipe_notify(socket, NNG_PIPE_EV_REM_POST, onPipe, this);
  nng_socket_set_size(socket, NNG_OPT_RECVMAXSZ, k_maxMessageSize);
  nng_socket_set_ms(socket, NNG_OPT_SENDTIMEO, k_sendTimeoutMs);
  m_socketPath = address.socketPath;
  m_address = address.url;
  const int rv = Listen();
  if (rv != 0) {
    m_address.clear();
    VOXMIRA_LISTENER_FAILURE("Failed to begin listening on NNG socket. %s: %s.", address.url.c_str(), nng_strerror(rv));
    return;
  }
  if (nng_socket_set_ms(socket, NNG_OPT_RECVTIMEO, k_receiveTimeoutMs) != 0) {
    m_address.clear();
    VOXMIRA_LISTENER_FAILURE("Failed to set timeout for listening NNG socket.");
    return;
  }
  m_lastAcceptCheck = std::chrono::steady_clock::now();
}

int NNGListener::Listen() {
  nng_listener listener = NNG_LISTENER_INITIALIZER;
  int rv = nng_listener_create(&listener, Ipc::SocketOf(m_socket), m_address.c_str());
  if (rv == 0) rv = nng_listener_set_int(listener, NNG_OPT_IPC_PERMISSIONS, 0600);
  if (rv == 0) rv = nng_listener_start(listener, 0);
  if (rv != 0) {
    if (listener.id != 0) nng_listener_close(listener);
    return rv;
  }
  m_listener = listener.id;
  m_acceptErrorsSeen = 0;
  return 0;
}

void NNGListener::NotePipe(bool added, std::uint32_t pipe) { m_pipes.Note(added, pipe); }

// The check's own connection, as it is about to join the socket: closed
// there, so that it never holds the socket's one peer place. While a check
// runs, the pipe of a peer in this process is taken for it.
bool NNGListener::TakeProbe(std::uint32_t pipe) {
  if (!m_probing.load(std::memory_order_acquire)) return false;
  nng_pipe added = NNG_PIPE_INITIALIZER;
  added.id = pipe;
  std::uint64_t pid = 0;
  if (nng_pipe_get_uint64(added, NNG_OPT_IPC_PEER_PID, &pid) != 0 || pid != static_cast<std::uint64_t>(getpid())) {
    return false;
  }
  bool expected = true;
  if (!m_probing.compare_exchange_strong(expected, false, std::memory_order_acq_rel)) return false;
  m_probeArrived.store(true, std::memory_order_release);
  nng_pipe_close(added);
  return true;
}

// A connection of our own, with the protocol headers exchanged as a peer
// does: whether its pipe reaches the socket. A stuck listener still answers
// the header (its transport negotiates on its own) but never hands the pipe
// over.
bool NNGListener::Accepts(int boundMs) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (m_socketPath.size() >= sizeof(address.sun_path)) return true;
  std::memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);
  const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return true;  // nothing to tell by
  m_probeArrived.store(false, std::memory_order_release);
  m_probing.store(true, std::memory_order_release);
  // A peer whose pipe reaches the socket meanwhile shows as much as the
  // check's own connection would; replacing the listener then would close
  // that peer.
  const std::uint64_t addedBefore = m_pipes.AddedCount();
  // "\0SP\0", the pair protocol (0x10), two reserved bytes.
  static const unsigned char k_header[8] = {0x00, 'S', 'P', 0x00, 0x00, 0x10, 0x00, 0x00};
  bool accepts = true;  // a file that is gone or refuses holds no stuck listener
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
      send(descriptor, k_header, sizeof(k_header), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(k_header))) {
    accepts = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!accepts && !m_stop.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
      accepts = m_probeArrived.load(std::memory_order_acquire) ||
                m_pipes.AddedCount() != addedBefore;
      if (!accepts) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    accepts = accepts || m_stop.load(std::memory_order_acquire);
  }
  m_probing.store(false, std::memory_order_release);
  close(descriptor);
  return accepts;
}

// nng 1.5.2's listener stops accepting for good once a connection closes
// before the protocol headers are exchanged (or right after the peer's
// header): the negotiation's "closed" ends the listener's accept loop, which
// takes it for the listener's own closing. A connection that is made then
// has its headers answered by the transport but never reaches the socket,
// and so does every later client. Closing that listener and starting
// another on the same socket file serves again. nng counts that ending
// among the listener's "other" accept errors, with errors it recovers from
// after a 100 ms pause, so a new one is asked about at once; the periodic
// question is the belt for a stuck state that shows in no count. While a
// peer is attached nothing is asked or replaced: pipes of a replaced
// listener would be closed with it, and the check's own pipe would push
// the peer aside.
void NNGListener::KeepAccepting() {
  if (!m_pipes.Empty()) return;
  if (m_listener != 0) {
    const std::uint64_t errors = AcceptErrors();
    if (errors > m_acceptErrorsSeen) {
      m_acceptErrorsSeen = errors;
      m_lastAcceptCheck = std::chrono::steady_clock::now();
      if (!Accepts(k_acceptAfterErrorMs)) {
        ReplaceListener("a connection closed before its protocol headers left the command socket accepting nothing");
      }
      return;
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - m_lastAcceptCheck < std::chrono::milliseconds(k_acceptCheckMs)) return;
  m_lastAcceptCheck = now;
  if (m_listener != 0 && Accepts(k_acceptAnswerMs)) return;
  ReplaceListener("the command socket stopped accepting connections");
}

std::uint64_t NNGListener::AcceptErrors() const {
  nng_stat* snapshot = nullptr;
  if (nng_stats_get(&snapshot) != 0) return 0;
  nng_listener listener = NNG_LISTENER_INITIALIZER;
  listener.id = m_listener;
  std::uint64_t errors = 0;
  if (nng_stat* own = nng_stat_find_listener(snapshot, listener)) {
    if (nng_stat* other = nng_stat_find(own, "other")) errors = nng_stat_value(other);
  }
  nng_stats_free(snapshot);
  return errors;
}

void NNGListener::ReplaceListener(const char* why) {
  if (m_listener != 0) {
    Print(1, "IPC: %s; it listens again", why);
    nng_listener old = NNG_LISTENER_INITIALIZER;
    old.id = m_listener;
    nng_listener_close(old);
    m_listener = 0;
  }
  const int rv = Listen();
  if (rv != 0) Print(2, "IPC: the command socket cannot listen again: %s", nng_strerror(rv));
  m_lastAcceptCheck = std::chrono::steady_clock::now();
}

void NNGListener::Stop() {
  {
    // The cancel wakes the thread's receive or send at once, rather than at
    // its time-out, which a loaded machine stretches.
    std::lock_guard<std::mutex> lock(m_operationMutex);
    m_stop.store(true, std::memory_order_release);
    if (m_operation != nullptr) nng_aio_cancel(m_operation);
  }
  if (m_thread.joinable()) m_thread.join();
  if (m_operation != nullptr) {
    nng_aio_free(m_operation);
    m_operation = nullptr;
  }
  if (m_socketOpen) {
    nng_close(Ipc::SocketOf(m_socket));
    m_socketOpen = false;
  }
}

int NNGListener::Transfer(nng_msg* outgoing, nng_msg** received, int timeoutMs) {
  const nng_socket socket = Ipc::SocketOf(m_socket);
  {
    std::lock_guard<std::mutex> lock(m_operationMutex);
    if (m_stop.load(std::memory_order_acquire)) {
      if (outgoing != nullptr) nng_msg_free(outgoing);
      return NNG_ECANCELED;
    }
    nng_aio_set_timeout(m_operation, timeoutMs);
    if (outgoing != nullptr) {
      nng_aio_set_msg(m_operation, outgoing);
      nng_send_aio(socket, m_operation);
    } else {
      nng_recv_aio(socket, m_operation);
    }
  }
  nng_aio_wait(m_operation);
  const int rv = nng_aio_result(m_operation);
  if (outgoing != nullptr) {
    // A send that failed leaves its message with the caller.
    if (rv != 0) nng_msg_free(nng_aio_get_msg(m_operation));
  } else if (rv == 0) {
    *received = nng_aio_get_msg(m_operation);
  }
  nng_aio_set_msg(m_operation, nullptr);
  return rv;
}

std::shared_ptr<IpcCommand> NNGListener::CreateCommand(std::uint32_t id, Core* core) {
  switch (static_cast<IpcCommandId>(id)) {
    case IpcCommandId::OpenProject: return std::make_shared<OpenProjectCommand>(core);
    case IpcCommandId::CreateProject: return std::make_shared<CreateProjectCommand>(core);
    case IpcCommandId::ImportShaderSettings: return std::make_shared<ImportShaderSettingsCommand>(core);
    case IpcCommandId::ExportShaderSettings: return std::make_shared<ExportShaderSettingsCommand>(core);
    case IpcCommandId::RefreshLists: return std::make_shared<RefreshListsCommand>(core);
    case IpcCommandId::PlayPresentation: return std::make_shared<PlayPresentationCommand>(core);
    case IpcCommandId::JoinServer: return std::make_shared<JoinServerCommand>(core);
    case IpcCommandId::ShootConfetti: return std::make_shared<ShootConfettiCommand>(core);
    case IpcCommandId::DisplayMessage: return std::make_shared<DisplayMessageCommand>(core);
    case IpcCommandId::Authenticate: return std::make_shared<AuthenticateCommand>(core);
    case IpcCommandId::Shutdown: return std::make_shared<ShutdownCommand>(core);
    case IpcCommandId::CloseProjects: return std::make_shared<CloseProjectsCommand>(core);
    case IpcCommandId::RecordPresentation: return std::make_shared<RecordPresentationCommand>(core);
    case IpcCommandId::FindCells: return std::make_shared<FindCellsCommand>(core);
    case IpcCommandId::SetTVSlide: return std::make_shared<SetTVSlideCommand>(core);
  }
  return {};
}

void NNGListener::ReceiveLoop() {
  while (!m_stop.load(std::memory_order_acquire)) {
    nng_msg* message = nullptr;
    KeepAccepting();
    // Time-outs and errors go round again; the flag is read each time.
    if (Transfer(nullptr, &message, k_receiveTimeoutMs) != 0) continue;
    m_peer = nng_msg_get_pipe(message).id;
    if (m_droppedPeers.count(m_peer) != 0) {
      // Sent before that peer was dropped: its answer would reach the next.
      nng_msg_free(message);
      continue;
    }
    const std::size_t size = nng_msg_len(message);
    const std::vector<char> bytes(static_cast<const char*>(nng_msg_body(message)),
                                  static_cast<const char*>(nng_msg_body(message)) + size);
    nng_msg_free(message);
    Serve(bytes.data(), bytes.size());
  }
}

void NNGListener::Serve(const char* bytes, std::size_t size) {
  m_answerBroken = false;
  if (size < 4) {
    SendLine("A command message starts with a 4-byte command id; this one holds " + std::to_string(size) +
             " byte(s).");
    SendEndMarker();
    return;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  const std::uint32_t id = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  std::shared_ptr<IpcCommand> command = CreateCommand(id, m_core);
  if (!command) {
    SendLine("There is no command with id " + std::to_string(id) + "; the ids are 0 to " +
             std::to_string(k_ipcCommandCount - 1) + ".");
    SendEndMarker();
    return;
  }
  // The listener's own copy: the command may keep reading it after Run.
  const std::vector<char> payload(bytes + 4, bytes + size);
  // What a command changes shows at once, in a window that rests too.
  FrameActivity::Note();
  try {
    command->Run(payload.empty() ? nullptr : payload.data(), payload.size());
  } catch (const std::exception& error) {
    command->FinishWith(command->FailureLine(error.what()));
  } catch (...) {
    command->FinishWith(command->FailureLine(nullptr));
  }
  Relay(*command);
  FrameActivity::Note();
  if (m_stop.load(std::memory_order_acquire)) return;
  SendEndMarker();
}

void NNGListener::Relay(IpcCommand& command) {
  while (!command.IsFinished()) {
    // Every queued line goes in each pass, in queue order.
    while (command.HasReplyLines()) {
      const std::string line = command.PopReplyLine();
      if (!m_answerBroken) SendLine(line);
    }
    if (command.IsFinished()) break;
    if (m_stop.load(std::memory_order_acquire)) {
      command.Abandon();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(k_pollMs));
  }
}

namespace {

// A message holding `size` bytes from `bytes`, or null when nng has no
// memory for it.
nng_msg* MessageOf(const char* bytes, std::size_t size) {
  nng_msg* message = nullptr;
  if (nng_msg_alloc(&message, size) != 0) return nullptr;
  std::memcpy(nng_msg_body(message), bytes, size);
  return message;
}

}  // namespace

bool NNGListener::SendLine(const std::string& line) {
  if (m_answerBroken) return false;
  nng_msg* message = MessageOf(line.c_str(), line.size() + 1);
  if (message != nullptr && Transfer(message, nullptr, k_sendTimeoutMs) == 0) return true;
  // A stop cancels the send of an answer: that answer is abandoned, not
  // failed.
  m_answerBroken = true;
  if (m_stop.load(std::memory_order_acquire)) return false;
  std::printf("ERROR: Failed to send message via NNG.\n");
  std::fflush(stdout);
  Print(1, "IPC: the client did not take a reply; the rest of this answer is dropped");
  DropPeer();
  return false;
}

// A peer that does not take its answers within the send time-out holds the
// socket (a pair serves one peer) and costs that time-out on every answer:
// its pipe is closed, and what it sent before is not answered.
void NNGListener::DropPeer() {
  if (m_peer == 0) return;
  m_droppedPeers.insert(m_peer);
  nng_pipe pipe = NNG_PIPE_INITIALIZER;
  pipe.id = m_peer;
  nng_pipe_close(pipe);
  Print(1, "IPC: a client that did not take its answers was disconnected");
  m_peer = 0;
}

void NNGListener::SendEndMarker() {
  if (m_answerBroken) return;
  nng_msg* message = MessageOf(k_endMarker, sizeof(k_endMarker));
  if ((message == nullptr || Transfer(message, nullptr, k_sendTimeoutMs) != 0) &&
      !m_stop.load(std::memory_order_acquire)) {
    std::printf("ERROR: Failed to send message via NNG.\n");
    std::fflush(stdout);
    Print(1, "IPC: the client did not take the end of an answer");
    DropPeer();
  }
}
