#pragma once
// The link of a cloud machine that streams the engine to a headset to two
// web services: the concierge service, which keeps track of the streaming
// servers (their state and fingerprint), and the class dashboard on the
// cloud site, where a teacher enrols machines into a class, watches what
// each one plays and sends it commands.
//
// Thread-safety: every operation may be called from any thread (the host's,
// the VR device selector's timers, the presentation manager's). One mutex
// guards the texts and flags; it is a leaf, held for no request and no log
// line. GetEnrolledClasses and JoinClass block their caller until the
// answer is in; the other requests are sent without waiting. Pulled
// commands run on the concierge's own command thread
// (dashboardcommandqueue.h), never on the web service's workers.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>


class Core;
class DashboardCommandQueue;

class CloudXRConcierge {
 public:
  // The cloud site of the class dashboard, when the setting
  // "dashboardAddress" is empty: HTTPS, no trailing slash.
  static constexpr std::string_view k_dashboardAddress = "https://dashboard.voxmira.com";
  static constexpr const char* k_dashboardSetting = "dashboardAddress";
  // The concierge service's base address (HTTPS, no trailing slash); empty:
  // the server's reports are not sent.
  static constexpr const char* k_conciergeSetting = "conciergeAddress";
  static constexpr const char* k_secretSetting = "cloudClientSecret";
  static constexpr const char* k_region = "us-east-2";
  // Past this an answer of the dashboard is refused unread.
  static constexpr std::uint64_t k_maxAnswerBytes = 1u << 20;

  // Narration states as reported.
  enum PresentationStatus : std::int32_t { Completed = 0, Playing = 1, Paused = 2, Stopped = 3 };
  // The streaming server's states.
  enum ServerStatus : std::int32_t { Launching = 0, Ready = 1, Active = 2 };

  // Reads the machine's hardware address.
  explicit CloudXRConcierge(Core* core);
  ~CloudXRConcierge();
  CloudXRConcierge(const CloudXRConcierge&) = delete;
  CloudXRConcierge& operator=(const CloudXRConcierge&) = delete;
  Core* GetCore() const { return m_core; }

  // The setting "dashboardAddress"; k_dashboardAddress while it is empty.
  static std::string GetDashboardAddress();

  // The classes this machine is enrolled in, each "<class id>:<class
  // name>"; empty when the dashboard gives none or cannot be asked. Blocks.
  std::vector<std::string> GetEnrolledClasses();
  // Whether the dashboard took the machine into the class; the machine is
  // unjoined from the start of the attempt. Blocks.
  bool JoinClass(const std::string& classCode);
  bool GetHasJoinedClass() const;
  // The joined class's code; empty unless a class is joined.
  std::string GetHardwareClassCode() const;
  void SetHardwareClassUser(const std::string& userID, const std::string& userName);

  // Asks the dashboard for its commands under `identifier` (the hardware
  // address when empty) and returns; the commands run one after another
  // once the answer is in. Only from an https cloud site, and only when a
  // class is joined or an identifier is given.
  void PullCommands(const std::string& identifier = std::string());
  // Sent without waiting; nothing is done with the answers.
  void ReportFingerprint();
  void ReportServerStatus(std::int32_t status);
  // What the machine plays, sent to the dashboard without waiting when a
  // class is joined or an identifier is given.
  void ReportPresentationStatus(const std::string& identifier, const std::string& classCode,
                                std::int32_t narrationState, const std::string& narrationName,
                                float playbackPosition, float duration, const std::string& openProject,
                                std::int32_t connectionState);

  std::int32_t GetLastPresentationStatus() const;
  void SetLastPresentationStatus(std::int32_t status);
  bool GetReportToDashboard() const;
  void SetReportToDashboard(bool report);
  std::string GetKey() const;
  void SetKey(const std::string& key);
  // Logged and kept.
  void SetErrorMessage(const std::string& message);

  // Ends carrying out pulled commands: the running one is abandoned and
  // those waiting are dropped. Core calls it first, before the managers a
  // command reaches go; the destructor calls it too.
  void StopCommands();

  // The texts of the reports.
  static const char* PresentationStatusText(std::int32_t status);
  static const char* ServerStatusText(std::int32_t status);

 private:
  friend class CloudXRConciergeProbe;

  // The query value of an identifier or name, escaped so that it cannot
  // add keys; hardware addresses and plain names stay as they are.
  static std::string QueryValue(const std::string& text);
  // The cloud site's address joined with `operation` ("/" after each).
  static std::string DashboardOperation(const char* operation);
  std::string IdentifierOr(const std::string& identifier) const;
  void SendToConcierge(const std::string& operation, const std::string& parameter);

  Core* m_core;
  mutable std::mutex m_mutex;
  std::string m_errorMessage;
  std::string m_key;
  // Read once, at construction; constant afterwards.
  std::string m_macAddress;
  // Nothing in the engine sets it; the reports send it empty.
  std::string m_fingerprint;
  std::string m_hardwareClassCode;
  std::string m_userID;
  std::string m_userName;
  bool m_reportToDashboard = false;
  bool m_hasJoinedClass = false;
  std::int32_t m_lastPresentationStatus = 0;
  // The command thread's queue, shared with the pulls' callbacks, which may
  // end after the concierge.
  std::shared_ptr<DashboardCommandQueue> m_commands;
  std::atomic<bool> m_conciergeUnsetNoted{false};
  // The last cloud site address a pull refused, so that it is said once.
  std::string m_refusedPullAddress;
};
