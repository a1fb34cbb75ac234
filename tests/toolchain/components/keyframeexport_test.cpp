// The key frame timeline's video export, end to end in a started
// application over a converted 64³ project: three key frames ending at
// 2 000 ms exported flat at "videoCaptureResolution" 1080 write
// "<Videos>/<project>/<date-time>.mp4", which ffprobe reads as 1920 x 1080,
// 2.0 s within one frame at "captureFrameRate", whose first frame (ffmpeg to
// PNG, PIL) is the off-screen render of the view at time 0 at a PSNR of 30
// dB or more; the button reads "Cancel
// export" while it records; a second export is ended by a second
// "keyframe_capture" (receiver cleared, progress bar closed) and leaves a
// file ffprobe reads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "keyframes/keyframemanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "support/keyframemanagerprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/toolpaneltest.h"
#include "toolchain/tool.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

namespace fs = std::filesystem;
using namespace PlacedProject;
using namespace ToolPanel;
constexpr int k_track = KeyFrameManager::k_worldStateTrack;

class KeyFrameExportTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    m_settings.SetString("videoCaptureMode", "Normal");
    m_settings.SetInt("videoCaptureResolution", 1080);
    m_settings.SetInt("captureFrameRate", 30);
    StartWithRightTool("KeyFrameTool");
    if (HasFatalFailure()) return;
    // Frames are drawn (and the capture fed) only with a device.
    AttachNullDevice(64);
    if (HasFatalFailure()) return;
    menu = dynamic_cast<KeyFrameToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    manager = m_core->GetKeyFrameManager();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(manager, nullptr);
    panel = menu->BuildMenu();
    ASSERT_NE(panel, nullptr);
  }

  void Send(const std::string& action) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }

  std::vector<fs::path> Videos() const {
    std::vector<fs::path> out;
    const fs::path folder = fs::path(VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos)) /
                            m_project->GetProjectName();
    std::error_code problem;
    for (const auto& entry : fs::directory_iterator(folder, problem))
      if (entry.path().extension() == ".mp4") out.push_back(entry.path());
    return out;
  }

  Json::Value Probe(const fs::path& file) {
    Json::Value request;
    request["file"] = file.string();
    return TestSupport::RunScriptOracle("keyframetimeline_model.py", "video", request);
  }

  KeyFrameToolMenuHandler* menu = nullptr;
  KeyFrameManager* manager = nullptr;
  std::unique_ptr<VF::GUI::Element> panel;
};

TEST_F(KeyFrameExportTest, ExportsAFlatVideoAndCancelsASecond) {
  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), false), nullptr);
  FixRoom();
  KeyFrameManagerProbe::Reset(*manager);
  for (const int t : {0, 1000, 2000}) manager->GetKeyFrameTrack(k_track)->AddKeyFrame(t, 0, true);
  ASSERT_EQ(manager->GetEndTime(), 2000);
  // The program's home outlives a run: the videos of an earlier one go.
  fs::remove_all(fs::path(VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos)) /
                 m_project->GetProjectName());
  {
    SCOPED_TRACE("a whole export");
    Send("keyframe_capture");
    ASSERT_NE(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    bool cancelShown = false;
    int frames = 0;
    // A hang guard only: the capture may wait (boundedly) for the data to
    // arrive before it records.
    const auto start = std::chrono::steady_clock::now();
    for (; std::chrono::steady_clock::now() - start < std::chrono::minutes(5) &&
           m_core->GetCaptureManager()->GetCaptureReceiver() != nullptr;
         ++frames) {
      Frame();
      menu->Update(0.0f);
      cancelShown = cancelShown || Text(VF::GUI::FindChild(panel.get(), "capture_button_label")) == "Cancel export";
    }
    ASSERT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr) << "still recording after " << frames;
    EXPECT_TRUE(cancelShown);
    menu->Update(0.0f);
    EXPECT_EQ(Text(VF::GUI::FindChild(panel.get(), "capture_button_label")), "Export video");
    const std::vector<fs::path> files = Videos();
    ASSERT_EQ(files.size(), 1u);
    const Json::Value probe = Probe(files[0]);
    EXPECT_EQ(probe["width"].asInt(), 1920);
    EXPECT_EQ(probe["height"].asInt(), 1080);
    EXPECT_EQ(probe["rate"].asDouble(), 30.0);
    EXPECT_NEAR(probe["duration"].asDouble(), 2.0, 1.0 / 30.0 + 1e-6);

    // The first frame against the view at time 0 rendered off-screen as the
    // capture renders it (the sink's 75 degree lens, no alpha).
    manager->SetTime(0, true);
    for (int i = 0; i < 3; ++i) Frame();
    const Raster view = m_app.OffScreenRender({1920, 1080}, false, 75.0f, false);
    ASSERT_NE(view.GetData(), nullptr);
    const fs::path raw = m_dir / "view.rgb";
    TestSupport::WriteFileBytes(
        raw, std::string(static_cast<const char*>(static_cast<const void*>(view.GetData())), view.GetDataSize()));
    Json::Value request;
    request["file"] = files[0].string();
    request["png"] = (m_dir / "first.png").string();
    request["picture"] = raw.string();
    request["width"] = 1920;
    request["height"] = 1080;
    const Json::Value first = TestSupport::RunScriptOracle("keyframetimeline_model.py", "video", request);
    EXPECT_GE(first["psnr"].asDouble(), 30.0);
  }
  {
    SCOPED_TRACE("a second export ended by a second press");
    Send("keyframe_capture");
    ASSERT_NE(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_TRUE(manager->GetIsCapturing());
    Send("keyframe_capture");
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    EXPECT_FALSE(manager->GetIsCapturing());
    EXPECT_FALSE(m_core->GetRoom()->HasProgressBar());
    const std::vector<fs::path> files = Videos();
    ASSERT_EQ(files.size(), 2u) << "the second export has a name of its own";
    for (const fs::path& file : files) {
      const Json::Value probe = Probe(file);
      EXPECT_EQ(probe["width"].asInt(), 1920) << file;
      EXPECT_GT(probe["duration"].asDouble(), 0.0) << file;
    }
  }
}

}  // namespace
