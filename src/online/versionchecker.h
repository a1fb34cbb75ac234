#pragma once
// Stand-in: the cloud and network services will replace it.
// The version checker as far as the application asks of it today: made with
// the build number and the account. It asks no server.
#include <string>
#include <utility>

#include "misc/coretrace.h"

class VersionChecker {
 public:
  VersionChecker(std::string buildNumber, std::string accountId)
      : m_buildNumber(std::move(buildNumber)), m_accountId(std::move(accountId)) {
    ShellTrace::Add("VersionChecker(" + m_buildNumber + ")");
  }
  ~VersionChecker() { ShellTrace::Add("~VersionChecker"); }
  VersionChecker(const VersionChecker&) = delete;
  VersionChecker& operator=(const VersionChecker&) = delete;

  const std::string& GetBuildNumber() const { return m_buildNumber; }
  const std::string& GetAccountId() const { return m_accountId; }

 private:
  std::string m_buildNumber;
  std::string m_accountId;
};
