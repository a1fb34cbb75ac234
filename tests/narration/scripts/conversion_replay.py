#!/usr/bin/python3
"""An old narration's packet stream, what its conversion keeps of it, and
the states a replay of it reaches, written from the world-state model
(tests/statesync/scripts/worldstate_model.py) and nothing of the engine.

  conversion_replay.py OUT.json SEED

writes {"old": hex, "converted": hex, "records": n, "frames": [{"dt",
"elapsed", "applied", "block", "sections"}...]}:

- "old": a seeded stream of records (a float64 time, a uint32 length,
  update items of the model's types) in which the narrator (user 0) speaks:
  some records hold one voice item of the narrator alone, some hold one in
  front of other items, and other users' voice items come along;
- "converted": the same stream with every voice item of user 0 taken out
  and the records left empty by that gone;
- "frames": for a clock of 0.25 s steps (a float32, as the player keeps
  it), the state the model reaches by applying, in order, every item of
  the old stream whose record's time is not above the clock.
"""
import json
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from narration_replay import LEFT_OUT as REPLAY_LEFT_OUT, f32, wm  # noqa: E402

# The voice items are the test's own choice here: the narrator's go.
LEFT_OUT = REPLAY_LEFT_OUT | {"UserAudioBuffer"}
STEP = 0.25
FRAMES = 34


def main():
    out_path, seed = sys.argv[1], int(sys.argv[2])
    rng = random.Random(seed)
    names = [t[1] for t in wm.STATE_TYPES if t[1] not in LEFT_OUT]

    old, converted, records = bytearray(), bytearray(), []
    t = 0.0
    for k in range(40):
        t += rng.choice([0.0, 0.0625, 0.125, 0.2, 0.3])
        items = []  # (bytes, name, values, kept)
        if k % 3 == 0:
            voice, values = wm.make_item(rng, "UserAudioBuffer", slot=0)
            items.append((voice, "UserAudioBuffer", values, False))
        if k % 3 != 0 or k % 2 == 1:
            if k % 7 == 4:
                voice, values = wm.make_item(rng, "UserAudioBuffer", slot=1 + rng.randrange(31))
                items.append((voice, "UserAudioBuffer", values, True))
            for _ in range(1 + rng.randrange(3)):
                name = rng.choice(names)
                item, values = wm.make_item(rng, name)
                items.append((item, name, values, True))
        packet = b"".join(i[0] for i in items)
        kept = b"".join(i[0] for i in items if i[3])
        old += struct.pack("<dI", t, len(packet)) + packet
        if kept:
            converted += struct.pack("<dI", t, len(kept)) + kept
        records.append((t, [(i[1], i[2]) for i in items]))

    model, frames, done, clock = wm.Model(), [], 0, f32(0.0)
    for _ in range(FRAMES):
        clock = f32(clock + f32(STEP))
        while done < len(records) and records[done][0] <= clock:
            for name, values in records[done][1]:
                wm.apply_item(model, name, values)
            done += 1
        state = model.out()
        frames.append({"dt": STEP, "elapsed": clock, "applied": done, "block": state["block"],
                       "sections": state["sections"]})
    with open(out_path, "w") as f:
        json.dump({"old": bytes(old).hex(), "converted": bytes(converted).hex(), "records": len(records),
                   "end": t, "frames": frames}, f)


if __name__ == "__main__":
    main()
