#pragma once
// Menus on the application's full Core: the machine with the root state
// pushed, the text engine's program, the main menu's settings pinned
// (list view, projects, no exhibit keywords), an empty project library for
// the test's own entries, GUI actions sent as the screens' widgets send
// them, and the frame's main-thread part.
#include <cstdint>
#include <string>

#include <glm/vec2.hpp>

#include <gtest/gtest.h>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "datalibraries/volumelibrary.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "screensaver/screensaver.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"
#include "projects/fullcoretest.h"

class MenuCoreTest : public FullCoreTest {
 protected:
  static constexpr std::uint64_t k_screenLayer = 1;

  void SetUp() override {
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_settings.SetBool("useProjectGridView", false);
    m_settings.SetBool("showPresentationsInMainMenu", false);
    m_settings.SetString("exhibitModeKeywords", "");
    m_core->GetScreenSaver()->SetIsExhibitMode(false);
    TestSupport::EmptyVolumeLibrary(*m_core->GetVolumeLibrary());
    m_machine->PushState<RootMenuState>();
  }
  void TearDown() override {
    if (m_core != nullptr) {
      m_machine->Reset();
      m_core->CloseProjects();
      m_core->GetMultiplayerClient()->SetState(0);
    }
    TextEngine::GetInstance().SetShader(nullptr);
    FullCoreTest::TearDown();
  }

  // A press as the screen's widgets send it.
  void Send(const std::string& action, const std::string& argument = std::string(),
            std::uint64_t layer = k_screenLayer) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, layer);
  }
  // Synthetic pointer events on the menu screen's layer, in the screen's
  // plane: the pointer at `at`, its button down or up.
  void PointerAt(glm::vec2 at) {
    VF::BasicEvents::GUIPointerMove move;
    move.x = at.x;
    move.y = at.y;
    m_core->GetEventManager()->Emit(move, k_screenLayer);
  }
  void Button(bool pressed) {
    VF::BasicEvents::GUIPointerButton button;
    button.pressed = pressed;
    m_core->GetEventManager()->Emit(button, k_screenLayer);
  }
  // The main-thread part of a frame: the shared pool, then the menus.
  void Frame() {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    m_machine->OnTick(0.0f);
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
};
