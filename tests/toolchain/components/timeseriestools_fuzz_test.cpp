// The onion tracker's and the point tracer's panels and hands and the
// proofread tool's hand, over a placed five-point series, each fed 10,000
// random events in a child program of its own bounded in time and peak
// memory (under AddressSanitizer in the sanitizer build): panel actions
// with arguments that are colours, no colours or no numbers and slider
// values that are no numbers; presses, releases, touches and frames of
// every button at poses and with frame times that include no number. Nothing
// may throw or crash; colours stay in 0 to 7, the frame skip at 1 or more,
// and every stored point keeps finite numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/baseprojectprobe.h"
#include "support/fuzzchildruns.h"
#include "support/fuzzvalues.h"
#include "support/swcmanagerprobe.h"
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolmenuhandler.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/components/pointtracertool/pointtracerlogic.h"
#include "toolchain/components/pointtracertool/pointtracertoolmenuhandler.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/components/proofreadtool/proofreadtoollogic.h"
#include "toolchain/support/timeseriestool.h"
#include "vrwidgets/confirmationprompt.h"

namespace {

using FuzzValues::NonFinite;
using FuzzValues::RandomBytes;

using namespace TimeSeriesTool;
using IController = VF::VR::IController;

// Passed both to ChildBatch and to RunInChildren in the test at the end; the two calls must use
// the same name, or a child would not learn which batch it is to run.
constexpr const char* k_batchVariable = "VOXMIRA_TIMESERIES_TOOLS_FUZZ_BATCH";
constexpr std::size_t k_events = 10000;
constexpr unsigned k_seed = 225;
// 2 shifted left by 20 is 2097152 KiB, which is 2 GiB.
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(600);

const char* const k_onionActions[] = {"onion_series_numbers", "onion_trails", "advance_frame", "erase_mode",
                                      "onion_color_series", "onion_frame_skip", "select_onion_color"};
// Besides plain digits in and out of the colour range, these hold a sign, a leading zero, a blank
// before and after, a letter, nothing at all, and twenty nines, which overflow even an unsigned
// 64-bit integer.
const char* const k_arguments[] = {"0", "3", "6", "7", "8", "-1", "07", " 2", "2 ", "x", "", "99999999999999999999"};
const std::uint32_t k_buttons[] = {IController::Trigger, IController::Grip, IController::Touchpad, IController::Menu};
// Indexed by batch number. The onion tracker stands twice because batch 0 mostly drives its panel
// and batch 1 only its hand; the names in the test below follow the same order.
const char* const k_tools[] = {"OnionTrackerTool", "OnionTrackerTool", "PointTracerTool", "ProofreadTool"};

bool Finite(const glm::vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

class TimeSeriesToolsFuzzTest : public TimeSeriesToolTest {
 protected:
  // Only the common fixture is prepared here. The tool is started in RunBatch, since which one is
  // needed depends on the batch.
  void SetUp() override { ShaderTestSupport::DataVfGlTest::SetUp(); }

  // A random pose around the volume, now and then with no number in it.
  void RandomPose(std::mt19937& random) {
    glm::vec3 d(std::uniform_real_distribution<float>(-70.0f, 70.0f)(random),
                std::uniform_real_distribution<float>(-70.0f, 70.0f)(random),
                std::uniform_real_distribution<float>(-70.0f, 70.0f)(random));
    // Most events near a few places, so that handles and points are hit.
    if (random() % 2 == 0) d = glm::vec3(static_cast<float>(random() % 3) * 4.0f);
    // In about half of the calls d is now exactly (0,0,0), (4,4,4) or (8,8,8), so successive
    // events return to the same spots.
    Aim(d);
    // Has to follow Aim, so that aiming cannot replace the non-finite position.
    if (random() % 8 == 0) m_controller->SetPosition(glm::vec3(NonFinite(random)));
    m_controller->axes[0] = glm::vec2(std::uniform_real_distribution<float>(-1.0f, 1.0f)(random),
                                      std::uniform_real_distribution<float>(-1.0f, 1.0f)(random));
    m_controller->axes[1] = glm::vec2(std::uniform_real_distribution<float>(0.0f, 1.0f)(random), 0.0f);
    // Done after the axis got its ordinary value above, which would otherwise overwrite this one.
    if (random() % 10 == 0) m_controller->axes[0].x = NonFinite(random);
  }

  // A button event of the tool's components, in the toolchain's order.
  void RandomButton(std::mt19937& random) {
    const std::uint32_t button = k_buttons[random() % std::size(k_buttons)];
    // Drawn once before the loop, so both components see the same event: 35% presses, 35%
    // releases, 15% touches and 15% untouches. Nothing pairs them, so a release may come without a
    // press and a press may repeat.
    const unsigned kind = random() % 100;
    for (ToolComponent* component : m_own) {
      if (kind < 35) {
        // The button state is set before the handler runs, so a handler that polls the controller
        // agrees with the event it is given.
        m_controller->SetButton(static_cast<int>(button), IController::k_pressed);
        component->OnPress(m_controller, nullptr, button);
      } else if (kind < 70) {
        m_controller->SetButton(static_cast<int>(button), 0);
        component->OnUnpress(m_controller, nullptr, button);
      } else if (kind < 85) {
        component->OnTouch(m_controller, nullptr, button);
      } else {
        component->OnUntouch(m_controller, nullptr, button);
      }
    }
    ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
    // Answered after the components had the event, so a prompt that this very event opened can be
    // closed at once. One in three events presses one of the choices 0 to 2; otherwise the prompt
    // stays up and later events run against it.
    if (prompt != nullptr && prompt->IsShown() && random() % 3 == 0) prompt->Press(static_cast<int>(random() % 3));
  }

  void Frame(std::mt19937& random) {
    if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) renderer->Clear(false);
    // One frame in ten gets a non-finite time, about 4.5% get zero, and the rest get 1/90 of a
    // second.
    const float dt = random() % 10 == 0 ? NonFinite(random) : (random() % 20 == 0 ? 0.0f : 1.0f / 90.0f);
    for (ToolComponent* component : m_own) component->Update(dt);
    // The menu handler is not in m_own, so it needs its own update.
    if (ToolMenuHandler* menu = m_tool->GetComponent<ToolMenuHandler>()) menu->Update(dt);
    // About one event in a hundred changes the loaded frame under the tool, and only while the
    // project is idle.
    if (random() % 100 == 0 && !m_project->IsBusy()) m_project->LoadFrame(static_cast<int>(random() % 6), true);
    // The qualifier is required: the Frame above hides the fixture's one.
    if (random() % 100 == 0) TimeSeriesToolTest::Frame();
  }

  // The scene's type selects the checks; a scene of neither type passes through, and its batch
  // then shows only that nothing throws or crashes. A failed ASSERT leaves just this method, so
  // RunBatch has to ask for failures afterwards.
  void Check(std::size_t event) {
    if (auto* onion = dynamic_cast<OnionTrackerToolScene*>(m_tool->GetComponent<DefaultToolScene>())) {
      ASSERT_GE(onion->GetColorIndex(), 0) << "event " << event;
      ASSERT_LE(onion->GetColorIndex(), 7) << "event " << event;
      ASSERT_GE(onion->GetFrameSkip(), 1) << "event " << event;
      for (const auto& [id, series] : m_project->GetOnionTrackingManager()->GetSeries())
        for (const auto& [frame, p] : series.m_framePositions) ASSERT_TRUE(Finite(p)) << "event " << event;
    }
    if (auto* tracer = dynamic_cast<PointTracerToolScene*>(m_tool->GetComponent<DefaultToolScene>())) {
      ASSERT_GE(tracer->GetColorIndex(), 0) << "event " << event;
      ASSERT_LE(tracer->GetColorIndex(), 7) << "event " << event;
      ASSERT_GE(tracer->targetFrame, 0) << "event " << event;
      ASSERT_LT(tracer->targetFrame, k_frames) << "event " << event;
      ASSERT_TRUE(std::isfinite(tracer->wheelAngle) && std::isfinite(tracer->angularVelocity)) << "event " << event;
      for (const PointTraceManager::Trace& t : m_project->GetPointTraceManager()->GetTraces())
        for (const auto& [frame, p] : t.pointMap) ASSERT_TRUE(Finite(p)) << "event " << event;
    }
  }

  void RunBatch(std::size_t batch) {
    Start(k_tools[batch]);
    // A fatal failure inside Start returns only from Start, so it is asked for here before m_tool
    // is used.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(OpenPlaced(), nullptr);
    if (batch == 3) {
      auto skeleton = std::make_shared<SWCManager>(true);
      BaseProjectProbe::SetSWCManager(*m_project, skeleton);
      SWCP::Graph graph;
      // Ids 1 to 6 form a grid of three columns and two rows, 4 apart: i = 4 gives id 5 at (4, 4,
      // 0).
      for (int i = 0; i < 6; ++i) graph.vertices.emplace_back(i + 1, 3, 4.0 * (i % 3), 4.0 * (i / 3), 0.0, 1.0f);
      // The edges make a tree without a cycle, with branches at vertices 2 and 5.
      for (const auto& [a, b] : {std::pair{1, 2}, {2, 3}, {2, 5}, {5, 4}, {5, 6}}) graph.edges.emplace_back(a, b);
      SWCManagerProbe(*skeleton).Load(graph);
    }
    // The tool's own hand and controller; the toolchain's shared parts
    // (teleport, movement, the radial menu) have tests of their own.
    m_own = {m_tool->GetComponent<DefaultToolScene>()};
    if (auto* c = m_tool->GetComponent<OnionTrackerToolLogic>()) m_own.push_back(c);
    if (auto* c = m_tool->GetComponent<PointTracerLogic>()) m_own.push_back(c);
    if (auto* c = m_tool->GetComponent<ProofreadToolLogic>()) m_own.push_back(c);
    // Exactly one of the three lookups above must have matched: the scene plus one logic
    // component.
    ASSERT_EQ(m_own.size(), 2u);
    ASSERT_NE(m_own[0], nullptr);
    auto* onionMenu = dynamic_cast<OnionTrackerToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    auto* tracerMenu = dynamic_cast<PointTracerToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    // Held until the batch ends, so the panel's elements outlive the events sent to its handler.
    std::unique_ptr<VF::GUI::Element> panel;
    if (onionMenu != nullptr) panel = onionMenu->BuildMenu();
    if (tracerMenu != nullptr) panel = tracerMenu->BuildMenu();
    for (std::size_t i = 0; i < k_events; ++i) {
      // A fresh generator per event: event 5 of batch 2 is seeded with 22500675 + 20005 =
      // 22520680, however many numbers earlier events drew. The tool's state still carries over,
      // so repeating a failure needs the preceding events too.
      std::mt19937 random(k_seed * 100003u + static_cast<unsigned>(batch * k_events + i));
      try {
        // Batches 1 and 3 never get panel events. That matters below, where the handler is called
        // without a null test: batch 3 has neither menu.
        const bool panelEvent = (batch == 0 && random() % 4 != 0) || (batch == 2 && random() % 3 == 0);
        if (panelEvent) {
          VF::BasicEvents::GUIAction event;
          const unsigned kind = random() % 100;
          if (batch == 0)
            event.action = kind < 85 ? std::string(k_onionActions[random() % std::size(k_onionActions)])
                                     : RandomBytes(random, random() % 24);
          else
            event.action = kind < 85 ? std::string("select_tracer_color") : RandomBytes(random, random() % 24);
          event.argument = random() % 4 == 0 ? RandomBytes(random, random() % 12)
                                             : std::string(k_arguments[random() % std::size(k_arguments)]);
          event.checked = random() % 2 == 0;
          event.value = random() % 5 == 0 ? NonFinite(random)
                                          : std::uniform_real_distribution<float>(-5.0f, 20.0f)(random);
          event.inProgress = random() % 4 == 0;
          (onionMenu != nullptr ? static_cast<ToolMenuHandler*>(onionMenu) : tracerMenu)->OnMenuEvent(event);
        } else {
          RandomPose(random);
          RandomButton(random);
        }
        Frame(random);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "event " << i << " threw " << e.what();
      } catch (...) {
        ADD_FAILURE() << "event " << i << " threw";
      }
      // Runs after the catch blocks too, and the line after it ends the batch at the first failing
      // event, before later ones bury it in messages.
      Check(i);
      if (HasFailure()) return;
    }
    if (batch == 1) {
      // Without a placed series the loop over positions in Check would pass on nothing.
      EXPECT_FALSE(m_project->GetOnionTrackingManager()->GetSeries().empty()) << "the events placed series";
    }
    if (batch == 2) {
      std::size_t points = 0;
      for (const PointTraceManager::Trace& t : m_project->GetPointTraceManager()->GetTraces()) points += t.pointMap.size();
      EXPECT_GT(points, 0u) << "the events placed trace points";
    }
  }

  // Scene first, then the tool's logic; events and updates go out in this order. The pointers are
  // borrowed from m_tool.
  std::vector<ToolComponent*> m_own;
};

TEST_F(TimeSeriesToolsFuzzTest, TenThousandRandomEventsPerHandlerKeepTheToolsSound) {
  // A child runs this same test, gets its batch number here and must return before the call below,
  // or it would start children itself. In the parent the number is negative.
  if (const long batch = FuzzBatches::ChildBatch(k_batchVariable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_batchVariable, 4, k_batchLimit, k_peakKiB, [](std::size_t batch) -> std::string {
    const char* const names[] = {"the onion tracker's panel", "the onion tracker's hand", "the point tracer",
                                 "the proofread tool"};
    return names[batch];
  });
}

}  // namespace
