// The ray caster's colour map: active only with results in, a raster
// attached and a slice chosen (mode 3 switches it off); its upload puts the
// chosen slice on texture unit 5, and the volume pass then draws with it
// instead of the render's palette.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "octreecasterfixture.h"
#include "raycaster/raycaster.h"
#include "support/densevoxelrendererprobe.h"
#include "support/sessioncore.h"
#include "support/testproject.h"

namespace {

using OctreeCasterTesting::OctreeDrawTest;

// The binding query answers for the active unit only, so unit 5 is selected first. Unit 0 is made
// active again because the callers go on drawing, and one later checks which unit is active.
GLint TextureOnUnit5() {
  GLint bound = 0;
  glActiveTexture(GL_TEXTURE5);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glActiveTexture(GL_TEXTURE0);
  return bound;
}

// Three RGBA slices of 5 x 3 texels, every byte different.
std::shared_ptr<Raster> Slices() {
  // 5 x 3 x 3 texels of 4 bytes are 180 bytes. The factor 7 is odd, so i * 7 + 3 does not repeat
  // modulo 256 within them: slice 0 starts with 3, slice 1 (byte 60) with 423 - 256 = 167. A wrong
  // slice or a shifted row therefore cannot compare equal.
  auto raster = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(5, 3, 3)));
  for (std::size_t i = 0; i < raster->GetDataSize(); ++i) raster->GetData()[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return raster;
}

// One ray of four values, passed for all three arguments, is enough to count as results; the
// values themselves are not checked.
void IngestOneRay(RayCaster& caster) {
  const std::vector<std::vector<float>> ray(1, std::vector<float>(4, 1.0f));
  caster.IngestRayResults(ray, ray, ray);
}

TEST_F(OctreeDrawTest, TheRayColourMapIsActiveWithResultsARasterAndASliceChosen) {
  TestSupport::SessionCore core;
  TestSupport::TestProject project(&core);
  RayCaster* caster = project.GetRayCaster();
  ASSERT_NE(caster, nullptr);
  struct Case {
    bool results, raster;
    int mode;
    bool active;
  };
  // Each row after the first changes one condition of the active case. Mode 2, the last of the
  // three slices, must still be active, where mode 3 is not.
  for (const Case c : {Case{true, true, 0, true}, Case{false, true, 0, false}, Case{true, false, 0, false},
                       Case{true, true, 3, false}, Case{true, true, 2, true}}) {
    // The caster is shared by all rows: without the reset, the second row would still hold the
    // first row's results.
    caster->Reset();
    if (c.results) IngestOneRay(*caster);
    caster->SetRayColorMap(c.raster ? Slices() : nullptr);
    caster->SetRayColorMapMode(c.mode);
    EXPECT_EQ(caster->IsRayColorMapActive(), c.active) << c.results << c.raster << c.mode;
  }
}

TEST_F(OctreeDrawTest, TheUploadPutsTheChosenSliceOnUnit5AndTheVolumePassDrawsWithIt) {
  m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1);
  TestSupport::SessionCore core;
  TestSupport::TestProject project(&core);
  core.SetProject(&project);
  m_driver = std::make_unique<OctreeDriver>();
  m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, &core, false, project.GetROIManager());
  m_driver->SetUseFakeHeadPosition(true);
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  RayCaster* caster = project.GetRayCaster();
  ASSERT_NE(caster, nullptr);
  EXPECT_EQ(caster->GetRayColorMapTexture(), 0u) << "made at the first upload, not with the caster";

  Draw();
  // Taken while the caster has no results, so this is the texture the volume pass binds by itself.
  const GLint palette = TextureOnUnit5();
  const std::shared_ptr<Raster> slices = Slices();
  caster->SetRayColorMap(slices);
  caster->SetRayColorMapMode(1);
  IngestOneRay(*caster);
  ASSERT_TRUE(caster->IsRayColorMapActive());
  Draw();
  const GLuint texture = caster->GetRayColorMapTexture();
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(TextureOnUnit5(), static_cast<GLint>(texture));
  EXPECT_NE(palette, static_cast<GLint>(texture));

  // Called directly, with unit 0 active beforehand, to check that the upload leaves that unit
  // active.
  caster->UploadRayColorMap();
  GLint active = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE0);
  glActiveTexture(GL_TEXTURE5);
  // One slice is 60 bytes. Its rows of 20 bytes are multiples of the pack alignment of 4, so the
  // read-back has no padding.
  std::vector<std::uint8_t> texels(5 * 3 * 4, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  EXPECT_EQ(0, std::memcmp(texels.data(), slices->GetScanLinePtr(0, 1), texels.size())) << "slice 1";
  GLint value = 0;
  const std::pair<GLenum, GLint> parameters[] = {{GL_TEXTURE_MIN_FILTER, GL_NEAREST},
                                                 {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                                                 {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                                                 {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}};
  for (const auto& [name, expected] : parameters) {
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    EXPECT_EQ(value, expected) << name;
  }
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
  glActiveTexture(GL_TEXTURE0);

  // The volume pass's palette row takes another slice when one is chosen,
  // and reads nothing back while the slice stays.
  DenseVoxelRendererProbe probe(m_renderer);
  // This draw takes slice 1 into the palette row if needed, so that the count read next is a
  // settled baseline.
  Draw();
  const std::uint64_t readBacks = probe.PaletteReadBacks();
  Draw();
  EXPECT_EQ(probe.PaletteReadBacks(), readBacks) << "the same slice was read back again";
  caster->SetRayColorMapMode(2);
  Draw();
  EXPECT_EQ(probe.PaletteReadBacks(), readBacks + 1) << "the slice chosen was not taken";
  // The driver is a fixture member and would outlive the local core and project it was given, so
  // it goes first.
  m_driver.reset();
  core.SetProject(nullptr);
}

}  // namespace
