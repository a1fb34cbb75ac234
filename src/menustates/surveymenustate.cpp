#include "menustates/surveymenustate.h"

#include <cctype>
#include <cstddef>
#include <deque>
#include <string_view>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "presentations/presentationmanager.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vrwidgets/vrselector.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

// Every GUI action but the highest bit, as every menu state hears them.
constexpr std::uint64_t k_allActions = 0x7FFFFFFFFFFFFFFFull;
constexpr const char* k_secretSetting = "cloudClientSecret";
constexpr const char* k_scheme = "https://";

VF::GUI::RadioButton* RadioOf(Element* row) {
  return row == nullptr ? nullptr : dynamic_cast<VF::GUI::RadioButton*>(row->FindChild("RadioButton"));
}

std::string LabelTextOf(Element* row) {
  const VF::GUI::Label* label = MenuElements::AsLabel(row == nullptr ? nullptr : row->FindChild("Label"));
  return label != nullptr ? label->GetText() : std::string();
}

// The length of the well-formed UTF-8 sequence at `at` and its code
// point; 0 when the bytes there form none (a stray continuation byte, an
// overlong form, a surrogate, past U+10FFFF, or cut short).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3Fu);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// Whether `text` has bytes that start no well-formed UTF-8 sequence; if so
// `out` is the text with each of them taken as its Latin-1 character and
// written in UTF-8. Well-formed text is not copied.
bool ConvertToWellFormedUtf8(std::string_view text, std::string& out) {
  bool converted = false;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t codePoint = 0;
    const std::size_t length = c < 0x80 ? 1 : DecodeUtf8(text, i, codePoint);
    if (length != 0) {
      if (converted) out.append(text.substr(i, length));
      i += length;
      continue;
    }
    if (!converted) {
      out.assign(text.substr(0, i));
      converted = true;
    }
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
    ++i;
  }
  return converted;
}

// `text` as a JSON string of printable ASCII only, escaped as Python's json
// module does with ensure_ascii: the short escapes, \u00XX for the other
// controls and DEL, \uXXXX (surrogate pairs past U+FFFF) for the rest. A
// byte that starts no well-formed UTF-8 sequence is taken as Latin-1 (the
// local code page of most labels), so that every body parses.
void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char k_hex[] = "0123456789abcdef";
  const auto unit = [&out](std::uint32_t value) {
    const char escaped[6] = {'\\', 'u', k_hex[(value >> 12) & 15u], k_hex[(value >> 8) & 15u],
                             k_hex[(value >> 4) & 15u], k_hex[value & 15u]};
    out.append(escaped, sizeof(escaped));
  };
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // Runs of bytes that stand for themselves go over at once.
    std::size_t plain = i;
    while (plain < text.size()) {
      const unsigned char b = static_cast<unsigned char>(text[plain]);
      if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') break;
      ++plain;
    }
    if (plain != i) {
      out.append(text, i, plain - i);
      i = plain;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::uint32_t codePoint = c;
      const std::size_t length = DecodeUtf8(text, i, codePoint);
      if (length == 0) {
        unit(c);
        ++i;
        continue;
      }
      if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        unit(0xD800 + (codePoint >> 10));
        unit(0xDC00 + (codePoint & 0x3FFu));
      } else {
        unit(codePoint);
      }
      i += length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: unit(c);
    }
    ++i;
  }
  out += '"';
}

// The HUD's notice that the answers did not arrive, on the frame thread.
// The menu is usually gone by then: the survey exercise removes it once
// its callback ran. The Core is used only while its machine lives.
void TellNotSent(Core* core, const std::weak_ptr<char>& alive) {
  if (core == nullptr) return;
  TaskManager::GetInstance()->AddMainThreadJob(new std::function<void()>([core, alive] {
    if (alive.expired()) return;
    if (HUD* hud = core->GetHUD())
      hud->DisplayText(SurveyMenuState::k_notSentMessage, SurveyMenuState::k_notSentMilliseconds, 1);
  }));
}

}  // namespace

SurveyMenuState::SurveyMenuState(MenuStateMachine* machine)
    : IState(machine), m_questionTemplate(GUILoader::GetInstance().LoadDOC(k_questionTemplateFile)) {
  if (m_questionTemplate == nullptr)
    Print(2, "%s could not be loaded; the survey menu shows no questions.", k_questionTemplateFile);
}

// The receiver bases leave their event manager themselves; the IState
// destructor deletes the screen.
SurveyMenuState::~SurveyMenuState() {
  m_questionTemplate.reset();
  m_submitCallback = nullptr;
  m_actions.clear();
}

Element* SurveyMenuState::Find(const std::string& name) const { return VF::GUI::FindChild(m_root.get(), name); }

void SurveyMenuState::Init() {
  m_eventManager = GetEventManager();
  if (m_eventManager != nullptr) m_eventManager->Subscribe<VF::BasicEvents::GUIAction>(this, k_allActions);
  m_root = GUILoader::GetInstance().LoadDOC(k_screenFile);
  if (m_root == nullptr) Print(2, "%s could not be loaded; the survey menu has no screen.", k_screenFile);
  m_actions["submit_action"] = [this](const VF::BasicEvents::GUIAction&) { Submit(); };
}

void SurveyMenuState::SetSubmitCallback(std::function<void()> callback) { m_submitCallback = std::move(callback); }

void SurveyMenuState::FillQuestions(std::vector<std::string> questions, std::string prompt) {
  if (m_root == nullptr) return;
  MenuElements::SetLabelText(Find("PromptLabel"), prompt);
  Element* list = Find("Questions");
  if (list == nullptr) {
    Print(2, "%s has no element \"Questions\"; the survey menu shows no questions.", k_screenFile);
  } else if (m_questionTemplate == nullptr) {
    if (!questions.empty())
      Print(2, "%s could not be loaded; the survey menu shows no questions.", k_questionTemplateFile);
  } else {
    // Numbered on from the rows already there: a second fill adds after them.
    std::size_t n = list->m_children.size();
    for (const std::string& question : questions) {
      ++n;
      std::unique_ptr<Element> row = m_questionTemplate->Clone();
      if (Element* placed = row->FindChild("Question"))
        placed->SetLayoutValue(LayoutSide::Top, LayoutUnit::Pt, k_firstRowTop + k_rowPitch * static_cast<float>(n - 1));
      MenuElements::SetLabelText(row->FindChild("Label"), question);
      if (VF::GUI::RadioButton* scale = RadioOf(row.get())) {
        // The group takes no empty selection with its options: the first is
        // selected and then cleared, so that every question starts unanswered.
        scale->SetOptions(glm::ivec2(1, k_scalePoints), 0, std::vector<std::string>(k_scalePoints),
                          glm::vec4(-1.0f));
        scale->ClearSelection();
        scale->m_action = "radio_button_" + std::to_string(n);
        for (std::int32_t i = 0; i < scale->GetOptionCount(); ++i) {
          if (VF::GUI::CheckBox* box = scale->GetOptionCheckBox(i)) box->m_action = scale->m_action;
        }
      } else {
        // Such a row can never be answered, so the survey cannot be sent.
        Print(2, "%s has no radio group \"RadioButton\"; question %zu cannot be answered.", k_questionTemplateFile, n);
      }
      list->AddChild(std::move(row));
    }
  }
  if (m_eventManager != nullptr) m_root->Subscribe(m_eventManager, MenuStateMachine::k_stateScreenLayer);
}

void SurveyMenuState::OnEvent(VF::BasicEvents::GUIAction& event) {
  const auto found = m_actions.find(event.action);
  if (found == m_actions.end()) {
    Print(0, "Unknown event: %s", event.action.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // The callback run by a handler may take this state away; it runs on a copy.
  const Handler handler = found->second;
  handler(event);
}

void SurveyMenuState::Submit() {
  std::vector<std::pair<std::string, int>> answers;
  if (Element* list = Find("Questions")) {
    for (const std::unique_ptr<Element>& row : list->m_children) {
      const VF::GUI::RadioButton* scale = RadioOf(row.get());
      const std::int32_t index = scale != nullptr ? scale->GetSelectedIndex() : -1;
      if (index < 0) {
        if (HUD* hud = GetCore() != nullptr ? GetCore()->GetHUD() : nullptr)
          hud->DisplayText(k_unansweredMessage, k_unansweredMilliseconds, 1);
        return;
      }
      answers.emplace_back(LabelTextOf(row.get()), index + 1);
    }
  }
  Send(answers);
  // The exercise completes and removes this menu: nothing of it is used
  // after the call.
  if (m_submitCallback) {
    const std::function<void()> callback = m_submitCallback;
    callback();
  }
}

std::string SurveyMenuState::NarrationName() const {
  const PresentationManager* presentations = GetCore() != nullptr ? GetCore()->GetPresentationManager() : nullptr;
  return presentations != nullptr ? presentations->GetCurrentPresentation().header.title : std::string();
}

std::string SurveyMenuState::ClassID() const {
  Core* core = GetCore();
  if (core == nullptr) return std::string();
  const VRSelector* selector = core->GetVRSelector();
  if (selector != nullptr && selector->GetAutoBindSteamVR()) {
    const UserAuthenticator* authenticator = core->GetUserAuthenticator();
    return authenticator != nullptr ? authenticator->GetAdminID() : std::string();
  }
  const CloudXRConcierge* concierge = core->GetCloudXRConcierge();
  return concierge != nullptr ? concierge->GetHardwareClassCode() : std::string();
}

std::string SurveyMenuState::BuildBody(const std::string& narrationName, const std::string& classID,
                                       const std::vector<std::pair<std::string, int>>& answers) {
  // std::string orders its keys by unsigned bytes, which for UTF-8 is the
  // order of the code points, as JSON writers sort them. Keys are made
  // well-formed first, so that two spellings of one text (Latin-1 and
  // UTF-8) are one member, not a duplicate key.
  // The keys point into `answers`, or into `converted` for the few texts
  // that had to be made well-formed.
  std::map<std::string_view, int> responses;
  std::deque<std::string> converted;
  std::size_t size = narrationName.size() + classID.size() + 64;
  for (const auto& [question, answer] : answers) {
    std::string wellFormed;
    if (ConvertToWellFormedUtf8(question, wellFormed)) {
      responses[std::string_view(converted.emplace_back(std::move(wellFormed)))] = answer;
    } else {
      responses[std::string_view(question)] = answer;
    }
    size += question.size() + 8;
  }
  std::string body;
  body.reserve(size);
  body += "{\"classID\":";
  AppendJsonString(body, classID);
  body += ",\"narrationName\":";
  AppendJsonString(body, narrationName);
  if (!responses.empty()) {
    body += ",\"responses\":{";
    bool first = true;
    for (const auto& [question, answer] : responses) {
      if (!first) body += ',';
      first = false;
      AppendJsonString(body, question);
      body += ":\"";
      body += std::to_string(answer);
      body += '"';
    }
    body += '}';
  }
  body += "}\n";
  return body;
}

std::string SurveyMenuState::RefusalOf(const std::string& address) {
  const std::string scheme = k_scheme;
  // Schemes compare without case: "HTTPS://" is as safe as "https://".
  std::string lead = address.substr(0, scheme.size());
  for (char& c : lead) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lead != scheme) return "it is not an https:// address";
  for (const char c : address) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return "it holds blanks, control or non-ASCII characters";
  }
  const std::size_t hostEnd = address.find_first_of("/?#", scheme.size());
  if (hostEnd == scheme.size() || address.size() == scheme.size()) return "it names no host";
  return std::string();
}

bool SurveyMenuState::Send(const std::vector<std::pair<std::string, int>>& answers) {
  Core* core = GetCore();
  const std::weak_ptr<char> alive = GetMachine() != nullptr ? GetMachine()->GetLifetime() : std::weak_ptr<char>();
  const std::string base = CloudXRConcierge::GetDashboardAddress();
  const std::string refusal = RefusalOf(base);
  if (!refusal.empty()) {
    // Shown with its controls and non-ASCII bytes as \xNN, so that the
    // error stays one readable line.
    std::string shown;
    for (const char c : base) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7F) {
        static constexpr char k_hex[] = "0123456789ABCDEF";
        shown += "\\x";
        shown += k_hex[byte >> 4];
        shown += k_hex[byte & 15u];
      } else {
        shown += c;
      }
    }
    Print(2, "The survey answers were not sent: the setting \"dashboardAddress\" (\"%s\") is refused, %s.",
          shown.c_str(), refusal.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    TellNotSent(core, alive);
    return false;
  }
  const std::string url = base + "/" + k_endpoint + "/";
  WebUtils::UrlRequestPtr request = WebUtils::UrlRequest::Create();
  request->SetMethod(WebUtils::UrlRequest::POST);
  request->SetUrl(url);
  // The secret is a setting, never logged or shown; the web service does not
  // log header values either.
  request->AddHeader("vxg-client-secret", ConfigManager::GetStringVariable(k_secretSetting));
  request->AddHeader("Content-Type", "application/json");
  request->SetData(BuildBody(NarrationName(), ClassID(), answers));
  request->SetFinishedCallback([core, alive, url](WebUtils::UrlResponsePtr response) {
    if (response != nullptr && response->IsSucceeded()) return;
    const int status = response != nullptr ? response->GetStatusCode() : 0;
    if (status >= 400) {
      Print(2, "The survey answers were not sent to %s: the server answered with HTTP status %d.", url.c_str(), status);
    } else {
      const std::string reason = response != nullptr ? response->GetErrorText() : std::string();
      Print(2, "The survey answers were not sent to %s: %s.", url.c_str(),
            reason.empty() ? "the transfer failed" : reason.c_str());
    }
    TellNotSent(core, alive);
  });
  WebUtils::Service::GetInstance().AddRequest(request);
  return true;
}
