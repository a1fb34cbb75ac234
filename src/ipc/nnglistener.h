#pragma once
// The engine's command server: a pair socket on the user's IPC address (see
// ipcaddress.h) and one receive thread. Each message becomes a command;
// its reply lines go back as they are queued, each with its NUL, and the
// answer ends with the marker "\t" and its NUL. Commands run one after
// another.
//
// Only programs of the user who runs the engine are served: the socket's
// folder is private, the socket mode 0600, and a peer of another uid is
// closed as its pipe is added. Payloads are never logged (some carry
// credentials).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ipc/attachedpipes.h"
#include "ipc/ipccommand.h"
#include "misc/vfexport.h"

class Core;
struct nng_aio;
struct nng_msg;

class VOXMIRA_API NNGListener {
 public:
  // nng's receive limit: a larger message drops the peer's pipe.
  static constexpr std::size_t k_maxMessageSize = 1 << 20;
  static constexpr int k_receiveTimeoutMs = 100;
  // A peer that stops reading costs at most this, once: it is then
  // disconnected.
  static constexpr int k_sendTimeoutMs = 2000;
  static constexpr int k_pollMs = 10;
  // While no peer is attached, how often the listener is asked whether it
  // still accepts, and how long its answer may take. That is the belt: a
  // new accept error in nng's count is seen at the next pass of the
  // receive loop (within k_receiveTimeoutMs) and asked about at once, with
  // the shorter bound, which covers nng's 100 ms pause after an error it
  // recovers from.
  static constexpr int k_acceptCheckMs = 500;
  static constexpr int k_acceptAnswerMs = 3000;
  static constexpr int k_acceptAfterErrorMs = 500;

  // Opens, listens and starts the thread; a failing step is logged with its
  // reason and leaves a listener that serves nothing.
  explicit NNGListener(Core* core);
  ~NNGListener();
  NNGListener(const NNGListener&) = delete;
  NNGListener& operator=(const NNGListener&) = delete;

  // The command of that id, or empty for an id outside 0 to 14.
  static std::shared_ptr<IpcCommand> CreateCommand(std::uint32_t id, Core* core);

  // Ends serving: the command in progress is abandoned, the thread joined and
  // the socket closed. The destructor calls it; Core calls it first, before
  // the managers a command could still reach are gone. Frame thread.
  void Stop();

  bool IsListening() const { return m_thread.joinable(); }
  // The address served ("ipc://..."), empty when listening failed.
  const std::string& GetAddress() const { return m_address; }
  Core* GetCore() const { return m_core; }

 private:
  void Open();
  // Starts a listener on m_address's socket; nng's error, 0 when it listens.
  int Listen();
  // When no peer is attached and the last check is old: whether the
  // listener still completes a connection's protocol headers; one that does
  // not is replaced.
  void KeepAccepting();
  // The accept errors nng counted for the listener (its "other" count,
  // where an accept that ended for good lands); 0 when it cannot be read.
  std::uint64_t AcceptErrors() const;
  void ReplaceListener(const char* why);
  // Whether a connection of our own reaches the socket within `boundMs`.
  bool Accepts(int boundMs);
  bool TakeProbe(std::uint32_t pipe);
  // nng's pipe events, on its threads.
  void NotePipe(bool added, std::uint32_t pipe);
  void ReceiveLoop();
  // One message: its command run and its lines relayed, then the marker.
  void Serve(const char* bytes, std::size_t size);
  void Relay(IpcCommand& command);
  // False when the peer did not take it.
  bool SendLine(const std::string& line);
  void SendEndMarker();
  void DropPeer();
  // One receive (`outgoing` null; the message lands in `*received`) or one
  // send of `outgoing` (taken in every case) on the thread's operation,
  // which Stop cancels. nng's result; NNG_ECANCELED once stopping.
  int Transfer(nng_msg* outgoing, nng_msg** received, int timeoutMs);

  Core* m_core;
  std::uint32_t m_socket = 0;
  bool m_socketOpen = false;
  std::string m_address;
  std::string m_socketPath;
  std::uint32_t m_listener = 0;
  // The listener's accept errors already asked about.
  std::uint64_t m_acceptErrorsSeen = 0;
  std::chrono::steady_clock::time_point m_lastAcceptCheck{};
  // The pipes attached now (nng's threads add and remove them).
  AttachedPipes m_pipes;
  // A check's connection is on its way, and it has reached the socket.
  std::atomic<bool> m_probing{false};
  std::atomic<bool> m_probeArrived{false};
  // The peer of the message being served, and the peers dropped for not
  // taking their answers: what they sent before is not answered to the
  // next peer. Receive thread only.
  std::uint32_t m_peer = 0;
  std::set<std::uint32_t> m_droppedPeers;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  // The receive thread's send or receive in flight. nng 1.5.2 can panic on a
  // mutex it has destroyed when a socket is closed under another thread's
  // blocking call, so Stop never closes under one: it cancels this
  // operation, joins the thread, and only then closes. The mutex makes
  // "not stopping, so start the operation" one step against Stop's "stop,
  // and cancel what was started".
  std::mutex m_operationMutex;
  nng_aio* m_operation = nullptr;
  // Set by a failed send; the rest of that answer is dropped.
  bool m_answerBroken = false;
};
