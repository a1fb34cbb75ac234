#pragma once
// The Core every menu benchmark runs over: an OpenGL context, the build's
// data.vf mounted, the render schemes read, shaders, textures, menus and
// the text engine ready, the engine's home folders in `home`.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <glm/vec2.hpp>

#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace BenchSupport {

// Null with `error` set when something is missing. `home` takes the
// engine's home folders.
inline std::unique_ptr<Core> StartMenuCore(const std::filesystem::path& home, std::string& error) {
  setenv("VOXMIRA_HOME_ROOT", home.c_str(), 1);
  if (!MakeGlContext()) {
    error = "no OpenGL context";
    return nullptr;
  }
  if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
    error = std::string("cannot mount ") + VOXMIRA_DATA_VF;
    return nullptr;
  }
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  if (!RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml")) {
    error = "the render scheme file cannot be read";
    return nullptr;
  }
  auto core = std::make_unique<Core>(glm::ivec2(72, 72), true);
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
  if (core->GetMenuStateMachine() == nullptr || core->GetVolumeLibrary() == nullptr) {
    error = "the Core has no menu machine or no volume library";
    return nullptr;
  }
  return core;
}

// The converted project in `folder`, open and current in `core`; null with
// `error` set when it does not open.
inline VoxelProject* OpenCurrentProject(Core& core, const std::filesystem::path& folder, std::string& error) {
  auto* project = new VoxelProject(&core);
  project->Init();
  if (!project->OpenProjectFile(folder.string().c_str(), false)) {
    delete project;
    error = "the project at " + folder.string() + " does not open";
    return nullptr;
  }
  core.SetProject(project);
  project->SetIsCurrent(true);
  return project;
}

}  // namespace BenchSupport
