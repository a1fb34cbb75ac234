#pragma once
// The threads of this process that are not on their way out.
//
// A joined thread stays in /proc/self/task for a moment after its join
// returns: the kernel wakes the joiner when it clears the thread's id,
// which comes after the thread is marked as exiting but before it leaves
// the list. Counting the directory entries alone therefore sees a joined
// thread now and then; a thread marked PF_EXITING has finished all of its
// own work, so it is not counted.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace TestSupport {

// Whether the task's stat line says it is exiting, a zombie or dead. A
// task that vanished while being read counts as gone.
inline bool TaskIsLeaving(const std::filesystem::path& task) {
  constexpr unsigned long k_pfExiting = 0x4;
  std::ifstream stat(task / "stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name in parentheses may hold spaces and parentheses itself.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return true;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  std::string skipped;
  unsigned long flags = 0;
  fields >> state;
  for (int i = 0; i < 5; ++i) fields >> skipped;  // ppid pgrp session tty_nr tpgid
  if (!(fields >> flags)) return true;
  return state == "Z" || state == "X" || (flags & k_pfExiting) != 0;
}

inline int LiveThreadCount() {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    count += !TaskIsLeaving(entry.path());
  }
  return count;
}

}  // namespace TestSupport
