#pragma once
// The tool components that carry a controller's radial menu.
// Placeholder under their real names: the menu root is the tree a caller
// hands it, and publishing it goes to whatever the application installed as
// the sink and is kept in a record, until the work on choosing with the
// controller replaces them.
#include <functional>
#include <memory>

#include "misc/boundedrecord.h"
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

namespace VF::GUI {
class Element;
}

class VOXMIRA_API RadialMenuComponentBase : public ToolComponent {
 public:
  // Receives the root a component publishes and its hand (true: right).
  using RootSink = std::function<void(VF::GUI::Element* root, bool right)>;

  explicit RadialMenuComponentBase(Tool* owner);
  ~RadialMenuComponentBase() override;

  // One sink for the process: there is one menu machine, and every tool's
  // component of either hand publishes to it. An empty sink drops the call.
  static void SetRootSink(RootSink sink);

  void SetMenuRoot(std::unique_ptr<VF::GUI::Element> root);
  VF::GUI::Element* GetMenuRoot() const { return m_root.get(); }

  // Makes this component's menu the hand's radial menu.
  void NotifySection(bool right);

  struct Notification {
    VF::GUI::Element* root;
    bool right;
  };
  // Oldest first.
  const std::vector<Notification>& GetNotifications() const { return m_notifications.Entries(); }

 private:
  std::unique_ptr<VF::GUI::Element> m_root;
  BoundedRecord<Notification> m_notifications;
};

// Four sections: up, down, left and right.
class VOXMIRA_API RadialMenuComponent : public RadialMenuComponentBase {
 public:
  using RadialMenuComponentBase::RadialMenuComponentBase;
};

// Six sections: the four diagonals, left and right.
class VOXMIRA_API HexaRadialMenuComponent : public RadialMenuComponentBase {
 public:
  using RadialMenuComponentBase::RadialMenuComponentBase;
};
