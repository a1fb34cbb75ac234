// The transformation tool's drawing of its own: the short laser pointer,
// the mirror mode that turns it on, and the grab gizmo, three small
// double-headed arrows at the pointer tip in the accent colour, or in the
// user's avatar colour where other users see it.
#include <algorithm>
#include <array>
#include <cstdint>

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr float k_beamLength = 0.25f;
constexpr float k_beamWidth = 0.002f;
constexpr float k_shaftHalf = 0.02f;
constexpr float k_arrowTip = 0.05f;
constexpr float k_coneRadius = 0.005f;
constexpr float k_grabbedWidth = 0.002f;
constexpr float k_idleWidth = 0.001f;
constexpr float k_grabbedBrightening = 1.25f;
constexpr float k_halfSqrt2 = 0.70710677f;

// A GUI colour (channels 0 to 1) as the renderer's 0 to 255, truncated; a
// brightened accent is held at 255 rather than wrapping past it.
glm::ivec3 ToRendererColour(const glm::vec4& colour) {
  glm::ivec3 out;
  for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(std::clamp(colour[i] * 255.0f, 0.0f, 255.0f));
  return out;
}

glm::ivec3 FromArgb(std::uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFFu), static_cast<int>((argb >> 8) & 0xFFu), static_cast<int>(argb & 0xFFu)};
}

glm::ivec3 OwnAvatarColour() { return FromArgb(static_cast<std::uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"))); }

std::int32_t ClientState(const Core* core) {
  const MultiplayerClient* client = core->GetMultiplayerClient();
  return client != nullptr ? static_cast<std::int32_t>(client->GetState()) : 0;
}

}  // namespace

std::int32_t TransformationTool::UpdatePointerAndMirrorMode() {
  Core* core = tool->core;
  const std::int32_t state = ClientState(core);
  if (m_pointerOn && tool->controller) {
    if (const LinePointerComponent* pointer = GetComponent<LinePointerComponent>()) {
      const bool inRoom = state == MultiplayerClient::Connected || state == MultiplayerClient::Recording ||
                          state == MultiplayerClient::Paused;
      const glm::ivec3 colour =
          inRoom ? OwnAvatarColour() : ToRendererColour(GUILoader::GetInstance().GetColorVariable("Accent"));
      pointer->Draw(tool->controller, k_beamLength, k_beamWidth, colour, true);
    }
  }
  if (state != MultiplayerClient::Connected) return -1;
  const StateSync::WorldState* world = core->GetWorldState();
  const bool mirror = world != nullptr && world->GetIsMirrorModeEnabled();
  if (mirror && !m_mirrorModeSeen) {
    m_pointerOn = true;
    if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>())
      radial->SetSectionLabel(RadialSection::Down, k_pointerOffLabel);
  }
  m_mirrorModeSeen = mirror;
  return core->GetMultiplayerClient()->GetUserId();
}

void TransformationTool::DrawRemote(std::int32_t userId) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  const ControllerPtr controller = tool != nullptr ? tool->controller : nullptr;
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  if (renderer == nullptr || !controller || m_pointSetMode != 0) return;
  if (const KeyFrameManager* keyFrames = core->GetKeyFrameManager()) {
    if ((keyFrames->GetIsCapturing() && userId == -1) || keyFrames->GetIsCapturingPreview()) return;
  }

  const bool grabbing = m_grabState != k_none;
  const float width = grabbing ? k_grabbedWidth : k_idleWidth;
  glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("AccentSolid");
  if (grabbing) accent *= k_grabbedBrightening;
  glm::ivec3 colour = ToRendererColour(accent);
  const NarrationPlayer* narration = core->GetNarrationPlayer();
  const std::int32_t n = narration != nullptr ? static_cast<std::int32_t>(narration->GetState()) : 0;
  const bool replayed = n == NarrationPlayer::Playing || n == NarrationPlayer::Paused;
  if (ClientState(core) == MultiplayerClient::Connected || (replayed && userId != -1)) {
    if (n != NarrationPlayer::Recording) {
      // The slot comes from a peer or a recording: one outside the table
      // keeps the accent colour.
      const StateSync::WorldState* world = core->GetWorldState();
      if (world != nullptr && userId >= 0 && userId < StateSync::WorldState::k_userSlots)
        colour = FromArgb(world->GetUserColors(userId));
    } else {
      colour = OwnAvatarColour();
    }
  } else if (n == NarrationPlayer::Recording) {
    colour = OwnAvatarColour();
  }

  glm::vec3 tip = GetPointerTip(controller);
  glm::mat3 rotation(controller->GetOrientation());
  if (const VF::VRWorldTransform* world = core->GetVRWorldTransform()) rotation = glm::mat3(world->ToWorld(controller->GetOrientation()));
  // A pose that is no number draws nothing rather than arrows at NaN.
  if (!IsFinitePoint(tip) || !IsFiniteMatrix(glm::mat4(rotation))) return;
  const std::array<glm::vec3, 3> axes{-k_halfSqrt2 * (rotation[1] + rotation[2]), rotation[0],
                                      k_halfSqrt2 * (rotation[1] - rotation[2])};
  for (const glm::vec3& u : axes) {
    renderer->AddVertex(tip - k_shaftHalf * u, width, colour);
    renderer->AddVertex(tip + k_shaftHalf * u, width, colour);
    renderer->EndLines();
    // Each cone is closed on its own: a close joins its vertices into one
    // strip, which would span a third cone across the shaft.
    for (const float side : {1.0f, -1.0f}) {
      renderer->AddVertex(tip + side * k_arrowTip * u, 0.0f, colour);
      renderer->AddVertex(tip + side * k_shaftHalf * u, k_coneRadius, colour);
      renderer->EndCylinders();
    }
  }
}
