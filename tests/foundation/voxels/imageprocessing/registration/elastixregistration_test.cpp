// The registration object over a scripted elastix (scripts/fake_elastix.py):
// its refusals, the progress a host polls from another thread, the files it
// writes (read back by scripts/registration_check.py with tifffile, nibabel
// and the MetaImage header), what the program receives, failing runs and
// the destructor's wait.
#include "foundation/voxels/imageprocessing/registration/elastixregistration.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

// Handed to the suite template below as its parameter; the name tells it which script makes the
// fixtures.
struct RegistrationFixtures {
  static constexpr const char* name = "registration_fixtures.py";
};

// The fake program behind a wrapper that hands it its control folder.
class FakeElastix {
 public:
  // The program path is one setting for the whole process, so two of these objects must not be in
  // use at the same time.
  FakeElastix() {
    const fs::path wrapper = m_folder / "elastix";
    std::ofstream out(wrapper);
    // With exec the Python process takes the shell's place, so its exit status is what the caller
    // sees. The quoted "$@" keeps arguments that contain spaces in one piece, behind the control
    // folder, which comes first.
    out << "#!/bin/sh\nexec " << VOXMIRA_PYTHON << " " << VOXMIRA_TEST_SCRIPTS_DIR << "/fake_elastix.py "
        << Control().string() << " \"$@\"\n";
    // The script has to be complete on disk and closed before it is run: Linux can refuse to
    // execute a file that is still open for writing.
    out.close();
    fs::create_directory(Control());
    // A file made through a stream has no execute permission, so it is given here.
    fs::permissions(wrapper, fs::perms::owner_all);
    ItkImaging::ElastixImageFilter::SetProgramPath(wrapper.string());
  }
  // The setting is reset in the destructor's body, which runs before m_folder is destroyed, so the
  // path does not outlive the wrapper it points to.
  ~FakeElastix() { ItkImaging::ElastixImageFilter::SetProgramPath(""); }

  fs::path Control() const { return m_folder / "control"; }
  fs::path Out(const std::string& name) const { return m_folder / name; }
  // Replaces the settings for the calls that follow, for example {"pause": true, "exit": 0}. The
  // temporary stream is closed at the end of the statement, so the file is complete when this
  // returns.
  void Configure(bool pause, int exitStatus) const {
    std::ofstream(Control() / "config.json") << "{\"pause\": " << (pause ? "true" : "false")
                                             << ", \"exit\": " << exitStatus << "}";
  }
  // Waits (bounded, so a run that never calls fails the test instead of
  // hanging it) until call n has paused.
  bool WaitPaused(int n) const { return WaitFor(Control() / ("paused-" + std::to_string(n))); }
  // The file stays empty; its existence is the signal. The number must be that of the paused call.
  void Release(int n) const { std::ofstream(Control() / ("release-" + std::to_string(n))).close(); }
  // Calls are counted from 1 through the life of the control folder, not per run: a second run
  // after three calls starts at call-4.
  fs::path Call(int n) const { return Control() / ("call-" + std::to_string(n)); }

  // At most 12000 sleeps of 10 ms, so about two minutes. The result comes from a last look at the
  // path, not from the counter, so a file that appears during the final sleep still counts.
  static bool WaitFor(const fs::path& path) {
    for (int i = 0; i < 12000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
  }

 private:
  TestSupport::TempDir m_folder;
};

// Adds helpers to the script fixtures: Files and Raw look a series up in the manifest, Output and
// Call describe what should be found, and Check hands these descriptions to the Python script and
// returns its verdicts by name.
class ElastixRegistrationTest : public ScriptFixtureSuite<RegistrationFixtures> {
 protected:
  static std::vector<std::string> Files(const std::string& series) {
    std::vector<std::string> files;
    for (const Json::Value& file : Manifest()["series"][series]["files"]) files.push_back(file.asString());
    return files;
  }
  static std::string Raw(const std::string& series) { return Manifest()["series"][series]["raw"].asString(); }

  // Describes one written file and the raw samples it must hold. The shape is fixed at 3, 5, 6, so
  // only series of that size can be checked with it.
  static Json::Value Output(const std::string& name, const fs::path& path, const std::string& series,
                            const std::string& dtype) {
    Json::Value entry;
    entry["name"] = name;
    entry["path"] = path.string();
    entry["raw"] = Raw(series);
    entry["dtype"] = dtype;
    for (int extent : {3, 5, 6}) entry["shape"].append(extent);
    return entry;
  }
  // Describes what one call of the program must have received: the samples of both images, each
  // with its MetaImage element type.
  static Json::Value Call(const std::string& name, const fs::path& dir, const std::string& fixed,
                          const std::string& fixedType, const std::string& moving, const std::string& movingType) {
    Json::Value entry;
    entry["name"] = name;
    entry["dir"] = dir.string();
    entry["fixed"] = Raw(fixed);
    entry["fixedType"] = fixedType;
    entry["moving"] = Raw(moving);
    entry["movingType"] = movingType;
    return entry;
  }
  // The manifest is written through a temporary stream, which is closed before the script is
  // started on the next line. Each caller needs its own folder, as the file name is fixed.
  static std::map<std::string, std::string> Check(const Json::Value& manifest, const fs::path& folder) {
    const fs::path path = folder / "check.json";
    std::ofstream(path) << Json::writeString(Json::StreamWriterBuilder(), manifest);
    return TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/registration_check.py", path);
  }
};

TEST_F(ElastixRegistrationTest, AFifthSeriesIsRefusedAndFourAreKept) {
  // Without workers the accepted run below stays queued, so the relative paths are not written
  // into the working directory.
  TaskManager tasks(0);
  ElastixRegistration registration(&tasks);
  for (const char* series : {"dicom16", "tiff8", "png16", "nifti32"}) {
    EXPECT_TRUE(registration.AddImageSeries(Files(series)));
  }
  TestSupport::LogCapture log;
  EXPECT_FALSE(registration.AddImageSeries(Files("tiff16")));
  EXPECT_TRUE(log.Has("E: Cannot register more than four images.\n")) << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  EXPECT_TRUE(log.Has("elastixregistration.cpp\nline:")) << log.Text();
  // Five paths would fit only if the refused series had been kept; four fit the series added
  // before it.
  EXPECT_FALSE(registration.WriteRegisteredFiles({"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"}));
  EXPECT_TRUE(registration.WriteRegisteredFiles({"a.tif", "b.tif", "c.tif", "d.tif"}));
  // The run never started (the pool has no workers): dropping it lets the
  // object go.
  tasks.ClearPendingTasks();
}

TEST_F(ElastixRegistrationTest, APathCountThatDoesNotMatchKeepsTheProgress) {
  TestSupport::TempDir folder;
  TaskManager tasks(1);
  ElastixRegistration registration(&tasks);
  ASSERT_TRUE(registration.AddImageSeries(Files("tiff8")));
  // One image: the run ends at 1.0 and writes nothing, not even that image.
  ASSERT_TRUE(registration.WriteRegisteredFiles({(folder / "only.tif").string()}));
  // The run happens on the pool's thread, so progress and files can be judged only after this
  // wait.
  tasks.WaitForAll();
  EXPECT_FLOAT_EQ(registration.GetProgress(), 1.0f);
  EXPECT_FALSE(fs::exists(folder / "only.tif"));

  // Series can still be added after a finished run; the object now holds two, which three paths do
  // not match.
  ASSERT_TRUE(registration.AddImageSeries(Files("png16")));
  TestSupport::LogCapture log;
  EXPECT_FALSE(registration.WriteRegisteredFiles({"a.tif", "b.tif", "c.tif"}));
  EXPECT_TRUE(log.Has("E: Number of target paths given for registration must match number of images for "
                      "registration.\n"))
      << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  // Still the 1.0 of the earlier run: a refused call must not reset it.
  EXPECT_FLOAT_EQ(registration.GetProgress(), 1.0f);
}

// Reading takes place within AddImageSeries, so the caller gets the exception directly and not
// through a log entry of a later run.
TEST_F(ElastixRegistrationTest, AnUnreadableSeriesThrowsToTheCallerAndAddsNothing) {
  TaskManager tasks(1);
  ElastixRegistration registration(&tasks);
  for (const auto& name : Manifest()["bad"].getMemberNames()) {
    std::vector<std::string> files;
    for (const Json::Value& file : Manifest()["bad"][name]["files"]) files.push_back(file.asString());
    EXPECT_THROW(registration.AddImageSeries(files), std::runtime_error) << name;
  }
  EXPECT_THROW(registration.AddImageSeries({}), std::runtime_error);
  // These two calls show that no image was kept: one path does not match zero images, while an
  // empty list does and is accepted as a run with nothing to do.
  EXPECT_FALSE(registration.WriteRegisteredFiles({"a.tif"}));
  EXPECT_TRUE(registration.WriteRegisteredFiles({}));
  tasks.WaitForAll();
}

// Four images, the fixed one signed 16-bit: the progress seen from another
// thread while the program pauses, the files written, and what the program
// received, in this run and in a second one.
TEST_F(ElastixRegistrationTest, FourImagesGoThroughTheProgramInOrder) {
  // Declared before the pool and the registration, so it is destroyed after them and the program
  // path and folder last as long as a run may need them.
  FakeElastix fake;
  fake.Configure(true, 0);
  // The pool starts without workers, which holds the run at 0.0 until the poller has seen that
  // value; Start(1) below lets it go.
  TaskManager tasks(0);
  ElastixRegistration registration(&tasks);
  // The order matters: the first series is the fixed image, the other three are registered onto it
  // one after another.
  const char* const series[4] = {"dicom16", "tiff8", "png16", "nifti32"};
  for (const char* name : series) ASSERT_TRUE(registration.AddImageSeries(Files(name)));
  const std::vector<fs::path> outputs{fake.Out("fixed.tif"), fake.Out("one.nii"), fake.Out("two.mhd"),
                                      fake.Out("three.tif")};
  std::vector<std::string> paths;
  for (const fs::path& path : outputs) paths.push_back(path.string());
  // Asked once before there is a run; the value is not checked.
  registration.GetProgress();
  ASSERT_TRUE(registration.WriteRegisteredFiles(paths));

  std::mutex seenMutex;
  std::vector<float> seen;
  std::atomic<bool> stop{false};
  // Notes a value only when it differs from the last one, so thousands of polls shrink to the list
  // of steps. The value 1.0 is noted before the loop ends, and the lock is not held while
  // sleeping.
  std::thread poller([&] {
    while (!stop) {
      const float progress = registration.GetProgress();
      {
        std::lock_guard<std::mutex> lock(seenMutex);
        if (seen.empty() || seen.back() != progress) seen.push_back(progress);
      }
      if (progress >= 1.0f) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The -1 stands for an empty list and cannot be mistaken for a progress value.
  auto lastSeen = [&] {
    std::lock_guard<std::mutex> lock(seenMutex);
    return seen.empty() ? -1.0f : seen.back();
  };
  // Returns as soon as the poller has noted the value, and gives up after about two minutes. It
  // looks at the last value only, so it must be called while the run is held at that step.
  auto waitSeen = [&](float value) {
    for (int i = 0; i < 12000 && std::fabs(lastSeen() - value) > 1e-5f; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::fabs(lastSeen() - value) <= 1e-5f;
  };
  EXPECT_TRUE(waitSeen(0.0f));
  tasks.Start(1);
  // The expected steps are 0.1 once the fixed image is written and 0.3 more for each of the three
  // moving images. While call 2 is paused, one of them is done: 0.1 + 0.3 = 0.4.
  const float during[3] = {0.1f, 0.4f, 0.7f};
  for (int call = 1; call <= 3; ++call) {
    ASSERT_TRUE(fake.WaitPaused(call)) << call;
    // The program stays paused until the poller has noted the step; released earlier, a quick run
    // could pass it between two polls.
    EXPECT_TRUE(waitSeen(during[call - 1])) << call;
    fake.Release(call);
  }
  tasks.WaitForAll();
  EXPECT_TRUE(waitSeen(1.0f));
  // Ends the poller even if it has not seen 1.0. After the join, the list can be read without the
  // lock.
  stop = true;
  poller.join();
  // Exactly five entries means that no value in between appeared and that the progress did not
  // fall back, since either would have added an entry.
  ASSERT_EQ(seen.size(), 5u);
  const float expected[5] = {0.0f, 0.1f, 0.4f, 0.7f, 1.0f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(seen[i], expected[i], 1e-5f) << i;

  // A second run of the same object, without pauses, to other files.
  fake.Configure(false, 0);
  // The formats differ from those of the first run for each image, so each series is written in
  // two formats.
  const std::vector<fs::path> again{fake.Out("again0.mhd"), fake.Out("again1.tif"), fake.Out("again2.nii"),
                                    fake.Out("again3.mhd")};
  ASSERT_TRUE(registration.WriteRegisteredFiles({again[0].string(), again[1].string(), again[2].string(),
                                                 again[3].string()}));
  tasks.WaitForAll();
  EXPECT_FLOAT_EQ(registration.GetProgress(), 1.0f);

  Json::Value manifest;
  // Numpy types and MetaImage element types for the four series, in the order of the series array;
  // the loops below index all of them together.
  const char* const dtypes[4] = {"<i2", "u1", "<u2", "<f4"};
  const char* const elements[4] = {"MET_SHORT", "MET_UCHAR", "MET_USHORT", "MET_FLOAT"};
  for (int i = 0; i < 4; ++i) {
    // The two runs alternate in the list: image i of the first run is at 2i, that of the second at
    // 2i + 1.
    manifest["outputs"].append(Output("first run " + std::to_string(i), outputs[i], series[i], dtypes[i]));
    manifest["outputs"].append(Output("second run " + std::to_string(i), again[i], series[i], dtypes[i]));
  }
  // Entries 0 and 1 are the fixed image of the first and second run, the one series here with
  // signed integers.
  manifest["outputs"][0]["signed"] = true;
  manifest["outputs"][1]["signed"] = true;
  for (int call = 1; call <= 6; ++call) {
    // Three calls per run, for images 1 to 3. Call 4 gives 3 % 3 + 1 = 1, the first moving image
    // again, and call 6 gives 5 % 3 + 1 = 3.
    const int moving = (call - 1) % 3 + 1;
    manifest["calls"].append(Call("call " + std::to_string(call), fake.Call(call), "dicom16", "MET_SHORT",
                                  series[moving], elements[moving]));
  }
  // Two runs of three moving images make six calls; a seventh would mean that the fixed image was
  // sent through as well.
  EXPECT_FALSE(fs::exists(fake.Call(7)));
  const auto verdicts = Check(manifest, fake.Out(""));
  // Eight files and six calls need fourteen verdicts. Without the count, a script that ended early
  // would pass on the few it gave.
  EXPECT_EQ(verdicts.size(), manifest["outputs"].size() + manifest["calls"].size()) << verdicts.at("");
  for (const auto& [name, verdict] : verdicts) EXPECT_EQ(verdict, "OK") << name << ": " << verdict;
}

// Each case runs one fixed and one moving image and states where the run must stop, what the log
// must contain and which progress remains.
TEST_F(ElastixRegistrationTest, AFailedRunLogsAndStopsBelowOne) {
  struct Case {
    const char* name;
    int exitStatus;
    bool missingFolder;
    const char* logged;
    float progress;
    const char* extension;
    const char* program;  // instead of the fake
  };
  // The progress tells how far a case gets: 0.0 if the fixed image could not be written, 0.1 if it
  // was written and the program then failed on the moving one.
  const Case cases[] = {
      {"the program fails", 2, false, "exited with status 2 (its last line: fake elastix: failing as told)", 0.1f,
       ".tif", nullptr},
      {"the target cannot be written", 0, true, "missing", 0.0f, ".tif", nullptr},
      {"the NIfTI target cannot be written", 0, true, "cannot be written", 0.0f, ".nii", nullptr},
      {"the program's path is relative", 0, false,
       "the elastix program \"elastix\" is not given by an absolute path (VOXMIRA_ELASTIX)", 0.1f, ".tif",
       "elastix"},
      {"the program is missing", 0, false, "/nonexistent/elastix could not be started: No such file or directory",
       0.1f, ".tif", "/nonexistent/elastix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeElastix fake;
    fake.Configure(false, c.exitStatus);
    // Replaces the wrapper's path for this case only; the destructor of fake resets it at the end
    // of the loop body.
    if (c.program) ItkImaging::ElastixImageFilter::SetProgramPath(c.program);
    TaskManager tasks(1);
    ElastixRegistration registration(&tasks);
    ASSERT_TRUE(registration.AddImageSeries(Files("tiff8")));
    ASSERT_TRUE(registration.AddImageSeries(Files("png16")));
    const std::string name = std::string("fixed") + c.extension;
    // Only the fixed image's target lies in the missing folder, so such a run stops at its first
    // write and does not reach the program.
    const fs::path first = c.missingFolder ? fake.Out("missing") / name : fake.Out(name);
    const fs::path second = fake.Out("moving.tif");
    TestSupport::LogCapture log;
    ASSERT_TRUE(registration.WriteRegisteredFiles({first.string(), second.string()}));
    tasks.WaitForAll();
    EXPECT_NEAR(registration.GetProgress(), c.progress, 1e-6f);
    // The log names the file whose turn it was: the fixed one if its folder is missing, otherwise
    // the moving one.
    const std::string stopped =
        "E: The registration stopped before writing " + (c.missingFolder ? first : second).string() + ": ";
    EXPECT_TRUE(log.Has(stopped)) << log.Text();
    EXPECT_TRUE(log.Has(c.logged)) << log.Text();
    EXPECT_TRUE(log.Has("File:")) << log.Text();
    // Holds for both kinds of failure, as the moving image is the last to be written.
    EXPECT_FALSE(fs::exists(second));
  }
}

// The object goes while its run waits for the program: the destructor
// returns only once the run has written its last file.
TEST_F(ElastixRegistrationTest, TheDestructorWaitsForTheRun) {
  FakeElastix fake;
  fake.Configure(true, 0);
  TaskManager tasks(1);
  // Allocated by hand because the object must be destroyed on another thread at a chosen moment,
  // not at the end of this scope.
  auto* registration = new ElastixRegistration(&tasks);
  ASSERT_TRUE(registration->AddImageSeries(Files("tiff8")));
  ASSERT_TRUE(registration->AddImageSeries(Files("png16")));
  const fs::path last = fake.Out("moving.tif");
  ASSERT_TRUE(registration->WriteRegisteredFiles({fake.Out("fixed.tif").string(), last.string()}));
  // Makes sure that the run is inside the program before the destruction begins.
  ASSERT_TRUE(fake.WaitPaused(1));
  std::atomic<bool> writtenWhenGone{false};
  std::thread destroyer([&] {
    delete registration;
    // Looked up right after the destructor returns. Had it returned during the pause, the last
    // file would not exist yet and the flag would stay false.
    writtenWhenGone = fs::exists(last);
  });
  // Time for a destructor that does not wait to return while the program
  // still pauses; one that waits passes however long this takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fake.Release(1);
  destroyer.join();
  EXPECT_TRUE(writtenWhenGone);
}

}  // namespace
