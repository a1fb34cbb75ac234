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
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
  // A peer that stops reading costs at most this per answer.
  static constexpr int k_sendTimeoutMs = 2000;
  static constexpr int k_pollMs = 10;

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
  void ReceiveLoop();
  // One message: its command run and its lines relayed, then the marker.
  void Serve(const char* bytes, std::size_t size);
  void Relay(IpcCommand& command);
  // False when the peer did not take it.
  bool SendLine(const std::string& line);
  void SendEndMarker();
  // One receive (`outgoing` null; the message lands in `*received`) or one
  // send of `outgoing` (taken in every case) on the thread's operation,
  // which Stop cancels. nng's result; NNG_ECANCELED once stopping.
  int Transfer(nng_msg* outgoing, nng_msg** received, int timeoutMs);

  Core* m_core;
  std::uint32_t m_socket = 0;
  bool m_socketOpen = false;
  std::string m_address;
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
