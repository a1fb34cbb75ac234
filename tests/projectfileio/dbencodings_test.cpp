// Value encodings of the metadata: round trips, the bytes another LevelDB
// reader sees, and stored values that are short or lie about their counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <json/value.h>

#include "dbtestdatabase.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbjsonvalue.h"
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "vfframework/vfserialisationfields.h"

namespace {

// A record composed of primitives by a manager outside the store: the
// skeleton vertex (41 bytes).
struct SkeletonVertex {
  // The fields add up to 8 + 3 * 8 + 4 + 1 + 4 = 41 bytes. The padding the compiler puts between
  // them in memory is not part of the record.
  std::int64_t id = 0;
  double x = 0, y = 0, z = 0;
  float radius = 0;
  std::uint8_t flag = 0;
  std::int32_t type = 0;
  // This order is the order on disk, used by both Write and Read. A new field must be added here
  // and counted in the codec's minimum size, and reordering would make stored records unreadable.
  auto Fields() { return std::tie(id, x, y, z, radius, flag, type); }
  bool operator==(const SkeletonVertex&) const = default;
};

}  // namespace

// The specialisation cannot stand inside the unnamed namespace, which is therefore closed before
// it and opened again after it. It has to come before the first use of the type in PutValue or
// GetValue.
template <>
struct VFSerialisation::Codec<SkeletonVertex> {
  // No field varies in length, so the smallest size is also the exact one.
  static constexpr std::size_t k_minEncodedSize = 41;
  static void Write(WriteContext& context, const SkeletonVertex& value) {
    // Fields() ties mutable references because Read fills them, so it cannot be called on a const
    // value. The cast holds only as long as writing does not assign through them.
    WriteFields(context, const_cast<SkeletonVertex&>(value).Fields());
  }
  static void Read(const VF::FileHandle& file, SkeletonVertex& value) { ReadFields(file, value.Fields()); }
};

namespace {

using Box = std::pair<glm::vec3, glm::vec3>;
using RoiRecord = std::pair<std::int32_t, Box>;
using SkeletonEdge = std::pair<std::int64_t, std::int64_t>;
using SectionMapping = std::pair<std::int64_t, std::int32_t>;

glm::mat4 NumberedMatrix() {
  glm::mat4 m;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = static_cast<float>(c * 4 + r) + 0.5f;
  return m;
}

// "b" is set before "a" on purpose to no effect: jsoncpp keeps members sorted by name, so the text
// does not depend on the order here. The space in "x y" lies inside a string and must survive
// compact writing.
Json::Value SampleJson() {
  Json::Value json;
  json["b"].append(1);
  json["b"].append(2);
  json["a"] = "x y";
  return json;
}

// The round trip test compares these three fields one by one.
CountingPointManager::ColorPoint SamplePoint() {
  CountingPointManager::ColorPoint point;
  point.position = glm::vec3(1.25f, -2.5f, 3.0f);
  point.color = 4;
  point.uniqueID = 77;
  return point;
}

// The records that the oracle script expects, byte for byte.
void WriteOracleRecords(ProjectIO::DBAccessor& accessor) {
  // Registration has to come first, since SetExperiment ignores unknown names and the records
  // would then land under "default".
  accessor.AddDirectory("exp1");
  accessor.SetExperiment("exp1");
  // An int goes under the current experiment, as "exp1::counter". The other types written with
  // PutValue below keep their key as given.
  accessor.PutValue<int>("counter", -123456);
  accessor.PutExperimentValue("name", std::string("h\xC3\xA9llo"));
  accessor.PutExperimentValue("offset", glm::vec3(1.0f, 2.0f, 3.0f));
  accessor.PutValue<bool>("bool", true);
  accessor.PutValue<std::uint16_t>("uint16", 65000);
  accessor.PutValue<float>("float", 1.5f);
  accessor.PutValue<std::int64_t>("int64", -(std::int64_t{1} << 40));
  // This value is above the largest signed 64-bit number, so a detour through a signed or a
  // floating-point type could not go unnoticed.
  accessor.PutValue<std::uint64_t>("uint64", (std::uint64_t{1} << 63) + 5);
  accessor.PutValue<double>("double", 0.1);
  accessor.PutValue<std::string>("string", "text");
  accessor.PutValue<std::string>("emptystring", "");
  accessor.PutValue<glm::vec3>("vec3", glm::vec3(0.5f, -1.0f, 2.0f));
  accessor.PutValue<glm::vec4>("vec4", glm::vec4(1.0f, 2.0f, 3.0f, 4.0f));
  accessor.PutValue<glm::ivec2>("ivec2", glm::ivec2(-1, 2));
  accessor.PutValue<glm::ivec3>("ivec3", glm::ivec3(3, -4, 5));
  accessor.PutValue<glm::ivec4>("ivec4", glm::ivec4(6, 7, -8, 9));
  accessor.PutValue<Box>("box", Box(glm::vec3(-1.0f), glm::vec3(2.0f, 3.0f, 4.0f)));
  accessor.PutValue<glm::mat4>("mat4", NumberedMatrix());
  accessor.PutValue<std::vector<std::int32_t>>("intlist", {5, -6, 7});
  accessor.PutValue<std::vector<std::string>>("stringlist", {"a", "", "bc"});
  // The map sorts its keys, so the pairs are visited as -1, 3, 7 and not as listed.
  accessor.PutValue<std::map<int, int>>("map", {{7, 70}, {-1, 10}, {3, 30}});
  accessor.PutValue<Json::Value>("json", SampleJson());
  accessor.PutValue<CountingPointManager::ColorPoint>("countingpoint", SamplePoint());
  accessor.PutValue<RoiRecord>("roi", RoiRecord(3, Box(glm::vec3(0.0f), glm::vec3(1.0f, 2.0f, 3.0f))));
  accessor.PutValue<SkeletonVertex>("vertex", SkeletonVertex{9, 1.0, 2.0, 3.0, 0.5f, 1, -2});
  accessor.PutValue<SkeletonEdge>("edge", SkeletonEdge(9, 10));
  accessor.PutValue<SectionMapping>("mapping", SectionMapping(11, 12));
}

// Needs only operator== from the type, and T{} as the default for a missing key. It reads the key
// through GetValue, so for types other than int the caller must pass the full stored key.
template <typename T>
void ExpectRoundTrip(ProjectIO::DBAccessor& accessor, const std::string& key, const T& expected) {
  SCOPED_TRACE(key);
  EXPECT_TRUE(accessor.GetValue<T>(key, T{}) == expected);
}

TEST(DBEncodings, EveryValueTypeRoundTrips) {
  TestDatabase db;
  ProjectIO::DBAccessor& accessor = db.Accessor();
  WriteOracleRecords(accessor);
  // "exp1" is still the current experiment after the writing, so the short key finds the value.
  EXPECT_EQ(accessor.GetValue<int>("counter", 0), -123456);
  EXPECT_EQ(accessor.GetExperimentValue("name", ""), "h\xC3\xA9llo");
  EXPECT_EQ(accessor.GetExperimentValue("missing", "dflt"), "dflt");
  // PutExperimentValue stored this under the experiment, but GetValue<glm::vec3> does not add the
  // name, so it is spelled out.
  ExpectRoundTrip(accessor, "exp1::offset", glm::vec3(1.0f, 2.0f, 3.0f));
  ExpectRoundTrip(accessor, "bool", true);
  ExpectRoundTrip<std::uint16_t>(accessor, "uint16", 65000);
  ExpectRoundTrip(accessor, "float", 1.5f);
  ExpectRoundTrip(accessor, "int64", -(std::int64_t{1} << 40));
  ExpectRoundTrip(accessor, "uint64", (std::uint64_t{1} << 63) + 5);
  ExpectRoundTrip(accessor, "double", 0.1);
  ExpectRoundTrip<std::string>(accessor, "string", "text");
  ExpectRoundTrip<std::string>(accessor, "emptystring", "");
  ExpectRoundTrip(accessor, "vec3", glm::vec3(0.5f, -1.0f, 2.0f));
  ExpectRoundTrip(accessor, "vec4", glm::vec4(1.0f, 2.0f, 3.0f, 4.0f));
  ExpectRoundTrip(accessor, "ivec2", glm::ivec2(-1, 2));
  ExpectRoundTrip(accessor, "ivec3", glm::ivec3(3, -4, 5));
  ExpectRoundTrip(accessor, "ivec4", glm::ivec4(6, 7, -8, 9));
  ExpectRoundTrip(accessor, "box", Box(glm::vec3(-1.0f), glm::vec3(2.0f, 3.0f, 4.0f)));
  ExpectRoundTrip(accessor, "mat4", NumberedMatrix());
  ExpectRoundTrip(accessor, "intlist", std::vector<std::int32_t>{5, -6, 7});
  ExpectRoundTrip(accessor, "stringlist", std::vector<std::string>{"a", "", "bc"});
  ExpectRoundTrip(accessor, "map", std::map<int, int>{{7, 70}, {-1, 10}, {3, 30}});
  ExpectRoundTrip(accessor, "json", SampleJson());
  const auto point = accessor.GetValue("countingpoint", CountingPointManager::ColorPoint{});
  EXPECT_EQ(point.position, SamplePoint().position);
  EXPECT_EQ(point.color, 4);
  EXPECT_EQ(point.uniqueID, 77);
  ExpectRoundTrip(accessor, "roi", RoiRecord(3, Box(glm::vec3(0.0f), glm::vec3(1.0f, 2.0f, 3.0f))));
  ExpectRoundTrip(accessor, "vertex", SkeletonVertex{9, 1.0, 2.0, 3.0, 0.5f, 1, -2});
  ExpectRoundTrip(accessor, "edge", SkeletonEdge(9, 10));
  ExpectRoundTrip(accessor, "mapping", SectionMapping(11, 12));
  // Missing keys give the caller's default.
  EXPECT_EQ(accessor.GetValue<glm::vec3>("nothing", glm::vec3(4.0f)), glm::vec3(4.0f));
}

TEST(DBEncodings, AnotherLevelDBReaderSeesTheDocumentedBytes) {
  TestDatabase db;
  WriteOracleRecords(db.Accessor());
  // The script opens the folder from another process, which LevelDB allows only once this one has
  // let go of it.
  db.Accessor().Close();
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/db_oracle.py") +
                              " " + TestSupport::ShellQuote(db.Folder().string());
  std::string output;
  // The script's verdict is its exit code. Its error stream is merged into the output so that a
  // failure shows the reason.
  EXPECT_EQ(TestSupport::RunCommand(command + " 2>&1", &output), 0) << output;
}

TEST(DBEncodings, JsonIsCompactTextWithALineFeedAndKeepsComments) {
  TestDatabase db;
  ProjectIO::DBAccessor& accessor = db.Accessor();
  const std::string commented = "{ // why\n \"a\" : 1 }\n";
  // JSON shares the encoding of a string, so storing text as a string lets the test choose the
  // exact characters the JSON reader gets.
  accessor.PutValue<std::string>("json", commented);
  const Json::Value value = accessor.GetValue<Json::Value>("json", Json::Value());
  EXPECT_EQ(value["a"].asInt(), 1);
  // Which value the parser attaches the comment to is left open; it only has to survive somewhere.
  EXPECT_TRUE(value.hasComment(Json::commentBefore) || value["a"].hasComment(Json::commentBefore) ||
              value.hasComment(Json::commentAfterOnSameLine));

  // Text that is not JSON reads as a null document rather than failing.
  accessor.PutValue<std::string>("broken", "{\"a\":");
  // The caller's default stands in for a missing key only, so "dflt" must not appear for a record
  // that exists but cannot be parsed.
  EXPECT_TRUE(accessor.GetValue<Json::Value>("broken", Json::Value("dflt")).isNull());
}

// Stores the bytes under a raw key and expects the decoder to throw. It does not suit int, which
// is looked up under the experiment and gives the default when short. Only std::runtime_error is
// caught, so a std::bad_alloc from trusting a huge count would fail the test.
template <typename T>
void ExpectPrimitiveError(ProjectIO::DBAccessor& accessor, const std::string& stored) {
  accessor.PutRaw("bad", stored);
  try {
    accessor.GetValue<T>("bad", T{});
    ADD_FAILURE() << "no error for a stored value of " << stored.size() << " bytes";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("IO Error. Failed on "), std::string::npos) << error.what();
  }
}

TEST(DBEncodings, ShortOrLyingValuesThrowThePrimitiveError) {
  TestDatabase db;
  ProjectIO::DBAccessor& accessor = db.Accessor();
  const std::string huge("\xFF\xFF\xFF\x7F", 4);  // count 2^31 - 1
  // An empty record is present, so it is decoded and fails instead of giving the default.
  ExpectPrimitiveError<bool>(accessor, "");
  ExpectPrimitiveError<double>(accessor, std::string(7, '\0'));
  ExpectPrimitiveError<glm::vec3>(accessor, std::string(11, '\0'));
  ExpectPrimitiveError<glm::mat4>(accessor, std::string(63, '\0'));
  // The count promises 2^31 - 1 characters and three follow, so it has to be checked against the
  // bytes that are left.
  ExpectPrimitiveError<std::string>(accessor, huge + "abc");
  ExpectPrimitiveError<std::string>(accessor, std::string("\xFF\xFF\xFF\xFF", 4));
  ExpectPrimitiveError<std::vector<std::int32_t>>(accessor, huge);
  ExpectPrimitiveError<std::vector<std::string>>(accessor, huge + std::string(4, '\0'));
  // Eight bytes hold one complete pair of ints, so the first entry can be read and the error must
  // come from the count or the second entry.
  ExpectPrimitiveError<std::map<int, int>>(accessor, huge + std::string(8, '\0'));
  ExpectPrimitiveError<Json::Value>(accessor, huge);
  ExpectPrimitiveError<SkeletonVertex>(accessor, std::string(40, '\0'));
  ExpectPrimitiveError<CountingPointManager::ColorPoint>(accessor, std::string(19, '\0'));

  // A bad record in a prefix walk surfaces the same way.
  accessor.PutValue<std::string>("walk::1", "fine");
  accessor.PutRaw("walk::2", huge);
  std::vector<std::pair<std::string, std::string>> found;
  // The first record is sound, so the error comes from the second one, and the walk passes it on
  // instead of skipping the record.
  EXPECT_THROW(accessor.GetAllWithPrefix("walk::", found), std::runtime_error);
}

}  // namespace
