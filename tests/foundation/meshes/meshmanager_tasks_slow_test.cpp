// The end of a save batch forced into both orders of its shares a thousand
// times over (the main run's program does a hundred).
#include <gtest/gtest.h>

#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_hooks.h"
#include "meshtasksfixture.h"

namespace {

class MeshTasksSlowTest : public MeshTasks::ProjectFixture<::testing::Test> {
 protected:
  void SetUp() override { SurfaceMesh::InstallGpuHooks(SurfaceMeshGpuHooks{}); }
};

TEST_F(MeshTasksSlowTest, TheEndOfASaveBatchRunsOnceInEachOfAThousandBatches) { SaveBatchRounds(1000); }

}  // namespace
