// What a user sees after the Rendering tab's volume settings, on a project
// that `voxmira convert` made of a tifffile volume: with interpolation off
// the volume pass's picture is the numpy caster's nearest-voxel picture
// (tests/foundation/voxels/scripts/ray_caster.py); the box switched on
// empties the brick caches before the setting is stored, and the next
// picture is filtered, no longer the nearest one; switched off again, the
// nearest picture is back. Then the started
// application's own picture: the room box takes the room out of it and
// puts it back, the sky box stepper changes the sky and steps back, and a
// table mode chosen in the tab seats its chairs in the next frame. The
// depth stepper, on a native two-level project, limits the levels drawn.
// The tab's three surface boxes, pressed as the widgets press them, change
// the picture the project's render pass draws of its surfaces.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configmenutest.h"
#include "convertedfixture.h"
#include "core/core.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "roommanager/roommanager.h"
#include "settledvolume.h"
#include "support/jsonnumbers.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfscene/vfscenenode.h"

namespace {

namespace fs = std::filesystem;
using Render = RenderSchemes::Render;

constexpr int k_size = 64;

class ConfigMenuRenderingPictureTest : public ConfigMenuTest {
 protected:
  void SetUp() override {
    ConfigMenuTest::SetUp();
    if (HasFatalFailure()) return;
    MenuPictures::UseCasterSettings(m_settings);
    MenuPictures::AimCamera(m_camera);
    m_camera.Update();
  }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  // One channel of spheres converted by the host, maximum intensity with
  // the grey palette, as the caster draws it.
  VoxelProject* Install() {
    const fs::path folder = m_dir / "spheres";
    fs::create_directories(folder);
    m_vxg = MenuTest::ConvertFixture(folder, "spheres", 1, 1, "spheres");
    if (m_vxg.empty()) return nullptr;
    m_files.push_back(ProjectIO::OpenProject(fs::path(m_vxg).parent_path()));
    VoxelProject* project = MenuTest::InstallWhiteMaximumIntensity(m_core.get(), m_files.back());
    OctreeDriver* octree = project->GetOctree();
    octree->SetUseFakeHeadPosition(true);
    octree->SetFakeHeadPosition(m_camera.GetEye());
    m_project = project;
    return project;
  }
  std::vector<std::uint8_t> Settled() { return MenuPictures::SettledVolume(*m_project, m_camera, k_size); }

  // The caster's case for the render's sliders as they are now.
  std::string CasterCase() const {
    Render& render = *m_project->GetRenderSchemes()->GetCurrentRender();
    const glm::vec2 window = render.GetVec2Uniform("Window")->GetShaderValue();
    const glm::vec2 threshold = render.GetVec2Uniform("Threshold")->GetShaderValue();
    const float gain =
        render.GetFloatUniform("Brightness")->GetShaderValue() * render.GetFloatUniform("Contrast")->GetShaderValue();
    const glm::mat4 view = m_camera.GetView() * m_project->GetTransformation()->GetCorrectedTransform();
    std::ostringstream text;
    text.precision(9);
    text << "{\"size\":" << k_size << ",\"fov\":60,\"near\":" << m_camera.GetNearPlane()
         << ",\"far\":" << m_camera.GetFarPlane() << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2,\"planes\":[],"
         << "\"view\":" << TestSupport::JsonMatrix(view) << ",\"volume\":" << TestSupport::JsonString(m_vxg)
         << ",\"windowBottom\":" << window.x * 65535.0 << ",\"window\":" << window.y * 65535.0
         << ",\"threshold\":" << TestSupport::JsonNumbers(&threshold[0], 2) << ",\"gain\":" << gain << "}";
    return text.str();
  }
  // The caster's verdict: "ok", or how the picture differs.
  std::string Verdict(const std::vector<std::uint8_t>& picture) {
    const std::string name = "case" + std::to_string(m_verdicts++);
    TestSupport::WriteFileBytes(m_dir / (name + ".json"), CasterCase());
    TestSupport::WriteFileBytes(m_dir / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    std::string said;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                        "/../../foundation/voxels/scripts/ray_caster.py") +
                                " " + TestSupport::ShellQuote((m_dir / (name + ".json")).string()) + " " +
                                TestSupport::ShellQuote((m_dir / (name + ".rgba")).string()) + " 2>&1",
                            &said);
    return said;
  }
  // Pixels whose colour differs by more than `tolerance` levels.
  static int Differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int tolerance) {
    int count = 0;
    for (std::size_t p = 0; p + 3 < std::min(a.size(), b.size()); p += 4) {
      int most = 0;
      for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(a[p + c] - b[p + c]));
      if (most > tolerance) ++count;
    }
    return count;
  }

  VF::Camera m_camera;
  std::vector<ProjectIO::Project> m_files;
  std::string m_vxg;
  VoxelProject* m_project = nullptr;
  int m_verdicts = 0;
};

#define EXPECT_OK(said) EXPECT_EQ((said).rfind("ok", 0), 0u) << (said)

TEST_F(ConfigMenuRenderingPictureTest, InterpolationSwitchesTheVolumeBetweenNearestAndFilteredPictures) {
  ASSERT_NE(Install(), nullptr);
  PushMenu();
  Send("button_octreeTab");
  EXPECT_FALSE(Checked("check_interpolateVoxels"));
  const std::vector<std::uint8_t> nearest = Settled();
  EXPECT_OK(Verdict(nearest));

  // What the brick cache held when the new value reached the settings.
  std::vector<std::size_t> listed;
  ConfigManager::SetVariableChangedCallback([&] { listed.push_back(m_project->GetOctree()->GetDrawList().size()); });
  ASSERT_FALSE(m_project->GetOctree()->GetDrawList().empty());
  Toggle("interpolateVoxels", true);
  EXPECT_EQ(listed, std::vector<std::size_t>{0u});
  EXPECT_EQ(Stored("interpolateVoxels"), "true");
  const std::vector<std::uint8_t> filtered = Settled();
  // Filtered samples lie between the voxels' values: the balls' rims
  // change beyond the caster's tolerance.
  EXPECT_NE(Verdict(filtered).rfind("ok", 0), 0u);
  EXPECT_GT(Differing(nearest, filtered, 2), 10);

  listed.clear();
  Toggle("interpolateVoxels", false);
  EXPECT_EQ(listed, std::vector<std::size_t>{0u});
  const std::vector<std::uint8_t> again = Settled();
  EXPECT_OK(Verdict(again));
  EXPECT_EQ(Differing(nearest, again, 0), 0);
}

// The depth stepper limits the levels the volume pass draws. A converted
// test volume fits one block, so a native project of two levels is written
// here, its root dim (40) over eight bright children (200): one level
// draws the root alone, a darker picture; back at "None" the full picture
// returns.
TEST_F(ConfigMenuRenderingPictureTest, TheDepthStepperLimitsTheLevelsDrawn) {
  {
    const glm::ivec3 block(16);
    ProjectIO::Project written = ProjectIO::CreateProject(m_dir.Path(), "levels");
    written.SetUnpaddedImageDimensions(block * 2);
    written.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, block, 1, 1);
    for (int node = 0; node < 9; ++node) {
      Raster raster = Raster::ConstructEmpty(Raster::R8, block);
      std::fill_n(static_cast<std::uint8_t*>(raster.GetData()), raster.GetDataSize(), node == 0 ? 40 : 200);
      MemoryReservation reservation = written.GetReserver().MakeReservation(raster.GetDataSize());
      ASSERT_TRUE(written.AddBlock(std::move(raster), 0, node, std::move(reservation), true));
    }
    written.FinilizeConversion();
    written.Close();
  }
  m_files.push_back(ProjectIO::OpenProject(m_dir / "levels"));
  ASSERT_EQ(m_files.back().GetPyramidHeight(), 1);
  VoxelProject* project = MenuTest::InstallWhiteMaximumIntensity(m_core.get(), m_files.back());
  m_project = project;
  project->GetOctree()->SetUseFakeHeadPosition(true);
  project->GetOctree()->SetFakeHeadPosition(m_camera.GetEye());
  // A view that asks for every level the project has.
  m_camera.SetPixelsPerRadian(2000.0f);

  m_settings.SetInt("maxLevel", 0);
  PushMenu();
  Send("button_octreeTab");
  ASSERT_EQ(Text("label_maxdepth"), "None");
  const std::vector<std::uint8_t> full = Settled();
  EXPECT_EQ(m_project->GetOctree()->GetDrawList().size(), 8u);

  Toggle("volaction_inc_maxdepth", false);
  EXPECT_EQ(Text("label_maxdepth"), "1");
  EXPECT_EQ(Stored("maxLevel"), "1");
  const std::vector<std::uint8_t> coarse = Settled();
  EXPECT_EQ(m_project->GetOctree()->GetDrawList().size(), 1u);
  EXPECT_GT(Differing(full, coarse, 2), 100);
  // The dim root alone is darker wherever the volume shows.
  long long fullSum = 0;
  long long coarseSum = 0;
  for (std::size_t i = 0; i < std::min(full.size(), coarse.size()); ++i) {
    fullSum += full[i];
    coarseSum += coarse[i];
  }
  EXPECT_LT(coarseSum, fullSum);

  Toggle("volaction_dec_maxdepth", false);
  EXPECT_EQ(Text("label_maxdepth"), "None");
  const std::vector<std::uint8_t> again = Settled();
  EXPECT_EQ(m_project->GetOctree()->GetDrawList().size(), 8u);
  EXPECT_EQ(Differing(full, again, 0), 0);
}

// A surface of the script of the surface pass's pictures in the project's
// set, placed in the room at `world` in front of the camera whatever the
// set's own matrices are. Stride 6 with one flat texture layer of (200, 40,
// 40) when `textured`.
std::shared_ptr<SurfaceMesh> AddSurface(MeshSet& set, const fs::path& meshes, const std::string& mesh, bool textured,
                                        const glm::mat4& world) {
  const std::string words = TestSupport::ReadFileBytes(meshes / (mesh + ".f32"));
  const std::string indices = TestSupport::ReadFileBytes(meshes / (mesh + ".u16"));
  std::vector<float> four(words.size() / 4);
  std::memcpy(four.data(), words.data(), words.size());
  std::vector<std::uint16_t> triangles(indices.size() / 2);
  std::memcpy(triangles.data(), indices.data(), indices.size());
  std::vector<float> vertices;
  glm::vec3 low(1e30f), high(-1e30f);
  for (std::size_t v = 0; v + 3 < four.size(); v += 4) {
    vertices.insert(vertices.end(), {four[v], four[v + 1], four[v + 2], four[v + 3]});
    if (textured) vertices.insert(vertices.end(), {0.3f, 0.6f});
    low = glm::min(low, glm::vec3(four[v], four[v + 1], four[v + 2]));
    high = glm::max(high, glm::vec3(four[v], four[v + 1], four[v + 2]));
  }
  auto surface = std::make_shared<SurfaceMesh>(mesh);
  surface->SetVertices(std::move(vertices), textured ? 6 : 4);
  surface->SetIndices16(std::move(triangles));
  surface->SetBoundingBox(low, high);
  // world = placement * own * centring, and the set's matrix without a
  // surface is placement * centring.
  const glm::mat4 centring = set.GetCentringMatrix();
  surface->SetTransform(centring * glm::inverse(set.GetMeshWorldMatrix(nullptr)) * world * glm::inverse(centring));
  if (textured) surface->SetHasMaterials(true);
  surface->UploadBuffers(false);
  if (textured) {
    MeshMaterialList list;
    list.textureType = Raster::RGB8;
    list.textureSize[0] = 2;
    list.textureSize[1] = 2;
    list.textureSize[2] = 1;
    // Rows padded to 4 bytes, as a raster's are.
    std::string texels;
    for (int row = 0; row < 2; ++row) texels += std::string("\xc8\x28\x28\xc8\x28\x28", 6) + std::string(2, '\0');
    const std::int32_t header[2] = {-1, static_cast<std::int32_t>(texels.size())};
    list.textureData.resize(8 + texels.size());
    std::memcpy(list.textureData.data(), header, 8);
    std::memcpy(list.textureData.data() + 8, texels.data(), texels.size());
    surface->LoadMaterialTexture(list);
  }
  set.AddMesh(surface);
  surface->m_colour = glm::vec3(76.0f, 76.0f, 230.0f);
  surface->m_opacity = 1.0f;
  surface->SetVisible(true);
  return surface;
}

// Each box of the tab that changes how surfaces are drawn, pressed and
// pressed again, on the surface that shows it: the open half-sphere seen
// through its opening shows its inside only with back faces drawn; the
// sphere gains its specular spot; the textured sphere shows its texel lit
// once the luminance box is off. The picture is the project's render pass
// (the volume, then its surfaces) and comes back as it was.
TEST_F(ConfigMenuRenderingPictureTest, TheSurfaceBoxesChangeThePictureOfTheProjectsSurfaces) {
  m_settings.SetBool("renderMeshBackFaces", false);
  m_settings.SetBool("shinySurfaces", false);
  m_settings.SetBool("meshTexLuminanceOn", true);
  ASSERT_NE(Install(), nullptr);
  const fs::path meshes = m_dir / "meshes";
  fs::create_directories(meshes);
  const std::string script =
      std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../foundation/meshset/scripts/surface_pictures.py";
  std::string said;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " make " +
                                        TestSupport::ShellQuote(meshes.string()) + " 2>&1",
                                    &said),
            0)
      << said;
  MeshSet& set = *m_project->GetMeshSetPtr();
  PushMenu();
  Send("button_octreeTab");

  struct Box {
    const char* action;
    const char* check;
    const char* variable;
    bool initially;
    const char* mesh;
    bool textured;
    int fewestChanged;  // pixels of the 64 x 64 picture
  };
  const std::vector<Box> boxes = {
      {"renderInsideOfMeshes", "check_renderInsideOfMeshes", "renderMeshBackFaces", false, "halfsphere", false, 300},
      {"shinySurfaces", "check_enableShinySurfaces", "shinySurfaces", false, "icosphere", false, 10},
      {"enableTexMeshShading", "check_enableTexMeshShading", "meshTexLuminanceOn", true, "icosphere", true, 300},
  };
  // A quarter-unit surface 0.9 in front of the eye, its open side (-z)
  // facing it.
  const glm::vec3 eye = m_camera.GetEye();
  const glm::vec3 forward = glm::normalize(-eye);
  const glm::vec3 at = eye + 0.9f * forward;
  const glm::mat4 world = glm::inverse(glm::lookAt(at, at - forward, glm::vec3(0.0f, 1.0f, 0.0f))) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
  for (const Box& box : boxes) {
    SCOPED_TRACE(box.action);
    for (const auto& mesh : set.GetMeshes()) set.RemoveMesh(mesh->GetName());
    set.Update(nullptr, glm::vec3(0.0f), 0.0f);
    const std::vector<std::uint8_t> volume = Settled();
    auto surface = AddSurface(set, meshes, box.mesh, box.textured, world);
    set.Update(nullptr, glm::vec3(glm::inverse(set.GetMeshWorldMatrix(surface)) * glm::vec4(eye, 1.0f)), 0.0f);
    const glm::mat4 placed = set.GetMeshWorldMatrix(surface);
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) ASSERT_NEAR(placed[c][r], world[c][r], 1e-4f);
    EXPECT_EQ(Checked(box.check), box.initially);
    const std::vector<std::uint8_t> before = Settled();
    // As a pressed box sends it: the widget has turned itself over.
    Toggle(box.action, !box.initially);
    EXPECT_EQ(ConfigManager::GetBoolVariable(box.variable), !box.initially);
    const std::vector<std::uint8_t> after = Settled();
    const int changed = Differing(before, after, 2);
    EXPECT_GE(changed, box.fewestChanged);
    // The inside seen from the opening is all back faces: without them the
    // surface leaves the volume's picture as it was.
    if (std::string(box.mesh) == "halfsphere") {
      EXPECT_EQ(Differing(volume, before, 0), 0);
    } else {
      EXPECT_GE(Differing(volume, before, 2), 300) << "the surface is not in the picture";
    }
    Toggle(box.action, box.initially);
    EXPECT_EQ(ConfigManager::GetBoolVariable(box.variable), box.initially);
    EXPECT_EQ(Differing(before, Settled(), 0), 0);
  }
}

class ConfigMenuRoomPictureTest : public ApplicationGlTest {
 protected:
  static constexpr int k_side = 96;

  void SetUp() override {
    ApplicationGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartInTheLitRoom();
    if (HasFatalFailure()) return;
    m_room = m_core->GetRoom();
    ASSERT_NE(m_room, nullptr);
    MenuStateMachine* machine = m_core->GetMenuStateMachine();
    machine->PushState<RootMenuState>();
    m_menu = machine->PushState<ConfigMenuState>();
    ASSERT_NE(m_menu, nullptr);
    Send("button_octreeTab");
    ASSERT_EQ(m_menu->GetCurrentTab(), ConfigMenuState::Rendering);
  }
  void Send(const std::string& action, bool checked = false) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.checked = checked;
    event.inProgress = false;
    m_core->GetEventManager()->Emit(event, 1);
  }
  // The desktop view's picture once the frames have caught up.
  std::vector<std::uint8_t> Picture() {
    for (int i = 0; i < 3; ++i) Frame();
    const Raster picture = m_app.OffScreenRender({k_side, k_side}, false, 60.0f, false);
    EXPECT_EQ(picture.GetDataType(), Raster::RGB8);
    const auto* bytes = static_cast<const std::uint8_t*>(picture.GetData());
    return bytes != nullptr ? std::vector<std::uint8_t>(bytes, bytes + picture.GetDataSize())
                            : std::vector<std::uint8_t>();
  }
  // The share of pixels whose colour differs by more than two levels.
  static double Changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.empty() || a.size() != b.size()) return -1.0;
    std::size_t count = 0;
    for (std::size_t p = 0; p + 2 < a.size(); p += 3) {
      int most = 0;
      for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(a[p + c] - b[p + c]));
      if (most > 2) ++count;
    }
    return static_cast<double>(count) / static_cast<double>(a.size() / 3);
  }

  RoomManager* m_room = nullptr;
  ConfigMenuState* m_menu = nullptr;
};

TEST_F(ConfigMenuRoomPictureTest, TheRoomBoxAndTheSkyStepperChangeTheDesktopPicture) {
  const std::vector<std::uint8_t> withRoom = Picture();
  ASSERT_FALSE(withRoom.empty());
  Send("showRoom", false);
  const std::vector<std::uint8_t> noRoom = Picture();
  // The walls gone, the sky shows where they stood.
  EXPECT_GT(Changed(withRoom, noRoom), 0.2);
  Send("showRoom", true);
  EXPECT_EQ(Changed(withRoom, Picture()), 0.0);

  Send("showRoom", false);
  Send("skybox_next");
  EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), 1);
  const std::vector<std::uint8_t> sunny = Picture();
  EXPECT_GT(Changed(noRoom, sunny), 0.2);
  Send("skybox_prev");
  EXPECT_EQ(Changed(noRoom, Picture()), 0.0);
}

TEST_F(ConfigMenuRoomPictureTest, ATableModeChosenInTheTabSeatsItsChairs) {
  m_room->SetTableSeating(0);
  m_room->SetChairCount(0);
  Send("button_octreeTab");
  Send("table_next");
  for (int i = 0; i < 6; ++i) Send("add_chair");
  Frame();
  ASSERT_NE(m_room->GetTable(), nullptr);
  EXPECT_TRUE(m_room->GetTable()->IsVisible());
  EXPECT_EQ(m_room->GetChairTransforms().size(), 6u);
  Send("table_next");
  Frame();
  EXPECT_TRUE(m_room->GetRoundTable()->IsVisible());
  EXPECT_FALSE(m_room->GetTable()->IsVisible());
  EXPECT_EQ(m_room->GetChairTransforms().size(), 6u);
  Send("table_next");
  Frame();
  EXPECT_EQ(m_room->GetChairTransforms().size(), 2u);
}

}  // namespace
