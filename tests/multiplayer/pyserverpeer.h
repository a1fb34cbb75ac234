#pragma once
// The Python room server (scripts/pyserver.py) as the client's netlab tests
// start it in a peer namespace, and the identity a joining client sends
// every frame, from the settings it reads.
#include <memory>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "network/netlabsession.h"
#include "support/childprocess.h"
#include "support/treepaths.h"

namespace PyServerPeer {

// pyserver.py NAME CODE SLOT SEED DROP [MODE] inside namespace `where`,
// its standard input held for commands.
inline std::unique_ptr<TestSupport::ChildProgram> Start(const std::string& where,
                                                        const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"/usr/sbin/ip", "netns", "exec", where, VOXMIRA_PYTHON,
                                    std::string(TestSupport::InSourceTree("tests/multiplayer/scripts")) +
                                        "/pyserver.py"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  return std::make_unique<TestSupport::ChildProgram>(words, options);
}

// User "Ada" of "Lab" without an avatar file, on any local UDP port.
inline void PlainIdentity(int emotion) {
  ConfigManager::SetStringVariable("avatarName", "Ada");
  ConfigManager::SetStringVariable("avatarAffiliation", "Lab");
  ConfigManager::SetStringVariable("avatarGlbURL", "");
  ConfigManager::SetIntVariable("avatarColorARGB", 0);
  ConfigManager::SetIntVariable("avatarGlbVersion", 0);
  ConfigManager::SetIntVariable("avatarEmotion", emotion);
  ConfigManager::SetIntVariable("localUDP", 0);
}

// Initialises `client` and joins the server of namespace `where`, which
// has no access code.
inline void Join(MultiplayerClient& client, const std::string& where, const std::string& name) {
  client.Init();
  ServerInfo server;
  server.address = NetlabTest::PeerAddress(where);
  server.name = name;
  client.Connect(server, "");
}

}  // namespace PyServerPeer
