#pragma once
// A static KD-tree over points of k double coordinates, built once from a
// list and never modified, answering one question: which points lie within
// a radius of a query point. The merge of automatic counting asks it for
// overlapping candidates; the skeleton graph for neighbourhoods.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "misc/vfexport.h"

struct PointKDNode {
  // Empty for the empty node that stands for every missing child.
  std::vector<double> point;
  std::uint64_t index = 0;
  std::shared_ptr<PointKDNode> left;
  std::shared_ptr<PointKDNode> right;
};

class VOXMIRA_API PointKDTree {
 public:
  using Point = std::vector<double>;

  // Point i of the list gets index i. Every point must have the coordinate
  // count of the first; a point with too few coordinates for the axis it is
  // split on throws std::out_of_range.
  explicit PointKDTree(const std::vector<Point>& points);

  // The indices of the points whose squared distance to `query` is at most
  // radius squared, in search order. A query with fewer coordinates than an
  // axis it visits throws std::out_of_range.
  std::vector<std::uint64_t> QueryRadiusIndices(const Point& query, double radius) const;
  // The same points' coordinates, in the same order.
  std::vector<Point> QueryRadiusPoints(const Point& query, double radius) const;

 private:
  using Entry = std::pair<Point, std::uint64_t>;

  std::shared_ptr<PointKDNode> Build(Entry* range, std::size_t length, std::size_t level);
  void QueryRadius(const std::shared_ptr<PointKDNode>& node, const Point& query, double radius, std::size_t level,
                   std::vector<const PointKDNode*>& found) const;
  static std::shared_ptr<PointKDNode> NewEmptyNode();

  std::shared_ptr<PointKDNode> m_emptyNode;
  std::shared_ptr<PointKDNode> m_root;
};
