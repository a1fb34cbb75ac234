#pragma once
// A one-shot sink: the first picture goes to a function and the sink is
// done. Thumbnails, previews, photos and other one-shot pictures each
// install one of these. With "highResCameraCapture" on, a picture that is
// no thumbnail and no key-frame preview is drawn with the projects at full
// resolution and their highest render quality.
#include <functional>
#include <vector>

#include <glm/vec2.hpp>

#include "capture/capturereciever.h"
#include "foundation/voxels/raster/raster.h"

class OctreeDriver;
class VoxelProject;

class CallbackCaptureReceiver : public CaptureReciever {
 public:
  using Callback = std::function<void(Raster)>;

  // An empty callback is a programming error: it is reported, and a
  // picture then only ends the capture.
  CallbackCaptureReceiver(glm::ivec2 size, bool alpha, Callback callback);

  void Update(float /*dt*/) override {}
  // Pictures after the first are dropped: the manager may render one more
  // before its update sees the sink done, and the owner asked for one.
  void PushFrame(Raster frame) override;
  bool IsFrameNeeded() override { return true; }
  bool IsDone() override { return m_done; }
  bool IsOffscreen() override { return true; }
  glm::ivec2 GetSize() override { return m_size; }
  bool IsAlphaNeeded() override { return m_alpha; }
  float GetNextFrameTime() override { return -1.0f; }
  void PreRender(Core* core) override;
  void PostRender(Core* core) override;

 private:
  bool m_done = false;
  glm::ivec2 m_size;
  bool m_alpha;
  Callback m_callback;
  // The projects PreRender raised, main one first: PostRender restores
  // exactly these, in the same order.
  std::vector<VoxelProject*> m_raised;
};
