// The volume menu's slider and channel actions: a moved slider or step
// button writes its uniform and label, a channel box shows or hides its
// channel, and the render's settings go to the session.
//
// A drag sends many in-progress events and one release: the session hears
// at most one settings message per quarter second while the slider is
// held, and the histogram and colocalisation are recomputed only at the
// release, where they cost a pass over the volume.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include <json/writer.h>

#include "core/core.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "vfframework/vftextengine/textengine.h"
#include "menustates/wristmenu.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

using VF::GUI::Element;
using Render = RenderSchemes::Render;
using Action = VF::BasicEvents::GUIAction;

constexpr float k_broadcastInterval = 0.25f;
// The second value of a channel event that only mirrors the other menu's box.
constexpr float k_mirrorOnly = -999.0f;
// The brightness of a hidden channel.
constexpr float k_hiddenBrightness = -19.0f;
// The wrist menu's mirror events.
constexpr std::uint64_t k_wristMask = 32;
// The two spaces are part of the key, and lookups need the exact text. The fourth channel has a
// uniform of its own because "Brightness" holds three components.
const char* const k_brightnessCh4 = "Brightness  Ch. 4";


// A channel index the program itself writes: "0" to "3" and nothing else.
bool ParseChannel(const std::string& text, int& channel) {
  // `channel` is written only on success. "4" and "-1" fail the range, "1x" leaves a rest behind
  // the number, and an empty text gives an error.
  int value = -1;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest != end || text.empty() || value < 0 || value > 3) return false;
  channel = value;
  return true;
}

// The shader value a pair slider's raw value stands for (component `i`).
float PairShaderValue(const Render::Vec2Uniform& pair, float raw, int i) {
  // Works on a copy, so a conversion for a label or another slider never changes the uniform that
  // is being drawn with.
  Render::Vec2Uniform copy = pair;
  copy.value[i] = raw;
  return copy.GetShaderValue()[i];
}

// The two slider families of a channel do not share a scale: "Threshold"
// is linear while "RGBA Threshold Low/High" are log-scaled to [0, 1]. A
// channel's value moves between them by what the programs receive, so
// the handle shows where the channel's threshold really lies.
float ChannelRawFromShader(const Render::Vec4Uniform& channel, int c, float shader) {
  if (!channel.logScale) return shader;
  const float low = channel.min[c];
  const float high = channel.max[c];
  float raw = low;
  // In the unit form the shader value is the position between exp(low) and exp(high). With a range
  // of 0 to 2, a value of 0.5 means 1 + 0.5 * 6.389 = 4.19, whose logarithm 1.43 is the raw value.
  if (channel.unit) {
    const float s = std::fmin(std::fmax(shader, 0.0f), 1.0f);
    raw = std::log(std::exp(low) + s * (std::exp(high) - std::exp(low)));
  } else if (shader > 0.0f) {
    // Without the unit form the shader value is the plain exponential: 10 gives 2.30. Zero and
    // below have no logarithm, so the raw value stays at the lower end.
    raw = std::log(shader);
  }
  // exp(low) can underflow to zero for a very low minimum, and the logarithm of zero is minus
  // infinity; the handle then goes to the lower end.
  if (!std::isfinite(raw)) raw = low;
  return std::fmin(std::fmax(raw, low), high);
}

float PairRawFromShader(const Render::Vec2Uniform& pair, int i, float shader) {
  if (!pair.logScale) return shader;
  // Borrows the four-channel conversion by putting the pair's range for this side into component
  // 0, so the inverse of the log scale exists only once.
  Render::Vec4Uniform as;
  as.logScale = true;
  as.unit = pair.unit;
  as.min[0] = pair.min[i];
  as.max[0] = pair.max[i];
  return ChannelRawFromShader(as, 0, shader);
}

bool AllFinite(const Json::Value& value) {
  if (value.isDouble()) return std::isfinite(value.asDouble());
  if (value.isString()) {
    // The sliders object writes numbers as text.
    const std::string& text = value.asString();
    // Searching inside the text also finds the signed forms, such as "-nan" and "-inf".
    return text.find("nan") == std::string::npos && text.find("inf") == std::string::npos;
  }
  if (value.isArray() || value.isObject()) {
    // Descends through nested arrays and objects; one bad number anywhere makes the whole value
    // unfit to send.
    for (const Json::Value& member : value)
      if (!AllFinite(member)) return false;
  }
  return true;
}

const Json::StreamWriterBuilder& CompactWriter() {
  // Built at the first call and reused by later ones, since settings are written again and again
  // during a drag.
  static const Json::StreamWriterBuilder writer = [] {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return builder;
  }();
  return writer;
}

}  // namespace

void DenseVoxelActionMenuState::SendShaderUniforms(bool held) {
  // At 0.1 seconds a held slider sends nothing, while a release with the same timer passes.
  if (held && !(m_uniformBroadcastTimer > k_broadcastInterval)) return;
  // A release restarts the interval too, so a new drag right after it waits its turn.
  m_uniformBroadcastTimer = 0.0f;
  ShareRenderSettings();
}

// Sends the whole render's settings, not just the slider that moved. It knows nothing of the
// timer: callers that need the limit go through SendShaderUniforms, while OnWristSliderAction
// calls this directly.
void DenseVoxelActionMenuState::ShareRenderSettings() {
  RenderSchemes* schemes = m_project != nullptr ? m_project->GetRenderSchemes() : nullptr;
  Render* render = schemes != nullptr ? schemes->GetCurrentRender() : nullptr;
  const Core* core = GetCore();
  MultiplayerClient* client = core != nullptr ? core->GetMultiplayerClient() : nullptr;
  // Nothing is sent while a narration plays, in the same way that mode presses are ignored then.
  if (render == nullptr || client == nullptr || IsNarrationPlaying()) return;
  const Json::Value sliders = render->Serialize();
  // Every peer would take a value that is not a number.
  if (!AllFinite(sliders)) {
    Print(1, "A setting of render \"%s\" of \"%s\" is not a number; the settings are not sent to the session.",
          render->GetName().c_str(), m_project->GetProjectName().c_str());
    return;
  }
  const std::string text = Json::writeString(CompactWriter(), sliders);
  if (IsAttachedProject())
    client->UpdateAttachedShaderUniforms(text);
  else
    client->UpdateShaderUniforms(text);
}

// The render of the project this menu is bound to, or null. Slider moves write here.
Render* DenseVoxelActionMenuState::CurrentRender() const {
  RenderSchemes* schemes = m_project != nullptr ? m_project->GetRenderSchemes() : nullptr;
  return schemes != nullptr ? schemes->GetCurrentRender() : nullptr;
}

// The render of the project that GetCurrentProject names, which need not be this menu's own. The
// channel boxes and the two EnableChannel methods work on it.
Render* DenseVoxelActionMenuState::CoreCurrentRender() const {
  VoxelProject* current = GetCurrentProject();
  RenderSchemes* schemes = current != nullptr ? current->GetRenderSchemes() : nullptr;
  return schemes != nullptr ? schemes->GetCurrentRender() : nullptr;
}

void DenseVoxelActionMenuState::SetValueLabel(const std::string& key, const std::string& text) {
  // A key without a label is passed over, so callers may report a value whether or not its slider
  // is on the panel at the moment.
  const auto found = m_sliderValueLabels.find(key);
  if (found != m_sliderValueLabels.end())
    MenuElements::SetLabelTextAndStyle(found->second, text, TextEngine::GetInstance().GetFontStyle("PanelLabel"));
}

void DenseVoxelActionMenuState::TellWristMenu(int channel, bool hidden) {
  WristMenu* wrist = m_machine != nullptr ? m_machine->GetWristMenu() : nullptr;
  // The second argument is inverted compared with a check box: true clears the wrist menu's box.
  // Channels count from 0 here.
  if (wrist != nullptr) wrist->SetChannelCheckboxOff(channel, hidden);
}

void DenseVoxelActionMenuState::RefreshStatistics() {
  if (VoxelProject* current = GetCurrentProject()) {
    current->UpdateHistogram();
    current->CalculateColoc();
  }
}

// The common gate of the slider handlers. True means that the project and its current render exist
// and that both values are finite; the callers rely on this and dereference them without another
// test. On false they must stop without writing anything.
bool DenseVoxelActionMenuState::SliderStart(const Action& event) {
  if (LiveProject() == nullptr || CurrentRender() == nullptr) return false;
  // A value that is not a number would reach the programs and every peer.
  if (!std::isfinite(event.value) || !std::isfinite(event.value2)) return false;
  MarkUnsaved();
  IsolateSlider(event.argument, event.inProgress);
  SendShaderUniforms(event.inProgress);
  // True during a drag and false again with the release event.
  m_project->SetIsAdjustingUniforms(event.inProgress);
  return true;
}

void DenseVoxelActionMenuState::OnSliderAction(const Action& event) {
  if (!SliderStart(event)) return;
  Render& render = *CurrentRender();
  const std::string& name = event.argument;
  const float v = event.value;
  const bool held = event.inProgress;
  // 0 means that no single channel is selected; 1 to 4 name a channel, whose component in the
  // uniforms is one less.
  const int c = static_cast<int>(m_project->GetChannelControlState());
  if (c >= 1 && c <= 4) {
    Element* box = Find("Channel" + std::to_string(c) + "CheckBox");
    auto* check = dynamic_cast<VF::GUI::CheckBox*>(box);
    const Render::FloatUniform* fourth = render.GetFloatUniform(k_brightnessCh4);
    const Render::Vec3Uniform* brightness = render.GetVec3Uniform("Brightness");
    bool known = false;
    float minimum = 0.0f;
    // The minimum comes from the uniform that really holds this channel's brightness. If that
    // uniform is missing, `known` stays false and the channel's box is left alone.
    if (c == 4 && fourth != nullptr) {
      known = true;
      minimum = fourth->min;
    } else if (c <= 3 && brightness != nullptr) {
      known = true;
      minimum = brightness->min[c - 1];
    }
    if (known && check != nullptr) {
      if (v != minimum) {
        // Read before the box is ticked, because the threshold is switched on only when the
        // channel goes from hidden to shown and not at every event of the drag.
        const bool wasChecked = check->IsChecked();
        check->SetChecked(true);
        if (!wasChecked) EnableChannelThreshold(c - 1);
      } else {
        check->SetChecked(false);
      }
    }

    // The label's text is worked out on a copy; the real uniform is written only in the branch
    // that matches the slider's name.
    Render::Vec3Uniform b = brightness != nullptr ? *brightness : Render::Vec3Uniform();
    b.value.x = v;
    const std::string brightnessText = FormatValue(b.GetShaderValue().x);
    bool matched = false;
    // Four-component uniforms come first because they hold every channel, the fourth one included,
    // at c - 1.
    if (Render::Vec4Uniform* vec4 = render.GetVec4Uniform(name)) {
      vec4->value[c - 1] = v;
      SetValueLabel(name, FormatString("%.3f ", static_cast<double>(v)));
      matched = true;
    } else if (c == 4 && name == "Brightness") {
      if (Render::FloatUniform* ch4 = render.GetFloatUniform(k_brightnessCh4)) {
        ch4->value = v;
        // The channel panel registers this slider's label under the
        // fourth channel's own name.
        SetValueLabel(k_brightnessCh4, brightnessText);
        TellWristMenu(3, v == ch4->min);
      }
      // Set even when the render lacks the fourth channel's uniform, so the move ends here and
      // does not reach the plain uniform below.
      matched = true;
    } else if (Render::Vec3Uniform* vec3 = render.GetVec3Uniform(name); vec3 != nullptr && c <= 3) {
      // The test for c <= 3 in the condition keeps the index inside the three components.
      vec3->value[c - 1] = v;
      SetValueLabel(name, brightnessText);
      if (name == "Brightness") TellWristMenu(c - 1, v == vec3->min.x);
      matched = true;
    }
    // Only sliders that belong to a channel end here. Others, for example "Quality", go on to the
    // plain uniform below even while a channel is selected.
    if (matched) {
      UpdateWorldStateKeyFrame(*this);
      if (!held) RefreshStatistics();
      return;
    }
  }
  if (Render::FloatUniform* uniform = render.GetFloatUniform(name)) {
    uniform->value = v;
    SetValueLabel(name, FormatValue(uniform->GetShaderValue()));
  }
  UpdateWorldStateKeyFrame(*this);
  // These two are left out of the recomputation at release, which costs a pass over the volume.
  if (!held && name != "Quality" && name != "Opacity") RefreshStatistics();
}

void DenseVoxelActionMenuState::OnInvertedSliderAction(const Action& event) {
  if (!SliderStart(event)) return;
  Render* own = CurrentRender();
  Render* current = CoreCurrentRender();
  Render::FloatUniform* uniform = own->GetFloatUniform(event.argument);
  const Render::FloatUniform* range = current != nullptr ? current->GetFloatUniform(event.argument) : nullptr;
  if (uniform != nullptr && range != nullptr) {
    // Mirrors the value inside the range: with 0 to 10, a slider at 3 stores 7. The label shows
    // the slider's 3, so the number rises with the handle.
    uniform->value = range->min + range->max - event.value;
    SetValueLabel(event.argument, FormatString("%.3f ", static_cast<double>(event.value)));
  }
  UpdateWorldStateKeyFrame(*this);
}

void DenseVoxelActionMenuState::OnDoubleSliderAction(const Action& event) {
  if (!SliderStart(event)) return;
  Render& render = *CurrentRender();
  const std::string& name = event.argument;
  const int c = static_cast<int>(m_project->GetChannelControlState());
  auto* element = dynamic_cast<VF::GUI::DoubleSlider*>(Find(name));
  Render::Vec2Uniform* pair = render.GetVec2Uniform(name);
  // With a channel selected the pair itself is not written. Its scale only serves to translate the
  // handles into the channel's Low and High uniforms: "Threshold" with channel 2 writes component
  // 1 of "RGBA Threshold Low" and "RGBA Threshold High".
  if (pair != nullptr && c >= 1 && c <= 4) {
    // The handles can be dragged past each other, so the smaller value is taken as the low end
    // whichever handle sent it.
    const float lo = std::fmin(event.value, event.value2);
    const float hi = std::fmax(event.value, event.value2);
    Render::Vec4Uniform* lows = render.GetVec4Uniform("RGBA " + name + " Low");
    Render::Vec4Uniform* highs = render.GetVec4Uniform("RGBA " + name + " High");
    // Two conversions: from the pair's raw value to what the shader receives, then back to a raw
    // value on the channel uniform's own scale.
    if (lows != nullptr) lows->value[c - 1] = ChannelRawFromShader(*lows, c - 1, PairShaderValue(*pair, lo, 0));
    if (highs != nullptr) highs->value[c - 1] = ChannelRawFromShader(*highs, c - 1, PairShaderValue(*pair, hi, 1));
    // Labels and steps are taken from a copy with the new ends, because the pair still holds the
    // values used without a channel.
    Render::Vec2Uniform copy = *pair;
    copy.value = glm::vec2(lo, hi);
    const glm::vec2 shader = copy.GetShaderValue();
    SetValueLabel(name + "Min", DoubleSliderText(shader.x, false));
    SetValueLabel(name + "Max", DoubleSliderText(shader.y, false));
    if (element != nullptr) SetDoubleSliderSteps(*element, copy);
    if (name == "Threshold") {
      auto* box = dynamic_cast<VF::GUI::CheckBox*>(Find("Channel" + std::to_string(c) + "CheckBox"));
      // Moving the threshold of a hidden channel shows the channel. Brightness is switched on as
      // well, and the wrist menu is told so that both boxes agree.
      if (box != nullptr && !box->IsChecked()) {
        box->SetChecked(true);
        EnableChannelBrightness(c - 1);
        TellWristMenu(c - 1, false);
      }
    }
  } else if (pair != nullptr) {
    pair->value = glm::vec2(event.value, event.value2);
    glm::vec2 shader = pair->GetShaderValue();
    // The order is judged by the shader values. If they are reversed, the raw values are swapped
    // and converted again, so a linear pair sent as 0.8 and 0.2 is stored and labelled as 0.2 and
    // 0.8.
    if (shader.x > shader.y) {
      pair->value = glm::vec2(event.value2, event.value);
      shader = pair->GetShaderValue();
    }
    SetValueLabel(name + "Min", DoubleSliderText(shader.x, true));
    SetValueLabel(name + "Max", DoubleSliderText(shader.y, true));
    if (element != nullptr) SetDoubleSliderSteps(*element, *pair);
  }
  UpdateWorldStateKeyFrame(*this);
  if (!event.inProgress) RefreshStatistics();
}

void DenseVoxelActionMenuState::OnWristSliderAction(const Action& event) {
  int i = -1;
  // The wrist's argument is a channel counted from 0, unlike the control state, where 0 means no
  // channel.
  if (!ParseChannel(event.argument, i) || !std::isfinite(event.value)) return;
  Render* render = LiveProject() != nullptr ? CurrentRender() : nullptr;
  if (render == nullptr) return;
  if (i == 3) {
    if (Render::FloatUniform* fourth = render->GetFloatUniform(k_brightnessCh4)) {
      fourth->value = event.value;
      // The label is rewritten only while the fourth channel is the selected one; otherwise it
      // would show a channel that the panel is not set to.
      const VoxelProject* current = GetCurrentProject();
      if (current != nullptr && static_cast<int>(current->GetChannelControlState()) == 4)
        SetValueLabel(k_brightnessCh4, FormatValue(fourth->GetShaderValue()));
    }
  } else if (Render::Vec3Uniform* brightness = render->GetVec3Uniform("Brightness")) {
    brightness->value[i] = event.value;
  }
  ShareRenderSettings();
  // The panel's own slider did not move, so a rebuild is requested to make it follow the wrist.
  m_rebuildRequested = true;
  UpdateWorldStateKeyFrame(*this);
}

// Handles a real press and a mirrored one. A press changes the render, updates this menu's box and
// sends two events on the wrist's mask; a mirrored event leaves the two toggles out and sends only
// the brightness.
void DenseVoxelActionMenuState::OnChannelCheckBox(const Action& event) {
  int i = -1;
  if (!ParseChannel(event.argument, i)) return;
  Render* render = CoreCurrentRender();
  if (render == nullptr) return;
  const bool mirrorOnly = event.value2 == k_mirrorOnly;
  if (!mirrorOnly) {
    // Runs only for a channel that is being hidden and before the toggles, so it sees the uniforms
    // as they stood while the channel was shown.
    if (!event.checked) render->SaveSliderValue(i);
    render->ToggleIntensityByChannel(i, event.checked, GetCore());
    render->ToggleThresholdByChannel(i, event.checked);
  }
  // Arguments count from 0 and element names from 1: "2" belongs to "Channel3CheckBox".
  MenuElements::SetChecked(Find("Channel" + std::to_string(i + 1) + "CheckBox"), event.checked);
  VF::EventManager* events = GetEventManager();
  Action brightness;
  brightness.action = "wrist_slider_action";
  brightness.argument = event.argument;
  // A shown channel announces its entry in the render's slider values, a hidden one the fixed low
  // brightness.
  brightness.value = event.checked ? render->GetSliderValues()[i] : k_hiddenBrightness;
  brightness.inProgress = false;
  VF::Emit(events, brightness, k_wristMask);
  // A mirrored event is not mirrored again; otherwise the two menus could keep answering each
  // other.
  if (!mirrorOnly) {
    Action mirror;
    mirror.action = "ToggleChn";
    mirror.argument = event.argument;
    mirror.checked = event.checked;
    mirror.value = k_mirrorOnly;
    mirror.inProgress = false;
    VF::Emit(events, mirror, k_wristMask);
  }
}

void DenseVoxelActionMenuState::OnChannelSelect(const Action& event) {
  VoxelProject* project = LiveProject();
  Element* anchor = Find("ChannelButtonsAnchor");
  if (project == nullptr || anchor == nullptr) return;
  int k = 0;
  // The child's position under the anchor becomes the control state: the first child gives 0, the
  // third gives 2. The children therefore have to stand in the order of ChannelControlState, and a
  // child that is no button still takes up a number.
  anchor->ForEachChild([&](Element* child) {
    const auto* button = dynamic_cast<const VF::GUI::PointerElement*>(child);
    if (button != nullptr && button->m_argument == event.argument)
      project->SetChannelControlState(static_cast<VoxelProject::ChannelControlState>(k));
    ++k;
  });
  m_rebuildRequested = true;
}

void DenseVoxelActionMenuState::OnAutoThreshold() {
  VoxelProject* current = GetCurrentProject();
  if (current == nullptr) return;
  const int c = m_project != nullptr ? static_cast<int>(m_project->GetChannelControlState()) : 0;
  if (c >= 1 && c <= 4) {
    auto* box = dynamic_cast<VF::GUI::CheckBox*>(Find("Channel" + std::to_string(c) + "CheckBox"));
    // A hidden channel is made visible with both its brightness and its threshold before the
    // automatic threshold runs. A channel that is already ticked keeps its settings until then.
    if (box != nullptr && !box->IsChecked()) {
      box->SetChecked(true);
      EnableChannelBrightness(c - 1);
      EnableChannelThreshold(c - 1);
      TellWristMenu(c - 1, false);
    }
  }
  current->AutoThreshold();
}

void DenseVoxelActionMenuState::EnableChannelBrightness(int channel) {
  if (channel < 0 || channel > 3) return;
  Render* render = CoreCurrentRender();
  if (render == nullptr) return;
  // Toggled first; the slider and label below then read what the toggle left in the uniform.
  render->ToggleIntensityByChannel(channel, true, GetCore());
  const int c = m_project != nullptr ? static_cast<int>(m_project->GetChannelControlState()) : 0;
  auto* slider = dynamic_cast<VF::GUI::Slider*>(Find("Brightness"));
  // The selected channel decides which uniform feeds the one "Brightness" slider; its label has a
  // separate key for the fourth channel.
  if (c == 4) {
    if (const Render::FloatUniform* fourth = render->GetFloatUniform(k_brightnessCh4)) {
      if (slider != nullptr) slider->SetValue(fourth->value);
      SetValueLabel(k_brightnessCh4, FormatValue(fourth->GetShaderValue()));
    }
  } else if (const Render::Vec3Uniform* brightness = render->GetVec3Uniform("Brightness"); brightness != nullptr) {
    if (slider != nullptr) slider->SetValue(brightness->value[channel]);
    SetValueLabel("Brightness", FormatValue(brightness->GetShaderValue()[channel]));
  }
}

void DenseVoxelActionMenuState::EnableChannelThreshold(int channel) {
  if (channel < 0 || channel > 3) return;
  Render* render = CoreCurrentRender();
  if (render == nullptr) return;
  // The channel is switched on in any case; a render without all three uniforms merely leaves the
  // slider and labels as they are.
  render->ToggleThresholdByChannel(channel, true);
  const Render::Vec4Uniform* lows = render->GetVec4Uniform("RGBA Threshold Low");
  const Render::Vec4Uniform* highs = render->GetVec4Uniform("RGBA Threshold High");
  const Render::Vec2Uniform* pair = render->GetVec2Uniform("Threshold");
  if (lows == nullptr || highs == nullptr || pair == nullptr) return;
  // The channel's limits are translated to the pair's raw scale, because the handles stand on that
  // scale and not on the one of the RGBA uniforms.
  const glm::vec2 values = ChannelSliderValues(*pair, *lows, *highs, channel);
  if (auto* slider = dynamic_cast<VF::GUI::DoubleSlider*>(Find("Threshold"))) {
    slider->SetLowerValue(values.x);
    slider->SetUpperValue(values.y);
  }
  // The labels need shader values, so the new handle positions go through a copy; the pair keeps
  // its own values.
  Render::Vec2Uniform copy = *pair;
  copy.value = values;
  const glm::vec2 shader = copy.GetShaderValue();
  SetValueLabel("ThresholdMin", DoubleSliderText(shader.x, false));
  SetValueLabel("ThresholdMax", DoubleSliderText(shader.y, false));
}

glm::vec2 DenseVoxelActionMenuState::ChannelSliderValues(const Render::Vec2Uniform& pair,
                                                         const Render::Vec4Uniform& lows,
                                                         const Render::Vec4Uniform& highs, int channel) {
  // The way back from what OnDoubleSliderAction stores: each limit is read as the shader receives
  // it and turned into the pair's raw value. For a linear pair, limits of 0.25 and 0.75 are the
  // handle positions as they stand.
  return glm::vec2(PairRawFromShader(pair, 0, lows.GetShaderValue()[channel]),
                   PairRawFromShader(pair, 1, highs.GetShaderValue()[channel]));
}

void DenseVoxelActionMenuState::StepSlider(const std::string& name, bool up) {
  auto* slider = dynamic_cast<VF::GUI::Slider*>(Find(name));
  if (slider == nullptr) return;
  // The slider moves first, and its new value is then passed on as if the user had dragged and
  // released it. A step thus follows the same path as a drag, with the recomputation at its end.
  up ? slider->StepUp() : slider->StepDown();
  Action moved;
  moved.action = "slider_action";
  moved.argument = name;
  moved.value = slider->GetValue();
  moved.inProgress = false;
  OnSliderAction(moved);
}

void DenseVoxelActionMenuState::StepDoubleSlider(const std::string& name, bool upper, bool up) {
  auto* slider = dynamic_cast<VF::GUI::DoubleSlider*>(Find(name));
  if (slider == nullptr) return;
  if (upper)
    up ? slider->StepUpperUp() : slider->StepUpperDown();
  else
    up ? slider->StepLowerUp() : slider->StepLowerDown();
  Action moved;
  moved.action = "double_slider_action";
  moved.argument = name;
  // Both ends are sent although only one moved, since the handler always writes the pair of them.
  moved.value = slider->GetLowerValue();
  moved.value2 = slider->GetUpperValue();
  moved.inProgress = false;
  OnDoubleSliderAction(moved);
}

void DenseVoxelActionMenuState::FillSliderActions() {
  m_actions["slider_action"] = [this](const Action& event) { OnSliderAction(event); };
  m_actions["slider_action_inverted"] = [this](const Action& event) { OnInvertedSliderAction(event); };
  m_actions["double_slider_action"] = [this](const Action& event) { OnDoubleSliderAction(event); };
  m_actions["wrist_slider_action"] = [this](const Action& event) { OnWristSliderAction(event); };
  m_actions["increase_increment"] = [this](const Action& event) { StepSlider(event.argument, true); };
  m_actions["decrease_increment"] = [this](const Action& event) { StepSlider(event.argument, false); };
  // The first flag picks the handle, false for the lower one, and the second gives the direction.
  m_actions["increase_min_increment"] = [this](const Action& event) { StepDoubleSlider(event.argument, false, true); };
  m_actions["decrease_min_increment"] = [this](const Action& event) { StepDoubleSlider(event.argument, false, false); };
  m_actions["increase_max_increment"] = [this](const Action& event) { StepDoubleSlider(event.argument, true, true); };
  m_actions["decrease_max_increment"] = [this](const Action& event) { StepDoubleSlider(event.argument, true, false); };
  // The box shows or hides a channel, while "channel_select" below only chooses which channel the
  // sliders act on.
  m_actions["checkbox_channel_select"] = [this](const Action& event) { OnChannelCheckBox(event); };
  m_actions["channel_select"] = [this](const Action& event) { OnChannelSelect(event); };
  m_actions["auto_threshold"] = [this](const Action&) { OnAutoThreshold(); };
}
