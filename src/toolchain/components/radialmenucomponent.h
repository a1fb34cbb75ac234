#pragma once
// The tool components that carry a controller's radial menu: a ring of icon
// sections that a tool fills in (an icon, a label and callbacks per
// section) and the user opens with a touchpad press, moves over with the
// finger on the touchpad (touchpad mode) or with the pointer tip over the
// section widgets (pointer mode), and confirms with a touchpad or trigger
// release. The virtual display draws the menu in its radial views (10 the
// left hand, 11 the right); the component hands it the panel document, the
// mask of active sections, the highlighted section and the menu's
// transform, and tells the peers whether the menu is open and what it
// highlights. Frame thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "misc/boundedrecord.h"
#include "misc/vfexport.h"
#include "toolchain/radialsection.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftexture/vftexture.h"

namespace VF::GUI {
class Element;
}
class VirtualDisplay;

class VOXMIRA_API RadialMenuComponentBase : public ToolComponent {
 public:
  using Callback = std::function<void()>;
  // Receives the root a component publishes and its hand (true: right).
  using RootSink = std::function<void(VF::GUI::Element* root, bool right)>;

  static constexpr float k_pulse = 1.0f;
  // The pointer tip this far from the anchor closes a pointer-mode menu.
  static constexpr float k_leaveDistance = 0.5f;
  // A touch closer to the pad's centre than this selects the centre.
  static constexpr float k_centreRadius = 0.33f;
  static constexpr const char* k_iconMaterialName = "Radial Icon Material";
  static constexpr const char* k_blankTexture = "blank.pvr";

  // `sections`: the menu's own sections in widget order (the centre
  // aside).
  RadialMenuComponentBase(Tool* owner, std::initializer_list<int> sections);
  ~RadialMenuComponentBase() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // Loads the panel document and the blank icon; the catalogue node is not
  // read. A document that is missing, or lacks a section's element, is
  // reported in one warning: those sections get no icon and no highlight.
  void Configure(const pugi::xml_node& node) override;
  // Publishing only: whether the menu is open and what it highlights, to
  // the peers while a session or a recording runs; an open menu also stops
  // the tool's swipe gesture. The two menus add the rest of the frame.
  void Update(float seconds) override;
  virtual std::string GetMenuFile() const = 0;
  // The mask of sections 0 to 7 that have any callback, stored and handed
  // to the display for the tool's hand; true when it is not zero.
  virtual bool RefreshActiveSections();

  // One process-wide sink: there is one menu machine, and every tool's
  // component of either hand publishes to it. An empty sink drops the call.
  static void SetRootSink(RootSink sink);

  // An empty texture shows the blank icon. The icon elements of a section
  // share one material instance of the component's one icon material; a
  // new icon only changes the instance's texture. Sections outside 0 to 9
  // are ignored.
  void SetSectionIcon(int section, VF::TexturePtr texture);
  // Kind 0 to 3 (RadialEventKind); an empty callable removes the entry.
  // Sections outside 0 to 9 and other kinds are ignored.
  void SetSectionCallback(int section, int kind, Callback callback);
  void SetSectionLabel(int section, std::string text);
  // Empty when none is stored.
  std::string GetSectionLabel(int section) const;
  // The blank icon, no callbacks of any kind and an empty label.
  void ClearSection(int section);
  // Makes this component's menu the hand's radial menu.
  void NotifySection(bool right);
  // The display's selected section, and the section elements' colours:
  // "AccentSolid" for the section's own, grey 40/255 for every other.
  void HighlightSection(int section, bool right);

  // Replaces the menu root (tests and the menus' own checks hand one in).
  void SetMenuRoot(std::unique_ptr<VF::GUI::Element> root);
  VF::GUI::Element* GetMenuRoot() const { return m_root.get(); }
  const VF::TexturePtr& GetBlankTexture() const { return m_blank; }
  // The icon instance of a section, null before its first icon.
  const VF::MaterialInstancePtr& GetIconInstance(int section) const;
  const VF::MaterialPtr& GetIconMaterial() const { return m_iconMaterial; }

  // Where the menu stands in pointer mode: the frame faces the head and
  // stands upright (columns X, Y, Z and translation (0, 0, 0, 1)), the
  // position is the pointer tip when it was placed.
  glm::mat4 GetAnchorTransform() const;

  struct Notification {
    VF::GUI::Element* root;
    bool right;
  };
  // Oldest first.
  const std::vector<Notification>& GetNotifications() const { return m_notifications.Entries(); }

  // A pick target of pointer mode and the section it stands for.
  struct SectionWidget {
    std::shared_ptr<InteractivePoint> object;
    int section;
  };

  glm::mat4 anchorFrame{1.0f};
  glm::vec3 anchorPosition{0.0f};
  // The anchor the pick widgets were last placed at; a frame that finds
  // the anchor moved places them again.
  glm::mat4 laidOutFrame{1.0f};
  glm::vec3 laidOutPosition{0.0f};
  int currentSection = RadialSection::None;
  int previousSection = RadialSection::None;
  bool openedByTrigger = false;
  bool shownAtPress = false;
  int activeMask = 0;
  // One map per RadialEventKind.
  std::array<std::map<int, Callback>, 4> callbacks;

 protected:
  // The pick targets of pointer mode, one per section of the menu.
  struct SectionWidgets {
    explicit SectionWidgets(std::initializer_list<int> sections);
    std::unique_ptr<ObjectScene> scene;
    std::vector<SectionWidget> widgets;
    std::shared_ptr<InteractiveObject> lastPicked;
  };
  using TouchToSection = int (*)(glm::vec2 touch);

  // The frame of an open menu (placement, section, callbacks, highlight,
  // the widgets' active flags), then publishing.
  void UpdateMenu(float seconds, SectionWidgets& widgets, TouchToSection fromTouch);

  const std::vector<int> m_menuSections;

 private:
  VirtualDisplay* Display() const;
  bool ToolHand() const { return tool != nullptr && tool->rightHand; }
  bool Shown(bool right) const;
  void SetShown(bool right, bool shown);
  void Run(int kind, int section);
  void Pulse(const ControllerPtr& controller) const;
  // The facing anchor at the controller's pointer tip, handed to the
  // display for the hand.
  void PlaceAnchor(const ControllerPtr& controller, bool right);
  // The controller's world pose, halved, tilted back 60 degrees about its
  // own X axis and moved 0.1 along its Y and 0.07 along its Z axis; false
  // for a pose that is no number.
  bool ControllerAttachedTransform(glm::mat4& transform) const;
  void Confirm(bool right);
  const VF::GUI::Element* FindSection(int section) const;

  std::unique_ptr<VF::GUI::Element> m_root;
  VF::TexturePtr m_blank;
  std::map<int, std::string> m_labels;
  VF::MaterialPtr m_iconMaterial;
  std::array<VF::MaterialInstancePtr, 10> m_iconInstances;
  BoundedRecord<Notification> m_notifications;
};

// Four sections: up, down, left and right ("RadialMenu.xml").
class VOXMIRA_API RadialMenuComponent : public RadialMenuComponentBase {
 public:
  explicit RadialMenuComponent(Tool* owner);

  std::string GetMenuFile() const override { return "RadialMenu.xml"; }
  void Update(float seconds) override;

  // Centre below a radius of 0.33 (and for a touch that is no number), else
  // the best of Up y, Down -y, Right x, Left -x (a later one wins a tie).
  static int SectionFromTouch(glm::vec2 touch);

  const std::vector<SectionWidget>& GetSectionWidgets() const { return m_widgets.widgets; }
  ObjectScene& GetSectionScene() { return *m_widgets.scene; }

 private:
  SectionWidgets m_widgets;
};

// Six sections: the four diagonals, left and right ("HexaRadialMenu.xml").
class VOXMIRA_API HexaRadialMenuComponent : public RadialMenuComponentBase {
 public:
  explicit HexaRadialMenuComponent(Tool* owner);

  std::string GetMenuFile() const override { return "HexaRadialMenu.xml"; }
  void Update(float seconds) override;

  // Centre below a radius of 0.33 (and for a touch that is no number), else
  // the best score, the dot product with each section's pad direction, in
  // the order UpLeft, DownLeft, UpRight, DownRight, Right, Left (a later one
  // wins a tie).
  static int SectionFromTouch(glm::vec2 touch);

  const std::vector<SectionWidget>& GetSectionWidgets() const { return m_widgets.widgets; }
  ObjectScene& GetSectionScene() { return *m_widgets.scene; }

 private:
  SectionWidgets m_widgets;
};
