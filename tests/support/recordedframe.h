#pragma once
// A frame the geometry renderer recorded (no GL) against a Python model's
// JSON of it, as the display oracles print one: {"vertices": [[x, y, z,
// size, r, g, b, a], ...], "points": [...], "lines": [...], "billboards":
// [[vertex, ox, oy, sx, sy], ...]}, the vertices in the order the frame adds
// them and the index lists the renderer's closes make of them.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec4.hpp>
#include <gtest/gtest.h>
#include <json/value.h>

#include "geometryrenderer/geometryrenderer.h"

namespace TestSupport {

inline std::vector<std::uint32_t> JsonIndices(const Json::Value& list) {
  std::vector<std::uint32_t> out;
  for (const Json::Value& v : list) out.push_back(v.asUInt());
  return out;
}

inline glm::ivec4 ColourOf(const GeometryVertex& v) {
  return glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
}

// One vertex against [x, y, z, size, r, g, b, a]: each coordinate within
// `tolerance` (0: to float precision), the size to float precision, the
// colour exactly.
inline void ExpectModelledVertex(const GeometryVertex& actual, const Json::Value& expected, float tolerance,
                                 const std::string& what) {
  for (int i = 0; i < 3; ++i) {
    if (tolerance > 0.0f) {
      EXPECT_NEAR(actual.position[i], expected[i].asFloat(), tolerance) << what << " component " << i;
    } else {
      EXPECT_FLOAT_EQ(actual.position[i], expected[i].asFloat()) << what << " component " << i;
    }
  }
  EXPECT_FLOAT_EQ(actual.size, expected[3].asFloat()) << what;
  EXPECT_EQ(ColourOf(actual), glm::ivec4(expected[4].asInt(), expected[5].asInt(), expected[6].asInt(),
                                         expected[7].asInt()))
      << what;
}

// Every vertex in order, the point and line indices, and each billboard's
// vertex and rectangle are the model's.
inline void ExpectModelledFrame(const GeometryRenderer& renderer, const Json::Value& expected, float tolerance) {
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  ASSERT_EQ(vertices.size(), expected["vertices"].size());
  for (Json::ArrayIndex i = 0; i < vertices.size(); ++i)
    ExpectModelledVertex(vertices[i], expected["vertices"][i], tolerance, "vertex " + std::to_string(i));
  EXPECT_EQ(renderer.GetPointIndices(), JsonIndices(expected["points"]));
  EXPECT_EQ(renderer.GetLineIndices(), JsonIndices(expected["lines"]));
  const std::vector<BillboardRecord>& billboards = renderer.GetBillboards();
  ASSERT_EQ(billboards.size(), expected["billboards"].size());
  for (Json::ArrayIndex i = 0; i < billboards.size(); ++i) {
    const Json::Value& b = expected["billboards"][i];
    EXPECT_EQ(billboards[i].vertex, b[0].asInt()) << "billboard " << i;
    EXPECT_EQ(billboards[i].rectangle, glm::ivec4(b[1].asInt(), b[2].asInt(), b[3].asInt(), b[4].asInt()))
        << "billboard " << i;
  }
}

}  // namespace TestSupport
