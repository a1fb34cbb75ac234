// The analysis compute passes over the bricks of the last draw: histogram,
// channel colocalisation, mask counting, intensity against distance for the
// ray caster, and culling the current mask by the native thresholds. At most
// one runs per draw; a request stays until its read-back.
//
// Storage buffers are limited in size (llvmpipe: 128 MiB, 512 bricks of
// mask counters), and a buffer that cannot be created reads back nothing:
// the per-item passes run over the list in batches that fit, each read
// back into its slice of the whole, so that the sums are those of one pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "raycaster/raycaster.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

// Number of ids a 16-bit mask voxel can hold (0 to 65535). It sizes the per-brick table of the
// count pass and doubles as the bin count of histogram mode 3.
constexpr int k_idCount = 65536;

template <typename T>
void Set(VF::Shader& program, const char* name, const T& value) {
  VF::SetUniform(program, name, value);
}
// The explicit 32-bit type keeps these values unsigned on their way to the uniform, so that they
// are not set as signed integers.
void SetU(VF::Shader& program, const char* name, unsigned value) { VF::SetUniform(program, name, std::uint32_t{value}); }

// A slider value that is not finite (a damaged scheme, a peer's message)
// gives way to the neutral value.
float Finite(float value, float fallback) { return std::isfinite(value) ? value : fallback; }
glm::vec4 Finite(const glm::vec4& value, float fallback) {
  return glm::vec4(Finite(value.x, fallback), Finite(value.y, fallback), Finite(value.z, fallback),
                   Finite(value.w, fallback));
}

// Largest storage block the current GL context accepts. The value stays 0 when the query yields
// nothing, and then 1 << 27 = 134217728 bytes (128 MiB) is assumed.
std::uint64_t ContextStorageBlockBytes() {
  GLint64 bytes = 0;
  glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &bytes);
  return bytes > 0 ? static_cast<std::uint64_t>(bytes) : std::uint64_t{1} << 27;
}

// A zeroed buffer of `counters` uint32 at `binding`; 0 when it could not be
// created at that size.
GLuint CreateCounters(std::size_t counters, GLuint binding) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  const std::vector<std::uint32_t> zeros(counters, 0u);
  glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(counters * 4), zeros.data(), GL_DYNAMIC_READ);
  // glBufferData reports a failed allocation through the GL error state alone, so the size is read
  // back: anything but counters * 4 bytes means that the buffer does not exist as asked for, and
  // the caller gets 0.
  GLint64 size = 0;
  glGetBufferParameteri64v(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_SIZE, &size);
  if (size != static_cast<GLint64>(counters * 4)) {
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    return 0;
  }
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, buffer);
  return buffer;
}

// Copies the counters to memory that the caller has already sized for them. The barrier has to
// come first: without it the copy may miss what the dispatched shaders have written.
void ReadCounters(GLuint buffer, std::uint32_t* out, std::size_t counters) {
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(counters * 4), out);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

// Releases the indexed binding point before deleting the buffer, so that a later pass starts with
// nothing bound there.
void FreeCounters(GLuint buffer, GLuint binding) {
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding, 0);
  glDeleteBuffers(1, &buffer);
}

}  // namespace

// The driver's own limit can lower the context's limit but not raise it; 0 means that the driver
// sets none.
std::uint64_t OctreeDriver::MaxStorageBlockBytes() const {
  const std::uint64_t context = ContextStorageBlockBytes();
  return m_storageBlockLimit != 0 ? std::min(m_storageBlockLimit, context) : context;
}

// Number of distance steps along the caster box: eight per voxel over the length of column1,
// measured in voxels. A column (0, 10, 0) with voxel size 1 gives sqrt(100 * 64) = 80. In an
// octree the count halves for every level that rootDepth lies above the pyramid height, so two
// levels leave 20. The result is at most 512; 0 stands for an unusable size and makes the caller
// refuse the cast.
int OctreeDriver::DisIntervalCountFor(const glm::vec3& column1, const glm::vec3& voxelSize, int rootDepth) const {
  const float o = m_treeK == 8 ? std::ldexp(1.0f, -(m_pyramidHeight - rootDepth)) : 1.0f;
  double sum = 0.0;
  for (int a = 0; a < 3; ++a) {
    const double v = voxelSize[a];
    // Written as a negation so that NaN is rejected along with zero and negative sizes.
    if (!(v > 0.0) || !std::isfinite(v)) return 0;
    sum += static_cast<double>(column1[a]) * column1[a] * (64.0 / v) / v;
  }
  const double count = std::round(o * std::sqrt(sum));
  if (!std::isfinite(count)) return 0;
  return static_cast<int>(std::clamp(count, 0.0, 512.0));
}

// Uploads the display settings and mask state that the analysis programs share. Everything starts
// at neutral values, which remain when identityRender is set, when there is no current render, or
// when the render lacks a given uniform. Pass-specific overrides must follow this call, or it
// would overwrite them.
void OctreeDriver::SetAnalysisUniforms(VF::Shader& program, bool identityRender) {
  glm::vec4 intensity(1.0f), contrast(1.0f), thresholdLow(0.0f), thresholdHigh(1.0f), windowLow(0.0f),
      windowHigh(1.0f);
  RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  if (!identityRender && render != nullptr) {
    if (auto* s = render->GetFloatUniform("Brightness")) intensity = glm::vec4(Finite(s->GetShaderValue(), 1.0f));
    if (auto* s = render->GetFloatUniform("Contrast")) contrast = glm::vec4(Finite(s->GetShaderValue(), 1.0f));
    if (auto* s = render->GetVec2Uniform("Threshold")) {
      const glm::vec2 v = s->GetShaderValue();
      thresholdLow = glm::vec4(Finite(v.x, 0.0f));
      thresholdHigh = glm::vec4(Finite(v.y, 1.0f));
    }
    if (auto* s = render->GetVec2Uniform("Window")) {
      const glm::vec2 v = s->GetShaderValue();
      windowLow = glm::vec4(Finite(v.x, 0.0f));
      windowHigh = glm::vec4(Finite(v.y, 1.0f));
    }
    // Per-channel settings combine with the global ones set above: brightness and contrast
    // multiply, while threshold and window ranges intersect. A global threshold of 0.2 to 0.8 with
    // a channel range of 0.1 to 0.6 becomes 0.2 to 0.6.
    if (render->IsOptionEnabled("COLORRGB")) {
      if (auto* s = render->GetVec3Uniform("Brightness")) {
        const glm::vec3 v = s->GetShaderValue();
        intensity.x *= Finite(v.x, 1.0f);
        intensity.y *= Finite(v.y, 1.0f);
        intensity.z *= Finite(v.z, 1.0f);
      }
      if (auto* s = render->GetFloatUniform("Brightness  Ch. 4")) intensity.w *= Finite(s->GetShaderValue(), 1.0f);
      if (auto* s = render->GetVec4Uniform("Contrast")) contrast *= Finite(s->GetShaderValue(), 1.0f);
      if (auto* s = render->GetVec4Uniform("RGBA Threshold Low"))
        thresholdLow = glm::max(thresholdLow, Finite(s->GetShaderValue(), 0.0f));
      if (auto* s = render->GetVec4Uniform("RGBA Threshold High"))
        thresholdHigh = glm::min(thresholdHigh, Finite(s->GetShaderValue(), 1.0f));
      // An intersection can come out empty. Low is then pulled down to high, so 0.7 to 0.5 becomes
      // 0.5 to 0.5 and low never exceeds high. The window gets the same treatment below.
      thresholdLow = glm::min(thresholdLow, thresholdHigh);
      if (auto* s = render->GetVec4Uniform("RGBA Window Low"))
        windowLow = glm::max(windowLow, Finite(s->GetShaderValue(), 0.0f));
      if (auto* s = render->GetVec4Uniform("RGBA Window High"))
        windowHigh = glm::min(windowHigh, Finite(s->GetShaderValue(), 1.0f));
      windowLow = glm::min(windowLow, windowHigh);
    } else {
      // Without per-channel colour only the first component keeps its intensity; the other three
      // contribute nothing.
      intensity = glm::vec4(intensity.x, 0.0f, 0.0f, 0.0f);
    }
  }
  Set(program, "u_intensity", intensity);
  Set(program, "u_contrast", contrast);
  Set(program, "u_threshold_low", thresholdLow);
  Set(program, "u_threshold_high", thresholdHigh);
  Set(program, "u_window_low", windowLow);
  Set(program, "u_window_high", windowHigh);
  const bool maskInUse = IsAnalysisMaskInUse();
  Set(program, "u_useMask", maskInUse ? 1 : 0);
  SetU(program, "u_maskID", m_maskID);
  Set(program, "u_maskType", maskInUse ? 1.0f : 0.0f);
}

RayCaster* OctreeDriver::GetProjectRayCaster() const {
  return m_host != nullptr ? m_host->ProjectRayCaster(m_isAttached) : nullptr;
}

// The mask counts in an analysis only if the renderer previews the mask octree and the driver has
// not been told to ignore it. The uniforms and the per-brick mask binding both ask here, so that
// they agree.
bool OctreeDriver::IsAnalysisMaskInUse() const {
  return !m_ignoreMaskOctree && m_renderer != nullptr && m_renderer->GetMaskOctreePreview();
}

// Picks one pending request, measures every brick of the draw list with its compute program and
// hands the counters to the matching read-back. When several requests are pending, the order of
// the tests below decides and the others wait for later draws. The early returns before the
// dispatch leave the request flag set, so the next draw tries again.
void OctreeDriver::RunAnalysisPasses() {
  enum class Pass { none, histogram, coloc, count, intenVsDis, cull };
  Pass pass = Pass::none;
  if (m_createHistogram)
    pass = Pass::histogram;
  else if (m_calculateColoc)
    pass = Pass::coloc;
  else if (m_countVolume)
    pass = Pass::count;
  else if (m_getIntenVsDis)
    pass = Pass::intenVsDis;
  else if (m_cullMask)
    pass = Pass::cull;
  if (pass == Pass::none || m_renderer == nullptr || m_transformation == nullptr) return;

  const std::vector<DrawItem> items = GetDrawList();
  // Nothing drawn, nothing measured: the request waits for a draw that
  // shows the volume.
  if (items.empty()) return;
  VF::Shader* program = nullptr;
  switch (pass) {
    case Pass::histogram: program = m_renderer->GetHistogramShader(); break;
    case Pass::coloc: program = m_renderer->GetColocalShader(); break;
    case Pass::count: program = m_renderer->GetCountShader(); break;
    case Pass::intenVsDis: program = m_renderer->GetIntenVsDisShader(); break;
    case Pass::cull: program = m_renderer->GetMaskShader(); break;
    case Pass::none: break;
  }
  if (program == nullptr) return;

  const int channels = std::max(1, static_cast<int>(m_project.GetChannelCount()));
  const std::size_t n = items.size();
  const glm::vec3 volumeMin = m_transformation->GetBoundingBox().first;
  const glm::vec3 volumeMax = m_transformation->GetBoundingBox().second;
  const glm::vec3 extent = volumeMax - volumeMin;
  const int k = m_treeK == 8 ? 8 : 4;

  // Volume of one voxel of each brick, in the units of the brick boxes. A brick 64 wide with 32
  // voxels has voxels 2 wide, hence a volume of 8 when all axes are alike. Weighting by it lets
  // coarse and fine bricks add up to one total.
  m_brickVoxelVolume.assign(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const glm::vec3 size = items[i].max - items[i].min;
    m_brickVoxelVolume[i] = size.x / static_cast<float>(m_blockSize.x) * size.y / static_cast<float>(m_blockSize.y) *
                            size.z / static_cast<float>(m_blockSize.z);
  }

  // Counters per item and at which binding, for the per-item passes.
  std::size_t perItem = 0;
  GLuint binding = 0;
  int bins = 256;
  RayCaster* caster = GetProjectRayCaster();
  switch (pass) {
    case Pass::histogram:
      bins = m_histogramMode == 3 ? k_idCount : 256;
      // One bin table per channel plus a single extra counter for the brick: two channels of 256
      // bins need 513 counters.
      perItem = static_cast<std::size_t>(channels) * bins + 1;
      binding = 4;
      break;
    case Pass::coloc:
      perItem = 3;
      binding = 2;
      break;
    case Pass::count:
      perItem = k_idCount;
      binding = 3;
      break;
    case Pass::intenVsDis: {
      if (caster == nullptr) return;
      int rootDepth = 0;
      int smallest = items[0].node;
      // The smallest node index in the list supplies the depth from which the ray grid and the
      // interval count are derived.
      for (const DrawItem& item : items) smallest = std::min(smallest, item.node);
      rootDepth = NodeDepth(smallest);
      // Voxel size grows by two per level above the finest: with a pyramid height of 5 and a root
      // depth of 3 the grid is laid out for voxels 4 times as large.
      const float g = std::ldexp(1.0f, m_pyramidHeight - rootDepth);
      caster->SetGridFromVoxelSize(g * m_project.GetVoxelSize());
      // Without frame data the grid is left unwidened. The same test further down returns before
      // any counting, with the request still set.
      if (!HoldsFrameData(0)) break;
      const glm::vec2 grid = caster->GetGridSize();
      const int median = static_cast<int>(m_project.GetMedianFilterSize());
      // A grid with room for them gets 12 more rays on every side, so that
      // the caster's median filter reaches the edge of the box the user
      // placed; the caster crops them again.
      if (grid.x <= caster->GetMaxGridSize() - static_cast<float>(median / 2 + 1)) {
        const glm::mat4 m = caster->GetTransform();
        // The box widens by the same factor as the grid's x side, which keeps the ray spacing
        // along it: 96 rays become 120 and s is 1.25. The middle axis keeps its scale, so the
        // interval count taken from column 1 below does not change. The caster receives the
        // transform from before the widening together with the crop request.
        const float s = (grid.x + 24.0f) / grid.x;
        caster->SetCropPending(true, m);
        caster->SetTransform(m * glm::scale(glm::mat4(1.0f), glm::vec3(s, 1.0f, s)));
        caster->SetGridSize(grid + glm::vec2(24.0f));
      }
      m_disIntervalCount = DisIntervalCountFor(glm::vec3(caster->GetTransform()[1]), m_project.GetVoxelSize(), rootDepth);
      break;
    }
    case Pass::cull:
    case Pass::none:
      break;
  }

  program->Use();
  // Histogram modes other than 0 count unadjusted values, so they ask for the neutral settings.
  SetAnalysisUniforms(*program, pass == Pass::histogram && m_histogramMode != 0);
  const bool maskInUse = IsAnalysisMaskInUse();
  RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  if (pass == Pass::histogram) {
    Set(*program, "u_channelCount", channels);
    Set(*program, "u_resolution", bins);
    // Replaces the value that SetAnalysisUniforms has just uploaded, so it has to stay after that
    // call.
    if (m_histogramMode == 3) Set(*program, "u_useMask", 0);
  } else if (pass == Pass::coloc) {
    // Channels 0 and 1 are compared when there is no host, project or ROI manager to name another
    // pair.
    std::pair<int, int> pair{0, 1};
    if (m_host != nullptr && m_host->CurrentProject() != nullptr) {
      if (ROIManager* roi = m_host->RoiManagerOf(m_host->CurrentProject())) pair = roi->GetColocChannels();
    }
    Set(*program, "u_chn1", pair.first);
    Set(*program, "u_chn2", pair.second);
  } else if (pass == Pass::intenVsDis) {
    Set(*program, "u_disIntervalCount", m_disIntervalCount);
    Set(*program, "u_boxITransform", glm::inverse(caster->GetTransform()));
    Set(*program, "u_objectDimensions", extent);
    Set(*program, "u_volumeMin", volumeMin);
    Set(*program, "u_planeRes", caster->GetGridSize());
    glm::vec4 weights(0.0f);
    // Channels weigh equally: two channels get 0.5 each, and the unused components stay 0.
    for (int c = 0; c < channels && c < 4; ++c) weights[c] = 1.0f / static_cast<float>(channels);
    Set(*program, "u_weights", weights);
  } else if (pass == Pass::cull) {
    Set(*program, "u_rasterSize", m_bricks[static_cast<std::size_t>(items[0].node)].texture.GetSize());
    // Without the octree preview one mask brick serves the whole pass and is bound here once. With
    // it, dispatchItem binds the mask of each brick in turn.
    if (!m_renderer->GetMaskOctreePreview())
      glBindImageTexture(2, m_renderer->GetMaskBrick().GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16);
    Set(*program, "u_rangeMin", glm::ivec3(-1));
    Set(*program, "u_rangeMax", glm::ivec3(-1));
    Set(*program, "u_colormap", 5);
    Set(*program, "u_positiveMask", 1.0f);
    Set(*program, "u_cullOnly", 1);
    Set(*program, "u_cullValue", static_cast<int>(m_maskID));
    Set(*program, "u_channelCount", channels);
    if (render != nullptr) {
      const auto thresholds = render->GetNativeThresholds(channels);
      Set(*program, "u_nativeThresholdLow", thresholds.first);
      Set(*program, "u_nativeThresholdHigh", thresholds.second);
      if (channels == 1) Set(*program, "u_nativeThreshold", glm::clamp(render->GetNativeThreshold(0, false), 0.0f, 1.0f));
    }
    Set(*program, "u_cullPaint", 1);
  }
  const bool roiOption = render != nullptr && render->IsOptionEnabled("ROI");
  // The identity matrix stands in while the ROI option is off or there is no render.
  Set(*program, "u_roiITransform", roiOption ? m_renderer->GetRoiInverseTransform() : glm::mat4(1.0f));
  Set(*program, "u_voxels", 0);
  Set(*program, "u_mask", 6);

  // One work group covers four voxels along each axis, so a block of 32 needs 8 groups per axis.
  const glm::ivec3 groups = m_blockSize / 4;
  // Runs the current program on one brick. The index i addresses the whole list, whereas listItem
  // tells the shader which slot of the bound counter buffer to use; the two differ from the second
  // batch on. A node out of range is skipped, and its counters stay 0.
  const auto dispatchItem = [&](std::size_t i, int listItem) {
    const DrawItem& item = items[i];
    if (item.node < 0 || item.node >= static_cast<int>(m_bricks.size())) return;
    m_bricks[static_cast<std::size_t>(item.node)].texture.Bind(0);
    if (maskInUse) PrepareMaskBrick(item.node);
    // Made current again after PrepareMaskBrick, so that the uniforms and the dispatch use this
    // program whatever that call left active.
    program->Use();
    Set(*program, "u_listItem", listItem);
    // Brick corners are given as fractions of the volume box, 0 at its minimum and 1 at its
    // maximum.
    Set(*program, "u_bbMin", (item.min - volumeMin) / extent);
    Set(*program, "u_bbMax", (item.max - volumeMin) / extent);
    if (pass == Pass::intenVsDis) {
      // Number of finest-level voxels that one voxel of this brick stands for. Two levels above
      // the finest that is 8 * 8 = 64 in an octree and 4 * 4 = 16 otherwise; at the finest level
      // it is 1.
      const unsigned weight = static_cast<unsigned>(std::pow(k, std::max(0, m_pyramidHeight - NodeDepth(item.node))));
      SetU(*program, "u_voxelWeight", weight);
    }
    if (pass == Pass::cull && m_renderer->GetMaskOctreePreview()) {
      if (item.node < static_cast<int>(m_maskBricks.size()) && m_maskBricks[static_cast<std::size_t>(item.node)].hasData) {
        glBindImageTexture(2, m_maskBricks[static_cast<std::size_t>(item.node)].texture.GetTextureID(), 0, GL_TRUE, 0,
                           GL_READ_WRITE, GL_R16UI);
        // Records the brick as changed for HandleUpdatedMaskBlocks, which runs once after the last
        // dispatch.
        m_updatedMaskBlocks[item.node] = item;
      } else {
        // Clears the image unit for a brick without mask data; otherwise the previous brick's mask
        // would still be bound and receive this brick's writes.
        glBindImageTexture(2, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
      }
    }
    glDispatchCompute(static_cast<GLuint>(groups.x), static_cast<GLuint>(groups.y), static_cast<GLuint>(groups.z));
    // Makes the writes of this dispatch visible to the next one, which may add to the same
    // counters or touch the same mask image.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    m_bricks[static_cast<std::size_t>(item.node)].texture.Unbind();
    if (maskInUse && item.node < static_cast<int>(m_maskBricks.size()))
      m_maskBricks[static_cast<std::size_t>(item.node)].texture.Unbind();
  };

  // Culling writes into the masks themselves and has no counters to read back, so the request ends
  // here.
  if (pass == Pass::cull) {
    for (std::size_t i = 0; i < n; ++i) dispatchItem(i, static_cast<int>(i));
    glBindImageTexture(2, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
    glActiveTexture(GL_TEXTURE0);
    if (m_renderer->GetMaskOctreePreview()) HandleUpdatedMaskBlocks(false);
    m_cullMask = false;
    return;
  }

  if (pass == Pass::intenVsDis) {
    if (!HoldsFrameData(0)) return;
    const glm::vec2 plane = caster->GetGridSize();
    // A negative float must not be converted to an unsigned size, so such a side counts as 0 and
    // the cast is refused below.
    const std::size_t width = plane.x > 0.0f ? static_cast<std::size_t>(plane.x) : 0;
    const std::size_t height = plane.y > 0.0f ? static_cast<std::size_t>(plane.y) : 0;
    const std::size_t intervals = static_cast<std::size_t>(std::max(0, m_disIntervalCount));
    // One buffer of plane x intervals triples that every brick adds into.
    const std::size_t counters = width * height * intervals * 3;
    // A cast that cannot run ends its request and the caster's measurement:
    // nothing would ever answer either.
    const auto refuse = [&]() {
      m_getIntenVsDis = false;
      m_brickVoxelVolume.clear();
      caster->Reset();
      glActiveTexture(GL_TEXTURE0);
    };
    if (counters == 0) {
      Print(2, "Intensity against distance not measured: %zu x %zu pixels and %zu intervals hold no samples", width,
            height, intervals);
      refuse();
      return;
    }
    if (counters * 4 > MaxStorageBlockBytes()) {
      Print(2, "Intensity against distance not measured: %zu x %zu pixels x %zu intervals need %zu bytes, above the "
            "storage buffer limit of %llu", width, height, intervals, counters * 4,
            static_cast<unsigned long long>(MaxStorageBlockBytes()));
      refuse();
      return;
    }
    const GLuint buffer = CreateCounters(counters, 1);
    if (buffer == 0) {
      Print(2, "Intensity against distance not measured: no storage buffer of %zu bytes", counters * 4);
      refuse();
      return;
    }
    for (std::size_t i = 0; i < n; ++i) dispatchItem(i, static_cast<int>(i));
    // The member must have its full size before the copy writes into it.
    // ReadBackIntensityVsDistance then reads it, empties it and ends the request.
    m_analysisBuffer.assign(counters, 0u);
    ReadCounters(buffer, m_analysisBuffer.data(), counters);
    FreeCounters(buffer, 1);
    glActiveTexture(GL_TEXTURE0);
    ReadBackIntensityVsDistance(width, height, caster);
    return;
  }

  // Per-item passes, batched to fit the storage block limit.
  const std::size_t limit = MaxStorageBlockBytes() / 4;
  // Bricks per batch, with the limit counted in 4-byte counters. At 128 MiB and 65536 counters per
  // brick 512 fit, so 1300 bricks run as 512, 512 and 276. The passes that get this far have set
  // perItem, so the division is never by zero.
  const std::size_t batch = std::max<std::size_t>(1, std::min(n, limit / perItem));
  if (perItem > limit) {
    Print(2, "Analysis pass not run: one brick needs %zu counters, above the storage buffer limit", perItem);
    return;
  }
  std::vector<std::uint32_t> all(perItem * n, 0u);
  // The histogram's extra counter is not stored next to its brick's bins but after the bins of all
  // bricks, hence the one fewer here.
  const std::size_t itemCounters = pass == Pass::histogram ? perItem - 1 : perItem;
  for (std::size_t first = 0; first < n; first += batch) {
    const std::size_t count = std::min(batch, n - first);
    const GLuint buffer = CreateCounters(perItem * count, binding);
    if (buffer == 0) {
      Print(2, "Analysis pass not run: no storage buffer of %zu bytes; the request stays", perItem * count * 4);
      glActiveTexture(GL_TEXTURE0);
      return;
    }
    program->Use();
    // Start of the extra counters within this batch's buffer. It depends on count, so it is set
    // anew for each batch: the last one may be shorter.
    if (pass == Pass::histogram) SetU(*program, "u_offset", static_cast<unsigned>(channels * count * bins));
    for (std::size_t j = 0; j < count; ++j) dispatchItem(first + j, static_cast<int>(j));
    std::vector<std::uint32_t> part(perItem * count);
    ReadCounters(buffer, part.data(), part.size());
    FreeCounters(buffer, binding);
    // The batch's items first, then (histogram) its extra counters: each
    // goes to its place in the layout of one pass over the whole list.
    std::memcpy(all.data() + first * itemCounters, part.data(), count * itemCounters * 4);
    // With one channel, 256 bins and three bricks in batches of two, the bins land at 0, 256 and
    // 512. The extra counters of the first batch go to 768 and 769, that of the second to 770.
    if (pass == Pass::histogram)
      std::memcpy(all.data() + n * itemCounters + first, part.data() + count * itemCounters, count * 4);
  }
  glActiveTexture(GL_TEXTURE0);

  if (pass == Pass::histogram) {
    ProcessHistogramCounters(all);
  } else if (pass == Pass::coloc) {
    m_colocSums.assign(all.begin(), all.end());
    // Three sums over all bricks, weighted by voxel volume. Sums of 30, 60 and 120 give the
    // coefficients 30 / 60 = 0.5 and 30 / 120 = 0.25; a zero divisor gives 0 instead of a
    // division.
    double s[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i)
      for (int j = 0; j < 3; ++j) s[j] += static_cast<double>(all[i * 3 + static_cast<std::size_t>(j)]) * m_brickVoxelVolume[i];
    m_colocCoefficients = {s[1] > 0.0 ? static_cast<float>(s[0] / s[1]) : 0.0f,
                           s[2] > 0.0 ? static_cast<float>(s[0] / s[2]) : 0.0f};
    m_colocSums.clear();
    m_brickVoxelVolume.clear();
    m_calculateColoc = false;
    m_isColocReady = true;
  } else if (pass == Pass::count) {
    ReadBackCounts(all);
  }
}

// Turns the voxel counts per brick and id into one volume per mask id. An id found 100 times in a
// brick of voxel volume 1 and 10 times in one of volume 8 gets 180. The statistics are created
// last, once the volumes are in place.
void OctreeDriver::ReadBackCounts(const std::vector<std::uint32_t>& counters) {
  ROIManager* roi = nullptr;
  VoxelProject* project = m_host != nullptr ? m_host->CurrentProject() : nullptr;
  if (project != nullptr) roi = m_host->RoiManagerOf(project);
  m_maskedVolumes.assign(k_idCount, 0.0f);
  if (roi != nullptr) roi->SetAreMenusDirty({true, true});
  const std::size_t n = m_brickVoxelVolume.size();
  // Summed in double because a 32-bit count can exceed the 24 bits that a float holds exactly.
  std::vector<double> sums(k_idCount, 0.0);
  // Stops at the last brick whose table is completely present, should the counters be shorter than
  // the brick list.
  for (std::size_t i = 0; i < n && (i + 1) * k_idCount <= counters.size(); ++i)
    for (std::size_t id = 0; id < static_cast<std::size_t>(k_idCount); ++id)
      sums[id] += static_cast<double>(counters[i * k_idCount + id]) * m_brickVoxelVolume[i];
  for (std::size_t id = 0; id < static_cast<std::size_t>(k_idCount); ++id) m_maskedVolumes[id] = static_cast<float>(sums[id]);
  m_countBuffer.clear();
  m_brickVoxelVolume.clear();
  if (roi != nullptr) roi->SetAreMenusDirty({true, true});
  if (project != nullptr) m_host->CreateMaskStatisticsStack(project);
  m_countVolume = false;
}

// Splits the interleaved counters into three tables indexed by ray and interval, and passes them
// to the caster. With 80 intervals, ray 2, interval 5 and table 1 read counter 3 * (2 * 80 + 5) +
// 1 = 496. Entries beyond the buffer stay 0.
void OctreeDriver::ReadBackIntensityVsDistance(std::size_t width, std::size_t height, RayCaster* caster) {
  const std::size_t intervals = static_cast<std::size_t>(std::max(0, m_disIntervalCount));
  std::array<std::vector<std::vector<float>>, 3> tables;
  for (auto& table : tables) table.assign(width * height, std::vector<float>(intervals, 0.0f));
  for (std::size_t r = 0; r < width * height; ++r)
    for (std::size_t k = 0; k < intervals; ++k)
      for (std::size_t j = 0; j < 3; ++j) {
        const std::size_t at = 3 * (r * intervals + k) + j;
        if (at < m_analysisBuffer.size()) tables[j][r][k] = static_cast<float>(m_analysisBuffer[at]);
      }
  if (caster != nullptr) caster->IngestRayResults(tables[0], tables[1], tables[2]);
  m_analysisBuffer.clear();
  m_brickVoxelVolume.clear();
  m_getIntenVsDis = false;
}
