// The flat host functions as instrument software calls them: each case a
// fresh process (the functions drive the library's one driver), on the
// fixture's X server with a home of its own. Series written by pydicom, PIL,
// tifffile and the CZI reader tests' writer become projects whose volume
// the independent container parser compares with numpy's input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "crosshairpicture.h"
#include "datalibraries/volumelibrary.h"
#include "driversupport.h"
#include "executiondriver/executiondriver.h"
#include "executiondriver/labviewfacade.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/crosshair.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/fdcapture.h"
#include "support/freshprocess.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vxapplication/vxapplication.h"

namespace DriverTest {
namespace {

// Drives the engine through its flat C functions and checks what each call leaves behind: in the
// driver, in the opened project's crosshair and region, in the volume library, on standard output
// and on disk. A case first calls Alone(), which sends its body to a child process, so that the
// driver's state cannot pass from one case to the next. The body then starts the driver, writes an
// input series with a Python script, turns it into a project and, where the project is needed
// live, opens it and runs frames until it is idle. Files are judged by outside tools, not by the
// engine's own reader alone.
constexpr const char* k_alone = "VOXMIRA_FACADE_CASE";

// The start of a shell command. Callers append a space, the mode and its arguments, and quote
// those that hold paths or JSON.
std::string Fixtures() { return std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_TOOL_FIXTURES); }

// GoogleTest builds the fixture in the parent process as well, before the body runs, so only the
// code behind Alone() is kept to the child. Anything that needs the environment or the resources
// belongs after that call.
class FacadeTest : public ::testing::Test {
 protected:
  // False in the parent: the case ran in its own process.
  bool Alone() {
    if (!TestSupport::RunsAloneInAFreshProcess(k_alone)) return false;
    std::string reason;
    // A failed preparation is recorded with ADD_FAILURE and then answered with false: the ASSERT
    // macros need a function returning void, and the caller's early return alone would let the
    // case pass.
    if (!PrepareEnvironment(&reason)) {
      ADD_FAILURE() << reason;
      return false;
    }
    if (!MountResources()) {
      ADD_FAILURE() << "no resources";
      return false;
    }
    return true;
  }

  // Asked of the driver at each use, because the core is null before Init and again belongs to a
  // new run after Terminate and a second Init. A pointer kept from an earlier run must not be used
  // in a later one.
  Core* AppCore() { return LabViewFacadeDriver().GetApp().GetCore(); }

  // Writes a series with the fixture script; false with its output.
  ::testing::AssertionResult Write(const std::string& kind, const fs::path& folder, const std::string& fixture) {
    std::string output;
    // The fixture is JSON with quotation marks, braces and spaces, so it is shell-quoted as one
    // argument. Standard error is joined to the output, which puts a Python traceback into the
    // failure message.
    const int status = RunCommand(Fixtures() + " " + kind + " " + TestSupport::ShellQuote(folder.string()) + " " +
                                      TestSupport::ShellQuote(fixture) + " 2>&1",
                                  &output);
    if (status != 0) return ::testing::AssertionFailure() << output;
    return ::testing::AssertionSuccess();
  }

  // Runs CreateProject with its standard output captured.
  bool Create(const std::string& name, const fs::path& folder, const fs::path& reference, std::string* out) {
    // The capture works on descriptor 1, below stdio's buffer. Text still buffered from before
    // would otherwise be flushed into the capture and counted as CreateProject's.
    std::fflush(stdout);
    TestSupport::FdCapture capture(1);
    const bool made = LabViewFacade_CreateProject(name.c_str(), folder.c_str(), reference.c_str(), false);
    // Flushed again before the text is read, or the last progress lines could still sit in the
    // buffer and be missing from the result.
    std::fflush(stdout);
    *out = capture.Text();
    return made;
  }

  // Frames until the main project is open and idle.
  bool FramesUntilOpen() {
    const auto start = std::chrono::steady_clock::now();
    // The two limits are joined by "or", so the loop gives up only when both are used up. At 100
    // frames a second the 600 frames are gone after 6 s and it goes on to 60 s; at 5 frames a
    // second the minute ends at frame 300 and it goes on to frame 600.
    for (int frame = 0; frame < 600 || std::chrono::steady_clock::now() - start < std::chrono::seconds(60);
         ++frame) {
      LabViewFacade_Update();
      // Fetched anew after each frame: opening finishes inside an update, and until then there is
      // no project to ask whether it is busy.
      VoxelProject* project = BaseProject::ToVoxelProject(AppCore()->GetProject());
      if (project != nullptr && !project->IsBusy()) return true;
    }
    return false;
  }

  SharedLog m_log;
  AssertionBoxes m_boxes;
  TestSupport::TempDir m_dir;
};

TEST_F(FacadeTest, StartsOnceRunsFramesOnlyWhenStartedAndStartsAgainAfterTerminate) {
  if (!Alone()) return;
  // The reference is taken once and used across Terminate and the second Init: the driver object
  // stays, while its application and window come and go.
  ExecutionDriver& driver = LabViewFacadeDriver();
  // Made at load, untouched: no window, no application.
  EXPECT_EQ(driver.GetMode(), ExecutionDriver::NotInitialized);
  EXPECT_EQ(driver.GetWindow(), nullptr);
  EXPECT_EQ(AppCore(), nullptr);

  // Frames are counted around the call, so the case sees that no frame ran and not only that an
  // assertion was raised.
  const std::uint64_t polledBefore = PolledFrames();
  LabViewFacade_Update();
  EXPECT_EQ(PolledFrames(), polledBefore) << "a frame ran before Init";
  const std::vector<std::string> texts = m_boxes.Take();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("\"Update\" should not be called if in async mode"), std::string::npos) << texts[0];
  std::string out;
  // The refusal must come from the driver not being started. The report is the same one that
  // Update gave, and neither a progress line nor a project folder may appear.
  EXPECT_FALSE(Create("early", m_dir.Path(), m_dir.Path() / "none.tif", &out));
  // Only the assertion's report, which goes to standard output too.
  EXPECT_EQ(out.find("Creating project"), std::string::npos) << out;
  EXPECT_NE(out.find("\"Update\" should not be called if in async mode"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(m_dir.Path() / "early"));
  // Drops the texts of the refused CreateProject, so that the empty list expected after the two
  // Init calls speaks for those calls alone.
  m_boxes.Take();

  LabViewFacade_Init();
  ASSERT_EQ(driver.GetMode(), ExecutionDriver::Manual) << m_log.Text();
  Core* first = AppCore();
  ASSERT_NE(first, nullptr) << m_log.Text();
  // The handle carries the X window's id as a number. Zero is no window in X, and the plain number
  // can still be looked up on the server after the run that owned it has ended.
  const unsigned long firstWindow = reinterpret_cast<unsigned long>(driver.GetHWND());
  ASSERT_NE(firstWindow, 0ul);
  LabViewFacade_Init();  // started already: nothing
  EXPECT_EQ(AppCore(), first);
  EXPECT_EQ(reinterpret_cast<unsigned long>(driver.GetHWND()), firstWindow);
  EXPECT_EQ(m_boxes.Take(), std::vector<std::string>{});

  LabViewFacade_ToForeground();
  for (int i = 0; i < 3; ++i) LabViewFacade_Update();
  EXPECT_TRUE(driver.IsRunningForeground());
  EXPECT_EQ(ViewWindow(firstWindow), WindowView::kShown);
  EXPECT_FALSE(LabViewFacade_IsGoingToClose());
  LabViewFacade_ToBackground();
  // The background request is followed by a frame before the state is read, as the foreground
  // request above was.
  LabViewFacade_Update();
  EXPECT_TRUE(driver.IsRunningBringBackground());

  LabViewFacade_Terminate();
  EXPECT_EQ(driver.GetMode(), ExecutionDriver::NotInitialized);
  // The run is shut down: its window is gone (the X server may hand the
  // next run's window the same id).
  EXPECT_EQ(ViewWindow(firstWindow), WindowView::kNone);
  LabViewFacade_Init();
  ASSERT_EQ(driver.GetMode(), ExecutionDriver::Manual) << m_log.Text();
  ASSERT_NE(AppCore(), nullptr);
  const unsigned long secondWindow = reinterpret_cast<unsigned long>(driver.GetHWND());
  ASSERT_NE(secondWindow, 0ul);
  LabViewFacade_ToForeground();
  LabViewFacade_Update();
  EXPECT_EQ(ViewWindow(secondWindow), WindowView::kShown);
  LabViewFacade_Terminate();
}

// Two groups of refusals: calls on a started driver that has no project, and CreateProject with
// arguments or input it cannot use. After each refusal the run must still be usable for the next
// one.
TEST_F(FacadeTest, WithoutAProjectNothingHappensAndBadArgumentsAreRefused) {
  if (!Alone()) return;
  LabViewFacade_Init();
  ASSERT_NE(AppCore(), nullptr) << m_log.Text();
  LabViewFacade_SetCrosshair(1, 2, 3, true);
  LabViewFacade_SetROI(0, 0, 0, 5, 5, 5);
  // The getters answer 0 and not the 1, 2, 3 just passed in, so the setter has kept nothing for a
  // project opened later.
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), 0);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionY(), 0);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionZ(), 0);
  LabViewFacade_OpenProject(nullptr);
  // Each of the three pointers is null in turn while the other two are filled in, so a check left
  // out for one of them shows up on its own.
  EXPECT_FALSE(LabViewFacade_CreateProject(nullptr, "/tmp", "/tmp/x.tif", false));
  EXPECT_FALSE(LabViewFacade_CreateProject("p", nullptr, "/tmp/x.tif", false));
  EXPECT_FALSE(LabViewFacade_CreateProject("p", m_dir.Path().c_str(), nullptr, false));

  std::string out;
  // A missing reference file, a BMP series and a series whose slices are
  // not images: false, nothing made, nothing in the library.
  EXPECT_FALSE(Create("missing", m_dir.Path(), m_dir.Path() / "gone" / "plane_000.tif", &out));
  EXPECT_EQ(out.find("Creating project"), std::string::npos) << out;
  const fs::path bmp = m_dir.Path() / "bmp";
  ASSERT_TRUE(Write("bmp", bmp, R"({"shape": [3, 8, 8]})"));
  EXPECT_FALSE(Create("bitmaps", m_dir.Path(), bmp / "plane_000.bmp", &out));
  // Compared as a whole: the message has no line end, and no progress line may stand before or
  // after it.
  EXPECT_EQ(out, "Unsupported file type.");
  const fs::path broken = m_dir.Path() / "broken";
  fs::create_directories(broken);
  // Names and extension are those of a proper PNG series and only the contents are wrong, so the
  // refusal has to come from reading the slices. Progress lines are allowed here; the finishing
  // line is not.
  for (int z = 0; z < 3; ++z) std::ofstream(broken / ("plane_00" + std::to_string(z) + ".png")) << "not a png";
  EXPECT_FALSE(Create("broken", m_dir.Path(), broken / "plane_000.png", &out));
  EXPECT_EQ(out.find("Finished creating project!"), std::string::npos) << out;
  // A conversion that fails half way (a plane cut short) ends the frames,
  // makes nothing and leaves an older project of the name whole.
  const fs::path good = m_dir.Path() / "good";
  ASSERT_TRUE(Write("tiff", good, R"({"shape": [6, 32, 32], "dtype": "uint8", "layout": "planes"})"));
  ASSERT_TRUE(Create("kept", m_dir.Path(), good / "plane_000.tif", &out)) << out;
  const fs::path cut = m_dir.Path() / "cut";
  ASSERT_TRUE(Write("tiff", cut, R"({"shape": [6, 32, 32], "dtype": "uint8", "layout": "planes"})"));
  // Planes count from 000, so this is the fourth of six: three whole planes come before the
  // damaged one, and the conversion is under way when it fails.
  fs::resize_file(cut / "plane_003.tif", 300);
  // Cleared so that the file name looked for below can only come from the failing conversion.
  m_log.Clear();
  EXPECT_FALSE(Create("kept", m_dir.Path(), cut / "plane_000.tif", &out));
  EXPECT_EQ(out.find("Finished creating project!"), std::string::npos) << out;
  EXPECT_NE(m_log.Text().find("plane_003.tif"), std::string::npos) << m_log.Text();
  std::string check;
  // Compared with the array of the first, good series: the failed attempt used the same project
  // name and folder, and must not have replaced or touched the older volume.
  EXPECT_EQ(RunCommand(Fixtures() + " check " + TestSupport::ShellQuote((m_dir.Path() / "kept" / "kept.vxg").string()) +
                           " " + TestSupport::ShellQuote((good / "source.npy").string()) + " 2>&1",
                       &check),
            0)
      << "the older project was not kept: " << check;
  // Entries are matched by their path under this case's folder, since the library may list
  // projects from elsewhere. "kept" is passed over because its first creation succeeded.
  for (const VolumeLibrary::LibraryEntry& entry : AppCore()->GetVolumeLibrary()->GetLibraryEntries()) {
    if (entry.name == "kept") continue;
    EXPECT_EQ(entry.path.find(m_dir.Path().string()), std::string::npos) << entry.path;
  }

  for (const char* name : {"missing", "bitmaps", "broken"}) {
    EXPECT_FALSE(fs::exists(m_dir.Path() / name / (std::string(name) + ".vxg"))) << name;
  }
  LabViewFacade_Terminate();
}

// One input format. The kind also names the input folder, the project ("from-png") and the
// converter's copy, so it must be unique in the list.
struct SeriesCase {
  const char* kind;     // tool_fixtures.py mode
  const char* fixture;  // its JSON
  // The slice handed to CreateProject, relative to the input folder. It is empty for DICOM, whose
  // file is found by a scan.
  const char* reference;
};

// The first loop creates a project per format and compares each with its source and with the
// converter's result. The index is read only after the loop, so an entry lost when a later project
// is added would be noticed.
TEST_F(FacadeTest, SeriesOfEveryWriterBecomeProjectsThatKeepTheirVoxelsSizeAndLibraryEntry) {
  if (!Alone()) return;
  const std::vector<SeriesCase> cases = {
      {"dicom", R"({"shape": [5, 12, 10], "spacing": [0.25, 1.5]})", ""},
      {"png", R"({"shape": [4, 9, 11], "dtype": "uint16"})", "plane_000.png"},
      {"jpeg", R"({"shape": [4, 16, 16]})", "plane_000.jpg"},
      {"tiff", R"({"shape": [6, 10, 12], "dtype": "uint16", "layout": "planes", "resolution": 20000})",
       "plane_000.tif"},
      {"czi", R"({"shape": [1, 4, 10, 9], "dtype": "uint16", "distance": [5e-7, 5e-7, 2e-6]})", "vol.czi"},
  };
  LabViewFacade_Init();
  ASSERT_NE(AppCore(), nullptr) << m_log.Text();
  const fs::path projects = m_dir.Path() / "projects";
  fs::create_directories(projects);
  for (const SeriesCase& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path input = m_dir.Path() / (std::string("in-") + c.kind);
    ASSERT_TRUE(Write(c.kind, input, c.fixture));
    fs::path reference = input / c.reference;
    if (std::string(c.kind) == "dicom") {
      // The scan leaves out source.npy by its extension. Directory order is unspecified and the
      // last match wins, so any slice of the series has to do as the reference.
      for (const fs::directory_entry& entry : fs::directory_iterator(input))
        if (entry.path().extension() == ".dcm" || entry.path().extension().empty()) reference = entry.path();
    }
    const std::string name = std::string("from-") + c.kind;
    std::string out;
    ASSERT_TRUE(Create(name, projects, reference, &out)) << out << m_log.Text();
    // "Creating project...\n" k times, then the end line.
    const std::string progress = "Creating project...\n";
    const std::string end = "Finished creating project!\n";
    // Guards the subtraction below: with a shorter output the unsigned difference would wrap round
    // and substr would throw instead of giving a readable failure.
    ASSERT_GE(out.size(), end.size()) << out;
    ASSERT_EQ(out.substr(out.size() - end.size()), end) << out;
    const std::string before = out.substr(0, out.size() - end.size());
    ASSERT_EQ(before.size() % progress.size(), 0u) << out;
    for (std::size_t at = 0; at < before.size(); at += progress.size())
      EXPECT_EQ(before.substr(at, progress.size()), progress) << out;

    const fs::path vxg = projects / name / (name + ".vxg");
    std::string check;
    EXPECT_EQ(RunCommand(Fixtures() + " check " + TestSupport::ShellQuote(vxg.string()) + " " +
                             TestSupport::ShellQuote((input / "source.npy").string()) + " 2>&1",
                         &check),
              0)
        << check;

    // The voxel size the converter stores for the same series.
    const fs::path converted = m_dir.Path() / "converted";
    // A folder apart from the projects' own, shared by all the kinds; creating it again on later
    // rounds does nothing.
    fs::create_directories(converted);
    std::string output;
    ASSERT_EQ(RunCommand(TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                             TestSupport::ShellQuote(reference.string()) + " " +
                             TestSupport::ShellQuote(converted.string()) + " --name " + c.kind + " 2>&1",
                         &output),
              0)
        << output;
    ProjectIO::Project made = ProjectIO::OpenProject(VF::Path(vxg.string()));
    ProjectIO::Project peer = ProjectIO::OpenProject(VF::Path((converted / c.kind / (std::string(c.kind) + ".vxg")).string()));
    ASSERT_EQ(made.GetStatus(), ProjectIO::PS_VALID);
    ASSERT_EQ(peer.GetStatus(), ProjectIO::PS_VALID);
    // Size and unit are compared together, because equal numbers in different units would be
    // different sizes.
    EXPECT_EQ(made.GetVoxelSize(), peer.GetVoxelSize());
    EXPECT_EQ(made.GetVoxelUnit(), peer.GetVoxelUnit());
    made.Close();
    peer.Close();
  }
  // The application's library saves its whole index again.
  VolumeLibrary::LibraryEntry other;
  other.name = "unrelated";
  other.path = (m_dir.Path() / "unrelated" / "unrelated.vxg").string();
  // This save writes out the list held in memory. Had the new projects reached the file but not
  // that list, it would drop them, and the search below would fail.
  AppCore()->GetVolumeLibrary()->PutEntry(other, std::string(), true);

  const fs::path index = VF::FileSystem::GetAbsolutePath("VoxmiraProjectsLibrary.json", VF::Location::ProgramData);
  std::ifstream in(index);
  ASSERT_TRUE(in) << index;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
  std::stringstream text;
  // Written out again by JsonCpp, so the search does not depend on how the file itself is laid out
  // or escapes its slashes.
  text << root.toStyledString();
  for (const SeriesCase& c : cases) {
    const std::string name = std::string("from-") + c.kind;
    const std::string path = projects.string() + "/" + name + "/" + name + ".vxg";
    // The quotation marks belong to the search text: they make the whole string match, not a
    // longer path that contains this one.
    EXPECT_NE(text.str().find("\"" + path + "\""), std::string::npos) << name << " is not in the index:\n"
                                                                       << text.str();
    bool found = false;
    for (const VolumeLibrary::LibraryEntry& entry : AppCore()->GetVolumeLibrary()->GetLibraryEntries()) {
      if (entry.path != path) continue;
      found = true;
      // The same values are expected for all five formats, though their voxels are of 8 or 16
      // bits: sign and data type are left undetermined in the entry.
      EXPECT_EQ(entry.type, VolumeLibrary::LibraryEntry::DENSE);
      EXPECT_EQ(entry.name, name);
      EXPECT_EQ(entry.isSigned, VolumeLibrary::LibraryEntry::UNKNOWN);
      EXPECT_TRUE(entry.local);
      EXPECT_FALSE(entry.mandatory);
      EXPECT_EQ(entry.dataType, "");
    }
    EXPECT_TRUE(found) << name;
  }
  LabViewFacade_Terminate();
}

// Checks both directions of the conversion between facade voxels and the project's centred
// coordinates: internal = (voxel - count / 2) x voxel size. The depth is taken from the opened
// project because of the padding, so the expected z values are formulas.
TEST_F(FacadeTest, OpenedProjectTakesTheCrosshairAndRegionInVoxelsFromTheBottomLeftCorner) {
  if (!Alone()) return;
  LabViewFacade_Init();
  ASSERT_NE(AppCore(), nullptr) << m_log.Text();
  LabViewFacade_ToForeground();
  const fs::path input = m_dir.Path() / "in";
  ASSERT_TRUE(Write("tiff", input, R"({"shape": [50, 100, 100], "dtype": "uint8", "layout": "stack"})"));
  std::string out;
  ASSERT_TRUE(Create("cross", m_dir.Path(), input / "stack.tif", &out)) << out << m_log.Text();
  const fs::path vxg = m_dir.Path() / "cross" / "cross.vxg";
  {
    ProjectIO::Project project = ProjectIO::OpenProject(VF::Path(vxg.string()));
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    // Set in the stored project and closed before it is opened in the application. The z size
    // differs from x and y, so a scale taken from the wrong axis gives a wrong number.
    project.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
    project.Close();
  }
  LabViewFacade_OpenProject(vxg.c_str());
  // The call only begins the opening: the card manager reports a restore in progress, and the
  // project appears in the frames that follow.
  EXPECT_TRUE(AppCore()->GetCardManager()->GetIsRestoringSharedCard().first);
  EXPECT_EQ(AppCore()->GetProject(), nullptr) << "shown before a frame";
  ASSERT_TRUE(FramesUntilOpen()) << m_log.Text();
  VoxelProject* project = BaseProject::ToVoxelProject(AppCore()->GetProject());
  ASSERT_NE(project, nullptr);
  // The store pads the depth of 50 to whole blocks; the image starts at
  // the padded box's lower corner, so the facade counts from there and the
  // centre lies half the padded depth up.
  const glm::vec3 stack = project->GetStackSize();
  // 100 voxels of 0.5 each make 50.
  ASSERT_NEAR(stack.x, 50.0f, 1e-4f);
  ASSERT_NEAR(stack.y, 50.0f, 1e-4f);
  const float depth = stack.z / 2.0f;  // padded voxels
  ASSERT_GE(depth, 50.0f);
  // The stack size was divided by the z voxel size of 2. A fraction here would mean that the size
  // set above was not the one in use, and the z values below rest on it.
  ASSERT_EQ(depth, std::floor(depth));

  LabViewFacade_SetCrosshair(10, 20, 30, true);
  const glm::vec3 internal = project->GetCrosshair()->GetPosition();
  // x is (10 - 50) x 0.5 = -20 and y is (20 - 50) x 0.5 = -15. For z, a padded depth of 64 would
  // give (30 - 32) x 2 = -4.
  EXPECT_FLOAT_EQ(internal.x, -20.0f);
  EXPECT_FLOAT_EQ(internal.y, -15.0f);
  EXPECT_FLOAT_EQ(internal.z, (30.0f - depth / 2.0f) * 2.0f);
  EXPECT_TRUE(project->GetCrosshair()->GetVisible());
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), 10);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionY(), 20);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionZ(), 30);
  LabViewFacade_SetCrosshair(10, 20, 30, false);
  EXPECT_FALSE(project->GetCrosshair()->GetVisible());

  // Truncation toward zero: voxel = internal / size + voxels / 2.
  const float zc = depth;  // internal z of voxel position v is (v - depth / 2) * 2 = 2v - depth
  // An internal position and the whole voxels that the getters must report for it.
  struct Case {
    glm::vec3 internal;
    int x, y, z;
  };
  // The first row would pass with rounding down as well. In the second, -0.2 and -0.25 must give 0
  // where rounding down gives -1. In the third, 99.9 must give 99 where rounding to nearest gives
  // 100, and -2 shows that positions outside the volume are not clamped.
  const std::vector<Case> cases = {
      {{0.15f, 0.0f, 0.6f - zc}, 50, 50, 0},        // 50.3, 50, 0.3
      {{-24.9f, -25.1f, -0.5f - zc}, 0, 0, 0},      // 0.2, -0.2, -0.25
      {{-26.0f, 24.95f, 99.9f - zc}, -2, 99, 49},   // -2.0, 99.9, 49.95
  };
  for (const Case& c : cases) {
    // Placed directly on the project's crosshair, because the facade's setter is given whole
    // voxels and could not produce these fractions.
    project->GetCrosshair()->SetPosition(c.internal);
    EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), c.x) << c.internal.x;
    EXPECT_EQ(LabViewFacade_GetCrosshairPositionY(), c.y) << c.internal.y;
    EXPECT_EQ(LabViewFacade_GetCrosshairPositionZ(), c.z) << c.internal.z;
  }

  // Reversed corners make the same box.
  ROIManager* roi = project->GetROIManager();
  ASSERT_NE(roi, nullptr);
  // The first corner is the higher one on all three axes. x 20 and 80 become -15 and 15, y 10 and
  // 60 become -20 and 5, and z 5 and 40 become 10 and 80 less the padded depth. Setting the region
  // also makes it visible.
  LabViewFacade_SetROI(80, 60, 40, 20, 10, 5);
  EXPECT_TRUE(roi->GetShowRoi());
  const glm::vec3 low = roi->GetMin();
  const glm::vec3 high = roi->GetMax();
  EXPECT_FLOAT_EQ(low.x, -15.0f);
  EXPECT_FLOAT_EQ(low.y, -20.0f);
  EXPECT_FLOAT_EQ(low.z, 10.0f - zc);
  EXPECT_FLOAT_EQ(high.x, 15.0f);
  EXPECT_FLOAT_EQ(high.y, 5.0f);
  EXPECT_FLOAT_EQ(high.z, 80.0f - zc);
  // A few frames with the region shown, so that it is also drawn before the run ends.
  for (int i = 0; i < 3; ++i) LabViewFacade_Update();
  LabViewFacade_Terminate();
}

// The crosshair placed in whole voxels is drawn where numpy puts those
// voxels: (voxel - size in voxels / 2) x voxel size, projected by its own
// camera model.
TEST_F(FacadeTest, TheCrosshairSetInVoxelsIsDrawnWhereNumpyProjectsThem) {
  // The engine and numpy share only the whole voxel, the voxel counts and the voxel size. Each
  // works out the marker's place for itself, and the drawn picture is compared with numpy's.
  if (!Alone()) return;
  LabViewFacade_Init();
  ASSERT_NE(AppCore(), nullptr) << m_log.Text();
  CrosshairSettings settings;
  LabViewFacade_ToForeground();
  std::string image;
  ASSERT_EQ(RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script("open_fixtures.py")) + " " +
                           TestSupport::ShellQuote((m_dir.Path() / "in").string()) + " spheres 1 1 1 2>&1",
                       &image),
            0)
      << image;
  while (!image.empty() && image.back() == '\n') image.pop_back();
  std::string out;
  ASSERT_TRUE(Create("marker", m_dir.Path(), image, &out)) << out << m_log.Text();
  const fs::path vxg = m_dir.Path() / "marker" / "marker.vxg";
  // Voxels of unequal sides, so that a mix-up of axes or of the scale
  // moves the marker.
  const glm::vec3 voxelSize(0.5f, 0.5f, 2.0f);
  {
    ProjectIO::Project project = ProjectIO::OpenProject(VF::Path(vxg.string()));
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    project.SetVoxelSize(voxelSize);
    project.Close();
  }
  LabViewFacade_OpenProject(vxg.c_str());
  ASSERT_TRUE(FramesUntilOpen()) << m_log.Text();
  VoxelProject* project = BaseProject::ToVoxelProject(AppCore()->GetProject());
  ASSERT_NE(project, nullptr);
  ASSERT_NE(project->GetCrosshair(), nullptr);
  // The image's 128 voxels across; the store may pad the depth.
  const glm::vec3 counts = project->GetStackSize() / voxelSize;
  // The placement below centres on half of these counts, so x and y must be exactly the image's
  // own.
  ASSERT_FLOAT_EQ(counts.x, 128.0f);
  ASSERT_FLOAT_EQ(counts.y, 128.0f);
  ASSERT_GE(counts.z, 128.0f);

  CrosshairPicture picture(LabViewFacadeDriver(), *project, 60000.0f / 65535.0f);
  // The whole voxel nearest to a point in front of the volume (outside it,
  // so some coordinates may be negative or past the far side).
  const glm::vec3 wanted = picture.InFront() / voxelSize + counts / 2.0f;
  // Rounded to the nearest with lround, which also treats negative values evenly, where a bare
  // cast would cut toward zero. An internal x of 3.2 gives 6.4 + 64 = 70.4, so voxel 70, which the
  // facade places at (70 - 64) x 0.5 = 3. The marker therefore sits up to half a voxel from the
  // chosen point, and the check has to start from the voxel, not from that point.
  const glm::ivec3 voxel(static_cast<int>(std::lround(wanted.x)), static_cast<int>(std::lround(wanted.y)),
                         static_cast<int>(std::lround(wanted.z)));
  LabViewFacade_SetCrosshair(voxel.x, voxel.y, voxel.z, true);
  EXPECT_TRUE(project->GetCrosshair()->GetVisible());
  ASSERT_TRUE(picture.Settle()) << m_log.Text();
  // Members of a JSON object without its braces, for Check to set into its own. They give the
  // voxel and not the engine's internal position, which would hide an error in the facade's
  // conversion.
  std::ostringstream placement;
  placement << "\"voxel\": [" << voxel.x << ", " << voxel.y << ", " << voxel.z << "], \"counts\": ["
            << counts.x << ", " << counts.y << ", " << counts.z << "], \"voxelSize\": [" << voxelSize.x << ", "
            << voxelSize.y << ", " << voxelSize.z << "]";
  EXPECT_TRUE(picture.Check(m_dir.Path(), placement.str()));
  LabViewFacade_Terminate();
}

// What instrument software sees: the host library's dynamic symbols, and a
// Python ctypes caller that knows nothing but their names.
TEST_F(FacadeTest, ACtypesCallerDrivesTheHostLibraryByItsUnmangledNames) {
  // The driver is not started in this process: the Python child loads the host library and runs it
  // there.
  if (!Alone()) return;
  std::string symbols;
  ASSERT_EQ(RunCommand("nm -D --defined-only " + TestSupport::ShellQuote(VOXMIRA_HOST_LIBRARY), &symbols), 0);
  for (const char* name :
       {"LabViewFacade_Init", "LabViewFacade_Update", "LabViewFacade_IsGoingToClose", "LabViewFacade_ToForeground",
        "LabViewFacade_ToBackground", "LabViewFacade_Terminate", "LabViewFacade_OpenProject",
        "LabViewFacade_CreateProject", "LabViewFacade_GetCrosshairPositionX", "LabViewFacade_GetCrosshairPositionY",
        "LabViewFacade_GetCrosshairPositionZ", "LabViewFacade_SetCrosshair", "LabViewFacade_SetROI"}) {
    // In nm's listing T marks a global function in the code section. The space before and the line
    // end after the name make it match whole, so a mangled or longer name does not count.
    EXPECT_NE(symbols.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
  }
  // A mangled C++ name starts with _Z and the length of the name, 10 for OpenDICOMs and 8 for
  // OpenPNGs. The parameter types follow, so only the beginning is compared.
  EXPECT_NE(symbols.find(" T _Z10OpenDICOMs"), std::string::npos) << "OpenDICOMs is a C++ export";
  EXPECT_NE(symbols.find(" T _Z8OpenPNGs"), std::string::npos) << "OpenPNGs is a C++ export";

  const fs::path input = m_dir.Path() / "in";
  ASSERT_TRUE(Write("tiff", input, R"({"shape": [8, 16, 16], "dtype": "uint8", "layout": "stack"})"));
  const std::string caller = std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_FACADE_CTYPES) +
                             " " + TestSupport::ShellQuote(VOXMIRA_HOST_LIBRARY);
  std::string output;
  ASSERT_EQ(RunCommand(caller + " run " + TestSupport::ShellQuote(m_dir.Path().string()) + " " +
                           TestSupport::ShellQuote((input / "stack.tif").string()) + " 2>/dev/null",
                       &output),
            0)
      << output;
  // Progress lines come first and the caller's result last, so the text is cut at the last opening
  // brace. The result must hold no nested object, and with no brace at all substr throws and the
  // case fails.
  const std::string last = output.substr(output.rfind('{'));
  EXPECT_NE(last.find("\"created\": true"), std::string::npos) << output;
  EXPECT_NE(last.find("\"vxg\": true"), std::string::npos) << output;
  EXPECT_NE(last.find("\"crosshair\": [3, 4, 5]"), std::string::npos) << output;
  EXPECT_NE(output.find("Finished creating project!\n"), std::string::npos) << output;
  std::string check;
  EXPECT_EQ(RunCommand(Fixtures() + " check " + TestSupport::ShellQuote((m_dir.Path() / "ctypes" / "ctypes.vxg").string()) +
                           " " + TestSupport::ShellQuote((input / "source.npy").string()) + " 2>&1",
                       &check),
            0)
      << check;

  // Started and left without Terminate: the process still ends cleanly.
  output.clear();
  // Standard error is kept this time, so messages printed while the process ends are in the text
  // searched below, and the exit status must be 0 as well.
  EXPECT_EQ(RunCommand(caller + " leave 2>&1", &output), 0) << output;
  EXPECT_NE(output.find("left"), std::string::npos) << output;
  EXPECT_EQ(output.find("about to close"), std::string::npos) << output;
}

}  // namespace
}  // namespace DriverTest
