#pragma once
// The virtual room in which the user stands: the room model (walls, windows,
// floor, the wall display "TV"), the conference and round tables with office
// chairs placed around the current one, the walking area, the light (dimmed
// while a project is shown), the text and pictures on the display and the
// host's progress bar that rides on it.
//
// While a session drives the room (the multiplayer client connected, or a
// narration playing or paused), its settings come from the shared world
// state instead of the local configuration.
//
// Init needs a current GL context, and everything runs on the frame thread;
// nothing is locked.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/raster/raster.h"
#include "roommanager/roombrightness.h"
#include "misc/vfexport.h"
#include "vfframework/vffbo.h"

class Core;
class CSharpCallback;
class HUD;
class ITransformation;
namespace StateSync {
class WorldState;
}  // namespace StateSync
namespace VF {
class Scene;
class SceneNode;
class Shader;
}  // namespace VF

class VOXMIRA_API RoomManager {
 public:
  static constexpr int k_displayWidth = 640;
  static constexpr int k_displayHeight = 420;
  // PushTextline keeps at most this many characters of one line.
  static constexpr int k_lineCapacity = 1023;

  RoomManager();
  ~RoomManager();
  RoomManager(const RoomManager&) = delete;
  RoomManager& operator=(const RoomManager&) = delete;

  void Init(Core* core);
  void Update(float dt);
  // The room node to draw this frame, or null.
  VF::SceneNode* GetNode();
  // Draws the chairs (and their highlight) with Core's camera.
  void RenderNodes(VF::Scene* scene);

  void SetTableSeating(std::uint8_t mode) { m_tableMode = mode; }
  std::uint8_t GetTableMode() const { return m_tableMode; }
  void SetChairCount(int count) { m_chairCount = count; }
  int GetChairCount() const { return m_chairCount; }
  std::vector<glm::mat4> GetChairTransforms() const { return m_chairTransforms; }
  VF::SceneNode* GetTable() const { return m_conferenceTable; }
  VF::SceneNode* GetRoundTable() const { return m_roundTable; }
  VF::SceneNode* GetChair() const { return m_chair; }
  void SetSelectedChairTransform(const glm::mat4& transform);
  // Moves a project's placement (room offset and rotation) one unit on in
  // front of the selected chair and turns it a quarter about z; nothing
  // until a chair was selected.
  void MoveTransformToFrontOfChair(ITransformation* transformation);
  void SetHighlightedChair(bool on, const glm::mat4& transform);
  glm::vec3 GetMinWalkingArea() const { return m_walkingMin; }
  glm::vec3 GetMaxWalkingArea() const { return m_walkingMax; }
  // The room model's walking markers set the area at Init; tests and rooms
  // without markers set it here.
  void SetWalkingArea(const glm::vec3& min, const glm::vec3& max) {
    m_walkingMin = min;
    m_walkingMax = max;
  }

  void SetRoomVisibleState(bool visible);
  bool GetRoomVisibilityState() const { return m_roomVisible; }
  void KeepFloorAndTV(bool keep);
  bool GetKeepTVandFloor() const { return m_keepFloorAndDisplay; }
  void HideWindows(bool hide);
  void SetBrightness(float brightness);

  // printf-style; appends one line (cut at k_lineCapacity characters).
  __attribute__((format(printf, 2, 3))) void PushTextline(const char* format, ...);
  void UpdateDisplayContent();
  void ClearFrameBuffer();
  void SetDisplayState(int state);
  int GetDisplayState() const { return m_displayState; }
  void DisplayRaster(const Raster& raster, bool storeAsSlide = false);
  void DisplaySlideRaster();
  void DisplayOffscreenCapture(const Raster& raster, float progress = -1.0f);

  void OpenProgressBar(const std::string& title);
  void UpdateProgressBar(float fraction);
  void CloseProgressBar();
  bool HasProgressBar() const { return m_progressBarOpen; }
  void SetProgressBarCallback(CSharpCallback* callback) { m_openProgress = callback; }
  void SetUpdateProgressBarCallback(CSharpCallback* callback) { m_updateProgress = callback; }
  void SetCloseProgressBarCallback(CSharpCallback* callback) { m_closeProgress = callback; }

  // Inspection: the text pushed since the last frame, the text the last
  // frame took (the display draws it while it shows text), the brightness
  // last applied and its fade state, and the display's framebuffer.
  const std::string& GetDisplayText() const { return m_displayText; }
  const std::string& GetLastFrameText() const { return m_lastFrameText; }
  float GetBrightness() const { return m_brightness.GetBrightness(); }
  int GetBrightnessState() const { return m_brightness.GetState(); }
  const VF::FBO& GetDisplayFrameBuffer() const { return m_displayFbo; }
  const Raster& GetSlideRaster() const { return m_slideRaster; }
  VF::SceneNode* GetRoomModel() const { return m_room; }
  Core* GetCore() const { return m_core; }

 private:
  friend class RoomManagerProbe;
  // The multiplayer client is connected, or a narration plays or pauses.
  bool IsDriven() const;
  // The session's world state; null before Init.
  const StateSync::WorldState* SharedWorld() const;
  bool IsConnected() const;
  int ConfiguredSkybox() const;
  void ArrangeSeating();
  void ShowPassthroughDisplay();
  void SetDisplayTexture(bool makeVisible);
  void HideDisplayProxies();
  // One pass of the chair walk; the highlight pass when `highlight`.
  void RenderChairs(VF::Scene* scene, VF::SceneNode* node, const std::vector<glm::mat4>& parents, bool highlight);

  VF::Shader* m_highlightShader = nullptr;
  VF::SceneNode* m_room = nullptr;
  VF::SceneNode* m_conferenceTable = nullptr;
  VF::SceneNode* m_roundTable = nullptr;
  VF::SceneNode* m_chair = nullptr;
  HUD* Hud() const;
  Core* m_core = nullptr;
  std::vector<VF::SceneNode*> m_displayNodes;
  std::vector<glm::mat4> m_chairTransforms;
  std::vector<glm::mat4> m_highlightedChairs;
  glm::mat4 m_selectedChairTransform{1.0f};
  glm::vec4 m_clearColor{0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec3 m_walkingMin{0.0f};
  glm::vec3 m_walkingMax{0.0f};
  bool m_roomVisible = true;
  bool m_keepFloorAndDisplay = false;
  bool m_chairHighlightOn = false;
  bool m_selectedChairSet = false;
  std::uint8_t m_tableMode = 0;
  int m_chairCount = 0;
  int m_fontStyle = 0;
  int m_displayWidth = k_displayWidth;
  int m_displayHeight = k_displayHeight;
  Raster m_slideRaster;
  RoomBrightness m_brightness;
  std::string m_displayText;
  std::string m_lastFrameText;
  VF::FBO m_displayFbo;
  int m_displayState = 0;
  CSharpCallback* m_openProgress = nullptr;
  CSharpCallback* m_updateProgress = nullptr;
  CSharpCallback* m_closeProgress = nullptr;
  bool m_progressBarOpen = false;
};
