/*
 * Sends requests to the two web services and turns the dashboard's answers into class lists, a
 * joined state or commands to run. Enrolment and joining wait on a Completion that the web
 * service's callback fills; pulls and reports are handed over and return at once. A pull's answer
 * passes through CommandTextsOf and CommandsOf into the DashboardCommandQueue, which runs the
 * commands on its own thread. The class that JoinClass records decides whether pulls and
 * presentation reports without an identifier go out, and its code fills reports that name no
 * class.
 */
#include "cloudxr/cloudxrconcierge.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <utility>

#include "cloudxr/dashboardcommandqueue.h"
#include "configsettings/configmanager.h"
#include "misc/classicjson.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "online/webservice.h"
#include "platform/machineidentity.h"

namespace {

// The dashboard's commands and the engine's commands that carry them out.
struct DashboardCommandName {
  // Must equal the text before a command's first space exactly, case included.
  const char* name;
  // Travels unchanged in DashboardCommandQueue::Command to DashboardCommands::Start.
  std::uint32_t id;
};
// The ids of OpenProject, PlayPresentation, JoinServer, ShootConfetti,
// DisplayMessage and SetTVSlide (ipc/ipccommand.h; stored by clients, never
// renumbered).
constexpr DashboardCommandName k_dashboardCommands[] = {
    {"-l", 0}, {"-p", 5}, {"-m", 6}, {"-t", 7}, {"-w", 8}, {"-s", 14},
};

// Waits for a request's one finished callback.
struct Completion {
  std::mutex mutex;
  std::condition_variable done;
  WebUtils::UrlResponsePtr response;
  bool finished = false;

  void Set(WebUtils::UrlResponsePtr answer) {
    std::lock_guard<std::mutex> lock(mutex);
    response = std::move(answer);
    finished = true;
    done.notify_all();
  }
  WebUtils::UrlResponsePtr Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    // The flag ends the wait, not the response: a callback may bring a null response, and it may
    // have run before Wait was entered.
    done.wait(lock, [this] { return finished; });
    return response;
  }
};

// Sends `request` and waits for its answer (the web service ends every
// request with its callback, also a failed or cancelled one).
WebUtils::UrlResponsePtr SendAndWait(const WebUtils::UrlRequestPtr& request) {
  // Shared with the callback, so that the mutex and condition stay alive while Set is still
  // notifying, even if Wait has already returned and this function has ended.
  auto completion = std::make_shared<Completion>();
  request->SetFinishedCallback([completion](WebUtils::UrlResponsePtr response) { completion->Set(std::move(response)); });
  WebUtils::Service::GetInstance().AddRequest(request);
  return completion->Wait();
}

// Compact, members in ascending byte order, one line feed at the end.
std::string JsonBody(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value) + "\n";
}

// The common start of the dashboard's requests; the caller adds query data or a JSON body.
// SendToConcierge builds its request without it, so the secret does not go to the concierge
// service.
WebUtils::UrlRequestPtr DashboardRequest(int method, const std::string& url) {
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(method);
  request->SetUrl(url);
  // The secret is a setting; the web service never logs header values.
  request->AddHeader("vxg-client-secret", ConfigManager::GetStringVariable(CloudXRConcierge::k_secretSetting));
  request->SetBodyLimit(CloudXRConcierge::k_maxAnswerBytes);
  return request;
}

bool IsHttps(const std::string& address) {
  constexpr std::string_view scheme = "https://";
  if (address.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    // The cast is needed because tolower is undefined for negative values, which a plain char may
    // hold for bytes above 127.
    if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
  }
  return true;
}

// Why an answer brought no body to read, for the log; empty when it did.
std::string FailureOf(const WebUtils::UrlResponsePtr& response) {
  if (response == nullptr) return "no answer";
  // Only status 200 counts as an answer to read: a successful transfer with status 204 gives "HTTP
  // status 204". The error text is used only when there is no status at all.
  if (response->IsSucceeded() && response->GetStatusCode() == 200) return std::string();
  if (response->GetStatusCode() != 0) return "HTTP status " + std::to_string(response->GetStatusCode());
  const std::string reason = response->GetErrorText();
  return reason.empty() ? std::string("the transfer failed") : reason;
}

// The enrolment answer as the dashboard writes it: an array of objects
// with "ClassID" and "ClassName" members. Read by taking its text apart
// (so a name holding a comma or a colon is cut there), once it is known to
// be such an array at all.
std::vector<std::string> ClassesOf(const std::string& body) {
  // For [{"ClassID":"7","ClassName":"Art"}] the pieces between commas become ClassID:7 and
  // ClassName:Art once quotes and braces are gone, and the result is the one entry "7:Art".
  std::vector<std::string> classes;
  if (body.size() < 2) return classes;
  const std::string inner = body.substr(1, body.size() - 2);
  // Remembers the last ID read until a name follows, so an object's ClassID has to come before its
  // ClassName.
  std::string currentID;
  std::size_t start = 0;
  while (start <= inner.size()) {
    std::size_t comma = inner.find(',', start);
    // The last piece runs to the end of the text; start then becomes inner.size() + 1, which ends
    // the loop. For "[]" one empty piece is skipped and the list stays empty.
    if (comma == std::string::npos) comma = inner.size();
    std::string piece = inner.substr(start, comma - start);
    start = comma + 1;
    if (piece.empty()) continue;
    std::string cleaned;
    for (const char c : piece) {
      if (c != '"' && c != '{' && c != '}') cleaned += c;
    }
    // Starts with one empty part, so that parts.back() is valid for the first character.
    std::vector<std::string> parts(1);
    for (const char c : cleaned) {
      if (c == ':') {
        parts.emplace_back();
      } else {
        parts.back() += c;
      }
    }
    if (parts.size() < 2) continue;
    if (parts[0] == "ClassID") {
      currentID = parts[1];
    } else if (parts[0] == "ClassName") {
      classes.push_back(currentID + ":" + parts[1]);
    }
  }
  return classes;
}

// The pulled commands: a JSON array of texts, each a command name, a space
// and its argument. Empty, with the reason, when the body is no such array;
// a body of no bytes holds no commands.
std::vector<std::string> CommandTextsOf(const std::string& body, std::string* refusal) {
  std::vector<std::string> texts;
  if (body.empty()) return texts;
  Json::Value parsed;
  std::string errors;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  bool read = false;
  // JsonCpp throws on some input, such as nesting beyond its limit, instead of returning false.
  // The catch makes that an ordinary refusal, so no exception leaves the web service's callback.
  try {
    read = ClassicJson::Parse(builder, body, &parsed, &errors);
  } catch (const std::exception& error) {
    errors = error.what();
  }
  if (!read) {
    // JsonCpp's error text can span several lines; only the first goes into the reason, which ends
    // up in one log line.
    const std::size_t end = errors.find('\n');
    *refusal = "it is not JSON (" + (end == std::string::npos ? errors : errors.substr(0, end)) + ")";
    return texts;
  }
  if (!parsed.isArray()) {
    *refusal = "it is not an array of texts";
    return texts;
  }
  for (const Json::Value& item : parsed) {
    if (!item.isString()) {
      *refusal = "an item of its array is not a text";
      // One wrong item refuses the whole array, including the texts already collected, so that no
      // half of an answer is carried out.
      return {};
    }
    texts.push_back(item.asString());
  }
  return texts;
}

std::vector<DashboardCommandQueue::Command> CommandsOf(const std::vector<std::string>& texts) {
  std::vector<DashboardCommandQueue::Command> commands;
  for (const std::string& text : texts) {
    // Only the first space divides, so the argument may hold spaces itself: "-p My talk" gives the
    // name "-p", the argument "My talk" and the id 5.
    const std::size_t space = text.find(' ');
    DashboardCommandQueue::Command command;
    command.name = space == std::string::npos ? text : text.substr(0, space);
    command.argument = space == std::string::npos ? text : text.substr(space + 1);
    // The names in k_dashboardCommands all have two characters. A longer one added there would
    // never match until this test is changed too. Unknown names are dropped without a log line.
    if (command.name.size() != 2) continue;
    for (const DashboardCommandName& known : k_dashboardCommands) {
      if (command.name == known.name) {
        command.id = known.id;
        commands.push_back(std::move(command));
        // Has to leave the loop here: the command was moved away, so its name can no longer be
        // compared.
        break;
      }
    }
  }
  return commands;
}

}  // namespace

CloudXRConcierge::CloudXRConcierge(Core* core) : m_core(core), m_commands(std::make_shared<DashboardCommandQueue>(core)) {
  ShellTrace::Add("CloudXRConcierge");
  const Platform::AdapterAddress address = Platform::GetFirstAdapterAddress();
  // Only a lack of memory is logged; after any other error the address text is taken as it came.
  // That text is then the identifier of every request that gives none.
  if (address.error == ENOMEM) {
    Print(2, "Error allocating memory needed to call GetAdaptersInfo");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
  m_macAddress = address.text;
}

CloudXRConcierge::~CloudXRConcierge() {
  // An explicit stop is needed because a pull's callback may hold the queue for a moment and so
  // outlive this object's reference; a stopped queue takes and starts nothing more.
  StopCommands();
  ShellTrace::Add("~CloudXRConcierge");
}

void CloudXRConcierge::StopCommands() { m_commands->Stop(); }

std::string CloudXRConcierge::GetDashboardAddress() {
  // Read anew on each call, so a changed setting holds from the next request on.
  const std::string configured = ConfigManager::GetStringVariable(k_dashboardSetting);
  return configured.empty() ? std::string(k_dashboardAddress) : configured;
}

const char* CloudXRConcierge::PresentationStatusText(std::int32_t status) {
  switch (status) {
    case Completed: return "Completed";
    case Playing: return "Playing";
    case Paused: return "Paused";
    case Stopped: return "Stopped";
    default: return "";
  }
}

const char* CloudXRConcierge::ServerStatusText(std::int32_t status) {
  switch (status) {
    case Launching: return "Launching";
    case Ready: return "Ready";
    case Active: return "Active";
    // Any value outside the enum, negative ones included, is reported as "Stale", whereas
    // PresentationStatusText gives an empty text for an unknown state.
    default: return "Stale";
  }
}

std::string CloudXRConcierge::QueryValue(const std::string& text) {
  const std::string encoded = WebUtils::UrlEncodeComponent(text);
  // A colon is a plain character of a query: hardware addresses stay
  // readable.
  std::string value;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Turns "0A%3A1B" back into "0A:1B". Near the end compare sees fewer than three characters and
    // simply does not match, so it reads nothing past the text.
    if (encoded.compare(i, 3, "%3A") == 0) {
      value += ':';
      // Together with the loop's own step this passes over all three characters of the escape.
      i += 2;
    } else {
      value += encoded[i];
    }
  }
  return value;
}

std::string CloudXRConcierge::DashboardOperation(const char* operation) {
  return WebUtils::JoinUrl(GetDashboardAddress(), operation);
}

std::string CloudXRConcierge::IdentifierOr(const std::string& identifier) const {
  return identifier.empty() ? m_macAddress : identifier;
}

std::vector<std::string> CloudXRConcierge::GetEnrolledClasses() {
  WebUtils::UrlRequestPtr request = DashboardRequest(WebUtils::UrlRequest::GET, DashboardOperation("getHardEnrollment"));
  request->AddData("region", k_region);
  request->AddData("address", QueryValue(m_macAddress));
  request->AddData("name", QueryValue(Platform::GetComputerName()));
  const WebUtils::UrlResponsePtr response = SendAndWait(request);
  const std::string failure = FailureOf(response);
  if (!failure.empty()) {
    Print(1, "The class dashboard's list of enrolled classes was not read: %s", failure.c_str());
    return {};
  }
  const std::string body = response->GetDataAsString();
  // An empty body means no classes and is not logged as an error.
  if (body.empty()) return {};
  // The parsed value is only a gate: it shows that the body is a JSON array, so that an HTML page,
  // say, never reaches ClassesOf. The entries themselves are then read from the raw text.
  Json::Value parsed;
  std::string errors;
  Json::CharReaderBuilder builder;
  bool read = false;
  try {
    read = ClassicJson::Parse(builder, body, &parsed, &errors);
  } catch (const std::exception&) {
    read = false;
  }
  if (!read || !parsed.isArray()) {
    Print(1, "The class dashboard's list of enrolled classes was refused: it is not a JSON array");
    return {};
  }
  return ClassesOf(body);
}

bool CloudXRConcierge::JoinClass(const std::string& classCode) {
  {
    // While the request runs, and after a failed join, pulls and reports without an identifier
    // stop instead of going out under the former class. The lock ends with this block, because the
    // wait below may be long and other threads need the mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasJoinedClass = false;
    m_hardwareClassCode.clear();
  }
  Json::Value body(Json::objectValue);
  body["address"] = m_macAddress;
  body["classID"] = classCode;
  body["name"] = Platform::GetComputerName();
  body["region"] = k_region;
  WebUtils::UrlRequestPtr request = DashboardRequest(WebUtils::UrlRequest::POST, DashboardOperation("updateHardClassItem"));
  request->AddHeader("Content-Type", "application/json");
  request->SetData(JsonBody(body));
  const WebUtils::UrlResponsePtr response = SendAndWait(request);
  // An error status is no acceptance, whatever its body says.
  const Json::Value answer =
      response != nullptr && response->IsSucceeded() ? response->GetJson() : Json::Value();
  // The object test comes first because JsonCpp does not allow a member lookup on, say, an array.
  // A missing "success" reads as null, and neither the text "true" nor the number 1 counts as
  // acceptance.
  const bool accepted = answer.isObject() && answer["success"].isBool() && answer["success"].asBool();
  if (!accepted) {
    // FailureOf is empty when status 200 arrived but the body held no success, so that case gets
    // words of its own.
    const std::string failure = FailureOf(response);
    Print(1, "The class dashboard did not take this machine into the class: %s",
          failure.empty() ? "its answer is not a success" : failure.c_str());
    return false;
  }
  // Flag and code change under one lock, so no reader sees a joined machine without its code.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_hasJoinedClass = true;
  m_hardwareClassCode = classCode;
  return true;
}

bool CloudXRConcierge::GetHasJoinedClass() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hasJoinedClass;
}

std::string CloudXRConcierge::GetHardwareClassCode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hasJoinedClass ? m_hardwareClassCode : std::string();
}

void CloudXRConcierge::SetHardwareClassUser(const std::string& userID, const std::string& userName) {
  // Nothing is sent here; the two texts go out with the next presentation report.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_userID = userID;
  m_userName = userName;
}

void CloudXRConcierge::PullCommands(const std::string& identifier) {
  if (identifier.empty() && !GetHasJoinedClass()) return;
  // Read once and used for both the check and the request, so a setting changed in between cannot
  // send the pull to an address that was not checked.
  const std::string base = GetDashboardAddress();
  if (!IsHttps(base)) {
    // Commands open projects and join rooms: they come only from a site
    // whose certificate was checked. Said once per refused address.
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Only the last refused address is remembered: the same one twice is logged once, but A, B,
      // A is logged three times.
      first = m_refusedPullAddress != base;
      m_refusedPullAddress = base;
    }
    if (first) {
      Print(2, "The class dashboard's commands are not pulled: the setting \"%s\" is not an https:// address",
            k_dashboardSetting);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    }
    return;
  }
  WebUtils::UrlRequestPtr request = DashboardRequest(WebUtils::UrlRequest::GET, WebUtils::JoinUrl(base, "pullCommands"));
  request->AddData("identifier", QueryValue(IdentifierOr(identifier)));
  // The callback holds neither this object nor a lasting reference to the queue. If the concierge
  // has gone by the time the answer comes, lock() gives null and the commands are dropped.
  std::weak_ptr<DashboardCommandQueue> queue = m_commands;
  request->SetFinishedCallback([queue](WebUtils::UrlResponsePtr response) {
    if (response == nullptr || response->IsFailed()) {
      Print(0, "pull-commands request failed");
      return;
    }
    if (!response->IsSucceeded()) return;
    std::string refusal;
    const std::vector<std::string> texts = CommandTextsOf(response->GetDataAsString(), &refusal);
    if (!refusal.empty()) {
      Print(1, "The class dashboard's commands were refused: %s; none was carried out", refusal.c_str());
      return;
    }
    if (std::shared_ptr<DashboardCommandQueue> commands = queue.lock()) commands->Post(CommandsOf(texts));
  });
  WebUtils::Service::GetInstance().AddRequest(request);
}

void CloudXRConcierge::SendToConcierge(const std::string& operation, const std::string& parameter) {
  const std::string base = ConfigManager::GetStringVariable(k_conciergeSetting);
  if (base.empty()) {
    // exchange returns the former value, so of several threads arriving together just one logs.
    // The flag is never reset, which makes it one line for the object's whole life.
    if (!m_conciergeUnsetNoted.exchange(true)) {
      Print(1, "The streaming server's reports are not sent: the setting \"%s\" is empty", k_conciergeSetting);
    }
    return;
  }
  std::string encoded;
  // The parameter becomes part of the address, not of a body, so it has to be escaped before
  // JoinUrl puts the pieces together.
  WebUtils::UrlEncode(parameter, encoded);
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::POST);
  request->SetUrl(WebUtils::JoinUrl(base, "serverApp", operation, encoded));
  request->SetBodyLimit(k_maxAnswerBytes);
  WebUtils::Service::GetInstance().AddRequest(request);
}

void CloudXRConcierge::ReportFingerprint() {
  std::string fingerprint;
  {
    // Copied out under the lock and sent after it, since SendToConcierge may log and starts a
    // request.
    std::lock_guard<std::mutex> lock(m_mutex);
    fingerprint = m_fingerprint;
  }
  SendToConcierge("acceptMacAddress", fingerprint);
}

void CloudXRConcierge::ReportServerStatus(std::int32_t status) { SendToConcierge("acceptServerStatus", ServerStatusText(status)); }

void CloudXRConcierge::ReportPresentationStatus(const std::string& identifier, const std::string& classCode,
                                                std::int32_t narrationState, const std::string& narrationName,
                                                float playbackPosition, float duration, const std::string& openProject,
                                                std::int32_t connectionState) {
  Json::Value body(Json::objectValue);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tests the flag directly, because GetHasJoinedClass would lock the same non-recursive mutex
    // again. Leaving here, before the state is stored, means that a report not sent does not
    // change GetLastPresentationStatus.
    if (identifier.empty() && !m_hasJoinedClass) return;
    m_lastPresentationStatus = narrationState;
    // The caller's code goes before the joined one. With an identifier but no class from either
    // source, the code is sent empty.
    body["classCode"] = classCode.empty() ? m_hardwareClassCode : classCode;
    body["fingerprint"] = m_fingerprint;
    body["userID"] = m_userID;
    body["userName"] = m_userName;
  }
  body["identifier"] = IdentifierOr(identifier);
  body["narrationDuration"] = static_cast<double>(duration);
  body["narrationName"] = narrationName;
  body["narrationPlaybackPosition"] = static_cast<double>(playbackPosition);
  body["narrationStatus"] = PresentationStatusText(narrationState);
  body["projectOpen"] = openProject;
  // Only the value 1 is "Connected"; every other connection state is sent as "Ready".
  body["vxgStatus"] = connectionState == 1 ? "Connected" : "Ready";
  WebUtils::UrlRequestPtr request = DashboardRequest(WebUtils::UrlRequest::POST, DashboardOperation("cacheNarrationStatus"));
  request->AddHeader("Content-Type", "application/json");
  request->SetData(JsonBody(body));
  WebUtils::Service::GetInstance().AddRequest(request);
}

std::int32_t CloudXRConcierge::GetLastPresentationStatus() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastPresentationStatus;
}

void CloudXRConcierge::SetLastPresentationStatus(std::int32_t status) {
  // Replaces the state that the last report left, without sending anything.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastPresentationStatus = status;
}

bool CloudXRConcierge::GetReportToDashboard() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reportToDashboard;
}

void CloudXRConcierge::SetReportToDashboard(bool report) {
  // Only kept for callers to read: ReportPresentationStatus sends whether it is set or not.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reportToDashboard = report;
}

std::string CloudXRConcierge::GetKey() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_key;
}

void CloudXRConcierge::SetKey(const std::string& key) {
  bool reset = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Compared before the old key is overwritten. Only a change from a key to none counts as a
    // reset; replacing one key with another, or clearing an empty one, logs nothing.
    reset = !m_key.empty() && key.empty();
    m_key = key;
  }
  // The old key is a secret: its reset is logged without it.
  if (reset) {
    Print(2, "reset key");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
}

void CloudXRConcierge::SetErrorMessage(const std::string& message) {
  // The message is an argument and not the format, so a percent sign in it does no harm.
  Print(0, "setting error message - %s", message.c_str());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_errorMessage = message;
}
