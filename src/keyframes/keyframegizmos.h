#pragma once
// Key frames in the room: a short camera frustum per key frame, with its
// number floating beside it, and the preview picture beside the camera of
// the last added key frame. Both only queue geometry on the renderer for the
// current frame.
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "vfframework/vftexture/vftexture.h"

class Core;
class GeometryRenderer;

// `frustum` maps the cube [-1, 1]^3 into camera space (the project's stored
// inverse projection). A null `label` draws the frustum's lines only. False,
// with nothing queued, when the frustum sends a corner to infinity.
bool QueueCameraGizmo(GeometryRenderer& renderer, const glm::mat4& frustum, const glm::vec3& position,
                      const glm::quat& rotation, const glm::ivec3& colour, const VF::TexturePtr& label);
void QueuePreviewBillboard(GeometryRenderer& renderer, const glm::mat4& frustum, const glm::mat4& cameraTransform,
                           const VF::TexturePtr& texture);

// The same on the Core's renderer with the current project's frustum and a
// label texture of `label`; nothing without a project.
void DrawCameraGizmo(Core* core, const glm::vec3& position, const glm::quat& rotation, const glm::ivec3& colour,
                     const std::string& label);
void DrawPreviewBillboard(Core* core, const glm::mat4& cameraTransform, VF::TexturePtr texture);
