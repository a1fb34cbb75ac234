// A large skeleton family loads without copies of its keys or records
// beyond what the manager keeps.
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/vfserialisationswc.h"
#include "projectfileio/dbtestdatabase.h"
#include "support/residentmemory.h"
#include "support/swcmanagerprobe.h"

namespace {

TEST(SWCManagerMemory, AMillionVertexRecordsLoadNearTheirSize) {
  constexpr std::int64_t k_count = 1000000;
  TestDatabase db;
  std::string bytes;
  {
    ProjectIO::DBAccessor::Batch batch;
    batch.puts.reserve(static_cast<std::size_t>(k_count));
    for (std::int64_t id = 0; id < k_count; ++id) {
      std::string key;
      ASSERT_TRUE(SWCRecords::VertexKey(db.Accessor(), id, key));
      std::string value(41, '\0');
      value.replace(0, 8, reinterpret_cast<const char*>(&id), 8);
      bytes = value;
      batch.puts.emplace_back(std::move(key), std::move(value));
    }
    ASSERT_TRUE(db.Accessor().ApplyBatch(batch));
  }
  std::size_t recordBytes = 0;
  {
    std::string key;
    ASSERT_TRUE(SWCRecords::VertexKey(db.Accessor(), k_count - 1, key));
    recordBytes = static_cast<std::size_t>(k_count) * (key.size() + bytes.size());
  }
  SWCManager manager;
  const TestSupport::ResidentGrowth growth;
  manager.InjectDB(db.Accessor());
  const long grownKiB = growth.KiB();
  SWCManagerProbe probe(manager);
  ASSERT_EQ(probe.Graph().vertices.size(), static_cast<std::size_t>(k_count));
  EXPECT_EQ(probe.Graph().vertices.back().id, k_count - 1);
  // What the manager keeps per vertex (the vertex, its index entry and its
  // component's entries, about 190 bytes) is several times a 67-byte
  // record with its key: 3.5 times the records' size here. A second copy
  // of the records or of their keys goes past the bound.
  std::printf("records %zu KiB, resident growth %ld KiB\n", recordBytes / 1024, grownKiB);
  EXPECT_LT(grownKiB * 1024, static_cast<long>(4 * recordBytes));
}

}  // namespace
