#pragma once
// CardMenusHost: the menu steps of restoring a card. The menus, not the card
// manager, make the project object a card opens into: the project viewer
// installs it as it is shown, and leaving the viewer closes the projects.
#include "misc/roomhost.h"

class CardMenusHost : public RoomHost<CardMenusHost> {
 public:
  virtual bool HasMenus() const = 0;
  // Back to the root menu alone.
  virtual void ShowRootMenu() = 0;
  // Pushes the project viewer; true when it took the top of the menus.
  virtual bool ShowProjectViewer() = 0;
  virtual void LeaveProjectViewer() = 0;
  // Pushes the project's action menu; an open menu hides the display's
  // first view and puts the display back in its place.
  virtual void ShowProjectMenu() = 0;
};
