#pragma once
// MenuFeedbackHost: what the projects and the room's managers tell the
// menus when the room changes under them (a project opened, its channels
// or masks changed, a narration shared) and the one question they ask of
// them. Nothing happens in a room without menus.
#include <functional>
#include <string>

#include "misc/roomhost.h"

class MenuFeedbackHost : public RoomHost<MenuFeedbackHost> {
 public:
  // The tool menus look again at which tools a project hides.
  virtual void MarkHiddenToolsDirty() = 0;
  virtual void RefreshChannelCheckboxes() = 0;
  virtual void RegenerateNarratorMenu() = 0;
  virtual void ReloadWristMenu(int channelCount, bool attachedProject) = 0;
  virtual void ReloadProjectDependentMenus(int channelCount) = 0;
  // The transfer function menu is on top of the menus.
  virtual bool IsTransferFunctionShown() const = 0;
  // A prompt of up to three options (an empty one is not shown), each with
  // what runs when it is chosen. False, and nothing shown, when there are no
  // menus or a prompt is already up.
  virtual bool ShowPrompt(const std::string& message, const std::string& title, const std::string& option1,
                          const std::string& option2, const std::string& option3,
                          const std::function<void()>& onOption1, const std::function<void()>& onOption2,
                          const std::function<void()>& onOption3) = 0;
  // A notice that closes itself after the seconds; false when there are no
  // menus or a prompt is already up.
  virtual bool ShowNotice(const std::string& text, float seconds) = 0;
};
