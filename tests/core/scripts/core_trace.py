#!/usr/bin/env python3
"""The record that building and tearing down the engine hub must leave,
written out step by step from the registry's description, and a checker for
a record that the test program wrote.

    core_trace.py check <case> <trace file> [dpi-x dpi-y questions torch]

case: full, full-destroy, dataonly, dataonly-destroy, default,
default-destroy. Exit 0 when the record matches; otherwise the first
difference is printed and the exit status is 1.
"""
import sys

MASK = "0x7FFFFFFFFFFFFFFF"

LIBRARIES = ["VolumeLibrary", "SupplementalLibrary", "NarrationLibrary", "PresentationLibrary",
             "PythonScriptLibrary", "TeleprompterScriptLibrary", "ShaderSettingLibrary",
             "ExerciseLibrary", "QuestionLibrary"]

# Destroyed in an order of the implementer's choice, at the latest after the
# event manager.
FREE_ORDER = {"~Camera", "~QuestionLibrary", "~ExerciseLibrary", "~ClassroomFileSync",
              "~LearningModuleState", "~LearningModuleRecorderState"}


def libraries(with_card_manager):
    steps = []
    for name in LIBRARIES:
        if with_card_manager and name == "ExerciseLibrary":
            steps += ["CardManager"]
        steps += [name, name + "::ReloadLibrary"]
    return steps


def display(dpi):
    return ["VirtualDisplay", "VirtualDisplay::Init(2,2,1.175,0.4,0.5,%d,%d)" % dpi,
            "InteractivePoint", "ObjectScene::AddObject(Default)", "VirtualDisplay::SetHandleObject"]


def full(dpi, questions, torch):
    steps = ["Core::LoadFontStyles"]                                      # 2
    steps += libraries(False)                                             # 3
    if questions > 0:                                                     # 4
        steps += ["ExerciseLibrary::ConvertFromQuestionLibrary(%d)" % questions]
    steps += ["NotebookImporter", "~NotebookImporter"]                    # 6
    steps += ["EventManager"]                                             # 7
    steps += ["GeometryRenderer", "GeometryRenderer::LoadShaders"]        # 8
    steps += ["UserGeometrySync"]                                         # 9
    steps += ["InputManager",                                             # 10
              "EventManager::Subscribe(MouseButton,%s)" % MASK,
              "EventManager::Subscribe(Key,%s)" % MASK,
              "EventManager::Subscribe(Scroll,%s)" % MASK]
    steps += ["MaterialFactory", "MaterialFactory::LoadMaterialList"]     # 11
    steps += ["ObjectScene"]                                              # 12
    steps += display(dpi) + display(dpi)                                  # 13, 14
    steps += ["Tablet", "Tablet::Init(780,520,72,72)"]                    # 15
    steps += ["Wristwatch", "Wristwatch::Init"]              # 16
    steps += ["AudioRecorder", "WaveWriter"]                              # 17, 18
    steps += ["MenuStateMachine", "MenuStateMachine::SetNarratorVirtualDisplay",
              "MenuStateMachine::InjectCore"]                             # 19
    steps += ["RoomManager", "RoomManager::Init"]                         # 20
    steps += ["UserAuthenticator"]                                        # 21
    steps += ["DataRoostRelay", "DataRoostRelay::SetRoomManager"]         # 22
    steps += ["VRWorldTransform"]                                         # 23
    steps += ["VoiceCommandManager", "VoiceCommandManager::RegisterHandlers"]  # 25
    steps += ["Camera"]                                                   # 26
    steps += ["KeyFrameManager", "VRSelector", "CardManager", "MonitorLaser", "ScreenSaver",
              "CaptureManager", "ImageRender", "AvatarManager", "DroneCamera"]  # 27-35
    steps += ["Teleprompter", "Teleprompter::Init"]                       # 36
    # The server makes its own authoritative world state, then resets it.
    # In torch mode the sound scene makes its voice detector, a WAV writer
    # of its own whose clip is "whisperInput/VAD.wav" of program data (5).
    steps += ["AudioScene"]
    steps += ["WaveWriter", "WaveWriter::SetOutputPath(whisperInput/VAD.wav,5)"] if torch else []
    steps += ["NarrationPlayer", "WorldState", "MultiplayerServer",
              "WorldState::Reset"]                                        # 37-41
    steps += ["WorldState", "WorldState::Reset", "MultiplayerClient"]     # 40, 41
    steps += ["SupplementalFileManager", "PresentationManager", "ConfettiManager",
              "ServerSecretaryRelay"]                                     # 42-45
    steps += ["HUD", "HUD::Init(1920,1080,50,50)"]                        # 46
    steps += ["DDEHandler", "ViewDataSupplier", "PresentationsDataSupplier",
              "NNGListener", "ImageArc"]                                  # 47-50
    steps += ["Preview(recorder)", "Preview::Reload", "Podium", "Preview(viewer)", "Preview::Init(viewer)",
              "Preview::Reload"]  # the podium's own viewer, reloaded once
    steps += ["PrimativeMeshRenderer", "ConfirmationPrompt", "VoicePrompt"]  # 53-55
    steps += ["FlipMenu", "FlipMenu::Init"]                               # 56
    steps += ["MaskOctreeRasterExtractor", "S3Handler", "EC2Handler", "SSMHandler",
              "CloudXRConcierge", "MP4Decoder", "LearningModuleState"]    # 57-61
    steps += ["WhisperRunner"] + (["WhisperRunner::StartBackgroundTask"] if torch else [])  # 62
    steps += ["ClassroomFileSync", "LearningModuleRecorderState"]         # 63, 64
    return steps


def full_destroy(torch):
    steps = ["~VolumeLibrary"]                                            # 1 (no projects)
    steps += ["~RoomManager", "~DataRoostRelay", "~UserAuthenticator",
              "~MenuStateMachine", "~VirtualDisplay", "~VirtualDisplay"]  # 3-8
    steps += ["~Tablet", "~Wristwatch", "~AudioRecorder", "~WaveWriter", "~ObjectScene",
              "~MaterialFactory", "~InputManager", "~GeometryRenderer", "~UserGeometrySync",
              "~VoiceCommandManager", "~VRWorldTransform"]                # 9-19
    steps += ["~CardManager", "~KeyFrameManager", "~VRSelector", "~MonitorLaser", "~ScreenSaver",
              "~CaptureManager"]                                          # 20-25
    # The scene's voice detector (torch mode) goes with the scene.
    steps += ["~MultiplayerClient", "~AudioScene"] + (["~WaveWriter"] if torch else [])
    steps += ["~NarrationPlayer", "~MultiplayerServer",
              "~WorldState", "~WorldState"]                               # 26-31: the server's, then the Core's
    steps += ["~SupplementalLibrary", "~SupplementalFileManager", "~NarrationLibrary",
              "~ConfettiManager", "~PresentationLibrary", "~PresentationManager",
              "~ServerSecretaryRelay", "~HUD", "~PythonScriptLibrary", "~TeleprompterScriptLibrary",
              "~ShaderSettingLibrary", "~Teleprompter", "~DDEHandler", "~Preview(viewer)", "~Podium",
              "~Preview(recorder)", "~ViewDataSupplier", "~ImageRender", "~ImageArc",
              "~PresentationsDataSupplier", "~AvatarManager", "~DroneCamera", "~NNGListener",
              "~FlipMenu", "~PrimativeMeshRenderer", "~ConfirmationPrompt",
              "~MaskOctreeRasterExtractor", "~S3Handler", "~EC2Handler", "~SSMHandler",
              "~CloudXRConcierge"]                                        # 31-58
    steps += ["WhisperRunner::Stop"]                                      # 59
    steps += ["~VoicePrompt", "~MP4Decoder", "~EventManager"]             # 60-62
    steps += ["~WhisperRunner"]                                           # 63: Core held the last reference
    return steps + sorted(FREE_ORDER)


def dataonly(questions):
    steps = libraries(False)
    if questions > 0:
        steps += ["ExerciseLibrary::ConvertFromQuestionLibrary(%d)" % questions]
    return steps


def dataonly_destroy(with_card_manager):
    steps = ["~VolumeLibrary"]
    if with_card_manager:
        steps += ["~CardManager"]
    steps += ["~SupplementalLibrary", "~NarrationLibrary", "~PresentationLibrary",
              "~PythonScriptLibrary", "~TeleprompterScriptLibrary", "~ShaderSettingLibrary"]
    return steps + ["~ExerciseLibrary", "~QuestionLibrary"]


def expected(case, dpi, questions, torch):
    return {
        "full": lambda: full(dpi, questions, torch),
        "full-destroy": lambda: full_destroy(torch),
        "dataonly": lambda: dataonly(questions),
        "dataonly-destroy": lambda: dataonly_destroy(False),
        "default": lambda: libraries(True),
        "default-destroy": lambda: dataonly_destroy(True),
    }[case]()


def compare(case, want, got):
    if case.endswith("-destroy"):
        # The objects whose time the implementer chooses are compared as a
        # multiset; everything else in the fixed order.
        free_want = sorted(s for s in want if s in FREE_ORDER)
        free_got = sorted(s for s in got if s in FREE_ORDER)
        if free_want != free_got:
            return "destroyed at a free time: want %s, got %s" % (free_want, free_got)
        want = [s for s in want if s not in FREE_ORDER]
        got = [s for s in got if s not in FREE_ORDER]
    for i, (w, g) in enumerate(zip(want, got)):
        if w != g:
            return "step %d: want %r, got %r (record around it: %r)" % (i, w, g, got[max(0, i - 3):i + 4])
    if len(want) != len(got):
        return "want %d steps, got %d; first extra or missing: %r" % (
            len(want), len(got), (got[len(want):] or want[len(got):])[:5])
    return None


def main(argv):
    if len(argv) < 4 or argv[1] != "check":
        print(__doc__)
        return 2
    case, path = argv[2], argv[3]
    rest = argv[4:]
    dpi = (int(rest[0]), int(rest[1])) if len(rest) >= 2 else (72, 72)
    questions = int(rest[2]) if len(rest) >= 3 else 0
    torch = len(rest) >= 4 and rest[3] == "1"
    with open(path, encoding="utf-8") as f:
        got = [line.rstrip("\n") for line in f if line.strip()]
    problem = compare(case, expected(case, dpi, questions, torch), got)
    if problem:
        print(case + ": " + problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
