/*
 * The calling thread reads 64 seeded random blocks and keeps their packed bytes, then eight
 * threads reread them all through the same reader and count differences in an atomic. The request
 * list is complete before the first thread starts and is not changed afterwards, so it needs no
 * lock.
 */
#pragma once
// Blocks of one reader from eight threads at once against what one thread
// reads: random boxes of every frame, each read again on every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/readers/ireader.h"
#include "packedrows.h"

inline void ExpectEightThreadsSeeWhatOneThreadReads(IReader& reader, unsigned seed) {
  struct Request {
    glm::ivec3 pos;
    glm::ivec3 size;
    int frame;
    std::string expected;
  };
  const glm::ivec3 image = reader.GetSize();
  ASSERT_GT(image.x * image.y * image.z, 0);
  std::mt19937 random(seed);
  std::vector<Request> requests;
  for (int i = 0; i < 64; ++i) {
    Request request;
    request.size = glm::ivec3(1 + random() % 30, 1 + random() % 30, 1 + random() % 6);
    // The start lies inside the image but the box may run past its far edge, and such a read must
    // be valid too.
    request.pos = glm::ivec3(random() % image.x, random() % image.y, random() % image.z);
    request.frame = static_cast<int>(random() % static_cast<unsigned>(reader.GetFrameCount()));
    const Raster raster = reader.ReadBlock(request.pos, request.size, request.frame);
    ASSERT_TRUE(raster.Valid());
    request.expected = PackedRows(raster);
    requests.push_back(request);
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < requests.size(); ++i) {
        // 7 shares no factor with 64, so each thread visits every request once; thread 1 takes 13,
        // 20, 27 and so on.
        const Request& request = requests[(i * 7 + static_cast<std::size_t>(t) * 13) % requests.size()];
        const Raster raster = reader.ReadBlock(request.pos, request.size, request.frame);
        if (!raster.Valid() || PackedRows(raster) != request.expected) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}
