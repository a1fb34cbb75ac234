#pragma once
// scikit-image's SLIC run by Debian's python3 on the voxels a test gave the
// engine (tests/pythonengine/scripts/slic_oracle.py): the labels the engine
// returned checked against it, inside the seeds and one region each.
#include <string>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/voxels/raster/raster.h"
#include "support/jsontext.h"
#include "support/rasterbytes.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

namespace TestSupport {

// `image`: the voxels, z-y-x-channel order without padding, of `dtype`
// ("uint8", "uint16", "uint32"); `seeds` holds "mask" (a raw uint8 file of
// the image's size) or "threshold" ([lower, upper], numpy's mask). The
// answer's fields are the script's; a script that fails fails the test.
inline Json::Value RunSlicOracle(const std::string& image, const char* dtype, const glm::ivec3& size, int channels,
                                 const Raster& labels, int segments, float compactness, Json::Value seeds) {
  TempDir dir;
  WriteFileBytes(dir / "image.raw", image);
  WriteFileBytes(dir / "labels.raw", DenseBytes(labels));
  Json::Value& request = seeds;
  request["image"] = (dir / "image.raw").string();
  request["labels"] = (dir / "labels.raw").string();
  request["dtype"] = dtype;
  for (const int n : {size.z, size.y, size.x, channels}) request["shape"].append(n);
  for (const int n : {labels.GetSize().z, labels.GetSize().y, labels.GetSize().x}) request["labels_shape"].append(n);
  request["segments"] = segments;
  request["compactness"] = compactness;
  WriteFileBytes(dir / "request.json", request.toStyledString());
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           ShellQuote(InSourceTree("tests/pythonengine/scripts/slic_oracle.py")) + " " +
                           ShellQuote((dir / "request.json").string());
  std::string output;
  EXPECT_EQ(RunCommand(line + " 2>&1", &output), 0) << line << "\n" << output;
  return ParseJson(output);
}

// The oracle's answer for labels that are skimage's to the voxel: the
// padded size, every seed labelled and nothing else, no label past the
// image, each label one region, and within a fifth of the `segments` asked.
inline void ExpectSlicAgrees(const Json::Value& got, int segments) {
  EXPECT_TRUE(got["shape_ok"].asBool()) << got;
  EXPECT_EQ(got["mismatches"].asInt(), 0) << got;
  EXPECT_EQ(got["outside"].asInt(), 0) << got;
  EXPECT_EQ(got["unlabelled"].asInt(), 0) << got;
  EXPECT_EQ(got["padding"].asInt(), 0) << got;
  EXPECT_EQ(got["split"].size(), 0u) << got;
  EXPECT_NEAR(got["count"].asDouble(), segments, 0.2 * segments) << got;
}

}  // namespace TestSupport
