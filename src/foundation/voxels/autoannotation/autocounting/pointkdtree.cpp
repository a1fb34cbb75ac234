/*
 * Builds a balanced KD-tree by sorting and splitting at the median, and finds the points inside a
 * sphere by walking it. The constructor pairs each point with its list position before Build
 * reorders the pairs, so a node can still report the original index. Build and QueryRadius both
 * start at axis 0 and step through the axes in the same order, which lets a query skip whole
 * subtrees. Both public queries run the same search and differ only in what they copy from the
 * nodes.
 */
#include "foundation/voxels/autoannotation/autocounting/pointkdtree.h"

#include <algorithm>

PointKDTree::PointKDTree(const std::vector<Point>& points) : m_emptyNode(NewEmptyNode()) {
  std::vector<Entry> entries;
  entries.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) entries.emplace_back(points[i], static_cast<std::uint64_t>(i));
  m_root = Build(entries.data(), entries.size(), 0);
}

std::shared_ptr<PointKDNode> PointKDTree::NewEmptyNode() { return std::make_shared<PointKDNode>(); }

std::shared_ptr<PointKDNode> PointKDTree::Build(Entry* range, std::size_t length, std::size_t level) {
  if (length == 0) return NewEmptyNode();
  const std::size_t k = range[0].first.size();
  if (length > 1) {
    // at() so that a point too short for this axis throws instead of
    // reading past its coordinates.
    std::sort(range, range + length,
              [level](const Entry& a, const Entry& b) { return a.first.at(level) < b.first.at(level); });
  }
  // The median entry becomes the node and goes to neither child, so each recursion gets a shorter
  // range: four entries give half = 2, two on the left and one on the right.
  const std::size_t half = length / 2;
  auto node = std::make_shared<PointKDNode>();
  node->point = range[half].first;
  node->index = range[half].second;
  const std::size_t next = k > 0 ? (level + 1) % k : 0;
  const std::size_t rightLength = length - half - 1;
  node->left = half > 0 && k > 0 ? Build(range, half, next) : m_emptyNode;
  node->right = rightLength > 0 && k > 0 ? Build(range + half + 1, rightLength, next) : m_emptyNode;
  return node;
}

void PointKDTree::QueryRadius(const std::shared_ptr<PointKDNode>& node, const Point& query, double radius,
                              std::size_t level, std::vector<const PointKDNode*>& found) const {
  // The empty node has no coordinates, so this ends the walk at a missing child and at the root of
  // a tree built from no points.
  if (node == nullptr || node->point.empty()) return;
  double squared = 0.0;
  for (std::size_t i = 0; i < node->point.size(); ++i) {
    const double d = node->point[i] - query.at(i);
    squared += d * d;
  }
  const double radiusSquared = radius * radius;
  if (squared <= radiusSquared) found.push_back(node.get());
  const double dx = node->point.at(level) - query.at(level);
  const std::shared_ptr<PointKDNode>& nearSide = dx > 0.0 ? node->left : node->right;
  const std::shared_ptr<PointKDNode>& farSide = dx > 0.0 ? node->right : node->left;
  const std::size_t next = (level + 1) % query.size();
  QueryRadius(nearSide, query, radius, next, found);
  // The far side matters only if the sphere crosses the splitting plane. With radius 2.5, a node
  // at 5 and a query at 3, dx * dx is 4, below 6.25, so it is searched.
  if (dx * dx < radiusSquared) QueryRadius(farSide, query, radius, next, found);
}

std::vector<std::uint64_t> PointKDTree::QueryRadiusIndices(const Point& query, double radius) const {
  std::vector<const PointKDNode*> found;
  QueryRadius(m_root, query, radius, 0, found);
  std::vector<std::uint64_t> indices;
  indices.reserve(found.size());
  for (const PointKDNode* node : found) indices.push_back(node->index);
  return indices;
}

std::vector<PointKDTree::Point> PointKDTree::QueryRadiusPoints(const Point& query, double radius) const {
  std::vector<const PointKDNode*> found;
  QueryRadius(m_root, query, radius, 0, found);
  std::vector<Point> points;
  points.reserve(found.size());
  for (const PointKDNode* node : found) points.push_back(node->point);
  return points;
}
