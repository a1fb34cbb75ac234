#pragma once
// Ray-cast measurements of sample sites in a project.
// A stand-in until the caster itself exists: it records its construction,
// destruction and the per-frame call in the shell trace (core/coretrace.h),
// and holds what the volume's analysis passes and drawing ask of it with
// settable answers: its transform (and a saved copy), its plane resolution,
// the intensity profiles handed to it, and whether it has a colour map.
#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "misc/coretrace.h"
#include "vfframework/vfopengl.h"

class Core;

class RayCaster {
 public:
  explicit RayCaster(Core* core) : m_core(core) { ShellTrace::Add("RayCaster"); }
  ~RayCaster() {
    if (m_colorMap != 0) glDeleteTextures(1, &m_colorMap);
    ShellTrace::Add("~RayCaster");
  }
  RayCaster(const RayCaster&) = delete;
  RayCaster& operator=(const RayCaster&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("RayCaster::Update"); }
  Core* GetCore() const { return m_core; }

  glm::mat4 GetTransform() const { return m_transform; }
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  // Keeps the current transform to return to, with its saved mark.
  void SaveTransform(bool saved) {
    m_savedTransform = m_transform;
    m_isTransformSaved = saved;
  }
  glm::mat4 GetSavedTransform() const { return m_savedTransform; }
  bool IsTransformSaved() const { return m_isTransformSaved; }

  glm::vec2 GetPlaneResolution() const { return m_planeResolution; }
  void SetPlaneResolution(const glm::vec2& resolution) { m_planeResolution = resolution; }
  // The stand-in sets the resolution a test chose for it and keeps the
  // voxel size it was given.
  void SetPlaneResolutionFromVoxelSize(const glm::vec3& voxelSize) {
    m_lastVoxelSize = voxelSize;
    m_planeResolution = m_resolutionFromVoxelSize;
  }
  void SetResolutionFromVoxelSize(const glm::vec2& resolution) { m_resolutionFromVoxelSize = resolution; }
  glm::vec3 GetLastVoxelSize() const { return m_lastVoxelSize; }
  int GetMaxPlaneResolution() const { return 256; }

  // Tables of plane width x height rows of one value per distance interval.
  void SetIntensityProfiles(const std::vector<std::vector<float>>& sums, const std::vector<std::vector<float>>& weights,
                            const std::vector<std::vector<float>>& counts) {
    m_profiles = {sums, weights, counts};
  }
  const std::array<std::vector<std::vector<float>>, 3>& GetIntensityProfiles() const { return m_profiles; }

  // The colour map the volume pass uses instead of the palette: a 256 x 1
  // RGBA texture, made when a test hands one in.
  bool HasColorMap() const { return m_colorMap != 0; }
  void SetColorMap(const std::vector<std::uint8_t>& rgba256) {
    if (rgba256.size() != 256 * 4) return;
    if (m_colorMap == 0) glGenTextures(1, &m_colorMap);
    glBindTexture(GL_TEXTURE_2D, m_colorMap);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba256.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  void UploadColorMap(int unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, m_colorMap);
    glActiveTexture(GL_TEXTURE0);
  }
  unsigned GetColorMapTexture() const { return m_colorMap; }

 private:
  Core* m_core;
  glm::mat4 m_transform{1.0f};
  glm::mat4 m_savedTransform{1.0f};
  bool m_isTransformSaved = false;
  glm::vec2 m_planeResolution{0.0f};
  glm::vec2 m_resolutionFromVoxelSize{0.0f};
  glm::vec3 m_lastVoxelSize{0.0f};
  std::array<std::vector<std::vector<float>>, 3> m_profiles;
  GLuint m_colorMap = 0;
};
