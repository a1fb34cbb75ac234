/*
 * Draws the default tool scene, then adds a single vertex at the pointer tip and closes it as a
 * sphere if the checks pass. The mode and colour are read from the TransformationTool component on
 * each draw, so this code keeps no state of its own.
 */
#include "toolchain/components/transformationtool/transformationtoolscene.h"

#include <glm/vec4.hpp>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/tool.h"

void TransformationToolScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  DefaultToolScene::Draw(renderList, camera);
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr || !tool->controller || core->GetProject() == nullptr) return;
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  // Only the marker is left out during a capture; the default scene above has been drawn already.
  if (keyFrames != nullptr && keyFrames->GetIsCapturing()) return;
  const TransformationTool* logic = GetComponent<TransformationTool>();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (logic == nullptr || renderer == nullptr || logic->GetPointSetMode() == 0) return;
  const glm::vec3 tip = GetPointerTip(tool->controller);
  // A tip with a coordinate that is not finite adds no vertex.
  if (!IsFinitePoint(tip)) return;
  const glm::ivec4 colour = logic->IsSecondPointNext() ? glm::ivec4(0, 0, 255, 255) : glm::ivec4(255, 0, 0, 255);
  renderer->AddVertex(tip, k_nextPointSize, colour);
  UserGeometrySyncOf(core).EndSpheres();
  renderer->EndSpheres();
}
