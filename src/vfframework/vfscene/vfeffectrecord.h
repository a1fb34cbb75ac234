#pragma once
// The shading description of one effect of a scene file: the common-profile
// properties (each either a colour and float value or a texture name) that
// a material factory turns into a material instance. Plain values.
#include <cstdint>
#include <string>

#include <glm/vec4.hpp>

namespace VF {

struct EffectProperty {
  // Which part of the property applies; factories read 1 as the float value
  // and 2 as the texture.
  static constexpr std::int32_t k_kindValue = 1;
  static constexpr std::int32_t k_kindTexture = 2;

  std::int32_t kind = 0;
  glm::vec4 color{0.0f, 0.0f, 0.0f, 0.0f};
  float value = 0.0f;
  // A texture file name as the scene's author gave it (any image format).
  std::string texture;
};

struct EffectRecord {
  // The shading technique as numbered by the tool that wrote the file;
  // carried, not interpreted.
  std::int32_t shading = 0;
  EffectProperty emission;
  EffectProperty ambient;
  EffectProperty diffuse;
  EffectProperty specular;
  EffectProperty shininess;
  EffectProperty reflective;
  EffectProperty reflectivity;
  EffectProperty transparent;
  EffectProperty transparency;
  EffectProperty index_of_refraction;
  // Not stored in files: the reader sets it from the node before handing
  // the record to a factory (nonzero for instanced trees).
  std::int32_t instanced = 0;
};

}  // namespace VF
