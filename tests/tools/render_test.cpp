// voxmira render end to end: a 64^3 stack of two balls written by tifffile
// is converted and drawn by the built binary; Python (PIL, numpy) checks the
// picture: not blank, background in the corners, each ball where the
// camera's projection puts it (the plane as image viewers show it), the
// brighter ball brighter. Anisotropic voxels are drawn in their physical
// proportions, several channels in their colours, a DICOM series in the
// window it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "hostrun.h"
#include "support/testfiles.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;

std::string RunScript(const std::string& arguments) { return HostTesting::RunScript("render_fixture.py", arguments); }

// The folder "sources" of the host folder, filled by one of
// render_fixture.py's writers (`command`); empty when it failed.
std::filesystem::path WriteSources(const HostFolder& host, const std::string& command) {
  const std::filesystem::path sources = host / "sources";
  std::filesystem::create_directories(sources);
  const std::string written = RunScript(command + " " + TestSupport::ShellQuote(sources.string()));
  EXPECT_EQ(written.rfind("ok", 0), 0u) << written;
  return written.rfind("ok", 0) == 0 ? sources : std::filesystem::path();
}

// The first image file of `folder` in name order (a writer's source.npy
// aside).
std::filesystem::path FirstImage(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() != ".npy") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files.empty() ? folder : files.front();
}

// `source` converted into the host folder's "projects" as `name`: the
// project's .vxg, empty when the conversion failed.
std::filesystem::path Convert(const HostFolder& host, const std::filesystem::path& source, const std::string& name) {
  const HostRun convert = host.Run({"convert", source.string(), (host / "projects").string(), "--name", name});
  EXPECT_EQ(convert.status, 0) << convert.err;
  return convert.status == 0 ? host / "projects" / name / (name + ".vxg") : std::filesystem::path();
}

// The two balls' stack in the host folder; its path, empty when it could not
// be written.
std::filesystem::path WriteSpheres(const HostFolder& host) {
  const std::filesystem::path source = host / "source";
  std::filesystem::create_directories(source);
  if (RunScript("write " + TestSupport::ShellQuote(source.string())).rfind("ok", 0) != 0) return {};
  return source / "spheres.tif";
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
    const std::filesystem::path stack = WriteSpheres(host);
    ASSERT_FALSE(stack.empty());

    const std::string name = c.name;
    const HostRun convert = host.Run({"convert", stack.string(), host.MadeFolder(c.parent), "--name", name});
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

// A plane's first rows and columns, where Fiji, napari and DICOM viewers
// show its top left, are drawn in the picture's top left quarter by the
// default camera, for a TIFF stack (tifffile), a PNG series (PIL) and a
// DICOM series (pydicom) of the same content.
TEST(VoxmiraRender, TheDefaultCameraShowsAPlaneAsImageViewersDo) {
  HostFolder host;
  const std::filesystem::path sources = WriteSources(host, "write-marker");
  ASSERT_FALSE(sources.empty());
  for (const std::string kind : {"tiff", "png", "dicom"}) {
    SCOPED_TRACE(kind);
    const std::filesystem::path project = Convert(host, FirstImage(sources / kind), kind);
    ASSERT_FALSE(project.empty());
    const std::filesystem::path picture = host / (kind + ".png");
    const HostRun render = host.Run({"render", project.string(), picture.string(), "--size", "128"});
    ASSERT_EQ(render.status, 0) << render.err;
    const std::string verdict = RunScript("check-marker " + TestSupport::ShellQuote(picture.string()));
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
}

// Voxels that are not cubes: a ball of physical radius 20 in a NIfTI of
// 1 x 1 x 2.5 mm voxels (nibabel) and in a TIFF stack whose y resolution is
// half its x resolution (tifffile) is drawn round by the default camera and
// from the side as the room places it, and each picture equals the numpy
// caster fed the project's box in the units of its voxel size.
TEST(VoxmiraRender, AnisotropicVoxelsKeepTheirPhysicalProportions) {
  struct Case {
    const char* kind;
    const char* source;
    int size[3];  // the data's voxels, as render_fixture.py's ROUND writes them
  };
  const Case cases[] = {{"nifti", "ball.nii", {64, 64, 26}}, {"tiff", "ball.tif", {64, 32, 48}}};
  HostFolder host;
  const std::filesystem::path sources = WriteSources(host, "write-round");
  ASSERT_FALSE(sources.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::filesystem::path project = Convert(host, sources / c.kind / c.source, c.kind);
    ASSERT_FALSE(project.empty());
    // info names both sizes: the data's and the padded one of whole bricks
    // that the room's box (and so the caster's) spans.
    const HostRun info = host.Run({"info", project.string()});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json::Value summary = HostTesting::ParseJson(info.out);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(summary["size"][axis].asInt(), c.size[axis]) << info.out;
      EXPECT_GE(summary["paddedSize"][axis].asInt(), c.size[axis]) << info.out;
    }
    const std::filesystem::path front = host / (std::string(c.kind) + "-front.png");
    const std::filesystem::path side = host / (std::string(c.kind) + "-side.png");
    // 128 pixels keep the caster's share of the test short.
    const HostRun drawnFront = host.Run({"render", project.string(), front.string(), "--size", "128"});
    ASSERT_EQ(drawnFront.status, 0) << drawnFront.err;
    // render_fixture.py's SIDE_VIEW.
    const HostRun drawnSide = host.Run({"render", project.string(), side.string(), "--eye", "2", "0.25", "1.4",
                                        "--target", "0", "0.25", "1.4", "--size", "128"});
    ASSERT_EQ(drawnSide.status, 0) << drawnSide.err;
    const std::string verdict =
        RunScript("check-round " + TestSupport::ShellQuote(host.Path().string()) + " " + c.kind + " " +
                  TestSupport::ShellQuote(project.string()) + " " + TestSupport::ShellQuote(front.string()) + " " +
                  TestSupport::ShellQuote(side.string()));
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
}

// Pydicom's CT5N, whose tissue fills the top of its range, without the
// window it names is drawn with its structure in greys, not as a white
// square: the default window saturates at most 0.5 % of the samples at
// either end, so the tissue stands in light greys.
// The picture equals the numpy caster with the window of pydicom's samples.
TEST(VoxmiraRender, ACTWhoseTissueFillsTheTopOfItsRangeShowsItsStructure) {
  HostFolder host;
  const std::filesystem::path sources = WriteSources(host, "write-windowed");
  ASSERT_FALSE(sources.empty());
  const std::filesystem::path project = Convert(host, FirstImage(sources / "nowindow"), "CT5N");
  ASSERT_FALSE(project.empty());
  const std::filesystem::path picture = host / "CT5N.png";
  const HostRun drawn = host.Run({"render", project.string(), picture.string()});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  const std::string verdict = RunScript("check-ct " + TestSupport::ShellQuote(host.Path().string()) + " " +
                                        TestSupport::ShellQuote(project.string()) + " " +
                                        TestSupport::ShellQuote(picture.string()) + " " +
                                        TestSupport::ShellQuote((sources / "nowindow").string()));
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

// A DICOM series that names a window (Window Center/Width) is drawn in it,
// as DICOM viewers open it: the first of several, through the rescale and
// the shift of samples below 0 that the project stores. The picture equals
// the numpy caster with the window worked out from the header by pydicom:
// rays whose brightest sample lies below the window black, above it white,
// linear between.
TEST(VoxmiraRender, ADicomSeriesIsDrawnInTheWindowItNames) {
  HostFolder host;
  const std::filesystem::path sources = WriteSources(host, "write-windowed");
  ASSERT_FALSE(sources.empty());
  std::string shipped = RunScript("ct-series");
  while (!shipped.empty() && shipped.back() == '\n') shipped.pop_back();
  ASSERT_TRUE(std::filesystem::is_regular_file(shipped)) << shipped;
  const struct {
    const char* name;
    std::filesystem::path first;
    std::filesystem::path series;  // empty: CT5N as pydicom ships it
  } cases[] = {{"CT5N", shipped, {}},
               {"Windowed", FirstImage(sources / "windowed"), sources / "windowed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path project = Convert(host, c.first, c.name);
    ASSERT_FALSE(project.empty());
    const std::filesystem::path picture = host / (std::string(c.name) + ".png");
    const HostRun drawn = host.Run({"render", project.string(), picture.string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    std::string arguments = "check-ct " + TestSupport::ShellQuote(host.Path().string()) + " " +
                            TestSupport::ShellQuote(project.string()) + " " + TestSupport::ShellQuote(picture.string());
    if (!c.series.empty()) arguments += " " + TestSupport::ShellQuote(c.series.string());
    const std::string verdict = RunScript(arguments);
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
}

// A three-channel PNG series (PIL) is drawn in its channels' colours, each
// channel windowed from its own data: every shape in its channel's colour
// where it lies, and the picture equals the numpy caster's colour channels.
TEST(VoxmiraRender, SeveralChannelsShowInTheirColours) {
  HostFolder host;
  const std::filesystem::path sources = WriteSources(host, "write-channels");
  ASSERT_FALSE(sources.empty());
  const std::filesystem::path project = Convert(host, sources / "rgb" / "slice00.png", "rgb");
  ASSERT_FALSE(project.empty());
  const std::filesystem::path picture = host / "rgb.png";
  const HostRun render = host.Run({"render", project.string(), picture.string(), "--size", "128"});
  ASSERT_EQ(render.status, 0) << render.err;
  const std::string verdict = RunScript("check-channels " + TestSupport::ShellQuote(host.Path().string()) + " " +
                                        TestSupport::ShellQuote(project.string()) + " " +
                                        TestSupport::ShellQuote(picture.string()));
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

// A project whose block cannot be read: the render ends at once (well
// inside the harness's limit; it used to wait for the block for most of a
// minute) with one line naming the file, the frame and the block path, and
// writes no picture. The damage lies inside the block's compressed data,
// which opening the project does not decode (the fixture's one block is the
// first record, whose sizes opening checks: other damages to its body are
// refused there). The same project undamaged renders.
TEST(VoxmiraRender, ABlockThatCannotBeReadEndsTheRenderNamingItsFileFrameAndPath) {
  struct Case {
    const char* damage;  // "" for none
    const char* reason;
  };
  const Case cases[] = {
      {"", ""},
      // A byte of the LZ4 data changed so that it no longer decodes
      // (checked by the oracle with Python's lz4).
      {"lz4", "decompress"},
  };
  const std::string oracle = std::string(VOXMIRA_PYTHON) + " " +
                             TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                     "/../../projectfileio/scripts/volume_oracle.py");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    HostFolder host;
    const std::filesystem::path stack = WriteSpheres(host);
    ASSERT_FALSE(stack.empty());
    const HostRun convert = host.Run({"convert", stack.string(), host.MadeFolder("p")});
    ASSERT_EQ(convert.status, 0) << convert.err;
    const std::filesystem::path project = host / "p" / "spheres" / "spheres.vxg";
    const std::filesystem::path picture = host / "spheres.png";

    const std::string damage = c.damage;
    if (!damage.empty()) {
      std::string listing;
      ASSERT_EQ(TestSupport::RunCommand(oracle + " records " + TestSupport::ShellQuote(project.string()), &listing), 0)
          << listing;
      // One block, the root: entry, frame, path, offset, c, u.
      long long entry = -1, frame = -1, path = -1, offset = -1, compressed = 0, raster = 0;
      std::istringstream(listing) >> entry >> frame >> path >> offset >> compressed >> raster;
      ASSERT_TRUE(frame == 0 && path == 0 && compressed > 0) << listing;
      std::string output;
      ASSERT_EQ(TestSupport::RunCommand(oracle + " corrupt " + TestSupport::ShellQuote(project.string()) + " " +
                                            std::to_string(offset) + " " + damage + " 2>&1",
                                        &output),
                0)
          << output;
    }

    const HostRun render = host.RunWithin(60, {"render", project.string(), picture.string()});
    if (damage.empty()) {
      EXPECT_EQ(render.status, 0) << render.out << render.err;
      EXPECT_EQ(RunScript("check " + TestSupport::ShellQuote(picture.string())).rfind("ok", 0), 0u);
      continue;
    }
    EXPECT_EQ(render.status, 1) << render.out << render.err;
    EXPECT_FALSE(std::filesystem::exists(picture));
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(render.err);
    ASSERT_FALSE(lines.empty());
    int failureLines = 0;
    for (const std::string& line : lines) failureLines += line.rfind("voxmira: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(failureLines, 1) << render.err;
    const std::string& last = lines.back();
    EXPECT_EQ(last.rfind("voxmira: ", 0), 0u) << render.err;
    for (const std::string& word : {project.string(), std::string("frame 0"), std::string("path 0 "),
                                    std::string(c.reason)}) {
      EXPECT_NE(last.find(word), std::string::npos) << "'" << word << "' missing from: " << last;
    }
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

// The camera options: each wrong form is refused before anything is opened
// or drawn, with the usage and then one line naming the option and what is
// wrong, and no picture is written.
TEST(VoxmiraRender, RefusesCameraOptionsThatNoCameraCanTake) {
  struct Case {
    std::vector<std::string> options;
    const char* reason;
  };
  const Case cases[] = {
      {{"--eye", "1", "2"}, "--eye takes 3 numbers"},
      {{"--eye", "1", "2", "x", "--target", "0", "0", "0"}, "--eye: 'x' is not a finite number"},
      {{"--eye", "1", "2", "nan", "--target", "0", "0", "0"}, "is not a finite number"},
      {{"--eye", "1", "2", "3"}, "--eye and --target go together"},
      {{"--fov", "60"}, "--eye and --target go together"},
      {{"--eye", "0", "0", "1", "--target", "0", "0", "1"}, "the eye must differ from the target"},
      {{"--eye", "0", "0", "2", "--target", "0", "0", "1", "--up", "0", "0", "1"}, "up vector must not lie"},
      {{"--eye", "0", "2", "0", "--target", "0", "0", "0", "--fov", "180"}, "--fov must lie between 0 and 180"},
      {{"--eye", "0", "2", "0", "--target", "0", "0", "0", "--clip", "0", "10"}, "--clip needs 0 < NEAR < FAR"},
      {{"--eye", "0", "2", "0", "--target", "0", "0", "0", "--clip", "5", "1"}, "--clip needs 0 < NEAR < FAR"},
      {{"--size", "0"}, "--size must be a whole number"},
      {{"--size", "12.5"}, "--size must be a whole number"},
      {{"--size", "5000"}, "--size must be a whole number"},
      {{"--zoom", "2"}, "unknown option '--zoom'"},
  };
  HostFolder host;
  const std::filesystem::path picture = host / "never.png";
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"render", (host / "missing.vxg").string(), picture.string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.reason);
    const HostRun run = host.Run(arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("voxmira: ", 0), 0u) << run.err;
    EXPECT_NE(lines.back().find(c.reason), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(picture));
  }
}

}  // namespace
