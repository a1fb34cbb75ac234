/*
 * Writes a proofreading session to a CSV file, one time-stamped line per event, and keeps the
 * totals that close it. A session runs from BeginSession to EndSession and may be paused in
 * between; each call checks the state and refuses with a log message if it does not fit. Time is
 * added up in stretches, so pauses are not counted.
 */
#include "foundation/voxels/maskproofing/maskprooflogger.h"

#include <cstdio>
#include <filesystem>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

void Refuse(int level, const char* message, const char* file, int line) {
  Print(level, "%s\n", message);
  PrintFunc("File:%s\nline:%d\n", file, line);
}

std::string UtcStamp(std::time_t time) {
  std::tm broken{};
  gmtime_r(&time, &broken);
  char text[64] = {};
  std::strftime(text, sizeof(text), "%Y-%m-%dT%TZ", &broken);
  return text;
}

// The session file must stay in the documents folder: a separator (either
// kind, as the name may come from a Windows peer) would move it elsewhere.
bool IsPlainFileName(const std::string& name) {
  if (name.empty()) return false;
  // The explicit length 3 makes the zero byte part of the search set; without it the string would
  // end before that byte.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

MaskProofLogger::MaskProofLogger() : m_clock([] { return std::time(nullptr); }) {}

// `record` brings its own commas, so LogMerge(3, 7) gives the stamp followed by ",MERGE,3,7".
// Flushing after each line hands it on at once instead of leaving it buffered until the session
// ends.
void MaskProofLogger::WriteRecord(const char* record, const std::string& fields) {
  const std::string line = UtcStamp(m_clock()) + record + fields + "\n";
  m_logFile.Write(line.data(), line.size());
  m_logFile.Flush();
}

bool MaskProofLogger::BeginSession(const std::string& name, std::uint16_t idsInUse) {
  if (m_state != k_idle || IsFileOpen()) {
    Refuse(2, "Could not begin MaskProofLogger session; another session is already running.", __FILE__, __LINE__);
    return false;
  }
  VF::FileHandle file;
  std::string reason;
  // A name that fails the check leaves `file` invalid and takes the same refusal path as a failed
  // open, only without a reason.
  if (IsPlainFileName(name)) {
    try {
      file = VF::FileSystem::OpenFile(name + ".csv", VF::IFile::FILE_WRITE, VF::Location::Documents);
    } catch (const std::filesystem::filesystem_error& error) {
      file = VF::FileHandle();
      reason = error.what();
    }
  }
  if (!file.Valid()) {
    Print(2, "Could not open log file with name %s\n", name.c_str());
    if (!reason.empty()) Print(2, "%s", reason.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  // Session fields change only from here on, so a failed open leaves the logger idle and ready for
  // another try.
  m_logFile = file;
  WriteRecord(",BEGIN,", std::to_string(idsInUse));
  m_idsAtBegin = idsInUse;
  m_state = k_running;
  m_stretchStart = static_cast<std::int64_t>(m_clock());
  m_activeSeconds = 0.0;
  m_mergeCount = 0;
  m_deleteCount = 0;
  return true;
}

bool MaskProofLogger::LogMerge(std::uint16_t first, std::uint16_t second) {
  // Only an idle logger refuses, so merges made during a pause are recorded and counted too.
  if (m_state == k_idle || !IsFileOpen()) {
    Refuse(2, "Could not log MERGE; no session is currently running.", __FILE__, __LINE__);
    return false;
  }
  WriteRecord(",MERGE,", std::to_string(first) + "," + std::to_string(second));
  ++m_mergeCount;
  return true;
}

bool MaskProofLogger::LogDelete(std::uint16_t id) {
  if (m_state == k_idle || !IsFileOpen()) {
    Refuse(2, "Could not log DELETE; no session is currently running.", __FILE__, __LINE__);
    return false;
  }
  WriteRecord(",DELETE,", std::to_string(id));
  ++m_deleteCount;
  return true;
}

bool MaskProofLogger::PauseSession() {
  if (m_state != k_running || !IsFileOpen()) {
    Refuse(2, "Could not pause MaskProofLogger session; no session is currently running.", __FILE__, __LINE__);
    return false;
  }
  // Closes the current stretch. Running from 100 to 160, pausing until 200 and ending at 230 gives
  // 60 + 30 = 90 seconds.
  m_activeSeconds += static_cast<double>(static_cast<std::int64_t>(m_clock()) - m_stretchStart);
  m_state = k_paused;
  return true;
}

bool MaskProofLogger::UnpauseSession() {
  if (m_state != k_paused || !IsFileOpen()) {
    Refuse(2, "Could not unpause MaskProofLogger session; no session is currently paused.", __FILE__, __LINE__);
    return false;
  }
  m_stretchStart = static_cast<std::int64_t>(m_clock());
  m_state = k_running;
  return true;
}

// Adds the open stretch without storing it, so it can be asked at any time during a session.
double MaskProofLogger::GetSessionDuration() const {
  switch (m_state) {
    case k_running:
      return m_activeSeconds + static_cast<double>(static_cast<std::int64_t>(m_clock()) - m_stretchStart);
    case k_paused:
      return m_activeSeconds;
    case k_idle:
      return 0.0;
    default:
      Refuse(1, "Encountered unknown session state in MaskProofLogger::GetSessionDuration().", __FILE__, __LINE__);
      return 0.0;
  }
}

// Also accepts a paused session, whose duration is then the sum of its closed stretches.
bool MaskProofLogger::EndSession(std::uint16_t idsInUse) {
  if (m_state == k_idle || !IsFileOpen()) {
    Refuse(2, "Could not end MaskProofLogger session; no session is currently running.", __FILE__, __LINE__);
    return false;
  }
  WriteRecord(",END,", std::to_string(idsInUse));
  WriteRecord(",TOTAL MERGE,", std::to_string(m_mergeCount));
  WriteRecord(",TOTAL DELETE,", std::to_string(m_deleteCount));
  // Each merge and each delete is taken to remove one id, and what remains unexplained must have
  // been added. Starting with 10 ids and ending with 12 after 3 merges and 1 delete gives 12 + 3 +
  // 1 - 10 = 6.
  m_addedCount = static_cast<int>(idsInUse) + m_mergeCount + m_deleteCount - m_idsAtBegin;
  WriteRecord(",TOTAL ADD,", std::to_string(m_addedCount));
  char duration[64] = {};
  // Must come before the state returns to idle, where the duration reads as 0.
  std::snprintf(duration, sizeof(duration), "%f", GetSessionDuration());
  WriteRecord(",TOTAL DURATION,", duration);
  m_logFile.Flush();
  m_logFile.Close();
  // Dropping the handle along with the idle state lets BeginSession accept a new session.
  m_logFile = VF::FileHandle();
  m_state = k_idle;
  return true;
}
