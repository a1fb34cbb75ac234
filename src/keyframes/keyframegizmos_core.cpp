/*
 * Looks up the main project and the room's renderer from the Core and passes them on to the
 * queueing functions. The lookups are repeated on each call and nothing is kept, so a changed
 * project or scene takes effect with the next draw.
 */
#include "keyframes/keyframegizmos.h"
#include "projects/baseproject.h"
#include "projects/projectshost.h"
#include "roommanager/roomscenehost.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

// Null when the Core has no projects host or the host has no main project; the callers test only
// this one result.
BaseProject* MainProjectOf(Core* core) {
  const ProjectsHost* projects = ProjectsHost::Of(core);
  return projects != nullptr ? projects->MainProject() : nullptr;
}

GeometryRenderer* RendererOf(Core* core) {
  const RoomSceneHost* scene = RoomSceneHost::Of(core);
  return scene != nullptr ? scene->Geometry() : nullptr;
}

}  // namespace

void DrawCameraGizmo(Core* core, const glm::vec3& position, const glm::quat& rotation, const glm::ivec3& colour,
                     const std::string& label) {
  BaseProject* project = MainProjectOf(core);
  GeometryRenderer* renderer = RendererOf(core);
  if (project == nullptr || renderer == nullptr) return;
  VF::TexturePtr texture;
  const RoomSceneHost* scene = RoomSceneHost::Of(core);
  LabelTextureFactory* labels = scene != nullptr ? scene->LabelTextures() : nullptr;
  // With an empty label or no label factory the texture stays null, and the camera is still drawn,
  // just without its number.
  if (!label.empty() && labels != nullptr) {
    // The factory keeps one texture per text: the same numbers every frame
    // make each once.
    texture = labels->GetLabelTexture(label, glm::vec4(255, 255, 255, 255), glm::vec4(0, 0, 0, 255),
                                      TextEngine::GetInstance().GetFontStyle("Large"), glm::ivec2(40, 32), true);
  }
  // The result can be ignored: a frustum that cannot be drawn has already been logged by the call.
  QueueCameraGizmo(*renderer, project->GetProjection(), position, rotation, colour, texture);
}

void DrawPreviewBillboard(Core* core, const glm::mat4& cameraTransform, VF::TexturePtr texture) {
  BaseProject* project = MainProjectOf(core);
  GeometryRenderer* renderer = RendererOf(core);
  if (project == nullptr || renderer == nullptr) return;
  QueuePreviewBillboard(*renderer, project->GetProjection(), cameraTransform, texture);
}
