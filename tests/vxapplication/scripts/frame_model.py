#!/usr/bin/python3
"""A model of one frame of the application's update, written from the frame
update's description, not from the engine's code.

Reads a scenario on standard input, one "key value" pair a line (text values
are hex-encoded UTF-8; lists are repeated keys), and prints what one frame
does: "T <entry>" for each call the frame makes on the recorded managers, in
order, "L <hex>" for each room display line, in order, and "B <hex>" for
each remote user's name label drawn over its head.
"""
import math
import numpy
import struct
import sys

K_SLOTS = 32
NO_PROJECT = "\n"


def read_scenario(stream):
    values = {}
    lists = {}
    for raw in stream.read().splitlines():
        if not raw.strip():
            continue
        key, _, value = raw.partition(" ")
        if key.endswith("[]"):
            lists.setdefault(key[:-2], []).append(value)
        else:
            values[key] = value
    return values, lists


def text(hex_value):
    return bytes.fromhex(hex_value).decode("utf-8", "surrogateescape")


class Scenario:
    def __init__(self, values, lists):
        self.v = values
        self.l = lists

    def int(self, key, default=0):
        return int(self.v.get(key, default))

    def flag(self, key):
        return self.int(key) != 0

    def text(self, key, default=""):
        return text(self.v[key]) if key in self.v else default

    def texts(self, key):
        return [text(x) for x in self.l.get(key, [])]


def user_list_line(argb, name):
    argb &= 0xFFFFFFFF
    colour = "%02x%02x%02x%02x" % ((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF)
    return "<b><c#" + colour + ">" + name[:24] + " </c></b>"


def frame(s):
    trace = []
    lines = []

    def push(*new_lines):
        for line in new_lines:
            lines.append(line)
    state = s.int("state")
    narration = s.int("narration")
    is_capturing = s.flag("capturing")
    capturing = is_capturing or s.flag("should_start")
    narration_playing = narration == 2
    has_device = s.flag("has_device")

    trace.append("UsageReporter::Update")
    mode = s.text("video_mode", "Normal")
    stereo = mode in ("Stereo 360", "Stereo 180")
    mono = mode == "Mono 360"
    if has_device and not (is_capturing and (s.flag("high_quality") or stereo or mono)):
        trace.append("IDevice::Update")
        trace.append("IDevice::ProcessInput")
    trace.append("MultiplayerClient::Update")
    if s.flag("tcp_warning"):
        trace.append("HUD::ShowMessage(Check Firewall (TCP),5000)")
    last_state = s.int("last_state", 1)
    if state != last_state:
        if last_state == 2:
            trace.append("MenuStateMachine::UpdateNarrationMenuState(0)")
        trace.append("MenuStateMachine::SetAreHiddenToolsDirty(1)")
    trace += ["HUD::Update", "ConfettiManager::Update"]
    user_id = s.int("user_id", -1)
    if user_id != s.int("last_user_id", -1) and user_id != -1 and narration != 1:
        trace.append("KeyFrameManager::ResetCameraTransformation")
    trace.append("AudioScene::Update")
    if narration_playing or state == 2:
        trace += ["AudioScene::SetListenerPosition", "AudioScene::SetListenerOrientation"]
    trace.append("Tutorial::Update")
    trace += ["VirtualDisplay::Update", "Tablet::Update", "Toolchain::UpdateWristHand", "Wristwatch::Update",
              "FlipMenu::Update", "VoicePrompt::Update"]
    menu_state = s.int("narration_menu_state")
    if not is_capturing:
        trace.append("NarrationPlayer::Update")
        # A narration that plays or is paused hands the menus the room's
        # narration menu state each frame.
        if narration in (2, 3):
            trace.append("MenuStateMachine::UpdateNarrationMenuState(%d)" % menu_state)
        trace += ["LearningModuleState::Update", "LearningModuleRecorderState::Update"]
    trace.append("PresentationManager::Update")
    if state == 2 and not narration_playing:
        trace.append("MenuStateMachine::UpdateNarrationMenuState(%d)" % menu_state)
    received = s.flag("received")
    has_project = s.flag("project")
    has_attached = s.flag("attached")
    if received and (not capturing or narration_playing):
        selection = shared_project_selection(s, has_project, has_attached, narration_playing, narration)
        trace += selection
        if has_project and "vxApplication::CloseOpenedProject" in selection:
            # Closing takes both projects away at once, puts the menus back
            # at the root and, unless a narration or presentation plays, the
            # camera (and with it the viewer) back to its start.
            at = selection.index("vxApplication::CloseOpenedProject") + 1
            trace[len(trace) - len(selection) + at:len(trace) - len(selection) + at] = [
                "MenuStateMachine::Reset", "MenuStateMachine::PushState(RootMenuState)"]
            has_project = has_attached = False
            if not narration_playing and s.int("presentation_state") != 1 and not s.flag("headset"):
                s.v["viewer"] = "0,-1.5,1.5"
    # The podium, hidden, keeps the installed preview hidden with it.
    trace += ["CaptureManager::Update", "Podium::Update", "Preview::SetVisible", "Preview::Update", "ImageArc::Update",
              "ImageRender::Update", "AvatarManager::Update", "KeyFrameManager::Update"]
    headset = s.flag("headset")
    trace.append("ProjectMouseController::SetDisabled(%d)" % (1 if (not has_project or headset) else 0))
    trace.append("ProjectMouseController::SetMenuOpen(%d)" % (1 if s.flag("menu_open") else 0))
    demo = s.flag("demo")
    if not has_project:
        if state != 2:
            push("<b>Welcome to Voxmira!</b>")
            if demo:
                push("<n>", "<b><c#FF3333FF>Demo Mode</c></b>", "<c#FF4444FF>No annotations will save.</c>",
                 "<c#FF4444FF>Press the <b>O</b> key on your keyboard to exit demo mode.</c>")
            push("<n>",
                 "Press the menu button to open the Project Menu.<n>In 2D mode, the keyboard menu button is the "
                 "<b>CTRL</b> button.",
                 "Launch VR mode at the bottom-right corner of this screen,<n>or move around with the "
                 "<b>WASD</b> or <b>Arrow</b> keys and mouse. ")
    else:
        if demo:
            push("<b><c#FF3333FF>Demo Mode</c></b>", "<c#FF4444FF>No annotations will save.</c>",
                 "<c#FF4444FF>Press the <b>O</b> key on your keyboard to exit demo mode.</c>", "<n>")
        trace.append("BaseProject::Update(main)")
        if has_attached:
            trace.append("BaseProject::Update(attached)")
        trace.append("ProjectMouseController::Update")
    if s.flag("exhibit"):
        trace.append("ScreenSaver::Update")
    if s.flag("server_running"):
        push("<b>Running server: %s</b>" % s.text("server_name"))
        push("Users:")
        for client in s.l.get("client", []):
            ip, port, loss, name = client.split(" ")
            ip = int(ip)
            push("%d.%d.%d.%d:%d \t loss: %d%% \t %s" % (
                (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, int(port), int(loss), text(name)))
    if state == 2:
        push("<b>Connected to Voxmira Server:</b>")
    elif state == 3:
        push("<b>Recording...</b>")
    if has_project:
        trace += transform_exchange(s, received, has_attached)
    trace.append("Toolchain::Update")
    if state == 2:
        labels, user_lines = users(s, user_id)
        trace += labels
        push(*user_lines)
    hardware = s.int("device_hardware", 5)
    if has_device and user_id != -1 and state in (2, 3) and 0 <= user_id < K_SLOTS:
        if s.int("shared_hardware") != hardware:
            trace.append("MultiplayerClient::UpdateHardwareType(%d)" % hardware)
    trace += ["UserGeometrySync::Send", "UserGeometrySync::ApplyRemote", "MenuStateMachine::OnTick"]
    # A playing narration moves the podium's seek bar to its own time (the
    # machine's stack is never empty here: the root is always pushed).
    if narration_playing:
        trace.append("MenuStateMachine::UpdateCurrentPresentationTime(-2.14748e+09)")
    trace += ["DroneCamera::Update", "Teleprompter::Update", "VRSelector::Update",
              "SupplementalFileManager::Update"]
    origin = s.int("origin", 1) if has_device else 1
    if origin != s.int("last_origin", 1):
        trace.append("KeyFrameManager::ResetCameraTransformation")
        if capturing:
            trace.append("KeyFrameManager::SetTime(0,1)")
    trace += ["S3Handler::Update", "DDEHandler::CheckForPrivateServerLaunch", "DDEHandler::CheckForDataRoostLaunch",
              "MP4Decoder::Update"]
    return trace, lines


def shared_project_selection(s, has_project, has_attached, narration_playing, narration):
    trace = []
    main = s.text("opened", "")
    attached = s.text("attached_opened", "")
    library = {}
    for entry in s.l.get("library", []):
        name, path = entry.split(" ")
        library[text(name)] = text(path)
    by_hash = {}
    for entry in s.l.get("hash", []):
        hash_value, name = entry.split(" ")
        by_hash[text(hash_value)] = text(name)
    if s.int("presentation_state") == 1:
        for item in s.l.get("item", []):
            name, hash_value = (text(x) for x in item.split(" "))
            local = by_hash.get(hash_value, "")
            if name == main and local:
                main = local
            if name == attached and local:
                attached = local
    main_name = s.text("project_name", "")
    attached_name = s.text("attached_name", "")
    main_differs = main != main_name if has_project else main != NO_PROJECT
    attached_differs = attached != attached_name if has_attached else attached != NO_PROJECT
    if (main and main_differs) or (attached and attached_differs):
        main_path = library.get(main, "")
        attached_path = library.get(attached, "")
        main_missing = main_path == "" and main != NO_PROJECT
        attached_missing = attached_path == "" and attached not in (NO_PROJECT, "")
        trace.append("vxApplication::CloseOpenedProject")
        if main_missing or attached_missing:
            program_data = s.text("program_data")
            second = program_data + "/empty2.vxg" if attached_path else ""
            trace.append("vxApplication::OpenProjectByPath(%s,%s,1)" % (program_data + "/empty.vxg", second))
        elif main_path:
            trace.append("vxApplication::OpenProjectByPath(%s,%s,0)" % (main_path, attached_path))
    elif main == "" and has_project and not narration_playing and narration != 3:
        trace.append("vxApplication::CloseOpenedProject")
    return trace


def matrix(s, key, default):
    if key not in s.v:
        return default
    # The engine's matrices are single precision: "%.9g" gives the float
    # back only when read as one.
    return [f32(float(x)) for x in s.v[key].split(",")]


def differs(a, b):
    # Ordered comparison: a NaN element never counts as a difference.
    return any(x < y or x > y for x, y in zip(a, b))


def usable_placement(m):
    # Finite, and a linear part that is not singular.
    if not all(math.isfinite(x) for x in m):
        return False
    a = numpy.array(m, dtype=numpy.float64).reshape(4, 4).T[:3, :3]
    det = float(numpy.linalg.det(a))
    return math.isfinite(det) and abs(det) >= 1.1754944e-38


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


IDENTITY = [1.0 if r == c else 0.0 for c in range(4) for r in range(4)]
MARKER = IDENTITY[:15] + [f32(1.2)]
ZERO = [0.0] * 16


# The projects whose placement the frame took from the session.
TAKEN = []
# The texts of the name labels shown over remote users' heads.
LABELS = []


def transform_exchange(s, received, has_attached):
    trace = []
    kinds = [("main", MARKER, "UpdateProjectTransform", "UpdateMeshTransform")]
    if has_attached:
        kinds.append(("attached", ZERO, "UpdateAttachedProjectTransform", "UpdateAttachedMeshTransform"))
    for prefix, marker, send_project, send_mesh in kinds:
        if s.flag(prefix + "_dirty"):
            trace.append("MultiplayerClient::" + send_project)
        elif received and differs(matrix(s, prefix + "_shared", marker), marker):
            if usable_placement(matrix(s, prefix + "_shared", marker)):
                TAKEN.append(prefix)
        if s.flag(prefix + "_mesh_dirty"):
            trace.append("MultiplayerClient::" + send_mesh)
        elif received and differs(matrix(s, prefix + "_mesh_shared", ZERO), ZERO):
            trace.append("MeshSet::SetTransform")
    return trace


def users(s, own_id):
    names = s.texts("name")
    affiliations = s.texts("affiliation")
    colours = [int(x) for x in s.l.get("color", [])]
    viewer = [float(x) for x in s.v.get("viewer", "0,0,0").split(",")]
    heads = [[float(x) for x in h.split(",")] for h in s.l.get("head", [])]
    far = [1 if sum((a - b) ** 2 for a, b in zip(h, viewer)) ** 0.5 >= 0.5 else 0 for h in heads]
    names += [""] * (K_SLOTS - len(names))
    affiliations += [""] * (K_SLOTS - len(affiliations))
    colours += [0] * (K_SLOTS - len(colours))
    far += [0] * (K_SLOTS - len(far))
    slots = s.int("slots")
    mirror = s.flag("mirror")
    trace = []
    if not s.flag("passthrough"):
        for i in range(K_SLOTS):
            if i == own_id or not (slots >> i) & 1:
                continue
            if not far[i] and not mirror:
                continue
            label = "<b>" + names[i] + "</b>"
            if affiliations[i]:
                label += "<n>" + affiliations[i]
            LABELS.append(label)
    lines = []
    for i in range(K_SLOTS):
        if not (slots >> i) & 1:
            continue
        if i == own_id:
            lines.append(user_list_line(s.int("own_color"), s.text("own_name")))
        else:
            lines.append(user_list_line(colours[i], names[i]))
    return trace, lines


def user_lines():
    """Mode "user-lines": each input line "argb hexname" gives the user list
    line of that colour and name, hex-encoded."""
    for raw in sys.stdin.read().splitlines():
        argb, _, name = raw.partition(" ")
        line = user_list_line(int(argb), text(name))
        sys.stdout.write(line.encode("utf-8", "surrogateescape").hex() + "\n")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "user-lines":
        user_lines()
        return
    values, lists = read_scenario(sys.stdin)
    trace, lines = frame(Scenario(values, lists))
    out = sys.stdout
    for entry in trace:
        out.write("T " + entry.encode("utf-8", "surrogateescape").hex() + "\n")
    for line in lines:
        out.write("L " + line.encode("utf-8", "surrogateescape").hex() + "\n")
    for prefix in TAKEN:
        out.write("X " + prefix + "\n")
    for label in LABELS:
        out.write("B " + label.encode("utf-8", "surrogateescape").hex() + "\n")


if __name__ == "__main__":
    main()
