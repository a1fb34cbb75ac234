// The other users of a session as the scene shows them: one avatar per
// remote user (seated round the table in mirror mode), with markers for
// open menus, a muted microphone and the presenter; and the host's own
// avatar as the drone camera sees it.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "dronecamera/dronecamera.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vxapplication/viewcameras.h"
#include "vxapplication/vxapplication.h"

namespace {

// Mirror mode seats only as many users as the table has chairs for.
constexpr int k_lastMirrorSlot = 10;
// An amplitude of 4096 gives a mouth opening of 0.5 and 8192 gives 1. The product is not clamped
// here, so a louder voice passes a value above 1.
constexpr float k_mouthPerAmplitude = 1.0f / 8192.0f;
constexpr int k_partyEmotion = 4;
constexpr int k_laggingEmotion = 5;

// Unpacks 0xAARRGGBB and drops the alpha: 0xFF336699 becomes (51, 102, 153).
glm::ivec3 ColourOf(std::uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF), static_cast<int>(argb & 0xFF)};
}

// The w of 1 makes the transform's translation count, so the point moves with the avatar as well
// as turning with it.
glm::vec3 At(const glm::mat4& transform, float x, float y, float z) {
  return glm::vec3(transform * glm::vec4(x, y, z, 1.0f));
}

// A small icon over a user's head, spanned by three corners in the
// avatar's frame.
void AddHeadIcon(GeometryRenderer* geometry, const char* texture, const glm::mat4& avatar, const glm::vec3& a,
                 const glm::vec3& b, const glm::vec3& c) {
  geometry->SetBillboardTexture(TextureManager::GetInstance().GetTexture(texture, false), glm::ivec2(256, 256),
                                glm::ivec2(0));
  for (const glm::vec3& corner : {a, b, c}) geometry->AddVertex(At(avatar, corner.x, corner.y, corner.z), 0.0f, glm::ivec4(0));
  geometry->EndFlaggedBillboards(0);
}

}  // namespace

void vxApplication::DrawRemoteAvatars(const ViewFacts& facts) {
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const StateSync::WorldState* shared = m_core->GetWorldState();
  GeometryRenderer* geometry = m_core->GetGeometryRenderer();
  if (client == nullptr || shared == nullptr || geometry == nullptr) return;
  const StateSync::WorldState& record = *shared;
  VF::Camera* camera = m_core->GetCamera();
  AvatarManager* avatars = m_core->GetAvatarManager();
  const AudioScene* audio = m_core->GetAudioScene();
  const RoomManager* room = m_core->GetRoom();
  const int localUser = client->GetUserId();
  const std::uint32_t slots = client->GetClientSlots();
  const bool mirror = record.GetIsMirrorModeEnabled();
  // Visibility is judged from where the picture is taken: a capture has its own camera, while the
  // other views use the user's head.
  const glm::vec3 viewer = facts.captureView ? camera->GetEye() : m_core->GetVRWorldTransform()->GetHeadPositionWorld();

  for (int slot = 0; slot < StateSync::WorldState::k_userSlots; ++slot) {
    const std::uint32_t bit = 1u << slot;
    // While a narration plays or is paused, slot 0 counts as taken even if it is the local user's
    // or its client bit is clear. Otherwise a slot needs its bit set and must not be the local
    // user's.
    const bool taken = (facts.narrationActive() && slot == 0) || (slot != localUser && (slots & bit) != 0);
    if (!taken) continue;
    // Leaving the loop is enough here: slots only rise, so those after 10 are past the limit too,
    // and passthrough applies to the whole session, not to one slot.
    if ((slot > k_lastMirrorSlot && mirror) || record.GetIsPassthroughModeEnabled()) break;
    const glm::mat4& head = record.GetHeadTransform(slot);
    const ViewCameras::AvatarVisibility visibility = ViewCameras::RemoteAvatarVisibility(head, viewer, mirror);
    // A hidden avatar also loses its menu, microphone and presenter markers, which are placed in
    // its frame further down.
    if (!visibility.drawn) continue;

    const glm::ivec3 colour = ColourOf(record.GetUserColors(slot));
    const float mouth = audio != nullptr ? audio->GetUserAmplitude(slot) * k_mouthPerAmplitude : 0.0f;
    const glm::mat4 avatar =
        mirror ? ViewCameras::MirrorAvatarMatrix(head, slot, localUser, room) : head;
    // Inactivity overrides the emotion the user chose, so an inactive user in the party emotion
    // gets no hat either.
    const int expression = record.GetInactiveUsers(slot)
                               ? k_laggingEmotion
                               : static_cast<int>(record.GetUserEmotions(slot));
    if (avatars != nullptr && avatars->HasUserAvatar(slot)) {
      avatars->Draw(camera, slot, avatar, mouth, expression);
      if (expression == k_partyEmotion) geometry->AddGuyHat(colour, avatar);
    } else {
      geometry->AddGuy(colour, avatar, mouth, visibility.faceShown, expression);
    }

    // Three small spheres in the user's colour, at x -0.1, 0 and 0.1 and 0.2 above the avatar's
    // origin.
    if ((record.GetAreMenusOpen() & bit) != 0) {
      const glm::ivec4 glow(colour, 127);
      for (float x : {-0.1f, 0.0f, 0.1f}) geometry->AddVertex(At(avatar, x, 0.2f, 0.0f), 0.015f, glow);
      geometry->EndSpheres();
    }
    if ((record.GetMutedUsers() & bit) != 0) {
      AddHeadIcon(geometry, "micOffRed.pvr", avatar, {-0.05f, 0.25f, -0.02f}, {0.05f, 0.25f, -0.02f},
                  {-0.05f, 0.15f, -0.02f});
    }
    // The bits above the low eight hold the presenter's slot: 0x0302 >> 8 is 3, so slot 3 gets the
    // star. A state with none of those bits set also shifts to 0, hence slot 0 never shows one.
    if (slot == (record.GetNarrationMenuState() >> 8) && slot != 0) {
      // The star spans x -0.1 to -0.05 and ends where the microphone icon begins, so a muted
      // presenter shows both side by side.
      AddHeadIcon(geometry, "starGold.pvr", avatar, {-0.1f, 0.225f, -0.02f}, {-0.05f, 0.225f, -0.02f},
                  {-0.1f, 0.175f, -0.02f});
    }
  }
}

void vxApplication::DrawOwnAvatarForDrone() {
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  glm::mat4 avatar = world->GetCombinedMatrix();
  // Only the translation column is replaced: the avatar keeps the turn of the combined matrix but
  // stands at the head's world position.
  avatar[3] = glm::vec4(world->GetHeadPositionWorld(), avatar[3].w);
  const float mouth = m_core->GetDroneCamera()->GetAvatarMouthOpen();
  const int expression = ConfigManager::GetIntVariable("avatarEmotion");
  // The local user is drawn under index -1, which no remote slot uses, since those count from 0.
  if (AvatarManager* avatars = m_core->GetAvatarManager()) avatars->Draw(m_core->GetCamera(), -1, avatar, mouth, expression);
  if (expression == k_partyEmotion) {
    if (GeometryRenderer* geometry = m_core->GetGeometryRenderer()) {
      // The setting is a signed int; as unsigned it keeps its bits, so a colour with a high alpha,
      // negative as an int, still unpacks correctly.
      geometry->AddGuyHat(ColourOf(static_cast<std::uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"))), avatar);
    }
  }
}
