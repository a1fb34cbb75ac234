#include "sphinxvoicecontroller/voicecommandmanager.h"

#include <chrono>
#include <exception>
#include <iterator>
#include <system_error>
#include <utility>

#include <boost/regex.hpp>
#include <utf8cpp/utf8.h>

#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "online/webservice.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/displayvoicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/projectvoicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandhandlers/visualizationvoicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandlog.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/eventmanager.h"

namespace VoiceCmd {

struct CompiledPattern {
  boost::regex regex;
};

namespace {

// The patterns whose first capture group gives each parameter kind.
const std::pair<int, const char*> k_parameterPatterns[] = {
    {k_showState, "(?: |^)(toggle|off|on|show|hide|enable|disable|use)(?: |$|\\.)"},
    {k_enableState, "(?: |^)(toggle|off|on|enable|disable|use)(?: |$)"},
    {k_direction, "(?: |^)(up|down|increase|decrease)(?: |$|\\.)"},
    {k_channelNumber, "channel ([1-4]|one)(?: |$|\\.)"},
    {k_number, "(?<!channel) ([0-9]+\\.?[0-9]*)(?: |$|\\.)"},
    {k_percentage, "(?<!channel) ([0-9]+\\.?[0-9]*)(?:%| percent)(?: |$|\\.)"},
    {k_bound, "(?: |^)(lower|upper|(?:min|max)(?:imum)?)(?: |$|\\.)"},
    {k_target, "(?: |^)(global|channel [1-4])(?: |$|\\.)"},
    {k_renderModeName,
     "(?: |^)(absorption|max(?:imum)? projection|surface|average|(?:gradient|value|depth) map)(?: |$|\\.)"},
    {k_rangeSlider, "(?: |^)(threshold|window)(?: |$|\\.)"},
    {k_lookSlider, "(?: |^)(brightness|contrast|quality|opacity)(?: |$|\\.)"},
    {k_maskDisplayName, "(?: |^)(masked voxels|unmasked voxels|mask colors|threshold masks|thresholded masks)(?: |$|\\.)"},
    {k_traceOption, "(?: |^)(connected component trac(?:ing|es?) colors?|((trace|swc) (cuts?|cutting)))(?: |$|\\.)"},
    {k_feature,
     "(?: |^)(subtitles?|labels?|bounding box|citations?|shiny surfaces?|water ?tight roi|render(?:ing)? inside (?:of "
     ")(?:surfaces?|mesh(?:es)?)|segmentation outside of cuts?|connected component molecule colors?|molecule "
     "interaction|shading on textured surfaces?|distance fade|distant data|(?:tools?|menus?).*in captures?|demo "
     "mode)(?: |$|\\.)"},
};

std::shared_ptr<CompiledPattern> Compile(const std::string& text) {
  try {
    auto compiled = std::make_shared<CompiledPattern>();
    compiled->regex.assign(text, boost::regex::perl);
    return compiled;
  } catch (const std::exception& thrown) {
    Print(1, "The voice command pattern \"%s\" does not compile: %s", text.c_str(), thrown.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return nullptr;
  }
}

// A search that Boost gives up on (a transcript so long that the matcher's
// work passes its bound) finds nothing.
bool Search(const CompiledPattern& pattern, const std::string& text, boost::smatch* found) {
  try {
    return boost::regex_search(text, *found, pattern.regex);
  } catch (const std::exception&) {
    return false;
  }
}

bool IsClassicSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsClassicSpace(text[begin])) ++begin;
  while (end > begin && IsClassicSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// At most `bytes` bytes of the text, not ending inside a UTF-8 character.
std::string Bounded(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t cut = bytes;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = bytes;
  return text.substr(0, cut);
}

// The heard text as the display can show it: bounded, bytes that are no
// UTF-8 as U+FFFD, control characters as spaces.
std::string Showable(const std::string& text) {
  std::string valid;
  const std::string bounded = Bounded(text, VoiceCommandManager::k_shownHeard);
  utf8::replace_invalid(bounded.begin(), bounded.end(), std::back_inserter(valid));
  for (char& c : valid)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return valid;
}

}  // namespace

VoiceCommandManager::VoiceCommandManager(Core* core) : m_core(core), m_log(std::make_shared<VoiceCommandLog>()) {
  ShellTrace::Add("VoiceCommandManager");
  m_log->file = VoiceCommandLog::FilePath();
  m_log->key = ConfigManager::GetStringVariable(VoiceCommandLog::k_keySetting);
  std::error_code error;
  if (std::filesystem::exists(m_log->file, error)) {
    ReadLog();
    bool entries = false;
    {
      std::lock_guard<std::mutex> lock(m_log->mutex);
      for (const char* name : {VoiceCommandLog::k_validName, VoiceCommandLog::k_invalidName})
        entries = entries || (m_log->document.isObject() && m_log->document[name].size() > 0);
    }
    if (entries) UploadLog();
  }
  for (const auto& [kind, text] : k_parameterPatterns) m_patterns[kind] = Compile(text);
}

VoiceCommandManager::~VoiceCommandManager() {
  ShellTrace::Add("~VoiceCommandManager");
  // The handlers leave the event manager, which outlives this manager.
  m_handlers.clear();
  {
    // A save still queued writes first, so this one is the last word.
    std::unique_lock<std::mutex> lock(m_log->mutex);
    m_log->saved.wait_for(lock, std::chrono::milliseconds(k_saveWaitMilliseconds),
                          [this] { return m_log->pendingSaves == 0; });
  }
  SaveLog(false);
}

void VoiceCommandManager::RegisterHandlers() {
  ShellTrace::Add("VoiceCommandManager::RegisterHandlers");
  m_handlers.clear();
  m_handlers.push_back(std::make_unique<VisualizationVoiceCommandHandler>(m_core, this));
  m_handlers.push_back(std::make_unique<ProjectVoiceCommandHandler>(m_core, this));
  m_handlers.push_back(std::make_unique<DisplayVoiceCommandHandler>(m_core, this));
}

void VoiceCommandManager::AddCommand(int type, const std::string& grammar, const std::vector<int>& kinds) {
  m_grammars[type] = Compile(grammar);
  m_kinds[type] = kinds;
}

void VoiceCommandManager::ProcessCommand(VF::EventManager* events, const std::string& transcript) {
  int type = k_notRecognised;
  std::map<int, std::string> parameters;
  MatchCommand(transcript, type, parameters);
  DispatchCommand(events, type, parameters);
}

void VoiceCommandManager::MatchCommand(const std::string& transcript, int& type,
                                       std::map<int, std::string>& parameters) const {
  type = k_notRecognised;
  parameters.clear();
  parameters[k_transcript] = transcript;
  boost::smatch found;
  for (const auto& [candidate, grammar] : m_grammars) {
    if (!grammar || !Search(*grammar, transcript, &found)) continue;
    type = candidate;
    const auto kinds = m_kinds.find(candidate);
    if (kinds == m_kinds.end()) return;
    for (const int kind : kinds->second) {
      std::string& value = parameters[kind];
      value.clear();
      const auto pattern = m_patterns.find(kind);
      if (pattern == m_patterns.end() || !pattern->second) continue;
      if (Search(*pattern->second, transcript, &found) && found.size() > 1 && found[1].matched) value = found[1].str();
    }
    return;
  }
}

void VoiceCommandManager::DispatchCommand(VF::EventManager* events, int type,
                                          const std::map<int, std::string>& parameters) {
  const auto transcript = parameters.find(k_transcript);
  if (type != k_notRecognised) {
    VoiceCommandEvent event{type, parameters};
    if (events != nullptr) events->Send(event, VoiceCommandHandler::k_mask);
    m_valid.push_back(Bounded(transcript != parameters.end() ? transcript->second : std::string(), k_keptTranscript));
    return;
  }
  if (parameters.empty() || transcript == parameters.end()) {
    Print(1, "Unknown voice command: %d", type);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  const std::string trimmed = Trimmed(transcript->second);
  m_invalid.push_back(Bounded(trimmed, k_keptTranscript));
  VoiceCommandHandler::ShowFeedback(m_core, "I didn\xE2\x80\x99t catch that. I heard: \"" + Showable(trimmed) + "\"");
  // The log line takes the transcript as it came, bounded (its bytes are
  // the log's sinks' to show).
  Print(1, "Unknown voice command: %s", Bounded(transcript->second, k_keptTranscript).c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

void VoiceCommandManager::ReadLog() { m_log->Read(); }

void VoiceCommandManager::UploadLog() {
  std::string url;
  if (!VoiceCommandLog::UploadUrl(&url)) return;
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::POST);
  request->SetUrl(url);
  {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    std::string body;
    std::string problem;
    if (!m_log->ReadPlain(&body, &problem)) return;
    request->SetData(body);
    const Json::Value& document = m_log->document;
    m_log->sentValid = document.isObject() ? document[VoiceCommandLog::k_validName].size() : 0u;
    m_log->sentInvalid = document.isObject() ? document[VoiceCommandLog::k_invalidName].size() : 0u;
  }
  // Only the status is read.
  request->SetBodyLimit(64u << 10);
  // The log state, not the manager: the answer may come after the manager
  // is gone.
  std::shared_ptr<VoiceCommandLog> log = m_log;
  request->SetFinishedCallback([log](WebUtils::UrlResponsePtr response) {
    if (response && response->GetStatusCode() == 200) log->Accepted();
  });
  WebUtils::Service::GetInstance().AddRequest(request);
}

void VoiceCommandManager::SaveLog(bool async) {
  // Only what this run added since the last save: a second save must not
  // add the same transcripts again.
  const std::vector<std::string> valid(m_valid.begin() + static_cast<std::ptrdiff_t>(m_savedValid), m_valid.end());
  const std::vector<std::string> invalid(m_invalid.begin() + static_cast<std::ptrdiff_t>(m_savedInvalid),
                                         m_invalid.end());
  m_savedValid = m_valid.size();
  m_savedInvalid = m_invalid.size();
  std::uint64_t number = 0;
  std::string text = m_log->Append(valid, invalid, &number);
  if (text.empty()) return;
  if (!async) {
    m_log->Write(std::move(text), number);
    return;
  }
  std::shared_ptr<VoiceCommandLog> log = m_log;
  {
    std::lock_guard<std::mutex> lock(log->mutex);
    ++log->pendingSaves;
  }
  TaskManager::GetInstance()->AddTask(new Task([log, text = std::move(text), number]() mutable {
    log->Write(std::move(text), number);
    std::lock_guard<std::mutex> lock(log->mutex);
    --log->pendingSaves;
    log->saved.notify_all();
  }));
}

}  // namespace VoiceCmd
