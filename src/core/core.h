#pragma once
// The engine hub as far as the streaming and scene code asks of it today: the
// getters of the scene's collaborators, the material factory of the scene
// files, the font styles of the text engine and the free-video-memory
// enumerant. Core owns the camera, the world transform, the multiplayer
// client, the narration player, the tablet, the event manager, the VR
// device selector and the material factory; the projects are handed in by
// setters until the application shell exists.
#include <memory>

#include <glm/vec2.hpp>

#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfexport.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/vrselector.h"

class BaseProject;
class GeometryRenderer;
class MaterialFactory;
class VoxelProject;
namespace VF {
class IMaterialFactory;
}

class VOXMIRA_API Core {
 public:
  // Data-only: none of the managers that need the window are made.
  Core();
  // With fullInit (the engine has its own window and a current GL context)
  // the font styles are read first, then the geometry renderer is made and
  // loads its programs, then the material factory is made and
  // reads "Materials.xml" at once; without it, as the default constructor.
  // The dots per inch and torch mode are for the managers still to come.
  explicit Core(const glm::ivec2& dpi, bool fullInit = true, bool torchMode = false);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  VoxelProject* GetCurrentProject() const { return m_currentProject; }
  BaseProject* GetProject() const { return m_project; }
  BaseProject* GetAttachedProject() const { return m_attachedProject; }
  VF::Camera* GetCamera() { return &m_camera; }
  VF::VRWorldTransform* GetVRWorldTransform() { return &m_vrWorldTransform; }
  MultiplayerClient* GetMultiplayerClient() { return &m_multiplayerClient; }
  NarrationPlayer* GetNarrationPlayer() { return &m_narrationPlayer; }
  Tablet* GetTablet() { return &m_tablet; }
  VF::EventManager* GetEventManager() { return &m_eventManager; }
  VRSelector* GetVRSelector() { return &m_vrSelector; }
  // The factory the model loaders hand to their scene readers; null in
  // data-only mode.
  VF::IMaterialFactory* GetMaterialFactory() const;
  // The renderer shared by tools and annotations (no clip planes); null in
  // data-only mode.
  GeometryRenderer* GetGeometryRenderer() const { return m_geometryRenderer.get(); }

  // Reads "fonts/fonts.xml" (top-level "typefaces" and "styles"): the
  // typefaces go to TextEngine::Init, the styles to TextEngine::AddFontStyle.
  // A missing file, one that does not parse or one without "typefaces" is
  // logged with its reason and leaves the text engine as it was. Needs a
  // current GL context (the text engine makes its glyph atlas).
  void LoadFontStyles();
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
  VF::EventManager m_eventManager;
  VF::Camera m_camera;
  VF::VRWorldTransform m_vrWorldTransform;
  MultiplayerClient m_multiplayerClient;
  NarrationPlayer m_narrationPlayer;
  Tablet m_tablet;
  VRSelector m_vrSelector;
  std::unique_ptr<GeometryRenderer> m_geometryRenderer;
  std::unique_ptr<MaterialFactory> m_materialFactory;
};
