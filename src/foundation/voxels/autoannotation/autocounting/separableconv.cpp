/*
 * Runs one compute shader three times over a region of a brick and returns the smoothed image as a
 * raster. The image goes from the input texture to the output texture, on to a scratch texture and
 * back to the output, so no pass reads the texture it writes and the result ends in the output
 * texture. The region, kernel size, channel and both textures must be set before Apply. Uniforms
 * that a later pass does not set again keep the value of the earlier pass.
 */
#include "foundation/voxels/autoannotation/autocounting/separableconv.h"

#include <algorithm>

#include "foundation/voxels/autoannotation/autocounting/countingpasses.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"

SeparableConv::SeparableConv(const glm::vec3& voxelSize, float threshold) : IFilter(voxelSize, threshold) {}

SeparableConv::~SeparableConv() = default;

void SeparableConv::SetRegion(const glm::ivec3& offset, const glm::ivec3& size, const glm::vec3& scale) {
  m_offset = offset;
  m_resultSize = size;
  m_scale = scale;
}

// Drops the borrowed input pointer and this filter's share of the output texture, but keeps the
// region and kernel size. Apply then returns right after creating its empty raster.
void SeparableConv::ClearInputs() {
  m_inputTexture = nullptr;
  m_outputTexture.reset();
}

glm::ivec3 SeparableConv::KernelTaps(const glm::vec3& kernelSize, const glm::vec3& scale) {
  glm::ivec3 taps;
  for (int a = 0; a < 3; ++a) {
    // Written as a negated comparison so that a NaN scale also ends here with one tap, not only
    // zero and negative ones.
    if (!(scale[a] > 0.0f)) {
      taps[a] = 1;
      continue;
    }
    const float quotient = std::max(kernelSize[a], scale[a]) / scale[a];
    // Bounded so that a huge object size cannot overflow the conversion;
    // a tile is at most 256 voxels wide anyway.
    const int voxels = static_cast<int>(std::min(quotient, 1024.0f));
    // The integer halving makes the count odd, which gives the kernel a centre voxel. An object of
    // 10 at scale 4 gives 2.5, cut to 2, then 3 taps; one of 7 at scale 1 keeps 7.
    taps[a] = voxels / 2 * 2 + 1;
  }
  return taps;
}

void SeparableConv::Apply(std::shared_ptr<Raster>& result) {
  // Replaced before the checks, so the caller gets a new raster even when Apply returns early.
  result = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R8, m_resultSize));
  if (m_inputTexture == nullptr || m_outputTexture == nullptr || m_resultSize.x <= 0 || m_resultSize.y <= 0 ||
      m_resultSize.z <= 0)
    return;
  const glm::ivec3 inputSize = m_inputTexture->GetSize();
  m_outputTexture->Upload(*result);
  if (m_outputTexture->IsRefused()) return;

  VF::Shader* program = CountingPasses::Program("SeparableConv.cs");
  const glm::ivec3 groups = CountingPasses::GroupsFor(m_resultSize);
  const int unit = static_cast<int>(CountingPasses::k_samplingUnit);

  // Pass 0, along x: the brick's region, thresholded.
  glBindImageTexture(1, m_outputTexture->GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
  m_inputTexture->Bind(CountingPasses::k_samplingUnit);
  program->Use();
  VF::SetUniform(*program, "u_kernelSize", KernelTaps(m_kernelSize, m_scale));
  VF::SetUniform(*program, "u_resultSize", m_resultSize);
  VF::SetUniform(*program, "u_inputSize", inputSize);
  VF::SetUniform(*program, "u_min", m_offset);
  VF::SetUniform(*program, "u_channel", m_channel);
  VF::SetUniform(*program, "u_pass", 0);
  VF::SetUniform(*program, "u_threshold", m_threshold);
  VF::SetUniform(*program, "u_voxels", unit);
  CountingPasses::DispatchAndWait(groups);
  m_inputTexture->Unbind();

  // Pass 1, along y: the first pass's image into a scratch texture.
  BrickTexture scratch = CountingPasses::MakeScratchTexture(Raster::R8, m_resultSize);
  glBindImageTexture(1, scratch.GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
  m_outputTexture->Bind(CountingPasses::k_samplingUnit);
  program->Use();
  VF::SetUniform(*program, "u_inputSize", m_resultSize);
  // The offset, channel and threshold belong to the brick. The first pass has already applied
  // them, and its image starts at its own origin with a single channel, so they are reset here for
  // the two remaining passes.
  VF::SetUniform(*program, "u_min", glm::ivec3(0));
  VF::SetUniform(*program, "u_channel", 0);
  VF::SetUniform(*program, "u_pass", 1);
  VF::SetUniform(*program, "u_threshold", 0.0f);
  CountingPasses::DispatchAndWait(groups);
  m_outputTexture->Unbind();

  // Pass 2, along z: back into the output texture.
  glBindImageTexture(1, m_outputTexture->GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
  scratch.Bind(CountingPasses::k_samplingUnit);
  program->Use();
  VF::SetUniform(*program, "u_pass", 2);
  CountingPasses::DispatchAndWait(groups);
  scratch.Unbind();
  glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);

  CountingPasses::ReadBack(*m_outputTexture, GL_RED, GL_UNSIGNED_BYTE, *result);
}
