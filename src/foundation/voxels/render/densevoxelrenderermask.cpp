// The mask-editing half of the dense voxel renderer: edit requests, the
// stroke queue, the brick culling test, the paint and probe dispatches.
#include <cmath>
#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include "foundation/voxels/render/densevoxelrenderer.h"
#include "misc/logging.h"
#include "vfframework/vfopengl.h"

// The log names this file by a fixed tag, wherever the tree keeps it.
static constexpr const char kSourceTag[] = "foundation/voxels/densevoxelrenderermask.cpp";

namespace {

// A stroke's flags word keeps a mask id in bits 0 to 15 and switches in bits 16 to 23. For example
// 0x00020005 is an erase stroke with id 5.
constexpr std::uint32_t k_idBits = 0xFFFFu;
constexpr std::uint32_t k_editCurrentBit = 1u << 16;
constexpr std::uint32_t k_eraseBit = 1u << 17;
constexpr std::uint32_t k_clearBit = 1u << 18;
constexpr std::uint32_t k_mergeBit = 1u << 19;
constexpr std::uint32_t k_maskBlankBit = 1u << 20;
constexpr std::uint32_t k_considerPlanesBit = 1u << 21;
constexpr std::uint32_t k_editPaintedBit = 1u << 22;
constexpr std::uint32_t k_flatBrushBit = 1u << 23;
// Covers the id and the eight switches above. IsMaskStrokeValid refuses a stroke with a bit
// outside this mask, so a new switch at bit 24 would need it widened as well.
constexpr std::uint32_t k_knownFlagBits = 0x00FFFFFFu;

// One 32-bit counter for each possible 16-bit id, so a counter's index is the id itself and the
// buffer takes 256 KiB.
constexpr int k_probeCounterCount = 65536;
constexpr GLuint k_probeBinding = 5;

// The glUniform calls in these helpers write to the program in use, so Use() has to come first. A
// uniform the program does not have is skipped.
void SetInt(const VF::Shader& shader, const char* name, int value) {
  const GLint location = shader.GetUniform(name).location;
  if (location != -1) glUniform1i(location, value);
}

void SetUInt(const VF::Shader& shader, const char* name, unsigned value) {
  const GLint location = shader.GetUniform(name).location;
  if (location != -1) glUniform1ui(location, value);
}

void SetFloat(const VF::Shader& shader, const char* name, float value) {
  const GLint location = shader.GetUniform(name).location;
  if (location != -1) glUniform1f(location, value);
}

void SetVec3(const VF::Shader& shader, const char* name, const glm::vec3& value) {
  const GLint location = shader.GetUniform(name).location;
  if (location != -1) glUniform3fv(location, 1, glm::value_ptr(value));
}

void SetUVec2(const VF::Shader& shader, const char* name, unsigned x, unsigned y) {
  const GLint location = shader.GetUniform(name).location;
  if (location != -1) glUniform2ui(location, x, y);
}

void SetMat4(const VF::Shader& shader, const char* name, const glm::mat4& value) {
  const GLint location = shader.GetUniform(name).location;
  if (location != -1) glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
}

// A box is six floats: the three minimum coordinates, then the three maximum ones.
glm::vec3 Minimum(const float box[6]) { return glm::vec3(box[0], box[1], box[2]); }
glm::vec3 Maximum(const float box[6]) { return glm::vec3(box[3], box[4], box[5]); }

// Counter 0 (unlabelled voxels) never wins; ties go to the lowest id.
std::uint16_t BestCountedID(const std::vector<std::uint32_t>& counts) {
  // Counts of {9, 3, 7, 7} give id 2. If nothing but counter 0 was hit the result stays 0, which
  // ChooseProbedID takes as "no id found".
  std::uint16_t best = 0;
  std::uint32_t bestCount = 0;
  for (std::size_t id = 1; id < counts.size(); ++id) {
    if (counts[id] > bestCount) {
      bestCount = counts[id];
      best = static_cast<std::uint16_t>(id);
    }
  }
  return best;
}

std::vector<std::uint32_t> ReadProbeCounts(GLuint buffer) {
  std::vector<std::uint32_t> counts(k_probeCounterCount, 0u);
  // The counters were written by a shader. Without this barrier the read below could return values
  // from before the dispatch, and the barrier in DispatchMaskProgram does not include this bit.
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  glGetNamedBufferSubData(buffer, 0, static_cast<GLsizeiptr>(counts.size() * sizeof(std::uint32_t)), counts.data());
  return counts;
}

void DeleteProbeBuffer(std::uint32_t& buffer) {
  if (buffer == 0) return;
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, k_probeBinding, 0);
  glDeleteBuffers(1, &buffer);
  // Zero means "no counts waiting": EnsureProbeBuffer then makes a fresh buffer and
  // FinishMaskProbe returns false.
  buffer = 0;
}

}  // namespace

// Only records the edit; the dispatch comes with PaintMaskBrick. A later request overwrites an
// earlier one that has not run yet.
void DenseVoxelRenderer::RequestMaskPaint(glm::vec3 position, float radius, bool erase, int brushType) {
  m_maskUpdatePending = true;
  m_brushPosition = position;
  m_brushRadius = radius;
  m_eraseMask = erase;
  // The brush type travels to the shader in the corner element of the rotation matrix. Assigning a
  // whole new matrix after this loses it unless the element is carried over.
  m_cubeRotation[3][3] = static_cast<float>(brushType);
}

// Mode 1 looks for the second id of a merge, mode 2 for an id to delete, and any other value is a
// plain pick. ChooseProbedID tells them apart by the two flags set here.
void DenseVoxelRenderer::RequestMaskProbe(glm::vec3 position, float radius, int mode) {
  m_probeRequested = true;
  m_probeForMerge = mode == 1;
  m_probeForDelete = mode == 2;
  // A merge found but not yet applied to every brick keeps its pair: a
  // Trigger held over the merged id asks again each frame, and forgetting
  // the pair would find and log the same merge again until the release.
  if (mode == 1 && !m_maskOperationArmed && !m_allBricksOperation) m_pickedIDs.second = 0;
  // Probes share position and radius with painting, so IsBrickOutsideStroke culls bricks for both
  // by the same box.
  m_brushPosition = position;
  m_brushRadius = radius;
}

// A non-zero id turns the following PaintMaskBrick calls into a clear of that id; id 0 leaves them
// as brush strokes.
void DenseVoxelRenderer::RequestMaskOperation(std::uint16_t id) {
  m_maskUpdatePending = true;
  m_idToClear = id;
}

void DenseVoxelRenderer::RequestDilation(int channel, glm::vec2 thresholdRange) {
  m_dilationState = 1;
  m_dilationRange = thresholdRange;
  m_dilationChannel = channel;
}

void DenseVoxelRenderer::SetAllBricksOperation(bool all) {
  m_allBricksOperation = all;
  // Leaving the id in place would make the next PaintMaskBrick clear again instead of using the
  // brush.
  if (!all) m_idToClear = 0;
}

void DenseVoxelRenderer::SetRoiBounds(glm::vec3 minimum, glm::vec3 maximum, bool reset) {
  if (reset) {
    m_roiTransform = glm::mat4(1.0f);
    m_roiInverseTransform = glm::mat4(1.0f);
    return;
  }
  // The matrix takes the unit cube to the box: with x from 2 to 6, the point 0.5 lands at 2 + 0.5
  // * 4 = 4. A box with no extent on some axis has a zero scale and ends in the singular case of
  // SetRoiTransform.
  SetRoiTransform(glm::scale(glm::translate(glm::mat4(1.0f), minimum), maximum - minimum));
}

void DenseVoxelRenderer::SetRoiTransform(const glm::mat4& transform) {
  m_roiTransform = transform;
  const glm::mat4 inverse = glm::inverse(transform);
  bool usable = std::isfinite(glm::determinant(transform)) && glm::determinant(transform) != 0.0f;
  // A determinant can be non-zero and still so small that the inverse overflows, so the elements
  // of both matrices are tested too.
  for (int c = 0; c < 4 && usable; ++c)
    for (int r = 0; r < 4; ++r) usable = usable && std::isfinite(inverse[c][r]) && std::isfinite(transform[c][r]);
  if (usable) {
    m_roiInverseTransform = inverse;
    // A usable transform re-arms the message, so an unbroken run of singular ones logs it once and
    // not on each call.
    m_roiSingularReported = false;
    return;
  }
  // Every point lands at (-1, -1, -1), outside the unit cube: an empty
  // region rather than a matrix of infinities that would spread NaN into
  // the picture.
  m_roiInverseTransform = glm::mat4(0.0f);
  m_roiInverseTransform[3] = glm::vec4(-1.0f, -1.0f, -1.0f, 1.0f);
  if (!m_roiSingularReported)
    Print(1, "The region of interest has no volume (its transform cannot be inverted); nothing inside it is drawn");
  m_roiSingularReported = true;
}

// The position must be finite for every kind of stroke, even a clear or a merge that does not use
// it. Clear is tested before merge, the same precedence ApplyQueuedMaskStrokes uses, and the
// radius of a clear is not looked at.
bool DenseVoxelRenderer::IsMaskStrokeValid(const MaskStroke& stroke) {
  if (!std::isfinite(stroke.position.x) || !std::isfinite(stroke.position.y) || !std::isfinite(stroke.position.z)) {
    return false;
  }
  if ((stroke.flags & ~k_knownFlagBits) != 0) return false;
  if ((stroke.flags & k_idBits) == 0) return false;
  if ((stroke.flags & k_clearBit) != 0) return true;
  if ((stroke.flags & k_mergeBit) != 0) {
    // The radius word carries the pair's first id, not a length.
    std::uint32_t word = 0;
    // Copies the bits without converting the number. Id 7 is stored as the word 0x00000007, which
    // as a float is a tiny value near 1e-44, so a length test would say nothing about it.
    std::memcpy(&word, &stroke.radius, sizeof(word));
    return (word & k_idBits) != 0 && (word & ~k_idBits) == 0;
  }
  return std::isfinite(stroke.radius) && stroke.radius >= 0.0f;
}

// The replay decodes queued strokes without testing them again, so bad flags, ids and radii have
// to be stopped here.
bool DenseVoxelRenderer::QueueMaskStroke(const MaskStroke& stroke) {
  if (!IsMaskStrokeValid(stroke)) {
    Print(2, "A mask stroke was refused: flags 0x%08x, a non-finite position or radius, unknown flag bits or "
          "mask id 0.\n", stroke.flags);
    PrintFunc("File:%s\nline:%d\n", kSourceTag, __LINE__);
    return false;
  }
  m_strokeQueue.push_back(stroke);
  return true;
}

void DenseVoxelRenderer::UploadMaskRaster(std::shared_ptr<Raster> raster) {
  // The size has to match because the dispatch counts its work groups from m_maskBrickSize, not
  // from the raster. A null raster is refused with the same message.
  if (!raster || raster->GetDataType() != Raster::R16 || raster->GetSize() != m_maskBrickSize) {
    Print(2, "A mask raster of another size or type than the mask brick was not uploaded.\n");
    PrintFunc("File:%s\nline:%d\n", kSourceTag, __LINE__);
    return;
  }
  m_maskRaster = std::move(raster);
  UploadMaskRaster(true);
}

// With keepRaster the current raster is uploaded as it stands; without it, or when there is none
// yet, an empty one of the brick's size takes its place.
void DenseVoxelRenderer::UploadMaskRaster(bool keepRaster) {
  if (!keepRaster || !m_maskRaster) {
    // Another holder of the old raster keeps its copy.
    m_maskRaster = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R16, m_maskBrickSize));
  }
  // The upload empties unit 0, where the replay's caller has bound the data
  // brick that thresholds the strokes: it comes back afterwards.
  GLint activeUnit = GL_TEXTURE0;
  GLint unit0Texture = 0;
  // The active unit is saved before the switch to unit 0, otherwise the caller's unit would be
  // lost. The binding is queried after the switch because that query answers for the active unit.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &unit0Texture);
  m_maskBrick.Upload(*m_maskRaster);
  m_maskBrick.Bind(6);
  // Mask values are ids and must not be blended: halfway between ids 2 and 6 a linear filter would
  // give 4, a different label.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  m_maskBrick.Unbind();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, static_cast<GLuint>(unit0Texture));
  glActiveTexture(static_cast<GLenum>(activeUnit));
}

// True means the brick can be skipped. The order of the first two tests matters: once a probe has
// armed a merge or delete, bricks are skipped even if an all-bricks operation is set.
bool DenseVoxelRenderer::IsBrickOutsideStroke(const float brickBox[6]) const {
  if (m_maskOperationArmed) return true;
  if (m_allBricksOperation) return false;
  const float half = m_roiTransform[3][3] > 0.0f ? m_brushRadius * 1.4142135f : m_brushRadius;
  const glm::vec3 strokeMin = m_brushPosition - glm::vec3(half);
  const glm::vec3 strokeMax = m_brushPosition + glm::vec3(half);
  for (int axis = 0; axis < 3; ++axis) {
    // One separated axis is enough. Touching counts as outside: a stroke spanning 4 to 8 does not
    // reach a brick that starts at 8.
    if (brickBox[3 + axis] <= strokeMin[axis] || brickBox[axis] >= strokeMax[axis]) return true;
  }
  return false;
}

// Brick and region corners are sent as fractions of the reference box: a brick from 50 to 100 in a
// reference from 0 to 200 becomes 0.25 to 0.5. The reference box needs a non-zero extent on each
// axis, and the program must already be in use.
void DenseVoxelRenderer::SetMaskBrushUniforms(VF::Shader& shader, const float brickBox[6],
                                              const float referenceBox[6], const float roiBox[6], bool brush) {
  const glm::vec3 referenceMin = Minimum(referenceBox);
  const glm::vec3 extent = Maximum(referenceBox) - referenceMin;
  SetUInt(shader, "u_sampleMode", 0u);
  SetVec3(shader, "u_bbMin", (Minimum(brickBox) - referenceMin) / extent);
  SetVec3(shader, "u_bbMax", (Maximum(brickBox) - referenceMin) / extent);
  // Both corners unrounded: the box is in local units, where rounding one
  // corner to a whole unit would move it out to the volume's edge.
  SetVec3(shader, "u_roibbMin", (Minimum(roiBox) - referenceMin) / extent);
  SetVec3(shader, "u_roibbMax", (Maximum(roiBox) - referenceMin) / extent);
  // A clear needs just the boxes and the id. The brush uniforms keep whatever the previous
  // dispatch left in the program.
  if (!brush) {
    SetInt(shader, "u_clear", 1);
    SetUInt(shader, "u_maskID", m_idToClear);
    return;
  }
  SetVec3(shader, "u_position", m_brushPosition);
  SetVec3(shader, "u_scale", glm::vec3(1.0f) / m_volumeExtent);
  SetFloat(shader, "u_radius", m_brushRadius);
  SetInt(shader, "u_erase", m_eraseMask ? 1 : 0);
  // Uniform values persist in the program, so a brush stroke after a clear has to switch this off
  // again.
  SetInt(shader, "u_clear", 0);
  SetInt(shader, "u_voxels", 0);
  SetUInt(shader, "u_maskID", m_maskID);
  SetMat4(shader, "u_roiTransform", m_roiTransform);
  SetMat4(shader, "u_iCubeRotation", m_cubeRotation);
  // One number carries both the flat switch and its scale: 0 stands for an ordinary brush.
  SetFloat(shader, "u_flatStrokeScale", m_flatBrush ? m_voxelScale.z : 0.0f);
  SetInt(shader, "u_planeSize", m_planeCount);
  const GLint planes = shader.GetUniform("u_planeList[0]").location;
  // The whole slot array is uploaded in one call from element 0 on, and u_planeSize says how many
  // entries count. m_clipPlanes therefore has to be contiguous and hold at least k_clipPlaneSlots
  // vectors.
  if (planes != -1) glUniform4fv(planes, k_clipPlaneSlots, glm::value_ptr(m_clipPlanes[0]));
}

void DenseVoxelRenderer::DispatchMaskProgram() {
  // Integer division rounds down, so the brick's edges should be multiples of four: 128 gives 32
  // groups, but so does 130.
  const glm::ivec3 groups = m_maskBrickSize / 4;
  glDispatchCompute(static_cast<GLuint>(groups.x), static_cast<GLuint>(groups.y), static_cast<GLuint>(groups.z));
  // Strokes build on each other, so one dispatch's mask writes and counters must be visible to the
  // next dispatch, to texture reads and to later uploads.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT |
                  GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
}

// The buffer is zeroed just once, at creation, so the bricks of one pass add to the same counters
// and an id split over several bricks is judged by its total. It is bound again on each call.
void DenseVoxelRenderer::EnsureProbeBuffer() {
  if (m_probeBuffer == 0) {
    const std::vector<std::uint32_t> zeros(k_probeCounterCount, 0u);
    glCreateBuffers(1, &m_probeBuffer);
    glNamedBufferData(m_probeBuffer, static_cast<GLsizeiptr>(zeros.size() * sizeof(std::uint32_t)), zeros.data(),
                      GL_DYNAMIC_READ);
  }
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, k_probeBinding, m_probeBuffer);
}

// Returns whether this brick was probed, which means counts are waiting for FinishMaskProbe. It
// binds no mask texture itself; ApplyQueuedMaskStrokes does that before calling.
bool DenseVoxelRenderer::PaintMaskBrick(const float brickBox[6], const float referenceBox[6],
                                        const float roiBox[6]) {
  VF::Shader* shader = m_maskOctreeShader;
  if (shader == nullptr) return false;
  // The request stays set here, so the following bricks are counted too; FinishMaskProbe ends it
  // after the pass.
  const bool probe = m_probeRequested;
  if (probe) EnsureProbeBuffer();
  shader->Use();
  SetMaskBrushUniforms(*shader, brickBox, referenceBox, roiBox, m_idToClear == 0);
  SetInt(*shader, "u_probe", probe ? 1 : 0);
  if (m_allBricksOperation) {
    SetUVec2(*shader, "u_idPair", m_pickedIDs.first, m_pickedIDs.second);
  } else {
    // Written even when unused, or the pair of an earlier merge would still be in the program.
    SetUVec2(*shader, "u_idPair", 0u, 0u);
  }
  DispatchMaskProgram();
  return probe;
}

void DenseVoxelRenderer::ChooseProbedID(std::uint16_t best, ProbeChoice choice) {
  if (m_probeForMerge) {
    // A merge needs a first id already picked and no second one yet. With first 3 and best 8 the
    // pair becomes (3, 8); an empty spot or id 3 again ends the request without a merge.
    if (m_pickedIDs.first == 0 || m_pickedIDs.second != 0) {
      m_probeForMerge = false;
    } else {
      m_pickedIDs.second = best;
      if (best == 0 || best == m_pickedIDs.first) {
        m_probeForMerge = false;
      } else if (choice == ProbeChoice::k_brickPass) {
        m_maskProofLogger->LogMerge(best, m_pickedIDs.first);
        // Armed only for a pass over bricks: from here on IsBrickOutsideStroke skips bricks until
        // the flag is dropped.
        m_maskOperationArmed = true;
      }
    }
  } else if (m_probeForDelete) {
    // Dropped before the result is looked at, so a probe that hits nothing ends the request too.
    m_probeForDelete = false;
    if (best != 0) {
      if (choice == ProbeChoice::k_brickPass) {
        m_maskProofLogger->LogDelete(best);
        m_maskOperationArmed = true;
      }
      m_maskUpdatePending = true;
      // Makes PaintMaskBrick take its clear branch with the found id.
      m_idToClear = best;
    }
  } else {
    // A plain pick stores 0 as well, so picking an unlabelled spot forgets the earlier id.
    m_pickedIDs.first = best;
    if (choice == ProbeChoice::k_ownBrick) m_pickedIDs.second = 0;
  }
}

// Call it once after the bricks of a pass. The counts are read before the buffer is deleted, and
// deleting it is what gives the next probe counters starting at zero.
bool DenseVoxelRenderer::FinishMaskProbe() {
  if (m_probeBuffer == 0) return false;
  const std::uint16_t best = BestCountedID(ReadProbeCounts(m_probeBuffer));
  ChooseProbedID(best, ProbeChoice::k_brickPass);
  m_probeRequested = false;
  DeleteProbeBuffer(m_probeBuffer);
  return true;
}

// Probes one box and decides at once, without the pass-wide buffer or FinishMaskProbe.
void DenseVoxelRenderer::RunMaskProbe(const float brickBox[6], const float referenceBox[6], const float roiBox[6]) {
  if (!m_probeRequested || m_maskOctreeShader == nullptr) return;
  // Counts of a brick pass still waiting for their choice are not mixed in.
  GLuint buffer = 0;
  const std::vector<std::uint32_t> zeros(k_probeCounterCount, 0u);
  glCreateBuffers(1, &buffer);
  glNamedBufferData(buffer, static_cast<GLsizeiptr>(zeros.size() * sizeof(std::uint32_t)), zeros.data(),
                    GL_DYNAMIC_READ);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, k_probeBinding, buffer);
  VF::Shader& shader = *m_maskOctreeShader;
  shader.Use();
  // Forced to the brush form, so a pending id to clear is not carried out by a probe.
  SetMaskBrushUniforms(shader, brickBox, referenceBox, roiBox, true);
  SetInt(shader, "u_probe", 1);
  SetUVec2(shader, "u_idPair", 0u, 0u);
  DispatchMaskProgram();
  ChooseProbedID(BestCountedID(ReadProbeCounts(buffer)), ProbeChoice::k_ownBrick);
  m_probeRequested = false;
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, k_probeBinding, 0);
  glDeleteBuffers(1, &buffer);
  // Both buffers use the same binding point, so the one of an unfinished brick pass is put back.
  if (m_probeBuffer != 0) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, k_probeBinding, m_probeBuffer);
}

void DenseVoxelRenderer::ApplyQueuedMaskStrokes(const float volumeBox[6], const float roiBox[6]) {
  // A peer's stroke must leave the local user's pending edit untouched: its
  // brush, its ids and a probe the user asked for.
  const bool erase = m_eraseMask;
  const std::uint16_t idToClear = m_idToClear;
  const std::uint16_t maskID = m_maskID;
  const auto pickedIDs = m_pickedIDs;
  const bool allBricks = m_allBricksOperation;
  const bool flatBrush = m_flatBrush;
  const glm::vec3 position = m_brushPosition;
  const float radius = m_brushRadius;
  const glm::mat4 cubeRotation = m_cubeRotation;
  const bool probeRequested = m_probeRequested;
  // Left set, PaintMaskBrick would count voxels under the peer's brush and answer the user's probe
  // from the wrong place.
  m_probeRequested = false;

  // Has to come before the texture is bound as an image, so that the strokes write into a brick of
  // the right size.
  if (m_maskBrick.GetSize() != m_maskBrickSize) UploadMaskRaster(false);
  glBindImageTexture(0, m_maskBrick.GetTextureID(), 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
  m_maskBrick.Bind(6);

  while (!m_strokeQueue.empty()) {
    const MaskStroke stroke = m_strokeQueue.front();
    m_strokeQueue.pop_front();
    // Not among the restored fields: it stays set after the replay.
    m_maskUpdatePending = true;
    if ((stroke.flags & k_clearBit) != 0) {
      m_idToClear = static_cast<std::uint16_t>(stroke.flags & k_idBits);
    } else {
      // With id 0 PaintMaskBrick uses the brush uniforms; a merge takes this path too and is told
      // apart by u_idPair.
      m_idToClear = 0;
      if ((stroke.flags & k_mergeBit) != 0) {
        std::uint32_t word = 0;
        std::memcpy(&word, &stroke.radius, sizeof(word));
        // The first id comes from the radius word and the second from the flags: word 3 with flags
        // 0x00080008 gives the pair (3, 8).
        m_pickedIDs = {static_cast<std::uint16_t>(word & k_idBits), static_cast<std::uint16_t>(stroke.flags & k_idBits)};
        m_allBricksOperation = true;
      } else {
        m_brushPosition = stroke.position;
        m_brushRadius = stroke.radius;
        m_eraseMask = (stroke.flags & k_eraseBit) != 0;
        m_cubeRotation = stroke.inverseCubeRotation;
        m_allBricksOperation = false;
        m_flatBrush = (stroke.flags & k_flatBrushBit) != 0;
        if (m_flatBrush) {
          // The painting user's flat cube lies in the data's own plane,
          // unturned, while the record carries the controller's turn: the
          // turned slice would give peers another square than the painter's.
          const float typeWord = m_cubeRotation[3][3];
          m_cubeRotation = glm::mat4(1.0f);
          // The identity has 1 in this corner, which would replace the stroke's brush type.
          m_cubeRotation[3][3] = typeWord;
        }
        m_pickedIDs = {0, 0};
        m_maskID = static_cast<std::uint16_t>(stroke.flags & k_idBits);
      }
    }
    if (m_maskOctreeShader != nullptr) {
      VF::Shader& shader = *m_maskOctreeShader;
      shader.Use();
      // Neither SetMaskBrushUniforms nor PaintMaskBrick writes these switches, so they are set for
      // each stroke; otherwise the previous stroke's values would apply. The blank bit is
      // inverted: set means u_paintVisible 0.
      SetInt(shader, "u_paintVisible", (stroke.flags & k_maskBlankBit) != 0 ? 0 : 1);
      SetInt(shader, "u_editCurrent", (stroke.flags & k_editCurrentBit) != 0 ? 1 : 0);
      if (m_idToClear == 0) {
        SetInt(shader, "u_considerPlanes", (stroke.flags & k_considerPlanesBit) != 0 ? 1 : 0);
        SetInt(shader, "u_editPainted", (stroke.flags & k_editPaintedBit) != 0 ? 1 : 0);
      }
    }
    // The volume is its own reference box, so the brick corners become 0 and 1 and one dispatch
    // covers the whole mask.
    PaintMaskBrick(volumeBox, volumeBox, roiBox);
  }

  m_eraseMask = erase;
  m_idToClear = idToClear;
  m_maskID = maskID;
  m_pickedIDs = pickedIDs;
  m_allBricksOperation = allBricks;
  m_flatBrush = flatBrush;
  m_brushPosition = position;
  m_brushRadius = radius;
  m_cubeRotation = cubeRotation;
  m_probeRequested = probeRequested;
}
