#pragma once
// The VR selector's tests on the application's full Core: both scripted
// head-set runtimes configured (or one missing or built without an entry
// point), scripted audio devices, a recording swap-interval hook and the
// selector initialised as the application does it.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../menustates/convertedfixture.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "platform/libovrruntime.h"
#include "platform/openvrruntime.h"
#include "projectfileio/projectio.h"
#include "projects/fullcoretest.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/programhome.h"
#include "support/scriptedalc.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/scriptedruntime.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/oculusvr/oculusvr.h"
#include "vfframework/vfvr/vivevr/vivevr.h"
#include "vrwidgets/vrselector.h"

namespace VRSelectorTesting {


namespace fs = std::filesystem;

inline const bool k_home = TestSupport::UseProgramHome();

using Colour = std::array<std::int32_t, 4>;
constexpr Colour k_white{255, 255, 255, 255};
constexpr Colour k_red{255, 20, 20, 255};

inline const char* const k_openvrScript =
    "{\"render_size\":[32,24],\"frames\":[{\"devices\":{\"0\":"
    "{\"class\":1,\"strings\":{\"1003\":\"hmd\",\"1005\":\"HTC\"}}}}]}";
inline const char* const k_libovrScript = "{\"hmd\":{\"product\":\"Rift S\",\"manufacturer\":\"Oculus VR\"}}";

inline std::vector<int> g_intervals;
inline void RecordInterval(int interval) { g_intervals.push_back(interval); }

inline std::string DeviceClass(const std::shared_ptr<VF::VR::IDevice>& device) {
  if (!device) return "none";
  if (dynamic_cast<AnaglyphVR*>(device.get()) != nullptr) return "AnaglyphVR";
  if (dynamic_cast<NullVR*>(device.get()) != nullptr) return "NullVR";
  if (dynamic_cast<VF::VR::OculusVR*>(device.get()) != nullptr) return "OculusVR";
  if (dynamic_cast<VF::VR::ViveVR*>(device.get()) != nullptr) return "ViveVR";
  return "other";
}

// A GUI-action listener such as an open settings page.
class ActionRecorder : public VF::EventReceiver<VF::BasicEvents::GUIAction> {
 public:
  void OnEvent(VF::BasicEvents::GUIAction& event) override { seen.push_back(event.action + "|" + event.argument); }
  std::vector<std::string> seen;
};

// Which runtimes the head sets find: both scripted ones, or one of them
// missing or built without an entry point.
enum class Runtime { Working, Missing, Incomplete };

class VRSelectorTest : public FullCoreTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(k_home);
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_hook = VRSelector::SetSwapIntervalHook(&RecordInterval);
    g_intervals.clear();
    m_settings.SetString("foveatedRendering", "Off");
    m_settings.SetBool("splitEyeDisplay", false);
    m_settings.SetString("defaultAudioInput", "");
    m_settings.SetString("defaultAudioOutput", "");
    Use(Runtime::Working, Runtime::Working);
    Selector().Init(m_core->GetEventManager(), m_core->GetMenuStateMachine(), nullptr);
  }
  void TearDown() override {
    if (m_core) Selector().SetVR(nullptr);
    VRSelector::SetSwapIntervalHook(m_hook);
    m_libovr.reset();
    m_openvr.reset();
    FullCoreTest::TearDown();
  }
  void ReleaseProjects() override { m_core->CloseProjects(); }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  VRSelector& Selector() { return *m_core->GetVRSelector(); }

  void Use(Runtime libovr, Runtime openvr) {
    m_libovr.reset();
    m_openvr.reset();
    m_libovr = std::make_unique<TestSupport::ScriptedRuntime>(
        LibOVR::k_libraryVariable,
        libovr == Runtime::Incomplete ? FAKE_LIBOVR_INCOMPLETE_LIBRARY : FAKE_LIBOVR_LIBRARY, "FakeOVR_");
    m_openvr = std::make_unique<TestSupport::ScriptedRuntime>(
        OpenVR::k_libraryVariable,
        openvr == Runtime::Incomplete ? FAKE_OPENVR_INCOMPLETE_LIBRARY : FAKE_OPENVR_LIBRARY, "FakeVR_");
    m_libovr->Load(k_libovrScript);
    m_openvr->Load(k_openvrScript);
    if (libovr == Runtime::Missing) unsetenv(LibOVR::k_libraryVariable);
    if (openvr == Runtime::Missing) unsetenv(OpenVR::k_libraryVariable);
  }

  // Puts the selector in `state` the way a user gets there.
  void Reach(int state) {
    switch (state) {
      case 1:
        ASSERT_TRUE(Selector().TrySetState(0));
        ASSERT_TRUE(Selector().TrySetState(1));
        break;
      default:
        ASSERT_TRUE(Selector().TrySetState(state)) << Selector().GetMessage();
    }
    ASSERT_EQ(Selector().GetCurrentState(), state);
  }

  // A small project file opened as the main or the attached project.
  VoxelProject* Install(bool attached) {
    const fs::path folder = m_dir / ("p" + std::to_string(m_files.size()));
    fs::create_directories(folder);
    ProjectIO::Project file = ProjectIO::CreateProject(folder, "selector");
    file.SetUnpaddedImageDimensions(glm::ivec3(4));
    file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(4), 1, 1);
    m_files.push_back(file);
    auto* project = new VoxelProject(m_core.get(), attached);
    VoxelProjectTestAccess(*project).OpenWithStandIns(m_files.back());
    if (attached) {
      m_core->SetAttachedProject(project);
    } else {
      m_core->SetProject(project);
    }
    return project;
  }

#ifdef VOXMIRA_HOST_TOOL
  // The main project as a user makes one: a tifffile stack converted by
  // the built host, then opened.
  VoxelProject* InstallConverted() {
    const fs::path folder = m_dir / ("c" + std::to_string(m_files.size()));
    fs::create_directories(folder);
    const std::string converted = MenuTest::ConvertFixture(folder, "spheres", 1, 1, "selector");
    if (converted.empty()) return nullptr;
    ProjectIO::Project file = ProjectIO::OpenProject(VF::Path(fs::path(converted).parent_path().string()));
    EXPECT_EQ(file.GetStatus(), ProjectIO::PS_VALID) << converted;
    if (file.GetStatus() != ProjectIO::PS_VALID) return nullptr;
    m_files.push_back(file);
    auto* project = new VoxelProject(m_core.get(), false);
    VoxelProjectTestAccess(*project).OpenWithStandIns(m_files.back());
    m_core->SetProject(project);
    return project;
  }
#endif

  TestSupport::ScriptedAlcScope m_alc;
  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  std::vector<ProjectIO::Project> m_files;
  std::unique_ptr<TestSupport::ScriptedRuntime> m_libovr;
  std::unique_ptr<TestSupport::ScriptedRuntime> m_openvr;
  VRSelector::SwapIntervalHook m_hook = nullptr;
};

}  // namespace VRSelectorTesting
