#pragma once
// The driver's state in the JSON layout that scripts/octree_model.py reads
// (shared by the streaming tests and the settled-update benchmark).
#include <json/json.h>

#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "octreedrivertestaccess.h"

namespace OctreeTesting {

inline Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(v[i]);
  return out;
}

// Per-node loaded, frame, empty and leaf columns.
inline Json::Value DriverFlags(OctreeDriver& driver) {
  OctreeDriverTestAccess access(driver);
  Json::Value out(Json::objectValue);
  for (const char* name : {"loaded", "frames", "empty", "leaf"}) out[name] = Json::Value(Json::arrayValue);
  for (int node = 0; node < access.NodeCount(); ++node) {
    out["loaded"].append(access.Loaded(node));
    out["frames"].append(access.BrickFrame(node));
    out["empty"].append(access.Empty(node));
    out["leaf"].append(access.Leaf(node));
  }
  return out;
}

// The last update's requests as [node, distance] pairs, in order.
inline Json::Value RequestsJson(OctreeDriver& driver) {
  OctreeDriverTestAccess access(driver);
  Json::Value out(Json::arrayValue);
  for (const OctreeDriver::BlockRequest& request : access.Requests()) {
    Json::Value r(Json::arrayValue);
    r.append(request.node);
    r.append(request.distance);
    out.append(r);
  }
  return out;
}

// Store reads as [frame, node] pairs.
inline Json::Value ReadsJson(const std::vector<std::pair<int, int>>& reads) {
  Json::Value out(Json::arrayValue);
  for (const auto& [frame, node] : reads) {
    Json::Value r(Json::arrayValue);
    r.append(frame);
    r.append(node);
    out.append(r);
  }
  return out;
}

}  // namespace OctreeTesting
