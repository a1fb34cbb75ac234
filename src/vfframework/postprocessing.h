#pragma once
// The chain of full-screen effects drawn over the finished desktop image.
// FXAA (effect 1, switched by the configuration variable "FXAA") is the only
// effect. Per frame the caller runs Update; when HasEnabledEffect is true it
// puts the rendered image into a colour texture of the source size, calls
// SetSourceSize, binds that texture to unit 0, binds the framebuffer that is
// to receive the result and calls Draw. Frame thread only.
#include <memory>
#include <unordered_map>
#include <vector>

#include "misc/vfexport.h"

namespace VF {
class Shader;
class ScreenQuad;
}  // namespace VF

class VOXMIRA_API PostProcessing {
 public:
  static constexpr int k_fxaa = 1;

  PostProcessing();
  ~PostProcessing();
  PostProcessing(const PostProcessing&) = delete;
  PostProcessing& operator=(const PostProcessing&) = delete;

  // Once, at start-up: the FXAA program and the quad over the whole texture.
  void Init();
  // Reads the "FXAA" configuration variable; a change takes effect on the
  // next frame.
  void Update();
  bool HasEnabledEffect() const;
  void SetSourceSize(float width, float height);
  // Leaves GL_FRAMEBUFFER_SRGB enabled when an effect was drawn; restores
  // the depth write mask; touches no binding.
  void Draw();
  // Back to the state before Init (programs stay with the shader manager).
  void Clear();

  float GetSourceWidth() const { return m_sourceWidth; }
  float GetSourceHeight() const { return m_sourceHeight; }
  VF::ScreenQuad* GetQuad() const { return m_quad.get(); }

 private:
  struct Effect {
    VF::Shader* m_program;
    int m_id;
  };

  void SetFxaaUniforms(const VF::Shader& program) const;

  std::vector<Effect> m_effects;
  std::unordered_map<int, bool> m_enabled;
  std::unique_ptr<VF::ScreenQuad> m_quad;
  float m_sourceWidth = 0.0f;
  float m_sourceHeight = 0.0f;
};
