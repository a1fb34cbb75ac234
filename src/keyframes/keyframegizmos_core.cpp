#include "core/core.h"
#include "keyframes/keyframegizmos.h"
#include "projects/baseproject.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"

void DrawCameraGizmo(Core* core, const glm::vec3& position, const glm::quat& rotation, const glm::ivec3& colour,
                     const std::string& label) {
  if (core == nullptr || core->GetProject() == nullptr || core->GetGeometryRenderer() == nullptr) return;
  VF::TexturePtr texture;
  if (!label.empty() && core->GetLabelTextureFactory() != nullptr) {
    // The factory keeps one texture per text: the same numbers every frame
    // make each once.
    texture = core->GetLabelTextureFactory()->GetLabelTexture(
        label, glm::vec4(255, 255, 255, 255), glm::vec4(0, 0, 0, 255), TextEngine::GetInstance().GetFontStyle("Large"),
        glm::ivec2(40, 32), true);
  }
  QueueCameraGizmo(*core->GetGeometryRenderer(), core->GetProject()->GetProjection(), position, rotation, colour,
                   texture);
}

void DrawPreviewBillboard(Core* core, const glm::mat4& cameraTransform, VF::TexturePtr texture) {
  if (core == nullptr || core->GetProject() == nullptr || core->GetGeometryRenderer() == nullptr) return;
  QueuePreviewBillboard(*core->GetGeometryRenderer(), core->GetProject()->GetProjection(), cameraTransform, texture);
}
