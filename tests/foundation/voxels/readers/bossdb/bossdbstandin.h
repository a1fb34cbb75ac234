#pragma once
// The BossDB reader's tests against the stand-in service
// (scripts/bossdb_standin.py): a scenario written as JSON, the stand-in as a
// child process on a loopback port, what it recorded of every request, and
// the numpy volumes it serves, as raw bytes, to compare blocks with.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace BossDBTesting {

namespace fs = std::filesystem;

constexpr const char* k_token = "qzxwvk";

// Every test program's HTTP service: 8 connections (the concurrency test
// reads on 8 threads) and a 3 s inactivity limit, so that a stalled answer
// ends soon.
inline void StartService() { WebUtils::Service::GetInstance().Init(8, WebUtils::ConnectionSettings(5, 3)); }

inline Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) return Json::Value();
  return value;
}

inline Json::Value Answer(const std::string& jsonBody, int status = 200) {
  Json::Value answer;
  answer["status"] = status;
  answer["body"] = Parse(jsonBody);
  return answer;
}

// A scenario of one collection "c", experiment "e" and coordinate frame "f",
// with channels named `channels` of the types `types`; each readable channel
// is a numpy volume of `shape` (x, y, z) at `origin`.
inline Json::Value Experiment(const std::vector<std::string>& channels, const std::vector<std::string>& types,
                              glm::ivec3 shape, glm::ivec3 origin = glm::ivec3(0), glm::ivec3 frame = glm::ivec3(0)) {
  Json::Value scenario;
  scenario["base"] = "/v1";
  scenario["token"] = k_token;
  if (frame == glm::ivec3(0)) frame = origin + shape;
  Json::Value& json = scenario["json"];
  json["/collection/"] = Answer(R"({"collections": ["c", "other"]})");
  json["/collection/c/experiment/"] = Answer(R"({"experiments": ["e"]})");
  Json::Value names(Json::arrayValue);
  for (const std::string& name : channels) names.append(name);
  Json::Value experiment;
  experiment["channels"] = names;
  experiment["coord_frame"] = "f";
  json["/collection/c/experiment/e/"]["body"] = experiment;
  Json::Value list;
  list["channels"] = names;
  json["/collection/c/experiment/e/channel/"]["body"] = list;
  Json::Value coord;
  coord["voxel_unit"] = "micrometers";
  coord["x_start"] = 0;
  coord["x_stop"] = frame.x;
  coord["y_start"] = 0;
  coord["y_stop"] = frame.y;
  coord["z_start"] = 0;
  coord["z_stop"] = frame.z;
  coord["x_voxel_size"] = 0.5;
  coord["y_voxel_size"] = 0.5;
  coord["z_voxel_size"] = 2.0;
  json["/coord/f/"]["body"] = coord;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    Json::Value description;
    description["datatype"] = types[i];
    description["base_resolution"] = 0;
    json["/collection/c/experiment/e/channel/" + channels[i]]["body"] = description;
    json["/collection/c/experiment/e/channel/" + channels[i] + "/"]["body"] = description;
    if (types[i] == "uint8" || types[i] == "uint16" || types[i] == "uint32") {
      Json::Value volume;
      volume["shape"].append(shape.z);
      volume["shape"].append(shape.y);
      volume["shape"].append(shape.x);
      volume["dtype"] = types[i];
      volume["seed"] = static_cast<int>(i) + 1;
      volume["origin"].append(origin.x);
      volume["origin"].append(origin.y);
      volume["origin"].append(origin.z);
      scenario["volumes"]["c/e/" + channels[i]] = volume;
    }
  }
  return scenario;
}

class StandIn {
 public:
  explicit StandIn(const Json::Value& scenario) : m_server(Words(scenario), Ending()) {}

  int Port() const { return m_server.Port(); }
  std::string Base() const { return m_server.Address() + "/v1"; }
  BossDBSettings Settings(int retries = BossDBSettings::k_defaultRetries) const {
    BossDBSettings settings;
    settings.apiBase = Base();
    settings.token = k_token;
    settings.retries = retries;
    return settings;
  }
  // Every request in the order the stand-in received them.
  std::vector<Json::Value> Records() const {
    std::vector<Json::Value> records;
    const fs::path file = m_folder.Path() / "record.jsonl";
    if (!fs::exists(file)) return records;
    for (const std::string& line : TestSupport::NonEmptyLines(TestSupport::ReadFileBytes(file))) {
      records.push_back(Parse(line));
    }
    return records;
  }
  std::vector<std::string> Paths(const std::string& kind = "") const {
    std::vector<std::string> paths;
    for (const Json::Value& record : Records()) {
      if (kind.empty() || record["kind"].asString() == kind) paths.push_back(record["path"].asString());
    }
    return paths;
  }
  // Requests that lacked the token or had the wrong "Accept".
  std::vector<std::string> Problems() const {
    std::vector<std::string> problems;
    for (const Json::Value& record : Records()) {
      for (const Json::Value& problem : record["problems"]) {
        problems.push_back(record["path"].asString() + ": " + problem.asString());
      }
    }
    return problems;
  }
  // The numpy volume of "collection/experiment/channel", C order (z, y, x).
  std::string Volume(const std::string& key) const {
    std::string name = key;
    for (char& c : name) c = c == '/' ? '_' : c;
    return TestSupport::ReadFileBytes(m_folder.Path() / (name + ".raw"));
  }

 private:
  std::vector<std::string> Words(const Json::Value& scenario) {
    TestSupport::WriteFileBytes(m_folder.Path() / "scenario.json", TestSupport::CompactJson(scenario));
    return {VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/bossdb_standin.py",
            (m_folder.Path() / "scenario.json").string(), m_folder.Path().string(), "120"};
  }
  static TestSupport::PortServer::Ending Ending() {
    return TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL};
  }

  TestSupport::TempDir m_folder;
  TestSupport::PortServer m_server;
};

// Channel `channel` of the raster's voxel (x, y, z), little-endian.
inline std::uint32_t SampleOf(const Raster& raster, int x, int y, int z, int channel, int channels,
                              std::size_t sampleBytes) {
  const std::uint8_t* at =
      raster.GetScanLinePtr(y, z) + (static_cast<std::size_t>(x) * channels + channel) * sampleBytes;
  std::uint32_t value = 0;
  std::memcpy(&value, at, sampleBytes);
  return value;
}

// The volume's sample at (x, y, z) of a volume of `shape` (x, y, z).
inline std::uint32_t VolumeSample(const std::string& volume, glm::ivec3 shape, int x, int y, int z,
                                  std::size_t sampleBytes) {
  const std::size_t index = (static_cast<std::size_t>(z) * shape.y + y) * shape.x + x;
  std::uint32_t value = 0;
  std::memcpy(&value, volume.data() + index * sampleBytes, sampleBytes);
  return value;
}

// The first mismatch of the block read at `at` (in volume coordinates) of
// size `size` against the volumes, or "".
inline std::string CompareBlock(const Raster& raster, const std::vector<std::string>& volumes, glm::ivec3 shape,
                                glm::ivec3 at, glm::ivec3 size, std::size_t sampleBytes) {
  if (!raster.Valid()) return "no raster";
  if (raster.GetSize() != size) return "a raster of another size";
  const int channels = static_cast<int>(volumes.size());
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      for (int x = 0; x < size.x; ++x) {
        for (int c = 0; c < channels; ++c) {
          const std::uint32_t got = SampleOf(raster, x, y, z, c, channels, sampleBytes);
          const std::uint32_t want = VolumeSample(volumes[c], shape, at.x + x, at.y + y, at.z + z, sampleBytes);
          if (got != want) {
            return "voxel (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ") channel " +
                   std::to_string(c) + ": " + std::to_string(got) + " instead of " + std::to_string(want);
          }
        }
      }
    }
  }
  return "";
}

}  // namespace BossDBTesting
