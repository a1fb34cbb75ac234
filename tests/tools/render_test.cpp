// voxmira render end to end: a 64^3 stack of two balls written by tifffile
// is converted and drawn by the built binary; Python (PIL, numpy) checks the
// picture: not blank, background in the corners, each ball where the
// camera's projection puts it, the brighter ball brighter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hostrun.h"
#include "support/testfiles.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;

std::string RunScript(const std::string& arguments) {
  std::string output;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/render_fixture.py") +
                              " " + arguments + " 2>&1",
                          &output);
  return output;
}

TEST(VoxmiraRender, DrawsTheBallsOfAConvertedStackWhereTheCameraSeesThem) {
  struct Case {
    const char* parent;
    const char* name;
  };
  // Paths are bytes from the command line to the metadata and the picture:
  // a folder and a name that are not ASCII draw the same.
  const Case cases[] = {
      {"projects", "spheres"},
      {"\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9", "\xE3\x83\x97\xE3\x83\xAD\xE3\x82\xB8\xE3\x82\xA7\xE3\x82\xAF\xE3\x83\x88"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostFolder host;
    const std::filesystem::path source = host / "source";
    std::filesystem::create_directories(source);
    ASSERT_EQ(RunScript("write " + TestSupport::ShellQuote(source.string())).rfind("ok", 0), 0u);

    const std::string name = c.name;
    const HostRun convert =
        host.Run({"convert", (source / "spheres.tif").string(), (host / c.parent).string(), "--name", name});
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::filesystem::path project = host / c.parent / name / (name + ".vxg");
    const std::filesystem::path picture = host / c.parent / (name + ".png");

    const HostRun render = host.Run({"render", project.string(), picture.string()});
    ASSERT_EQ(render.status, 0) << render.out << render.err;
    EXPECT_NE(render.out.find("rendered 1 bricks"), std::string::npos) << render.out;
    ASSERT_TRUE(std::filesystem::is_regular_file(picture));
    const std::string verdict = RunScript("check " + TestSupport::ShellQuote(picture.string()));
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
}

TEST(VoxmiraRender, RefusesWrongArgumentsAndFilesThatAreNoProject) {
  HostFolder host;
  const HostRun missing = host.Run({"render", "only-one"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("usage: voxmira render"), std::string::npos) << missing.err;

  const std::filesystem::path notProject = host / "plain.vxg";
  TestSupport::WriteFileBytes(notProject, "not a volume file");
  const std::filesystem::path picture = host / "never.png";
  const HostRun refused = host.Run({"render", notProject.string(), picture.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(std::filesystem::exists(picture));
}

}  // namespace
