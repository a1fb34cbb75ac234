// The material factory on a real context: the kind chosen for each effect,
// the instance names and the PVR textures on their units, the list read
// from "Materials.xml" (the later of two materials of a name wins), and a
// missing or unparsable list, which leaves scene proxies without material.
//
// The resources come from a temp folder of this process alone: its own
// "Materials.xml" (rewritten per test), the source tree's shaders and small
// PVR textures; data.vf is not mounted, so nothing hides a missing list.
#include "materialmanager/materialfactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bdaefixtures.h"
#include "platform/messagebox.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfeffectrecord.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

namespace fs = std::filesystem;

// A 1x1 uncompressed RGBA8 PVR (version 3 header, no metadata).
std::string OnePixelPvr(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The thirteen 32-bit words are copied in the machine's own byte order and make 52 bytes. The
  // four colour bytes that follow are the whole pixel data, so the file is 56 bytes long.
  const std::uint32_t header[13] = {0x03525650u, 0, 0x61626772u /* "rgba" */, 0x08080808u, 0, 0, 1, 1, 1, 1, 1, 1, 0};
  std::string bytes(reinterpret_cast<const char*>(header), sizeof(header));
  bytes += static_cast<char>(r);
  bytes += static_cast<char>(g);
  bytes += static_cast<char>(b);
  bytes += static_cast<char>(255);
  return bytes;
}

// The resource folder is shared by the whole suite, while the material list is set up anew for
// each test: SetUp deletes it, and a test that needs one writes it before it calls
// LoadMaterialList. A message box raised during a test counts as a failure, which TearDown
// reports.
class MaterialFactoryTest : public TestSupport::GlTest {
 protected:
  // Runs once before the first test of the suite, so the shader link and the textures made here
  // stay in place for all of them.
  static void SetUpTestSuite() {
    // The scene files' folder is the resource folder of this process.
    if (BdaeFixtures::Get().status != 0) return;
    const fs::path dir = BdaeFixtures::Get().dir.Path();
    // The shaders are linked, not copied, so the tests compile the files of the source tree. This
    // overload throws if the link already exists, so it can run only once per folder.
    fs::create_directory_symlink(fs::path(VOXMIRA_RESOURCES_DIR) / "shaders", dir / "shaders");
    // The dot in the folder name gives the factory a texture path whose last dot does not start an
    // extension.
    fs::create_directories(dir / "Textures" / "folder.v2");
    const char* const names[] = {"glass.pvr", "room.pvr", "room_lm.pvr",
                                 "baked.pvr", "wall.pvr", "folder.v2/plain.pvr"};
    // Gives each texture its own red value: 10 for glass.pvr, 50 for room.pvr and so on up to 210
    // for the sixth. A seventh name would still get 250, but an eighth would wrap around to 34.
    std::uint8_t shade = 10;
    for (const char* name : names) {
      TestSupport::WriteFileBytes(dir / "Textures" / name, OnePixelPvr(shade, 0, 0));
      shade = static_cast<std::uint8_t>(shade + 40);
    }
  }

  // The base class goes first because the rest of the set-up and the tests need its GL context.
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a half-made
    // folder.
    ASSERT_EQ(BdaeFixtures::Get().status, 0) << "make_bdae.py failed";
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    // Records the text instead of opening a box, which would block an unattended run. The lambda
    // holds this fixture's address, so it has to be uninstalled before the fixture is destroyed.
    m_savedHandler = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_boxes.push_back(request.text);
      return Platform::k_answerCancel;
    });
    // Removing a file that is not there is no error, so this also works for the first test.
    // Without it a test would see the list its predecessor wrote.
    fs::remove(ListPath());
  }
  // Undoes SetUp in reverse order, with the GL base class last.
  void TearDown() override {
    Platform::SetMessageBoxHandler(m_savedHandler);
    // gtest evaluates the streamed part only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
    TestSupport::GlTest::TearDown();
  }

  static fs::path ListPath() { return BdaeFixtures::Get().dir / "Materials.xml"; }
  static void WriteList(const std::string& text) { TestSupport::WriteFileBytes(ListPath(), text); }
  // Copies the list from the resource tree, so the tests that use it also check the real data file
  // and not just the code.
  static void WriteShippedList() {
    WriteList(TestSupport::ReadFileBytes(fs::path(VOXMIRA_RESOURCES_DIR) / "Materials.xml"));
  }

  Platform::MessageBoxHandler m_savedHandler;
  // Texts of the boxes raised during the current test, in order. gtest builds a new fixture object
  // per test, so it starts empty.
  std::vector<std::string> m_boxes;
};

// Leaves the numeric value and the colour at their defaults; the kind alone marks the property as
// a texture.
VF::EffectProperty Texture(const char* name) {
  VF::EffectProperty property;
  property.kind = VF::EffectProperty::k_kindTexture;
  property.texture = name;
  return property;
}

VF::EffectProperty Value(float value) {
  VF::EffectProperty property;
  property.kind = VF::EffectProperty::k_kindValue;
  property.value = value;
  return property;
}

// A colour has the same kind as a plain number, so the factory must not take it for a texture.
// Alpha is fixed at 1.
VF::EffectProperty Colour(float r, float g, float b) {
  VF::EffectProperty property = Value(0.0f);
  property.color = {r, g, b, 1.0f};
  return property;
}

// Only a dot after the last separator starts an extension, and both slashes count as separators.
// In "dir.v2/plain" the last dot belongs to the folder, so ".pvr" is appended; in "dir/a.b.tga"
// only ".tga" is replaced. A trailing dot is an empty extension, and an empty name becomes just
// ".pvr".
TEST(MaterialFactoryNames, PvrReplacesTheExtensionAfterTheLastDot) {
  struct Case {
    const char* given;
    const char* expected;
  };
  const Case cases[] = {
      {"wall.png", "wall.pvr"},
      {"wall.jpeg", "wall.pvr"},
      {"room_lm.tga", "room_lm.pvr"},
      {"plain", "plain.pvr"},
      {"a", "a.pvr"},
      {"x.", "x.pvr"},
      {"dir.v2/plain", "dir.v2/plain.pvr"},
      {"dir.v2\\plain", "dir.v2\\plain.pvr"},
      {"dir/a.b.tga", "dir/a.b.pvr"},
      {"", ".pvr"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaterialFactory::PvrName(c.given), c.expected) << c.given;
}

TEST_F(MaterialFactoryTest, ShippedListDefinesTheFiveKindsWithWorkingPrograms) {
  WriteShippedList();
  MaterialFactory factory;
  // Has to exist before the load, since the messages checked below are written during it.
  TestSupport::LogCapture log;
  factory.LoadMaterialList();
  EXPECT_TRUE(log.Has("I: Reading material list: Materials.xml")) << log.Text();
  for (const char* kind : {"GlassDisplay", "UnlitTexture", "LitTextureLightmap", "LitTexture", "LitColor"}) {
    SCOPED_TRACE(kind);
    // Fatal, because at() on the next line would throw for a missing kind.
    ASSERT_EQ(factory.GetMaterials().count(kind), 1u);
    const VF::MaterialPtr& material = factory.GetMaterials().at(kind);
    EXPECT_EQ(material->GetName(), kind);
    ASSERT_NE(material->GetShader(), nullptr);
    EXPECT_NE(material->GetShader()->GetProgram(), VF::Shader::k_noProgram);
    // What the drawing code feeds every scene material.
    EXPECT_NE(material->GetShader()->GetUniform("u_VP").location, -1);
  }
  // The lighting values are global: one value for every material.
  for (const char* global : {"u_sunDirection", "u_sunLuminance", "u_skyLuminance"}) {
    const VF::Parameter* parameter = factory.GetMaterials().at("LitColor")->FindParameter(global);
    ASSERT_NE(parameter, nullptr) << global;
    EXPECT_TRUE(parameter->IsGlobal()) << global;
  }
  // Covers the whole load, so an error logged while the materials were being made fails the test
  // even if all five are present.
  EXPECT_FALSE(log.Has("E: ")) << log.Text();
}

// Builds one effect record per rule and compares the instance made from it. Where several rules
// could apply, the cases fix the order: glass comes before the diffuse texture, and ambient with
// diffuse comes before the light map.
TEST_F(MaterialFactoryTest, EffectChoosesTheKindAndItsTextures) {
  WriteShippedList();
  MaterialFactory factory;
  factory.LoadMaterialList();

  // The record is stored by value, so the blocks below can go on changing the same effect after
  // each push. The textures are listed in unit order, starting at unit 0.
  struct Case {
    const char* label;
    VF::EffectRecord effect;
    const char* instanceName;
    const char* material;
    std::vector<std::string> textures;
  };
  std::vector<Case> cases;
  {
    VF::EffectRecord e;
    e.transparency = Value(0.9f);
    e.diffuse = Texture("glass.tga");
    cases.push_back({"glass at 0.9 over a diffuse texture", e, "MaterialFactoryGlassDisplay", "GlassDisplay", {}});
    // The limit itself is excluded. As a float 0.8 is slightly larger than the double 0.8, so a
    // comparison made in double would wrongly call this one glass.
    e.transparency = Value(0.8f);
    cases.push_back({"0.8 is not glass", e, "MaterialFactoryLitTexture", "LitTexture", {"glass.pvr"}});
    // The next float above the limit, so the limit is pinned from both sides with no gap between
    // the two cases.
    e.transparency = Value(std::nextafter(0.8f, 1.0f));
    cases.push_back({"just above 0.8 is glass", e, "MaterialFactoryGlassDisplay", "GlassDisplay", {}});
  }
  {
    VF::EffectRecord e;
    e.transparency = Texture("x.tga");
    // The value alone would pass the glass limit, so this shows that the kind of the property is
    // looked at as well. With no diffuse texture the effect ends up as LitColor.
    e.transparency.value = 0.95f;
    cases.push_back({"a transparency texture is not glass", e, "MaterialFactoryLitColor", "LitColor", {}});
  }
  {
    VF::EffectRecord e;
    e.diffuse = Texture("room.tga");
    e.emission = Texture("room_lm.tga");
    cases.push_back(
        {"light map", e, "MaterialFactoryLitTextureLightmap", "LitTextureLightmap", {"room.pvr", "room_lm.pvr"}});
    // The record still has its diffuse and emission textures, so it also meets the light map rule.
    // The ambient texture wins, and it is the only one bound.
    e.ambient = Texture("baked.png");
    cases.push_back({"ambient and diffuse", e, "MaterialFactoryUnlitTexture", "UnlitTexture", {"baked.pvr"}});
  }
  {
    VF::EffectRecord e;
    e.diffuse = Texture("wall.jpeg");
    cases.push_back({"diffuse texture", e, "MaterialFactoryLitTexture", "LitTexture", {"wall.pvr"}});
    e.diffuse = Texture("folder.v2/plain");
    cases.push_back(
        {"diffuse texture without extension", e, "MaterialFactoryLitTexture", "LitTexture", {"folder.v2/plain.pvr"}});
  }
  {
    VF::EffectRecord e;
    // Ambient and emission textures do not count without a diffuse texture: the effect falls
    // through to LitColor and binds none.
    e.diffuse = Colour(1, 0, 0);
    e.ambient = Texture("baked.png");
    e.emission = Texture("room_lm.tga");
    cases.push_back({"diffuse colour", e, "MaterialFactoryLitColor", "LitColor", {}});
    cases.push_back({"empty record", VF::EffectRecord(), "MaterialFactoryLitColor", "LitColor", {}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::shared_ptr<VF::MaterialInstance> instance = factory.CreateMaterial(c.effect, "unused");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetName(), c.instanceName);
    EXPECT_EQ(instance->GetMaterial(), factory.GetMaterials().at(c.material));
    // The material's defaults, nothing of the effect's colours.
    EXPECT_EQ(instance->GetValues(), instance->GetMaterial()->GetDefaultValues());
    // Fatal, because the loop below indexes the instance's textures by the expected count.
    ASSERT_EQ(instance->GetTextures().size(), c.textures.size());
    for (std::size_t unit = 0; unit < c.textures.size(); ++unit) {
      // The manager shares a texture while anyone holds it.
      EXPECT_EQ(instance->GetTextures()[unit], TextureManager::GetInstance().GetTexture(c.textures[unit], true))
          << "unit " << unit << " should hold " << c.textures[unit];
      // The comparison above holds for whatever object the manager shares under that name, so the
      // width shows that the file was really read.
      EXPECT_EQ(instance->GetTextures()[unit]->GetWidth(), 1) << c.textures[unit] << " was not loaded";
    }
    // Never cached: every call makes a new instance.
    EXPECT_NE(factory.CreateMaterial(c.effect, "unused"), instance);
  }
}

// The same rules, but with the effects read from a scene file by the reader, which calls the
// factory for its proxies.
TEST_F(MaterialFactoryTest, SceneFileEffectsGetTheirKinds) {
  WriteShippedList();
  MaterialFactory factory;
  factory.LoadMaterialList();
  VF::SceneReader reader;
  reader.SetMaterialFactory(&factory);
  // The caller owns the loaded tree. It is declared after the factory and the reader, so it is
  // destroyed before them.
  std::unique_ptr<VF::SceneNode> root(reader.Load("effects.bdae", false));
  ASSERT_NE(root, nullptr);
  struct Case {
    const char* node;
    const char* instanceName;
    std::size_t textures;
  };
  const Case cases[] = {
      {"glass09", "MaterialFactoryGlassDisplay", 0},  {"glass08", "MaterialFactoryLitTexture", 1},
      {"glassTexture", "MaterialFactoryLitColor", 0}, {"lightmap", "MaterialFactoryLitTextureLightmap", 2},
      {"unlit", "MaterialFactoryUnlitTexture", 1},    {"lit", "MaterialFactoryLitTexture", 1},
      {"colour", "MaterialFactoryLitColor", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    VF::SceneNode* node = root->FindChild(c.node);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetProxies().size(), 1u);
    const std::shared_ptr<VF::MaterialInstance>& material = node->GetProxies()[0].GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), c.instanceName);
    EXPECT_EQ(material->GetTextures().size(), c.textures);
  }
  // Has no null checks of its own: the assertions in the loop above end the test if a node, proxy
  // or material is missing.
  const auto& unitZero = [&](const char* node) {
    return root->FindChild(node)->GetProxies()[0].GetMaterial()->GetTextures()[0];
  };
  EXPECT_EQ(unitZero("unlit"), TextureManager::GetInstance().GetTexture("baked.pvr", true));
  EXPECT_EQ(unitZero("lightmap"), TextureManager::GetInstance().GetTexture("room.pvr", true));
  EXPECT_EQ(root->FindChild("lightmap")->GetProxies()[0].GetMaterial()->GetTextures()[1],
            TextureManager::GetInstance().GetTexture("room_lm.pvr", true));
}

// The two LitColor entries differ only in their fragment shader, which tells which one was kept.
// The second <materials> element is not read, so "Ignored" must not show up and the map holds
// exactly LitColor and Extra.
TEST_F(MaterialFactoryTest, LaterMaterialOfANameWinsAndOthersAreKept) {
  WriteList(R"(<?xml version="1.0"?>
<materials>
  <material name="LitColor"><shader vs="scene/instanced.vs" fs="scene/glass.fs"/></material>
  <material name="Extra"><shader vs="scene/textured.vs" fs="scene/unlittexture.fs"/></material>
  <material name="LitColor"><shader vs="scene/instanced.vs" fs="scene/litcolor.fs"/></material>
</materials>
<materials><material name="Ignored"><shader vs="scene/instanced.vs" fs="scene/litcolor.fs"/></material></materials>)");
  MaterialFactory factory;
  factory.LoadMaterialList();
  ASSERT_EQ(factory.GetMaterials().size(), 2u);
  // The manager hands out one shared object per shader combination, so comparing pointers is
  // enough. It takes the fragment shader first, unlike the order in the XML.
  EXPECT_EQ(factory.GetMaterials().at("LitColor")->GetShader(),
            ShaderManager::GetInstance().GetShader("scene/litcolor.fs", "scene/instanced.vs", ""));
  EXPECT_EQ(factory.GetMaterials().count("Extra"), 1u);
  EXPECT_EQ(factory.CreateMaterial(VF::EffectRecord(), "")->GetMaterial(), factory.GetMaterials().at("LitColor"));
}

TEST_F(MaterialFactoryTest, MissingListIsLoggedAndLeavesProxiesWithoutMaterial) {
  MaterialFactory factory;
  TestSupport::LogCapture log;
  factory.LoadMaterialList();
  EXPECT_TRUE(log.Has("E: Missing file: Materials.xml\nFile:")) << log.Text();
  EXPECT_TRUE(factory.GetMaterials().empty());

  VF::EffectRecord glass;
  glass.transparency = Value(0.9f);
  EXPECT_EQ(factory.CreateMaterial(glass, ""), nullptr);
  // The second call is there for the log count: it must fail in the same way without a second
  // report.
  EXPECT_EQ(factory.CreateMaterial(glass, ""), nullptr);
  EXPECT_EQ(log.Count("has no material GlassDisplay"), 1u) << "reported once per kind: " << log.Text();

  VF::SceneReader reader;
  reader.SetMaterialFactory(&factory);
  std::unique_ptr<VF::SceneNode> root(reader.Load("effects.bdae", false));
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetChildCount(), 7);
  for (int i = 0; i < root->GetChildCount(); ++i) {
    ASSERT_EQ(root->GetChild(i)->GetProxies().size(), 1u);
    // A missing material does not stop the scene from loading; the proxy is kept with a null one.
    EXPECT_EQ(root->GetChild(i)->GetProxies()[0].GetMaterial(), nullptr) << root->GetChild(i)->GetName();
  }

  // Drawing such a scene draws nothing and survives.
  root->UploadMeshes(true);
  VF::Camera camera;
  camera.SetFieldOfView(60.0f, 1.0f);
  camera.SetClipPlanes(0.1f, 10.0f);
  camera.SetUp({0.0f, 0.0f, 1.0f});
  // Comes after the setters, so that the matrices are computed from the values just set.
  camera.Update();
  // Closes the frame so far, so that earlier draw calls do not end up in the count checked below.
  RenderStats::GetInstance().EndFrame(0.0f);
  VF::Scene scene;
  scene.Add(root.get());
  EXPECT_EQ(scene.GetProxies().size(), 7u);
  scene.Draw(camera);
  // Draw uses up the proxy list, so a scene has to be filled again for each frame.
  EXPECT_TRUE(scene.GetProxies().empty());
  RenderStats::GetInstance().EndFrame(0.0f);
  EXPECT_EQ(RenderStats::GetInstance().GetDrawCalls(), 0);
}

// The first text lacks the closing </materials>, the second breaks off inside an attribute and the
// third is well-formed XML with another root. Each must leave the map empty, even though the first
// contains a complete material.
TEST_F(MaterialFactoryTest, UnparsableOrRootlessListIsLogged) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"<materials><material name=\"LitColor\"><shader vs=\"a\" fs=\"b\"/></material>",
       "E: Materials.xml does not parse: Start-end tags mismatch"},
      {"<materials><material name=", "E: Materials.xml does not parse: "},
      {"<list><material name=\"LitColor\"/></list>", "E: Materials.xml holds no <materials> element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteList(c.text);
    MaterialFactory factory;
    TestSupport::LogCapture log;
    factory.LoadMaterialList();
    EXPECT_TRUE(log.Has(c.message)) << log.Text();
    EXPECT_TRUE(factory.GetMaterials().empty());
  }
}

}  // namespace
