// Surfaces asked of the mesh manager from the volume: from the mask ids
// present, and from the intensities of the current selection (two passes:
// the driver lists them first). Both set the mask program's uniforms the
// classification reads, so the surface matches what the volume shows.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/viewerhost.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using Render = RenderSchemes::Render;

// Logged by MeshManagerForRequest when a request is turned away because the mesh manager still has
// pending tasks.
const char* const k_waiting = "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]";

// How the render shows the creation channel: the factors and ranges of the
// colour map.
struct ShownRange {
  // The defaults change nothing: factors of 1 and ranges of 0 to 1. ShownRangeOf returns them
  // untouched when a slider is missing.
  float contrast = 1.0f;
  float intensity = 1.0f;
  glm::vec2 threshold{0.0f, 1.0f};
  glm::vec2 window{0.0f, 1.0f};
};

// (max of the lows, min of the highs); a high at or below the low pulls
// the low down to it.
glm::vec2 Narrowed(const glm::vec2& range, float low, float high) {
  glm::vec2 result(std::max(range.x, low), std::min(range.y, high));
  // With range (0.2, 0.8), low 0.9 and high 1.0, the line above gives (0.9, 0.8), which becomes
  // the empty range (0.8, 0.8) rather than an inverted one.
  if (result.y <= result.x) result.x = result.y;
  return result;
}

// The render's sliders for `channel` of `channels`. A render that lacks one
// of them shows the neutral range, with one warning naming what it lacks.
ShownRange ShownRangeOf(Render& render, int channel, int channels) {
  const Render::FloatUniform* contrast = render.GetFloatUniform("Contrast");
  const Render::FloatUniform* brightness = render.GetFloatUniform("Brightness");
  const Render::Vec2Uniform* threshold = render.GetVec2Uniform("Threshold");
  const Render::Vec2Uniform* window = render.GetVec2Uniform("Window");
  // Missing sliders are collected rather than reported one at a time, so that a single warning can
  // name them together.
  std::vector<std::string> missing;
  if (contrast == nullptr) missing.emplace_back("Contrast");
  if (brightness == nullptr) missing.emplace_back("Brightness");
  if (threshold == nullptr) missing.emplace_back("Threshold");
  if (window == nullptr) missing.emplace_back("Window");
  const Render::Vec4Uniform* contrasts = nullptr;
  const Render::FloatUniform* brightness4 = nullptr;
  const Render::Vec3Uniform* brightnesses = nullptr;
  const Render::Vec4Uniform* thresholdLow = nullptr;
  const Render::Vec4Uniform* thresholdHigh = nullptr;
  const Render::Vec4Uniform* windowLow = nullptr;
  const Render::Vec4Uniform* windowHigh = nullptr;
  if (channels > 1) {
    // The lookup goes by name and value type: "Contrast" is asked for once as the overall float
    // and again as the per-channel vector, and both are needed.
    contrasts = render.GetVec4Uniform("Contrast");
    if (contrasts == nullptr) missing.emplace_back("Contrast (4 channels)");
    // The brightness vector has three components, so index 3 would run past it; the fourth channel
    // has a float slider of its own.
    if (channel == 3) {
      brightness4 = render.GetFloatUniform("Brightness  Ch. 4");
      if (brightness4 == nullptr) missing.emplace_back("Brightness  Ch. 4");
    } else {
      brightnesses = render.GetVec3Uniform("Brightness");
      if (brightnesses == nullptr) missing.emplace_back("Brightness (3 channels)");
    }
    thresholdLow = render.GetVec4Uniform("RGBA Threshold Low");
    thresholdHigh = render.GetVec4Uniform("RGBA Threshold High");
    windowLow = render.GetVec4Uniform("RGBA Window Low");
    windowHigh = render.GetVec4Uniform("RGBA Window High");
    if (thresholdLow == nullptr) missing.emplace_back("RGBA Threshold Low");
    if (thresholdHigh == nullptr) missing.emplace_back("RGBA Threshold High");
    if (windowLow == nullptr) missing.emplace_back("RGBA Window Low");
    if (windowHigh == nullptr) missing.emplace_back("RGBA Window High");
  }
  // One missing slider discards the whole mapping, not just its own part. Past this return, the
  // pointers read below are known to be non-null.
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    Print(1, "The render \"%s\" has no slider %s; the surface is made of the unmapped intensities.",
          render.GetName().c_str(), names.c_str());
    return ShownRange();
  }
  ShownRange shown;
  shown.contrast = contrast->GetShaderValue();
  shown.intensity = brightness->GetShaderValue();
  shown.threshold = threshold->GetShaderValue();
  shown.window = window->GetShaderValue();
  if (channels > 1) {
    // Channel factors multiply the overall ones: an overall contrast of 1.5 and a channel contrast
    // of 2 give 3. The channel indexes four-component vectors, so it must be 0 to 3.
    shown.contrast *= contrasts->GetShaderValue()[channel];
    // Tests the same condition as the lookup above, because only one of the two brightness
    // pointers was fetched.
    shown.intensity *= channel == 3 ? brightness4->GetShaderValue() : brightnesses->GetShaderValue()[channel];
    shown.threshold =
        Narrowed(shown.threshold, thresholdLow->GetShaderValue()[channel], thresholdHigh->GetShaderValue()[channel]);
    shown.window = Narrowed(shown.window, windowLow->GetShaderValue()[channel], windowHigh->GetShaderValue()[channel]);
  }
  return shown;
}

// The mask program (which the renderer has), current.
VF::Shader* CurrentMaskShader(DenseVoxelRenderer& renderer) {
  // The result is used unchecked, so a caller must first test the renderer's mask program for
  // null, as both mesh requests do.
  VF::Shader* shader = renderer.GetMaskShader();
  shader->Use();
  return shader;
}

// Both kinds of request set all four values, so neither depends on what an earlier use of the
// program left there. When useColorMap is true, the caller must also set the contrast, intensity,
// threshold and window.
void SetSurfaceUniforms(const VF::Shader& shader, bool useColorMap, const glm::vec2& nativeThreshold) {
  VF::SetUniform(shader, "u_overlapMask", 0);
  VF::SetUniform(shader, "u_useColorMap", useColorMap ? 1 : 0);
  VF::SetUniform(shader, "u_nativeThreshold", nativeThreshold);
  VF::SetUniform(shader, "u_cullPaint", 0);
}

}  // namespace

// Returns null when the project is not current, has no mesh manager, or the manager is busy; only
// the last case is logged. A refused request is not queued here, so the caller has to ask again.
MeshManager* VoxelProject::MeshManagerForRequest() {
  if (!m_isCurrent) return nullptr;
  MeshManager* meshes = GetMeshManager();
  if (meshes == nullptr) return nullptr;
  if (meshes->HasPendingTasks()) {
    Print(0, "%s", k_waiting);
    return nullptr;
  }
  return meshes;
}

// Makes a surface from the mask ids present, using the current render's settings for the mesh
// creation channel.
void VoxelProject::CreateMesh() {
  MeshManager* meshes = MeshManagerForRequest();
  Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  if (meshes == nullptr || render == nullptr || m_dvr == nullptr || m_dvr->GetMaskShader() == nullptr) return;
  std::vector<std::uint16_t> ids = m_octree.GetMaskedTags();
  if (ids.empty()) {
    Print(1, "The volume holds no mask to make a surface of.");
    return;
  }
  const bool useColorMap = render->IsOptionEnabled("COLORMAP");
  const int channel = meshes->GetMeshCreationChannel();
  const int channels = GetChannelCount();
  const ROIManager* roi = GetROIManager();
  // The region has to be set before the mesh is requested below. Without a region manager, the
  // mesh manager's region is left as it was.
  if (roi != nullptr) meshes->SetMeshCreationRegion(roi->GetNormalizedRoiForMarchingCubes());
  // Limits both ends to 0 to 1, so (-0.1, 1.3) becomes (0, 1).
  const glm::vec2 threshold = glm::clamp(render->GetNativeThreshold(channel, channels > 1), 0.0f, 1.0f);
  VF::Shader* shader = CurrentMaskShader(*m_dvr);
  SetSurfaceUniforms(*shader, useColorMap, threshold);
  // Without the colour map only the native threshold is passed on, and the sliders are not read.
  if (useColorMap) {
    const ShownRange shown = ShownRangeOf(*render, channel, channels);
    VF::SetUniform(*shader, "u_contrast", shown.contrast);
    VF::SetUniform(*shader, "u_intensity", shown.intensity);
    VF::SetUniform(*shader, "u_threshold", shown.threshold);
    VF::SetUniform(*shader, "u_window", shown.window);
  }
  meshes->CreateMeshFromMask(m_meshSet.get(), m_projectFile, shader, std::move(ids), m_currentFrameId, 0);
}

// Meant to be called twice: the first call finds no list and asks the octree for one, and a later
// call turns the finished list into a surface.
void VoxelProject::CreateMeshByIntensity() {
  m_calls.Add(Call::CreateMeshByIntensity);
  MeshManager* meshes = MeshManagerForRequest();
  if (meshes == nullptr) return;
  // Returning here leaves the mesh manager's request flag alone, so the request still stands when
  // the list is ready.
  if (!m_octree.GetIsIntensityListReady()) {
    m_octree.SetCreateHistogram(true, 3, false);
    return;
  }
  // Without the renderer's program the list is kept for a later call.
  if (m_dvr == nullptr || m_dvr->GetMaskShader() == nullptr) return;
  // Cleared only now that the manager, the list and the program are all at hand.
  meshes->SetIntensityMeshRequested(false);
  std::vector<std::uint16_t> intensities = m_octree.GetIntensityList();
  if (m_projectFile.GetDataType() == ProjectIO::UINT8) {
    // Moves 8-bit levels into the high byte of the 16-bit value: 200 becomes 51200. Other data
    // types pass through unchanged.
    for (std::uint16_t& value : intensities) value = static_cast<std::uint16_t>(value << 8);
  }
  // The list serves one surface. Marking it used makes the next request gather the intensities of
  // the selection at that time.
  m_octree.SetIsIntensityListReady(false);
  const ROIManager* roi = GetROIManager();
  if (roi != nullptr) meshes->SetMeshCreationRegion(roi->GetNormalizedRoiForMarchingCubes());
  VF::Shader* shader = CurrentMaskShader(*m_dvr);
  // The colour map is off and the threshold spans the full 0 to 1, so the listed intensities alone
  // make the choice.
  SetSurfaceUniforms(*shader, false, glm::vec2(0.0f, 1.0f));
  // The intensities take the place that CreateMesh gives to mask ids.
  meshes->CreateMeshFromMask(m_meshSet.get(), m_projectFile, shader, std::move(intensities), m_currentFrameId, 0);
}

// Yields 0 when there is no region manager to ask.
std::uint32_t VoxelProject::GetMaskColorByID(std::uint16_t id) const {
  const ROIManager* roi = GetROIManager();
  return roi != nullptr ? roi->GetMaskColorByID(id) : 0u;
}

void VoxelProject::CreateMeshCallBack() {
  // Stores, saves "config.xml" and calls the change callback.
  ConfigManager::SetBoolVariable("positiveMask", false);
  const Core* core = GetCore();
  // With a headset in use the setting above is still stored, but no surface is requested here.
  if (core != nullptr && ViewerHost::Of(core)->HeadSetInUse()) return;
  CreateMesh();
}
