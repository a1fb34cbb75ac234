#pragma once
// The process's resident memory as Linux tells it in /proc/self/status.
#include <fstream>
#include <string>

namespace TestSupport {

// A KiB field of /proc/self/status ("VmRSS", "VmHWM", ...), or -1.
inline long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// How far the peak resident size rises above what the process holds when
// the object is made: the peak is reset to the present size then.
class ResidentGrowth {
 public:
  ResidentGrowth() {
    std::ofstream("/proc/self/clear_refs") << "5";
    m_before = StatusKiB("VmRSS");
  }
  long KiB() const { return StatusKiB("VmHWM") - m_before; }

 private:
  long m_before = 0;
};

}  // namespace TestSupport
