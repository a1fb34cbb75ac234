// Joining and leaving a private room, logging in and closing the
// application for another process. The room lookup runs on the listener
// thread; the multiplayer client, the authenticator and the host's callback
// are used only on the frame thread. The login words are credentials: they
// are passed on and never logged, traced or kept.
#include <string>
#include <vector>

#include "core/core.h"
#include "ipc/ipccommands.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/serverinfo.h"
#include "multiplayer/serversecretaryrelay.h"
#include "online/userauthenticator.h"
#include "statesync/stateprocessorregister.h"

namespace {
constexpr const char* k_leaveOnly = " ";
}  // namespace

void JoinServerCommand::Run(const char* data, std::size_t size) {
  std::string text;
  if (!ReadText(data, size, &text)) return;
  const std::string code = Split(text, "\t")[0];
  const bool leaveOnly = code == k_leaveOnly;
  const ServerInfo room = ServerSecretaryRelay::FindPrivateRoom(code);
  if (!leaveOnly) {
    if (room.name == "DNE") {
      FinishWith("Could not find a server with access code: " + code);
      return;
    }
    if (room.procHash != StateProcessorRegister::GetProcessorHash()) {
      FinishWith("This version of Voxmira is not compatible with the selected server.");
      return;
    }
  }
  CompleteOnFrameThread([this, leaveOnly, room] {
    MultiplayerClient* client = GetCore()->GetMultiplayerClient();
    if (client->GetState() != MultiplayerClient::Idle) {
      client->Disconnect();
      client->Deinit();
    }
    if (leaveOnly) {
      FinishWith("Disconnecting from multiplayer server.");
      return;
    }
    client->Init();
    client->Connect(room, room.accessCode);
    FinishWith("Connecting to the selected server.");
  });
}

void AuthenticateCommand::Run(const char* data, std::size_t size) {
  std::string text;
  if (!ReadText(data, size, &text)) return;
  const std::vector<std::string> words = Split(text, " ");
  if (words.size() < 2) {
    FinishWith("Authentication has failed.");
    return;
  }
  CompleteOnFrameThread([this, words] {
    UserAuthenticator* authenticator = GetCore()->GetUserAuthenticator();
    const int result = authenticator != nullptr ? authenticator->LogInWithToken(words[0], words[1]) : -1;
    // The admin id counts whatever the login's result.
    if (authenticator != nullptr && words.size() >= 3) authenticator->SetAdminID(words[2]);
    FinishWith(result == 0 ? "Authentication has succeeded." : "Authentication has failed.");
  });
}

void ShutdownCommand::Run(const char*, std::size_t) {
  RunOnFrameThread([this] {
    Core* core = GetCore();
    if (!core->HasCloseVoxmiraFromLayoutManagerCallback()) {
      FinishWith("Voxmira cannot be closed from here: the host registered no close callback.");
      return;
    }
    // Finished first: the listener can still send the line and the marker
    // while the host shuts down.
    FinishWith("Voxmira is shutting down.");
    core->CloseVoxmiraFromLayoutManager();
  });
}
