// Local auto-bind in a started application: setting it opens the first
// project of the volume library that is on disk, passing over an entry
// whose file is gone; an empty library only sets the flag.
#include <string>

#include <gtest/gtest.h>

#include "cards/cardrestoresupport.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "support/volumelibrarysupport.h"
#include "vrwidgets/vrselector.h"

namespace {

class LocalBindTest : public CardRestore::RestoreTest {
 protected:
  void TearDown() override {
    if (m_core && m_core->GetVRSelector() != nullptr) m_core->GetVRSelector()->SetAutoBindSteamVRLocal(false);
    CardRestore::RestoreTest::TearDown();
  }
  // A few frames of the frame thread's jobs, as the restore takes them.
  void Frames() {
    for (int i = 0; i < 5; ++i) RunJobs();
  }
};

TEST_F(LocalBindTest, OpensTheFirstEntryOnDiskPassingOverAMissingOne) {
  // Name order puts the missing entry first.
  Put("a-gone", (m_dir / "gone" / "volume").string(), "uint16");
  ASSERT_EQ(m_core->GetVolumeLibrary()->GetLibraryEntries().front().name, "a-gone");
  VRSelector* selector = m_core->GetVRSelector();
  ASSERT_NE(selector, nullptr);
  selector->SetAutoBindSteamVRLocal(true);
  EXPECT_TRUE(selector->GetAutoBindSteamVRLocal());
  Frames();
  ASSERT_NE(m_core->GetProject(), nullptr);
  EXPECT_EQ(m_core->GetProject()->GetProjectName(), "main");
  EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
}

TEST_F(LocalBindTest, AnEmptyLibraryOnlySetsTheFlag) {
  TestSupport::EmptyVolumeLibrary(*m_core->GetVolumeLibrary());
  VRSelector* selector = m_core->GetVRSelector();
  ASSERT_NE(selector, nullptr);
  selector->SetAutoBindSteamVRLocal(true);
  EXPECT_TRUE(selector->GetAutoBindSteamVRLocal());
  Frames();
  EXPECT_EQ(m_core->GetProject(), nullptr);
  EXPECT_EQ(m_cards->GetFailedRestoreCount(), 0);
}

}  // namespace
