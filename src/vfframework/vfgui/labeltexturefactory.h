#pragma once
// Renders text labels into textures; as far as the shell asks of it today.
// The texture it hands out is the answer a test sets.
// What it answers is what a test puts in `answers`.
#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <string>

#include "misc/coretrace.h"
#include "vfframework/vftexture/vftexture.h"

class LabelTextureFactory {
 public:
  LabelTextureFactory() {
    ShellTrace::Add("LabelTextureFactory");
  }
  ~LabelTextureFactory() {
    ShellTrace::Add("~LabelTextureFactory");
  }
  LabelTextureFactory(const LabelTextureFactory&) = delete;
  LabelTextureFactory& operator=(const LabelTextureFactory&) = delete;

  void Init() { ShellTrace::Add("LabelTextureFactory::Init"); }
  // The geometry renderer's billboards take the texture as it is handed out.
  VF::TexturePtr GetTexture(const std::string& text, glm::vec4 /*textColor*/, glm::vec4 /*background*/, int /*style*/,
                            glm::ivec2 /*size*/, bool /*flag*/) {
    ShellTrace::Add("LabelTextureFactory::GetTexture(" + text + ")");
    return answers.texture;
  }
  // The side of the square framebuffer that Init makes.
  static constexpr int k_framebufferSize = 128;

  struct Answers {
    VF::TexturePtr texture;
  };
  Answers answers;
};
