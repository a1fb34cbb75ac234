// The toolchain's frame: which components are updated on the desktop and in
// a head set, the tool-time statistics, the hand matrices the other
// participants get (against scripts/hands_oracle.py, numpy and scipy), the
// wrist watch's place, and which scenes are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "handsrig.h"
#include "support/jsontext.h"
#include "support/sharedsections.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "usagereporter/usagereporter.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/flipmenu.h"
#include "vrwidgets/wristwatch.h"
#include "support/keyframemanagerprobe.h"
#include "support/narrationplayerprobe.h"

namespace {

using HandsRig::Call;
using HandsRig::Names;
using HandsRig::Rig;

// The button index of the grip. On a device without A buttons its press starts the timing that
// GetPressTime reports, and its release resets it.
constexpr std::uint32_t k_grip = 2;

// The ids of the recording components of a full tool, ascending.
std::vector<std::int32_t> FullToolIdsAscending() {
  // A type id is also the index of a component in Tool::components, so sorting these gives the
  // order in which a walk over that vector meets them.
  std::vector<std::int32_t> ids = {ComponentTypeId<DefaultToolScene>(), ComponentTypeId<HandsRig::RecordingLogic<0>>(),
                                   ComponentTypeId<ToolMenuHandler>(), ComponentTypeId<HandsRig::RecordingLogic<1>>(),
                                   ComponentTypeId<HandsRig::RecordingLogic<2>>()};
  std::sort(ids.begin(), ids.end());
  return ids;
}

// One recorded update, reduced to what the order checks need. The tool is compared by address, so
// the right and the left hand's instances of a tool with the same name count as different.
struct Seen {
  const Tool* tool;
  std::int32_t typeId;
  bool operator==(const Seen& other) const { return tool == other.tool && typeId == other.typeId; }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << (seen.tool != nullptr ? seen.tool->GetName() : "<none>") << "#" << seen.typeId;
}

// Menu handlers record under "menuUpdate" and the other components under "update". Both are kept
// in call order, so comparing the whole vector checks order, count and target at once.
std::vector<Seen> Updates() {
  std::vector<Seen> seen;
  for (const Call& call : HandsRig::Calls())
    if (call.what == "update" || call.what == "menuUpdate") seen.push_back({call.tool, call.typeId});
  return seen;
}

// ---- What is updated -----------------------------------------------------------

TEST(ToolchainFrame, OnTheDesktopOnlyTheTwoMenuHandlersAreUpdatedAndOnlyWhileAMenuIsOpen) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  UsageReporter reporter("1");
  toolchain.SetUsageReporter(&reporter);
  // A head set without A buttons is attached, but the selector is on the
  // desktop.
  rig.core.GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(0, false));
  // State 2 is one of the two client states in which a head set's hand matrices go out. With it
  // set here, the empty list of writers below is owed to the desktop and not to an idle client.
  rig.core.GetMultiplayerClient()->SetState(2);
  rig.core.GetMultiplayerClient()->SetUserId(0);
  rig.Connect();
  // The left hand moves to its second slot, the cut-plane tool, while the right stays on the
  // transform tool. The tool in a recorded call then tells the hands apart.
  toolchain.SwitchToSlot(false, 1);
  // The missing A buttons make this grip press count as active even on the desktop. The press time
  // checked at the end could therefore grow if Update added to it here.
  ASSERT_TRUE(toolchain.Press(rig.right, rig.left, k_grip));
  ASSERT_TRUE(toolchain.IsPressActive(true));
  // Connecting and the press leave records of their own, which must go before the updates are
  // counted.
  rig.ClearRecords();

  toolchain.Update(0.016f);
  EXPECT_TRUE(HandsRig::Calls().empty()) << "menu closed";

  rig.core.GetMenuStateMachine()->SetIsMenuOpen(true, false);
  toolchain.Update(0.016f);
  // The list is copied, and its size is asserted before it is indexed. The right hand's handler
  // comes first, then the left's.
  const std::vector<Call> calls = HandsRig::Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "menuUpdate");
  EXPECT_EQ(calls[0].tool, rig.Right("transformTool").get());
  EXPECT_EQ(calls[1].what, "menuUpdate");
  EXPECT_EQ(calls[1].tool, rig.Left("CutplaneTool").get());
  for (const Call& call : calls) EXPECT_FLOAT_EQ(call.seconds, 0.016f);
  // No statistics, nothing sent, no press time.
  EXPECT_TRUE(reporter.GetLogTimes().empty());
  // The client is active and has a user id, so nothing but the desktop state keeps the matrices
  // and the names from going out.
  EXPECT_TRUE(rig.SentWriters().empty());
  EXPECT_EQ(toolchain.GetPressTime(true), 0.0f);

  // A hand whose active tool has no menu handler is skipped.
  toolchain.SetRightSlotIndex(2);
  HandsRig::Calls().clear();
  toolchain.Update(0.016f);
  ASSERT_EQ(HandsRig::Calls().size(), 1u);
  EXPECT_EQ(HandsRig::Calls()[0].tool, rig.Left("CutplaneTool").get());
}

TEST(ToolchainFrame, InAHeadsetEveryComponentOfEachActiveToolIsUpdatedOnceInTypeIdOrder) {
  // Both selector states count as being in a head set, and the updates have to be the same in
  // each.
  for (const int state : {3, 2}) {
    SCOPED_TRACE(state);
    Rig rig;
    Toolchain& toolchain = *rig.toolchain;
    rig.core.GetVRSelector()->SetState(state);
    rig.Connect();
    toolchain.SwitchToSlot(false, 1);
    rig.ClearRecords();
    const std::vector<std::int32_t> ids = FullToolIdsAscending();
    // The catalogue lists the logic classes A, B, C; their ids run C, B, A,
    // and events visit them C, A, B: three different orders.
    ASSERT_LT(ComponentTypeId<HandsRig::RecordingLogic<2>>(), ComponentTypeId<HandsRig::RecordingLogic<1>>());
    ASSERT_LT(ComponentTypeId<HandsRig::RecordingLogic<1>>(), ComponentTypeId<HandsRig::RecordingLogic<0>>());
    const Tool& right = *rig.Right("transformTool");
    std::vector<std::int32_t> dispatchIds;
    // The components vector is indexed by type id, so the position at which a component is found
    // is its id. Walking priorityList this way yields the ids in the order events visit them.
    for (const Tool::ComponentPtr& component : right.priorityList) {
      const auto at = std::find(right.components.begin(), right.components.end(), component);
      dispatchIds.push_back(static_cast<std::int32_t>(at - right.components.begin()));
    }
    std::vector<std::int32_t> storedIds;
    // Entries are empty for component types this tool does not have. They are skipped, which
    // leaves the ids in ascending order.
    for (std::size_t id = 0; id < right.components.size(); ++id)
      if (right.components[id]) storedIds.push_back(static_cast<std::int32_t>(id));
    // If dispatch order and id order were equal, the expectation below could not tell which of the
    // two Update follows.
    ASSERT_NE(dispatchIds, storedIds);

    // Three frames with two tools of five components give 30 entries: in each frame the right
    // hand's five, then the left hand's five.
    std::vector<Seen> expected;
    for (int frame = 0; frame < 3; ++frame) {
      toolchain.Update(0.016f);
      for (const Tool* tool : {rig.Right("transformTool").get(), rig.Left("CutplaneTool").get()})
        for (const std::int32_t id : ids) expected.push_back({tool, id});
    }
    EXPECT_EQ(Updates(), expected);
    for (const Call& call : HandsRig::Calls()) EXPECT_FLOAT_EQ(call.seconds, 0.016f);

    // A hand without controller updates nothing.
    toolchain.SetControllers({}, rig.left, nullptr);
    HandsRig::Calls().clear();
    toolchain.Update(0.02f);
    expected.clear();
    for (const std::int32_t id : ids) expected.push_back({rig.Left("CutplaneTool").get(), id});
    EXPECT_EQ(Updates(), expected);
  }
}

// The key joins the right tool's name with "R_" and the left one's with "L". A hand without
// controller is written "NoTool", which differs from the tool named "None": the third case gives
// "NoToolR_NoneL".
TEST(ToolchainFrame, TheReporterTotalsTheTimeOfEachPairOfTools) {
  struct Case {
    const char* label;
    bool left;
    bool right;
    std::uint64_t leftSlot;
    const char* key;
  };
  const Case cases[] = {
      {"both hands", true, true, 1, "transformToolR_CutplaneToolL"},
      {"right hand only", false, true, 0, "transformToolR_NoToolL"},
      {"left hand only", true, false, 2, "NoToolR_NoneL"},
      {"no hands", false, false, 0, "NoToolR_NoToolL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    Toolchain& toolchain = *rig.toolchain;
    UsageReporter reporter("1");
    toolchain.SetUsageReporter(&reporter);
    rig.core.GetVRSelector()->SetState(3);
    rig.Connect();
    // The slot is chosen after Connect has filled the slots, and the controllers are taken away
    // after that. An absent hand therefore still has an active tool, which the key must ignore.
    toolchain.SetLeftSlotIndex(c.leftSlot);
    toolchain.SetControllers({}, c.left ? rig.left : nullptr, c.right ? rig.right : nullptr);
    // Ten frames of 0.016 s make 0.16 s under a single key. A second entry would mean that time
    // had been booked under another pair, for instance while connecting.
    for (int frame = 0; frame < 10; ++frame) toolchain.Update(0.016f);
    ASSERT_EQ(reporter.GetLogTimes().size(), 1u);
    EXPECT_EQ(reporter.GetLogTimes().begin()->first, c.key);
    EXPECT_NEAR(reporter.GetLogTimes().begin()->second, 0.16, 1e-6);
  }
}

// ---- Hand matrices and the wrist, against numpy -------------------------------

struct Pose {
  glm::vec3 position;
  glm::mat4 orientation;
};

// The angle and the translation place the room in the world, and seated turns mirror mode on. The
// client state is 2 or 3 in each case, because in other states no hand matrices would be sent to
// compare.
struct HandCase {
  const char* label;
  float angle;
  glm::vec3 translation;
  bool seated;
  bool left;
  bool right;
  int clientState;
};

Json::Value Vec3Json(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

// Rows, as numpy reads them.
Json::Value RowsJson(const glm::mat4& m) {
  Json::Value rows(Json::arrayValue);
  for (int r = 0; r < 4; ++r) {
    Json::Value row(Json::arrayValue);
    for (int c = 0; c < 4; ++c) row.append(static_cast<double>(m[c][r]));
    rows.append(row);
  }
  return rows;
}

// The tolerance is absolute for small entries and relative for large ones: 0.3 may be off by 2e-5,
// and 10 by 2e-4. The assertion on the shape leaves just this helper when it fails, so the caller
// goes on.
void ExpectRows(const glm::mat4& got, const Json::Value& rows, const std::string& what) {
  ASSERT_TRUE(rows.isArray() && rows.size() == 4u) << what;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const double expected = rows[r][c].asDouble();
      EXPECT_NEAR(got[c][r], expected, 2e-5 * std::max(1.0, std::abs(expected)))
          << what << " row " << r << " column " << c;
    }
}

// The item's matrices are lists of columns.
glm::mat4 ColumnsMatrix(const Json::Value& columns) {
  glm::mat4 m(0.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = columns[c][r].asFloat();
  return m;
}

Json::Value RunOracle(const Json::Value& cases) { return TestSupport::RunCaseOracle("hands_oracle.py", cases); }

TEST(ToolchainFrame, HandMatricesAndTheWristMatchNumpysModel) {
  const HandCase cases[] = {
      {"room at the world's origin", 0.0f, glm::vec3(0.0f), false, true, true, 2},
      {"turned and moved", 0.7f, glm::vec3(1.0f, -2.0f, 0.5f), false, true, true, 3},
      {"seated", -2.5f, glm::vec3(10.0f, 3.0f, -1.0f), true, true, true, 2},
      {"seated, right hand only", 1.2f, glm::vec3(0.0f), true, false, true, 2},
      {"left hand only", 3.0f, glm::vec3(0.5f, 0.5f, 0.5f), false, true, false, 3},
  };
  // The seed is fixed for repeatable runs. The distribution may give other numbers with another
  // standard library, which does no harm, since the oracle is fed the same poses that the
  // controllers get.
  std::mt19937 random(94u);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  auto randomPose = [&]() {
    glm::vec3 axis(unit(random), unit(random), unit(random));
    // A very short axis cannot be normalised reliably, and a zero one would give NaN, so a fixed
    // axis takes its place.
    if (glm::length(axis) < 0.1f) axis = glm::vec3(0.3f, -0.5f, 0.8f);
    const float angle = 3.0f * unit(random);
    return Pose{glm::vec3(unit(random), unit(random), 1.0f + unit(random)),
                glm::rotate(glm::mat4(1.0f), angle, glm::normalize(axis))};
  };

  struct Posed {
    Pose left;
    Pose right;
  };
  std::vector<Posed> poses;
  Json::Value input(Json::arrayValue);
  for (const HandCase& c : cases) {
    // A pose is drawn for both hands even when one is absent. The random sequence, and with it the
    // later cases, then does not depend on the hand flags.
    poses.push_back({randomPose(), randomPose()});
    Json::Value one(Json::objectValue);
    one["world"]["angle"] = c.angle;
    one["world"]["translation"] = Vec3Json(c.translation);
    one["seated"] = c.seated;
    // Seated hands travel relative to the mirror seats' target point.
    one["centre"] = Vec3Json(c.seated ? glm::vec3(0.0f, -0.9f, 1.3f) : glm::vec3(0.0f));
    for (const bool right : {false, true}) {
      const Pose& pose = right ? poses.back().right : poses.back().left;
      // An absent hand is passed as JSON null. The oracle still has to answer with a matrix for
      // it, because both hands' rows are checked below.
      Json::Value hand(Json::nullValue);
      if (right ? c.right : c.left) {
        hand = Json::Value(Json::objectValue);
        hand["position"] = Vec3Json(pose.position);
        hand["orientation"] = RowsJson(pose.orientation);
      }
      one[right ? "right" : "left"] = hand;
    }
    input.append(one);
  }
  // The script runs once for the whole table, before any rig exists. The size is asserted since
  // the answers are matched to the cases by index.
  const Json::Value expected = RunOracle(input);
  ASSERT_EQ(expected.size(), std::size(cases));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const HandCase& c = cases[i];
    SCOPED_TRACE(c.label);
    Rig rig;
    Toolchain& toolchain = *rig.toolchain;
    TestSupport::SettingsScope settings;
    rig.core.GetVRSelector()->SetState(3);
    VF::VRWorldTransform& world = *rig.core.GetVRWorldTransform();
    world.SetRotation(c.angle);
    world.SetTranslation(c.translation);
    rig.core.GetWorldState()->SetIsMirrorModeEnabled(c.seated);
    rig.core.GetMultiplayerClient()->SetState(c.clientState);
    rig.left->SetPosition(poses[i].left.position);
    rig.left->SetOrientation(poses[i].left.orientation);
    rig.right->SetPosition(poses[i].right.position);
    rig.right->SetOrientation(poses[i].right.orientation);
    toolchain.SetControllers({}, c.left ? rig.left : nullptr, c.right ? rig.right : nullptr);
    rig.ClearRecords();

    toolchain.Update(0.016f);
    const std::vector<HandsRig::Sent> sent = rig.SentItems();
    // The item is looked up by its writer's name, so other items sent in the same update do not
    // disturb the check.
    const auto transforms = std::find_if(sent.begin(), sent.end(),
                                         [](const HandsRig::Sent& s) { return s.writer == "UpdateHandleTransforms"; });
    ASSERT_NE(transforms, sent.end());
    // The first matrix of the item is the left hand's and the second the right's. The index is
    // cast because Json::Value has several subscript overloads, and a std::size_t would be
    // ambiguous between them.
    ExpectRows(ColumnsMatrix(transforms->value[0]), expected[static_cast<int>(i)]["left"], "left hand");
    ExpectRows(ColumnsMatrix(transforms->value[1]), expected[static_cast<int>(i)]["right"], "right hand");

    // The wrist: the right hand unless "isPrimaryWristHand" names the left;
    // without that hand's controller nothing moves.
    Wristwatch& watch = *rig.core.GetWristwatch();
    FlipMenu& flipMenu = *rig.core.GetFlipMenu();
    for (const bool leftWrist : {false, true}) {
      SCOPED_TRACE(leftWrist ? "left wrist" : "right wrist");
      settings.SetBool("isPrimaryWristHand", leftWrist);
      // A known starting place lets the test tell a watch that was moved from one that was left
      // alone, and undoes what the previous wrist did.
      watch.UpdateHand(glm::translate(glm::mat4(1.0f), glm::vec3(7.0f, 8.0f, 9.0f)));
      // Where the watch sits now, at its offset from that matrix.
      const glm::mat4 untouched = watch.GetTransform();
      flipMenu.SetTransform(untouched);
      toolchain.UpdateWristHand();
      const Json::Value& wrist = expected[static_cast<int>(i)]["wrist"][leftWrist ? "left" : "right"];
      // The oracle gives null for a wrist whose controller is missing. The comparison is then
      // exact, as nothing may have been written to the watch or the menu.
      if (wrist.isNull()) {
        EXPECT_EQ(watch.GetTransform(), untouched);
        EXPECT_EQ(flipMenu.GetTransform(), untouched);
        continue;
      }
      ExpectRows(watch.GetTransform(), wrist, "wrist");
      // The flip menu is given the watch's own final matrix, so these two are compared exactly and
      // not within a tolerance.
      EXPECT_EQ(flipMenu.GetTransform(), watch.GetTransform());
    }
  }
}

TEST(ToolchainFrame, HandMatricesAreSentOnlyWhileTheClientIsActive) {
  for (const int state : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(state);
    Rig rig;
    rig.core.GetVRSelector()->SetState(3);
    rig.core.GetMultiplayerClient()->SetState(state);
    rig.Connect();
    // Connecting may already have sent items. Clearing them leaves what the single Update sends.
    rig.ClearRecords();
    rig.toolchain->Update(0.016f);
    const std::vector<std::string> writers = rig.SentWriters();
    const bool sent = std::find(writers.begin(), writers.end(), "UpdateHandleTransforms") != writers.end();
    EXPECT_EQ(sent, state == 2 || state == 3);
  }
}

// The names go out again every frame while the world state does not list
// both of the local user's tools.
TEST(ToolchainFrame, TheNamesAreSentAgainWhileTheWorldStateLacksTheLocalUser) {
  struct Case {
    const char* label;
    int clientState;
    int userId;
    const char* leftListed;
    const char* rightListed;
    bool resent;
  };
  const Case cases[] = {
      {"neither listed", 2, 3, "", "", true},
      {"both listed", 2, 3, "transformTool", "CutplaneTool", false},
      {"left missing", 3, 3, "", "CutplaneTool", true},
      {"right missing", 2, 3, "transformTool", "", true},
      {"listed under another user", 2, 3, "", "", true},
      {"no user id", 2, -1, "", "", false},
      {"client idle", 0, 3, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.core.GetVRSelector()->SetState(3);
    rig.Connect();
    rig.toolchain->SwitchToSlot(true, 1);
    MultiplayerClient& client = *rig.core.GetMultiplayerClient();
    client.SetState(c.clientState);
    client.SetUserId(c.userId);
    StateSync::WorldState& record = *rig.core.GetWorldState();
    using Section = StateSync::StateBuffer;
    // The slot within a section is the user's id, here 3. The case without a user id also fills
    // slot 3, with empty text, and must still send nothing.
    TestSupport::SetSlotText(record, Section::k_firstToolNamesSection, 3, c.leftListed);
    TestSupport::SetSlotText(record, Section::k_secondToolNamesSection, 3, c.rightListed);
    // Both names are complete under user 4, but the local user is 3, so the names have to go out
    // as if nothing were listed.
    if (std::string(c.label) == "listed under another user") {
      TestSupport::SetSlotText(record, Section::k_firstToolNamesSection, 4, "transformTool");
      TestSupport::SetSlotText(record, Section::k_secondToolNamesSection, 4, "CutplaneTool");
    }
    rig.ClearRecords();
    // Two frames tell a repeated sending from a single one: 2 items are expected while the entries
    // are missing, otherwise 0.
    for (int frame = 0; frame < 2; ++frame) rig.toolchain->Update(0.016f);
    std::size_t names = 0;
    for (const HandsRig::Sent& s : rig.SentItems()) {
      if (s.writer != "UpdateToolNames") continue;
      ++names;
      EXPECT_EQ(s.value, Names("transformTool", "CutplaneTool"));
    }
    EXPECT_EQ(names, c.resent ? 2u : 0u);
  }
}

TEST(ToolchainFrame, PressTimesGrowOnlyInAHeadsetWithoutAButtonsWhileTheGripIsHeld) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  rig.core.GetVRSelector()->SetVR(std::make_shared<TestSupport::TestHeadset>(2, false));
  rig.core.GetVRSelector()->SetState(3);
  rig.Connect();
  toolchain.Update(0.1f);
  EXPECT_EQ(toolchain.GetPressTime(true), 0.0f);
  ASSERT_TRUE(toolchain.Press(rig.right, rig.left, k_grip));
  // Both grips are held at once, so the two hands' times have to run side by side: 0.1 plus 0.05
  // gives 0.15 for each.
  ASSERT_TRUE(toolchain.Press(rig.left, rig.right, k_grip));
  toolchain.Update(0.1f);
  toolchain.Update(0.05f);
  EXPECT_FLOAT_EQ(toolchain.GetPressTime(true), 0.15f);
  EXPECT_FLOAT_EQ(toolchain.GetPressTime(false), 0.15f);
  // Back on the desktop the times stand still.
  rig.core.GetVRSelector()->SetState(0);
  toolchain.Update(0.1f);
  EXPECT_FLOAT_EQ(toolchain.GetPressTime(true), 0.15f);
  rig.core.GetVRSelector()->SetState(3);
  ASSERT_TRUE(toolchain.Unpress(rig.left, rig.right, k_grip));
  toolchain.Update(0.1f);
  EXPECT_FLOAT_EQ(toolchain.GetPressTime(true), 0.25f);
  EXPECT_EQ(toolchain.GetPressTime(false), 0.0f);
  // The device gains its A buttons: no time is added.
  std::static_pointer_cast<TestSupport::TestHeadset>(rig.core.GetVRSelector()->GetVR())->SetHasAButton(true);
  toolchain.Update(0.1f);
  EXPECT_FLOAT_EQ(toolchain.GetPressTime(true), 0.25f);
}

// ---- Drawing -------------------------------------------------------------------

TEST(ToolchainFrame, EachHandsActiveSceneIsDrawnUnlessACaptureIsShowingOrNarrated) {
  struct Case {
    const char* label;
    bool preview;
    bool capturing;
    int narration;
    bool drawn;
  };
  const Case cases[] = {
      {"nothing running", false, false, 0, true},
      {"capture preview", true, false, 0, false},
      {"capture preview while a narration plays", true, false, 2, false},
      {"capturing alone", false, true, 0, true},
      {"narration playing alone", false, false, 2, true},
      {"narration playing and capturing", false, true, 2, false},
      {"narration paused and capturing", false, true, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    Toolchain& toolchain = *rig.toolchain;
    rig.Connect();
    toolchain.SwitchToSlot(false, 1);
    rig.ClearRecords();
    // The probes set the states directly, after Connect and ClearRecords, so no capture or
    // narration has to be run.
    KeyFrameManagerProbe::SetCapturingPreview(*rig.core.GetKeyFrameManager(), c.preview);
    KeyFrameManagerProbe::SetCapturing(*rig.core.GetKeyFrameManager(), c.capturing);
    NarrationPlayerProbe::SetState(rig.core.GetNarrationPlayer(), c.narration);
    VF::Camera* camera = rig.core.GetCamera();
    toolchain.DrawScenes(camera);
    const std::vector<Call> draws = HandsRig::CallsOf("draw");
    if (!c.drawn) {
      EXPECT_TRUE(draws.empty());
      continue;
    }
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].tool, rig.Right("transformTool").get());
    EXPECT_EQ(draws[1].tool, rig.Left("CutplaneTool").get());
    // Both scenes get the caller's camera and share one render list, which must exist.
    for (const Call& draw : draws) {
      EXPECT_EQ(draw.camera, camera);
      EXPECT_EQ(draw.renderList, draws[0].renderList);
      EXPECT_NE(draw.renderList, nullptr);
    }
  }
}

TEST(ToolchainFrame, HiddenScenesAndHandsWithoutControllerAreNotDrawn) {
  Rig rig;
  Toolchain& toolchain = *rig.toolchain;
  rig.Connect();
  // Each hand has its own instance of the tool, so hiding the right one's scene must leave the
  // left one's drawn.
  rig.Right("transformTool")->GetComponent<HandsRig::RecordingScene>()->hidden = true;
  rig.ClearRecords();
  toolchain.DrawScenes(nullptr);
  std::vector<Call> draws = HandsRig::CallsOf("draw");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].tool, rig.Left("transformTool").get());

  rig.Right("transformTool")->GetComponent<HandsRig::RecordingScene>()->hidden = false;
  // Now the scene is visible again and the left controller is gone instead. The null camera has to
  // arrive at the scene unchanged.
  toolchain.SetControllers({}, nullptr, rig.right);
  HandsRig::Calls().clear();
  toolchain.DrawScenes(nullptr);
  draws = HandsRig::CallsOf("draw");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].tool, rig.Right("transformTool").get());
  EXPECT_EQ(draws[0].camera, nullptr);
}

}  // namespace
