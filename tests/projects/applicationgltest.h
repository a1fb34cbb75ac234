#pragma once
// Projects opened by path in a started application, on the engine's
// resources: the fixture starts the application (after the test's own
// settings, at 72 DPI, with an empty volume library and no room), draws
// frames, and waits for an opened project to arrive.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "support/settingsscope.h"
#include "support/volumelibrarysupport.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

class ApplicationGlTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  static constexpr int k_frameBudget = 600;

  // The settings every case shares, then the start; a test's SetUp sets
  // its own settings before calling it.
  void StartApplication() {
    // The folders the host's file-system set-up names, on the archive the
    // fixture mounted.
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    m_settings.SetBool("useMSAA", false);
    m_settings.SetBool("FXAA", false);
    m_app.SetDPI(72, 72);
    m_app.SetHasGlfw(true);
    ASSERT_EQ(m_app.Init(), 0);
    m_core = m_app.GetCore();
    TestSupport::EmptyVolumeLibrary(*m_core->GetVolumeLibrary());
    m_core->GetRoom()->SetRoomVisibleState(false);
  }
  // The built-in sky at full brightness and the room lit evenly, for a
  // picture of the room whose colours do not depend on the user's settings.
  void UseBuiltInSkyAndEvenRoomLight() {
    m_settings.SetInt("skyboxID", 0);
    m_settings.SetFloat("skyboxBrightness", 1.0f);
    m_settings.SetBool("useAutoRoomBrightness", false);
    m_settings.SetFloat("roomBrightness", 1.0f);
  }
  // The start of a test that looks at the room: the built-in sky, the room
  // lit evenly and shown.
  void StartInTheLitRoom() {
    UseBuiltInSkyAndEvenRoomLight();
    StartApplication();
    if (HasFatalFailure()) return;
    m_core->GetRoom()->SetRoomVisibleState(true);
  }
  // A head-set stand-in of `size` pixels a side and the screen's viewport,
  // for frames that draw the volume.
  void AttachNullDevice(int size) {
    m_device = std::make_shared<NullVR>();
    ASSERT_TRUE(m_device->Init(size, size));
    m_core->GetVRSelector()->SetVR(m_device);
    m_app.SetScreenViewportSize({size, size, size, size});
  }

  void TearDown() override {
    if (m_core != nullptr) {
      m_app.CloseOpenedProject();
      m_app.Free();
    }
    GlTest::TearDown();
  }

  void Frame() {
    m_app.Update(1.0f / 60.0f);
    m_app.DrawAll();
    m_app.EndFrameStep();
  }

  // Opens the project by path and draws frames until it has arrived and
  // `settled` holds; null (with a failure) when it did not.
  template <typename Settled>
  VoxelProject* OpenAndSettle(const std::string& path, Settled settled) {
    if (!m_app.OpenProjectByPath(path)) {
      ADD_FAILURE() << "the opening of " << path << " was refused";
      return nullptr;
    }
    for (int frame = 0; frame < k_frameBudget; ++frame) {
      Frame();
      VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
      if (project != nullptr && !project->IsBusy() && settled(*project)) return project;
    }
    ADD_FAILURE() << path << " had not arrived after " << k_frameBudget << " frames";
    return nullptr;
  }

  TestSupport::SettingsScope m_settings;
  vxApplication m_app;
  Core* m_core = nullptr;
  std::shared_ptr<NullVR> m_device;
};
