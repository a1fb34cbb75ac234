// The profiler overlay's registry and in-memory log, without a window: the
// pools and thread states, the line ends against Python's offsets of every
// line feed, the scrambled dump against the reference keystream, the dump
// key from the environment in child processes, the bound on the thread
// states, the settings file it starts from, and an opening without a
// window system.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "misc/logging.h"
#include "profileroverlay.h"
#include "profileroverlaywindow.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

// The seeds the log dump's key goes through (tests/platform/scripts/crash_log.py).
constexpr const char* k_keySeeds = "0x9E3779B97F4A7C15 0xC2B2AE3D27D4EB4F";
// What the dump child logs.
constexpr const char* k_childLines[] = {"dump child started", "Grüße, odd tail", "%d%% done"};

std::string Oracle() {
  return std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                        "/overlay_oracle.py");
}

// The reference keystream (tests/misc/scripts/scrambler_ref.py) over `data`
// with the text key.
std::string ReferenceScramble(const std::string& data, const std::string& key) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "cases",
                              "key " + TestSupport::LowerHex(key) + " " +
                                  (data.empty() ? std::string("-") : TestSupport::LowerHex(data)) + "\n");
  std::string out;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(VOXMIRA_SCRAMBLER_REF) + " " + k_keySeeds +
                                                 " < " + TestSupport::ShellQuote((dir / "cases").string()),
                                             &out);
  EXPECT_EQ(status, 0) << out;
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(out);
  if (lines.size() != 1) return "<no answer>";
  return lines[0] == "-" ? std::string() : TestSupport::HexToBytes(lines[0]);
}

std::string Dump(const ProfilerOverlay& overlay, bool* written = nullptr) {
  TestSupport::TempDir dir;
  const fs::path file = dir / "log.txt";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  const bool ok = overlay.DumpLog(fd);
  close(fd);
  if (written != nullptr) *written = ok;
  return TestSupport::ReadFileBytes(file);
}

std::string Quote(const std::vector<std::int32_t>& values) {
  std::ostringstream out;
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? " " : "") << values[i];
  return out.str();
}

// Python's offsets of every line feed in the bytes.
std::string PythonLineEnds(const std::string& text) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "text", text);
  std::string out;
  EXPECT_EQ(TestSupport::RunCommand(Oracle() + " line-ends " + TestSupport::ShellQuote((dir / "text").string()), &out),
            0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  ProfilerOverlay::AddLog(format, arguments);
  va_end(arguments);
}

TEST(ProfilerRegistry, APoolRegisteredAgainListsOnlyItsNewIdsAllWaiting) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  const std::vector<std::uint32_t> first = {0x51000001u, 0x51000002u, 0x51000003u};
  const std::vector<std::uint32_t> second = {0x51000003u, 0x51000004u};
  overlay.RegisterThreadPool("Re-registered", first);
  for (std::uint32_t id : first) overlay.SetThreadState(id, 1);
  overlay.SetThreadState(0x51000004u, 2);  // a state from before the pool knew it

  overlay.RegisterThreadPool("Re-registered", second);
  EXPECT_EQ(overlay.GetThreadPool("Re-registered"), second);
  EXPECT_EQ(overlay.GetThreadPools().at("Re-registered"), second);
  for (std::uint32_t id : second) EXPECT_EQ(overlay.GetThreadState(id), 0) << id;
  // An id that left the pool keeps what it last reported.
  EXPECT_EQ(overlay.GetThreadState(0x51000001u), 1);
  EXPECT_TRUE(overlay.GetThreadPool("never registered").empty());
  EXPECT_EQ(overlay.GetThreadState(0x51FFFFFFu), 0) << "an id that never reported reads Waiting";

  // An empty list is a pool too (an empty window).
  overlay.RegisterThreadPool("Re-registered", {});
  EXPECT_TRUE(overlay.GetThreadPool("Re-registered").empty());
  EXPECT_EQ(overlay.GetThreadPools().count("Re-registered"), 1u);
}

// The offsets of the line feeds are positions in the whole text: each
// append adds those of its own bytes after what was there.
TEST(ProfilerLog, LineEndsAreTheOffsetsOfEveryLineFeedInTheText) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  const std::string texts[] = {
      "no feed",  "\n",    "\n\n\n",  "a\nb",       "two\r\nlines\r\n", "Grüße\nñ\n",
      "\ntrailing", "",     "x",       std::string(5000, 'y') + "\n" + std::string(3, 'z'),
  };
  std::string everything;
  for (const std::string& text : texts) {
    overlay.ClearLog();
    Log("%s", text.c_str());
    EXPECT_EQ(overlay.GetLogText(), text);
    EXPECT_EQ(Quote(overlay.GetLogLineEnds()), PythonLineEnds(text)) << text.substr(0, 20);
    everything += text;
  }
  overlay.ClearLog();
  for (const std::string& text : texts) Log("%s", text.c_str());
  Log("%d%%\n%s|%c\n", 42, "tail", 'q');
  everything += "42%\ntail|q\n";
  ASSERT_EQ(overlay.GetLogText(), everything);
  EXPECT_EQ(Quote(overlay.GetLogLineEnds()), PythonLineEnds(everything));

  // Past the bound the oldest lines go; the ends follow the text kept.
  for (int i = 0; i < 40000; ++i) Log("line %d of a long run\n", i);
  const std::string kept = overlay.GetLogText();
  ASSERT_LE(kept.size(), ProfilerOverlay::k_maxLogBytes);
  EXPECT_EQ(Quote(overlay.GetLogLineEnds()), PythonLineEnds(kept));

  overlay.ClearLog();
  EXPECT_EQ(overlay.GetLogText(), "");
  EXPECT_TRUE(overlay.GetLogLineEnds().empty());
}

// The dump is the log under the build's key, one keystream over the whole
// text: exactly the bytes of the reference scrambler, which, applied again,
// gives the text back. A cleared log dumps nothing.
TEST(ProfilerLog, TheDumpIsTheLogScrambledWithTheKeyAsOneStream) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  ASSERT_STREQ(ProfilerOverlay::GetLogKey(), VOXMIRA_BUILD_LOG_DUMP_KEY)
      << "run without VOXMIRA_LOG_DUMP_KEY in the environment";
  overlay.ClearLog();
  // Over two of the writer's 4 KiB pieces, odd lengths, non-ASCII bytes.
  for (int i = 0; i < 400; ++i) Print(i % 3, "entry %d: Maße %s", i, std::string(i % 11, '*').c_str());
  Print(1, "odd tail");
  if (overlay.GetLogText().size() % 8 == 0) Print(1, "!");
  const std::string log = overlay.GetLogText();
  ASSERT_GT(log.size(), 2u * 4096);
  ASSERT_NE(log.size() % 8, 0u);

  bool written = false;
  const std::string dump = Dump(overlay, &written);
  EXPECT_TRUE(written);
  ASSERT_EQ(dump.size(), log.size()) << "no header, no length";
  EXPECT_NE(dump, log);
  EXPECT_EQ(dump, ReferenceScramble(log, VOXMIRA_BUILD_LOG_DUMP_KEY));
  EXPECT_EQ(ReferenceScramble(dump, VOXMIRA_BUILD_LOG_DUMP_KEY), log);

  overlay.ClearLog();
  EXPECT_EQ(Dump(overlay, &written), "");
  EXPECT_TRUE(written);

  // A descriptor that cannot be written is reported.
  Print(0, "something to write");
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "read-only", "");
  const int readOnly = open((dir / "read-only").c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  EXPECT_FALSE(overlay.DumpLog(readOnly));
  close(readOnly);
  overlay.ClearLog();
}

// Run as a child process by the test below, in the environment it gives.
TEST(ProfilerLogDumpChild, WritesItsLogWhereTold) {
  const char* target = std::getenv("PROFILER_TEST_DUMP_FILE");
  if (target == nullptr) GTEST_SKIP() << "child-process half: run by ProfilerLog.TheDumpKeyComesFromTheEnvironmentWhenValid";
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  overlay.ClearLog();
  for (const char* line : k_childLines) Print(0, "%s", line);
  const int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(overlay.DumpLog(fd));
  close(fd);
}

TEST(ProfilerLog, TheDumpKeyComesFromTheEnvironmentWhenValid) {
  const std::string other = "Other-key_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQR";
  ASSERT_EQ(other.size(), 64u);
  const std::string builtIn = VOXMIRA_BUILD_LOG_DUMP_KEY;
  const std::string refusal =
      "VOXMIRA_LOG_DUMP_KEY is not 64 printable ASCII characters; crash logs use the built-in key\n";
  std::string withSpace = other;
  withSpace[10] = ' ';
  std::string withControl = other;
  withControl[63] = '\x01';
  std::string withDelete = other;
  withDelete[0] = '\x7f';
  std::string withLatin1 = other.substr(0, 62) + "\xc3\xa9";  // 64 bytes, not ASCII
  const struct Case {
    const char* name;
    bool set;
    std::string value;
    std::string key;  // the dump's
    bool refused;
  } cases[] = {
      {"unset", false, "", builtIn, false},
      {"another valid key", true, other, other, false},
      {"63 characters", true, other.substr(0, 63), builtIn, true},
      {"65 characters", true, other + "S", builtIn, true},
      {"empty", true, "", builtIn, true},
      {"a space", true, withSpace, builtIn, true},
      {"a control character", true, withControl, builtIn, true},
      {"DEL", true, withDelete, builtIn, true},
      {"non-ASCII bytes", true, withLatin1, builtIn, true},
  };
  std::string expected;
  for (const char* line : k_childLines) expected += std::string("I: ") + line + "\n";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir dir;
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + dir.Path().string(),
                                            "PROFILER_TEST_DUMP_FILE=" + (dir / "dump.txt").string()};
    if (c.set) environment.push_back("VOXMIRA_LOG_DUMP_KEY=" + c.value);
    const TestSupport::ChildRun run =
        TestSupport::RunChildProcess(self, {"--gtest_filter=ProfilerLogDumpChild.WritesItsLogWhereTold"},
                                     environment, dir / "out", dir / "err", std::chrono::seconds(60));
    ASSERT_TRUE(run.spawned);
    ASSERT_FALSE(run.hung);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.out << run.err;
    const std::string dump = TestSupport::ReadFileBytes(dir / "dump.txt");
    EXPECT_EQ(dump, ReferenceScramble(expected, c.key));
    EXPECT_EQ(ReferenceScramble(dump, c.key), expected);
    EXPECT_EQ(run.err, c.refused ? refusal : std::string());
  }
}

// 5,000 threads report, after a pool was registered: the registry keeps
// 4,096 states, the newest ones and every one of the pool's, oldest as
// they are.
TEST(ProfilerRegistry, ThreadStatesAreBoundedKeepingTheNewestAndThePools) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  const std::vector<std::uint32_t> pool = {0x62000001u, 0x62000002u, 0x62000003u, 0x62000004u};
  overlay.RegisterThreadPool("Bounded pool", pool);
  for (std::uint32_t id : pool) overlay.SetThreadState(id, 2);
  std::vector<std::uint32_t> reported;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    reported.push_back(0x63000000u + i * 7u);
    overlay.SetThreadState(reported.back(), static_cast<std::uint8_t>(1 + i % 2));
    ASSERT_LE(overlay.GetThreadStateCount(), ProfilerOverlay::k_maxThreadStates) << i;
  }
  EXPECT_EQ(overlay.GetThreadStateCount(), ProfilerOverlay::k_maxThreadStates);
  for (std::uint32_t id : pool) EXPECT_EQ(overlay.GetThreadState(id), 2) << id;
  std::set<std::uint32_t> pooled;
  for (const auto& entry : overlay.GetThreadPools()) pooled.insert(entry.second.begin(), entry.second.end());
  const std::size_t newest = ProfilerOverlay::k_maxThreadStates - pooled.size();
  for (std::size_t i = 0; i < reported.size(); ++i) {
    const std::uint8_t want = i + newest >= reported.size() ? static_cast<std::uint8_t>(1 + i % 2) : 0;
    ASSERT_EQ(overlay.GetThreadState(reported[i]), want) << "report " << i;
  }
  overlay.RegisterThreadPool("Bounded pool", {});
}

// Without a window system (GLFW never started) the overlay does not open:
// one error line, nothing left open, and closing is harmless.
TEST(ProfilerWindow, WithoutAWindowSystemOpeningLogsAnErrorAndFails) {
  ProfilerOverlay& overlay = ProfilerOverlay::Instance();
  TestSupport::LogCapture log;
  EXPECT_FALSE(overlay.Open());
  EXPECT_FALSE(overlay.IsOpen());
  EXPECT_EQ(log.Text(), "E: The profiler window could not be opened: the window system refused a 1800 x 950 window\n");
  overlay.Update();
  overlay.Close();
  EXPECT_FALSE(overlay.IsOpen());
}

// ---------------------------------------------------------------------------
// The settings file

std::string DefaultLayout() {
  std::string out;
  EXPECT_EQ(TestSupport::RunCommand(Oracle() + " layout", &out), 0);
  return out;
}

TEST(ProfilerSettings, TheDefaultsAreTheBlockBuiltFromTheWindowPlaces) {
  const std::string block = DefaultLayout();
  ASSERT_EQ(block.size(), 389u);
  EXPECT_EQ(ProfilerOverlayDefaultLayout(), block);
}

// What a file held comes after the defaults and one line feed; a file over
// a MiB keeps its first MiB up to its last whole line, with a warning that
// names it; nothing else is lost.
TEST(ProfilerSettings, TheFileIsRewrittenAsTheDefaultsThenWhatItHeld) {
  const std::string block = DefaultLayout();
  constexpr std::size_t k_mib = std::size_t{1} << 20;
  std::string lines;
  for (int i = 0; lines.size() < 10u * 1000u * 1000u; ++i) {
    lines += "[Window][W" + std::to_string(i) + "]\nPos=1,2\nSize=3,4\nCollapsed=0\n\n";
  }
  const std::string binary = TestSupport::PseudoRandomBytes(10u * 1000u * 1000u, 7);
  const std::string oneMiB = std::string(k_mib - 1, 'k') + "\n";
  const std::string noFeed(2 * k_mib, 'n');
  auto firstMiBOfLines = [&](const std::string& text) {
    const std::size_t last = text.substr(0, k_mib).rfind('\n');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
  };
  const struct Case {
    const char* name;
    bool exists;
    std::string before;
    std::string kept;
    bool cut;
  } cases[] = {
      {"missing", false, "", "", false},
      {"empty", true, "", "", false},
      {"saved places", true, "[Window][Stats]\nPos=100,200\nSize=300,150\nCollapsed=0\n\n",
       "[Window][Stats]\nPos=100,200\nSize=300,150\nCollapsed=0\n\n", false},
      {"no final line feed", true, "[Window][Graphs]\nPos=1,1", "[Window][Graphs]\nPos=1,1", false},
      {"exactly a MiB", true, oneMiB, oneMiB, false},
      {"10 MB of lines", true, lines, firstMiBOfLines(lines), true},
      {"10 MB of binary bytes", true, binary, firstMiBOfLines(binary), true},
      {"2 MiB without a line feed", true, noFeed, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir dir;
    const fs::path file = dir / "Voxmira" / "imgui.ini";
    if (c.exists) {
      fs::create_directories(file.parent_path());
      TestSupport::WriteFileBytes(file, c.before);
    }
    TestSupport::LogCapture log;
    ASSERT_TRUE(ProfilerOverlayWriteSettings(file));
    const std::string written = TestSupport::ReadFileBytes(file);
    ASSERT_EQ(written.size(), block.size() + 1 + c.kept.size());
    EXPECT_TRUE(written == block + "\n" + c.kept);
    if (c.cut) {
      EXPECT_EQ(log.Text(), "W: " + file.string() + " is over 1 MiB: only its first MiB of whole lines is kept\n");
    } else {
      EXPECT_EQ(log.Text(), "");
    }
  }

  // A place where no file can be made (its folder is a file): false, and
  // the file in the way is untouched.
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "Voxmira", "a file, not a folder");
  EXPECT_FALSE(ProfilerOverlayWriteSettings(dir / "Voxmira" / "imgui.ini"));
  EXPECT_EQ(TestSupport::ReadFileBytes(dir / "Voxmira"), "a file, not a folder");
}

}  // namespace
