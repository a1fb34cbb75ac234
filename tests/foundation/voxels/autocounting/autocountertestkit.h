#pragma once
// What the automatic counting tests share: UINT8 projects of blobs at known
// centres written through the project store (128^3 in 32^3 bricks unless a
// test asks for less; the volume, its pyramid and the centres come from
// scripts/autocounting_counter_oracle.py), and the comparison of found
// points with those centres.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace AutoCountTesting {

constexpr int k_edge = 128;
constexpr int k_block = 32;

// One kind of object in a blob project; sizes are physical.
struct Blob {
  std::string cls;
  std::string kind = "gauss";  // or "ball": saturated, with a soft edge
  float sigma = 0.0f;
  float radius = 0.0f;
  float peak = 200.0f;
  int count = 0;
};

struct BlobSpec {
  // Voxels per axis of the volume and of its bricks, both powers of two.
  int edge = k_edge;
  int block = k_block;
  glm::vec3 voxelSize{1.0f};
  int seed = 1;
  float background = 8.0f;
  float noise = 4.0f;
  // Candidate centres lie on a grid this many voxels apart from `offset`
  // on (by default one per 32^3 brick: the brick's middle), moved by up to
  // `jitter` voxels per axis.
  int spacing = 32;
  int offset = 16;  // the first centre's voxel
  int jitter = 3;
  std::vector<Blob> blobs;
  // When set, the root brick holds these instead and the middle level is
  // empty.
  std::vector<Blob> rootBlobs;
};

// `spec` over a volume of `edge` voxels in 16^3 bricks, one candidate centre
// in the middle of each brick: the layout of the small fixtures.
inline BlobSpec InBricksOf16(BlobSpec spec, int edge) {
  spec.edge = edge;
  spec.block = 16;
  spec.spacing = 16;
  spec.offset = 8;
  return spec;
}

struct Centre {
  glm::vec3 position{0.0f};
  std::string cls;
};

struct BlobProject {
  std::filesystem::path folder;  // the project's folder
  std::filesystem::path volumeFile;
  std::vector<Centre> centres;
  std::vector<Centre> rootCentres;
  int edge = k_edge;
  int block = k_block;
  int height = 2;  // levels below the root
  // The nodes of the octree and the id of its first leaf.
  int Nodes() const { return ((1 << (3 * (height + 1))) - 1) / 7; }
  int FirstLeaf() const { return ((1 << (3 * height)) - 1) / 7; }
};

inline Json::Value BlobsJson(const std::vector<Blob>& blobs) {
  Json::Value out(Json::arrayValue);
  for (const Blob& b : blobs) {
    Json::Value blob;
    blob["class"] = b.cls;
    blob["kind"] = b.kind;
    blob["sigma"] = b.sigma;
    blob["radius"] = b.radius;
    blob["peak"] = b.peak;
    blob["count"] = b.count;
    out.append(blob);
  }
  return out;
}

inline std::vector<Centre> CentresOf(const Json::Value& list) {
  std::vector<Centre> out;
  for (const Json::Value& c : list)
    out.push_back({glm::vec3(c[0].asFloat(), c[1].asFloat(), c[2].asFloat()), c[3].asString()});
  return out;
}

// Writes the project `name` under `parent`: spec.edge^3 voxels in
// spec.block^3 bricks, every level stored, each coarser brick the average of
// the finer voxels.
inline BlobProject WriteBlobProject(const std::filesystem::path& parent, const std::string& name,
                                    const BlobSpec& spec) {
  BlobProject out;
  out.edge = spec.edge;
  out.block = spec.block;
  out.height = 0;
  while ((spec.block << out.height) < spec.edge) ++out.height;
  const std::filesystem::path work = parent / (name + "_fixture");
  std::filesystem::create_directories(work);
  Json::Value json;
  json["edge"] = spec.edge;
  json["block"] = spec.block;
  for (int a = 0; a < 3; ++a) json["voxelSize"].append(spec.voxelSize[a]);
  json["seed"] = spec.seed;
  json["background"] = spec.background;
  json["noise"] = spec.noise;
  json["spacing"] = spec.spacing;
  json["offset"] = spec.offset;
  json["jitter"] = spec.jitter;
  json["blobs"] = BlobsJson(spec.blobs);
  if (!spec.rootBlobs.empty()) json["rootBlobs"] = BlobsJson(spec.rootBlobs);
  TestSupport::WriteFileBytes(work / "spec.json", TestSupport::CompactJson(json));
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/autocounting_counter_oracle.py") +
          " blobs " + TestSupport::ShellQuote((work / "spec.json").string()) + " " +
          TestSupport::ShellQuote(work.string()) + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
  const Json::Value truth = TestSupport::ParseJson(TestSupport::ReadFileBytes(work / "truth.json"));
  out.centres = CentresOf(truth["centres"]);
  out.rootCentres = CentresOf(truth["rootCentres"]);
  const std::string blocks = TestSupport::ReadFileBytes(work / "blocks.raw");
  const std::size_t brickBytes = static_cast<std::size_t>(spec.block) * spec.block * spec.block;
  const int nodes = truth["nodes"].asInt();
  EXPECT_EQ(nodes, out.Nodes());
  EXPECT_EQ(blocks.size(), brickBytes * static_cast<std::size_t>(nodes));

  ProjectIO::Project project = ProjectIO::CreateProject(parent, name);
  project.SetUnpaddedImageDimensions(glm::ivec3(spec.edge));
  project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(spec.block), 1, out.height);
  for (int node = 0; node < nodes && (static_cast<std::size_t>(node) + 1) * brickBytes <= blocks.size(); ++node) {
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(spec.block));
    EXPECT_EQ(raster.GetDataSize(), brickBytes);
    std::memcpy(raster.GetData(), blocks.data() + static_cast<std::size_t>(node) * brickBytes, brickBytes);
    MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(project.AddBlock(std::move(raster), 0, node, std::move(reservation), true));
  }
  project.FinilizeConversion();
  project.SetVoxelSize(spec.voxelSize);
  project.SetProjectCreationTime();
  project.Close();
  out.folder = parent / name;
  out.volumeFile = out.folder / (name + ".vxg");
  EXPECT_TRUE(std::filesystem::exists(out.volumeFile)) << out.volumeFile;
  return out;
}

// Gaussian blobs of the object size `kernel` (physical), one per brick
// middle, a few voxels off it, on a noisy background.
inline BlobSpec GaussianBlobs(glm::vec3 voxelSize, float kernel, int count, int seed) {
  BlobSpec spec;
  spec.voxelSize = voxelSize;
  spec.seed = seed;
  Blob blob;
  blob.cls = "blob";
  blob.sigma = 0.35f * kernel;
  blob.peak = 200.0f;
  blob.count = count;
  spec.blobs = {blob};
  return spec;
}

// How found points compare with the true centres: a centre is found when a
// point lies within `tolerance` of it on every axis; a point near no centre
// is an extra.
struct Score {
  int found = 0;
  int extras = 0;
  std::string misses;  // the centres not found and the extra points
};

inline std::string Text(const glm::vec3& v) {
  std::ostringstream out;
  out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
  return out.str();
}

inline bool Within(const glm::vec3& a, const glm::vec3& b, const glm::vec3& tolerance) {
  const glm::vec3 d = glm::abs(a - b);
  return d.x <= tolerance.x && d.y <= tolerance.y && d.z <= tolerance.z;
}

inline Score Match(const std::vector<glm::vec3>& points, const std::vector<Centre>& centres,
                   const glm::vec3& tolerance) {
  Score score;
  std::ostringstream misses;
  for (const Centre& c : centres) {
    bool hit = false;
    for (const glm::vec3& p : points) hit = hit || Within(p, c.position, tolerance);
    if (hit) {
      ++score.found;
    } else {
      misses << " missed " << c.cls << " " << Text(c.position);
    }
  }
  for (const glm::vec3& p : points) {
    bool near = false;
    for (const Centre& c : centres) near = near || Within(p, c.position, tolerance);
    if (!near) {
      ++score.extras;
      misses << " extra " << Text(p);
    }
  }
  score.misses = misses.str();
  return score;
}

inline std::vector<Centre> OfClasses(const std::vector<Centre>& centres, const std::set<std::string>& classes) {
  std::vector<Centre> out;
  for (const Centre& c : centres)
    if (classes.count(c.cls) != 0) out.push_back(c);
  return out;
}

}  // namespace AutoCountTesting
