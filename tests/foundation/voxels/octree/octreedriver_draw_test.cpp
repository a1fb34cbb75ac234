// The drawing pass of the octree driver over a real project, real render
// schemes and a real context: the draw list, checked by an independent
// Python model of the node numbering (each node once, the boxes its number
// implies, no overlap, front to back), and the one rule by which both the
// update and the draw list refine, so that a picture never mixes frames.
#include "octreecasterfixture.h"

namespace {

using OctreeCasterTesting::OctreeCasterTest;
using OctreeCasterTesting::OctreeDrawTest;

TEST_F(OctreeDrawTest, SettledListDrawsEveryLeafOnceFrontToBack) {
  Open(1);
  Settle();
  const std::vector<DrawItem> items = m_driver->GetDrawList();
  // Close enough that the whole tree refines to its 64 leaves.
  EXPECT_EQ(items.size(), 64u);
  const std::string verdict = CheckWithPython(items);
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

TEST_F(OctreeDrawTest, AfterAFrameChangeOnlyBricksOfTheNewFrameAreDrawn) {
  Open(2);
  Settle();
  ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
  OctreeDriverTestAccess access(*m_driver);
  m_driver->SetFrame(1);
  // Every brick still holds frame 0: nothing of it may be drawn now, and
  // while frame 1 streams in every drawn brick is of frame 1.
  Draw();
  EXPECT_TRUE(m_driver->GetDrawList().empty());
  for (int i = 0; i < 600; ++i) {
    m_driver->Update();
    Draw();
    for (const DrawItem& item : m_driver->GetDrawList())
      ASSERT_EQ(access.BrickFrame(item.node), 1) << "node " << item.node << " after update " << i;
    if (m_driver->GetMissingBlockCount() == 0 && m_driver->GetDrawList().size() == 64u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string verdict = CheckWithPython(m_driver->GetDrawList());
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

// Maximum intensity across 64 bricks against a numpy caster of the ray
// model: the bricks join on one sample lattice, and each pass composites
// with what the nearer bricks left.
TEST_F(OctreeCasterTest, MaximumIntensityMatchesTheNumpyCaster) {
  // Leaves hold 10 ... 73: the window of 80 maps them to 1/8 ... 0.91.
  Case c;
  Prepare(c);
  Open(1);
  Settle();
  ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
  const std::string verdict = Cast(c, Render(1.0f));
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

// Compositing continues from what the nearer bricks left: a weak opacity
// lets every brick along a ray show, so a brick drawn out of order, twice or
// from a stale target moves the colour.
TEST_F(OctreeCasterTest, CompositingMatchesTheNumpyCasterAlongAndAcrossTheAxes) {
  struct View {
    const char* name;
    glm::vec3 eye;
    float step;
  };
  // 2.9, not 3: lattice points then never fall on voxel faces.
  const View views[] = {{"axis-aligned", glm::vec3(0.0f, 0.0f, 2.9f), 1.0f},
                        {"oblique", glm::vec3(1.3f, 0.7f, 2.6f), 1.0f},
                        {"oblique, step size 2", glm::vec3(-1.1f, 1.6f, 2.2f), 2.0f}};
  Case c;
  c.mode = "composite";
  c.opacity = 0.03f;
  c.tolerance = 3;
  Prepare(c);
  Open(1);
  for (const View& view : views) {
    SCOPED_TRACE(view.name);
    c.step = view.step;
    m_schemes->GetCurrentRender()->GetFloatUniform("Step Size")->value = c.step;
    Look(view.eye);
    m_driver->SetFakeHeadPosition(view.eye);
    Settle();
    ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
    const std::string verdict = Cast(c, Render(1.0f));
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
}

// The scene surface caps every ray: a depth plane across the middle of the
// volume hides what lies behind it, per pixel at its own distance.
TEST_F(OctreeCasterTest, SceneDepthPlaneStopsRaysWhereTheNumpyCasterDoes) {
  Open(1);
  Look(glm::vec3(1.3f, 0.7f, 2.6f));
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  for (const char* mode : {"mip", "composite"}) {
    SCOPED_TRACE(mode);
    Case c;
    c.mode = mode;
    c.opacity = 0.03f;
    c.tolerance = c.mode == "mip" ? 2 : 3;
    Prepare(c);
    Settle();
    ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
    // The window depth of a plane 2.5 in front of the eye: through the
    // volume, whose centre is 3.0 away.
    const glm::vec4 clip = m_camera.GetProjection() * glm::vec4(0.0f, 0.0f, -2.5f, 1.0f);
    c.depth = clip.z / clip.w * 0.5f + 0.5f;
    const std::vector<std::uint8_t> near = Render(c.depth);
    const std::string verdict = Cast(c, near);
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
    // And the plane does cut something away.
    EXPECT_NE(near, Render(1.0f));
  }
}

// A project shown twice as large, seen from twice as far: in the volume's
// frame the view is the same, so the first draw at the new size must give
// the picture of the old one, the scene's plane included. The scene depth
// becomes distances through the renderer's world transform, which used to
// be the last brick's of the previous draw: at the old size, the rays ended
// at twice the distance.
TEST_F(OctreeCasterTest, TheFirstDrawAfterARescaleEndsItsRaysAtTheScenesPlane) {
  Open(1);
  const glm::vec3 eye(1.3f, 0.7f, 2.6f);
  Look(eye);
  m_driver->SetFakeHeadPosition(eye);
  Case c;
  Prepare(c);
  Settle();
  const auto planeDepth = [this](float distance) {
    const glm::vec4 clip = m_camera.GetProjection() * glm::vec4(0.0f, 0.0f, -distance, 1.0f);
    return clip.z / clip.w * 0.5f + 0.5f;
  };
  c.depth = planeDepth(2.5f);
  const std::vector<std::uint8_t> before = Render(c.depth);
  const std::string verdict = Cast(c, before);
  ASSERT_EQ(verdict.rfind("ok", 0), 0u) << verdict;

  m_transformation.SetScale(2.0f);
  Look(2.0f * eye);
  m_driver->SetFakeHeadPosition(2.0f * eye);
  const std::vector<std::uint8_t> after = Render(planeDepth(5.0f));
  ASSERT_EQ(after.size(), before.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < after.size(); ++i)
    differing += std::abs(static_cast<int>(after[i]) - static_cast<int>(before[i])) > 2 ? 1 : 0;
  EXPECT_LE(differing, before.size() / 200) << differing << " of " << before.size() << " bytes differ";
  m_transformation.SetScale(1.0f);
}

// The same plane given as a 4-sample depth texture, drawn into a 4-sample
// target and resolved: the multisample blit reads every sample of the scene
// depth, so the rays must stop where they do with a single-sample scene.
TEST_F(OctreeCasterTest, MultisampledSceneDepthPlaneStopsRaysWhereTheNumpyCasterDoes) {
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &maxSamples);
  ASSERT_GE(maxSamples, 4);
  // One Draw into a 4-sample colour and depth target over black, resolved
  // into a single-sample picture.
  const auto renderMultisampled = [this](float depth) {
    GLuint textures[3] = {0, 0, 0};
    GLuint framebuffers[2] = {0, 0};
    glGenTextures(3, textures);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, textures[0]);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, k_size, k_size, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, textures[1]);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_DEPTH_COMPONENT24, k_size, k_size, GL_TRUE);
    GLint samples = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    glBindTexture(GL_TEXTURE_2D, textures[2]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, k_size, k_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(2, framebuffers);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[2], 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, textures[0], 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D_MULTISAMPLE, textures[1], 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, k_size, k_size);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(depth);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    m_driver->Draw(textures[1], true, &m_camera);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    glBlitFramebuffer(0, 0, k_size, k_size, 0, 0, k_size, k_size, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
    std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_size, k_size);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(3, textures);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return pixels;
  };
  Open(1);
  Look(glm::vec3(1.3f, 0.7f, 2.6f));
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  for (const char* mode : {"mip", "composite"}) {
    SCOPED_TRACE(mode);
    Case c;
    c.mode = mode;
    c.opacity = 0.03f;
    c.tolerance = c.mode == "mip" ? 2 : 3;
    Prepare(c);
    Settle();
    ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
    const glm::vec4 clip = m_camera.GetProjection() * glm::vec4(0.0f, 0.0f, -2.5f, 1.0f);
    c.depth = clip.z / clip.w * 0.5f + 0.5f;
    const std::vector<std::uint8_t> near = renderMultisampled(c.depth);
    const std::string verdict = Cast(c, near);
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
    EXPECT_NE(near, renderMultisampled(1.0f));
  }
}

// Samples on the far side of a cut plane are skipped, whichever brick holds
// them (the plane is moved into each brick's own frame). A plane need not
// have a unit normal: the same plane scaled must cut the same samples.
TEST_F(OctreeCasterTest, CutPlaneSkipsTheSamplesTheNumpyCasterSkips) {
  const glm::vec3 normal = glm::normalize(glm::vec3(1.0f, 0.4f, -0.3f));
  const glm::vec4 planes[] = {glm::vec4(normal, 0.15f), glm::vec4(2.5f * normal, 0.375f)};
  Case c;
  c.mode = "composite";
  c.opacity = 0.03f;
  c.tolerance = 3;
  c.planes = {planes[0]};
  Prepare(c);
  Open(1);
  Look(glm::vec3(1.3f, 0.7f, 2.6f));
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  for (const glm::vec4& plane : planes) {
    SCOPED_TRACE(glm::length(glm::vec3(plane)));
    c.planes = {plane};
    OctreeDriverTestAccess(*m_driver).SetCutPlanes(c.planes, 1);
    Settle();
    const std::string verdict = Cast(c, Render(1.0f));
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
}

// With "maxLevel" 1 only the root is drawn: the picture is the root block as
// the file stores it, read by the independent parser of the container. The
// root holds a gradient, unlike its constant children, so a picture of any
// other level or of a mis-addressed texture differs.
TEST_F(OctreeCasterTest, MaxLevelOneDrawsTheStoredRootBlock) {
  Case c;
  c.window = 100.0f;
  c.volume = OpenRootGradientProject();
  Prepare(c);
  for (const glm::vec3& eye : {glm::vec3(0.0f, 0.0f, 2.9f), glm::vec3(1.3f, 0.7f, 2.6f)}) {
    Look(eye);
    m_driver->SetFakeHeadPosition(eye);
    Settle();
    const std::vector<DrawItem> items = m_driver->GetDrawList();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].node, 0);
    const std::string verdict = Cast(c, Render(1.0f));
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
  }
}

// Painted labels show: each of the four display switches off in turn (and
// all on), for maximum intensity and compositing, along an axis and
// obliquely, against the caster fed the same mask file (read back by the
// independent .vxk parser) and colour table. The threshold leaves the
// dimmer leaves invisible, so invisibly masked voxels exist.
TEST_F(OctreeCasterTest, MaskLabelsAndDisplaySwitchesMatchTheNumpyCaster) {
  ConfigManager::SetBoolVariable("demoMode", false);
  OpenWithMask();
  ExpectMaskSwitchesMatchTheCaster();
}

// "ROI" clips with the inverse ROI transform: a rotated, scaled box keeps
// exactly the samples the caster keeps; switched off, the picture is the
// one without any region.
TEST_F(OctreeCasterTest, RegionOfInterestClipsWhereTheNumpyCasterDoes) {
  const glm::mat4 roi = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)) *
                        glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) *
                        glm::scale(glm::mat4(1.0f), glm::vec3(0.7f, 0.45f, 0.6f)) *
                        glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f));
  Open(1);
  Look(glm::vec3(1.3f, 0.7f, 2.6f));
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  for (const char* mode : {"mip", "composite"}) {
    SCOPED_TRACE(mode);
    Case c;
    c.mode = mode;
    c.opacity = 0.05f;
    c.tolerance = 3;
    Prepare(c);
    Settle();
    const std::vector<std::uint8_t> whole = Render(1.0f);
    EXPECT_EQ(Cast(c, whole).rfind("ok", 0), 0u);
    m_renderer.SetRoiTransform(roi);
    c.roi = true;
    c.roiInverse = m_renderer.GetRoiInverseTransform();
    Prepare(c);
    const std::vector<std::uint8_t> clipped = Render(1.0f);
    const std::string verdict = Cast(c, clipped);
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
    EXPECT_NE(clipped, whole);
    // Off again: the region no longer matters.
    c.roi = false;
    Prepare(c);
    EXPECT_EQ(Render(1.0f), whole);
    m_renderer.SetRoiBounds(glm::vec3(0.0f), glm::vec3(0.0f), true);
  }
}

// A region of no volume is empty: nothing is drawn, no NaN reaches the
// picture, and the warning comes once however often it is set.
TEST_F(OctreeCasterTest, SingularRegionOfInterestDrawsNothingAndWarnsOnce) {
  Open(1);
  Look(glm::vec3(1.3f, 0.7f, 2.6f));
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  Case c;
  c.roi = true;
  Prepare(c);
  Settle();
  ASSERT_NE(Render(1.0f), std::vector<std::uint8_t>(k_size * k_size * 4, 0));
  TestSupport::LogCapture log;
  m_renderer.SetRoiBounds(glm::vec3(-0.5f, 0.0f, 0.0f), glm::vec3(0.5f, 0.0f, 1.0f), false);
  m_renderer.SetRoiTransform(glm::mat4(0.0f));
  for (int c4 = 0; c4 < 4; ++c4)
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(m_renderer.GetRoiInverseTransform()[c4][r]));
  const std::vector<std::uint8_t> picture = Render(1.0f);
  std::size_t lit = 0;
  for (std::size_t i = 0; i < picture.size(); i += 4) lit += picture[i] | picture[i + 1] | picture[i + 2];
  EXPECT_EQ(lit, 0u);
  EXPECT_EQ(log.Count("The region of interest has no volume"), 1u);
  m_renderer.SetRoiBounds(glm::vec3(0.0f), glm::vec3(0.0f), true);
}

}  // namespace
