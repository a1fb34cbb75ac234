// The skeleton's store records seen from outside the engine:
// scripts/swc_records_oracle.py reads what the engine wrote and writes
// records for the engine to read, forming keys and struct layouts itself.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/vfserialisationswc.h"
#include "projectfileio/dbtestdatabase.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using TestSupport::ShellQuote;

// GoogleTest builds a fresh fixture for every test, so no test sees records written by another.
// One side writes and the other side reads, so a layout mistake shared by the engine's own writer
// and reader still shows.
class SWCRecordsTest : public ::testing::Test {
 protected:
  ProjectIO::DBAccessor& Db() { return m_db.Accessor(); }

  // Runs the oracle while the engine has the folder closed (LevelDB admits
  // one process at a time); its exit status, its output in `output`.
  int Oracle(const std::string& command, std::string& output) {
    Db().Close();
    // Standard error is joined to the output, so a Python traceback reaches the failure message of
    // the calling test.
    const int status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " +
            ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_records_oracle.py") +
            " " + command + " " + ShellQuote(m_db.Folder().string()) + " 2>&1",
        &output);
    // The store is reopened whatever the script returned, because callers go on using Db(). EXPECT
    // is needed here: ASSERT does not compile in a function that returns a value.
    EXPECT_TRUE(Db().Open(false, false));
    return status;
  }

  // A refused key arrives here empty. The ASSERT then skips the write but leaves only this helper;
  // the calling test runs on and is marked failed.
  template <typename T>
  void Put(const std::string& key, const T& value) {
    ASSERT_FALSE(key.empty());
    Db().PutValue<T>(key, value);
  }

  TestDatabase m_db;
};

// Fits key functions that take a single id. Edge and section mapping keys need other arguments, so
// the tests call those directly.
std::string Key(bool (*form)(const ProjectIO::DBAccessor&, std::int64_t, std::string&),
                const ProjectIO::DBAccessor& db, std::int64_t id) {
  std::string key;
  EXPECT_TRUE(form(db, id, key));
  return key;
}

TEST_F(SWCRecordsTest, EngineRecordsReadByPython) {
  std::string key;
  SWCP::Vertex seven(7, 2, 1.5, 2.0, 3.0, 0.5f);
  Put(Key(&SWCRecords::VertexKey, Db(), 7), seven);
  // Extremes for the layout: a negative id and type, and 1e300, which fits a double but would
  // overflow a float. The visited flag is no constructor argument and is set afterwards.
  SWCP::Vertex minusFive(-5, -1, -1.0, 0.0, 1e300, 0.125f);
  minusFive.visited = true;
  Put(Key(&SWCRecords::VertexKey, Db(), -5), minusFive);
  // The negative pair makes the joining hyphen meet a minus sign, as in "-3--4".
  for (const SWCP::Edge& edge : {SWCP::Edge(12, 13), SWCP::Edge(-3, -4)}) {
    ASSERT_TRUE(SWCRecords::EdgeKey(Db(), edge, key));
    Put(key, edge);
  }
  for (std::int32_t section : {3, -7}) {
    ASSERT_TRUE(SWCRecords::SectionMappingKey(Db(), 42, section, key));
    Put(key, SWCSectionMapping{42, section});
  }
  EXPECT_EQ(Key(&SWCRecords::VertexKey, Db(), -5), "default::swcVertices::-5");
  std::string output;
  EXPECT_EQ(Oracle("expect", output), 0) << output;
}

TEST_F(SWCRecordsTest, PythonRecordsReadByTheEngine) {
  std::string output;
  ASSERT_EQ(Oracle("fixture", output), 0) << output;

  std::string prefix;
  ASSERT_TRUE(SWCRecords::VertexPrefix(Db(), prefix));
  EXPECT_EQ(prefix, "default::swcVertices::");
  std::vector<std::pair<std::string, SWCP::Vertex>> vertices;
  ASSERT_TRUE(Db().GetAllWithPrefix(prefix, vertices));
  ASSERT_EQ(vertices.size(), 8u);  // the empty value skipped
  // Store order first: "::10" before "::9".
  EXPECT_EQ(vertices.front().first, "default::swcVertices::-5");
  // The values follow from the id, so a record filed under the wrong key is noticed: id 9 must
  // carry x 4.5, and id -5 must carry x -2.5.
  for (const auto& [fullKey, v] : vertices) {
    std::int64_t number = 0;
    // ASSERT and not EXPECT, since the sort below throws on a key without a number.
    ASSERT_TRUE(SWCRecords::TryKeyNumber(fullKey, number)) << fullKey;
    EXPECT_EQ(v.id, number) << fullKey;
    EXPECT_EQ(v.x, static_cast<double>(v.id) * 0.5) << fullKey;
    EXPECT_EQ(v.y, -1.0);
    EXPECT_EQ(v.z, 2.0);
    EXPECT_EQ(v.radius, 0.25f);
    // The remainder of a negative odd id is -1 in C++, so the test is against 0 and not against 1.
    EXPECT_EQ(v.visited, v.id % 2 != 0) << fullKey;
    EXPECT_EQ(v.type, 3);
  }
  // The store compares keys as bytes, where '-' comes before the digits and "10" before "9".
  // Sorting by number puts 9 before 10 again.
  std::sort(vertices.begin(), vertices.end(), KeyNumberLess);
  std::string order;
  for (const auto& [fullKey, v] : vertices) order += (order.empty() ? "" : " ") + std::to_string(v.id);
  // The output still holds what the fixture command printed, ids separated by spaces and a final
  // newline, so no other Oracle call may reuse the string before this point.
  EXPECT_EQ(order + "\n", output);  // Python's sorted(int)

  std::vector<std::pair<std::string, SWCP::Edge>> edges;
  ASSERT_TRUE(SWCRecords::EdgePrefix(Db(), prefix));
  ASSERT_TRUE(Db().GetAllWithPrefix(prefix, edges));
  // 5-6 and 6-5 stay two records: the key keeps the direction from parent to child.
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].first, "default::edge::5-6");
  EXPECT_EQ(edges[0].second.idParent, 5);
  EXPECT_EQ(edges[0].second.idChild, 6);
  EXPECT_EQ(edges[1].second.idParent, 6);
  EXPECT_EQ(edges[1].second.idChild, 5);

  std::vector<std::pair<std::string, SWCSectionMapping>> mappings;
  ASSERT_TRUE(SWCRecords::SectionMappingPrefix(Db(), prefix));
  ASSERT_TRUE(Db().GetAllWithPrefix(prefix, mappings));
  ASSERT_EQ(mappings.size(), 2u);
  EXPECT_EQ(mappings[1].first, "default::sectionMapping::4-2");
  EXPECT_EQ(mappings[1].second.vertexId, 4);
  EXPECT_EQ(mappings[1].second.sectionNumber, 2);

  // The legacy family has its own prefix but decodes with the same vertex layout.
  std::vector<std::pair<std::string, SWCP::Vertex>> legacy;
  ASSERT_TRUE(SWCRecords::LegacyVertexPrefix(Db(), prefix));
  EXPECT_EQ(prefix, "default::vertex::");
  ASSERT_TRUE(Db().GetAllWithPrefix(prefix, legacy));
  ASSERT_EQ(legacy.size(), 1u);
  EXPECT_EQ(legacy[0].second.x, 9.0);
}

// A cut record throws the message of the primitive that ran out of bytes.
TEST_F(SWCRecordsTest, TruncatedRecordsThrowThePrimitivesMessage) {
  // The line number is part of the thrown text, so the expected numbers must match those the
  // primitives report.
  auto message = [](const char* primitive, int line) {
    return std::string("IO Error. Failed on ") + primitive + " in VFSerialisation line " + std::to_string(line);
  };
  // Takes the engine's own encoding by storing the record and reading the raw bytes back. Each
  // call overwrites the same key.
  auto bytesOf = [this](const auto& record) {
    Put("default::whole", record);
    std::string bytes;
    EXPECT_TRUE(Db().GetRaw("default::whole", bytes));
    return bytes;
  };
  // The argument `record` supplies just the type to decode. The cut value has a prefix of its own,
  // so the scan meets this one record and not the whole one.
  auto readsAs = [this](const std::string& value, auto record) -> std::string {
    EXPECT_TRUE(Db().PutRaw("default::cut::1", value));
    std::vector<std::pair<std::string, decltype(record)>> out;
    try {
      Db().GetAllWithPrefix("default::cut::", out);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    // Matches no expected message, so a cut record that decodes quietly fails the comparison.
    return "no throw";
  };
  const std::string vertex = bytesOf(SWCP::Vertex(1, 2, 3.0, 4.0, 5.0, 6.0f));
  ASSERT_EQ(vertex.size(), 41u);
  // Starts at 1 because an empty value is skipped by the scan and would not throw.
  for (std::size_t size = 1; size < vertex.size(); ++size) {
    // The 41 bytes are an 8-byte id, three doubles up to 32, a float up to 36, one byte and a
    // 4-byte integer. With 8 bytes the id is complete and the first double fails; with 36 the
    // float is complete and the single byte fails.
    const std::string expected = size < 8    ? message("ReadInt64", 223)
                                 : size < 32 ? message("ReadDouble", 247)
                                 : size < 36 ? message("ReadFloat", 239)
                                 : size < 37 ? message("ReadByte", 167)
                                             : message("ReadInt", 191);
    EXPECT_EQ(readsAs(vertex.substr(0, size), SWCP::Vertex{}), expected) << size;
  }
  const std::string edge = bytesOf(SWCP::Edge(1, 2));
  ASSERT_EQ(edge.size(), 16u);
  // Two 8-byte ids: sizes 1 to 7 fail in the first, 8 to 15 in the second, with the same message.
  for (std::size_t size = 1; size < edge.size(); ++size) {
    EXPECT_EQ(readsAs(edge.substr(0, size), SWCP::Edge{}), message("ReadInt64", 223)) << size;
  }
  const std::string mapping = bytesOf(SWCSectionMapping{1, 2});
  ASSERT_EQ(mapping.size(), 12u);
  for (std::size_t size = 1; size < mapping.size(); ++size) {
    EXPECT_EQ(readsAs(mapping.substr(0, size), SWCSectionMapping{}),
              size < 8 ? message("ReadInt64", 223) : message("ReadInt", 191))
        << size;
  }
}

// A key cut to the store's length would name another record: it is refused
// with one line, for every family, and the experiment's own keys still form.
TEST_F(SWCRecordsTest, KeysTooLongForTheStoreAreRefused) {
  // The longest decimal text of a 64-bit id, 20 characters with its sign.
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  Db().AddDirectory(std::string(980, 'e'));
  Db().SetExperiment(std::string(980, 'e'));
  TestSupport::LogCapture log;
  std::string key;
  // 980 + "::swcVertices::" + 20 digits: 1,015 bytes fit.
  EXPECT_TRUE(SWCRecords::VertexKey(Db(), lowest, key));
  EXPECT_EQ(key, std::string(980, 'e') + "::swcVertices::-9223372036854775808");
  // 980 + "::edge::" + 41: 1,029 bytes do not.
  EXPECT_FALSE(SWCRecords::EdgeKey(Db(), SWCP::Edge(lowest, lowest), key));
  // The string held the vertex key from the call above, so a refusal must clear it and not leave a
  // usable key behind.
  EXPECT_TRUE(key.empty());
  // 980 + "::sectionMapping::" (18) + 20 + 1 + 11 makes 1,030 bytes.
  EXPECT_FALSE(SWCRecords::SectionMappingKey(Db(), lowest, -2147483647 - 1, key));
  EXPECT_EQ(log.Count("E: "), 2u) << log.Text();
  Db().SetExperiment("default");
  EXPECT_TRUE(SWCRecords::SectionMappingKey(Db(), -1, -2, key));
  EXPECT_EQ(key, "default::sectionMapping::-1--2");
}

// A key whose last piece is no number (another program's record) reads as
// false instead of throwing, so a loader can skip it before sorting.
TEST(SWCRecordKeys, KeyNumberRead) {
  struct Case {
    const char* key;
    bool reads;
    std::int64_t number;
  };
  // Only the piece after the last "::" counts, or the whole key if there is none. Leading white
  // space, a plus sign and trailing text are accepted, so " \t7x" reads as 7, while "a::12::b"
  // fails on "b".
  const Case cases[] = {
      {"default::swcVertices::42", true, 42},
      {"default::swcVertices::-5", true, -5},
      {"default::swcVertices:: \t7x", true, 7},
      {"default::swcVertices::+3", true, 3},
      {"default::swcVertices::9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
      {"default::swcVertices::-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
      {"12", true, 12},
      {"default::swcVertices::", false, 0},
      {"default::swcVertices::abc", false, 0},
      {"default::swcVertices::-", false, 0},
      {"a::12::b", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t number = 0;
    EXPECT_EQ(SWCRecords::TryKeyNumber(c.key, number), c.reads) << c.key;
    EXPECT_EQ(number, c.number) << c.key;
  }
  const std::pair<std::string, SWCP::Vertex> bad{"default::swcVertices::abc", SWCP::Vertex{}};
  const std::pair<std::string, SWCP::Vertex> good{"default::swcVertices::1", SWCP::Vertex{}};
  // The comparison itself throws on such a key, which is why keys have to pass TryKeyNumber before
  // a sort.
  EXPECT_THROW(KeyNumberLess(bad, good), std::invalid_argument);
  EXPECT_TRUE(KeyNumberLess({"default::swcVertices::9", {}}, {"default::swcVertices::10", {}}));
  EXPECT_FALSE(KeyNumberLess({"default::swcVertices::10", {}}, {"default::swcVertices::9", {}}));
}

}  // namespace
