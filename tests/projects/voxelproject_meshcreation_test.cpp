// Surfaces made from the masks of an opened project, end to end: a project
// of three labelled ellipsoids written through the store with its mask file
// written by Python, opened by path in a started application, its masks
// shown and counted; the surface request of the voxel project then makes one
// surface per mask id, which scikit-image's marching cubes of the same
// labels checks (scripts/mesh_creation_model.py), named from the project and
// the injected clock and coloured by the mask colour or the palette; at depth
// one the eight rasters weld into the surfaces of the whole volume, and the
// 8-bit intensities become segment labels on the 16-bit scale; without the
// mask octree the renderer's coarser mask labels the same rasters. Saved
// surfaces are read back from the closed project with LevelDB's Python
// binding and an independent record decoder, and `voxmira render` draws
// them where scikit-image's meshes project.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "meshcreationgltest.h"
#include "configsettings/configmanager.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/meshes/meshcreationrequest.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/projectio.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/meshmanagerprobe.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ParseJson;
using TestSupport::ShellQuote;

using MeshCreationTest = MeshCreationGlTest;

// The blocks of this test share one project and build on each other. The surfaces stamped k_stamp
// are compared first, then serve as the source for the smoothing check, as the baseline for
// simplification and as the content that is saved. Each later request gets a clock of its own, so
// its names never meet the earlier ones in the mesh set.
TEST_F(MeshCreationTest, EachMaskIdBecomesOneSurfaceAsScikitImageMarchesItNamedAndColoured) {
  TestSupport::SettingsScope settings;
  settings.SetBool("positiveMask", true);
  settings.SetBool("mcConnectedComponents", false);
  settings.SetBool("mcSimpl", false);
  settings.SetBool("watertight", false);
  const std::string path = Write();
  // The predicate adds no condition of its own here. The reopening further down uses it to wait
  // for stored surfaces.
  VoxelProject* project = ApplicationGlTest::OpenAndSettle(path, [](VoxelProject&) { return true; });
  ASSERT_NE(project, nullptr);
  ASSERT_TRUE(Settle(project));
  RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  NeutralLook(*render);
  project->GetOctree()->ToggleMaskPreviewMode(true);
  ASSERT_TRUE(Settle(project));
  // Counting is switched on after the mask octree is shown and settled. The request takes its
  // labels from the ids found here.
  project->GetOctree()->SetCountVolume(true);
  // The ids arrive over several frames. The frame budget bounds the wait, so a count that never
  // completes ends at the assertion below instead of hanging.
  for (int frame = 0; frame < k_frameBudget && project->GetOctree()->GetMaskedTags().size() < 3; ++frame) Frame();
  ASSERT_EQ(project->GetOctree()->GetMaskedTags(), std::vector<std::uint16_t>({3, 7, 12}));
  // Label 3 has a colour of its own, 12 has none.
  project->GetROIManager()->SetMaskColorByID(0x00336699u, 3);
  // A colour of 0 counts as no colour, which is why label 12 is expected in its palette colour
  // later on.
  project->GetROIManager()->SetMaskColorByID(0u, 12);
  MeshManager& meshes = *project->GetMeshManager();
  // Smoothing would move the vertices away from the marching cubes positions, so it is off for the
  // direct comparison and gets its own block.
  meshes.SetMeshCreationDepth(0);
  meshes.SetMeshSmoothingIterations(0);

  TestSupport::LogCapture log;
  project->CreateMesh();
  // CreateMesh returns before its surfaces exist. No name may be looked up in the mesh set until
  // this wait has succeeded.
  ASSERT_TRUE(Created(project)) << log.Text();
  EXPECT_FALSE(log.Has("No mesh was found.")) << log.Text();
  MeshSet& set = *project->GetMeshSetPtr();
  const glm::vec3 voxel = project->GetProjectFile().GetVoxelSize();
  for (const int label : {3, 7, 12}) {
    SCOPED_TRACE("label " + std::to_string(label));
    const std::string name = std::string("Brain_") + k_stamp + "_" + std::to_string(label) + ".obj";
    const std::shared_ptr<SurfaceMesh> mesh = set.GetMeshByName(name);
    ASSERT_NE(mesh, nullptr) << name;
    char arguments[160];
    // Nine significant digits are enough to bring any float back exactly, so the script scales its
    // mesh by the same voxel size as the engine.
    std::snprintf(arguments, sizeof arguments, " surface %d %d %.9g %.9g %.9g 0", k_edge, label,
                  static_cast<double>(voxel.x), static_cast<double>(voxel.y), static_cast<double>(voxel.z));
    std::string output;
    // The error stream is folded into the output so that a Python traceback shows in the failure
    // text. The price is that anything the script prints besides its JSON would reach the parser
    // too.
    ASSERT_EQ(TestSupport::RunCommand(Model() + arguments + " 2>&1", &output), 0) << output;
    const Json::Value expected = ParseJson(output);
    // The engine and scikit-image number their vertices differently. Sorting the positions removes
    // that difference, and comparing them index by index relies on the script listing its vertices
    // in the same order.
    const std::vector<std::array<double, 3>> ours = SortedPositions(*mesh);
    // This has to stop the test on a mismatch, because the loop below uses the index of one list
    // to read the other.
    ASSERT_EQ(ours.size(), expected["vertices"].size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      for (int a = 0; a < 3; ++a) {
        ASSERT_NEAR(ours[i][static_cast<std::size_t>(a)], expected["vertices"][static_cast<int>(i)][a].asDouble(),
                    1e-4)
            << "vertex " << i;
      }
    }
    // The mesh counts indices and the script counts triangles, hence the factor of three. How the
    // vertices are joined is not compared, only how many triangles there are.
    EXPECT_EQ(mesh->GetIndexCount(), 3 * expected["triangles"].asInt());
  }
  const auto colours = meshes.GetNewMeshColours();
  const std::string three = std::string("Brain_") + k_stamp + "_3.obj";
  const std::string twelve = std::string("Brain_") + k_stamp + "_12.obj";
  ASSERT_EQ(colours.count(three), 1u);
  ASSERT_EQ(colours.count(twelve), 1u);
  // The mask colour 0x00336699 holds red in its lowest byte: 0x99 is 153, 0x66 is 102 and 0x33 is
  // 51. Mesh colours stay on the 0 to 255 scale and are not normalised.
  EXPECT_EQ(colours.at(three), glm::vec3(153.0f, 102.0f, 51.0f));
  EXPECT_EQ(colours.at(twelve), GetVec3Color(12));
  // The count must come back to exactly zero. With a task left over, the next CreateMesh would be
  // refused with the waiting message.
  EXPECT_EQ(MeshManagerProbe::PendingTasks(meshes), 0);

  {
    SCOPED_TRACE("smoothing");
    // The unsmoothed surface of label 7, checked above, gives the numpy
    // smoothing its vertices and triangles; vertex numbers follow the edges,
    // so the smoothed surface keeps them.
    const std::shared_ptr<SurfaceMesh> plain = set.GetMeshByName(std::string("Brain_") + k_stamp + "_7.obj");
    ASSERT_NE(plain, nullptr);
    std::vector<double> positions;
    // The stride is counted in floats, since it indexes a float pointer. A mesh that reports none
    // is taken to have four floats per vertex, of which the first three are the position.
    const int stride = plain->GetStride() > 0 ? plain->GetStride() : 4;
    for (int i = 0; i < plain->GetVertexCount(); ++i)
      for (int a = 0; a < 3; ++a) positions.push_back(plain->GetVertices()[i * stride + a]);
    std::vector<std::int64_t> triangles;
    // A null 32-bit index pointer means that the mesh keeps 16-bit indices. Either kind is widened
    // to 64 bits, which gives the file one fixed element size.
    for (int i = 0; i < plain->GetIndexCount(); ++i)
      triangles.push_back(plain->GetIndices32() != nullptr ? plain->GetIndices32()[i] : plain->GetIndices16()[i]);
    const fs::path vertexFile = m_dir / "plain_vertices.raw";
    const fs::path triangleFile = m_dir / "plain_triangles.raw";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the script opens it. Coordinates are written as doubles, 8 bytes
    // each, so 100 vertices take 8 x 300 = 2400 bytes.
    std::ofstream(vertexFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(positions.data()), static_cast<std::streamsize>(8 * positions.size()));
    std::ofstream(triangleFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(triangles.data()), static_cast<std::streamsize>(8 * triangles.size()));

    // The number of iterations must equal the 2 passed to the script's smooth command below.
    meshes.SetMeshSmoothingIterations(2);
    // The new stamp puts the smoothed surface beside the plain one instead of under the same name.
    MeshManager::SetCreationClockForTests([] { return std::string("smoothed"); });
    project->CreateMesh();
    ASSERT_TRUE(Created(project));
    const std::shared_ptr<SurfaceMesh> mesh = set.GetMeshByName("Brain_smoothed_7.obj");
    ASSERT_NE(mesh, nullptr);
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(Model() + " smooth " + ShellQuote(vertexFile.string()) + " " +
                                          ShellQuote(triangleFile.string()) + " 2 2>&1",
                                      &output),
              0)
        << output;
    const Json::Value expected = ParseJson(output);
    // Vertices are matched by number here, without sorting, so the two counts must agree before
    // the loop reads the script's list.
    ASSERT_EQ(mesh->GetVertexCount(), static_cast<int>(expected.size()));
    // The largest deviation over all coordinates is gathered first, which gives one failure with
    // the worst value instead of one per vertex.
    double farthest = 0.0;
    for (int i = 0; i < mesh->GetVertexCount(); ++i)
      for (int a = 0; a < 3; ++a)
        farthest = std::max(farthest, std::fabs(mesh->GetVertices()[i * stride + a] - expected[i][a].asDouble()));
    EXPECT_LT(farthest, 1e-4);
    // The mesh manager is shared with the blocks below, whose surfaces are measured against
    // unsmoothed ones.
    meshes.SetMeshSmoothingIterations(0);
  }
  {
    SCOPED_TRACE("connected components");
    // With connected components on, surfaces are numbered by part from 0 and not by mask id, and
    // the palette colour follows the part number: part 0 has GetVec3Color(0), even though no mask
    // has that id.
    ConfigManager::SetBoolVariable("mcConnectedComponents", true);
    MeshManager::SetCreationClockForTests([] { return std::string("parts"); });
    project->CreateMesh();
    ASSERT_TRUE(Created(project));
    // The setting goes back only after the request has ended, and before the simplification block,
    // which looks its surface up by label again.
    ConfigManager::SetBoolVariable("mcConnectedComponents", false);
    const auto colours = meshes.GetNewMeshColours();
    for (int j = 0; j < 3; ++j) {
      const std::string name = "Brain_parts_" + std::to_string(j) + ".obj";
      const std::shared_ptr<SurfaceMesh> part = set.GetMeshByName(name);
      ASSERT_NE(part, nullptr) << name;
      // Which ellipsoid becomes which part is left open, so the size is only checked against a
      // floor of 100 vertices that holds for all three.
      EXPECT_GT(part->GetVertexCount(), 99);
      ASSERT_EQ(colours.count(name), 1u);
      EXPECT_EQ(colours.at(name), GetVec3Color(j));
    }
    EXPECT_EQ(set.GetMeshByName("Brain_parts_3.obj"), nullptr) << "three ellipsoids, three parts";
  }
  const std::string seven = std::string("Brain_") + k_stamp + "_7.obj";
  // Both counts are copied into plain integers now. One is the baseline of the simplification
  // block, the other is needed after the project is closed, when the mesh set can no longer be
  // asked.
  const int sevenIndices = set.GetMeshByName(seven)->GetIndexCount();
  const int threeVertices = set.GetMeshByName(three)->GetVertexCount();
  {
    SCOPED_TRACE("simplification");
    ConfigManager::SetBoolVariable("mcSimpl", true);
    MeshManager::SetCreationClockForTests([] { return std::string("simple"); });
    project->CreateMesh();
    ASSERT_TRUE(Created(project));
    ConfigManager::SetBoolVariable("mcSimpl", false);
    const std::shared_ptr<SurfaceMesh> simple = set.GetMeshByName("Brain_simple_7.obj");
    ASSERT_NE(simple, nullptr);
    // The share of indices that survive simplification. Going from 9000 to 3000 gives 0.33 and
    // passes; an untouched surface gives 1 and fails, as does one thinned to a fifth.
    const double kept = static_cast<double>(simple->GetIndexCount()) / sevenIndices;
    EXPECT_GT(kept, 0.25);
    EXPECT_LT(kept, 0.42);
  }
  {
    SCOPED_TRACE("saved and opened again");
    // Saving runs through the manager's tasks like creation does, so the same wait has to come
    // before the project is closed.
    meshes.SaveNewMeshes(project->GetMeshSetPtr());
    ASSERT_TRUE(Created(project));
    // LevelDB lets one holder at a time open a database. The project must be closed before the
    // script can read it, and project, meshes and set must not be used from here on.
    m_app.CloseOpenedProject();
    for (int frame = 0; frame < 5; ++frame) Frame();
    // What the closed project keeps, read without the engine.
    for (const auto& [label, colour] : {std::pair{3, glm::vec3(153.0f, 102.0f, 51.0f)},
                                        std::pair{12, GetVec3Color(12)}}) {
      SCOPED_TRACE("stored label " + std::to_string(label));
      // The voxel size was copied by value before the project was closed, so it can still be used
      // here.
      char arguments[200];
      std::snprintf(arguments, sizeof arguments, " %d %d %.9g %.9g %.9g %.9g %.9g %.9g", k_edge, label,
                    static_cast<double>(voxel.x), static_cast<double>(voxel.y), static_cast<double>(voxel.z),
                    static_cast<double>(colour.x), static_cast<double>(colour.y), static_cast<double>(colour.z));
      const std::string name = std::string("Brain_") + k_stamp + "_" + std::to_string(label) + ".obj";
      std::string output;
      // The script does the comparison itself and answers with its exit status. A failure does not
      // stop the loop, so both labels are reported in one run.
      EXPECT_EQ(TestSupport::RunCommand(Model() + " stored " + ShellQuote((m_dir / "Brain").string()) + " " +
                                            ShellQuote(name) + arguments + " 2>&1",
                                        &output),
                0)
          << output;
    }
    // Stored surfaces may arrive after the project itself is open. The predicate holds the wait
    // until both names can be found, and checks the mesh set for null because it is asked while
    // the project is still opening.
    VoxelProject* again = ApplicationGlTest::OpenAndSettle(path, [&](VoxelProject& opened) {
      const std::shared_ptr<MeshSet> meshSet = opened.GetMeshSetPtr();
      return meshSet && meshSet->GetMeshByName(three) != nullptr && meshSet->GetMeshByName(twelve) != nullptr;
    });
    ASSERT_NE(again, nullptr);
    const std::shared_ptr<SurfaceMesh> stored = again->GetMeshSetPtr()->GetMeshByName(three);
    EXPECT_EQ(stored->GetVertexCount(), threeVertices);
    // These colours come from what was saved, unlike GetNewMeshColours above, which was asked
    // about surfaces just created.
    const auto kept = again->GetMeshManager()->GetStoredColours();
    ASSERT_EQ(kept.count(three), 1u);
    ASSERT_EQ(kept.count(twelve), 1u);
    EXPECT_EQ(kept.at(three), glm::vec3(153.0f, 102.0f, 51.0f));
    EXPECT_EQ(kept.at(twelve), GetVec3Color(12));
  }
}

// The reference is the mesh of the undivided volume. Any seam between rasters that was not welded
// shows as extra vertices, and any gap as missing triangles.
TEST_F(MeshCreationTest, AtDepthOneTheRastersWeldIntoTheWholeSurfacesOfTheMasksAndOfTheIntensities) {
  TestSupport::SettingsScope settings;
  settings.SetBool("positiveMask", true);
  settings.SetBool("mcConnectedComponents", false);
  settings.SetBool("mcSimpl", false);
  settings.SetBool("watertight", false);
  VoxelProject* project = ApplicationGlTest::OpenAndSettle(Write(1), [](VoxelProject&) { return true; });
  ASSERT_NE(project, nullptr);
  ASSERT_TRUE(Settle(project));
  NeutralLook(*project->GetRenderSchemes()->GetCurrentRender());
  project->GetOctree()->ToggleMaskPreviewMode(true);
  ASSERT_TRUE(Settle(project));
  project->GetOctree()->SetCountVolume(true);
  for (int frame = 0; frame < k_frameBudget && project->GetOctree()->GetMaskedTags().size() < 3; ++frame) Frame();
  ASSERT_EQ(project->GetOctree()->GetMaskedTags(), std::vector<std::uint16_t>({3, 7, 12}));
  MeshManager& meshes = *project->GetMeshManager();
  meshes.SetMeshCreationDepth(1);
  TestSupport::LogCapture log;
  project->CreateMesh();
  ASSERT_TRUE(Created(project)) << log.Text();
  // Depth one halves the volume along each axis, which makes 2 x 2 x 2 = 8 rasters. The log
  // numbers them from 1.
  for (int raster = 1; raster <= 8; ++raster) {
    EXPECT_TRUE(log.Has("Raster " + std::to_string(raster) + " has been pushed to queue.")) << log.Text();
  }
  MeshSet& set = *project->GetMeshSetPtr();
  const glm::vec3 voxel = project->GetProjectFile().GetVoxelSize();
  for (const int label : {3, 7, 12}) {
    SCOPED_TRACE("label " + std::to_string(label));
    const std::shared_ptr<SurfaceMesh> mesh =
        set.GetMeshByName(std::string("Brain_") + k_stamp + "_" + std::to_string(label) + ".obj");
    ASSERT_NE(mesh, nullptr) << log.Text();
    char arguments[160];
    std::snprintf(arguments, sizeof arguments, " surface %d %d %.9g %.9g %.9g 0", k_edge, label,
                  static_cast<double>(voxel.x), static_cast<double>(voxel.y), static_cast<double>(voxel.z));
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(Model() + arguments + " 2>&1", &output), 0) << output;
    const Json::Value expected = ParseJson(output);
    const std::vector<std::array<double, 3>> ours = SortedPositions(*mesh);
    // The count and the distance work together. A vertex doubled on a seam still lies on the
    // reference mesh and would pass the distance check, but it raises the count.
    EXPECT_EQ(ours.size(), expected["vertices"].size());
    // The nearest vertex is searched instead of comparing sorted lists index by index, because a
    // tiny rounding difference can swap two neighbours in the sorted order.
    EXPECT_LT(FarthestFromNearest(ours, expected["vertices"]), 1e-4);
    EXPECT_EQ(mesh->GetIndexCount(), 3 * expected["triangles"].asInt());
  }

  // The intensities as segment labels: the samples are 200 inside every
  // ellipsoid, 200 x 256 on the 16-bit scale.
  ConfigManager::SetBoolVariable("positiveMask", false);
  meshes.SetMeshSegmentationMode(true);
  MeshManager::SetCreationClockForTests([] { return std::string("levels"); });
  // The old request is held by its shared pointer, not merely remembered by address. While it
  // lives, a new request cannot be given the same address, so the comparison below is reliable.
  const std::shared_ptr<const MeshCreationRequest> before = MeshManagerProbe::Creation(meshes);
  project->CreateMeshByIntensity();
  // An intensity surface takes two steps: the list of intensities is asked for first, and the
  // surface only once that list has arrived. These frames bridge the gap; waiting for tasks to end
  // would be too early, as the request does not exist yet.
  for (int frame = 0; frame < k_frameBudget && MeshManagerProbe::Creation(meshes) == before; ++frame) Frame();
  const std::shared_ptr<const MeshCreationRequest> asked = MeshManagerProbe::Creation(meshes);
  ASSERT_NE(asked, before) << "the intensity surface was never asked for";
  // There is one label for all three ellipsoids, since they share one intensity. The samples
  // outside them contribute no label.
  EXPECT_EQ(asked->labels, std::vector<std::uint16_t>({51200}));
  ASSERT_TRUE(Created(project));
  const std::shared_ptr<SurfaceMesh> level = set.GetMeshByName("Brain_levels_51200.obj");
  ASSERT_NE(level, nullptr);
  char arguments[160];
  // This surface takes in all three ellipsoids, so -1 stands where the earlier calls pass a single
  // label.
  std::snprintf(arguments, sizeof arguments, " surface %d -1 %.9g %.9g %.9g 0", k_edge, static_cast<double>(voxel.x),
                static_cast<double>(voxel.y), static_cast<double>(voxel.z));
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(Model() + arguments + " 2>&1", &output), 0) << output;
  const Json::Value expected = ParseJson(output);
  const std::vector<std::array<double, 3>> ours = SortedPositions(*level);
  EXPECT_EQ(ours.size(), expected["vertices"].size());
  EXPECT_LT(FarthestFromNearest(ours, expected["vertices"]), 1e-4);
  // Both switches go back before the next block, which asks for surfaces by mask id again.
  meshes.SetMeshSegmentationMode(false);
  ConfigManager::SetBoolVariable("positiveMask", true);

  {
    SCOPED_TRACE("the renderer's mask");
    // Without the mask octree the labels come from the renderer's mask of
    // the whole volume, held at the root's resolution (every other voxel
    // here): each voxel of the level-one rasters takes the label of the
    // mask voxel it lies in.
    project->GetOctree()->ToggleMaskPreviewMode(false);
    ASSERT_TRUE(Settle(project));
    // The project hands out a weak pointer. Locking it into a local keeps the renderer alive for
    // the whole block, including the shader taken from it below.
    const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
    ASSERT_NE(renderer, nullptr);
    ASSERT_FALSE(renderer->GetMaskOctreePreview());
    const glm::ivec3 maskSize = renderer->GetMaskBrickSize();
    // The file written by the script must have exactly this size per axis, which is why maskSize.x
    // is passed on to it.
    ASSERT_EQ(maskSize, glm::ivec3(k_edge / 2));
    const fs::path rootMask = m_dir / "root_mask.raw";
    std::string written;
    ASSERT_EQ(TestSupport::RunCommand(Model() + " rootmask " + ShellQuote(rootMask.string()) + " " +
                                          std::to_string(k_edge) + " 1 " + std::to_string(maskSize.x) + " 2>&1",
                                      &written),
              0)
        << written;
    // R16 holds two bytes per voxel, so a mask with an edge of 16 needs 16 x 16 x 16 x 2 = 8192
    // bytes.
    auto ids = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R16, maskSize));
    std::ifstream in(rootMask, std::ios::binary);
    // The extra parentheses around the first iterator are needed. Without them the line would
    // declare a function instead of a string.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // This check guards the raw copy below, which would run past the end of the raster if the file
    // were longer.
    ASSERT_EQ(bytes.size(), ids->GetDataSize());
    // The bytes are taken over unchanged, so the script has to write its 16-bit ids in the byte
    // order of this machine.
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(ids->GetData()));
    renderer->UploadMaskRaster(ids);
    // The request as the voxel project makes it, every sample shown (the
    // renderer's mask does not take part in the octree's counting of ids).
    VF::Shader* shader = renderer->GetMaskShader();
    ASSERT_NE(shader, nullptr);
    // OpenGL's glUniform calls act on the program in use, so the program is bound before its
    // uniforms are set.
    shader->Use();
    // These four values are the ones the project sets itself for an intensity surface, as
    // MeshRequestTest checks. They take the render's sliders out of play.
    VF::SetUniform(*shader, "u_overlapMask", 0);
    VF::SetUniform(*shader, "u_useColorMap", 0);
    VF::SetUniform(*shader, "u_nativeThreshold", glm::vec2(0.0f, 1.0f));
    VF::SetUniform(*shader, "u_cullPaint", 0);
    MeshManager::SetCreationClockForTests([] { return std::string("dense"); });
    TestSupport::LogCapture denseLog;
    ProjectIO::Project file = project->GetProjectFile();
    meshes.CreateMeshFromMask(project->GetMeshSetPtr().get(), file, shader, {3, 7, 12}, project->GetCurrentFrameId(),
                              0);
    ASSERT_TRUE(Created(project)) << denseLog.Text();
    // The depth of 1 still comes from SetMeshCreationDepth at the top of the test.
    EXPECT_EQ(MeshManagerProbe::Creation(meshes)->depth, 1);
    // The request records which source of labels it uses. This shows that the labels did not come
    // from the octree's finer mask.
    EXPECT_FALSE(MeshManagerProbe::Creation(meshes)->maskOctreePreview);
    for (const int label : {3, 7, 12}) {
      SCOPED_TRACE("label " + std::to_string(label));
      const std::shared_ptr<SurfaceMesh> mesh = set.GetMeshByName("Brain_dense_" + std::to_string(label) + ".obj");
      ASSERT_NE(mesh, nullptr) << denseLog.Text();
      // The trailing 2 is new against the calls above. It matches the mask's resolution of half
      // the volume's edge, so the reference has the same coarse steps.
      std::snprintf(arguments, sizeof arguments, " surface %d %d %.9g %.9g %.9g 0 2", k_edge, label,
                    static_cast<double>(voxel.x), static_cast<double>(voxel.y), static_cast<double>(voxel.z));
      std::string modelled;
      ASSERT_EQ(TestSupport::RunCommand(Model() + arguments + " 2>&1", &modelled), 0) << modelled;
      const Json::Value coarse = ParseJson(modelled);
      const std::vector<std::array<double, 3>> dense = SortedPositions(*mesh);
      EXPECT_EQ(dense.size(), coarse["vertices"].size());
      EXPECT_LT(FarthestFromNearest(dense, coarse["vertices"]), 1e-4);
      EXPECT_EQ(mesh->GetIndexCount(), 3 * coarse["triangles"].asInt());
    }
  }
}

// voxmira render of the project, as a user runs it, with its own per-user
// folder; the command's standard output.
std::string RenderPicture(const fs::path& home, const std::string& project, const fs::path& picture) {
  // The folder has to exist before the command runs with it as HOME.
  fs::create_directories(home);
  std::string output;
  // HOME is set in front of the command, so it holds for this one process and leaves the
  // environment of the test alone.
  const int status = TestSupport::RunCommand("HOME=" + ShellQuote(home.string()) + " " +
                                                 ShellQuote(VOXMIRA_HOST_TOOL) + " render " + ShellQuote(project) +
                                                 " " + ShellQuote(picture.string()) + " 2>&1",
                                             &output);
  // An ASSERT cannot be used in a function that returns a value. A failure is recorded here and
  // the caller goes on with whatever output there is.
  EXPECT_EQ(status, 0) << output;
  return output;
}

// The same project is drawn twice, once before any surface is saved and once after. What differs
// between the two pictures is therefore the surfaces, and the script compares that with the
// projected reference meshes.
TEST_F(MeshCreationTest, SavedSurfacesAreDrawnByVoxmiraRenderWhereScikitImagesMeshesLie) {
  TestSupport::SettingsScope settings;
  settings.SetBool("positiveMask", true);
  settings.SetBool("mcConnectedComponents", false);
  settings.SetBool("mcSimpl", false);
  settings.SetBool("watertight", false);
  const std::string path = Write();
  const fs::path home = m_dir / "home";
  const fs::path alone = m_dir / "alone.png";
  const fs::path both = m_dir / "both.png";
  // This picture must be taken before the surfaces are saved. The text is compared whole and
  // includes the error stream, so even a stray warning fails the check.
  EXPECT_EQ(RenderPicture(home, path, alone), "rendered 1 bricks to " + alone.string() + "\n");

  VoxelProject* project = ApplicationGlTest::OpenAndSettle(path, [](VoxelProject&) { return true; });
  ASSERT_NE(project, nullptr);
  ASSERT_TRUE(Settle(project));
  ASSERT_EQ(project->GetProjectFile().GetVoxelSize(), glm::vec3(1.0f)) << "the picture's model takes voxels of 1";
  NeutralLook(*project->GetRenderSchemes()->GetCurrentRender());
  project->GetOctree()->ToggleMaskPreviewMode(true);
  ASSERT_TRUE(Settle(project));
  project->GetOctree()->SetCountVolume(true);
  for (int frame = 0; frame < k_frameBudget && project->GetOctree()->GetMaskedTags().size() < 3; ++frame) Frame();
  MeshManager& meshes = *project->GetMeshManager();
  meshes.SetMeshCreationDepth(0);
  meshes.SetMeshSmoothingIterations(0);
  project->CreateMesh();
  ASSERT_TRUE(Created(project));
  ASSERT_EQ(project->GetMeshSetPtr()->GetMeshByName(std::string("Brain_") + k_stamp + "_7.obj") != nullptr, true);
  meshes.SaveNewMeshes(project->GetMeshSetPtr());
  ASSERT_TRUE(Created(project));
  // The render command opens the project in a process of its own, so this process has to let go of
  // it first.
  m_app.CloseOpenedProject();
  for (int frame = 0; frame < 5; ++frame) Frame();

  EXPECT_EQ(RenderPicture(home, path, both), "rendered 1 bricks and 3 surfaces to " + both.string() + "\n");
  std::string verdict;
  // The exit status is not used here. The verdict is the text, which must begin with "ok"; rfind
  // with position 0 looks at the start of the string only.
  TestSupport::RunCommand(Model() + " picture " + ShellQuote(alone.string()) + " " + ShellQuote(both.string()) + " " +
                              std::to_string(k_edge) + " 2>&1",
                          &verdict);
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

// Every edge of a closed surface lies in exactly two triangles.
struct EdgeUse {
  // Edges found in one triangle only, which form the rim of an open surface.
  std::size_t single = 0;
  // Edges shared by three or more triangles, where the surface branches.
  std::size_t more = 0;
};
EdgeUse EdgeUses(const SurfaceMesh& mesh) {
  // The key holds the smaller id first, because two neighbouring triangles run along their common
  // edge in opposite directions: 4 to 7 and 7 to 4 both count under {4, 7}.
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
  const int count = mesh.GetIndexCount();
  const auto index = [&mesh](int i) -> std::uint32_t {
    return mesh.GetIndices32() != nullptr ? mesh.GetIndices32()[i] : mesh.GetIndices16()[i];
  };
  // Welded positions: a vertex is known by where it is.
  const float* v = mesh.GetVertices();
  const int stride = mesh.GetStride() > 0 ? mesh.GetStride() : 4;
  // Positions are matched exactly, with no tolerance. Two vertices a hair apart stay different,
  // and the edges between their triangles then count as open.
  std::map<std::array<float, 3>, std::uint32_t> ids;
  const auto id = [&](std::uint32_t i) {
    const std::array<float, 3> p{v[i * stride], v[i * stride + 1], v[i * stride + 2]};
    // A position already known leaves the map unchanged and returns its old id. A new one takes
    // the current size as its id, so ids run 0, 1, 2 in the order of first appearance.
    return ids.emplace(p, static_cast<std::uint32_t>(ids.size())).first->second;
  };
  for (int t = 0; t + 2 < count; t += 3) {
    const std::uint32_t a = id(index(t)), b = id(index(t + 1)), c = id(index(t + 2));
    // A triangle (4, 9, 7) adds one use each to {4, 9}, {7, 9} and {4, 7}. If two corners share
    // one position a, the triangle adds the edge {a, a}, which usually ends up in the single
    // count.
    for (auto [p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) ++uses[{std::min(p, q), std::max(p, q)}];
  }
  EdgeUse result;
  for (const auto& [edge, n] : uses) {
    // Edges used exactly twice are in neither count, so a closed surface without branches gives 0
    // and 0.
    if (n == 1) ++result.single;
    if (n > 2) ++result.more;
  }
  return result;
}

// The requests go straight to the mesh manager, because the project's CreateMesh sets the creation
// region itself from the ROI box and would overwrite the regions chosen here.
TEST_F(MeshCreationTest, ARegionCuttingAnEllipsoidClosesItOnlyWhenWatertightAndAnEmptyRegionEndsTheRequest) {
  TestSupport::SettingsScope settings;
  settings.SetBool("positiveMask", true);
  settings.SetBool("mcConnectedComponents", false);
  settings.SetBool("mcSimpl", false);
  VoxelProject* project = ApplicationGlTest::OpenAndSettle(Write(), [](VoxelProject&) { return true; });
  ASSERT_NE(project, nullptr);
  ASSERT_TRUE(Settle(project));
  NeutralLook(*project->GetRenderSchemes()->GetCurrentRender());
  project->GetOctree()->ToggleMaskPreviewMode(true);
  ASSERT_TRUE(Settle(project));
  MeshManager& meshes = *project->GetMeshManager();
  MeshSet& set = *project->GetMeshSetPtr();
  VF::Shader* shader = project->GetDVR().lock()->GetMaskShader();
  ASSERT_NE(shader, nullptr);
  // The voxel project's own request sets the program's uniforms as the
  // render shows the volume; the requests below reuse them.
  project->GetOctree()->SetCountVolume(true);
  for (int frame = 0; frame < k_frameBudget && project->GetOctree()->GetMaskedTags().size() < 3; ++frame) Frame();
  // This surface itself is not looked at. The request is made for the uniforms it leaves in the
  // mask program.
  project->CreateMesh();
  ASSERT_TRUE(Created(project));
  ProjectIO::Project file = project->GetProjectFile();
  // The clock keeps the pointer to the stamp after this call returns, so stamps must be string
  // literals or live as long. Each gives its surfaces a name of their own.
  const auto request = [&](const char* stamp, std::vector<std::uint16_t> labels) {
    MeshManager::SetCreationClockForTests([stamp] { return std::string(stamp); });
    shader->Use();
    meshes.CreateMeshFromMask(&set, file, shader, std::move(labels), project->GetCurrentFrameId(), 0);
  };
  // x from 0 to 0.3 of the volume cuts label 3 (x 4 to 14 of 32).
  meshes.SetMeshCreationRegion({glm::vec3(0.0f), glm::vec3(0.3f, 1.0f, 1.0f)});
  for (const bool watertight : {true, false}) {
    SCOPED_TRACE(watertight ? "watertight" : "open");
    ConfigManager::SetBoolVariable("watertight", watertight);
    request(watertight ? "closed" : "open", {3});
    ASSERT_TRUE(Created(project));
    const std::shared_ptr<SurfaceMesh> mesh = set.GetMeshByName(std::string("Brain_") +
                                                                 (watertight ? "closed" : "open") + "_3.obj");
    ASSERT_NE(mesh, nullptr);
    const EdgeUse uses = EdgeUses(*mesh);
    // Closing the cut must not add faces onto edges that already have two triangles, so this holds
    // in both modes.
    EXPECT_EQ(uses.more, 0u);
    if (watertight) {
      EXPECT_EQ(uses.single, 0u) << "the cut is closed";
    } else {
      EXPECT_GT(uses.single, 0u) << "the cut stays open";
    }
  }

  {
    SCOPED_TRACE("an empty region");
    // min above max: no raster box reaches it.
    meshes.SetMeshCreationRegion({glm::vec3(0.8f), glm::vec3(0.2f)});
    TestSupport::LogCapture log;
    // No wait follows this call. With no raster to build, the request has to finish, log its
    // message and clear its task count before it returns.
    request("empty", {3, 7});
    EXPECT_EQ(log.Count("No mesh was found."), 1u) << log.Text();
    EXPECT_FALSE(meshes.HasPendingTasks()) << "the merge's count was left behind";
    EXPECT_FALSE(log.Has("has been pushed to queue")) << log.Text();
  }
  {
    SCOPED_TRACE("nothing inside");
    meshes.SetMeshCreationRegion({glm::vec3(0.0f), glm::vec3(1.0f)});
    TestSupport::LogCapture log;
    request("none", {5});
    // Unlike the empty region, this request covers the whole volume and does build rasters. That
    // label 5 occurs in none of them is known only once they are done, so the wait comes before
    // the log is read.
    ASSERT_TRUE(Created(project));
    EXPECT_EQ(log.Count("No mesh was found."), 1u) << log.Text();
    EXPECT_EQ(set.GetMeshByName("Brain_none_5.obj"), nullptr);
  }
  {
    SCOPED_TRACE("waiting");
    TestSupport::LogCapture log;
    request("busy", {7});
    // The refusal below can only be provoked while this request is still under way, so the
    // precondition is checked and no frame runs in between.
    ASSERT_TRUE(meshes.HasPendingTasks());
    project->CreateMesh();
    EXPECT_EQ(log.Count("[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]"), 1u) << log.Text();
    // The refused call must not disturb the running one, whose surface still arrives.
    ASSERT_TRUE(Created(project));
    EXPECT_NE(set.GetMeshByName("Brain_busy_7.obj"), nullptr);
  }
}

}  // namespace
