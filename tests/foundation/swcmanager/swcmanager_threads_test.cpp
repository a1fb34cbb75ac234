// The skeleton manager's lock: a load on one thread while another reads
// vertices and moves the transform.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/vfserialisationswc.h"
#include "projectfileio/dbtestdatabase.h"

namespace {

TEST(SWCManagerThreads, LoadingAgainstVertexReadsAndTransformChanges) {
  TestDatabase db;
  for (std::int64_t id = 0; id < 300; ++id) {
    std::string key;
    ASSERT_TRUE(SWCRecords::VertexKey(db.Accessor(), id, key));
    db.Accessor().PutValue(key, SWCP::Vertex(id, 3, 1.0, 2.0, 3.0, 2.0f));
    if (id > 0) {
      ASSERT_TRUE(SWCRecords::EdgeKey(db.Accessor(), SWCP::Edge(id - 1, id), key));
      db.Accessor().PutValue(key, SWCP::Edge(id - 1, id));
    }
  }
  SWCManager manager;
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < 20; ++i) manager.InjectDB(db.Accessor());
    done = true;
  });
  // Reads on a thread of their own, which takes no other lock between them.
  std::thread reader([&] {
    while (!done) {
      const glm::vec4 v = manager.GetVertex(150, true);
      // Either not loaded yet or whole: radius 2 at x = 1, moved by 0 or 1.
      if (v.x == 2.0f)
        EXPECT_TRUE(v.y == 1.0f || v.y == 2.0f) << v.y;
      else
        EXPECT_EQ(v.x, 0.000001f);
    }
  });
  int moves = 0;
  while (!done)
    manager.SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(++moves % 2), 0.0f, 0.0f)));
  loader.join();
  reader.join();
  EXPECT_EQ(manager.GetVertex(150, true).x, 2.0f);
}

}  // namespace
