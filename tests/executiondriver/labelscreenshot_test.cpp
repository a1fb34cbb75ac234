// Text labels as the application draws them: a converted stack opened by
// path in a manual-mode driver with the room hidden, the camera turned away
// from the volume, and the frame's off-screen render with and without one
// label: the head-up display's "Saved" message, the scale bar of the opened
// project and a second user's name label in a two-user world state. The
// ink the label adds lies where FreeType puts the same text, carried
// through numpy's projection of the label's billboard, within 2 px
// (scripts/label_screenshot_check.py with label_oracle.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "hud/hud.h"
#include "multiplayer/multiplayerclient.h"
#include "openprojectsupport.h"
#include "roommanager/roommanager.h"
#include "screenshotsupport.h"
#include "statesync/worldstate.h"
#include "support/sharedsections.h"
#include "support/jsonnumbers.h"
#include "support/settingsscope.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace DriverTest {
namespace {

constexpr int k_size = k_screenshotSize;
constexpr float k_fieldOfView = k_screenshotFieldOfView;
// The ink of white text over the black clear colour: most of a channel's
// range, well above what a label's dark ground or its blending adds.
constexpr int k_inkGain = 100;

using TestSupport::JsonVector;

// As the first screenshot, single-sampled, the scale bar off until a case
// turns it on.
class LabelSettings : public ScreenshotSettings {
 public:
  LabelSettings() {
    SetBool("useMSAA", false);
    SetBool("renderScaleBar", false);
  }
};

class LabelScreenshotTest : public OpenProjectsTest {
 protected:
  // Opens a converted stack and places the camera a little in front of it,
  // looking away from it: the labels lie over the clear colour.
  void OpenAndLookAway() {
    const std::string path = Make("spheres", 1, 1, 1, m_dir / "projects", "labels");
    vxApplication& app = m_driver->GetApp();
    ASSERT_TRUE(app.OpenProjectByPath(path)) << m_log.Text();
    ASSERT_TRUE(RunUntilOpen(false));
    m_project = BaseProject::ToVoxelProject(m_core->GetProject());
    ASSERT_NE(m_project, nullptr);
    m_core->GetRoom()->SetRoomVisibleState(false);
    ITransformation* transformation = m_project->GetTransformation();
    ASSERT_NE(transformation, nullptr);
    const auto [boxMin, boxMax] = transformation->GetBoundingBox();
    m_volumeCentre = transformation->VoxelToRoom(0.5f * (boxMin + boxMax));
    LookAwayFrom(m_volumeCentre + glm::vec3(0.0f, -1.2f, 0.0f));
  }

  // The camera at `eye`, looking straight away from the volume.
  void LookAwayFrom(const glm::vec3& eye) {
    glm::vec3 away = eye - m_volumeCentre;
    away.z = 0.0f;
    m_eye = eye;
    m_target = eye + (glm::length(away) > 1e-3f ? glm::normalize(away) : glm::vec3(0.0f, -1.0f, 0.0f));
  }

  void PlaceCamera() {
    VF::Camera* camera = m_core->GetCamera();
    camera->SetEye(m_eye);
    camera->LookAt(m_target);
  }

  // One frame as the driver runs it, captured between its update and the
  // end of its step; `beforeDraw` queues what the frame draws once before
  // its views (the head-up display).
  Raster Capture(const std::function<void()>& beforeUpdate, const std::function<void()>& beforeDraw) {
    vxApplication& app = m_driver->GetApp();
    if (beforeUpdate) beforeUpdate();
    app.Update(1.0f / 60.0f);
    PlaceCamera();
    if (beforeDraw) beforeDraw();
    Raster picture = app.OffScreenRender({k_size, k_size}, false, k_fieldOfView, false);
    app.EndFrameStep();
    return picture;
  }

  // Frames without, with and again without the label; the two without it
  // must agree, so that what differs is the label's. Then the check.
  void CheckLabel(const std::function<void(bool)>& show, const std::function<void()>& beforeDraw,
                  const std::function<VF::TexturePtr()>& texture, const std::function<std::string()>& text,
                  const std::string& style,
                  const std::string& face, const std::function<std::string()>& billboard) {
    // Two quiet frames first: whatever the opening left in flight settles.
    for (int i = 0; i < 2; ++i) (void)Capture([&] { show(false); }, beforeDraw);
    const Raster without = Capture([&] { show(false); }, beforeDraw);
    const Raster with = Capture([&] { show(true); }, beforeDraw);
    const VF::TexturePtr label = texture();
    const std::string shownText = text();
    const Raster withoutAgain = Capture([&] { show(false); }, beforeDraw);
    ASSERT_EQ(with.GetDataType(), Raster::RGB8);
    ASSERT_EQ(with.GetSize().x, k_size);
    ASSERT_EQ(without.GetDataSize(), withoutAgain.GetDataSize());
    const std::uint8_t* a = without.GetData();
    const std::uint8_t* b = withoutAgain.GetData();
    ASSERT_TRUE(std::equal(a, a + without.GetDataSize(), b)) << "the frame without the label changed";
    ASSERT_NE(label, nullptr);

    const fs::path withoutFile = m_dir / "without.rgb";
    const fs::path withFile = m_dir / "with.rgb";
    WriteRgb(without, withoutFile);
    WriteRgb(with, withFile);
    const fs::path json = m_dir / "label.json";
    {
      std::ofstream out(json);
      out << "{\"eye\": " << JsonVector(m_eye) << ", \"target\": " << JsonVector(m_target)
          << ", \"up\": [0, 0, 1], \"fov\": " << k_fieldOfView << ", \"near\": "
          << m_core->GetCamera()->GetNearPlane() << ", \"far\": " << m_core->GetCamera()->GetFarPlane()
          << ", \"size\": " << k_size << ", \"fonts\": " << TestSupport::JsonString(VOXMIRA_FONTS_XML)
          << ", \"oracle\": " << TestSupport::JsonString(VOXMIRA_LABEL_ORACLE_DIR)
          << ", \"style\": " << TestSupport::JsonString(style) << ", \"face\": " << TestSupport::JsonString(face)
          << ", \"text\": \"" << TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(shownText.data()), shownText.size()) << "\", \"texture\": [" << label->m_width << ", " << label->m_height
          << "], \"billboard\": " << billboard() << ", \"channel\": 1, \"gain\": " << k_inkGain << "}";
    }
    std::string verdict;
    EXPECT_EQ(RunCommand(std::string(VOXMIRA_PYTHON) + " " + Quote(Script("label_screenshot_check.py")) + " " +
                             Quote(json.string()) + " " + Quote(withoutFile.string()) + " " +
                             Quote(withFile.string()) + " 2>&1",
                         &verdict),
              0)
        << verdict;
    EXPECT_EQ(verdict, "ok\n");
  }

  VoxelProject* m_project = nullptr;
  glm::vec3 m_volumeCentre{0.0f};
  glm::vec3 m_eye{0.0f};
  glm::vec3 m_target{0.0f, 1.0f, 0.0f};
};

TEST_F(LabelScreenshotTest, TheSavedMessageShowsItsTextInItsBillboard) {
  LabelSettings settings;
  ASSERT_NO_FATAL_FAILURE(OpenAndLookAway());
  HUD* hud = m_core->GetHUD();
  ASSERT_NE(hud, nullptr);
  glm::vec3 head(0.0f);
  const auto show = [&](bool shown) { hud->ShowMessage("Saved", shown ? 600000 : 0); };
  // The frame queues the head-up display once, before its views.
  const auto draw = [&] {
    head = m_core->GetVRWorldTransform()->GetHeadPositionWorld();
    hud->Draw();
  };
  // The message sits half a metre in front of the head: the camera stands
  // there, as the desktop's camera does.
  LookAwayFrom(m_core->GetVRWorldTransform()->GetHeadPositionWorld());
  ASSERT_NO_FATAL_FAILURE(CheckLabel(
      show, draw,
      [&] {
        return m_core->GetLabelTextureFactory()->GetLabelTexture("Saved", glm::vec4(0.0f), glm::vec4(0.0f), 0,
                                                                 {1, 1}, false);
      },
      [] { return std::string("Saved"); }, "Large", "regular",
      [&] { return "{\"kind\": \"message\", \"head\": " + JsonVector(head) + ", \"scale\": 0.0005}"; }));
}

// The scale bar is drawn in the lower-left corner of captured images while
// "renderScaleBar" is on; its label is the opened project's length.
TEST_F(LabelScreenshotTest, TheScaleBarOfAnOpenedProjectShowsItsLength) {
  LabelSettings settings;
  settings.SetBool("scaleBarRightEdge", false);
  ASSERT_NO_FATAL_FAILURE(OpenAndLookAway());
  ScaleBar& bar = m_core->GetHUD()->GetScaleBar();
  const auto show = [&](bool shown) { ConfigManager::SetBoolVariable("renderScaleBar", shown); };
  ASSERT_NO_FATAL_FAILURE(CheckLabel(
      show, nullptr, [&] { return bar.GetLabelTexture(); },
      [&] { return bar.HasLabel() ? bar.GetLabel().Text() : std::string("(no label)"); },
      "ScaleBar", "regular", [] { return std::string("{\"kind\": \"scalebar\"}"); }));
  EXPECT_TRUE(bar.HasLabel());
}

// A second user in a two-user session: the name label hangs beside and
// below their head, drawn in bold.
TEST_F(LabelScreenshotTest, ASecondUsersNameLabelShowsTheirName) {
  LabelSettings settings;
  ASSERT_NO_FATAL_FAILURE(OpenAndLookAway());
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  StateSync::WorldState* shared = m_core->GetWorldState();
  ASSERT_NE(client, nullptr);
  ASSERT_NE(shared, nullptr);
  // The camera half a metre out from the viewer's head, looking away from
  // the volume; the label point 0.35 in front of it, and the head it
  // belongs to 0.1 to its left and 0.3 above it.
  const glm::vec3 viewer = m_core->GetVRWorldTransform()->GetHeadPositionWorld();
  LookAwayFrom(viewer);
  const glm::vec3 away = glm::normalize(m_target - m_eye);
  LookAwayFrom(viewer + 0.5f * away);
  const glm::vec3 label = m_eye + 0.35f * away;
  const glm::vec3 head = label - glm::vec3(0.1f, 0.0f, -0.3f);
  ASSERT_GE(glm::distance(viewer, head), 0.5f) << "the label is drawn only for a user at least 0.5 away";
  const auto show = [&](bool shown) {
    client->SetState(2);
    client->SetUserId(0);
    client->SetClientSlots(shown ? 0x3u : 0x1u);
    TestSupport::SetSlotText(*shared, StateSync::StateBuffer::k_userNamesSection, static_cast<int>(1), "Ada");
    TestSupport::SetSlotText(*shared, StateSync::StateBuffer::k_userAffiliationsSection, static_cast<int>(1), "");
    shared->SetHeadTransform(1, glm::translate(glm::mat4(1.0f), head));
  };
  ASSERT_NO_FATAL_FAILURE(CheckLabel(
      show, nullptr,
      [&] {
        return m_core->GetLabelTextureFactory()->GetLabelTexture("<b>Ada</b>", glm::vec4(0.0f), glm::vec4(0.0f), 0,
                                                                 {1, 1}, false);
      },
      [] { return std::string("Ada"); }, "Large", "bold",
      [&] { return "{\"kind\": \"point\", \"at\": " + JsonVector(label) + ", \"vertex\": 0.00065}"; }));
  client->SetState(0);
  client->SetClientSlots(0);
}

}  // namespace
}  // namespace DriverTest
