#pragma once
// What the benches of a whole engine run over a settled view share: the
// project they open (open_fixtures.py's 64^3 "corner" stack converted by
// the built voxmira tool), and the one run their cases share (GLFW is the
// process's: one driver), started by the first case that asks for it.
// The bench defines VOXMIRA_SOURCE_DIR and VOXMIRA_HOST_TOOL.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/testfiles.h"

namespace BenchSupport {

// The stack written below `dir` and converted into `dir`/projects; the
// project's .vxg in `project`, or false with the reason.
inline bool MakeCornerProject(const std::filesystem::path& dir, std::string& project, std::string& reason) {
  const std::filesystem::path input = dir / "input";
  std::string image;
  const std::string script = std::string(VOXMIRA_SOURCE_DIR) + "/tests/executiondriver/scripts/open_fixtures.py";
  if (TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(script) + " " +
                                  TestSupport::ShellQuote(input.string()) + " corner 1 1 1 2>&1",
                              &image) != 0) {
    reason = "the fixture script failed: " + image;
    return false;
  }
  while (!image.empty() && image.back() == '\n') image.pop_back();
  std::filesystem::create_directories(dir / "projects");
  std::string output;
  if (TestSupport::RunCommand(TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                                  TestSupport::ShellQuote(image) + " " +
                                  TestSupport::ShellQuote((dir / "projects").string()) + " --name corner 2>&1",
                              &output) != 0) {
    reason = "the conversion failed: " + output;
    return false;
  }
  project = (dir / "projects" / "corner" / "corner.vxg").string();
  return true;
}

// The shared run for a case: made in `run` and started (Run::Start(reason))
// by the first case; null, with the case skipped, when the start failed,
// whose reason goes to standard error once. `run` stays for main to shut
// down on the thread that started it.
template <class Run>
Run* StartedRun(benchmark::State& state, Run*& run, std::string& failure) {
  if (run == nullptr && failure.empty()) {
    run = new Run();
    if (!run->Start(failure)) std::fprintf(stderr, "%s\n", failure.c_str());
  }
  if (!failure.empty()) {
    state.SkipWithError("the view could not be set up (the reason is on standard error)");
    return nullptr;
  }
  return run;
}

}  // namespace BenchSupport
