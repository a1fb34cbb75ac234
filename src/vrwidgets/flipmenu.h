#pragma once
// The cross of four buttons on the back of the wrist, at the watch: shown in
// the head-set states while the user turns the back of the wrist to the
// face, growing from nothing to full size as the wrist turns further. The
// buttons switch grab-to-move, the podium, whether cut planes also cut the
// surfaces, and the session's microphone. Frame thread only.
#include <string>
#include <unordered_map>

#include <glm/mat4x4.hpp>

#include "misc/vfexport.h"
#include "vrwidgets/flipmenubutton.h"

class Core;
namespace VF {
class Scene;
}
struct FlipMenuProbe;

class VOXMIRA_API FlipMenu {
 public:
  // The facing (head's view axis · wrist's back) above which the menu shows.
  static constexpr float k_showFacing = 0.8f;
  // How far the menu's centre stands off the wrist, along its back.
  static constexpr float k_lift = 0.031f;

  explicit FlipMenu(Core* core);
  ~FlipMenu();
  FlipMenu(const FlipMenu&) = delete;
  FlipMenu& operator=(const FlipMenu&) = delete;

  void Init();
  // The wrist frame (the watch's transform). A matrix that is not finite
  // hides the menu until a finite one comes.
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  const glm::mat4& GetTransform() const { return m_transform; }
  void Update();
  void Draw(VF::Scene& scene);
  bool GetGrabToMove() const { return m_grabToMove; }
  // A name that is not one of the four buttons changes nothing.
  void SetButtonState(const std::string& name, bool checked);
  // Switched off while the other hand presses over nothing.
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool IsEnabled() const { return m_enabled; }
  bool IsVisible() const { return m_visible; }
  // The button of that name, or null.
  FlipMenuButton* GetButton(const std::string& name) const;
  Core* GetCore() const { return m_core; }

 private:
  friend struct FlipMenuProbe;

  void PressGrabMove();
  void PressPodium();
  void PressCutSurfaces();
  void PressMute();
  bool MirrorMode() const;
  bool Muted() const;
  void ShowHand();
  void HideObjects();

  Core* m_core;
  glm::mat4 m_transform{1.0f};
  bool m_visible = false;
  bool m_enabled = true;
  bool m_grabToMove = false;
  std::unordered_map<std::string, FlipMenuButton*> m_buttons;
};
