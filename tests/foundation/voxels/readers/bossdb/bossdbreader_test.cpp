// The BossDB reader against the stand-in service: the paths and headers of
// every request as the stand-in received them, listings and opening, blocks
// compared with the numpy volumes it serves, splitting of refused cutouts,
// bounded retries, damaged answers, and that no token reaches the log.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "bossdbstandin.h"
#include "support/logcapture.h"
#include "support/watchdog.h"

namespace {

using namespace BossDBTesting;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7F can have. HTTP header names ignore case, so the redirect test lowers
// them before comparing.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// GoogleTest builds a new fixture for each test, so the log and the recorded waits start empty
// there. They do carry over between the cases of a loop inside one test, which is why such loops
// clear them before measuring.
class BossDBReaderTest : public ::testing::Test {
 protected:
  // The service has to be up before a test body builds its StandIn, so it is started here and not
  // in each test.
  void SetUp() override { StartService(); }
  // Whatever a test did, the token never reached the log.
  void TearDown() override { EXPECT_FALSE(m_log.Has(k_token)) << m_log.Text(); }

  // Records the waits instead of sleeping.
  void CountSleeps(BossDBReader& reader) {
    // The callback keeps a pointer to the fixture. That holds because readers are locals of a test
    // body and are gone before the fixture is. The lock lets the reader call it from any thread.
    reader.SetSleep([this](std::chrono::milliseconds wait) {
      std::lock_guard<std::mutex> lock(m_sleepMutex);
      m_sleeps.push_back(wait);
    });
  }

  // Declared first, so it is built before the log capture and destroyed after it. The 90 seconds
  // cover a whole test with all cases of its loop, not one case.
  TestSupport::Watchdog m_watchdog{std::chrono::seconds(90), "a BossDB reader test"};
  TestSupport::LogCapture m_log;
  std::mutex m_sleepMutex;
  std::vector<std::chrono::milliseconds> m_sleeps;
};

// Each listing call must make exactly the request of its row as its last one. The first type is
// written in capitals and still has to count as 16 bits.
TEST_F(BossDBReaderTest, ListingsAskThePathsOfTheTableWithTheTokenAndNoBloscAccept) {
  Json::Value scenario = Experiment({"a", "b"}, {"UINT16", "uint8"}, glm::ivec3(2));
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings());

  // Names and bit depths are both brought to a list of strings, so that one comparison serves all
  // rows.
  struct Case {
    std::function<std::vector<std::string>()> call;
    std::vector<std::string> result;
    std::string path;
  };
  // The lambdas hold the reader by reference and run only in the loop below, so the reader must
  // outlive this table. The bit depth paths end in a slash, while opening asks for the same
  // channels without one.
  const std::vector<Case> cases = {
      {[&] { return reader.GetCollections(); }, {"c", "other"}, "/v1/collection/"},
      {[&] { return reader.GetCollectionExperiments("c"); }, {"e"}, "/v1/collection/c/experiment/"},
      {[&] { return reader.GetCollectionExperimentsChannels("c", "e"); }, {"a", "b"}, "/v1/collection/c/experiment/e/"},
      {[&] { return std::vector<std::string>{std::to_string(reader.GetChannelBitDepth("c", "e", "a"))}; },
       {"16"},
       "/v1/collection/c/experiment/e/channel/a/"},
      {[&] { return std::vector<std::string>{std::to_string(reader.GetChannelBitDepth("c", "e", "b"))}; },
       {"8"},
       "/v1/collection/c/experiment/e/channel/b/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.result) << c.path;
    // Calling back() on an empty vector is undefined, so the test stops here if no request
    // arrived.
    ASSERT_FALSE(standIn.Paths().empty());
    EXPECT_EQ(standIn.Paths().back(), c.path);
  }
  EXPECT_EQ(standIn.Problems(), std::vector<std::string>());
}

// A listing that fails gives an empty list and one of two kinds of warning: the service's own
// message where a JSON answer has one that is not empty, and the general text otherwise.
TEST_F(BossDBReaderTest, FailedJsonRequestsWarnAndGiveEmptyResults) {
  struct Case {
    const char* what;
    Json::Value answer;  // null: the base below is asked instead
    std::string warning;
    std::string base = "";
  };
  // The body contains something that looks like a JSON message, but inside HTML. The general
  // warning is expected, so the reader must not pick the "no" out of it.
  Json::Value html;
  html["status"] = 500;
  html["raw"] = "<html><body>{\"message\": \"no\"}</body></html>";
  html["type"] = "text/html";
  const std::vector<Case> cases = {
      {"a 404 with a message", Answer(R"({"code": 4004, "message": "Collection c not found"})", 404),
       "Collection c not found"},
      {"a 404 with an empty message", Answer(R"({"message": ""})", 404), "Not connected to a network or bad request"},
      {"an HTML body", html, "Not connected to a network or bad request"},
      // A port nobody listens on.
      {"a refused connection", Json::Value(), "Not connected to a network or bad request", "http://127.0.0.1:1/v1"},
      // The client runs http and https only.
      {"a file address", Json::Value(), "Not connected to a network or bad request", "file:///etc/v1"},
      {"an ftp address", Json::Value(), "Not connected to a network or bad request", "ftp://127.0.0.1:1/v1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value scenario = Experiment({"a"}, {"uint8"}, glm::ivec3(2));
    // Rows without an answer keep the scenario intact, so that their failure can come only from
    // the base address set below.
    if (!c.answer.isNull()) scenario["json"]["/collection/c/experiment/"] = c.answer;
    StandIn standIn(scenario);
    ASSERT_GT(standIn.Port(), 0);
    BossDBSettings settings = standIn.Settings();
    if (!c.base.empty()) settings.apiBase = c.base;
    BossDBReader reader(settings);
    // Cleared for each case, since several rows expect the same text and an earlier case's warning
    // would satisfy a later one.
    m_log.Clear();
    EXPECT_EQ(reader.GetCollectionExperiments("c"), std::vector<std::string>());
    EXPECT_TRUE(m_log.Has("W: " + c.warning)) << m_log.Text();
  }
}

// The uint64 channel stands between two readable ones, so dropping it moves "d" from the third
// listed place to index 1 of the kept names. Opening "d" must still find the right channel.
TEST_F(BossDBReaderTest, OpeningAsksItsPathsInOrderAndKeepsAllButUint64Channels) {
  Json::Value scenario = Experiment({"a", "big", "d"}, {"uint8", "uint64", "uint8"}, glm::ivec3(4, 3, 2));
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings());
  // The box starts at x = 1 and is 3 wide, so it ends at 4, exactly the frame's end. Box and frame
  // differ, which lets the size checks below tell them apart.
  reader.OpenExperiment("c", "e", "d", glm::ivec3(1, 0, 0), glm::ivec3(3, 3, 2));

  // The whole list is compared, so order and number both count: the experiment names the frame and
  // the channels, and then each channel is asked for its type. "big" is asked too, because its
  // type is known only from that answer.
  EXPECT_EQ(standIn.Paths(), (std::vector<std::string>{
                                 "/v1/collection/c/experiment/e/",
                                 "/v1/coord/f/",
                                 "/v1/collection/c/experiment/e/channel/",
                                 "/v1/collection/c/experiment/e/channel/a",
                                 "/v1/collection/c/experiment/e/channel/big",
                                 "/v1/collection/c/experiment/e/channel/d",
                             }));
  EXPECT_EQ(standIn.Problems(), std::vector<std::string>());
  EXPECT_EQ(reader.GetChannelNames(), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel);
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT8);
  // GetSize is the opened box, GetTotalSize the extent of the coordinate frame. Mixing them up
  // would go unnoticed with a box that fills the frame.
  EXPECT_EQ(reader.GetSize(), glm::ivec3(3, 3, 2));
  EXPECT_EQ(reader.GetTotalSize(), glm::ivec3(4, 3, 2));
  EXPECT_EQ(reader.GetFrameCount(), 1);
  // The unit is Latin-1, where the micro sign is the single byte B5. The hex escape ends before
  // the "m" because that is no hex digit; a unit starting with a to f would need a split literal.
  EXPECT_EQ(reader.GetVoxelUnit(), "\xB5m");
  EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));
}

// Each row changes one thing in a good frame of 4 x 3 x 2 voxels. A bad voxel size costs only its
// own axis, which falls back to 1, while a bad start or stop on one axis makes the whole extent
// zero.
TEST_F(BossDBReaderTest, TheCoordinateFrameGivesUnitsVoxelSizesAndExtent) {
  struct Case {
    const char* what;
    // Takes the frame's JSON by reference and edits it in place, so a row states only what differs
    // from the good frame.
    std::function<void(Json::Value&)> change;
    std::string unit;
    glm::vec3 voxel;
    glm::ivec3 total;
    std::string warning;
  };
  // The extent is stop minus start on each axis. In the offset frame z runs from 5 to 7, which
  // still gives 2. With x_start at 10 and the stop at 4 the difference is negative, so the total
  // is 0, 0, 0 and not only x. Numbers given as strings count as missing, both for sizes and for
  // stops.
  const std::vector<Case> cases = {
      {"nanometers", [](Json::Value& f) { f["voxel_unit"] = "nanometers"; }, "nm", {0.5f, 0.5f, 2.0f}, {4, 3, 2}, ""},
      {"millimeters", [](Json::Value& f) { f["voxel_unit"] = "millimeters"; }, "mm", {0.5f, 0.5f, 2.0f}, {4, 3, 2}, ""},
      {"centimeters", [](Json::Value& f) { f["voxel_unit"] = "centimeters"; }, "cm", {0.5f, 0.5f, 2.0f}, {4, 3, 2}, ""},
      {"an unknown unit stays", [](Json::Value& f) { f["voxel_unit"] = "parsecs"; }, "parsecs", {0.5f, 0.5f, 2.0f},
       {4, 3, 2}, ""},
      {"no unit", [](Json::Value& f) { f.removeMember("voxel_unit"); }, "", {0.5f, 0.5f, 2.0f}, {4, 3, 2}, ""},
      {"a fractional size is kept", [](Json::Value& f) { f["x_voxel_size"] = 4.5; }, "\xB5m", {4.5f, 0.5f, 2.0f},
       {4, 3, 2}, ""},
      {"a missing size keeps 1", [](Json::Value& f) { f.removeMember("y_voxel_size"); }, "\xB5m", {0.5f, 1.0f, 2.0f},
       {4, 3, 2}, "y_voxel_size is no positive number"},
      {"a zero size keeps 1", [](Json::Value& f) { f["z_voxel_size"] = 0; }, "\xB5m", {0.5f, 0.5f, 1.0f}, {4, 3, 2},
       "z_voxel_size is no positive number"},
      {"a negative size keeps 1", [](Json::Value& f) { f["x_voxel_size"] = -3; }, "\xB5m", {1.0f, 0.5f, 2.0f},
       {4, 3, 2}, "x_voxel_size is no positive number"},
      {"a size as a string keeps 1", [](Json::Value& f) { f["x_voxel_size"] = "4"; }, "\xB5m", {1.0f, 0.5f, 2.0f},
       {4, 3, 2}, "x_voxel_size is no positive number"},
      {"a start past the frame", [](Json::Value& f) { f["x_start"] = 10; }, "\xB5m", {0.5f, 0.5f, 2.0f}, {0, 0, 0},
       "not an extent"},
      {"a stop as a string", [](Json::Value& f) { f["y_stop"] = "3"; }, "\xB5m", {0.5f, 0.5f, 2.0f}, {0, 0, 0},
       "not an extent"},
      {"an offset frame", [](Json::Value& f) { f["z_start"] = 5, f["z_stop"] = 7; }, "\xB5m", {0.5f, 0.5f, 2.0f},
       {4, 3, 2}, ""},
      {"an array for the frame", [](Json::Value& f) { f = Json::Value(Json::arrayValue), f.append(1); }, "",
       {0.5f, 0.5f, 2.0f}, {0, 0, 0}, "not an extent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value scenario = Experiment({"a"}, {"uint8"}, glm::ivec3(4, 3, 2));
    // This must come before the StandIn is built, which is given the scenario as it is then.
    c.change(scenario["json"]["/coord/f/"]["body"]);
    StandIn standIn(scenario);
    ASSERT_GT(standIn.Port(), 0);
    BossDBReader reader(standIn.Settings());
    m_log.Clear();
    reader.OpenExperiment("c", "e", "a", glm::ivec3(0), glm::ivec3(1));
    EXPECT_EQ(reader.GetVoxelUnit(), c.unit);
    EXPECT_EQ(reader.GetTotalSize(), c.total);
    // An array has no named voxel sizes, so the voxel column is not compared for that row.
    if (!std::string(c.what).starts_with("an array")) EXPECT_EQ(reader.GetVoxelDimensions(), c.voxel);
    if (!c.warning.empty()) EXPECT_TRUE(m_log.Has(c.warning)) << m_log.Text();
  }
}

// With nothing readable the reader stays usable but empty: its size is zero although a box of 2 x
// 2 x 2 was asked for, and a read gives an invalid raster. An empty channel list and a list of
// unsupported types have different warnings.
TEST_F(BossDBReaderTest, AnExperimentWithoutChannelsOrReadableChannelsHasNoSize) {
  struct Case {
    const char* what;
    std::vector<std::string> channels;
    std::vector<std::string> types;
    std::string opened;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"no channels", {}, {}, "a", "W: Experiment has no channels"},
      {"only uint64", {"a", "b"}, {"uint64", "uint64"}, "a", "of no type the reader reads"},
      {"a float channel", {"a"}, {"float32"}, "a", "of no type the reader reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandIn standIn(Experiment(c.channels, c.types, glm::ivec3(2)));
    ASSERT_GT(standIn.Port(), 0);
    BossDBReader reader(standIn.Settings());
    // Cleared before opening, because the last two rows expect the same text.
    m_log.Clear();
    reader.OpenExperiment("c", "e", c.opened, glm::ivec3(0), glm::ivec3(2));
    EXPECT_TRUE(m_log.Has(c.warning)) << m_log.Text();
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0).Valid());
  }
}

// Each body is valid JSON of a shape the reader does not expect: an array for an object, a number
// or a string for a list, or a number for a name. The JSON library may throw on a wrong access, so
// the reader has to check kinds first.
TEST_F(BossDBReaderTest, WrongShapesOfJsonGiveEmptyResultsAndNoCrash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/collection/", R"(["c"])"},
      {"/collection/", R"({"collections": "c"})"},
      {"/collection/", R"({"collections": [1, {"a": 2}, ["c"]]})"},
      {"/collection/c/experiment/e/", R"(["channels"])"},
      {"/collection/c/experiment/e/", R"({"coord_frame": 7, "channels": {"a": 1}})"},
      {"/collection/c/experiment/e/channel/", R"({"channels": [[], 3]})"},
      {"/collection/c/experiment/e/channel/a", R"({"datatype": 8, "base_resolution": "zero"})"},
      {"/collection/c/experiment/e/channel/a", R"("uint8")"},
  };
  for (const auto& [path, body] : cases) {
    SCOPED_TRACE(path + " " + body);
    Json::Value scenario = Experiment({"a"}, {"uint8"}, glm::ivec3(2));
    scenario["json"][path] = Answer(body);
    StandIn standIn(scenario);
    ASSERT_GT(standIn.Port(), 0);
    BossDBReader reader(standIn.Settings());
    // Opening never asks for the list of collections, so that path is tested by the listing call
    // and the others by opening and reading.
    if (path == "/collection/") {
      EXPECT_EQ(reader.GetCollections(), std::vector<std::string>());
    } else {
      reader.OpenExperiment("c", "e", "a", glm::ivec3(0), glm::ivec3(2));
      const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0);
      // Only a bad channel answer leaves the type unknown and so must make the read fail. For the
      // other paths the test asks only that opening and reading return.
      if (path.ends_with("channel/a")) EXPECT_FALSE(block.Valid());
    }
  }
}

TEST_F(BossDBReaderTest, WithoutTheApiBaseOrTokenNothingIsRequested) {
  StandIn standIn(Experiment({"a"}, {"uint8"}, glm::ivec3(2)));
  ASSERT_GT(standIn.Port(), 0);
  struct Case {
    BossDBSettings settings;
    std::string missing;
  };
  // Each copy lacks exactly one value, so that the error must name that one and not the other.
  BossDBSettings noBase = standIn.Settings();
  noBase.apiBase.clear();
  BossDBSettings noToken = standIn.Settings();
  noToken.token.clear();
  for (const Case& c : {Case{noBase, "VOXMIRA_BOSSDB_API"}, Case{noToken, "VOXMIRA_BOSSDB_TOKEN"}}) {
    BossDBReader reader(c.settings);
    m_log.Clear();
    reader.OpenExperiment("c", "e", "a", glm::ivec3(0), glm::ivec3(2));
    EXPECT_EQ(reader.GetCollections(), std::vector<std::string>());
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    // Two errors are expected because two calls need the service, OpenExperiment and
    // GetCollections. Asking for the size logs nothing.
    EXPECT_EQ(m_log.Count("E: The setting " + c.missing + " is empty"), 2u) << m_log.Text();
  }
  EXPECT_EQ(standIn.Paths(), std::vector<std::string>());
}

// Each name holds characters that mean something in a URL. Left as they are, the slash would add a
// segment, the question mark would start a query, the hash would cut the rest off, and ".." would
// step up in the path.
TEST_F(BossDBReaderTest, NamesReachTheServiceAsOneEncodedPathSegmentEach) {
  const std::string collection = "a/b?c#d";
  const std::string experiment = "..";
  const std::string channel = "x y";
  Json::Value scenario = Experiment({"a"}, {"uint8"}, glm::ivec3(2));
  Json::Value& json = scenario["json"];
  // The encoded form of the first two names: the slash becomes %2F, the question mark %3F, the
  // hash %23, and each dot of ".." %2E. The space of the channel becomes %20 further down.
  const std::string experimentPath = "/collection/a%2Fb%3Fc%23d/experiment/%2E%2E/";
  json[experimentPath] = json["/collection/c/experiment/e/"];
  // The copied answers still list channel "a". Both lists are renamed, so that the reader meets
  // the plain name in JSON and has to encode it itself.
  json[experimentPath]["body"]["channels"][0] = channel;
  json[experimentPath + "channel/"]["body"]["channels"][0] = channel;
  json[experimentPath + "channel/x%20y"] = json["/collection/c/experiment/e/channel/a"];
  // Volumes are found by the plain names, unlike the JSON answers above, whose keys are the
  // encoded paths.
  scenario["volumes"][collection + "/" + experiment + "/" + channel] = scenario["volumes"]["c/e/a"];
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings());
  reader.OpenExperiment(collection, experiment, channel, glm::ivec3(0), glm::ivec3(2));
  const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0);
  // The cutout path is encoded as the JSON paths are. Its resolution and ranges follow the channel
  // as segments of their own, with their colons left plain.
  EXPECT_EQ(standIn.Paths(), (std::vector<std::string>{
                                 "/v1" + experimentPath,
                                 "/v1/coord/f/",
                                 "/v1" + experimentPath + "channel/",
                                 "/v1" + experimentPath + "channel/x%20y",
                                 "/v1/cutout/a%2Fb%3Fc%23d/%2E%2E/x%20y/0/0:2/0:2/0:2/0:1/",
                             }));
  EXPECT_EQ(CompareBlock(block, {standIn.Volume(collection + "/" + experiment + "/" + channel)}, glm::ivec3(2),
                         glm::ivec3(0), glm::ivec3(2), 1),
            "");
}

// Blocks against the numpy volumes: sample types, rows that are not a
// multiple of 4 bytes, 1 to 4 channels, an offset box, the cutout's ranges.
TEST_F(BossDBReaderTest, BlocksEqualTheServedVolumesAndAskTheirRanges) {
  // The offset places the opened box in the frame, and pos places the block in that box. An empty
  // list of included channels means that SetIncludedChannels is not called and the opened channel
  // alone is read.
  struct Case {
    const char* type;
    std::size_t sampleBytes;
    glm::ivec3 shape;
    glm::ivec3 offset;
    std::vector<int> included;
    glm::ivec3 pos;
    glm::ivec3 size;
    std::string ranges;
  };
  // A range starts at offset plus pos and ends one past the last voxel. In the fourth row 2, 0, 1
  // plus 1, 1, 0 gives the start 3, 1, 1, and the size 3, 2, 2 gives the ends 6, 3, 3, so the path
  // holds 3:6/1:3/1:3.
  const std::vector<Case> cases = {
      {"uint8", 1, {7, 5, 3}, {1, 1, 0}, {}, {0, 0, 0}, {5, 3, 2}, "1:6/1:4/0:2/0:1/"},
      {"uint8", 1, {7, 5, 3}, {0, 0, 0}, {0, 1}, {2, 1, 1}, {3, 4, 2}, "2:5/1:5/1:3/0:1/"},
      {"uint16", 2, {7, 5, 3}, {0, 0, 0}, {}, {0, 0, 0}, {3, 5, 3}, "0:3/0:5/0:3/0:1/"},
      {"uint16", 2, {7, 5, 3}, {2, 0, 1}, {0, 1, 2}, {1, 1, 0}, {3, 2, 2}, "3:6/1:3/1:3/0:1/"},
      {"uint32", 4, {7, 5, 3}, {0, 0, 0}, {}, {1, 2, 0}, {5, 3, 3}, "1:6/2:5/0:3/0:1/"},
      {"uint32", 4, {6, 4, 2}, {0, 0, 0}, {0, 1, 2, 3}, {0, 0, 0}, {6, 4, 2}, "0:6/0:4/0:2/0:1/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.ranges);
    // All four channels share the row's type, since a choice of channels with different types is
    // refused.
    Json::Value scenario = Experiment({"k0", "k1", "k2", "k3"}, {c.type, c.type, c.type, c.type}, c.shape);
    StandIn standIn(scenario);
    ASSERT_GT(standIn.Port(), 0);
    BossDBReader reader(standIn.Settings());
    // The box reaches from the offset to the end of the volume, so every block of the table lies
    // inside it.
    reader.OpenExperiment("c", "e", "k0", c.offset, c.shape - c.offset);
    if (!c.included.empty()) reader.SetIncludedChannels(c.included);
    const Raster block = reader.ReadBlock(c.pos, c.size, 0);
    std::vector<std::string> volumes;
    const std::vector<int> read = c.included.empty() ? std::vector<int>{0} : c.included;
    std::vector<std::string> expectedPaths;
    // Volumes and paths are collected in the order of the included channels. That order is also
    // the order of the block's channels and of the requests.
    for (const int index : read) {
      volumes.push_back(standIn.Volume("c/e/k" + std::to_string(index)));
      expectedPaths.push_back("/v1/cutout/c/e/k" + std::to_string(index) + "/0/" + c.ranges);
    }
    EXPECT_EQ(reader.GetChannelsCount(), static_cast<ProjectIO::Channels>(read.size()));
    EXPECT_EQ(CompareBlock(block, volumes, c.shape, c.offset + c.pos, c.size, c.sampleBytes), "");
    // One cutout for each channel read, and none for a channel that is not included.
    EXPECT_EQ(standIn.Paths("cutout"), expectedPaths);
    EXPECT_EQ(standIn.Problems(), std::vector<std::string>());
  }
}

// The ranges count from the frame's origin, not from the box: 1000 plus 512 gives 1512, 2000 plus
// 512 gives 2512, and 30 plus 16 gives 46.
TEST_F(BossDBReaderTest, TheCutoutOfAnOffsetBoxNamesItsRangesInTheFrame) {
  // A volume far into a large frame: only what the block asks is served.
  const glm::ivec3 origin(1000, 2000, 30);
  Json::Value scenario = Experiment({"a"}, {"uint8"}, glm::ivec3(512, 512, 16), origin, glm::ivec3(4000, 4000, 100));
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings());
  reader.OpenExperiment("c", "e", "a", origin, glm::ivec3(512, 512, 16));
  const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(512, 512, 16), 0);
  EXPECT_EQ(standIn.Paths("cutout"),
            std::vector<std::string>{"/v1/cutout/c/e/a/0/1000:1512/2000:2512/30:46/0:1/"});
  // The served volume covers only the box, so the comparison starts at 0 although the request
  // started at 1000, 2000, 30.
  EXPECT_EQ(CompareBlock(block, {standIn.Volume("c/e/a")}, glm::ivec3(512, 512, 16), glm::ivec3(0),
                         glm::ivec3(512, 512, 16), 1),
            "");
}

// The channel that is opened is listed second and differs from the first in type and resolution. A
// reader that took either from the first listed channel would fail here.
TEST_F(BossDBReaderTest, TheOpenedChannelGivesTypeAndResolutionWhateverIsListedFirst) {
  Json::Value scenario = Experiment({"small", "wide"}, {"uint8", "uint16"}, glm::ivec3(5, 3, 2));
  // The two resolutions differ, so the number in the cutout path shows which channel's value was
  // used.
  scenario["json"]["/collection/c/experiment/e/channel/wide"]["body"]["base_resolution"] = 2;
  scenario["json"]["/collection/c/experiment/e/channel/small"]["body"]["base_resolution"] = 1;
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings());
  reader.OpenExperiment("c", "e", "wide", glm::ivec3(0), glm::ivec3(5, 3, 2));
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
  // The stand-in serves every resolution from the one volume.
  const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(5, 3, 2), 0);
  EXPECT_EQ(standIn.Paths("cutout"), std::vector<std::string>{"/v1/cutout/c/e/wide/2/0:5/0:3/0:2/0:1/"});
  EXPECT_EQ(CompareBlock(block, {standIn.Volume("c/e/wide")}, glm::ivec3(5, 3, 2), glm::ivec3(0),
                         glm::ivec3(5, 3, 2), 2),
            "");

  // A choice of channels of two types is refused and changes nothing.
  m_log.Clear();
  // A raster has one sample type, so uint8 and uint16 cannot be read together. The earlier choice
  // must survive the refusal, which the next checks confirm by count and type.
  reader.SetIncludedChannels({0, 1});
  EXPECT_TRUE(m_log.Has("different data types")) << m_log.Text();
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel);
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
  // Choosing the first reads it, at its own type and resolution.
  reader.SetIncludedChannels({0});
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT8);
  const Raster first = reader.ReadBlock(glm::ivec3(0), glm::ivec3(5, 3, 2), 0);
  // Only the last path is compared, because the list still holds the cutout of "wide" from the
  // read above.
  EXPECT_EQ(standIn.Paths("cutout").back(), "/v1/cutout/c/e/small/1/0:5/0:3/0:2/0:1/");
  EXPECT_EQ(CompareBlock(first, {standIn.Volume("c/e/small")}, glm::ivec3(5, 3, 2), glm::ivec3(0),
                         glm::ivec3(5, 3, 2), 1),
            "");
}

// The channel count is capped at four, the largest a raster takes here, but the read does not
// quietly drop the fifth channel: it fails.
TEST_F(BossDBReaderTest, FiveIncludedChannelsCountFourAndReadNothing) {
  StandIn standIn(Experiment({"k0", "k1", "k2", "k3", "k4"}, {"uint8", "uint8", "uint8", "uint8", "uint8"},
                             glm::ivec3(2)));
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings());
  reader.OpenExperiment("c", "e", "k0", glm::ivec3(0), glm::ivec3(2));
  reader.SetIncludedChannels({0, 1, 2, 3, 4});
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::FourChannels);
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0).Valid());
  // An index past the channels reads nothing either.
  reader.SetIncludedChannels({0, 7});
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0).Valid());
}

// A refused cutout is halved on every axis longer than 1 and each part is asked for on its own,
// again and again if needed. A single voxel cannot be halved, so its refusal ends the read.
TEST_F(BossDBReaderTest, ARefusedCutoutComesInPartsThatSplitOnlyLongAxes) {
  struct Case {
    const char* what;
    int refuseOver;
    glm::ivec3 size;
    std::vector<std::string> parts;  // empty: not checked
    bool obtained;
  };
  // In the first row 5 x 4 x 4 is 80 voxels, one over the limit of 79. Halves round down, so x
  // splits into 2 and 3, and the parts come with x changing fastest, then y, then z. The largest
  // has 12 voxels, which the second row's limit of 7 refuses again. The third row shows the order
  // when parts split further: 0:2 is finished with its own halves before 2:4 is asked.
  const std::vector<Case> cases = {
      {"eight parts", 79, {5, 4, 4},
       {"0:5/0:4/0:4/", "0:2/0:2/0:2/", "2:5/0:2/0:2/", "0:2/2:4/0:2/", "2:5/2:4/0:2/", "0:2/0:2/2:4/",
        "2:5/0:2/2:4/", "0:2/2:4/2:4/", "2:5/2:4/2:4/"},
       true},
      {"parts refused again split again", 7, {5, 4, 4}, {}, true},
      {"an axis of 1 is not split", 1, {4, 1, 1},
       {"0:4/0:1/0:1/", "0:2/0:1/0:1/", "0:1/0:1/0:1/", "1:2/0:1/0:1/", "2:4/0:1/0:1/", "2:3/0:1/0:1/",
        "3:4/0:1/0:1/"},
       true},
      {"a single voxel refused fails", 0, {1, 1, 1}, {"0:1/0:1/0:1/"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value scenario = Experiment({"a"}, {"uint16"}, glm::ivec3(5, 4, 4));
    // The limit belongs to the service and not to the reader, which learns of it only by being
    // refused.
    scenario["refuse_voxels_over"] = c.refuseOver;
    StandIn standIn(scenario);
    ASSERT_GT(standIn.Port(), 0);
    BossDBReader reader(standIn.Settings());
    CountSleeps(reader);
    reader.OpenExperiment("c", "e", "a", glm::ivec3(0), glm::ivec3(5, 4, 4));
    const Raster block = reader.ReadBlock(glm::ivec3(0), c.size, 0);
    std::vector<std::string> asked;
    for (const std::string& path : standIn.Paths("cutout")) {
      const std::string prefix = "/v1/cutout/c/e/a/0/";
      // Stops the test on a foreign path, since cutting off the prefix would then leave nonsense
      // to compare.
      ASSERT_EQ(path.substr(0, prefix.size()), prefix);
      const std::string ranges = path.substr(prefix.size());
      // Half of an axis of length 1 rounds down to 0. Splitting such an axis would ask for the
      // empty range 0:0.
      EXPECT_EQ(ranges.find("0:0/"), std::string::npos) << "an empty part was asked: " << path;
      // Drops the closing "0:1/", four characters that end every cutout path here, so that the
      // table lists only x, y and z.
      asked.push_back(ranges.substr(0, ranges.size() - 4));
    }
    if (!c.parts.empty()) EXPECT_EQ(asked, c.parts);
    if (c.obtained) {
      EXPECT_EQ(CompareBlock(block, {standIn.Volume("c/e/a")}, glm::ivec3(5, 4, 4), glm::ivec3(0), c.size, 2), "")
          << m_log.Text();
    } else {
      EXPECT_FALSE(block.Valid());
    }
    // A refusal for size is answered by splitting at once. It is no failure on the way, so it must
    // not cost a wait.
    EXPECT_TRUE(m_sleeps.empty());
  }
}

// Puts the status first for the table below. The default message "busy" is also the text that its
// warnings expect.
Json::Value Status(int status, const std::string& body = R"({"message": "busy"})") { return Answer(body, status); }

// Busy answers, a broken connection and a stall are tried again; a 403 or 404 would only be
// repeated, so it fails at the first answer. The retry count comes on top of the first attempt.
TEST_F(BossDBReaderTest, CutoutsRetryFailuresOnTheWayABoundedNumberOfTimesAndFailOthersAtOnce) {
  Json::Value closed;
  closed["close_mid_body"] = true;
  // The body stops for eight seconds. The reader is expected to give up on it before that and to
  // treat it like a broken connection.
  Json::Value stalled;
  stalled["stall_ms"] = 8000;
  // With repeat set, the listed answer is given for every request. Otherwise the answers are used
  // up one by one and the volume is served after them.
  struct Case {
    const char* what;
    std::vector<Json::Value> answers;
    bool repeat;
    int retries;
    std::size_t requests;
    bool obtained;
    std::string warning;
  };
  // Requests are the failed attempts plus the one that worked, or one more than the retries when
  // none did: three retries against an endless 503 make four requests. In the last row the body
  // has no message, so the general warning is expected.
  const std::vector<Case> cases = {
      {"503 twice then 200", {Status(503), Status(503)}, false, 5, 3, true, "W: busy"},
      {"429 then 200", {Status(429)}, false, 5, 2, true, "W: busy"},
      {"a body cut off, then whole", {closed}, false, 5, 2, true, "Not connected to a network or bad request"},
      {"a stalled body, then whole", {stalled}, false, 5, 2, true, "Not connected to a network or bad request"},
      {"404 fails at once", {Status(404, R"({"code": 4004, "message": "No such channel"})")}, false, 5, 1, false,
       "W: No such channel"},
      {"403 fails at once", {Status(403, R"({"message": "Forbidden"})")}, false, 5, 1, false, "W: Forbidden"},
      {"503 for ever stops at the bound", {Status(503)}, true, 3, 4, false, "W: busy"},
      {"no retries", {Status(502, "{}")}, true, 0, 1, false, "Not connected to a network or bad request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value scenario = Experiment({"a"}, {"uint8"}, glm::ivec3(6, 3, 2));
    Json::Value rule;
    rule["contains"] = "/cutout/";
    for (const Json::Value& answer : c.answers) rule["answers"].append(answer);
    rule["repeat"] = c.repeat;
    scenario["cutout_answers"].append(rule);
    StandIn standIn(scenario);
    ASSERT_GT(standIn.Port(), 0);
    BossDBReader reader(standIn.Settings(c.retries));
    // The fixture's list lasts through all cases, so each case has to start its own count.
    m_sleeps.clear();
    CountSleeps(reader);
    reader.OpenExperiment("c", "e", "a", glm::ivec3(0), glm::ivec3(6, 3, 2));
    // Cleared after opening, so that the warnings counted below belong to the read alone.
    m_log.Clear();
    const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(6, 3, 2), 0);
    EXPECT_EQ(standIn.Paths("cutout").size(), c.requests);
    EXPECT_TRUE(m_log.Has(c.warning)) << m_log.Text();
    // A wait lies between two attempts and none follows the last one, so four requests make three
    // waits, and a request that fails at once makes none.
    const std::size_t waits = c.requests - 1;
    EXPECT_EQ(m_sleeps.size(), waits);
    EXPECT_EQ(m_log.Count("W: BossDB request failed; retrying..."), waits);
    if (c.obtained) {
      EXPECT_EQ(CompareBlock(block, {standIn.Volume("c/e/a")}, glm::ivec3(6, 3, 2), glm::ivec3(0),
                             glm::ivec3(6, 3, 2), 1),
                "");
    } else {
      // Never a zero-filled block: nothing.
      EXPECT_FALSE(block.Valid());
    }
    // The wait stays the same for every attempt and does not grow with their number.
    for (const std::chrono::milliseconds wait : m_sleeps) EXPECT_EQ(wait, std::chrono::milliseconds(5000));
  }
}

// These bodies arrive complete with a good status but do not hold the block. The reader must
// notice that from the buffer itself and give no raster.
TEST_F(BossDBReaderTest, BodiesThatAreNoBlockFailIt) {
  struct Case {
    const char* what;
    Json::Value answer;
    std::string warning;
  };
  // This body has 18 bytes, more than a Blosc header of 16, so it has to be turned down for its
  // content and not just for being short.
  Json::Value notBlosc;
  notBlosc["raw_hex"] = "00112233445566778899aabbccddeeff0011";
  // Cut at 20 bytes the header is whole and only the data is missing, so the header's own sizes
  // have to be checked against what arrived.
  Json::Value truncated;
  truncated["truncate"] = 20;
  // The block is 6 x 3 x 2 samples of one byte, 36 in all, but this buffer decompresses to 37. It
  // must be turned down before it is copied into a raster of 36.
  Json::Value lie;
  lie["size_lie"] = true;
  Json::Value empty;
  empty["raw_hex"] = "";
  const std::vector<Case> cases = {
      {"not Blosc", notBlosc, "no Blosc buffer"},
      {"empty", empty, "no Blosc buffer"},
      {"truncated", truncated, "Blosc"},
      {"another size", lie, "decompresses to 37 bytes, not the block's 36"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value scenario = Experiment({"a"}, {"uint8"}, glm::ivec3(6, 3, 2));
    Json::Value rule;
    rule["contains"] = "/cutout/";
    rule["answers"].append(c.answer);
    scenario["cutout_answers"].append(rule);
    StandIn standIn(scenario);
    ASSERT_GT(standIn.Port(), 0);
    BossDBReader reader(standIn.Settings());
    CountSleeps(reader);
    reader.OpenExperiment("c", "e", "a", glm::ivec3(0), glm::ivec3(6, 3, 2));
    m_log.Clear();
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(6, 3, 2), 0).Valid());
    EXPECT_TRUE(m_log.Has(c.warning)) << m_log.Text();
    // A bad body is not asked for again, unlike one whose connection broke: there is one request
    // and no second attempt.
    EXPECT_EQ(standIn.Paths("cutout").size(), 1u);
  }
}

// The block keeps the size that was asked for, but only its part inside the box is requested. The
// rest is filled with zeros and is no error.
TEST_F(BossDBReaderTest, ABlockReachingPastTheBoxReadsZeroThere) {
  StandIn standIn(Experiment({"a"}, {"uint8"}, glm::ivec3(6, 4, 2)));
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings());
  reader.OpenExperiment("c", "e", "a", glm::ivec3(0), glm::ivec3(6, 4, 2));
  // The block covers x from 4 to 8 and y from 2 to 6, while the box ends at 6 and 4. The request
  // is therefore cut to 4:6 and 2:4.
  const Raster block = reader.ReadBlock(glm::ivec3(4, 2, 0), glm::ivec3(4, 4, 2), 0);
  EXPECT_EQ(standIn.Paths("cutout"), std::vector<std::string>{"/v1/cutout/c/e/a/0/4:6/2:4/0:2/0:1/"});
  ASSERT_TRUE(block.Valid());
  const std::string volume = standIn.Volume("c/e/a");
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        // Of the block's 4 x 4 voxels in each slice only the first two columns and rows lie in the
        // volume. Block voxel 1, 1 is volume voxel 5, 3, and block voxel 2, 0 would be x = 6, past
        // the end.
        const bool inside = x < 2 && y < 2;
        const std::uint32_t want = inside ? VolumeSample(volume, glm::ivec3(6, 4, 2), 4 + x, 2 + y, z, 1) : 0;
        EXPECT_EQ(SampleOf(block, x, y, z, 0, 1, 1), want) << x << " " << y << " " << z;
      }
    }
  }
}

// A redirect to another server (another port) arrives there without the
// token: libcurl drops a caller's "Authorization" header when it follows a
// redirect to another host or port.
TEST_F(BossDBReaderTest, ARedirectElsewhereCarriesNoToken) {
  // Declared before the server, so that it is destroyed after it and the server never loses the
  // folder it records into.
  TestSupport::TempDir otherFolder;
  TestSupport::PortServer other(
      {VOXMIRA_PYTHON, std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../../online/scripts/loopback_http.py", "60",
       "--record", (otherFolder.Path() / "record.jsonl").string()},
      TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL});
  ASSERT_GT(other.Port(), 0);
  Json::Value scenario = Experiment({"a"}, {"uint8"}, glm::ivec3(2));
  Json::Value redirect;
  redirect["redirect"] = other.Address() + "/echo";
  Json::Value rule;
  rule["contains"] = "/cutout/";
  rule["answers"].append(redirect);
  scenario["cutout_answers"].append(rule);
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings());
  reader.OpenExperiment("c", "e", "a", glm::ivec3(0), glm::ivec3(2));
  // The other server's answer is no block, so the read fails. What matters is the request which
  // that server wrote down.
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0).Valid());

  const std::vector<std::string> lines =
      TestSupport::NonEmptyLines(TestSupport::ReadFileBytes(otherFolder.Path() / "record.jsonl"));
  // Exactly one record: the redirect was followed, and the failed answer from the other side was
  // not asked for again.
  ASSERT_EQ(lines.size(), 1u);
  const Json::Value record = Parse(lines[0]);
  EXPECT_EQ(record["path"].asString(), "/echo");
  bool accept = false;
  // Each header is a pair of name and value. The name is checked for the authorization header, and
  // every value for the token, in case it travels under another name.
  for (const Json::Value& header : record["headers"]) {
    EXPECT_NE(Lower(header[0].asString()), "authorization") << lines[0];
    EXPECT_EQ(header[1].asString().find(k_token), std::string::npos) << lines[0];
    // Without this check a request that lost all its headers would pass too. The Blosc type shows
    // that the caller's other headers did cross the redirect.
    accept = accept || header[1].asString() == "application/blosc";
  }
  EXPECT_TRUE(accept) << "the redirected request is the cutout: " << lines[0];
}

TEST_F(BossDBReaderTest, TheProviderOpensABoxInsideTheFrameOnly) {
  StandIn standIn(Experiment({"a"}, {"uint8"}, glm::ivec3(6, 4, 2)));
  ASSERT_GT(standIn.Port(), 0);
  // The provider function takes no settings, so address and token have to reach it through the
  // environment. That is shared by the whole process, hence the unsetenv calls after the loop.
  setenv("VOXMIRA_BOSSDB_API", standIn.Base().c_str(), 1);
  setenv("VOXMIRA_BOSSDB_TOKEN", k_token, 1);
  struct Case {
    glm::ivec3 offset;
    glm::ivec3 size;
    bool opened;
  };
  // A box must have a positive size on each axis and end inside the frame of 6 x 4 x 2. Starting
  // at x = 1 with a width of 6 ends at 7, one too far. In the last row start plus size does not
  // fit 32 bits; wrapped round it would be -32, which a plain comparison with 6 would let through.
  const std::vector<Case> cases = {
      {{0, 0, 0}, {6, 4, 2}, true},   {{2, 1, 1}, {4, 3, 1}, true},   {{1, 0, 0}, {6, 4, 2}, false},
      {{0, 0, 0}, {6, 4, 3}, false},  {{-1, 0, 0}, {2, 2, 2}, false}, {{0, 0, 0}, {2, -2, 2}, false},
      {{0, 0, 0}, {0, 2, 2}, false},  {{0x7FFFFFF0, 0, 0}, {0x7FFFFFF0, 1, 1}, false},
  };
  for (const Case& c : cases) {
    const DataProvider provider = GetBossDBDataProvider("c", "e", "a", c.offset, c.size);
    EXPECT_EQ(provider.Valid(), c.opened) << c.offset.x << " " << c.size.x;
    if (c.opened) {
      EXPECT_EQ(provider.GetSize(), c.size);
      // The block starts at 0 in the box, so the comparison starts at the box's offset in the
      // volume.
      EXPECT_EQ(CompareBlock(provider.GetReader()->ReadBlock(glm::ivec3(0), c.size, 0), {standIn.Volume("c/e/a")},
                             glm::ivec3(6, 4, 2), c.offset, c.size, 1),
                "");
    }
  }
  unsetenv("VOXMIRA_BOSSDB_API");
  unsetenv("VOXMIRA_BOSSDB_TOKEN");

  // A reader opened past the frame says so on every read.
  BossDBReader reader(standIn.Settings());
  // From x = 2 a width of 6 ends at 8, past the frame's 6. Unlike the provider, OpenExperiment
  // itself returns nothing to test.
  reader.OpenExperiment("c", "e", "a", glm::ivec3(2, 0, 0), glm::ivec3(6, 4, 2));
  // Cleared after opening, so that the message must come from the read.
  m_log.Clear();
  reader.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0);
  EXPECT_TRUE(m_log.Has("Invalid dimensions.")) << m_log.Text();
}

}  // namespace

namespace {

// A retry count that cannot be used falls back to 5 with a warning and does not make the settings
// incomplete. Only the address and the token are needed for that.
TEST(BossDBSettings, TheEnvironmentGivesBaseTokenAndABoundedRetryCount) {
  TestSupport::LogCapture log;
  struct Case {
    const char* retries;  // null: unset
    int expected;
    bool warned;
  };
  // Counts from 0 to 1000 are taken, both ends included. "3x" must not be read as 3: the whole
  // text has to be a number. An unset variable gives 5 as well, but without a warning.
  const std::vector<Case> cases = {
      {nullptr, 5, false}, {"0", 0, false},   {"12", 12, false},  {"1000", 1000, false},
      {"1001", 5, true},   {"-1", 5, true},   {"three", 5, true}, {"3x", 5, true},
  };
  // Both closing slashes must go, because the reader's paths begin with one of their own.
  setenv("VOXMIRA_BOSSDB_API", "https://bossdb.example/v1//", 1);
  setenv("VOXMIRA_BOSSDB_TOKEN", "abcdef", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retries == nullptr ? "unset" : c.retries);
    if (c.retries == nullptr) {
      unsetenv("VOXMIRA_BOSSDB_RETRIES");
    } else {
      setenv("VOXMIRA_BOSSDB_RETRIES", c.retries, 1);
    }
    log.Clear();
    const BossDBSettings settings = BossDBSettings::FromEnvironment();
    EXPECT_EQ(settings.apiBase, "https://bossdb.example/v1");
    EXPECT_EQ(settings.token, "abcdef");
    EXPECT_EQ(settings.retries, c.expected);
    // Compared with the expected flag and not just tested for presence, so a warning about a good
    // count fails too.
    EXPECT_EQ(log.Has("W: The setting VOXMIRA_BOSSDB_RETRIES"), c.warned) << log.Text();
    EXPECT_TRUE(settings.Complete());
  }
  unsetenv("VOXMIRA_BOSSDB_API");
  unsetenv("VOXMIRA_BOSSDB_TOKEN");
  unsetenv("VOXMIRA_BOSSDB_RETRIES");
  const BossDBSettings none = BossDBSettings::FromEnvironment();
  // Cleared after the settings are read, so the error about the empty address has to come from
  // Complete.
  log.Clear();
  EXPECT_FALSE(none.Complete());
  EXPECT_TRUE(log.Has("E: The setting VOXMIRA_BOSSDB_API is empty: BossDB is not reached")) << log.Text();
  EXPECT_FALSE(log.Has("abcdef"));
}

}  // namespace
