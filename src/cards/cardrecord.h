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
// The binary form is in cards/cardrecordcodec.h; the JSON operations take
// and give Json::Value, which callers include themselves.
#include <cstdint>
#include <map>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace Json {
class Value;
}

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

  // The host's card document: title, description, name, "pose",
  // "scenePose", "satelliteData" (the settings as parsed JSON, or their
  // text when they do not parse) and "frame". No second project, no images.
  Json::Value ToJson() const;
  // Fills the card from such a document; members it does not mention keep
  // their values, and m_hasPose says whether it carried a user pose. Never
  // throws: members of the wrong type are ignored with a warning.
  void FromJson(Json::Value document);
  // The user pose from {"position": vec, "rotation": quat}, given as an
  // object or as JSON text; true when either member was found.
  bool PoseFromJson(Json::Value value);
  // The scene pose from {"position", "rotation", "scale"}, object or text.
  void ScenePoseFromJson(Json::Value value);
};

// The cards of one project by card id, in key order.
using ProjectCards = std::map<std::string, CardRecord>;
