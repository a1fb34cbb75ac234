#!/usr/bin/python3
"""The replay of a narration's packet stream at the pace of a frame clock,
written from the world-state model (tests/statesync/scripts/
worldstate_model.py) and nothing of the engine.

  narration_replay.py OUT.json SEED

writes {"stream": hex, "frames": [{"dt", "elapsed", "applied", "block",
"sections"}...]}: a seeded stream of records (a float64 time, a uint32
length, update items of the model's types), and for each frame of a fixed
list of time steps the clock after it and the state the model reaches by
applying, in order, every record whose time is not above the clock.

The clock is a float32 as the player keeps it: a frame longer than half a
second does not move it, any other adds its step; a record is due when its
time is not above the clock widened to float64.
"""
import json
import random
import struct
import sys
import os

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "statesync", "scripts"))
import worldstate_model as wm  # noqa: E402

# Spinning turns the project every frame and a viewer position moves the
# camera: both are the player's own steps, not the items' replay.
LEFT_OUT = {"SpinData", "NarrationViewerPosition"}
FRAMES = [0.0, 0.05, 0.125, 0.6, 0.25, 0.5, 0.3, 0.75, 0.2, 0.375, 0.1, 0.5, 0.5, 0.5]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def main():
    out_path, seed = sys.argv[1], int(sys.argv[2])
    rng = random.Random(seed)
    names = [t[1] for t in wm.STATE_TYPES if t[1] not in LEFT_OUT]

    # The clock the frames reach, so that some records fall exactly on it.
    clocks, elapsed = [], f32(0.0)
    for dt in FRAMES:
        d = 0.0 if dt > 0.5 else dt
        elapsed = f32(elapsed + f32(d))
        clocks.append(elapsed)

    stream, records = bytearray(), []
    t = 0.0
    for k in range(30):
        if k % 5 == 2:
            t = clocks[(k // 5) % len(clocks)]  # stamped exactly at a frame's clock
        elif k % 4 != 1:
            t += rng.choice([0.0625, 0.125, 0.2])
        t = max(t, records[-1][0] if records else 0.0)
        packet, applied = b"", []
        for _ in range(1 + rng.randrange(3)):
            name = rng.choice(names)
            item, values = wm.make_item(rng, name)
            packet += item
            applied.append((name, values))
        stream += struct.pack("<dI", t, len(packet)) + packet
        records.append((t, applied))

    model, frames, done = wm.Model(), [], 0
    for dt, clock in zip(FRAMES, clocks):
        while done < len(records) and records[done][0] <= clock:
            for name, values in records[done][1]:
                wm.apply_item(model, name, values)
            done += 1
        state = model.out()
        frames.append({"dt": dt, "elapsed": clock, "applied": done, "block": state["block"],
                       "sections": state["sections"]})
    with open(out_path, "w") as f:
        json.dump({"stream": bytes(stream).hex(), "records": len(records), "frames": frames}, f)


if __name__ == "__main__":
    main()
