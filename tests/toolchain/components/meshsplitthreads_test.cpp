// A cut on a worker thread while the frame thread draws: the worker hides
// the source and reads its arrays, the frame thread reads whether it is
// shown, as the mesh corrector's split task and the mesh set's drawing do.
// Under ThreadSanitizer a visible flag that is not atomic is a race.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/meshset/surfacemesh.h"
#include "toolchain/components/meshcorrectortool/meshsplitmerge.h"

namespace {

TEST(MeshSplitThreadsTest, ACutOnAWorkerHidesItsSourceWhileTheFrameThreadReadsIt) {
  auto source = std::make_shared<SurfaceMesh>("source.obj");
  std::vector<float> vertices;
  std::vector<std::uint16_t> indices;
  constexpr int n = 40;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) vertices.insert(vertices.end(), {float(i), float(j), 0.0f, 0.0f});
  }
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      const std::uint16_t a = static_cast<std::uint16_t>(j * n + i);
      indices.insert(indices.end(), {a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + n + 1)});
    }
  }
  source->SetVertices(std::move(vertices), 4);
  source->SetIndices16(std::move(indices));
  std::atomic<bool> done{false};
  SurfaceMesh positive("p"), negative("n");
  std::string error;
  bool cut = false;
  std::thread worker([&] {
    cut = MeshCorrector::SplitMeshByPlane({{19.5f, 0, 0}, {1, 0, 0}}, *source, positive, negative, error);
    source->SetVisible(false);
    done.store(true);
  });
  int shownFrames = 0;
  while (!done.load()) {
    if (source->IsVisible()) ++shownFrames;
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_TRUE(cut) << error;
  EXPECT_FALSE(source->IsVisible());
  EXPECT_GT(positive.GetIndexCount(), 0);
  EXPECT_GT(negative.GetIndexCount(), 0);
  (void)shownFrames;
}

}  // namespace
