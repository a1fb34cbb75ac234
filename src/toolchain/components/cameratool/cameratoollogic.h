#pragma once
// The camera tool's hand: while the trigger is held a wire frame shows the
// camera's field of view; the release renders one still photo off screen,
// flashes, and offers it in a prompt ("Show on TV", "Cancel", "Save"),
// which a setting can skip. With a project open the photo becomes a card
// of it, without one a PNG file in the user's pictures folder; a logged-in
// user's photo is also queued for the cloud storage. Frame thread, except
// the file write and the cloud copy, which run on the shared task pool.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "cards/cardrecord.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class CallbackCaptureReceiver;

class VOXMIRA_API CameraToolLogic : public ToolComponent {
 public:
  static constexpr const char* k_flashTexture = "cameraFlash.pvr";
  // The flash texture's square side, texels: the quad shows all of it.
  static constexpr int k_flashSize = 64;
  static constexpr int k_maxWidth = 8192;
  // How long the cloud copy waits for the photo's file, seconds.
  static constexpr float k_uploadWaitSeconds = 60.0f;
  static constexpr const char* k_highResText = "<b>High-Res Capture:</b>\nThis may take a while!";

  using ToolComponent::ToolComponent;
  ~CameraToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  void SavePhoto();
  void ResetPhoto();
  void ShowOnTv();
  void SetupPrompt();

  // The view cube's corners, z first, then y, then x (-1 first each).
  std::array<glm::vec3, 8> frustumCorners{};
  glm::mat4 inverseProjection{1.0f};
  bool captureRequested = false;
  bool aiming = false;
  bool taking = false;
  bool photoTaken = false;
  bool handled = true;
  float pendingTime = 0.0f;
  Raster photo;
  CardRecord card;
  VF::TexturePtr photoTexture;
  VF::TexturePtr flashTexture;
  std::function<void()> savePhoto, resetPhoto, showOnTv;

  // Set while any hand's camera has a photo awaiting a decision.
  static inline bool photoPending = false;

 private:
  void DrawViewFrame();
  void DrawFlash();
  void TakeOver();
  void HideRoiBoxes(bool hidden);
  // A press released after the trigger: the capture is due at the next
  // update.
  void RequestCapture(const ControllerPtr& controller);
  // The photo named `name` in the pictures folder, when the user is logged
  // in, queued for the cloud storage once its file is there; `outcome` is
  // the write's (0 running, 1 written, 2 failed).
  void QueueCloudCopy(const std::string& name, std::shared_ptr<std::atomic<int>> outcome);
  void Tell(const std::string& text, int milliseconds) const;

  std::shared_ptr<CallbackCaptureReceiver> m_receiver;
  // Where the photo's one picture arrives; empty until it has.
  std::shared_ptr<Raster> m_photoFrame;
  // Jobs handed to the frame thread hold it weakly: a job that runs after
  // this hand's logic is gone does nothing.
  std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};
