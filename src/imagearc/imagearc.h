#pragma once
// The fan of five slots in front of the podium on which the slides or
// thumbnails of the current type are laid out; grabbing a card and swinging
// it along the fan scrolls through them.
//
// Threads: frame thread only.
#include <cstdint>
#include <map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class Core;

class VOXMIRA_API ImageArc {
 public:
  static constexpr int k_defaultWindowSize = 5;

  explicit ImageArc(Core* core);
  ~ImageArc();
  ImageArc(const ImageArc&) = delete;
  ImageArc& operator=(const ImageArc&) = delete;

  void SetVisible(bool visible) { m_visible = visible; }
  void SetCentre(const glm::vec3& centre) { m_centre = centre; }
  void SetFrame(const glm::mat4& frame) { m_frame = frame; }
  void SetRadius(float radius) { m_radius = radius; }
  void SetVisibleCount(int count) { m_windowSize = count; }
  void ResetSlots();
  // The slide row shows its items from `first` on (the arc keeps the
  // window inside the row).
  void ShowWindowFrom(int first) { m_windowStarts[0] = first; }
  // The point of a full trigger press: the swing starts again from it.
  void SetGrabStart(const glm::vec3& point) {
    m_grabPoint = point;
    m_swing = 0.0f;
  }
  // 1 follows the first controller, any other value the second.
  void SetActiveController(int controller) { m_activeController = controller; }
  // The first controller is the right hand, the second the left.
  void SetFirstControllerPosition(const glm::vec3& p) { m_firstControllerPosition = p; }
  void SetSecondControllerPosition(const glm::vec3& p) { m_secondControllerPosition = p; }

  void Update();

  Core* GetCore() const { return m_core; }
  float GetRadius() const { return m_radius; }
  const std::map<std::int32_t, std::int32_t>& GetWindowStarts() const { return m_windowStarts; }
  int GetWindowSize() const { return m_windowSize; }
  bool GetVisible() const { return m_visible; }
  const std::vector<float>& GetSlotAngles() const { return m_slotAngles; }
  const glm::vec3& GetCentre() const { return m_centre; }
  const glm::mat4& GetFrame() const { return m_frame; }
  const glm::vec3& GetGrabPoint() const { return m_grabPoint; }
  const glm::vec3& GetFirstControllerPosition() const { return m_firstControllerPosition; }
  const glm::vec3& GetSecondControllerPosition() const { return m_secondControllerPosition; }
  int GetActiveController() const { return m_activeController; }
  float GetSwing() const { return m_swing; }

 private:
  // One step of a held card's swing, in degrees; 0 when either direction
  // has no horizontal part (straight above the arc centre).
  float SwingStep(const glm::vec3& origin) const;

  Core* m_core;
  float m_radius = 0.6f;
  std::map<std::int32_t, std::int32_t> m_windowStarts{{0, 0}, {1, 0}};
  int m_windowSize = k_defaultWindowSize;
  bool m_visible = false;
  std::vector<float> m_slotAngles;
  glm::vec3 m_centre{0.0f};
  glm::mat4 m_frame{1.0f};
  glm::vec3 m_grabPoint{0.0f};
  glm::vec3 m_firstControllerPosition{0.0f};
  glm::vec3 m_secondControllerPosition{0.0f};
  int m_activeController = 0;
  float m_swing = 0.0f;
};
