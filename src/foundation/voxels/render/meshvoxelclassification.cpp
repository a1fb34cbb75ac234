/*
 * Classifies the voxels of a raster with one compute dispatch and writes the result, inside bytes
 * or 16-bit labels, over the raster's own data. ExtractMeshVoxelsOnGpu checks its input, binds the
 * mask, the uploaded samples and one output image, sets the uniforms, dispatches, and reads the
 * output back. A mask in normalised 16-bit form first goes through ReadMaskBrick into a
 * LabelTexture, so that an integer sampler can read it. The textures it creates are local to the
 * call, and the caller's mask is bound only for the dispatch.
 */
#include "foundation/voxels/render/meshvoxelclassification.h"

#include <memory>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/logging.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr int k_groupEdge = 4;
constexpr unsigned k_colourMapUnit = 5;
constexpr unsigned k_maskUnit = 6;
constexpr unsigned k_voxelUnit = 7;
// The volume pass's unit for the same samples (DenseVoxelRenderer).
constexpr unsigned k_integerVoxelUnit = 8;

bool IsIntegerFormat(int format) { return format == GL_R32UI || format == GL_RGB32UI || format == GL_RGBA32UI; }

// The 16-bit output the program declares r16ui on image unit 2: a texture of
// that exact format, so the image binding matches the declaration.
class LabelTexture {
 public:
  // The raster must have two bytes per voxel. Its bits are taken as they are, so half-float data
  // goes through unconverted.
  explicit LabelTexture(const Raster& raster) {
    // Integer textures are never filtered.
    const glm::ivec3 size = raster.GetSize();
    glGenTextures(1, &m_name);
    glBindTexture(GL_TEXTURE_3D, m_name);
    GLint saved = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved);
    // Rows are taken as padded to four bytes: three voxels of two bytes occupy 8 bytes, not 6.
    // Another alignment left set by earlier code would shear the volume.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16UI, size.x, size.y, size.z, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                 raster.GetData());
    glPixelStorei(GL_UNPACK_ALIGNMENT, saved);
    // The default minifying filter expects mipmaps, and an integer texture with a linear filter is
    // incomplete, so sampling needs both set to nearest.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_3D, 0);
  }
  ~LabelTexture() { glDeleteTextures(1, &m_name); }
  // A copy would delete the same texture name a second time.
  LabelTexture(const LabelTexture&) = delete;
  LabelTexture& operator=(const LabelTexture&) = delete;
  GLuint Name() const { return m_name; }

 private:
  GLuint m_name = 0;
};

// Sets the row alignment for read-backs and restores the earlier value when the scope ends,
// whichever return is taken.
class PackAlignment4 {
 public:
  PackAlignment4() {
    glGetIntegerv(GL_PACK_ALIGNMENT, &m_saved);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
  }
  ~PackAlignment4() { glPixelStorei(GL_PACK_ALIGNMENT, m_saved); }
  PackAlignment4(const PackAlignment4&) = delete;
  PackAlignment4& operator=(const PackAlignment4&) = delete;

 private:
  GLint m_saved = 4;
};

// Rounds up so a partial group still counts: 8 voxels need 2 groups, 9 need 3.
int CeilGroups(int voxels) { return (voxels + k_groupEdge - 1) / k_groupEdge; }

}  // namespace

Raster ReadMaskBrick(const BrickTexture& brick) {
  if (!brick.HasData() || (brick.GetInternalFormat() != GL_R16 && brick.GetInternalFormat() != GL_R16UI)) {
    return Raster();
  }
  Raster ids = Raster::ConstructEmpty(Raster::R16, brick.GetSize());
  PackAlignment4 alignment;
  // An integer texture can only be read with the integer format. A normalised one read as unsigned
  // shorts gives its stored 0 to 65535 values back, so both forms yield the same ids.
  glGetTextureImage(brick.GetTextureID(), 0, brick.GetInternalFormat() == GL_R16UI ? GL_RED_INTEGER : GL_RED,
                    GL_UNSIGNED_SHORT, static_cast<GLsizei>(ids.GetDataSize()), ids.GetData());
  return ids;
}

bool ExtractMeshVoxelsOnGpu(Raster& raster, VF::Shader& shader, BrickTexture& maskBrick,
                            MeshVoxelClassification& settings) {
  settings.groups = glm::ivec3(0);
  // These first checks come before anything is created or bound, so their returns have nothing to
  // undo.
  if (!raster.Valid()) {
    Print(1, "A raster of surface creation holds no voxels; it is not classified.");
    return false;
  }
  if (!shader.IsLinked()) {
    Print(1, "The program \"%s\" is not linked; a raster of surface creation is not classified.",
          shader.GetName().c_str());
    return false;
  }
  const Raster::DataType type = raster.GetDataType();
  if (settings.labelOutput && type != Raster::R16 && type != Raster::RHF) {
    Print(1, "A raster of surface creation with %zu bytes per voxel cannot hold 16-bit labels; it is not classified.",
          raster.GetBytesPerVoxel());
    return false;
  }
  const glm::ivec3 size = raster.GetSize();

  // The program reads the mask through an unsigned-integer sampler, which
  // gives undefined values from a normalised 16-bit texture (the form the
  // bricks upload masks in): the ids are copied into an R16UI texture of the
  // same size for the dispatch.
  std::unique_ptr<LabelTexture> integerMask;
  if (maskBrick.GetInternalFormat() == GL_R16) integerMask = std::make_unique<LabelTexture>(ReadMaskBrick(maskBrick));
  // Binding and unbinding go through one switch, so the refusal path and the normal end both undo
  // whichever mask texture was used.
  const auto bindMask = [&](bool bind) {
    if (integerMask) {
      glActiveTexture(GL_TEXTURE0 + k_maskUnit);
      glBindTexture(GL_TEXTURE_3D, bind ? integerMask->Name() : 0);
      glActiveTexture(GL_TEXTURE0);
    } else if (bind) {
      maskBrick.Bind(k_maskUnit);
    } else {
      maskBrick.Unbind();
    }
  };
  bindMask(true);
  BrickTexture input;
  input.CreatePlaceholder();
  input.Upload(raster);
  if (input.IsRefused()) {
    // The mask is already bound here, unlike at the earlier refusals, and has to be released
    // first.
    bindMask(false);
    Print(1, "A raster of surface creation could not be uploaded; it is not classified.");
    return false;
  }
  // Only one of the two outputs exists per call.
  BrickTexture bytes;
  std::unique_ptr<LabelTexture> labels;
  if (settings.labelOutput) {
    // The raster gives the output its size and its starting contents.
    labels = std::make_unique<LabelTexture>(raster);
    glBindImageTexture(2, labels->Name(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16UI);
  } else {
    bytes.CreatePlaceholder();
    bytes.UploadAsBytes(raster);
    glBindImageTexture(1, bytes.GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
  }
  input.Bind(k_voxelUnit);
  // 32-bit integer samples upload as unsigned-integer textures, which the
  // program's float sampler cannot read: they go to its integer sampler too.
  const bool integerVoxels = IsIntegerFormat(input.GetInternalFormat());
  if (integerVoxels) {
    glActiveTexture(GL_TEXTURE0 + k_integerVoxelUnit);
    glBindTexture(GL_TEXTURE_3D, input.GetTextureID());
    glActiveTexture(GL_TEXTURE0);
  }

  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  if (static_cast<GLuint>(current) != shader.GetProgram()) shader.Use();
  const glm::vec3 extent = settings.regionMax - settings.regionMin;
  // Takes the creation region to the unit cube: with a region from 0.25 to 0.75, the coordinate
  // 0.5 maps to (0.5 - 0.25) / 0.5 = 0.5. The region needs some extent on each axis, or the matrix
  // has no inverse.
  const glm::mat4 toRegion =
      glm::inverse(glm::scale(glm::translate(glm::mat4(1.0f), settings.regionMin), extent));
  // Keeps the channel count below from dividing by zero. A voxel of 6 bytes at 2 per channel gives
  // 3 channels.
  const int bytesPerChannel = settings.bytesPerChannel > 0 ? settings.bytesPerChannel : 1;
  VF::SetUniform(shader, "u_roiITransform", toRegion);
  VF::SetUniform(shader, "u_rasterSize", size);
  VF::SetUniform(shader, "u_channelCount", static_cast<int>(raster.GetBytesPerVoxel()) / bytesPerChannel);
  VF::SetUniform(shader, "u_bbMin", settings.boxMin);
  VF::SetUniform(shader, "u_bbMax", settings.boxMax);
  VF::SetUniform(shader, "u_rangeMin", settings.rangeMin);
  VF::SetUniform(shader, "u_rangeMax", settings.rangeMax);
  VF::SetUniform(shader, "u_colormap", static_cast<int>(k_colourMapUnit));
  VF::SetUniform(shader, "u_mask", static_cast<int>(k_maskUnit));
  VF::SetUniform(shader, "u_voxels", static_cast<int>(k_voxelUnit));
  VF::SetUniform(shader, "u_voxelsInteger", static_cast<int>(k_integerVoxelUnit));
  VF::SetUniform(shader, "u_integerVoxels", integerVoxels ? 1 : 0);
  VF::SetUniform(shader, "u_positiveMask", ConfigManager::GetBoolVariable("positiveMask") ? 1.0f : 0.0f);
  VF::SetUniform(shader, "u_channel", settings.channel);
  VF::SetUniform(shader, "u_bpChn", bytesPerChannel);
  VF::SetUniform(shader, "u_splitByID", settings.labelOutput ? 1 : 0);
  VF::SetUniform(shader, "u_cullOnly", settings.cullOnly ? 1 : 0);
  VF::SetUniform(shader, "u_maskType", settings.maskOctreeMask ? 1.0f : 0.0f);

  // An edge of 130 voxels gives 33 groups. Invocations of the last group that lie past the edge
  // store nothing, since image writes outside the texture are discarded.
  settings.groups = glm::ivec3(CeilGroups(size.x), CeilGroups(size.y), CeilGroups(size.z));
  glDispatchCompute(static_cast<GLuint>(settings.groups.x), static_cast<GLuint>(settings.groups.y),
                    static_cast<GLuint>(settings.groups.z));
  // The texture update bit is the one glGetTextureImage relies on; without it the read-back could
  // miss the shader's writes.
  glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
  bindMask(false);
  input.Unbind();
  // BrickTexture input does not know of this second binding, so it is cleared by hand.
  if (integerVoxels) {
    glActiveTexture(GL_TEXTURE0 + k_integerVoxelUnit);
    glBindTexture(GL_TEXTURE_3D, 0);
    glActiveTexture(GL_TEXTURE0);
  }

  // Passed as the buffer size, so OpenGL raises an error instead of writing past the raster if the
  // texture holds more. It stays right after the type change below, as both types take two bytes.
  const GLsizei length = static_cast<GLsizei>(raster.GetDataSize());
  PackAlignment4 alignment;
  if (settings.labelOutput) {
    // The same bytes, now read as unsigned 16-bit labels.
    if (type == Raster::RHF) raster.SetDataType(Raster::R16);
    glGetTextureImage(labels->Name(), 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, length, raster.GetData());
    glBindImageTexture(2, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16UI);
  } else {
    glGetTextureImage(bytes.GetTextureID(), 0, GL_RED, GL_UNSIGNED_BYTE, length, raster.GetData());
    glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8);
  }
  return true;
}
