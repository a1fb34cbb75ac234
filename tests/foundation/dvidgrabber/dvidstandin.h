#pragma once
// The DVID slice tests against the stand-in service (scripts/dvid_standin.py):
// a scenario written as JSON, the stand-in as a child process on a loopback
// port, what it recorded of every request, and numpy's model of a plane
// (scripts/dvid_plane_model.py) over the volume it serves.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/vec3.hpp>

#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"

namespace DVIDTesting {

namespace fs = std::filesystem;

constexpr const char* k_uuid = "a1b2c3";
constexpr const char* k_name = "grayscale";
// The served volume: shape (x, y, z) at `k_origin`; it spans cube
// boundaries on every axis and leaves room outside it (zeros).
const glm::ivec3 k_shape(150, 90, 70);
const glm::ivec3 k_origin(-20, -10, 0);

// Every test program's HTTP service: 3 connections, as the application has.
inline void StartService() { WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 5)); }

inline Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) return Json::Value();
  return value;
}

inline Json::Value Triple(const glm::ivec3& v) {
  Json::Value out(Json::arrayValue);
  out.append(v.x);
  out.append(v.y);
  out.append(v.z);
  return out;
}

inline Json::Value Triple(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  out.append(static_cast<double>(v.x));
  out.append(static_cast<double>(v.y));
  out.append(static_cast<double>(v.z));
  return out;
}

// The scenario of the stand-in: the repository k_uuid, the data k_name and
// a volume of `kind` ("random" or "quadrants").
inline Json::Value Scenario(const std::string& kind = "random", const std::string& uuid = k_uuid,
                            const std::string& name = k_name) {
  Json::Value scenario;
  scenario["uuid"] = uuid;
  scenario["name"] = name;
  Json::Value shape(Json::arrayValue);
  shape.append(k_shape.z);
  shape.append(k_shape.y);
  shape.append(k_shape.x);
  scenario["volume"]["shape"] = shape;
  scenario["volume"]["origin"] = Triple(k_origin);
  scenario["volume"]["seed"] = 7;
  scenario["volume"]["kind"] = kind;
  return scenario;
}

// A rule of scripted answers for requests whose path contains `contains`.
inline void AddAnswers(Json::Value& scenario, const std::string& contains, const std::vector<Json::Value>& answers,
                       bool repeat = false) {
  Json::Value rule;
  rule["contains"] = contains;
  rule["answers"] = Json::Value(Json::arrayValue);
  for (const Json::Value& answer : answers) rule["answers"].append(answer);
  rule["repeat"] = repeat;
  scenario["answers"].append(rule);
}

inline Json::Value Answer(const std::string& kind, const Json::Value& value = true) {
  Json::Value answer(Json::objectValue);
  answer[kind] = value;
  return answer;
}

// The path element of the cube whose lowest corner is `origin`.
inline std::string CubePath(const glm::ivec3& origin) {
  return "/raw/0_1_2/64_64_64/" + std::to_string(origin.x) + "_" + std::to_string(origin.y) + "_" +
         std::to_string(origin.z) + "?";
}

class StandIn {
 public:
  explicit StandIn(const Json::Value& scenario) : m_server(Words(scenario), Ending()) {}
  ~StandIn() { Release(); }

  int Port() const { return m_server.Port(); }
  std::string Address() const { return m_server.Address(); }
  // Lets the held answers go.
  void Release() { TestSupport::WriteFileBytes(m_folder.Path() / "release", "go"); }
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
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const Json::Value& record : Records()) paths.push_back(record["path"].asString());
    return paths;
  }
  // Waits (the test's watchdog bounds it) until `count` requests arrived.
  void AwaitRequests(std::size_t count) const {
    while (Records().size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string VolumePath() const { return (m_folder.Path() / "volume.raw").string(); }

  // numpy's model of a plane over the served volume: per case the expected
  // bytes (as hex) and the cubes they come from.
  Json::Value Model(const Json::Value& planes) const {
    Json::Value cases(Json::arrayValue);
    for (Json::Value plane : planes) {
      plane["volume"] = VolumePath();
      Json::Value shape(Json::arrayValue);
      shape.append(k_shape.z);
      shape.append(k_shape.y);
      shape.append(k_shape.x);
      plane["shape"] = shape;
      plane["origin"] = Triple(k_origin);
      cases.append(plane);
    }
    return TestSupport::RunCaseOracle("dvid_plane_model.py", cases);
  }

 private:
  std::vector<std::string> Words(const Json::Value& scenario) {
    TestSupport::WriteFileBytes(m_folder.Path() / "scenario.json", TestSupport::CompactJson(scenario));
    return {VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/dvid_standin.py",
            (m_folder.Path() / "scenario.json").string(), m_folder.Path().string(), "120"};
  }
  static TestSupport::PortServer::Ending Ending() {
    return TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL};
  }

  TestSupport::TempDir m_folder;
  TestSupport::PortServer m_server;
};

// One plane of the model's request.
inline Json::Value Plane(int width, int height, const glm::vec3& center, const glm::vec3& axisU,
                         const glm::vec3& axisV) {
  Json::Value plane;
  plane["width"] = width;
  plane["height"] = height;
  plane["center"] = Triple(center);
  plane["axisU"] = Triple(axisU);
  plane["axisV"] = Triple(axisV);
  return plane;
}

inline std::vector<glm::ivec3> Cubes(const Json::Value& modelCase) {
  std::vector<glm::ivec3> cubes;
  for (const Json::Value& c : modelCase["cubes"]) cubes.emplace_back(c[0].asInt(), c[1].asInt(), c[2].asInt());
  return cubes;
}

// The first pixel where `got` differs from `want` (width `width`), or "".
inline std::string FirstDifference(const std::string& got, const std::string& want, int width) {
  if (got.size() != want.size())
    return std::to_string(got.size()) + " bytes instead of " + std::to_string(want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    if (got[k] != want[k]) {
      return "pixel (" + std::to_string(k % static_cast<std::size_t>(width)) + ", " +
             std::to_string(k / static_cast<std::size_t>(width)) + "): " +
             std::to_string(static_cast<unsigned char>(got[k])) + " instead of " +
             std::to_string(static_cast<unsigned char>(want[k]));
    }
  }
  return "";
}

}  // namespace DVIDTesting
