// Opening a page with a stand-in xdg-open first on PATH: a shell script
// that notes how many arguments it got and each of them, then ends as the
// test chose, so both what the engine hands over and what it makes of the
// answer are seen.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/browser.h"
#include "support/stubzenity.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::PathOverride;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

constexpr const char* k_page = "https://example.org/voxmira/tutorials";

class StubOpener {
 public:
  // `ending` is the script's last line: "exit 3", "kill -9 $$", ...
  explicit StubOpener(const std::string& ending, mode_t mode = 0755) {
    fs::create_directories(m_dir / "bin");
    const std::string args = (m_dir / "args").string();
    WriteFileBytes(m_dir / "bin" / "xdg-open", "#!/bin/sh\n"
                                               "printf '%s\\n' \"$#\" > '" + args + "'\n"
                                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args + "'; done\n" +
                                                   ending + "\n");
    chmod((m_dir / "bin" / "xdg-open").c_str(), mode);
  }
  // Only the stub's folder and the shell's: a real xdg-open must not open
  // a browser on the test machine.
  std::string SearchPath() const { return (m_dir / "bin").string() + ":/usr/bin:/bin"; }
  bool WasRun() const { return fs::exists(m_dir / "args"); }
  // The argument count, then each argument.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(m_dir / "args");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  const TempDir& Dir() const { return m_dir; }

 private:
  TempDir m_dir;
};

TEST(OpenInBrowser, HandsTheAddressOverAsTheOneArgument) {
  StubOpener opener("exit 0");
  PathOverride path(opener.SearchPath());
  const Platform::BrowserOutcome outcome = Platform::OpenInBrowser(k_page);
  EXPECT_TRUE(outcome.opened);
  EXPECT_EQ(outcome.reason, "");
  EXPECT_EQ(opener.Lines(), (std::vector<std::string>{"1", k_page}));
}

// Started without a shell: what a shell would expand or run reaches
// xdg-open byte for byte, and nothing runs.
TEST(OpenInBrowser, ShellSyntaxInTheAddressIsNeverRun) {
  StubOpener opener("exit 0");
  PathOverride path(opener.SearchPath());
  const fs::path marker = opener.Dir() / "ran";
  const std::string address = "https://example.org/?a=$(touch%20" + marker.string() + ")&b=`touch%20" +
                              marker.string() + "`;touch%20" + marker.string() + "|*'\"";
  const Platform::BrowserOutcome outcome = Platform::OpenInBrowser(address);
  EXPECT_TRUE(outcome.opened) << outcome.reason;
  EXPECT_EQ(opener.Lines(), (std::vector<std::string>{"1", address}));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(OpenInBrowser, AFailureNamesXdgOpenAndHowItEnded) {
  struct Case {
    const char* ending;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"exit 1", "xdg-open exited with status 1 (error in its command line)"},
      {"exit 2", "xdg-open exited with status 2 (the address was not found)"},
      {"exit 3", "xdg-open exited with status 3 (no browser or helper program was found)"},
      {"exit 4", "xdg-open exited with status 4 (the browser could not be started)"},
      {"exit 77", "xdg-open exited with status 77"},
      {"kill -9 $$", "xdg-open ended by signal 9"},
      {"kill -TERM $$", "xdg-open ended by signal 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    StubOpener opener(c.ending);
    PathOverride path(opener.SearchPath());
    const Platform::BrowserOutcome outcome = Platform::OpenInBrowser(k_page);
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_TRUE(opener.WasRun());
  }
}

TEST(OpenInBrowser, AnXdgOpenThatCannotStartIsReported) {
  {
    TempDir empty;
    PathOverride path(empty.Path().string());
    const Platform::BrowserOutcome outcome = Platform::OpenInBrowser(k_page);
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(outcome.reason, "cannot start xdg-open: No such file or directory");
  }
  {
    // Present on PATH but not executable: the search finds nothing to run.
    StubOpener opener("exit 0", 0644);
    PathOverride path((opener.Dir() / "bin").string());
    const Platform::BrowserOutcome outcome = Platform::OpenInBrowser(k_page);
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(outcome.reason, "cannot start xdg-open: Permission denied");
    EXPECT_FALSE(opener.WasRun());
  }
}

// Only a plain https address is handed over; anything else starts nothing.
TEST(OpenInBrowser, OnlyPlainHttpsAddressesAreHandedOver) {
  struct Case {
    const char* name;
    std::string address;
    bool handed;
  };
  const std::string longest = "https://example.org/" + std::string(Platform::k_maxBrowserAddressBytes - 20, 'a');
  const std::vector<Case> cases = {
      {"the page", k_page, true},
      {"longest", longest, true},
      {"one byte too long", longest + "a", false},
      {"http", "http://example.org/", false},
      {"scheme only", "https://", false},
      {"upper-case scheme", "HTTPS://example.org/", false},
      {"a file", "file:///etc/passwd", false},
      {"an option", "--help", false},
      {"option before the scheme", "-https://example.org/", false},
      {"empty", "", false},
      {"space", "https://example.org/a b", false},
      {"newline", "https://example.org/\nfile:///etc/passwd", false},
      {"tab", "https://example.org/\t", false},
      {"zero byte", std::string("https://example.org/\0x", 22), false},
      {"delete", "https://example.org/\x7f", false},
      {"non-ASCII", "https://exampl\xc3\xa9.org/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubOpener opener("exit 0");
    PathOverride path(opener.SearchPath());
    EXPECT_EQ(Platform::IsOpenableAddress(c.address), c.handed);
    const Platform::BrowserOutcome outcome = Platform::OpenInBrowser(c.address);
    EXPECT_EQ(outcome.opened, c.handed);
    EXPECT_EQ(opener.WasRun(), c.handed);
    if (c.handed) {
      EXPECT_EQ(opener.Lines(), (std::vector<std::string>{"1", c.address}));
    } else {
      EXPECT_EQ(outcome.reason, "not a plain https address");
    }
  }
}

// The host's standard input stays the host's: with bytes waiting on it,
// xdg-open still reads none.
TEST(OpenInBrowser, XdgOpenReadsNothingOfTheHostsInput) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "host input", 10), 10);
  close(ends[1]);
  const int savedInput = dup(STDIN_FILENO);
  ASSERT_GE(savedInput, 0);
  ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
  close(ends[0]);

  StubOpener opener("n=$(cat | wc -c); [ \"$n\" -eq 0 ]");
  Platform::BrowserOutcome outcome;
  {
    PathOverride path(opener.SearchPath());
    outcome = Platform::OpenInBrowser(k_page);
  }
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
  EXPECT_TRUE(outcome.opened) << outcome.reason;
}

}  // namespace
