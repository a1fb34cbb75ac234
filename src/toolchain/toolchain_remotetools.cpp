// The other participants' tools, drawn every render pass at the hands the
// world state holds for them. One stand-in controller is posed at each
// remote hand in turn and bound to the remote instance of the tool that
// hand holds, so that the tool's own scene and remote drawing place it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "foundation/meshes/meshmanager.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/baseproject.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "multiplayer/seating.h"
#include "statesync/worldstate.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr int k_connectedUser = 2;
constexpr int k_pausedSession = 4;
constexpr std::uint8_t k_desktopUser = 5;
// Hardware types whose blades hang from the raw controller pose (the
// Oculus family and type 6); the others' from the tilted pointer.
constexpr std::uint8_t k_oculusHardware = 1;
constexpr std::uint8_t k_rawPoseHardware = 6;
// Slots above this one are never drawn in seated mode: the room has no
// chairs for them.
constexpr int k_lastSeatedSlot = 10;
// A peer's hands this close in front of the local head are where the local
// user's own eyes are: drawing them would fill the view.
constexpr float k_hideDistance = 0.4f;

bool IsIdentity(const glm::mat4& m) { return m == glm::mat4(1.0f); }

bool NarrationRuns(const NarrationPlayer* narration) {
  if (narration == nullptr) return false;
  const int state = narration->GetState();
  return state == NarrationPlayer::k_playing || state == NarrationPlayer::k_paused;
}

// The mesh selection of another user is only drawn over surfaces that are
// there.
bool HasMeshSet(const BaseProject* project) {
  if (project == nullptr) return false;
  const VoxelProject* voxels = BaseProject::ToVoxelProject(const_cast<BaseProject*>(project));
  const std::shared_ptr<MeshSet> meshes = voxels != nullptr ? voxels->GetMeshSetPtr() : nullptr;
  return meshes != nullptr && meshes->HasMeshes();
}

}  // namespace

void Toolchain::DrawRemoteTools(VF::Camera* camera) {
  ShellTrace::Add("Toolchain::DrawRemoteTools");
  m_scene.Clear();
  if (m_core == nullptr || !m_fakeController) return;
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const StateSync::WorldState* worldState = m_core->GetWorldState();
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  if (client == nullptr || worldState == nullptr || world == nullptr) return;
  const bool narrating = NarrationRuns(m_core->GetNarrationPlayer());
  const int clientState = client->GetState();
  if (clientState != k_connectedUser && clientState != k_pausedSession && !narrating) return;

  const int localUser = client->GetUserId();
  const std::uint32_t occupied = client->GetClientSlots();
  const StateSync::WorldState& record = *worldState;
  const bool seated = record.GetIsMirrorModeEnabled();
  const glm::vec3 head = world->GetHeadPositionWorld();
  std::vector<std::string> firstTools(StateSync::WorldState::k_userSlots);
  std::vector<std::string> secondTools(StateSync::WorldState::k_userSlots);
  record.GetStateBuffer().Get(StateSync::StateBuffer::k_firstToolNamesSection, firstTools);
  record.GetStateBuffer().Get(StateSync::StateBuffer::k_secondToolNamesSection, secondTools);

  for (int slot = 0; slot < StateSync::WorldState::k_userSlots; ++slot) {
    const auto j = static_cast<std::size_t>(slot);
    const bool narrationSlot = slot == 0 && narrating;
    const bool peer = slot != localUser && (occupied & (std::uint32_t{1} << slot)) != 0;
    if (!narrationSlot && !peer) continue;
    if (slot > k_lastSeatedSlot && seated) break;

    const std::uint8_t hardware = record.GetHardwareType(j);
    if (hardware == k_desktopUser) continue;
    // The hands are hidden by where the user's head is, which does not
    // change between the hands.
    if (!narrationSlot && !seated) {
      const glm::mat4& userHead = record.GetHeadTransform(j);
      const glm::vec3 p(userHead[3]);
      const glm::vec3 z(userHead[2]);
      if (glm::dot(head - p, z) > 0.0f && glm::distance(head, p) < k_hideDistance) continue;
    }

    for (const bool right : {false, true}) {
      glm::mat4 hand = right ? record.GetSecondHandleTransform(j) : record.GetFirstHandleTransform(j);
      // A peer's damaged numbers are skipped like a hand it never sent.
      if (IsIdentity(hand) || !IsFiniteMatrix(hand)) continue;
      if (seated) {
        SeatToolTransform(hand, slot, localUser, m_core->GetRoom());
        if (!IsFiniteMatrix(hand)) continue;
      }
      glm::mat4 orientation = hand;
      orientation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
      m_fakeController->SetPosition(world->InverseTransformPoint(glm::vec3(hand[3])));
      m_fakeController->SetOrientation(world->ToLocal(orientation));
      m_fakeController->SetRightHand(right);

      const std::vector<std::string>& names = right ? secondTools : firstTools;
      const std::string name = j < names.size() ? names[j] : std::string();
      if (name.empty()) continue;
      const std::shared_ptr<Tool> tool = m_toolFactory.GetRemoteTool(name, right);
      if (!tool) continue;
      tool->SetController(m_fakeController);
      if (DefaultToolScene* scene = tool->GetComponent<DefaultToolScene>(); scene != nullptr && !scene->IsHidden()) {
        tool->rightHand = right;
        scene->Draw(m_scene, camera);
      }

      if (name == "transformTool") {
        if (TransformationTool* transform = tool->GetComponent<TransformationTool>()) transform->DrawRemote(slot);
      } else if (name == "CutplaneTool") {
        CutPlane* cut = tool->GetComponent<CutPlane>();
        const float angle = record.GetCutplaneAngleOffset(j);
        if (cut != nullptr && std::isfinite(angle)) {
          const bool raw = hardware == k_oculusHardware || hardware == k_rawPoseHardware;
          const glm::mat4 pose = raw ? m_fakeController->GetOrientation() : m_fakeController->GetPointerMatrix();
          const glm::vec3 position = raw ? m_fakeController->GetPosition() : m_fakeController->GetPointerPosition();
          cut->DrawRemote(angle, pose, position, m_fakeController->IsRightHand(), slot);
        }
      } else if (name == "MeshSelectorTool") {
        if (MeshSelectorToolLogic* selector = tool->GetComponent<MeshSelectorToolLogic>()) {
          const BaseProject* projects[2] = {m_core->GetProject(), m_core->GetAttachedProject()};
          for (int index = 0; index < 2; ++index) {
            if (!HasMeshSet(projects[index])) continue;
            // Both do nothing while the project has no selection.
            selector->SelectUnderPointer(index == 1, true);
            selector->DrawSelectionLabel(index == 1);
          }
        }
      }
    }
  }
}
