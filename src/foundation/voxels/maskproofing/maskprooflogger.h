#pragma once
// The log of one proofreading session of a mask volume: a comma-separated
// text file in the user's documents folder with the session's start, every
// merge and deletion of mask ids, and at its end the totals and the active
// working time. The dense voxel renderer owns one and logs the merges and
// deletions of its mask passes; the ROI tool starts, pauses and ends it.
//
// Each record is flushed as soon as it is written, so that a crash keeps the
// work logged so far. Frame thread only.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

class VOXMIRA_API MaskProofLogger {
 public:
  enum State : int { k_running = 0, k_paused = 1, k_idle = 2 };

  // Seconds of calendar time (UTC), as std::time gives them.
  using Clock = std::function<std::time_t()>;

  MaskProofLogger();

  // `name` names the file (".csv" is appended) directly in the documents
  // folder; names that would leave it (path separators) are refused.
  bool BeginSession(const std::string& name, std::uint16_t idsInUse);
  bool LogMerge(std::uint16_t first, std::uint16_t second);
  bool LogDelete(std::uint16_t id);
  bool PauseSession();
  bool UnpauseSession();
  bool EndSession(std::uint16_t idsInUse);

  double GetSessionDuration() const;
  int GetState() const { return m_state; }
  int GetMergeCount() const { return m_mergeCount; }
  int GetDeleteCount() const { return m_deleteCount; }
  int GetAddedCount() const { return m_addedCount; }

  // Replaces the system clock, for the record times and the working time.
  void SetClock(Clock clock) { m_clock = std::move(clock); }

 private:
  bool IsFileOpen() const { return m_logFile.Valid(); }
  void WriteRecord(const char* record, const std::string& fields);

  VF::FileHandle m_logFile;
  double m_activeSeconds = 0.0;
  std::int64_t m_stretchStart = 0;
  int m_state = k_idle;
  int m_idsAtBegin = 0;
  int m_mergeCount = 0;
  int m_deleteCount = 0;
  int m_addedCount = 0;
  Clock m_clock;
};
