#!/usr/bin/python3
"""The figures of an idle `voxmira view` window (run with /usr/bin/python3
under xvfb-run -a -s "-screen 0 1280x1024x24 -noreset"):

  view_idle.py TOOL PROJECT HOME [SECONDS]

once the project shows and its hint has gone (and a few seconds more), the frames the window
presents (the X server's DAMAGE reports) and the CPU time of the view
process over SECONDS (default 30) of no input; then, with the project
spinning (F6), the same over SECONDS / 3, which gives the time of one frame
of a window that draws. The window is the default one (1200 x 800 at 96 dpi).
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tools", "scripts"))
import view_harness  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(session, seconds):
    with view_harness.FrameCounter(session.window) as counter:
        frames, cpu, start = counter.count(), cpu_seconds(session.process.pid), time.monotonic()
        time.sleep(seconds)
        frames, cpu, wall = counter.count() - frames, cpu_seconds(session.process.pid) - cpu, time.monotonic() - start
    return frames, cpu, wall


def main():
    tool, project, home = sys.argv[1:4]
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 30.0
    session = view_harness.ViewSession(tool, project, home)
    try:
        if session.find_window() is None or not session.wait_for_output("controls:"):
            sys.exit("the view did not show the project; stderr: %s" % session.stderr())
        shown = time.monotonic()
        props = session.properties()
        # The hint on the head-up display is drawn until it goes: a window
        # rests only once it has, and a few seconds later.
        view_harness.wait_until_hint_gone(shown)
        time.sleep(3.0)
        frames, cpu, wall = measure(session, seconds)
        print("window %d x %d" % (props["width"], props["height"]))
        print("idle: %d frames in %.1f s, CPU %.2f s (%.1f %% of one core)" % (frames, wall, cpu, 100 * cpu / wall))
        session.key("F6")
        time.sleep(1.0)
        frames, cpu, wall = measure(session, seconds / 3)
        frame_ms = 1000 * wall / frames if frames else float("inf")
        print("spinning: %d frames in %.1f s (%.0f ms a frame), CPU %.2f s (%.1f %% of one core)" %
              (frames, wall, frame_ms, cpu, 100 * cpu / wall))
        session.close_window()
        session.wait()
    finally:
        session.stop()


if __name__ == "__main__":
    main()
