#!/usr/bin/env python3
"""A model of the execution driver's run modes, window lifecycle and request
hand-shake, written from the driver's documented behaviour, and a generator
of random host sequences with the model's prediction after every step.

    lifecycle_model.py MODE [--seed N] [--cases N] [--steps N]

MODE is manual, async or asyncauto. Prints JSON: {"mode": ..., "cases":
[[step, ...], ...]} where each step is {"op": name, "arg": bool (some ops),
"k": int (bursts), "expect": {"state": int, "mode": int, "window": "none" |
"hidden" | "shown", "frames": [min, max or null], "asserts": int}}.

"frames" counts the frames that reached the event poll since the process
started (one driver per process; the cases follow each other on it, each
beginning with a start or a restart). Between a host call and the check
the test waits as the mode requires: manual frames run in the call; in
async mode a frame is a request and a wait; in asyncauto mode frames run by
themselves and the test lets two (three after a window close) go by, so
the model runs two there and leaves the count open above.

States: 0 None, 1 RunningInBackground, 2 GoingToEnterForeground,
3 GoingToEnterBackground, 4 RunningInForeground, 5 GoingToExit.
Modes: 0 NotInitialized, 1 Manual, 2 Async, 3 AsyncAuto.
"""
import argparse
import copy
import json
import random
import sys

NONE, BACKGROUND, TO_FOREGROUND, TO_BACKGROUND, FOREGROUND, EXIT = range(6)
NOT_INITIALIZED, MANUAL, ASYNC, ASYNC_AUTO = range(4)
MODE_OF = {"manual": MANUAL, "async": ASYNC, "asyncauto": ASYNC_AUTO}


class Driver:
    """The driver as a host and the window system see it."""

    def __init__(self, kind):
        self.kind = kind  # the mode this host runs in
        self.mode = NOT_INITIALIZED
        self.state = NONE
        self.window = "none"
        self.running = False  # a run with a window: frames poll
        self.stopped = False  # async: the worker stopped at an exit
        self.requested = False  # async: a request no worker took
        self.close_pending = False  # a close request not yet polled
        self.should_close = False  # GLFW's close flag
        self.callback = None  # None, "background", "redock"
        self.queued = []  # async: GLFW requests for the next frame
        self.child = False  # the "childWindow" setting
        self.frames_min = 0
        self.frames_max = 0  # None: open above
        self.asserts = 0

    # -- the run ------------------------------------------------------------
    def start(self):
        self.mode = self.kind
        self.state = NONE
        self.window = "hidden"
        self.running = True
        self.stopped = False
        self.requested = False
        self.close_pending = False
        self.should_close = False
        self.callback = None  # the start-up installs no close callback
        self.queued = []
        self.child = False  # reset by every start-up
        if self.mode == ASYNC_AUTO:
            self.frames_max = None

    def shut_down(self):
        self.window = "none"
        self.running = False
        self.queued = []
        self.close_pending = False
        self.should_close = False

    def frame(self):
        """One frame step on the frame thread."""
        if not self.running:
            return
        # A host's Close lands while frames run by themselves: the frame that
        # sees it may have polled before the request, and then ends the run
        # without another poll.
        if self.mode == ASYNC_AUTO and self.state == EXIT:
            self.frames_min -= 1
        self.frames_min += 1
        if self.frames_max is not None:
            self.frames_max += 1
        for request in self.queued:
            request()
        self.queued = []
        if self.close_pending:  # the poll delivers it
            self.close_pending = False
            # The re-dock callback cancels a close only for a window with a
            # host to go back to; these windows never had one.
            if self.callback in (None, "redock"):
                self.should_close = True
            elif self.callback == "background":
                self.state = TO_BACKGROUND
        if self.state == TO_FOREGROUND:
            self.state = FOREGROUND
            self.window = "shown"
        if self.should_close or self.state == TO_BACKGROUND:
            self.should_close = False
            self.window = "hidden"
            self.state = BACKGROUND if (self.state == TO_BACKGROUND or self.child) else EXIT
        if self.mode in (ASYNC, ASYNC_AUTO) and self.state == EXIT:
            # The worker stops after this frame and shuts the run down.
            self.stopped = True
            self.shut_down()

    def terminate(self):
        if self.mode in (ASYNC, ASYNC_AUTO):
            self.shut_down()  # by the worker, before it stops
        elif self.mode == MANUAL:
            self.shut_down()  # on the host's thread, which runs the frames
        self.mode = NOT_INITIALIZED
        self.stopped = False
        self.requested = False

    def is_async(self):
        return self.mode in (ASYNC, ASYNC_AUTO)

    # -- host calls ---------------------------------------------------------
    def request_update(self):
        if not self.is_async():
            self.asserts += 1
            return
        if self.stopped or not self.running:
            self.requested = True
            return
        self.frame()

    def wait(self):
        if not self.is_async():
            self.asserts += 1
            return
        if self.stopped:
            # A wait that finds the worker stopped by an exit terminates.
            self.terminate()

    def run_auto_frames(self, count):
        if self.mode == ASYNC_AUTO and self.running:
            for _ in range(count):
                self.frame()

    def glfw_request(self, request):
        """SetCloseToBackground / SetIsChildWindow's GLFW part."""
        if not self.running:
            return
        if self.is_async():
            self.queued.append(request)
        else:
            request()

    def apply(self, op, arg, k):
        if op == "Start":
            self.start()
        elif op == "Restart":
            if self.mode == MANUAL:
                self.asserts += 1  # "previously initialized", then restarts
                self.shut_down()
            elif self.is_async():
                self.terminate()
            self.start()
        elif op == "Frame":
            if self.kind == MANUAL:
                if self.mode == MANUAL:
                    self.frame()
                else:
                    self.asserts += 1
            elif self.kind == ASYNC:
                self.request_update()
                self.wait()
        elif op == "Burst":
            # k requests, then a wait: at least one frame, at most k
            before = self.frames_min
            self.request_update()
            self.frames_max = None if self.frames_max is None else self.frames_max + (k - 1)
            assert self.frames_min == before + 1
            self.wait()
        elif op == "Update":  # a manual-mode call in an asynchronous mode
            self.asserts += 1
        elif op == "RequestUpdate":
            self.request_update()
        elif op == "Wait":
            self.wait()
        elif op == "Terminate":
            if not self.is_async():
                self.asserts += 1
            self.terminate()
        elif op == "BringForeground":
            self.state = TO_FOREGROUND
        elif op == "BringBackground":
            self.state = TO_BACKGROUND
        elif op == "Close":
            self.state = EXIT
        elif op == "WindowClose":
            if self.window != "none":
                self.close_pending = True
        elif op == "SetChildConfig":
            self.child = arg
        elif op == "SetIsChildWindow":
            self.child = arg

            def install(child=arg):
                self.callback = None if child else "redock"
            self.glfw_request(install)
        elif op == "SetCloseToBackground":
            def install(on=arg):
                self.callback = "background" if on else "redock"
            self.glfw_request(install)
        else:
            raise ValueError(op)
        if self.kind == ASYNC_AUTO and op not in ("Wait", "Terminate"):
            self.run_auto_frames(2)

    def expect(self):
        return {"state": self.state, "mode": self.mode, "window": self.window,
                "frames": [self.frames_min, self.frames_max], "asserts": self.asserts}


def host_ops(kind, driver, rng):
    """The calls a host might make next, with weights."""
    ops = [("BringForeground", 3), ("BringBackground", 2), ("Close", 1), ("WindowClose", 2),
           ("SetChildConfig", 2), ("SetIsChildWindow", 1), ("SetCloseToBackground", 1)]
    if kind == MANUAL:
        ops += [("Frame", 8), ("RequestUpdate", 1), ("Wait", 1), ("Terminate", 1)]
    elif kind == ASYNC:
        ops += [("Frame", 8), ("Update", 1), ("Terminate", 1)]
        if driver.running and not driver.stopped:
            ops += [("Burst", 1)]
        if driver.stopped:
            ops += [("Wait", 2), ("RequestUpdate", 1)]
    else:
        ops += [("Update", 1), ("Terminate", 1)]
        if driver.stopped:
            ops += [("Wait", 3)]
    names = [name for name, weight in ops for _ in range(weight)]
    return rng.choice(names)


def generate(kind_name, seed, cases, steps):
    kind = MODE_OF[kind_name]
    rng = random.Random(seed)
    driver = Driver(kind)
    out = []
    for case in range(cases):
        sequence = []
        first = "Start" if driver.mode == NOT_INITIALIZED else "Restart"
        for index in range(steps):
            if index == 0:
                op = first
            elif driver.mode == NOT_INITIALIZED:
                op = "Start"
            else:
                op = host_ops(kind, driver, rng)
            if op == "Burst":
                # Whether the extra requests come before or after the first
                # frame takes its request is the worker's race; when that
                # frame exits, it decides whether a request is left for the
                # wait. Only bursts whose first frame does not exit.
                trial = copy.deepcopy(driver)
                trial.request_update()
                if trial.stopped:
                    op = "Frame"
            step = {"op": op}
            arg = k = None
            if op in ("SetChildConfig", "SetIsChildWindow", "SetCloseToBackground"):
                arg = rng.random() < 0.5
                step["arg"] = arg
            if op == "Burst":
                k = rng.randint(2, 4)
                step["k"] = k
            before = driver.asserts
            driver.apply(op, arg, k)
            step["expect"] = driver.expect()
            step["expect"]["asserts"] = driver.asserts - before
            sequence.append(step)
        out.append(sequence)
    return {"mode": kind_name, "cases": out}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=sorted(MODE_OF))
    parser.add_argument("--seed", type=int, default=39)
    parser.add_argument("--cases", type=int, default=4)
    parser.add_argument("--steps", type=int, default=30)
    args = parser.parse_args()
    json.dump(generate(args.mode, args.seed, args.cases, args.steps), sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
