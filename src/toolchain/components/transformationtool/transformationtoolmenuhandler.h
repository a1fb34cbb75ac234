#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members.
#include <cstdint>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/placeholdermenuhandler.h"

class VOXMIRA_API TransformationToolMenuHandler : public PlaceholderMenuHandler {
 public:
  explicit TransformationToolMenuHandler(Tool* owner);
  void Update(float seconds) override;
  // Clears the point selection shared by both hands.
  void ResetToolSettings() override;
  bool RaisesMenuPriority() override { return true; }

  // The two points picked for a registration, shared by every instance;
  // -1 is none. Every new instance clears them.
  static inline std::int32_t s_firstSelectedPoint = -1;
  static inline std::int32_t s_secondSelectedPoint = -1;

 private:
  std::string m_pointCheckbox = "point_checkbox_0";
};
