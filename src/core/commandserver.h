#pragma once
// The command server (ipc/nnglistener.h) belongs to the shell, above Core,
// yet every full Core serves commands from its construction on. The shell
// says once, as the engine loads, how a server is made, stopped and
// destroyed for a Core; a Core built without the shell (a test of the menus)
// serves none.
class Core;
class NNGListener;

namespace CommandServer {

struct Maker {
  NNGListener* (*make)(Core* core) = nullptr;
  void (*stop)(NNGListener* server) = nullptr;
  void (*destroy)(NNGListener* server) = nullptr;
};

void SetMaker(const Maker& maker);
// Null when no shell has said how.
NNGListener* Make(Core* core);
void Stop(NNGListener* server);
void Destroy(NNGListener* server);

}  // namespace CommandServer
