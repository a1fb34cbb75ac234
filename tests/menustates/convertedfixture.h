#pragma once
// A project converted by the built command-line host from one of
// tests/executiondriver/scripts/open_fixtures.py's volumes, for tests of any
// folder that need a real project on disk, and its opening in the room as
// the picture tests draw it. Needs VOXMIRA_PYTHON and VOXMIRA_TEST_SCRIPTS_DIR;
// the conversion needs VOXMIRA_HOST_TOOL as well.
#include <filesystem>
#include <string>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/testfiles.h"

namespace MenuTest {

// The fixture script, found from the calling test's scripts folder at any
// depth below tests/; empty when no folder above holds it.
inline std::filesystem::path OpenFixturesScript() {
  const std::filesystem::path relative = std::filesystem::path("executiondriver") / "scripts" / "open_fixtures.py";
  for (std::filesystem::path folder = VOXMIRA_TEST_SCRIPTS_DIR; !folder.empty(); folder = folder.parent_path()) {
    if (std::filesystem::exists(folder / relative)) return folder / relative;
    if (folder == folder.parent_path()) break;
  }
  return {};
}

#ifdef VOXMIRA_HOST_TOOL
// open_fixtures.py's `kind` with `channels` and `frames` written below
// `dir` and converted as `name`; the .vxg, or empty with a failure.
inline std::string ConvertFixture(const std::filesystem::path& dir, const std::string& kind, int channels,
                                  int frames, const std::string& name) {
  const std::filesystem::path script = OpenFixturesScript();
  if (script.empty()) {
    ADD_FAILURE() << "no executiondriver/scripts/open_fixtures.py above " << VOXMIRA_TEST_SCRIPTS_DIR;
    return {};
  }
  const std::filesystem::path input = dir / "input";
  std::string image;
  if (TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script.string()) + " " +
                                  TestSupport::ShellQuote(input.string()) + " " + kind + " " +
                                  std::to_string(channels) + " " + std::to_string(frames) + " 1 2>&1",
                              &image) != 0) {
    ADD_FAILURE() << image;
    return {};
  }
  while (!image.empty() && image.back() == '\n') image.pop_back();
  const std::filesystem::path converted = dir / "converted";
  std::filesystem::create_directories(converted);
  std::string output;
  if (TestSupport::RunCommand(TestSupport::ShellQuote(VOXMIRA_HOST_TOOL) + " convert " +
                                  TestSupport::ShellQuote(image) + " " + TestSupport::ShellQuote(converted.string()) +
                                  " --name " + name + " 2>&1",
                              &output) != 0) {
    ADD_FAILURE() << output;
    return {};
  }
  return (converted / name / (name + ".vxg")).string();
}
#endif

// `file` opened with the test stand-ins as the room's project, in the unit
// box, its first channel white in maximum intensity with no jitter, cut
// plane or region: what the caster's numpy model draws. The project is the
// core's; the caller sets its window.
inline VoxelProject* InstallWhiteMaximumIntensity(Core* core, const ProjectIO::Project& file) {
  auto* project = new VoxelProject(core);
  project->GetTransformation()->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));
  VoxelProjectTestAccess(*project).OpenWithStandIns(file);
  core->SetProject(project);
  project->ToggleColorChannelSwitch(0u);
  project->SetColorIdForChannel(0, VoxelProject::White);
  project->GetRenderSchemes()->SetCurrentPalette(0);
  RenderSchemes::Render& render = *project->GetRenderSchemes()->GetCurrentRender();
  render.EnableOption("COLORRGB", false, false);
  for (const char* option : {"JITTER", "CUT_PLANE", "ROI"}) render.EnableOption(option, false, false);
  render.EnableOption("MAXPROJECTION", true, true);
  return project;
}

}  // namespace MenuTest
