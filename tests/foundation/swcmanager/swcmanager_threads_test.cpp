// The skeleton manager's lock: a load on one thread while another reads
// vertices and moves the transform; the tracing worker's recalculation and
// searches while another thread edits and the draw pass try-locks.
#include <atomic>
#include <cstdint>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/vfserialisationswc.h"
#include "projectfileio/dbtestdatabase.h"
#include "support/swcmanagerprobe.h"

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

TEST(SWCManagerThreads, TracingOnAWorkerWhileEditingAndDrawing) {
  TestDatabase db;
  SWCManager manager;
  SWCManagerProbe probe(manager);
  manager.InjectDB(db.Accessor());
  std::mt19937 random(3);
  std::uniform_real_distribution<double> coordinate(0.0, 60.0);
  std::vector<point_t> nodes;
  for (int i = 0; i < 1500; ++i) nodes.push_back({coordinate(random), coordinate(random), coordinate(random)});
  manager.SetHelperNodes(nodes);
  manager.SetHelperGraphRadius(6.0f);

  std::atomic<bool> done{false};
  std::thread worker([&] {
    manager.RecalculateHelperGraph();
    for (std::int64_t s = 0; s < 80; ++s) manager.ComputeShortestPath({s, 1499 - s}, s % 2 == 0);
    done = true;
  });
  std::thread editor([&] {
    glm::vec3 p(1.0f);
    std::int64_t last = -1;
    while (!done) {
      const std::int64_t id = manager.InsertPoint(p, 1.0f, 2);
      if (last >= 0) manager.InsertEdge(id, last);
      manager.UpdateType(id, 3);
      last = id;
    }
  });
  // The draw pass never waits: it takes the lock only when it is free, and
  // reads the progress without it.
  std::int64_t seen = 0;
  bool monotonic = true;
  std::int64_t drawn = 0;
  while (!done) {
    const std::int64_t now = manager.GetNumberOfNodesCalculated();
    if (now < seen) monotonic = false;
    seen = now;
    if (probe.Mutex().try_lock()) {
      drawn += static_cast<std::int64_t>(probe.HelperEdges().size() + probe.OnTheFlyTrace().size() +
                                         probe.TempTrace().size() + probe.Graph().vertices.size());
      probe.Mutex().unlock();
    }
  }
  worker.join();
  editor.join();
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(manager.GetNumberOfNodesCalculated(), 1500);
  EXPECT_GE(drawn, 0);
}

}  // namespace
