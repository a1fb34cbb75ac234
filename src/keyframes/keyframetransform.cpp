/*
 * Blends two poses at a time between them, and turns matrices into poses and back. The spline path
 * feeds a linear parameter into a Catmull-Rom segment shaped by the outer neighbours; the ease
 * path needs no neighbours and bends the parameter with a smoothstep instead. Each field of a pose
 * is blended on its own, so a splined rotation runs over its four quaternion components and is
 * normalised afterwards. The functions keep no state between calls.
 */
#include "keyframes/keyframetransform.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace {

// Linear fraction of the interval, not clamped: t0 = 1000, t1 = 3000 and t = 1500 give 0.25.
float BlendParameter(int t0, int t1, int t) {
  // A zero interval has no inside: the blend sits at its start.
  if (t1 == t0) return 0.0f;
  return static_cast<float>(t - t0) / static_cast<float>(t1 - t0);
}

// The slope is zero at both ends, so an eased blend starts and stops gently: 0.25 becomes 0.1875 -
// 0.03125 = 0.15625.
float Smoothstep(float u) { return 3.0f * u * u - 2.0f * u * u * u; }

// One Barry-Goldman weighting of two points over the knot interval [ka, kb].
template <typename T>
T Lerp(const T& a, const T& b, float ka, float kb, float s) {
  // Gives a at s = ka and b at s = kb, and extrapolates outside them. The knots must differ, which
  // CentripetalSegment checks before it calls this.
  return ((kb - s) * a + (s - ka) * b) / (kb - ka);
}

template <typename T>
T CentripetalSegment(T p0, const T& p1, const T& p2, T p3, float u, float d01, float d12, float d23) {
  const float k0 = 0.0f;
  // The d values are squared distances, so the power 0.25 spaces the knots by the square root of
  // the distance: points 4 apart give 16 and a knot step of 2.
  const float k1 = std::pow(d01, 0.25f);
  const float k2 = k1 + std::pow(d12, 0.25f);
  const float k3 = k2 + std::pow(d23, 0.25f);
  // Two neighbouring points that coincide (an outer neighbour 0.01 short of
  // its key frame, or distances too small for a float's square) leave a
  // knot interval of zero, and the weights would be 0 / 0: the segment is
  // then the straight blend between the two key frames.
  if (k1 == k0 || k2 == k1 || k3 == k2) return p1 + (p2 - p1) * u;
  // u covers the middle interval only. At u = 0, a1, a2 and b1 all equal p1; at u = 1, a2, a3 and
  // b2 all equal p2; so the curve meets both key frames.
  const float s = k1 + u * (k2 - k1);
  const T a1 = Lerp(p0, p1, k0, k1, s);
  const T a2 = Lerp(p1, p2, k1, k2, s);
  const T a3 = Lerp(p2, p3, k2, k3, s);
  const T b1 = Lerp(a1, a2, k0, k2, s);
  const T b2 = Lerp(a2, a3, k1, k3, s);
  return Lerp(b1, b2, k1, k2, s);
}

float Dot(const glm::quat& a, const glm::quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

glm::quat SplineQuat(glm::quat before, const glm::quat& from, glm::quat to, glm::quat after, float u) {
  // q and -q are the same rotation, but blending their components would pass near zero, so
  // neighbours are brought to one sign. `to` goes first because `after` is compared with the sign
  // it ends up with.
  if (Dot(to, from) < 0.0f) to = -to;
  if (Dot(before, from) < 0.0f) before = -before;
  if (Dot(after, to) < 0.0f) after = -after;
  glm::quat q;
  q.x = SplineFloat(before.x, from.x, to.x, after.x, u);
  q.y = SplineFloat(before.y, from.y, to.y, after.y, u);
  q.z = SplineFloat(before.z, from.z, to.z, after.z, u);
  q.w = SplineFloat(before.w, from.w, to.w, after.w, u);
  const float length = std::sqrt(Dot(q, q));
  // The negated test also catches a length that is not a number, which a plain comparison with
  // zero would let through.
  if (!(length > 0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return glm::quat(q.w / length, q.x / length, q.y / length, q.z / length);
}

}  // namespace

glm::vec3 SplineVec3(const glm::vec3& p0In, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3In, float u) {
  glm::vec3 p0 = p0In;
  // At the first key frame KeyFrameSpans::Choose names `from` again as `before`; the nudge keeps
  // the first knot interval above zero there.
  if (p0 == p1) p0 -= glm::vec3(0.01f);
  // P3 is shifted whether or not it equals P2, which it does when there is no later key frame.
  const glm::vec3 p3 = p3In + glm::vec3(0.01f);
  if (p1 == p2) return p1;
  const auto squared = [](const glm::vec3& a, const glm::vec3& b) { return glm::dot(b - a, b - a); };
  return CentripetalSegment(p0, p1, p2, p3, u, squared(p0, p1), squared(p1, p2), squared(p2, p3));
}

// Scalar form of SplineVec3. The points 0, 0, 1, 1 become -0.01, 0, 1, 1.01, which puts the knots
// at 0, 0.1, 1.1 and 1.2.
float SplineFloat(float p0, float p1, float p2, float p3, float u) {
  if (p0 == p1) p0 -= 0.01f;
  if (p1 == p2) return p1;
  p3 += 0.01f;
  const auto squared = [](float a, float b) { return (b - a) * (b - a); };
  return CentripetalSegment(p0, p1, p2, p3, u, squared(p0, p1), squared(p1, p2), squared(p2, p3));
}

KeyFrameTransform SplineKeyFrameTransform(int t0, const KeyFrameTransform& from, int t1, const KeyFrameTransform& to, int t,
                                          const KeyFrameTransform& before, const KeyFrameTransform& after) {
  const float u = BlendParameter(t0, t1, t);
  KeyFrameTransform result;
  result.position = SplineVec3(before.position, from.position, to.position, after.position, u);
  result.rotation = SplineQuat(before.rotation, from.rotation, to.rotation, after.rotation, u);
  result.scale = SplineFloat(before.scale, from.scale, to.scale, after.scale, u);
  result.secondaryPosition =
      SplineVec3(before.secondaryPosition, from.secondaryPosition, to.secondaryPosition, after.secondaryPosition, u);
  result.secondaryRotation =
      SplineQuat(before.secondaryRotation, from.secondaryRotation, to.secondaryRotation, after.secondaryRotation, u);
  result.secondaryScale = SplineFloat(before.secondaryScale, from.secondaryScale, to.secondaryScale, after.secondaryScale, u);
  return result;
}

KeyFrameTransform EaseKeyFrameTransform(int t0, const KeyFrameTransform& from, int t1, const KeyFrameTransform& to, int t) {
  const float s = Smoothstep(BlendParameter(t0, t1, t));
  KeyFrameTransform result;
  result.position = from.position + (to.position - from.position) * s;
  result.rotation = glm::slerp(from.rotation, to.rotation, s);
  result.scale = from.scale + (to.scale - from.scale) * s;
  result.secondaryPosition = from.secondaryPosition + (to.secondaryPosition - from.secondaryPosition) * s;
  result.secondaryRotation = glm::slerp(from.secondaryRotation, to.secondaryRotation, s);
  result.secondaryScale = from.secondaryScale + (to.secondaryScale - from.secondaryScale) * s;
  return result;
}

glm::vec3 EaseVec3(int t0, const glm::vec3& a, int t1, const glm::vec3& b, int t) {
  return a + (b - a) * Smoothstep(BlendParameter(t0, t1, t));
}

KeyFrameTransform KeyFrameTransformFromMatrix(const glm::mat4& m) {
  KeyFrameTransform result;
  result.position = glm::vec3(m[3]);
  result.scale = glm::length(glm::vec3(m[0]));
  glm::mat3 rotation(m);
  // quat_cast expects a pure rotation, so the scale is divided out of all three columns. A zero
  // scale is left alone, as 0 / 0 would spoil the quaternion.
  if (result.scale != 0.0f) rotation /= result.scale;
  result.rotation = glm::quat_cast(rotation);
  return result;
}

glm::mat4 KeyFrameTransformToMatrix(const KeyFrameTransform& transform) {
  const glm::mat4 translated = glm::translate(glm::mat4(1.0f), transform.position);
  // A point is scaled first, then rotated, then moved; the secondary triple takes no part.
  return glm::scale(translated * glm::mat4_cast(transform.rotation), glm::vec3(transform.scale));
}
