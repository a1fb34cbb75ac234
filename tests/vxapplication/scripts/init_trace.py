#!/usr/bin/python3
"""The record that the application's start-up must leave, written out step by
step from the application object's description; the engine hub's own part
(step 8) is the hub's list, which its own tests keep.

    init_trace.py full <dpi-x> <dpi-y> <build> <torch>
    init_trace.py dataonly <build>
    init_trace.py free-full | free-dataonly

Prints one entry a line.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "core", "scripts"))
import core_trace  # noqa: E402

INTRO = [("Camera_000", 0), ("Camera_001", 3000), ("Camera_002", 6000), ("Camera_003", 6001),
         ("Camera_004", 9000), ("Camera_005", 9001), ("Camera_006", 15000), ("Camera_007", 15001),
         ("Camera_008", 19000)]


def common(core_steps, build):
    steps = ["WebUtils::Service::Init(3,Voxmira)", "InitThreads"]   # 6, 7
    steps += core_steps                                            # 8
    steps += ["VersionChecker(%s)" % build, "UsageReporter(%s)" % build]  # 11
    return steps


def full(dpi, build, torch):
    steps = common(core_trace.full(dpi, 0, torch), build)
    # 15: the room (real, unrecorded) loaded its model in Core's constructor
    steps += ["CameraTrack::AddKeyFrame(%d)" % ms for _, ms in INTRO]
    steps += ["Tutorial::Init"]                                              # 18
    steps += ["ProjectMouseController", "ProjectMouseController::SetCore"]   # 21
    steps += ["DebugTextOverlay"]                                            # 22
    steps += ["MenuStateMachine::PushState(RootMenuState)"]                  # 23
    steps += ["Toolchain", "Toolchain::Init", "Toolchain::SetUsageReporter",
              "MenuStateMachine::SetToolchain", "ScreenSaver::SetToolchain",
              "LearningModuleState::SetToolchain", "LearningModuleRecorderState::SetToolchain"]  # 26
    steps += ["VRSelector::Init"]                                            # 27
    # The selector's switch to the desktop view's null device: the menu
    # closed, the camera put back at the desk.
    steps += ["MenuStateMachine::SetIsMenuOpen(0,1)", "VirtualDisplay::ResetPosition(0,0)",
              "VirtualDisplay::SetViewVisible(8,0)", "MenuStateMachine::ToolListClosed",
              "KeyFrameManager::ResetCameraTransformation"]
    # 29: the room display shows the picture (unrecorded; checked on the room)
    steps += ["AvatarManager::AddModel(-1,)"]                                # 36
    steps += ["DDEHandler::Init"]                                            # 37
    steps += ["Aws::InitAPI(4)"]                                             # 40
    steps += ["AudioScene::SetUserGain(0,1)"]                                # 41
    return steps


def free(full_mode):
    """The application's own part of Free, in order (the hub's destruction
    between its steps 6 and 8 is the hub's list)."""
    steps = []
    if full_mode:
        steps += ["~ProjectMouseController", "~DebugTextOverlay"]  # 3, 4
    steps += ["~VersionChecker", "~UsageReporter"]                               # 5
    steps += ["DDEHandler::Free", "Aws::ShutdownAPI"]                            # 8
    return steps


def main(argv):
    mode = argv[1]
    if mode == "full":
        steps = full((int(argv[2]), int(argv[3])), argv[4], argv[5] == "1")
    elif mode == "dataonly":
        steps = common(core_trace.dataonly(0), argv[2])
    elif mode == "free-full":
        steps = free(True)
    elif mode == "free-dataonly":
        steps = free(False)
    else:
        sys.exit("unknown mode " + mode)
    for step in steps:
        print(step)


if __name__ == "__main__":
    main(sys.argv)
