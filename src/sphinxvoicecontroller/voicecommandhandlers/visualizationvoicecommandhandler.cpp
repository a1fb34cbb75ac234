/*
 * Changes how the open project is drawn by voice: range and look sliders, channels, masks and
 * render modes. OnVoiceCommand filters the event type, lets RequireProject fill m_project, runs
 * one method and clears the pointer again, so the command methods are valid just within that call.
 * Slider commands come in two forms: a step moves the stored value by a share of its limits, while
 * a set works on the shader value and lets SetValue accept or refuse the number. Mask display and
 * render mode changes are also sent to the multiplayer client. Handled events end with a rebuild
 * request for the action menu, whatever the outcome.
 */
#include "sphinxvoicecontroller/voicecommandhandlers/visualizationvoicecommandhandler.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <boost/regex.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/wristmenu.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandhandlers/projectvoicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace VoiceCmd {

namespace {

using Render = RenderSchemes::Render;

constexpr int k_narrationPlaying = 2;
// The render ID that RenderMode activates for "surface"; it uses ID 0 for the modes that need the
// volume render.
constexpr int k_surfaceRender = 1;

std::string Parameter(const VoiceCommandEvent& event, int kind) {
  const auto found = event.parameters.find(kind);
  return found != event.parameters.end() ? found->second : std::string();
}

// Any other word counts as downwards, so callers deal with an empty direction before asking.
bool IsUp(const std::string& direction) { return direction == "up" || direction == "increase"; }
bool IsUpper(const std::string& bound) { return bound == "upper" || bound == "max" || bound == "maximum"; }
// IsUpper alone cannot tell "lower" from an unknown word. The range methods therefore test this
// first, and from then on "not upper" can be read as "lower".
bool IsBound(const std::string& bound) {
  return IsUpper(bound) || bound == "lower" || bound == "min" || bound == "minimum";
}
std::string Changed(bool up) { return up ? " increased" : " decreased"; }

// "Maximum Window" and its kin; empty for a word no grammar gives.
std::string RangeName(const std::string& slider) {
  // The returned name serves twice: as the key of the two-ended uniform and as text in the
  // feedback.
  if (slider == "window") return "Window";
  if (slider == "threshold") return "Threshold";
  return std::string();
}
// The per-channel sliders of a range, as the render schemes name them.
std::string ChannelLow(const std::string& name) { return "RGBA " + name + " Low"; }
std::string ChannelHigh(const std::string& name) { return "RGBA " + name + " High"; }

std::string RangeLabel(const std::string& name, const std::string& bound) {
  return (IsUpper(bound) ? "Maximum " : "Minimum ") + name;
}

void NotHere() { Print(2, "Invalid slider name. We should not be here."); }

float Clamp(float value, float lower, float upper) { return std::min(std::max(value, lower), upper); }

// A render mode phrase: the option it switches and its name.
struct Mode {
  // Null marks a phrase that matches no mode. RenderMode tests it before building a std::string,
  // which must not be constructed from a null pointer.
  const char* option = nullptr;
  const char* label = nullptr;
};
Mode ModeOf(const std::string& phrase) {
  if (phrase == "absorption") return {"EMISSION", "Absorption"};
  // Takes both "max projection" and "maximum projection"; the other phrases have one spelling each
  // and are compared directly.
  if (boost::regex_search(phrase, boost::regex("max(?:imum)? projection", boost::regex::perl)))
    return {"MAXPROJECTION", "Maximum Projection"};
  if (phrase == "surface") return {"SURFACE", "Surface"};
  if (phrase == "average") return {"AVERAGE", "Average"};
  if (phrase == "gradient map") return {"GRAD", "Gradient Map"};
  if (phrase == "value map") return {"COLORMAP", "Value Map"};
  if (phrase == "depth map") return {"ZMAP", "Depth Map"};
  return {};
}

}  // namespace

// Patterns overlap: "set the lower threshold to 45" also contains the word of the step command,
// and "threshold masks" also contains that of the plain masks command. The narrower patterns are
// added ahead of the broader ones, so keep that order unless the manager's matching is known not
// to depend on it.
VisualizationVoiceCommandHandler::VisualizationVoiceCommandHandler(Core* core, VoiceCommandManager* manager)
    : VoiceCommandHandler(core) {
  if (manager == nullptr && core != nullptr) manager = core->GetVoiceCommandManager();
  if (manager == nullptr) return;
  manager->AddCommand(k_channel, "channel", {k_showState, k_channelNumber});
  manager->AddCommand(k_setRangeSlider, "set.*(threshold|window)", {k_target, k_bound, k_rangeSlider, k_number});
  manager->AddCommand(k_setLookSlider, "set.*(brightness|contrast|quality|opacity)", {k_target, k_lookSlider, k_number});
  manager->AddCommand(k_maskDisplay, "masked voxels|unmasked voxels|mask colors|threshold masks|thresholded masks",
                      {k_showState, k_maskDisplayName});
  manager->AddCommand(k_masks, "masks?|mask data|mask layer", {k_showState});
  manager->AddCommand(k_renderMode, "absorption|max(?:imum)? projection|surface|average|(?:gradient|value|depth) map",
                      {k_enableState, k_renderModeName});
  // The optional parts accept "auto window", "autowindow" and "automatic-threshold" alike.
  manager->AddCommand(k_autoRange, "auto(?:matic)?(?:-| )?(window|threshold)", {k_rangeSlider});
  manager->AddCommand(k_stepRangeSlider, "threshold|window",
                      {k_direction, k_target, k_bound, k_rangeSlider, k_percentage});
  manager->AddCommand(k_stepLookSlider, "brightness|contrast|quality|opacity",
                      {k_direction, k_lookSlider, k_target, k_percentage});
}

// Turns a spoken percentage into a fraction: "20" gives 0.2 and an empty text gives the default of
// 0.05. The accepted range is 1 to 99, so "0", "-5" and "100" are refused. On failure *step is
// left as it was.
bool VisualizationVoiceCommandHandler::ReadStep(const std::string& text, float* step) {
  if (text.empty()) {
    *step = 0.05f;
    return true;
  }
  long long n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  (void)end;
  // No digits at the start, or more than a long long holds: not a step.
  if (error != std::errc() || n < 1 || n > 99) return false;
  *step = static_cast<float>(n) * 0.01f;
  return true;
}

// Leaves *value untouched when it returns false, so callers must test the result before using the
// number.
bool VisualizationVoiceCommandHandler::ReadNumber(const std::string& text, float* value) {
  if (text.empty()) return false;
  // strtof sets errno on a range error but does not reset it on success, so a stale ERANGE from
  // earlier code would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const float read = std::strtof(text.c_str(), &end);
  // Three separate refusals: no number at the start, a number out of float range such as "1e50",
  // and the words "inf" and "nan", which strtof itself accepts.
  if (end == text.c_str() || errno == ERANGE || !std::isfinite(read)) return false;
  *value = read;
  return true;
}

// Gives a zero-based index: "channel 3" becomes 2. An empty target, or one outside 1 to 4 such as
// "channel 5", gives -1, which callers take to mean the slider that is not tied to a channel.
int VisualizationVoiceCommandHandler::ReadChannel(const std::string& target) {
  boost::smatch match;
  if (!boost::regex_match(target, match, boost::regex("channel ([1-4])", boost::regex::perl))) return -1;
  return match[1].str()[0] - '1';
}

// Fills m_project as well as testing it. When it returns false, the Core, the project and its
// render schemes are all non-null, and the command methods use them without further tests. A
// project without render schemes is treated like no project.
bool VisualizationVoiceCommandHandler::RequireProject() {
  m_project = m_core != nullptr ? m_core->GetCurrentProject() : nullptr;
  if (m_project != nullptr && m_project->GetRenderSchemes() != nullptr) return false;
  ShowFeedback("Open a project to change a visualization setting");
  return true;
}

// The first switch keeps foreign event types away from RequireProject, so they do not trigger its
// "Open a project" message; they just refresh the menu. A new command type has to be added to both
// switches.
void VisualizationVoiceCommandHandler::OnVoiceCommand(const VoiceCommandEvent& event) {
  switch (event.type) {
    case k_maskDisplay:
    case k_masks:
    case k_autoRange:
    case k_setLookSlider:
    case k_setRangeSlider:
    case k_stepLookSlider:
    case k_stepRangeSlider:
    case k_channel:
    case k_renderMode:
      break;
    default:
      RefreshActionMenu();
      return;
  }
  if (!RequireProject()) {
    switch (event.type) {
      case k_autoRange:
        AutoRange(Parameter(event, k_rangeSlider));
        break;
      case k_stepRangeSlider:
        StepRange(event);
        break;
      case k_stepLookSlider:
        StepLook(event);
        break;
      case k_setRangeSlider:
        SetRange(event);
        break;
      case k_setLookSlider:
        SetLook(event);
        break;
      case k_channel:
        Channel(Parameter(event, k_showState), Parameter(event, k_channelNumber));
        break;
      case k_masks:
        Masks(Parameter(event, k_showState));
        break;
      case k_maskDisplay:
        MaskDisplay(Parameter(event, k_showState), Parameter(event, k_maskDisplayName));
        break;
      case k_renderMode:
        RenderMode(Parameter(event, k_enableState), Parameter(event, k_renderModeName));
        break;
      default:
        break;
    }
  }
  // The pointer is dropped after each event so that no later call can use a project that has since
  // been closed.
  m_project = nullptr;
  RefreshActionMenu();
}

// Sets a request flag on the menu instead of rebuilding it here; without a Core, a menu machine or
// that menu state it does nothing.
void VisualizationVoiceCommandHandler::RefreshActionMenu() const {
  MenuStateMachine* machine = m_core != nullptr ? m_core->GetMenuStateMachine() : nullptr;
  if (DenseVoxelActionMenuState* menu = machine != nullptr ? machine->GetProjectBaseState() : nullptr)
    menu->SetRebuildRequested(true);
}

void VisualizationVoiceCommandHandler::AutoRange(const std::string& slider) const {
  if (slider == "window") {
    m_project->AutoWindow();
    ShowFeedback("Auto Window");
  } else if (slider == "threshold") {
    m_project->AutoThreshold();
    ShowFeedback("Auto Threshold");
  }
}

void VisualizationVoiceCommandHandler::StepRange(const VoiceCommandEvent& event) const {
  const std::string direction = Parameter(event, k_direction);
  const std::string bound = Parameter(event, k_bound);
  const std::string word = Parameter(event, k_rangeSlider);
  // Direction and bound are required. The target and the percentage are optional: they fall back
  // to the whole range and to 5%.
  if (direction.empty() || bound.empty()) {
    ShowHint("Increase the lower " + word);
    return;
  }
  const std::string percent = Parameter(event, k_percentage);
  float step = 0.0f;
  if (!ReadStep(percent, &step)) {
    ShowFeedback("Invalid Value: " + percent + "%");
    return;
  }
  // The "5%" text repeats the default that ReadStep uses for an empty percentage, here and in
  // StepLook; change them together.
  const std::string suffix = percent.empty() ? std::string(" by 5%") : " by " + percent + "%";
  const std::string name = RangeName(word);
  if (name.empty() || !IsBound(bound)) return NotHere();
  const bool up = IsUp(direction);
  const float sign = up ? 1.0f : -1.0f;
  const bool upper = IsUpper(bound);
  const std::string label = RangeLabel(name, bound);
  Render* render = m_project->GetRenderSchemes()->GetCurrentRender();
  const int channel = ReadChannel(Parameter(event, k_target));
  if (channel < 0) {
    Render::Vec2Uniform* slider = render != nullptr ? render->GetVec2Uniform(name) : nullptr;
    if (slider == nullptr) return ShowFeedback(name + " is inactive");
    // One uniform holds both ends, the lower at index 0 and the upper at index 1. The step is a
    // share of the limits, not of the current value: on a [-4, 0] slider the default 5% is 0.2, so
    // -3.0 goes up to -2.8.
    const int i = upper ? 1 : 0;
    // Within the slider's own limits: [-4, 0] for a logarithmic range, and
    // a range of [0, 1] is not pushed to its floor.
    slider->value[i] = Clamp(slider->value[i] + sign * (slider->max[i] - slider->min[i]) * step, slider->min[i], slider->max[i]);
    // Keeps the ends ordered when one passes the other. With 0.5 and 0.55, raising the lower end
    // by 0.1 gives 0.6, and the swap leaves 0.55 and 0.6.
    if (slider->value[0] > slider->value[1]) std::swap(slider->value[0], slider->value[1]);
    ShowFeedback(label + Changed(up) + suffix);
    return;
  }
  // Both uniforms are needed even though one end was named, because moving it past the other
  // changes both.
  Render::Vec4Uniform* low = render != nullptr ? render->GetVec4Uniform(ChannelLow(name)) : nullptr;
  Render::Vec4Uniform* high = render != nullptr ? render->GetVec4Uniform(ChannelHigh(name)) : nullptr;
  if (low == nullptr) return ShowFeedback(ChannelLow(name) + " is inactive");
  if (high == nullptr) return ShowFeedback(ChannelHigh(name) + " is inactive");
  const int c = channel;
  // The span and the clamping limits are taken from the low uniform for either end.
  const float range = low->max[c] - low->min[c];
  const float current = upper ? high->value[c] : low->value[c];
  const float moved = Clamp(current + sign * range * step, low->min[c], low->max[c]);
  // Same effect as the swap above, spread over two uniforms. With low 0.5 and high 0.55, an upper
  // end moved to 0.45 gives high 0.5 and low 0.45. The named end has to be written first, from the
  // old value of the other; in the reverse order both would become 0.45.
  if (upper) {
    high->value[c] = std::max(moved, low->value[c]);
    low->value[c] = std::min(moved, low->value[c]);
  } else {
    low->value[c] = std::min(moved, high->value[c]);
    high->value[c] = std::max(moved, high->value[c]);
  }
  ShowFeedback("Channel " + std::to_string(c + 1) + " " + label + Changed(up) + suffix);
}

void VisualizationVoiceCommandHandler::StepLook(const VoiceCommandEvent& event) const {
  const std::string direction = Parameter(event, k_direction);
  const std::string word = Parameter(event, k_lookSlider);
  const std::string percent = Parameter(event, k_percentage);
  if (direction.empty()) {
    // Repeats the spoken percentage in the hint, so "brightness by 10%" is answered with "Increase
    // the brightness by 10%".
    ShowHint(percent.empty() ? "Increase the " + word : "Increase the " + word + " by " + percent + "%");
    return;
  }
  float step = 0.0f;
  if (!ReadStep(percent, &step)) {
    ShowFeedback("Invalid Value: " + percent + "%");
    return;
  }
  const std::string suffix = percent.empty() ? std::string(" by 5%") : " by " + percent + "%";
  const bool up = IsUp(direction);
  // The signed share of the slider's limits; the lambdas below multiply it by max - min.
  const float u = up ? step : -step;
  Render* render = m_project->GetRenderSchemes()->GetCurrentRender();
  const int channel = ReadChannel(Parameter(event, k_target));
  // The name is both the lookup key and the text of the "inactive" message, whereas the label is
  // what a successful step reports.
  const auto stepFloat = [&](const char* name, const std::string& label, float sign) {
    Render::FloatUniform* slider = render != nullptr ? render->GetFloatUniform(name) : nullptr;
    if (slider == nullptr) return ShowFeedback(std::string(name) + " is inactive");
    // `sign` is -1 for quality alone. With limits of 0 to 2, a stored 1.0 and "up" by 10%, quality
    // goes to 0.8 while the other sliders go to 1.2; the feedback says "increased" in both cases.
    slider->value = Clamp(slider->value + sign * u * (slider->max - slider->min), slider->min, slider->max);
    ShowFeedback(label + Changed(up) + suffix);
  };
  if (word == "quality") {
    // More quality is a smaller stored value.
    stepFloat("Quality", "Quality", -1.0f);
  } else if (word == "contrast" || word == "brightness") {
    const std::string title = word == "contrast" ? "Contrast" : "Brightness";
    // Without a channel the slider is looked up as a single float; with one, the same name is
    // looked up as a vector uniform.
    if (channel < 0) return stepFloat(title.c_str(), title, 1.0f);
    const std::string label = "Channel " + std::to_string(channel + 1) + " " + title;
    // The brightness vector has three components, so channel 4 has a float slider of its own. Its
    // name contains two spaces, and the lookup in SetLook uses the same spelling.
    if (word == "brightness" && channel == 3) return stepFloat("Brightness  Ch. 4", label, 1.0f);
    // Generic so that it accepts both the four-component contrast and the three-component
    // brightness uniform. Index 3 is valid just for contrast, which is why channel 4 brightness
    // has returned already.
    const auto stepComponent = [&](auto* slider) {
      if (slider == nullptr) return ShowFeedback(title + " is inactive");
      const int c = channel;
      slider->value[c] = Clamp(slider->value[c] + u * (slider->max[c] - slider->min[c]), slider->min[c], slider->max[c]);
      ShowFeedback(label + Changed(up) + suffix);
    };
    if (word == "contrast")
      stepComponent(render != nullptr ? render->GetVec4Uniform("Contrast") : nullptr);
    else
      stepComponent(render != nullptr ? render->GetVec3Uniform("Brightness") : nullptr);
  } else if (word == "opacity") {
    // Opacity has no channels: a channel's is not stepped, silently.
    if (channel >= 0) return;
    Render::FloatUniform* slider = render != nullptr ? render->GetFloatUniform("Opacity") : nullptr;
    if (slider == nullptr) return ShowFeedback("Opacity is inactive");
    stepFloat("Opacity", "Opacity", 1.0f);
  } else {
    NotHere();
  }
}

void VisualizationVoiceCommandHandler::SetRange(const VoiceCommandEvent& event) const {
  const std::string bound = Parameter(event, k_bound);
  const std::string word = Parameter(event, k_rangeSlider);
  const std::string number = Parameter(event, k_number);
  // The bound and the number are both required; without a channel target the whole range is set.
  if (bound.empty() || number.empty()) {
    ShowHint("Set the lower " + word + " to 45");
    return;
  }
  float v = 0.0f;
  if (!ReadNumber(number, &v)) return ShowFeedback("Invalid Slider Value");
  const std::string name = RangeName(word);
  if (name.empty() || !IsBound(bound)) return NotHere();
  // The user speaks in the data's own values.
  float m = v;
  // Integer data is scaled to the 0 to 1 range: "45" becomes 45 / 255, about 0.176, for UINT8, and
  // "32768" becomes about 0.5 for UINT16. For other types the number is used as spoken. The
  // feedback repeats the spoken number, not the scaled one.
  switch (m_project->GetProjectFile().GetDataType()) {
    case ProjectIO::UINT8:
      m = v / 255.0f;
      break;
    case ProjectIO::UINT16:
      m = v / 65535.0f;
      break;
    default:
      break;
  }
  const bool upper = IsUpper(bound);
  const std::string label = RangeLabel(name, bound);
  Render* render = m_project->GetRenderSchemes()->GetCurrentRender();
  const int c = ReadChannel(Parameter(event, k_target));
  if (c < 0) {
    Render::Vec2Uniform* slider = render != nullptr ? render->GetVec2Uniform(name) : nullptr;
    if (slider == nullptr) return ShowFeedback(name + " is inactive");
    // Edits a copy of the shader value and hands it to SetValue, unlike StepRange, which writes
    // the stored values directly. The result of SetValue picks the message.
    glm::vec2 user = slider->GetShaderValue();
    user[upper ? 1 : 0] = m;
    // Setting the upper end of 0.2 to 0.6 to 0.1 gives 0.1 to 0.2 rather than an inverted range.
    if (user[0] > user[1]) std::swap(user[0], user[1]);
    if (slider->SetValue(user))
      ShowFeedback(label + " set to " + number);
    else
      ShowFeedback("Invalid " + label + " Value. ");
    return;
  }
  Render::Vec4Uniform* low = render != nullptr ? render->GetVec4Uniform(ChannelLow(name)) : nullptr;
  Render::Vec4Uniform* high = render != nullptr ? render->GetVec4Uniform(ChannelHigh(name)) : nullptr;
  if (low == nullptr) return ShowFeedback(ChannelLow(name) + " is inactive");
  if (high == nullptr) return ShowFeedback(ChannelHigh(name) + " is inactive");
  // All four channels are read, but just component c is changed, so the others are written back as
  // they were.
  glm::vec4 lows = low->GetShaderValue();
  glm::vec4 highs = high->GetShaderValue();
  // The named end is computed first because it needs the old value of the other. With 0.3 and 0.6,
  // an upper end set to 0.2 gives highs 0.3 and lows 0.2.
  if (upper) {
    highs[c] = std::max(m, lows[c]);
    lows[c] = std::min(m, lows[c]);
  } else {
    lows[c] = std::min(m, highs[c]);
    highs[c] = std::max(m, highs[c]);
  }
  // The high uniform is written only once the low one has accepted its values, and success is
  // reported when both have.
  const bool ok = low->SetValue(lows) && high->SetValue(highs);
  if (ok)
    ShowFeedback("Channel " + std::to_string(c + 1) + " " + label + " set to " + number);
  else
    ShowFeedback("Invalid " + label + " Value");
}

void VisualizationVoiceCommandHandler::SetLook(const VoiceCommandEvent& event) const {
  const std::string word = Parameter(event, k_lookSlider);
  const std::string number = Parameter(event, k_number);
  if (number.empty()) {
    ShowHint("Set the " + word + " to 1.5");
    return;
  }
  float v = 0.0f;
  if (!ReadNumber(number, &v)) return ShowFeedback("Invalid Slider Value");
  Render* render = m_project->GetRenderSchemes()->GetCurrentRender();
  const int c = ReadChannel(Parameter(event, k_target));
  // Looks up a float slider by its exact name and reports `done` or `failed` depending on whether
  // SetValue takes the value.
  const auto setFloat = [&](const char* name, float value, const std::string& done, const std::string& failed) {
    Render::FloatUniform* slider = render != nullptr ? render->GetFloatUniform(name) : nullptr;
    if (slider == nullptr) return ShowFeedback(std::string(name) + " is inactive");
    ShowFeedback(slider->SetValue(value) ? done : failed);
  };
  // The spoken number is mirrored within the limits: with limits of 1 to 5, a spoken 5 is stored
  // as 1 and a spoken 2 as 4. StepLook gets the same inversion from its negative sign.
  if (word == "quality") {
    Render::FloatUniform* slider = render != nullptr ? render->GetFloatUniform("Quality") : nullptr;
    if (slider == nullptr) return ShowFeedback("Quality is inactive");
    // The spoken quality runs opposite to the stored value.
    ShowFeedback(slider->SetValue(slider->min + slider->max - v) ? "Quality set to " + number : "Invalid Quality Value");
  } else if (word == "contrast") {
    if (c < 0) return setFloat("Contrast", v, "Contrast set to " + number, "Invalid Contrast Value");
    Render::Vec4Uniform* slider = render != nullptr ? render->GetVec4Uniform("Contrast") : nullptr;
    if (slider == nullptr) return ShowFeedback("Contrast is inactive");
    // The whole vector is read and written back with one component replaced, so the other channels
    // keep their contrast.
    glm::vec4 user = slider->GetShaderValue();
    user[c] = v;
    ShowFeedback(slider->SetValue(user) ? "Channel " + std::to_string(c + 1) + " contrast set to " + number
                                        : "Invalid Contrast Value");
  } else if (word == "brightness") {
    if (c < 0) return setFloat("Brightness", v, "Brightness set to " + number, "Invalid Brightness Value");
    // Has to be handled before the three-component uniform below, which has no index 3.
    if (c == 3)
      return setFloat("Brightness  Ch. 4", v, "Channel 4 brightness set to " + number, "Invalid Brightness Value");
    Render::Vec3Uniform* slider = render != nullptr ? render->GetVec3Uniform("Brightness") : nullptr;
    if (slider == nullptr) return ShowFeedback("Brightness is inactive");
    glm::vec3 user = slider->GetShaderValue();
    user[c] = v;
    ShowFeedback(slider->SetValue(user) ? "Channel " + std::to_string(c + 1) + " brightness set to " + number
                                        : "Invalid Brightness Value");
  } else if (word == "opacity") {
    // As in StepLook, opacity has no channels, so a channel's opacity is ignored without feedback.
    if (c >= 0) return;
    setFloat("Opacity", v, "Opacity set to " + number, "Invalid Opacity Value");
  } else {
    NotHere();
  }
}

// The channel is taken by value because the word "one" is rewritten to "1", which the feedback
// then shows.
void VisualizationVoiceCommandHandler::Channel(const std::string& word, std::string channel) const {
  const int count = m_project->GetChannelCount();
  if (word.empty() || channel.empty()) {
    ShowHint("Turn on channel 2");
    return;
  }
  if (channel == "one") channel = "1";
  // Just the first character counts. Anything outside '1' to '4' ends the command silently on the
  // next line.
  const int i = channel[0] - '1';
  if (i < 0 || i > 3) return;
  // "Channel 3" gives i = 2, so a project with two channels fails the test 2 < 3 and gets the
  // message.
  if (count < i + 1) return ShowFeedback("This project only has " + std::to_string(count) + " channel");
  Render* render = m_project->GetRenderSchemes()->GetCurrentRender();
  if (render == nullptr) return;
  // A toggle always changes the state, so it passes over the "already" answer below.
  const bool toggle = word == "toggle";
  const bool current = render->IsChannelEnabled(i);
  const bool value = toggle ? !current : IsOnWord(word);
  if (!toggle && value == current)
    return ShowFeedback("Channel " + channel + " already " + (value ? "on" : "off"));
  // A channel switched off keeps its sliders for when it comes back.
  if (!value) render->SaveSliderValue(i);
  render->ToggleIntensityByChannel(i, value, m_core);
  render->ToggleThresholdByChannel(i, value);
  // With a single channel the wrist menu is left alone. The call takes an "off" flag, hence the
  // negated value.
  if (count > 1) {
    MenuStateMachine* machine = m_core->GetMenuStateMachine();
    if (WristMenu* wrist = machine != nullptr ? machine->GetWristMenu() : nullptr) wrist->SetChannelCheckboxOff(i, !value);
  }
  ShowFeedback("Channel " + channel + " turned " + (value ? "on" : "off"));
}

void VisualizationVoiceCommandHandler::Masks(const std::string& word) const {
  // Comes before the empty-word hint, so a time series gets the reason instead of advice that
  // would not work.
  if (m_project->GetFrameCount() >= 2) return ShowFeedback("Masks are not enabled for timeseries projects");
  if (word.empty()) {
    ShowHint("Show masks");
    return;
  }
  // The renderer may no longer exist when the weak reference is locked. The preview then counts as
  // off, so "toggle" turns it on; the change itself goes through the octree and does not need the
  // renderer.
  const std::shared_ptr<DenseVoxelRenderer> dvr = m_project->GetDVR().lock();
  const bool preview = dvr != nullptr && dvr->GetMaskOctreePreview();
  const bool value = word == "toggle" ? !preview : IsOnWord(word);
  m_project->GetOctree()->ToggleMaskPreviewMode(value);
  ShowFeedback(std::string("Mask data turned ") + (value ? "on" : "off"));
}

void VisualizationVoiceCommandHandler::MaskDisplay(const std::string& word, const std::string& phrase) const {
  if (m_project->GetFrameCount() >= 2) return ShowFeedback("Masks are not enabled for timeseries projects");
  if (word.empty()) {
    ShowHint("Turn on " + phrase);
    return;
  }
  const bool toggle = word == "toggle";
  // This option lives in the configuration, not in the renderer, so it works without a renderer
  // and returns before the session message below.
  if (phrase == "threshold masks" || phrase == "thresholded masks") {
    const bool value = toggle ? !ConfigManager::GetBoolVariable("showThresholdedMasks") : IsOnWord(word);
    ConfigManager::SetBoolVariable("showThresholdedMasks", value);
    ShowFeedback(std::string("Thresholded masks turned ") + (value ? "on" : "off"));
    return;
  }
  const std::shared_ptr<DenseVoxelRenderer> dvr = m_project->GetDVR().lock();
  if (dvr == nullptr) return;
  std::string label;
  bool value = false;
  if (phrase == "masked voxels") {
    value = toggle ? !dvr->GetShowMaskedVoxels() : IsOnWord(word);
    dvr->SetShowMaskedVoxels(value);
    label = "Masked voxels turned ";
  } else if (phrase == "unmasked voxels") {
    value = toggle ? !dvr->GetShowUnmaskedVoxels() : IsOnWord(word);
    dvr->SetShowUnmaskedVoxels(value);
    label = "Unmasked voxels turned ";
  } else if (phrase == "mask colors") {
    value = toggle ? !dvr->GetShowMaskColors() : IsOnWord(word);
    dvr->SetShowMaskColors(value);
    label = "Mask colors turned ";
  } else {
    return;
  }
  // Read back from the renderer after the change, so the message carries all three states and not
  // just the new one. Bit 4 is always set; with masked voxels and mask colors on and unmasked
  // voxels off, the value is 4 + 8 + 32 = 44.
  const int flags = 4 | (dvr->GetShowMaskedVoxels() ? 8 : 0) | (dvr->GetShowUnmaskedVoxels() ? 16 : 0) |
                    (dvr->GetShowMaskColors() ? 32 : 0);
  if (MultiplayerClient* client = m_core->GetMultiplayerClient()) client->UpdateShowHideMasks(flags);
  ShowFeedback(label + (value ? "on" : "off"));
}

void VisualizationVoiceCommandHandler::RenderMode(const std::string& word, const std::string& phrase) const {
  if (word.empty()) {
    ShowHint("Turn on " + phrase);
    return;
  }
  bool on = IsOnWord(word);
  const Mode mode = ModeOf(phrase);
  if (mode.option == nullptr) {
    Print(2, "Invalid render mode. We should not be here");
    return;
  }
  const std::string option = mode.option;
  const std::string label = mode.label;
  if (option == "AVERAGE" && !on) return ShowFeedback(label + " is a default setting and it can't be turned off");
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  // While a narration is in this state the command is dropped without feedback.
  if (narration != nullptr && narration->GetState() == k_narrationPlaying) return;
  RenderSchemes* schemes = m_project->GetRenderSchemes();
  Render* render = schemes->GetCurrentRender();
  if (render == nullptr) return;
  const bool current = render->IsOptionEnabled(option);
  if (word == "toggle") {
    on = !current;
  } else if (on == current) {
    return ShowFeedback(label + (on ? " already enabled" : " already disabled"));
  }
  // The value map and the depth map are applied to whichever render is current; the remaining
  // modes first activate a render of their own.
  const bool keepsRender = option == "COLORMAP" || option == "ZMAP";
  if (keepsRender && render->IsOptionEnabled("COLORRGB"))
    return ShowFeedback(label + " is disabled for multichannel datasets");
  // Without this test the gradient map would reach the branch below that activates render 0, and
  // so leave the surface mode.
  if (schemes->GetCurrentRenderID() == k_surfaceRender && option == "GRAD")
    return ShowFeedback("Gradient Map is disabled in Surface Render Mode");
  // Read before any ActivateRender call, because the current render afterwards may be a different
  // object with its own options.
  const bool roi = render->IsOptionEnabled("ROI");
  const bool cut = render->IsOptionEnabled("CUT_PLANE");
  if (option == "SURFACE") {
    schemes->ActivateRender(k_surfaceRender, false);
  } else if (option == "AVERAGE") {
    // Average is reached by going to the volume render and switching off both emission and maximum
    // projection.
    schemes->ActivateRender(0, false);
    if (Render* volume = schemes->GetCurrentRender()) {
      volume->EnableOption("EMISSION", false, true);
      volume->EnableOption("MAXPROJECTION", false, true);
    }
  } else {
    if (!keepsRender) schemes->ActivateRender(0, false);
    // The current render is fetched again here, since the `render` pointer from above may belong
    // to the one just left.
    if (Render* target = schemes->GetCurrentRender()) target->EnableOption(option, on, true);
  }
  // The region of interest and the cut planes survive the change.
  render = schemes->GetCurrentRender();
  if (render != nullptr) {
    render->EnableOption("ROI", roi, false);
    render->EnableOption("CUT_PLANE", cut, false);
  }
  // Sent after the two options are restored, so the variant the session receives includes them. An
  // attached project has its own pair of messages.
  if (MultiplayerClient* client = m_core->GetMultiplayerClient(); client != nullptr && render != nullptr) {
    if (m_project->GetIsAttached()) {
      client->UpdateAttachedShaderVariant(render->GetActiveVariant());
      client->UpdateAttachedShaderRenderID(schemes->GetCurrentRenderID());
    } else {
      client->UpdateShaderVariant(render->GetActiveVariant());
      client->UpdateShaderRenderID(schemes->GetCurrentRenderID());
    }
  }
  // Last of the changes, so that the key frame under the play head takes the finished render
  // state.
  ProjectVoiceCommandHandler::RefreshKeyFrame(m_core);
  ShowFeedback(label + (on ? " enabled" : " disabled"));
}

}  // namespace VoiceCmd
