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
// project, a project another view holds) is refused before any window.
#include "viewtestfixture.h"

namespace {

using namespace ViewTesting;

TEST_F(ViewTest, AFramedWindowTitledVoxmiraShowsTheCastersPicture) {
  const fs::path shot = m_host / "view.png";
  const std::string verdict = Harness("look " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " +
                                      Quote(shot.string()) + " " + std::to_string(k_cornerValue * 254.0 / 255.0) +
                                      " " + std::to_string(k_cornerValue));
  EXPECT_TRUE(VerdictIsOk(verdict)) << verdict << " (the picture: " << shot << ")";
  ExpectClosed(m_project);
}

// The user's ways out: the window manager's close, Ctrl+C and a session's
// SIGTERM each end the process with status 0, the project closed as the
// application closes it. A path with a trailing separator opens the same.
TEST_F(ViewTest, EveryWayOutEndsWithStatusZeroAndTheProjectArchived) {
  struct Ending {
    const char* how;
    std::string given;
  };
  const std::vector<Ending> endings = {{"wm", m_project},
                                       {"sigint", m_project},
                                       {"sigterm", m_project},
                                       {"wm", m_project + "/"},
                                       {"sigint", fs::path(m_project).parent_path().string() + "/"}};
  for (const Ending& ending : endings) {
    SCOPED_TRACE(std::string(ending.how) + " " + ending.given);
    const std::string verdict = Harness("end " + Quote(Tool()) + " " + Quote(m_project) + " " + Quote(Home()) + " " +
                                        ending.how + " " + Quote(ending.given));
    EXPECT_EQ(verdict, "ok\n");
    ExpectClosed(m_project);
  }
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

}  // namespace
