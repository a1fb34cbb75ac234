"""Instrument software's side of the flat host functions, through ctypes
alone: loads LIBRARY (libpyVoxmira.so) and calls its unmangled functions.

  facade_ctypes.py LIBRARY run FOLDER REFERENCE
      Init, ToForeground, CreateProject("ctypes", FOLDER, REFERENCE),
      OpenProject, Update until the crosshair can be placed, SetCrosshair,
      the three getters, SetROI, Update and Terminate; prints one JSON line.
  facade_ctypes.py LIBRARY leave
      Init and a few Updates, then the interpreter exits without Terminate.
"""
import ctypes
import json
import os
import sys


def load(path):
    lib = ctypes.CDLL(path)
    for name in ("Init", "Update", "ToForeground", "ToBackground", "Terminate"):
        getattr(lib, "LabViewFacade_" + name).restype = None
    lib.LabViewFacade_IsGoingToClose.restype = ctypes.c_bool
    lib.LabViewFacade_OpenProject.argtypes = [ctypes.c_char_p]
    lib.LabViewFacade_OpenProject.restype = None
    lib.LabViewFacade_CreateProject.argtypes = [ctypes.c_char_p] * 3 + [ctypes.c_bool]
    lib.LabViewFacade_CreateProject.restype = ctypes.c_bool
    for axis in "XYZ":
        getattr(lib, "LabViewFacade_GetCrosshairPosition" + axis).restype = ctypes.c_int
    lib.LabViewFacade_SetCrosshair.argtypes = [ctypes.c_int] * 3 + [ctypes.c_bool]
    lib.LabViewFacade_SetCrosshair.restype = None
    lib.LabViewFacade_SetROI.argtypes = [ctypes.c_int] * 6
    lib.LabViewFacade_SetROI.restype = None
    return lib


def run(lib, folder, reference):
    result = {}
    lib.LabViewFacade_Init()
    lib.LabViewFacade_ToForeground()
    lib.LabViewFacade_Update()
    result["created"] = lib.LabViewFacade_CreateProject(b"ctypes", folder.encode(), reference.encode(), False)
    vxg = os.path.join(folder, "ctypes", "ctypes.vxg")
    result["vxg"] = os.path.exists(vxg)
    lib.LabViewFacade_OpenProject(vxg.encode())
    frames = 0
    while frames < 2000:
        lib.LabViewFacade_Update()
        frames += 1
        lib.LabViewFacade_SetCrosshair(3, 4, 5, True)
        if lib.LabViewFacade_GetCrosshairPositionX() == 3:
            break
    result["frames"] = frames
    result["crosshair"] = [lib.LabViewFacade_GetCrosshairPositionX(), lib.LabViewFacade_GetCrosshairPositionY(),
                           lib.LabViewFacade_GetCrosshairPositionZ()]
    lib.LabViewFacade_SetROI(6, 5, 4, 1, 2, 3)
    lib.LabViewFacade_Update()
    result["closing"] = lib.LabViewFacade_IsGoingToClose()
    lib.LabViewFacade_Terminate()
    print(json.dumps(result), flush=True)


def main():
    lib = load(sys.argv[1])
    if sys.argv[2] == "run":
        run(lib, sys.argv[3], sys.argv[4])
    elif sys.argv[2] == "leave":
        lib.LabViewFacade_Init()
        lib.LabViewFacade_ToForeground()
        for _ in range(3):
            lib.LabViewFacade_Update()
        print("left", flush=True)
    else:
        raise SystemExit("unknown mode " + sys.argv[2])


if __name__ == "__main__":
    main()
