// The mask dilation pass: one request grows the current id by one voxel in
// the mask bricks of the last draw. Each brick grows on its own (its
// neighbours' voxels are not looked at), reading a copy of itself so that a
// voxel grown in this pass never grows further in the same pass.
#include <vector>


#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "misc/logging.h"
#include "foundation/voxels/octree/itransformation.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"

using VF::SetUniform;

// Collects the mask bricks inside the region of interest, checks the request, then runs the
// dilation program on one brick after another. The changed bricks are handed on together at the
// end, after the request has been cleared.
void OctreeDriver::RunMaskDilation() {
  if (m_renderer == nullptr || m_transformation == nullptr) return;
  VF::Shader* program = m_renderer->GetDilateShader();
  const glm::vec3 volumeMin = m_transformation->GetBoundingBox().first;
  const glm::vec3 volumeMax = m_transformation->GetBoundingBox().second;
  const glm::vec3 extent = volumeMax - volumeMin;

  std::vector<DrawItem> items;
  std::vector<DenseVoxelRenderer::DilationBrick> bricks;
  {
    // The draw list is copied under its lock, which is released before any GL work. Both vectors
    // grow in the same step, so bricks[i] and items[i] describe the same brick; the dispatch loop
    // relies on that.
    std::lock_guard<std::mutex> lock(m_drawListMutex);
    for (const DrawItem& item : m_drawList) {
      if (!IsBoxInRoi(item.min, item.max)) continue;
      if (item.node < 0 || item.node >= static_cast<int>(m_maskBricks.size())) continue;
      DenseVoxelRenderer::DilationBrick brick;
      brick.minimum = (item.min - volumeMin) / extent;
      brick.maximum = (item.max - volumeMin) / extent;
      brick.maskTexture = m_maskBricks[static_cast<std::size_t>(item.node)].texture.GetTextureID();
      bricks.push_back(brick);
      items.push_back(item);
    }
  }
  m_renderer->SetDilationBricks(bricks);

  const int channel = m_renderer->GetDilationChannel();
  const int channels = static_cast<int>(m_project.GetChannelCount());
  // A project that reports no channels still accepts channel 0. A refused request is cleared, or
  // it would be refused again on every draw.
  if (channel < 0 || channel >= std::max(1, channels)) {
    Print(2, "Mask dilation of channel %d refused: the project has %d channels", channel, channels);
    m_renderer->ClearDilationRequest();
    return;
  }
  // Without the program (a renderer not yet initialised) the request waits.
  if (program == nullptr) return;
  const glm::vec2 range = m_renderer->GetDilationRange();
  program->Use();
  SetUniform(*program, "u_maskID", static_cast<unsigned>(m_renderer->GetMaskID()));
  SetUniform(*program, "u_channel", channel);
  SetUniform(*program, "u_range", range);
  SetUniform(*program, "u_voxels", 0);
  // The region of interest is expressed in the same fractions of the volume box as the brick
  // corners, so that the two can be compared.
  SetUniform(*program, "u_roibbMin", (m_roiMin - volumeMin) / extent);
  SetUniform(*program, "u_roibbMax", (m_roiMax - volumeMin) / extent);

  const glm::ivec3 groups = m_maskBlockSize / 4;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int node = items[i].node;
    PrepareMaskBrick(node);
    MaskBrick& mask = m_maskBricks[static_cast<std::size_t>(node)];
    // Needs both the mask and the image data of the brick. Tested after PrepareMaskBrick, since
    // that call may change what the slot holds.
    if (!mask.hasData || !HoldsFrameData(node)) continue;
    const glm::ivec3 size = mask.texture.GetSize();
    GLuint source = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &source);
    // Sized to this brick's mask, one level deep. The 16-bit storage is bound below as R16UI, so
    // the shader reads the ids as plain integers and not as fractions.
    glTextureStorage3D(source, 1, GL_R16, size.x, size.y, size.z);
    glCopyImageSubData(mask.texture.GetTextureID(), GL_TEXTURE_3D, 0, 0, 0, 0, source, GL_TEXTURE_3D, 0, 0, 0, 0,
                       size.x, size.y, size.z);
    program->Use();
    m_bricks[static_cast<std::size_t>(node)].texture.Bind(0);
    glBindImageTexture(0, mask.texture.GetTextureID(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
    glBindImageTexture(1, source, 0, GL_TRUE, 0, GL_READ_ONLY, GL_R16UI);
    SetUniform(*program, "u_bbMin", bricks[i].minimum);
    SetUniform(*program, "u_bbMax", bricks[i].maximum);
    glDispatchCompute(static_cast<GLuint>(groups.x), static_cast<GLuint>(groups.y), static_cast<GLuint>(groups.z));
    // Later image access, texture sampling and texture transfers must all see the grown mask,
    // hence the three bits.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
    glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_READ_ONLY, GL_R16UI);
    // The copy can be deleted straight after the dispatch: GL keeps a texture's storage until the
    // commands already issued with it have finished.
    glDeleteTextures(1, &source);
    m_bricks[static_cast<std::size_t>(node)].texture.Unbind();
    // Marks the brick as changed; skipped bricks are not entered, so HandleUpdatedMaskBlocks does
    // not get them from this pass.
    m_updatedMaskBlocks[node] = items[i];
  }
  glBindImageTexture(0, 0, 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
  DenseVoxelRenderer::UnbindMaskBrick();
  m_renderer->ClearDilationRequest();
  HandleUpdatedMaskBlocks(false);
}
