// The wristwatch on the application's full Core: which digit parts each
// clock step writes (the parts' material textures read back), where the
// watch sits for every controller family and wrist hand, the body colours
// its render proxies hold, what a bad wrist matrix leaves, and the digit
// marks the drawn watch shows.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "projects/fullcoretest.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfopengl.h"
#include "support/programhome.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vrwidgets/vrselector.h"
#include "vrwidgets/wristclock.h"
#include "vrwidgets/wristwatch.h"

namespace {

const bool k_home = TestSupport::UseProgramHome();

WristClockTime g_now;
WristClockTime TestClock() { return g_now; }

const char* const k_digitParts[4] = {"segDisplay_0", "segDisplay_1", "segDisplay_2", "segDisplay_3"};

VF::TexturePtr PartTexture(Wristwatch& watch, const char* part) {
  VF::SceneNode* node = watch.GetModel()->FindChild(part);
  if (node == nullptr || node->GetProxies().empty() || node->GetProxies().front().GetMaterial() == nullptr) return {};
  const auto& textures = node->GetProxies().front().GetMaterial()->GetTextures();
  return textures.empty() ? VF::TexturePtr() : textures.front();
}

class WristwatchTest : public FullCoreTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(k_home);
    FullCoreTest::SetUp();
    if (HasFatalFailure()) return;
    SetWristClock(&TestClock);
    m_primary = ConfigManager::GetBoolVariable("isPrimaryWristHand");
  }
  void TearDown() override {
    SetWristClock(nullptr);
    ConfigManager::SetBoolVariable("isPrimaryWristHand", m_primary);
    FullCoreTest::TearDown();
  }

  // A watch of its own, so that each case starts from a fresh display.
  std::unique_ptr<Wristwatch> NewWatch() {
    auto watch = std::make_unique<Wristwatch>(m_core.get());
    watch->Init();
    return watch;
  }

  bool m_primary = true;
};

// Each step: the time, then the digit each part shows afterwards (-1: the
// model's own face, never written).
struct ClockStep {
  int hour, minute;
  int shown[4];
};
struct ClockCase {
  const char* what;
  std::vector<ClockStep> steps;
};

TEST_F(WristwatchTest, EachClockStepWritesOnlyTheDigitsThatChanged) {
  const ClockCase cases[] = {
      // The last hour and minute start at 0: tens of 0 are not written.
      {"first update at 07:05", {{7, 5, {-1, 7, -1, 5}}}},
      {"first update at 00:00", {{0, 0, {-1, -1, -1, -1}}}},
      {"09:59 to 10:00 to 10:01", {{9, 59, {-1, 9, 5, 9}}, {10, 0, {1, 0, 0, 0}}, {10, 1, {1, 0, 0, 1}}}},
      {"23:45 to midnight", {{23, 45, {2, 3, 4, 5}}, {0, 0, {0, 0, 0, 0}}}},
      {"the same minute twice", {{12, 34, {1, 2, 3, 4}}, {12, 34, {1, 2, 3, 4}}}},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Wristwatch> watch = NewWatch();
    ASSERT_NE(watch->GetModel(), nullptr);
    ASSERT_EQ(watch->GetDigits().size(), 10u);
    for (const auto& digit : watch->GetDigits()) ASSERT_NE(digit, nullptr);
    VF::TexturePtr own[4];
    for (int i = 0; i < 4; ++i) {
      own[i] = PartTexture(*watch, k_digitParts[i]);
      ASSERT_NE(own[i], nullptr) << k_digitParts[i];
      for (const auto& digit : watch->GetDigits()) ASSERT_NE(own[i], digit) << k_digitParts[i];
    }
    for (const ClockStep& step : c.steps) {
      g_now = {step.hour, step.minute};
      watch->Update();
      for (int i = 0; i < 4; ++i) {
        const VF::TexturePtr want = step.shown[i] < 0 ? own[i] : watch->GetDigits()[step.shown[i]];
        EXPECT_EQ(PartTexture(*watch, k_digitParts[i]), want)
            << step.hour << ":" << step.minute << " " << k_digitParts[i] << " should show " << step.shown[i];
      }
    }
  }
}

// Only a part that changes is written: a digit put on a part by hand stays
// until that part's own value changes.
TEST_F(WristwatchTest, AnUnchangedPartIsNotRewritten) {
  std::unique_ptr<Wristwatch> watch = NewWatch();
  g_now = {10, 0};
  watch->Update();
  const VF::TexturePtr marker = watch->GetDigits()[8];
  for (const char* part : k_digitParts)
    watch->GetModel()->FindChild(part)->GetProxies().front().GetMaterial()->SetTexture(0, marker);
  g_now = {10, 1};
  watch->Update();
  EXPECT_EQ(PartTexture(*watch, "segDisplay_0"), marker);
  EXPECT_EQ(PartTexture(*watch, "segDisplay_1"), marker);
  EXPECT_EQ(PartTexture(*watch, "segDisplay_2"), marker);
  EXPECT_EQ(PartTexture(*watch, "segDisplay_3"), watch->GetDigits()[1]);
}

TEST_F(WristwatchTest, TheLocalClockIsTheProcessLocalTime) {
  const std::time_t before = std::time(nullptr);
  const WristClockTime now = ReadLocalClock();
  std::tm local{};
  ASSERT_NE(localtime_r(&before, &local), nullptr);
  EXPECT_GE(now.hour, 0);
  EXPECT_LE(now.hour, 23);
  EXPECT_GE(now.minute, 0);
  EXPECT_LE(now.minute, 59);
  // Read within the same minute unless the minute turned over between.
  if (std::time(nullptr) / 60 == before / 60) {
    EXPECT_EQ(now.hour, local.tm_hour);
    EXPECT_EQ(now.minute, local.tm_min);
  }
}

// The offsets of the wrist, written out as the user's hand needs them.
struct OffsetRow {
  int family;
  glm::vec3 primary, other;
};
const OffsetRow k_offsets[] = {
    {0, {-0.03f, -0.02f, -0.01f}, {-0.03f, 0.02f, -0.01f}}, {1, {-0.02f, -0.06f, 0.0f}, {-0.02f, 0.06f, 0.0f}},
    {2, {-0.03f, -0.15f, 0.0f}, {-0.03f, 0.15f, -0.03f}},   {3, {-0.03f, -0.05f, 0.0f}, {-0.03f, 0.05f, 0.0f}},
    {4, {-0.02f, -0.06f, 0.0f}, {-0.02f, 0.06f, 0.0f}},     {5, {-0.02f, -0.06f, 0.0f}, {-0.02f, 0.06f, 0.0f}},
};

TEST_F(WristwatchTest, TheWatchSitsAtTheFamilysOffsetInTheControllersFrame) {
  std::unique_ptr<Wristwatch> watch = NewWatch();
  glm::mat4 controller = glm::translate(glm::mat4(1.0f), glm::vec3(0.4f, -1.2f, 1.1f));
  controller = glm::rotate(controller, 0.7f, glm::normalize(glm::vec3(0.3f, -1.0f, 0.5f)));
  for (const OffsetRow& row : k_offsets) {
    for (bool primary : {true, false}) {
      SCOPED_TRACE("family " + std::to_string(row.family) + (primary ? " primary" : " other"));
      ConfigManager::SetBoolVariable("isPrimaryWristHand", primary);
      watch->SetControllerModel(row.family);
      watch->UpdateHand(controller);
      const glm::vec3 o = primary ? row.primary : row.other;
      // Column by column: the rotation is the controller's; the position
      // is the offset taken along the controller's axes from its origin.
      const glm::vec3 at = glm::vec3(controller[3]) + o.x * glm::vec3(controller[0]) +
                           o.y * glm::vec3(controller[1]) + o.z * glm::vec3(controller[2]);
      const glm::mat4 got = watch->GetTransform();
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(got[c][r], controller[c][r]) << c << "," << r;
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(got[3][r], at[r], 1e-6f) << r;
      EXPECT_FLOAT_EQ(got[3][3], 1.0f);
      EXPECT_EQ(watch->GetModel()->GetLocalMatrix(), got);
      EXPECT_TRUE(watch->GetModel()->IsDirty());
    }
  }
}

TEST_F(WristwatchTest, AWristMatrixThatIsNotFiniteKeepsTheLastPose) {
  std::unique_ptr<Wristwatch> watch = NewWatch();
  const glm::mat4 good = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  watch->UpdateHand(good);
  const glm::mat4 kept = watch->GetTransform();
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    glm::mat4 m = good;
    m[1][2] = bad;
    watch->UpdateHand(m);
    EXPECT_EQ(watch->GetTransform(), kept);
    EXPECT_EQ(watch->GetModel()->GetLocalMatrix(), kept);
  }
}

TEST_F(WristwatchTest, TheBodyPartsHoldTheirColoursAsTheRendererTakesThem) {
  std::unique_ptr<Wristwatch> watch = NewWatch();
  const float grey = std::pow(0.3f, 2.2f);
  const glm::vec4 body = watch->GetModel()->FindChild("WatchBody")->GetProxies().front().GetColor();
  const glm::vec4 body2 = watch->GetModel()->FindChild("WatchBody2")->GetProxies().front().GetColor();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(body[i], grey, 1e-6f);
    EXPECT_FLOAT_EQ(body2[i], 0.0f);
  }
  EXPECT_FLOAT_EQ(body.w, 1.0f);
  EXPECT_FLOAT_EQ(body2.w, 1.0f);
}

// The family is the panel's to set: switching head-sets leaves it.
TEST_F(WristwatchTest, SwitchingHeadSetsLeavesTheFamily) {
  Wristwatch* watch = m_core->GetWristwatch();
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->GetControllerModel(), 0);
  watch->SetControllerModel(2);
  m_core->GetVRSelector()->TrySetState(0);
  EXPECT_EQ(watch->GetControllerModel(), 2);
  watch->SetControllerModel(0);
}

// The watch drawn face-on: each digit quad shows the mark of the digit it
// was given, four cells along its top edge, cell k white exactly when bit k
// of the digit is set (the textures' own marks, read in window pixels where
// the quad's texel centres project).
TEST_F(WristwatchTest, TheDigitQuadsShowTheMarksOfTheTime) {
  std::unique_ptr<Wristwatch> watch = NewWatch();
  g_now = {9, 59};
  watch->Update();
  g_now = {10, 0};
  watch->Update();
  g_now = {10, 1};
  watch->Update();
  watch->UpdateHand(glm::mat4(1.0f));

  VF::Camera* camera = m_core->GetCamera();
  const glm::mat4 savedView = camera->GetView(), savedProjection = camera->GetProjection();
  const int width = m_gl->Width(), height = m_gl->Height();
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  // Looking along +y at the face (which faces -y), +z up, so +x is right;
  // the picture is read where the camera's own matrices put each point.
  const glm::vec3 face(watch->GetTransform()[3]);
  camera->SetEye(face + glm::vec3(0.0f, -0.09f, 0.0f));
  camera->SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
  camera->SetFieldOfView(30.0f, aspect);
  camera->SetClipPlanes(0.01f, 10.0f);
  camera->Update();
  const glm::mat4 view = camera->GetView(), projection = camera->GetProjection();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  watch->Draw();
  glFinish();
  const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, width, height);
  camera->SetViewAndProjection(savedView, savedProjection);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // The model's digit quads: centres along x, size 6 x 12 mm, at y -7.1 mm.
  const float centres[4] = {-0.0125f, -0.005f, 0.005f, 0.0125f};
  const int digits[4] = {1, 0, 0, 1};
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < 4; ++k) {
      // Texel (4k + 1.5, row 29.5 of 32): the texture's first row is at
      // v = 0, the quad's lower edge.
      const float u = (4.0f * static_cast<float>(k) + 1.5f) / 16.0f, v = 29.5f / 32.0f;
      const glm::vec3 at(centres[q] + (u - 0.5f) * 0.006f, -0.0071f, (v - 0.5f) * 0.012f);
      // The watch sits at its wrist offset from the identity it was given.
      const glm::vec4 clip = projection * view * watch->GetTransform() * glm::vec4(at, 1.0f);
      const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(width));
      const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(height));
      ASSERT_TRUE(x >= 0 && x < width && y >= 0 && y < height) << x << "," << y;
      const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
      const bool set = (digits[q] >> k & 1) != 0;
      SCOPED_TRACE("quad " + std::to_string(q) + " cell " + std::to_string(k) + " at " + std::to_string(x) + "," +
                   std::to_string(y));
      if (set) {
        for (int c = 0; c < 3; ++c) EXPECT_GE(pixels[i + c], 200) << c;
      } else {
        for (int c = 0; c < 3; ++c) EXPECT_LE(pixels[i + c], 40) << c;
      }
    }
  }
  if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOT")) {
    FILE* out = std::fopen(keep, "wb");
    if (out != nullptr) {
      std::fwrite(pixels.data(), 1, pixels.size(), out);
      std::fclose(out);
    }
  }
}

// The model as the engine reads it holds, part by part, the vertices the
// generator describes for the tests (in the model's frame, in mesh order):
// read back from the GPU for the watch Core itself built, with its digits.
TEST_F(WristwatchTest, ThePartsHoldTheVerticesTheGeneratorDescribes) {
  Wristwatch* watch = m_core->GetWristwatch();
  ASSERT_NE(watch->GetModel(), nullptr);
  EXPECT_EQ(watch->GetDigits().size(), 10u);
  for (const VF::TexturePtr& digit : watch->GetDigits()) EXPECT_NE(digit, nullptr);
  const Json::Value described =
      TestSupport::ParseJson(TestSupport::ReadFileBytes(VOXMIRA_WIDGET_MODELS_JSON))[Wristwatch::k_modelPath];
  ASSERT_EQ(described.size(), 6u);
  for (const Json::Value& part : described) {
    const std::string name = part["name"].asString();
    SCOPED_TRACE(name);
    VF::SceneNode* node = watch->GetModel()->FindChild(name);
    ASSERT_NE(node, nullptr);
    ASSERT_FALSE(node->GetProxies().empty());
    const std::shared_ptr<VF::Mesh>& mesh = node->GetProxies().front().GetMesh();
    ASSERT_NE(mesh, nullptr);
    // Read back from the GPU, as drawn.
    const VF::VertexBuffer& buffer = mesh->GetVertexBuffer();
    ASSERT_EQ(buffer.GetVertexCount(), static_cast<int>(part["vertices"].size()));
    const int offset = mesh->GetAttributeOffset(VF::Mesh::Attribute::Position);
    ASSERT_TRUE(offset >= 0 && offset % 4 == 0 && buffer.GetStride() % 4 == 0) << offset << " " << buffer.GetStride();
    const int floats = buffer.GetStride() / 4;
    std::vector<float> vertices(static_cast<std::size_t>(buffer.GetVertexCount() * floats));
    buffer.ReadVertices(vertices.data(), buffer.GetVertexCount(), floats);
    for (int v = 0; v < buffer.GetVertexCount(); ++v) {
      const float* p = vertices.data() + v * floats + offset / 4;
      const glm::vec3 placed(node->GetLocalMatrix() * glm::vec4(p[0], p[1], p[2], 1.0f));
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(placed[c], part["vertices"][v][c].asFloat(), 1e-6f) << v << " " << c;
    }
  }
}

// A damaged model file: one line names the file and what is wrong with it;
// the watch draws nothing but still keeps its digits and follows the wrist.
TEST_F(WristwatchTest, ADamagedModelIsNamedInOneLineAndTheWatchStillFollows) {
  // An archive ahead of the others holding the model cut short, as a
  // broken download would leave it.
  TestSupport::TempDir dir;
  const std::string whole = TestSupport::ReadFileBytes(std::string(VOXMIRA_WIDGET_MODELS_DIR) + "/" +
                                                       Wristwatch::k_modelPath);
  ASSERT_GT(whole.size(), 200u);
  TestSupport::WriteFileBytes(dir / "cut.bdae", whole.substr(0, whole.size() / 2));
  const std::string zip = (dir / "damaged.zip").string();
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as archive:\n"
      "    for folder in ('models/', 'models/Wristwatch/'):\n"
      "        archive.writestr(folder, b'')\n"
      "    archive.write(sys.argv[2], sys.argv[3])\n";
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(script) + " " +
                                    TestSupport::ShellQuote(zip) + " " +
                                    TestSupport::ShellQuote((dir / "cut.bdae").string()) + " " +
                                    Wristwatch::k_modelPath),
            0);
  std::vector<VF::ZipReaderPtr>& archives = VF::FileSystem::GetState().archives;
  VF::FileHandle file(new VF::NativeFile(zip, VF::IFile::FILE_READ), zip);
  archives.insert(archives.begin(), std::make_shared<VF::ZipReader>(file));
  TestSupport::LogCapture log;
  auto watch = std::make_unique<Wristwatch>(m_core.get());
  watch->Init();
  archives.erase(archives.begin());
  EXPECT_EQ(watch->GetModel(), nullptr);
  std::vector<std::string> naming;
  for (const std::string& line : TestSupport::NonEmptyLines(log.Text()))
    if (line.find(Wristwatch::k_modelPath) != std::string::npos) naming.push_back(line);
  ASSERT_EQ(naming.size(), 1u) << log.Text();
  EXPECT_NE(naming[0].find(std::string("Scene file ") + Wristwatch::k_modelPath + " cannot be loaded: "),
            std::string::npos)
      << naming[0];
  EXPECT_TRUE(log.Has("The wristwatch is not drawn")) << log.Text();
  EXPECT_EQ(watch->GetDigits().size(), 10u);
  const glm::mat4 wrist = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 1.2f, -0.3f));
  watch->UpdateHand(wrist);
  EXPECT_EQ(glm::vec3(watch->GetTransform()[3]),
            glm::vec3(wrist * glm::vec4(Wristwatch::WristOffset(watch->GetControllerModel(),
                                                                ConfigManager::GetBoolVariable("isPrimaryWristHand")),
                                        1.0f)));
  g_now = {10, 1};
  watch->Update();
  watch->Draw();
  // The application's own watch, read before, is untouched.
  ASSERT_NE(m_core->GetWristwatch()->GetModel(), nullptr);
}

}  // namespace
