#pragma once
// The link through which other programs of the user hand the running engine
// a request as a short text: a private room to join by its access code
// ("<a>::<b>::<code>") or a dataset-relay link ("<a>::<b>::dataroost::..."),
// passed on to the host. The texts arrive over the local link
// (platform/locallink.h), service "Voxmira", topic "Voxmira_DDE", whose
// socket "Voxmira_DDE" lies beside the command socket in the user's private
// run-time folder.
//
// Everything runs on the frame thread: Init and Free from the application,
// Pump from the execution driver right after the window's events, which
// only records a request, and the two checks from the application's frame
// update, which act on it. So the pending request needs no lock.
#include <string>

#include "platform/locallink.h"

class Core;
class CSharpCallback;

class DDEHandler {
 public:
  static constexpr const char* k_serviceName = "Voxmira";
  static constexpr const char* k_topicName = "Voxmira_DDE";

  explicit DDEHandler(Core* core);
  ~DDEHandler();
  DDEHandler(const DDEHandler&) = delete;
  DDEHandler& operator=(const DDEHandler&) = delete;

  // Opens the process's link; its failures are shown as warning boxes and
  // the engine goes on without it. A second Init while it lives does
  // nothing.
  static void Init();
  // Closes the link and removes its socket.
  static void Free();
  // Takes and answers what the link's clients have sent (frame thread).
  static void Pump();
  // The socket the link serves; empty when it serves none.
  static std::string GetSocketPath();

  // Acts on a pending private-room request: looks the room up, then joins
  // it or shows why not. Once per frame, before CheckForDataRoostLaunch.
  void CheckForPrivateServerLaunch();
  // Hands a pending dataset-relay link to the host's callback while
  // checking is enabled.
  void CheckForDataRoostLaunch();
  void SetDataRoostCheckEnabled(bool enabled) { m_checkEnabled = enabled; }
  // Not owned; null: links are taken and dropped.
  void SetDataRoostLinkCallback(CSharpCallback* callback) { m_linkCallback = callback; }
  Core* GetCore() const { return m_core; }

  // The link's callback: a connect on the service and topic is accepted,
  // an execute text on the topic is recorded as a request.
  static bool OnDdeTransaction(Platform::LocalLink::Transaction transaction, const std::string& a,
                               const std::string& b);

  // The pending requests, as the link left them.
  static const std::string& GetPendingAccessCode();
  static bool IsRoomPending();
  static const std::string& GetPendingLink();
  static bool IsLinkPending();

 private:
  Core* m_core;
  CSharpCallback* m_linkCallback = nullptr;
  bool m_checkEnabled = false;
};
