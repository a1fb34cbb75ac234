/*
 * Implements the key-frame host for tests: queries are answered from public fields that a test can
 * set beforehand, and room changes and drawing requests are appended to one list in call order.
 * Some setters only store their value, so a test checks those through the field and not through
 * the list. The world state is handed out by reference, so changes made through it show in the
 * field without leaving an entry.
 */
#pragma once
// A key-frame host that owns a world state and records, in order, what the
// tracks ask of the room.
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "keyframes/keyframehost.h"
#include "statesync/worldstate.h"

// One shape serves all kinds of call; members that a call does not use keep their defaults.
struct HostCall {
  std::string what;
  glm::vec3 v{0.0f};
  float angle = 0.0f;
  glm::ivec3 colour{0};
  std::string label;
};

class RecordingKeyFrameHost : public KeyFrameHost {
 public:
  RecordingKeyFrameHost() { world.Reset(); }
  bool headSet = false;
  bool screenSaver = false;
  bool capturing = false;
  bool shouldStartCapture = false;
  bool usePrevCamera = false;
  bool capturingPreview = true;
  std::string captureMode = "Mono";
  glm::vec3 cameraDirection{0.0f, 1.0f, 0.0f};
  glm::mat4 lastAdded{1.0f};
  StateSync::WorldState world;
  std::vector<HostCall> calls;

  bool IsHeadSetMode() const override { return headSet; }
  bool IsScreenSaverOn() const override { return screenSaver; }
  // Stored as well as recorded, so GetCameraDirection returns the latest direction set.
  void SetCameraDirection(const glm::vec3& d) override {
    cameraDirection = d;
    Add("direction", d);
  }
  void SetCameraEye(const glm::vec3& e) override { Add("eye", e); }
  void SetWorldRotation(float a) override { calls.push_back(HostCall{"rotation", {}, a, {}, {}}); }
  void SetWorldTranslation(const glm::vec3& t) override { Add("translation", t); }
  void SetFakeHeadPosition(const glm::vec3& p) override { Add("head", p); }
  // The rotation is not recorded, so a test cannot check a gizmo's orientation through the list.
  void DrawCameraGizmo(const glm::vec3& p, const glm::quat&, const glm::ivec3& c, const std::string& l) override {
    calls.push_back(HostCall{"gizmo", p, 0.0f, c, l});
  }
  StateSync::WorldState& GetWorldState() override { return world; }
  glm::vec3 GetCameraDirection() const override { return cameraDirection; }
  std::string GetVideoCaptureMode() const override { return captureMode; }
  void SetCutPlaneDirtyFlags() override { Add("cutplanes", {}); }
  bool GetIsCapturing() const override { return capturing; }
  bool GetShouldStartCapture() const override { return shouldStartCapture; }
  bool GetUsePrevCamera() const override { return usePrevCamera; }
  void SetUsePrevCamera(bool use) override { usePrevCamera = use; }
  void SetIsCapturingPreview(bool c) override { capturingPreview = c; }
  void SetLastAddedCameraTransform(const glm::mat4& t) override { lastAdded = t; }
  void DrawPreviewBillboard() override { Add("preview", {}); }

  // Gives the order of calls as one string to compare. Each name is followed by a space, the last
  // one too: an eye call and then a head call give "eye head ".
  std::string Names() const {
    std::string text;
    for (const auto& c : calls) text += c.what + " ";
    return text;
  }

 private:
  void Add(const char* what, const glm::vec3& v) { calls.push_back(HostCall{what, v, 0.0f, {}, {}}); }
};
