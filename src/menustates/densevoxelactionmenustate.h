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

class DenseVoxelRenderer;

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

  // ---- Slider and channel actions (…_slideractions.cpp) ----------------
  // Channel i (0 to 3) shown again: its brightness, or its threshold,
  // back on in the current render and in the slider that shows it.
  void EnableChannelBrightness(int channel);
  void EnableChannelThreshold(int channel);
  // The current render's sliders to the session: always when `held` is
  // false, else at most once per quarter second.
  void SendShaderUniforms(bool held);
  // A channel's threshold pair ("RGBA Threshold Low/High" component
  // `channel`) as values of the pair slider `pair`: the two families are
  // scaled apart, so the values are matched by what the programs receive.
  static glm::vec2 ChannelSliderValues(const RenderSchemes::Render::Vec2Uniform& pair,
                                       const RenderSchemes::Render::Vec4Uniform& lows,
                                       const RenderSchemes::Render::Vec4Uniform& highs, int channel);
  // ---- end of slider and channel actions --------------------------------

  // ---- Render modes and palettes (…_rendermodes.cpp) --------------------
  // The render-option check boxes of the current render, "Surface" and
  // "Average", made again (every rebuild).
  void BuildRenderModeCheckBoxes();
  // Their check marks from the current render (every tick).
  void RefreshRenderModeChecks();
  // The palette column, its list and the transfer-function box.
  void ShowPaletteColumn();

 private:
  void OnRenderModeCheckBox(const VF::BasicEvents::GUIAction& event);
  void OnPaletteChosen(const VF::BasicEvents::GUIAction& event);
  void OnTransferFunctionChosen();
  // The palette by name and the Core's current project's palette raster,
  // under the attached writers for the attached project.
  void SendPaletteToSession(const std::string& name);
  void BuildPaletteList(RenderSchemes& schemes);

 public:
  // ---- end of render modes and palettes ---------------------------------

  // ---- Saving, closing and switching projects (…_project.cpp) ----------
  // Where the tablet opens, for the camera's view matrix `view`: half a
  // metre to the left of and below the eyes, tilted towards them.
  static glm::mat4 TabletTransform(const glm::mat4& view);
  // ---- end of saving, closing and switching ------------------------------

  // ---- Mask display and segmentation (…_masks.cpp) ----------------------
  // The mask flags a session shares: 4 | masked << 3 | unmasked << 4 |
  // colours << 5.
  static int EncodeMaskFlags(bool showMasked, bool showUnmasked, bool showColours);
  // ---- end of mask display -----------------------------------------------

  // ---- Time series and frame controls (…_frames.cpp) --------------------
  void SetFrameLabel(int frame, bool moveSlider);
  void SetAltFrameLabel(int frame, bool moveSlider);
  // Labels, play and loop boxes and the rate from the project.
  void RefreshMovieControls();
  bool IsFrameSliderHeld() const { return m_frameSliderHeld; }
  // ---- end of time series ------------------------------------------------

  // ---- Shader presets (…_presets.cpp) -----------------------------------
  // The three buttons' colours and labels: saved presets in "Button",
  // empty ones in "InactiveLightGray", the current one brighter and bold.
  void RefreshShaderPresetButtons();
  // ---- end of shader presets ---------------------------------------------

  // What tests and the other volume menus read.
  VoxelProject* GetProject() const { return m_project; }
  // The value labels of the current panel, by slider (and "Min"/"Max").
  const std::map<std::string, VF::GUI::Element*>& GetSliderValueLabels() const { return m_sliderValueLabels; }
  bool IsRebuildRequested() const { return m_rebuildRequested; }
  // Asks the next tick to show the sliders' values again (what changes
  // them from outside the menu sets it).
  void SetRebuildRequested(bool requested) { m_rebuildRequested = requested; }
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
  void FillSliderActions();
  void FillRenderModeActions();
  void FillProjectActions();
  void FillMaskActions();
  void FillFrameActions();
  void FillPresetActions();
  // Saving, closing and switching (…_project.cpp).
  void AskToSave();
  // The save prompt's "Save": only while the menu lives (`alive`).
  void SaveConfirmed();
  void CloseProjectView();
  // Makes the attached project (true) or the main one current.
  void SwitchProject(bool toAttached, const std::string& argument);
  void ShowTablet(bool open);
  // Mask display (…_masks.cpp): the renderer's flag from the event, then
  // the shared flags to the session when `share`.
  void SetMaskFlag(const VF::BasicEvents::GUIAction& event, void (DenseVoxelRenderer::*set)(bool), bool share);
  void OnShowMaskOctree(const VF::BasicEvents::GUIAction& event);
  // Time series (…_frames.cpp): the mask blocks edited in the frame shown
  // written out before another frame shows (`changing`: a frame that is
  // not the one shown is about to load).
  void SaveMaskBlocksBeforeFrameChange(VoxelProject& project, bool changing);
  void OnFrameSlider(const VF::BasicEvents::GUIAction& event);
  void OnAltFrameSlider(const VF::BasicEvents::GUIAction& event);
  void OnUseAltFrame();
  void OnFrameRateSlider(const VF::BasicEvents::GUIAction& event);
  void OnPlayMovie();
  void OnStepFrame(bool forward);
  // Presets (…_presets.cpp).
  void OnShaderPreset(const std::string& argument);
  // Whether a narration is playing: its settings are not the user's to
  // change or to send.
  bool IsNarrationPlaying() const;
  // The project is the attached second one: its items go to the session
  // under the attached writers.
  bool IsAttachedProject() const;
  // "Save icon" shows unsaved changes.
  void MarkUnsaved();
  // Slider and channel actions (…_slideractions.cpp).
  RenderSchemes::Render* CurrentRender() const;
  RenderSchemes::Render* CoreCurrentRender() const;
  // The common start of the slider handlers; false for an event to ignore.
  bool SliderStart(const VF::BasicEvents::GUIAction& event);
  void OnSliderAction(const VF::BasicEvents::GUIAction& event);
  void OnInvertedSliderAction(const VF::BasicEvents::GUIAction& event);
  void OnDoubleSliderAction(const VF::BasicEvents::GUIAction& event);
  void OnWristSliderAction(const VF::BasicEvents::GUIAction& event);
  void OnChannelCheckBox(const VF::BasicEvents::GUIAction& event);
  void OnChannelSelect(const VF::BasicEvents::GUIAction& event);
  void OnAutoThreshold();
  void StepSlider(const std::string& name, bool up);
  void StepDoubleSlider(const std::string& name, bool upper, bool up);
  // The render's sliders to the session now (no time limit).
  void ShareRenderSettings();
  // Writes only a label the current panel registered.
  void SetValueLabel(const std::string& key, const std::string& text);
  void TellWristMenu(int channel, bool hidden);
  // The histogram and colocalisation of the current project, again.
  void RefreshStatistics();
  void ShowThumbnailsAndName();
  // The mask section's boxes, the tab shown, and the palette column.
  void ShowMaskSettings(VoxelProject& project);
  void ShowTabs();
  // The mask boxes the preview disabled ignore the pointer again after
  // their tab was made active.
  void KeepDisabledMaskBoxesDeaf();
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
