#pragma once
// The presenter's desk of the recording studio in a head set: a half ring
// that floats in front of the user at a remembered distance and height,
// with eighteen push buttons (seventeen on three arcs of its top, one beside
// the controller), labels and icons drawn as billboards, and three glowing
// handles that move the desk, the teleprompter and the studio camera. In
// recorder mode (1) it serves recording a narration while reading the
// teleprompter and stepping slides; in viewer mode (0) it plays narrations.
//
// The podium switches Core's installed preview between the recorder one
// Core made and its own viewer one; whichever is not installed when the
// podium goes is the podium's to destroy, and Core destroys the installed
// one. Frame thread only.
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "podium/podiumbutton.h"

class Core;
class InteractivePoint;
class Preview;

namespace VF {
class Scene;
class SceneNode;
}  // namespace VF

class VOXMIRA_API Podium {
 public:
  static constexpr const char* k_podiumModel = "models/Podium/HalfSquareTorus.bdae";
  static constexpr const char* k_buttonModel = "models/Podium/Button.bdae";
  static constexpr int k_recorderMode = 1;
  static constexpr int k_viewerMode = 0;
  // The buttons in the order they are made, placed and drawn.
  static const std::array<const char*, 18>& ButtonNames();

  // Keeps the preview installed in Core at this moment as the recorder one.
  explicit Podium(Core* core);
  ~Podium();
  Podium(const Podium&) = delete;
  Podium& operator=(const Podium&) = delete;

  void Update(float dt);
  void Draw(VF::Scene* scene);
  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  int GetPreviewMode() const { return m_mode; }
  void SetPreviewMode(int mode);
  // Hides the desk, its handles and buttons; the arc and the installed
  // preview follow the visible flag.
  void HideAll();

  // The controller the reset button follows (the right hand), and the
  // other one, which the podium keeps but does not read.
  void SetControllerTransform(const glm::mat4& transform) { m_controllerTransform = transform; }
  void SetControllerPosition(const glm::vec3& position) { m_controllerPosition = position; }
  void SetOtherControllerTransform(const glm::mat4& transform) { m_otherControllerTransform = transform; }
  void SetOtherControllerPosition(const glm::vec3& position) { m_otherControllerPosition = position; }
  const glm::mat4& GetControllerTransform() const { return m_controllerTransform; }
  const glm::vec3& GetControllerPosition() const { return m_controllerPosition; }
  const glm::mat4& GetOtherControllerTransform() const { return m_otherControllerTransform; }
  const glm::vec3& GetOtherControllerPosition() const { return m_otherControllerPosition; }

  Core* GetCore() const { return m_core; }
  // The presentation preview that Core has installed.
  Preview* GetPreview() const;
  Preview* GetRecorderPreview() const { return m_recorderPreview; }
  Preview* GetViewerPreview() const { return m_viewerPreview; }

  // Read access for the frame drawing and tests.
  PodiumButton* GetButton(const std::string& name) const;
  const std::shared_ptr<InteractivePoint>& GetPodiumHandle() const { return m_podiumHandle; }
  const std::shared_ptr<InteractivePoint>& GetTeleprompterHandle() const { return m_teleprompterHandle; }
  const std::shared_ptr<InteractivePoint>& GetCameraHandle() const { return m_cameraHandle; }
  const glm::vec3& GetForward() const { return m_forward; }
  const glm::vec3& GetSide() const { return m_side; }
  const glm::vec3& GetPosition() const { return m_position; }
  const glm::vec2& GetOffset() const { return m_offset; }
  bool GetSlidesShown() const { return m_slidesShown; }
  // "Scripts", "Slides", "Move Teleprompter", "Move Studio Camera", "Move
  // Podium" (0 to 4); the icons.
  const PodiumLabel& GetPodiumLabel(std::size_t index) const { return m_labels.at(index); }
  const VF::TexturePtr& GetPreviousIcon() const { return m_previousIcon; }
  const VF::TexturePtr& GetNextIcon() const { return m_nextIcon; }
  VF::SceneNode* GetPodiumModel() const { return m_podiumModel; }
  VF::SceneNode* GetButtonModel() const { return m_buttonModel; }
  // The button part nodes ("Sphere", "Cylinder", "Cylinder.001"); null when
  // the model lacks one.
  VF::SceneNode* GetButtonPart(int index) const { return m_parts[static_cast<std::size_t>(index)]; }

 private:
  void LoadModels();
  void MakeButtons();
  void InstallActions();
  void Press(const std::string& name);
  PodiumButton& Button(const char* name) const;

  // The update's steps (podium_update.cpp).
  struct Palette;
  static Palette ReadPalette();
  void ColourButtons(const Palette& palette);
  void ShowModeButtons(const Palette& palette, bool shown);
  bool Orient(float dt);
  void Place();
  void DrawDecorations();
  // The teleprompter's handle (`teleprompter`) or the studio camera's.
  void DrawHandle(InteractivePoint& handle, float angle, float dt, bool teleprompter);
  void DrawGlow(const glm::vec3& at);
  void DrawIcon(const VF::TexturePtr& texture, float angle, float radius);
  void DrawLabel(const PodiumLabel& label, float angle, float radius);
  void DrawRaisedLabel(const PodiumLabel& label, float angle, float radius, float height);
  void DrawBillboard(const VF::TexturePtr& texture, const glm::vec3& at, float size, glm::ivec2 first,
                     glm::ivec2 second);
  glm::mat4 LabelFrame() const;

  VF::SceneNode* m_buttonModel = nullptr;
  Core* m_core;
  std::unordered_map<std::string, std::unique_ptr<PodiumButton>> m_buttons;
  std::shared_ptr<InteractivePoint> m_podiumHandle;
  std::shared_ptr<InteractivePoint> m_teleprompterHandle;
  std::shared_ptr<InteractivePoint> m_cameraHandle;
  glm::vec3 m_forward{0.0f};
  glm::vec3 m_side{0.0f};
  glm::vec3 m_position{0.0f};
  glm::vec3 m_controllerPosition{0.0f};
  glm::mat4 m_controllerTransform{1.0f};
  glm::vec3 m_otherControllerPosition{0.0f};
  glm::mat4 m_otherControllerTransform{1.0f};
  // "Scripts", "Slides", "Move Teleprompter", "Move Studio Camera", "Move
  // Podium", then the two icons.
  std::array<PodiumLabel, 5> m_labels;
  VF::TexturePtr m_previousIcon;
  VF::TexturePtr m_nextIcon;
  bool m_slidesShown = false;
  VF::SceneNode* m_podiumModel = nullptr;
  glm::vec2 m_offset{0.6f, -0.5f};
  int m_mode = k_recorderMode;
  Preview* m_recorderPreview;
  Preview* m_viewerPreview = nullptr;
  bool m_visible = false;

  std::array<VF::SceneNode*, 3> m_parts{};
  // The frame of this update: the desk's axes (translation zero after the
  // model matrix is made) and the "Move Podium" label's turn.
  glm::mat4 m_frame{1.0f};
  glm::mat4 m_labelTurn{1.0f};
  glm::vec3 m_view{0.0f};
  std::vector<glm::mat4> m_instanceMatrices;
};
