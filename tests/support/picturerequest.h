#pragma once
// The request of a picture oracle that compares two captures of one camera:
// both captures written into `dir` as raw files, and the size, the
// camera's view and projection (column after column) and the two paths as
// its members "size", "view", "projection", "with" and "without".
#include <string>

#include <glm/mat4x4.hpp>
#include <json/json.h>

#include "support/jsonnumbers.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace TestSupport {

inline Json::Value JsonMatrixValue(const glm::mat4& matrix) { return ParseJson(JsonMatrix(matrix)); }

inline Json::Value PictureRequest(const TempDir& dir, int size, const glm::mat4& view, const glm::mat4& projection,
                                  const std::string& with, const std::string& without) {
  WriteFileBytes(dir / "with.rgb", with);
  WriteFileBytes(dir / "without.rgb", without);
  Json::Value request(Json::objectValue);
  request["size"] = size;
  request["view"] = JsonMatrixValue(view);
  request["projection"] = JsonMatrixValue(projection);
  request["with"] = (dir / "with.rgb").string();
  request["without"] = (dir / "without.rgb").string();
  return request;
}

}  // namespace TestSupport
