#pragma once
// The measuring tool's panel built from the shipped "MeasuringToolMenu.xml"
// on a full Core over a converted project (voxel size (0.5, 0.5, 2)), one
// panel for each hand the test makes, and what the panel tests do with
// them: events sent as a pointer sends them, the prompt answered by its
// button, the options as config.xml stores them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/measuringtool/measuringtoollogic.h"
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/toolpaneltest.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "virtualdisplay/virtualdisplay.h"

namespace MeasuringMenu {

namespace fs = std::filesystem;
using namespace ToolPanel;
// The saved configuration goes to a home of this program's own, not the
// machine user's.
inline const bool k_ownHome = TestSupport::UseProgramHome();
using VF::GUI::Element;

constexpr int k_promptView = 7;
constexpr std::uint64_t k_promptLayer = 128;

inline fs::path ConfigFile() { return fs::path(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData)); }

// One hand's measuring tool: its scene, logic and panel, made as the class
// registry makes them for the catalogue.
struct Hand {
  std::unique_ptr<Tool> tool;
  MeasuringToolScene* scene = nullptr;
  MeasuringToolLogic* logic = nullptr;
  MeasuringToolMenuHandler* menu = nullptr;
  std::unique_ptr<Element> panel;

  Element* Find(const std::string& name) const { return VF::GUI::FindChild(panel.get(), name); }
  void Send(const std::string& action, bool checked = false) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.checked = checked;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }
};

class MeasuringMenuTest : public ToolPanelTest<Hand> {
 protected:
  void SetUp() override {
    ToolPanelTest::SetUp();
    if (HasFatalFailure()) return;
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_display, nullptr);
    m_settings.SetBool("measureLineSegments", false);
    m_settings.SetBool("measureWithinCutplanes", false);
  }

  Hand& MakeHand(bool right) {
    auto hand = std::make_unique<Hand>();
    hand->tool = std::make_unique<Tool>(m_core.get(), "MeasuringTool");
    hand->tool->rightHand = right;
    hand->scene = dynamic_cast<MeasuringToolScene*>(ToolClassRegistry::Create(hand->tool.get(), "MeasuringToolScene"));
    hand->logic = dynamic_cast<MeasuringToolLogic*>(ToolClassRegistry::Create(hand->tool.get(), "MeasuringToolLogic"));
    hand->menu = dynamic_cast<MeasuringToolMenuHandler*>(
        ToolClassRegistry::Create(hand->tool.get(), "MeasuringToolMenuHandler"));
    EXPECT_NE(hand->scene, nullptr);
    EXPECT_NE(hand->logic, nullptr);
    EXPECT_NE(hand->menu, nullptr);
    if (hand->menu != nullptr) hand->panel = hand->menu->BuildMenu();
    EXPECT_NE(hand->panel, nullptr) << "MeasuringToolMenu.xml did not load";
    m_hands.push_back(std::move(hand));
    return *m_hands.back();
  }

  VoxelProject* Open() {
    m_core->CloseProjects();
    const fs::path folder =
        ConvertedVolume::WriteVolume(m_dir / ("project" + std::to_string(m_written++)), glm::vec3(0.5f, 0.5f, 2.0f));
    auto* project = new VoxelProject(m_core.get());
    project->Init();
    if (!project->OpenProjectFile(folder.string().c_str(), false)) {
      delete project;
      ADD_FAILURE() << "the project at " << folder << " does not open";
      return nullptr;
    }
    m_core->SetProject(project);
    project->SetIsCurrent(true);
    return project;
  }

  // The stored values of the two options in config.xml, as xml.etree reads
  // them.
  Json::Value StoredOptions() {
    Json::Value request(Json::objectValue);
    request["file"] = ConfigFile().string();
    request["names"].append("measureLineSegments");
    request["names"].append("measureWithinCutplanes");
    return TestSupport::RunScriptOracle("countingmenu_model.py", "config", request);
  }

  // Presses the prompt's button that reads `answer`.
  void Answer(const std::string& answer) {
    Element* prompt = m_machine->GetPromptRoot();
    std::string action;
    for (int option = 1; option <= 2; ++option) {
      const std::string n = std::to_string(option);
      if (Text(VF::GUI::FindChild(prompt, "option" + n + "Label")) != answer) continue;
      auto* button = dynamic_cast<VF::GUI::PointerElement*>(VF::GUI::FindChild(prompt, "Option" + n + "Button"));
      ASSERT_NE(button, nullptr);
      action = button->m_action;
    }
    ASSERT_FALSE(action.empty()) << "no button reads " << answer;
    VF::BasicEvents::GUIAction press;
    press.action = action;
    press.inProgress = false;
    m_core->GetEventManager()->Emit(press, k_promptLayer);
    // The answer's callbacks run on the frame's pass over the shared pool.
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }

  static void Fill(MeasuringToolManager& manager) {
    manager.AddDistance({glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f)}, {});
    manager.AddDistance({glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 2.0f, 0.0f)}, {});
    manager.AddAngle(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    manager.AddAngle(glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  int m_written = 0;
  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
};

}  // namespace MeasuringMenu
