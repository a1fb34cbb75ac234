#pragma once
// How the application is used in each run (a session): how long it ran, how
// often named events happened and how long named activities lasted.
//
// Sessions gather in the usage file "metrics.json" in the program-data
// folder, a styled JSON document scrambled under the key of the setting
// "usageFileKey". At start the file is read and sent to the server app
// (ServerApp::OperationUrl); when the server accepts it (status 200) the
// file is deleted, otherwise it waits for the next start. The current
// session is saved at construction, whenever more than 30 seconds of frame
// time have passed since the last save, and once more when the reporter is
// destroyed.
//
// Thread-safety: Update runs on the frame thread, LogEvent and UpdateLogTime
// on any thread. The session and the sessions read at start are guarded by
// one mutex; the file by another, taken on the save tasks (workers of the
// task manager), on the report's finished callback (a worker of the web
// service) and in the destructor. The two are never held together. The
// tasks and the callback share that state with the reporter, so one that
// runs after the reporter is gone touches nothing freed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "misc/vfexport.h"

class VOXMIRA_API UsageReporter {
 public:
  struct Session {
    // The build identifier's number (as atoi reads it), -1 for "local".
    std::int32_t buildNumber = -1;
    // Seconds summed from Update.
    float runTime = 0.0f;
    // UTC time of construction, "%Y-%m-%dT%TZ".
    std::string startTimeStamp;
    // Seconds per activity name.
    std::map<std::string, float> logTimes;
    // Count per event name.
    std::map<std::string, std::int32_t> events;
  };

  static constexpr const char* k_fileName = "metrics.json";
  static constexpr const char* k_keySetting = "usageFileKey";
  static constexpr float k_saveInterval = 30.0f;
  // A usage file past this is not read: no run records that much.
  static constexpr std::uint64_t k_largestFile = 16ull << 20;

  // Starts the session; reads the usage file and sends it when there is
  // one; saves once.
  explicit UsageReporter(const std::string& build);
  // Saves the session once more, on this thread.
  ~UsageReporter();
  UsageReporter(const UsageReporter&) = delete;
  UsageReporter& operator=(const UsageReporter&) = delete;

  // Adds the frame's seconds; saves when more than 30 seconds have passed
  // since the last save. A time that is not a finite number is ignored.
  void Update(float seconds);
  // Adds 1 to the event's count.
  void LogEvent(const std::string& name);
  // Adds the seconds to the activity's time (ignored when not finite).
  void UpdateLogTime(const std::string& name, float seconds);
  // A copy of the current session's activity times.
  std::map<std::string, float> GetLogTimes() const;

  // The usage file's path.
  static std::string FilePath();

  struct Shared;

 private:
  void Save();

  std::shared_ptr<Shared> m_shared;
};
