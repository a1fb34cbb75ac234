#pragma once
// The narrator tool's panel: the transport buttons (play or pause, record
// or stop, cut the rest, delete, restore the recorded state, record a
// video), the player's state line, the volume, the filter by the opened
// projects and the recordings browser, whose rows list the narration
// library's scenes and learning modules and the presentation library's
// narrations, folder by folder. Both hands' panels share the player, the
// libraries and the process-wide selection below, and ask each other to
// refresh through the player's pairs of per-hand flags.
//
// Prompt answers and the rename come later than the event that asked for
// them: they reach the handler through a weak handle and do nothing once
// it is gone. Frame thread only.
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vffilesystem/vfpath.h"

class Core;
class NarrationPlayer;
class NarratorToolMenuHandlerProbe;

class VOXMIRA_API NarratorToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "NarratorToolMenu.xml";
  static constexpr const char* k_rowFile = "NarratorToolButtonTemplate.xml";
  static constexpr const char* k_narrationRoot = "narration";
  static constexpr float k_rowStep = 85.0f;
  static constexpr float k_snapStep = 75.0f;
  static constexpr float k_scrollTail = 30.0f;
  static constexpr float k_maxGain = 4.0f;
  // Widest row label, in pixels of the label's style, before it is cut.
  static constexpr int k_widestLabel = 700;
  static constexpr const char* k_unhandledState = "Unhandled state in NarratorToolMenuHandler::Update()";

  // The selection both hands' narrator tools act on; false at start.
  static bool s_presentationSelected;
  static bool s_learningModuleSelected;
  static bool s_filterOpenedProjects;

  explicit NarratorToolMenuHandler(Tool* owner);
  ~NarratorToolMenuHandler() override;

  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;
  // A fresh, unfilled copy of the panel.
  std::unique_ptr<VF::GUI::Element> LoadMenuTemplate() const;

  bool IsPresentationSelected() const { return s_presentationSelected; }

  // The browser's rows built again from the libraries.
  void RebuildRecordingsList();

  // What the rename prompt keeps of a dictated name: the text without
  // \ / : * ? " < > | and full stops.
  static std::string FilterFileName(const std::string& text);

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }
  const VF::Path& GetNarrationFolder() const { return m_narrationFolder; }
  const VF::Path& GetPresentationFolder() const { return m_presentationFolder; }

 private:
  friend class NarratorToolMenuHandlerProbe;

  Core* GetCore() const;
  NarrationPlayer* Player() const;
  bool IsRightHand() const { return tool != nullptr && tool->rightHand; }
  VF::GUI::Element* Find(const char* name) const;
  void MarkBothDirty() const;

  void SetPlaybackButtons(bool active, bool playing);
  void SetRecordButton(bool active);
  void SetDeleteButton(bool active);
  void SetTrimButton(bool active);
  void SetButton(const char* name, bool enabled);
  void SetBackButtonVisible(bool visible);
  void ResetScroll();
  void ShowVolume(float gain);

  void PausePlay();
  void RecordOrStop();
  void AskToTrim();
  void AskToDelete();
  void DeleteHighlighted();
  void PlayVideo();
  void EnterNarrationFolder(const std::string& argument);
  void LeaveFolder();
  void ChangeVolume(const VF::BasicEvents::GUIAction& action);
  void OpenRename(const std::string& fileName);
  void Rename(const std::string& oldFileName, const std::string& dictated);

  // Rows of the browser (narratortoolrecordingslist.cpp).
  std::unique_ptr<VF::GUI::Element> MakeRow(float top) const;
  float AddScenes(VF::GUI::Element& list);
  float AddNarrations(VF::GUI::Element& list, float top);

  mutable std::unique_ptr<VF::GUI::Element> m_rowTemplate;
  mutable bool m_rowTemplateTried = false;
  bool m_hadProject = false;
  bool m_scenesOpen = true;
  bool m_narrationsOpen = true;
  VF::Path m_narrationFolder{k_narrationRoot};
  VF::Path m_presentationFolder;
  int m_lastPlayerState = 0;
  PanelWatch m_panel;
  std::shared_ptr<NarratorToolMenuHandler*> m_self;
};
