// The library thumbnail across threads: the shared pool's worker resizes
// and encodes the capture while the frame thread keeps reading the volume
// library, as frames do; the entry is written only on the frame thread.
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "datalibraries/volumelibrary.h"
#include "projectgltest.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "voxelprojecttestaccess.h"

namespace {

class ThumbnailThreadsTest : public ProjectGlTest {};

TEST_F(ThumbnailThreadsTest, TheEntryIsWrittenOnTheFrameThreadWhileFramesReadTheLibrary) {
  m_core.AddLibraryAndCaptures();
  TestSupport::TempDir dir;
  ProjectIO::Project file = VoxelProjectTesting::FramesProject(dir.Path(), 1);
  {
    VoxelProject project(&m_core);
    VoxelProjectTestAccess access(project);
    access.OpenWithStandIns(file);
    access.SetPathToProjectFile(VF::Path((dir.Path() / "frames.vxg").string()));
    VolumeLibrary* library = m_core.GetVolumeLibrary();
    Raster picture = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(400, 300, 1));
    for (std::size_t i = 0; i < picture.GetDataSize(); ++i) picture.GetData()[i] = static_cast<std::uint8_t>(i * 7);
    for (int round = 0; round < 8; ++round) {
      VolumeLibrary::LibraryEntry entry;
      entry.name = "frames";
      library->PutEntry(entry, "", false);
      project.SaveShaderSettings();
      std::shared_ptr<CaptureReciever> receiver = m_core.GetCaptureManager()->GetCaptureReceiver();
      ASSERT_NE(receiver, nullptr);
      receiver->PushFrame(picture);
      // Frames: the library is read, finished tasks are handed back.
      const auto start = std::chrono::steady_clock::now();
      while (library->GetEntry("frames").thumbnail.empty() &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        EXPECT_TRUE(library->HasEntry("frames"));
        TaskManager::GetInstance()->ProcessCallbacks();
        std::this_thread::yield();
      }
      EXPECT_FALSE(library->GetEntry("frames").thumbnail.empty()) << "round " << round;
    }
    // A capture still being encoded when the project goes writes nothing.
    VolumeLibrary::LibraryEntry entry;
    entry.name = "frames";
    library->PutEntry(entry, "", false);
    project.SaveShaderSettings();
    m_core.GetCaptureManager()->GetCaptureReceiver()->PushFrame(picture);
  }
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_TRUE(m_core.GetVolumeLibrary()->GetEntry("frames").thumbnail.empty());
  file.Close();
}

}  // namespace
