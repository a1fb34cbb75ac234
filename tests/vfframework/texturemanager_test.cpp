// The texture cache over the virtual file system: shared while held, loaded
// again once let go, the first load's format kept, the directory joined to
// the name, and a missing file asserted without losing the texture object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/messagebox.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

// The directory, the fixtures and the archive are made once for the suite, while the texture
// folder and the message box handler are set again for each test. The manager is one shared
// instance, so a test that changes its directory would otherwise affect the next one.
class TextureManagerTest : public TestSupport::GlTest {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TestSupport::TempDir();
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/make_pvr_fixtures.py") +
                                " " + TestSupport::ShellQuote((*s_dir / "Textures").string());
    s_scriptStatus = TestSupport::RunCommand(command);
    VF::FileSystem::AddResourcesSearchPath(s_dir->Path());
    // An archive made by Python's zipfile (with the folder entry that the
    // reader needs to find nested names) holds two entries that exist
    // nowhere else: a whole BC3 file and one cut inside its data. Archive
    // entries reach the reader as memory streams.
    const std::string zip = (*s_dir / "textures.zip").string();
    const std::string bc3 = (*s_dir / "Textures" / "bc3.pvr").string();
    const std::string script =
        "import sys, zipfile\n"
        "data = open(sys.argv[2], 'rb').read()\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as archive:\n"
        "    archive.writestr('Textures/', b'')\n"
        "    archive.writestr('Textures/archived.pvr', data)\n"
        "    archive.writestr('Textures/archived_cut.pvr', data[:-5])\n";
    // The archive script reads bc3.pvr, which the first script has to have written. Its own status
    // then replaces the first one, so a failure in either step leaves a nonzero value for SetUp to
    // find.
    if (s_scriptStatus == 0) {
      s_scriptStatus = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(script) +
                                               " " + TestSupport::ShellQuote(zip) + " " + TestSupport::ShellQuote(bc3));
    }
    if (s_scriptStatus == 0) {
      VF::FileHandle archive(new VF::NativeFile(zip, VF::IFile::FILE_READ), zip);
      VF::FileSystem::AddArchive(std::make_shared<VF::ZipReader>(archive));
    }
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  void SetUp() override {
    TestSupport::GlTest::SetUp();
    // The suite setup only records its status. Checking it here stops each test before it runs
    // without its fixtures.
    ASSERT_EQ(s_scriptStatus, 0) << "make_pvr_fixtures.py failed";
    // JoinsTheDirectoryAndTheName ends with an empty directory set in the shared manager, so the
    // folder is put back before each test.
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    // The lambda captures this fixture, so TearDown must put the saved handler back before the
    // object goes away. Answering Cancel lets the code under test go on after a failed check.
    m_savedHandler = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_boxes.push_back(request.text);
      return Platform::k_answerCancel;  // "Continue"
    });
  }
  void TearDown() override {
    Platform::SetMessageBoxHandler(m_savedHandler);
    TestSupport::GlTest::TearDown();
  }

  // Puts a fixture under another name in the texture folder.
  static void Place(const std::string& fixture, const std::string& name) {
    TestSupport::WriteFileBytes(*s_dir / "Textures" / name,
                                TestSupport::ReadFileBytes(*s_dir / "Textures" / (fixture + ".pvr")));
  }

  static GLint InternalFormat(VF::Texture& texture) {
    // The level query reads whatever texture is bound to the target, so the texture has to be
    // bound first. Level 0 stands for the whole texture here.
    texture.Bind(0);
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
    texture.Unbind();
    return value;
  }

  static TestSupport::TempDir* s_dir;
  static int s_scriptStatus;
  std::vector<std::string> m_boxes;
  Platform::MessageBoxHandler m_savedHandler;
};

TestSupport::TempDir* TextureManagerTest::s_dir = nullptr;
// Starts nonzero, so that only scripts that ran and succeeded let the tests go on.
int TextureManagerTest::s_scriptStatus = -1;

TEST_F(TextureManagerTest, SharesWhileHeldAndLoadsAgainAfterRelease) {
  TextureManager& manager = TextureManager::GetInstance();
  // The two fixtures differ in width, 64 for rgba and 32 for bc1, so the width tells which file
  // content a texture came from.
  Place("rgba", "swap.pvr");
  VF::TexturePtr first = manager.GetTexture("swap.pvr", false);
  ASSERT_EQ(first->GetWidth(), 64);
  // While held, the cache answers without looking at the file.
  Place("bc1", "swap.pvr");
  VF::TexturePtr second = manager.GetTexture("swap.pvr", false);
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(second->GetWidth(), 64);

  // LoadTexture never looks at the cache.
  VF::TexturePtr loaded = manager.LoadTexture("swap.pvr", false);
  // The first texture is still held here, so a different address proves a separate object and not
  // reused memory.
  EXPECT_NE(loaded.get(), first.get());
  EXPECT_EQ(loaded->GetPixelFormat(), 7u);

  // Both pointers have to go, since either one alone would keep the cached texture alive and the
  // old 64 wide image would come back.
  first.reset();
  second.reset();
  VF::TexturePtr reloaded = manager.GetTexture("swap.pvr", false);
  EXPECT_EQ(reloaded->GetPixelFormat(), 7u);
  EXPECT_EQ(reloaded->GetWidth(), 32);
  // The flag differs from the one used for the reload, yet the held texture is returned: the
  // lookup goes by the name alone.
  EXPECT_EQ(manager.GetTexture("swap.pvr", true).get(), reloaded.get());
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(TextureManagerTest, KeepsTheFormatOfTheFirstLoadWhileHeld) {
  TextureManager& manager = TextureManager::GetInstance();
  VF::TexturePtr linear = manager.GetTexture("rgba.pvr", false);
  VF::TexturePtr asked = manager.GetTexture("rgba.pvr", true);
  EXPECT_EQ(asked.get(), linear.get());
  // The request with true got the texture loaded with false, so the format is still the linear
  // one. A caller that needs the other format has to wait until no one holds the first.
  EXPECT_EQ(InternalFormat(*asked), GL_RGBA8);

  linear.reset();
  asked.reset();
  VF::TexturePtr srgb = manager.GetTexture("rgba.pvr", true);
  EXPECT_EQ(InternalFormat(*srgb), GL_SRGB8_ALPHA8);
}

TEST_F(TextureManagerTest, JoinsTheDirectoryAndTheName) {
  struct Case {
    const char* directory;
    const char* name;
  };
  // All three pairs have to reach Textures/metadata.pvr: with the separator given, with it left
  // out, and with the folder carried by the name.
  const Case cases[] = {{"Textures/", "metadata.pvr"}, {"Textures", "metadata.pvr"}, {"", "Textures/metadata.pvr"}};
  TextureManager& manager = TextureManager::GetInstance();
  for (const Case& test : cases) {
    manager.SetTextureDirectory(test.directory);
    // LoadTexture passes by the cache, so each pair has to find the file itself and cannot pass on
    // an earlier result.
    VF::TexturePtr texture = manager.LoadTexture(test.name, false);
    EXPECT_EQ(texture->GetWidth(), 8) << "'" << test.directory << "' + '" << test.name << "'";
  }
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(TextureManagerTest, MissingFileAssertsAndGivesAnEmptyTexture) {
  VF::TexturePtr texture = TextureManager::GetInstance().GetTexture("missing.pvr", false);
  // One box is expected; its Cancel answer lets GetTexture go on and return an object.
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_NE(m_boxes[0].find("Texture 'missing.pvr' can not be found."), std::string::npos) << m_boxes[0];
  EXPECT_NE(m_boxes[0].find("file.Valid() - is false"), std::string::npos) << m_boxes[0];
  ASSERT_NE(texture, nullptr);
  // The object owns a real GL name although no image was loaded, so callers can still bind it.
  // Width and level count stay 0 to show that it is empty.
  EXPECT_NE(texture->GetName(), VF::Texture::k_noName);
  EXPECT_NE(texture->GetName(), 0u);
  EXPECT_EQ(texture->GetWidth(), 0);
  EXPECT_EQ(texture->GetMipLevels(), 0);
}

TEST_F(TextureManagerTest, ArchiveEntriesAreReadFromMemoryAndCheckedLikeFiles) {
  TextureManager& manager = TextureManager::GetInstance();
  VF::TexturePtr whole = manager.GetTexture("archived.pvr", false);
  EXPECT_EQ(whole->GetPixelFormat(), 11u);
  EXPECT_EQ(whole->GetMipLevels(), 6);
  whole->Bind(0);
  GLint width = 0;
  // Level 5 is the last of the six. A width halves from level to level, as in 32, 16, 8, 4, 2, 1,
  // so reaching 1 here shows the chain was uploaded to its end.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 5, GL_TEXTURE_WIDTH, &width);
  whole->Unbind();
  EXPECT_EQ(width, 1);

  // Capturing starts after the whole entry was loaded, so the message can only come from the cut
  // one.
  TestSupport::LogCapture log;
  VF::TexturePtr cut = manager.GetTexture("archived_cut.pvr", false);
  EXPECT_TRUE(log.Has("truncated")) << log.Text();
  EXPECT_EQ(cut->GetWidth(), 0);
  cut->Bind(0);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  cut->Unbind();
  // The variable still held 1 from the query above, so 0 shows that GL itself has no image at
  // level 0. The cut data was not uploaded in part.
  EXPECT_EQ(width, 0);
  // Cut data is reported in the log only, whereas a missing file raises a box.
  EXPECT_TRUE(m_boxes.empty());
}

}  // namespace
