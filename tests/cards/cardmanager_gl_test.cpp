// A card taken in a started application with a converted project and an
// attached one, placed in a turned and moved room: the viewer's pose, the
// placements, the settings and the names against numpy and scipy
// (scripts/card_pose_model.py).
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "toolchain/support/placedprojecttest.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using namespace PlacedProject;

// The same scene goes down two paths: it is set up in the running application, and its numbers are
// sent as JSON to a Python model whose answer is compared with the card. Both placements feed both
// paths from one value each, so they cannot drift apart. The room's turn and shift and the
// settings are instead read back from the live objects after CreateCard, so nothing may change
// them between the card and the request. Projects, differing settings and the viewer must all be
// in place before CreateCard.
struct Placement {
  glm::vec3 position;
  glm::vec3 axis;
  float angle;
  float scale;
};

Json::Value PlacementJson(const Placement& p) {
  Json::Value out(Json::objectValue);
  out["position"] = Vec(p.position);
  out["axis"] = Vec(p.axis);
  out["angle"] = p.angle;
  out["scale"] = p.scale;
  return out;
}

// Local time as fourteen zero-padded digits, largest unit first, so comparing two stamps as text
// orders them by time: 07:08:09 ends in 070809, before 070810.
std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

void ExpectVec(const glm::vec3& value, const Json::Value& expected, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(value[i], expected[i].asDouble(), 1e-5) << what << " " << i;
}

// Quaternions q and -q are the same turn.
void ExpectQuat(const glm::quat& value, const Json::Value& expected, const char* what) {
  // The expected array holds x, y, z, w in that order. A negative dot product means the two
  // quaternions have opposite signs.
  const double dot = value.x * expected[0].asDouble() + value.y * expected[1].asDouble() +
                     value.z * expected[2].asDouble() + value.w * expected[3].asDouble();
  // For a value of (0, 0, 0, 1) and an expected (0, 0, 0, -1) the dot is -1, so the expected w
  // becomes 1 and matches; unflipped, it would be off by 2.
  const double sign = dot < 0 ? -1.0 : 1.0;
  EXPECT_NEAR(value.x, sign * expected[0].asDouble(), 1e-5) << what;
  EXPECT_NEAR(value.y, sign * expected[1].asDouble(), 1e-5) << what;
  EXPECT_NEAR(value.z, sign * expected[2].asDouble(), 1e-5) << what;
  EXPECT_NEAR(value.w, sign * expected[3].asDouble(), 1e-5) << what;
}

class CardTaking : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion leaves only the function it stands in, so a failed base SetUp still
    // returns here and must be checked before the application starts.
    if (HasFatalFailure()) return;
    StartApplication();
  }
};

TEST_F(CardTaking, TheCardHoldsTheViewAndBothProjects) {
  ASSERT_NE(OpenVolumes(glm::vec3(0.5f, 0.5f, 1.0f), true), nullptr);
  VoxelProject* attached = m_core->GetAttachedProject();
  ASSERT_NE(attached, nullptr);
  FixRoom();
  // Neither axis has unit length (this one is about 1.06 long); both the application and the model
  // receive them as written.
  const Placement main{{0.25f, -0.5f, 1.125f}, {0.2f, 1.0f, 0.3f}, 0.7f, 1.75f};
  const Placement second{{-1.0f, 0.5f, 0.75f}, {1.0f, 0.0f, 0.5f}, -1.2f, 0.5f};
  PlaceProject(m_project, main);
  PlaceProject(attached, second);
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const glm::vec3 head(0.3f, 1.6f, -0.2f);
  // The turn applies first and the shift second, so the shift stands unrotated in the last column.
  const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 1.5f, 0.0f)) *
                         glm::rotate(glm::mat4(1.0f), 0.9f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.4f)));
  // The two projects' settings differ, so that one written for the other
  // shows.
  RenderSchemes* schemes = attached->GetRenderSchemes();
  // The next line may choose scheme 1, which exists only with at least two schemes.
  ASSERT_GT(schemes->GetRenderCount(), 1);
  // Scheme 0 becomes 1 and any other becomes 0, so the choice differs from the current one.
  schemes->SetCurrentRenderID(schemes->GetCurrentRenderID() == 0 ? 1 : 0);
  // With equal settings, a card that swapped the two projects would still pass.
  ASSERT_NE(TestSupport::CompactJson(schemes->Serialize()),
            TestSupport::CompactJson(m_project->GetRenderSchemes()->Serialize()));
  world->SetHeadPosition(head);
  world->SetMatrix(pose);

  // Stamps on both sides of the call bracket the title's time, even if the second changes
  // meanwhile.
  const std::string before = Stamp();
  const CardRecord card = m_core->GetCardManager()->CreateCard();
  const std::string after = Stamp();

  Json::Value request(Json::objectValue);
  request["world"]["angle"] = world->GetRotation();
  request["world"]["shift"] = Vec(world->GetTranslation());
  request["head"] = Vec(head);
  // Column by column, as glm stores it: entries 12 to 14 are the shift 0.1, 1.5, 0.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) request["pose"].append(pose[c][r]);
  request["placements"]["main"] = PlacementJson(main);
  request["placements"]["attached"] = PlacementJson(second);
  request["settings"]["main"] = TestSupport::CompactJson(m_project->GetRenderSchemes()->Serialize());
  request["settings"]["attached"] = TestSupport::CompactJson(attached->GetRenderSchemes()->Serialize());
  // The card's text is styled while the request's is compact, so the script judges whether they
  // match and answers in same_settings.
  request["card_settings"]["main"] = card.m_shaderSettings;
  request["card_settings"]["attached"] = card.m_shaderSettings_2;
  const Json::Value model = TestSupport::RunScriptOracle("card_pose_model.py", "", request);

  EXPECT_TRUE(card.m_hasPose);
  ExpectVec(card.m_user_position, model["user_position"], "user position");
  ExpectQuat(card.m_user_rotation, model["user_rotation"], "user rotation");
  ExpectVec(card.m_scene_position, model["main"]["position"], "scene position");
  ExpectQuat(card.m_scene_rotation, model["main"]["rotation"], "scene rotation");
  ExpectVec(card.m_scene_scale, model["main"]["scale"], "scene scale");
  EXPECT_TRUE(card.m_has_2);
  ExpectVec(card.m_position_2, model["attached"]["position"], "second position");
  ExpectQuat(card.m_rotation_2, model["attached"]["rotation"], "second rotation");
  ExpectVec(card.m_scale_2, model["attached"]["scale"], "second scale");
  EXPECT_TRUE(model["same_settings"]["main"].asBool()) << card.m_shaderSettings;
  EXPECT_TRUE(model["same_settings"]["attached"].asBool()) << card.m_shaderSettings_2;
  // Written as a stream writes a value: styled, tab-indented.
  EXPECT_NE(card.m_shaderSettings.find("\n\t"), std::string::npos) << card.m_shaderSettings;

  // The whole title must be fourteen digits, or the text comparisons below would not be
  // comparisons of time.
  EXPECT_TRUE(std::regex_match(card.m_title, std::regex(R"(\d{14})"))) << card.m_title;
  EXPECT_GE(card.m_title, before);
  EXPECT_LE(card.m_title, after);
  EXPECT_EQ(card.m_description, "No Description");
  EXPECT_EQ(card.m_projectName, m_project->GetProjectName());
  EXPECT_EQ(card.m_projectName_2, attached->GetProjectName());
  EXPECT_EQ(card.m_currentFrame, m_project->GetCurrentFrameId());
  // A newly taken card carries no picture yet, neither a file name nor image data.
  EXPECT_TRUE(card.m_imageFilename.empty());
  EXPECT_TRUE(card.m_imageDataFull.empty());
}

}  // namespace
