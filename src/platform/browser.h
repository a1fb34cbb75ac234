#pragma once
// Opens a web page in the desktop's default browser.
//
// The address goes to xdg-open as its one argument, started without a shell
// (posix_spawnp on PATH), so nothing in it is read as shell syntax; only a
// plain https address is handed over at all. The call waits for xdg-open to
// exit: depending on the desktop that is at once or when the browser it
// started closes, so callers on the frame thread run it on a worker.
// Thread-safe; reads PATH when it is called.
#include <cstddef>
#include <string>

namespace Platform {

struct BrowserOutcome {
  bool opened = false;
  std::string reason;  // why not, when not opened; empty otherwise
};

// Longer addresses are refused before anything is started.
constexpr std::size_t k_maxBrowserAddressBytes = 2048;

// "https://" followed by printable ASCII without spaces, at most
// k_maxBrowserAddressBytes bytes in all.
bool IsOpenableAddress(const std::string& address);

// Runs xdg-open on the address and reports whether it succeeded, or why
// not: a refused address, xdg-open that could not be started, its exit
// status or the signal that ended it.
BrowserOutcome OpenInBrowser(const std::string& address);

}  // namespace Platform
