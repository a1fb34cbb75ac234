// The file dialogs with a stand-in zenity: a shell script first on PATH that
// records the arguments it was started with and answers with bytes the test
// chose, so what the engine passes and what it accepts are both seen.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "online/filedialogs.h"
#include "platform/filedialog.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"
#include "support/stubzenity.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::LogCapture;
using TestSupport::ReadFileBytes;
using TestSupport::StdoutCapture;
using TestSupport::PathOverride;
using TestSupport::StubZenity;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

// Taken before and after a dialog, to show that the call leaves the working directory of the
// process where it was.
std::string CurrentDirectory() {
  return fs::current_path().string();
}

// Installs a file dialog handler for as long as the scope lives. SetFileDialogHandler hands back
// the handler it replaces, and the destructor installs that one again, so a test that leaves early
// through a failed ASSERT does not pass its handler on to the next test.
class HandlerScope {
 public:
  explicit HandlerScope(Platform::FileDialogHandler handler)
      : m_saved(Platform::SetFileDialogHandler(std::move(handler))) {}
  ~HandlerScope() { Platform::SetFileDialogHandler(m_saved); }
  // A copy would put the saved handler back a second time, possibly while another scope is still
  // active.
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  Platform::FileDialogHandler m_saved;
};

// An existing file whose full path is exactly `length` bytes long.
fs::path FileWithPathLength(const fs::path& root, std::size_t length) {
  // One file name may hold 255 bytes on the usual Linux file systems, so the length is made up of
  // 200-byte folders first. The loop stops with 21 to 221 bytes left for the file name, if the
  // root itself leaves that much. With a root of 20 bytes and a length of 2047 it adds nine
  // folders (20 + 9 * 201 = 1829), and the name gets 2047 - 1829 - 1 = 217 bytes.
  fs::path folder = root;
  while (folder.string().size() + 1 + 200 + 1 + 20 < length) folder /= std::string(200, 'd');
  fs::create_directories(folder);
  // The root must be at least two bytes shorter than `length`, for the separator and one byte of
  // name; the subtraction is unsigned and would wrap around.
  const std::size_t nameLength = length - folder.string().size() - 1;
  fs::path file = folder / std::string(nameLength, 'f');
  WriteFileBytes(file, "{}");
  // The boundary cases rest on this length being exact, so the helper checks itself.
  EXPECT_EQ(file.string().size(), length);
  return file;
}

TEST(ZenityFileFiltersTest, WindowsFilterPairsBecomeZenityFilters) {
  struct Case {
    std::string filter;
    std::vector<std::string> expected;
  };
  // The three long filters show where the cut at 2,047 bytes falls. 2040 + 1 + 6 is exactly 2047,
  // so "*.json" is whole and only the closing "|" is lost; one more "x" costs the pattern its "n";
  // with 2046 the "|" is the last byte kept, and a description without a pattern gives no filter.
  // An empty pattern also drops its own description, as with "B||".
  const std::vector<Case> cases = {
      {"Project file (*.json)|*.json|", {"Project file (*.json) | *.json"}},
      {"Images|*.png;*.jpg|All files|*.*|", {"Images | *.png *.jpg", "All files | *.*"}},
      // The last "|" may be left off.
      {"Text|*.txt", {"Text | *.txt"}},
      // Two "|" in a row end the list, as the zero-separated form does.
      {"A|*.a||B|*.b|", {"A | *.a"}},
      {"A|*.a|B||C|*.c|", {"A | *.a"}},
      {"Description only|", {}},
      {"", {}},
      // Only the first 2,047 bytes of a filter count.
      {std::string(2040, 'x') + "|*.json|", {std::string(2040, 'x') + " | *.json"}},
      {std::string(2041, 'x') + "|*.json|", {std::string(2041, 'x') + " | *.jso"}},
      {std::string(2046, 'x') + "|*.json|", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform::ZenityFileFilters(c.filter), c.expected) << c.filter.substr(0, 60);
  }
}

TEST(FileDialogTest, OpenDialogRunsZenityWithTitleAndFilter) {
  StubZenity zenity;
  // The answer names no existing file, so the call fails after zenity has run: its arguments can
  // be read, and `path` has to stay as it was.
  zenity.Answer("/nonexistent\n");
  LogCapture log;
  std::string path = "before";
  EXPECT_FALSE(ShowOpenFileDialog(path));
  EXPECT_EQ(zenity.Arguments(),
            (std::vector<std::string>{"--file-selection", "--title=Open dialog",
                                      "--file-filter=Project file (*.json) | *.json"}));
  EXPECT_EQ(path, "before");
}

TEST(FileDialogTest, SaveDialogIsTitledAndAsksZenityToSave) {
  StubZenity zenity;
  TempDir files;
  WriteFileBytes(files / "old.txt", "x");
  zenity.Answer((files / "old.txt").string() + "\n");
  // `true` asks for the save dialog, which changes the title and adds --save; the filter is passed
  // in the same form as for opening.
  const FileDialogResult result = ShowFileDialog("Text|*.txt|", true);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.path, (files / "old.txt").string());
  EXPECT_EQ(zenity.Arguments(), (std::vector<std::string>{"--file-selection", "--title=Save dialog", "--save",
                                                          "--file-filter=Text | *.txt"}));
}

// Each answer zenity may give, and what the engine makes of it.
TEST(FileDialogTest, OnlyAnExistingRegularFileIsAccepted) {
  TempDir files;
  const fs::path project = files / "project.json";
  WriteFileBytes(project, "{}");
  fs::create_directories(files / "folder.json");
  // The two lengths lie on either side of the limit. Both files really exist, so only the length
  // can be the reason for refusing the second.
  const fs::path longest = FileWithPathLength(files.Path(), 2047);
  const fs::path tooLong = FileWithPathLength(files / "b", 2048);

  struct Case {
    const char* name;
    std::string answer;  // bytes on zenity's output
    // The shell line that ends the stub script, and so decides the exit status or signal the
    // engine sees.
    std::string exitLine;
    bool ok;
    std::string path;
    std::string warning;  // empty: nothing is logged
  };
  // The exit status outranks the text: status 1 is a silent cancel even when a usable path was
  // printed, while status 5 or a signal is reported as a dialog that is not available. Only after
  // status 0 is the path itself judged, and then an empty answer is worth a warning.
  const std::vector<Case> cases = {
      {"chosen", project.string() + "\n", "exit 0", true, project.string(), ""},
      {"no newline", project.string(), "exit 0", true, project.string(), ""},
      {"cancelled", "", "exit 1", false, "", ""},
      {"cancelled with text", project.string() + "\n", "exit 1", false, "", ""},
      {"missing", (files / "gone.json").string() + "\n", "exit 0", false, "",
       "W: file dialog: \"" + (files / "gone.json").string() + "\": No such file or directory"},
      {"folder", (files / "folder.json").string() + "\n", "exit 0", false, "",
       "W: file dialog: \"" + (files / "folder.json").string() + "\" is not a regular file"},
      {"nothing", "", "exit 0", false, "", "W: file dialog: no file was chosen"},
      {"longest path", longest.string() + "\n", "exit 0", true, longest.string(), ""},
      {"path too long", tooLong.string() + "\n", "exit 0", false, "",
       "W: file dialog: the chosen path is longer than 2047 bytes"},
      // Cut to what the buffer holds, it would name another file.
      {"path too long, cut would exist", longest.string() + "x\n", "exit 0", false, "",
       "W: file dialog: the chosen path is longer than 2047 bytes"},
      {"endless output", std::string(100000, 'y'), "exit 0", false, "",
       "W: file dialog: the chosen path is longer than 2047 bytes"},
      {"failed", "", "exit 5", false, "", "W: no file dialog available: zenity exited with status 5"},
      {"killed", "", "kill -9 $$", false, "", "W: no file dialog available: zenity ended by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubZenity zenity(c.exitLine);
    if (!c.answer.empty()) zenity.Answer(c.answer);
    const std::string before = CurrentDirectory();
    LogCapture log;
    const FileDialogResult result = ShowFileDialog("Project file (*.json)|*.json|", false);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.path, c.path);
    if (c.warning.empty()) {
      EXPECT_EQ(log.Text(), "");
    } else {
      // Exactly one warning, so a refusal is not reported a second time further up. The newline in
      // the next check makes sure nothing follows the expected text.
      EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
      EXPECT_TRUE(log.Has(c.warning + "\n")) << log.Text();
    }
    EXPECT_EQ(CurrentDirectory(), before);
  }
}

// Characters a shell would act on, in the filter and in the chosen path:
// they arrive as one argument each and come back byte for byte.
TEST(FileDialogTest, FilterAndPathNeverReachAShell) {
  StubZenity zenity;
  TempDir files;
  // Each way of starting a command that is new here touches a file of its own, so the marker that
  // turns up tells which one was acted on.
  const std::string hostile = "my \"odd\" it's $(touch pwned); touch pwned2 `touch pwned3`.json";
  const fs::path file = files / hostile;
  WriteFileBytes(file, "{}");
  zenity.Answer(file.string() + "\n");
  const fs::path before = fs::current_path();
  // A command run by a shell would create its files in the working directory, so that is moved to
  // the folder searched below.
  fs::current_path(files.Path());
  const FileDialogResult result = ShowFileDialog("Evil $(touch pwned); 'x' \"y\"|*.json;$(touch pwned)|", false);
  fs::current_path(before);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.path, file.string());
  // The ";" between the patterns becomes a space, while the one in the description stays.
  EXPECT_EQ(zenity.Arguments(),
            (std::vector<std::string>{"--file-selection", "--title=Open dialog",
                                      "--file-filter=Evil $(touch pwned); 'x' \"y\" | *.json $(touch pwned)"}));
  for (const char* marker : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(files / marker)) << marker;
    EXPECT_FALSE(fs::exists(zenity.Dir() / marker)) << marker;
  }
}

TEST(FileDialogTest, WithoutZenityOneWarningAndNoChoice) {
  TempDir empty;
  // The search path leads to an empty folder, so starting zenity fails with ENOENT, whose text
  // ends the warning.
  PathOverride path(empty.Path().string());
  const std::string before = CurrentDirectory();
  LogCapture log;
  StdoutCapture out;
  std::string chosen = "kept";
  EXPECT_FALSE(ShowOpenFileDialog(chosen));
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(chosen, "kept");
  EXPECT_EQ(log.Text(), "W: no file dialog available: cannot start zenity: No such file or directory\n");
  EXPECT_EQ(CurrentDirectory(), before);
}

TEST(FileDialogTest, HostHandlerAnswersInsteadOfZenity) {
  // The stub is there only to prove, through WasRun, that a handler keeps zenity from being
  // started.
  StubZenity zenity;
  TempDir files;
  const fs::path project = files / "a.json";
  WriteFileBytes(project, "{}");
  std::vector<Platform::FileDialogRequest> seen;
  // The lambda refers to `seen` and `project`, which are declared before the scope and therefore
  // outlive it.
  HandlerScope scope([&](const Platform::FileDialogRequest& request) {
    seen.push_back(request);
    // A dialog in process may wander off; the caller's directory comes back.
    EXPECT_EQ(chdir("/"), 0);
    return Platform::FileDialogAnswer{true, project.string()};
  });
  const std::string before = CurrentDirectory();
  StdoutCapture out;
  std::string chosen;
  EXPECT_TRUE(ChooseProjectFile(chosen));
  EXPECT_EQ(out.Text(), "Opening file: " + project.string() + "\n");
  EXPECT_EQ(chosen, project.string());
  EXPECT_FALSE(zenity.WasRun());
  EXPECT_EQ(CurrentDirectory(), before);
  // An ASSERT, because seen[0] does not exist if the handler was not called.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "Open dialog");
  // The handler gets the filter with its "|" separators, not in the form made for zenity.
  EXPECT_EQ(seen[0].filter, "Project file (*.json)|*.json|");
  EXPECT_FALSE(seen[0].save);
}

TEST(FileDialogTest, HostHandlerAnswersAreCheckedToo) {
  TempDir files;
  fs::create_directories(files / "dir");
  struct Case {
    Platform::FileDialogAnswer answer;
    std::string warning;
  };
  // An answer of true still has its path checked. With false the path is not looked at: the folder
  // in the last case brings no warning. The length 3 is given for "a\0b" because a string made
  // from the bare literal would end at the zero byte.
  const std::vector<Case> cases = {
      {{true, (files / "missing.json").string()},
       "W: file dialog: \"" + (files / "missing.json").string() + "\": No such file or directory\n"},
      {{true, (files / "dir").string()}, "W: file dialog: \"" + (files / "dir").string() + "\" is not a regular file\n"},
      {{true, std::string("a\0b", 3)}, "W: file dialog: the chosen path holds a zero byte\n"},
      {{false, (files / "dir").string()}, ""},
  };
  for (const Case& c : cases) {
    HandlerScope scope([&](const Platform::FileDialogRequest&) { return c.answer; });
    LogCapture log;
    StdoutCapture out;
    std::string chosen = "kept";
    EXPECT_FALSE(ShowOpenFileDialog(chosen)) << c.warning;
    EXPECT_EQ(chosen, "kept");
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(log.Text(), c.warning);
  }
}

TEST(FileDialogTest, OpenDialogPrintsTheChosenFile) {
  StubZenity zenity;
  TempDir files;
  const fs::path project = files / "with space.json";
  WriteFileBytes(project, "{}");
  // Only the newline that ends the answer is taken off; the space inside the name has to survive.
  zenity.Answer(project.string() + "\n");
  StdoutCapture out;
  std::string chosen;
  EXPECT_TRUE(ShowOpenFileDialog(chosen));
  EXPECT_EQ(out.Text(), "Opening file: " + project.string() + "\n");
  EXPECT_EQ(chosen, project.string());
}

TEST(FileDialogTest, CancelledOpenDialogPrintsNothing) {
  StubZenity zenity("exit 1");
  StdoutCapture out;
  LogCapture log;
  std::string chosen = "kept";
  EXPECT_FALSE(ShowOpenFileDialog(chosen));
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(chosen, "kept");
  // Shows that the silence comes from a cancelled dialog and not from one that was never started.
  EXPECT_TRUE(zenity.WasRun());
}

}  // namespace
