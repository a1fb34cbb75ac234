#pragma once
// The full Core the volume menu benchmarks run over: the build's data.vf
// mounted, the render schemes read, a library holding one project, opened
// from the main menu as a user opens it, with the volume menu on top.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <glm/vec2.hpp>

#include "menubenchcore.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace BenchSupport {

// The library holds only `name` at `path`; it is opened from the main menu.
// The volume menu on top, or null; `root` takes the root state beneath.
inline DenseVoxelActionMenuState* OpenFromMainMenu(Core& core, const std::string& name, const std::string& path,
                                                   RootMenuState** root = nullptr) {
  VolumeLibrary* library = core.GetVolumeLibrary();
  MenuStateMachine* machine = core.GetMenuStateMachine();
  TestSupport::WriteFileBytes(library->GetFilePath(), "{}");
  library->ReloadLibrary();
  VolumeLibrary::LibraryEntry entry;
  entry.name = name;
  entry.path = path;
  library->PutEntry(entry, std::string(), false);
  ConfigManager::SetBoolVariable("showPresentationsInMainMenu", false);
  RootMenuState* bottom = machine->PushState<RootMenuState>();
  if (root != nullptr) *root = bottom;
  machine->PushState<MainMenuState>();
  machine->OnTick(0.0f);
  VF::BasicEvents::GUIAction open;
  open.action = "dense_voxel_action";
  open.argument = name;
  open.inProgress = false;
  core.GetEventManager()->Emit(open, 1);
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  return dynamic_cast<DenseVoxelActionMenuState*>(machine->GetFrontState());
}

}  // namespace BenchSupport
