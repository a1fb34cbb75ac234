// A card's picture seen again: a converted 64³ project opened from the
// volume library, a card taken at a turned (yaw only) view with its picture
// rendered off screen and saved, the room, the project and the render
// settings changed, and the stored card restored: the next off-screen
// render is the card's picture again (PIL decodes the stored picture,
// scripts/cardrestore_model.py compares).
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "cardrestoresupport.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "support/recordingcallback.h"
#include "support/scriptoracle.h"
#include "toolchain/support/convertedvolume.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using namespace CardRestore;

constexpr int k_width = 160;
constexpr int k_height = 120;
constexpr int k_device = 128;

class CardPictureTest : public RestoreTest {
 protected:
  void SetUp() override {
    RestoreTest::SetUp();
    if (HasFatalFailure()) return;
    AttachNullDevice(k_device);
    if (HasFatalFailure()) return;
    // No sky box: what is not black in a picture is the volume.
    m_settings.SetInt("skyboxID", -1);
    // An off-centre ball and a bar: a shape whose turn and place show.
    const ConvertedVolume::Sample ball = [](int x, int y, int z) {
      const int dx = x - 22, dy = y - 30, dz = z - 36;
      if (dx * dx + dy * dy + dz * dz < 14 * 14) return std::uint16_t{60000};
      if (x > 6 && x < 58 && std::abs(y - 46) < 5 && std::abs(z - 20) < 5) return std::uint16_t{30000};
      return std::uint16_t{0};
    };
    Put("picture", ConvertedVolume::WriteVolume(m_dir / "picture", glm::vec3(1.0f), ball).string(), "uint16");
  }

  // Frames until the project has its data and its box has faded: what a
  // picture shows is then the volume alone.
  bool Settle() {
    for (int frame = 0; frame < k_frameBudget; ++frame) {
      Frame();
      VoxelProject* project = Main();
      if (project != nullptr && !project->IsBusy() && !project->GetBoundingBoxFading() && frame > 30) {
        // A few more, so that every brick asked for has arrived.
        for (int more = 0; more < 10; ++more) Frame();
        return true;
      }
    }
    return false;
  }

  // The view from `eye` along the horizontal `direction`, as the desktop
  // view has it: the room turned about z, the viewer's pose looking along
  // the room's +y.
  void Look(const glm::vec3& eye, const glm::vec3& direction) {
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetRotation(std::atan2(direction.y, direction.x) - 1.5707963f);
    world->SetTranslation(eye);
    m_core->GetCamera()->SetDirection(direction);
  }

  // The picture's pixels against the stored card's.
  Json::Value Compare(const Raster& render, const CardRecord& card) {
    const std::filesystem::path raw = m_dir / "render.raw";
    TestSupport::WriteFileBytes(raw, std::string(reinterpret_cast<const char*>(render.GetData()),
                                                 render.GetDataSize()));
    Json::Value request(Json::objectValue);
    request["card_png_base64"] = card.m_imageDataFull;
    request["raw"] = raw.string();
    request["width"] = render.GetSize().x;
    request["height"] = render.GetSize().y;
    request["channels"] = 3;
    request["tolerance"] = 2;
    return TestSupport::RunScriptOracle("cardrestore_model.py", "picture", request);
  }
};

TEST_F(CardPictureTest, TheRestoredCardShowsItsPictureAgain) {
  CardRecord opening;
  opening.m_projectName = "picture";
  opening.m_projectName_2 = "\n";
  m_cards->RestoreState(opening, false, true);
  ASSERT_TRUE(Settle()) << "the project did not arrive";
  VoxelProject* project = Main();
  ASSERT_NE(project, nullptr);
  ITransformation* t = project->GetTransformation();
  const auto [lo, hi] = t->GetBoundingBox();
  const glm::vec3 centre(t->GetMatrix() * glm::vec4(0.5f * (lo + hi), 1.0f));
  const float size = glm::distance(glm::vec3(t->GetMatrix() * glm::vec4(lo, 1.0f)),
                                   glm::vec3(t->GetMatrix() * glm::vec4(hi, 1.0f)));
  ASSERT_GT(size, 0.0f);
  // Turned, not straight along an axis, and level.
  const glm::vec3 direction = glm::normalize(glm::vec3(0.6f, 0.8f, 0.0f));
  Look(centre - 0.9f * size * direction + glm::vec3(0.05f, -0.03f, 0.0f) * size, direction);
  // The card's settings are not the ones an opening gives: another palette.
  project->GetRenderSchemes()->NextPalette();
  ASSERT_TRUE(Settle());
  const Raster picture = m_app.OffScreenRender({k_width, k_height}, false, 60.0f, false);
  ASSERT_EQ(picture.GetDataType(), Raster::RGB8);

  // Cards of an earlier run stay in the test's home.
  for (const auto& [id, old] : m_cards->GetProjectCards("picture")) ASSERT_TRUE(m_cards->DeleteCard("picture", id));
  TestSupport::RecordingCallback saved;
  m_cards->SetCardSavedCallback(&saved);
  CardRecord card = m_cards->CreateCard();
  ASSERT_TRUE(card.m_hasPose);
  ASSERT_EQ(card.m_projectName, "picture");
  m_cards->SaveCard(card, picture);
  for (int wait = 0; wait < 6000 && saved.calls.empty(); ++wait) {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m_cards->SetCardSavedCallback(nullptr);
  ASSERT_EQ(saved.calls.size(), 1u) << "the card was not saved";
  const ProjectCards stored = m_cards->GetProjectCards("picture");
  ASSERT_EQ(stored.size(), 1u);
  const CardRecord storedCard = stored.begin()->second;
  ASSERT_FALSE(storedCard.m_imageDataFull.empty());

  // The card shows the volume, and the changed room shows something else.
  const Json::Value taken = Compare(picture, storedCard);
  ASSERT_TRUE(taken["shape_ok"].asBool()) << TestSupport::CompactJson(taken);
  EXPECT_EQ(taken["close_fraction"].asDouble(), 1.0) << "the stored picture is not the rendered one";
  EXPECT_GT(taken["lit_fraction"].asDouble(), 0.05) << "the picture shows nearly nothing";
  EXPECT_LT(taken["lit_fraction"].asDouble(), 0.9) << "the volume fills the picture";

  Look(centre - 2.5f * size * glm::vec3(-0.8f, 0.6f, 0.0f), glm::vec3(-0.8f, 0.6f, 0.0f));
  t->SetPosition(t->GetPosition() + glm::vec3(0.3f, -0.2f, 0.1f) * size);
  t->SetScale(t->GetScale() * 0.7f);
  RenderSchemes* schemes = project->GetRenderSchemes();
  schemes->SetCurrentRenderID(schemes->GetCurrentRenderID() == 0 ? 1 : 0);
  ASSERT_TRUE(Settle());
  const Json::Value moved = Compare(m_app.OffScreenRender({k_width, k_height}, false, 60.0f, false), storedCard);
  // Three times the share the restored picture may miss.
  EXPECT_LT(moved["close_fraction"].asDouble(), 0.97) << "the changes do not show: the test would prove nothing";

  m_cards->RestoreState(storedCard, false, true);
  ASSERT_TRUE(Settle()) << "the restored project did not arrive";
  const Json::Value restored = Compare(m_app.OffScreenRender({k_width, k_height}, false, 60.0f, false), storedCard);
  std::printf("taken %s\nmoved %s\nrestored %s\n", TestSupport::CompactJson(taken).c_str(),
              TestSupport::CompactJson(moved).c_str(), TestSupport::CompactJson(restored).c_str());
  ASSERT_TRUE(restored["shape_ok"].asBool());
  EXPECT_GE(restored["close_fraction"].asDouble(), 0.99) << TestSupport::CompactJson(restored);
  // The volume covers a small part of the view: most of it must match too.
  EXPECT_GE(restored["lit_close_fraction"].asDouble(), 0.9) << TestSupport::CompactJson(restored);
}

}  // namespace
