// Jitter, distance fade and depth colours of the volume drawing pass over a
// real project, real render schemes and a real context, against the numpy
// caster of docs/raymodel.md (scripts/ray_caster.py), which reads the noise
// texture and works out the depth range on its own.
#include <cstdlib>

#include "octreecasterfixture.h"

namespace {

using OctreeCasterTesting::OctreeCasterTest;

class OctreeEffectsTest : public OctreeCasterTest {
 protected:
  void SetUp() override {
    OctreeCasterTest::SetUp();
    m_savedFade = ConfigManager::GetBoolVariable("distanceFade");
    ConfigManager::SetBoolVariable("distanceFade", false);
  }
  void TearDown() override {
    ConfigManager::SetBoolVariable("distanceFade", m_savedFade);
    for (int i = 0; i < 2; ++i) {
      if (RenderSchemes::Render* render = m_schemes->GetRender(i)) {
        render->EnableOption("JITTER", false, false);
        render->EnableOption("ZMAP", false, false);
      }
    }
    OctreeCasterTest::TearDown();
  }

  // The "u_noise_vec2" the last brick pass used, as the program holds it:
  // these scenes (a float brick, no mask, no head clipping) are drawn by the
  // render's plain program, over the atlas when `atlas`, walked along one ray
  // per pixel when `walked`.
  glm::vec2 NoiseOfLastPass(bool atlas, bool walked) {
    RenderSchemes::Render* render = m_schemes->GetCurrentRender();
    VF::Shader* shader = walked  ? render->GetWalkShader(!ConfigManager::GetBoolVariable("interpolateVoxels"))
                         : atlas ? render->GetAtlasShader(true)
                                 : render->GetPlainShader();
    EXPECT_NE(shader, nullptr) << "the render has no plain program";
    EXPECT_NE(shader, nullptr);
    if (shader == nullptr) return glm::vec2(-1.0f);
    const GLuint program = shader->GetProgram();
    const GLint location = glGetUniformLocation(program, "u_noise_vec2");
    EXPECT_NE(location, -1) << "the jittered variant does not read u_noise_vec2";
    glm::vec2 value(-1.0f);
    if (location != -1) glGetUniformfv(program, location, &value.x);
    return value;
  }

  static std::string JitterMember(glm::vec2 noise) {
    return ",\"jitter\":{\"noise\":\"" + std::string(VOXMIRA_NOISE_TEXTURE) + "\",\"vec\":[" +
           std::to_string(noise.x) + "," + std::to_string(noise.y) + "]}";
  }

  // The head sits at the eye; head clipping would cut a sphere around it out
  // of the views from inside the volume, and the caster has none.
  void Place(const glm::vec3& eye, float nearPlane, float farPlane) {
    m_camera.SetClipPlanes(nearPlane, farPlane);
    Look(eye);
    m_driver->SetFakeHeadPosition(eye);
    m_driver->SetUseHeadClipping(false);
  }

  bool m_savedFade = false;
};

bool Ok(const std::string& verdict) { return verdict.rfind("ok", 0) == 0; }

// One brick, so one "u_noise_vec2" decides every ray's lattice: the picture
// equals the caster fed the same noise texture and the value read back from
// the program. The caster fed no jitter must disagree, or the comparison
// could not tell a lattice that ignores the noise.
TEST_F(OctreeEffectsTest, JitteredBrickMatchesTheCasterFedTheSameNoise) {
  struct Row {
    const char* name;
    const char* mode;
    glm::vec3 eye;
    float step;
    float opacity;
    unsigned seed;
    // Whether the lattice shift moves enough samples into other voxels for
    // the unjittered caster to disagree: long, smooth composite rays from
    // inside hardly notice it.
    bool telling;
  };
  // A coarse step in compositing makes every lattice shift reach other
  // voxels; a weak opacity keeps the far samples of long rays in sight.
  const Row rows[] = {{"mip, axis", "mip", glm::vec3(0.0f, 0.0f, 2.9f), 1.0f, 1.0f, 7u, true},
                      {"mip, oblique", "mip", glm::vec3(1.3f, 0.7f, 2.6f), 1.0f, 1.0f, 11u, true},
                      {"mip, eye inside", "mip", glm::vec3(0.3f, -0.25f, 0.45f), 1.0f, 1.0f, 3u, true},
                      {"composite, oblique, step 4", "composite", glm::vec3(-1.1f, 1.6f, 2.2f), 4.0f, 0.08f, 23u, true},
                      {"composite, eye inside, step 4", "composite", glm::vec3(0.3f, -0.25f, 0.45f), 4.0f, 0.03f, 5u, false}};
  // Small pictures for the caster, but wider than the 64 x 64 noise, so
  // that the noise wraps within each.
  m_size = 72;
  Case c;
  c.window = 100.0f;
  c.volume = OpenRootGradientProject();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c.mode = row.mode;
    c.opacity = row.opacity;
    c.step = row.step;
    c.tolerance = c.mode == "mip" ? 2 : 3;
    c.extra.clear();
    Prepare(c);
    Option("JITTER", false);
    Place(row.eye, 0.01f, 100.0f);
    Settle();
    ASSERT_EQ(m_driver->GetDrawList().size(), 1u);
    const std::vector<std::uint8_t> plain = Render(1.0f);
    Option("JITTER", true);
    std::srand(row.seed);
    const std::uint64_t atlasDraws = m_driver->GetAtlasDrawCount();
    const std::uint64_t walkDraws = m_driver->GetWalkDrawCount();
    const std::vector<std::uint8_t> jittered = Render(1.0f);
    const glm::vec2 noise =
        NoiseOfLastPass(m_driver->GetAtlasDrawCount() != atlasDraws, m_driver->GetWalkDrawCount() != walkDraws);
    ASSERT_GE(noise.x, 0.0f);
    ASSERT_LT(noise.x, 1.0f);
    ASSERT_GE(noise.y, 0.0f);
    ASSERT_LT(noise.y, 1.0f);
    EXPECT_NE(jittered, plain);
    if (row.telling) {
      const std::string unjittered = Cast(c, jittered);
      EXPECT_FALSE(Ok(unjittered)) << "the jittered picture also equals the unjittered caster";
    }
    c.extra = JitterMember(noise);
    const std::string verdict = Cast(c, jittered);
    EXPECT_TRUE(Ok(verdict)) << "noise " << noise.x << ", " << noise.y << ": " << verdict;
  }
}

// Over many frames jitter averages out: the mean of sixteen pictures drawn
// with sixteen seeds is the unjittered picture, across the 64 bricks of the
// leaves project, each with a lattice of its own.
TEST_F(OctreeEffectsTest, MeanOfSixteenJitteredPicturesIsTheUnjitteredPicture) {
  Open(1);
  for (const char* mode : {"mip", "composite"}) {
    SCOPED_TRACE(mode);
    Case c;
    c.mode = mode;
    c.opacity = 0.03f;
    Prepare(c);
    Option("JITTER", false);
    Place(glm::vec3(1.3f, 0.7f, 2.6f), 0.01f, 100.0f);
    Settle();
    ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
    const std::vector<std::uint8_t> plain = Render(1.0f);
    Option("JITTER", true);
    std::vector<double> sum(plain.size(), 0.0);
    int changed = 0;
    for (unsigned seed = 1; seed <= 16; ++seed) {
      std::srand(seed);
      const std::vector<std::uint8_t> picture = Render(1.0f);
      changed += picture != plain;
      for (std::size_t i = 0; i < picture.size(); ++i) sum[i] += picture[i];
    }
    EXPECT_GT(changed, 0) << "jitter changes no picture";
    std::size_t close = 0;
    double worst = 0.0;
    for (std::size_t p = 0; p < plain.size(); p += 4) {
      double error = 0.0;
      for (std::size_t k = 0; k < 3; ++k) error = std::max(error, std::abs(sum[p + k] / 16.0 - plain[p + k]));
      close += error <= 3.0;
      worst = std::max(worst, error);
    }
    const double share = static_cast<double>(close) / static_cast<double>(plain.size() / 4);
    EXPECT_GE(share, 0.99) << "worst " << worst;
    std::printf("%s: %.2f%% of pixels within 3 levels of the unjittered picture, worst %.2f\n", mode,
                100.0 * share, worst);
  }
}

// Distance fade dims every sample by its distance from the eye across the
// volume's bounding sphere. Depth colours: the palette colours each sample
// by its view-space depth between the volume's nearest and farthest corners,
// clamped to the clip planes, so near planes in front of and inside the
// volume, a far plane through it, and the eye inside (where the near end of
// the range is the near plane) each move that range. Each row's picture
// must differ from the one with neither.
TEST_F(OctreeEffectsTest, DistanceFadeAndDepthColoursMatchTheCaster) {
  struct Row {
    const char* name;
    const char* mode;
    glm::vec3 eye;
    float nearPlane, farPlane;
    bool fade, zmap;
  };
  const glm::vec3 axis(0.0f, 0.0f, 2.9f), oblique(1.3f, 0.7f, 2.6f), above(-1.1f, 1.6f, 2.2f),
      inside(0.3f, -0.25f, 0.45f);
  const Row rows[] = {
      {"fade, mip, axis", "mip", axis, 0.01f, 100.0f, true, false},
      {"fade, mip, oblique", "mip", oblique, 0.01f, 100.0f, true, false},
      {"fade, mip, eye inside", "mip", inside, 0.01f, 100.0f, true, false},
      {"fade, composite, oblique", "composite", above, 0.01f, 100.0f, true, false},
      {"fade, composite, eye inside", "composite", inside, 0.01f, 100.0f, true, false},
      {"depth, mip, oblique", "mip", oblique, 0.01f, 100.0f, false, true},
      {"depth, composite, oblique", "composite", oblique, 0.01f, 100.0f, false, true},
      {"depth, mip, axis, near plane inside the volume", "mip", axis, 2.5f, 100.0f, false, true},
      {"depth, composite, far plane through the volume", "composite", above, 0.01f, 3.4f, false, true},
      {"depth, mip, eye inside", "mip", inside, 0.01f, 100.0f, false, true},
      {"depth, composite, eye inside, near 0.3, far 1.5", "composite", inside, 0.3f, 1.5f, false, true},
      {"depth and fade, composite, oblique", "composite", oblique, 0.01f, 100.0f, true, true},
  };
  // A smaller target: twelve pictures go through the numpy caster.
  m_size = 48;
  Open(1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Case c;
    c.mode = row.mode;
    c.opacity = 0.05f;
    c.tolerance = c.mode == "mip" ? 2 : 3;
    Prepare(c);
    Option("ZMAP", false);
    ConfigManager::SetBoolVariable("distanceFade", false);
    Place(row.eye, row.nearPlane, row.farPlane);
    Settle();
    // Bricks wholly beyond the far plane may be left out; they draw nothing.
    if (row.farPlane >= 100.0f) {
      ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
    }
    const std::vector<std::uint8_t> plain = Render(1.0f);
    Option("ZMAP", row.zmap);
    ConfigManager::SetBoolVariable("distanceFade", row.fade);
    const std::vector<std::uint8_t> picture = Render(1.0f);
    EXPECT_NE(picture, plain);
    c.extra = std::string(row.zmap ? ",\"zmap\":true" : "") + (row.fade ? ",\"distanceFade\":true" : "");
    const std::string verdict = Cast(c, picture);
    EXPECT_TRUE(Ok(verdict)) << verdict;
  }
}

// The pass draws through the transformation's corrected transform: a voxel
// scale stretches the volume as the caster's model matrix S(voxel scale)
// does, and the caster without it disagrees.
TEST_F(OctreeEffectsTest, TheVoxelScaleShapesTheVolumeAsTheCorrectedTransform) {
  m_size = 64;
  Open(1);
  Case c;
  Prepare(c);
  Place(glm::vec3(1.3f, 0.7f, 2.6f), 0.01f, 100.0f);
  Settle();
  const std::vector<std::uint8_t> plain = Render(1.0f);
  m_transformation.SetVoxelScale(glm::vec3(1.6f, 0.7f, 1.0f));
  Settle();
  const std::vector<std::uint8_t> scaled = Render(1.0f);
  m_transformation.SetVoxelScale(glm::vec3(1.0f));
  EXPECT_NE(scaled, plain);
  EXPECT_FALSE(Ok(Cast(c, scaled))) << "the stretched picture also equals the unstretched caster";
  c.extra = ",\"model\":[1.6,0,0,0,0,0.7,0,0,0,0,1,0,0,0,0,1]";
  const std::string verdict = Cast(c, scaled);
  EXPECT_TRUE(Ok(verdict)) << verdict;
}

}  // namespace
