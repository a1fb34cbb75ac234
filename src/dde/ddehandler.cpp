/*
 * Takes short texts that other programs send over one process-wide local link, records them as
 * pending requests and acts on them later. Init makes the link and then gives it a socket; Pump
 * lets the link call OnDdeTransaction, which does no more than log the text and fill the record.
 * CheckForPrivateServerLaunch and CheckForDataRoostLaunch then consume the record. The link and
 * the record are static and shared by all handlers, whereas the host's callback and its enabling
 * flag belong to one object.
 */
#include "dde/ddehandler.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include "core/core.h"
#include "csharp/csharpcallback.h"
#include "audio/audiorecorder.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/serverinfo.h"
#include "multiplayer/serversecretaryrelay.h"
#include "narration/narrationplayer.h"
#include "platform/knownfolders.h"
#include "platform/messagebox.h"
#include "statesync/stateprocessorregister.h"

namespace {

// The process's one link and what its clients asked for (frame thread).
struct Pending {
  Platform::LocalLink link;
  std::string accessCode;
  bool roomPending = false;
  std::string relayLink;
  bool linkPending = false;
};

Pending& Process() {
  static Pending pending;
  return pending;
}

// Another program's text in the log: one line, with its control and
// non-ASCII bytes written as \xNN.
std::string Printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      // Room for four characters and the closing NUL: a line feed becomes \x0A.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

// Takes the text first and the title second, the reverse of ShowMessageBox.
void Warn(const char* text, const char* title) {
  Platform::ShowMessageBox(title, text, Platform::k_boxOk | Platform::k_iconWarning);
}

}  // namespace

// The trace entries are the construction, start-up and frame records the
// application's order is checked against.
DDEHandler::DDEHandler(Core* core) : m_core(core) { ShellTrace::Add("DDEHandler"); }

DDEHandler::~DDEHandler() { ShellTrace::Add("~DDEHandler"); }

void DDEHandler::Init() {
  ShellTrace::Add("DDEHandler::Init");
  Pending& pending = Process();
  if (pending.link.IsListening()) return;
  std::string reason;
  if (!pending.link.Initialize(&DDEHandler::OnDdeTransaction, &reason)) {
    Print(1, "The link to this instance cannot be made: %s", reason.c_str());
    Warn("DDE Failed to establish connection", "DdeInitialize failed");
    return;
  }
  // The same private folder as the command socket's (ipc/ipcaddress.cpp).
  std::string socketPath;
  const std::filesystem::path runtime = Platform::GetRuntimeFolder(&reason);
  if (!runtime.empty()) {
    const std::filesystem::path folder = runtime / "voxmira";
    if (Platform::EnsurePrivateFolder(folder, &reason)) socketPath = (folder / k_topicName).string();
  }
  // The path stays empty when the run-time folder or the private folder could not be had, so one
  // warning covers these failures and that of the socket itself. The test for an empty path comes
  // first, so NameService is not called without one.
  if (socketPath.empty() || !pending.link.NameService(socketPath, &reason)) {
    Print(1, "The link to this instance serves no socket: %s", reason.c_str());
    Warn("DDE Failed to initalize name service for Voxmira", "DdeNameService failed");
  }
}

void DDEHandler::Free() {
  ShellTrace::Add("DDEHandler::Free");
  Pending& pending = Process();
  pending.link.Uninitialize();
  // Requests cannot outlive the link that brought them.
  pending.accessCode.clear();
  pending.roomPending = false;
  pending.relayLink.clear();
  pending.linkPending = false;
}

void DDEHandler::Pump() { Process().link.Pump(); }

std::string DDEHandler::GetSocketPath() {
  const Pending& pending = Process();
  return pending.link.IsListening() ? pending.link.GetSocketPath() : std::string();
}

const std::string& DDEHandler::GetPendingAccessCode() { return Process().accessCode; }
bool DDEHandler::IsRoomPending() { return Process().roomPending; }
const std::string& DDEHandler::GetPendingLink() { return Process().relayLink; }
bool DDEHandler::IsLinkPending() { return Process().linkPending; }

// The two strings change meaning with the transaction: service and topic for a connect, topic and
// text otherwise. The result tells the link whether the transaction is accepted.
bool DDEHandler::OnDdeTransaction(Platform::LocalLink::Transaction transaction, const std::string& a,
                                  const std::string& b) {
  using Transaction = Platform::LocalLink::Transaction;
  if (transaction == Transaction::Connect) {
    Print(0, "connecting to DDE");
    return a == k_serviceName && b == k_topicName;
  }
  if (a != k_topicName) return false;
  const std::string& text = b;
  Print(0, "DDE request: \"%s\"", Printable(text).c_str());
  std::vector<std::string> parts;
  // is_any_of makes a set of the single character ':', and the compression joins neighbouring
  // ones, so "a::b::1234" gives a, b and 1234. A dataset link may hold further colons and split
  // into more parts, hence the test for at least four and the storing of the whole text.
  boost::split(parts, text, boost::is_any_of("::"), boost::token_compress_on);
  Pending& pending = Process();
  if (parts.size() == 3) {
    // A newer access code replaces one that still waits, whereas of two dataset links the first is
    // kept.
    pending.accessCode = parts[2];
    pending.roomPending = true;
  } else if (parts.size() >= 4 && parts[2] == "dataroost") {
    if (pending.linkPending) {
      Print(1, "A dataset link came while another waits to be opened; it is dropped");
    } else {
      pending.relayLink = text;
      pending.linkPending = true;
    }
  }
  return true;
}

void DDEHandler::CheckForPrivateServerLaunch() {
  ShellTrace::Add("DDEHandler::CheckForPrivateServerLaunch");
  Pending& pending = Process();
  if (!pending.roomPending || pending.accessCode.empty()) return;
  const std::string code = pending.accessCode;
  const ServerInfo room = ServerSecretaryRelay::FindPrivateRoom(code);
  // A room named "DNE" is the sign that the lookup found none. A found room is joined only if its
  // processor hash equals this engine's.
  if (room.name == "DNE") {
    Platform::ShowMessageBox("Invalid Access Code", "Could not find a server with access code: " + code,
                             Platform::k_boxOk | Platform::k_iconError);
  } else if (room.procHash == StateProcessorRegister::GetProcessorHash()) {
    // Narration and audio recording are stopped before the client is touched, so they do not run
    // on into the joined room.
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    if (narration != nullptr) {
      if (narration->GetState() == NarrationPlayer::k_playing) narration->StopPlaying();
      if (narration->GetState() == NarrationPlayer::k_recording) narration->StopRecording();
    }
    AudioRecorder* recorder = m_core->GetAudioRecorder();
    if (recorder != nullptr && recorder->IsRecording()) recorder->StopRecording();
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    if (client != nullptr) {
      const MultiplayerClient::State state = client->GetState();
      // In another state, such as Paused, the client is left alone; the request still ends with
      // the clearing below.
      if (state == MultiplayerClient::Idle || state == MultiplayerClient::Connected) {
        if (state == MultiplayerClient::Connected) {
          client->Disconnect();
          client->Deinit();
        }
        client->Init();
        // The client's second word is the room's access code, which it
        // compares with the room's own: the relay's answer carries it.
        client->Connect(room, room.accessCode);
      }
    }
  } else {
    Platform::ShowMessageBox("Incompatible Server Version",
                             "This version of Voxmira is not compatible with the selected server.",
                             Platform::k_boxOk | Platform::k_iconError);
  }
  // Cleared after each outcome: otherwise the lookup and its message box would come back on the
  // next check.
  pending.accessCode.clear();
  pending.roomPending = false;
}

void DDEHandler::CheckForDataRoostLaunch() {
  ShellTrace::Add("DDEHandler::CheckForDataRoostLaunch");
  Pending& pending = Process();
  // While checking is off the link stays pending, and OnDdeTransaction drops the ones that arrive
  // meanwhile.
  if (!m_checkEnabled || !pending.linkPending || pending.relayLink.size() < 2) return;
  pending.linkPending = false;
  if (m_linkCallback != nullptr) m_linkCallback->PerformVoidCallbackStringArg(pending.relayLink);
  pending.relayLink.clear();
}
