// The live project builder without a window: a Python feeder (tifffile)
// plays the acquisition program writing into the live folder, a child
// process holds a file open as a writer does, and the project file is read
// back by the volume parser (scripts/live_feed.py over volume_oracle.py) and
// its header with struct. Pushed frames are checked against numpy's
// placement of the host's samples.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/voxels/conversion/conversionlayout.h"
#include "foundation/voxels/conversion/liveprojectbuilder.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// Each file: 8 x 6 x 3 voxels, so one block of 8 x 8 x 4 per frame.
constexpr int k_w = 8, k_h = 6, k_d = 3;

// Strips trailing line ends only, so a feeder answer of several lines keeps its inner breaks.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Runs the feeder script and folds both outcomes into one string: the trimmed output when it exits
// with 0, otherwise "exit N: " and the output. A test that expects "ok", a header or an empty
// string therefore fails with the script's own message in the comparison.
std::string Feed(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/live_feed.py") +
                                                 " " + arguments,
                                             &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  return Trim(output);
}

// A child that holds a file open for writing until released.
class Holder {
 public:
  // The child creates the file `ready` to signal that it has the other file open. The constructor
  // returns only after that file exists, so a test that steps the builder next is sure to meet the
  // open writer. When popen fails the loop is skipped and Holding() tells the test.
  Holder(const fs::path& file, const fs::path& ready) {
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/live_feed.py") + " hold " +
                                ShellQuote(file.string()) + " " + ShellQuote(ready.string());
    // Opened for writing, so the parent owns the child's standard input; closing the pipe is what
    // the child sees as its release.
    m_pipe = popen(command.c_str(), "w");
    while (m_pipe != nullptr && !fs::exists(ready)) std::this_thread::yield();
  }
  ~Holder() { Release(); }
  // Not copyable, because two owners would call pclose on the same pipe.
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool Holding() const { return m_pipe != nullptr; }
  void Release() {
    // pclose also waits for the child to exit, so its hold on the file has ended when Release
    // returns. Clearing the pointer makes a second call, such as the one from the destructor, do
    // nothing.
    if (m_pipe != nullptr) pclose(m_pipe);
    m_pipe = nullptr;
  }

 private:
  FILE* m_pipe = nullptr;
};

// Shared fixture: every test gets its own temporary directory with a home folder, a "projects"
// folder and one "live_<name>" folder per project. Tests write into the live folder with Write,
// let the builder work with Step, and read the resulting volume back through Header, Entries and
// FrameHolds.
class LiveBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before a test creates a project, so the home folder in use lies inside the temporary
    // directory. The final 1 replaces a value already present in the environment.
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
    fs::create_directories(m_dir.Path() / "projects");
  }
  void TearDown() override {
    // Tasks must be finished before the variable is cleared and before m_dir, which is destroyed
    // after TearDown, goes away.
    TaskManager::GetInstance()->WaitForAll();
    unsetenv("VOXMIRA_HOME_ROOT");
  }

  fs::path Live(const std::string& name) const { return m_dir.Path() / ("live_" + name); }
  fs::path Volume(const std::string& name) const { return m_dir.Path() / "projects" / name / (name + ".vxg"); }

  // A host's new live project: no volume yet, the two keys set.
  ProjectIO::Project NewLiveProject(const std::string& name, int filesPerImage) {
    // The live folder exists before the project refers to it, and Write relies on it being there.
    fs::create_directories(Live(name));
    ProjectIO::Project project = ProjectIO::CreateProject(m_dir.Path() / "projects", name);
    project.SetLiveAcquisitionDirectory(Live(name).string());
    project.SetLiveFilesPerImage(filesPerImage);
    return project;
  }

  // The number is not padded with zeros, so sorting by text would put img10 before img9; the
  // grouping tests depend on that difference.
  static std::string FileName(int index) { return "img" + std::to_string(index) + ".tif"; }

  // The feeder writes the files (each seeded by its index) into the live
  // folder, in the order given.
  void Write(const std::string& name, const char* type, const std::vector<std::pair<std::string, int>>& files,
             int width = k_w) {
    // The command line is "write", type, width, height, depth, then a path and a seed for each
    // file. The seed is the index plus one, so index 0 is written with seed 1, and files with
    // different indices get different seeds.
    std::string arguments = std::string("write ") + type + " " + std::to_string(width) + " " + std::to_string(k_h) +
                            " " + std::to_string(k_d);
    for (const auto& [file, index] : files) {
      arguments += " " + ShellQuote((Live(name) / file).string()) + " " + std::to_string(index + 1);
    }
    // The feeder prints nothing on success. A failed ASSERT here only leaves Write, not the
    // calling test, which goes on to its own checks.
    ASSERT_EQ(Feed(arguments), "");
  }

  // One polling round of the host. Waiting for all tasks after Update means that the checks which
  // follow see a finished conversion instead of racing with it.
  static void Step(LiveProjectBuilder& builder) {
    builder.Update();
    TaskManager::GetInstance()->WaitForAll();
  }

  // Returns the header as one line of numbers. The first three are the block size, the fourth is
  // the frame count, and the last two are the channel count and the data type, where the tests
  // expect 0 for uint8 and 1 for uint16.
  std::string Header(const std::string& name) { return Feed("header " + ShellQuote(Volume(name).string())); }
  // Returns the block table entries of one frame as text. Two frames with equal text refer to the
  // same stored blocks, which is how the tests recognise a copied time point.
  std::string Entries(const std::string& name, int frame) {
    return Feed("entries " + ShellQuote(Volume(name).string()) + " " + std::to_string(frame));
  }
  // Compares one frame of the volume with the source files and gives "ok" on a match. The files
  // are listed in channel order.
  std::string FrameHolds(const std::string& name, int frame, const std::vector<std::string>& files) {
    std::string arguments = "frame " + ShellQuote(Volume(name).string()) + " " + std::to_string(frame);
    for (const std::string& file : files) arguments += " " + ShellQuote((Live(name) / file).string());
    return Feed(arguments);
  }

  TestSupport::TempDir m_dir;
};

// Three frames are fed one by one, then the remaining files arrive together. Only the newest
// complete group of those is converted; each older complete group becomes a copy of the frame
// before it and counts as dropped.
TEST_F(LiveBuilderTest, FolderFeedGroupsCopiesAndWaits) {
  struct Case {
    const char* what;
    const char* type;
    int files;  // in the folder after the three converted frames
    int held;   // the file a child holds open, or -1
    int frames;
    int dropped;
    std::vector<int> copies;  // time points that are copies of the one before
    int converted;            // the time point converted from the newest group
  };
  // With two files per image, 12 files make six groups. Groups 0 to 2 are converted while feeding,
  // 3 and 4 are skipped and become copies, and 5 is converted: six frames, two dropped. With 9
  // files the last one has no partner, so there are four frames, as with 8.
  const Case cases[] = {
      {"8 files", "uint8", 8, -1, 4, 0, {}, 3},
      {"12 files", "uint16", 12, -1, 6, 2, {3, 4}, 5},
      {"9 files", "uint8", 9, -1, 4, 0, {}, 3},
      {"file 7 held open", "uint16", 8, 7, 4, 0, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two cases have 8 files, so the suffix keeps their project and live folders apart.
    const std::string name = std::string("feed") + std::to_string(c.files) + (c.held >= 0 ? "held" : "");
    const std::string dataType = std::string(c.type) == "uint8" ? "0" : "1";
    // Names as an acquisition numbers them; one ends in upper case, and a
    // backup of a TIFF is no image.
    std::vector<std::string> names;
    for (int i = 0; i < c.files; ++i) names.push_back(i == 5 ? "img5.TIF" : FileName(i));
    {
      LiveProjectBuilder builder(NewLiveProject(name, 2), nullptr);
      // The value -1 stands until this builder has converted a frame.
      EXPECT_EQ(builder.GetLastFrameSeconds(), -1.0f);
      Write(name, c.type, {{"x.tiff.bak", 99}});
      for (int frame = 0; frame < 3; ++frame) {
        Write(name, c.type, {{names[2 * frame], 2 * frame}, {names[2 * frame + 1], 2 * frame + 1}});
        // Each pair is converted before the next is written, so none of the first three groups can
        // be skipped.
        Step(builder);
        ASSERT_EQ(Header(name), "8 8 4 " + std::to_string(frame + 1) + " 0 2 " + dataType);
        ASSERT_GE(builder.GetLastFrameSeconds(), 0.0f);
      }
      EXPECT_EQ(builder.GetDroppedFramesCount(), 0);
      std::vector<std::pair<std::string, int>> rest;
      for (int i = 6; i < c.files; ++i) rest.emplace_back(names[i], i);
      Write(name, c.type, rest);

      // Captured from here on, so the log holds only lines from the steps after the first three
      // frames.
      TestSupport::LogCapture log;
      if (c.held >= 0) {
        Holder holder(Live(name) / names[c.held], m_dir.Path() / "ready");
        ASSERT_TRUE(holder.Holding());
        // File 7 belongs to the newest group, so that group must wait. Two rounds show that the
        // wait lasts as long as the writer does, and that the frame count stays at 3.
        for (int attempt = 0; attempt < 2; ++attempt) Step(builder);
        EXPECT_EQ(Header(name), "8 8 4 3 0 2 " + dataType);
        // Released before the next Step, which must then convert the waiting group.
        holder.Release();
      }
      Step(builder);
      EXPECT_EQ(Header(name), "8 8 4 " + std::to_string(c.frames) + " 0 2 " + dataType);
      EXPECT_EQ(builder.GetDroppedFramesCount(), c.dropped);
      // The newest group is converted once; the one after it waits.
      Step(builder);
      EXPECT_EQ(Header(name), "8 8 4 " + std::to_string(c.frames) + " 0 2 " + dataType);
      for (int copy : c.copies) {
        EXPECT_TRUE(log.Has("Offset for block " + std::to_string(copy) + " set to ")) << log.Text();
      }
    }
    // Closed, the table is on disk for the parser.
    for (int frame = 0; frame < 3; ++frame) {
      EXPECT_EQ(FrameHolds(name, frame, {names[2 * frame], names[2 * frame + 1]}), "ok") << frame;
    }
    // Each copy is compared with its direct predecessor. For 12 files, entry 4 equals 3 and 3
    // equals 2, so both lead back to the blocks of frame 2.
    for (int copy : c.copies) EXPECT_EQ(Entries(name, copy), Entries(name, copy - 1)) << copy;
    // Index of the first file in the newest complete group; the integer division drops an unpaired
    // file. For 9 files: 2 * 4 - 2 = 6, so files 6 and 7.
    const int newest = 2 * (c.files / 2) - 2;
    EXPECT_EQ(FrameHolds(name, c.converted, {names[newest], names[newest + 1]}), "ok");
    // Opened again through the project library as well, so the result is not judged by the Python
    // parser alone.
    ProjectIO::Project reopened = ProjectIO::OpenProject(m_dir.Path() / "projects" / name);
    EXPECT_EQ(reopened.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(reopened.GetFrameCount(), c.frames);
  }
}

TEST_F(LiveBuilderTest, FilesPerImageCombineInFileOrder) {
  struct Case {
    int filesPerImage;
    int channels;  // of the new project
  };
  // Up to four files per image become that many channels. Five give a project with one channel,
  // whose content is compared with the first file alone. Even counts use uint16 and odd ones
  // uint8, so both types are covered.
  for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 4}, Case{5, 1}}) {
    SCOPED_TRACE(c.filesPerImage);
    const std::string name = "per" + std::to_string(c.filesPerImage);
    const char* type = c.filesPerImage % 2 == 0 ? "uint16" : "uint8";
    std::vector<std::string> names;
    {
      LiveProjectBuilder builder(NewLiveProject(name, c.filesPerImage), nullptr);
      // Written out of order: the numbers decide (img9 before img10).
      std::vector<std::pair<std::string, int>> files;
      // Runs from the highest number to the lowest. For three files the order written is img10,
      // img9, img8, while the expected channels are img8, img9, img10.
      for (int i = c.filesPerImage - 1; i >= 0; --i) files.emplace_back(FileName(8 + i), i);
      Write(name, type, files);
      for (int i = 0; i < c.filesPerImage; ++i) names.push_back(FileName(8 + i));
      Step(builder);
      EXPECT_EQ(Header(name), "8 8 4 1 0 " + std::to_string(c.channels) + " " +
                                  (std::string(type) == "uint8" ? "0" : "1"));
    }
    // Only the first file is expected in the single channel of the five-file project.
    if (c.filesPerImage > 4) names.resize(1);
    EXPECT_EQ(FrameHolds(name, 0, names), "ok");
  }
}

TEST_F(LiveBuilderTest, ANewProjectStartsThenAppends) {
  // The layout rule on the pure function: three 2048 x 2048 x 100 files.
  ConversionLayout::BlockLayout layout;
  // One halving takes 2048 x 2048 x 100 to 1024 x 1024 x 50, and the depth is then rounded up to a
  // multiple of 4, giving 52.
  ASSERT_TRUE(ConversionLayout::ComputeBlockLayout(glm::ivec3(2048, 2048, 100), layout));
  EXPECT_EQ(layout.blockSize, glm::ivec3(1024, 1024, 52));
  EXPECT_EQ(layout.pyramidHeight, 1);

  {
    LiveProjectBuilder builder(NewLiveProject("fresh", 3), nullptr);
    Write("fresh", "uint16", {{FileName(0), 0}, {FileName(1), 1}, {FileName(2), 2}});
    Step(builder);
    EXPECT_EQ(Header("fresh"), "8 8 4 1 0 3 1");
    Write("fresh", "uint16", {{FileName(3), 3}, {FileName(4), 4}, {FileName(5), 5}});
    Step(builder);
    EXPECT_EQ(Header("fresh"), "8 8 4 2 0 3 1");
  }
  // Frame 0 is checked after frame 1 was appended, so this also shows that the append left the
  // earlier frame intact.
  EXPECT_EQ(FrameHolds("fresh", 0, {FileName(0), FileName(1), FileName(2)}), "ok");
  EXPECT_EQ(FrameHolds("fresh", 1, {FileName(3), FileName(4), FileName(5)}), "ok");
}

// A group that cannot be used is tried again on every step but logged a single time, and it must
// not block later work. All cases reuse the path of img1.tif, so each one replaces the previous
// bad file.
TEST_F(LiveBuilderTest, RefusedGroupsAreLoggedOnceAndRetried) {
  LiveProjectBuilder builder(NewLiveProject("refused", 1), nullptr);
  Write("refused", "uint8", {{FileName(0), 0}});
  Step(builder);
  // This first frame fixes the project's size and type, against which the later files are judged.
  ASSERT_EQ(Header("refused"), "8 8 4 1 0 1 0");

  struct Case {
    const char* what;
    const char* line;
  };
  const Case cases[] = {
      {"not a TIFF", " cannot be read ("},
      {"another size", " was not added to "},
      {"another type", " was not added to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    const fs::path file = Live("refused") / FileName(1);
    if (what == "not a TIFF") TestSupport::WriteFileBytes(file, "II*\0not really");
    // Width 12 instead of the 8 of the project's first frame.
    if (what == "another size") Write("refused", "uint8", {{FileName(1), 1}}, 12);
    if (what == "another type") Write("refused", "uint16", {{FileName(1), 1}});
    TestSupport::LogCapture log;
    // Three rounds over an unchanged file must yield one line. The second and third cases expect
    // the same text, so replacing the file has to bring a new line despite the earlier one.
    for (int attempt = 0; attempt < 3; ++attempt) Step(builder);
    EXPECT_EQ(log.Count(c.line), 1u) << log.Text();
    EXPECT_TRUE(log.Has(file.string())) << log.Text();
    EXPECT_EQ(Header("refused"), "8 8 4 1 0 1 0");
  }
  // Put right, the group converts: the builder was never left busy.
  Write("refused", "uint8", {{FileName(1), 1}});
  Step(builder);
  EXPECT_EQ(Header("refused"), "8 8 4 2 0 1 0");
}

// When the store refuses a copy (here: a signed project, whose signature
// covers the index), the step stops: no copy, no conversion of the newest
// group, nothing written, and the builder is not left busy.
TEST_F(LiveBuilderTest, ACopyTheStoreRefusesStopsTheStep) {
  {
    // The builder lives in its own scope so that it is gone before the project is signed.
    LiveProjectBuilder builder(NewLiveProject("signedlive", 1), nullptr);
    Write("signedlive", "uint8", {{FileName(0), 0}});
    Step(builder);
  }
  ASSERT_TRUE(ProjectIO::Sign(m_dir.Path() / "projects" / "signedlive"));
  // With one file per image these are two groups. Group 1 is the older and would become a copy,
  // group 2 is the newest, so the refused copy comes before the conversion.
  Write("signedlive", "uint8", {{FileName(1), 1}, {FileName(2), 2}});
  const std::string before = TestSupport::ReadFileBytes(Volume("signedlive"));
  {
    ProjectIO::Project project = ProjectIO::OpenProject(m_dir.Path() / "projects" / "signedlive");
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    LiveProjectBuilder builder(project, nullptr);
    TestSupport::LogCapture log;
    // Unlike an unusable group, this refusal is logged on every attempt. Two lines for two steps
    // also show that the second step really tried again.
    for (int attempt = 0; attempt < 2; ++attempt) Step(builder);
    EXPECT_EQ(log.Count(" is signed: "), 2u) << log.Text();
    EXPECT_EQ(project.GetFrameCount(), 1);
    EXPECT_EQ(builder.GetDroppedFramesCount(), 0);
    EXPECT_EQ(builder.GetLastFrameSeconds(), -1.0f);
  }
  // Compared inside EXPECT_TRUE so that a failure does not print the binary contents of both
  // files.
  EXPECT_TRUE(TestSupport::ReadFileBytes(Volume("signedlive")) == before);
}

TEST_F(LiveBuilderTest, UnusableFilesPerImageDoNothing) {
  // Zero and a negative count describe no group at all, and the huge count describes one that
  // three files can never complete.
  for (int filesPerImage : {0, -1, 1000000000}) {
    SCOPED_TRACE(filesPerImage);
    // Builds the names count0, count0neg and count1000000000, which keeps the minus sign out of
    // the paths.
    const std::string name = "count" + std::to_string(filesPerImage < 0 ? 0 : filesPerImage) +
                             (filesPerImage < 0 ? "neg" : "");
    LiveProjectBuilder builder(NewLiveProject(name, filesPerImage), nullptr);
    Write(name, "uint8", {{FileName(0), 0}, {FileName(1), 1}, {FileName(2), 2}});
    Step(builder);
    // The volume file of a new project exists but is empty; file_size would throw if it were
    // absent.
    EXPECT_EQ(fs::file_size(Volume(name)), 0u) << "nothing is written";
    EXPECT_EQ(builder.GetLastFrameSeconds(), -1.0f);
  }
}

// --- pushed frames -----------------------------------------------------------

class PushedFrameTest : public LiveBuilderTest {
 protected:
  // A project of `files` channels converted from the live folder.
  void MakeProject(const std::string& name, int files, const char* type) {
    {
      // The builder's scope ends before the header is checked, and before a test opens the project
      // again.
      LiveProjectBuilder builder(NewLiveProject(name, files), nullptr);
      std::vector<std::pair<std::string, int>> written;
      for (int i = 0; i < files; ++i) written.emplace_back(FileName(i), i);
      Write(name, type, written);
      Step(builder);
    }
    // The ten characters compared cover the block size, one frame and the following 0. Channel
    // count and type differ between callers and are left out.
    ASSERT_EQ(Header(name).substr(0, 10), "8 8 4 1 0 ");
  }

  // Asks the feeder whether frame 0 holds the raw samples in the listed channels on top of the
  // images it was converted from. The channel list varies in length, so "--" marks where it ends
  // and the files begin.
  std::string Pushed(const std::string& name, const fs::path& raw, const char* type, glm::ivec3 size,
                     const std::vector<int>& channels, int files) {
    std::string arguments = "pushed " + ShellQuote(Volume(name).string()) + " 0 " + ShellQuote(raw.string()) + " " +
                            type + " " + std::to_string(size.x) + " " + std::to_string(size.y) + " " +
                            std::to_string(size.z);
    for (int channel : channels) arguments += " " + std::to_string(channel);
    arguments += " --";
    for (int i = 0; i < files; ++i) arguments += " " + ShellQuote((Live(name) / FileName(i)).string());
    return Feed(arguments);
  }
};

TEST_F(PushedFrameTest, SamplesLandWhereNumpyPutsThem) {
  struct Case {
    const char* what;
    int files;
    const char* type;
    glm::ivec3 size;
    std::vector<int> channels;
  };
  // Sizes below 8 x 6 x 3 cover only part of the frame, and the odd widths give rows whose byte
  // count is not a multiple of 4. The swapped pair checks that the channel list decides where each
  // sample goes.
  const Case cases[] = {
      {"third of three uint16", 3, "uint16", {8, 6, 3}, {2}},
      {"all three uint16, raster layout", 3, "uint16", {5, 3, 2}, {0, 1, 2}},
      {"uint8 width 1", 2, "uint8", {1, 2, 2}, {1}},
      {"uint8 width 3", 2, "uint8", {3, 2, 2}, {1}},
      {"uint8 width 5", 2, "uint8", {5, 3, 2}, {1}},
      {"uint8 swapped pair width 3", 2, "uint8", {3, 2, 2}, {1, 0}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "push" + std::to_string(index++);
    MakeProject(name, c.files, c.type);
    const std::size_t sample = std::string(c.type) == "uint8" ? 1 : 2;
    // Only the number of channels counts, not their order, so the swapped pair {1, 0} is a full
    // list too and gets padded rows.
    const bool full = c.channels.size() == static_cast<std::size_t>(c.files);
    // The host's bytes: packed samples, or rows padded to 4 bytes for a
    // full channel list. Exactly that many: a read past them is caught by
    // the sanitizer.
    const std::size_t row = full ? (static_cast<std::size_t>(c.size.x) * c.files * sample + 3) / 4 * 4
                                 : static_cast<std::size_t>(c.size.x) * c.channels.size() * sample;
    // For 5 x 3 x 2 voxels with three uint16 channels, a row has 30 bytes, padded to 32, which
    // makes 32 * 3 * 2 = 192 bytes. For width 3 with one uint8 channel of two, a row stays at 3
    // bytes.
    std::vector<std::uint8_t> bytes(row * static_cast<std::size_t>(c.size.y) * static_cast<std::size_t>(c.size.z));
    // The values wrap at 256. Since 37 is odd, 256 consecutive bytes are all different, so a
    // sample placed a little off shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(37 * i + 11);
    const fs::path raw = m_dir.Path() / (name + ".raw");
    // The same bytes go to disk so that the feeder can place them independently and compare.
    TestSupport::WriteFileBytes(raw, std::string(bytes.begin(), bytes.end()));
    {
      ProjectIO::Project project = ProjectIO::OpenProject(m_dir.Path() / "projects" / name);
      ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
      LiveProjectBuilder builder(project, nullptr);
      LiveProjectBuilder::DataFrame frame;
      frame.data = bytes.data();
      frame.dataSize = c.size;
      frame.timepointIndex = 0;
      frame.channels = c.channels;
      bool done = true;
      builder.AddDataFrame(frame, &done);
      TaskManager::GetInstance()->WaitForAll();
      EXPECT_TRUE(done);
      EXPECT_GE(builder.GetLastFrameSeconds(), 0.0f);
    }
    // Checked after the scope has closed the builder and the project.
    EXPECT_EQ(Pushed(name, raw, c.type, c.size, c.channels, c.files), "ok");
  }
}

// A host's new project is read from, and takes pushed frames, through the
// handle it made, as soon as its first group is in: no reopening between.
TEST_F(PushedFrameTest, ANewProjectReadsAndTakesFramesAfterItsFirstGroup) {
  const std::string name = "readable";
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(k_w) * k_h * k_d);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(3 * i + 1);
  const fs::path raw = m_dir.Path() / (name + ".raw");
  TestSupport::WriteFileBytes(raw, std::string(bytes.begin(), bytes.end()));
  LiveProjectBuilder::DataFrame frame;
  frame.data = bytes.data();
  frame.dataSize = glm::ivec3(k_w, k_h, k_d);
  // For a project of one channel this is a full list. Its rows of 8 bytes are already a multiple
  // of 4, so the packed buffer needs no padding.
  frame.channels = {0};
  {
    ProjectIO::Project project = NewLiveProject(name, 1);
    LiveProjectBuilder builder(project, nullptr);
    Write(name, "uint8", {{FileName(0), 0}});
    Step(builder);
    ASSERT_EQ(Header(name), "8 8 4 1 0 1 0");
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    // One padded block of uint8 samples in one channel, 256 bytes. The block read back has this
    // padded size, not the 8 x 6 x 3 of the image.
    const std::size_t blockBytes = 8 * 8 * 4;
    const Raster root = project.GetBlockSynchronous(0, 0, project.GetReserver().MakeReservation(blockBytes), false);
    EXPECT_EQ(root.GetSize(), glm::ivec3(8, 8, 4));

    bool done = false;
    TestSupport::LogCapture log;
    builder.AddDataFrame(frame, &done);
    TaskManager::GetInstance()->WaitForAll();
    EXPECT_TRUE(done);
    EXPECT_FALSE(log.Has("Live acquisition")) << log.Text();
  }
  EXPECT_EQ(Pushed(name, raw, "uint8", frame.dataSize, frame.channels, 1), "ok");
}

// The hook holds the conversion at a known point, so the test can look at the flag while the work
// is still pending.
TEST_F(PushedFrameTest, TheDoneFlagIsSetBeforeTheConversionEnds) {
  MakeProject("early", 2, "uint8");
  ProjectIO::Project project = ProjectIO::OpenProject(m_dir.Path() / "projects" / "early");
  LiveProjectBuilder builder(project, nullptr);
  std::vector<std::uint8_t> bytes(8 * 6 * 3, 7);
  LiveProjectBuilder::DataFrame frame;
  frame.data = bytes.data();
  frame.dataSize = glm::ivec3(8, 6, 3);
  frame.channels = {0};
  bool done = true;
  // The hook fulfils `entered` and then blocks on `released`. A promise can be fulfilled only
  // once, so exactly one frame may be pushed while this hook is set.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  LiveProjectBuilder::SetPushedFrameHookForTesting([&] {
    entered.set_value();
    released.wait();
  });
  builder.AddDataFrame(frame, &done);
  // From here the conversion is known to stand in the hook, which makes the two checks below
  // independent of timing.
  entered.get_future().wait();
  // The host may reuse its buffer now, while the conversion has not run.
  EXPECT_TRUE(std::atomic_ref<bool>(done).load());
  // Still -1, since no conversion of this builder has finished.
  EXPECT_EQ(builder.GetLastFrameSeconds(), -1.0f);
  // Must come before WaitForAll, which would otherwise wait for a task that is itself waiting for
  // this promise.
  release.set_value();
  TaskManager::GetInstance()->WaitForAll();
  // The hook is static and refers to local variables of this test, so it is removed before they go
  // out of scope, and only after the task using it has ended.
  LiveProjectBuilder::SetPushedFrameHookForTesting(nullptr);
  EXPECT_GE(builder.GetLastFrameSeconds(), 0.0f);
}

TEST_F(PushedFrameTest, BadFramesAreRefusedWithALineAndTheFlagSet) {
  MakeProject("bad", 3, "uint16");
  ProjectIO::Project project = ProjectIO::OpenProject(m_dir.Path() / "projects" / "bad");
  const std::string before = TestSupport::ReadFileBytes(Volume("bad"));
  LiveProjectBuilder builder(project, nullptr);
  std::vector<std::uint16_t> samples(8 * 6 * 3 * 3, 5);
  struct Case {
    const char* what;
    bool null;
    glm::ivec3 size;
    std::vector<int> channels;
    const char* reason;
  };
  const int big = std::numeric_limits<int>::max();
  // Each frame breaks one rule, so the logged reason can be matched exactly. The list {0, 1, 2, 0}
  // contains only valid channels and is refused for its length; the largest int cubed is about 2
  // to the power of 93, beyond a 64-bit byte count.
  const Case cases[] = {
      {"null data", true, {8, 6, 3}, {0}, "its data is null"},
      {"zero size", false, {8, 0, 3}, {0}, "its size 8 x 0 x 3 is not positive"},
      {"negative size", false, {-8, 6, 3}, {0}, "its size -8 x 6 x 3 is not positive"},
      {"channel past the project", false, {8, 6, 3}, {3}, "channel 3 is outside the project's 3"},
      {"negative channel", false, {8, 6, 3}, {-1}, "channel -1 is outside the project's 3"},
      {"no channels", false, {8, 6, 3}, {}, "it lists 0 channels for a project of 3"},
      {"too many channels", false, {8, 6, 3}, {0, 1, 2, 0}, "it lists 4 channels for a project of 3"},
      {"byte count overflows", false, {big, big, big}, {0}, "its byte count overflows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LiveProjectBuilder::DataFrame frame;
    frame.data = c.null ? nullptr : samples.data();
    frame.dataSize = c.size;
    frame.channels = c.channels;
    bool done = false;
    TestSupport::LogCapture log;
    builder.AddDataFrame(frame, &done);
    // Checked without waiting for tasks: a refusal sets the flag before AddDataFrame returns, so a
    // host waiting for its buffer is not left hanging.
    EXPECT_TRUE(done);
    EXPECT_TRUE(log.Has("a pushed frame for bad was refused: " + std::string(c.reason) + ".")) << log.Text();
  }
  // Waits first, so that a write started by mistake would be finished and visible in the
  // comparison below.
  TaskManager::GetInstance()->WaitForAll();
  EXPECT_EQ(project.GetFrameCount(), 1);
  EXPECT_TRUE(TestSupport::ReadFileBytes(Volume("bad")) == before);
}

}  // namespace
