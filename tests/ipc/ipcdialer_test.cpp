// The command client against a stand-in server that shares none of its
// code (scripts/fake_engine.py, nng through ctypes): what it sends in each
// form, what it prints of each reply, and each failure it can meet, with
// its exact text and result. Both ends find the socket from the test's
// VOXMIRA_HOME_ROOT, each by its own reckoning.
#include <gtest/gtest.h>
#include <nng/nng.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipcaddress.h"
#include "ipc/nngdialer.h"
#include "lifecyclesupport.h"
#include "support/settingsscope.h"
#include "support/stdoutcapture.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;
using IpcLifecycle::Line;
using IpcLifecycle::Message;
using IpcLifecycle::SpawnedProgram;

namespace {

constexpr const char* k_attempting = "Attempting to connect to Voxmira, please wait...\n";
constexpr const char* k_invalid = "ERROR: Cannot send message from invalid dialer.\n";
constexpr const char* k_lost = "ERROR: Lost the connection to Voxmira.\n";
constexpr const char* k_sendFailed = "ERROR: Failed to send message via NNG.\n";
constexpr const char* k_closeFailed = "ERROR: Failed to close dialing NNG socket.\n";
constexpr const char* k_openFailed = "ERROR: Failed to open NNG socket with pair protocol\n";

// One answer of the stand-in: its reply messages as bytes, then the marker
// or the end of the process.
struct Answer {
  std::vector<std::string> messages;
  bool exitInstead = false;
  double delay = 0;  // seconds before the replies, as a long command takes
};

std::string Plan(const std::vector<Answer>& answers) {
  std::string json = "[";
  for (const Answer& answer : answers) {
    if (json.size() > 1) json += ",";
    json += "{\"send\":[";
    for (std::size_t i = 0; i < answer.messages.size(); ++i) {
      json += (i ? ",\"" : "\"") + TestSupport::LowerHex(answer.messages[i]) + "\"";
    }
    json += std::string("],\"end\":\"") + (answer.exitInstead ? "exit" : "marker") +
            "\",\"delay\":" + std::to_string(answer.delay) + "}";
  }
  return json + "]";
}

// The exchange on a thread of its own: a client that never returns fails
// the test program instead of hanging it.
int Bounded(const std::function<int()>& exchange, int seconds = 10) {
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> done = result->get_future();
  std::thread([result, exchange] { result->set_value(exchange()); }).detach();
  if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: the dialer did not return within %d s\n", seconds);
    std::fflush(stderr);
    std::_Exit(1);
  }
  return done.get();
}

class DialerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_home.Path().empty());
    m_settings.SetString(Ipc::k_addressSetting, "");
  }

  // The stand-in listening, at `url` or where it reckons this user's
  // engine listens.
  std::unique_ptr<SpawnedProgram> StartEngine(const std::vector<Answer>& answers, const std::string& url = "",
                                             const std::string& plan = "") {
    std::vector<std::string> words = {VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/fake_engine.py",
                                      Record().string(), plan.empty() ? Plan(answers) : plan};
    if (!url.empty()) words.push_back(url);
    auto engine = std::make_unique<SpawnedProgram>(words);
    EXPECT_TRUE(engine->Started());
    const std::string line = engine->ReadLine(std::chrono::seconds(20));
    EXPECT_EQ(line, "listening " + (url.empty() ? m_home.Url() : url));
    if (line.rfind("listening ", 0) != 0) engine.reset();
    return engine;
  }
  fs::path Record() const { return m_home.Path() / "received.txt"; }
  // The messages the stand-in received, in order.
  std::vector<std::string> Received() const {
    std::vector<std::string> messages;
    std::istringstream lines(TestSupport::ReadFileBytes(Record()));
    for (std::string line; std::getline(lines, line);) messages.push_back(TestSupport::HexToBytes(line));
    return messages;
  }

  IpcLifecycle::ShortHomeRoot m_home;
  TestSupport::SettingsScope m_settings;
};

}  // namespace

// Nobody listens: Connect says so and fails, and a dialer that never
// connected sends nothing in either form.
TEST_F(DialerTest, NoListener) {
  TestSupport::StdoutCapture out;
  NNGDialer dialer;
  EXPECT_FALSE(dialer.Connect());
  EXPECT_FALSE(dialer.IsValid());
  EXPECT_EQ(dialer.SendMessageNNG(7, std::string("abc")), -1);
  const std::string buffer = Message(4, "");
  EXPECT_EQ(dialer.SendMessageNNG(buffer.data(), buffer.size()), -1);
  EXPECT_EQ(out.Text(), std::string(k_attempting) + k_invalid + k_invalid);
}

// A socket left by a server that was killed: nobody behind it, the same
// answer.
TEST_F(DialerTest, StaleSocket) {
  auto engine = StartEngine({});
  ASSERT_TRUE(engine);
  ASSERT_TRUE(WIFSIGNALED(engine->KillAndWait(SIGKILL)));
  ASSERT_TRUE(fs::exists(fs::symlink_status(m_home.SocketPath())));
  TestSupport::StdoutCapture out;
  NNGDialer dialer;
  EXPECT_FALSE(dialer.Connect());
  EXPECT_EQ(out.Text(), k_attempting);
}

// The id-and-string form sends the id and the text's bytes, nothing added;
// the buffer form sends the buffer as it is. Each reply is printed as the
// NUL-terminated text it holds with a line break, never past its end, and
// the call returns 0 at the marker.
TEST_F(DialerTest, Exchanges) {
  const std::string odd("\x08\x00\x00\x00hi\0\xff\x01", 9);
  auto engine = StartEngine({
      {{Line("Shooting confetti."), Line("100% of %s done"), Line("")}},
      {{std::string("ab\0cd\0", 6), "no terminator"}},
      {{}},
  });
  ASSERT_TRUE(engine);
  TestSupport::StdoutCapture out;
  int first = -2, second = -2, third = -2;
  {
    NNGDialer dialer;
    ASSERT_TRUE(dialer.Connect());
    EXPECT_TRUE(dialer.IsValid());
    first = Bounded([&] { return dialer.SendMessageNNG(7, std::string("abc")); });
    second = Bounded([&] { return dialer.SendMessageNNG(odd.data(), odd.size()); });
    third = Bounded([&] { return dialer.SendMessageNNG(4, std::string()); });
  }
  EXPECT_EQ(out.Text(), "Shooting confetti.\n100% of %s done\n\nab\nno terminator\n");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(third, 0);
  const std::vector<std::string> received = Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0], std::string("\x07\x00\x00\x00" "abc", 7));
  EXPECT_EQ(received[1], odd);
  EXPECT_EQ(received[2], std::string("\x04\x00\x00\x00", 4));
}

// The server goes away in the middle of an answer: what came is printed,
// then the loss, and the call returns -1 instead of waiting for ever.
TEST_F(DialerTest, LostMidAnswer) {
  auto engine = StartEngine({{{Line("Opening the project...")}, /*exitInstead=*/true}});
  ASSERT_TRUE(engine);
  TestSupport::StdoutCapture out;
  NNGDialer dialer;
  ASSERT_TRUE(dialer.Connect());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Bounded([&] { return dialer.SendMessageNNG(Message(0, "P").data(), 6); }), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(out.Text(), std::string("Opening the project...\n") + k_lost);
  EXPECT_EQ(Received(), std::vector<std::string>{Message(0, "P")});
}

// The server goes away after the connection and before the message: the
// call fails within the send time-out instead of waiting for a server
// that may never come back. Whether the send itself fails or the answer
// is found lost depends on when the transport notices the closed pipe (a
// busy machine can queue the message first); either way the user reads
// one line saying why.
TEST_F(DialerTest, LostBeforeSend) {
  auto engine = StartEngine({}, "", "[{\"exit_on_connect\":true}]");
  ASSERT_TRUE(engine);
  TestSupport::StdoutCapture out;
  NNGDialer dialer;
  ASSERT_TRUE(dialer.Connect());
  ASSERT_TRUE(engine->WaitExit(std::chrono::seconds(10)));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Bounded([&] { return dialer.SendMessageNNG(7, Line("2")); }), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const std::string text = out.Text();
  EXPECT_TRUE(text == k_sendFailed || text == k_lost) << text;
}

// A server that died between two exchanges and was started again at the
// same address: the dialer's pipe to the new one is a connection like the
// first, and a command that takes a while there is not taken for a loss.
TEST_F(DialerTest, EngineRestarted) {
  auto engine = StartEngine({{{Line("first")}}});
  ASSERT_TRUE(engine);
  TestSupport::StdoutCapture out;
  NNGDialer dialer;
  ASSERT_TRUE(dialer.Connect());
  EXPECT_EQ(Bounded([&] { return dialer.SendMessageNNG(4, std::string()); }), 0);
  ASSERT_TRUE(WIFSIGNALED(engine->KillAndWait(SIGKILL)));
  engine = StartEngine({{{Line("second")}, false, /*delay=*/0.6}});
  ASSERT_TRUE(engine);
  // The dialer finds the new server by itself, within its redial time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Bounded([&] { return dialer.SendMessageNNG(4, std::string()); }), 0);
  EXPECT_EQ(out.Text(), "first\nsecond\n");
}

// The client reads the address from the same setting as the server: a
// configured socket is dialled, an address that is not "ipc://" is never
// tried.
TEST_F(DialerTest, ConfiguredAddress) {
  const std::string url = "ipc://" + (m_home.Path() / "other.sock").string();
  m_settings.SetString(Ipc::k_addressSetting, url);
  auto engine = StartEngine({{{Line("Refreshed project and presentation list.")}}}, url);
  ASSERT_TRUE(engine);
  {
    TestSupport::StdoutCapture out;
    NNGDialer dialer;
    ASSERT_TRUE(dialer.Connect());
    EXPECT_EQ(Bounded([&] { return dialer.SendMessageNNG(4, std::string()); }), 0);
    EXPECT_EQ(out.Text(), "Refreshed project and presentation list.\n");
  }
  m_settings.SetString(Ipc::k_addressSetting, "tcp://127.0.0.1:1");
  TestSupport::StdoutCapture out;
  NNGDialer dialer;
  EXPECT_FALSE(dialer.Connect());
  EXPECT_EQ(out.Text(), k_attempting);
}

// A socket closed under the dialer (nng_closeall, as a host's shutdown
// would): the send fails with its line and -1, and so does the close.
TEST_F(DialerTest, ClosedSocket) {
  auto engine = StartEngine({{{}}});
  ASSERT_TRUE(engine);
  TestSupport::StdoutCapture out;
  int result = -2;
  {
    NNGDialer dialer;
    ASSERT_TRUE(dialer.Connect());
    nng_closeall();
    result = Bounded([&] { return dialer.SendMessageNNG(7, Line("1")); });
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(out.Text(), std::string(k_sendFailed) + k_closeFailed);
  EXPECT_TRUE(Received().empty());
}

// A process that may open no more files, where nng cannot start: the
// socket is not opened, which the constructor says, and the dialer stays
// invalid (it never tries to dial, sends nothing, and has nothing to
// close).
TEST_F(DialerTest, NoSocket) {
  SpawnedProgram child({VOXMIRA_DIALER_CHILD});
  ASSERT_TRUE(child.Started());
  std::string text;
  for (std::string line; !(line = child.ReadLine(std::chrono::seconds(10))).empty();) text += line + "\n";
  const std::optional<int> status = child.WaitExit(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_EQ(text, std::string(k_openFailed) + k_attempting + k_invalid);
}
