// An engine's command server alone, in a process of its own that a test
// kills: it listens at the address its environment gives, says so on one
// line ("listening <url>", or "refused") and then serves until it dies.
// It has no Core, so it answers only the commands that never reach one.
#include <unistd.h>

#include <cstdio>

#include "ipc/nnglistener.h"

int main() {
  NNGListener listener(nullptr);
  if (listener.IsListening()) {
    std::printf("listening %s\n", listener.GetAddress().c_str());
  } else {
    std::printf("refused\n");
  }
  std::fflush(stdout);
  for (;;) pause();
}
