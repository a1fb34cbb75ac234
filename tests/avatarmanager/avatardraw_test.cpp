// Drawing the avatar models of scripts/make_glb.py into a small framebuffer
// with a fixed camera, against scripts/avatar_draw_model.py: a numpy model
// that reads the GLB file itself, walks its scene, applies the head's morph
// targets from its own copy of the emotion table and rasterises the
// triangles. Silhouettes, colours, the head's weights read back from the
// program, the framebuffer state around a draw, the statistics, and the
// menu's mirror image.
#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "../vfframework/vfgui/widgettestsupport.h"
#include "support/avatarmanagerprobe.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/glframebuffer.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/programhome.h"
#include "support/testfiles.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcolourdepthtarget.h"
#include "geometryrenderer/geometryrenderer.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguitrianglemesh.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"

namespace fs = std::filesystem;

namespace {

// The avatar cache and the saved configuration are this program's own.
const bool k_programHome = TestSupport::UseProgramHome();

// Side of the square picture in pixels. Target, viewport, read-back, the numpy request and its
// size check all use it, so 96 x 96 = 9216 values line up index by index.
constexpr int k_size = 96;
// The menu cases store this as the local user's avatar address. Its stem matches headseven.0.glb,
// which SetUp() puts in the cache together with an avatar version of 0.
constexpr const char* k_localUrl = "https://avatars.example/headseven.glb";

// The fixtures of both scripts, once per program.
struct Fixtures {
  TestSupport::TempDir folder;
  // Zero only when both script runs succeeded. SetUp() asserts it, so a failed script fails each
  // case with the script's output instead of a missing file.
  int status = 0;
  std::string output;
  Fixtures() {
    const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/make_glb.py";
    status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " --draw " +
                                         TestSupport::ShellQuote(folder.Path().string()),
                                     &output);
    // The second run, without --draw, writes the loader's fixtures into a subfolder, the source of
    // seven.glb. The |= keeps a failure of the first run from being overwritten by a success here.
    status |= TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " " +
                                          TestSupport::ShellQuote((folder / "loading").string()),
                                      &output);
  }
  fs::path Glb(const std::string& name) const {
    return name == "seven.glb" ? folder / "loading" / name : folder / name;
  }
};

// The function's static runs the scripts at the first call and hands the same files to each later
// case. Cases get it const and copy from it, so none can change another's fixtures.
const Fixtures& TheFixtures() {
  static Fixtures fixtures;
  return fixtures;
}

// SetUp() deletes this whole folder before each case, which is why the program home has to be set
// up before anything resolves the path.
fs::path CacheFolder() {
  return fs::path(VF::FileSystem::GetAbsolutePath(VF::Path("avatars"), VF::Location::LocalAppData).string());
}

// The engine's colour and depth target, bound over its size while it lives.
class Target {
 public:
  // Clear(), Pixels() and the manager's Draw() all work on whatever framebuffer is bound, so a
  // Target has to be alive around the three of them.
  explicit Target() : m_target(k_size) {
    glBindFramebuffer(GL_FRAMEBUFFER, m_target.Name());
    glViewport(0, 0, k_size, k_size);
  }
  ~Target() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }
  // A copy's destructor would bind framebuffer 0 while the original was still being drawn into.
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  bool Complete() const { return m_target.Complete(); }

 private:
  VF::ColourDepthTarget m_target;
};

// The clear colour, which no fixture's texture has.
constexpr std::array<std::uint8_t, 3> k_clear = {0, 0, 51};

void Clear() {
  // 0.2 x 255 = 51, the blue of k_clear. Drawn() compares bytes exactly, so the two must be
  // changed together.
  glClearColor(0.0f, 0.0f, 0.2f, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::vector<std::uint8_t> Pixels() { return TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_size, k_size); }

// Tells drawn from cleared by colour alone and ignores alpha. A mesh pixel of exactly (0, 0, 51)
// would count as background.
bool Drawn(const std::vector<std::uint8_t>& pixels, int i) {
  const std::size_t at = static_cast<std::size_t>(i) * 4;
  return !(pixels[at] == k_clear[0] && pixels[at + 1] == k_clear[1] && pixels[at + 2] == k_clear[2]);
}

// What the numpy model says.
struct Expected {
  // One byte per pixel: the id of the opaque mesh seen there, 0 for none. A see-through mesh is
  // kept apart in `blend`, so the id beneath it is still known.
  std::vector<std::uint8_t> ids;
  std::vector<std::uint8_t> blend;
  // The model's own numbers for the head: four morph weights and the four target indices they
  // belong to.
  Json::Value facts;
  // Callers assert this before they index `ids` or `blend`; it stays false when the script fails
  // or a picture has the wrong size.
  bool ok = false;
  std::string error;
};

// Writes the 16 floats in glm's memory order, column by column, so a translation sits at indices
// 12 to 14. The script has to read them in that order.
Json::Value Matrix(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 16; ++i) out.append(static_cast<double>(glm::value_ptr(m)[i]));
  return out;
}

Json::Value Vector(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

// The local head, neutral with open eyes, in a menu panel of the viewer.
Json::Value MenuRequest(const VF::Camera& viewer, const glm::mat4& panel, double mouth) {
  Json::Value request;
  request["glb"] = TheFixtures().Glb("headseven.glb").string();
  request["emotion"] = 0;
  request["mouth"] = mouth;
  // At 3 seconds the blink weight is 1 - min(|1 - 15|, 1) = 0, which gives the open eyes.
  request["timer"] = 3.0;
  // This object stands in place of the "transform" and "vp" that Request() sends. The model gets
  // the viewer's raw placement and clip planes but no finished view matrix, so the mirroring is
  // worked out apart from the program's code.
  request["menu"]["eye"] = Vector(viewer.GetEye());
  request["menu"]["target"] = Vector(viewer.GetTarget());
  request["menu"]["up"] = Vector(viewer.GetUp());
  request["menu"]["near"] = static_cast<double>(viewer.GetNearPlane());
  request["menu"]["far"] = static_cast<double>(viewer.GetFarPlane());
  request["menu"]["panel"] = Matrix(panel);
  return request;
}

// Runs the script on a request file and reads back two pictures and a facts file. The request is
// taken by value because the picture size is appended to it here.
Expected Model(Json::Value request) {
  TestSupport::TempDir work;
  request["size"].append(k_size);
  request["size"].append(k_size);
  TestSupport::WriteFileBytes(work / "request.json", TestSupport::CompactJson(request));
  Expected expected;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/avatar_draw_model.py") +
                           " " + TestSupport::ShellQuote((work / "request.json").string()) + " " +
                           TestSupport::ShellQuote((work / "out").string());
  // `ok` is still false at this point, and `error` holds what the command printed for the caller's
  // message.
  if (TestSupport::RunCommand(line, &expected.error) != 0) return expected;
  const std::string ids = TestSupport::ReadFileBytes(work / "out" / "ids.u8");
  const std::string blend = TestSupport::ReadFileBytes(work / "out" / "blend.u8");
  expected.ids.assign(ids.begin(), ids.end());
  expected.blend.assign(blend.begin(), blend.end());
  expected.facts = TestSupport::ParseJson(TestSupport::ReadFileBytes(work / "out" / "facts.json"));
  // Both pictures must hold exactly 9216 bytes. ExpectSilhouette() and Interior() index them
  // without a further check.
  expected.ok = expected.ids.size() == k_size * k_size && expected.blend.size() == k_size * k_size;
  return expected;
}

// At least 99.5 % of the pixels agree, and every one that does not lies
// within a pixel of the model's edge.
void ExpectSilhouette(const std::vector<std::uint8_t>& pixels, const Expected& expected, const std::string& what) {
  int disagree = 0;
  int offEdge = 0;
  // Opaque and see-through coverage count alike, because Drawn() can only tell that something
  // changed the pixel.
  const auto covered = [&](int x, int y) {
    const std::size_t i = static_cast<std::size_t>(y * k_size + x);
    return expected.ids[i] != 0 || expected.blend[i] != 0;
  };
  int coveredCount = 0;
  for (int y = 0; y < k_size; ++y) {
    for (int x = 0; x < k_size; ++x) {
      const bool model = covered(x, y);
      coveredCount += model ? 1 : 0;
      if (Drawn(pixels, y * k_size + x) == model) continue;
      ++disagree;
      // A disagreement is forgiven when the model itself changes between covered and empty
      // somewhere in the 3 x 3 block around it: two rasterisers may round a triangle's edge
      // differently, but not its inside.
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx;
          const int ny = y + dy;
          // Neighbours outside the picture are passed over, so the picture's border alone does not
          // count as an edge.
          if (nx >= 0 && ny >= 0 && nx < k_size && ny < k_size && covered(nx, ny) != model) edge = true;
        }
      }
      offEdge += edge ? 0 : 1;
    }
  }
  // Without this, an empty model and an empty framebuffer would agree on every pixel and the case
  // would pass.
  EXPECT_GT(coveredCount, 100) << what << ": the model covers too little to compare";
  // Integer division gives 9216 / 200 = 46 pixels that may differ.
  EXPECT_LE(disagree, k_size * k_size / 200) << what;
  EXPECT_EQ(offEdge, 0) << what << ": pixels off the model's edges disagree";
}

// Widened to int so that differences are signed and failure messages print numbers instead of
// characters.
std::array<int, 3> Rgb(const std::vector<std::uint8_t>& pixels, int i) {
  const std::size_t at = static_cast<std::size_t>(i) * 4;
  return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

// Pixels whose 3 x 3 neighbourhood holds one model id only.
bool Interior(const Expected& expected, int x, int y) {
  // Border pixels are turned down first; their neighbourhood would read outside the two arrays.
  if (x < 1 || y < 1 || x >= k_size - 1 || y >= k_size - 1) return false;
  const std::size_t i = static_cast<std::size_t>(y * k_size + x);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const std::size_t j = static_cast<std::size_t>((y + dy) * k_size + x + dx);
      // Both maps must be uniform. A pixel at the rim of the see-through mesh has one opaque id
      // all around and still may differ in colour from the model.
      if (expected.ids[j] != expected.ids[i] || expected.blend[j] != expected.blend[i]) return false;
    }
  }
  return true;
}

glm::vec4 UniformT(GLuint program) {
  // No expected weight is -9, so a uniform that is missing or cannot be read fails the comparison
  // instead of passing as 0.
  glm::vec4 t(-9.0f);
  glGetUniformfv(program, glGetUniformLocation(program, "u_t"), glm::value_ptr(t));
  return t;
}

class AvatarDrawTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    // The base class goes first because the shader and GL calls below need its context. If an
    // assertion here fails, the case's body is skipped but TearDown() still runs, with m_manager
    // possibly null.
    GlTest::SetUp();
    ASSERT_EQ(TheFixtures().status, 0) << TheFixtures().output;
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    VF::Shader::ResetCurrentProgram();
    std::error_code ignored;
    // copy_file refuses to replace an existing file, so what the previous case left has to go
    // before the fixtures are copied in.
    fs::remove_all(CacheFolder(), ignored);
    fs::create_directories(CacheFolder());
    for (const char* name : {"drawseven.glb", "headseven.glb", "headother.glb", "seven.glb"}) {
      fs::copy_file(TheFixtures().Glb(name), CacheFolder() / name);
    }
    // The same head under a name with the version in it, for the cases that load the local user's
    // avatar through k_localUrl and version 0.
    fs::copy_file(TheFixtures().Glb("headseven.glb"), CacheFolder() / "headseven.0.glb");
    // The settings are put in place before the manager is built, so each case starts without an
    // avatar address, whatever an earlier one stored.
    m_settings.SetString("avatarServiceAddress", "");
    m_settings.SetString("avatarGlbURL", "");
    m_settings.SetInt("avatarGlbVersion", 0);
    m_settings.SetInt("avatarEmotion", 0);
    m_manager = std::make_unique<AvatarManager>(&m_core);
    m_camera.SetEye(glm::vec3(0.0f, 0.0f, 3.0f));
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.SetFieldOfView(30.0f, 1.0f);
    m_camera.SetClipPlanes(0.1f, 100.0f);
    // Comes after all the setters: Request() sends this camera's matrices to the model and Draw()
    // is given the same camera, so both sides see one view.
    m_camera.Update();
    // A fixed starting state. With culling off both sides of a triangle count, and with blending
    // off the colour case can tell whether Draw() restores it.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
  }
  void TearDown() override {
    // The manager goes while the GL context is still there, before the base class tears that down.
    m_manager.reset();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glUseProgram(0);
    VF::Shader::ResetCurrentProgram();
    GlTest::TearDown();
  }

  // Shows `file` in `slot` through the manager's own load.
  void Show(int slot, const std::string& file) {
    m_manager->AddModel(slot, file);
    AvatarManagerProbe::Settle(*m_manager);
    // A failed assertion leaves only this helper, not the case that called it; the case then goes
    // on with an empty slot or another model.
    ASSERT_EQ(AvatarManagerProbe::ShownName(*m_manager, slot), file);
  }
  // The user's transform of the silhouette cases: a turn and a lift.
  static glm::mat4 UserTransform() {
    // Read from right to left: a vertex is turned 25 degrees about the y axis first and then moved
    // by (0.05, 0.1, 0), so the lift itself is not turned.
    return glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.05f, 0.1f, 0.0f)), glm::radians(25.0f),
                       glm::vec3(0.0f, 1.0f, 0.0f));
  }
  // Collects what the model needs to redraw one Draw() call. The file is the fixture itself, not
  // the cached copy, and the matrices are read at the time of the call, so m_camera must be up to
  // date.
  Json::Value Request(const std::string& file, int emotion, float mouth, const Json::Value& timer,
                      const glm::mat4& transform) const {
    Json::Value request;
    request["glb"] = TheFixtures().Glb(file).string();
    request["emotion"] = emotion;
    request["mouth"] = static_cast<double>(mouth);
    request["timer"] = timer;
    request["transform"] = Matrix(transform);
    request["vp"] = Matrix(m_camera.GetProjection() * m_camera.GetView());
    return request;
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::SessionCore m_core;
  // Declared after m_core, whose address it is given, so that it is destroyed first.
  std::unique_ptr<AvatarManager> m_manager;
  VF::Camera m_camera;
};

struct SilhouetteCase {
  const char* file;
  int emotion;
  float mouth;
  float timer;  // negative: the user has no timer yet
};

TEST_F(AvatarDrawTest, SilhouettesAreTheModelsTrianglesUnderTheUserTransformAndRootAdjustment) {
  // Timers translate to blink weights by 1 - min(|1 - 5t|, 1): 3.0 gives 0 (open), 0.2 gives 1
  // (closed) and 0.15 gives 0.75.
  const SilhouetteCase cases[] = {
      {"drawseven.glb", 0, 0.0f, 3.0f},    // no deformation: the whole scene walk
      {"drawseven.glb", 1, 0.6f, 0.2f},    // full mouth and a closed eye on the head only
      {"headseven.glb", 0, 0.5f, 3.0f},    // the head moved by 2 x target 0
      {"headseven.glb", 0, -0.4f, 3.0f},   // a negative mouth value moves nothing
      {"headseven.glb", 3, 0.3f, 3.0f},    // angry: four targets at once
      {"headother.glb", 2, 0.35f, 0.15f},  // the other layout; its 30 and 40 weigh nothing
      {"seven.glb", 0, 0.3f, 3.0f},        // the loader's fixture: its head alone has indices
  };
  // Each case takes the next slot, 0 to 6, so the model and blink timer of one case cannot stand
  // in for those of another.
  int slot = 0;
  for (const SilhouetteCase& c : cases) {
    const std::string what = std::string(c.file) + " emotion " + std::to_string(c.emotion) + " mouth " +
                             std::to_string(c.mouth) + " timer " + std::to_string(c.timer);
    Show(slot, c.file);
    AvatarManagerProbe::SetBlinkTimer(*m_manager, slot, c.timer);
    const Expected expected = Model(Request(c.file, c.emotion, c.mouth, c.timer, UserTransform()));
    ASSERT_TRUE(expected.ok) << what << ": " << expected.error;
    // A new target per round, bound only after the model has been loaded and the script has run;
    // its destructor unbinds it before the next load.
    Target target;
    ASSERT_TRUE(target.Complete());
    Clear();
    m_manager->Draw(&m_camera, slot, UserTransform(), c.mouth, c.emotion);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
    ExpectSilhouette(Pixels(), expected, what);
    ++slot;
  }
}

TEST_F(AvatarDrawTest, MeshesShowTheirColoursHandsNeverAndTheLastBlendMeshOverTheOthers) {
  Show(1, "drawseven.glb");
  AvatarManagerProbe::SetBlinkTimer(*m_manager, 1, 3.0f);
  const Expected expected = Model(Request("drawseven.glb", 0, 0.0f, 3.0f, UserTransform()));
  ASSERT_TRUE(expected.ok) << expected.error;
  Target target;
  // Draws once with blending off and once with it on. Each round clears first, so the pixels
  // checked below come from the second draw alone.
  for (const bool blendBefore : {false, true}) {
    Clear();
    if (blendBefore) glEnable(GL_BLEND);
    m_manager->Draw(&m_camera, 1, UserTransform(), 0.0f, 0);
    EXPECT_EQ(glIsEnabled(GL_BLEND), blendBefore ? GL_TRUE : GL_FALSE) << "blending is left as it was";
    // Puts back the state from SetUp(), so the second round does not inherit blending from the
    // first.
    glDisable(GL_BLEND);
  }
  const std::vector<std::uint8_t> pixels = Pixels();
  // Mesh ids of the model: 1 head (red), 3 teeth (green), 4 body (yellow).
  const std::map<int, std::array<int, 3>> colours = {{1, {255, 0, 0}}, {3, {0, 255, 0}}, {4, {255, 255, 0}}};
  std::map<int, int> checked;
  int overHead = 0;
  for (int y = 0; y < k_size; ++y) {
    for (int x = 0; x < k_size; ++x) {
      const int i = y * k_size + x;
      const std::array<int, 3> rgb = Rgb(pixels, i);
      // Runs for each pixel, edges included. The clear colour does not trip it, since its blue is
      // 51 and the limit is 200.
      EXPECT_FALSE(rgb[2] > 200 && rgb[0] < 50 && rgb[1] < 50) << "a hands pixel at " << x << ", " << y;
      if (!Interior(expected, x, y)) continue;
      const int id = expected.ids[static_cast<std::size_t>(i)];
      if (expected.blend[static_cast<std::size_t>(i)] != 0 && id == 1) {
        // White at alpha 128 over red: the see-through mesh came after.
        ++overHead;
        // Red is 255 in both layers, so it stays 255; green and blue become 255 x 128/255 = 128,
        // within the tolerance of 127. Had the head been drawn last, green and blue would be 0.
        EXPECT_NEAR(rgb[0], 255, 2);
        EXPECT_NEAR(rgb[1], 127, 3);
        EXPECT_NEAR(rgb[2], 127, 3);
      } else if (expected.blend[static_cast<std::size_t>(i)] == 0 && colours.count(id) != 0) {
        ++checked[id];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], colours.at(id)[static_cast<std::size_t>(k)], 1) << id;
      }
    }
  }
  // These counts keep the loop from passing without having compared anything. A mesh that never
  // showed reads as 0 from `checked` and fails.
  EXPECT_GT(overHead, 20);
  for (const auto& [id, colour] : colours) EXPECT_GT(checked[id], 10) << "mesh id " << id;
}

TEST_F(AvatarDrawTest, TheHeadsTargetsAndWeightsFollowTheEmotionTableForBothLayouts) {
  Show(1, "headseven.glb");
  Show(2, "headother.glb");
  // 0 to 5 are the emotions the blink case goes through; 9 lies outside them, and the model's
  // table says what is expected for it.
  const int emotions[] = {0, 1, 2, 3, 4, 5, 9};
  Target target;
  for (const auto& [slot, file] : {std::pair<int, const char*>{1, "headseven.glb"}, {2, "headother.glb"}}) {
    // Held for the whole round because `head` below refers into it.
    const std::shared_ptr<tinygltf::Model> model = AvatarManagerProbe::Model(*m_manager, file);
    ASSERT_NE(model, nullptr);
    const std::map<std::int32_t, std::uint32_t> buffers = AvatarManagerProbe::Buffers(*m_manager, file);
    const tinygltf::Primitive& head = model->meshes[0].primitives[0];
    for (const int emotion : emotions) {
      const std::string what = std::string(file) + " emotion " + std::to_string(emotion);
      // 0.3 gives a blink weight of 1 - |1 - 1.5| = 0.5, which neither open nor closed eyes would
      // produce. It is set again for each emotion so that all start from the same value.
      AvatarManagerProbe::SetBlinkTimer(*m_manager, slot, 0.3f);
      const Expected expected = Model(Request(file, emotion, 0.25f, 0.3, glm::mat4(1.0f)));
      ASSERT_TRUE(expected.ok) << expected.error;
      Clear();
      m_manager->Draw(&m_camera, slot, glm::mat4(1.0f), 0.25f, emotion);
      const GLuint program = AvatarManagerProbe::Program(*m_manager);
      ASSERT_NE(program, 0u);
      const glm::vec4 t = UniformT(program);
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(t[i], expected.facts["weights"][i].asFloat(), 1e-6) << what << " weight " << i;
      }
      // Each weighed target's positions are what its attribute reads.
      glBindVertexArray(AvatarManagerProbe::VertexArray(*m_manager));
      for (int i = 0; i < 4; ++i) {
        const int selected = expected.facts["targets"][i].asInt();
        // Indices past the head's list have no accessor to look up; the next case checks what
        // becomes of them.
        if (selected >= static_cast<int>(head.targets.size())) continue;
        const std::string name = "a_target" + std::to_string(i);
        const GLint location = glGetAttribLocation(program, name.c_str());
        ASSERT_GE(location, 0) << name;
        GLint bound = 0;
        glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bound);
        // Follows the target's index to its POSITION accessor, to that accessor's buffer view and
        // to the GL buffer made for the view. The comparison is by buffer, so an offset within one
        // is not checked.
        const int view = model->accessors[static_cast<std::size_t>(head.targets[static_cast<std::size_t>(selected)].at(
                                              "POSITION"))]
                             .bufferView;
        EXPECT_EQ(static_cast<std::uint32_t>(bound), buffers.at(view)) << what << " " << name;
      }
      glBindVertexArray(0);
    }
  }
}

TEST_F(AvatarDrawTest, TargetsPastTheHeadsListWeighNothingAndBindNothing) {
  Show(2, "headother.glb");
  Target target;
  Clear();
  // Angry in the other layout selects 0, 30, 41 and 42 of three targets.
  m_manager->Draw(&m_camera, 2, glm::mat4(1.0f), 0.5f, 3);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const GLuint program = AvatarManagerProbe::Program(*m_manager);
  const glm::vec4 t = UniformT(program);
  // Only index 0 lies within the three targets, so it alone keeps a weight: 2 for a mouth value of
  // 0.5.
  EXPECT_FLOAT_EQ(t[0], 2.0f);
  EXPECT_FLOAT_EQ(t[1], 0.0f);
  EXPECT_FLOAT_EQ(t[2], 0.0f);
  EXPECT_FLOAT_EQ(t[3], 0.0f);
  glBindVertexArray(AvatarManagerProbe::VertexArray(*m_manager));
  for (const char* name : {"a_target1", "a_target2", "a_target3"}) {
    // Both start at -1, so a query that writes nothing cannot be mistaken for the expected 0.
    GLint bound = -1;
    GLint enabled = -1;
    glGetVertexAttribiv(static_cast<GLuint>(glGetAttribLocation(program, name)), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING,
                        &bound);
    glGetVertexAttribiv(static_cast<GLuint>(glGetAttribLocation(program, name)), GL_VERTEX_ATTRIB_ARRAY_ENABLED,
                        &enabled);
    EXPECT_EQ(bound, 0) << name;
    EXPECT_EQ(enabled, 0) << name;
  }
  glBindVertexArray(0);
}

TEST_F(AvatarDrawTest, TheBlinkFollowsItsTimerExceptForAngryAndInactive) {
  Show(1, "headseven.glb");
  Target target;
  // Values on both sides of the closed point and past both ends: 0.4 and above give 0, 0.3 gives
  // 0.5, 0.2 gives 1, 0.05 gives 0.25, and 0 and below give 0 again.
  const float timers[] = {0.6f, 0.4f, 0.35f, 0.3f, 0.2f, 0.12f, 0.05f, 0.0f, -0.05f};
  for (const int emotion : {0, 1, 2, 3, 4, 5}) {
    for (const float timer : timers) {
      AvatarManagerProbe::SetBlinkTimer(*m_manager, 1, timer);
      Clear();
      m_manager->Draw(&m_camera, 1, glm::mat4(1.0f), 0.0f, emotion);
      // Angry (3) and inactive (5) hold fixed weights whatever the timer says; the other emotions
      // follow a triangle 0.4 seconds wide with its peak at 0.2.
      const float expected = emotion == 3 ? 0.75f : emotion == 5 ? 1.0f : 1.0f - std::min(std::fabs(1.0f - 5.0f * timer), 1.0f);
      EXPECT_NEAR(UniformT(AvatarManagerProbe::Program(*m_manager))[1], expected, 1e-6)
          << "emotion " << emotion << " timer " << timer;
    }
  }
  // A user without a timer gets one of 5 to 6 seconds and open eyes.
  Show(6, "headseven.glb");
  AvatarManagerProbe::ForgetBlinkTimer(*m_manager, 6);
  // Slot 1 is left with closed eyes, so a draw that used another user's timer would show a weight
  // of 1 here instead of 0.
  AvatarManagerProbe::SetBlinkTimer(*m_manager, 1, 0.2f);
  m_manager->Draw(&m_camera, 6, glm::mat4(1.0f), 0.0f, 0);
  EXPECT_FLOAT_EQ(UniformT(AvatarManagerProbe::Program(*m_manager))[1], 0.0f);
  const std::map<std::int32_t, float> after = AvatarManagerProbe::BlinkTimers(*m_manager);
  // An assertion, because at() would throw for a missing entry.
  ASSERT_EQ(after.count(6), 1u);
  EXPECT_GE(after.at(6), 5.0f);
  EXPECT_LE(after.at(6), 6.0f);
}

TEST_F(AvatarDrawTest, SrgbIsOffWhileDrawingAndOnAfterOneDrawCallPerMeshIsCounted) {
  Show(1, "headseven.glb");
  AvatarManagerProbe::SetBlinkTimer(*m_manager, 1, 3.0f);
  // The sRGB format matters: GL_FRAMEBUFFER_SRGB converts only on writes to an sRGB attachment, so
  // with a plain target the check on the stored value would pass either way.
  TestSupport::GlFramebuffer target(k_size, k_size, GL_SRGB8_ALPHA8);
  ASSERT_TRUE(target.Complete());
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_FRAMEBUFFER_SRGB);
  m_manager->Draw(&m_camera, 1, glm::mat4(1.0f), 0.0f, 0);
  EXPECT_EQ(glIsEnabled(GL_FRAMEBUFFER_SRGB), GL_TRUE);
  // The texture's 128 stored as written: with the conversion on it would
  // be stored as about 188.
  const std::vector<std::uint8_t> pixels = Pixels();
  const int centre = (k_size / 2) * k_size + k_size / 2;
  const Expected expected = Model(Request("headseven.glb", 0, 0.0f, 3.0, glm::mat4(1.0f)));
  ASSERT_TRUE(expected.ok) << expected.error;
  // Makes sure the centre pixel shows the head's texture before its value is judged.
  ASSERT_EQ(expected.ids[static_cast<std::size_t>(centre)], 1) << "the head covers the centre";
  EXPECT_NEAR(pixels[static_cast<std::size_t>(centre) * 4], 128, 1);
  glDisable(GL_FRAMEBUFFER_SRGB);

  // drawseven: head, teeth, body and the second see-through mesh, two
  // triangles each; the hands and the first see-through mesh not.
  Show(2, "drawseven.glb");
  RenderStats& stats = RenderStats::GetInstance();
  // Closes the frame that took in the earlier draws, so the next EndFrame() leaves the getters
  // with the counts of exactly one Draw().
  stats.EndFrame(0.0f);
  m_manager->Draw(&m_camera, 2, glm::mat4(1.0f), 0.0f, 0);
  stats.EndFrame(0.0f);
  EXPECT_EQ(stats.GetDrawCalls(), 4);
  EXPECT_EQ(stats.GetTriangles(), 8);
}

TEST_F(AvatarDrawTest, TheLocalEntryExistsFromTheFirstDrawAndUsersOutsideTheSlotsDrawNothing) {
  EXPECT_FALSE(m_manager->HasUserAvatar(-1));
  Target target;
  Clear();
  // Nothing has been loaded for -1 yet, so this draw creates the entry but must leave the picture
  // clear; the loop at the end covers it too.
  m_manager->Draw(&m_camera, -1, glm::mat4(1.0f), 0.0f, 0);
  EXPECT_TRUE(m_manager->HasUserAvatar(-1));
  // A real model in slot 0 means that a bad index falling back to that slot would show up as
  // pixels.
  Show(0, "headseven.glb");
  TestSupport::LogCapture log;
  for (const int user : {32, -2, 1000, -1000}) m_manager->Draw(&m_camera, user, glm::mat4(1.0f), 0.0f, 0);
  // Four refused users but one message: the warning is not repeated for each draw.
  EXPECT_EQ(log.Count("not drawn: users are -1"), 1u) << log.Text();
  const std::vector<std::uint8_t> pixels = Pixels();
  for (int i = 0; i < k_size * k_size; ++i) ASSERT_FALSE(Drawn(pixels, i)) << i;
}

TEST_F(AvatarDrawTest, TheMenuShowsTheLocalAvatarMirroredAboutTheOwnCamerasXAxis) {
  m_settings.SetString("avatarGlbURL", k_localUrl);
  // No file is named, unlike in Show(): the local user's model comes from the address in the
  // settings and is kept under the name "avatar".
  m_manager->AddModel(-1);
  AvatarManagerProbe::Settle(*m_manager);
  ASSERT_NE(AvatarManagerProbe::Model(*m_manager, "avatar"), nullptr);
  AvatarManagerProbe::SetBlinkTimer(*m_manager, -1, 3.0f);
  // A viewer looking along -z and a little down; the menu's panel matrix
  // shrinks and moves the picture.
  VF::Camera viewer;
  viewer.SetEye(glm::vec3(0.2f, 1.5f, 2.0f));
  viewer.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
  viewer.LookAt(glm::vec3(0.1f, 1.2f, 0.0f));
  viewer.SetFieldOfView(40.0f, 1.0f);
  viewer.SetClipPlanes(0.05f, 50.0f);
  viewer.Update();
  // The scale acts before the shift, so the panel's right edge goes from x = 1 to 0.8 + 0.1 = 0.9
  // and its bottom from y = -1 to -0.8 - 0.05 = -0.85.
  const glm::mat4 panel =
      glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, -0.05f, 0.0f)), glm::vec3(0.8f, 0.8f, 1.0f));
  m_manager->SetSourceCamera(&viewer);
  m_manager->SetLayerId(1);
  // Render() takes no mouth value, unlike Draw(), so the level is set beforehand; the model's
  // request carries the same 0.3.
  m_manager->SetMouthOpenOnMenu(0.3f);

  const Expected expected = Model(MenuRequest(viewer, panel, 0.3));
  ASSERT_TRUE(expected.ok) << expected.error;

  Target target;
  Clear();
  m_manager->Begin(1.0f);
  m_manager->Render(panel);
  m_manager->End();
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ExpectSilhouette(Pixels(), expected, "menu");
}

// The head-up display's mirror element with the figure's renderer in layer
// 0 and the manager in layer 1: the panel shows the local model, its mouth
// opened by the element's level, mirrored, where the element sits.
TEST_F(AvatarDrawTest, TheMirrorPanelDrawsTheLocalModelWithItsLevelAsTheMouth) {
  m_settings.SetString("avatarGlbURL", k_localUrl);
  m_manager->AddModel(-1);
  AvatarManagerProbe::Settle(*m_manager);
  AvatarManagerProbe::SetBlinkTimer(*m_manager, -1, 3.0f);
  ASSERT_TRUE(m_manager->HasUserAvatar(-1));
  VF::Camera viewer;
  viewer.SetEye(glm::vec3(-0.3f, 1.6f, 1.0f));
  viewer.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
  viewer.LookAt(glm::vec3(0.0f, 1.5f, -1.0f));
  viewer.SetFieldOfView(50.0f, 1.0f);
  viewer.SetClipPlanes(0.05f, 50.0f);
  viewer.Update();

  // A 2.5 x 2 canvas; the element 1.5 wide and high, centred at (-0.2, 0.1).
  using VF::GUI::LayoutSide;
  using VF::GUI::LayoutUnit;
  VF::GUI::Element root;
  root.Init("root", nullptr);
  for (LayoutSide side : {LayoutSide::Left, LayoutSide::Right, LayoutSide::Top, LayoutSide::Bottom}) {
    root.AddLayoutValue(side, LayoutUnit::Abs, 0.0f);
  }
  auto owned = std::make_unique<VF::GUI::TriangleMesh>();
  // Kept because `owned` is moved into the root below; from then on the root owns the element.
  VF::GUI::TriangleMesh* mirror = owned.get();
  mirror->Init("AvatarInMirror", nullptr);
  // The canvas runs from -1.25 to 1.25 and from 1 down to -1. Left: -1.25 + 0.3 + 0.75 = -0.2;
  // top: 1 - 0.15 - 0.75 = 0.1, the centre used for `panel` below.
  mirror->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.3f);
  mirror->AddLayoutValue(LayoutSide::Top, LayoutUnit::Abs, 0.15f);
  mirror->AddLayoutValue(LayoutSide::Width, LayoutUnit::Abs, 1.5f);
  mirror->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, 1.5f);
  root.AddChild(std::move(owned));
  // The layout values take effect here, so this has to come before the element is drawn.
  root.Update(WidgetTests::CanvasInfo(), 0.25f, true);

  auto* figure = new GeometryRenderer(0);
  figure->SetSourceCamera(&viewer);
  mirror->AddRenderer(figure, 0);
  m_manager->SetSourceCamera(&viewer);
  mirror->AddRenderer(m_manager.get(), 1);
  EXPECT_EQ(mirror->GetLayer(1), m_manager.get());
  EXPECT_EQ(mirror->GetRenderer(1), nullptr) << "layer 1 holds no geometry renderer";
  const std::int32_t level = 4096;  // a mouth value of 0.5
  mirror->SetLevelSource(&level);

  // Half the canvas is 1.25 wide and 1 high, so only x is scaled, by 0.8; the element's centre
  // (-0.2, 0.1) lands at (-0.16, 0.1) in clip space.
  const glm::mat4 canvasToClip = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / 1.25f, 1.0f, 1.0f));
  const glm::mat4 panel = canvasToClip * glm::translate(glm::mat4(1.0f), glm::vec3(-0.2f, 0.1f, 0.0f));
  const Expected expected = Model(MenuRequest(viewer, panel, 0.5));
  ASSERT_TRUE(expected.ok) << expected.error;

  Target target;
  Clear();
  // One call draws both layers. The expected picture holds the avatar alone, so anything the
  // figure's renderer added in layer 0 would count as a disagreement.
  mirror->Draw(canvasToClip, false);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ExpectSilhouette(Pixels(), expected, "mirror panel");
}

}  // namespace
