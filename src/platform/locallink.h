#pragma once
// A local link through which other programs of the same user hand the
// running engine a short text: a Unix-domain stream socket in the user's
// private run-time folder, served without a thread of its own. Whoever owns
// the link calls Pump from the frame thread; every callback runs inside it.
//
// The conversation, for each connection:
//   1. the client sends the service name and the topic name, each ending in
//      a NUL (at most k_maxNameBytes bytes each, else the link is closed);
//   2. the callback gets a Connect transaction with both names; the link
//      answers one byte, 1 accepted, or 0 refused and then closes;
//   3. the client sends one execute text of at most k_maxTextBytes bytes,
//      ending at its NUL or where the client stops sending (shutdown of its
//      writing side); a longer text is cut after k_maxTextBytes bytes, as a
//      fixed-size read would cut it;
//   4. the callback gets an Execute transaction with the text; the link
//      answers one acknowledgement byte (1 when the callback took it, else
//      0) and closes.
//
// What keeps other users out: the folder (0700) and the socket (0600), and
// each peer's credentials (SO_PEERCRED): a peer of another uid is closed
// without an answer. Every connection is non-blocking; at most
// k_maxConnections are served at once (the rest wait in the listen queue),
// and one that has sent nothing for k_connectionLimit since it was accepted
// or last answered (seen at a Pump that found nothing to read) is dropped,
// so a silent client never holds a slot; frames slower than the limit still
// serve a client that answers at once.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Platform {

class LocalLink {
 public:
  enum class Transaction { Connect, Execute };
  // Connect: `a` the service, `b` the topic. Execute: `a` the topic, `b`
  // the text. Answers whether the transaction is accepted.
  using Callback = std::function<bool(Transaction, const std::string& a, const std::string& b)>;

  static constexpr std::size_t k_maxNameBytes = 255;
  static constexpr std::size_t k_maxTextBytes = 255;
  static constexpr std::size_t k_maxConnections = 8;
  static constexpr std::chrono::milliseconds k_connectionLimit{1000};

  LocalLink();
  ~LocalLink();
  LocalLink(const LocalLink&) = delete;
  LocalLink& operator=(const LocalLink&) = delete;

  // Makes the socket (not bound yet). False, with the reason, when the
  // system gives none; a second call while initialised changes nothing.
  bool Initialize(Callback callback, std::string* reason);
  bool IsInitialized() const;
  // Binds the socket at `socketPath` (its folder must be the user's private
  // one) and listens. A socket file that no program listens on any more (a
  // killed instance's) is replaced; one that a live program serves is left
  // to it and refused. False, with the reason, on any failure.
  bool NameService(const std::string& socketPath, std::string* reason);
  bool IsListening() const;
  const std::string& GetSocketPath() const;
  // Accepts, reads and answers what has arrived; never blocks.
  void Pump();
  // Closes every connection and the socket, and removes the socket file
  // when it is still the one this link bound.
  void Uninitialize();

  // Connections being served now.
  std::size_t GetConnectionCount() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace Platform
