// The DVID plane reader against the stand-in service: the requests of a
// plane as the stand-in received them (one per cube crossed, names encoded
// as single path segments, the user), planes compared with numpy's sampling
// of the served volume, answers the reader refuses, arguments refused
// before any request, and a cancel from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "dvidstandin.h"
#include "foundation/dvidgrabber/dvidplanereader.h"
#include "support/watchdog.h"

namespace {

using namespace DVIDTesting;

class DVIDPlaneReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { StartService(); }

  static DVIDSource Source(const StandIn& standIn, const std::string& uuid = k_uuid, const std::string& name = k_name) {
    DVIDSource source;
    source.server = standIn.Address();
    source.uuid = uuid;
    source.dataName = name;
    return source;
  }

  // Covers the blocking steps, such as worker.join() in the cancel test, which has no time limit
  // of its own.
  TestSupport::Watchdog m_watchdog{std::chrono::seconds(90), "a DVID plane reader test"};
};

// Requests may arrive in any order, so paths are compared sorted. Duplicates are kept: a cube
// asked for twice still makes the lists differ.
std::vector<std::string> Sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST_F(DVIDPlaneReaderTest, APlaneAsksForEachCubeItCrossesOnceWithEncodedNamesAndTheUser) {
  struct Case {
    std::string uuid;
    std::string name;
    std::string encodedUuid;
    std::string encodedName;
  };
  // The second pair holds characters that would split the path or end it (space, "/", "?", "#").
  // The third is made of dot segments, which written raw would mean steps within the path instead
  // of names.
  const std::vector<Case> cases = {
      {k_uuid, k_name, k_uuid, k_name},
      {"a b/c?d", "grey#1&u=x", "a%20b%2Fc%3Fd", "grey%231%26u%3Dx"},
      {"..", ".", "%2E%2E", "%2E"},
  };
  for (const Case& c : cases) {
    StandIn standIn(Scenario("random", c.uuid, c.name));
    ASSERT_GT(standIn.Port(), 0);
    DVIDPlaneReader reader(Source(standIn, c.uuid, c.name));
    // Oblique, crossing cube boundaries in x, y and z.
    const glm::vec3 u(0.6f, 0.8f, 0.0f);
    // u has length 1 (0.36 + 0.64) and no z part, so it is perpendicular to v. Around (60, 50,
    // 60), 127 by 40 pixels span x from about 22 to 98, y from about 0 to 100 and z from about 40
    // to 80, each passing the cube boundary at 64.
    const glm::vec3 v(0.0f, 0.0f, 1.0f);
    Json::Value planes(Json::arrayValue);
    planes.append(Plane(127, 40, {60, 50, 60}, u, v));
    const Json::Value model = standIn.Model(planes);
    ASSERT_EQ(model.size(), 1u);
    std::vector<std::uint8_t> buffer(127 * 40);
    std::string problem;
    ASSERT_TRUE(reader.GetArbitraryPlane(127, 40, {60, 50, 60}, glm::dvec3(u), glm::dvec3(v), buffer.data(), problem))
        << c.uuid << ": " << problem;

    std::vector<std::string> expected;
    for (const glm::ivec3& cube : Cubes(model[0])) {
      expected.push_back("/api/node/" + c.encodedUuid + "/" + c.encodedName + CubePath(cube) + "u=anonymous");
    }
    ASSERT_GT(expected.size(), 4u) << "the plane should cross several cubes";
    EXPECT_EQ(Sorted(standIn.Paths()), Sorted(expected)) << c.uuid;
    // The paths above are compared encoded, the records with the plain names: together they show
    // that the encoding also decodes back to the same name.
    for (const Json::Value& record : standIn.Records()) {
      EXPECT_EQ(record["uuid"].asString(), c.uuid);
      EXPECT_EQ(record["name"].asString(), c.name);
      EXPECT_EQ(record["user"].asString(), "anonymous");
    }
    // What the plane shows is the model's, whatever the names.
    EXPECT_EQ(FirstDifference(std::string(buffer.begin(), buffer.end()),
                              TestSupport::HexToBytes(model[0]["hex"].asString()), 127),
              "");
  }
}

TEST_F(DVIDPlaneReaderTest, PlanesEqualNumpysSamplingOfTheServedVolume) {
  StandIn standIn(Scenario());
  ASSERT_GT(standIn.Port(), 0);
  DVIDPlaneReader reader(Source(standIn));
  struct Case {
    int width;
    int height;
    glm::ivec3 center;
    glm::vec3 u;
    glm::vec3 v;
  };
  // About 0.7071, so (s, s, 0) has length 1. It also makes (s, -s, 0) perpendicular to (2/3, 2/3,
  // 1/3), as the x and y products cancel.
  const float s = std::sqrt(0.5f);
  const std::vector<Case> cases = {
      {5, 3, {0, 2, 3}, {1, 0, 0}, {0, 1, 0}},
      {64, 64, {32, 32, 32}, {1, 0, 0}, {0, 1, 0}},
      {127, 33, {63, 40, 64}, {1, 0, 0}, {0, 0, 1}},
      {64, 17, {-5, 30, 66}, {0, 1, 0}, {0, 0, -1}},
      // Oblique, partly outside the volume (zeros there).
      {127, 127, {60, 30, 35}, {s, s, 0}, {0, 0, 1}},
      {64, 50, {10, 70, 40}, {2.0f / 3, 2.0f / 3, 1.0f / 3}, {s, -s, 0}},
      {5, 5, {129, 79, 69}, {0.6f, 0, 0.8f}, {0, 1, 0}},
      // Wholly outside: every pixel 0.
      {64, 8, {2000, -3000, 500}, {1, 0, 0}, {0, 1, 0}},
  };
  Json::Value planes(Json::arrayValue);
  for (const Case& c : cases) planes.append(Plane(c.width, c.height, glm::vec3(c.center), c.u, c.v));
  // One call models all the planes. Result k belongs to case k, so the size is asserted before the
  // loop indexes by it.
  const Json::Value model = standIn.Model(planes);
  ASSERT_EQ(model.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    // Filled with 0xAB so that a pixel the reader leaves unwritten differs from the 0 expected
    // outside the volume.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.width) * c.height, 0xAB);
    std::string problem;
    ASSERT_TRUE(reader.GetArbitraryPlane(c.width, c.height, c.center, glm::dvec3(c.u), glm::dvec3(c.v), buffer.data(),
                                         problem))
        << "case " << k << ": " << problem;
    EXPECT_EQ(FirstDifference(std::string(buffer.begin(), buffer.end()),
                              TestSupport::HexToBytes(model[static_cast<int>(k)]["hex"].asString()), c.width),
              "")
        << "case " << k;
    // BlocksOfPlane is given only the plane's geometry, no source or volume size, so cubes outside
    // the volume count here too.
    EXPECT_EQ(DVIDPlaneReader::BlocksOfPlane(c.width, c.height, c.center, glm::dvec3(c.u), glm::dvec3(c.v)),
              Cubes(model[static_cast<int>(k)]))
        << "case " << k;
  }
}

TEST_F(DVIDPlaneReaderTest, DamagedOrMissingAnswersFailTheWholePlaneWithTheReason) {
  struct Case {
    Json::Value answer;
    std::string reason;
  };
  Json::Value server500;
  server500["status"] = 500;
  server500["body"] = "boom";
  Json::Value notFound;
  notFound["status"] = 404;
  // A whole cube is 64 * 64 * 64 = 262144 bytes, one per voxel, so both a short reply and one with
  // a single byte too many must fail. Reasons are matched as substrings; those without a closing
  // parenthesis leave the rest of the message open.
  const std::vector<Case> cases = {
      {server500, "status 500"},
      {notFound, "status 404"},
      {Answer("html"), "text/html, not voxels"},
      {Answer("truncate", 1000), "1000 bytes instead of 262144"},
      {Answer("extra", 1), "the transfer failed (the reply's body passed its limit)"},
      {Answer("close"), "the transfer failed"},
      {Answer("stall_ms", 3000), "the transfer failed (nothing arrived for longer than the time limit)"},
      {Answer("redirect", "ftp://127.0.0.1/x"), "the transfer failed (Protocol \"ftp\" not supported"},
  };
  for (const Case& c : cases) {
    Json::Value scenario = Scenario();
    // The second cube of the plane answers badly, the others well.
    AddAnswers(scenario, CubePath({64, 0, 0}), {c.answer}, true);
    StandIn standIn(scenario);
    ASSERT_GT(standIn.Port(), 0);
    DVIDSource source = Source(standIn);
    // Shorter than the 3000 ms stall, so that case runs into the limit before the answer resumes.
    source.timeoutSeconds = 1;
    DVIDPlaneReader reader(source);
    std::vector<std::uint8_t> buffer(100 * 4);
    std::string problem;
    // 100 pixels centred on x = 64 reach from about 14 to 113, crossing the cubes at x = 0 and x =
    // 64. One good cube must not be enough for success.
    EXPECT_FALSE(reader.GetArbitraryPlane(100, 4, {64, 10, 10}, {1, 0, 0}, {0, 1, 0}, buffer.data(), problem))
        << TestSupport::CompactJson(c.answer);
    EXPECT_NE(problem.find(c.reason), std::string::npos) << TestSupport::CompactJson(c.answer) << ": " << problem;
    // The message must also name the origin of the cube that failed, not just the cause.
    EXPECT_NE(problem.find("(64, 0, 0)"), std::string::npos) << problem;
  }
}

TEST_F(DVIDPlaneReaderTest, ARedirectOnHttpIsFollowed) {
  Json::Value scenario = Scenario();
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  Json::Value redirected = Scenario();
  AddAnswers(redirected, "/raw/", {Answer("redirect", standIn.Address() + "/api/node/" + k_uuid + "/" + k_name +
                                                          CubePath({0, 0, 0}) + "u=anonymous")});
  StandIn front(redirected);
  ASSERT_GT(front.Port(), 0);
  DVIDPlaneReader reader(Source(front));
  std::vector<std::uint8_t> buffer(8 * 8);
  std::string problem;
  EXPECT_TRUE(reader.GetArbitraryPlane(8, 8, {10, 10, 10}, {1, 0, 0}, {0, 1, 0}, buffer.data(), problem)) << problem;
  // The 8 by 8 plane around (10, 10, 10) lies in one cube, so exactly one request must have
  // reached the redirect's target.
  EXPECT_EQ(standIn.Paths().size(), 1u);
}

TEST_F(DVIDPlaneReaderTest, ArgumentsAndSourcesThatBreakTheRulesAreRefusedBeforeAnyRequest) {
  StandIn standIn(Scenario());
  ASSERT_GT(standIn.Port(), 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string what;
    std::string server;
    std::string uuid;
    std::string name;
    int width;
    int height;
    glm::dvec3 u;
    glm::dvec3 v;
    std::string reason;
  };
  const std::string address = standIn.Address();
  // Each row breaks one rule and keeps the other values valid, so the reason found belongs to that
  // rule. The first row puts the tolerance for the dot product below 0.0001. The NaN row matters
  // because comparisons with NaN are false: a check that only refuses a dot product above a limit
  // would let it through.
  const std::vector<Case> cases = {
      {"dot product 0.0001", address, k_uuid, k_name, 8, 8, {1, 0, 0}, {0.0001, 1, 0}, "not perpendicular"},
      {"parallel axes", address, k_uuid, k_name, 8, 8, {1, 0, 0}, {1, 0, 0}, "not perpendicular"},
      {"a NaN axis", address, k_uuid, k_name, 8, 8, {nan, 0, 0}, {0, 1, 0}, "not perpendicular"},
      {"zero width", address, k_uuid, k_name, 0, 8, {1, 0, 0}, {0, 1, 0}, "not readable"},
      {"negative height", address, k_uuid, k_name, 8, -1, {1, 0, 0}, {0, 1, 0}, "not readable"},
      {"ftp server", "ftp://127.0.0.1", k_uuid, k_name, 8, 8, {1, 0, 0}, {0, 1, 0}, "not an http or https"},
      {"file server", "file:///etc/passwd", k_uuid, k_name, 8, 8, {1, 0, 0}, {0, 1, 0}, "not an http or https"},
      {"a server with a path", address + "/api/x", k_uuid, k_name, 8, 8, {1, 0, 0}, {0, 1, 0}, "a path after it"},
      {"a server with a query", address + "?a=b", k_uuid, k_name, 8, 8, {1, 0, 0}, {0, 1, 0}, "a query"},
      {"no server", "", k_uuid, k_name, 8, 8, {1, 0, 0}, {0, 1, 0}, "no DVID server"},
      {"no UUID", address, "", k_name, 8, 8, {1, 0, 0}, {0, 1, 0}, "no DVID repository UUID"},
      {"no data name", address, k_uuid, "", 8, 8, {1, 0, 0}, {0, 1, 0}, "no DVID data"},
  };
  for (const Case& c : cases) {
    DVIDSource source;
    source.server = c.server;
    source.uuid = c.uuid;
    source.dataName = c.name;
    DVIDPlaneReader reader(source);
    std::vector<std::uint8_t> buffer(64);
    std::string problem;
    // The constructor reports nothing, so a bad source shows up here, at the first plane.
    EXPECT_FALSE(reader.GetArbitraryPlane(c.width, c.height, {10, 10, 10}, c.u, c.v, buffer.data(), problem))
        << c.what;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
  }
  EXPECT_EQ(standIn.Paths(), std::vector<std::string>());
  // A bare host and port is taken as http, a trailing "/" dropped.
  DVIDSource bare;
  bare.server = address.substr(std::string("http://").size()) + "/";
  bare.uuid = k_uuid;
  bare.dataName = k_name;
  std::string problem;
  // BlockUrl builds the address without a request. The cube's origin goes last in the path, and a
  // negative coordinate keeps its sign, as in 64_-128_0.
  EXPECT_EQ(DVIDPlaneReader(bare).BlockUrl({64, -128, 0}, problem),
            address + "/api/node/" + k_uuid + "/" + k_name + "/raw/0_1_2/64_64_64/64_-128_0?u=anonymous")
      << problem;
}

TEST_F(DVIDPlaneReaderTest, ACancelFromAnotherThreadEndsAHeldPlaneAtOnce) {
  Json::Value scenario = Scenario();
  AddAnswers(scenario, "/raw/", {Answer("hold")}, true);
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  DVIDPlaneReader reader(Source(standIn));
  std::vector<std::uint8_t> buffer(200 * 4);
  std::string problem;
  // Starts as true so that the check below passes only if the worker stored a false.
  bool fetched = true;
  // The worker writes `fetched`, `problem` and the buffer through references. The test must not
  // read them before join().
  std::thread worker([&] {
    fetched = reader.GetArbitraryPlane(200, 4, {64, 10, 10}, {1, 0, 0}, {0, 1, 0}, buffer.data(), problem);
  });
  // Without this wait the cancel could come before the fetch has begun, and the test would not
  // show that a request in progress is ended.
  standIn.AwaitRequests(1);
  reader.Cancel();
  worker.join();
  EXPECT_FALSE(fetched);
  EXPECT_NE(problem.find("cancelled"), std::string::npos) << problem;
  // Later planes are refused too.
  EXPECT_FALSE(reader.GetArbitraryPlane(8, 8, {10, 10, 10}, {1, 0, 0}, {0, 1, 0}, buffer.data(), problem));
}

}  // namespace
