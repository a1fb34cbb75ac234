// The command line as a user meets it: help in every form a user tries,
// the usage of each command, and the refusals of what makes no command or
// cannot be done. Each row gives its exit status, what standard output
// holds, and standard error's lines; no row writes anything into the
// folder it runs in.
//
// Each row prepares its input in a fresh host folder and gives the command
// line; add a row for a new case.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostrun.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;
namespace fs = std::filesystem;

// What the help lists: every command and every option of each.
const std::vector<std::string> k_everyCommandAndOption = {
    "voxmira convert <image file> <parent folder>", "--name N", "--ram-limit MiB", "voxmira info <project .vxg>",
    "voxmira render <project .vxg> <picture .png>", "--eye X Y Z", "--target X Y Z", "--up X Y Z", "--fov DEGREES",
    "--clip NEAR FAR", "--size PIXELS", "voxmira view <project .vxg>",
    "voxmira mesh <project .vxg> import FILE... | list",
    "voxmira structure load FILE | download ID [--project P.vxg]", "--project P.vxg", "--help", "--version",
    "--build-info"};

struct UsageCase {
  const char* label;
  // The arguments; none when the fixture could not be made.
  std::function<std::optional<std::vector<std::string>>(const HostFolder&)> prepare;
  int status;
  // Each must stand on standard output; `absent` must not.
  std::vector<std::string> out;
  std::vector<std::string> absent;
  // Standard error's last line, which starts "voxmira: ", holds each; none
  // given: standard error stays empty.
  std::vector<std::string> lastLine;
  // A malformed command line shows the command's usage above its line;
  // every other refusal is that one line alone.
  bool usageAbove = false;
};

std::function<std::optional<std::vector<std::string>>(const HostFolder&)> Plain(std::vector<std::string> arguments) {
  return [arguments](const HostFolder&) { return arguments; };
}

// A file of a type the readers take, written by tifffile, nibabel or by
// hand; its path, or "" when the writer failed.
std::string Written(const HostFolder& f, const std::string& name, const std::string& python) {
  const fs::path path = f / "in" / name;
  fs::create_directories(path.parent_path());
  const std::string command = std::string(VOXMIRA_PYTHON) + " -c " +
                              TestSupport::ShellQuote("import sys, numpy as np\npath = sys.argv[1]\n" + python) + " " +
                              TestSupport::ShellQuote(path.string()) + " 2>&1";
  return TestSupport::RunCommand(command) == 0 ? path.string() : "";
}

std::vector<UsageCase> Cases() {
  return {
      {"--help", Plain({"--help"}), 0, k_everyCommandAndOption, {}, {}},
      {"-h", Plain({"-h"}), 0, k_everyCommandAndOption, {}, {}},
      {"help", Plain({"help"}), 0, k_everyCommandAndOption, {}, {}},
      {"no arguments at all", Plain({}), 0, k_everyCommandAndOption, {"Voxmira engine"}, {}},
      {"convert --help", Plain({"convert", "--help"}), 0,
       {"usage: voxmira convert <image file> <parent folder>", "--name N", "--ram-limit MiB"},
       {"voxmira render", "voxmira info"}, {}},
      // Not a JSON document about a file named "--help".
      {"info --help", Plain({"info", "--help"}), 0, {"usage: voxmira info <project .vxg>"}, {"{", "status"}, {}},
      {"render --help", Plain({"render", "--help"}), 0,
       {"usage: voxmira render <project .vxg> <picture .png>", "--eye X Y Z", "--target X Y Z", "--up X Y Z",
        "--fov DEGREES", "--clip NEAR FAR", "--size PIXELS"},
       {"voxmira convert"}, {}},
      {"-h after a command's arguments", Plain({"render", "absent.vxg", "out.png", "-h"}), 0,
       {"usage: voxmira render"}, {}, {}},
      {"help with a command", Plain({"help", "info"}), 0, {"usage: voxmira info"}, {"voxmira convert"}, {}},
      {"unknown command", Plain({"show", "p.vxg"}), 2, {}, {}, {"unknown command 'show'", "voxmira --help"}},
      {"view --help", Plain({"view", "--help"}), 0, {"usage: voxmira view <project .vxg>", "Ctrl+C"},
       {"voxmira render"}, {}},
      // The same project twice is still two projects for a command that
      // opens one.
      {"view given a project twice", Plain({"view", "p.vxg", "p.vxg"}), 2, {}, {},
       {"view opens one project file, not 2 argument(s)"}, true},
      {"unknown option of view", Plain({"view", "p.vxg", "--fullscreen"}), 2, {}, {},
       {"unknown option '--fullscreen'"}, true},
      {"view of a folder that holds no project",
       [](const HostFolder& f) -> std::optional<std::vector<std::string>> {
         fs::create_directories(f / "series");
         return std::vector<std::string>{"view", (f / "series").string() + "/"};
       },
       1, {}, {}, {"series/ is not a project"}},
      {"unknown option", Plain({"--colour"}), 2, {}, {}, {"unknown option '--colour'"}},
      {"unknown option of a command", Plain({"info", "p.vxg", "--deep"}), 2, {}, {},
       {"unknown option '--deep'"}, true},
      {"a folder as input",
       [](const HostFolder& f) -> std::optional<std::vector<std::string>> {
         fs::create_directories(f / "series");
         return std::vector<std::string>{"convert", (f / "series").string(), (f / "out").string()};
       },
       1, {}, {}, {"series is a folder: give one image file of the series"}},
      // As cp and mv: a missing parent folder, even one level deep, is
      // named, and nothing is made.
      {"a parent folder that does not exist",
       [](const HostFolder& f) -> std::optional<std::vector<std::string>> {
         const std::string file =
             Written(f, "stack.tif", "import tifffile\ntifffile.imwrite(path, np.ones((2, 8, 8), np.uint8))");
         if (file.empty()) return std::nullopt;
         return std::vector<std::string>{"convert", file, (f / "projekts").string()};
       },
       1, {}, {}, {"projekts does not exist; make it first", "cannot be created"}},
      {"a parent folder inside a folder that does not exist",
       [](const HostFolder& f) -> std::optional<std::vector<std::string>> {
         const std::string file =
             Written(f, "stack.tif", "import tifffile\ntifffile.imwrite(path, np.ones((2, 8, 8), np.uint8))");
         if (file.empty()) return std::nullopt;
         return std::vector<std::string>{"convert", file, (f / "typo" / "projects").string()};
       },
       1, {}, {}, {"typo/projects does not exist", "cannot be created"}},
      // The driver's own two reports of the budget (with their source
      // trailers) are not the user's: one line, before anything is written.
      {"--ram-limit below one block task",
       [](const HostFolder& f) -> std::optional<std::vector<std::string>> {
         const std::string file =
             Written(f, "large.tif", "import tifffile\ntifffile.imwrite(path, np.ones((8, 512, 1024), np.uint16))");
         if (file.empty()) return std::nullopt;
         return std::vector<std::string>{"convert", file, (f / "out").string(), "--ram-limit", "1"};
       },
       1, {}, {}, {"RAM limit of 1 MiB is too small", "large.tif", "--ram-limit 25"}},
      // The TIFF library's own error line says what the last line says.
      {"a file named .tif that is no TIFF",
       [](const HostFolder& f) -> std::optional<std::vector<std::string>> {
         const std::string file = Written(f, "fake.tif", "open(path, 'wb').write(b'not a picture at all')");
         if (file.empty()) return std::nullopt;
         return std::vector<std::string>{"convert", file, (f / "out").string()};
       },
       1, {}, {}, {"fake.tif", "Not a TIFF"}},
      // The readers' notification boxes say in other words what the line
      // says.
      {"a tiled TIFF",
       [](const HostFolder& f) -> std::optional<std::vector<std::string>> {
         const std::string file = Written(
             f, "tiled.tif", "import tifffile\ntifffile.imwrite(path, np.ones((2, 64, 64), np.uint8), tile=(16, 16))");
         if (file.empty()) return std::nullopt;
         return std::vector<std::string>{"convert", file, (f / "out").string()};
       },
       1, {}, {}, {"tiled.tif", "tiles"}},
      {"a NIfTI of floating-point samples",
       [](const HostFolder& f) -> std::optional<std::vector<std::string>> {
         const std::string file = Written(
             f, "float.nii",
             "import nibabel\nnibabel.save(nibabel.Nifti1Image(np.ones((4, 4, 4), np.float32), np.eye(4)), path)");
         if (file.empty()) return std::nullopt;
         return std::vector<std::string>{"convert", file, (f / "out").string()};
       },
       1, {}, {}, {"float.nii", "floating-point samples"}},
      // PNG bytes in a file named .jpg would be taken for a JPEG.
      {"render to a picture not named .png", Plain({"render", "p.vxg", "picture.jpg"}), 2, {}, {},
       {"picture.jpg", ".png"}, true},
      {"render to a picture named only .png", Plain({"render", "p.vxg", ".png"}), 2, {}, {}, {".png"}, true},
  };
}

// Every file and folder below `root` with its size, but for the host's
// own capture of standard error.
std::map<std::string, std::uintmax_t> Snapshot(const fs::path& root) {
  std::map<std::string, std::uintmax_t> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    if (relative == "stderr.txt") continue;
    entries[relative] = entry.is_regular_file() ? entry.file_size() : 0;
  }
  return entries;
}

TEST(VoxmiraCommandLine, HelpUsageAndRefusalsAsAUserMeetsThem) {
  for (const UsageCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    HostFolder folder;
    const std::optional<std::vector<std::string>> arguments = c.prepare(folder);
    ASSERT_TRUE(arguments) << "the fixture could not be made";
    const auto before = Snapshot(folder.Path());
    const HostRun run = folder.Run(*arguments);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    for (const std::string& word : c.out) EXPECT_NE(run.out.find(word), std::string::npos) << "'" << word << "'";
    for (const std::string& word : c.absent) EXPECT_EQ(run.out.find(word), std::string::npos) << "'" << word << "'";

    const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
    if (c.lastLine.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      ASSERT_FALSE(lines.empty());
      const std::string& last = lines.back();
      EXPECT_EQ(last.rfind("voxmira: ", 0), 0u) << run.err;
      for (const std::string& word : c.lastLine) {
        EXPECT_NE(last.find(word), std::string::npos) << "'" << word << "' missing from: " << last;
      }
      if (c.usageAbove) {
        EXPECT_EQ(lines.front().rfind("usage: voxmira ", 0), 0u) << run.err;
        int failureLines = 0;
        for (const std::string& line : lines) failureLines += line.rfind("voxmira: ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(failureLines, 1) << run.err;
      } else {
        EXPECT_EQ(lines.size(), 1u) << run.err;
      }
      EXPECT_EQ(run.err.find("File:"), std::string::npos) << run.err;
    }
    EXPECT_EQ(Snapshot(folder.Path()), before) << "the command wrote into its folder";
  }
}

}  // namespace
