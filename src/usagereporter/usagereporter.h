#pragma once
// Stand-in: the cloud and network services will replace it.
// The usage reporter as far as the application asks of it today: made with
// the build number and the account, stepped every frame. It sends nothing.
#include <map>
#include <string>
#include <utility>

#include "misc/coretrace.h"

class UsageReporter {
 public:
  UsageReporter(std::string buildNumber, std::string accountId)
      : m_buildNumber(std::move(buildNumber)), m_accountId(std::move(accountId)) {
    ShellTrace::Add("UsageReporter(" + m_buildNumber + ")");
  }
  ~UsageReporter() { ShellTrace::Add("~UsageReporter"); }
  UsageReporter(const UsageReporter&) = delete;
  UsageReporter& operator=(const UsageReporter&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("UsageReporter::Update"); }
  // Adds the seconds to the total kept for the text (the tools' time per
  // hand pair and the like).
  void UpdateLogTime(const std::string& text, float seconds) { m_logTimes[text] += seconds; }
  const std::map<std::string, double>& GetLogTimes() const { return m_logTimes; }
  const std::string& GetBuildNumber() const { return m_buildNumber; }
  const std::string& GetAccountId() const { return m_accountId; }

 private:
  std::string m_buildNumber;
  std::string m_accountId;
  std::map<std::string, double> m_logTimes;
};
