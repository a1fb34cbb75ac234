#pragma once
// Flat functions for instrument-control software that can call only plain
// C functions (LabVIEW): they drive one engine, the library's own driver
// in manual mode, on the caller's thread. The driver exists from the
// library's load (no window, nothing of X or GLFW) to its unload;
// LabViewFacade_Init starts it with a framed window.
//
// Expected order: Init, ToForeground, then Update in a loop while
// IsGoingToClose is false, the other calls between updates, Terminate at
// the end; every call from the thread that called Init. No exception
// leaves a function: it is logged, and the function does nothing or
// answers false or 0.
//
// Positions are whole voxels counted from the volume's bottom-left corner.
// Without an open voxel project the crosshair and region calls do nothing
// and the getters answer 0.
#include "misc/vfexport.h"

class ExecutionDriver;

VOXMIRA_C_API void LabViewFacade_Init();
VOXMIRA_C_API void LabViewFacade_Update();
VOXMIRA_C_API bool LabViewFacade_IsGoingToClose();
VOXMIRA_C_API void LabViewFacade_ToForeground();
VOXMIRA_C_API void LabViewFacade_ToBackground();
VOXMIRA_C_API void LabViewFacade_Terminate();
// Opens the project file at `path` as a shared card being restored; it is
// shown a frame later. A null path does nothing.
VOXMIRA_C_API void LabViewFacade_OpenProject(const char* path);
// Converts the image series of `referenceFile` into the project
// "<outputFolder>/<name>/<name>.vxg" and enters it into the application's
// volume library, running frames meanwhile and telling its progress on
// standard output. `stackPerFile` is the TIFF reader's choice. False, with
// the reason logged, when anything refuses (a null argument, an unsupported
// or unreadable series, a failed conversion); an old project of that name
// is replaced only by a complete new one.
VOXMIRA_C_API bool LabViewFacade_CreateProject(const char* name, const char* outputFolder, const char* referenceFile,
                                              bool stackPerFile);
VOXMIRA_C_API int LabViewFacade_GetCrosshairPositionX();
VOXMIRA_C_API int LabViewFacade_GetCrosshairPositionY();
VOXMIRA_C_API int LabViewFacade_GetCrosshairPositionZ();
VOXMIRA_C_API void LabViewFacade_SetCrosshair(int x, int y, int z, bool visible);
VOXMIRA_C_API void LabViewFacade_SetROI(int x0, int y0, int z0, int x1, int y1, int z1);

// The driver these functions use; for the engine's own tests, which link
// the engine built for them (hosts see only the functions above).
ExecutionDriver& LabViewFacadeDriver();
