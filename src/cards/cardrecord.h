#pragma once
// One picture card: a saved view of the room. Which project (and which
// second, attached one) was open, where the viewer stood and looked, where
// the projects stood, the time point shown, each project's render settings,
// and a picture of the view with its thumbnail. A plain value: every member
// is public because the host reads and writes each one. A card without a
// second project has an empty second name, or "\n" when it came from a
// session.
//
// The header sits in the data layer (cmake/layers.txt) so that the voxel
// road can build cards; it may include only glm and the standard library.
#include <cstdint>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

struct CardRecord {
  // glm::quat's constructor takes w first; these are all the identity.
  glm::vec3 m_user_position{0.0f, 0.0f, 0.0f};
  glm::quat m_user_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 m_scene_position{0.0f, 0.0f, 0.0f};
  glm::quat m_scene_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 m_scene_scale{1.0f, 1.0f, 1.0f};
  glm::vec3 m_position_2{0.0f, 0.0f, 0.0f};
  glm::quat m_rotation_2{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 m_scale_2{1.0f, 1.0f, 1.0f};
  std::string m_title;
  std::string m_description;
  std::string m_projectName;
  std::string m_projectName_2;
  std::string m_shaderSettings;
  std::string m_shaderSettings_2;
  std::string m_imageFilename;
  std::string m_imageDataFull;
  std::string m_imageDataThumbnail;
  // -1: no time point was recorded.
  std::int32_t m_currentFrame = -1;
  // False: the poses above mean nothing and the card only names its project.
  bool m_hasPose = false;
  bool m_has_2 = false;
};
