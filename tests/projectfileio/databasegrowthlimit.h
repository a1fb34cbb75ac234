#pragma once
// While it lives, no file of the process may grow more than `headroom` bytes
// beyond the size of the database's current log: small writes (deletions,
// short records) still reach the log, a large one fails, the way a full disk
// or a quota meets the one large write among small ones.
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

class DatabaseGrowthLimit {
 public:
  DatabaseGrowthLimit(const std::filesystem::path& database, std::uintmax_t headroom) {
    std::uintmax_t logSize = 0;
    std::string newest;
    for (const auto& entry : std::filesystem::directory_iterator(database)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".log" && (newest.empty() || name > newest)) {
        newest = name;
        logSize = entry.file_size();
      }
    }
    EXPECT_FALSE(newest.empty()) << "no log in " << database;
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &m_saved), 0);
    rlimit low = m_saved;
    low.rlim_cur = logSize + headroom;
    m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  }
  ~DatabaseGrowthLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_previousHandler);
  }
  DatabaseGrowthLimit(const DatabaseGrowthLimit&) = delete;
  DatabaseGrowthLimit& operator=(const DatabaseGrowthLimit&) = delete;

 private:
  rlimit m_saved{};
  void (*m_previousHandler)(int) = SIG_DFL;
};
