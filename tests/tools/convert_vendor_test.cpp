// voxmira convert of SlideBook and Olympus files through the scripted fake
// vendor libraries, loaded through their settings: the finest level of the
// projects against the planes the fakes' formulas give (computed by numpy
// in vendor_fixtures.py, read back by the volume file oracle), and the one
// line a user gets without the setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hostrun.h"
#include "support/testfiles.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;

struct VendorCase {
  const char* label;
  const char* kind;
  const char* fixture;
  const char* reference;
  const char* variable;
  const char* library;
  int size[3];
  const char* dataType;
  int channels;
  int frames;
  const char* said;  // a warning the conversion must give, or ""
};

const VendorCase k_cases[] = {
    // Capture 0 of two, two channels over two indices (the last one's
    // planes remain).
    {"slidebook", "slidebook",
     R"({"name":"scan.sld","captures":[{"width":10,"height":6,"planes":4,"timePoints":2,"channels":2,"indices":2,)"
     R"("voxel":[0.5,0.5,2],"name":"first"},{"width":3,"height":3,"planes":1,"name":"second"}]})",
     "scan.sld", "VOXMIRA_SLIDEBOOK_LIBRARY", FAKE_SLIDEBOOK_LIBRARY, {10, 6, 4}, "UINT16", 2, 2,
     "the SlideBook file holds 2 captures; capture 0 is converted"},
    {"sldy", "slidebook",
     R"({"name":"scan.sldy","captures":[{"width":7,"height":5,"planes":3,"channels":1}]})", "scan.sldy",
     "VOXMIRA_SLIDEBOOK_LIBRARY", FAKE_SLIDEBOOK_LIBRARY, {7, 5, 3}, "UINT16", 1, 1, ""},
    // Every enabled channel is included before the file is read.
    {"oir", "olympus",
     R"({"name":"image.oir","width":9,"height":7,"planes":5,"frames":2,"channels":["A","B","C"],"depth":2})",
     "image.oir", "VOXMIRA_OLYMPUS_LIBRARY", FAKE_OLYMPUS_LIBRARY, {9, 7, 5}, "UINT16", 3, 2, ""},
    {"vsi", "olympus", R"({"name":"image.vsi","width":6,"height":5,"planes":3,"channels":["G"],"depth":1})",
     "image.vsi", "VOXMIRA_OLYMPUS_LIBRARY", FAKE_OLYMPUS_LIBRARY, {6, 5, 3}, "UINT8", 1, 1, ""},
};

TEST(VoxmiraConvertVendor, ConvertsThroughTheFakeLibrariesAsTheirPlanesAre) {
  unsetenv("VOXMIRA_SLIDEBOOK_LIBRARY");
  unsetenv("VOXMIRA_OLYMPUS_LIBRARY");
  for (const VendorCase& c : k_cases) {
    SCOPED_TRACE(c.label);
    HostFolder folder;
    const auto input = folder / "input";
    ASSERT_TRUE(folder.WriteFixture(c.kind, input, c.fixture));
    const auto projects = folder / "projects";
    const HostRun convert =
        folder.RunWithin(120, {"convert", (input / c.reference).string(), projects.string(), "--name", c.label},
                         {std::string(c.variable) + "=" + c.library});
    ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
    if (c.said[0] != '\0') {
      EXPECT_NE((convert.out + convert.err).find(c.said), std::string::npos) << convert.out << convert.err;
    }
    const auto volumeFile = projects / c.label / (std::string(c.label) + ".vxg");
    const HostRun info = folder.Run({"info", volumeFile.string()});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json::Value summary = HostTesting::ParseJson(info.out);
    ASSERT_TRUE(summary.isObject()) << info.out;
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(summary["size"][axis].asInt(), c.size[axis]) << axis;
    EXPECT_EQ(summary["dataType"].asString(), c.dataType);
    EXPECT_EQ(summary["channels"].asInt(), c.channels);
    EXPECT_EQ(summary["frames"].asInt(), c.frames);
    const std::string check = folder.CheckLeaves(volumeFile, input / "source.npy");
    EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
  }
}

// Without the setting the tool says so in one line naming it, exits 1 and
// makes no project.
TEST(VoxmiraConvertVendor, WithoutTheSettingOneLineNamesIt) {
  unsetenv("VOXMIRA_SLIDEBOOK_LIBRARY");
  unsetenv("VOXMIRA_OLYMPUS_LIBRARY");
  for (const VendorCase& c : k_cases) {
    SCOPED_TRACE(c.label);
    HostFolder folder;
    const auto input = folder / "input";
    ASSERT_TRUE(folder.WriteFixture(c.kind, input, c.fixture));
    const auto projects = folder / "projects";
    const HostRun run = folder.Run({"convert", (input / c.reference).string(), projects.string(), "--name", "p"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
    ASSERT_FALSE(lines.empty());
    int naming = 0;
    for (const std::string& line : lines) naming += line.find(c.variable) != std::string::npos ? 1 : 0;
    EXPECT_EQ(naming, 1) << run.err;
    EXPECT_EQ(lines.back().rfind("voxmira: ", 0), 0u) << run.err;
    EXPECT_NE(lines.back().find(c.variable), std::string::npos) << run.err;
    EXPECT_NE(lines.back().find(c.reference), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(projects / "p"));
  }
}

}  // namespace
