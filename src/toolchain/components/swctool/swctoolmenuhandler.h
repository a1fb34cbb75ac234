#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members.
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/components/placeholdermenuhandler.h"

class VOXMIRA_API SWCToolMenuHandler : public PlaceholderMenuHandler {
 public:
  using PlaceholderMenuHandler::PlaceholderMenuHandler;
  void Update(float seconds) override;
  // Both hands' assisted-tracing channels back to 0, each saved at once.
  void ResetToolSettings() override;
  bool RaisesMenuPriority() override { return true; }
  // The panel's assisted controls and mode check boxes; the panel comes
  // with the tool's menu, until then there is nothing to change.
  void SetAssistedControlsEnabled(bool enabled) { m_assistedEnabled = enabled; }
  void RefreshModeCheckboxes() {}

 private:
  friend class SWCToolMenuHandlerProbe;
  std::int32_t m_state = 0;
  bool m_assistedEnabled = true;
};
