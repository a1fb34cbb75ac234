// What a series folder holds besides its planes and slices: named pipes,
// links that loop or lead nowhere, and planes larger than their headers
// describe. voxmira convert never blocks on them, never reads them whole,
// and says which entry it passed over or refused. Every run is bounded in
// time, so that a conversion that blocks fails its case instead of hanging
// the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostrun.h"

namespace {

namespace fs = std::filesystem;
using HostTesting::HostFolder;
using HostTesting::HostRun;

// Long enough for a few small planes on a loaded machine; a blocked open
// never ends.
constexpr int k_limitSeconds = 120;

// The first file of a DICOM fixture folder (its slices are named by numbers).
fs::path FirstSlice(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) names.push_back(entry.path());
  }
  std::sort(names.begin(), names.end());
  return names.empty() ? fs::path() : names.front();
}

void MakePipe(const fs::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
}

TEST(VoxmiraConvertSeriesFolder, PlanesThatAreNoFilesAreRefusedByName) {
  struct Case {
    const char* label;
    const char* kind;
    const char* fixture;
    const char* entry;  // the plane replaced
    std::function<void(const fs::path& input, const fs::path& entry)> replace;
    const char* reason;
  };
  const Case cases[] = {
      {"png pipe", "png", R"({"shape":[4,9,11]})", "plane_002.png",
       [](const fs::path&, const fs::path& entry) {
         fs::remove(entry);
         MakePipe(entry);
       },
       "not a regular file: it is a named pipe"},
      {"bmp pipe", "bmp", R"({"shape":[3,9,11,3]})", "plane_001.bmp",
       [](const fs::path&, const fs::path& entry) {
         fs::remove(entry);
         MakePipe(entry);
       },
       "not a regular file: it is a named pipe"},
      {"png link loop", "png", R"({"shape":[4,9,11]})", "plane_001.png",
       [](const fs::path& input, const fs::path& entry) {
         fs::remove(entry);
         fs::create_symlink(input / "loop_b", entry);
         fs::create_symlink(entry, input / "loop_b");
       },
       "not a regular file: it is a link that loops"},
      {"png dangling link", "png", R"({"shape":[4,9,11]})", "plane_003.png",
       [](const fs::path& input, const fs::path& entry) {
         fs::remove(entry);
         fs::create_symlink(input / "gone.png.bak", entry);
       },
       "not a regular file: it is a link that leads nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostFolder folder;
    const auto input = folder / "input";
    ASSERT_TRUE(folder.WriteFixture(c.kind, input, c.fixture));
    c.replace(input, input / c.entry);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::string reference = (input / ("plane_000." + std::string(c.kind))).string();
    const HostRun run = folder.RunWithin(k_limitSeconds, {"convert", reference, (folder / "out").string()});
    if (run.status == 124) {
      ADD_FAILURE() << "the conversion blocked: " << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "voxmira: a slice of the series of " + reference + " cannot be read: " +
                                (input / c.entry).string() + ": " + c.reason)
        << run.err;
    EXPECT_TRUE(fs::is_empty(folder / "out"));
  }
}

// A named pipe beside the slices of a DICOM series is no slice: the series
// converts whole, voxel for voxel against pydicom's reading, and the pipe
// is named in a warning. A plane reached through a link is read as the
// file it leads to.
TEST(VoxmiraConvertSeriesFolder, EntriesBesideACompleteSeriesArePassedOverByName) {
  {
    SCOPED_TRACE("dicom pipe");
    HostFolder folder;
    const auto input = folder / "input";
    ASSERT_TRUE(folder.WriteFixture("dicom", input, R"({"shape":[4,10,12],"spacing":[0.7,2.5]})"));
    const fs::path reference = FirstSlice(input);
    ASSERT_FALSE(reference.empty());
    MakePipe(input / "1234");
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const HostRun run =
        folder.RunWithin(k_limitSeconds, {"convert", reference.string(), (folder / "out").string(), "--name", "p"});
    ASSERT_NE(run.status, 124) << "the conversion blocked: " << run.err;
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("voxmira: warning: left out " + (input / "1234").string() +
                           ": not a regular file: it is a named pipe"),
              std::string::npos)
        << run.err;
    const std::string check = folder.CheckLeaves(folder / "out" / "p" / "p.vxg", input / "source.npy");
    EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
  }
  {
    SCOPED_TRACE("png plane through a link");
    HostFolder folder;
    const auto input = folder / "input";
    ASSERT_TRUE(folder.WriteFixture("png", input, R"({"shape":[3,9,11]})"));
    fs::create_directories(folder / "elsewhere");
    fs::rename(input / "plane_001.png", folder / "elsewhere" / "kept.png");
    fs::create_symlink(folder / "elsewhere" / "kept.png", input / "plane_001.png");
    const HostRun run = folder.RunWithin(
        k_limitSeconds, {"convert", (input / "plane_000.png").string(), (folder / "out").string(), "--name", "p"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string check = folder.CheckLeaves(folder / "out" / "p" / "p.vxg", input / "source.npy");
    EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
  }
}

// A BMP plane holding far more bytes than its header describes is refused
// by its size, before it is read; the same plane with its size intact
// converts.
TEST(VoxmiraConvertSeriesFolder, ABmpPlaneLargerThanItsHeaderDescribesIsRefusedByName) {
  HostFolder folder;
  const auto input = folder / "input";
  ASSERT_TRUE(folder.WriteFixture("bmp", input, R"({"shape":[3,9,11,3]})"));
  const fs::path plane = input / "plane_001.bmp";
  const std::string bytes = TestSupport::ReadFileBytes(plane);
  ASSERT_FALSE(bytes.empty());
  TestSupport::WriteFileBytes(plane, bytes + std::string(1 << 20, '\x5A'));
  const std::string reference = (input / "plane_000.bmp").string();
  const HostRun run = folder.RunWithin(k_limitSeconds, {"convert", reference, (folder / "out").string()});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(plane.string() + ": the file is " + std::to_string(bytes.size() + (1 << 20)) +
                              " bytes long, larger than the " + std::to_string(bytes.size()) +
                              " bytes its header describes"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(folder / "out"));

  TestSupport::WriteFileBytes(plane, bytes);
  const HostRun sound =
      folder.RunWithin(k_limitSeconds, {"convert", reference, (folder / "out").string(), "--name", "p"});
  ASSERT_EQ(sound.status, 0) << sound.out << sound.err;
  const std::string check = folder.CheckLeaves(folder / "out" / "p" / "p.vxg", input / "source.npy");
  EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
}


// The files of a DICOM fixture folder by Instance Number, as pydicom reads
// them.
std::vector<fs::path> SlicesByInstance(const fs::path& folder) {
  const std::string script =
      "import os, sys, pydicom\n"
      "d = sys.argv[1]\n"
      "n = sorted((int(pydicom.dcmread(os.path.join(d, f)).InstanceNumber), f) for f in os.listdir(d) if f.isdigit())\n"
      "print('\\n'.join(f for _, f in n))\n";
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(script) +
                                                 " " + TestSupport::ShellQuote(folder.string()),
                                             &output);
  EXPECT_EQ(status, 0) << output;
  std::vector<fs::path> paths;
  for (const std::string& line : TestSupport::NonEmptyLines(output)) paths.push_back(folder / line);
  return paths;
}

// A slice missing inside a DICOM series leaves a gap one spacing cannot
// store: the conversion is refused, naming the folder and the place no
// slice fills. Slices 2.5 apart from -50: the third one lies at -45. A
// slice missing at either end only shortens the series, whose spacing stays
// its own.
TEST(VoxmiraConvertSeriesFolder, ADicomSeriesMissingASliceInsideIsRefusedNamingThePlace) {
  struct Case {
    const char* label;
    std::vector<int> removed;  // indices by Instance Number
    const char* reason;        // empty: converts
  };
  const Case cases[] = {
      {"third missing", {2},
       "no slice lies at position -45 (its slices lie 2.5 apart, but none between -47.5 and -42.5)"},
      {"second and third missing", {1, 2},
       "no slice lies at position -47.5 (its slices lie 2.5 apart, but none between -50 and -42.5)"},
      {"last missing", {5}, ""},
      {"first missing", {0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostFolder folder;
    const auto input = folder / "input";
    ASSERT_TRUE(folder.WriteFixture("dicom", input, R"({"shape":[6,8,10],"spacing":[0.7,2.5]})"));
    const std::vector<fs::path> slices = SlicesByInstance(input);
    ASSERT_EQ(slices.size(), 6u);
    for (int index : c.removed) fs::remove(slices[static_cast<std::size_t>(index)]);
    // The fixture's own voxels are no file of the folder a user converts.
    fs::rename(input / "source.npy", folder / "source.npy");
    const fs::path reference = slices[3];
    const HostRun run =
        folder.RunWithin(k_limitSeconds, {"convert", reference.string(), (folder / "out").string(), "--name", "p"});
    if (std::string(c.reason).empty()) {
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      const HostRun info = folder.Run({"info", (folder / "out" / "p" / "p.vxg").string()});
      ASSERT_EQ(info.status, 0) << info.err;
      const Json::Value summary = HostTesting::ParseJson(info.out);
      EXPECT_EQ(summary["size"][2].asInt(), 5) << info.out;
      EXPECT_NEAR(summary["voxelSize"][2].asDouble(), 2.5, 1e-6) << info.out;
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("The DICOM series in " + input.string() + " misses a slice: " + c.reason +
                                "; one spacing cannot store the gap"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(lines.back().rfind("voxmira: ", 0), 0u) << run.err;
    EXPECT_TRUE(fs::is_empty(folder / "out"));
  }
}

}  // namespace
