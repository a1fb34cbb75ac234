// A new project that replaces the project folder of its name: the old one
// stays whole when the replacement fails, when the old one is open and when
// the process is killed at any moment (at random and at each of the moves,
// in a child copy of this program), and what a killed run left is put right
// by the next one.
#include "projectfileio/projectreplacement.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "projectfolderfixture.h"
#include "support/childprocess.h"
#include "support/skipreasons.h"

namespace {

using namespace ProjectFolderTesting;
using ProjectIO::ProjectReplacement;

constexpr const char *k_childVariable = "VOXMIRA_REPLACEMENT_CHILD";
constexpr const char *k_stepVariable = "VOXMIRA_REPLACEMENT_STOP_AT";
constexpr int k_frames = 3;

// Builds the new project `name` in `projects` as the creation command does
// (created, written, finalised, closed, installed), with `note` stored.
bool ReplaceWith(const fs::path &projects, const std::string &name,
                 const std::string &note,
                 const std::function<void(ProjectReplacement::Step)> &hook,
                 std::string &reason) {
  ProjectReplacement replacement(projects, name);
  replacement.SetStepHook(hook);
  {
    ProjectIO::Project project = replacement.Create();
    if (project.GetPathToVxgFile().empty()) {
      reason = "not created";
      return false;
    }
    WriteBlocks(project, k_frames);
    project.FinilizeConversion();
    PutNote(project, note);
    project.Close();
  }
  return replacement.Install(reason);
}

// The names beside the projects' own.
std::set<std::string> Names(const fs::path &folder) {
  std::set<std::string> names;
  for (const auto &item : fs::directory_iterator(folder))
    names.insert(item.path().filename().string());
  return names;
}

class ProjectReplacementTest : public ProjectFolderTest {
protected:
  fs::path Aside() const {
    return ProjectIO::ReplacementAsideFolder(Projects(), k_name);
  }
  fs::path Build() const {
    return ProjectIO::ReplacementBuildFolder(Projects(), k_name);
  }

  // Opens the project; its note, or why it did not open.
  std::string OpenedNote() {
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
    const ProjectIO::ProjectStatus status = project.GetStatus();
    std::string note = status == ProjectIO::PS_VALID
                           ? GetNote(project)
                           : "status " + std::to_string(status);
    if (status == ProjectIO::PS_VALID &&
        ReadBlockBytes(project, k_frames - 1, 0) !=
            BlockContent(k_frames - 1, 0)) {
      note += " with other voxels";
    }
    project.Close();
    return note;
  }
};

TEST_F(ProjectReplacementTest,
       TheNewProjectTakesThePlaceOfTheOldOneAndNothingIsLeftBeside) {
  for (const bool oldOne : {false, true}) {
    SCOPED_TRACE(oldOne ? "replacing" : "into nothing");
    fs::remove_all(ProjectPath());
    if (oldOne)
      WriteClosedProject("old", k_name, k_frames);
    std::string reason;
    ASSERT_TRUE(ReplaceWith(Projects(), k_name, "new", {}, reason)) << reason;
    EXPECT_EQ(Names(Projects()), std::set<std::string>{k_name});
    EXPECT_EQ(OpenedNote(), "new");
  }
}

// A move that fails puts the old project back, byte for byte; so does a
// refusal of an old project that is open, before anything moves.
TEST_F(ProjectReplacementTest, AFailureOrAnOpenOldProjectLeavesTheOldOneWhole) {
  WriteClosedProject("old", k_name, k_frames);
  const TestSupport::FolderState before =
      TestSupport::ReadFolderState(ProjectPath());
  std::string reason;
  const fs::path built = Build() / k_name;
  EXPECT_FALSE(ReplaceWith(
      Projects(), k_name, "new",
      [&](ProjectReplacement::Step step) {
        if (step == ProjectReplacement::Step::OldMovedAside)
          fs::remove_all(built);
      },
      reason));
  EXPECT_NE(reason.find("cannot be moved to " + ProjectPath().string()),
            std::string::npos)
      << reason;
  EXPECT_TRUE(TestSupport::ReadFolderState(ProjectPath()) == before);
  EXPECT_EQ(Names(Projects()), std::set<std::string>{k_name});

  {
    ProjectIO::Project open = ProjectIO::OpenProject(ProjectPath());
    ASSERT_EQ(open.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_FALSE(ReplaceWith(Projects(), k_name, "new", {}, reason));
    EXPECT_NE(reason.find("is open in this or another process"),
              std::string::npos)
        << reason;
    EXPECT_EQ(Names(Projects()), std::set<std::string>{k_name});
    EXPECT_EQ(GetNote(open), "old");
  }
  EXPECT_EQ(OpenedNote(), "old");
}

// What a killed run can leave, and what the next run makes of it: the old
// project back when nothing took its place, the aside copy removed when the
// new one did, kept when something else stands there; an unfinished build
// removed unless a process still writes it.
TEST_F(ProjectReplacementTest, RecoveryPutsBackOrRemovesWhatAKilledRunLeft) {
  std::string reason;
  // Moved aside, nothing in its place.
  WriteClosedProject("old", k_name, k_frames);
  const TestSupport::FolderState old =
      TestSupport::ReadFolderState(ProjectPath());
  fs::rename(ProjectPath(), Aside());
  fs::create_directories(Build() / k_name);
  TestSupport::WriteFileBytes(Build() / k_name / (std::string(k_name) + ".vxg"),
                              "half a volume");
  EXPECT_TRUE(ProjectIO::RecoverProjectReplacement(Projects(), k_name, reason))
      << reason;
  EXPECT_EQ(Names(Projects()), std::set<std::string>{k_name});
  EXPECT_TRUE(TestSupport::ReadFolderState(ProjectPath()) == old);

  // Moved aside beside the project that replaced it.
  fs::copy(ProjectPath(), Aside(), fs::copy_options::recursive);
  EXPECT_TRUE(ProjectIO::RecoverProjectReplacement(Projects(), k_name, reason))
      << reason;
  EXPECT_EQ(Names(Projects()), std::set<std::string>{k_name});
  EXPECT_TRUE(TestSupport::ReadFolderState(ProjectPath()) == old);

  // Something else in the project's place: the aside copy may be all that
  // is left of the project.
  fs::rename(ProjectPath(), Aside());
  TestSupport::WriteFileBytes(ProjectPath(), "a file of the user's");
  EXPECT_TRUE(ProjectIO::RecoverProjectReplacement(Projects(), k_name, reason))
      << reason;
  EXPECT_TRUE(TestSupport::ReadFolderState(Aside()) == old);
  EXPECT_EQ(TestSupport::ReadFileBytes(ProjectPath()), "a file of the user's");
  fs::remove(ProjectPath());
  fs::rename(Aside(), ProjectPath());

  // A build that this process is still writing stays.
  {
    ProjectReplacement replacement(Projects(), k_name);
    ProjectIO::Project project = replacement.Create();
    ASSERT_FALSE(project.GetPathToVxgFile().empty());
    EXPECT_TRUE(
        ProjectIO::RecoverProjectReplacement(Projects(), k_name, reason))
        << reason;
    EXPECT_TRUE(fs::is_directory(Build() / k_name));
    project.Close();
    replacement.Discard();
  }
  EXPECT_EQ(Names(Projects()), std::set<std::string>{k_name});
  EXPECT_EQ(OpenedNote(), "old");
}

// The child half: one replacement, told to the parent as it starts; with a
// step named, the process ends itself there as a kill would.
TEST(ProjectReplacementChild, ReplacesOnce) {
  const char *job = std::getenv(k_childVariable);
  if (job == nullptr)
    GTEST_SKIP() << TestSupport::k_skipChildHalf
                 << ": run by ProjectReplacementTest only";
  const std::string text(job);
  const std::size_t bar = text.find('|');
  const fs::path projects = text.substr(0, bar);
  const std::string note = text.substr(bar + 1);
  const char *stopAt = std::getenv(k_stepVariable);
  const int stop = stopAt != nullptr ? std::atoi(stopAt) : -1;
  std::printf("ready\n");
  std::fflush(stdout);
  std::string reason;
  const bool done = ReplaceWith(
      projects, k_name, note,
      [stop](ProjectReplacement::Step step) {
        if (static_cast<int>(step) == stop)
          raise(SIGKILL);
      },
      reason);
  EXPECT_TRUE(done) << reason;
  std::printf("done\n");
  std::fflush(stdout);
}

// Kills at random moments over a whole run and at each move: after every
// kill the project's place holds the old project (byte for byte) or the
// complete new one, or is empty with the old one whole aside; after the
// next run's recovery it holds one of the two, which opens, and nothing is
// left beside it.
TEST_F(ProjectReplacementTest,
       AKillAtAnyMomentLeavesTheOldOrTheNewProjectWhole) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto run = [&](const std::string &note, int stopAt,
                       std::chrono::microseconds killAfter) {
    setenv(k_childVariable, (Projects().string() + "|" + note).c_str(), 1);
    if (stopAt >= 0) {
      setenv(k_stepVariable, std::to_string(stopAt).c_str(), 1);
    } else {
      unsetenv(k_stepVariable);
    }
    TestSupport::ChildProgram child(
        {self, "--gtest_filter=ProjectReplacementChild.ReplacesOnce"});
    unsetenv(k_childVariable);
    unsetenv(k_stepVariable);
    EXPECT_TRUE(child.Started());
    std::string line;
    while (line != "ready" &&
           !(line = child.ReadLine(std::chrono::seconds(60))).empty()) {
    }
    EXPECT_EQ(line, "ready");
    if (stopAt < 0 && killAfter.count() >= 0) {
      std::this_thread::sleep_for(killAfter);
      return child.KillAndWait(SIGKILL);
    }
    return child.WaitExit(std::chrono::seconds(60)).value_or(-1);
  };

  WriteClosedProject("round 0", k_name, k_frames);
  // A whole run sets the span the random kills land in.
  const auto start = std::chrono::steady_clock::now();
  const int whole = run("round 1", -1, std::chrono::microseconds(-1));
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0) << whole;
  ASSERT_EQ(OpenedNote(), "round 1");

  std::mt19937 random(20270101);
  std::uniform_int_distribution<long> moment(0, span.count() * 11 / 10);
  std::string current = "round 1";
  int newOnes = 0;
  for (int round = 2; round < 20; ++round) {
    const int stopAt = round < 8 ? (round - 2) % 3 : -1;
    const std::chrono::microseconds killAfter(stopAt < 0 ? moment(random) : 0);
    const std::string note = "round " + std::to_string(round);
    SCOPED_TRACE(note + (stopAt >= 0
                             ? " stopped at step " + std::to_string(stopAt)
                             : " killed after " +
                                   std::to_string(killAfter.count()) + " us"));
    const TestSupport::FolderState before =
        TestSupport::ReadFolderState(ProjectPath());
    const int status = run(note, stopAt, killAfter);
    if (stopAt >= 0)
      EXPECT_TRUE(WIFSIGNALED(status)) << status;

    // Never both gone: the place, or the copy aside, holds a project.
    EXPECT_TRUE(
        fs::is_regular_file(ProjectPath() / (std::string(k_name) + ".vxg")) ||
        fs::is_regular_file(Aside() / (std::string(k_name) + ".vxg")));
    std::string reason;
    EXPECT_TRUE(
        ProjectIO::RecoverProjectReplacement(Projects(), k_name, reason))
        << reason;
    EXPECT_EQ(Names(Projects()), std::set<std::string>{k_name});
    if (TestSupport::ReadFolderState(ProjectPath()) == before) {
      EXPECT_EQ(OpenedNote(), current);
    } else {
      EXPECT_EQ(OpenedNote(), note);
      current = note;
      ++newOnes;
    }
  }
  // Step 1 and 2 (the new one in place) replace; step 0 and early kills do not.
  EXPECT_GE(newOnes, 4);
}

} // namespace
