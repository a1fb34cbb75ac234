// The volume pass's colour map: with the project's ray caster holding a
// colour map, the caster's map is on texture unit 5 for the draw; without
// one, the render's palette is.
#include "octreecasterfixture.h"
#include "raycaster/raycaster.h"
#include "support/sessioncore.h"
#include "support/testproject.h"

namespace {

using OctreeCasterTesting::OctreeDrawTest;

GLint TextureOnUnit5() {
  GLint bound = 0;
  glActiveTexture(GL_TEXTURE5);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glActiveTexture(GL_TEXTURE0);
  return bound;
}

TEST_F(OctreeDrawTest, ARayCasterColourMapReplacesThePaletteOnUnit5) {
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

  Draw();
  const GLint palette = TextureOnUnit5();
  std::vector<std::uint8_t> map(256 * 4);
  for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i * 7);
  caster->SetColorMap(map);
  ASSERT_TRUE(caster->HasColorMap());
  Draw();
  EXPECT_EQ(TextureOnUnit5(), static_cast<GLint>(caster->GetColorMapTexture()));
  EXPECT_NE(palette, static_cast<GLint>(caster->GetColorMapTexture()));
  m_driver.reset();
  core.SetProject(nullptr);
}

}  // namespace
