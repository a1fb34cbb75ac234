// The survey menu on the application's full Core, pushed and filled as the
// survey exercise does, its answers sent through the engine's web service
// to a loopback HTTPS server of Python's http.server and ssl
// (scripts/surveymenu_server.py, a certificate made by openssl at test
// time and given to the service as the only authority it trusts). What the
// server received is checked by scripts/surveymenu_request.py against
// Python's json model of the body. Then the refusals: unanswered questions,
// dashboard addresses that are not https, failed sends (HTTP status, no
// server, a certificate for another host), the secret kept out of the log;
// and the drawn menu read back by tesseract.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "cloudxr/cloudxrconcierge.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "hud/hud.h"
#include "menucoretest.h"
#include "menuscreentest.h"
#include "menustates/menustatemachine.h"
#include "menustates/surveymenustate.h"
#include "misc/coretrace.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "presentations/presentationmanager.h"
#include "support/childprocess.h"
#include "support/presentationmanagerprobe.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;
using VF::GUI::Element;

constexpr const char* k_unanswered = "HUD::DisplayText(Please answer all questions before submitting.,2500,1)";
constexpr const char* k_notSent = "HUD::DisplayText(The survey answers were not sent.,5000,1)";

// One loopback server of scripts/surveymenu_server.py for the whole
// program: its port and, over HTTPS, its certificate.
struct LoopbackServer {
  LoopbackServer(const fs::path& folder, bool plain)
      : folder(folder),
        program(plain ? Strings{VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/surveymenu_server.py",
                                folder.string(), "--plain"}
                      : Strings{VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/surveymenu_server.py",
                                folder.string()},
                TestSupport::ChildProgram::Options{.mergeError = false, .holdInput = true}) {
    const std::string line = program.ReadLine(std::chrono::seconds(60));
    port = line.empty() ? 0 : std::stoi(line);
  }
  std::string Address(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port); }
  void SetRedirect(int status, const std::string& location) {
    TestSupport::WriteFileBytes(folder / "location", location);
    SetStatus(status);
  }
  void SetStatus(int status) {
    if (status == 200) {
      fs::remove(folder / "status");
    } else {
      TestSupport::WriteFileBytes(folder / "status", std::to_string(status));
    }
  }
  // The next request as the server printed it; empty when none came.
  std::string NextRequest() { return program.ReadLine(std::chrono::seconds(60)); }

  fs::path folder;
  TestSupport::ChildProgram program;
  int port = 0;
};

// A port on the loopback interface that nothing listens on.
int ClosedPort() {
  const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  close(socketFd);
  return port;
}

Element* Find(const SurveyMenuState& menu, const std::string& name) { return VF::GUI::FindChild(menu.GetRoot(), name); }

std::vector<Element*> Rows(const SurveyMenuState& menu) {
  std::vector<Element*> rows;
  if (Element* list = Find(menu, "Questions"))
    for (const std::unique_ptr<Element>& row : list->m_children) rows.push_back(row.get());
  return rows;
}

VF::GUI::RadioButton* Scale(Element* row) { return dynamic_cast<VF::GUI::RadioButton*>(row->FindChild("RadioButton")); }

std::string Hex(const std::string& text) { return TestSupport::BytesToHex(text); }

class SurveyMenuTest : public MenuCoreTest {
 protected:
  static void SetUpTestSuite() {
    s_folder = std::make_unique<TestSupport::TempDir>();
    fs::create_directories(s_folder->Path() / "tls");
    fs::create_directories(s_folder->Path() / "plain");
    s_tls = std::make_unique<LoopbackServer>(s_folder->Path() / "tls", false);
    s_plain = std::make_unique<LoopbackServer>(s_folder->Path() / "plain", true);
    WebUtils::ConnectionSettings settings(5, 30);
    settings.m_caFile = (s_folder->Path() / "tls" / "cert.pem").string();
    WebUtils::Service::GetInstance().Init(3, settings);
  }
  static void TearDownTestSuite() {
    s_tls.reset();
    s_plain.reset();
    s_folder.reset();
  }

  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GT(s_tls->port, 0) << "the HTTPS server did not start";
    ASSERT_GT(s_plain->port, 0) << "the HTTP server did not start";
    ASSERT_TRUE(fs::exists(s_tls->folder / "cert.pem"));
    m_display->SetViewVisible(0, true);
    m_settings.SetString("dashboardAddress", s_tls->Address("https"));
    m_settings.SetString("cloudClientSecret", "417");
    s_tls->SetStatus(200);
    PresentationManagerProbe::Clear(m_core->GetPresentationManager());
    LeaveClass();
    m_core->GetVRSelector()->SetAutoBindSteamVR(false);
    m_core->GetUserAuthenticator()->SetAdminID("");
    // Whatever the start and the class check asked of the web service ends
    // here, so that a test sees only its own requests.
    Settle();
  }
  void TearDown() override {
    // A reply still due would reach the HUD of the next test's Core.
    if (m_core != nullptr) Settle();
    MenuCoreTest::TearDown();
  }

  // As the survey exercise does: a survey menu on top, its callback (which
  // counts and then takes the menu away, as the exercise completes) and its
  // questions.
  SurveyMenuState* Push(const Strings& questions, const std::string& prompt = "How was the lesson?") {
    SurveyMenuState* menu = dynamic_cast<SurveyMenuState*>(m_machine->GetFrontState());
    if (menu == nullptr) menu = m_machine->PushState<SurveyMenuState>();
    EXPECT_NE(menu->GetRoot(), nullptr);
    menu->SetSubmitCallback([this] {
      ++m_callbacks;
      m_machine->PopState();
    });
    menu->FillQuestions(questions, prompt);
    return menu;
  }
  // The loopback site refuses a join to no class: the machine is unjoined.
  void LeaveClass() { EXPECT_FALSE(m_core->GetCloudXRConcierge()->JoinClass("")); }
  // Waits (bounded) until the web service has nothing left, then runs a
  // frame, which shows what its listeners posted.
  void Settle() {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    while (!WebUtils::Service::GetInstance().Finished() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(WebUtils::Service::GetInstance().Finished()) << "the web service did not end its requests";
    Frame();
  }
  static Strings HudFrom(std::size_t from) {
    const Strings all = ShellTrace::Entries();
    Strings found;
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].rfind("HUD::DisplayText", 0) == 0) found.push_back(all[i]);
    return found;
  }
  // One case of the request oracle.
  struct Expected {
    std::string name;
    std::string narration;
    std::string classID;
    std::vector<std::pair<std::string, int>> rows;
    std::string secret = "417";
  };
  static std::string CaseJson(const Expected& e, const std::string& received) {
    std::string rows;
    for (const auto& [question, answer] : e.rows)
      rows += (rows.empty() ? "" : ",") + std::string("[\"") + Hex(question) + "\"," + std::to_string(answer) + "]";
    return "{\"name\":" + TestSupport::JsonString(e.name) + ",\"received\":" + (received.empty() ? "null" : received) +
           ",\"secret\":" + TestSupport::JsonString(e.secret) + ",\"narration\":\"" + Hex(e.narration) +
           "\",\"classID\":\"" + Hex(e.classID) + "\",\"rows\":[" + rows + "]}";
  }
  std::map<std::string, std::string> CheckRequests(const std::vector<std::string>& cases) {
    std::string manifest = "[";
    for (std::size_t i = 0; i < cases.size(); ++i) manifest += (i ? "," : "") + cases[i];
    manifest += "]";
    const fs::path path = m_dir / "requests.json";
    TestSupport::WriteFileBytes(path, manifest);
    return TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/surveymenu_request.py", path);
  }

  int m_callbacks = 0;
  static std::unique_ptr<TestSupport::TempDir> s_folder;
  static std::unique_ptr<LoopbackServer> s_tls;
  static std::unique_ptr<LoopbackServer> s_plain;
};

std::unique_ptr<TestSupport::TempDir> SurveyMenuTest::s_folder;
std::unique_ptr<LoopbackServer> SurveyMenuTest::s_tls;
std::unique_ptr<LoopbackServer> SurveyMenuTest::s_plain;

TEST_F(SurveyMenuTest, RowsStart200PointsDownAndStep100WithFiveEmptyUnansweredOptions) {
  SurveyMenuState* menu = Push({"First", "Second", "Third"}, "Rate <b>this</b> module");
  EXPECT_EQ(menu->GetType(), 11);
  EXPECT_TRUE(menu->HasMenuScreen());
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  auto* prompt = dynamic_cast<VF::GUI::Label*>(Find(*menu, "PromptLabel"));
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->GetText(), "Rate <b>this</b> module");

  // A second fill adds after the rows there, numbered on, so that no row
  // lies over another.
  menu->FillQuestions({"Fourth", "Fifth"}, "Rate it");
  EXPECT_EQ(prompt->GetText(), "Rate it");
  const Strings texts = {"First", "Second", "Third", "Fourth", "Fifth"};
  const std::vector<Element*> rows = Rows(*menu);
  ASSERT_EQ(rows.size(), texts.size());
  const glm::vec4 accentDark = GUILoader::GetInstance().GetColorVariable("AccentDark");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    Element* question = rows[i]->FindChild("Question");
    ASSERT_NE(question, nullptr);
    float top = -1.0f;
    for (const VF::GUI::LayoutValue& value : question->m_layout)
      if (value.side == VF::GUI::LayoutSide::Top && value.unit == VF::GUI::LayoutUnit::Pt) top = value.value;
    EXPECT_EQ(top, 200.0f + 100.0f * static_cast<float>(i));
    auto* label = dynamic_cast<VF::GUI::Label*>(rows[i]->FindChild("Label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), texts[i]);
    VF::GUI::RadioButton* scale = Scale(rows[i]);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->GetOptionCount(), 5);
    EXPECT_EQ(scale->m_rows, 1);
    EXPECT_EQ(scale->m_columns, 5);
    EXPECT_EQ(scale->GetSelectedIndex(), -1);
    const std::string action = "radio_button_" + std::to_string(i + 1);
    EXPECT_EQ(scale->m_action, action);
    for (std::int32_t o = 0; o < 5; ++o) {
      VF::GUI::CheckBox* box = scale->GetOptionCheckBox(o);
      ASSERT_NE(box, nullptr);
      EXPECT_FALSE(box->IsChecked());
      EXPECT_EQ(box->m_action, action);
      EXPECT_EQ(box->m_argument, std::to_string(o));
      // The proxy keeps colours linear.
      const glm::vec4 colour = box->GetProxy().GetColor();
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(colour[c], std::pow(accentDark[c], 2.2f), 1e-5f) << c;
      EXPECT_EQ(colour.w, accentDark.w);
      // The options' own labels stay empty: the wording is the template's.
      Element* option = scale->m_children[static_cast<std::size_t>(o)].get();
      auto* optionLabel = dynamic_cast<VF::GUI::Label*>(option->FindChild("CheckBoxLabel"));
      ASSERT_NE(optionLabel, nullptr);
      EXPECT_EQ(optionLabel->GetText(), "");
      EXPECT_NE(static_cast<VF::EventReceiver<VF::BasicEvents::GUIPointerButton>&>(*box).GetEventManager(), nullptr);
    }
  }
  EXPECT_EQ(m_callbacks, 0);
}

TEST_F(SurveyMenuTest, AnUnansweredQuestionBlocksEverySubmitUntilItIsAnswered) {
  const Strings questions = {"Clarity", "Pace", "Depth", "Visuals", "Overall"};
  SurveyMenuState* menu = Push(questions);
  const std::vector<Element*> rows = Rows(*menu);
  ASSERT_EQ(rows.size(), 5u);
  const int answers[] = {0, 4, -1, 1, 3};
  for (std::size_t i = 0; i < 5; ++i)
    if (answers[i] >= 0) Scale(rows[i])->Select(answers[i]);

  const std::size_t trace = ShellTrace::Entries().size();
  Send("submit_action");
  Send("submit_action");
  EXPECT_EQ(HudFrom(trace), (Strings{k_unanswered, k_unanswered}));
  EXPECT_EQ(m_core->GetHUD()->GetText(), "Please answer all questions before submitting.");
  EXPECT_EQ(m_callbacks, 0);
  EXPECT_TRUE(WebUtils::Service::GetInstance().Finished());
  Frame();
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  EXPECT_EQ(s_tls->program.ReadAvailable(), "");

  Scale(rows[2])->Select(2);
  const std::size_t sent = ShellTrace::Entries().size();
  Send("submit_action");
  EXPECT_EQ(m_callbacks, 1);
  const std::string received = s_tls->NextRequest();
  ASSERT_FALSE(received.empty()) << "nothing reached the server";
  Settle();
  // One POST only, and nothing said about it on the HUD.
  EXPECT_EQ(s_tls->program.ReadAvailable(), "");
  EXPECT_EQ(HudFrom(sent), Strings{});
  EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root}));

  Expected e;
  e.name = "five answered";
  for (std::size_t i = 0; i < 5; ++i) e.rows.emplace_back(questions[i], (i == 2 ? 2 : answers[i]) + 1);
  const auto verdicts = CheckRequests({CaseJson(e, received)});
  EXPECT_EQ(verdicts.at(e.name), "OK") << (verdicts.count("") ? verdicts.at("") : "");
}

TEST_F(SurveyMenuTest, BodiesAreWhatPythonsJsonMakesOfTheAnswers) {
  struct Case {
    std::string name;
    Strings questions;
    std::vector<int> picks;  // option index per row
    std::string presentation;
    std::string joinedClass;  // empty: none joined
    bool autoBind = false;
    std::string adminID;
    std::string secret;
  };
  // Exactly 10,000 bytes of UTF-8, with two- and four-byte characters.
  const std::string piece = "Wie gef\xC3\xA4llt dir das Modul? \xF0\x9F\xA7\xA0 ";
  std::string longQuestion;
  while (longQuestion.size() + piece.size() <= 10000) longQuestion += piece;
  longQuestion.resize(10000, 'x');
  const std::vector<Case> cases = {
      {"the third option is 3", {"Was it clear?"}, {2}, "Cell Biology", "", false, "", "417"},
      {"the same text twice keeps the later answer", {"Same", "Other", "Same"}, {0, 1, 4}, "Cells", "", false, "",
       "417"},
      {"no presentation gives an empty narration name", {"Q"}, {3}, "", "", false, "", "417"},
      {"no questions give no responses", {}, {}, "Neurons", "HW-7", false, "", "417"},
      {"the class code of the concierge", {"Q"}, {0}, "", "HW-4711", false, "admin-9", "417"},
      {"the admin id under SteamVR auto-bind", {"Q"}, {1}, "", "HW-4711", true, "admin-42", "417"},
      {"the admin id even with no class joined", {"Q"}, {1}, "", "", true, "admin-43", "417"},
      {"markup, quotes and controls stay text",
       {"<b>Bold</b> <c#ff0000ff>red</c> \"q\" \\ a<n>b\tc\x01\x1f\x7f/\b\f\r\n"}, {4}, "T\"itle</b>", "", false,
       "", "417"},
      // Each byte that starts no UTF-8 character is its Latin-1 letter:
      // Latin-1 text, an overlong form, a surrogate, past U+10FFFF, cut short.
      {"bytes that are not UTF-8 are Latin-1",
       {"caf\xE9 \xFF\xFE", "\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xE0\x80\x80|\xE2\x82", "ok \xE2\x82\xAC\xF0\x9F\xA7\xA0\xE2\x82"},
       {0, 1, 2}, "\xC3", "\x80", false, "", "417"},
      // Latin-1 and UTF-8 spellings of one text are one question; U+00E9
      // (a lone byte E9) sorts before U+0410 (bytes D0 90).
      {"two spellings of one text are one member", {"caf\xE9", "\xD0\x90", "caf\xC3\xA9", "\xE9"}, {0, 1, 3, 4},
       "", "", false, "", "417"},
      {"keys in byte order", {"b", "B", "a", "\xC3\xA9", "Z", "aa", "_"}, {0, 1, 2, 3, 4, 0, 1}, "", "", false, "",
       "417"},
      {"a question of 10,000 bytes", {longQuestion}, {2}, std::string(300, 'P'), "", false, "", "417"},
      {"an empty question is a member of an empty name", {"", "Q"}, {4, 0}, "", "", false, "", "417"},
      {"the secret of the setting", {"Q"}, {0}, "", "", false, "", "952"},
  };
  std::vector<std::string> manifest;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresentationManagerProbe::SetTitle(m_core->GetPresentationManager(), c.presentation);
    if (c.joinedClass.empty()) {
      LeaveClass();
    } else {
      ASSERT_TRUE(m_core->GetCloudXRConcierge()->JoinClass(c.joinedClass));
    }
    m_core->GetVRSelector()->SetAutoBindSteamVR(c.autoBind);
    m_core->GetUserAuthenticator()->SetAdminID(c.adminID);
    m_settings.SetString("cloudClientSecret", c.secret);
    SurveyMenuState* menu = Push(c.questions);
    const std::vector<Element*> rows = Rows(*menu);
    ASSERT_EQ(rows.size(), c.questions.size());
    for (std::size_t i = 0; i < rows.size(); ++i) Scale(rows[i])->Select(c.picks[i]);
    const int before = m_callbacks;
    Send("submit_action");
    EXPECT_EQ(m_callbacks, before + 1);
    const std::string received = s_tls->NextRequest();
    EXPECT_FALSE(received.empty()) << "nothing reached the server";
    Settle();

    Expected e;
    e.name = c.name;
    e.narration = c.presentation;
    e.classID = c.autoBind ? c.adminID : c.joinedClass;
    e.secret = c.secret;
    for (std::size_t i = 0; i < rows.size(); ++i) e.rows.emplace_back(c.questions[i], c.picks[i] + 1);
    manifest.push_back(CaseJson(e, received));
  }
  const auto verdicts = CheckRequests(manifest);
  for (const Case& c : cases) {
    const auto found = verdicts.find(c.name);
    ASSERT_NE(found, verdicts.end()) << c.name << ": no verdict; " << (verdicts.count("") ? verdicts.at("") : "");
    EXPECT_EQ(found->second, "OK");
  }
}

TEST_F(SurveyMenuTest, TextThatIsNotUtf8StillMakesABodyThatParses) {
  // Escaped by the writer, whatever the bytes: the dashboard's JSON reader
  // must never get a body it cannot read.
  SurveyMenuState* menu = Push({"caf\xE9 \xFF\xFE", "ok"});
  Scale(Rows(*menu)[0])->Select(0);
  Scale(Rows(*menu)[1])->Select(1);
  PresentationManagerProbe::SetTitle(m_core->GetPresentationManager(), "\xC3");
  Send("submit_action");
  const std::string received = s_tls->NextRequest();
  ASSERT_FALSE(received.empty());
  const std::string check =
      std::string(VOXMIRA_PYTHON) +
      " -c 'import json,sys; r=json.loads(sys.stdin.read());"
      " b=json.loads(bytes.fromhex(r[\"body\"]).decode(\"ascii\"));"
      " print(sorted(b), b[\"responses\"][\"ok\"], len(b[\"responses\"]))'";
  TestSupport::WriteFileBytes(m_dir / "line.json", received);
  std::string output;
  const std::string input = TestSupport::ShellQuote((m_dir / "line.json").string());
  EXPECT_EQ(TestSupport::RunCommand(check + " < " + input, &output), 0)
      << output;
  EXPECT_EQ(output, "['classID', 'narrationName', 'responses'] 2 2\n");
}

TEST_F(SurveyMenuTest, PressingTheThirdBoxOfARowAnswersItWithThree) {
  SurveyMenuState* menu = Push({"Pointer question"});
  Element* root = menu->GetRoot();
  root->Update(m_display->GetLayoutInfo(0), 0.0f, true);
  VF::GUI::RadioButton* scale = Scale(Rows(*menu)[0]);
  const auto press = [&](std::int32_t option) {
    PointerAt(scale->GetOptionCheckBox(option)->m_centre);
    Button(true);
    Button(false);
  };
  TestSupport::LogCapture log;
  press(4);
  EXPECT_EQ(scale->GetSelectedIndex(), 4);
  press(2);
  EXPECT_EQ(scale->GetSelectedIndex(), 2);
  for (std::int32_t o = 0; o < 5; ++o) EXPECT_EQ(scale->GetOptionCheckBox(o)->IsChecked(), o == 2) << o;
  // The group keeps its selection itself: the boxes' actions reach the
  // menu, which has no handler for them.
  EXPECT_TRUE(log.Has("Unknown event: radio_button_1")) << log.Text();

  PointerAt(VF::GUI::FindChild(root, "SubmitButton")->m_centre);
  Button(true);
  Button(false);
  EXPECT_EQ(m_callbacks, 1);
  const std::string received = s_tls->NextRequest();
  ASSERT_FALSE(received.empty());
  Settle();
  Expected e;
  e.name = "pressed";
  e.rows = {{"Pointer question", 3}};
  const auto verdicts = CheckRequests({CaseJson(e, received)});
  EXPECT_EQ(verdicts.at("pressed"), "OK") << (verdicts.count("") ? verdicts.at("") : "");
}

TEST_F(SurveyMenuTest, AnAddressThatIsNotHttpsSendsNothingAndIsLoggedByName) {
  const std::string plain = "127.0.0.1:" + std::to_string(s_plain->port);
  const std::string tls = "127.0.0.1:" + std::to_string(s_tls->port);
  // Each address and the way the error shows it: on one line, controls
  // and non-ASCII bytes as \xNN.
  const std::vector<std::pair<std::string, std::string>> addresses = {
      {"http://" + plain, ""},  // another scheme, to a listening server
      {plain, ""},              // no scheme: libcurl would guess http
      {"ftp://" + plain, ""},
      {"HTTPS://" + tls + " x", ""},  // blanks
      {"https://" + tls + "/a b", ""},
      {" https://" + tls, ""},
      {"https://" + tls + "\n", "https://" + tls + "\\x0A"},
      {"https://dash\xC3\xA9.example\tx", "https://dash\\xC3\\xA9.example\\x09x"},
      {"https://", ""},  // no host
      {"https:///path", ""},
  };
  for (const auto& [address, logged] : addresses) {
    SCOPED_TRACE(address);
    m_settings.SetString("dashboardAddress", address);
    SurveyMenuState* menu = Push({"Q"});
    Scale(Rows(*menu)[0])->Select(0);
    TestSupport::LogCapture log;
    const std::size_t trace = ShellTrace::Entries().size();
    Send("submit_action");
    // Nothing was queued: the service is idle at once.
    EXPECT_TRUE(WebUtils::Service::GetInstance().Finished());
    EXPECT_TRUE(log.Has("\"dashboardAddress\" (\"" + (logged.empty() ? address : logged) + "\") is refused"))
        << log.Text();
    EXPECT_EQ(m_callbacks, 1);
    m_callbacks = 0;
    Settle();
    EXPECT_EQ(HudFrom(trace), Strings{k_notSent});
    EXPECT_EQ(m_core->GetHUD()->GetText(), "The survey answers were not sent.");
    EXPECT_EQ(s_plain->program.ReadAvailable(), "");
    EXPECT_EQ(s_tls->program.ReadAvailable(), "");
  }
  // The pure check, on the cases above and the sound ones.
  EXPECT_EQ(SurveyMenuState::RefusalOf("https://dashboard.voxmira.com"), "");
  EXPECT_EQ(SurveyMenuState::RefusalOf("HTTPS://Dashboard.Voxmira.com"), "");
  EXPECT_EQ(SurveyMenuState::RefusalOf("https://127.0.0.1:8443/base"), "");
  EXPECT_NE(SurveyMenuState::RefusalOf("https://dash\xC3\xA9.example"), "");
}

TEST_F(SurveyMenuTest, AFailedSendIsLoggedWithItsReasonAndTheHudSaysSoAfterTheCallback) {
  struct Case {
    std::string name;
    std::string address;
    int status;
    bool reachesServer;
    Strings reasons;  // one of these is in the log line
  };
  const std::vector<Case> cases = {
      {"a server error", s_tls->Address("https"), 500, true, {"HTTP status 500"}},
      {"a refusal", s_tls->Address("https"), 403, true, {"HTTP status 403"}},
      {"no server", "https://127.0.0.1:" + std::to_string(ClosedPort()), 200, false,
       {"Failed to connect", "Couldn't connect", "Connection refused"}},
      // The certificate names 127.0.0.1 only: the check is on.
      {"a certificate for another host", "https://localhost:" + std::to_string(s_tls->port), 200, false,
       {"certificate", "SSL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_settings.SetString("dashboardAddress", c.address);
    s_tls->SetStatus(c.status);
    SurveyMenuState* menu = Push({"Q"});
    Scale(Rows(*menu)[0])->Select(3);
    TestSupport::LogCapture log;
    const std::size_t trace = ShellTrace::Entries().size();
    Send("submit_action");
    // The exercise's callback runs at once, and the menu goes at the next
    // frame, before the reply is in: the report must not need the menu.
    EXPECT_EQ(m_callbacks, 1);
    m_callbacks = 0;
    Frame();
    EXPECT_EQ(m_machine->GetStateTypes(), (std::vector<std::uint8_t>{IState::Root}));
    if (c.reachesServer) {
      EXPECT_FALSE(s_tls->NextRequest().empty());
    }
    Settle();
    EXPECT_EQ(HudFrom(trace), Strings{k_notSent});
    EXPECT_TRUE(m_core->GetHUD()->IsMessageVisible());
    const std::string text = log.Text();
    EXPECT_TRUE(log.Has("The survey answers were not sent to " + c.address + "/recordSurveyResponse/: ")) << text;
    EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(), [&](const std::string& r) { return log.Has(r); }))
        << text;
    if (!c.reachesServer) {
      EXPECT_EQ(s_tls->program.ReadAvailable(), "");
    }
  }
  s_tls->SetStatus(200);
}

TEST_F(SurveyMenuTest, ARedirectToPlainHttpIsNotFollowed) {
  // The secret and the answers would go over plain http to wherever the
  // redirect points: the web service follows redirects of an https request
  // to https only, and the survey reports the failure.
  for (int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    s_tls->SetRedirect(status, s_plain->Address("http") + "/recordSurveyResponse/");
    SurveyMenuState* menu = Push({"Q"});
    Scale(Rows(*menu)[0])->Select(0);
    TestSupport::LogCapture log;
    const std::size_t trace = ShellTrace::Entries().size();
    Send("submit_action");
    EXPECT_FALSE(s_tls->NextRequest().empty());
    Settle();
    EXPECT_EQ(s_plain->program.ReadAvailable(), "");
    EXPECT_EQ(HudFrom(trace), Strings{k_notSent});
    EXPECT_TRUE(log.Has("The survey answers were not sent to " + s_tls->Address("https") + "/recordSurveyResponse/: "))
        << log.Text();
    m_callbacks = 0;
  }
  // A redirect that stays on https is followed, headers and body intact.
  s_tls->SetRedirect(307, s_tls->Address("https") + "/recordSurveyResponse/");
  SurveyMenuState* menu = Push({"Q"});
  Scale(Rows(*menu)[0])->Select(2);
  Send("submit_action");
  EXPECT_FALSE(s_tls->NextRequest().empty());
  const std::string followed = s_tls->NextRequest();
  ASSERT_FALSE(followed.empty());
  Settle();
  Expected e;
  e.name = "followed";
  e.rows = {{"Q", 3}};
  const auto verdicts = CheckRequests({CaseJson(e, followed)});
  EXPECT_EQ(verdicts.at("followed"), "OK") << (verdicts.count("") ? verdicts.at("") : "");
  s_tls->SetStatus(200);
}

TEST_F(SurveyMenuTest, AFailureThatArrivesAfterTheCoreHasGoneTouchesNothing) {
  // The application closes while a send is under way: the reply's notice
  // must not reach the freed Core's HUD (AddressSanitizer sees it if it
  // does; the HUD's trace line shows it without).
  s_tls->SetStatus(500);
  SurveyMenuState* menu = Push({"Q"});
  Scale(Rows(*menu)[0])->Select(1);
  TestSupport::LogCapture log;
  Send("submit_action");
  EXPECT_EQ(m_callbacks, 1);
  m_machine->Reset();
  m_core->CloseProjects();
  m_core.reset();
  m_machine = nullptr;
  EXPECT_FALSE(s_tls->NextRequest().empty());
  const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
  while (!WebUtils::Service::GetInstance().Finished() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(WebUtils::Service::GetInstance().Finished());
  // The failure itself is still logged.
  EXPECT_TRUE(log.Has("HTTP status 500")) << log.Text();
  // The record is full after a Core's teardown: cleared, it shows what the
  // late notice does.
  ShellTrace::Clear();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_EQ(HudFrom(0), Strings{});
  s_tls->SetStatus(200);
}

TEST_F(SurveyMenuTest, TheClientSecretComesFromItsSettingAndNeverReachesTheLog) {
  // Three digits that the port does not hold, so that the log cannot hold
  // them by chance.
  std::string secret = "806";
  for (const char* other : {"806", "593", "271", "648"}) {
    if (std::to_string(s_tls->port).find(other) == std::string::npos) {
      secret = other;
      break;
    }
  }
  m_settings.SetString("cloudClientSecret", secret);
  TestSupport::LogCapture log;
  // A failing send too: the web service logs what a failing server says.
  for (int status : {200, 500}) {
    s_tls->SetStatus(status);
    SurveyMenuState* menu = Push({"Q"});
    Scale(Rows(*menu)[0])->Select(0);
    Send("submit_action");
    const std::string received = s_tls->NextRequest();
    ASSERT_FALSE(received.empty());
    EXPECT_NE(received.find("[\"vxg-client-secret\", \"" + secret + "\"]"), std::string::npos) << received;
    Settle();
  }
  s_tls->SetStatus(200);
  EXPECT_EQ(log.Text().find(secret), std::string::npos) << log.Text();
  EXPECT_FALSE(log.Has("vxg-client-secret")) << log.Text();
}

TEST_F(SurveyMenuTest, AnUnknownActionIsLoggedAndChangesNothing) {
  SurveyMenuState* menu = Push({"Q"});
  TestSupport::LogCapture log;
  Send("no_such_survey_action");
  EXPECT_TRUE(log.Has("Unknown event: no_such_survey_action")) << log.Text();
  EXPECT_TRUE(log.Has("surveymenustate.cpp")) << log.Text();
  EXPECT_EQ(m_machine->GetFrontState(), menu);
  EXPECT_EQ(m_callbacks, 0);
  EXPECT_TRUE(WebUtils::Service::GetInstance().Finished());
  EXPECT_EQ(Scale(Rows(*menu)[0])->GetSelectedIndex(), -1);
}

TEST_F(SurveyMenuTest, FillingBeforeInitChangesNothingAndNoQuestionsSubmitAtOnce) {
  // A menu whose screen was never built ignores the questions.
  SurveyMenuState unpushed(m_machine);
  unpushed.FillQuestions({"Q"}, "P");
  EXPECT_EQ(unpushed.GetRoot(), nullptr);

  SurveyMenuState* menu = Push({});
  EXPECT_TRUE(Rows(*menu).empty());
  Send("submit_action");
  EXPECT_EQ(m_callbacks, 1);
  Expected e;
  e.name = "empty";
  const std::string received = s_tls->NextRequest();
  ASSERT_FALSE(received.empty());
  Settle();
  const auto verdicts = CheckRequests({CaseJson(e, received)});
  EXPECT_EQ(verdicts.at("empty"), "OK") << (verdicts.count("") ? verdicts.at("") : "");
}

class SurveyMenuScreenTest : public SurveyMenuTest {};

TEST_F(SurveyMenuScreenTest, TheDrawnMenuShowsThePromptTheQuestionsTheScaleAndTheAnswer) {
  SurveyMenuState* menu = Push({"How clear was it", "How fast was it"}, "Tell us about the lesson");
  Scale(Rows(*menu)[1])->Select(3);
  MenuScreen::DrawScreen(*m_display, 0, *menu->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const fs::path picture = m_dir / "view0.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*m_display, 0, picture));

  std::vector<glm::ivec4> boxes;
  Strings words;
  const auto add = [&](Element* element, const std::string& expected) {
    auto* label = dynamic_cast<VF::GUI::Label*>(element);
    ASSERT_NE(label, nullptr) << expected;
    boxes.push_back(MenuScreen::LabelInkBox(*label));
    words.push_back(expected);
  };
  add(Find(*menu, "PromptLabel"), "Tell us about the lesson");
  add(Rows(*menu)[0]->FindChild("Label"), "How clear was it");
  add(Rows(*menu)[1]->FindChild("Label"), "How fast was it");
  const Strings scale = {"Strongly disagree", "Disagree", "Neutral", "Agree", "Strongly agree"};
  for (std::size_t i = 0; i < scale.size(); ++i)
    add(Rows(*menu)[0]->FindChild("Scale" + std::to_string(i + 1)), scale[i]);
  add(Find(*menu, "SubmitLabel"), "Submit");
  EXPECT_EQ(MenuScreen::ReadBoxes(picture, boxes), words);

  // The chosen box of the second row looks checked, the others do not.
  const VF::FBO* target = m_display->GetFrameBuffer(0);
  ASSERT_NE(target, nullptr);
  const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*target->m_colorTexture);
  const auto mean = [&](const Element& box) {
    const glm::ivec4 r = MenuScreen::PixelRect(*m_display, 0, box);
    double sum = 0.0;
    int count = 0;
    for (int y = r.y + 2; y < r.w - 2; ++y)
      for (int x = r.x + 2; x < r.z - 2; ++x) {
        const std::uint8_t* p = texels.At(x, texels.height - 1 - y);
        sum += p[0] + p[1] + p[2];
        ++count;
      }
    return count > 0 ? sum / count : -1.0;
  };
  VF::GUI::RadioButton* second = Scale(Rows(*menu)[1]);
  const double checked = mean(*second->GetOptionCheckBox(3));
  for (std::int32_t o : {0, 1, 2, 4}) {
    SCOPED_TRACE(o);
    const double unchecked = mean(*second->GetOptionCheckBox(o));
    EXPECT_GT(std::abs(checked - unchecked), 30.0) << checked << " vs " << unchecked;
    EXPECT_NEAR(unchecked, mean(*Scale(Rows(*menu)[0])->GetOptionCheckBox(o)), 3.0);
  }
}

}  // namespace
