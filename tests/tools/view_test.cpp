// voxmira view end to end, as a user runs it under Xvfb: a 64^3 stack with
// a bright cube in one corner and a bar along x (open_fixtures.py's
// "corner", written by tifffile) converted by the built tool and opened in
// its window. scripts/view_harness.py drives the window: it finds it with
// xdotool, reads its frame and title with xprop, hides the room with N,
// compares the settled picture (import) inside the volume's projected box
// with the numpy caster at the desktop camera and the default placement,
// and closes it as a window manager does or stops the process with a
// signal. After each run the project's metadata is archived ("<N>.vxm",
// read by Python's zipfile) and its live database folder is gone. What
// cannot be viewed (no project, no display, no resources, a damaged
// project, a project another view holds) is refused before any window. An
// idle window rests, and its session keeps the terminal for the user. A
// project's imported surface shows where a numpy rasteriser puts it.
#include <future>

#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

TEST_F(ViewTest, AFramedWindowTitledVoxmiraShowsTheCastersPicture) {
  const fs::path shot = m_host / "view.png";
  const std::string verdict = Harness("look " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " +
                                      Quote(shot.string()) + " " + std::to_string(k_cornerWindowLow) +
                                      " " + std::to_string(k_cornerValue));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the picture: " << shot << ")";
  ExpectClosed(m_project);
}

// The user's ways out: the window manager's close, Ctrl+C and a session's
// SIGTERM each end the process with status 0, the project closed as the
// application closes it. A path with a trailing separator opens the same.
// The first view is the home's first; the others, each on a copy of the
// project and of the home as the first left them (the store refuses a
// second view of an open project), run side by side.
TEST_F(ViewTest, EveryWayOutEndsWithStatusZeroAndTheProjectArchived) {
  struct Ending {
    const char* how;
    // The path given to the view, from the project's .vxg.
    std::string (*given)(const std::string& project);
  };
  const auto asIs = [](const std::string& project) { return project; };
  const auto withSeparator = [](const std::string& project) { return project + "/"; };
  const auto folderWithSeparator = [](const std::string& project) {
    return fs::path(project).parent_path().string() + "/";
  };
  const std::vector<Ending> endings = {{"wm", asIs},
                                       {"sigint", asIs},
                                       {"sigterm", asIs},
                                       {"wm", withSeparator},
                                       {"sigint", folderWithSeparator}};
  // Each ending's project and home.
  std::vector<std::string> projects = {m_project}, homes = {Home()};
  const auto run = [&](std::size_t i) {
    return Harness("end " + Quote(Tool()) + " " + Quote(projects[i]) + " " + Quote(homes[i]) + " " +
                   endings[i].how + " " + Quote(endings[i].given(projects[i])));
  };
  const auto expect = [&](std::size_t i, const std::string& verdict) {
    SCOPED_TRACE(std::string(endings[i].how) + " " + endings[i].given(projects[i]));
    EXPECT_EQ(verdict, "ok\n");
    ExpectClosed(projects[i], homes[i]);
  };
  expect(0, run(0));
  const fs::path parent = fs::path(m_project).parent_path().parent_path();
  for (std::size_t i = 1; i < endings.size(); ++i) {
    const fs::path copy = m_host / ("ending-" + std::to_string(i));
    fs::create_directories(copy);
    fs::copy(parent, copy / "projects", fs::copy_options::recursive);
    fs::copy(Home(), copy / "home", fs::copy_options::recursive);
    projects.push_back((copy / "projects" / fs::relative(m_project, parent)).string());
    homes.push_back((copy / "home").string());
    // The home's project library names the project by its path: the copy's.
    for (const auto& entry : fs::recursive_directory_iterator(homes[i])) {
      if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
      std::string text = TestSupport::ReadFileBytes(entry.path());
      std::size_t at = text.find(m_project);
      while (at != std::string::npos) {
        text.replace(at, m_project.size(), projects[i]);
        at = text.find(m_project, at + projects[i].size());
      }
      TestSupport::WriteFileBytes(entry.path(), text);
    }
  }
  std::vector<std::future<std::string>> verdicts;
  for (std::size_t i = 1; i < endings.size(); ++i) verdicts.push_back(std::async(std::launch::async, run, i));
  for (std::size_t i = 1; i < endings.size(); ++i) expect(i, verdicts[i - 1].get());
}

// What cannot be viewed is refused before any window, with one line naming
// the file and the reason, and status 1.
TEST_F(ViewTest, WhatCannotBeViewedIsRefusedWithOneLineAndNoWindow) {
  const fs::path image = m_host / "image.tif";
  TestSupport::WriteFileBytes(image, "II*\0");
  // A project whose volume file was cut after its headers: the store
  // refuses it.
  const std::string damaged = Convert("corner", "damaged");
  ASSERT_FALSE(damaged.empty());
  fs::resize_file(damaged, fs::file_size(damaged) / 2);
  // The tool without the resource archive beside it: the engine's
  // start-up has nothing to start from.
  const fs::path alone = m_host / "alone" / "bin" / "voxmira";
  fs::create_directories(alone.parent_path());
  fs::copy_file(Tool(), alone);
  struct Refusal {
    std::string tool;
    std::string path;
    std::string reason;
    bool display;
    // The store's own assertion reports stand above the line, as for
    // voxmira info and render.
    bool storeReports;
  };
  const std::vector<Refusal> refusals = {
      {Tool(), image.string(), "image.tif is not a project", true, false},
      {Tool(), (m_host / "absent.vxg").string(), "no such file: " + (m_host / "absent.vxg").string(), true, false},
      {Tool(), m_project, "DISPLAY is not set", false, false},
      {Tool(), damaged, "damaged.vxg is not valid: its conversion was interrupted", true, true},
      {alone.string(), m_project, "the resource archive data.vf is missing", true, false},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.tool + " " + refusal.path);
    const std::string verdict =
        Harness("refused " + Quote(refusal.tool) + " " + Quote(refusal.path) + " " + Quote(Home()) + " " +
                Quote(refusal.reason) + (refusal.display ? "" : " nodisplay") + (refusal.storeReports ? " lastline" : ""));
    EXPECT_EQ(verdict, "ok\n");
  }
  ExpectClosed(damaged);
}

// A project open in one view is refused by the store to a second one: one
// line and status 1 there, no second window, and the first goes on.
TEST_F(ViewTest, ASecondViewOfAnOpenProjectIsRefusedAndTheFirstGoesOn) {
  const std::string verdict = Harness("second " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()));
  EXPECT_EQ(verdict, "ok\n");
  ExpectClosed(m_project);
}

// A quiet terminal and a window that rests: the session's standard output
// and error hold the log file's path and the controls, with no debugging
// line (the log file has them); once the picture is still no frame is
// drawn (the X server's DAMAGE reports) and the process uses under a fifth
// of one core of CPU time meanwhile; F6 and a HUD message sent to the
// command socket each wake the window, which draws the change.
TEST_F(ViewTest, AnIdleWindowRestsQuietlyAndInputOrACommandWakesIt) {
  const std::string verdict = Harness("rest " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()));
  EXPECT_EQ(verdict, "ok\n");
  ExpectClosed(m_project);
}

// Nothing on the screen tells a new user that Ctrl opens the menus: the
// controls printed name it, and Alt+P, as the README's table does
// (scripts/view_menus.py).
TEST_F(ViewTest, TheControlsPrintedNameCtrlForTheMenus) {
  const std::string verdict = HostTesting::RunScript(
      "view_menus.py", "controls " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict;
  ExpectClosed(m_project);
}

// The window names them as well, for its first seconds, above the volume:
// tesseract reads the hint there while the volume's box is the caster's
// picture (the head-up display hides nothing of the volume), and the hint is
// gone once its time is over (scripts/view_menus.py).
TEST_F(ViewTest, TheHintNamesCtrlAndAltPOverTheVolumeForTheFirstSeconds) {
  const fs::path shot = m_host / "hint.png";
  const std::string verdict = HostTesting::RunScript(
      "view_menus.py", "hint " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " +
                           Quote(shot.string()) + " " + std::to_string(k_cornerWindowLow) + " " +
                           std::to_string(k_cornerValue));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the picture: " << shot << ")";
  ExpectClosed(m_project);
}

}  // namespace

namespace {

// A project's stored surface in the settled window picture: mesh_render.py's
// volume with an OBJ sphere imported, the sphere where the numpy rasteriser
// puts it through the desktop camera at the default placement.
TEST_F(ViewTest, AnImportedSurfaceShowsWhereTheModelPutsIt) {
  const fs::path sources = m_host / "surface-sources";
  fs::create_directories(sources);
  const std::string written = HostTesting::RunScript("mesh_render.py", "write " + Quote(sources.string()));
  ASSERT_EQ(written.rfind("ok", 0), 0u) << written;
  const HostRun convert =
      m_host.Run({"convert", (sources / "slices" / "s000.png").string(), (m_host / "projects").string(), "--name",
                  "cell"});
  ASSERT_EQ(convert.status, 0) << convert.err;
  const fs::path project = m_host / "projects" / "cell" / "cell.vxg";
  const HostRun import = m_host.Run({"mesh", project.string(), "import", (sources / "cell.obj").string()});
  ASSERT_EQ(import.status, 0) << import.out << import.err;
  const fs::path shot = m_host / "surface.png";
  const std::string verdict = Harness("surface " + Quote(Tool()) + " " + Quote(project.string()) + " " + Quote(Home()) +
                                      " " + Quote(shot.string()));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict;
  ExpectClosed(project.string());
}

}  // namespace
