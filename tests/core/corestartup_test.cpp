// Core and the application object at start-up, with the build's data.vf:
// the material list becomes the factory's five kinds, fonts.xml becomes the
// text engine's styles, and the application's start-up lights the
// materials and gives the text engine a program that draws.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "core/core.h"
#include "materialmanager/materialfactory.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vxapplication/vxapplication.h"

namespace {

// The tests share process-wide singletons (the text engine, the shader manager and the material
// library), so each test has to set or free the state it relies on.
class CoreStartupTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so nothing below runs
    // without the archive.
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
  }
};

// Looks the parameter up by name and reads its value out of the library's global array. A missing
// name fails the test here and returns -1 in each component, which matches none of the expected
// colours.
glm::vec3 GlobalVec3(const char* name) {
  VF::MaterialLibrary& library = VF::MaterialLibrary::GetInstance();
  const VF::Parameter* parameter = library.FindGlobal(name);
  EXPECT_NE(parameter, nullptr) << name;
  if (parameter == nullptr) return glm::vec3(-1.0f);
  glm::vec3 value;
  // GetWordIndex is the parameter's first word in the array; copying the bytes turns the words
  // from there on into x, y and z without reading the array through a vec3 pointer.
  std::memcpy(&value, &library.GetGlobalValues()[parameter->GetWordIndex()],
              sizeof(value));
  return value;
}

TEST_F(CoreStartupTest, DataOnlyCoreMakesNoFactoryAndReadsNoFonts) {
  // The engine is a single shared instance; freeing it first means an initialisation by an earlier
  // test cannot be mistaken for one by this Core.
  TextEngine::GetInstance().Free();
  Core core;
  EXPECT_EQ(core.GetMaterialFactory(), nullptr);
  EXPECT_FALSE(TextEngine::GetInstance().IsInitialised());
  // The same size as the full start-up test below passes, so only the false flag accounts for the
  // absent factory.
  Core dataOnly(glm::ivec2(72, 72), false);
  EXPECT_EQ(dataOnly.GetMaterialFactory(), nullptr);
  EXPECT_FALSE(TextEngine::GetInstance().IsInitialised());
}

TEST_F(CoreStartupTest, StartUpReadsFontsAndMaterialsAndLightsTheScene) {
  Core core(glm::ivec2(72, 72));
  // The cast gives null both for an absent factory and for one of another class, so one assertion
  // covers both.
  auto* factory = dynamic_cast<MaterialFactory*>(core.GetMaterialFactory());
  ASSERT_NE(factory, nullptr);
  for (const char* kind : {"GlassDisplay", "UnlitTexture", "LitTextureLightmap", "LitTexture", "LitColor"}) {
    EXPECT_EQ(factory->GetMaterials().count(kind), 1u) << kind;
  }

  TextEngine& text = TextEngine::GetInstance();
  ASSERT_TRUE(text.IsInitialised());
  std::vector<std::string> names;
  for (const FontStyle& style : text.GetFontStyles()) names.push_back(style.name);
  for (const char* name : {"Default", "Small", "Minimum"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  const int small = text.GetFontStyle("Small");
  // GetFontStyle returns an index into GetFontStyles, which holds only while the list is
  // unchanged.
  EXPECT_EQ(text.GetFontStyles()[small].name, "Small");

  // The test's context stands for the application's own window.
  vxApplication application;
  application.SetHasGlfw(true);
  application.Init();
  EXPECT_EQ(GlobalVec3("u_sunDirection"), glm::vec3(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(GlobalVec3("u_sunLuminance"), glm::vec3(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(GlobalVec3("u_skyLuminance"), glm::vec3(0.5f, 0.5f, 0.5f));

  // The program the start-up gave the text engine draws white text on black.
  const int width = m_gl->Width();
  const int height = m_gl->Height();
  // ReadPixelsRGBA below has to see what DrawText draws, so the drawing goes to the default
  // framebuffer over its whole area.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  text.SetDPI(72, 72);
  text.SetScreenSize({width, height});
  text.BuildTextMesh("Voxmira", glm::ivec4(255, 255, 255, 255), text.GetFontStyle("Default"), glm::vec2(10, 40), 0,
                     false);
  text.DrawText();
  glDisable(GL_BLEND);
  const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, width, height);
  std::size_t lit = 0;
  // Four bytes make a pixel, so the loop looks at red alone; with white text on black, red above
  // 128 means more than about half covered.
  for (std::size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 128 ? 1 : 0;
  EXPECT_GT(lit, 50u) << "the text drew nothing";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  text.Free();
}

}  // namespace
