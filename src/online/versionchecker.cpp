#include "online/versionchecker.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <optional>
#include <thread>

#include <json/value.h>

#include "misc/coretrace.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "online/serverapp.h"
#include "online/webservice.h"
#include "platform/messagebox.h"

struct VersionChecker::Shared {
  std::int32_t buildNumber = 0;
  std::atomic<std::int32_t> state{PENDING};
  std::mutex nameMutex;
  std::string installerName;
};

namespace {

using Shared = VersionChecker::Shared;

// The replies are a handful of bytes; a larger one is no reply of the server
// app and is not kept.
constexpr std::uint64_t k_replyLimit = 64u << 10;
// A file name as the host can store it.
constexpr std::size_t k_longestName = 255;

void Warn(const std::string& line) {
  Print(1, "%s", line.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

// The reply's JSON object; nothing when there is none. A reply that arrived
// but holds no JSON object is said in one line (a failed transfer was
// logged by the web service).
std::optional<Json::Value> ReplyObject(const WebUtils::UrlResponsePtr& response, const char* operation) {
  if (!response || !response->IsSucceeded()) return std::nullopt;
  Json::Value reply = response->GetJson();
  if (!reply.isObject()) {
    Warn(std::string("The server app's reply to \"") + operation + "\" is not a JSON object: it is ignored");
    return std::nullopt;
  }
  return reply;
}

// "version" read as atoi reads its text, or a whole number of the int
// range as it is. Nothing for any other value: an object, a fraction or a
// number past every build number is no version, and never throws on the
// worker as reading it as a text would.
std::optional<std::int32_t> VersionNumber(const Json::Value& version) {
  if (version.isString()) return LeadingDecimal(version.asString());
  if (version.isInt()) return version.asInt();
  return std::nullopt;
}

// An installer name is a file name the host fetches and starts: one that
// would name another folder or carries control characters is refused.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > k_longestName || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

void OnInstallerName(const std::shared_ptr<Shared>& shared, const WebUtils::UrlResponsePtr& response) {
  const std::optional<Json::Value> reply = ReplyObject(response, "getInstallerName");
  if (!reply || !reply->isMember("fileName")) return;
  const Json::Value& name = (*reply)["fileName"];
  if (!name.isString() || !IsPlainFileName(name.asString())) {
    Warn("The server app's installer name is not a plain file name of at most 255 bytes: it is ignored");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(shared->nameMutex);
    shared->installerName = name.asString();
  }
  shared->state.store(VersionChecker::AVAILABLE, std::memory_order_release);
}

void RequestInstallerName(const std::shared_ptr<Shared>& shared) {
  const std::optional<std::string> url = ServerApp::OperationUrl("getInstallerName");
  if (!url) return;
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::GET);
  request->SetUrl(*url);
  request->SetBodyLimit(k_replyLimit);
  request->SetFinishedCallback([shared](WebUtils::UrlResponsePtr response) { OnInstallerName(shared, response); });
  WebUtils::Service::GetInstance().AddRequest(request);
}

void OnLatestVersion(const std::shared_ptr<Shared>& shared, const WebUtils::UrlResponsePtr& response) {
  const std::optional<Json::Value> reply = ReplyObject(response, "latestVersion");
  if (!reply || !reply->isMember("version")) {
    shared->state.store(VersionChecker::NO_VERSION, std::memory_order_release);
    return;
  }
  const std::optional<std::int32_t> latest = VersionNumber((*reply)["version"]);
  if (!latest) {
    Warn("The server app's \"version\" is neither a text nor a whole number of the build numbers' range: it reads "
         "as no version");
    shared->state.store(VersionChecker::NO_VERSION, std::memory_order_release);
    return;
  }
  if (*latest > shared->buildNumber) {
    // The server app wants a moment between the two requests.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RequestInstallerName(shared);
    return;
  }
  shared->state.store(VersionChecker::UP_TO_DATE, std::memory_order_release);
}

}  // namespace

VersionChecker::VersionChecker(const std::string& build) : m_shared(std::make_shared<Shared>()) {
  ShellTrace::Add("VersionChecker(" + build + ")");
  m_isLocalBuild = build == "local";
  m_buildNumber = m_isLocalBuild ? INT_MAX : LeadingDecimal(build);
  m_shared->buildNumber = m_buildNumber;
  CheckForUpdate();
}

VersionChecker::~VersionChecker() { ShellTrace::Add("~VersionChecker"); }

void VersionChecker::CheckForUpdate() {
  const std::optional<std::string> url = ServerApp::OperationUrl("latestVersion");
  if (!url) return;
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::GET);
  request->SetUrl(*url);
  request->AddData("version", std::to_string(m_buildNumber));
  request->SetBodyLimit(k_replyLimit);
  std::shared_ptr<Shared> shared = m_shared;
  request->SetFinishedCallback([shared](WebUtils::UrlResponsePtr response) { OnLatestVersion(shared, response); });
  WebUtils::Service::GetInstance().AddRequest(request);
}

std::int32_t VersionChecker::IsUpdateAvailable() const { return m_shared->state.load(std::memory_order_acquire); }

std::string VersionChecker::GetUpdateInstallerName() const {
  std::lock_guard<std::mutex> lock(m_shared->nameMutex);
  return m_shared->installerName;
}

std::int32_t VersionChecker::AskShouldUpdate() {
  return Platform::ShowMessageBoxCheck(k_questionCaption, k_questionText, Platform::k_boxYesNo | Platform::k_iconInformation,
                                       Platform::k_answerOk, k_questionValueName);
}
