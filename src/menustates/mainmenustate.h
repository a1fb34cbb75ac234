#pragma once
// The main menu: the user browses the project library or the presentation
// library one folder at a time, as a list or a grid of thumbnails with an
// alphabet column beside it, and opens one project, two projects (the
// second attached to the first) or a presentation. It is pushed over the
// root state; the project viewer and the volume menu are pushed over it
// when a project opens.
//
// The list is rebuilt from scratch at the next tick after anything marks it
// dirty. Thumbnails arrive later: the Base64 text is decoded on a worker,
// the picture decoded and uploaded on the frame thread. A completion only
// touches its item while the build that queued it is the current one: each
// build and Exit retire the build's liveness token (the 8-bit generation
// number alone wraps after 256 rebuilds).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "vfframework/vfgui/basicevents.h"

namespace VF::GUI {
class Element;
}

class VOXMIRA_API MainMenuState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "MainMenuState";

  // One row or tile, kept only while the list is built.
  struct MainMenuItem {
    enum Kind : std::int32_t { DenseProject = 1, SparseProject = 2, Presentation = 3, Folder = 4, SyncedFolder = 5 };
    Kind kind = DenseProject;
    std::string name;  // shown, and the name and argument of the item's button
    std::string path;
    bool isSigned = false;
  };

  // The tile size and the list's row pitch, in points.
  static constexpr float k_tileSize = 200.5f;
  static constexpr float k_rowPitch = 85.0f;
  // Grid names are cut to this many bytes.
  static constexpr std::size_t k_gridNameBytes = 12;

  explicit MainMenuState(MenuStateMachine* machine);
  ~MainMenuState() override;

  void Init() override;
  // Retires the current build: pending thumbnails then do nothing.
  void Exit() override;
  void OnTick(float dt) override;
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return Main; }

  using IState::GetEventManager;
  using MenuStateMachine::EventReceiver::OnEvent;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // The list and the alphabet column, built again from the libraries.
  void RebuildList();
  // Scrolls the list to the first row with initial `letter` (or the next
  // initial after it).
  void JumpToLetter(const std::string& letter);
  // Shows the initial of the rows at the top of the list in bold.
  void HighlightCurrentLetter();

  // The process-wide build number, printed at each build.
  static std::uint8_t GetMenuItemGenerationID();

  // What the screen, hosts and tests read.
  const std::map<std::string, float>& GetLetterOffsets() const { return m_letterOffsets; }
  const std::filesystem::path& GetProjectFolder() const { return m_projectFolder; }
  const std::filesystem::path& GetPresentationFolder() const { return m_presentationFolder; }
  bool GetSortDescending() const { return m_sortDescending != 0; }
  bool IsListDirty() const { return m_listDirty; }
  bool IsTwoProjectMode() const { return m_twoProjectMode; }
  bool IsPickingFirst() const { return m_pickingFirst; }
  bool IsPickingSecond() const { return m_pickingSecond; }
  const std::string& GetFirstProject() const { return m_firstProject; }
  const std::string& GetSecondProject() const { return m_secondProject; }
  // The item's button of a listed name; null when not listed.
  VF::GUI::Element* FindItem(const std::string& name) const;
  // The initial shown in bold since the last highlight; empty before.
  const std::string& GetCurrentLetter() const { return m_currentLetter; }

 private:
  using Handler = std::function<void(const VF::BasicEvents::GUIAction&)>;

  // mainmenustate.cpp: the screen, the tick and the action table.
  void FillActions();
  void SetUpFilter();
  void ToggleGridView();
  void ToggleListContent();
  void EnterFolder(const std::string& name);
  void LeaveFolder();
  VF::GUI::Element* Find(const std::string& name) const;
  // The display's view 0 in points.
  float DisplayWidthPoints() const;
  float DisplayHeightPoints() const;

  // mainmenustate_open.cpp: picking and opening.
  void PickProject(const std::string& name);
  void PickTwoProjects(const std::string& name);
  void ToggleTwoProjectMode();
  void ConfirmSelection();
  void ShowSwitchPrompt(const std::function<void()>& onExit, const std::function<void()>& onSaveAndExit);
  void SaveAndOpen(const std::string& first, const std::string& second);
  void OpenProjects(std::string first, std::string second);
  void RelocateProject(const std::string& name);
  void UnmarkItem(const std::string& name);
  void ExchangePicks();

  // mainmenustate_list.cpp: the alphabet column and the thumbnails of one
  // build.
  void BuildAlphabet();
  void QueueThumbnail(const std::string& thumbnail, const std::string& entryName, VF::GUI::Element* element);
  void QueuePresentationThumbnail(const std::filesystem::path& path, VF::GUI::Element* element);

  std::filesystem::path m_projectFolder;
  std::filesystem::path m_presentationFolder;
  std::int32_t m_sortDescending = 0;
  bool m_listDirty = false;
  bool m_twoProjectMode = false;
  bool m_pickingFirst = false;
  bool m_pickingSecond = false;
  std::map<std::string, float> m_letterOffsets;
  float m_displayWidth = 0.0f;
  std::unique_ptr<VF::GUI::Element> m_itemTemplate;
  std::unique_ptr<VF::GUI::Element> m_letterButtonTemplate;
  std::unique_ptr<VF::GUI::Element> m_closeButtonTemplate;
  std::string m_firstProject;
  std::string m_secondProject;
  std::map<std::string, Handler> m_actions;
  std::string m_currentLetter;
  // Alive while the current build's elements are; its completions hold it
  // weakly.
  std::shared_ptr<char> m_buildToken;

  // Shared by every main menu; wraps from 255 to 0.
  static std::uint8_t s_generation;
};
