#pragma once
// The engine hub as far as the streaming code asks of it today: the getters
// of the scene's collaborators and the free-video-memory enumerant. Core owns
// the camera, the world transform, the multiplayer client, the narration
// player and the tablet; the projects are handed in by setters until the
// application shell exists.
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfexport.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/tablet.h"

class BaseProject;
class VoxelProject;

class VOXMIRA_API Core {
 public:
  VoxelProject* GetCurrentProject() const { return m_currentProject; }
  BaseProject* GetProject() const { return m_project; }
  BaseProject* GetAttachedProject() const { return m_attachedProject; }
  VF::Camera* GetCamera() { return &m_camera; }
  VF::VRWorldTransform* GetVRWorldTransform() { return &m_vrWorldTransform; }
  MultiplayerClient* GetMultiplayerClient() { return &m_multiplayerClient; }
  NarrationPlayer* GetNarrationPlayer() { return &m_narrationPlayer; }
  Tablet* GetTablet() { return &m_tablet; }
  // No native main window exists on this platform yet.
  void* GetHWND() const { return nullptr; }

  // The glGetIntegerv enumerant of the free-video-memory query: NVIDIA's
  // when the context offers it, else ATI's. Contexts with neither (Mesa's
  // software renderer among them) reject both; see HasVRamQuery.
  static int GetVRamSizeGLint();
  // Whether the context offers either query at all. Needs a current context.
  static bool HasVRamQuery();

  void SetCurrentProject(VoxelProject* project) { m_currentProject = project; }
  void SetProject(BaseProject* project) { m_project = project; }
  void SetAttachedProject(BaseProject* project) { m_attachedProject = project; }

 private:
  VoxelProject* m_currentProject = nullptr;
  BaseProject* m_project = nullptr;
  BaseProject* m_attachedProject = nullptr;
  VF::Camera m_camera;
  VF::VRWorldTransform m_vrWorldTransform;
  MultiplayerClient m_multiplayerClient;
  NarrationPlayer m_narrationPlayer;
  Tablet m_tablet;
};
