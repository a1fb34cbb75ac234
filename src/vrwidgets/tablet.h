#pragma once
// The hand-sized panel that floats in the room: a tabbed GUI document
// ("TabletMenu.xml") rendered into its own target and shown on the screen of
// a 3D model. Its tabs read out the current project (histogram, average
// intensities, porosity; colocalisation of two channels) and hold a
// whiteboard painted by a compute program and copied to the room's display.
// Controllers point at it through the menu-action component, which hands
// the hits to OnPress, OnUnpress and OnPointerMove.
//
// Frame thread only, with the GL context current. Everything that needs a
// resource degrades on its own: without the model nothing is drawn, without
// the document no readout is shown, without OpenGL 4.3 or the canvas the
// whiteboard paints nothing; each says so once.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vftexture/vftexture.h"
#include "vrwidgets/tablethit.h"
#include "vrwidgets/whiteboardstroke.h"

class Core;
class InteractiveCuboid;
class TabletProbe;
namespace VF {
class FBO;
class QuadDrawable;
class Scene;
class SceneNode;
class Shader;
namespace GUI {
class Element;
}
namespace VR {
class IController;
}
}  // namespace VF

class VOXMIRA_API Tablet : public VF::EventReceiver<VF::BasicEvents::GUIAction> {
 public:
  static constexpr const char* k_modelPath = "models/Tablet/Tablet.bdae";
  static constexpr const char* k_document = "TabletMenu.xml";
  static constexpr const char* k_whiteboardProgram = "Whiteboard.cs";
  // Every input group but the top bit: the tablet hears all panels' actions.
  static constexpr std::uint64_t k_actionMask = 0x7FFFFFFFFFFFFFFFull;
  // The panel's own input group.
  static constexpr std::uint64_t k_inputGroup = 64;
  static constexpr int k_histogramTab = 0;
  static constexpr int k_colocalizationTab = 1;
  static constexpr int k_whiteboardTab = 2;

  explicit Tablet(Core* core);
  ~Tablet() override;
  Tablet(const Tablet&) = delete;
  Tablet& operator=(const Tablet&) = delete;

  void OnEvent(VF::BasicEvents::GUIAction& action) override;

  void Init(glm::ivec2 panelSize, glm::ivec2 dotsPerInch);
  void Update(float dt);
  void PreDrawGui();
  void Draw();
  void DrawPointers();

  bool IsOpen() const { return m_open; }
  void SetOpen(bool open);
  int GetSelectedTab() const { return m_selectedTab; }
  void SetTransform(const glm::mat4& transform);
  glm::mat4 GetTransform() const;

  TabletHit GetIntersection(const std::shared_ptr<VF::VR::IController>& controller) const;
  void OnPress(const TabletHit& hit);
  void OnUnpress(const TabletHit& hit);
  void OnPointerMove(const TabletHit& hit);

  void SelectTab(const std::string& name);
  void ResetTabs();

  void UpdateHistogram(const std::vector<glm::vec4>& bins, const glm::mat4& channelColours);
  void UpdateAverageIntensity(const glm::vec4& averages, const glm::mat4& channelColours);
  void UpdatePorosity(const float& porosity);
  void UpdateColocalization(const glm::vec2& coefficients);

  void ClearWhiteboard();

  // The panel's document (null when it could not be read); tests read it.
  VF::GUI::Element* GetPanel() const { return m_panel.get(); }
  VF::FBO* GetFramebuffer() const { return m_framebuffer.get(); }
  const std::string& GetCurrentTabName() const { return m_currentTabName; }
  // The canvas's size in texels, (0, 0) while the whiteboard is off.
  glm::ivec2 GetCanvasSize() const { return m_canvasSize; }
  // The canvas's texture (null while the whiteboard is off).
  const VF::TexturePtr& GetCanvas() const { return m_canvas; }

 private:
  friend class TabletProbe;

  VF::GUI::Element* Find(const std::string& name) const;
  // Logs, once per element, that the document lacks it.
  VF::GUI::Element* Need(const std::string& name);
  void SetLabel(const std::string& name, const std::string& text);
  void ResetRoomDisplay();
  // A press or release to the panel's input group.
  void EmitButton(bool pressed, int hand);
  void SetColocChannel(int index, const std::string& argument);
  void SetUpWhiteboard();
  void PaintSegment(const WhiteboardStroke& stroke);
  void WhiteboardPress(const TabletHit& hit);
  void WhiteboardRelease();
  void WhiteboardStrokeStep(const TabletHit& hit);
  void WhiteboardFrameStep();
  void ClearAction();
  void BindCanvas();
  int ClientState() const;
  bool PeerStrokes(std::vector<WhiteboardStroke>& strokes) const;

  VF::EventManager* m_eventManager = nullptr;
  Core* m_core;
  std::unique_ptr<VF::FBO> m_framebuffer;
  std::int32_t m_savedFramebuffer = 0;
  VF::SceneNode* m_model = nullptr;
  std::unique_ptr<VF::Scene> m_scene;
  std::unique_ptr<VF::GUI::Element> m_panel;
  std::array<glm::vec2, 2> m_pointerPositions{glm::vec2(-1.0f), glm::vec2(-1.0f)};
  VF::Shader* m_spriteShader = nullptr;
  std::unique_ptr<VF::QuadDrawable> m_quad;
  VF::TexturePtr m_pointerTexture;
  std::shared_ptr<InteractiveCuboid> m_sceneObject;
  std::string m_currentTabName;
  glm::ivec2 m_dotsPerInch{72, 72};
  // The panel's size in pixels, as Init gives it.
  glm::ivec2 m_panelSize{780, 520};
  std::int32_t m_selectedTab = 0;
  bool m_open = false;

  std::int32_t m_drawingHand = -1;
  glm::ivec2 m_lastStrokePoint{k_noPoint, k_noPoint};
  Raster m_whiteboardPixels;
  VF::Shader* m_whiteboardShader = nullptr;

  static constexpr std::int32_t k_noPoint = 2147483647;
  VF::TexturePtr m_canvas;
  glm::ivec2 m_canvasSize{0, 0};
  std::vector<std::string> m_missingElements;
  bool m_warnedStrokeCount = false;
};
