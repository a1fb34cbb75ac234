#pragma once
// The pose a camera key frame holds and the working form of every matrix the
// key-frame tracks blend: a position, a rotation and a uniform scale, twice.
// Sixteen floats in the stored order; the blends between two poses.
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

struct KeyFrameTransform {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // w first in glm's constructor: the identity
  float scale = 1.0f;
  glm::vec3 secondaryPosition{0.0f};
  glm::quat secondaryRotation{1.0f, 0.0f, 0.0f, 0.0f};
  float secondaryScale = 1.0f;

  bool operator==(const KeyFrameTransform&) const = default;
};

// Centripetal Catmull-Rom segment from `from` at t0 to `to` at t1, with the
// outer neighbours as control points, evaluated at t.
KeyFrameTransform SplineKeyFrameTransform(int t0, const KeyFrameTransform& from, int t1, const KeyFrameTransform& to, int t,
                                          const KeyFrameTransform& before, const KeyFrameTransform& after);
// Smoothstep-eased blend of two poses (shorter-arc slerp of the rotations).
KeyFrameTransform EaseKeyFrameTransform(int t0, const KeyFrameTransform& from, int t1, const KeyFrameTransform& to, int t);
glm::vec3 EaseVec3(int t0, const glm::vec3& a, int t1, const glm::vec3& b, int t);

// The segments themselves, u in [0, 1]: the points are P0 = before,
// P1 = from, P2 = to, P3 = after.
glm::vec3 SplineVec3(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3, float u);
float SplineFloat(float p0, float p1, float p2, float p3, float u);

// Position, uniform scale (the first column's length) and rotation of a
// matrix; the secondary triple keeps its default.
KeyFrameTransform KeyFrameTransformFromMatrix(const glm::mat4& m);
// translate(position) x rotate(rotation) x scale(scale).
glm::mat4 KeyFrameTransformToMatrix(const KeyFrameTransform& transform);
