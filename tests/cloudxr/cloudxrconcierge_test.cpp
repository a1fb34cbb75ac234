// The streaming machine's concierge against two loopback HTTPS servers of
// tests/online/scripts/loopback_backend.py (the class dashboard's cloud site
// and the concierge service), which record every request and answer by the
// rules a test writes. The engine's commands are played by a recording
// stand-in set as the shell would set its own. The machine's identity is
// read back from /sys/class/net and `hostname`, not through getifaddrs.
#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cloudxr/cloudxrconcierge.h"
#include "cloudxr/dashboardcommands.h"
#include "online/webservice.h"
#include "support/cloudxrconciergeprobe.h"
#include "support/logcapture.h"
#include "support/loginbackend.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using TestSupport::BackendRule;
using TestSupport::LoginBackend;
using Strings = std::vector<std::string>;

constexpr std::uint32_t k_openProject = 0;
constexpr std::uint32_t k_playPresentation = 5;
constexpr std::uint32_t k_joinServer = 6;
constexpr std::uint32_t k_shootConfetti = 7;
constexpr std::uint32_t k_displayMessage = 8;
constexpr std::uint32_t k_setTVSlide = 14;
constexpr const char* k_secret = "583";

// ---- The engine's commands, recorded -------------------------------------

struct StartedCommand {
  std::uint32_t id;
  std::string argument;
  bool operator==(const StartedCommand& other) const { return id == other.id && argument == other.argument; }
};

std::ostream& operator<<(std::ostream& out, const StartedCommand& c) { return out << c.id << " [" << c.argument << "]"; }

class Recorder {
 public:
  void Reset(std::set<std::uint32_t> neverFinishing = {}) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started.clear();
    m_neverFinishing = std::move(neverFinishing);
    m_abandoned = 0;
  }
  bool Record(std::uint32_t id, const std::string& argument) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started.push_back({id, argument});
    return m_neverFinishing.count(id) == 0;
  }
  void NoteAbandoned() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_abandoned;
  }
  std::vector<StartedCommand> Started() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
  }
  int Abandoned() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_abandoned;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<StartedCommand> m_started;
  std::set<std::uint32_t> m_neverFinishing;
  int m_abandoned = 0;
};

Recorder& TheRecorder() {
  static Recorder recorder;
  return recorder;
}

// Answers with one line and finishes, or (for the ids the test names) never
// finishes.
class RecordedCommand final : public DashboardCommands::RunningCommand {
 public:
  RecordedCommand(std::uint32_t id, const std::string& argument, bool finishes) : m_finishes(finishes) {
    if (finishes) m_lines.push_back("ran " + std::to_string(id) + " " + argument);
  }
  bool HasReplyLines() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_lines.empty();
  }
  std::string PopReplyLine() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string line = m_lines.front();
    m_lines.pop_front();
    return line;
  }
  bool IsFinished() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finishes && m_lines.empty();
  }
  void Abandon() override { TheRecorder().NoteAbandoned(); }

 private:
  bool m_finishes;
  mutable std::mutex m_mutex;
  std::deque<std::string> m_lines;
};

std::unique_ptr<DashboardCommands::RunningCommand> StartRecorded(std::uint32_t id, Core*, const std::string& argument) {
  const bool finishes = TheRecorder().Record(id, argument);
  return std::make_unique<RecordedCommand>(id, argument, finishes);
}

// ---- The machine's identity, read without getifaddrs ---------------------

std::string ReadTrimmed(const fs::path& file) {
  std::string text = TestSupport::ReadFileBytes(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string OracleMacAddress() {
  long bestIndex = -1;
  std::string best;
  for (const fs::directory_entry& entry : fs::directory_iterator("/sys/class/net")) {
    const fs::path dir = entry.path();
    std::error_code error;
    if (!fs::exists(dir / "address", error)) continue;
    const long flags = std::stol(ReadTrimmed(dir / "flags"), nullptr, 16);
    const int type = std::stoi(ReadTrimmed(dir / "type"));
    const int length = std::stoi(ReadTrimmed(dir / "addr_len"));
    std::string address = ReadTrimmed(dir / "address");
    if ((flags & 0x8) != 0 || type == 772 || length != 6 || address == "00:00:00:00:00:00") continue;
    const long index = std::stol(ReadTrimmed(dir / "ifindex"));
    if (bestIndex >= 0 && index > bestIndex) continue;
    bestIndex = index;
    std::transform(address.begin(), address.end(), address.begin(), [](unsigned char c) { return std::toupper(c); });
    best = address;
  }
  return best;
}

std::string OracleComputerName() {
  std::string text;
  EXPECT_EQ(TestSupport::RunCommand("/usr/bin/hostname", &text), 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::string name = text.substr(0, text.find('.')).substr(0, 15);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  return name;
}

// ---- The two services -----------------------------------------------------

struct World {
  TestSupport::TempDir folder;
  LoginBackend site{true};
  LoginBackend concierge{true};
  World() {
    // The web service trusts exactly the two servers' certificates.
    const fs::path authorities = folder.Path() / "authorities.pem";
    TestSupport::WriteFileBytes(authorities, TestSupport::ReadFileBytes(site.CertificateFile()) +
                                                 TestSupport::ReadFileBytes(concierge.CertificateFile()));
    WebUtils::ConnectionSettings settings(5, 20);
    settings.m_caFile = authorities.string();
    WebUtils::Service::GetInstance().Init(3, settings);
    DashboardCommands::SetStarter(&StartRecorded);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

class ConciergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    World& world = TheWorld();
    ASSERT_TRUE(world.site.Started()) << "the cloud site did not start";
    ASSERT_TRUE(world.concierge.Started()) << "the concierge service did not start";
    m_settings.SetString("dashboardAddress", world.site.Origin());
    m_settings.SetString("conciergeAddress", world.concierge.Origin());
    m_settings.SetString("cloudClientSecret", k_secret);
    m_settings.SetInt("dashboardCommandWaitSeconds", 120);
    world.site.SetRules({});
    world.concierge.SetRules({});
    world.site.ClearRequests();
    world.concierge.ClearRequests();
    TheRecorder().Reset();
  }

  LoginBackend& Site() { return TheWorld().site; }
  LoginBackend& ConciergeService() { return TheWorld().concierge; }

  // Bounded: every request ended and every pulled command carried out.
  void Settle(const CloudXRConcierge& concierge) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until &&
           !(WebUtils::Service::GetInstance().Finished() && CloudXRConciergeProbe::CommandsIdle(concierge)))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(WebUtils::Service::GetInstance().Finished()) << "the web service did not end its requests";
    ASSERT_TRUE(CloudXRConciergeProbe::CommandsIdle(concierge)) << "the pulled commands did not end";
  }

  // Joined to `code` through the dashboard.
  void Join(CloudXRConcierge& concierge, const std::string& code) {
    Site().SetRules({{"/updateHardClassItem/", 200, "application/json", R"({"success": true})"}});
    ASSERT_TRUE(concierge.JoinClass(code));
    Site().ClearRequests();
  }

  // One pull under `identifier` answered with `body`; what it started.
  std::vector<StartedCommand> Pull(CloudXRConcierge& concierge, const std::string& body,
                                   const std::string& identifier = "machine-7") {
    Site().SetRules({{"/pullCommands/", 200, "application/json", body}});
    TheRecorder().Reset();
    concierge.PullCommands(identifier);
    Settle(concierge);
    return TheRecorder().Started();
  }

  TestSupport::SettingsScope m_settings;
};

TEST_F(ConciergeTest, TheMachineIsIdentifiedByItsFirstAdapterAndItsShortName) {
  CloudXRConcierge concierge(nullptr);
  EXPECT_EQ(CloudXRConciergeProbe::MacAddress(concierge), OracleMacAddress());
}

TEST_F(ConciergeTest, EnrolmentListsClassesOfTheDashboardsAnswer) {
  const std::string mac = OracleMacAddress();
  const std::string name = OracleComputerName();
  struct Case {
    const char* what;
    int status;
    const char* type;
    std::string body;
    Strings classes;
  };
  const Case cases[] = {
      {"one class", 200, "application/json", R"([{"ClassID":"c1","ClassName":"Biology"}])", {"c1:Biology"}},
      {"two classes", 200, "application/json",
       R"([{"ClassID":"c1","ClassName":"Biology"},{"ClassName":"Art","ClassID":"c2"},{"ClassID":"c3","ClassName":"Maths"}])",
       {"c1:Biology", "c1:Art", "c3:Maths"}},
      {"a name holding a comma or a colon is cut there", 200, "application/json",
       R"([{"ClassID":"c9","ClassName":"Cells, tissues"},{"ClassID":"c8","ClassName":"Bio:logy"}])", {"c9:Cells", "c8:Bio"}},
      {"no classes", 200, "application/json", "[]", {}},
      {"an empty body", 200, "application/json", "", {}},
      {"one character", 200, "application/json", "[", {}},
      {"not found", 404, "application/json", R"([{"ClassID":"c1","ClassName":"Biology"}])", {}},
      {"a server error", 500, "text/plain", "failure", {}},
      {"not an array", 200, "application/json", R"({"ClassID":"c1","ClassName":"Biology"})", {}},
  };
  CloudXRConcierge concierge(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site().SetRules({{"/getHardEnrollment/", c.status, c.type, c.body}});
    Site().ClearRequests();
    EXPECT_EQ(concierge.GetEnrolledClasses(), c.classes);
    const std::vector<Json::Value> requests = Site().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "GET");
    EXPECT_EQ(requests[0]["path"].asString(),
              "/getHardEnrollment/?region=us-east-2&address=" + mac + "&name=" + name);
    EXPECT_EQ(LoginBackend::Header(requests[0], "vxg-client-secret").value_or("<none>"), k_secret);
  }
}

TEST_F(ConciergeTest, AnEnrolmentAnswerOfRandomBytesListsNothingWithOneReason) {
  CloudXRConcierge concierge(nullptr);
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::string bytes = TestSupport::PseudoRandomBytes(static_cast<std::size_t>(seed * 37), seed);
    Site().SetRuleWithBodyFile("/getHardEnrollment/", "application/json", bytes);
    TestSupport::LogCapture log;
    EXPECT_TRUE(concierge.GetEnrolledClasses().empty());
    EXPECT_EQ(log.Count("enrolled classes was refused"), 1u) << log.Text();
  }
}

TEST_F(ConciergeTest, JoiningPostsTheMachineAndKeepsTheCodeOnlyOnSuccess) {
  const std::string mac = OracleMacAddress();
  const std::string name = OracleComputerName();
  struct Case {
    const char* what;
    int status;
    const char* type;
    const char* answer;
    bool joined;
  };
  const Case cases[] = {
      {"success", 200, "application/json", R"({"success": true})", true},
      {"refused", 200, "application/json", R"({"success": false})", false},
      {"success as a text", 200, "application/json", R"({"success": "true"})", false},
      {"no success member", 200, "application/json", R"({})", false},
      {"an array", 200, "application/json", R"([{"success": true}])", false},
      {"not JSON by its type", 200, "text/plain", R"({"success": true})", false},
      {"a server error", 500, "application/json", R"({"success": true})", false},
      {"success again", 200, "application/json", R"({"success":true})", true},
  };
  CloudXRConcierge concierge(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each attempt after a success: a failure leaves no code behind.
    Join(concierge, "earlier");
    ASSERT_EQ(concierge.GetHardwareClassCode(), "earlier");
    Site().SetRules({{"/updateHardClassItem/", c.status, c.type, c.answer}});
    EXPECT_EQ(concierge.JoinClass("c1"), c.joined);
    EXPECT_EQ(concierge.GetHasJoinedClass(), c.joined);
    EXPECT_EQ(concierge.GetHardwareClassCode(), c.joined ? "c1" : "");
    const std::vector<Json::Value> requests = Site().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    EXPECT_EQ(requests[0]["path"].asString(), "/updateHardClassItem/");
    EXPECT_EQ(LoginBackend::Body(requests[0]), "{\"address\":\"" + mac + "\",\"classID\":\"c1\",\"name\":\"" + name +
                                                   "\",\"region\":\"us-east-2\"}\n");
    EXPECT_EQ(LoginBackend::Header(requests[0], "Content-Type").value_or("<none>"), "application/json");
    EXPECT_EQ(LoginBackend::Header(requests[0], "vxg-client-secret").value_or("<none>"), k_secret);
  }
}

TEST_F(ConciergeTest, PulledCommandsRunAsTheEnginesCommandsInTheirOrder) {
  CloudXRConcierge concierge(nullptr);
  struct Case {
    const char* what;
    std::string body;
    std::vector<StartedCommand> started;
  };
  const Case cases[] = {
      {"a message, then confetti", R"(["-w Hello class","-t"])", {{k_displayMessage, "Hello class"}, {k_shootConfetti, "-t"}}},
      {"every command of the table", R"(["-l Brain.vxp","-p Tour","-m 10.0.0.5 4711","-t 3","-w hi","-s admin/slide.png"])",
       {{k_openProject, "Brain.vxp"}, {k_playPresentation, "Tour"}, {k_joinServer, "10.0.0.5 4711"},
        {k_shootConfetti, "3"}, {k_displayMessage, "hi"}, {k_setTVSlide, "admin/slide.png"}}},
      {"unknown names run nothing", R"(["-x now","-pp Tour","-W hi","w hi",""])", {}},
      {"escapes of JSON texts", R"(["-w say \"hi\"\nand \\ bye","-w a\",\"b"])",
       {{k_displayMessage, "say \"hi\"\nand \\ bye"}, {k_displayMessage, "a\",\"b"}}},
      {"only the first space separates", R"(["-w  two  spaces "])", {{k_displayMessage, " two  spaces "}}},
      {"no commands", "[]", {}},
      {"an empty body", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::LogCapture log;
    EXPECT_EQ(Pull(concierge, c.body), c.started);
    for (const StartedCommand& s : c.started) {
      EXPECT_TRUE(log.Has("Dashboard command executed: ran " + std::to_string(s.id) + " " + s.argument)) << log.Text();
    }
    const std::vector<Json::Value> requests = Site().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "GET");
    EXPECT_EQ(requests[0]["path"].asString(), "/pullCommands/?identifier=machine-7");
    EXPECT_EQ(LoginBackend::Header(requests[0], "vxg-client-secret").value_or("<none>"), k_secret);
    Site().ClearRequests();
  }
}

TEST_F(ConciergeTest, APullNeedsAJoinedClassOrAnIdentifier) {
  CloudXRConcierge concierge(nullptr);
  concierge.PullCommands();
  Settle(concierge);
  EXPECT_TRUE(Site().Requests().empty());
  // Joined: the machine's own address identifies it.
  Join(concierge, "c1");
  Pull(concierge, R"(["-t"])", "");
  const std::vector<Json::Value> requests = Site().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"].asString(), "/pullCommands/?identifier=" + OracleMacAddress());
  // An identifier cannot add keys to the query.
  Site().ClearRequests();
  Pull(concierge, "[]", "a&b=c d+e/f");
  ASSERT_EQ(Site().Requests().size(), 1u);
  EXPECT_EQ(Site().Requests()[0]["path"].asString(), "/pullCommands/?identifier=a%26b%3Dc%20d%2Be%2Ff");
}

TEST_F(ConciergeTest, CommandsArePulledOnlyFromAnHttpsSite) {
  LoginBackend plain(false);
  ASSERT_TRUE(plain.Started());
  plain.SetRules({{"/pullCommands/", 200, "application/json", R"(["-w from plain"])"}});
  m_settings.SetString("dashboardAddress", plain.Origin());
  CloudXRConcierge concierge(nullptr);
  TestSupport::LogCapture log;
  concierge.PullCommands("machine-7");
  concierge.PullCommands("machine-7");
  Settle(concierge);
  EXPECT_TRUE(plain.Requests().empty());
  EXPECT_TRUE(TheRecorder().Started().empty());
  EXPECT_EQ(log.Count("the setting \"dashboardAddress\" is not an https:// address"), 1u) << log.Text();
}

TEST_F(ConciergeTest, AFailedPullIsLoggedAndRunsNothing) {
  CloudXRConcierge concierge(nullptr);
  const struct {
    const char* what;
    int status;
  } cases[] = {{"server error", 500}, {"not found", 404}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Site().SetRules({{"/pullCommands/", c.status, "application/json", R"(["-w no"])"}});
    TestSupport::LogCapture log;
    TheRecorder().Reset();
    concierge.PullCommands("machine-7");
    Settle(concierge);
    EXPECT_TRUE(TheRecorder().Started().empty());
    EXPECT_TRUE(log.Has("pull-commands request failed")) << log.Text();
  }
  // Nothing listens there.
  m_settings.SetString("dashboardAddress", "https://127.0.0.1:1");
  TestSupport::LogCapture log;
  concierge.PullCommands("machine-7");
  Settle(concierge);
  EXPECT_TRUE(log.Has("pull-commands request failed")) << log.Text();
}

TEST_F(ConciergeTest, ACommandThatNeverFinishesIsLeftAndTheNextPullRuns) {
  m_settings.SetInt("dashboardCommandWaitSeconds", 1);
  CloudXRConcierge concierge(nullptr);
  Site().SetRules({{"/pullCommands/", 200, "application/json", R"(["-w stuck"])"},
                   {"/getHardEnrollment/", 200, "application/json", R"([{"ClassID":"c1","ClassName":"Biology"}])"}});
  TheRecorder().Reset({k_displayMessage});
  TestSupport::LogCapture log;
  concierge.PullCommands("machine-7");
  // While it waits, no worker of the web service is held: three blocking
  // requests in a row still get their answers.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(concierge.GetEnrolledClasses(), Strings{"c1:Biology"});
  Site().SetRules({{"/pullCommands/", 200, "application/json", R"(["-t after"])"}});
  concierge.PullCommands("machine-7");
  Settle(concierge);
  const std::vector<StartedCommand> expected = {{k_displayMessage, "stuck"}, {k_shootConfetti, "after"}};
  EXPECT_EQ(TheRecorder().Started(), expected);
  EXPECT_EQ(TheRecorder().Abandoned(), 1);
  EXPECT_TRUE(log.Has("Dashboard command -w did not finish within 1 s")) << log.Text();
  EXPECT_TRUE(log.Has("Dashboard command executed: ran 7 after")) << log.Text();
}

TEST_F(ConciergeTest, BadPulledBodiesRunNothingAndSayWhyOnce) {
  CloudXRConcierge concierge(nullptr);
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"an unbalanced quote", R"(["-w hi)"},
      {"a lone quote", "\""},
      {"a trailing backslash", R"(["-w hi\)"},
      {"backslashes and quotes", R"(["-w \"\\\"","-t\"])"},
      {"a bad escape", R"(["-w \q"])"},
      {"a number among texts", R"(["-t", 5])"},
      {"an object", R"({"-w": "hi"})"},
      {"a text alone", R"("-w hi")"},
      {"brackets only", "[["},
      {"one byte", "x"},
      {"nested too deep", std::string(100000, '[')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::LogCapture log;
    EXPECT_TRUE(Pull(concierge, c.body).empty());
    EXPECT_EQ(log.Count("The class dashboard's commands were refused"), 1u) << log.Text();
  }
}

TEST_F(ConciergeTest, LargeAndManyCommands) {
  CloudXRConcierge concierge(nullptr);
  // An answer past the bound is refused unread.
  {
    TestSupport::LogCapture log;
    const std::string body = "[\"-w " + std::string(1 << 20, 'x') + "\"]";
    Site().SetRuleWithBodyFile("/pullCommands/", "application/json", body);
    TheRecorder().Reset();
    concierge.PullCommands("machine-7");
    Settle(concierge);
    EXPECT_TRUE(TheRecorder().Started().empty());
    EXPECT_TRUE(log.Has("pull-commands request failed")) << log.Text();
  }
  // Just under it, one command.
  {
    const std::string message((1 << 20) - 16, 'y');
    const std::vector<StartedCommand> started = Pull(concierge, "[\"-w " + message + "\"]");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].argument, message);
  }
  // A thousand, in order.
  {
    std::string body = "[";
    std::vector<StartedCommand> expected;
    for (int i = 0; i < 1000; ++i) {
      body += (i == 0 ? "\"-t " : ",\"-t ") + std::to_string(i) + "\"";
      expected.push_back({k_shootConfetti, std::to_string(i)});
    }
    body += "]";
    EXPECT_EQ(Pull(concierge, body), expected);
  }
}

TEST_F(ConciergeTest, TheServerStatusGoesToTheConciergeService) {
  CloudXRConcierge concierge(nullptr);
  const struct {
    std::int32_t status;
    const char* path;
  } cases[] = {
      {0, "/serverApp/acceptServerStatus/Launching/"},
      {1, "/serverApp/acceptServerStatus/Ready/"},
      {2, "/serverApp/acceptServerStatus/Active/"},
      {7, "/serverApp/acceptServerStatus/Stale/"},
      {-1, "/serverApp/acceptServerStatus/Stale/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ConciergeService().ClearRequests();
    concierge.ReportServerStatus(c.status);
    Settle(concierge);
    const std::vector<Json::Value> requests = ConciergeService().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    EXPECT_EQ(requests[0]["path"].asString(), c.path);
    EXPECT_EQ(LoginBackend::Body(requests[0]), "");
    EXPECT_FALSE(LoginBackend::Header(requests[0], "vxg-client-secret").has_value());
  }
  ConciergeService().ClearRequests();
  concierge.ReportFingerprint();
  Settle(concierge);
  ASSERT_EQ(ConciergeService().Requests().size(), 1u);
  EXPECT_EQ(ConciergeService().Requests()[0]["path"].asString(), "/serverApp/acceptMacAddress//");
  EXPECT_TRUE(Site().Requests().empty());
}

TEST_F(ConciergeTest, WithoutAConciergeServiceTheReportsAreNotSentAndThatIsSaidOnce) {
  m_settings.SetString("conciergeAddress", "");
  CloudXRConcierge concierge(nullptr);
  TestSupport::LogCapture log;
  concierge.ReportServerStatus(1);
  concierge.ReportFingerprint();
  concierge.ReportServerStatus(2);
  Settle(concierge);
  EXPECT_TRUE(ConciergeService().Requests().empty());
  EXPECT_TRUE(Site().Requests().empty());
  EXPECT_EQ(log.Count("the setting \"conciergeAddress\" is empty"), 1u) << log.Text();
}

// The keys of a compact JSON object whose values hold no quotes, in the
// order written.
Strings KeysInOrder(const std::string& body) {
  Strings keys;
  bool inKey = true;
  std::size_t i = 1;
  while (i < body.size()) {
    if (body[i] == '"') {
      const std::size_t end = body.find('"', i + 1);
      if (end == std::string::npos) break;
      if (inKey) keys.push_back(body.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (body[i] == ':') inKey = false;
    if (body[i] == ',') inKey = true;
    ++i;
  }
  return keys;
}

TEST_F(ConciergeTest, ThePresentationStatusIsReportedWithElevenSortedKeys) {
  CloudXRConcierge concierge(nullptr);
  concierge.SetHardwareClassUser("user-3", "Ada");
  const struct {
    const char* what;
    std::int32_t state;
    const char* text;
    std::int32_t connection;
    const char* vxg;
    const char* classCode;
    const char* sentClass;
  } cases[] = {
      {"completed", 0, "Completed", 1, "Connected", "c5", "c5"},
      {"playing", 1, "Playing", 0, "Ready", "", "joined-1"},
      {"paused", 2, "Paused", 2, "Ready", "c6", "c6"},
      {"stopped", 3, "Stopped", 1, "Connected", "", "joined-1"},
      {"unknown", 9, "", -4, "Ready", "", "joined-1"},
  };
  Join(concierge, "joined-1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Site().ClearRequests();
    concierge.ReportPresentationStatus("", c.classCode, c.state, "Heart tour", 12.5f, 60.25f, "Heart.vxp", c.connection);
    EXPECT_EQ(concierge.GetLastPresentationStatus(), c.state);
    Settle(concierge);
    const std::vector<Json::Value> requests = Site().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    EXPECT_EQ(requests[0]["path"].asString(), "/cacheNarrationStatus/");
    EXPECT_EQ(LoginBackend::Header(requests[0], "Content-Type").value_or("<none>"), "application/json");
    EXPECT_EQ(LoginBackend::Header(requests[0], "vxg-client-secret").value_or("<none>"), k_secret);
    const std::string body = LoginBackend::Body(requests[0]);
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), '\n');
    EXPECT_EQ(body.find_first_of(" \t"), body.find("Heart tour") + 5) << body;
    const Strings keys = KeysInOrder(body);
    const Strings expectedKeys = {"classCode",   "fingerprint", "identifier", "narrationDuration",
                                  "narrationName", "narrationPlaybackPosition", "narrationStatus", "projectOpen",
                                  "userID",      "userName",    "vxgStatus"};
    EXPECT_EQ(keys, expectedKeys) << body;
    const Json::Value sent = TestSupport::ParseJsonText(body);
    ASSERT_TRUE(sent.isObject()) << body;
    EXPECT_EQ(sent["narrationStatus"].asString(), c.text);
    EXPECT_EQ(sent["vxgStatus"].asString(), c.vxg);
    EXPECT_EQ(sent["classCode"].asString(), c.sentClass);
    EXPECT_EQ(sent["identifier"].asString(), OracleMacAddress());
    EXPECT_EQ(sent["narrationName"].asString(), "Heart tour");
    EXPECT_EQ(sent["projectOpen"].asString(), "Heart.vxp");
    EXPECT_TRUE(sent["narrationPlaybackPosition"].isDouble());
    EXPECT_EQ(sent["narrationPlaybackPosition"].asDouble(), 12.5);
    EXPECT_EQ(sent["narrationDuration"].asDouble(), 60.25);
    EXPECT_EQ(sent["userID"].asString(), "user-3");
    EXPECT_EQ(sent["userName"].asString(), "Ada");
    EXPECT_EQ(sent["fingerprint"].asString(), "");
  }
}

TEST_F(ConciergeTest, AnUnjoinedMachineReportsOnlyUnderAnIdentifier) {
  CloudXRConcierge concierge(nullptr);
  concierge.SetLastPresentationStatus(3);
  concierge.ReportPresentationStatus("", "c1", 1, "n", 0.0f, 1.0f, "p", 1);
  Settle(concierge);
  EXPECT_TRUE(Site().Requests().empty());
  EXPECT_EQ(concierge.GetLastPresentationStatus(), 3);
  concierge.ReportPresentationStatus("headset-2", "c1", 1, "n", 0.0f, 1.0f, "p", 1);
  Settle(concierge);
  ASSERT_EQ(Site().Requests().size(), 1u);
  EXPECT_EQ(TestSupport::ParseJsonText(LoginBackend::Body(Site().Requests()[0]))["identifier"].asString(), "headset-2");
  EXPECT_EQ(concierge.GetLastPresentationStatus(), 1);
}

TEST_F(ConciergeTest, TheAccessorsStartEmptyAndKeepWhatTheyAreGiven) {
  CloudXRConcierge concierge(nullptr);
  EXPECT_FALSE(concierge.GetHasJoinedClass());
  EXPECT_EQ(concierge.GetHardwareClassCode(), "");
  EXPECT_EQ(concierge.GetKey(), "");
  EXPECT_FALSE(concierge.GetReportToDashboard());
  EXPECT_EQ(concierge.GetLastPresentationStatus(), 0);
  concierge.SetReportToDashboard(true);
  EXPECT_TRUE(concierge.GetReportToDashboard());
  concierge.SetLastPresentationStatus(2);
  EXPECT_EQ(concierge.GetLastPresentationStatus(), 2);
  TestSupport::LogCapture log;
  concierge.SetErrorMessage("the headset went away");
  EXPECT_TRUE(log.Has("setting error message - the headset went away")) << log.Text();
}

TEST_F(ConciergeTest, ResettingTheKeyIsLoggedOnceWithoutTheKey) {
  CloudXRConcierge concierge(nullptr);
  const struct {
    const char* key;
    std::size_t resets;  // so far
  } steps[] = {{"", 0}, {"first-key-4711", 0}, {"second-key-0815", 0}, {"", 1}, {"", 1}, {"third-key-1", 1}, {"", 2}};
  TestSupport::LogCapture log;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    concierge.SetKey(step.key);
    EXPECT_EQ(concierge.GetKey(), step.key);
    EXPECT_EQ(log.Count("reset key"), step.resets) << log.Text();
  }
  EXPECT_EQ(log.Text().find("-key-"), std::string::npos) << log.Text();
}

// The host's thread, the device selector's timers and the command thread
// at once (for the thread checker).
TEST_F(ConciergeTest, TheMembersAreSharedSafelyBetweenThreads) {
  CloudXRConcierge concierge(nullptr);
  Join(concierge, "c1");
  Site().SetRules({{"/pullCommands/", 200, "application/json", R"(["-t 1","-w x"])"},
                   {"/cacheNarrationStatus/", 200, "application/json", "{}"}});
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 20; ++i) concierge.PullCommands();
  });
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
      concierge.SetKey(i % 2 == 0 ? "k" : "");
      concierge.SetHardwareClassUser("u" + std::to_string(i), "n");
      concierge.SetLastPresentationStatus(i);
      concierge.SetReportToDashboard(i % 2 == 0);
    }
  });
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 20; ++i) concierge.ReportPresentationStatus("", "", 1, "n", 0.0f, 1.0f, "p", 1);
    for (int i = 0; i < 200; ++i) {
      (void)concierge.GetKey();
      (void)concierge.GetHardwareClassCode();
      (void)concierge.GetLastPresentationStatus();
      (void)concierge.GetReportToDashboard();
    }
  });
  go = true;
  for (std::thread& t : threads) t.join();
  Settle(concierge);
  EXPECT_EQ(TheRecorder().Started().size(), 40u);
  EXPECT_EQ(concierge.GetHardwareClassCode(), "c1");
}

}  // namespace
