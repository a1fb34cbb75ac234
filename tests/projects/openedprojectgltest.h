/*
 * Writes small voxel projects to a temporary folder and opens them the way the application would,
 * so that tests get live projects inside a GL context. Open calls Write for the files, then
 * builds, initialises and opens a project on the shared core. The fixture owns the opened projects
 * until tear-down, which destroys them before the base class shuts down the context.
 */
#pragma once
// Voxel projects opened from files written through the store, in a GL
// context with the engine's programs and the render schemes: one zero
// block of `channels` channels per project.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/coretrace.h"
#include "projectfileio/projectio.h"
#include "projectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/testfiles.h"

class OpenedProjectGlTest : public ProjectGlTest {
 protected:
  static constexpr int k_brick = 8;

  void SetUp() override {
    ProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    // A function-local static: the scheme file is read once per process, and later tests reuse the
    // stored result.
    static const bool schemes = RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    ASSERT_TRUE(schemes);
    m_core.GetWorldState()->Reset();
    ShellTrace::Clear();
  }
  void TearDown() override {
    m_projects.clear();
    ProjectGlTest::TearDown();
  }

  std::filesystem::path Write(int channels, ProjectIO::DataType type = ProjectIO::UINT8) {
    // The running counter keeps folders apart when one test writes the same channel count twice,
    // as in ch1_0 and ch1_1.
    const std::filesystem::path parent = m_dir / ("ch" + std::to_string(channels) + "_" + std::to_string(m_written++));
    std::filesystem::create_directories(parent);
    ProjectIO::Project project = ProjectIO::CreateProject(parent, "volume");
    const auto layout = static_cast<ProjectIO::Channels>(channels);
    project.SetUnpaddedImageDimensions(glm::ivec3(k_brick));
    project.Init(type, layout, glm::ivec3(k_brick), 1, 0);
    Raster raster = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(type, layout), glm::ivec3(k_brick));
    // The size has to be read here, because the next statement moves the raster away.
    MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(project.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    project.FinilizeConversion();
    project.SetProjectCreationTime();
    project.Close();
    return parent / "volume";
  }

  VoxelProject* Open(int channels = 1, ProjectIO::DataType type = ProjectIO::UINT8) {
    const std::filesystem::path folder = Write(channels, type);
    m_projects.push_back(std::make_unique<VoxelProject>(&m_core));
    // Borrowed pointer: it stays valid when the vector grows, and until TearDown clears the list.
    VoxelProject* project = m_projects.back().get();
    project->Init();
    EXPECT_TRUE(project->OpenProjectFile(folder.string().c_str(), false));
    return project;
  }

  TestSupport::TempDir m_dir;
  int m_written = 0;
  std::vector<std::unique_ptr<VoxelProject>> m_projects;
};
