#include "usagereporter/usagereporter.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "configsettings/durablereplace.h"
#include "misc/classicjson.h"
#include "misc/clock.h"
#include "misc/coretrace.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "misc/scrambler.h"
#include "online/serverapp.h"
#include "online/webservice.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace fs = std::filesystem;

// Lock order: never both. `mutex` guards the session and what was read at
// start; `fileMutex` guards the file and the order of the snapshots written
// to it. Nothing is written to disk under `mutex`, so a save never holds
// up the frame thread or a LogEvent for the time of a write.
struct UsageReporter::Shared {
  std::mutex mutex;
  Session session;
  // The sessions read from the usage file at start (an empty object when
  // there were none), until the server accepted them.
  Json::Value log{Json::objectValue};
  float sinceSave = 0.0f;
  // Snapshots handed out so far; each save is numbered.
  std::uint64_t issued = 0;
  // After the destructor's save: the last session, which a report accepted
  // later must not take with it.
  bool closed = false;
  Json::Value lastSession;

  std::mutex fileMutex;
  // The newest snapshot written (or passed over): an older one that a
  // worker takes up late is dropped instead of writing over newer totals.
  std::uint64_t written = 0;

  // Fixed for the run: the same for every write and read.
  fs::path file;
  std::string key;
};

namespace {

using Shared = UsageReporter::Shared;

void Warn(const char* format, const std::string& text) {
  Print(1, format, text.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

std::string Styled(const Json::Value& value) { return ClassicJson::StyledText(value); }

Json::Value SessionObject(const UsageReporter::Session& session) {
  Json::Value object(Json::objectValue);
  object["build"] = session.buildNumber;
  Json::Value events(Json::objectValue);
  for (const auto& [name, count] : session.events) events[name] = count;
  object["events"] = events;
  Json::Value times(Json::objectValue);
  for (const auto& [name, seconds] : session.logTimes) times[name] = static_cast<double>(seconds);
  object["logtimes"] = times;
  object["runtime"] = static_cast<double>(session.runTime);
  object["timestamp"] = session.startTimeStamp;
  return object;
}

// Why a parsed usage document is not one: empty when it is.
std::string ShapeProblem(const Json::Value& document) {
  if (!document.isObject()) return "it is not a JSON object";
  if (!document.isMember("sessions")) return "it has no \"sessions\"";
  const Json::Value& sessions = document["sessions"];
  if (!sessions.isArray()) return "its \"sessions\" is not an array";
  for (Json::ArrayIndex i = 0; i < sessions.size(); ++i) {
    const Json::Value& session = sessions[i];
    const std::string where = "session " + std::to_string(i + 1);
    if (!session.isObject()) return where + " is not an object";
    if (!session["build"].isInt()) return where + ": \"build\" is not a whole number";
    if (!session["runtime"].isNumeric()) return where + ": \"runtime\" is not a number";
    if (!session["timestamp"].isString()) return where + ": \"timestamp\" is not a text";
    const Json::Value& events = session["events"];
    if (!events.isObject()) return where + ": \"events\" is not an object";
    for (const std::string& name : events.getMemberNames()) {
      if (!events[name].isInt()) return where + ": the event count \"" + name + "\" is not a whole number";
    }
    const Json::Value& times = session["logtimes"];
    if (!times.isObject()) return where + ": \"logtimes\" is not an object";
    for (const std::string& name : times.getMemberNames()) {
      if (!times[name].isNumeric()) return where + ": the time \"" + name + "\" is not a number";
    }
  }
  return {};
}

// Writes a snapshot unless a newer one was written (or the sessions it holds
// were accepted by the server) meanwhile. A write that fails leaves the
// earlier file whole; the next save tries again.
void WriteSnapshot(Shared& shared, std::string text, std::uint64_t number) {
  std::lock_guard<std::mutex> lock(shared.fileMutex);
  if (number <= shared.written) return;
  shared.written = number;
  ScrambleBuffer(text.data(), text.size(), shared.key.c_str());
  fs::path temporary = shared.file;
  temporary += ".tmp";
  // The folder is per user here (unlike Windows' shared one), so the file
  // keeps the user's own permissions.
  ConfigSettings::ReplaceFileDurably(shared.file, temporary, text);
}

// What a usage file held, when it can be sent.
struct Loaded {
  bool usable = false;
  std::string text;
};

Loaded Load(Shared& shared) {
  Loaded loaded;
  const std::string path = shared.file.string();
  std::error_code error;
  const std::uintmax_t size = fs::file_size(shared.file, error);
  if (error) {
    Warn("The usage file \"%s\" cannot be read: it is not sent, and the next save replaces it", path);
    return loaded;
  }
  if (size > UsageReporter::k_largestFile) {
    Print(1, "The usage file \"%s\" is larger than %llu bytes and is not read: it is not sent, and the next save "
          "replaces it", path.c_str(), static_cast<unsigned long long>(UsageReporter::k_largestFile));
    return loaded;
  }
  std::ifstream in(shared.file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    Warn("The usage file \"%s\" cannot be read: it is not sent, and the next save replaces it", path);
    return loaded;
  }
  ScrambleBuffer(text.data(), text.size(), shared.key.c_str());

  Json::Value document;
  std::string errors;
  bool parsed = false;
  try {
    Json::CharReaderBuilder builder;
    parsed = ClassicJson::Parse(builder, text.data(), text.data() + text.size(), &document, &errors);
  } catch (const std::exception& thrown) {
    // The reader throws past its nesting limit.
    errors = thrown.what();
  }
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (!parsed) {
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    Warn("Failed to parse log file: %s", errors);
    Print(1, "Any existing log data has been lost");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    shared.log = Json::Value(Json::objectValue);
    return loaded;
  }
  const std::string problem = ShapeProblem(document);
  if (!problem.empty()) {
    Print(1, "The usage file \"%s\" holds no usage sessions (%s): it is not sent, and the next save replaces it",
          path.c_str(), problem.c_str());
    shared.log = Json::Value(Json::objectValue);
    return loaded;
  }
  shared.log = std::move(document);
  loaded.usable = true;
  loaded.text = std::move(text);
  return loaded;
}

// The report's finished callback: an accepted report empties the log and
// deletes the file; anything else changes nothing, so the same sessions go
// again at the next start.
void OnReported(const std::shared_ptr<Shared>& shared, const WebUtils::UrlResponsePtr& response) {
  if (!response || response->GetStatusCode() != 200) return;
  std::uint64_t upTo = 0;
  std::string rest;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->log = Json::Value(Json::objectValue);
    upTo = shared->issued;
    if (shared->closed) {
      // The reporter is gone and its last save holds the sent sessions
      // and its own: only its own stay.
      Json::Value document(Json::objectValue);
      document["sessions"].append(shared->lastSession);
      rest = Styled(document);
    }
  }
  std::lock_guard<std::mutex> lock(shared->fileMutex);
  // Snapshots taken before now hold the sessions just sent.
  shared->written = std::max(shared->written, upTo);
  if (rest.empty()) {
    std::error_code ignored;
    fs::remove(shared->file, ignored);
    return;
  }
  ScrambleBuffer(rest.data(), rest.size(), shared->key.c_str());
  fs::path temporary = shared->file;
  temporary += ".tmp";
  ConfigSettings::ReplaceFileDurably(shared->file, temporary, rest);
}

void Send(const std::shared_ptr<Shared>& shared, const std::string& text) {
  const std::optional<std::string> url = ServerApp::OperationUrl("reportUsage");
  if (!url) return;
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::POST);
  request->SetUrl(*url);
  request->SetData(text);
  // Only the status is read.
  request->SetBodyLimit(64u << 10);
  request->SetFinishedCallback([shared](WebUtils::UrlResponsePtr response) { OnReported(shared, response); });
  WebUtils::Service::GetInstance().AddRequest(request);
}

}  // namespace

std::string UsageReporter::FilePath() {
  return VF::FileSystem::GetAbsolutePath(k_fileName, VF::Location::ProgramData).string();
}

UsageReporter::UsageReporter(const std::string& build) : m_shared(std::make_shared<Shared>()) {
  ShellTrace::Add("UsageReporter(" + build + ")");
  m_shared->session.buildNumber = build == "local" ? -1 : LeadingDecimal(build);
  m_shared->session.startTimeStamp = UtcTimeStamp();
  m_shared->file = FilePath();
  m_shared->key = ConfigManager::GetStringVariable(k_keySetting);
  std::error_code error;
  if (fs::exists(m_shared->file, error)) {
    const Loaded loaded = Load(*m_shared);
    if (loaded.usable) Send(m_shared, loaded.text);
  }
  Save();
}

UsageReporter::~UsageReporter() {
  ShellTrace::Add("~UsageReporter");
  std::string text;
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Json::Value document = m_shared->log;
    Json::Value session = SessionObject(m_shared->session);
    document["sessions"].append(session);
    text = Styled(document);
    number = ++m_shared->issued;
    m_shared->closed = true;
    m_shared->lastSession = std::move(session);
  }
  // On this thread: the task manager may already be stopping at shutdown.
  WriteSnapshot(*m_shared, std::move(text), number);
}

void UsageReporter::Update(float seconds) {
  ShellTrace::Add("UsageReporter::Update");
  if (!std::isfinite(seconds)) return;
  bool due = false;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->session.runTime += seconds;
    m_shared->sinceSave += seconds;
    due = m_shared->sinceSave > k_saveInterval;
  }
  if (due) Save();
}

void UsageReporter::LogEvent(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  ++m_shared->session.events[name];
}

void UsageReporter::UpdateLogTime(const std::string& name, float seconds) {
  if (!std::isfinite(seconds)) return;
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->session.logTimes[name] += seconds;
}

std::map<std::string, float> UsageReporter::GetLogTimes() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->session.logTimes;
}

void UsageReporter::Save() {
  std::string text;
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Json::Value document = m_shared->log;
    document["sessions"].append(SessionObject(m_shared->session));
    text = Styled(document);
    m_shared->sinceSave = 0.0f;
    number = ++m_shared->issued;
  }
  std::shared_ptr<Shared> shared = m_shared;
  TaskManager::GetInstance()->AddTask(
      new Task([shared, text = std::move(text), number]() mutable { WriteSnapshot(*shared, std::move(text), number); }));
}
