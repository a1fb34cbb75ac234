// The transformation tool's quick actions in both hands of a started
// application: the four radial sections as the catalogue's tool gets them,
// spinning the data over the multiplayer client's states, the laser
// pointer's beam and colours and the mirror mode that turns it on,
// "Reset Surfaces" on both projects, the surfaces-only switch over what the
// projects hold, and the wrist menu's selection action with good and bad
// arguments.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/worldstate.h"
#include "support/guiloaderprobe.h"
#include "support/logcapture.h"
#include "support/multiplayerclientprobe.h"
#include "support/pdbmanagerprobe.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "toolchain/support/transformationtooltest.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

using namespace TransformationRig;

constexpr int k_select = RadialEventKind::Select;

class TransformationRadialTest : public TransformationToolTest {
 protected:
  void TearDown() override {
    if (m_core != nullptr) {
      MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(), MultiplayerClient::Idle, -1);
      m_core->GetWorldState()->SetIsMirrorModeEnabled(false);
    }
    TransformationToolTest::TearDown();
  }
  static RadialMenuComponent* Radial(TransformationTool* t) { return t->tool->GetComponent<RadialMenuComponent>(); }
  void Run(TransformationTool* t, int section) {
    RadialMenuComponent* radial = Radial(t);
    ASSERT_NE(radial, nullptr);
    ASSERT_EQ(radial->callbacks[k_select].count(section), 1u) << "section " << section;
    radial->callbacks[k_select].at(section)();
  }
  VF::TexturePtr Icon(TransformationTool* t, int section) {
    const VF::MaterialInstancePtr& instance = Radial(t)->GetIconInstance(section);
    return instance && !instance->GetTextures().empty() ? instance->GetTextures()[0] : nullptr;
  }
  void PutClient(MultiplayerClient::State state, int user = 3) {
    MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(), state, user);
  }
  // The lines closed since the renderer was cleared whose vertices are
  // `width` wide: pairs of vertices.
  std::vector<std::pair<GeometryVertex, GeometryVertex>> Lines(float width) const {
    const GeometryRenderer* r = m_core->GetGeometryRenderer();
    std::vector<std::pair<GeometryVertex, GeometryVertex>> out;
    const std::vector<std::uint32_t>& indices = r->GetLineIndices();
    for (std::size_t i = 0; i + 1 < indices.size(); i += 2) {
      const GeometryVertex& a = r->GetVertices().at(indices[i]);
      const GeometryVertex& b = r->GetVertices().at(indices[i + 1]);
      if (a.size == width && b.size == width) out.emplace_back(a, b);
    }
    return out;
  }
  // Two surfaces in each project's set, every transform moved away from
  // the identity.
  void AddMovedSurfaces() {
    OpenPlaced(true);
    if (HasFatalFailure()) return;
    for (VoxelProject* project : {m_project, m_attached}) {
      MeshSet* meshes = project->GetMeshSetPtr().get();
      ASSERT_NE(meshes, nullptr);
      const std::string prefix = project == m_project ? "main" : "attached";
      for (const char* name : {"_a.obj", "_b.obj"}) {
        std::shared_ptr<SurfaceMesh> surface = MeshSetTests::Square(prefix + name);
        meshes->AddMesh(surface);
        surface->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, -0.2f, 0.3f)));
      }
      meshes->SetTransform(glm::scale(glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.0f, 1.0f, 0.0f)), glm::vec3(1.5f)));
    }
  }
};

// The catalogue's tool, in each hand, holds the four sections with their
// icons from the pack, labels and select callbacks, and no other kind.
TEST_F(TransformationRadialTest, ConfigureFillsTheFourSectionsWithTheirIconsLabelsAndActions) {
  struct Row {
    int section;
    const char* icon;
    const char* label;
  };
  const Row rows[] = {{RadialSection::Up, "RotateData.pvr", "Rotate Data"},
                      {RadialSection::Down, "Transformation_LaserPointer.pvr", "Turn On Pointer"},
                      {RadialSection::Left, "Transformation_ResetMesh.pvr", "Reset Surfaces"},
                      {RadialSection::Right, "Transformation_SurfaceOnly_ON.pvr", "Transform Surfaces Only"}};
  for (TransformationTool* t : {right, left}) {
    SCOPED_TRACE(t == right ? "right" : "left");
    RadialMenuComponent* radial = Radial(t);
    ASSERT_NE(radial, nullptr);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.icon);
      EXPECT_EQ(radial->GetSectionLabel(row.section), row.label);
      EXPECT_EQ(radial->callbacks[k_select].count(row.section), 1u);
      for (const int kind : {RadialEventKind::Enter, RadialEventKind::Leave, RadialEventKind::Hover})
        EXPECT_EQ(radial->callbacks[kind].count(row.section), 0u) << "kind " << kind;
      const VF::TexturePtr icon = Icon(t, row.section);
      ASSERT_NE(icon, nullptr);
      EXPECT_NE(icon, radial->GetBlankTexture());
      EXPECT_EQ(icon, TextureManager::GetInstance().GetTexture(row.icon, true));
      EXPECT_EQ(icon->GetWidth(), 128) << "read from the pack";
    }
    EXPECT_TRUE(t->GetResetSurfacesAction());
    EXPECT_TRUE(t->GetSurfacesOnlyAction());
  }
}

// Spinning as a table over the client's states: alone the local flag
// turns; recording sends the inverted local flag and turns it; in a room
// the inverse of the room's flag is sent and the local one waits for it.
TEST_F(TransformationRadialTest, SpinningTurnsTheLocalFlagOrAsksTheRoomByClientState) {
  OpenPlaced(false);
  struct Row {
    const char* name;
    MultiplayerClient::State state;
    bool localBefore;
    bool roomFlag;
    bool localAfter;
    const char* sent;  // nullptr: nothing is sent
  };
  const Row rows[] = {
      {"alone", MultiplayerClient::Idle, false, true, true, nullptr},
      {"alone, off again", MultiplayerClient::Idle, true, false, false, nullptr},
      {"recording", MultiplayerClient::Recording, false, true, true, "MultiplayerClient::UpdateSpinData(1)"},
      {"in a room, the room spins", MultiplayerClient::Connected, false, true, false,
       "MultiplayerClient::UpdateSpinData(0)"},
      {"in a room, the room stands", MultiplayerClient::Connected, true, false, true,
       "MultiplayerClient::UpdateSpinData(1)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PutClient(row.state);
    m_project->SetRotateZ(row.localBefore);
    m_core->GetWorldState()->SetSpinData(row.roomFlag);
    ShellTrace::Clear();
    Run(right, RadialSection::Up);
    EXPECT_EQ(m_project->GetRotateZ(), row.localAfter);
    std::vector<std::string> sent;
    for (const std::string& entry : ShellTrace::Entries())
      if (entry.rfind("MultiplayerClient::UpdateSpinData(", 0) == 0) sent.push_back(entry);
    if (row.sent == nullptr) {
      EXPECT_TRUE(sent.empty());
    } else {
      EXPECT_EQ(sent, std::vector<std::string>{row.sent});
    }
  }
}

// The pointer section relabels itself; the beam runs from 0.05 to 0.25
// along the pointer's -z in room coordinates, 0.002 wide, in "Accent"
// truncated alone and in "avatarColorARGB" in client states 2 to 4.
TEST_F(TransformationRadialTest, ThePointerBeamIsShortAndTakesTheAccentOrTheAvatarColour) {
  GUILoaderProbe::ColourGuard accent("Accent", glm::vec4(0.5f, 0.25f, 0.999f, 1.0f));
  m_settings.SetInt("avatarColorARGB", 0x00FF8040);
  Hold(m_controller, glm::vec3(0.3f, 0.8f, 1.0f), k_poseA);
  Run(right, RadialSection::Down);
  EXPECT_TRUE(right->GetPointerOn());
  EXPECT_EQ(Radial(right)->GetSectionLabel(RadialSection::Down), "Turn Off Pointer");

  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const glm::vec3 origin = world->TransformPoint(m_controller->GetPointerPosition());
  const glm::vec3 forward = -glm::vec3(world->ToWorld(m_controller->GetPointerMatrix())[2]);
  struct Row {
    MultiplayerClient::State state;
    glm::ivec3 colour;
  };
  const Row rows[] = {{MultiplayerClient::Idle, {127, 63, 254}},
                      {MultiplayerClient::Initialised, {127, 63, 254}},
                      {MultiplayerClient::Connected, {255, 128, 64}},
                      {MultiplayerClient::Recording, {255, 128, 64}},
                      {MultiplayerClient::Paused, {255, 128, 64}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.state));
    PutClient(row.state);
    m_core->GetGeometryRenderer()->Clear(false);
    right->Update(0.016f);
    const auto beams = Lines(0.002f);
    ASSERT_EQ(beams.size(), 1u);
    EXPECT_TRUE(PlacedProject::Close(beams[0].first.position, origin + 0.05f * forward, 1e-5f));
    EXPECT_TRUE(PlacedProject::Close(beams[0].second.position, origin + 0.25f * forward, 1e-5f));
    for (const GeometryVertex& v : {beams[0].first, beams[0].second}) {
      EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(row.colour, 255));
    }
  }
  PutClient(MultiplayerClient::Idle);
  Run(right, RadialSection::Down);
  EXPECT_EQ(Radial(right)->GetSectionLabel(RadialSection::Down), "Turn On Pointer");
  m_core->GetGeometryRenderer()->Clear(false);
  right->Update(0.016f);
  EXPECT_TRUE(Lines(0.002f).empty()) << "a beam with the pointer off";
}

// In a room the mirror mode's rising edge turns the pointer on once; a
// flag that stays set does not turn it on again after the user turned it
// off, and only a new rising edge does.
TEST_F(TransformationRadialTest, TheMirrorModesRisingEdgeTurnsThePointerOnOnce) {
  PutClient(MultiplayerClient::Connected);
  StateSync::WorldState* world = m_core->GetWorldState();
  world->SetIsMirrorModeEnabled(true);
  right->Update(0.016f);
  EXPECT_TRUE(right->GetPointerOn());
  EXPECT_EQ(Radial(right)->GetSectionLabel(RadialSection::Down), "Turn Off Pointer");
  Run(right, RadialSection::Down);
  right->Update(0.016f);
  right->Update(0.016f);
  EXPECT_FALSE(right->GetPointerOn()) << "a held flag turned the pointer on again";
  world->SetIsMirrorModeEnabled(false);
  right->Update(0.016f);
  world->SetIsMirrorModeEnabled(true);
  right->Update(0.016f);
  EXPECT_TRUE(right->GetPointerOn());
  // Outside a room the flag is not read.
  Run(right, RadialSection::Down);
  PutClient(MultiplayerClient::Idle);
  world->SetIsMirrorModeEnabled(false);
  right->Update(0.016f);
  world->SetIsMirrorModeEnabled(true);
  right->Update(0.016f);
  EXPECT_FALSE(right->GetPointerOn());
}

// "Reset Surfaces" puts both projects' sets and every surface back to the
// identity, stores each by name and tells the peers surface by surface in
// order.
TEST_F(TransformationRadialTest, ResetSurfacesReturnsEverySurfaceOfBothProjectsToTheIdentity) {
  AddMovedSurfaces();
  PutClient(MultiplayerClient::Connected);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->ClearSentItems();
  Run(left, RadialSection::Left);
  const glm::mat4 identity(1.0f);
  std::vector<std::string> expected;
  for (VoxelProject* project : {m_project, m_attached}) {
    const MeshSet* meshes = project->GetMeshSetPtr().get();
    EXPECT_EQ(meshes->GetTransform(), identity);
    EXPECT_TRUE(meshes->GetTransformChanged());
    for (const std::shared_ptr<SurfaceMesh>& surface : meshes->GetMeshes()) {
      EXPECT_EQ(surface->GetTransform(), identity) << surface->GetName();
      expected.push_back(surface->GetName());
    }
  }
  ASSERT_EQ(expected.size(), 4u);
  std::vector<std::string> told;
  for (const MultiplayerClient::SentItem& item : client->GetSentItems()) {
    if (item.writer != "UpdateMeshTransforms") continue;
    const std::size_t colon = item.value.find("\":");
    ASSERT_NE(colon, std::string::npos) << item.value;
    told.push_back(item.value.substr(1, colon - 1));
    EXPECT_EQ(item.value.substr(colon + 2), "[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]") << item.value;
  }
  EXPECT_EQ(told, expected);
}

// The surfaces-only switch over what the main project holds.
TEST_F(TransformationRadialTest, SurfacesOnlyTogglesBothProjectsAndHandsOnlyWithSurfaces) {
  AddMovedSurfaces();
  auto section = [this](TransformationTool* t) {
    return std::make_pair(Icon(t, RadialSection::Right), Radial(t)->GetSectionLabel(RadialSection::Right));
  };
  const auto onIcon = TextureManager::GetInstance().GetTexture("Transformation_SurfaceOnly_ON.pvr", true);
  const auto offIcon = TextureManager::GetInstance().GetTexture("Transformation_SurfaceOnly_OFF.pvr", true);
  right->SetGrabState(TransformationTool::k_main);
  left->SetGrabState(TransformationTool::k_both);
  TransformationTool::SharedState().menuRefresh = {false, false};
  right->GetSurfacesOnlyAction()();
  EXPECT_TRUE(m_project->GetMoveMeshOnly());
  EXPECT_TRUE(m_attached->GetMoveMeshOnly());
  EXPECT_TRUE(TransformationTool::SharedState().surfacesOnly);
  EXPECT_EQ(TransformationTool::SharedState().menuRefresh, (std::array<bool, 2>{true, true}));
  for (TransformationTool* t : {right, left}) {
    EXPECT_EQ(t->GetGrabState(), TransformationTool::k_none);
    EXPECT_EQ(section(t), std::make_pair(offIcon, std::string("Transform All Objects")));
  }
  Run(left, RadialSection::Right);
  EXPECT_FALSE(m_project->GetMoveMeshOnly());
  EXPECT_FALSE(m_attached->GetMoveMeshOnly());
  EXPECT_FALSE(TransformationTool::SharedState().surfacesOnly);
  for (TransformationTool* t : {right, left})
    EXPECT_EQ(section(t), std::make_pair(onIcon, std::string("Transform Surfaces Only")));
  EXPECT_NE(m_core->GetHUD()->GetText(), "Project doesn't contain Meshes");
}

// A main project without surfaces: with structures the flag turns without
// a label, another hand or a message; with nothing it stays off and the
// user is told for 1000 ms, but not when it was already on.
TEST_F(TransformationRadialTest, SurfacesOnlyWithoutSurfacesSetsTheFlagOrTellsTheUser) {
  OpenPlaced(true);
  struct Row {
    const char* name;
    bool structures;
    bool before;
    bool after;
    bool told;
  };
  const Row rows[] = {{"structures only", true, false, true, false},
                      {"structures only, back off", true, true, false, false},
                      {"nothing", false, false, false, true},
                      {"nothing, but already on", false, true, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PDBManager* structures = m_project->GetPDBManager();
    ASSERT_NE(structures, nullptr);
    PDBManagerProbe::SetEmptyStructure(*structures, row.structures);
    m_project->SetMoveMeshOnly(row.before);
    m_attached->SetMoveMeshOnly(false);
    left->SetGrabState(TransformationTool::k_main);
    HUD* hud = m_core->GetHUD();
    hud->DisplayText("", 0, false);
    right->GetSurfacesOnlyAction()();
    EXPECT_EQ(m_project->GetMoveMeshOnly(), row.after);
    EXPECT_FALSE(m_attached->GetMoveMeshOnly()) << "the attached project was toggled";
    EXPECT_EQ(left->GetGrabState(), TransformationTool::k_main) << "the other hand was touched";
    EXPECT_EQ(Radial(right)->GetSectionLabel(RadialSection::Right), "Transform Surfaces Only");
    EXPECT_EQ(hud->GetText() == "Project doesn't contain Meshes" && hud->IsMessageVisible(), row.told);
  }
  PDBManagerProbe::SetEmptyStructure(*m_project->GetPDBManager(), false);
}

// The wrist menu's selection ends a grab whatever its argument; "0", "1"
// and "-1" (values below 2) reset section 3, "2" does not, and text that is
// no whole decimal is ignored with one warning naming the event and text.
TEST_F(TransformationRadialTest, TheWristSelectionEndsAGrabAndResetsSectionThreeBelowTwo) {
  OpenPlaced(false);
  struct Row {
    const char* argument;
    bool resets;
    bool warns;
  };
  const Row rows[] = {{"0", true, false},  {"1", true, false},   {"-1", true, false},         {"2", false, false},
                      {"", false, true},   {"1x", false, true},  {"99999999999", false, true}, {" 1", false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("\"") + row.argument + "\"");
    Radial(right)->SetSectionLabel(RadialSection::Right, "Transform All Objects");
    Hold(m_controller, glm::vec3(0.3f, 0.8f, 1.0f), k_poseA);
    ASSERT_TRUE(Press(right));
    ASSERT_NE(right->GetGrabState(), TransformationTool::k_none);
    TestSupport::LogCapture log;
    right->OnWristSelectionAction(row.argument);
    EXPECT_EQ(right->GetGrabState(), TransformationTool::k_none);
    EXPECT_EQ(Radial(right)->GetSectionLabel(RadialSection::Right),
              row.resets ? "Transform Surfaces Only" : "Transform All Objects");
    const std::string warning = std::string("\"wrist_selection_action\" ignored: \"") + row.argument + "\"";
    EXPECT_EQ(log.Count(warning), row.warns ? 1u : 0u) << log.Text();
    m_controller->SetButton(IController::Trigger, 0);
  }
}

// A catalogue tool with the transformation tool but without a radial menu
// or a line pointer: one warning each at Configure, and the actions, the
// pointer and the gizmo go on without them. A wrongly typed
// "avatarColorARGB" gives the configuration's default colour.
TEST_F(TransformationRadialTest, AToolWithoutRadialMenuOrLinePointerWarnsOnceEachAndGoesOn) {
  OpenPlaced(false);
  Tool bare(m_core, "bareTransform");
  bare.SetController(m_controller);
  TransformationTool* t = bare.CreateComponent<TransformationTool>();
  TestSupport::LogCapture log;
  t->Configure(pugi::xml_node());
  EXPECT_EQ(log.Count("gives it no radial menu"), 1u) << log.Text();
  EXPECT_EQ(log.Count("gives it no line pointer"), 1u) << log.Text();
  EXPECT_NE(log.Text().find("\"bareTransform\""), std::string::npos) << log.Text();
  t->TogglePointer();
  EXPECT_TRUE(t->GetPointerOn());
  t->GetSurfacesOnlyAction()();
  t->GetResetSurfacesAction()();
  t->OnWristSelectionAction("1");
  m_core->GetGeometryRenderer()->Clear(false);
  t->Update(0.016f);
  EXPECT_TRUE(Lines(0.002f).empty()) << "a beam without a line pointer";
  EXPECT_EQ(Lines(0.001f).size(), 3u) << "the gizmo";

  // The configuration keeps its own default for a wrongly typed colour.
  PutClient(MultiplayerClient::Connected);
  right->TogglePointer();
  m_settings.SetString("avatarColorARGB", "orange");
  const int fallback = ConfigManager::GetIntVariable("avatarColorARGB");
  const glm::ivec3 want((fallback >> 16) & 0xFF, (fallback >> 8) & 0xFF, fallback & 0xFF);
  m_core->GetGeometryRenderer()->Clear(false);
  right->Update(0.016f);
  const auto beams = Lines(0.002f);
  ASSERT_EQ(beams.size(), 1u);
  EXPECT_EQ(glm::ivec3(beams[0].first.colour[0], beams[0].first.colour[1], beams[0].first.colour[2]), want);
}

}  // namespace
