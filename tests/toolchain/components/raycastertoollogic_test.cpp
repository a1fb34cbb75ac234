// The ray caster tool's hand in a started application over a converted
// project (voxel size (0.5, 0.5, 0.5) µm) opened by path and placed in a
// turned and moved room at scale 2: the hanging box of every frame against
// scripts/raycaster_model.py's numpy box over the four lock modes (with
// the turn-over when the controller points against the locked axis), the
// side snapped to whole voxels, the ray length grown and shrunk from the
// radial menu, the Trigger's cast alone, as a connected user and as a
// narrating host (the items read back from the client), save and reset,
// and the tool without a project.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "multiplayer/multiplayerclient.h"
#include "raycaster/raycaster.h"
#include "support/programhome.h"
#include "support/raycasterprobe.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"

namespace {

using IController = VF::VR::IController;
const bool k_ownHome = TestSupport::UseProgramHome();
namespace S = RadialSection;
using namespace PlacedProject;

const glm::vec3 k_voxelSize(0.5f, 0.5f, 0.5f);
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 2.0f;
};

Json::Value MatrixJson(const glm::mat4& m) {
  Json::Value list(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) list.append(m[c][r]);
  return list;
}

class RayCasterToolLogicTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("rayCastOnLaunch", false);
    m_settings.SetBool("primaryRadialMenuTouchpadMode", true);
    StartWithRightTool("RayCasterTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<RayCasterToolLogic>();
    radial = m_tool->GetComponent<RadialMenuComponent>();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(radial, nullptr);
    FixRoom();
  }

  RayCaster* OpenPlaced() {
    if (OpenVolumes(k_voxelSize, false) == nullptr) return nullptr;
    PlaceProject(m_project, m_placement);
    FixRoom();
    caster = m_project->GetRayCaster();
    EXPECT_NE(caster, nullptr);
    return caster;
  }

  Json::Value Case(const std::string& name, int mode) const {
    Json::Value c(Json::objectValue);
    c["name"] = name;
    c["mode"] = mode;
    c["position"] = Vec(m_controller->GetPosition());
    c["pose"] = MatrixJson(m_controller->GetOrientation());
    c["width"] = logic->m_boxWidth;
    c["length"] = logic->m_boxLength;
    c["depth"] = logic->m_boxDepth;
    return c;
  }

  Json::Value BoxRequest() const {
    Json::Value request(Json::objectValue);
    request["placement"]["position"] = Vec(m_placement.position);
    request["placement"]["axis"] = Vec(m_placement.axis);
    request["placement"]["angle"] = m_placement.angle;
    request["placement"]["scale"] = m_placement.scale;
    request["world"]["angle"] = k_worldAngle;
    request["world"]["translation"] = Vec(k_worldShift);
    request["dimensions"] = Vec(glm::vec3(static_cast<float>(k_side)));
    request["voxelSize"] = Vec(k_voxelSize);
    request["cases"] = Json::Value(Json::arrayValue);
    return request;
  }

  bool Release() {
    m_controller->SetButton(IController::Trigger, 0);
    return logic->OnUnpress(m_controller, nullptr, IController::Trigger);
  }

  // The ray caster items the client was asked to send so far, as "writer
  // value" lines.
  std::vector<std::string> Sent() const {
    std::vector<std::string> lines;
    for (const MultiplayerClient::SentItem& item : m_core->GetMultiplayerClient()->GetSentItems())
      if (item.writer.rfind("UpdateRayCaster", 0) == 0 || item.writer == "UpdateIsRayCasterSaved")
        lines.push_back(item.writer + " " + item.value);
    return lines;
  }

  Placement m_placement;
  RayCasterToolLogic* logic = nullptr;
  RadialMenuComponent* radial = nullptr;
  RayCaster* caster = nullptr;
};

// One table over the four lock modes, each with the controller pointing
// two opposite ways: the box of every frame is numpy's box, and each locked
// mode turns over for one of the two ways and not for the other.
TEST_F(RayCasterToolLogicTest, TheBoxHangsWhereTheModelPutsItInEveryLockMode) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const glm::mat4 poses[2] = {
      glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f))),
      glm::rotate(glm::mat4(1.0f), 0.6f + 3.14159265f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)))};
  Json::Value request = BoxRequest();
  std::vector<glm::mat4> boxes;
  std::vector<bool> flips;
  for (int mode = 0; mode < 4; ++mode) {
    for (int p = 0; p < 2; ++p) {
      logic->SetLockMode(mode);
      m_controller->SetOrientation(poses[p]);
      m_controller->SetPosition(glm::vec3(0.1f * mode, 1.2f - 0.05f * p, 0.3f));
      logic->Update(1.0f / 90.0f);
      request["cases"].append(Case("mode " + std::to_string(mode) + " pose " + std::to_string(p), mode));
      boxes.push_back(logic->m_boxTransform);
      flips.push_back(logic->m_flipped);
    }
  }
  const Json::Value answers = TestSupport::RunScriptOracle("raycaster_model.py", "box", request)["cases"];
  ASSERT_EQ(answers.size(), boxes.size());
  for (Json::ArrayIndex i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(answers[i]["name"].asString());
    EXPECT_EQ(flips[i], answers[i]["flipped"].asBool());
    // Data units of a 32 µm volume: a thousandth of a voxel.
    for (int k = 0; k < 16; ++k)
      EXPECT_NEAR(boxes[i][k / 4][k % 4], answers[i]["box"][k].asDouble(), 5e-4) << "element " << k;
  }
  for (int mode = 1; mode < 4; ++mode) EXPECT_NE(flips[2 * mode], flips[2 * mode + 1]) << "mode " << mode;
  EXPECT_FALSE(flips[0] || flips[1]);
}

// Every frame without a result draws the box: its edges' ends are the
// eight corners numpy puts the box at in the world, each one met; none
// while key frames are captured or previewed, or the caster exports.
TEST_F(RayCasterToolLogicTest, EachFrameDrawsTheBoxAtTheModelsCornersUnlessCapturingOrExporting) {
  ASSERT_NE(OpenPlaced(), nullptr);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_NE(keyFrames, nullptr);
  m_controller->SetOrientation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f))));
  m_controller->SetPosition(glm::vec3(0.1f, 1.2f, 0.3f));
  logic->SetLockMode(1);
  renderer->Clear(false);
  logic->Update(1.0f / 90.0f);
  Json::Value request = BoxRequest();
  request["cases"].append(Case("drawn", 1));
  const Json::Value corners = TestSupport::RunScriptOracle("raycaster_model.py", "box", request)["cases"][0]["corners"];
  ASSERT_EQ(corners.size(), 8u);
  // The box's 18 strip vertices, then the caster's cones and spheres.
  const std::vector<GeometryVertex>& vertices = renderer->GetVertices();
  ASSERT_GE(vertices.size(), 18u);
  std::vector<int> met(8, 0);
  for (std::size_t v = 0; v < 18; ++v) {
    int nearest = -1;
    for (Json::ArrayIndex c = 0; c < 8; ++c) {
      const glm::vec3 corner(corners[c][0].asFloat(), corners[c][1].asFloat(), corners[c][2].asFloat());
      if (Close(vertices[v].position, corner, 2e-4f)) nearest = static_cast<int>(c);
    }
    EXPECT_GE(nearest, 0) << "vertex " << v << " is at no corner of the box";
    if (nearest >= 0) ++met[static_cast<std::size_t>(nearest)];
  }
  for (int c = 0; c < 8; ++c) EXPECT_GT(met[static_cast<std::size_t>(c)], 0) << "corner " << c;
  EXPECT_EQ(renderer->GetLineIndices().size(), 24u) << "twelve edges";

  for (const int stop : {0, 1, 2}) {
    SCOPED_TRACE(stop == 0 ? "capturing" : stop == 1 ? "previewing" : "exporting");
    KeyFrameManagerProbe::SetCapturing(*keyFrames, stop == 0);
    KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, stop == 1);
    caster->SetExportRequested(stop == 2);
    renderer->Clear(false);
    logic->Update(1.0f / 90.0f);
    EXPECT_TRUE(renderer->GetVertices().empty());
  }
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
  KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, false);
  caster->SetExportRequested(false);
}

// With a result held the box stays where it was cast, and the Trigger does
// nothing.
TEST_F(RayCasterToolLogicTest, AHeldResultFreezesTheBoxAndTheTrigger) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_controller->SetPosition(glm::vec3(0.1f, 1.2f, 0.3f));
  logic->Update(1.0f / 90.0f);
  const glm::mat4 cast = logic->m_boxTransform;
  RayCasterProbe::SetResults(*caster, RayCaster::SavedSite{}, cast, false);
  m_controller->SetPosition(glm::vec3(0.4f, 1.0f, 0.2f));
  logic->m_growing = true;
  logic->Update(1.0f / 90.0f);
  EXPECT_EQ(logic->m_boxTransform, cast);
  EXPECT_FLOAT_EQ(logic->m_boxLength, 0.08f);
  EXPECT_FALSE(Release());
}

// The side slider's values in voxels: below one voxel gives one, 2.4 gives
// two, 2.6 three (numpy's snap); the ray length is untouched. A side that
// is no number, and a project whose voxel or stack has no size, leave the
// side as it was.
TEST_F(RayCasterToolLogicTest, TheSideSnapsToWholeVoxels) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const glm::vec3 stack = m_project->GetStackSize();
  const float voxel = 1.0f / (stack.x / k_voxelSize.x);
  ASSERT_NEAR(voxel, 1.0f / k_side, 1e-7f);
  Json::Value request(Json::objectValue);
  request["voxel"].append(stack.x);
  request["voxel"].append(k_voxelSize.x);
  std::vector<float> sides;
  for (const float inVoxels : {0.4f, 1.0f, 2.4f, 2.6f, 7.49f, 100.0f}) {
    Json::Value c(Json::objectValue);
    c["name"] = std::to_string(inVoxels) + " voxels";
    c["side"] = inVoxels * voxel;
    c["current"] = logic->m_boxWidth;
    logic->SetBoxSide(inVoxels * voxel);
    EXPECT_EQ(logic->m_boxDepth, logic->m_boxWidth);
    EXPECT_FLOAT_EQ(logic->m_boxLength, 0.08f);
    sides.push_back(logic->m_boxWidth);
    request["cases"].append(c);
  }
  const Json::Value answers = TestSupport::RunScriptOracle("raycaster_model.py", "snap", request)["cases"];
  ASSERT_EQ(answers.size(), sides.size());
  for (Json::ArrayIndex i = 0; i < answers.size(); ++i)
    EXPECT_NEAR(sides[i], answers[i]["side"].asDouble(), 1e-6) << answers[i]["name"].asString();
  EXPECT_NEAR(sides[0] / voxel, 1.0f, 1e-4f);
  EXPECT_NEAR(sides[2] / voxel, 2.0f, 1e-4f);
  EXPECT_NEAR(sides[3] / voxel, 3.0f, 1e-4f);

  const float kept = logic->m_boxWidth;
  logic->SetBoxSide(k_nan);
  EXPECT_EQ(logic->m_boxWidth, kept);
  ProjectIO::Project file = m_project->GetProjectFile();
  for (const glm::vec3 bad : {glm::vec3(0.0f), glm::vec3(k_nan)}) {
    file.SetVoxelSize(bad);
    logic->SetBoxSide(3.0f * voxel);
    EXPECT_EQ(logic->m_boxWidth, kept) << bad.x;
    logic->Update(1.0f / 90.0f);
    EXPECT_EQ(logic->m_boxWidth, kept) << bad.x;
  }
  file.SetVoxelSize(k_voxelSize);
}

// "Increase Max Distance" hovered for 200 frames from 0.08 stops at 0.5
// after 168 steps; "Decrease Max Distance" then stops at 0.0025; leaving
// the section stops the change.
TEST_F(RayCasterToolLogicTest, TheRadialSectionsGrowAndShrinkTheRays) {
  ASSERT_NE(OpenPlaced(), nullptr);
  EXPECT_EQ(radial->GetSectionLabel(S::Up), "Increase Max Distance");
  EXPECT_EQ(radial->GetSectionLabel(S::Down), "Decrease Max Distance");
  EXPECT_EQ(radial->GetSectionLabel(S::Left), "Reset Ray Caster");
  EXPECT_EQ(radial->GetSectionLabel(S::Right), "Save Active Site");
  EXPECT_EQ(IconOf(*radial, S::Up), logic->m_growIcon);
  EXPECT_EQ(IconOf(*radial, S::Right), logic->m_saveIcon);
  ASSERT_NE(logic->m_growIcon, nullptr);
  ASSERT_NE(logic->m_shrinkIcon, nullptr);
  ASSERT_NE(logic->m_resetIcon, nullptr);
  ASSERT_NE(logic->m_saveIcon, nullptr);

  const auto hover = [&](int section, int frames) {
    int steps = 0;
    radial->callbacks[RadialEventKind::Enter].at(section)();
    for (int frame = 0; frame < frames; ++frame) {
      const float before = logic->m_boxLength;
      logic->Update(1.0f / 90.0f);
      if (logic->m_boxLength != before) ++steps;
    }
    radial->callbacks[RadialEventKind::Leave].at(section)();
    return steps;
  };
  EXPECT_EQ(hover(S::Up, 200), 168);
  EXPECT_FLOAT_EQ(logic->m_boxLength, 0.5f);
  EXPECT_FALSE(logic->m_growing);
  logic->Update(1.0f / 90.0f);
  EXPECT_FLOAT_EQ(logic->m_boxLength, 0.5f);
  hover(S::Down, 250);
  EXPECT_FLOAT_EQ(logic->m_boxLength, 0.0025f);
  EXPECT_FALSE(logic->m_shrinking);
}

// The Trigger's release alone hands the box to the caster, asks the
// octree for the intensity-versus-distance pass and dirties both menus;
// as a connected user it only sends the box and the saved flags; as a
// narrating host it sends them and casts.
TEST_F(RayCasterToolLogicTest, TheTriggerCastsAloneSendsAsAUserAndBothAsAHost) {
  ASSERT_NE(OpenPlaced(), nullptr);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  ASSERT_NE(client, nullptr);
  struct Row {
    int state;
    bool casts;
    std::vector<std::string> sent;
  };
  m_controller->SetPosition(glm::vec3(0.1f, 1.2f, 0.3f));
  for (const bool skip : {true, false}) {
    for (const int state : {MultiplayerClient::Idle, MultiplayerClient::Connected, MultiplayerClient::Recording}) {
      SCOPED_TRACE("state " + std::to_string(state) + (skip ? ", previews skipped" : ""));
      caster->Reset();
      caster->SetMeasurementPending(false);
      caster->SetMenuDirtyFlags({0, 0});
      caster->SetSkipPreview(skip);
      m_project->GetOctree()->SetGetIntenVsDis(false);
      logic->m_boxLength = 0.1f;
      logic->m_savedLength = 0.08f;
      logic->Update(1.0f / 90.0f);
      client->SetState(state);
      client->ClearSentUpdateItems();
      const glm::mat4 box = logic->m_boxTransform;
      const std::size_t before = Sent().size();
      EXPECT_TRUE(Release());
      const std::vector<std::string> all = Sent();
      const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
      client->SetState(MultiplayerClient::Idle);
      const bool casts = state != MultiplayerClient::Connected;
      EXPECT_EQ(m_project->GetOctree()->GetGetIntenVsDis(), casts);
      EXPECT_EQ(caster->IsMeasurementPending(), casts);
      EXPECT_EQ(caster->GetMenuDirtyFlags(), (std::array<std::uint8_t, 2>{casts ? std::uint8_t(1) : std::uint8_t(0),
                                                                         casts ? std::uint8_t(1) : std::uint8_t(0)}));
      if (casts) {
        EXPECT_EQ(caster->GetTransform(), box);
      }
      if (state == MultiplayerClient::Idle) {
        EXPECT_TRUE(sent.empty());
      } else {
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0], "UpdateIsRayCasterSaved false");
        EXPECT_EQ(sent[1].rfind("UpdateRayCasterTransform ", 0), 0u);
        const bool savedToo = state == MultiplayerClient::Connected && skip;
        ASSERT_EQ(sent.size(), savedToo ? 3u : 2u);
        if (savedToo) EXPECT_EQ(sent[2], "UpdateIsRayCasterSaved true");
      }
      EXPECT_FLOAT_EQ(logic->m_savedLength, skip ? 0.1f : 0.08f);
    }
  }
  // Other buttons are not the tool's.
  EXPECT_FALSE(logic->OnUnpress(m_controller, nullptr, IController::Grip));
}

// Save stores the active site (the caster's next id moves on and its label
// is built), clears the result and keeps the dimensions; without an active
// site nothing happens. Reset clears the caster, pulses and restores the
// saved dimensions.
TEST_F(RayCasterToolLogicTest, SaveKeepsTheSiteAndResetRestoresTheDimensions) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_controller->SetPosition(glm::vec3(0.1f, 1.2f, 0.3f));
  logic->Update(1.0f / 90.0f);
  const int firstId = caster->GetNextSiteId();
  logic->SaveSite();
  EXPECT_EQ(caster->GetNextSiteId(), firstId);
  EXPECT_TRUE(caster->GetSavedSites().empty());

  caster->SetSkipPreview(false);
  ASSERT_TRUE(Release());
  RayCaster::SavedSite site;
  site.averageThickness = 6.0f;
  RayCasterProbe::SetResults(*caster, site, logic->m_boxTransform, false);
  logic->m_boxLength = 0.2f;
  logic->SaveSite();
  EXPECT_EQ(caster->GetNextSiteId(), firstId + 1);
  ASSERT_EQ(caster->GetSavedSites().size(), 1u);
  EXPECT_FLOAT_EQ(caster->GetSavedSites().begin()->second.averageThickness, 6.0f);
  EXPECT_EQ(caster->GetLabels().size(), 1u);
  EXPECT_FALSE(caster->IsResultsReady());
  EXPECT_FALSE(caster->IsMeasurementPending());
  EXPECT_FLOAT_EQ(logic->m_savedLength, 0.2f);

  logic->m_boxLength = 0.4f;
  logic->m_boxWidth = 0.03f;
  logic->m_growing = true;
  RayCasterProbe::SetResults(*caster, site, logic->m_boxTransform, false);
  const std::size_t pulses = m_controller->pulses.size();
  logic->ResetCaster();
  EXPECT_FALSE(caster->IsResultsReady());
  EXPECT_FLOAT_EQ(logic->m_boxLength, 0.2f);
  EXPECT_FLOAT_EQ(logic->m_boxWidth, logic->m_savedWidth);
  EXPECT_FALSE(logic->m_growing);
  ASSERT_EQ(m_controller->pulses.size(), pulses + 1);
  EXPECT_EQ(m_controller->pulses.back().strength, 2.0f);
  // The saved site outlives the reset.
  EXPECT_EQ(caster->GetSavedSites().size(), 1u);
}

// Lock modes outside 0 to 3 are refused and the mode stays.
TEST_F(RayCasterToolLogicTest, LockModesOutsideTheFourAreRefused) {
  logic->SetLockMode(2);
  for (const int bad : {-1, 4, 1000, std::numeric_limits<int>::min()}) {
    logic->SetLockMode(bad);
    EXPECT_EQ(logic->GetLockMode(), 2) << bad;
  }
}

// Without a project nothing moves and the Trigger is not the tool's.
TEST_F(RayCasterToolLogicTest, WithoutAProjectNothingHappens) {
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  logic->m_growing = true;
  logic->Update(1.0f / 90.0f);
  EXPECT_FLOAT_EQ(logic->m_boxLength, 0.08f);
  EXPECT_EQ(logic->m_boxTransform, glm::mat4(1.0f));
  EXPECT_FALSE(Release());
  logic->SaveSite();
  logic->ResetCaster();
  EXPECT_FALSE(logic->IsUnavailable());
  EXPECT_FALSE(logic->IsHidden());
}

}  // namespace
