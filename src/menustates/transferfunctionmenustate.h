#pragma once
// The transfer function editor, opened from the volume menu over the
// current project's render settings. The main panel shows the colour
// points as anchors on "ColorSlider" and the opacity points on a histogram
// of the volume ("TransferFunctionHistogram"); a colour editor picks the
// colour of a new or an existing anchor from a saturation and value field
// under a hue slider, and a preset menu keeps named functions in the
// user's presets file.
//
// Both widgets draw the function from uniform arrays that the menu uploads
// itself; the programs declare fixed array sizes, so a histogram of more
// bins than declared is merged down to that size and opacity points past
// the declared count are refused.
//
// Colours: the picker reads the drawn menu (sRGB as shown); the function
// stores linear colours (the picked colour raised to 2.2), and swatches are
// given the sRGB colour, so that a swatch looks the same picked and
// rebuilt.
//
// Without a current project the state has no screen and can only be popped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/value.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "misc/vfexport.h"
#include "vfframework/vfgui/basicevents.h"

namespace VF::GUI {
class Element;
class MultiSlider;
}  // namespace VF::GUI

class VOXMIRA_API TransferFunctionMenuState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "TransferFunctionMenuState";
  static constexpr const char* k_screenFile = "TransferFunctionMenu.xml";
  static constexpr const char* k_anchorTemplateFile = "MultiSliderAnchorTemplate.xml";
  static constexpr const char* k_presetButtonTemplateFile = "PresetMenuButtonTemplate.xml";
  static constexpr const char* k_defaultPresetsFile = "transferFunctionDefaultPresets.json";
  static constexpr const char* k_userPresetsFile = "transferFunctionPresets.json";
  static constexpr int k_presetsPerPage = 6;
  static constexpr float k_presetButtonStep = 0.17f;
  // The picker cursor stays this far (canvas units) inside the field.
  static constexpr float k_pickerInset = 0.02f;
  // A histogram press within this distance of an opacity point takes it.
  static constexpr double k_grabDistance = 0.1;
  static constexpr int k_colorTableSize = 256;
  // Preset files past this size are refused unread.
  static constexpr std::uintmax_t k_maxPresetFileBytes = 16u << 20;
  // How deep the presets reader lets arrays and objects nest.

  explicit TransferFunctionMenuState(MenuStateMachine* machine);
  ~TransferFunctionMenuState() override;

  void Init() override;
  void OnTick(float dt) override;
  void Close() override;
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return IState::TransferFunction; }

  using IState::GetEventManager;
  using MenuStateMachine::EventReceiver::OnEvent;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // Colour anchors and the colour editor.
  void AddAnchor(const glm::vec3& color, float position);
  void RebuildAnchors();
  void ShowColorMenu(bool open, bool edit);
  void PickColor(glm::vec2 point);

  // The display and the opacity points.
  void RefreshDisplay(bool share);
  void DragOpacityAnchor(glm::vec2 point, bool held);
  void SetFocusMode(bool on);

  // Presets.
  void ApplyPreset(std::string name, bool fromDefaults);
  // False when the user file could not be written (the old one is kept).
  bool SavePreset(std::string name);
  void ShowPresetPage(int page);
  void ShowPresetMenu(bool open);
  void AddPresetButton(const std::string& name, float top);

  // The pure parts, for the menu and its tests.
  // The hue slider's colour for `degrees` (0 to 360).
  static glm::vec3 HueColor(float degrees);
  // 256 RGBA entries (0 to 1) from a function's 255-row raster: row 254 - k
  // is entry k, entry 255 repeats 254; white where there are no colour
  // points.
  static std::vector<glm::vec4> ColorTable(const Raster& raster, bool hasColorPoints);
  // Bins summed in runs down to at most `maximum` entries (the program's
  // declared array length); fewer bins are kept as they are.
  static std::vector<glm::vec4> MergeBins(const std::vector<glm::vec4>& bins, int maximum);
  // A presets document from a file's bytes: an object, or null with the
  // reason in `problem` (unparsable, too deep, not an object).
  static Json::Value ParsePresets(const std::string& text, std::string* problem);
  // One preset's points. Points that cannot be read are skipped and named
  // in `warnings`; positions, opacities and colours are held to 0..1.
  static void PresetPoints(const Json::Value& preset, const std::string& name, ::TransferFunction::ColorPoints* colors,
                           ::TransferFunction::OpacityPoints* opacities, std::vector<std::string>* warnings);
  // The document as "savePreset" writes it: tab-indented, members in name
  // order.
  static std::string PresetsText(const Json::Value& presets);

  // What tests read.
  ::TransferFunction* GetTransferFunction() const { return m_transferFunction; }
  int GetAnchorCount() const { return m_anchorCount; }
  int GetEditedAnchor() const { return m_editedAnchor; }
  int GetPresetPage() const { return m_presetPage; }
  bool IsRemoveOpacityMode() const { return m_removeOpacityMode; }
  bool IsOpacityDragActive() const { return m_opacityDragActive; }
  bool IsWaitingForHistogram() const { return m_waitingForHistogram; }
  bool IsFocusMode() const { return m_focusMode; }
  const glm::vec3& GetPickedColor() const { return m_pickedColor; }
  const Json::Value& GetPresets() const { return m_presets; }
  const std::string& GetCurrentPreset() const { return m_currentPreset; }
  const std::vector<glm::vec4>& GetShaderColors() const { return m_shaderColors; }
  // The bins last given to the histogram's program (after merging).
  const std::vector<glm::vec4>& GetUploadedBins() const { return m_uploadedBins; }
  std::size_t GetRetiredWidgetCount() const { return m_retiredWidgets.size(); }

 private:
  // The function being edited while its project is open (the current or
  // the other one); null, and forgotten, once that project is gone.
  ::TransferFunction* LiveFunction();
  VF::GUI::Element* Find(const std::string& name) const;
  VF::GUI::MultiSlider* ColorSlider() const;
  VF::GUI::Element* Anchor(int index) const;
  // Off the screen now (unsubscribed and detached), destroyed at the next
  // OnTick: the event being handled may come from one of them.
  void Retire(VF::GUI::Element* widget);
  void SetAnchorButtonsActive(bool active);
  void SetPresetOptions(bool shown, bool active);
  void MoveColorPickerCursor(const VF::BasicEvents::GUIAction& event);
  void SetHue(float degrees);
  void AddPickedColor();
  void EditPickedColor();
  void RemoveEditedColor();
  void OnDragHistogram(const VF::BasicEvents::GUIAction& event);
  void ToggleRemoveOpacityMode();
  void MoveOpacityPoint(int index, glm::vec2 p);
  // Adds the point (position, opacity) unless `count` points fill what the
  // histogram's program takes (then one notice); false when refused.
  bool AddOpacityPoint(glm::vec2 point, std::size_t count);
  // The presets file in the program-data folder, copied from the defaults
  // when missing, read into m_presets.
  void LoadUserPresets();
  void UploadHistogram(std::vector<glm::vec4> bins);
  std::vector<glm::vec4> FetchHistogram() const;
  // The program's declared length of an array uniform; 0 without it.
  int DeclaredLength(const VF::GUI::Element* widget, const std::string& uniform) const;
  void Notice(const std::string& text) const;

  std::unique_ptr<VF::GUI::Element> m_anchorTemplate;
  std::unique_ptr<VF::GUI::Element> m_presetButtonTemplate;
  ::TransferFunction* m_transferFunction = nullptr;
  bool m_removeOpacityMode = false;
  bool m_opacityDragActive = false;
  // An anchor is held (`m_colorGesture`, from the position it had), and it
  // has moved far enough to be a drag, in focus mode.
  bool m_colorGesture = false;
  float m_colorGestureStart = 0.0f;
  bool m_colorDragActive = false;
  // Half an anchor's width on the value axis: less is still a click.
  static constexpr float k_clickSlack = 0.0125f;
  bool m_waitingForHistogram = false;
  int m_editedAnchor = 0;
  int m_anchorCount = 0;
  int m_presetPage = 0;
  glm::vec3 m_pickedColor{0.0f};
  Json::Value m_presets;
  std::string m_currentPreset;
  std::vector<glm::vec4> m_shaderColors;
  std::vector<std::unique_ptr<VF::GUI::Element>> m_retiredWidgets;

  std::vector<glm::vec4> m_uploadedBins;
  bool m_focusMode = false;
  bool m_refusedOpacityNoticeShown = false;
};
