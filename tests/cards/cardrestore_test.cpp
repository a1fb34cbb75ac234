// Cards restored into a started application: the session decision, the
// restore job's opening of both projects from the volume library, a posed
// card's time point, render settings and placements, the viewer's turn and
// move against a numpy model (scripts/cardrestore_model.py), the form with
// an attached project's name, missing projects and a narration's restore.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "cardrestoresupport.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/recordingcallback.h"
#include "support/scriptoracle.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "support/narrationplayerprobe.h"

namespace {

using namespace CardRestore;
using Names = std::vector<std::pair<bool, std::string>>;
// The name a card or session carries for "no second project": a lone newline, not an empty string.
// A card with an empty second name is announced under this marker too.
const std::string k_noProject = "\n";

Json::Value Vec(const glm::vec3& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 3; ++i) list.append(v[i]);
  return list;
}
// The script gets the components in the order x, y, z, w, while the glm::quat constructor calls in
// this file take w first. Both sides must keep to this order, or a turn is read as another one
// that is still valid.
Json::Value Quat(const glm::quat& q) {
  Json::Value list(Json::arrayValue);
  list.append(q.x);
  list.append(q.y);
  list.append(q.z);
  list.append(q.w);
  return list;
}

// A failed component does not stop the check, so a wrong vector is reported with all its wrong
// components. A tolerance of 0 asks for equal numbers and is used for values that a restore must
// not touch.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " [" << i << "]";
}
// glm matrices are indexed by column first, so a failure at [3][1] is the y of the translation.
void ExpectNear(const glm::mat4& a, const glm::mat4& b, float tolerance, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << what << " [" << c << "][" << r << "]";
}

// A posed card of the test's main project, far from any default placement.
CardRecord PosedCard() {
  CardRecord card;
  card.m_projectName = "main";
  card.m_projectName_2 = k_noProject;
  card.m_hasPose = true;
  card.m_currentFrame = 1;
  card.m_user_position = glm::vec3(0.7f, -1.3f, 1.6f);
  // angleAxis expects an axis of unit length, hence the normalize; without it the quaternion would
  // not be a pure rotation.
  card.m_user_rotation = glm::angleAxis(0.8f, glm::normalize(glm::vec3(0.2f, -0.4f, 1.0f)));
  card.m_scene_position = glm::vec3(-0.4f, 2.5f, 0.9f);
  card.m_scene_rotation = glm::angleAxis(-1.1f, glm::normalize(glm::vec3(1.0f, 0.5f, 0.2f)));
  // The three factors are equal because a placed project has a single float as its scale. The
  // tests compare that float with the literal 2.25, so a change here must be carried to those
  // calls.
  card.m_scene_scale = glm::vec3(2.25f);
  return card;
}

// Returns a bool instead of failing, so that a case can also expect that the project was not
// placed. Rotations are compared as matrices, where q and -q are equal. Two columns are enough: in
// a proper rotation the third is their cross product.
bool IsPlacedAt(const ITransformation& t, const glm::vec3& position, const glm::quat& rotation, float scale) {
  return glm::distance(t.GetPosition(), position) < 1e-5f &&
         glm::all(glm::lessThan(glm::abs(glm::mat4_cast(rotation)[0] - t.GetRotation()[0]), glm::vec4(1e-5f))) &&
         glm::all(glm::lessThan(glm::abs(glm::mat4_cast(rotation)[1] - t.GetRotation()[1]), glm::vec4(1e-5f))) &&
         std::abs(t.GetScale() - scale) < 1e-5f;
}

using CardRestoreTest = RestoreTest;

// Who is told what and when the room changes, by the session's names, the
// client's state, a playing narration and the two flags.
TEST_F(CardRestoreTest, TheSessionDecisionTellsTheSessionOrRestoresAtOnce) {
  struct Case {
    std::string what;
    std::string second;  // the card's m_projectName_2
    bool lead = false;
    bool fromSession = false;
    int clientState = 0;
    int narration = 0;
    std::string sessionOpened;
    std::string sessionAttached;
    Names announced;
    bool restoredNow = true;  // the job runs and shows "main"
  };
  // The session is told as soon as one of the two names differs, and then both are announced. In
  // the fourth case the session already shows "main" but has "\n" attached where the card has
  // "second", so "main" is announced again along with it. Client state 2 stands for a participant
  // and 0 for a user outside a session.
  const std::vector<Case> cases = {
      {"the session shows the card's projects: restored at once, nothing announced", "\n", false, false, 2, 0, "main",
       "\n", {}, true},
      {"a connected participant without lead: only the pair and the announcements", "\n", false, false, 2, 0, "other",
       "\n", {{false, "main"}, {true, "\n"}}, false},
      {"an empty second name is announced as \"\\n\"", "", false, false, 2, 0, "", "", {{false, "main"}, {true, "\n"}},
       false},
      {"a participant's second project is announced by name", "second", false, false, 2, 0, "main", "\n",
       {{false, "main"}, {true, "second"}}, false},
      {"a narration playing: local", "\n", false, false, 2, 2, "other", "x", {}, true},
      {"from the session: nothing announced", "\n", false, true, 2, 0, "", "", {}, true},
      {"a participant that leads announces and restores", "\n", true, false, 2, 0, "", "",
       {{false, "main"}, {true, "\n"}}, true},
      {"outside a session: announced and restored", "\n", false, false, 0, 0, "", "",
       {{false, "main"}, {true, "\n"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutEntries();
    // The project of the case before must be gone: the checks below read a null project as "the
    // job has not run".
    m_app.CloseOpenedProject();
    m_client->SetState(c.clientState);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narration);
    m_core->GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection,
                                                  std::string(c.sessionOpened));
    m_core->GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_attachedProjectSection,
                                                  std::string(c.sessionAttached));
    // A participant's case ends with its card still pending. Without this reset the narration
    // case, which follows such a case and expects nothing pending, would see the card left over.
    m_cards->SetIsRestoringSharedCard(false);
    // Reading the names also uses them up, so this call drops what the set-up above announced and
    // the next one returns only what RestoreState causes.
    NewNames();
    CardRecord card;
    card.m_projectName = "main";
    card.m_projectName_2 = c.second;
    card.m_title = c.what;

    m_cards->RestoreState(card, c.lead, c.fromSession);
    // This form tells the session inside RestoreState itself, before any job runs. The form with
    // an attached name does it from the job instead.
    EXPECT_EQ(NewNames(), c.announced);
    const auto [pending, shared] = m_cards->GetIsRestoringSharedCard();
    // A card is pending exactly when it was announced, also for a user who leads or is outside a
    // session. For those the job clears the mark again; for a participant without lead it stays.
    EXPECT_EQ(pending, !c.announced.empty());
    if (pending) {
      EXPECT_EQ(shared.m_title, c.what);
    }
    // Nothing happens to the room before the frame runs the job.
    EXPECT_EQ(m_core->GetProject(), nullptr);

    // Run for the participant's cases as well: that the project is still null afterwards shows
    // that no restore job was queued for them.
    RunJobs();
    if (c.restoredNow) {
      ASSERT_NE(Main(), nullptr);
      EXPECT_EQ(Main()->GetProjectName(), "main");
      EXPECT_FALSE(m_cards->GetIsRestoringSharedCard().first);
      const std::vector<std::uint8_t> menus = m_core->GetMenuStateMachine()->GetStateTypes();
      // front() and back() on an empty vector are undefined, so the test must stop here if there
      // are no menu states.
      ASSERT_FALSE(menus.empty());
      EXPECT_EQ(menus.front(), 0);
      EXPECT_EQ(menus.back(), 3);
    } else {
      EXPECT_EQ(m_core->GetProject(), nullptr);
      EXPECT_TRUE(m_cards->GetIsRestoringSharedCard().first);
    }
    // The announcement is made once: the job must not repeat it when it opens the projects.
    EXPECT_TRUE(NewNames().empty());
  }
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
}

// A posed card after the job: the time point (clamped), the render settings
// (shared), the default placement, the frustum, the placement rule, the
// intro sequence; the viewer moves unless this user is a participant.
TEST_F(CardRestoreTest, APosedCardPutsBackItsTimePointSettingsAndPlacement) {
  // The settings of a fresh opening, and the card's: another render.
  CardRecord plain;
  // The card has no pose and no settings, so what the project shows after this job are the
  // settings of its opening. They are the reference for the case with empty settings.
  plain.m_projectName = "main";
  plain.m_projectName_2 = k_noProject;
  m_cards->RestoreState(plain, false, true);
  RunJobs();
  ASSERT_NE(Main(), nullptr);
  RenderSchemes* schemes = Main()->GetRenderSchemes();
  // The switch below needs a second render to go to; with only one, the card's settings could not
  // differ from the opening's.
  ASSERT_GT(schemes->GetRenderCount(), 1);
  const std::string opened = StyledText(schemes->Serialize());
  // Goes to 1 from 0 and to 0 from anything else, so the ID differs from the current one whichever
  // the opening chose.
  schemes->SetCurrentRenderID(schemes->GetCurrentRenderID() == 0 ? 1 : 0);
  const int cardRender = schemes->GetCurrentRenderID();
  const std::string changed = StyledText(schemes->Serialize());

  struct Case {
    std::string what;
    int frame;
    int expectedFrame;
    std::string settings;
    int clientState;
    bool lead;
    bool placed;
    bool viewerMoves;
  };
  // The expected frames show a project with the time points 0 to 2: a card's 7 is shown as 2 and
  // its -3 as 0. Placement depends on being alone or leading, but the viewer moves only for the
  // user who is alone.
  const std::vector<Case> cases = {
      {"frame 1 with settings, alone", 1, 1, changed, 0, false, true, true},
      {"a frame beyond the last shows the last", 7, 2, changed, 0, false, true, true},
      {"a frame before the first shows the first", -3, 0, changed, 0, false, true, true},
      {"empty settings keep the opening's", 2, 2, "", 0, false, true, true},
      {"a participant: not placed, the viewer stays", 1, 1, changed, 2, false, false, false},
      {"a participant that leads is placed, the viewer stays", 2, 2, changed, 2, true, true, false},
  };
  Json::Value pairs(Json::arrayValue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutEntries();
    m_app.CloseOpenedProject();
    m_client->SetState(c.clientState);
    // The session shows the card's projects: a participant restores too.
    m_core->GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection, std::string("main"));
    m_core->GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_attachedProjectSection,
                                                  std::string(k_noProject));
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    // Stopped first, so that no movement still under way changes the values set below.
    world->StopAnimation();
    // Numbers that differ from the desktop view's 0 and (0, -1.5, 1.5), so that a participant's
    // viewer found at them afterwards was really left alone.
    world->SetRotation(0.3f);
    world->SetTranslation(glm::vec3(1.0f, 2.0f, 0.5f));
    world->SetHeadPosition(glm::vec3(0.1f, 0.2f, 1.7f));
    world->SetMatrix(glm::mat4(1.0f));
    const glm::vec3 direction = m_core->GetCamera()->GetDirection();
    CardRecord card = PosedCard();
    card.m_currentFrame = c.frame;
    card.m_shaderSettings = c.settings;
    // The messages add up over the cases, so each check takes the difference to a count made
    // before the restore. Cutplane updates come from two sources: a participant who leads and has
    // settings must send 2, a user alone with empty settings none.
    const std::size_t cutplanes = SentCount("UpdateCutplanes");
    const std::size_t renderIds = SentCount("UpdateShaderRenderID", std::to_string(cardRender));
    // Cleared for each case; otherwise the intro sequence entry of an earlier case would satisfy
    // the search at the end of the loop.
    ShellTrace::Clear();

    m_cards->RestoreState(card, c.lead, false);
    RunJobs();

    VoxelProject* main = Main();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetProjectName(), "main");
    EXPECT_EQ(main->GetCurrentFrameId(), c.expectedFrame);
    const std::string now = StyledText(main->GetRenderSchemes()->Serialize());
    // Each case adds one pair, the settings now shown and those expected. The pairs are collected
    // here and compared after the loop, so that the script runs once and not once per case.
    pairs.append(Json::Value(Json::arrayValue));
    pairs[pairs.size() - 1].append(now);
    pairs[pairs.size() - 1].append(c.settings.empty() ? opened : c.settings);
    // Shared when the card brought settings, and by a lead's opening.
    EXPECT_EQ(SentCount("UpdateCutplanes") - cutplanes, (c.settings.empty() ? 0u : 1u) + (c.lead ? 1u : 0u));
    // Counted by the card's own render ID. A lead's opening does not add to this one, so the case
    // that leads expects 1 here although it expects 2 cutplane updates.
    EXPECT_EQ(SentCount("UpdateShaderRenderID", std::to_string(cardRender)) - renderIds, c.settings.empty() ? 0u : 1u);

    // The defaults, like the frustum further down, are taken from the card in every case, also for
    // a participant whose project is not placed there. Only the current placement and the viewer
    // depend on the role.
    ExpectNear(main->GetProjectDefaultPosition(), card.m_scene_position, 1e-6f, "default position");
    // q and -q are the same rotation and have a dot product of -1, hence the absolute value.
    EXPECT_NEAR(std::abs(glm::dot(main->GetProjectDefaultRotation(), card.m_scene_rotation)), 1.0f, 1e-6f);
    ExpectNear(main->GetProjectDefaultScale(), card.m_scene_scale, 1e-6f, "default scale");
    EXPECT_TRUE(main->GetFrustumEnabled());
    ExpectNear(main->GetFrustumEye(), card.m_user_position, 1e-6f, "frustum eye");
    ExpectNear(main->GetFrustumRotation(), glm::mat4_cast(card.m_user_rotation), 1e-5f, "frustum rotation");
    EXPECT_EQ(IsPlacedAt(*main->GetTransformation(), card.m_scene_position, card.m_scene_rotation, 2.25f), c.placed);

    // The position in the world is compared, not the translation: the head has its own offset of
    // (0.1, 0.2, 1.7), and the translation has to make up for it to bring the head onto the card's
    // position.
    const glm::vec3 head = world->GetHeadPositionWorld();
    if (c.viewerMoves) {
      ExpectNear(head, card.m_user_position, 1e-5f, "the head on the card's position");
      // The viewer looks along its own -z, so the direction is the negated third column of the
      // rotation. An unturned viewer would look along (0, 0, -1).
      const glm::vec3 forward = -glm::mat3_cast(card.m_user_rotation)[2];
      ExpectNear(m_core->GetCamera()->GetDirection(), forward, 1e-5f, "camera direction");
    } else {
      // The rotation, the translation and the camera direction must be the very numbers from
      // before the restore, hence the tolerance of 0 below.
      EXPECT_FLOAT_EQ(world->GetRotation(), 0.3f);
      ExpectNear(world->GetTranslation(), glm::vec3(1.0f, 2.0f, 0.5f), 0.0f, "translation");
      ExpectNear(m_core->GetCamera()->GetDirection(), direction, 0.0f, "camera direction");
    }
    const std::vector<std::string> trace = ShellTrace::Entries();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "KeyFrameManager::SetPlayIntroSequence(0)"), trace.end());
  }
  Json::Value request(Json::objectValue);
  request["pairs"] = pairs;
  const Json::Value equal = TestSupport::RunScriptOracle("cardrestore_model.py", "settings", request)["equal"];
  // The answers come back in the order of the pairs. The size is asserted because the index of an
  // answer is used to look up its case.
  ASSERT_EQ(equal.size(), cases.size());
  for (Json::ArrayIndex i = 0; i < equal.size(); ++i) EXPECT_TRUE(equal[i].asBool()) << cases[i].what;
  // The card's settings are not what the opening gives: the check above
  // would pass on nothing otherwise.
  request["pairs"] = Json::Value(Json::arrayValue);
  request["pairs"].append(Json::Value(Json::arrayValue));
  request["pairs"][0].append(opened);
  request["pairs"][0].append(changed);
  EXPECT_FALSE(TestSupport::RunScriptOracle("cardrestore_model.py", "settings", request)["equal"][0].asBool());
  m_client->SetState(0);
}

// The turn and move of the viewer over random cards and rooms against the
// numpy model.
TEST_F(CardRestoreTest, TheViewerTurnsAndMovesOntoTheCardsViewAsTheModelSays) {
  // The fixed seed gives the same sequence on a rerun, so a failing card number can be looked at
  // again. A draw added or moved changes all the values after it.
  std::mt19937 random(20261231);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
  const auto vec = [&](float scale) { return glm::vec3(unit(random), unit(random), unit(random)) * scale; };
  const auto turn = [&] {
    glm::vec3 axis = vec(1.0f);
    // A very short axis is replaced by z: normalizing a vector of length 0 divides by zero and
    // would put NaN into the rotation.
    if (glm::length(axis) < 0.1f) axis = glm::vec3(0.0f, 0.0f, 1.0f);
    return glm::angleAxis(angle(random), glm::normalize(axis));
  };
  Json::Value cases(Json::arrayValue);
  // What the application arrived at for each card, read right after its job, since the next round
  // changes the same room again. The comparison waits until the script has answered for all the
  // cards.
  struct Result {
    float angle;
    glm::vec3 translation;
    glm::vec3 direction;
  };
  std::vector<Result> results;
  for (int i = 0; i < 50; ++i) {
    Json::Value c(Json::objectValue);
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    const float a = angle(random);
    const glm::vec3 shift = vec(2.0f);
    const glm::vec3 head = vec(1.0f) + glm::vec3(0.0f, 0.0f, 1.5f);
    const glm::mat4 pose = glm::mat4_cast(turn());
    // The rotation and the translation are random to show that they do not matter: the model is
    // given the desktop view in their place. The head position and the pose do count and are
    // handed to the model as they are set here.
    world->SetRotation(a);
    world->SetTranslation(shift);
    world->SetHeadPosition(head);
    world->SetMatrix(pose);
    CardRecord card = PosedCard();
    card.m_user_position = vec(2.0f);
    card.m_user_rotation = turn();
    // Opening the card's project puts the desktop view back first (the
    // project viewer resets the camera), so the card turns and moves the
    // viewer from there, whatever the room held before.
    c["angle"] = 0.0f;
    c["shift"] = Vec(glm::vec3(0.0f, -1.5f, 1.5f));
    c["head"] = Vec(head);
    // Flattened column by column, so element [col][row] lands at index 4 * col + row; [3][1], for
    // example, is item 13. The script has to read it in the same order.
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) c["pose"].append(pose[col][row]);
    c["user_position"] = Vec(card.m_user_position);
    c["user_rotation"] = Quat(card.m_user_rotation);
    cases.append(c);
    // Restored as if it came from the session, which announces nothing and leaves no card pending,
    // so the 50 rounds do not affect each other through the session.
    m_cards->RestoreState(card, false, true);
    RunJobs();
    ASSERT_NE(Main(), nullptr) << "card " << i;
    results.push_back({world->GetRotation(), world->GetTranslation(), m_core->GetCamera()->GetDirection()});
  }
  Json::Value request(Json::objectValue);
  request["cases"] = cases;
  const Json::Value model = TestSupport::RunScriptOracle("cardrestore_model.py", "view", request)["cases"];
  ASSERT_EQ(model.size(), 50u);
  for (Json::ArrayIndex i = 0; i < model.size(); ++i) {
    SCOPED_TRACE("card " + std::to_string(i));
    EXPECT_NEAR(results[i].angle, model[i]["angle"].asDouble(), 1e-5);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(results[i].translation[k], model[i]["translation"][k].asDouble(), 1e-5);
      EXPECT_NEAR(results[i].direction[k], model[i]["direction"][k].asDouble(), 1e-5);
    }
  }
}

// The second project of a card with its own pose and settings, and the
// names and library entries of a restore that follows the session.
TEST_F(CardRestoreTest, TheAttachedProjectTakesItsOwnPoseAndSettings) {
  // The second project is opened alone, as the main one, to get its opening settings and a changed
  // version of them. The changed text then serves as the card's settings for the attached project.
  CardRecord plain;
  plain.m_projectName = "second";
  plain.m_projectName_2 = k_noProject;
  m_cards->RestoreState(plain, false, true);
  RunJobs();
  ASSERT_NE(Main(), nullptr);
  RenderSchemes* schemes = Main()->GetRenderSchemes();
  ASSERT_GT(schemes->GetRenderCount(), 1);
  const std::string opened = StyledText(schemes->Serialize());
  schemes->SetCurrentRenderID(schemes->GetCurrentRenderID() == 0 ? 1 : 0);
  const int cardRender = schemes->GetCurrentRenderID();
  const std::string changed = StyledText(schemes->Serialize());
  m_app.CloseOpenedProject();

  struct Case {
    std::string what;
    bool fromSession;
    std::string sessionOpened, sessionAttached;
    std::string mainName, secondName;  // the names the projects show
    bool refreshedType;                // the refresh-project-info argument: the entry's type
    bool mainEntryKept, secondEntryKept;
  };
  // When the restore follows the session, the session's names win over the card's. In the second
  // case the card's "main" opens as "sessionMain", the library no longer has "main" or "second"
  // afterwards, and the refresh gets an empty type. Names that agree leave the entries in place.
  const std::vector<Case> cases = {
      {"a card of both projects", false, "", "", "main", "second", true, true, true},
      {"from a session that names them otherwise", true, "sessionMain", "sessionSecond", "sessionMain",
       "sessionSecond", false, false, false},
      {"from a session that names them alike", true, "main", "second", "main", "second", true, true, true},
  };
  TestSupport::RecordingCallback refresh;
  m_cards->SetRefreshProjectInfoCallback(&refresh);
  Json::Value pairs(Json::arrayValue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needed for every case, because the one with other session names takes both entries out of
    // the library and the case after it opens them again.
    PutEntries();
    m_app.CloseOpenedProject();
    m_core->GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection,
                                                  std::string(c.sessionOpened));
    m_core->GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_attachedProjectSection,
                                                  std::string(c.sessionAttached));
    refresh.calls.clear();
    // The main project gets the pose from PosedCard and the second one the pose set below. All the
    // values differ, so a mix-up of the two would fail the placement checks.
    CardRecord card = PosedCard();
    card.m_has_2 = true;
    card.m_projectName_2 = "second";
    card.m_shaderSettings_2 = changed;
    card.m_position_2 = glm::vec3(3.0f, -2.0f, 1.25f);
    card.m_rotation_2 = glm::angleAxis(0.6f, glm::normalize(glm::vec3(0.0f, 1.0f, 0.3f)));
    card.m_scale_2 = glm::vec3(0.75f);
    const std::size_t attachedIds = SentCount("UpdateAttachedShaderRenderID", std::to_string(cardRender));

    m_cards->RestoreState(card, false, c.fromSession);
    RunJobs();

    VoxelProject* attached = m_core->GetAttachedProject();
    ASSERT_NE(attached, nullptr);
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(Main()->GetProjectName(), c.mainName);
    EXPECT_EQ(attached->GetProjectName(), c.secondName);
    EXPECT_TRUE(IsPlacedAt(*attached->GetTransformation(), card.m_position_2, card.m_rotation_2, 0.75f));
    EXPECT_TRUE(IsPlacedAt(*Main()->GetTransformation(), card.m_scene_position, card.m_scene_rotation, 2.25f));
    // The attached project has a message of its own for the render ID, and it must be sent once,
    // also when the restore comes from the session.
    EXPECT_EQ(SentCount("UpdateAttachedShaderRenderID", std::to_string(cardRender)) - attachedIds, 1u);
    pairs.append(Json::Value(Json::arrayValue));
    pairs[pairs.size() - 1].append(StyledText(attached->GetRenderSchemes()->Serialize()));
    pairs[pairs.size() - 1].append(changed);
    // The entry's type as the library holds it once the project has opened.
    const std::string dataType = m_core->GetVolumeLibrary()->GetEntry("main").dataType;
    // An empty type would make the expectation below the same as for a renamed project, and the
    // check could no longer tell the two apart.
    if (c.refreshedType) {
      EXPECT_FALSE(dataType.empty());
    }
    // Comparing the whole list also checks that there was one call and no more. The recorder
    // writes the argument's type before its value, so an empty argument appears as "string " with
    // the blank.
    EXPECT_EQ(refresh.calls, std::vector<std::string>{"string " + (c.refreshedType ? dataType : std::string())});
    EXPECT_EQ(m_core->GetVolumeLibrary()->HasEntry("main"), c.mainEntryKept);
    EXPECT_EQ(m_core->GetVolumeLibrary()->HasEntry("second"), c.secondEntryKept);
  }
  // The recorder is a local of this test while the cards were given its address, so it has to be
  // taken out before it goes out of scope.
  m_cards->SetRefreshProjectInfoCallback(nullptr);
  Json::Value request(Json::objectValue);
  request["pairs"] = pairs;
  const Json::Value equal = TestSupport::RunScriptOracle("cardrestore_model.py", "settings", request)["equal"];
  ASSERT_EQ(equal.size(), cases.size());
  for (Json::ArrayIndex i = 0; i < equal.size(); ++i) EXPECT_TRUE(equal[i].asBool()) << cases[i].what;
  // If both texts were equal, the pairs above would match even when the card's settings had never
  // been applied.
  EXPECT_NE(opened, changed);
}

// The form with an attached project's name: announced from the job, the
// named project opened beside the card's at its default place.
TEST_F(CardRestoreTest, TheFormWithAnAttachedNameAnnouncesAndOpensThatProject) {
  struct Case {
    std::string what;
    std::string name;
    Names announced;
    bool attached;
  };
  // A name that the library lacks is still announced, and the card's own project still opens; only
  // the attached project is missing then.
  const std::vector<Case> cases = {
      {"no name: \"\\n\" announced, no attached project", "", {{false, "main"}, {true, "\n"}}, false},
      {"a library project", "second", {{false, "main"}, {true, "second"}}, true},
      {"a name the library lacks", "nosuch", {{false, "main"}, {true, "nosuch"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_app.CloseOpenedProject();
    // As a participant: this form places the project all the same.
    m_client->SetState(2);
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetRotation(0.5f);
    world->SetTranslation(glm::vec3(0.25f));
    NewNames();
    CardRecord card = PosedCard();
    // The card's own second project is not what this form opens.
    card.m_has_2 = true;
    card.m_projectName_2 = "main";
    // A place and a scale far from a default, to serve as marks: the checks below expect a scale
    // under 3 and a distance of more than 1 from (9, 9, 9), which this pose would fail.
    card.m_position_2 = glm::vec3(9.0f);
    card.m_scale_2 = glm::vec3(4.0f);

    m_cards->RestoreState(card, c.name);
    EXPECT_TRUE(NewNames().empty()) << "told before the job ran";
    RunJobs();

    EXPECT_EQ(NewNames(), c.announced);
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(Main()->GetProjectName(), "main");
    // Placed although this user is a participant without lead. The flag form leaves the project
    // unplaced for the same role.
    EXPECT_TRUE(IsPlacedAt(*Main()->GetTransformation(), card.m_scene_position, card.m_scene_rotation, 2.25f));
    // A participant's viewer stays.
    EXPECT_FLOAT_EQ(world->GetRotation(), 0.5f);
    VoxelProject* attached = m_core->GetAttachedProject();
    EXPECT_EQ(attached != nullptr, c.attached);
    if (attached != nullptr) {
      EXPECT_EQ(attached->GetProjectName(), c.name);
      EXPECT_LT(attached->GetTransformation()->GetScale(), 3.0f) << "the card's second pose was used";
      EXPECT_GT(glm::distance(attached->GetTransformation()->GetPosition(), glm::vec3(9.0f)), 1.0f);
    }
    // The names were announced, yet no card is pending: unlike the flag form, this one does not
    // mark its card as shared.
    EXPECT_FALSE(m_cards->GetIsRestoringSharedCard().first);
  }
  m_client->SetState(0);
}

// A card of a project the library lacks: the root menu pushed, the pending
// shared card cleared by the first form and left by the second.
TEST_F(CardRestoreTest, AMissingProjectLeavesTheRootMenu) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "the named form" : "the flag form");
    m_app.CloseOpenedProject();
    m_client->SetState(0);
    // A participant's announced card: the pair is pending.
    CardRecord pendingCard;
    pendingCard.m_projectName = "main";
    pendingCard.m_title = "pending";
    // The state is 2 only for this one call. The session does not show "main", so the card is
    // announced and stays pending without a job. Back at 0, the failing restore below runs as that
    // of a user alone.
    m_client->SetState(2);
    m_cards->RestoreState(pendingCard);
    m_client->SetState(0);
    ASSERT_TRUE(m_cards->GetIsRestoringSharedCard().first);
    // The count keeps growing over both rounds, so the check is for one more than here and not for
    // a fixed number.
    const int failures = m_cards->GetFailedRestoreCount();

    CardRecord card;
    card.m_projectName = "nosuch";
    card.m_hasPose = true;
    TestSupport::LogCapture log;
    if (named) {
      // The std::string must be written out: a bare literal is a pointer, which converts to bool
      // before it converts to std::string, so the call would pick the flag form with lead set.
      m_cards->RestoreState(card, std::string("second"));
    } else {
      m_cards->RestoreState(card, false, true);
    }
    RunJobs();
    EXPECT_TRUE(log.Has("the volume library has no project named \"nosuch\"")) << log.Text();
    EXPECT_EQ(m_core->GetMenuStateMachine()->GetStateTypes(), std::vector<std::uint8_t>{0});
    EXPECT_EQ(m_core->GetProject(), nullptr);
    // The second name does not open on its own: without the card's main project the named form
    // stops before it.
    EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
    EXPECT_EQ(m_cards->GetFailedRestoreCount(), failures + 1);
    const auto [pending, shared] = m_cards->GetIsRestoringSharedCard();
    EXPECT_EQ(pending, named);
    if (named) {
      EXPECT_EQ(shared.m_title, "pending");
    }
  }
}

// A restore during a narration's state restore hands the placements back
// to the session's next update and ends the narration's restore.
TEST_F(CardRestoreTest, ANarrationsRestoreIsHandedToTheNextFrameUpdate) {
  for (const bool restoring : {true, false}) {
    for (const bool posed : {true, false}) {
      SCOPED_TRACE(std::string(restoring ? "restoring" : "not restoring") + (posed ? ", posed" : ", no pose"));
      m_app.CloseOpenedProject();
      NarrationPlayer* narration = m_core->GetNarrationPlayer();
      narration->SetIsRestoringState(restoring);
      // Set to false so that a true found after the job can only come from this restore.
      m_core->GetWorldState()->SetReceivedUpdate(false);
      CardRecord card = posed ? PosedCard() : CardRecord();
      card.m_projectName = "main";
      m_cards->RestoreState(card, false, true);
      RunJobs();
      ASSERT_NE(Main(), nullptr);
      EXPECT_EQ(m_core->GetWorldState()->GetReceivedUpdate(), restoring);
      // False in all four rounds: the job ends the narration's restore whether or not the card has
      // a pose.
      EXPECT_FALSE(narration->GetIsRestoringState());
    }
  }
}

// A card without a pose leaves the viewer and the camera alone and shows
// the first time point; one whose pose holds no sound numbers (a card file
// or a peer may carry any) is shown the same way, with a warning.
TEST_F(CardRestoreTest, ACardWithoutASoundPoseLeavesTheViewer) {
  struct Case {
    std::string what;
    bool hasPose;
    glm::quat rotation;
    glm::vec3 position;
    glm::vec3 scale;
    bool warned;
  };
  const float nan = std::nanf("");
  // Each case with a warning spoils a single value and keeps the others sound, so each check is
  // met alone. The first case is full of bad numbers but expects no warning, because the pose of a
  // card that claims none is not examined.
  const std::vector<Case> cases = {
      {"no pose", false, glm::quat(nan, 0, 0, 0), glm::vec3(nan), glm::vec3(0.0f), false},
      {"a rotation that is not a number", true, glm::quat(nan, 0, 0, 1), glm::vec3(1.0f), glm::vec3(1.0f), true},
      {"a zero rotation", true, glm::quat(0, 0, 0, 0), glm::vec3(1.0f), glm::vec3(1.0f), true},
      {"an infinite position", true, glm::quat(1, 0, 0, 0), glm::vec3(INFINITY, 0, 0), glm::vec3(1.0f), true},
      {"a scale of zero", true, glm::quat(1, 0, 0, 0), glm::vec3(1.0f), glm::vec3(0.0f), true},
  };
  for (const bool named : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + (named ? " (named form)" : ""));
      m_app.CloseOpenedProject();
      VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
      world->StopAnimation();
      world->SetRotation(0.2f);
      world->SetTranslation(glm::vec3(0.5f, 0.25f, 0.0f));
      CardRecord card = PosedCard();
      card.m_hasPose = c.hasPose;
      // The bad rotation goes to the viewer's part of the pose, the bad position and scale to the
      // project's part. One unsound value in either part is enough to drop the whole pose.
      card.m_user_rotation = c.rotation;
      card.m_scene_position = c.position;
      card.m_scene_scale = c.scale;
      // A time point that exists, yet 0 is expected below: the card's time point is dropped
      // together with its pose.
      card.m_currentFrame = 2;
      TestSupport::LogCapture log;
      if (named) {
        // An empty std::string selects the named form with no attached project.
        m_cards->RestoreState(card, std::string());
      } else {
        m_cards->RestoreState(card, false, true);
      }
      RunJobs();
      ASSERT_NE(Main(), nullptr);
      EXPECT_EQ(Main()->GetCurrentFrameId(), 0);
      // The card moves nothing: the viewer is where opening its project on
      // the desktop leaves it.
      EXPECT_FLOAT_EQ(world->GetRotation(), 0.0f);
      ExpectNear(world->GetTranslation(), glm::vec3(0.0f, -1.5f, 1.5f), 0.0f, "translation");
      ExpectNear(m_core->GetCamera()->GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f), 1e-6f, "camera");
      EXPECT_FALSE(Main()->GetFrustumEnabled());
      const ITransformation& t = *Main()->GetTransformation();
      // A NaN or an infinity taken over from the card would show here; the project must have kept
      // a usable placement from its opening.
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(t.GetPosition()[k]));
      EXPECT_GT(t.GetScale(), 0.0f);
      // Compared in both directions: the unsound poses must be reported, and the card without a
      // pose must not be.
      EXPECT_EQ(log.Has("holds a pose that is not a sound placement"), c.warned) << log.Text();
    }
  }
}

}  // namespace
