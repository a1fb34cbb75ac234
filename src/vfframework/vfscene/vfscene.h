#pragma once
// A frame's draw list: the owner adds the trees to be seen each frame (their
// proxies are copied in), and Draw draws them all with the camera and
// empties the list. The scene kept for the environment also draws the sky
// box behind everything, and keeps the running time that reaches the
// shaders as u_time. Frame thread only.
#include <cstdint>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vftexture/vftexture.h"

namespace VF {

class Camera;
class SceneNode;
class Shader;

class VOXMIRA_API Scene {
 public:
  // Sky-box indices below 0 with a meaning of their own.
  static constexpr int k_skyboxNone = -1;
  static constexpr int k_skyboxGreenScreen = -2;

  Scene();
  // Releases the cube buffer and the sky-box texture.
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Copies the visible proxies of the node and of its visible descendants
  // (an invisible child is skipped with its subtree; the node given is
  // always taken), each with the node's world matrix.
  Scene& Add(SceneNode* node);
  // Draws every proxy with its material, then empties the list. Proxies
  // without material are skipped.
  void Draw(const Camera& camera);
  // Draws every proxy with one shader and no material; the list is emptied
  // only when `clear` is true, so another pass can draw it again.
  void DrawWithShader(const Camera& camera, Shader* shader, bool clear);
  void Clear() { m_proxies.clear(); }
  // Advances the time by the clock time since the last Tick (or since
  // construction).
  void Tick();

  // With createResources the program and the cube buffer are made (once, at
  // start-up); then the index is stored and, when it is 0 or more, the cube
  // map "skybox_<index>.pvr" is fetched from the texture manager. A texture
  // that is not a cube map is refused with a logged error.
  void LoadSkybox(bool createResources, int index);
  // Draws the background for the index: -2 clears to the green-screen
  // colour, any other negative index draws nothing, 0 or more draws the cube
  // map around the camera. A change of index loads the new cube map.
  void DrawSkybox(const Camera& camera, int index);

  const std::vector<RenderProxy>& GetProxies() const { return m_proxies; }
  float GetTime() const { return m_time; }
  int GetSkyboxIndex() const { return m_skyboxIndex; }
  const TexturePtr& GetSkyboxTexture() const { return m_cubeMap; }

 private:
  void Collect(SceneNode* node);

  std::vector<RenderProxy> m_proxies;
  float m_time = 0.0f;
  double m_lastTime = 0.0;

  Shader* m_skyboxShader = nullptr;
  TexturePtr m_cubeMap;
  std::uint32_t m_cubeBuffer = 0;
  std::int32_t m_skyboxIndex = k_skyboxNone;
};

}  // namespace VF
