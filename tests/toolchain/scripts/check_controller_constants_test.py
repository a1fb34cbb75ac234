#!/usr/bin/python3
"""Runs check_controller_constants.py on the real label table and on copies
with one fault each, made here by editing its text: the real one passes and
each fault is reported by name.

  check_controller_constants_test.py CONSTANTS CATALOGUE TEMPLATE DATA_VF KEY
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_controller_constants.py")


def replace(old, new):
    def edit(text):
        if old not in text:
            raise AssertionError("the table has no %r to edit" % old)
        return text.replace(old, new, 1)
    return edit


def in_block(start_tag, old, new):
    """Replaces `old` once, inside the element opened by `start_tag`."""
    def edit(text):
        start = text.index(start_tag)
        end = text.index(">", text.index("</" + re.match(r"<(\w+)", start_tag).group(1), start)) + 1
        block = text[start:end]
        if old not in block:
            raise AssertionError("%s holds no %r" % (start_tag, old))
        return text[:start] + block.replace(old, new, 1) + text[end:]
    return edit


def drop_line(pattern):
    def edit(text):
        edited, count = re.subn(r"\n *" + pattern + r"[^\n]*", "", text, count=1)
        if count != 1:
            raise AssertionError("no line matches %r" % pattern)
        return edited
    return edit


W = "ControllerConstants.xml: "
# (case, the edit, the lines expected among the checker's output).
CASES = (
    ("a left Oculus corner left out", in_block('<device name="oculus_l">', '<vec4 name="_trigger_offset_br_1"', '<vec4 name="_x"'),
     [W + "tool None, Oculus, left hand: oculus_l_trigger_offset_br_1 is missing"]),
    ("a mic corner left out on the left hand", in_block('<device name="oculus_l">', '<vec4 name="_mic_offset_tl"', '<vec4 name="_y"'),
     [W + "tool CameraTool, Oculus, left hand: oculus_l_mic_offset_tl is missing"]),
    ("a squashed action label", in_block('<device name="oculus_r">', '<vec4 name="_dial_offset_br_0" value="-0.0180',
                                         '<vec4 name="_dial_offset_br_0" value="-0.0380'),
     [W + "tool None, Oculus, right hand: the corners oculus_r_dial_offset do not form a 400:88 rectangle"]),
    ("the left Oculus mic centre left out", in_block('<device name="oculus_l">', '<vec4 name="_mic_ref_offset"',
                                                     '<vec4 name="_u"'),
     [W + "tool None, Oculus, left hand icon mic: oculus_l_mic_ref_offset is missing"]),
    ("a Vive icon centre left out", in_block('<device name="vive">', '<vec4 name="_menu_ref_offset"', '<vec4 name="_z"'),
     [W + "tool transformTool, Vive, right hand icon menu: vive_menu_ref_offset is missing"]),
    ("a Reverb face centre left out", in_block('<device name="reverb_l">', '<vec4 name="_face_ref_offset"', '<vec4 name="_w"'),
     [W + "tool DrawingTool, Reverb, left hand icon face: reverb_l_face_ref_offset is missing"]),
    ("the other devices' face icon needs the Oculus centre",
     in_block('<device name="oculus_r">', '<vec4 name="_face_ref_offset"', '<vec4 name="_v"'),
     [W + "tool None, OtherDevice, right hand icon face: oculus_r_face_ref_offset is missing"]),
    ("a label far from the controller", in_block('<device name="win_r">', 'name="_grip_offset" value="0.0550',
                                                 'name="_grip_offset" value="5.0550'),
     [W + "tool None, WindowsMR, right hand: win_r_grip_offset = [5.055"]),
    ("a tool's trigger text left out", in_block('<tool name="CameraTool_">', 'name="trigger_str" state="0"',
                                                'name="trigger_text" state="0"'),
     [W + "tool CameraTool, Vive, right hand: no label text CameraTool_trigger_str0",
      W + "tool CameraTool, OtherDevice, left hand: no label text CameraTool_trigger_str0"]),
    ("a state-1 dial text left out", in_block('<tool name="CountingTool_">', 'name="dial_str" state="1"',
                                              'name="dial_str" state="2"'),
     [W + "tool CountingTool, WindowsMR, left hand: no label text CountingTool_dial_str1"]),
    ("a tool element without its underscore", in_block('<strings>', '<tool name="DrawingTool_">', '<tool name="DrawingTool">'),
     [W + "tool DrawingTool, Reverb, right hand: no label text DrawingTool_face_str0"]),
    ("an action label without its description",
     in_block('<newStrings>', 'name="dial_str_0" state="0" action="Turn" description="Cut Slot"',
              'name="dial_str_0" state="0" action="Turn" description=""'),
     [W + "tool CutplaneTool, Oculus, right hand: no action label CutplaneTool_dial_str_00"]),
    ("an action label without its action (not stored)",
     in_block('<newStrings>', 'name="trigger_str_0" state="0" action="Hold" description="Draw Stroke"',
              'name="trigger_str_0" state="0" action="" description="Draw Stroke"'),
     [W + "tool DrawingTool, Oculus, left hand: no action label DrawingTool_trigger_str_00"]),
    ("a radial position left out", drop_line('<vec4 name="_downLeft_offset"'),
     [W + "radial menu: radialMenu_downLeft_offset is missing"]),
    ("an offset named like a colour", replace('<device name="vive">', '<device name="">\n      <vec4 name="bg_color" value="0 0 0 0"/>\n    </device>\n    <device name="vive">'),
     [W + "offset bg_color has the name of a colour and replaces it"]),
    ("the background colour left out", drop_line('<vec4 name="bg_color"'), [W + "colour bg_color is missing"]),
    ("an icon the archive lacks", replace('value="mic_icon.pvr"', 'value="mike_icon.pvr"'),
     [W + 'icon mic_icon "mike_icon.pvr" is not in the resource archive']),
)


def run(constants, catalogue, template, archive, key):
    result = subprocess.run([sys.executable, CHECKER, constants, catalogue, template, "--archive", archive,
                             "--key", key], capture_output=True, text=True)
    return result.returncode, result.stdout.splitlines(), result.stderr


def main(argv):
    constants, catalogue, template, archive, key = argv
    failures = []
    code, lines, error = run(constants, catalogue, template, archive, key)
    if code != 0 or lines or error:
        failures.append("the real table: exit %d, output %r, errors %r" % (code, lines, error))
    with open(constants, encoding="utf-8") as f:
        text = f.read()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "ControllerConstants.xml")
        for case, edit, expected in CASES:
            with open(path, "w", encoding="utf-8") as f:
                f.write(edit(text))
            code, lines, error = run(path, catalogue, template, archive, key)
            if code != 1 or error:
                failures.append("%s: exit %d, errors %r" % (case, code, error))
            for want in expected:
                if not any(line.startswith(want) for line in lines):
                    failures.append("%s: no line starts with %r; output: %r" % (case, want, lines[:6]))
        broken = os.path.join(folder, "buttonLabelTemplate.xml")
        with open(template, encoding="utf-8") as f:
            template_text = f.read()
        with open(broken, "w", encoding="utf-8") as f:
            f.write(template_text.replace('name="Description"', 'name="Descr"'))
        code, lines, _ = run(constants, catalogue, broken, archive, key)
        if code != 1 or 'buttonLabelTemplate.xml: has no label named "Description"' not in lines:
            failures.append("a template without Description: exit %d, output %r" % (code, lines))
    for line in failures:
        print("FAIL " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
