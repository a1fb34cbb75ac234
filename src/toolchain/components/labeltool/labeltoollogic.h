#pragma once
// The label tool's hand: a Trigger release places the current label text
// at the pointer tip, a Trigger press over a placed label drags it and the
// release (or a Grip press) stores the move; a release with the Grip held
// deletes the nearest placed label. The radial menu shows or hides the
// placed labels, steps the size of new ones (0 to 7) and opens the
// dictation of a new label text; the touchpad ring steps through the
// texts. Placed labels, their boards and their records belong to the
// project's label manager, which both hands share.
//
// The hovered label is the manager's pointer of this frame only: it is
// picked again every frame, and a dragged label is found again by its
// last known place, so that a delete from the other hand or a replayed
// world state ends the drag without writing instead of leaving a pointer
// into a list that changed. Frame thread only.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "foundation/labelmanager/labelmanager.h"
#include "misc/vfexport.h"
#include "toolchain/components/touchpadwheel.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class LabelDraggingExercise;
class VoxelProject;

class VOXMIRA_API LabelToolLogic : public ToolComponent {
 public:
  static constexpr float k_pulseStrength = 2.0f;
  static constexpr float k_sizePerStep = 0.00025f;
  static constexpr int k_largestStep = 7;
  static constexpr int k_wheelNotches = 8;
  // The middle of notch 7 of the ring.
  static constexpr float k_wheelStart = 47.12389f / 8.0f;
  // The crosses' half size and line width; the delete cursor's smaller tip.
  static constexpr float k_crossHalf = 0.02f;
  static constexpr float k_crossWidth = 0.002f;
  static constexpr float k_tipCrossHalf = 0.01f;
  static constexpr float k_tipCrossWidth = 0.001f;
  // The dictation prompt's texts, wrap width and font scale.
  static constexpr const char* k_dictationPrompt = "Dictate new label:";
  static constexpr int k_promptWidth = 733;
  static constexpr float k_promptFontScale = 2.0f;
  // How long the display tells why a label was not placed.
  static constexpr int k_messageMs = 3000;

  explicit LabelToolLogic(Tool* owner);
  ~LabelToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;

  // The text without any \ / : * " < > | or full stop.
  static std::string RemoveForbiddenCharacters(const std::string& text);

  void ConfigureRadial();
  void ToggleShowLabels();
  // Opens the voice prompt for a new label text of the current project;
  // its "Save" stores the text and makes it the current one.
  void StartDictation();
  void CreateLabelFromDictation();
  void DrawDeleteCursor();

  // The voice prompt's dictation for `core`'s current project, shared with
  // the tool's panel: "Save" stores the prompt's text as a new definition
  // of the project current then and makes it the current one.
  static void OpenDictation(Core* core);
  static void StoreDictatedLabel(Core* core);

  LabelManager::PlacedLabelInfo* m_hoveredLabel = nullptr;
  glm::vec3 m_moveStart{0.0f};
  float m_labelSize = 0.0f;
  int m_sizeStep = 3;
  TouchpadWheel m_wheel;
  int m_wheelStep = 0;
  bool m_gripHeld = false;
  bool m_moving = false;
  bool m_radialCleared = false;
  bool m_triggerPressed = false;
  VF::TexturePtr m_showIcon;
  VF::TexturePtr m_hideIcon;
  VF::TexturePtr m_nextIcon;
  VF::TexturePtr m_previousIcon;
  VF::TexturePtr m_newIcon;

 private:
  VoxelProject* CurrentProject() const;
  LabelManager* Manager() const;
  LabelDraggingExercise* DraggingExercise() const;
  void Pulse(const ControllerPtr& controller) const;
  void ShowSectionZero();
  void StepSize(int by);
  // The dragged label again in this frame's list: null (and the drag over,
  // nothing written) when it left the list.
  LabelManager::PlacedLabelInfo* RefindMoved(LabelManager& manager, const VoxelProject& project);
  void EndMove();
  void Place(LabelManager& manager, VoxelProject& project, const glm::vec3& tip);

  // Where the dragged label was last put (physical units), and its text
  // and scale: how it is found again.
  LabelManager::PlacedLabelInfo m_movedCopy;
  // A project scale that is no usable number is told once.
  bool m_warnedScale = false;
};
