#pragma once
// The volume action menu: the project base state, the menu over an open
// volume. It shows the project's thumbnail (two when a second project is
// attached) and name, and the render sliders and channel controls it
// generates from the current render at every rebuild
// (densevoxelactionmenustate_sliders.cpp); its buttons open the other
// volume menus. A rebuild asked for by a handler, by a covering menu's
// going or by the driver's automatic window runs once, at the next tick.
//
// The menu edits `m_project`, a plain pointer: projects can be closed
// under it, so every handler first checks that the project is still the
// Core's main or attached one.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vftexture/vftexture.h"

namespace VF::GUI {
class DoubleSlider;
class Element;
class Slider;
}  // namespace VF::GUI

class VOXMIRA_API DenseVoxelActionMenuState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "DenseVoxelActionMenuState";
  using Handler = std::function<void(const VF::BasicEvents::GUIAction&)>;

  explicit DenseVoxelActionMenuState(MenuStateMachine* machine);
  // Puts back the views a held slider hid.
  ~DenseVoxelActionMenuState() override;

  void Init() override;
  void Exit() override;
  void OnTick(float dt) override;
  void Pause() override;
  void Resume() override;
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return ProjectBase; }

  using IState::GetEventManager;
  using MenuStateMachine::EventReceiver::OnEvent;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // The whole content again from the project; nothing before Init has
  // given the menu its screen and project.
  void RefreshMaskControls();
  // The texture showing the main project (false) or the attached one.
  VF::TexturePtr LoadProjectThumbnail(bool second);

  // ---- Generated sliders and channel controls (…_sliders.cpp) ----------
  std::unique_ptr<VF::GUI::Element> BuildGeneratedSliders(RenderSchemes::Render& render);
  std::unique_ptr<VF::GUI::Element> MakeSlider(const RenderSchemes::Render::FloatUniform& uniform, float top);
  std::unique_ptr<VF::GUI::Element> MakeInvertedSlider(const RenderSchemes::Render::FloatUniform& uniform, float top);
  std::unique_ptr<VF::GUI::Element> MakeDoubleSlider(const RenderSchemes::Render::Vec2Uniform& uniform, float top);
  // One sample step of the project's native range, as the four steps of
  // the double slider's ends; a step that is not finite and positive
  // (at an end of the range, an empty range) falls back to the slider's
  // default step.
  void SetDoubleSliderSteps(VF::GUI::DoubleSlider& slider, const RenderSchemes::Render::Vec2Uniform& uniform);
  void RefreshChannelButtons();
  // While a slider is held only it (and its histogram) shows, and the
  // other views of the display are hidden; the release puts back exactly
  // what showed.
  void IsolateSlider(const std::string& name, bool held);
  // ---- end of generated sliders -----------------------------------------

  // What tests and the other volume menus read.
  VoxelProject* GetProject() const { return m_project; }
  // The value labels of the current panel, by slider (and "Min"/"Max").
  const std::map<std::string, VF::GUI::Element*>& GetSliderValueLabels() const { return m_sliderValueLabels; }
  bool IsRebuildRequested() const { return m_rebuildRequested; }
  bool GetShowTimeSeriesSettings() const { return m_showTimeSeriesSettings; }
  // Calls of RefreshMaskControls, also those that found nothing to build.
  int GetRebuildCount() const { return m_rebuilds; }
  // Whether a held slider has hidden the other views (process-wide).
  static bool IsIsolating();

  // The "%.3f " text of a value cut to five characters.
  static std::string FormatValue(float value);

 private:
  VF::GUI::Element* Find(const std::string& name) const;
  // The menu's project when it is still open in the room; null otherwise.
  VoxelProject* LiveProject() const;
  void FillActions();
  void ShowThumbnailsAndName();
  // The mask section's boxes, the tab shown, and the palette column.
  void ShowMaskSettings(VoxelProject& project);
  void ShowTabs();
  void ShowPaletteColumn();
  // Puts the hidden views back when a held slider's release cannot come.
  void EndIsolation();
  // The "estimatedHistogram" bins of the project (256 zero bins when the
  // record is absent or does not hold whole bins).
  std::vector<glm::vec4> EstimatedHistogram() const;
  void SetUpHistogram(VF::GUI::Element* slider, const glm::mat4& colors, const glm::vec4* channelSwitch,
                      bool setRenderSchemes);
  glm::mat4 AccentColorMatrix() const;
  glm::mat4 ChannelColorMatrix(int channel) const;
  std::string DoubleSliderText(float shaderValue, bool topLevel) const;
  void ChannelCheckBoxPass(VF::GUI::Element* anchor, RenderSchemes::Render& render, int channels);
  void ChannelLabelPass(VF::GUI::Element* anchor, int channels);

  VoxelProject* m_project = nullptr;
  VF::GUI::Element* m_frameLabel = nullptr;
  VF::GUI::Slider* m_frameSlider = nullptr;
  VF::GUI::Element* m_altFrameLabel = nullptr;
  VF::GUI::Slider* m_altFrameSlider = nullptr;
  std::unique_ptr<VF::GUI::Element> m_checkBoxTemplate;
  std::unique_ptr<VF::GUI::Element> m_dividerTemplate;
  std::unique_ptr<VF::GUI::Element> m_sliderTemplate;
  std::unique_ptr<VF::GUI::Element> m_doubleSliderTemplate;
  std::unique_ptr<VF::GUI::Element> m_channelControlsTemplate;
  std::unique_ptr<VF::GUI::Element> m_paletteItemTemplate;
  std::map<std::string, VF::GUI::Element*> m_sliderValueLabels;
  // The bins of the panel being built.
  std::vector<glm::vec4> m_histogramBins;
  std::map<std::string, Handler> m_actions;
  bool m_rebuildRequested = false;
  bool m_frameSliderHeld = false;
  bool m_showTimeSeriesSettings = false;
  glm::vec4 m_backgroundColor{0.0f};
  glm::vec4 m_sliderPanelColor{0.0f};
  glm::vec4 m_sliderBoxColor{0.0f};
  float m_uniformBroadcastTimer = 0.0f;
  int m_rebuilds = 0;
};
