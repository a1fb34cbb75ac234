#pragma once
// The key frame tool's panel: a timeline of the world-state track's key
// frames in a zoomable scroll window, with the play head, buttons to step
// between, hold, move and delete key frames, the preview, the turn of the
// view before the key frame under the play head ("360") and the video
// export. Buttons, labels and the cursor follow the key-frame manager every
// frame; the timeline's marks are rebuilt only when the track or the ticks
// changed. Frame thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"

class KeyFrameManager;
class KeyFrameToolLogic;

namespace VF::GUI {
class Timeline;
}

class VOXMIRA_API KeyFrameToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "KeyFrameToolMenu.xml";
  static constexpr const char* k_rotationTemplateFile = "RotationKeyframeTemplate.xml";
  static constexpr const char* k_timeline = "keyframe_timeline";
  static constexpr const char* k_cursor = "keyframe_timeline_cursor";
  static constexpr const char* k_eventPrefix = "keyframe_event_";
  static constexpr const char* k_rotationPrefix = "keyframe_rotation_";
  // A pick on the timeline lands at most this far after the last key frame.
  static constexpr int k_seekBeyondLastMs = 100000;
  // Times the panel sets are whole multiples of this.
  static constexpr int k_stepMs = 100;
  // The largest "videoCaptureResolution" an export takes: the mode table
  // doubles it at most, and 16384 is the widest side the H.264 and HEVC
  // encoders open.
  static constexpr int k_maxResolution = 8192;
  // How long the HUD shows why an export did not start.
  static constexpr int k_hudMilliseconds = 6000;

  explicit KeyFrameToolMenuHandler(Tool* owner);
  ~KeyFrameToolMenuHandler() override;

  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  // Brings the panel up to the manager's play head and key frames; the
  // logic and the scene call it after they move the play head. Nothing
  // before the panel is built or after it went.
  void RefreshTimeline();
  // The marks again when the timeline's ticks were rebuilt, this hand's
  // dirty flag is set or `force`; the timeline's duration always.
  void RebuildTimeline(int totalMs, bool force);
  // A zoom that is no positive finite number keeps the zoom as it was.
  void SetTimelineZoom(float zoom, bool rightHand);
  // The play head at the picked time, in whole steps, at most
  // k_seekBeyondLastMs after the last key frame.
  void SeekTimeline(int ms);

  void AddKeyFrameMarker(VF::GUI::Timeline& timeline, int time, int hold, bool selected, int index);
  void AddRotationMarker(VF::GUI::Timeline& timeline, int start, int end);
  void RemoveTimelineMarker(VF::GUI::Timeline& timeline, VF::GUI::Element* child);

  // The panel this handler built, while the menus still hold it.
  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }
  // The output name (without ".mp4") an export started now would write:
  // the Videos folder, the project's name as one component, the date and
  // time, and "_2", "_3", ... when a file of that name exists. Creates the
  // folders.
  std::string NextVideoName() const;
  // The picture size of a capture mode at a resolution, each side taken to
  // the even value at or below it.
  static void VideoSize(const std::string& mode, int resolution, int& width, int& height);

 private:
  KeyFrameManager* Manager() const;
  KeyFrameToolLogic* Logic() const;
  VF::GUI::Timeline* FindTimeline() const;
  VF::GUI::Element* Find(const char* name) const;
  bool IsRightHand() const;
  bool HandDirty() const;
  void ClearHandDirty();
  bool HasKeyFrames() const;
  void SetHold(float seconds);
  void SetRotation(const std::string& axis, bool checked);
  void ToggleCapture();
  void StartCapture();
  void ShowHud(const std::string& text) const;
  // Asks, and on "Delete" runs `remove` over this handler when it still
  // exists.
  void AskToDelete(const char* title, const char* message, void (*remove)(KeyFrameToolMenuHandler&));

  PanelWatch m_panel;
  VF::MaterialInstancePtr markerMaterial;
  VF::MaterialInstancePtr m_cursorStatic;
  VF::MaterialInstancePtr m_cursorPulsing;
  std::unique_ptr<VF::GUI::Element> rotationTemplate;
  // The total the marks of the current build are placed over (ms).
  int m_markerTotal = 0;
  // Main-thread jobs and prompts reach the handler through this and do
  // nothing once it is gone.
  std::shared_ptr<KeyFrameToolMenuHandler*> m_self;
};
