#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members.
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/components/placeholdermenuhandler.h"

class VOXMIRA_API MeshSelectorToolMenuHandler : public PlaceholderMenuHandler {
 public:
  using PlaceholderMenuHandler::PlaceholderMenuHandler;
  void Update(float seconds) override;
  bool RaisesMenuPriority() override { return true; }

 private:
  std::int32_t m_state = 0;
};
