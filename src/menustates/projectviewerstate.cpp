/*
 * Puts a new project into the Core when the state starts and then lets keys step its frames and
 * turn it. Key callbacks for turning only set or clear bits in three masks, one per axis; the tick
 * reads the masks and writes the turned matrix back to the project's transformation. Frame
 * stepping acts directly from its callback. Leaving closes the Core's projects, while the key
 * bindings last until they are removed for this state.
 */
#include "menustates/projectviewerstate.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "inputmanager/inputmanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "screensaver/screensaver.h"

namespace {

// The engine's key codes (the desktop window maps its keys onto them).
constexpr int k_commaKey = 39;
constexpr int k_periodKey = 40;
constexpr int k_keypad1 = 56;
constexpr int k_keypad2 = 57;
constexpr int k_keypad4 = 59;
constexpr int k_keypad6 = 61;
constexpr int k_keypad7 = 62;
constexpr int k_keypad8 = 63;

// While a narration plays, records or puts a recorded state back, the
// camera belongs to it.
bool NarrationOwnsTheCamera(const NarrationPlayer* narration) {
  // Without a narration player nothing competes for the camera, so the caller may reset it.
  if (narration == nullptr) return false;
  const int state = narration->GetState();
  return state == NarrationPlayer::k_playing || state == NarrationPlayer::k_recording ||
         narration->GetIsRestoringState();
}

// `matrix` × the rotation of `angle` radians about `axis`, for each held
// direction: both held cancel.
glm::mat4 Turned(const glm::mat4& matrix, std::uint32_t held, float dt, const glm::vec3& axis) {
  // The angle is dt itself, so the turn follows elapsed time and not the tick count: two ticks of
  // 0.01 turn as far as one of 0.02. glm::rotate multiplies on the right, so the axis is the
  // matrix's own, already turned one, and its translation column stays unchanged.
  glm::mat4 turned = matrix;
  if ((held & ProjectViewerState::k_turnBack) != 0) turned = glm::rotate(turned, -dt, axis);
  if ((held & ProjectViewerState::k_turnOn) != 0) turned = glm::rotate(turned, dt, axis);
  return turned;
}

}  // namespace

// The machine removes the bindings when it detaches the state; a state
// deleted any other way must not leave them calling into freed memory.
ProjectViewerState::~ProjectViewerState() {
  if (InputManager* input = GetInputManager()) input->RemoveActionsOf(this);
}

void ProjectViewerState::Init() {
  Core* core = GetCore();
  // A machine without a Core has nowhere to install a project.
  if (core == nullptr) return;
  auto* project = new VoxelProject(core, false);
  project->Init();
  core->SetProject(project);
  project->ResetFrameHz();

  const ScreenSaver* screenSaver = core->GetScreenSaver();
  const bool screenSaverOn = screenSaver != nullptr && screenSaver->GetIsScreenSaverOn();
  if (!screenSaverOn && !NarrationOwnsTheCamera(core->GetNarrationPlayer())) {
    if (KeyFrameManager* keyFrames = core->GetKeyFrameManager()) keyFrames->ResetCameraTransformation();
  }
  BindKeys();
}

void ProjectViewerState::BindKeys() {
  InputManager* input = GetInputManager();
  if (input == nullptr) return;
  // The project is looked up when the key is released, not when it is bound, so a replaced project
  // is stepped correctly and a closed one is ignored.
  input->AddCallback(k_commaKey, InputManager::k_release, this, [this] {
    if (VoxelProject* project = GetCurrentProject()) project->LoadPreviousFrame();
  });
  input->AddCallback(k_periodKey, InputManager::k_release, this, [this] {
    if (VoxelProject* project = GetCurrentProject()) project->LoadNextFrame();
  });
  // Opposite keys share a mask but own different bits, so releasing one leaves the other's turn
  // running.
  BindHold(k_keypad4, &m_rotateXKeys, k_turnBack);
  BindHold(k_keypad6, &m_rotateXKeys, k_turnOn);
  BindHold(k_keypad2, &m_rotateYKeys, k_turnBack);
  BindHold(k_keypad8, &m_rotateYKeys, k_turnOn);
  BindHold(k_keypad1, &m_rotateZKeys, k_turnBack);
  BindHold(k_keypad7, &m_rotateZKeys, k_turnOn);
}

// Needs a non-null input manager, which BindKeys has checked. The callbacks keep the raw mask
// pointer, so the mask must outlive the bindings.
void ProjectViewerState::BindHold(int key, std::uint32_t* mask, std::uint32_t bit) {
  InputManager* input = GetInputManager();
  input->AddCallback(key, InputManager::k_press, this, [mask, bit] { *mask |= bit; });
  input->AddCallback(key, InputManager::k_release, this, [mask, bit] { *mask &= ~bit; });
}

void ProjectViewerState::Exit() {
  if (m_machine != nullptr) m_machine->ReloadWristMenu(0, false);
  if (Core* core = GetCore()) core->CloseProjects();
}

void ProjectViewerState::OnTick(float dt) {
  const VoxelProject* project = GetCurrentProject();
  ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (transformation == nullptr) return;
  // With no key held the matrix is not written back at all.
  if (m_rotateXKeys == 0 && m_rotateYKeys == 0 && m_rotateZKeys == 0) return;
  glm::mat4 matrix = transformation->GetMatrix();
  // The order matters when several axes are held: y turns about the axis that x has already moved,
  // and z about the result of both.
  matrix = Turned(matrix, m_rotateXKeys, dt, glm::vec3(1.0f, 0.0f, 0.0f));
  matrix = Turned(matrix, m_rotateYKeys, dt, glm::vec3(0.0f, 1.0f, 0.0f));
  matrix = Turned(matrix, m_rotateZKeys, dt, glm::vec3(0.0f, 0.0f, 1.0f));
  transformation->SetMatrix(matrix);
}

// A release missed during the pause would otherwise leave its bit set and the project turning
// after resume. A key still down turns again only after another press callback.
void ProjectViewerState::Pause() {
  IState::Pause();
  m_rotateXKeys = 0;
  m_rotateYKeys = 0;
  m_rotateZKeys = 0;
}

// Axes are 0 for x, 1 for y and 2 for z; another number reads as no key held.
std::uint32_t ProjectViewerState::GetRotateKeys(int axis) const {
  switch (axis) {
    case 0: return m_rotateXKeys;
    case 1: return m_rotateYKeys;
    case 2: return m_rotateZKeys;
    default: return 0;
  }
}
