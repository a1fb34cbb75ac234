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

 private:
  std::int32_t m_state = 0;
};
