#pragma once
// What the proofreading tests share: the Python model (scripts/proof_model.py,
// numpy float32 for the engine's float arithmetic, scipy.stats for the
// moments and the t quantile) run over a JSON manifest of the engine's
// answers, a metadata store that the model reads and writes with plyvel and
// struct while the engine has it closed, and the JSON forms of the
// proofreader's state.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/countproofreader/countproofreader.h"
#include "projectfileio/dbaccessor.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace ProofTesting {

inline std::string ModelScript() {
#ifdef VOXMIRA_PROOF_MODEL
  return VOXMIRA_PROOF_MODEL;
#else
  return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/proof_model.py";
#endif
}

inline std::string RunModel(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(ModelScript()) + " " + arguments + " 2>&1", &output);
  EXPECT_EQ(status, 0) << arguments << "\n" << output;
  return output;
}

// Runs a verdict command over {"cases": cases}; every case must come back
// "OK" and none may be missing.
inline void ExpectModelAgrees(const std::string& command, const Json::Value& cases) {
  TestSupport::TempDir temp;
  const std::filesystem::path manifest = temp / "cases.json";
  Json::Value root;
  root["cases"] = cases;
  TestSupport::WriteFileBytes(manifest, TestSupport::CompactJson(root));
  const std::map<std::string, std::string> verdicts =
      TestSupport::ParseVerdicts(RunModel(command + " " + TestSupport::ShellQuote(manifest.string())));
  for (const Json::Value& c : cases) {
    const std::string name = c["name"].asString();
    const auto found = verdicts.find(name);
    if (found == verdicts.end()) {
      ADD_FAILURE() << command << ": no verdict for " << name;
    } else {
      EXPECT_EQ(found->second, "OK") << command << " " << name;
    }
  }
  const auto stray = verdicts.find("");
  if (stray != verdicts.end()) ADD_FAILURE() << command << " printed: " << stray->second;
}

inline Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

inline glm::vec3 VecOf(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

template <typename Map>
Json::Value MapJson(const Map& map) {
  Json::Value out(Json::objectValue);
  for (const auto& [key, value] : map) out[std::to_string(key)] = static_cast<double>(value);
  return out;
}

// The session record as the model reads and writes it.
// One frame's running lines on the room's display and the proofreader's
// state they come from, as the model's "running" case.
inline Json::Value RunningCase(const std::string& name, const CountProofreader& p, const std::string& text) {
  Json::Value c;
  c["name"] = name;
  c["kind"] = "running";
  c["text"] = text;
  Json::Value& s = c["state"];
  s["original"] = p.GetOriginalCount();
  s["additions"] = p.GetAdditions();
  s["deletions"] = p.GetDeletions();
  s["N"] = p.GetRegionCount();
  s["n"] = p.GetRegionsProofed();
  s["current"] = p.GetCurrentRegion();
  s["time"] = MapJson(p.GetTimePerRegion());
  s["count"] = MapJson(p.GetCountPerRegion());
  s["currentTime"] = p.GetTimePerRegion().at(p.GetCurrentRegion());
  return c;
}

inline Json::Value SessionJson(const ProofreadSession& s) {
  Json::Value out;
  out["regionsProofed"] = s.regionsProofed;
  out["regionCount"] = s.regionCount;
  out["additions"] = s.additions;
  out["deletions"] = s.deletions;
  out["currentRegion"] = s.currentRegion;
  out["samplingStep"] = s.samplingStep;
  out["originalCount"] = s.originalCount;
  out["finalCount"] = s.finalCount;
  out["predictedTotal"] = s.predictedTotal;
  out["proofreadTime"] = s.proofreadTime;
  out["percentProofed"] = s.percentProofed;
  out["sampleMean"] = s.sampleMean;
  out["sampleStandardDeviation"] = s.sampleStandardDeviation;
  out["samplingError"] = s.samplingError;
  out["regionSize"] = Vec(s.regionSize);
  out["boxMin"] = Vec(s.boxMin);
  out["boxMax"] = Vec(s.boxMax);
  out["proofedRegions"] = Json::Value(Json::arrayValue);
  for (const int r : s.proofedRegions) out["proofedRegions"].append(r);
  out["regions"] = Json::Value(Json::arrayValue);
  for (const glm::vec3& r : s.regions) out["regions"].append(Vec(r));
  out["timePerRegion"] = MapJson(s.timePerRegion);
  out["countPerRegion"] = MapJson(s.countPerRegion);
  return out;
}

// Every field of two session JSON forms, floats compared as float32.
inline void ExpectSameSession(const Json::Value& got, const Json::Value& want) {
  for (const std::string& name : want.getMemberNames()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(got.isMember(name));
    const Json::Value& a = got[name];
    const Json::Value& b = want[name];
    if (b.isObject()) {
      ASSERT_EQ(a.getMemberNames(), b.getMemberNames());
      for (const std::string& key : b.getMemberNames()) EXPECT_EQ(a[key].asFloat(), b[key].asFloat()) << key;
    } else if (b.isArray()) {
      ASSERT_EQ(a.size(), b.size());
      for (Json::ArrayIndex i = 0; i < b.size(); ++i) {
        if (b[i].isArray()) {
          EXPECT_EQ(VecOf(a[i]), VecOf(b[i])) << i;
        } else {
          EXPECT_EQ(a[i].asFloat(), b[i].asFloat()) << i;
        }
      }
    } else {
      EXPECT_EQ(a.asFloat(), b.asFloat());
    }
  }
}

// A metadata database of its own; the model gets it while it is closed.
class SessionStore {
 public:
  SessionStore() : m_folder(m_temp / "meta") {
    m_accessor.SetPath(m_folder.wstring());
    EXPECT_TRUE(m_accessor.Open(true, true));
  }
  ProjectIO::DBAccessor& Db() { return m_accessor; }

  std::string Closed(const std::string& command, const std::string& rest = "") {
    m_accessor.Close();
    std::string output =
        RunModel(command + " " + TestSupport::ShellQuote(m_folder.string()) + " " + m_accessor.GetExperimentName() +
                 (rest.empty() ? "" : " " + rest));
    EXPECT_TRUE(m_accessor.Open(false, false));
    return output;
  }
  // The stored "proofSession" decoded by the model; null when absent.
  Json::Value Session() {
    const std::string text = Closed("session");
    if (text == "absent\n") return Json::Value();
    return TestSupport::ParseJson(text);
  }
  void WriteSession(const Json::Value& session) {
    const std::filesystem::path file = m_temp / ("session" + std::to_string(m_files++) + ".json");
    TestSupport::WriteFileBytes(file, TestSupport::CompactJson(session));
    Closed("writesession", TestSupport::ShellQuote(file.string()));
  }
  std::vector<std::string> Keys() { return TestSupport::NonEmptyLines(Closed("keys")); }

 private:
  TestSupport::TempDir m_temp;
  std::filesystem::path m_folder;
  ProjectIO::DBAccessor m_accessor;
  int m_files = 0;
};

// The session record the working state makes, field by field.
inline ProofreadSession WorkingSessionOf(const CountProofreader& p) {
  const auto [mean, deviation, error] = p.ComputeStatistics();
  ProofreadSession s;
  s.regionsProofed = p.GetRegionsProofed();
  s.regionCount = p.GetRegionCount();
  s.additions = p.GetAdditions();
  s.deletions = p.GetDeletions();
  s.currentRegion = p.GetCurrentRegion();
  s.samplingStep = p.GetSamplingStep();
  s.originalCount = p.GetOriginalCount();
  s.finalCount = p.GetOriginalCount() + p.GetAdditions() - p.GetDeletions();
  s.predictedTotal = static_cast<float>(p.GetRegionCount()) * mean;
  for (const auto& [region, seconds] : p.GetTimePerRegion()) s.proofreadTime += seconds;
  s.percentProofed = p.GetPercentProofed();
  s.sampleMean = mean;
  s.sampleStandardDeviation = deviation;
  s.samplingError = error;
  s.regionSize = p.GetRegionSize();
  std::tie(s.boxMin, s.boxMax) = p.GetBox();
  s.proofedRegions = p.GetProofedRegions();
  s.regions = p.GetRegions();
  s.timePerRegion = p.GetTimePerRegion();
  s.countPerRegion = p.GetCountPerRegion();
  return s;
}

}  // namespace ProofTesting
