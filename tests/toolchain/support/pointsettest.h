#pragma once
// The transformation tool in both hands over two placed projects, for the
// point-set registration: its panels, trigger clicks at room points and
// one drawing frame of the right hand.
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"
#include "toolchain/support/transformationtooltest.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/eventmanager.h"

namespace PointSetRig {

using namespace TransformationRig;

inline constexpr int k_pressedAndTouched = IController::k_pressed | IController::k_touched;

struct ActionLog : VF::EventReceiver<VF::BasicEvents::GUIAction> {
  void OnEvent(VF::BasicEvents::GUIAction& action) override { actions.push_back(action.action + " " + action.argument); }
  std::vector<std::string> actions;
};

class PointSetTest : public TransformationToolTest {
 protected:
  void SetUp() override {
    TransformationToolTest::SetUp();
    if (HasFatalFailure()) return;
    OpenPlaced(true, VolumeSample());
    if (HasFatalFailure()) return;
    rightPanel = dynamic_cast<TransformationToolMenuHandler*>(right->tool->GetComponent<ToolMenuHandler>());
    leftPanel = dynamic_cast<TransformationToolMenuHandler*>(left->tool->GetComponent<ToolMenuHandler>());
    ASSERT_NE(rightPanel, nullptr);
    ASSERT_NE(leftPanel, nullptr);
  }

  void Event(TransformationToolMenuHandler* panel, const std::string& name, const std::string& argument = {},
             bool checked = false) {
    VF::BasicEvents::GUIAction action;
    action.action = name;
    action.argument = argument;
    action.checked = checked;
    panel->OnMenuEvent(action);
  }

  // A room point inside the project's box, at fractions f of its extent.
  glm::vec3 Inside(VoxelProject* project, const glm::vec3& f) const {
    const std::pair<glm::vec3, glm::vec3> box = project->GetTransformation()->GetBoundingBox();
    return project->GetTransformation()->VoxelToRoom(box.first + f * (box.second - box.first));
  }

  // A trigger click of the right hand with its tip at room point `tip`.
  bool Click(const glm::vec3& tip) {
    TipAt(m_controller, tip);
    const bool consumed = Press(right);
    Release(right);
    return consumed;
  }

  static std::vector<PointPair>& Pairs() { return TransformationTool::SharedState().pointPairs; }

  // Both front renderers emptied, then one update of the right hand.
  void DrawFrame() {
    m_project->GetGrFront()->Clear(false);
    m_attached->GetGrFront()->Clear(false);
    right->Update(0.016f);
  }

  // The values of both volumes (the same volume twice).
  virtual ConvertedVolume::Sample VolumeSample() const { return ConvertedVolume::Ramp(); }

  TransformationToolMenuHandler* rightPanel = nullptr;
  TransformationToolMenuHandler* leftPanel = nullptr;
};

inline const glm::vec3 k_fractions[] = {{0.2f, 0.3f, 0.4f}, {0.7f, 0.2f, 0.6f}, {0.4f, 0.8f, 0.3f},
                                 {0.6f, 0.6f, 0.8f}, {0.3f, 0.5f, 0.1f}, {0.8f, 0.7f, 0.5f}};

}  // namespace PointSetRig
