#!/usr/bin/python3
"""What tells a new user of `voxmira view` where the menus are
(view_harness.py's session).

  view_menus.py controls TOOL PROJECT HOME
      the controls printed once the project shows name Ctrl for the menus
      and Alt+P for the profiler, as the README's controls table does

Prints "ok" or what is wrong.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import view_harness as vh  # noqa: E402


def check_controls(session):
    if session.find_window() is None:
        return "no visible window; stderr: %s" % session.stderr()
    if not session.wait_for_output("controls:"):
        return "the controls were never printed; stderr: %s" % session.stderr()
    problems = []
    controls = session.stdout().split("controls:", 1)[1].splitlines()
    if not any(re.match(r"\s+Ctrl\s+.*menus", line) for line in controls):
        problems.append("the controls name no Ctrl for the menus: %r" % controls)
    if not any(re.match(r"\s+Alt\+P\s", line) for line in controls):
        problems.append("the controls name no Alt+P: %r" % controls)
    return "ok" if not problems else "; ".join(problems)


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "controls":
        tool, project, home = arguments
        session = vh.ViewSession(tool, project, home)
        try:
            print(check_controls(session))
            session.close_window()
            status = session.wait()
            if status != 0:
                print("exit status %s after the close; stderr: %s" % (status, session.stderr()))
        finally:
            session.stop()
    else:
        raise SystemExit("unknown command %s" % command)


if __name__ == "__main__":
    main()
