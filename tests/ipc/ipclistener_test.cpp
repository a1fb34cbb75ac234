// The command server's life: where it listens and with which modes, what
// it refuses to listen on and how it says so, what a dead engine's socket
// and somebody's file at that path do to the next one, how fast it goes,
// also while a command waits for frames that never come, and which users
// it serves. The peers are Python programs on nng that share none of our
// code; the listeners have no Core unless a test needs one, since the
// commands they are sent (a refused confetti count or cell search) are
// answered on the listener thread and never reach it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipcaddress.h"
#include "ipc/nnglistener.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "lifecyclesupport.h"

namespace fs = std::filesystem;
using IpcLifecycle::Line;
using IpcLifecycle::Message;
using IpcLifecycle::PeerRun;
using IpcLifecycle::RunPeer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* k_refusedCount = "Invalid argument for shooting confetti.";
constexpr const char* k_invalidCellSearch =
    "Invalid argument for running veZudo; arguments must be positive integers.";

long Milliseconds(Clock::duration duration) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

struct stat Lstat(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) info.st_mode = 0;
  return info;
}

unsigned Mode(const fs::path& path) { return Lstat(path).st_mode & 07777; }

// The listener's construction failure as the log has it: the error line,
// then the trailer naming the listener's source and the line of the
// failing step. Returns what is wrong, empty when it is right.
std::string CheckFailureLog(const std::string& log, const std::string& message) {
  const std::string head = "E: " + message + "\n";
  if (log.rfind(head, 0) != 0) return "the log does not start with \"" + head + "\": \"" + log + "\"";
  static const std::regex trailer("File:([^\n]*)\nline:([0-9]+)\n");
  std::smatch match;
  const std::string rest = log.substr(head.size());
  if (!std::regex_match(rest, match, trailer)) return "no location trailer alone after the line: \"" + rest + "\"";
  const std::string file = match[1].str();
  const std::string suffix = "src/ipc/nnglistener.cpp";
  if (file.size() < suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return "the trailer names \"" + file + "\"";
  }
  // The line named is the failing step's own.
  std::ifstream source(std::string(VOXMIRA_SOURCE_DIR) + "/" + suffix);
  std::string text;
  for (int i = 0, wanted = std::stoi(match[2].str()); i < wanted && std::getline(source, text); ++i) {
  }
  if (text.find("VOXMIRA_LISTENER_FAILURE(") == std::string::npos) {
    return "line " + match[2].str() + " of the listener's source is \"" + text + "\", not a failing step";
  }
  return {};
}

std::string Describe(const PeerRun& run) { return "peer printed:\n" + run.output; }

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_home.Path().empty());
    // The per-user default, whatever a configuration loaded earlier said.
    m_settings.SetString(Ipc::k_addressSetting, "");
  }

  // A confetti count the command refuses: answered on the listener's
  // thread, so a listener without a Core answers it.
  PeerRun AskRefusedCount(const std::string& url, double wait = 5.0, const std::string& prefix = std::string(),
                          bool raw = false) {
    return RunPeer(url, Message(7, "many"), wait, prefix, raw);
  }
  void ExpectServed(const std::string& url) {
    const PeerRun run = AskRefusedCount(url);
    EXPECT_EQ(run.dial, 0) << Describe(run);
    EXPECT_EQ(run.replies, std::vector<std::string>{Line(k_refusedCount)}) << Describe(run);
    EXPECT_TRUE(run.marker) << Describe(run);
  }

  IpcLifecycle::ShortHomeRoot m_home;
  TestSupport::SettingsScope m_settings;
};

}  // namespace

TEST(IpcAddress, DefaultAndConfigured) {
  IpcLifecycle::ShortHomeRoot home;
  // The client resolves without creating the socket's folder; the server
  // creates it private.
  Ipc::Address address = Ipc::ResolveAddress("", /*createFolders=*/false);
  EXPECT_EQ(address.error, "");
  EXPECT_EQ(address.url, home.Url());
  EXPECT_EQ(address.socketPath, home.SocketPath().string());
  EXPECT_TRUE(address.isDefault);
  EXPECT_FALSE(fs::exists(home.SocketFolder()));
  EXPECT_EQ(Mode(home.Path() / "run"), 0700u);

  address = Ipc::ResolveAddress("", /*createFolders=*/true);
  EXPECT_EQ(address.url, home.Url());
  EXPECT_TRUE(S_ISDIR(Lstat(home.SocketFolder()).st_mode));
  EXPECT_EQ(Mode(home.SocketFolder()), 0700u);

  // A configured address is taken as it is: no folder is made for it.
  const std::string own = (home.Path() / "elsewhere" / "sock").string();
  address = Ipc::ResolveAddress("ipc://" + own, /*createFolders=*/true);
  EXPECT_EQ(address.url, "ipc://" + own);
  EXPECT_EQ(address.socketPath, own);
  EXPECT_FALSE(address.isDefault);
  EXPECT_FALSE(fs::exists(home.Path() / "elsewhere"));
}

// Each address the listener cannot use: the failure line with its reason
// and the trailer, no thread, no socket, and a destructor with nothing to
// wait for.
TEST_F(ListenerTest, RefusedAddress) {
  const fs::path longFolder = m_home.Path() / std::string(60, 'd');
  fs::create_directories(longFolder);
  const std::string base = longFolder.string() + "/";
  const std::string path108 = base + std::string(108 - base.size(), 's');
  ASSERT_EQ(path108.size(), 108u);
  struct Case {
    std::string setting;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"tcp://127.0.0.1:5555", "the address \"tcp://127.0.0.1:5555\" of \"ipcAddress\" does not start with \"ipc://\""},
      {"ipc://", "the address \"ipc://\" names no socket path"},
      {"ipc://" + path108,
       "the socket path \"" + path108 + "\" is 108 bytes long; a Unix socket's path holds at most 107"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.setting);
    m_settings.SetString(Ipc::k_addressSetting, entry.setting);
    TestSupport::LogCapture log;
    {
      // No thread was started, so the destructor has nothing to join.
      NNGListener listener(nullptr);
      EXPECT_FALSE(listener.IsListening());
      EXPECT_EQ(listener.GetAddress(), "");
    }
    EXPECT_EQ(CheckFailureLog(log.Text(), "Failed to begin listening on NNG socket. " + entry.reason + "."), "");
  }
  // Nothing was bound at the long path.
  EXPECT_TRUE(fs::is_empty(longFolder));
}

// The per-user default in a home folder so deep that its socket's path is
// 108 bytes: refused the same way once its folders are made.
TEST(ListenerDeepHome, RefusedDefault) {
  IpcLifecycle::ShortHomeRoot home;
  const std::size_t tail = std::string("/run/voxmira/Voxmira").size();
  const fs::path deep = home.Path() / std::string(108 - tail - home.Path().string().size() - 1, 'h');
  fs::create_directories(deep);
  setenv("VOXMIRA_HOME_ROOT", deep.c_str(), 1);
  const std::string socketPath = (deep / "run" / "voxmira" / "Voxmira").string();
  ASSERT_EQ(socketPath.size(), 108u);
  TestSupport::SettingsScope settings;
  settings.SetString(Ipc::k_addressSetting, "");
  TestSupport::LogCapture log;
  NNGListener listener(nullptr);
  EXPECT_FALSE(listener.IsListening());
  EXPECT_EQ(CheckFailureLog(log.Text(), "Failed to begin listening on NNG socket. the socket path \"" + socketPath +
                                            "\" is 108 bytes long; a Unix socket's path holds at most 107."),
            "");
  EXPECT_FALSE(fs::exists(socketPath));
}

// One byte shorter fits: a configured socket path of 107 bytes is served.
TEST_F(ListenerTest, LongestPath) {
  const fs::path folder = m_home.Path() / std::string(50, 'f');
  fs::create_directories(folder);
  const std::string base = folder.string() + "/";
  const std::string path = base + std::string(107 - base.size(), 'p');
  m_settings.SetString(Ipc::k_addressSetting, "ipc://" + path);
  NNGListener listener(nullptr);
  ASSERT_TRUE(listener.IsListening());
  EXPECT_EQ(listener.GetAddress(), "ipc://" + path);
  EXPECT_TRUE(S_ISSOCK(Lstat(path).st_mode));
  ExpectServed("ipc://" + path);
}

// The default socket: its folders private, the socket the user's alone,
// and served.
TEST_F(ListenerTest, Modes) {
  NNGListener listener(nullptr);
  ASSERT_TRUE(listener.IsListening());
  EXPECT_EQ(listener.GetAddress(), m_home.Url());
  for (const fs::path& folder : {m_home.Path() / "run", m_home.SocketFolder()}) {
    const struct stat info = Lstat(folder);
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    EXPECT_EQ(info.st_uid, geteuid()) << folder;
  }
  const struct stat socket = Lstat(m_home.SocketPath());
  EXPECT_TRUE(S_ISSOCK(socket.st_mode));
  EXPECT_EQ(socket.st_mode & 07777, 0600u);
  EXPECT_EQ(socket.st_uid, geteuid());
  ExpectServed(m_home.Url());
  const PeerRun refused = RunPeer(m_home.Url(), Message(13, "5 x"));
  EXPECT_EQ(refused.replies, std::vector<std::string>{Line(k_invalidCellSearch)}) << Describe(refused);
  EXPECT_TRUE(refused.marker) << Describe(refused);
}

// A second server at a live one's address, in the same process: the
// failure line with nng's reason, nothing served by it, and the first one
// undisturbed (its socket is not taken away).
TEST_F(ListenerTest, SecondListener) {
  NNGListener first(nullptr);
  ASSERT_TRUE(first.IsListening());
  {
    TestSupport::LogCapture log;
    {
      NNGListener second(nullptr);
      EXPECT_FALSE(second.IsListening());
      EXPECT_EQ(second.GetAddress(), "");
    }
    EXPECT_EQ(CheckFailureLog(log.Text(), "Failed to begin listening on NNG socket. " + m_home.Url() +
                                              ": Address in use."),
              "");
  }
  EXPECT_TRUE(S_ISSOCK(Lstat(m_home.SocketPath()).st_mode));
  ExpectServed(m_home.Url());
}

// An engine in another process: while it lives, a second one is refused;
// killed with SIGKILL it leaves its socket behind, and the next engine
// listens there all the same.
TEST_F(ListenerTest, KilledEngine) {
  IpcLifecycle::SpawnedProgram child({VOXMIRA_LISTENER_CHILD});
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.ReadLine(std::chrono::seconds(20)), "listening " + m_home.Url());
  ExpectServed(m_home.Url());
  {
    TestSupport::LogCapture log;
    NNGListener second(nullptr);
    EXPECT_FALSE(second.IsListening());
    EXPECT_EQ(CheckFailureLog(log.Text(), "Failed to begin listening on NNG socket. " + m_home.Url() +
                                              ": Address in use."),
              "");
  }
  // The live engine was not disturbed by the attempt.
  ExpectServed(m_home.Url());
  const int status = child.KillAndWait(SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(S_ISSOCK(Lstat(m_home.SocketPath()).st_mode)) << "the killed engine's socket should still be there";

  TestSupport::LogCapture log;
  NNGListener next(nullptr);
  ASSERT_TRUE(next.IsListening()) << log.Text();
  EXPECT_EQ(next.GetAddress(), m_home.Url());
  EXPECT_EQ(Mode(m_home.SocketPath()), 0600u);
  ExpectServed(m_home.Url());
}

// Whatever else lies at the socket's path is somebody's: it is left as it
// is and the line names it.
TEST_F(ListenerTest, NotASocket) {
  const fs::path path = m_home.SocketPath();
  const fs::path target = m_home.Path() / "target.txt";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<bool()> unchanged;
  };
  const std::vector<Case> cases = {
      {"a regular file", [&] { TestSupport::WriteFileBytes(path, "the user's notes\n"); },
       [&] { return fs::is_regular_file(fs::symlink_status(path)) && TestSupport::ReadFileBytes(path) == "the user's notes\n"; }},
      {"a folder", [&] {
         fs::create_directory(path);
         TestSupport::WriteFileBytes(path / "inside", "x");
       },
       [&] { return fs::is_directory(fs::symlink_status(path)) && TestSupport::ReadFileBytes(path / "inside") == "x"; }},
      {"a link to a file", [&] {
         TestSupport::WriteFileBytes(target, "linked");
         fs::create_symlink(target, path);
       },
       [&] {
         return fs::is_symlink(fs::symlink_status(path)) && fs::read_symlink(path) == target &&
                TestSupport::ReadFileBytes(target) == "linked";
       }},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.what);
    fs::create_directories(m_home.SocketFolder());
    fs::permissions(m_home.SocketFolder(), fs::perms::owner_all);
    entry.make();
    TestSupport::LogCapture log;
    {
      NNGListener listener(nullptr);
      EXPECT_FALSE(listener.IsListening());
      EXPECT_EQ(listener.GetAddress(), "");
    }
    EXPECT_EQ(CheckFailureLog(log.Text(), "Failed to begin listening on NNG socket. \"" + path.string() +
                                              "\" is there and is not a socket; it is left as it is."),
              "");
    EXPECT_TRUE(entry.unchanged());
    fs::remove_all(path);
    fs::remove(target);
  }
}

// An idle server ends within its receive time-out, whenever in that wait
// the destructor comes; the next one listens at once.
TEST_F(ListenerTest, IdleStop) {
  long slowest = 0;
  for (int round = 0; round < 6; ++round) {
    auto listener = std::make_unique<NNGListener>(nullptr);
    ASSERT_TRUE(listener->IsListening());
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 23 * round));
    const auto start = Clock::now();
    listener.reset();
    slowest = std::max(slowest, Milliseconds(Clock::now() - start));
  }
  // The stop closes the socket under the thread's receive, which ends at
  // once; a thread that did not wake for it would wait for the 100 ms
  // receive time-out, the 2000 ms send time-out or for ever.
  EXPECT_LT(slowest, 200);
  NNGListener next(nullptr);
  EXPECT_TRUE(next.IsListening());
}

// A command handed to the frame thread, with frames that never come: the
// destructor returns within the waits' poll step, the client gets neither
// a line nor the marker, and the job does nothing when the frame thread
// runs it later. First, with frames, the same command does its work, so
// the job that is left is one that would.
TEST_F(ListenerTest, WaitingStop) {
  TestSupport::SessionCore core;
  core.AddConfetti();
  ConfettiManager* confetti = core.GetConfettiManager();
  auto listener = std::make_unique<NNGListener>(&core);
  ASSERT_TRUE(listener->IsListening());

  PeerRun answered;
  std::thread peer([&] { answered = RunPeer(m_home.Url(), Message(7, "4")); });
  // The test thread is the frame thread.
  for (int frame = 0; frame < 2000 && confetti->GetBursts().size() < 4u * ConfettiManager::k_fountainBursts; ++frame) {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  peer.join();
  ASSERT_EQ(confetti->GetBursts().size(), 4u * ConfettiManager::k_fountainBursts);
  EXPECT_EQ(answered.replies, std::vector<std::string>{Line("Shooting confetti.")}) << Describe(answered);
  EXPECT_TRUE(answered.marker) << Describe(answered);

  IpcLifecycle::SpawnedProgram waiting(IpcLifecycle::PeerWords(m_home.Url(), Message(7, "3"), 1.5));
  ASSERT_EQ(waiting.ReadLine(std::chrono::seconds(20)), "dial 0");
  ASSERT_EQ(waiting.ReadLine(std::chrono::seconds(20)), "send 0");
  // The message reaches the listener at once; its job is installed by a
  // worker and then waits for a frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  TaskManager::GetInstance()->WaitForAll();
  const auto start = Clock::now();
  listener.reset();
  // As in IdleStop: the closed socket wakes the thread, which abandons the
  // command within one poll step.
  EXPECT_LT(Milliseconds(Clock::now() - start), 200);
  std::string after;
  for (std::string line; !(line = waiting.ReadLine(std::chrono::seconds(10))).empty();) after += line + "\n";
  EXPECT_EQ(after, "") << "the client of the abandoned command got an answer";
  ASSERT_TRUE(waiting.WaitExit(std::chrono::seconds(10)).has_value());

  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_EQ(confetti->GetBursts().size(), 4u * ConfettiManager::k_fountainBursts) << "the abandoned job shot confetti";
}

// Only the engine's own user is served. With the modes the engine sets, a
// peer of another user cannot even reach the socket; with them relaxed by
// hand it reaches it, and the uid check refuses it with one warning and no
// answer, and the server goes on serving its own user.
TEST_F(ListenerTest, ForeignPeer) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: to run a peer as another user";
  if (TestSupport::RunCommand("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
  const std::string asNobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
  // Before the listener's threads, which log the refusals.
  TestSupport::LogCapture log;
  NNGListener listener(nullptr);
  ASSERT_TRUE(listener.IsListening());

  const PeerRun blocked = AskRefusedCount(m_home.Url(), 1.0, asNobody, /*raw=*/true);
  EXPECT_EQ(blocked.exitCode, 0) << Describe(blocked);
  EXPECT_EQ(blocked.dial, EACCES) << Describe(blocked);
  EXPECT_TRUE(blocked.replies.empty()) << Describe(blocked);
  EXPECT_EQ(log.Text(), "") << "the private folder should have kept the peer from the socket";

  for (const fs::path& folder : {m_home.Path(), m_home.Path() / "run", m_home.SocketFolder()}) {
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0) << folder;
  }
  ASSERT_EQ(chmod(m_home.SocketPath().c_str(), 0666), 0);
  // One connection of the peer's (nng's own client would redial each time
  // it is closed, and be refused each time).
  const PeerRun refused = AskRefusedCount(m_home.Url(), 3.0, asNobody, /*raw=*/true);
  EXPECT_EQ(refused.exitCode, 0) << Describe(refused);
  EXPECT_EQ(refused.dial, 0) << Describe(refused);
  EXPECT_TRUE(refused.closed) << Describe(refused);
  EXPECT_TRUE(refused.replies.empty()) << Describe(refused);
  EXPECT_FALSE(refused.marker) << Describe(refused);
  const std::string warning = "W: IPC: a peer of uid 65534 was refused; only programs of uid " +
                              std::to_string(geteuid()) + " may drive the engine\n";
  EXPECT_EQ(log.Text(), warning);

  ExpectServed(m_home.Url());
  EXPECT_EQ(log.Text(), warning);
}
