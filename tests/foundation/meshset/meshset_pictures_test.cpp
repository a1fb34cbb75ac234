// The surface passes drawn into a 256 x 256 target inside a session Core,
// against the numpy model of scripts/surface_pictures.py (silhouettes at
// pixel centres through the same matrices, and the lighting of
// docs/meshshading.md): closed, open and cut surfaces, the switches, the
// view culling, blending, the highlight pass, the GL state the passes leave
// and input that is not a number.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/projectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/glprojectframe.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"

namespace {

constexpr int k_size = 256;

Json::Value Matrix(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 16; ++i) out.append(glm::value_ptr(m)[i]);
  return out;
}

Json::Value Vec3(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(v[i]);
  return out;
}

std::size_t DrawnPixels(const std::vector<std::uint8_t>& rgba) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) count += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
  return count;
}

class MeshSetPicturesTest : public ProjectGlTest {
 protected:
  void SetUp() override {
    ProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_project = std::make_unique<VoxelProject>(&m_core);
    m_core.SetProject(m_project.get());
    m_set = m_project->GetMeshSetPtr();
    ASSERT_NE(m_set, nullptr);
    // The script's surfaces are written once for the program.
    if (!s_written) {
      std::string output;
      ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                            TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                    "/surface_pictures.py") +
                                            " make " + TestSupport::ShellQuote(Meshes().string()),
                                        &output),
                0)
          << output;
      s_written = true;
    }
    m_settings.SetBool("shinySurfaces", false);
    m_settings.SetBool("renderMeshBackFaces", false);
    m_settings.SetBool("meshTexLuminanceOn", true);
    m_settings.SetBool("colorMeshesByLabel", false);
    m_settings.SetFloat("surfaceCutOffset", 0.0f);
    Aim(glm::vec3(0.0f, 0.0f, 2.0f), glm::vec3(0.0f));
  }
  void TearDown() override {
    m_core.SetProject(nullptr);
    m_set.reset();
    m_project.reset();
    ProjectGlTest::TearDown();
  }

  void Aim(const glm::vec3& eye, const glm::vec3& target) {
    TestSupport::Aim(m_camera, eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
  }

  // One of the script's surfaces, stride 4, in the set with its colour (on
  // the 0 to 255 scale of the stored colours) and opacity.
  // With `bake` the transform moves the vertices themselves (the surface's
  // own box with them) and the surface keeps the identity.
  std::shared_ptr<SurfaceMesh> Add(const std::string& mesh, const std::string& name, const glm::vec3& colour,
                                   float opacity = 1.0f, const glm::mat4& transform = glm::mat4(1.0f),
                                   bool bake = false) {
    const std::string words = TestSupport::ReadFileBytes(Meshes() / (mesh + ".f32"));
    const std::string indices = TestSupport::ReadFileBytes(Meshes() / (mesh + ".u16"));
    std::vector<float> vertices(words.size() / 4);
    std::memcpy(vertices.data(), words.data(), words.size());
    std::vector<std::uint16_t> triangles(indices.size() / 2);
    std::memcpy(triangles.data(), indices.data(), indices.size());
    glm::vec3 low(1e30f), high(-1e30f);
    for (std::size_t v = 0; v + 3 < vertices.size(); v += 4) {
      if (bake) {
        const glm::vec4 moved = transform * glm::vec4(vertices[v], vertices[v + 1], vertices[v + 2], 1.0f);
        for (int k = 0; k < 3; ++k) vertices[v + static_cast<std::size_t>(k)] = moved[k];
      }
      const glm::vec3 p(vertices[v], vertices[v + 1], vertices[v + 2]);
      low = glm::min(low, p);
      high = glm::max(high, p);
    }
    auto surface = std::make_shared<SurfaceMesh>(name);
    surface->SetVertices(std::move(vertices), 4);
    surface->SetIndices16(std::move(triangles));
    surface->SetBoundingBox(low, high);
    surface->SetTransform(bake ? glm::mat4(1.0f) : transform);
    surface->UploadBuffers(false);
    m_set->AddMesh(surface);
    surface->m_colour = colour;
    surface->m_opacity = opacity;
    surface->SetVisible(true);
    return surface;
  }

  // Update, then the main pass (and the highlight pass first when asked),
  // into a cleared target; GL errors fail the test.
  std::vector<std::uint8_t> Draw(bool highlight = false, bool main = true) {
    // The viewer as the sort compares it: in the surfaces' own space.
    m_set->Update(nullptr, glm::vec3(glm::inverse(m_set->GetMeshSetWorldMatrix()) * glm::vec4(m_camera.GetEye(), 1.0f)),
                  0.0f);
    TestSupport::GlDepthTarget target(k_size);
    EXPECT_TRUE(target.Complete());
    target.BindCleared();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    while (glGetError() != GL_NO_ERROR) {
    }
    if (highlight) m_set->DrawHighlighted(&m_camera);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (main) m_set->OnNonUIRender(&m_camera);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return target.ReadAndUnbind();
  }

  std::string Keep(const std::vector<std::uint8_t>& rgba, const std::string& name) {
    const std::string path = (m_dir.Path() / (name + ".rgba")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()),
                                                static_cast<std::streamsize>(rgba.size()));
    return path;
  }

  Json::Value Case(const std::string& mesh, const std::shared_ptr<SurfaceMesh>& surface,
                   const std::vector<std::uint8_t>& rgba, const std::string& expect, bool cull, bool specular) {
    Json::Value c(Json::objectValue);
    c["mesh"] = mesh;
    c["image"] = Keep(rgba, surface->GetName() + std::to_string(m_pictures++));
    c["world"] = Matrix(m_set->GetMeshWorldMatrix(surface));
    c["viewProjection"] = Matrix(m_camera.GetProjection() * m_camera.GetView());
    c["eye"] = Vec3(glm::vec3(m_camera.GetInverseView()[3]));
    c["colour"] = Vec3(surface->m_colour / 255.0f);
    c["cull"] = cull;
    c["specular"] = specular;
    c["expect"] = expect;
    c["cut"] = Json::Value();
    return c;
  }

  Json::Value Compare(const Json::Value& cases) {
    Json::Value request(Json::objectValue);
    request["dir"] = Meshes().string();
    request["size"] = k_size;
    request["cases"] = cases;
    return TestSupport::RunScriptOracle("surface_pictures.py", "compare", request)["cases"];
  }

  void ExpectMatch(const Json::Value& answer, const std::string& what, double shade) {
    SCOPED_TRACE(what);
    EXPECT_GT(answer["covered"].asInt(), 200);
    EXPECT_GE(answer["iou"].asDouble(), 0.995);
    EXPECT_EQ(answer["farPixels"].asInt(), 0);
    if (shade >= 0.0) EXPECT_LE(answer["shadeError"].asDouble(), shade);
  }

  static const std::filesystem::path& Meshes() {
    static TestSupport::TempDir dir;
    return dir.Path();
  }
  static inline bool s_written = false;
  TestSupport::TempDir m_dir;
  TestSupport::SettingsScope m_settings;
  std::unique_ptr<VoxelProject> m_project;
  std::shared_ptr<MeshSet> m_set;
  VF::Camera m_camera;
  int m_pictures = 0;
};

TEST_F(MeshSetPicturesTest, ClosedAndOpenSurfacesCoverTheModelsPixelsWithItsLighting) {
  struct Shot {
    std::string mesh;
    glm::vec3 eye;
    bool backFaces;
    bool shiny;
  };
  const std::vector<Shot> shots = {
      {"icosphere", glm::vec3(0.0f, 0.0f, 2.0f), false, false},
      {"torus", glm::vec3(0.4f, -1.2f, 1.3f), false, true},
      // The open half seen from inside, through its opening: back faces only.
      {"halfsphere", glm::vec3(0.05f, 0.1f, -1.1f), true, false},
  };
  Json::Value cases(Json::arrayValue);
  std::vector<std::string> names;
  for (const Shot& shot : shots) {
    m_set->DiscardNewMeshes();
    for (const auto& mesh : m_set->GetMeshes()) m_set->RemoveMesh(mesh->GetName());
    auto surface = Add(shot.mesh, shot.mesh, glm::vec3(200.0f, 30.0f, 30.0f));
    Aim(shot.eye, glm::vec3(0.0f));
    m_settings.SetBool("renderMeshBackFaces", shot.backFaces);
    m_settings.SetBool("shinySurfaces", shot.shiny);
    cases.append(Case(shot.mesh, surface, Draw(), "lit", !shot.backFaces, shot.shiny));
    names.push_back(shot.mesh);
    if (shot.mesh == "halfsphere") {
      // Without back faces nothing of it shows from inside.
      m_settings.SetBool("renderMeshBackFaces", false);
      EXPECT_EQ(DrawnPixels(Draw()), 0u);
    }
  }
  const Json::Value answers = Compare(cases);
  ASSERT_EQ(answers.size(), shots.size());
  for (Json::ArrayIndex i = 0; i < answers.size(); ++i) ExpectMatch(answers[i], names[i], 3.0);
}

TEST_F(MeshSetPicturesTest, TheMainPassCullsAndPlacesWithTheCameraItIsGiven) {
  // Far from the origin: the identity's clip cube holds none of it, so a
  // pass that culled or placed with a stored identity would draw nothing.
  const glm::mat4 away = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -4.0f));
  auto surface = Add("icosphere", "away", glm::vec3(51.0f, 204.0f, 51.0f), 1.0f, away);
  Aim(glm::vec3(0.0f, 0.0f, -2.0f), glm::vec3(0.0f, 0.0f, -4.0f));
  Json::Value cases(Json::arrayValue);
  cases.append(Case("icosphere", surface, Draw(), "silhouette", true, false));
  EXPECT_EQ(m_set->GetViewProjection(), m_camera.GetProjection() * m_camera.GetView());
  ExpectMatch(Compare(cases)[0], "away", -1.0);
}

TEST_F(MeshSetPicturesTest, ASurfaceOutsideTheViewCostsNoDrawCall) {
  Add("icosphere", "seen", glm::vec3(128.0f));
  Add("icosphere", "behind", glm::vec3(128.0f), 1.0f, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 5.0f)));
  Add("torus", "aside", glm::vec3(128.0f), 1.0f, glm::translate(glm::mat4(1.0f), glm::vec3(9.0f, 0.0f, 0.0f)));
  RenderStats::GetInstance().EndFrame(0.0f);
  Draw();
  RenderStats::GetInstance().EndFrame(0.0f);
  EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 1);
}

TEST_F(MeshSetPicturesTest, TheSwitchesReachTheProgramAndChangeThePicture) {
  auto surface = Add("icosphere", "switches", glm::vec3(76.0f, 76.0f, 230.0f));
  GLint program = 0;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const bool on : {false, true}) {
    m_settings.SetBool("shinySurfaces", on);
    m_settings.SetBool("meshTexLuminanceOn", on);
    pictures.push_back(Draw());
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ASSERT_NE(program, 0);
    float specularOff = -1.0f, luminanceOff = -1.0f;
    glGetUniformfv(static_cast<GLuint>(program), glGetUniformLocation(program, "u_specularOff"), &specularOff);
    glGetUniformfv(static_cast<GLuint>(program), glGetUniformLocation(program, "u_texLuminanceOff"), &luminanceOff);
    EXPECT_EQ(specularOff, on ? 0.0f : 1.0f);
    EXPECT_EQ(luminanceOff, on ? 0.0f : 1.0f);
  }
  // The specular spot appears; the picture with it is the model's.
  EXPECT_NE(pictures[0], pictures[1]);
  Json::Value cases(Json::arrayValue);
  cases.append(Case("icosphere", surface, pictures[1], "lit", true, true));
  ExpectMatch(Compare(cases)[0], "shiny", 3.0);
}

TEST_F(MeshSetPicturesTest, ACutPlaneRemovesThePointsOnItsNegativeSideMovedByTheOffset) {
  auto surface = Add("icosphere", "cut", glm::vec3(204.0f, 204.0f, 51.0f));
  m_settings.SetBool("renderMeshBackFaces", true);
  // x >= 0.1 stays (in project coordinates, which the set's identity
  // matrices make the surface's own).
  m_set->SetCutPlane(glm::vec4(1.0f, 0.0f, 0.0f, -0.1f), 0);
  m_set->SetCutPlaneCount(1);
  const float scale = m_project->GetTransformation()->GetScale();
  Json::Value cases(Json::arrayValue);
  for (const float offset : {0.0f, 0.15f}) {
    m_settings.SetFloat("surfaceCutOffset", offset);
    Json::Value c = Case("icosphere", surface, Draw(), "silhouette", false, false);
    c["cut"]["point"] = Vec3(glm::vec3(0.1f, 0.0f, 0.0f));
    c["cut"]["direction"] = Vec3(glm::vec3(1.0f, 0.0f, 0.0f));
    c["cut"]["offset"] = scale * offset;
    cases.append(c);
  }
  // A connected multiplayer user takes the shared distance instead.
  m_settings.SetFloat("surfaceCutOffset", 0.0f);
  m_core.GetWorldState()->SetMeshCutDistance(0.2f);
  m_core.GetMultiplayerClient()->SetState(MultiplayerClient::Connected);
  {
    Json::Value c = Case("icosphere", surface, Draw(), "silhouette", false, false);
    c["cut"]["point"] = Vec3(glm::vec3(0.1f, 0.0f, 0.0f));
    c["cut"]["direction"] = Vec3(glm::vec3(1.0f, 0.0f, 0.0f));
    c["cut"]["offset"] = scale * 0.2f;
    cases.append(c);
  }
  m_core.GetMultiplayerClient()->SetState(MultiplayerClient::Idle);
  const Json::Value answers = Compare(cases);
  ASSERT_EQ(answers.size(), 3u);
  for (Json::ArrayIndex i = 0; i < answers.size(); ++i) ExpectMatch(answers[i], "cut " + std::to_string(i), -1.0);
  EXPECT_GT(answers[0]["covered"].asInt(), answers[1]["covered"].asInt() + 100);
}

TEST_F(MeshSetPicturesTest, ATranslucentSurfaceBlendsOverAnOpaqueOneWithoutDepthWrites) {
  // Each alone first, then both: where both cover, the translucent one in
  // front is blended half and half over the opaque one behind it.
  const glm::mat4 front = glm::translate(glm::mat4(1.0f), glm::vec3(0.15f, 0.0f, 0.6f)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
  auto back = Add("icosphere", "back", glm::vec3(230.0f, 51.0f, 26.0f));
  const std::vector<std::uint8_t> backAlone = Draw();
  m_set->RemoveMesh("back");
  auto glass = Add("icosphere", "glass", glm::vec3(26.0f, 76.0f, 230.0f), 0.5f, front);
  const std::vector<std::uint8_t> glassOverBlack = Draw();
  back = Add("icosphere", "back", glm::vec3(230.0f, 51.0f, 26.0f));
  const std::vector<std::uint8_t> both = Draw();
  ASSERT_EQ(m_set->GetMeshes().front()->GetName(), "back");
  int compared = 0;
  int worst = 0;
  for (std::size_t i = 0; i + 3 < both.size(); i += 4) {
    if ((glassOverBlack[i] | glassOverBlack[i + 1] | glassOverBlack[i + 2]) == 0) continue;
    if ((backAlone[i] | backAlone[i + 1] | backAlone[i + 2]) == 0) continue;
    for (int c = 0; c < 3; ++c) {
      // Over black the glass shows half its colour: add half the back's.
      const int expected = glassOverBlack[i + c] + static_cast<int>(std::lround(0.5 * backAlone[i + c]));
      worst = std::max(worst, std::abs(both[i + c] - std::min(expected, 255)));
    }
    ++compared;
  }
  EXPECT_GT(compared, 1000);
  EXPECT_LE(worst, 2);
}

TEST_F(MeshSetPicturesTest, TwoTranslucentSurfacesAreBlendedFarToNear) {
  const glm::mat4 nearPlace = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.0f, 0.7f)) *
                              glm::scale(glm::mat4(1.0f), glm::vec3(0.4f));
  // Listed near first: the per-frame sort, which compares the viewer with
  // each surface's own box, puts the far one first.
  auto nearGlass = Add("icosphere", "near", glm::vec3(20.0f, 60.0f, 240.0f), 0.5f, nearPlace, true);
  const std::vector<std::uint8_t> nearAlone = Draw();
  m_set->RemoveMesh("near");
  Add("icosphere", "far", glm::vec3(240.0f, 60.0f, 20.0f), 0.5f);
  const std::vector<std::uint8_t> farAlone = Draw();
  m_set->RemoveMesh("far");
  nearGlass = Add("icosphere", "near", glm::vec3(20.0f, 60.0f, 240.0f), 0.5f, nearPlace, true);
  Add("icosphere", "far", glm::vec3(240.0f, 60.0f, 20.0f), 0.5f);
  const std::vector<std::uint8_t> both = Draw();
  ASSERT_EQ(m_set->GetMeshes().front()->GetName(), "far");
  int compared = 0;
  int worst = 0;
  for (std::size_t i = 0; i + 3 < both.size(); i += 4) {
    if ((nearAlone[i] | nearAlone[i + 1] | nearAlone[i + 2]) == 0) continue;
    if ((farAlone[i] | farAlone[i + 1] | farAlone[i + 2]) == 0) continue;
    for (int c = 0; c < 3; ++c) {
      // Over black each alone shows half its colour; the near one over the
      // far one keeps its half and half of what lies behind.
      const int expected = nearAlone[i + c] + static_cast<int>(std::lround(0.5 * farAlone[i + c]));
      worst = std::max(worst, std::abs(both[i + c] - std::min(expected, 255)));
    }
    ++compared;
  }
  EXPECT_GT(compared, 1000);
  EXPECT_LE(worst, 2);
}

TEST_F(MeshSetPicturesTest, AHighlightShowsOverAnOccluderAndThePassesLeaveTheState) {
  auto occluder = Add("icosphere", "occluder", glm::vec3(51.0f, 51.0f, 51.0f), 1.0f,
                      glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.8f)));
  auto lit = Add("torus", "lit", glm::vec3(128.0f, 128.0f, 128.0f), 1.0f);
  auto ghost = Add("torus", "ghost", glm::vec3(128.0f, 128.0f, 128.0f), 0.0f,
                   glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.7f, 0.0f)));
  lit->SetHighlighted(true);
  ghost->SetHighlighted(true);
  // Effective opacity 0: its tag's.
  ghost->m_tagNames = {"hidden"};
  m_settings.SetBool("useHighestMeshTagOpacity", false);
  m_project->GetMeshManager()->SetTagOpacity("hidden", 0.0f, false);
  // The occluder first, then the highlight pass over it.
  m_set->Update(nullptr, m_camera.GetEye(), 0.0f);
  TestSupport::GlDepthTarget target(k_size);
  ASSERT_TRUE(target.Complete());
  target.BindCleared();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  lit->SetVisible(false);
  ghost->SetVisible(false);
  m_set->OnNonUIRender(&m_camera);
  RenderStats::GetInstance().EndFrame(0.0f);
  m_set->DrawHighlighted(&m_camera);
  RenderStats::GetInstance().EndFrame(0.0f);
  // Twice for the opaque one, once for the one of opacity 0.
  EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 3);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  GLint depthFunction = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  EXPECT_EQ(depthFunction, GL_LEQUAL);
  GLboolean depthWrites = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  EXPECT_EQ(depthWrites, GL_TRUE);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  const std::vector<std::uint8_t> rgba = target.ReadAndUnbind();
  // The centre of the view: the occluder, now under the lit torus's
  // highlight where the torus lies behind it.
  int highlighted = 0;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    highlighted += rgba[i] == 255 && rgba[i + 1] == 153 && rgba[i + 2] == 5;
  }
  EXPECT_GT(highlighted, 2000);
  // Rows through the middle cross the occluder's disc: the torus ring there
  // shows the highlight, not the occluder's grey.
  const std::size_t middle = (static_cast<std::size_t>(k_size / 2) * k_size + k_size / 2 + 40) * 4;
  EXPECT_EQ(rgba[middle], 255);
  EXPECT_EQ(rgba[middle + 1], 153);
  EXPECT_EQ(rgba[middle + 2], 5);

  // After the main pass as well: blending off, depth writes on.
  m_set->OnNonUIRender(&m_camera);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  EXPECT_EQ(depthWrites, GL_TRUE);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(MeshSetPicturesTest, ReviewModeDrawsTheCurrentTagsSurfacesInTheirNamesColour) {
  // Python's 64-bit FNV-1a of the name, its low 32 bits as a signed number.
  std::string index;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) +
                                        " -c 'h=14695981039346656037\n"
                                        "for b in b\"twin\": h=((h^b)*1099511628211)%2**64\n"
                                        "h&=0xffffffff\nprint(h-2**32 if h>=2**31 else h)'",
                                    &index),
            0)
      << index;
  const glm::vec3 named = GetVec3Color(std::stoi(index)) / 255.0f;
  const auto tag = std::make_shared<MeshTagRecord>("cells");
  const glm::mat4 left = glm::translate(glm::mat4(1.0f), glm::vec3(-0.45f, 0.0f, 0.0f)) *
                         glm::scale(glm::mat4(1.0f), glm::vec3(0.8f));
  const glm::mat4 right = glm::translate(glm::mat4(1.0f), glm::vec3(0.45f, 0.0f, 0.0f)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(0.8f));
  auto first = Add("icosphere", "twin", glm::vec3(10.0f, 250.0f, 10.0f), 1.0f, left);
  auto second = Add("icosphere", "twin", glm::vec3(250.0f, 10.0f, 10.0f), 1.0f, right);
  Add("torus", "other", glm::vec3(128.0f), 1.0f, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0.6f, 0)));
  first->SetTagRecords({tag});
  second->SetTagRecords({tag});
  // Review mode neither asks for nor changes the visible flag.
  second->SetVisible(false);
  m_set->SetReviewMode(true);
  m_set->SetCurrentReviewTag(tag);
  Json::Value cases(Json::arrayValue);
  for (const bool byLabel : {false, true}) {
    m_settings.SetBool("colorMeshesByLabel", byLabel);
    // The two tagged spheres are all the picture holds: the untagged torus
    // is not drawn.
    Json::Value c = Case("icosphere", first, Draw(), "lit", true, false);
    c["worlds"].append(Matrix(m_set->GetMeshWorldMatrix(first)));
    c["worlds"].append(Matrix(m_set->GetMeshWorldMatrix(second)));
    c["colour"] = Vec3(byLabel ? glm::vec3(0.0f, 0.0f, 0.7f) : named);
    cases.append(c);
    EXPECT_FALSE(second->IsVisible());
  }
  m_set->SetReviewMode(false);
  const Json::Value answers = Compare(cases);
  ASSERT_EQ(answers.size(), 2u);
  ExpectMatch(answers[0], "by name", 3.0);
  ExpectMatch(answers[1], "by label", 3.0);
}

TEST_F(MeshSetPicturesTest, AStrideFiveSurfaceShowsItsVertexColours) {
  // The sphere's words with a colour word after the normal: red growing
  // with x, blue with y.
  const std::string words = TestSupport::ReadFileBytes(Meshes() / "icosphere.f32");
  const std::string indices = TestSupport::ReadFileBytes(Meshes() / "icosphere.u16");
  std::vector<float> four(words.size() / 4);
  std::memcpy(four.data(), words.data(), words.size());
  std::vector<float> five;
  for (std::size_t v = 0; v + 3 < four.size(); v += 4) {
    const auto at = four.begin() + static_cast<std::ptrdiff_t>(v);
    five.insert(five.end(), at, at + 4);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(std::lround((four[v] + 0.5f) * 255.0f)), 40,
                                   static_cast<std::uint8_t>(std::lround((four[v + 1] + 0.5f) * 255.0f)), 255};
    float word = 0.0f;
    std::memcpy(&word, bytes, 4);
    five.push_back(word);
  }
  std::vector<std::uint16_t> triangles(indices.size() / 2);
  std::memcpy(triangles.data(), indices.data(), indices.size());
  auto surface = std::make_shared<SurfaceMesh>("painted");
  surface->SetVertices(std::vector<float>(five), 5);
  surface->SetIndices16(std::move(triangles));
  surface->SetBoundingBox(glm::vec3(-0.5f), glm::vec3(0.5f));
  surface->SetHasColours(true);
  surface->UploadBuffers(false);
  m_set->AddMesh(surface);
  surface->m_colour = glm::vec3(0.0f, 255.0f, 0.0f);
  surface->m_opacity = 1.0f;
  surface->SetVisible(true);
  const std::string path = (Meshes() / "painted.f32").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(five.data()),
                                              static_cast<std::streamsize>(five.size() * 4));
  std::ofstream(Meshes() / "painted.u16", std::ios::binary).write(indices.data(),
                                                                     static_cast<std::streamsize>(indices.size()));
  Json::Value cases(Json::arrayValue);
  Json::Value c = Case("painted", surface, Draw(), "lit", true, false);
  c["stride"] = 5;
  cases.append(c);
  ExpectMatch(Compare(cases)[0], "painted", 3.0);
}

TEST_F(MeshSetPicturesTest, ATexturedSurfaceShowsTheLayerItsLayerByteNames) {
  // Stride 6: the sphere's words with texture coordinates; the layer byte is
  // 1 on the upper half. Two flat 2 x 2 layers of an RGB8 texture.
  const std::string words = TestSupport::ReadFileBytes(Meshes() / "icosphere.f32");
  const std::string indices = TestSupport::ReadFileBytes(Meshes() / "icosphere.u16");
  std::vector<float> four(words.size() / 4);
  std::memcpy(four.data(), words.data(), words.size());
  std::vector<float> six;
  for (std::size_t v = 0; v + 3 < four.size(); v += 4) {
    float normal = four[v + 3];
    std::uint8_t bytes[4];
    std::memcpy(bytes, &normal, 4);
    bytes[3] = four[v + 1] > 0.0f ? 1 : 0;
    std::memcpy(&normal, bytes, 4);
    six.insert(six.end(), {four[v], four[v + 1], four[v + 2], normal, 0.3f, 0.6f});
  }
  std::vector<std::uint16_t> triangles(indices.size() / 2);
  std::memcpy(triangles.data(), indices.data(), indices.size());
  auto surface = std::make_shared<SurfaceMesh>("textured");
  surface->SetVertices(std::vector<float>(six), 6);
  surface->SetIndices16(std::move(triangles));
  surface->SetBoundingBox(glm::vec3(-0.5f), glm::vec3(0.5f));
  surface->SetHasMaterials(true);
  surface->UploadBuffers(false);
  MeshMaterialList list;
  list.textureType = Raster::RGB8;
  list.textureSize[0] = 2;
  list.textureSize[1] = 2;
  list.textureSize[2] = 2;
  std::string texels;
  // Rows padded to 4 bytes, as a raster's are.
  for (int layer = 0; layer < 2; ++layer) {
    for (int row = 0; row < 2; ++row) {
      for (int t = 0; t < 2; ++t) {
        texels += layer == 0 ? std::string("\xc8\x28\x28", 3) : std::string("\x28\xc8\x28", 3);
      }
      texels += std::string(2, '\0');
    }
  }
  const std::int32_t header[2] = {-1, static_cast<std::int32_t>(texels.size())};
  list.textureData.resize(8 + texels.size());
  std::memcpy(list.textureData.data(), header, 8);
  std::memcpy(list.textureData.data() + 8, texels.data(), texels.size());
  surface->LoadMaterialTexture(list);
  ASSERT_TRUE(surface->HasMaterials());
  m_set->AddMesh(surface);
  surface->m_colour = glm::vec3(0.0f, 0.0f, 255.0f);
  surface->m_opacity = 1.0f;
  surface->SetVisible(true);
  std::ofstream(Meshes() / "textured.f32", std::ios::binary)
      .write(reinterpret_cast<const char*>(six.data()), static_cast<std::streamsize>(six.size() * 4));
  std::ofstream(Meshes() / "textured.u16", std::ios::binary)
      .write(indices.data(), static_cast<std::streamsize>(indices.size()));
  Json::Value cases(Json::arrayValue);
  for (const bool luminance : {true, false}) {
    m_settings.SetBool("meshTexLuminanceOn", luminance);
    Json::Value c = Case("textured", surface, Draw(), "lit", true, false);
    c["stride"] = 6;
    c["layers"].append(Vec3(glm::vec3(200.0f, 40.0f, 40.0f)));
    c["layers"].append(Vec3(glm::vec3(40.0f, 200.0f, 40.0f)));
    c["luminance"] = luminance;
    cases.append(c);
  }
  const Json::Value answers = Compare(cases);
  ASSERT_EQ(answers.size(), 2u);
  ExpectMatch(answers[0], "luminance on", 3.0);
  ExpectMatch(answers[1], "luminance off", 3.0);
}

TEST_F(MeshSetPicturesTest, InputThatIsNotANumberOrEmptyDrawsWithoutErrors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Add("icosphere", "plain", glm::vec3(128.0f));
  Add("torus", "broken", glm::vec3(128.0f), 1.0f, glm::mat4(nan));
  // Zero-area triangles and a surface without indices.
  auto flat = std::make_shared<SurfaceMesh>("flat");
  flat->SetVertices({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4);
  flat->SetIndices16({0, 1, 2});
  flat->SetBoundingBox(glm::vec3(0.0f), glm::vec3(0.0f));
  flat->UploadBuffers(false);
  m_set->AddMesh(flat);
  auto empty = std::make_shared<SurfaceMesh>("empty");
  empty->SetVertices({0, 0, 0, 0}, 4);
  empty->UploadBuffers(false);
  m_set->AddMesh(empty);
  for (auto& mesh : m_set->GetMeshes()) {
    mesh->m_opacity = 1.0f;
    mesh->m_colour = glm::vec3(128.0f);
    mesh->SetHighlighted(true);
  }
  // Ten planes of zeros, and a count above the ten slots.
  for (int i = 0; i < MeshSet::k_cutPlaneSlots; ++i) m_set->SetCutPlane(glm::vec4(0.0f), i);
  m_set->SetCutPlaneCount(14);
  EXPECT_EQ(m_set->GetCutPlaneCount(), MeshSet::k_cutPlaneSlots);
  RenderStats::GetInstance().EndFrame(0.0f);
  EXPECT_EQ(DrawnPixels(Draw(false)), 0u);
  RenderStats::GetInstance().EndFrame(0.0f);
  // The plain sphere and the zero-area triangle are drawn (and then cut
  // away whole, as picking ignores every hit behind a plane of no
  // direction); the surface placed by non-numbers has a box of non-numbers
  // and is culled, the one without indices has nothing to draw.
  EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 2);
  // The highlight pass ignores the planes.
  EXPECT_GT(DrawnPixels(Draw(true, false)), 5000u);
  // Without the planes the sphere shows again.
  m_set->SetCutPlaneCount(0);
  EXPECT_GT(DrawnPixels(Draw(false)), 5000u);
}

}  // namespace
