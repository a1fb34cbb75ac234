#pragma once
// The states in which a file import, the user's own act on the project,
// still writes the store: demo mode, a session (client states 2 and 3) and
// both at once.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "multiplayer/multiplayerclient.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"

namespace TestSupport {

// Runs `body` once per state, in its trace, with demo mode set as the state
// says and a session Core of its own in its client state; `storeName` is a
// store name of the state's own.
inline void ForEachImportWriteState(const std::function<void(SessionCore& core, const std::string& storeName)>& body) {
  struct State {
    bool demo;
    int clientState;
  };
  for (const State s : {State{true, 0}, State{false, 2}, State{false, 3}, State{true, 2}}) {
    SCOPED_TRACE(std::string(s.demo ? "demo, " : "") + "client state " + std::to_string(s.clientState));
    SettingsScope settings;
    settings.SetBool("demoMode", s.demo);
    SessionCore core;
    core.GetMultiplayerClient()->SetState(s.clientState);
    body(core, "rule" + std::to_string(s.clientState) + (s.demo ? "d" : ""));
  }
}

}  // namespace TestSupport
