// Four thousand random events on the transformation tool of both hands,
// each batch in a fresh copy of this program bounded in time and in peak
// memory (under AddressSanitizer in the sanitizer build): presses and
// releases of every button in any order, lost releases in a head-set
// state, poses that are no number or infinite, hands at one point, the
// project lock and surfaces-only mode switched at random, a selection that
// comes and goes, the radial actions, the wrist action with any text, the
// room's states, its mirror flag and narration states, gizmos for any user
// id, over a main project with surfaces and an attached one. No placement,
// surface set or surface may ever hold a non-number, nor a queued vertex.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "support/fuzzchildruns.h"
#include "support/multiplayerclientprobe.h"
#include "support/narrationplayerprobe.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "toolchain/support/transformationtooltest.h"

namespace {

using namespace TransformationRig;

constexpr const char* k_batchVariable = "VOXMIRA_TRANSFORMATION_FUZZ_BATCH";
constexpr std::size_t k_events = 4000;
constexpr std::size_t k_batches = 2;
constexpr std::size_t k_perBatch = k_events / k_batches;
constexpr unsigned k_seed = 231;
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(300);

float AnyNumber(std::mt19937& random) {
  switch (random() % 8) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return 0.0f;
    default: return std::uniform_real_distribution<float>(-1.5f, 1.5f)(random);
  }
}

class TransformationFuzzTest : public TransformationToolTest {
 protected:
  void RunBatch(std::size_t batch) {
    OpenPlaced(true);
    if (HasFatalFailure()) return;
    MeshSet* meshes = m_project->GetMeshSetPtr().get();
    ASSERT_NE(meshes, nullptr);
    const std::shared_ptr<SurfaceMesh> square = MeshSetTests::Square("square.obj");
    meshes->AddMesh(square);
    meshes->AddMesh(MeshSetTests::Surface("flat.obj", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2}));
    std::mt19937 random(k_seed + static_cast<unsigned>(batch));
    VRSelector* selector = m_core->GetVRSelector();
    const std::uint32_t buttons[] = {IController::Trigger, IController::Grip, IController::Touchpad, IController::Menu};
    for (std::size_t i = 0; i < k_perBatch; ++i) {
      const bool rightHand = random() % 2 == 0;
      auto& controller = rightHand ? m_controller : m_leftHand;
      switch (random() % 10) {
        case 0: case 1: case 2:
          Press(rightHand ? right : left, buttons[random() % 4]);
          break;
        case 3: case 4:
          Release(rightHand ? right : left, buttons[random() % 4]);
          break;
        case 5: {
          // A pose, now and then one of no number.
          const glm::vec3 p(AnyNumber(random), AnyNumber(random), AnyNumber(random));
          const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), AnyNumber(random), glm::vec3(0.3f, 1.0f, 0.2f));
          controller->SetPosition(p);
          controller->SetOrientation(turn);
          break;
        }
        case 6:
          // Both hands at one point.
          m_leftHand->SetPosition(m_controller->GetPosition());
          m_leftHand->SetOrientation(m_controller->GetOrientation());
          break;
        case 7:
          TransformationTool::SharedState().projectLock = random() % 2 == 0;
          m_project->SetMoveMeshOnly(random() % 2 == 0);
          m_attached->SetMoveMeshOnly(random() % 3 == 0);
          break;
        case 8:
          m_project->GetMeshManager()->SelectMesh(random() % 2 == 0 ? square : nullptr);
          selector->SetState(random() % 2 == 0 ? 3 : 0);
          // A release the runtime lost.
          controller->SetButton(IController::Trigger, 0);
          break;
        default: {
          // The radial actions, the wrist action with any text, a room, a
          // mirror flag and a narration state at random.
          TransformationTool* t = rightHand ? right : left;
          RadialMenuComponent* radial = t->tool->GetComponent<RadialMenuComponent>();
          const int section = static_cast<int>(random() % 4);
          if (radial != nullptr && radial->callbacks[RadialEventKind::Select].count(section) != 0)
            radial->callbacks[RadialEventKind::Select].at(section)();
          const char* texts[] = {"0", "1", "2", "-1", "", "1x", "99999999999", "\xff"};
          if (random() % 3 == 0) t->OnWristSelectionAction(texts[random() % 8]);
          MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(),
                                      static_cast<MultiplayerClient::State>(random() % 5),
                                      static_cast<int>(random() % 40) - 4);
          m_core->GetWorldState()->SetIsMirrorModeEnabled(random() % 2 == 0);
          NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), static_cast<int>(random() % 4));
          t->DrawRemote(static_cast<std::int32_t>(random() % 70) - 20);
          break;
        }
      }
      m_core->GetGeometryRenderer()->Clear(false);
      Update();
      for (const GeometryVertex& v : m_core->GetGeometryRenderer()->GetVertices())
        ASSERT_TRUE(IsFinitePoint(v.position)) << "event " << i;
      ASSERT_TRUE(IsFiniteMatrix(m_project->GetTransformation()->GetLocalMatrix())) << "event " << i;
      ASSERT_TRUE(IsFiniteMatrix(m_attached->GetTransformation()->GetLocalMatrix())) << "event " << i;
      ASSERT_TRUE(IsFiniteMatrix(meshes->GetTransform())) << "event " << i;
      ASSERT_TRUE(IsFiniteMatrix(square->GetTransform())) << "event " << i;
    }
    selector->SetState(0);
    MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(), MultiplayerClient::Idle, -1);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  }
};

TEST_F(TransformationFuzzTest, RandomEventsNeverPlaceANonNumber) {
  if (const long batch = FuzzBatches::ChildBatch(k_batchVariable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_batchVariable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

}  // namespace
