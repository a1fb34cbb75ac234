#pragma once
// A tool's hands and panels made as the class registry makes them for the
// catalogue, on a full Core over converted projects (voxel size
// (0.5, 0.5, 2)), with what the panel tests share: events sent as a pointer
// sends them, a prompt answered by its button, the menu stack and the
// saved configuration in a home of this program's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include <glm/vec3.hpp>

#include "core/core.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/programhome.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/maskedvolume.h"
#include "toolchain/support/toolpaneltest.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace ToolPanel {

// The saved configuration goes to a home of this program's own, not the
// machine user's; set before any Core starts.
inline const bool k_ownHome = TestSupport::UseProgramHome();

inline std::filesystem::path ConfigFile() {
  return std::filesystem::path(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData));
}

// One hand's tool: the components the catalogue makes for a tool named
// `Hand::k_tool` ("<tool>Scene", "<tool>Logic", "<tool>MenuHandler"; a void
// Scene for a tool without a scene of its own) and the panel its menu file
// builds.
template <typename Scene, typename Logic, typename Menu>
struct PanelHand {
  std::unique_ptr<Tool> tool;
  Scene* scene = nullptr;
  Logic* logic = nullptr;
  Menu* menu = nullptr;
  std::unique_ptr<Element> panel;

  Element* Find(const std::string& name) const { return VF::GUI::FindChild(panel.get(), name); }
  void Send(const std::string& action, const std::string& argument = {}, bool checked = false) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }
  // A check box's event: its action and its new state.
  void Tick(const std::string& action, bool checked) { Send(action, {}, checked); }
};

template <typename Hand>
class ToolPanelFixture : public ToolPanelTest<Hand> {
 protected:
  static constexpr std::uint64_t k_promptLayer = 128;

  void SetUp() override {
    ToolPanelTest<Hand>::SetUp();
    if (this->HasFatalFailure()) return;
    m_machine = this->m_core->GetMenuStateMachine();
    ASSERT_NE(m_machine, nullptr);
  }

  // A hand's tool with its components and panel; `controller`, when given,
  // is the tool's before its components are made.
  Hand& MakeHand(bool right = true, const std::shared_ptr<VF::VR::IController>& controller = {}) {
    auto hand = std::make_unique<Hand>();
    const std::string name = Hand::k_tool;
    hand->tool = std::make_unique<Tool>(this->m_core.get(), name);
    hand->tool->rightHand = right;
    if (controller != nullptr) hand->tool->SetController(controller);
    using Scene = std::remove_pointer_t<decltype(hand->scene)>;
    using Logic = std::remove_pointer_t<decltype(hand->logic)>;
    using Menu = std::remove_pointer_t<decltype(hand->menu)>;
    if constexpr (!std::is_void_v<Scene>) {
      hand->scene = dynamic_cast<Scene*>(ToolClassRegistry::Create(hand->tool.get(), name + "Scene"));
      EXPECT_NE(hand->scene, nullptr) << name << "Scene";
    }
    hand->logic = dynamic_cast<Logic*>(ToolClassRegistry::Create(hand->tool.get(), name + "Logic"));
    hand->menu = dynamic_cast<Menu*>(ToolClassRegistry::Create(hand->tool.get(), name + "MenuHandler"));
    EXPECT_NE(hand->logic, nullptr) << name << "Logic";
    EXPECT_NE(hand->menu, nullptr) << name << "MenuHandler";
    if (hand->menu != nullptr) hand->panel = hand->menu->BuildMenu();
    EXPECT_NE(hand->panel, nullptr) << name << "Menu.xml did not load";
    this->m_hands.push_back(std::move(hand));
    return *this->m_hands.back();
  }

  // A freshly converted project, open and current in place of any other;
  // null after a failure that names the folder.
  VoxelProject* OpenConverted() {
    this->m_core->CloseProjects();
    m_project = nullptr;
    return OpenFolder(
        ConvertedVolume::WriteVolume(m_dir / ("project" + std::to_string(m_written++)), glm::vec3(0.5f, 0.5f, 2.0f)));
  }

  // The 64^3 project whose mask file paints ids 3, 7 and 300 over its one
  // block, and whose store names 3 and colours 7 with an upper byte of
  // 0x5a (maskedvolume.h); open and current.
  // With `sample`, its voxels are those.
  VoxelProject* OpenMasked(const ConvertedVolume::Sample& sample = ConvertedVolume::Ramp()) {
    this->m_core->CloseProjects();
    m_project = nullptr;
    return OpenFolder(MaskedVolume::Write(m_dir / ("masked" + std::to_string(m_written++)), sample));
  }

  // The converted project in `folder`, open and current; null after a
  // failure that names the folder.
  VoxelProject* OpenFolder(const std::filesystem::path& folder) {
    auto* project = new VoxelProject(this->m_core.get());
    project->Init();
    if (!project->OpenProjectFile(folder.string().c_str(), false)) {
      delete project;
      ADD_FAILURE() << "the project at " << folder << " does not open";
      return nullptr;
    }
    this->m_core->SetProject(project);
    project->SetIsCurrent(true);
    m_project = project;
    return project;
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
    this->m_core->GetEventManager()->Emit(press, k_promptLayer);
    // The answer's callbacks run on the frame's pass over the shared pool.
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  int m_written = 0;
  MenuStateMachine* m_machine = nullptr;
  VoxelProject* m_project = nullptr;
};

}  // namespace ToolPanel
