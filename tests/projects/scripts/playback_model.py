"""Oracle for a voxel project's time-series playback, written from its
description: the playback timer, looping and bouncing, stalls while bricks
are missing, the loader state, the key-frame time and following the
session's shared play flag, rate and time point.

"run SEED FRAMES RATE LOOP END STEPS" prints one header line and STEPS
lines, one per frame. The header is "init FRAMES RATE LOOP END". A frame
line is "dt missing mask action session play hz tp => frame stall key
playing rateIndex loader":
- dt: the frame time in seconds (single precision, %.9g);
- missing, mask: what the octree driver reports after its update this
  frame (missing bricks, 1 when mask bricks wait to be saved);
- action: what the user does before the frame: 0 nothing, 1 toggle loop,
  2 play, 3 stop, 4 next frame, 5 previous frame;
- session: 0 alone, 1 client connected (state 2), 2 narration playing
  (state 2), 3 client recording (state 3: not followed);
- play, hz, tp: the shared play flag, rate index (byte) and time point.
After it: the frame shown, the stall flag, the key-frame manager's time,
the play flag, the rate index and the loader state at the end of the frame.

The project starts as the tests build it: frame 0 loaded (when there is
one), rate index RATE set, looping when LOOP is 1, then set playing. The
key-frame manager's tracks end at END milliseconds; it starts at time 0 and
ignores negative times. A frame is: action; timer += dt; playback step;
the driver's update (new missing count and mask flag); loader-state rule;
following the session."""
import random
import sys

import numpy as np

F = np.float32
RATES = [F(0.5), F(1), F(3), F(5), F(10), F(15), F(20), F(30), F(60)]


class Model:
    def __init__(self, frames, end_time):
        self.frames = frames
        self.end_time = end_time
        self.current = -1
        self.last_played = -1
        self.position = F(0)
        self.hz = 5
        self.playing = False
        self.forward = True
        self.looping = True
        self.timer = F(0)
        self.loader = 0
        self.stalling = False
        self.key_time = 0
        self.missing = 0
        self.mask = False

    def rate(self):
        return RATES[self.hz]

    def update_key_time(self):
        t = int(self.position * F(1000) / self.rate())  # truncation
        if t >= 0:
            self.key_time = t

    def load(self, frame):
        if frame >= self.frames or frame < 0 or frame == self.current:
            return
        self.current = frame
        if abs(frame - int(round(float(self.position)))) >= 1:
            self.position = F(frame)
        self.loader = 1

    def switch(self, forward):
        n = self.frames
        if n == 1 or n <= 0:
            return
        self.position = F(self.position + (F(1) if forward else F(-1)))
        f = int(round(float(self.position)))
        self.update_key_time()
        past = self.key_time > self.end_time
        held = False
        if f >= n and past:
            f = 0 if self.looping else n - 1
            held = not self.looping
        elif f < 0:
            f = n - 1 if self.looping else 0
            held = not self.looping
        # A series stopping at its end keeps its position at the end frame.
        if held:
            self.position = F(f)
        self.load(f % n)

    def set_hz(self, index):
        self.hz = index % 9
        self.update_key_time()

    def step(self):
        period = F(1) / self.rate()
        if not self.playing:
            self.stalling = False
            return
        if not self.timer > period:
            return
        self.timer = F(0)
        if self.current != self.last_played:
            self.stalling = self.missing > 0
            self.last_played = self.current
        n = self.frames
        if n < 2 or self.loader != 2:
            return
        if self.looping:
            self.switch(True)
        elif self.forward:
            if self.current < n - 1:
                self.switch(True)
            else:
                self.forward = False
                self.switch(False)
        elif self.current >= 1:
            self.switch(False)
        else:
            self.forward = True
            self.switch(True)

    def follow(self, session, play, hz, tp):
        if session not in (1, 2):
            return
        if play != self.playing:
            self.playing = play
        if hz != self.hz:
            self.hz = hz % 9
            self.update_key_time()
        if not self.playing and tp != self.current:
            self.load(tp)

    def frame(self, dt, missing, mask, action, session, play, hz, tp):
        if action == 1:
            self.looping = not self.looping
        elif action == 2:
            self.playing = True
        elif action == 3:
            self.playing = False
        elif action == 4:
            self.switch(True)
        elif action == 5:
            self.switch(False)
        self.timer = F(self.timer + dt)
        self.step()
        self.missing, self.mask = missing, mask
        if self.loader == 1 and self.missing == 0 and not self.mask:
            self.loader = 2
        self.follow(session, play, hz, tp)


def run(seed, frames, rate, loop, end_time, steps):
    rng = random.Random(seed)
    model = Model(frames, end_time)
    if frames > 0:
        model.load(0)
    model.set_hz(rate)
    if not loop:
        model.looping = False
    model.playing = True
    print("init %d %d %d %d" % (frames, rate, loop, end_time))
    missing, session, play, hz, tp = 0, 0, 1, rate, 0
    for _ in range(steps):
        dt = F(rng.uniform(0.004, 0.05)) if rng.random() > 0.02 else F(rng.uniform(0.3, 2.5))
        if rng.random() < 0.3:
            missing = rng.choice([0, 0, 0, 1, 3, 40])
        mask = 1 if rng.random() < 0.04 else 0
        action = rng.choice([1, 2, 3, 4, 5]) if rng.random() < 0.03 else 0
        if rng.random() < 0.01:
            session = rng.choice([0, 0, 1, 2, 3])
        if rng.random() < 0.05:
            play = rng.choice([0, 1])
        if rng.random() < 0.03:
            hz = rng.choice([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 255])
        if rng.random() < 0.05:
            tp = rng.choice(list(range(frames + 2)))
        model.frame(dt, missing, bool(mask), action, session, bool(play), hz, tp)
        print("%.9g %d %d %d %d %d %d %d => %d %d %d %d %d %d" % (
            dt, missing, mask, action, session, play, hz, tp, model.current, int(model.stalling),
            model.key_time, int(model.playing), model.hz, model.loader))


def main():
    if len(sys.argv) == 8 and sys.argv[1] == "run":
        run(*(int(a) for a in sys.argv[2:]))
        return
    sys.exit("usage: playback_model.py run SEED FRAMES RATE LOOP END STEPS")


if __name__ == "__main__":
    main()
