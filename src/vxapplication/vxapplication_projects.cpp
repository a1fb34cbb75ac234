// Opening and closing projects from the application: the requests are
// recorded until the project shell exists.
#include <string>

#include "core/coretrace.h"
#include "vxapplication/vxapplication.h"

void vxApplication::CloseOpenedProject() {
  ++m_closeOpenedProjectCalls;
  ShellTrace::Add("vxApplication::CloseOpenedProject");
}

void vxApplication::OpenProjectByPath(const std::string& mainPath, const std::string& attachedPath,
                                      bool placeholder) {
  ShellTrace::Add("vxApplication::OpenProjectByPath(" + mainPath + "," + attachedPath + "," +
                  (placeholder ? "1" : "0") + ")");
}

void vxApplication::ToggleVisibleRoom() { ShellTrace::Add("vxApplication::ToggleVisibleRoom"); }
