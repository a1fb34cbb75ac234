// voxmira render on every sample type a conversion produces: one content of
// two balls written as 8-, 16-bit and float TIFF (tifffile) and int32 NIfTI
// (nibabel), each converted and drawn by the built binary. Python checks the
// projects' sample types and samples against the sources, that the pictures
// agree with one another (ball centroids, brightness ratio) and that each
// equals the numpy caster reading the project's own root block.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hostrun.h"
#include "support/testfiles.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;

std::string RunScript(const std::string& arguments) { return HostTesting::RunScript("sample_types.py", arguments); }

TEST(VoxmiraRenderSampleTypes, EveryTypeDrawsTheSameBallsAndEqualsTheCaster) {
  struct Case {
    const char* kind;
    const char* source;
  };
  // u16 first: the others are compared with its picture.
  const Case cases[] = {
      {"u16", "balls_u16.tif"},
      {"u8", "balls_u8.tif"},
      {"f32", "balls_f32.tif"},
      // Floats below 0 widen voxmira render's window down to the smallest.
      {"f32n", "balls_f32n.tif"},
      // A NIfTI int32 source of samples that are not negative arrives as
      // unsigned 32-bit samples unshifted.
      {"i32", "balls_i32.nii"},
  };
  HostFolder host;
  const std::filesystem::path sources = host / "sources";
  std::filesystem::create_directories(sources);
  const std::string written = RunScript("write " + TestSupport::ShellQuote(sources.string()));
  ASSERT_EQ(written.rfind("ok", 0), 0u) << written;

  std::string checks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string name = std::string("balls_") + c.kind;
    const HostRun convert =
        host.Run({"convert", (sources / c.kind / c.source).string(), (host / "projects").string(), "--name", name});
    ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
    const std::filesystem::path project = host / "projects" / name / (name + ".vxg");
    const std::filesystem::path picture = host / (name + ".png");
    const HostRun render = host.Run({"render", project.string(), picture.string()});
    ASSERT_EQ(render.status, 0) << render.out << render.err;
    // The 64^3 volume is one brick, which the caster reads whole.
    EXPECT_NE(render.out.find("rendered 1 bricks"), std::string::npos) << render.out;
    checks += std::string(" ") + c.kind + " " + TestSupport::ShellQuote(project.string()) + " " +
              TestSupport::ShellQuote(picture.string());
  }
  const std::string verdict = RunScript("check " + TestSupport::ShellQuote(host.Path().string()) + checks);
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

}  // namespace
