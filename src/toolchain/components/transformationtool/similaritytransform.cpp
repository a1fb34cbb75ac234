#include "toolchain/components/transformationtool/similaritytransform.h"

#include <cmath>

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <glm/gtc/matrix_transform.hpp>

namespace {
constexpr double k_lineRatio = 1e-6;
}

glm::mat4 SolveSimilarityTransform(const std::vector<PointPair>& pairs) {
  const int n = static_cast<int>(pairs.size());
  if (n == 0) return glm::mat4(std::nanf(""));
  const float inverseCount = 1.0f / static_cast<float>(n);
  glm::vec3 ca(0.0f);
  glm::vec3 cb(0.0f);
  for (const PointPair& p : pairs) {
    ca += p.first;
    cb += p.second;
  }
  ca *= inverseCount;
  cb *= inverseCount;

  float spreadA = 0.0f;
  float spreadB = 0.0f;
  for (const PointPair& p : pairs) {
    const glm::vec3 a = p.first - ca;
    const glm::vec3 b = p.second - cb;
    spreadA += a.x * a.x + a.y * a.y + a.z * a.z;
    spreadB += b.x * b.x + b.y * b.y + b.z * b.z;
  }
  const float g = std::sqrt(spreadB * inverseCount) / std::sqrt(spreadA * inverseCount);

  Eigen::MatrixXf A(4, n);
  Eigen::MatrixXf B(4, n);
  for (int i = 0; i < n; ++i) {
    const glm::vec3 a = g * (pairs[static_cast<std::size_t>(i)].first - ca);
    const glm::vec3 b = pairs[static_cast<std::size_t>(i)].second - cb;
    A.col(i) << a.x, a.y, a.z, 1.0f;
    B.col(i) << b.x, b.y, b.z, 1.0f;
  }
  const Eigen::MatrixXf H = B * A.transpose();
  // A decomposition of numbers that are none may not end: refuse first.
  if (!H.allFinite()) return glm::mat4(std::nanf(""));
  const Eigen::JacobiSVD<Eigen::MatrixXf> svd(H, Eigen::ComputeThinU | Eigen::ComputeThinV);
  Eigen::MatrixXf R = svd.matrixU() * svd.matrixV().transpose();
  if (R.topLeftCorner<3, 3>().determinant() < 0.0f) {
    // A mirrored arrangement: the nearest rotation flips the direction of
    // the smallest singular value (Umeyama's correction). It is taken on
    // the spatial block alone, since the count in the homogeneous corner
    // may equal a spatial singular value, and then the 4 x 4 directions
    // mix the two and no single flip keeps the corner apart.
    const Eigen::Matrix3f spatial = H.topLeftCorner<3, 3>();
    const Eigen::JacobiSVD<Eigen::Matrix3f> block(spatial, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3f flip = Eigen::Matrix3f::Identity();
    flip(2, 2) = -1.0f;
    const Eigen::Matrix3f corrected = block.matrixU() * flip * block.matrixV().transpose();
    R = Eigen::MatrixXf::Identity(4, 4);
    R.topLeftCorner<3, 3>() = corrected;
  }

  glm::mat4 rotation(1.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) rotation[c][r] = R(r, c);
  return glm::translate(glm::mat4(1.0f), cb) * rotation * glm::scale(glm::mat4(1.0f), glm::vec3(g)) *
         glm::translate(glm::mat4(1.0f), -ca);
}

bool HasPlanarSpread(const std::vector<glm::vec3>& points) {
  const Eigen::Index n = static_cast<Eigen::Index>(points.size());
  if (n < 3) return false;
  Eigen::MatrixX3d centred(n, 3);
  for (Eigen::Index i = 0; i < n; ++i) {
    const glm::vec3& p = points[static_cast<std::size_t>(i)];
    centred.row(i) << p.x, p.y, p.z;
  }
  if (!centred.allFinite()) return false;
  const Eigen::RowVector3d centroid = centred.colwise().mean();
  centred.rowwise() -= centroid;
  if (!centred.allFinite()) return false;
  const Eigen::JacobiSVD<Eigen::MatrixX3d> svd(centred);
  const Eigen::Vector3d s = svd.singularValues();
  return std::isfinite(s(0)) && s(0) > 0.0 && s(1) >= k_lineRatio * s(0);
}
