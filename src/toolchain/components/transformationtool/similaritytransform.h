#pragma once
// The similarity (rotation, uniform scale, translation) that best carries
// one set of corresponding points onto another, for registering surfaces
// or a second project by points the user placed. Eigen stays in the
// source file.
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

// A first point and the second point it should land on.
struct PointPair {
  glm::vec3 first{0.0f};
  glm::vec3 second{0.0f};
};

// X with second ≈ X · first over the pairs: centroids, the ratio of the
// RMS spreads as the scale, and the rotation from the singular value
// decomposition of the centred cross products, in single precision. A
// mirrored arrangement gets the nearest rotation, never a reflection.
// Points without spread give a matrix that is not finite; callers check
// HasPlanarSpread first and never apply a result that is no number.
VOXMIRA_API glm::mat4 SolveSimilarityTransform(const std::vector<PointPair>& pairs);

// The points, centred, spread along at least two directions: all finite,
// not all coincident, and the second singular value at least 1e-6 of the
// first. Below that the rotation about the line is not determined.
VOXMIRA_API bool HasPlanarSpread(const std::vector<glm::vec3>& points);
