// The volume menu's generated render sliders: one per slider the current
// render declares, in the scheme file's order, and for projects of two to
// four channels the channel block (a button per channel and per-channel
// brightness, contrast, window and threshold); their histograms, the
// channel buttons' colours, and the fading to one slider while it is held.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using Render = RenderSchemes::Render;
using MenuElements::SetLabelTextAndStyle;

// Tops, heights and pitch are in the layout's Abs unit. A slider is 0.1 high, so the 0.12 pitch
// leaves a gap of 0.02: the top-level sliders start at 0.04, 0.16, 0.28 and so on.
constexpr float k_firstTop = 0.04f;
// The sliders of the channel block count from their own container, ChannelSliders, so they start
// over from this top and do not continue the top-level run.
constexpr float k_channelFirstTop = 0.21f;
constexpr float k_pitch = 0.12f;
// How many all-zero bins stand in when no usable histogram is stored, so that the sliders still
// have bins to show.
constexpr std::size_t k_zeroBins = 256;
// Upper limit on the bin count read from the database, checked before anything is allocated from
// it. At 16 bytes a bin it caps the list at 1 MiB.
constexpr std::uint64_t k_maxBins = 65536;
// Indexed by the channel control state, which is also a button's position in its row: 0 is Global,
// 1 to 4 are the channels.
const char* const k_channelLabels[] = {"Global", "Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
// Views 1 to 13 of the display: everything but the menu itself.
constexpr int k_firstOtherView = 1;
constexpr int k_lastOtherView = 13;

// The views a held slider hid, process-wide: a second menu (a narrator's
// mirror) shares them.
struct Isolation {
  // True from the first held call until the release. It marks whether the saved visibilities below
  // are in use, and so keeps them from being recorded twice.
  bool held = false;
  // Indexed directly by view number, hence the extra element; slot 0, the menu's own view, is
  // never read or written here.
  std::array<bool, k_lastOtherView + 1> visible{};
};
Isolation& GetIsolation() {
  static Isolation isolation;
  return isolation;
}

// A value as the value labels show it.
std::string Printed(float value) { return FormatString("%.3f ", static_cast<double>(value)); }

// The sliders' titles and values: the panel's own label style, large
// enough to read where the desktop window shows the panel scaled down.
int PanelStyle() { return TextEngine::GetInstance().GetFontStyle("PanelLabel"); }

// These two apply to the whole volume, so they stay at the top level even when a project has
// several channels.
bool IsQualityOrOpacity(const std::string& name) { return name == "Quality" || name == "Opacity"; }
// These four move into the channel block when a project has several channels, where they show the
// selected channel's value.
bool IsChannelSlider(const std::string& name) {
  return name == "Brightness" || name == "Contrast" || name == "Window" || name == "Threshold";
}

void AddLayout(Element* element, LayoutSide side, LayoutUnit unit, float value) {
  if (element != nullptr) element->AddLayoutValue(side, unit, value);
}

// Raises all four components, alpha included.
glm::vec4 PowerOf(const glm::vec4& colour, float exponent) {
  return glm::vec4(std::pow(colour.x, exponent), std::pow(colour.y, exponent), std::pow(colour.z, exponent),
                   std::pow(colour.w, exponent));
}

// The slider's step buttons send their action with the slider's name.
void NameStepButtons(Element& root, const std::string& name, std::initializer_list<const char*> buttons) {
  // A button the template lacks, or one that is not a pointer element, is skipped.
  for (const char* button : buttons)
    if (auto* element = dynamic_cast<VF::GUI::PointerElement*>(root.FindChild(button))) element->m_argument = name;
}

// A step that cannot move the slider gives way to its default step.
float StepOrDefault(float step) { return std::isfinite(step) && step > 0.0f ? step : -1.0f; }

}  // namespace

// Cuts to five characters and does not round again: 0.5 gives "0.500", 12.345 gives "12.34" and
// -0.25 gives "-0.25". The cut also drops the trailing space Printed adds for values below 10.
std::string DenseVoxelActionMenuState::FormatValue(float value) { return Printed(value).substr(0, 5); }

// The flag is process-wide, so this is also true in a menu whose own sliders nobody is holding.
bool DenseVoxelActionMenuState::IsIsolating() { return GetIsolation().held; }

// Builds one slider from the template, places it at the given top and registers its value label.
// If the template fails to load, the result is an empty element and not null, so callers may
// search it without a check; no label is registered then.
std::unique_ptr<Element> DenseVoxelActionMenuState::MakeSlider(const Render::FloatUniform& uniform, float top) {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("SliderTemplate.xml");
  if (root == nullptr) return std::make_unique<Element>();
  Element* slider = root->FindChild("ScrubbingSlider");
  if (auto* scrubbing = dynamic_cast<VF::GUI::Slider*>(slider)) scrubbing->SetRange(uniform.min, uniform.max);
  root->ClearLayout();
  root->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
  root->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, top);
  root->AddLayoutValue(LayoutSide::Width, LayoutUnit::Rel, 100.0f);
  root->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.1f);
  if (auto* scrubbing = dynamic_cast<VF::GUI::Slider*>(slider)) {
    scrubbing->SetAction("slider_action");
    scrubbing->SetArgument(uniform.name);
  }
  // From here on the slider is found under the uniform's name and no longer as "ScrubbingSlider";
  // BuildGeneratedSliders relies on this when it looks the slider up to put in a channel's value.
  if (slider != nullptr) slider->SetName(uniform.name);
  NameStepButtons(*root, uniform.name, {"IncreaseButton", "DecreaseButton"});
  SetLabelTextAndStyle(root->FindChild("Title"), uniform.name, PanelStyle());
  Element* value = root->FindChild("SliderValue");
  // A plain pointer into the tree that root owns, so it is good only while this panel lives. That
  // is why BuildGeneratedSliders empties the map before it builds the next one.
  m_sliderValueLabels[uniform.name] = value;
  // The label shows the shader value while the slider itself holds the raw value; the two can
  // differ, as they do for a logarithmic uniform.
  SetLabelTextAndStyle(value, FormatValue(uniform.GetShaderValue()), PanelStyle());
  if (auto* scrubbing = dynamic_cast<VF::GUI::Slider*>(slider)) scrubbing->SetValue(uniform.value);
  return root;
}

// Like MakeSlider, but mirrored: both the label and the slider show min + max - value, and the
// action has its own name so that its handler can tell the two kinds apart.
std::unique_ptr<Element> DenseVoxelActionMenuState::MakeInvertedSlider(const Render::FloatUniform& uniform,
                                                                       float top) {
  const char* file = uniform.name == "Quality" ? "DangerSliderTemplate.xml" : "SliderTemplate.xml";
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(file);
  if (root == nullptr) return std::make_unique<Element>();
  Element* slider = root->FindChild("ScrubbingSlider");
  auto* scrubbing = dynamic_cast<VF::GUI::Slider*>(slider);
  if (scrubbing != nullptr) scrubbing->SetRange(uniform.min, uniform.max);
  root->ClearLayout();
  root->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
  root->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, top);
  root->AddLayoutValue(LayoutSide::Width, LayoutUnit::Rel, 100.0f);
  root->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.1f);
  if (scrubbing != nullptr) {
    scrubbing->SetAction("slider_action_inverted");
    scrubbing->SetArgument(uniform.name);
  }
  if (slider != nullptr) slider->SetName(uniform.name);
  NameStepButtons(*root, uniform.name, {"IncreaseButton", "DecreaseButton"});
  SetLabelTextAndStyle(root->FindChild("Title"), uniform.name, PanelStyle());
  // The slider stands for max at its left end and for min at its right.
  const float shown = uniform.min + uniform.max - uniform.value;
  Element* value = root->FindChild("SliderValue");
  m_sliderValueLabels[uniform.name] = value;
  // With min 1, max 5 and value 2 the label reads 4.000 and the slider stands at 4. Mirroring a
  // second time gives back 2, so the same formula converts in both directions.
  SetLabelTextAndStyle(value, Printed(shown), PanelStyle());
  if (scrubbing != nullptr) scrubbing->SetValue(shown);
  return root;
}

// Turns a shader value into the text of one end of a pair. For 8- and 16-bit integer data that is
// the native unit, so 0.5 reads 128 for UINT8 and 32768 for UINT16. Other types show decimals, cut
// to five characters unless topLevel is set. Without a project the type counts as UINT8.
std::string DenseVoxelActionMenuState::DoubleSliderText(float shaderValue, bool topLevel) const {
  ProjectIO::Project file = m_project != nullptr ? m_project->GetProjectFile() : ProjectIO::Project();
  const ProjectIO::DataType type = m_project != nullptr ? file.GetDataType() : ProjectIO::UINT8;
  if (type == ProjectIO::UINT8 || type == ProjectIO::UINT16) {
    const double scale = type == ProjectIO::UINT8 ? 255.0 : 65535.0;
    // Rounding here takes halves away from zero, so 2.5 becomes 3; printf's own rounding would
    // usually give the even neighbour, 2.
    const double scaled = std::round(static_cast<double>(shaderValue) * scale);
    char text[32];
    // Not finite: printf's own "nan" or "inf"; a rounded -0.2 reads 0.
    std::snprintf(text, sizeof text, "%.0f", scaled == 0.0 ? 0.0 : scaled);
    return text;
  }
  return topLevel ? Printed(shaderValue) : FormatValue(shaderValue);
}

// Builds a slider with a lower and an upper handle for a pair of values. As in MakeSlider, a
// template that does not load yields an empty element, and the slider is renamed to the uniform's
// name.
std::unique_ptr<Element> DenseVoxelActionMenuState::MakeDoubleSlider(const Render::Vec2Uniform& uniform, float top) {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC("DoubleSliderTemplate.xml");
  if (root == nullptr) return std::make_unique<Element>();
  Element* element = root->FindChild("DoubleScrubbingSlider");
  auto* slider = dynamic_cast<VF::GUI::DoubleSlider*>(element);
  if (slider != nullptr) slider->SetRange(uniform.min.x, uniform.max.x);
  root->ClearLayout();
  root->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, top);
  root->AddLayoutValue(LayoutSide::Width, LayoutUnit::Rel, 100.0f);
  root->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
  const bool window = uniform.name == "Window";
  const bool threshold = uniform.name == "Threshold";
  if (window || threshold) {
    const bool single = m_project == nullptr || m_project->GetChannelCount() < 2;
    // With one channel the slider sits at the top level and is moved 285 points in; inside the
    // channel block it starts at the left edge.
    AddLayout(element, LayoutSide::Left, LayoutUnit::Pt, single ? 285.0f : 0.0f);
    AddLayout(root->FindChild("Title"), LayoutSide::Left, LayoutUnit::Pt, -240.0f);
  }
  // The template carries both automatic buttons. Each is shown and active only on the slider it
  // belongs to, and every other pair shows neither.
  MenuElements::SetVisibleAndActive(root->FindChild("AutoWindowButton"), window);
  MenuElements::SetVisibleAndActive(root->FindChild("AutoThresholdButton"), threshold);
  root->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 0.1f);
  if (slider != nullptr) {
    slider->SetAction("double_slider_action");
    slider->SetArgument(uniform.name);
  }
  if (element != nullptr) element->SetName(uniform.name);
  NameStepButtons(*root, uniform.name,
                  {"IncreaseMinButton", "DecreaseMinButton", "IncreaseMaxButton", "DecreaseMaxButton"});
  SetLabelTextAndStyle(root->FindChild("Title"), uniform.name, PanelStyle());
  Element* lower = root->FindChild("SliderValueMin");
  Element* upper = root->FindChild("SliderValueMax");
  // A pair has two labels, keyed by the uniform's name plus "Min" or "Max". BuildGeneratedSliders
  // fetches them by these keys to overwrite the text with a channel's values.
  m_sliderValueLabels[uniform.name + "Min"] = lower;
  m_sliderValueLabels[uniform.name + "Max"] = upper;
  const glm::vec2 shader = uniform.GetShaderValue();
  SetLabelTextAndStyle(lower, DoubleSliderText(shader.x, true), PanelStyle());
  SetLabelTextAndStyle(upper, DoubleSliderText(shader.y, true), PanelStyle());
  if (slider != nullptr) {
    SetDoubleSliderSteps(*slider, uniform);
    // A stored pair that reaches past the range is pulled in to it: the lower value is raised to
    // the minimum, the upper one lowered to the maximum.
    slider->SetLowerValue(std::max(uniform.value.x, uniform.min.x));
    slider->SetUpperValue(std::min(uniform.value.y, uniform.max.y));
  }
  // The histogram stays hidden until the slider is held; IsolateSlider then shows it.
  MenuElements::SetVisible(root->FindChild("SliderHistogram"), false);
  return root;
}

// Sets how far each step button moves its handle, so that one press changes the shader value by
// one native unit of the data. A step of -1 leaves the slider to its default. Each handle has
// separate steps up and down, because on a logarithmic scale the two distances differ.
void DenseVoxelActionMenuState::SetDoubleSliderSteps(VF::GUI::DoubleSlider& slider, const Render::Vec2Uniform& uniform) {
  ProjectIO::Project file = m_project != nullptr ? m_project->GetProjectFile() : ProjectIO::Project();
  // The enumerator's number is used in the arithmetic below: 0 gives 2^8 - 1 = 255 steps across
  // the shader range, 1 gives 2^16 - 1 = 65535. Renumbering the data types would change every
  // step.
  const int type = m_project != nullptr ? static_cast<int>(file.GetDataType()) : 0;
  // In float, as the slider holds its values: a native unit finer than the
  // value's own precision moves nothing and falls back to the default.
  const float d = static_cast<float>(1.0 / (std::pow(2.0, 8.0 * type + 8.0) - 1.0));
  const glm::vec2 s = uniform.GetShaderValue();
  // A linear pair's value is its shader value: one native unit is the step
  // itself, where the value can move by it at all.
  if (!uniform.logScale) {
    // The sign of delta only decides whether the move is possible; the returned step is positive
    // in both directions. At 1000, for example, neighbouring floats lie about 0.00006 apart, so
    // adding 1/65535 changes nothing and the result is -1.
    const auto linear = [d](float at, float low, float high, float delta) {
      const bool moves = std::isfinite(at) && high > low && at + delta != at;
      return moves ? d : -1.0f;
    };
    slider.SetMinIncrement(linear(s.x, uniform.min.x, uniform.max.x, d));
    slider.SetMinDecrement(linear(s.x, uniform.min.x, uniform.max.x, -d));
    slider.SetMaxIncrement(linear(s.y, uniform.min.y, uniform.max.y, d));
    slider.SetMaxDecrement(linear(s.y, uniform.min.y, uniform.max.y, -d));
    return;
  }
  // On a logarithmic scale the raw limits are logarithms. A shader value s sits at log(range * s +
  // offset) on the slider, with offset = exp(min) and range = exp(max) - exp(min).
  const float a = std::exp(uniform.min.x);
  const float r = std::exp(uniform.max.x) - a;
  const float b = std::exp(uniform.min.y);
  const float q = std::exp(uniform.max.y) - b;
  // The distance on the slider between s and s plus or minus one unit. With offset 1, range 255
  // and a unit of 1/255, the step up from s = 0 is log(2), about 0.69, while the step down from s
  // = 1 is only about 0.004.
  const auto step = [](float range, float offset, float at, float delta) {
    return std::fabs(std::log((range * (at + delta) + offset) / (range * at + offset)));
  };
  slider.SetMinIncrement(StepOrDefault(step(r, a, s.x, d)));
  // Stepping down from the bottom can bring the logarithm's argument to zero or below. The result
  // is then infinite or not a number, and StepOrDefault turns it into -1.
  slider.SetMinDecrement(StepOrDefault(step(r, a, s.x, -d)));
  slider.SetMaxIncrement(StepOrDefault(step(q, b, s.y, d)));
  slider.SetMaxDecrement(StepOrDefault(step(q, b, s.y, -d)));
}

// Reads the stored histogram, one vec4 per bin. A missing project or entry quietly gives 256 zero
// bins, a malformed entry does the same with a log message, and a stored count of 0 is valid and
// gives an empty list.
std::vector<glm::vec4> DenseVoxelActionMenuState::EstimatedHistogram() const {
  const std::vector<glm::vec4> empty(k_zeroBins, glm::vec4(0.0f));
  if (m_project == nullptr) return empty;
  const ProjectIO::DBAccessor database = m_project->GetProjectFile().GetDBAccessor();
  std::string bytes;
  if (!database.GetRaw("estimatedHistogram", bytes)) return empty;
  // An int32 count, then four floats per bin.
  std::int32_t count = -1;
  // Copied and not cast, because the string's bytes need not be aligned for an integer. With fewer
  // than four bytes the count stays -1 and the check below rejects it.
  if (bytes.size() >= sizeof count) std::memcpy(&count, bytes.data(), sizeof count);
  const std::size_t body = bytes.size() >= sizeof count ? bytes.size() - sizeof count : 0;
  // The order matters: a negative count is ruled out before the conversion to unsigned, and the
  // limit is applied before the multiplication, so the product cannot overflow. 256 bins, for
  // example, need exactly 4 + 4096 bytes.
  if (count < 0 || static_cast<std::uint64_t>(count) > k_maxBins || body != static_cast<std::size_t>(count) * 16) {
    Print(1, "The estimated histogram of \"%s\" (%zu bytes) is not a list of at most 65,536 whole bins; the "
          "sliders' histograms show empty.",
          m_project->GetProjectName().c_str(), bytes.size());
    return empty;
  }
  std::vector<glm::vec4> bins(static_cast<std::size_t>(count));
  // Guarded because an empty vector may hand out a null pointer, which memcpy must not be given
  // even for zero bytes.
  if (count > 0) std::memcpy(bins.data(), bytes.data() + sizeof count, body);
  return bins;
}

// Only the first column is filled, so when a bin is multiplied by this matrix only its first
// component brings in colour, and that colour is the accent.
glm::mat4 DenseVoxelActionMenuState::AccentColorMatrix() const {
  glm::mat4 matrix(0.0f);
  // The power of 2.2 is the usual approximation for turning a display colour into linear light.
  // Alpha goes through the same sum, so an alpha of 1 ends up as 2.
  matrix[0] = 2.0f * PowerOf(GUILoader::GetInstance().GetColorVariable("AccentSolid"), 2.2f);
  return matrix;
}

// Channel 0 stands for Global and gives every channel's colour. Channels 1 to 4 give a matrix with
// only their own column, left in its place: channel 2 keeps column 1 and the others are zero.
// Larger numbers would index past the matrix.
glm::mat4 DenseVoxelActionMenuState::ChannelColorMatrix(int channel) const {
  const glm::mat4 colours = m_project != nullptr ? m_project->GetColorMatrix() : glm::mat4(1.0f);
  if (channel == 0) return colours;
  glm::mat4 matrix(0.0f);
  matrix[channel - 1] = colours[channel - 1];
  return matrix;
}

// Hands the bins and colours to the histogram inside a slider, and does nothing if the slider has
// none. The bins come from m_histogramBins, so BuildGeneratedSliders has to load them before its
// first call.
void DenseVoxelActionMenuState::SetUpHistogram(Element* slider, const glm::mat4& colors,
                                               const glm::vec4* channelSwitch, bool setRenderSchemes) {
  auto* histogram = dynamic_cast<VF::GUI::Histogram*>(slider != nullptr ? slider->FindChild("SliderHistogram") : nullptr);
  if (histogram == nullptr) return;
  histogram->SetBins(m_histogramBins);
  // Set only while none are set, so the first slider that asks for it provides the schemes and
  // later ones leave them alone.
  if (setRenderSchemes && !VF::GUI::HasRenderSchemes() && m_project != nullptr)
    VF::GUI::SetRenderSchemes(m_project->GetRenderSchemes());
  histogram->SetUseRenderSchemes(true);
  histogram->SetColorMatrix(colors);
  if (channelSwitch != nullptr) histogram->SetChannelSwitch(*channelSwitch);
}

// Builds the whole panel afresh from the render's uniforms. With one channel every active uniform
// becomes a slider in a single column. With more, only Quality and Opacity stay in the column and
// the channel block follows below them, showing the values of the currently selected channel.
std::unique_ptr<Element> DenseVoxelActionMenuState::BuildGeneratedSliders(Render& render) {
  auto root = std::make_unique<Element>();
  root->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
  root->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, 20.0f);
  root->AddLayoutValue(LayoutSide::Right, LayoutUnit::Abs, 0.0f);
  root->AddLayoutValue(LayoutSide::Bottom, LayoutUnit::Abs, 0.0f);
  root->SetName("RootAutoGeneratedSliders");
  // The value labels of the panel this one replaces go with it: a key
  // left from a slider the render no longer has would name a deleted label.
  m_sliderValueLabels.clear();
  // Read once per panel: every slider shows the same bins.
  m_histogramBins = EstimatedHistogram();
  // Without a project the panel is laid out as for one channel. More than one channel therefore
  // implies a project, which is why the channel block uses m_project without checking it.
  const int n = m_project != nullptr ? m_project->GetChannelCount() : 1;
  const bool single = n < 2;
  // Runs on through both loops below, so the pairs continue under the single sliders and the
  // channel block starts where the last of them ends.
  float y = k_firstTop;

  for (const Render::FloatUniform& uniform : render.GetFloatVect()) {
    if (!uniform.active) continue;
    // The rest are not lost: those that IsChannelSlider names are built again inside the channel
    // block.
    if (!single && !IsQualityOrOpacity(uniform.name)) continue;
    std::unique_ptr<Element> slider =
        uniform.name == "Quality" ? MakeInvertedSlider(uniform, y) : MakeSlider(uniform, y);
    if (IsQualityOrOpacity(uniform.name)) {
      // Removed and not just hidden, since IsolateSlider shows whatever histogram it finds in the
      // held slider.
      slider->FindAndRemoveChild("SliderHistogram");
    } else {
      SetUpHistogram(slider.get(), AccentColorMatrix(), nullptr, false);
      MenuElements::SetVisible(slider->FindChild("SliderHistogram"), false);
    }
    root->AddChild(std::move(slider));
    y += k_pitch;
  }
  for (const Render::Vec2Uniform& uniform : render.GetVect2()) {
    if (!uniform.active) continue;
    if (!single && !IsQualityOrOpacity(uniform.name)) continue;
    std::unique_ptr<Element> slider = MakeDoubleSlider(uniform, y);
    SetUpHistogram(slider.get(), AccentColorMatrix(), nullptr, true);
    root->AddChild(std::move(slider));
    y += k_pitch;
  }

  if (!single && m_channelControlsTemplate != nullptr) {
    // A clone, so the template stays untouched for the next time the panel is built.
    std::unique_ptr<Element> block = m_channelControlsTemplate->Clone();
    Element* anchor = block->FindChild("ChannelControlAnchor");
    Element* sliders = anchor != nullptr ? anchor->FindChild("ChannelSliders") : nullptr;
    Element* buttons = anchor != nullptr ? anchor->FindChild("ChannelButtonsAnchor") : nullptr;
    // With Quality and Opacity above it, the block starts at 0.04 + 2 * 0.12 = 0.28.
    if (anchor != nullptr) anchor->SetLayoutValue(LayoutSide::Top, LayoutUnit::Abs, y);
    ChannelCheckBoxPass(buttons, render, n);
    // 0 is Global, 1 to 4 a channel; the vectors below are indexed from zero, hence c - 1
    // throughout.
    const int c = static_cast<int>(m_project->GetChannelControlState());
    // A one in the selected channel's place and zeros elsewhere: c = 2 gives (0, 1, 0, 0). In
    // Global it is all zero and is not passed on.
    const glm::vec4 unit = c != 0 ? glm::vec4(glm::equal(glm::ivec4(0, 1, 2, 3), glm::ivec4(c - 1))) : glm::vec4(0.0f);
    float w = k_channelFirstTop;
    for (const Render::FloatUniform& uniform : render.GetFloatVect()) {
      if (!IsChannelSlider(uniform.name)) continue;
      std::unique_ptr<Element> slider = MakeSlider(uniform, w);
      auto* scrubbing = dynamic_cast<VF::GUI::Slider*>(slider->FindChild(uniform.name));
      Element* value = slider->FindChild("SliderValue");
      if (uniform.name == "Contrast" && c != 0) {
        // MakeSlider has already filled in the global value. It is replaced only if the render has
        // a per-channel uniform; otherwise the global one stays on show.
        if (const Render::Vec4Uniform* contrasts = render.GetVec4Uniform("Contrast")) {
          if (scrubbing != nullptr) scrubbing->SetValue(contrasts->value[c - 1]);
          SetLabelTextAndStyle(value, FormatValue(contrasts->GetShaderValue()[c - 1]), PanelStyle());
        }
      } else if (uniform.name == "Brightness" && c == 4) {
        // Brightness for channels 1 to 3 lives in a vec3 and for channel 4 in a float of its own,
        // whose name has two spaces. This case must come before the general one, where c - 1 = 3
        // would index past the vec3.
        if (const Render::FloatUniform* fourth = render.GetFloatUniform("Brightness  Ch. 4")) {
          if (scrubbing != nullptr) scrubbing->SetValue(fourth->value);
          SetLabelTextAndStyle(value, FormatValue(fourth->GetShaderValue()), PanelStyle());
          // The same label now has two keys, this one and the "Brightness" that MakeSlider
          // registered, so an update under either name reaches it.
          m_sliderValueLabels["Brightness  Ch. 4"] = value;
        }
      } else if (uniform.name == "Brightness" && c >= 1) {
        if (const Render::Vec3Uniform* brightness = render.GetVec3Uniform("Brightness")) {
          if (scrubbing != nullptr) scrubbing->SetValue(brightness->value[c - 1]);
          SetLabelTextAndStyle(value, FormatValue(brightness->GetShaderValue()[c - 1]), PanelStyle());
          m_sliderValueLabels["Brightness"] = value;
        }
      }
      SetUpHistogram(slider.get(), ChannelColorMatrix(c), c != 0 ? &unit : nullptr, false);
      MenuElements::SetVisible(slider->FindChild("SliderHistogram"), false);
      AddLayout(slider->FindChild(uniform.name), LayoutSide::Left, LayoutUnit::Pt, 0.0f);
      if (sliders != nullptr) sliders->AddChild(std::move(slider));
      w += k_pitch;
    }
    for (const Render::Vec2Uniform& uniform : render.GetVect2()) {
      if (!uniform.active || !IsChannelSlider(uniform.name)) continue;
      std::unique_ptr<Element> slider = MakeDoubleSlider(uniform, w);
      if (c != 0) {
        // The names are put together from the pair's own, as in "RGBA Window Low" and "RGBA Window
        // High"; each holds one bound for all four channels.
        const Render::Vec4Uniform* lows = render.GetVec4Uniform("RGBA " + uniform.name + " Low");
        const Render::Vec4Uniform* highs = render.GetVec4Uniform("RGBA " + uniform.name + " High");
        SetUpHistogram(slider.get(), ChannelColorMatrix(c), &unit, true);
        if (lows != nullptr && highs != nullptr) {
          // The channel's values go into a copy so that GetShaderValue converts them with this
          // uniform's own range and scale, while the render's uniform keeps its global values.
          Render::Vec2Uniform copy = uniform;
          copy.value = ChannelSliderValues(uniform, *lows, *highs, c - 1);
          if (auto* pair = dynamic_cast<VF::GUI::DoubleSlider*>(slider->FindChild(uniform.name))) {
            pair->SetLowerValue(copy.value.x);
            pair->SetUpperValue(copy.value.y);
          }
          const glm::vec2 shader = copy.GetShaderValue();
          // Overwrites the global text that MakeDoubleSlider has just written; the map still
          // points at this slider's labels because it was the last to register them.
          SetLabelTextAndStyle(m_sliderValueLabels[uniform.name + "Min"], DoubleSliderText(shader.x, false),
                               PanelStyle());
          SetLabelTextAndStyle(m_sliderValueLabels[uniform.name + "Max"], DoubleSliderText(shader.y, false),
                               PanelStyle());
        }
      } else {
        SetUpHistogram(slider.get(), ChannelColorMatrix(0), nullptr, true);
      }
      // MakeDoubleSlider has already given Window and Threshold their left edge.
      if (uniform.name != "Window" && uniform.name != "Threshold")
        AddLayout(slider->FindChild(uniform.name), LayoutSide::Left, LayoutUnit::Pt, 0.0f);
      if (sliders != nullptr) sliders->AddChild(std::move(slider));
      w += k_pitch;
    }
    // IsolateSlider recognises the block by this name and leaves it visible, since the held slider
    // may be inside it.
    block->SetName("ChannelControls");
    root->AddChild(std::move(block));
  }
  // Has to wait until the block is attached, because the buttons are looked up from root. If there
  // is no block the lookup finds nothing and the pass returns at once.
  if (n > 1) ChannelLabelPass(root->FindChild("ChannelButtonsAnchor"), n);
  // Only the front state's panel takes events; one built while another state is in front is not
  // subscribed here.
  if (GetEventManager() != nullptr && m_machine != nullptr && m_machine->GetFrontState() == this)
    root->Subscribe(GetEventManager(), MenuStateMachine::k_stateScreenLayer);
  return root;
}

// Hides the buttons of channels the project lacks and sets the check boxes of the rest. A button's
// position in the row is its channel number, with Global at 0, so the order of the children in the
// template matters.
void DenseVoxelActionMenuState::ChannelCheckBoxPass(Element* anchor, Render& render, int channels) {
  if (anchor == nullptr) return;
  const Render::Vec3Uniform* brightness = render.GetVec3Uniform("Brightness");
  const Render::FloatUniform* fourth = render.GetFloatUniform("Brightness  Ch. 4");
  int k = 0;
  anchor->ForEachChild([&](Element* child) {
    // With two channels, positions 3 and 4 are greyed and hidden while Global and channels 1 and 2
    // stay.
    if (channels < k) {
      MenuElements::SetColourVariable(child, "InactiveGray");
      MenuElements::SetColourVariable(anchor->FindChild(child->GetName() + "Stripe"), "InactiveGray");
      MenuElements::SetVisibleAndActive(child, false);
    }
    if (k >= 1 && k <= 4) {
      bool above = false;
      // A channel counts as switched on when its brightness is off its minimum; there is no
      // separate flag for it.
      if (k <= 3 && brightness != nullptr) above = brightness->value[k - 1] != brightness->min[k - 1];
      if (k == 4 && fourth != nullptr) above = fourth->value != fourth->min;
      MenuElements::SetChecked(child->FindChild("Channel" + std::to_string(k) + "CheckBox"),
                               channels >= k && above);
    }
    ++k;
  });
}

// Writes the button texts, makes the selected one bold and gives each channel's stripe that
// channel's colour. It relies on the same child order as ChannelCheckBoxPass.
void DenseVoxelActionMenuState::ChannelLabelPass(Element* anchor, int channels) {
  if (anchor == nullptr || m_project == nullptr) return;
  const int selected = static_cast<int>(m_project->GetChannelControlState());
  int k = 0;
  anchor->ForEachChild([&](Element* child) {
    // Returning here leaves k as it is, so all later children are skipped too. The test against 4
    // also keeps k inside the five labels.
    if (k > channels || k > 4) return;
    const std::string label = k_channelLabels[k];
    if (k == selected) {
      MenuElements::SetColourVariable(child, "Button");
      MenuElements::SetLabelText(child->FindChild("ChannelLabel"), "<b>" + label + "</b>");
    } else {
      MenuElements::SetColourVariable(child, "DarkBackground");
      MenuElements::SetLabelText(child->FindChild("ChannelLabel"), label);
    }
    if (child->GetName() != "GlobalButton") {
      if (Element* stripe = child->FindChild(child->GetName() + "Stripe")) {
        // Global takes position 0, so the button at position k belongs to the project's channel k
        // - 1.
        const glm::vec3 colour = m_project->GetColorForChannel(k - 1);
        stripe->GetProxy().SetColor(glm::vec4(colour, 255.0f));
      }
    }
    ++k;
  });
}

// Recolours the buttons of the existing panel after the selection changes, without building it
// again.
void DenseVoxelActionMenuState::RefreshChannelButtons() {
  VoxelProject* project = LiveProject();
  if (project == nullptr || m_root == nullptr) return;
  const int c = static_cast<int>(project->GetChannelControlState());
  Element* selected = Find(c == 0 ? std::string("GlobalButton") : "Channel" + std::to_string(c) + "Button");
  MenuElements::SetColourVariable(Find("GlobalButton"), "Button");
  for (int k = 1; k <= 4; ++k) {
    Element* button = Find("Channel" + std::to_string(k) + "Button");
    // The buttons are numbered without gaps, so the first one missing ends the row.
    if (button == nullptr) break;
    MenuElements::SetColourVariable(button, "Button");
  }
  // Comes last, because the loop has just given the selected button the same colour as the others.
  MenuElements::SetColourVariable(selected, "Background");
}

// Fades the menu down to the named slider while held is true and brings it back when false. The
// name is compared with the slider's title text, not with its element name. After the panel
// itself, the display's other views are hidden or restored.
void DenseVoxelActionMenuState::IsolateSlider(const std::string& name, bool held) {
  // Called once per level, from the outermost background inwards, so that each container singles
  // out the child on the path to the sliders. A level that cannot be found is passed over.
  const auto isolate = [this, held](const char* parent, const char* child, const glm::vec4& colour) {
    if (Element* element = Find(parent)) element->IsolateChild(child, held, colour);
  };
  isolate("Background", "body", m_backgroundColor);
  isolate("body", "SliderPanel", glm::vec4(0.0f));
  isolate("SliderPanel", "SliderBox", m_sliderPanelColor);
  isolate("SliderBox", "RootAutoGeneratedSliders", m_sliderBoxColor);
  const auto fade = [&name, held](Element* list) {
    if (list == nullptr) return;
    list->ForEachChild([&](Element* child) {
      // The block is itself a child of the list but has its own sliders, which the second call to
      // fade, on ChannelSliders, takes care of.
      if (child->GetName() == "ChannelControls") return;
      const VF::GUI::Label* title = MenuElements::AsLabel(child->FindChild("Title"));
      const std::string text = title != nullptr ? title->GetText() : std::string();
      if (text != name) {
        child->m_visible = !held;
      } else if (Element* histogram = child->FindChild("SliderHistogram")) {
        // The held slider stays visible and swaps only its histogram, shown on hold and hidden
        // again on release.
        histogram->m_visible = held;
      }
    });
  };
  fade(Find("RootAutoGeneratedSliders"));
  VoxelProject* project = LiveProject();
  if (project != nullptr && project->GetChannelCount() >= 2) {
    MenuElements::SetVisible(Find("ChannelButtonBackground"), !held);
    MenuElements::SetVisible(Find("ChannelButtonsAnchor"), !held);
    isolate("ChannelSelectorDivider", "ChannelSliders", glm::vec4(0.0f));
    fade(Find("ChannelSliders"));
  }
  RenderSchemes* schemes = project != nullptr ? project->GetRenderSchemes() : nullptr;
  RenderSchemes::Render* render = schemes != nullptr ? schemes->GetCurrentRender() : nullptr;
  // On release the panel comes back only if the current render uses a colour map, not merely
  // because the hold has ended.
  MenuElements::SetVisible(Find("LUTPanel"), render != nullptr && render->IsOptionEnabled("COLORMAP") && !held);
  VoxelProject* current = GetCurrentProject();
  MenuElements::SetVisibleAndActive(Find("TimeSeriesSegmentationToggle"),
                                    current != nullptr && current->GetFrameCount() > 1 && !held);

  Isolation& isolation = GetIsolation();
  // The panel above is updated on every call, but the views only when the state changes. A
  // repeated hold would otherwise record the views already hidden as invisible, and the release
  // would leave them that way.
  if (held == isolation.held) return;
  isolation.held = held;
  VirtualDisplay* display = m_machine != nullptr ? m_machine->GetVirtualDisplay() : nullptr;
  if (display == nullptr) return;
  for (int view = k_firstOtherView; view <= k_lastOtherView; ++view) {
    if (held) {
      // Remembered for each view, so one that was hidden before the hold is still hidden after the
      // release.
      isolation.visible[static_cast<std::size_t>(view)] = display->IsViewVisible(view);
      display->SetViewVisible(view, false);
    } else {
      display->SetViewVisible(view, isolation.visible[static_cast<std::size_t>(view)]);
    }
  }
}

// Ends a hold that gets no release of its own. It does nothing when no slider is held, so it can
// be called at any time.
void DenseVoxelActionMenuState::EndIsolation() {
  if (!GetIsolation().held) return;
  if (m_root != nullptr) {
    // The empty name matches no titled slider, so every one that was faded is made visible again,
    // and the other views get back their saved state.
    IsolateSlider(std::string(), false);
    return;
  }
  GetIsolation().held = false;
}
