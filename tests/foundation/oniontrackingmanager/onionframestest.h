#pragma once
// What the onion tracking tests that show frames share: a voxel project of
// empty time frames without GL (nothing loaded) to show a manager in, the
// display settings as the user's configuration has them (numbers and
// trails off, radius multiplier 1) with demo mode off, one update of a
// manager into a cleared renderer, and a store of the test's own set to
// hold exactly the series a test needs.
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "projectfileio/dbaccessor.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

class OnionFramesTest : public ::testing::Test {
 protected:
  explicit OnionFramesTest(int frames) : m_frames(frames) {}

  void SetUp() override {
    m_settings.SetBool("demoMode", false);
    m_settings.SetFloat("radiusMultiplier", 1.0f);
    m_settings.SetBool("showOnionSeriesNumbers", false);
    m_settings.SetBool("showOnionTrails", false);
    m_file = VoxelProjectTesting::FramesProject(m_dir.Path(), m_frames);
    ASSERT_EQ(m_file.GetFrameCount(), m_frames);
    m_project = std::make_unique<VoxelProject>();
    VoxelProjectTestAccess(*m_project).SetProjectFile(m_file);
  }
  void TearDown() override {
    m_project.reset();
    m_file.Close();
  }

  // One update of `manager` with the project showing `frame` (-1: the
  // project shows none yet).
  void Show(OnionTrackingManager& manager, int frame) {
    if (frame >= 0) m_project->LoadFrame(frame, false);
    ASSERT_EQ(m_project->GetCurrentFrameId(), frame);
    m_renderer.Clear(false);
    manager.Update(m_project.get(), &m_renderer, nullptr);
  }

  const int m_frames;
  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_file;
  std::unique_ptr<VoxelProject> m_project;
  GeometryRenderer m_renderer{0};
};

// `database` holds exactly `series` as records (voxel size 1: stored as
// given), and `manager` has loaded them.
inline void StoreAndLoad(ProjectIO::DBAccessor& database, OnionTrackingManager& manager,
                         const std::map<int, OnionTrackingManager::OnionPointSeries>& series) {
  AnnotationRecords::DeleteFamily(database, "multiTracking");
  for (const auto& [id, s] : series)
    AnnotationRecords::WriteRecord(database, AnnotationRecords::NumberedKey("multiTracking", id), s);
  manager.LoadFromDB();
  ASSERT_EQ(manager.GetSeries().size(), series.size());
}
