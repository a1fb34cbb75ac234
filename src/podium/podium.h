#pragma once
// The podium as far as the shell asks of it today: its frame step and its
// share in the presentation preview. The podium switches the preview that
// Core has installed between its own (viewer) one and the (recorder) one
// that Core made; whichever of the two is not installed when the podium goes
// is the podium's to destroy, and Core destroys the installed one.
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/boundedrecord.h"

class Core;
class Preview;

namespace VF {
class Scene;
}

class Podium {
 public:
  // Keeps the preview installed in Core at this moment as Core's own.
  explicit Podium(Core* core);
  ~Podium();
  Podium(const Podium&) = delete;
  Podium& operator=(const Podium&) = delete;

  void Update(float dt);
  // Shown only by a test until the podium exists.
  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  void Draw(VF::Scene* scene);
  Core* GetCore() const { return m_core; }
  // The presentation preview that Core has installed.
  Preview* GetPreview() const;

  // Stand-in until the podium's own issue: the hand tools feed both hands'
  // world positions and orientation matrices every frame; the newest are
  // kept, and each call in a bounded record.
  struct HandCall {
    const char* operation;
    glm::vec3 position{0.0f};
    glm::mat4 matrix{1.0f};
  };
  void SetLeftHandPosition(const glm::vec3& position) {
    m_leftHandPosition = position;
    m_handCalls.Add({"SetLeftHandPosition", position, glm::mat4(1.0f)});
  }
  void SetRightHandPosition(const glm::vec3& position) {
    m_rightHandPosition = position;
    m_handCalls.Add({"SetRightHandPosition", position, glm::mat4(1.0f)});
  }
  void SetLeftHandMatrix(const glm::mat4& matrix) {
    m_leftHandMatrix = matrix;
    m_handCalls.Add({"SetLeftHandMatrix", glm::vec3(0.0f), matrix});
  }
  void SetRightHandMatrix(const glm::mat4& matrix) {
    m_rightHandMatrix = matrix;
    m_handCalls.Add({"SetRightHandMatrix", glm::vec3(0.0f), matrix});
  }
  const glm::vec3& GetHandPosition(bool right) const { return right ? m_rightHandPosition : m_leftHandPosition; }
  const glm::mat4& GetHandMatrix(bool right) const { return right ? m_rightHandMatrix : m_leftHandMatrix; }
  const BoundedRecord<HandCall>& GetHandCalls() const { return m_handCalls; }
  void ClearHandCalls() { m_handCalls.Clear(); }

 private:
  Core* m_core;
  Preview* m_corePreview;
  Preview* m_ownPreview = nullptr;
  bool m_visible = false;
  glm::vec3 m_leftHandPosition{0.0f};
  glm::vec3 m_rightHandPosition{0.0f};
  glm::mat4 m_leftHandMatrix{1.0f};
  glm::mat4 m_rightHandMatrix{1.0f};
  BoundedRecord<HandCall> m_handCalls;
};
