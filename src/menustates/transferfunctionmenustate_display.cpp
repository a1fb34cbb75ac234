// How the editor shows the function (the uniform arrays of the histogram
// and the colour bar), the opacity points dragged on the histogram, the
// focus mode of a drag, and when a change goes to the session.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include <GL/glew.h>

#include "core/core.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/transferfunctionmenustate.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfmaterials/vfparameter.h"
#include "vfframework/vfshader/vfshader.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;

constexpr int k_navigationBarView = 1;
constexpr int k_rightToolMenuView = 4;

// The widget's program, made current through the framework's cache; null
// without a usable one.
VF::Shader* UseProgram(const Element* widget) {
  // Callers treat null as nothing to upload. The glUniform calls write to the current program, so
  // this has to run before them on the same widget.
  if (widget == nullptr) return nullptr;
  const std::shared_ptr<VF::MaterialInstance>& instance = widget->GetProxy().GetMaterial();
  VF::Shader* shader = instance ? instance->GetShader() : nullptr;
  if (shader == nullptr || shader->GetProgram() == VF::Shader::k_noProgram) return nullptr;
  shader->Use();
  return shader;
}

// The material instance uploads its own copy of each parameter when the
// widget is drawn, so every uniform written here is also written there (for
// an array, its first entry). A parameter of another type is left alone.
template <typename Setter>
void SetParameter(const Element* widget, const char* name, std::int32_t type, Setter set) {
  if (widget == nullptr || !widget->GetProxy().GetMaterial()) return;
  VF::MaterialInstance& instance = *widget->GetProxy().GetMaterial();
  // The parameter is looked up in the parent material, while a value that is not global lives in
  // the instance, so two widgets on one material can hold different values. A global parameter is
  // written to the library's shared array instead, which reaches beyond this widget.
  const VF::Parameter* parameter = instance.GetMaterial()->FindParameter(name);
  if (parameter == nullptr || parameter->GetType() != type) return;
  std::span<std::uint32_t> values =
      parameter->IsGlobal() ? std::span<std::uint32_t>(VF::MaterialLibrary::GetInstance().GetGlobalValues())
                            : std::span<std::uint32_t>(instance.GetValues());
  set(*parameter, values);
}

void SetVec4(const Element* widget, const char* name, const glm::vec4& value) {
  SetParameter(widget, name, VF::Shader::VF_FLOAT_VEC4,
               [&](const VF::Parameter& p, std::span<std::uint32_t> v) { p.SetVec4(v, value); });
}
void SetVec2(const Element* widget, const char* name, const glm::vec2& value) {
  SetParameter(widget, name, VF::Shader::VF_FLOAT_VEC2,
               [&](const VF::Parameter& p, std::span<std::uint32_t> v) { p.SetVec2(v, value); });
}
void SetInt(const Element* widget, const char* name, int value) {
  SetParameter(widget, name, VF::Shader::VF_INT,
               [&](const VF::Parameter& p, std::span<std::uint32_t> v) { p.SetInt(v, value); });
}
void SetFloat(const Element* widget, const char* name, float value) {
  SetParameter(widget, name, VF::Shader::VF_FLOAT,
               [&](const VF::Parameter& p, std::span<std::uint32_t> v) { p.SetFloat(v, value); });
}

// A vec4 array to the widget's program, at most its declared length; the
// material gets the first entry.
void UploadVec4Array(const Element* widget, const char* name, const std::vector<glm::vec4>& values) {
  VF::Shader* shader = UseProgram(widget);
  // An empty vector also stops here because values[0] is read at the end, whatever the program
  // declares.
  if (shader == nullptr || values.empty()) return;
  const VF::ShaderUniform uniform = shader->GetUniform(name);
  if (uniform.location >= 0 && uniform.type == VF::Shader::VF_FLOAT_VEC4) {
    // glm::vec4 is four floats in a row, so the vector can be handed over as one float array. With
    // 300 values and a declared length of 256, the first 256 are sent and the rest are dropped; a
    // caller that needs the whole shape has to shrink the data first, as UploadHistogram does.
    const std::size_t count = std::min<std::size_t>(values.size(), static_cast<std::size_t>(uniform.size));
    if (count > 0) glUniform4fv(uniform.location, static_cast<GLsizei>(count), &values[0][0]);
  }
  SetVec4(widget, name, values[0]);
}

}  // namespace

// Turns the ramp image into shader colours, with entry 0 taken from the last of the k_rampHeight
// rows and the following entries going upwards. The table needs at least k_rampHeight entries,
// since the loop writes one per row. A raster without data or with too few rows gives a table of
// transparent black.
std::vector<glm::vec4> TransferFunctionMenuState::ColorTable(const Raster& raster, bool hasColorPoints) {
  std::vector<glm::vec4> table(k_colorTableSize, glm::vec4(0.0f));
  const int rows = ::TransferFunction::k_rampHeight;
  if (raster.GetSize().y < rows || raster.GetData() == nullptr) return table;
  for (int k = 0; k < rows; ++k) {
    const std::uint8_t* texel = raster.GetScanLinePtr(rows - 1 - k, 0);
    glm::vec4& entry = table[static_cast<std::size_t>(k)];
    // The factor is about 1/255, so bytes 0 to 255 become 0 to 1. Without colour points the RGB
    // part is white, and just the opacity is taken from the image.
    for (int c = 0; c < 3; ++c) entry[c] = (hasColorPoints ? texel[c] : 255.0f) * 0.003921569f;
    entry.w = texel[3] * 0.003921569f;
  }
  // The final entry repeats its neighbour, so a lookup at the very top of the range gets the last
  // ramp colour and not the zero the table was filled with.
  table[k_colorTableSize - 1] = table[k_colorTableSize - 2];
  return table;
}

// Shrinks the histogram to at most maximum entries by adding neighbours together. For 10 bins and
// a maximum of 4, run is (10 + 3) / 4 = 3 and the result has (10 + 2) / 3 = 4 entries, covering 3,
// 3, 3 and 1 bins. A histogram that already fits is returned unchanged, and a maximum of zero or
// less gives an empty one.
std::vector<glm::vec4> TransferFunctionMenuState::MergeBins(const std::vector<glm::vec4>& bins, int maximum) {
  if (maximum <= 0) return {};
  const std::size_t limit = static_cast<std::size_t>(maximum);
  if (bins.size() <= limit) return bins;
  // Runs of equal length (the last one shorter), summed: the shape and the
  // total stay.
  const std::size_t run = (bins.size() + limit - 1) / limit;
  std::vector<glm::vec4> merged((bins.size() + run - 1) / run, glm::vec4(0.0f));
  for (std::size_t i = 0; i < bins.size(); ++i) merged[i / run] += bins[i];
  return merged;
}

// Zero stands for an unknown length as well as an empty one, and callers read it differently:
// UploadHistogram then keeps the bins unmerged, AddOpacityPoint applies no limit, and
// RefreshDisplay sends no points. The program is not made current here.
int TransferFunctionMenuState::DeclaredLength(const Element* widget, const std::string& uniform) const {
  if (widget == nullptr || !widget->GetProxy().GetMaterial()) return 0;
  const VF::Shader* shader = widget->GetProxy().GetMaterial()->GetShader();
  return shader != nullptr ? std::max(0, shader->GetUniform(uniform).size) : 0;
}

std::vector<glm::vec4> TransferFunctionMenuState::FetchHistogram() const {
  VoxelProject* project = GetCurrentProject();
  if (project == nullptr) return {};
  const std::vector<float> values = project->GetOctree()->GetHistogram();
  // The octree delivers a flat list with four floats per bin. The integer division drops an
  // incomplete group at the end: 10 floats give 2 bins, and the last 2 floats are not read.
  std::vector<glm::vec4> bins(values.size() / 4);
  for (std::size_t i = 0; i < bins.size(); ++i)
    bins[i] = glm::vec4(values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]);
  return bins;
}

// Sends the bins with their count and peak. The peak is measured after merging because a merged
// bin is the sum of its run and can be taller than any bin that was passed in.
void TransferFunctionMenuState::UploadHistogram(std::vector<glm::vec4> bins) {
  Element* histogram = Find("TransferFunctionHistogram");
  const int declared = DeclaredLength(histogram, "u_histogram[0]");
  m_uploadedBins = declared > 0 ? MergeBins(bins, declared) : std::move(bins);
  float highest = 0.0f;
  for (const glm::vec4& bin : m_uploadedBins) {
    const float total = bin.x + bin.y + bin.z + bin.w;
    // One infinite or NaN total must not become the peak that the program receives, so such a bin
    // is left out of the search, though it is still uploaded.
    if (std::isfinite(total)) highest = std::max(highest, total);
  }
  UploadVec4Array(histogram, "u_histogram[0]", m_uploadedBins);
  // How many entries belong to this histogram and its tallest bin: the
  // program keeps entries of an earlier, longer upload.
  if (VF::Shader* shader = UseProgram(histogram)) {
    // An empty histogram uploads no bins, but its count of 0 and peak of 0 are still sent here.
    // Without them the program would go on using the numbers of the previous histogram.
    const VF::ShaderUniform count = shader->GetUniform("u_binCount");
    if (count.location >= 0) glUniform1i(count.location, static_cast<GLint>(m_uploadedBins.size()));
    const VF::ShaderUniform top = shader->GetUniform("u_binMax");
    if (top.location >= 0) glUniform1f(top.location, highest);
  }
  SetInt(histogram, "u_binCount", static_cast<int>(m_uploadedBins.size()));
  SetFloat(histogram, "u_binMax", highest);
  UploadVec4Array(histogram, "u_opacityColor", {GUILoader::GetInstance().GetColorVariable("AccentSolid")});
}

// Rebuilds the colour table and pushes it, with the opacity points, to the widgets and possibly to
// the session. Pass share as false for the intermediate steps of a drag and true for a finished
// change. A missing widget skips its own upload and does not stop the rest.
void TransferFunctionMenuState::RefreshDisplay(bool share) {
  if (m_transferFunction == nullptr) return;
  UpdateWorldStateKeyFrame(*this);
  m_shaderColors = ColorTable(m_transferFunction->GetRaster(), !m_transferFunction->GetColors().empty());

  Element* histogram = Find("TransferFunctionHistogram");
  if (UseProgram(histogram) != nullptr) {
    UploadVec4Array(histogram, "u_colors[0]", m_shaderColors);
    const ::TransferFunction::OpacityPoints opacities = m_transferFunction->GetOpacities();
    const int declared = DeclaredLength(histogram, "u_opacityAnchors[0]");
    // Points beyond the length declared in the shader are not drawn, though the transfer function
    // keeps them. The count sent is the clamped one, so the shader never reads past its array.
    const int count = std::min(static_cast<int>(opacities.size()), declared);
    std::vector<glm::vec2> points;
    for (int i = 0; i < count; ++i) points.emplace_back(opacities[static_cast<std::size_t>(i)].first,
                                                         opacities[static_cast<std::size_t>(i)].second);
    VF::Shader* shader = UseProgram(histogram);
    const VF::ShaderUniform number = shader->GetUniform("u_numOpacityAnchors");
    if (number.location >= 0) glUniform1iv(number.location, 1, &count);
    // The count is written even when it is 0, so that removing the last point also clears it from
    // the display; the array itself is then left as it was.
    SetInt(histogram, "u_numOpacityAnchors", count);
    if (count > 0) {
      // OpenGL accepts an array's bare name for its first element, so this finds the same location
      // as the name with [0].
      const GLint location = glGetUniformLocation(shader->GetProgram(), "u_opacityAnchors");
      if (location >= 0) glUniform2fv(location, count, &points[0][0]);
      SetVec2(histogram, "u_opacityAnchors[0]", points[0]);
    }
  }
  Element* slider = Find("ColorSlider");
  // Uniforms belong to a program, so the colours sent for the histogram do not reach a slider
  // drawn with another program.
  if (UseProgram(slider) != nullptr) UploadVec4Array(slider, "u_colors[0]", m_shaderColors);

  Core* core = GetCore();
  if (core == nullptr) return;
  const NarrationPlayer* narration = core->GetNarrationPlayer();
  MultiplayerClient* client = core->GetMultiplayerClient();
  const int n = narration != nullptr ? narration->GetState() : 0;
  const int c = client != nullptr ? client->GetState() : 0;
  // In narration state 1 each refresh is sent, drag steps included. Otherwise three things must
  // hold: share is true, the client is in state 2, and the narration is in neither state 2 nor 3.
  // With no narration player n is 0, so a drag step stays local and a finished change goes out
  // when c is 2.
  if (client != nullptr && (n == 1 || (share && c == 2 && n != 2 && n != 3))) {
    client->UpdateTransferFunctionColors(m_transferFunction->GetColors());
    client->UpdateTransferFunctionOpacity(m_transferFunction->GetOpacities());
  }
}

void TransferFunctionMenuState::OnDragHistogram(const VF::BasicEvents::GUIAction& event) {
  const bool held = event.inProgress;
  Element* histogram = Find("TransferFunctionHistogram");
  if (histogram != nullptr) {
    const glm::vec2 c = histogram->m_centre;
    const glm::vec2 h = histogram->m_halfSize;
    // Maps the pointer from the widget's rectangle to 0..1 on both axes. With a centre of 100 and
    // a half size of 50, a pointer at 125 gives (125 - 100 + 50) / 100 = 0.75. Positions outside
    // the widget fall outside 0..1 and are clamped in DragOpacityAnchor. A widget of zero size
    // divides by zero, which the finite check catches.
    const glm::vec2 point((event.value - c.x + h.x) / (2.0f * h.x), (event.value2 - c.y + h.y) / (2.0f * h.y));
    if (std::isfinite(point.x) && std::isfinite(point.y)) {
      DragOpacityAnchor(point, held);
    } else {
      Print(1, "The transfer function's histogram ignored a pointer position that is not a number");
      // A release still ends the drag it belongs to.
      if (!held && m_opacityDragActive) {
        m_opacityDragActive = false;
        SetFocusMode(false);
        RefreshDisplay(true);
      }
    }
  }
  // Done for ignored positions too, so a release with an unusable position still clears the lock
  // set during the drag.
  m_transferFunction->SetLocked(held);
  Element* presets = Find("PresetWindow");
  if (presets != nullptr) presets->SetActive(false);
}

void TransferFunctionMenuState::ToggleRemoveOpacityMode() {
  // With no points there is nothing to remove, so the mode is left as it is. Once on, the mode
  // lasts for one removal: DragOpacityAnchor switches it off after deleting a point.
  if (m_transferFunction->GetOpacities().empty()) return;
  m_removeOpacityMode = !m_removeOpacityMode;
  MenuElements::SetVisible(Find("RemoveOpacityAnchorLabel"), m_removeOpacityMode);
}

void TransferFunctionMenuState::MoveOpacityPoint(int index, glm::vec2 p) {
  m_transferFunction->SetOpacityPosition(index, p.x);
  m_transferFunction->SetOpacity(index, p.y);
}

// Handles one pointer step or release, with the point in histogram units. No index is kept between
// calls: the nearest point is searched again at each step, and m_opacityDragActive just tells
// whether the previous call was part of a drag. Near a point the call moves or removes it; in
// empty space it adds one or goes on with a running drag.
void TransferFunctionMenuState::DragOpacityAnchor(glm::vec2 point, bool held) {
  if (m_transferFunction == nullptr) return;
  const glm::vec2 p(std::clamp(point.x, 0.0f, 1.0f), std::clamp(point.y, 0.0f, 1.0f));
  const ::TransferFunction::OpacityPoints opacities = m_transferFunction->GetOpacities();
  // Larger than any distance inside the unit square, which is at most about 1.41, so a point
  // within it is accepted as the first candidate. With no points nearest stays -1. The comparison
  // is strict, so of two points at equal distance the earlier one wins.
  float best = 1000.0f;
  int nearest = -1;
  for (std::size_t i = 0; i < opacities.size(); ++i) {
    const float du = opacities[i].first - p.x;
    const float dv = opacities[i].second - p.y;
    // Measured in histogram units and not in pixels, so on a widget wider than it is tall the grab
    // area is wider too.
    const float distance = std::sqrt(du * du + dv * dv);
    if (distance < best) {
      best = distance;
      nearest = static_cast<int>(i);
    }
  }
  if (nearest >= 0 && static_cast<double>(best) < k_grabDistance) {
    if (!m_removeOpacityMode) {
      SetFocusMode(held);
      MoveOpacityPoint(nearest, p);
      RefreshDisplay(!held);
    } else if (held) {
      // In remove mode a press deletes nothing yet; the removal waits for the release, so the user
      // can still move away from the point before letting go.
      RefreshDisplay(false);
    } else {
      m_transferFunction->RemoveOpacity(nearest);
      m_removeOpacityMode = false;
      MenuElements::SetVisible(Find("RemoveOpacityAnchorLabel"), false);
      RefreshDisplay(true);
    }
  } else if (held) {
    if (m_opacityDragActive) {
      // A fast pointer can travel further than the grab distance between two steps. While a drag
      // is running the nearest point still follows it, where otherwise a second point would be
      // added on the way.
      SetFocusMode(true);
      if (nearest >= 0) MoveOpacityPoint(nearest, p);
    } else if (!m_removeOpacityMode) {
      AddOpacityPoint(p, opacities.size());
    }
  } else if (!m_opacityDragActive && !m_removeOpacityMode) {
    // A click that never moved: the histogram reports nothing at the
    // press, so its release is the whole click, and it adds the point too.
    if (AddOpacityPoint(p, opacities.size())) RefreshDisplay(true);
  }
  // Set last, because the branches above need the value left by the previous call to tell a new
  // press from a continued drag.
  m_opacityDragActive = held;
}

// Adds a point unless the shader's array is full, and returns whether it did. With a declared
// length of 16, a count of 15 is accepted and 16 is refused. The notice appears once, since a held
// drag could otherwise repeat it at every step.
bool TransferFunctionMenuState::AddOpacityPoint(glm::vec2 point, std::size_t count) {
  const int declared = DeclaredLength(Find("TransferFunctionHistogram"), "u_opacityAnchors[0]");
  if (declared > 0 && static_cast<int>(count) >= declared) {
    if (!m_refusedOpacityNoticeShown) {
      m_refusedOpacityNoticeShown = true;
      Notice("The transfer function holds at most " + std::to_string(declared) +
             " opacity points; remove one to add another");
    }
    return false;
  }
  // The opacity comes first and the position second, the reverse of the pairs that GetOpacities
  // returns.
  m_transferFunction->AddOpacity(point.y, point.x);
  return true;
}

// Isolates the histogram during a drag by working down the nested elements, from the background
// through the body and the menu panel, and undoes it with on set to false. Elements that are
// missing are skipped.
void TransferFunctionMenuState::SetFocusMode(bool on) {
  m_focusMode = on;
  Element* background = Find("Background");
  Element* body = background != nullptr ? background->FindChild("body") : nullptr;
  Element* panel = body != nullptr ? body->FindChild("TransferFunctionMenu") : nullptr;
  Element* histogram = panel != nullptr ? panel->FindChild("TransferFunctionHistogram") : nullptr;
  if (background != nullptr)
    background->IsolateChild("body", on, GUILoader::GetInstance().GetColorVariable("Background"));
  if (body != nullptr) body->IsolateChild("TransferFunctionMenu", on, glm::vec4(0.0f));
  // These two menus are closed on leaving focus mode as well as on entering it.
  MenuElements::SetVisible(Find("TransferFunctionColorMenu"), false);
  MenuElements::SetVisible(Find("TransferFunctionPresetMenu"), false);
  if (Element* options = Find("PresetOptions")) {
    // Visibility is derived from the current state here, not remembered from before the drag: the
    // options depend on a preset being selected, and the removal label below on the remove mode.
    const bool shown = !m_currentPreset.empty();
    options->ForEachChild([shown](Element* child) { child->m_visible = shown; });
  }
  if (panel != nullptr) panel->IsolateChild("TransferFunctionHistogram", on, glm::vec4(0.0f));
  // Read after the panel's isolation call, so the colour slider takes the visibility that the
  // histogram ends up with.
  if (Element* slider = Find("ColorSlider")) slider->m_visible = histogram != nullptr ? histogram->m_visible : true;
  MenuElements::SetVisible(Find("RemoveOpacityAnchorLabel"), m_removeOpacityMode);
  Core* core = GetCore();
  if (VirtualDisplay* display = core != nullptr ? core->GetVirtualDisplay() : nullptr) {
    display->SetViewVisible(k_navigationBarView, !on);
    display->SetViewVisible(k_rightToolMenuView, !on);
  }
}
