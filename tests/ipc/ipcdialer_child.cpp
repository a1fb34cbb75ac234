// A client whose process may open no more files while it is made: nng
// cannot even start there, so the client's socket cannot be opened. The
// limit is lifted again at once; the client stays without a socket.
// Everything it says goes to standard output, for the test to read.
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <string>

#include "ipc/nngdialer.h"

int main() {
  rlimit before{};
  if (getrlimit(RLIMIT_NOFILE, &before) != 0) return 2;
  // The sanitizers check a type the first time they meet it, through a
  // pipe of their own: meet the dialer's counter while files may be opened.
  std::make_shared<std::atomic<unsigned>>(0).reset();
  // Standard input, output and error stay; nng's poller would be the next.
  const rlimit none{3, before.rlim_max};
  if (setrlimit(RLIMIT_NOFILE, &none) != 0) return 2;
  NNGDialer dialer;
  if (setrlimit(RLIMIT_NOFILE, &before) != 0) return 2;
  const bool connected = dialer.Connect();
  const int sent = dialer.SendMessageNNG(7, std::string("1", 2));
  return !connected && sent == -1 && !dialer.IsValid() ? 0 : 1;
}
