// The TIFF export of a project's mask and image channels, read back with
// tifffile and compared with numpy crops of the volume file and of the
// Python-written mask file; the room's progress bar, refusals, unwritable
// folders and cancelling.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "extractortestkit.h"
#include "twolevelproject.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using ExtractorTesting::BarCall;
using ExtractorTesting::PoolBlocker;
using ExtractorTesting::RoomCore;

// Two blocks along each axis at level 1 give 32 x 32 x 16 voxels. The image below fills only 30 x
// 27 x 13 of them, so padding that slipped into an export would show up as a wrong size.
const glm::ivec3 k_block{16, 16, 8};
const glm::ivec3 k_image{30, 27, 13};

// Error output is merged in and a non-zero status is put in front as "exit N: ", so a script that
// fails cannot match an expected "ok ..." verdict, and its message is shown by the failing check.
std::string Python(const std::string& script, const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" +
                                                                         script) +
                                                 " " + arguments + " 2>&1",
                                             &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

std::string Json(glm::ivec3 v) {
  return "[" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + "]";
}

// A project "<dir>/vol" of two levels of 16 x 16 x 8 blocks holding a
// 30 x 27 x 13 image, and a mask file with every block of every frame.
struct ExportProject {
  // The project is written first because it names the path of the mask file, which the Python
  // writer then fills using the same block size and frame count.
  ExportProject(ProjectIO::DataType type, ProjectIO::Channels channels, int frames) : frames(frames) {
    project = TwoLevelProject::Write(dir.Path(), "vol", type, channels, frames, k_block, k_image, 61, 5);
    maskFile = project.GetPathToVxkFile();
    for (int frame = 0; frame < frames; ++frame) {
      // Nine nodes are the root and its eight children, which is the whole tree of two levels.
      // Three frames thus give 27 entries, "0:0" to "2:8", none of them outdated.
      for (int node = 0; node < 9; ++node) blocks.push_back(std::to_string(frame) + ":" + std::to_string(node));
    }
    std::string arguments = "write " + TestSupport::ShellQuote(maskFile.string()) + " 16 16 8 " +
                            std::to_string(frames) + " 1 8";
    for (const std::string& b : blocks) arguments += " " + b;
    const std::string written = Python("vxk_oracle.py", arguments);
    EXPECT_EQ(written.rfind("{\"size\"", 0), 0u) << written;
  }
  // Closes the project while the temporary folder with its files still exists; the members are
  // destroyed only after this body.
  ~ExportProject() { project.Close(); }

  // The checker's verdict on the export in `folder`.
  std::string Check(const fs::path& folder, bool mask, glm::ivec3 pos, glm::ivec3 size, const std::vector<int>& channels,
                    bool stereology) {
    // Describes the sources and the expected crop as JSON for the Python checker, which reads the
    // exported files itself. The position and size must be the resolved ones: a zero size, which
    // the exporter takes as the whole image, has to be replaced by the caller.
    std::string json = "{\"vxg\": \"" + (dir.Path() / "vol" / "vol.vxg").string() + "\", \"mask\": ";
    if (mask) {
      json += "{\"file\": \"" + maskFile.string() + "\", \"block\": " + Json(k_block) + ", \"frames\": " +
              std::to_string(frames) + ", \"levels\": 1, \"k\": 8, \"blocks\": [";
      for (std::size_t i = 0; i < blocks.size(); ++i) json += (i ? ", \"" : "\"") + blocks[i] + "\"";
      json += "]}";
    } else {
      // A null mask marks an export that was made without mask files.
      json += "null";
    }
    json += ", \"folder\": \"" + folder.string() + "\", \"name\": \"vol\", \"pos\": " + Json(pos) +
            ", \"size\": " + Json(size) + ", \"channels\": [";
    for (std::size_t i = 0; i < channels.size(); ++i) json += (i ? ", " : "") + std::to_string(channels[i]);
    json += std::string("], \"stereology\": ") + (stereology ? "true" : "false") + "}";
    const fs::path file = dir / "export.json";
    TestSupport::WriteFileBytes(file, json);
    return Python("tiff_export_check.py", TestSupport::ShellQuote(file.string()));
  }

  int frames;
  TestSupport::TempDir dir;
  ProjectIO::Project project;
  fs::path maskFile;
  std::vector<std::string> blocks;
};

TEST(TiffExport, MaskAndImageFilesEqualNumpyCrops) {
  struct Case {
    const char* name;
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    int frames;
    bool mask;
    std::vector<int> exported;
    glm::ivec3 pos, size;
    bool stereology;
    const char* verdict;
  };
  // The verdicts follow from planes or frames times kinds of file. "planes" has 5 planes with a
  // mask and an image file each, so 10; "every channel" has 2 planes without a mask, so 2;
  // "frames" has 3 frames of both kinds, so 6. The stereology cases name no channels and give mask
  // files only: 6 planes, then 3 frames.
  const std::vector<Case> cases = {
      // A file per plane; two of three channels give two samples.
      {"planes", ProjectIO::UINT8, ProjectIO::ThreeChannels, 1, true, {0, 2}, {3, 2, 1}, {20, 17, 5}, false, "ok 10 files"},
      {"every channel", ProjectIO::UINT8, ProjectIO::ThreeChannels, 1, false, {0, 1, 2}, {0, 5, 7}, {30, 9, 2}, false,
       "ok 2 files"},
      // A file per frame of size.z pages; size 0 is the unpadded image.
      {"frames", ProjectIO::UINT16, ProjectIO::SingleChannel, 3, true, {0}, {0, 0, 0}, {0, 0, 0}, false, "ok 6 files"},
      {"stereology", ProjectIO::UINT16, ProjectIO::SingleChannel, 1, true, {}, {4, 4, 2}, {20, 20, 6}, true,
       "ok 6 files"},
      {"stereology frames", ProjectIO::UINT16, ProjectIO::SingleChannel, 3, true, {}, {4, 4, 2}, {9, 8, 4}, true,
       "ok 3 files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportProject project(c.type, c.channels, c.frames);
    const fs::path folder = project.dir / "out";
    MaskOctreeRasterExtractor extractor(nullptr);
    extractor.SetIsStereology(c.stereology);
    extractor.ExportTiffFile(project.project, folder.string(), c.exported, c.mask, c.pos, c.size);
    // The export runs as a task of its own, so the files may be checked only once it has ended.
    extractor.WaitForTask();
    // Both values depend on the requested size: when it is zero in all three components, the
    // expected crop is the whole image from its origin, whatever position the case names.
    const glm::ivec3 size = c.size == glm::ivec3(0) ? k_image : c.size;
    const glm::ivec3 pos = c.size == glm::ivec3(0) ? glm::ivec3(0) : c.pos;
    EXPECT_EQ(project.Check(folder, c.mask, pos, size, c.exported, c.stereology), c.verdict);
  }
}

TEST(TiffExport, ProgressReachesTheRoomOnTheMainThreadAndTheBarCloses) {
  struct Case {
    bool mask;
    std::vector<int> channels;
    const char* title;
    std::vector<float> values;  // as the host sees them, in percent
  };
  // The box is 4 planes deep, so a mask and one channel make 8 files and steps of 100 / 8 = 12.5,
  // while a single kind makes 4 files and steps of 25. The values start at 0 and stop one step
  // short of 100. With neither mask nor channels there are no updates, yet the bar still has to
  // open and close.
  const std::vector<Case> cases = {
      {true, {0}, "Exporting Image and Mask Data", {0, 12.5f, 25, 37.5f, 50, 62.5f, 75, 87.5f}},
      {true, {}, "Exporting Image and Mask Data", {0, 25, 50, 75}},
      {false, {0}, "Exporting Image Data", {0, 25, 50, 75}},
      {false, {}, "Exporting Image Data", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + std::to_string(c.channels.size()));
    ExportProject project(ProjectIO::UINT16, ProjectIO::SingleChannel, 1);
    RoomCore room;
    MaskOctreeRasterExtractor extractor(&room.core);
    const fs::path folder = project.dir / "out";
    extractor.ExportTiffFile(project.project, folder.string(), c.channels, c.mask, {1, 1, 1}, {8, 8, 4});
    // The bar's calls are expected on this thread, so it must serve them here until the bar
    // closes; only then does it block on the task.
    room.RunUntilClosed();
    extractor.WaitForTask();
    // Stops the test when nothing was recorded, since front() of an empty vector is undefined. The
    // size check further down guards the indexing of the expected values in the same way.
    ASSERT_FALSE(room.calls.empty());
    EXPECT_EQ(room.calls.front().what, "open");
    EXPECT_EQ(room.calls.front().title, c.title);
    std::vector<float> values;
    for (const BarCall& call : room.calls) {
      EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.what;
      if (call.what == "update") values.push_back(call.value);
    }
    ASSERT_EQ(values.size(), c.values.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.values[i], 1e-3f) << i;
    // Each subfolder appears only when its kind was asked for, so the last case must leave
    // neither.
    EXPECT_EQ(fs::exists(folder / "Mask"), c.mask);
    EXPECT_EQ(fs::exists(folder / "Image"), !c.channels.empty());
  }
}

TEST(TiffExport, ChannelsTheProjectLacksOrANegativeBoxAreRefusedBeforeAnythingStarts) {
  ExportProject project(ProjectIO::UINT8, ProjectIO::ThreeChannels, 1);
  struct Case {
    std::vector<int> channels;
    glm::ivec3 size;
    const char* reason;
  };
  // A three-channel project has channels 0 to 2, so 3 is the first beyond the end and -1 lies
  // below the start. The list {0, 3} shows that one bad channel refuses the whole export, even
  // next to a good one. The last case has a good channel and a negative height.
  const std::vector<Case> cases = {
      {{0, 3}, {4, 4, 4}, "has no channel 3"}, {{-1}, {4, 4, 4}, "has no channel -1"}, {{0}, {4, -1, 4}, "negative"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TestSupport::LogCapture log;
    MaskOctreeRasterExtractor extractor(nullptr);
    const fs::path folder = project.dir / "refused";
    extractor.ExportTiffFile(project.project, folder.string(), c.channels, true, {0, 0, 0}, c.size);
    // There is no wait before this check: the refusal has to happen inside the call itself, with
    // no task started and no folder made.
    EXPECT_FALSE(extractor.IsTaskRunning());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
  }
}

TEST(TiffExport, EveryFileThatCannotBeWrittenIsLogged) {
  ExportProject project(ProjectIO::UINT16, ProjectIO::SingleChannel, 1);
  // A file where the folder should be: neither subfolder can be made.
  const fs::path folder = project.dir / "blocked";
  TestSupport::WriteFileBytes(folder, "not a folder");
  TestSupport::LogCapture log;
  MaskOctreeRasterExtractor extractor(nullptr);
  extractor.ExportTiffFile(project.project, folder.string(), {0}, true, {0, 0, 0}, {4, 4, 3});
  extractor.WaitForTask();
  // Three planes of two kinds make six files, and each needs its own message, so the export has to
  // go on after the first failure. The mask is numbered C-0 and image channel 0 becomes C-1. The
  // plane number has five digits, which "0000" plus n gives only while n is below 10.
  for (const char* kind : {"Mask/vol_C-0", "Image/vol_C-1"}) {
    for (int n = 0; n < 3; ++n) {
      const std::string file = (folder / (std::string(kind) + "_Z-0000" + std::to_string(n) + ".tiff")).string();
      EXPECT_TRUE(log.Has("The TIFF file \"" + file + "\" could not be written")) << file << "\n" << log.Text();
    }
  }
  EXPECT_TRUE(log.Has("could not be made")) << log.Text();
}

TEST(TiffExport, ACancelledExportWritesNoImageAndReleasesTheReader) {
  ExportProject project(ProjectIO::UINT16, ProjectIO::SingleChannel, 1);
  RoomCore room;
  MaskOctreeRasterExtractor extractor(&room.core);
  const fs::path folder = project.dir / "out";
  {
    // The cancel flag is set while the blocker is still in scope, so that the export meets it from
    // the start instead of racing against it.
    PoolBlocker blocker;
    extractor.ExportTiffFile(project.project, folder.string(), {0}, true, {0, 0, 0}, {8, 8, 6});
    extractor.SetShouldCancel(true);
  }
  room.RunUntilClosed();
  extractor.WaitForTask();
  EXPECT_EQ(room.calls.back().what, "close");
  // is_empty throws for a path that does not exist, so this also requires that the Image folder
  // was made before the export gave up.
  EXPECT_TRUE(fs::is_empty(folder / "Image"));
  // The reader went with the task: box reads need a new one.
  TestSupport::LogCapture log;
  // The box is small and lies inside the volume, so the logged reason can only be the released
  // reader and not a refused box.
  extractor.GetCustomBlock(project.project, 0, 1, glm::vec3(0), glm::vec3(4));
  EXPECT_TRUE(log.Has("mask reader was not set up")) << log.Text();
}

}  // namespace
