// The load completions on a real context (Xvfb): the GPU buffers of loaded
// surfaces read back equal to the stored records, and material files beside
// the records become textures, a cut one leaving its surface untextured.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshset/surfacemesh.h"
#include "meshtasksfixture.h"
#include "support/drawingresources.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
using MeshTasks::Fixture;

// A surface set on a context builds its drawing programs: from the engine's
// own shaders, as in the application (a program without its sources would
// leave the error of its refused stages behind).
class MeshTasksGlTest : public MeshTasks::ProjectFixture<TestSupport::GlTest> {
 protected:
  void SetUp() override {
    MeshTasks::ProjectFixture<TestSupport::GlTest>::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TestSupport::MountDrawingResources(VOXMIRA_DATA_VF));
  }
};

TEST_F(MeshTasksGlTest, LoadedBuffersReadBackEqualToTheStoredRecords) {
  Open(R"({"surfaces": [{"name": "cube", "kind": "cube"}, {"name": "s7", "kind": "stride7"},
     {"name": "wide", "kind": "wide"}]})",
       false);
  ASSERT_TRUE(Loaded());
  ASSERT_EQ(m_set->GetMeshes().size(), 3u);
  for (const char* name : {"cube", "s7", "wide"}) {
    const auto mesh = m_set->GetMeshByName(name);
    ASSERT_TRUE(mesh) << name;
    EXPECT_EQ(mesh->GetVertices(), nullptr) << name;
    mesh->ReadBackFromGpu(false);
    const std::string bytes = TestSupport::ReadFileBytes(Meshes() / "default" / name);
    MeshFileRecord record;
    const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
    VFSerialisation::Read(stream, record);
    MeshGeometry geometry;
    std::string problem;
    ASSERT_TRUE(DecodeMeshGeometry(record, geometry, problem)) << problem;
    ASSERT_EQ(static_cast<std::size_t>(mesh->GetVertexCount()) * geometry.stride, geometry.vertices.size());
    EXPECT_EQ(std::vector<float>(mesh->GetVertices(), mesh->GetVertices() + geometry.vertices.size()),
              geometry.vertices)
        << name;
  }
}

TEST_F(MeshTasksGlTest, AMaterialFileBesideTheRecordIsReadAndACutOneLeavesTheSurfaceUntextured) {
  TestSupport::LogCapture log;
  Open(R"({"surfaces": [{"name": "cell_3.obj", "kind": "textured", "material": "file"},
     {"name": "x", "kind": "textured", "material": "cutfile"},
     {"name": "moved", "kind": "textured", "material": "legacy"}]})",
       false);
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(m_set->GetMeshes().size(), 3u);
  EXPECT_EQ(log.Count("loading texture image for "), 3u);
  EXPECT_TRUE(log.Has("is drawn without its texture")) << log.Text();
  EXPECT_TRUE(log.Has((Meshes() / "default" / "x.mtl").string())) << log.Text();
  EXPECT_TRUE(fs::exists(Meshes() / "default" / "moved.mtl"));
  const std::string changes = Changes();
  EXPECT_NE(changes.find("-default::meshMaterials::moved\n"), std::string::npos) << changes;
}

}  // namespace
