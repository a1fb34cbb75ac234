#pragma once
// The image arc as far as the shell asks of it today.
#include <glm/vec3.hpp>

#include "misc/boundedrecord.h"
#include "misc/coretrace.h"

class Core;

class ImageArc {
 public:
  explicit ImageArc(Core* core) : m_core(core) {
    ShellTrace::Add("ImageArc");
  }
  ~ImageArc() {
    ShellTrace::Add("~ImageArc");
  }
  ImageArc(const ImageArc&) = delete;
  ImageArc& operator=(const ImageArc&) = delete;

  void Update() { ShellTrace::Add("ImageArc::Update"); }
  Core* GetCore() const { return m_core; }

  // Stand-in until the image arc's own issue: the hand tools feed the
  // hands' world positions every frame and the hand and point of each full
  // trigger press; the newest are kept, and each call in a bounded record.
  struct HandCall {
    const char* operation;
    glm::vec3 point{0.0f};
    bool right = false;
  };
  void SetTriggerHand(bool right) {
    m_triggerRight = right;
    m_handCalls.Add({"SetTriggerHand", glm::vec3(0.0f), right});
  }
  void SetTriggerPoint(const glm::vec3& point) {
    m_triggerPoint = point;
    m_handCalls.Add({"SetTriggerPoint", point, m_triggerRight});
  }
  void SetLeftHandPosition(const glm::vec3& point) {
    m_leftHandPosition = point;
    m_handCalls.Add({"SetLeftHandPosition", point, false});
  }
  void SetRightHandPosition(const glm::vec3& point) {
    m_rightHandPosition = point;
    m_handCalls.Add({"SetRightHandPosition", point, true});
  }
  bool GetTriggerHand() const { return m_triggerRight; }
  const glm::vec3& GetTriggerPoint() const { return m_triggerPoint; }
  const glm::vec3& GetHandPosition(bool right) const { return right ? m_rightHandPosition : m_leftHandPosition; }
  const BoundedRecord<HandCall>& GetHandCalls() const { return m_handCalls; }
  void ClearHandCalls() { m_handCalls.Clear(); }

 private:
  Core* m_core;
  bool m_triggerRight = false;
  glm::vec3 m_triggerPoint{0.0f};
  glm::vec3 m_leftHandPosition{0.0f};
  glm::vec3 m_rightHandPosition{0.0f};
  BoundedRecord<HandCall> m_handCalls;
};
