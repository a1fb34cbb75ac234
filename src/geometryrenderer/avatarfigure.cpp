// The avatar figure of the head-up mirror, built from the renderer's own
// primitives: a wire-frame head, a textured face plate, eyes, mouth, brows
// and a party hat. Everything goes into the renderer's lists and is cleared
// with them; the figure keeps no state.
#include <algorithm>
#include <initializer_list>

#include <glm/glm.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr float k_frameSize = 0.006f;
constexpr float k_lineSize = 0.0032f;
constexpr float k_crossSize = 0.003f;
constexpr float k_eyeSize = 0.012f;
constexpr float k_hatBaseSize = 0.0632f;
// Features sit just in front of the face plate (negative z is the front).
constexpr float k_featureDepth = -0.0072f;
// Twice the feature depth, so the arched eyes stand further in front of the plate than the other
// features.
constexpr float k_archDepth = -0.0144f;
constexpr float k_hatTilt = 0.125f;

// Places points given in the head's own frame.
class HeadFrame {
 public:
  // Holds references to both the renderer and the matrix, so a frame must not outlive the call
  // whose arguments it was built from.
  HeadFrame(GeometryRenderer& renderer, const glm::mat4& transform) : m_renderer(renderer), m_transform(transform) {}

  // The w of 1 lets the translation of the transform apply; the resulting w is dropped without a
  // division, so the transform has to be affine.
  glm::vec3 Place(const glm::vec3& local) const { return glm::vec3(m_transform * glm::vec4(local, 1.0f)); }
  void Add(const glm::vec3& local, float size, const glm::ivec4& colour) {
    m_renderer.AddVertex(Place(local), size, colour);
  }
  // One sphere-and-tube run through the points (x, y) at depth `z`.
  void Run(std::initializer_list<glm::vec2> points, float z, float size, const glm::ivec4& colour) {
    // The run takes in whatever vertices are still open in the renderer, so callers close their
    // own runs before calling this.
    for (const glm::vec2& p : points) Add(glm::vec3(p, z), size, colour);
    m_renderer.EndSpheresAndTubes();
  }

 private:
  GeometryRenderer& m_renderer;
  const glm::mat4& m_transform;
};

// Callers pass colours in 0..255; the alpha of 255 makes the figure solid.
glm::ivec4 Opaque(const glm::ivec3& colour) { return glm::ivec4(colour, 255); }

// Draws the head as a larger front rectangle, a smaller one 0.12 behind it, and four struts
// joining their corners.
void AddHeadFrame(HeadFrame& head, GeometryRenderer& renderer, const glm::ivec4& front, const glm::ivec4& back) {
  const glm::vec3 frontCorners[4] = {
      {-0.18f, -0.12f, 0.0f}, {-0.18f, 0.12f, 0.0f}, {0.18f, 0.12f, 0.0f}, {0.18f, -0.12f, 0.0f}};
  const glm::vec3 backCorners[4] = {
      {-0.12f, -0.06f, 0.12f}, {-0.12f, 0.06f, 0.12f}, {0.12f, 0.06f, 0.12f}, {0.12f, -0.06f, 0.12f}};
  // Five steps over four corners (0, 1, 2, 3, 0) bring the strip back to its start; with four
  // steps one edge of the rectangle would be missing.
  for (int i = 0; i <= 4; ++i) head.Add(frontCorners[i % 4], k_frameSize, front);
  renderer.EndSpheresAndTubes();
  for (int i = 0; i <= 4; ++i) head.Add(backCorners[i % 4], k_frameSize, back);
  renderer.EndSpheresAndTubes();
  // Each strut is a run of its own. In one common run a tube would also join the back corner of
  // one strut to the front corner of the next.
  for (int i = 0; i < 4; ++i) {
    head.Add(frontCorners[i], k_frameSize, front);
    head.Add(backCorners[i], k_frameSize, back);
    renderer.EndSpheresAndTubes();
  }
}

void AddEyes(HeadFrame& head, GeometryRenderer& renderer, int emotion, const glm::ivec4& colour) {
  const float z = k_featureDepth;
  // Each eye is a cross of two separate diagonals; one run would add a tube between the strokes.
  if (emotion == 5) {
    for (float side : {-1.0f, 1.0f}) {
      head.Run({{side * 0.045f, 0.018f}, {side * 0.021f, 0.042f}}, z, k_crossSize, colour);
      head.Run({{side * 0.021f, 0.018f}, {side * 0.045f, 0.042f}}, z, k_crossSize, colour);
    }
    return;
  }
  if (emotion == 4) {
    // The left arch first, then its mirror image.
    for (float side : {1.0f, -1.0f}) {
      head.Run({{side * -0.0197f, 0.0325f}, {side * -0.0263f, 0.04f}, {side * -0.0397f, 0.04f},
                {side * -0.0463f, 0.0325f}},
               k_archDepth, k_lineSize, colour);
    }
    return;
  }
  // Closed as spheres only, since a strip would draw a tube from one eye to the other.
  head.Add({-0.033f, 0.03f, z}, k_eyeSize, colour);
  head.Add({0.033f, 0.03f, z}, k_eyeSize, colour);
  renderer.EndSpheres();
}

// A closed outline whose upper lip is fixed and whose lower lip lies at -d. At d = 0.03 the lower
// lip falls on the upper one at -0.03; at d = 0.09 the mouth is wide open.
void AddSmile(HeadFrame& head, float d, const glm::ivec4& colour) {
  head.Run({{0.048f, -0.0225f}, {0.024f, -0.03f}, {-0.024f, -0.03f}, {-0.048f, -0.0225f}, {-0.024f, -d},
            {0.024f, -d}, {0.048f, -0.0225f}},
           k_featureDepth, k_lineSize, colour);
}

void AddBrowsAndFrown(HeadFrame& head, GeometryRenderer& renderer, int emotion, float level, float d,
                      const glm::ivec4& colour) {
  // The brows sink a little as the level rises. At level 0 the base is 0.05 and the raised end
  // 0.0625: emotion 2 raises the inner ends, at x 0.0165, and emotion 3 the outer ones, at x
  // 0.0495. At level 1 the two heights are 0.045 and 0.05625.
  const float base = 0.05f - 0.005f * level;
  const float a = emotion == 2 ? base : 1.25f * base;
  const float b = emotion == 2 ? 1.25f * base : base;
  head.Run({{-0.0495f, a}, {-0.0165f, b}}, k_featureDepth, k_lineSize, colour);
  head.Run({{0.0495f, a}, {0.0165f, b}}, k_featureDepth, k_lineSize, colour);
  for (const glm::vec2& p : {glm::vec2(0.048f, -0.0375f), glm::vec2(0.024f, -0.03f), glm::vec2(-0.024f, -0.03f),
                             glm::vec2(-0.048f, -0.0375f)}) {
    head.Add(glm::vec3(p, k_featureDepth), k_lineSize, colour);
  }
  // A barely open frown stays a single curve.
  if (level > 0.1f) {
    // These points continue the curve, which is still open: down to the lower edge at -d, across,
    // and back to the first point, so that the outline closes.
    head.Add({-0.048f, -d, k_featureDepth}, k_lineSize, colour);
    head.Add({0.048f, -d, k_featureDepth}, k_lineSize, colour);
    head.Add({0.048f, -0.0375f, k_featureDepth}, k_lineSize, colour);
  }
  renderer.EndSpheresAndTubes();
}

// The cone is a single tube whose two ends have very different sizes. EndTubes adds no spheres,
// which would otherwise put a ball of the base's size at the brim. Three short strokes from the
// tip form the tassel. With tilt 0 the tip is at (0, 0.225) above the base at (0, 0.075); with
// 0.125 their x values are -0.19375 and -0.125.
void AddHat(HeadFrame& head, GeometryRenderer& renderer, float tilt, const glm::ivec4& colour) {
  const float z = k_featureDepth;
  const glm::vec2 tip(-1.55f * tilt, 0.225f);
  head.Add(glm::vec3(tip, z), k_lineSize, colour);
  head.Add({-tilt, 0.075f, z}, k_hatBaseSize, colour);
  renderer.EndTubes();
  for (const glm::vec2& end : {glm::vec2(-1.5f * tilt, 0.255f), glm::vec2(-(1.5f * tilt - 0.008f), 0.245f),
                               glm::vec2(-(1.5f * tilt + 0.02f), 0.245f)}) {
    head.Run({tip, end}, z, k_lineSize, colour);
  }
}

}  // namespace

// Leaves no run open, but expects none either: vertices still pending on entry would become part
// of the first rectangle.
void GeometryRenderer::AddGuy(const glm::ivec3& colour, const glm::mat4& transform, float level, bool face,
                              int emotion) {
  HeadFrame head(*this, transform);
  // Integer division darkens the colour: a channel of 255 gives 127 for the front lines and 25 for
  // the back rectangle, which makes the back look further away.
  const glm::ivec4 line = Opaque(colour / 2);
  AddHeadFrame(head, *this, line, Opaque(colour / 2 / 5));
  if (!face) return;

  if (!m_faceTextureLookedUp) {
    // Set before the lookup, so a failed one is not repeated here for every figure and frame.
    m_faceTextureLookedUp = true;
    VF::TexturePtr texture = TextureManager::GetInstance().GetTexture("vxGuyFace.pvr", false);
    // A file that is missing leaves a texture without an image, which would
    // draw the plate black.
    if (texture && texture->GetWidth() > 0 && texture->GetHeight() > 0) m_faceTexture = texture;
  }
  // Has to come before EndPlanes, which copies the current texture into the records. If the
  // texture is null, DrawPlanes skips the plate and the features are still drawn. The setting
  // stays in force for later billboards and planes.
  SetBillboardTexture(m_faceTexture, glm::ivec2(0), glm::ivec2(0));
  const glm::ivec4 white(255);
  // Three corners make one plate, because DrawPlanes takes its records in threes.
  head.Add({-0.18f, -0.12f, 0.0f}, k_frameSize, white);
  head.Add({-0.18f, 0.12f, 0.0f}, k_frameSize, white);
  head.Add({0.18f, -0.12f, 0.0f}, k_frameSize, white);
  EndPlanes();

  AddEyes(head, *this, emotion, line);
  const float clamped = std::clamp(level, 0.0f, 1.0f);
  // The mouth opening: d runs from 0.03 at level 0 to 0.09 at level 1, and the clamp keeps the
  // lower lip within that range.
  const float d = 0.03f + 0.06f * clamped;
  if (emotion == 1) {
    AddSmile(head, d, line);
  } else if (emotion == 2 || emotion == 3) {
    AddBrowsAndFrown(head, *this, emotion, clamped, d, line);
  } else if (emotion == 4) {
    AddSmile(head, d, line);
    AddHat(head, *this, k_hatTilt, line);
  } else {
    // Every other emotion, 5 included, gets a plain mouth. At level 0 all its points lie at y
    // -0.03, so it is a flat line; a higher level lowers the shorter bottom edge.
    head.Run({{0.036f, -0.03f}, {-0.036f, -0.03f}, {-0.024f, -d}, {0.024f, -d}, {0.036f, -0.03f}}, k_featureDepth,
             k_lineSize, line);
  }
}

// Adds the hat alone and upright, without the head, placed in the same frame as in AddGuy.
void GeometryRenderer::AddGuyHat(const glm::ivec3& colour, const glm::mat4& transform) {
  HeadFrame head(*this, transform);
  AddHat(head, *this, 0.0f, Opaque(colour / 2));
}
