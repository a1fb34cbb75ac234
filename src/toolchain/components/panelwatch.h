#pragma once
// Tells a menu handler whether the panel it built still exists. The menus
// own a tool's panel and delete it when another tool takes the hand, while
// the handler lives on with its tool; the handler keeps a pointer into the
// panel to refresh it, and must not follow it once the panel is gone.
//
// Watch adds an invisible child to the panel; the child's destructor, run
// with the panel's, clears the flag that Alive reads.
#include <memory>

#include "misc/vfexport.h"

namespace VF::GUI {
class Element;
}

class VOXMIRA_API PanelWatch {
 public:
  // Watches `panel` (null: nothing is watched).
  void Watch(VF::GUI::Element* panel);
  // The watched panel while it exists, else null.
  VF::GUI::Element* Get() const { return m_alive && *m_alive ? m_panel : nullptr; }

 private:
  VF::GUI::Element* m_panel = nullptr;
  std::shared_ptr<bool> m_alive;
};
