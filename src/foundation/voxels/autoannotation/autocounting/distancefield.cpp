/*
 * Turns a filtered tile into its distance map by jump flooding on the GPU. Apply runs one program
 * to mark the sites, floods them between two scratch textures with the strides from JumpStrides,
 * then runs the first program again to write the map. The map replaces the input texture and
 * raster in place, so both must be set beforehand and their old contents are lost.
 */
#include "foundation/voxels/autoannotation/autocounting/distancefield.h"

#include <utility>

#include "foundation/voxels/autoannotation/autocounting/countingpasses.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"

DistanceField::DistanceField(const glm::vec3& voxelSize, float threshold) : IFilter(voxelSize, threshold) {}

DistanceField::~DistanceField() = default;

// Drops only this filter's references; a raster handed out by Apply lives on while its receiver
// holds it.
void DistanceField::ClearInputs() {
  m_inputTexture.reset();
  m_inputRaster.reset();
}

// Halves the size, rounding up, until each axis reaches 1. For 5 x 4 x 1 the strides are (3,2,1),
// (2,1,1) and (1,1,1). Rounding up keeps a finished axis at 1, so the sum ends at exactly 3. A
// single voxel has no neighbours and gets no strides.
std::vector<glm::ivec3> DistanceField::JumpStrides(const glm::ivec3& n) {
  std::vector<glm::ivec3> strides;
  if (n.x + n.y + n.z < 4) return strides;
  glm::ivec3 stride = glm::max(n, glm::ivec3(1));
  do {
    stride = (stride + 1) / 2;
    strides.push_back(stride);
  } while (stride.x + stride.y + stride.z > 3);
  return strides;
}

void DistanceField::Apply(std::shared_ptr<Raster>& result) {
  // The result shares the input raster, so the final read-back fills it too; on an early return it
  // is the raster unchanged, or null.
  result = m_inputRaster;
  if (m_inputTexture == nullptr || m_inputRaster == nullptr) return;
  const glm::ivec3 n = m_inputRaster->GetSize();
  if (n.x <= 0 || n.y <= 0 || n.z <= 0) return;
  const glm::ivec3 groups = CountingPasses::GroupsFor(n);
  const int unit = static_cast<int>(CountingPasses::k_samplingUnit);

  // Background voxels become the sites the object voxels look for.
  BrickTexture first = CountingPasses::MakeScratchTexture(Raster::RGBA8, n);
  Raster state = Raster::ConstructEmpty(Raster::RGBA8, n);
  VF::Shader* process = CountingPasses::Program("ProcessDF.cs");
  glBindImageTexture(1, m_inputTexture->GetTextureID(), 0, GL_TRUE, 0, GL_READ_ONLY, GL_R8);
  glBindImageTexture(2, first.GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
  process->Use();
  VF::SetUniform(*process, "u_resultSize", n);
  VF::SetUniform(*process, "u_threshold", m_threshold);
  VF::SetUniform(*process, "u_preProcess", 1);
  CountingPasses::DispatchAndWait(groups);
  CountingPasses::ReadBack(first, GL_RGBA, GL_UNSIGNED_BYTE, state);

  // Jump flooding: each pass hands every voxel the nearest site its
  // neighbours a stride away know of.
  BrickTexture second = CountingPasses::MakeScratchTexture(Raster::RGBA8, n);
  VF::Shader* flood = CountingPasses::Program("DistanceField.cs");
  flood->Use();
  VF::SetUniform(*flood, "u_resultSize", n);
  VF::SetUniform(*flood, "u_voxelSize", m_voxelSize);
  BrickTexture* source = &first;
  BrickTexture* destination = &second;
  // Without any strides the marked sites themselves go into the final pass.
  BrickTexture* last = &first;
  const std::vector<glm::ivec3> strides = JumpStrides(n);
  for (std::size_t i = 0; i < strides.size(); ++i) {
    // The texture just written becomes the next pass's source, so no pass reads the image it
    // writes.
    if (i > 0) std::swap(source, destination);
    source->Bind(CountingPasses::k_samplingUnit);
    glBindImageTexture(1, destination->GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
    flood->Use();
    VF::SetUniform(*flood, "u_neighborStride", strides[i]);
    VF::SetUniform(*flood, "u_voxels", unit);
    CountingPasses::DispatchAndWait(groups);
    last = destination;
  }
  if (!strides.empty()) source->Unbind();
  CountingPasses::ReadBack(*last, GL_RGBA, GL_UNSIGNED_BYTE, state);

  // Sites and distances into the 8-bit map, on the GPU and the CPU.
  glBindImageTexture(1, m_inputTexture->GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
  glBindImageTexture(2, last->GetTextureID(), 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA8);
  // The threshold is not set again because a program keeps its uniforms between uses.
  process->Use();
  VF::SetUniform(*process, "u_resultSize", n);
  VF::SetUniform(*process, "u_preProcess", 0);
  CountingPasses::DispatchAndWait(groups);
  glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
  glBindImageTexture(2, 0, 0, GL_TRUE, 0, GL_READ_ONLY, GL_RGBA8);
  // Brings the CPU copy in line with the texture, which now holds the map.
  CountingPasses::ReadBack(*m_inputTexture, GL_RED, GL_UNSIGNED_BYTE, *m_inputRaster);
}
