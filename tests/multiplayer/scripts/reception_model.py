#!/usr/bin/python3
"""A room server's world states as a client receives them, built from the
wire format (vx01.py), the delta's reference encoder (bdelta_ref.py) and the
world-state model (worldstate_model.py), with what a client that follows the
reception rules holds after each frame: the global block, the serialised
state buffer, and which datagrams it acknowledged.

As a program: reception_model.py request.json prints {"cases": [...]}; each
case is a list of frames, each frame its datagrams (hex) and the expected
result. With "live" in the request it prints {"frames": [...]} instead: one
room's states for a client on its real sockets, whose frames end as the
client's do (the snapshots cut to the 33 newest). With "picture" it prints
{"datagrams": [...]}: one whole state that shows another user to the
client; with "project" {"pixel": [x, y]}: where a pinhole camera shows a
point. Bytes travel as hexadecimal text.
"""
import copy
import json
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "statesync", "scripts"))
import bdelta_ref  # noqa: E402
import vx01  # noqa: E402
import worldstate_model as wm  # noqa: E402

USER_ID = 2
STROKE_SECTION = 13
# The snapshots a client keeps at the end of a frame.
KEPT = 33


class State:
    """One server state: its global block and its state buffer's sections."""

    def __init__(self, rng, text_size=40, strokes=2):
        self.block = bytearray(wm.reset_block())
        for _ in range(24):
            self.block[rng.randrange(len(self.block))] = rng.randrange(256)
        self.sections = [default for _, _, default in wm.SECTIONS]
        self.sections[0] = wm.enc_str(bytes(rng.randrange(97, 123) for _ in range(text_size)))
        self.strokes = [b"".join(wm.enc_i32(rng.randrange(-5000, 5000)) for _ in range(8)) + wm.enc_f(rng.random())
                        for _ in range(strokes)]
        self.sections[STROKE_SECTION] = wm.enc_list(self.strokes, lambda b: b)

    def buffer(self, strokes=None):
        sections = list(self.sections)
        if strokes is not None:
            sections[STROKE_SECTION] = wm.enc_list(strokes, lambda b: b)
        starts, content = wm.layout(sections)
        return wm.serialise_buffer(starts, content)


class Server:
    def __init__(self):
        self.sequence = 100
        self.user = USER_ID

    def datagrams(self, number, base_number, block_a, block_b, order=None):
        body = vx01.server_state_body(self.user, number, base_number, bytes(block_a), bytes(block_b))
        fields = vx01.header(clientSlots=0b101)
        if vx01.HEADER_END + len(body) <= vx01.MAX_DATAGRAM:
            out = [vx01.pack_header(dict(fields, sequence=self.sequence, type=vx01.SERVER_STATE)) + body]
        else:
            out = vx01.server_state_fragments(fields, body, self.sequence)
        self.sequence += len(out)
        seqs = [struct.unpack_from("<I", d, 4)[0] for d in out]
        if order is not None:
            out = [out[i] for i in order]
            seqs = [seqs[i] for i in order]
        return out, seqs


def whole(server, number, state, **kw):
    return server.datagrams(number, 0, state.block, state.buffer(), **kw)


def patch(server, number, base_number, base, state):
    return server.datagrams(number, base_number, bdelta_ref.compute(bytes(base.block), bytes(state.block)),
                            bdelta_ref.compute(base.buffer(), state.buffer()))


def frame(pieces, held, strokes=None, applied=True):
    """`pieces`: (datagrams, whether the client keeps them acknowledged) per
    state, in arrival order; only the fragment that completes a state keeps
    its acknowledgement. `held`: the state the client then holds; `strokes`:
    the strokes of the Core's buffer where they differ from the held state's."""
    datagrams, acked = [], []
    for piece, kept in pieces:
        datagrams += piece
        acked += [False] * (len(piece) - 1) + [kept]
    return {"datagrams": [d.hex() for d in datagrams],
            "sequences": [struct.unpack_from("<I", d, 4)[0] for d in datagrams],
            "acked": acked, "applied": applied, "global": bytes(held.block).hex(),
            "buffer": held.buffer(strokes).hex()}


def build_cases(seed):
    rng = random.Random(seed)
    cases = []

    def ok(p):
        return (p[0], True)

    def dropped(p):
        return (p[0], False)

    server, s1 = Server(), State(rng)
    cases.append({"name": "a complete state is applied", "frames": [frame([ok(whole(server, 1, s1))], s1)]})

    server, s1, s2 = Server(), State(rng), State(rng)
    a = whole(server, 1, s1)
    b = patch(server, 2, 1, s1, s2)
    cases.append({"name": "a patch against the confirmed state is applied",
                  "frames": [frame([ok(a)], s1), frame([ok(b)], s2)]})

    server = Server()
    s = [State(rng) for _ in range(4)]
    f1 = whole(server, 1, s[0])
    f2 = patch(server, 2, 1, s[0], s[1])
    f3 = patch(server, 3, 2, s[1], s[2])
    f4 = patch(server, 4, 2, s[1], s[3])
    cases.append({"name": "a patch against a snapshot two states back is applied",
                  "frames": [frame([ok(f1)], s[0]), frame([ok(f2)], s[1]), frame([ok(f3)], s[2]),
                             frame([ok(f4)], s[3])]})

    server, s1, s2 = Server(), State(rng), State(rng)
    a = whole(server, 1, s1)
    b = patch(server, 2, 7, s1, s2)
    cases.append({"name": "a patch whose base is not held is dropped and not acknowledged",
                  "frames": [frame([ok(a)], s1), frame([dropped(b)], s1, applied=False)]})

    server, s1, s2, s3 = Server(), State(rng), State(rng), State(rng)
    a = whole(server, 1, s1)
    b = patch(server, 1, 5, s2, s2)
    c = whole(server, 1, s3)
    cases.append({"name": "the last applied number with a base is ignored, with base 0 applied",
                  "frames": [frame([ok(a)], s1), frame([ok(b)], s1, applied=False), frame([ok(c)], s3)]})

    # The same state with a long text and a changed run of its block: its
    # patch needs three datagrams.
    server, s1 = Server(), State(rng)
    big = copy.deepcopy(s1)
    big.sections[0] = wm.enc_str(bytes(rng.randrange(97, 123) for _ in range(1400)))
    big.block[2000:3000] = bytes(rng.randrange(256) for _ in range(1000))
    a = whole(server, 1, s1)
    d = server.datagrams(2, 1, bdelta_ref.compute(bytes(s1.block), bytes(big.block)),
                         bdelta_ref.compute(s1.buffer(), big.buffer()), order=[2, 0, 1])
    assert server.sequence == 100 + 9 + 3, "the patched state is not three datagrams"
    cases.append({"name": "a patched state in three fragments arriving as 2, 0, 1 is applied once",
                  "frames": [frame([ok(a)], s1), frame([ok(d)], big)]})

    server, s1, s2, s3 = Server(), State(rng), State(rng, strokes=1), State(rng, strokes=2)
    a = whole(server, 1, s1)
    b = patch(server, 2, 1, s1, s2)
    c = patch(server, 3, 2, s2, s3)
    cases.append({"name": "two patched states in one frame keep the strokes of both",
                  "frames": [frame([ok(a)], s1), frame([ok(b), ok(c)], s3, strokes=s3.strokes + s2.strokes)]})

    server, s1 = Server(), State(rng)
    a = whole(server, 1, s1)
    bad = server.datagrams(2, 1, b"\x0b\x15", b"\x0b\x15")
    cases.append({"name": "a patch that does not apply is dropped and not acknowledged", "refused": True,
                  "frames": [frame([ok(a)], s1), frame([dropped(bad)], s1, applied=False)]})

    server, s1 = Server(), State(rng)
    a = whole(server, 1, s1)
    short = server.datagrams(2, 0, bytes(100), s1.buffer())
    cases.append({"name": "a global block of another size is dropped", "refused": True,
                  "frames": [frame([ok(a)], s1), frame([dropped(short)], s1, applied=False)]})

    server, s1 = Server(), State(rng)
    a = whole(server, 1, s1)
    # The content length, after the count and the 31 starts, claims far more than the buffer holds.
    length_at = 8 + 31 * 8
    damaged = s1.buffer()[:length_at] + struct.pack("<Q", 1 << 40) + s1.buffer()[length_at + 8:]
    broken = server.datagrams(2, 0, s1.block, damaged)
    cases.append({"name": "a state buffer that does not read is dropped", "refused": True,
                  "frames": [frame([ok(a)], s1), frame([dropped(broken)], s1, applied=False)]})
    return cases


def build_live(seed):
    """A chain of states, each patched against the one before, in frames of
    their own; then patches against the oldest snapshot a client still keeps
    and against one it gave up at the end of the frame before; a state in
    three fragments; and last a whole state that gives the client slot 5.
    Each frame's "user" is the user id the client then holds."""
    rng = random.Random(seed)
    server = Server()
    held = {1: State(rng, text_size=24, strokes=1)}
    frames = [frame([(whole(server, 1, held[1])[0], True)], held[1])]
    last = 1
    for number in range(2, KEPT + 4):
        held[number] = State(rng, text_size=24, strokes=1)
        frames.append(frame([(patch(server, number, number - 1, held[number - 1], held[number])[0], True)],
                            held[number]))
        last = number
    # After the frame of state `last`, the snapshots are the 33 states before it.
    oldest = last - KEPT
    assert oldest >= 1
    number = last + 1
    held[number] = State(rng, text_size=24, strokes=1)
    frames.append(frame([(patch(server, number, oldest, held[oldest], held[number])[0], True)], held[number]))
    frames[-1]["name"] = "a patch against the oldest snapshot kept"
    refused = State(rng, text_size=24, strokes=1)
    frames.append(frame([(patch(server, number + 1, oldest, held[oldest], refused)[0], False)], held[number],
                        applied=False))
    frames[-1]["name"] = "a patch against a snapshot given up at the frame's end"
    big = copy.deepcopy(held[number])
    big.sections[0] = wm.enc_str(bytes(rng.randrange(97, 123) for _ in range(1400)))
    big.block[2000:3000] = bytes(rng.randrange(256) for _ in range(1000))
    three = server.datagrams(number + 1, number, bdelta_ref.compute(bytes(held[number].block), bytes(big.block)),
                              bdelta_ref.compute(held[number].buffer(), big.buffer()))[0]
    assert len(three) == 3, "the patched state is not three datagrams"
    frames.append(frame([(three, True)], big))
    frames[-1]["name"] = "a patched state in three fragments"
    server.user = 5
    moved = State(rng, text_size=24, strokes=1)
    frames.append(frame([(whole(server, number + 2, moved)[0], True)], moved))
    frames[-1]["name"] = "a whole state that moves the client to slot 5"
    for f in frames:
        f.setdefault("name", "a state of the chain")
        f["user"] = USER_ID
    frames[-1]["user"] = 5
    return frames


def build_picture(p):
    """State p["number"] (1 unless given), whole, for the client of slot
    p["user"], with slots p["slots"] taken: user p["other"]'s head transform
    (16 floats, column-major), colour and name, the sky box p["skybox"], and
    the room switched off; optionally that user's avatar address and version
    (p["avatar"], p["avatarVersion"]), emotion (p["emotion"]) and inactive
    flag (p["inactive"])."""
    block = bytearray(wm.reset_block())
    _, head_at, _, _, _ = wm.FIELD["HeadTransform"]
    other = p["other"]
    block[head_at + 64 * other:head_at + 64 * (other + 1)] = struct.pack("<16f", *p["head"])
    _, colour_at, _, _, _ = wm.FIELD["UserColors"]
    block[colour_at + 4 * other:colour_at + 4 * (other + 1)] = struct.pack("<I", p["color"])
    block[wm.FIELD["IsRoomOn"][1]] = 0
    block[wm.FIELD["SkyboxID"][1]:wm.FIELD["SkyboxID"][1] + 4] = struct.pack("<i", p["skybox"])
    sections = [default for _, _, default in wm.SECTIONS]
    names = [b""] * 32
    names[other] = p["name"].encode()
    sections[11] = wm.enc_list(names, wm.enc_str)
    if "avatar" in p:
        urls = [b""] * 32
        urls[other] = p["avatar"].encode()
        sections[26] = wm.enc_list(urls, wm.enc_str)
        block[wm.FIELD["UserAvatarVersions"][1] + other] = p.get("avatarVersion", 0)
    block[wm.FIELD["UserEmotions"][1] + other] = p.get("emotion", 0)
    block[wm.FIELD["InactiveUsers"][1] + other] = 1 if p.get("inactive") else 0
    starts, content = wm.layout(sections)
    body = vx01.server_state_body(p["user"], p.get("number", 1), 0, bytes(block), wm.serialise_buffer(starts, content))
    return [d.hex() for d in vx01.server_state_fragments(vx01.header(clientSlots=p["slots"]), body, 100)]


def project(p):
    """The window pixel (origin bottom left) of p["point"] for a camera at
    p["eye"] looking along p["forward"] with p["up"] above it, the tangent
    p["tanUp"] of half its vertical field of view and a window of p["width"]
    by p["height"] pixels."""
    import numpy as np
    eye, point = np.array(p["eye"], float), np.array(p["point"], float)
    forward = np.array(p["forward"], float)
    forward /= np.linalg.norm(forward)
    right = np.cross(forward, np.array(p["up"], float))
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    v = point - eye
    depth = v @ forward
    tan_up = p["tanUp"]
    tan_right = tan_up * p["width"] / p["height"]
    x = (v @ right) / depth / tan_right
    y = (v @ up) / depth / tan_up
    return [float((x + 1) / 2 * p["width"]), float((y + 1) / 2 * p["height"])]


def main(argv):
    with open(argv[1]) as f:
        request = json.load(f)
    if "picture" in request:
        print(json.dumps({"datagrams": build_picture(request["picture"])}))
        return
    if "project" in request:
        print(json.dumps({"pixel": project(request["project"])}))
        return
    if request.get("live"):
        print(json.dumps({"frames": build_live(request.get("seed", 185))}))
        return
    print(json.dumps({"cases": build_cases(request.get("seed", 185))}))


if __name__ == "__main__":
    main(sys.argv)
