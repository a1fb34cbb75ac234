// Two thousand random events on the point-set registration of both hands,
// each batch in a fresh copy of this program bounded in time and in peak
// memory (under AddressSanitizer in the sanitizer build): trigger presses
// and releases, drags, poses that are no number, infinite or far off, every
// panel event with any argument, the prompts answered either way, pairs
// set to huge, identical or collinear points, and confirms in every mode,
// over a main project with a surface and an attached one. No placement,
// surface set, stored point or queued vertex may ever hold a non-number,
// and the list never grows past 100 entries.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/fuzzchildruns.h"
#include "support/promptpanel.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/support/pointsettest.h"

namespace {

using namespace PointSetRig;

constexpr const char* k_batchVariable = "VOXMIRA_POINTSET_FUZZ_BATCH";
constexpr std::size_t k_events = 2000;
constexpr std::size_t k_batches = 2;
constexpr std::size_t k_perBatch = k_events / k_batches;
constexpr unsigned k_seed = 233;
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(300);

float AnyNumber(std::mt19937& random) {
  switch (random() % 10) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return 1e30f;
    case 3: return 0.0f;
    default: return std::uniform_real_distribution<float>(-1.5f, 1.5f)(random);
  }
}

class PointSetFuzzTest : public PointSetTest {
 protected:
  void RunBatch(std::size_t batch) {
    MeshSet* meshes = m_project->GetMeshSetPtr().get();
    ASSERT_NE(meshes, nullptr);
    meshes->AddMesh(MeshSetTests::Square("square.obj"));
    std::mt19937 random(k_seed + static_cast<unsigned>(batch));
    const char* arguments[] = {"0", "1", "2", "3", "-1", "", "1x", "99999999999", "\xff", " 1"};
    const char* events[] = {"enable_point_set", "confirm_point_set", "clear_point_set", "reset_transformation",
                            "projectLock", "transform_surfaces_only", "wrist_selection_action", "unknown"};
    for (std::size_t i = 0; i < k_perBatch; ++i) {
      const bool rightHand = random() % 2 == 0;
      TransformationTool* t = rightHand ? right : left;
      TransformationToolMenuHandler* panel = rightHand ? rightPanel : leftPanel;
      auto& controller = rightHand ? m_controller : m_leftHand;
      switch (random() % 9) {
        case 0: case 1: {
          // A tip inside one of the boxes, then the trigger.
          VoxelProject* p = random() % 2 == 0 ? m_project : m_attached;
          const glm::vec3 f(std::uniform_real_distribution<float>(0.0f, 1.0f)(random),
                            std::uniform_real_distribution<float>(0.0f, 1.0f)(random),
                            std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
          TipAt(controller, Inside(p, f));
          Press(t);
          break;
        }
        case 2:
          Release(t);
          break;
        case 3:
          controller->SetPosition(glm::vec3(AnyNumber(random), AnyNumber(random), AnyNumber(random)));
          controller->SetOrientation(glm::rotate(glm::mat4(1.0f), AnyNumber(random), glm::vec3(0.3f, 1.0f, 0.2f)));
          break;
        case 4:
          controller->SetButton(IController::Trigger, random() % 2 == 0 ? k_pressedAndTouched : 0);
          break;
        case 5: case 6:
          Event(panel, events[random() % 8], arguments[random() % 10], random() % 2 == 0);
          break;
        case 7: {
          // The stored pairs replaced by points no solve can use.
          std::vector<PointPair>& pairs = Pairs();
          const std::size_t n = 1 + random() % 99;
          const glm::vec3 d(AnyNumber(random), AnyNumber(random), AnyNumber(random));
          pairs.clear();
          for (std::size_t k = 0; k < n; ++k) {
            const float s = random() % 3 == 0 ? 1.0f : static_cast<float>(k);
            const glm::vec3 p = IsFinitePoint(d) ? s * d + glm::vec3(1.0f) : glm::vec3(1e30f, -1e30f, 1.0f);
            pairs.push_back({p, random() % 2 == 0 ? p : -p});
          }
          pairs.push_back(PointPair{});
          break;
        }
        default:
          // An open prompt answered either way, its answer run.
          TestSupport::PromptPanel::Press(*m_core, random() % 2 == 0 ? "promptOption1" : "promptOption2");
          TaskManager::GetInstance()->ProcessCallbacks();
          break;
      }
      m_core->GetGeometryRenderer()->Clear(false);
      m_project->GetGrFront()->Clear(false);
      m_attached->GetGrFront()->Clear(false);
      right->Update(0.016f);
      left->Update(0.016f);
      rightPanel->Update(0.016f);
      leftPanel->Update(0.016f);
      for (const GeometryRenderer* r : {m_core->GetGeometryRenderer(), m_project->GetGrFront(), m_attached->GetGrFront()})
        for (const GeometryVertex& v : r->GetVertices()) ASSERT_TRUE(IsFinitePoint(v.position)) << "event " << i;
      ASSERT_TRUE(IsFiniteMatrix(m_project->GetTransformation()->GetMatrix())) << "event " << i;
      ASSERT_TRUE(IsFiniteMatrix(m_attached->GetTransformation()->GetMatrix())) << "event " << i;
      ASSERT_TRUE(IsFiniteMatrix(meshes->GetTransform())) << "event " << i;
      ASSERT_LE(Pairs().size(), 100u) << "event " << i;
      for (const PointPair& p : Pairs()) {
        ASSERT_TRUE(IsFinitePoint(p.first)) << "event " << i;
        ASSERT_TRUE(IsFinitePoint(p.second)) << "event " << i;
      }
      ASSERT_GE(right->GetPointSetMode(), 0);
      ASSERT_LE(right->GetPointSetMode(), 2);
    }
  }
};

TEST_F(PointSetFuzzTest, RandomEventsNeverStoreOrApplyANonNumber) {
  if (const long batch = FuzzBatches::ChildBatch(k_batchVariable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_batchVariable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

}  // namespace
