// The classroom sync that Core owns: its libraries and the shared pool.
#include "classroomsync/classroomfilesync.h"
#include "core/core.h"
#include "misc/coretrace.h"
#include "taskmanager/taskmanager.h"

ClassroomFileSync::ClassroomFileSync(Core* core) : ClassroomFileSync(Links()) {
  m_core = core;
  m_linksSource = [core] {
    Links links;
    links.libraries.volumes = core->GetVolumeLibrary();
    links.libraries.presentations = core->GetPresentationLibrary();
    links.libraries.owner = TaskManager::GetInstance();
    links.runPool = TaskManager::GetInstance();
    return links;
  };
  ShellTrace::Add("ClassroomFileSync");
}
