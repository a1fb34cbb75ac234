#pragma once
// Three facts about the machine and the process, each read fresh on every
// call. How they are obtained on this platform lies in src/platform/.
#include <cstdint>
#include <string>

// One snapshot of the system's memory. Sizes are in bytes; the order of the
// fields is the one every caller and the host bindings read.
struct SystemMemoryStatus {
  std::uint64_t memoryLoad = 0;  // per cent (0 to 100) of physical memory in use
  std::uint64_t totalPhysical = 0;
  std::uint64_t availablePhysical = 0;
  std::uint64_t totalPageFile = 0;
  std::uint64_t availablePageFile = 0;
  std::uint64_t totalVirtual = 0;
  std::uint64_t availableVirtual = 0;
  std::uint64_t availableExtendedVirtual = 0;
};

// The process's current directory as narrow text; empty when the system
// cannot tell (for example when the directory has been removed).
std::string GetWorkingDirectory();

// Cannot fail: figures the system does not report are 0.
SystemMemoryStatus GetSystemMemoryStatus();

// The bytes that only this process holds (not shared with others, not file
// pages that can be read back from disk).
std::uint64_t GetProcessPrivateBytes();
