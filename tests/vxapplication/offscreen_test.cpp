// Off-screen renders through the application: the sRGB path of a capture
// (a flat clear kept as its bytes, a drawn colour encoded on write), screen
// grabs with their row padding, the sizes of single and panorama captures,
// and the room's cube map as TGA files read back by PIL.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>


#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "dronecamera/dronecamera.h"
#include "support/dronecameraprobe.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "narration/narrationplayer.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vxapplication/notedproject.h"
#include "vxapplication/vxapplication.h"
#include "support/narrationplayerprobe.h"

namespace {

// The sRGB transfer function, from its definition.
int SrgbByte(double linear) {
  // Linear 0.3 takes the power branch: 1.055 * 0.3^(1/2.4) - 0.055 is about 0.584, which becomes
  // byte 149. The clamp keeps out-of-range input within 0 to 255.
  const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0));
}

// Gives each test its own initialised application with a flat background, a hidden room and a
// camera looking at the origin. The settings are reached through static calls and would outlast a
// test, so SetUp reads the four that get changed before touching them and TearDown writes them
// back.
class OffScreenTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // code below would go on without a working fixture.
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_savedSkybox = ConfigManager::GetIntVariable("skyboxID");
    m_savedGreen = ConfigManager::GetIntVariable("greenScreenColorARGB");
    m_savedMode = ConfigManager::GetStringVariable("videoCaptureMode");
    m_savedMsaa = ConfigManager::GetBoolVariable("useMSAA");
    m_app.SetDPI(72, 72);
    m_app.SetHasGlfw(true);
    ASSERT_EQ(m_app.Init(), 0);
    m_core = m_app.GetCore();
    m_app.SetScreenViewportSize({m_gl->Width(), m_gl->Height(), m_gl->Width(), m_gl->Height()});
    // A flat background and no room: the picture is what the test draws.
    ConfigManager::SetIntVariable("skyboxID", -2);
    // The value is laid out as ARGB, so the picture's bytes must be red 0x33, green 0x66, blue
    // 0x99. It is too large for a signed int, hence the unsigned literal and the cast.
    ConfigManager::SetIntVariable("greenScreenColorARGB", static_cast<int>(0xFF336699u));
    m_core->GetRoom()->SetRoomVisibleState(false);
    // From x = -4 looking along +x, the origin lies in the middle of the picture, which is where
    // the first test puts its sphere.
    VF::Camera* camera = m_core->GetCamera();
    camera->SetEye({-4.0f, 0.0f, 0.0f});
    camera->SetDirection({1.0f, 0.0f, 0.0f});
  }
  void TearDown() override {
    // The application is freed before the base fixture is torn down, in the reverse of the order
    // in SetUp.
    m_app.Free();
    ConfigManager::SetIntVariable("skyboxID", m_savedSkybox);
    ConfigManager::SetIntVariable("greenScreenColorARGB", m_savedGreen);
    ConfigManager::SetStringVariable("videoCaptureMode", m_savedMode);
    ConfigManager::SetBoolVariable("useMSAA", m_savedMsaa);
    GlTest::TearDown();
  }

  vxApplication m_app;
  // Obtained from m_app after Init succeeds; the fixture does not delete it.
  Core* m_core = nullptr;
  int m_savedSkybox = 0;
  int m_savedGreen = 0;
  std::string m_savedMode;
  bool m_savedMsaa = false;
};

// Runs the same scene with and without alpha and multisampling. The corner pixel, which the sphere
// does not reach, must equal the clear colour exactly, while the centre pixel must show the lit
// sphere after sRGB encoding.
TEST_F(OffScreenTest, AFlatClearKeepsItsBytesAndADrawnColourIsEncodedOnWrite) {
  const struct {
    bool alpha;
    bool msaa;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  const glm::vec4 srgb(1.0f, 0.5f, 0.25f, 1.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.alpha ? "RGBA" : "RGB") + (c.msaa ? ", multisampled" : ""));
    ConfigManager::SetBoolVariable("useMSAA", c.msaa);
    // A sphere in the middle, lit by the sky alone where it faces the
    // camera (the sun comes from behind it).
    m_core->GetInstancedMeshRenderer()->AddInstance(glm::mat4(1.0f), srgb);
    // Odd sides give an exact middle pixel, column 16 of row 8. An RGB row holds 99 bytes, not a
    // multiple of four, so rows are reached through GetScanLinePtr and not by multiplying the
    // width.
    const int w = 33, h = 17;
    const Raster picture = m_app.OffScreenRender({w, h}, c.alpha, 60.0f, false);
    // Cleared ahead of the assertions, so that neither the next case nor an early exit finds this
    // sphere still queued.
    m_core->GetInstancedMeshRenderer()->Clear();
    ASSERT_EQ(picture.GetDataType(), c.alpha ? Raster::RGBA8 : Raster::RGB8);
    ASSERT_EQ(picture.GetSize().x, w);
    ASSERT_EQ(picture.GetSize().y, h);
    const std::size_t bytes = c.alpha ? 4 : 3;
    const std::uint8_t* corner = picture.GetScanLinePtr(0, 0);
    EXPECT_EQ(corner[0], 0x33);
    EXPECT_EQ(corner[1], 0x66);
    EXPECT_EQ(corner[2], 0x99);
    if (c.alpha) EXPECT_EQ(corner[3], 255);
    const std::uint8_t* centre = picture.GetScanLinePtr(h / 2, 0) + bytes * (w / 2);
    for (int k = 0; k < 3; ++k) {
      // The instance colour is taken to linear with a 2.2 power, scaled by the 0.3 of light
      // expected here, then encoded. For 1.0, 0.5 and 0.25 this gives about 149, 72 and 32; the
      // tolerance of 2 absorbs rounding and the shader's arithmetic.
      const int want = SrgbByte(0.3 * std::pow(static_cast<double>(srgb[k]), 2.2));
      EXPECT_NEAR(centre[k], want, 2) << "channel " << k;
    }
  }
}

// No texture is passed to GrabScreen: it reads the one left bound to GL_TEXTURE_2D, so the binding
// has to stay in place until both grabs are done.
TEST_F(OffScreenTest, ScreenGrabsPadTheirRowsAndStartAtTheBottom) {
  for (bool alpha : {false, true}) {
    const int w = 5, h = 3;
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(w * h * 4));
    // The values wrap past 255, but a step of 5 shares no factor with 256, so all 60 bytes differ
    // and a swapped channel, column or row cannot go unnoticed.
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(17 + 5 * i);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Four is GL's default; the setting belongs to the context and would otherwise affect later
    // uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const Raster grab = m_app.GrabScreen({w, h}, alpha);
    const std::size_t pixelBytes = alpha ? 4 : 3;
    // Rounds a row up to a multiple of four bytes: 5 RGB pixels take 15 bytes and are padded to
    // 16, while 5 RGBA pixels take 20 and need no padding.
    const std::size_t rowBytes = (w * pixelBytes + 3) / 4 * 4;
    // Fatal on a mismatch, because the loops below index the data by this row size.
    ASSERT_EQ(grab.GetDataSize(), rowBytes * h);
    for (int row = 0; row < h; ++row) {
      for (int col = 0; col < w; ++col) {
        for (std::size_t k = 0; k < pixelBytes; ++k) {
          // The first uploaded row is the texture's bottom row.
          EXPECT_EQ(grab.GetData()[row * rowBytes + col * pixelBytes + k], texels[(row * w + col) * 4 + k])
              << row << "," << col << "," << k;
        }
      }
    }
    // A grab larger than the texture would write past its raster.
    TestSupport::LogCapture log;
    // One column too many is enough to be refused: the grab logs the texture's real size and
    // returns a raster still filled with zeros.
    const Raster tooLarge = m_app.GrabScreen({w + 1, h}, alpha);
    EXPECT_TRUE(log.Has("of a texture of 5 x 3")) << log.Text();
    EXPECT_TRUE(std::all_of(tooLarge.GetData(), tooLarge.GetData() + tooLarge.GetDataSize(),
                            [](std::uint8_t b) { return b == 0; }));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
  }
}

// A mono panorama takes its size from the asked width and is half as high; a stereo one takes it
// from the asked height, as wide as high for 360 degrees and half as wide for 180. The other asked
// side is ignored. The governing side is rounded down, so 67 gives 64 and 3 gives an empty
// picture.
TEST_F(OffScreenTest, CapturesHaveTheSizesTheirKindGives) {
  struct Case {
    const char* kind;
    glm::ivec2 asked;
    const char* mode;
    glm::ivec2 got;
  };
  const Case cases[] = {
      {"mono", {64, 10}, "Mono 360", {64, 32}},     {"mono", {67, 999}, "Mono 360", {64, 32}},
      {"stereo", {10, 64}, "Stereo 360", {64, 64}}, {"stereo", {999, 64}, "Stereo 180", {32, 64}},
      {"mono", {3, 64}, "Mono 360", {0, 0}},        {"stereo", {64, 3}, "Stereo 360", {0, 0}},
      {"single", {0, 8}, "", {0, 0}},               {"single", {8, -1}, "", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.asked.x) + " x " + std::to_string(c.asked.y));
    ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
    TestSupport::LogCapture log;
    Raster result;
    // Compared as std::string, since == on two char pointers would compare addresses.
    if (std::string(c.kind) == "mono") {
      result = m_app.OffScreenRenderMonoVR(c.asked, false);
    } else if (std::string(c.kind) == "stereo") {
      result = m_app.OffScreenRenderStereoVR(c.asked, false);
    } else {
      result = m_app.OffScreenRender(c.asked, false, 60.0f, false);
      EXPECT_TRUE(log.Has("nothing is rendered")) << log.Text();
    }
    EXPECT_EQ(result.GetSize().x, c.got.x);
    EXPECT_EQ(result.GetSize().y, c.got.y);
    // Holds for the empty results too: they keep their pixel type.
    EXPECT_EQ(result.GetDataType(), Raster::RGB8);
    // An empty raster has no middle pixel to read.
    if (c.got.x > 0) {
      // The flat background fills every direction.
      const std::uint8_t* middle = result.GetScanLinePtr(c.got.y / 2, 0) + 3 * (c.got.x / 2);
      EXPECT_EQ(middle[0], 0x33);
      EXPECT_EQ(middle[1], 0x66);
      EXPECT_EQ(middle[2], 0x99);
    }
  }
  // The panoramas leave the camera where the next frame expects it.
  EXPECT_EQ(m_core->GetCamera()->GetEye(), glm::vec3(0.0f, 1.0f, 2.0f));
}

TEST_F(OffScreenTest, TheCubeMapIsSixTgaFilesThatPilReads) {
  // Undoes the flat background of SetUp, under which opposite faces would look alike and fail the
  // script's comparison.
  ConfigManager::SetIntVariable("skyboxID", 0);
  m_core->GetRoom()->SetRoomVisibleState(true);
  TestSupport::TempDir dir;
  // GenerateCubeMap takes no folder and writes into the current directory. That directory is
  // shared by the whole process, so it is put back before anything is checked.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const bool written = m_app.GenerateCubeMap();
  std::filesystem::current_path(saved);
  EXPECT_TRUE(written);
  // A failed Python assert ends the script with a non-zero status, which the check on RunCommand
  // reports together with the output.
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "import numpy as np\n"
      "folder = sys.argv[1]\n"
      "pictures = {}\n"
      "for name in ['xp', 'xn', 'yp', 'yn', 'zp', 'zn']:\n"
      "    image = Image.open(folder + '/' + name + '.tga')\n"
      "    assert image.format == 'TGA' and image.mode == 'RGB' and image.size == (512, 512), (name, image.mode)\n"
      "    pictures[name] = np.asarray(image)\n"
      "# From the middle of the room the walls and the floor are seen (the\n"
      "# room has no ceiling to show), and views along opposite axes differ.\n"
      "for name in ['xp', 'xn', 'yp', 'yn', 'zn']:\n"
      "    assert pictures[name].max() > 0, name + ' is black'\n"
      "for a, b in [('xp', 'xn'), ('yp', 'yn'), ('zp', 'zn')]:\n"
      "    assert not np.array_equal(pictures[a], pictures[b]), a + ' equals ' + b\n"
      "print('ok')\n";
  TestSupport::WriteFileBytes(dir / "check.py", script);
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote((dir / "check.py").string()) +
                                        " " + TestSupport::ShellQuote(dir.Path().string()),
                                    &output),
            0)
      << output;

  // A folder that cannot be written (it is gone, which no user can write
  // into): every face is still tried, each failure is named, and the call
  // reports it.
  const std::filesystem::path gone = dir / "gone";
  std::filesystem::create_directory(gone);
  std::filesystem::current_path(gone);
  // Removed only after it was entered, so the process stands in a directory that no longer exists.
  // The way back works because the saved path is absolute.
  std::filesystem::remove(gone);
  TestSupport::LogCapture log;
  const bool goneWritten = m_app.GenerateCubeMap();
  std::filesystem::current_path(saved);
  EXPECT_FALSE(goneWritten);
  for (const char* name : {"xp.tga", "xn.tga", "yp.tga", "yn.tga", "zp.tga", "zn.tga"}) {
    EXPECT_TRUE(log.Has(std::string("The cube-map file ") + name + " cannot be written")) << log.Text();
  }
}

}  // namespace

namespace {

TEST_F(OffScreenTest, TheDroneSeesTheVolumeUnclippedByTheHead) {
  auto* main = new NotedProject(m_core, false, "main");
  m_core->SetProject(main);
  main->GetOctree()->SetUseHeadClipping(true);
  DroneCameraProbe::SetEnabled(*m_core->GetDroneCamera(), true);
  m_app.OffScreenRender({16, 16}, false, 60.0f, false);
  DroneCameraProbe::SetEnabled(*m_core->GetDroneCamera(), false);
  EXPECT_EQ(main->draws, 1);
  // The project's copy was taken during the draw, the octree's flag is read after it: false then
  // true shows that clipping was switched off for the capture and restored afterwards.
  EXPECT_FALSE(main->drawnHeadClipping);
  EXPECT_TRUE(main->GetOctree()->GetUseHeadClipping());
  // Any other capture leaves the head's clipping as it is.
  main->GetOctree()->SetUseHeadClipping(true);
  m_app.OffScreenRender({16, 16}, false, 60.0f, false);
  // The earlier draw left false here, so true can only come from this second capture.
  EXPECT_TRUE(main->drawnHeadClipping);
  m_core->SetProject(nullptr);
}

TEST_F(OffScreenTest, ANarrationsPanoramaIsTakenFromItsViewerAndTheVolumesFollowThatEye) {
  auto* main = new NotedProject(m_core, false, "main");
  m_core->SetProject(main);
  StateSync::WorldState& record = *m_core->GetWorldState();
  const glm::vec3 viewer(1.0f, -3.0f, 1.6f);
  const glm::vec3 look = glm::normalize(glm::vec3(1.0f, 1.0f, -0.3f));
  record.SetNarrationViewerPosition(viewer);
  record.SetNarrationViewerLookDirection(look);
  // The capture manager takes mono panoramas in this mode only; each face
  // then keeps the camera the panorama gives it.
  ConfigManager::SetStringVariable("videoCaptureMode", "Mono 360");
  struct Case {
    bool narration;
    glm::vec3 eye;      // the panorama's centre
    glm::vec3 forward;  // its horizontal forward
  };
  // The viewer looks slightly down, but the panorama stays level: dropping z and normalizing gives
  // about (0.707, 0.707, 0).
  const glm::vec3 lookForward = glm::normalize(glm::vec3(look.x, look.y, 0.0f));
  // The second case leaves the viewer's position in the record, which shows that it is ignored
  // unless a narration plays.
  const Case cases[] = {{true, viewer, lookForward}, {false, {-4.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.narration ? "narration playing" : "no narration");
    VF::Camera* camera = m_core->GetCamera();
    // Set again in each pass, because a panorama moves the camera.
    camera->SetEye({-4.0f, 0.0f, 0.0f});
    camera->SetDirection({1.0f, 0.0f, 0.0f});
    m_core->GetVRWorldTransform()->SetRotation(0.0f);
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narration ? 2 : 0);
    main->draws = 0;
    m_app.OffScreenRenderMonoVR({32, 16}, false);
    KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
    // Six faces, the last one looking down; the mono view's eye sits a
    // little to the right of the centre.
    EXPECT_EQ(main->draws, 6);
    // The forward direction turned a quarter clockwise as seen from above: +x gives (0, -1, 0), so
    // without a narration the expected eye is (-4, -0.032, 0).
    const glm::vec3 right(c.forward.y, -c.forward.x, 0.0f);
    const glm::vec3 eye = c.eye + 0.032f * right;
    for (int i = 0; i < 3; ++i) {
      // NotedProject overwrites these fields at every draw, so they describe the sixth face only.
      EXPECT_NEAR(main->drawnEye[i], eye[i], 1e-5f) << i;
      EXPECT_NEAR(main->drawnHead[i], eye[i], 1e-5f) << i;
    }
    EXPECT_LT(main->drawnDirection.z, -0.999f);
  }
  record.Reset();
  m_core->SetProject(nullptr);
}

}  // namespace
