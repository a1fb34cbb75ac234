#pragma once
// The label tool's panel: the project's label texts, one row each, the
// current one highlighted; a row chooses its text for the tool, its delete
// button removes the text and every placed copy after a prompt. Clearing
// all placed labels, showing them and dictating a new text sit above the
// list. Both hands' panels follow one another through the pair of flags
// the project's label manager keeps.
//
// A delete asks first and deletes later: what it deletes is the text the
// row showed when it was pressed, looked up again when "Delete" is chosen,
// never whatever text has that row's index by then. Frame thread only.
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vfgui/basicevents.h"

class LabelManager;

class VOXMIRA_API LabelToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "LabelToolMenu.xml";
  static constexpr const char* k_itemFile = "LabelItemTemplate.xml";
  static constexpr float k_itemSpacing = 90.0f;
  static constexpr float k_scrollIncrement = 0.2f;
  // Widest row text, in pixels of style 0, before it is cut.
  static constexpr int k_widestText = 850;
  static constexpr const char* k_desktopHint =
      "Add labels from the 2D interface via<n>Project > Labels.<n> <n>These labels can be placed in the data<n>"
      "using this tool.";

  explicit LabelToolMenuHandler(Tool* owner);
  ~LabelToolMenuHandler() override;

  void Configure(const pugi::xml_node&) override {}
  // This hand's flag set: the panel shows the list again.
  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  void RefreshMenu();
  void RebuildLabelList();
  // Deletes the text that the event's row shows, with its placed copies;
  // nothing for an argument that is no row.
  void DeleteLabelDefinition(const VF::BasicEvents::GUIAction& action);
  // Deletes `text` with its placed copies, keeping the same text current
  // when one above it went; nothing when it is no longer defined.
  void DeleteText(const std::string& text);

  // The text a row shows for `text`: line breaks as blanks, cut by whole
  // code points and ending "..." when wider than k_widestText.
  static std::string RowText(const std::string& text);

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }
  const VF::GUI::Element* GetItemTemplate() const { return m_itemTemplate.get(); }

 private:
  LabelManager* Manager() const;
  bool IsRightHand() const;
  // The text of row `argument` as the list shows it; false when the
  // argument is no row of it.
  bool ShownText(const std::string& argument, std::string& text) const;

  PanelWatch m_panel;
  std::unique_ptr<VF::GUI::Element> m_itemTemplate;
  bool m_templateTried = false;
  // The texts of the rows, as the list was last built.
  std::vector<std::string> m_shownTexts;
  // The prompts' callbacks run later: they reach the handler through this
  // and do nothing once it is gone.
  std::shared_ptr<LabelToolMenuHandler*> m_self;
};
