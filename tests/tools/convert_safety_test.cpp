// voxmira convert never replaces, half-writes or mislabels a project: a
// folder in the way is left alone, a failed run takes away what it made,
// names the file systems cannot hold are refused up front, and names in any
// script (or any bytes, for the folders above) convert like plain ones.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hostrun.h"

namespace {

namespace fs = std::filesystem;
using HostTesting::HostFolder;
using HostTesting::HostRun;

// A small stack whose voxel size the readers report: 1 / 20000 cm is
// 0.5 micrometres.
constexpr const char* k_stack = R"({"shape":[6,24,40],"dtype":"uint16","layout":"stack","resolution":20000})";

// voxmira run with `home` as its per-user root, which HostFolder fixes.
HostRun RunWithHome(const fs::path& scratch, const fs::path& home, const std::vector<std::string>& arguments) {
  return HostTesting::RunToolWithHome(VOXMIRA_HOST_TOOL, home, arguments, scratch / "stderr.txt");
}

// Everything below `root`: each entry's kind and, for files, its bytes and
// modification time; links are not followed.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // The map is sorted by key, so two snapshots compare with == whatever order the file system
  // lists its entries in.
  std::map<std::string, std::string> entries;
  std::error_code error;
  // symlink_status looks at the root itself, so a root that is a dangling link still counts as
  // present. A missing root gives an empty map, the same as an empty folder does.
  if (!fs::exists(fs::symlink_status(root, error))) return entries;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path& path = it->path();
    const std::string key = fs::relative(path, root).string();
    // This is the status of the link itself, not of its target: a link to a folder is recorded as
    // a link with its target text, and a dangling one needs no target to be recorded.
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
      entries[key] = "link " + fs::read_symlink(path).string();
    } else if (fs::is_directory(status)) {
      entries[key] = "folder";
    } else {
      // The modification time is part of the value, so a file rewritten with the very same bytes
      // still makes two snapshots differ.
      entries[key] = "file " + std::to_string(fs::last_write_time(path).time_since_epoch().count()) + " " +
                     TestSupport::ReadFileBytes(path);
    }
  }
  return entries;
}

// Live metadata database folders left under a per-user root.
std::vector<std::string> DatabaseFolders(const fs::path& home) {
  std::vector<std::string> names;
  const fs::path root = home / ".local/share/Voxmira";
  std::error_code error;
  // Without the folder there can be no database in it: the list is empty rather than an exception
  // from directory_iterator.
  if (!fs::is_directory(root, error)) return names;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    // The length is checked first so that the start position size() - 5 cannot wrap around. A name
    // such as ".mine_0123456789abcdef_meta" matches by its last five bytes.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, "_meta") == 0) names.push_back(name);
  }
  return names;
}

// The summary of a valid project converted from k_stack.
void ExpectStackSummary(const HostRun& info, const std::string& name) {
  // A failed ASSERT leaves only this helper, not the test that called it; the caller runs on with
  // the failure recorded.
  ASSERT_EQ(info.status, 0) << info.out << info.err;
  const Json::Value summary = HostTesting::ParseJson(info.out);
  ASSERT_TRUE(summary.isObject()) << info.out;
  EXPECT_EQ(summary["status"].asString(), "PS_VALID");
  EXPECT_EQ(summary["name"].asString(), name);
  // The fixture's shape [6,24,40] counts planes, rows, columns; the summary lists x, y, z, hence
  // the reverse order.
  const int size[3] = {40, 24, 6};
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(summary["size"][axis].asInt(), size[axis]) << axis;
    EXPECT_NEAR(summary["voxelSize"][axis].asDouble(), 0.5, 1e-6) << axis;
  }
  // These are the UTF-8 bytes of the Greek letter mu, U+03BC, then "m". The micro sign U+00B5
  // looks alike but would be "\xC2\xB5" and would not match.
  EXPECT_EQ(summary["voxelUnit"].asString(), "\xCE\xBCm");
  EXPECT_EQ(summary["dataType"].asString(), "UINT16");
  EXPECT_EQ(summary["frames"].asInt(), 1);
}

// Five kinds of obstacle stand where a project folder would go: a project, an empty folder, a
// plain file, a link to a folder and a dangling link. Each must be refused with its path named,
// and the snapshots taken before must still match afterwards.
TEST(VoxmiraConvertSafety, LeavesAnythingInTheProjectFolderPlaceAlone) {
  HostFolder folder;
  ASSERT_TRUE(folder.WriteFixture("tiff", folder / "input", k_stack));
  const std::string stack = (folder / "input" / "stack.tif").string();
  const fs::path parent = folder / "projects";
  // A real conversion comes first, so that "mine" is a valid project whose survival can be checked
  // at the end with voxmira info.
  ASSERT_EQ(folder.Run({"convert", stack, parent.string(), "--name", "mine"}).status, 0);
  TestSupport::WriteFileBytes(parent / "mine" / "notes.txt", "the user's own notes\n");
  fs::create_directories(parent / "empty");
  TestSupport::WriteFileBytes(parent / "plain", "a file, not a folder\n");
  // A tool that followed this link would write among the input files, which is why the input
  // folder has a snapshot of its own.
  fs::create_symlink(folder / "input", parent / "link");
  // An existence check that follows links would report nothing here, so this case needs the link
  // itself to be noticed.
  fs::create_symlink(folder / "nowhere", parent / "dangling");
  const auto before = Snapshot(folder.Path() / "projects");
  const auto inputBefore = Snapshot(folder / "input");
  // The list is compared with its state after the first conversion, so the check is that the
  // refused runs add and remove nothing, not that the list is empty.
  const auto databasesBefore = DatabaseFolders(folder / "home");

  for (const std::string name : {"mine", "empty", "plain", "link", "dangling"}) {
    SCOPED_TRACE(name);
    const HostRun run = folder.Run({"convert", stack, parent.string(), "--name", name});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find((parent / name).string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("exists already"), std::string::npos) << run.err;
    // A successful conversion prints "done: " and the volume's path; a refused one must not.
    EXPECT_EQ(run.out.find("done:"), std::string::npos) << run.out;
  }
  EXPECT_EQ(Snapshot(parent), before);
  EXPECT_EQ(Snapshot(folder / "input"), inputBefore);
  EXPECT_EQ(DatabaseFolders(folder / "home"), databasesBefore);
  ExpectStackSummary(folder.Run({"info", (parent / "mine" / "mine.vxg").string()}), "mine");
}

TEST(VoxmiraConvertSafety, AFailedConversionRemovesWhatItCreatedAndNothingElse) {
  HostFolder folder;
  const fs::path planes = folder / "planes";
  ASSERT_TRUE(folder.WriteFixture("tiff", planes, R"({"shape":[6,64,64],"dtype":"uint16","layout":"planes"})"));
  const std::string bytes = TestSupport::ReadFileBytes(planes / "plane_004.tif");
  // Only plane 4 of 0 to 5 is cut to half its bytes. The file named on the command line,
  // plane_000.tif, stays whole, so the damage is in another file of the series.
  TestSupport::WriteFileBytes(planes / "plane_004.tif", bytes.substr(0, bytes.size() / 2));
  // One 1024 x 512 x 8 block of 16-bit voxels: more than a 1 MiB budget.
  ASSERT_TRUE(folder.WriteFixture("tiff", folder / "large", R"({"shape":[8,512,1024],"dtype":"uint16","layout":"stack"})"));
  const fs::path parent = folder / "projects";
  fs::create_directories(parent);
  TestSupport::WriteFileBytes(parent / "neighbour.txt", "stays\n");

  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    const char* failure;
  };
  const Case cases[] = {
      {"a plane that cannot be read", {"convert", (planes / "plane_000.tif").string(), parent.string(), "--name", "p"},
       "voxmira: the conversion failed"},
      // Refused before the project folder is made.
      {"a budget below one block",
       {"convert", (folder / "large" / "stack.tif").string(), parent.string(), "--name", "b", "--ram-limit", "1"},
       "voxmira: the RAM limit of 1 MiB is too small"},
      // Refused, naming it, before anything is read: no folder is made.
      {"in a parent folder that does not exist",
       {"convert", (planes / "plane_000.tif").string(), (parent / "new").string(), "--name", "n"},
       "new does not exist; make it first"},
  };
  // The cases share one parent and nothing is cleared between them, so what any of them left would
  // show in the listing after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HostRun run = folder.Run(c.arguments);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(c.failure), std::string::npos) << run.err;
    EXPECT_TRUE(DatabaseFolders(folder / "home").empty());
  }
  std::vector<std::string> left;
  for (const auto& entry : Snapshot(parent)) left.push_back(entry.first);
  // Snapshot goes through subfolders too, so this one-entry list rules out the folders "p", "b"
  // and "new" and anything inside them.
  EXPECT_EQ(left, (std::vector<std::string>{"neighbour.txt"}));
  EXPECT_EQ(TestSupport::ReadFileBytes(parent / "neighbour.txt"), "stays\n");
}

TEST(VoxmiraConvertSafety, RefusesNamesTheFileSystemCannotHoldBeforeWritingAnything) {
  HostFolder folder;
  ASSERT_TRUE(folder.WriteFixture("tiff", folder / "input", k_stack));
  const std::string stack = (folder / "input" / "stack.tif").string();
  // The database folder ".<name>_<16 hex digits>_meta" is the longest name
  // made from a project name: 23 bytes more.
  const long limit = pathconf(folder.Path().c_str(), _PC_NAME_MAX);
  // pathconf returns -1 when it has no limit to give. That, or a limit of 23 or less, would turn
  // limit - 23 into a huge size or an empty name below.
  ASSERT_GT(limit, 23);
  // The 23 bytes are the dot, the underscore, 16 digits and "_meta": 1 + 1 + 16 + 5. With a limit
  // of 255 the name has 232 bytes and its database folder exactly 255.
  const std::string longest(static_cast<std::size_t>(limit - 23), 'n');
  // Filled two bytes at a time until it passes the limit: where that is 255, it ends at 234 bytes,
  // which are only 117 characters.
  std::string accentedTooLong;
  while (static_cast<long>(accentedTooLong.size()) <= limit - 23) accentedTooLong += "\xC3\xA9";

  struct Case {
    const char* label;
    std::string name;
    const char* reason;
  };
  // Where the limit is 255, the 251-byte name would still fit with ".vxg" added, 255 bytes in all;
  // it is the longer database folder name that rules it out.
  const Case cases[] = {
      {"empty", "", "plain file name"},
      {"dot", ".", "plain file name"},
      {"dot dot", "..", "plain file name"},
      {"a separator", "a/b", "plain file name"},
      {"251 bytes", std::string(251, 'n'), "too long"},
      {"one byte over", longest + "n", "too long"},
      // Bytes count, not characters.
      {"two-byte characters", accentedTooLong, "too long"},
  };
  const fs::path parent = folder / "out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HostRun run = folder.Run({"convert", stack, parent.string(), "--name", c.name});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("cannot be created"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("done:"), std::string::npos) << run.out;
    // fs::is_empty throws for a path that does not exist, so this also requires that the refused
    // run left the parent folder itself in place.
    EXPECT_TRUE(fs::is_empty(parent));
    EXPECT_FALSE(fs::exists(folder / "a"));
    EXPECT_TRUE(DatabaseFolders(folder / "home").empty());
  }

  // The longest name that fits converts whole, metadata included.
  const HostRun run = folder.Run({"convert", stack, parent.string(), "--name", longest});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ExpectStackSummary(folder.Run({"info", (parent / longest / (longest + ".vxg")).string()}), longest);
  EXPECT_TRUE(fs::is_regular_file(parent / longest / (longest + ".vxm")));
}

TEST(VoxmiraConvertSafety, MetadataThatCannotBeWrittenFailsTheConversion) {
  HostFolder folder;
  ASSERT_TRUE(folder.WriteFixture("tiff", folder / "input", k_stack));
  // A file where the live database folder goes.
  const fs::path blocker = folder / "home" / ".local/share/Voxmira" / ".blocked_meta";
  fs::create_directories(blocker.parent_path());
  TestSupport::WriteFileBytes(blocker, "not a folder\n");
  const fs::path parent = folder / "projects";

  const HostRun run =
      folder.Run({"convert", (folder / "input" / "stack.tif").string(), parent.string(), "--name", "blocked"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("metadata"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(blocker.filename().string()), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("done:"), std::string::npos) << run.out;
  // The failure lies under the home folder, not in the parent, yet the project folder must go as
  // well: a volume without its metadata is not kept.
  EXPECT_FALSE(fs::exists(parent / "blocked"));
  EXPECT_EQ(TestSupport::ReadFileBytes(blocker), "not a folder\n");
}

TEST(VoxmiraConvertSafety, NamesInAnyScriptConvertAndOpen) {
  struct Case {
    const char* label;
    const char* home;
    const char* parent;
    const char* name;
  };
  // The literals are split before "c" and "d" because a hex escape takes in every hex digit that
  // follows: "\xAFc" would be read as one escape.
  const Case cases[] = {
      {"Unicode parent and name", "home", "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9",
       "\xE3\x83\x97\xE3\x83\xAD\xE3\x82\xB8\xE3\x82\xA7\xE3\x82\xAF\xE3\x83\x88"},
      {"Unicode home", "h\xC3\xB8m\xC3\xA9", "parent", "plain"},
      // Paths are bytes: a Latin-1 folder name is not UTF-8 and still works.
      {"Latin-1 parent", "home", "lat\xE9n", "plain"},
      {"all of them", "\xE3\x83\x9B\xE3\x83\xBC\xE3\x83\xA0", "lat\xE9n",
       "\xE3\x83\x97\xE3\x83\xAD\xE3\x82\xB8\xE3\x82\xA7\xE3\x82\xAF\xE3\x83\x88"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case, so the database check below sees only what this case's
    // conversion left.
    HostFolder folder;
    ASSERT_TRUE(folder.WriteFixture("tiff", folder / "input", k_stack));
    const fs::path home = folder / c.home;
    fs::create_directories(home);
    const fs::path parent = folder / c.parent;
    // The parent must be made here, since convert refuses one that does not exist.
    fs::create_directories(parent);
    const HostRun convert =
        RunWithHome(folder.Path(), home, {"convert", (folder / "input" / "stack.tif").string(), parent.string(),
                                          "--name", c.name});
    ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
    const fs::path volume = parent / c.name / (std::string(c.name) + ".vxg");
    EXPECT_NE(convert.out.find("done: " + volume.string()), std::string::npos) << convert.out;
    EXPECT_TRUE(DatabaseFolders(home).empty());

    const HostRun info = RunWithHome(folder.Path(), home, {"info", volume.string()});
    ExpectStackSummary(info, c.name);
    // The second call, in the message, runs only if the check fails, to show what CheckLeaves
    // answered.
    EXPECT_EQ(folder.CheckLeaves(volume, folder / "input" / "source.npy").rfind("ok", 0), 0u)
        << folder.CheckLeaves(volume, folder / "input" / "source.npy");
  }
}

// A 20 MiB file system of its own stands for a full disk. Mounting needs
// the right to mount; without it the test says why it cannot run.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& folder) : m_folder(folder) {
    fs::create_directories(folder);
    // A failed mount does not throw: the object keeps the reason, and the test reads Mounted() to
    // decide whether to skip.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=20m") == 0) {
      m_mounted = true;
    } else {
      m_reason = std::string("mounting a 20 MiB tmpfs is not permitted here: ") + std::strerror(errno);
    }
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree at once, even if something still has a file open
    // on it.
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same folder a second time when it is destroyed.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return m_mounted; }
  const std::string& Reason() const { return m_reason; }

 private:
  fs::path m_folder;
  bool m_mounted = false;
  std::string m_reason;
};

TEST(VoxmiraConvertSafety, AFullDiskFailsWithItsReasonAndLeavesNothing) {
  HostFolder folder;
  // Declared after folder, the disk is destroyed first, so it is unmounted before HostFolder's
  // destructor runs.
  const SmallDisk disk(folder / "disk");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Reason();
  // 40 MiB of random 16-bit voxels: LZ4 cannot bring them under 20 MiB.
  ASSERT_TRUE(folder.WriteFixture("tiff", folder / "input", R"({"shape":[40,512,1024],"dtype":"uint16","layout":"stack"})"));

  // Only the projects go to the small disk; the input and the home folder lie outside it, so the
  // volume is what runs out of space.
  const HostRun run = folder.Run({"convert", (folder / "input" / "stack.tif").string(), (folder / "disk").string(),
                                  "--name", "full"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // One failure line, the last, with the system's reason.
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
  ASSERT_FALSE(lines.empty());
  int failureLines = 0;
  for (const std::string& line : lines) failureLines += line.rfind("voxmira: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(failureLines, 1) << run.err;
  EXPECT_EQ(lines.back().rfind("voxmira: ", 0), 0u) << run.err;
  EXPECT_NE(lines.back().find("full.vxg"), std::string::npos) << run.err;
  EXPECT_NE(lines.back().find("No space left on device"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("done:"), std::string::npos) << run.out;
  // The mount starts empty, so an empty snapshot means that the partial volume and its project
  // folder are both gone.
  EXPECT_TRUE(Snapshot(folder / "disk").empty());
  EXPECT_TRUE(DatabaseFolders(folder / "home").empty());
}

}  // namespace
