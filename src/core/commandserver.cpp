#include "core/commandserver.h"

namespace {

// Set by a static initialiser of the shell before any Core is made, and
// only read after.
CommandServer::Maker& TheMaker() {
  static CommandServer::Maker maker;
  return maker;
}

}  // namespace

void CommandServer::SetMaker(const Maker& maker) { TheMaker() = maker; }

NNGListener* CommandServer::Make(Core* core) { return TheMaker().make != nullptr ? TheMaker().make(core) : nullptr; }

void CommandServer::Stop(NNGListener* server) {
  if (server != nullptr && TheMaker().stop != nullptr) TheMaker().stop(server);
}

void CommandServer::Destroy(NNGListener* server) {
  if (server != nullptr && TheMaker().destroy != nullptr) TheMaker().destroy(server);
}
