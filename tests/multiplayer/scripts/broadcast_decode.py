#!/usr/bin/python3
"""What a room client makes of one tick's broadcast, from the wire format
(vx01.py) and the binary delta's reference decoder (bdelta_ref.py) alone.

Usage: broadcast_decode.py decode request.json

request: {"datagrams": [{"to": "ADDRESS:PORT", "hex": ...}, ...] in the order sent,
          "tcp": [{"slot": N, "hex": ...}, ...] the TCP pieces in the order sent,
          "copies": {"ADDRESS:PORT": {"N": {"blockA": hex, "blockB": hex}}}}
          (the blocks each client rebuilt of earlier states, by state number)
answer:  {"clients": {"ADDRESS:PORT": {"states": [...], "audio": [...]}}, "tcp": {"N": [...]}}
  a state: its datagrams' sequences, groupIDs and groupSizes, whether every
  continuation begins with the user id and state number, the user id, state
  and base numbers, lengths A and B, the blocks rebuilt (hex; "error" when a
  patch does not apply to the copy of its base), and for patches the form
  of each ("literal", or "script" with its instruction count);
  an audio message: its slot, its datagrams' sequences, the time stamp,
  the sample count and the samples (hex);
  a TCP message: its state type, name and image (hex).
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bdelta_ref  # noqa: E402
import vx01  # noqa: E402


def patch_form(patch):
    if not patch:
        return {"form": "empty"}
    if patch[0] == bdelta_ref.LITERAL:
        return {"form": "literal"}
    count, at = 0, 1
    while at < len(patch):
        head = patch[at]
        at += 1
        op, nlen = head & 3, head >> 2
        n = 1 if nlen == 0 else int.from_bytes(patch[at:at + nlen], "big")
        at += nlen
        if op == bdelta_ref.INSERT:
            at += n
        count += 1
    return {"form": "script", "instructions": count}


def groups(datagrams):
    """Messages as consecutive runs of datagrams whose groupIDs count 0, 1, ...: a new run begins at
    every groupID 0."""
    runs = []
    for head, body, raw in datagrams:
        if head["groupID"] == 0 or not runs:
            runs.append([])
        runs[-1].append((head, body, raw))
    return runs


def read_state(run, copies):
    heads = [h for h, _, _ in run]
    first = run[0][1]
    user, number = struct.unpack_from("<iI", first, 0)
    prefix = first[:8]
    prefixed = all(body[:8] == prefix for _, body, _ in run[1:])
    joined = first + b"".join(body[8:] for _, body, _ in run[1:])
    at = 8
    base, length_a = struct.unpack_from("<II", joined, at)
    at += 8
    block_a = joined[at:at + length_a]
    at += length_a
    (length_b,) = struct.unpack_from("<I", joined, at)
    # Where length B lies: the joined bytes of datagram k end at ends[k].
    ends, end = [], 0
    for k, (_, body, _) in enumerate(run):
        end += len(body) if k == 0 else len(body) - 8
        ends.append(end)
    holder = next(k for k, e in enumerate(ends) if at < e)
    length_b_whole = at + 4 <= ends[holder]
    at += 4
    block_b = joined[at:at + length_b]
    at += length_b
    state = {"sequences": [h["sequence"] for h in heads], "groupIDs": [h["groupID"] for h in heads],
             "groupSizes": [h["groupSize"] for h in heads], "prefixed": prefixed, "userId": user,
             "stateNumber": number, "base": base, "lengthA": length_a, "lengthB": length_b,
             "trailing": len(joined) - at, "ack": heads[0]["ack"], "ackBitfield": heads[0]["ackBitfield"],
             "clientSlots": heads[0]["clientSlots"], "lengthBWhole": length_b_whole,
             "sizes": [len(raw) for _, _, raw in run]}
    if base == 0:
        state["blockA"], state["blockB"] = block_a.hex(), block_b.hex()
        return state
    state["patchA"], state["patchB"] = patch_form(block_a), patch_form(block_b)
    copy = copies.get(str(base))
    if copy is None:
        state["error"] = "no copy of base %d" % base
        return state
    try:
        state["blockA"] = bdelta_ref.apply(bytes.fromhex(copy["blockA"]), block_a).hex()
        state["blockB"] = bdelta_ref.apply(bytes.fromhex(copy["blockB"]), block_b).hex()
    except bdelta_ref.PatchError as error:
        state["error"] = error.code
    return state


def read_audio(run):
    heads = [h for h, _, _ in run]
    first = run[0][1]
    state_type, slot, time, count = struct.unpack_from("<IIdI", first, 0)
    lead = first[:8]
    prefixed = all(body[:8] == lead for _, body, _ in run[1:])
    samples = first[20:] + b"".join(body[8:] for _, body, _ in run[1:])
    return {"stateType": state_type, "slot": slot, "time": time, "count": count, "samples": samples.hex(),
            "sequences": [h["sequence"] for h in heads], "groupSizes": [h["groupSize"] for h in heads],
            "prefixed": prefixed}


def read_tcp(stream):
    messages, at = [], 0
    while at + 8 <= len(stream):
        (total,) = struct.unpack_from("<Q", stream, at)
        item = stream[at + 8:at + total]
        state_type, name_length = struct.unpack_from("<iI", item, 0)
        name = item[8:8 + name_length]
        (size,) = struct.unpack_from("<Q", item, 8 + name_length)
        image = item[16 + name_length:16 + name_length + size]
        messages.append({"stateType": state_type, "name": name.hex(), "image": image.hex(), "total": total})
        at += total
    return messages


def cmd_decode(request):
    per_client = {}
    for entry in request["datagrams"]:
        raw = bytes.fromhex(entry["hex"])
        head, body = vx01.decode(raw)
        per_client.setdefault(entry["to"], {}).setdefault(head["type"], []).append((head, body, raw))
    clients = {}
    for to, by_type in per_client.items():
        copies = request.get("copies", {}).get(to, {})
        clients[to] = {"states": [read_state(run, copies) for run in groups(by_type.get(vx01.SERVER_STATE, []))],
                       "audio": [read_audio(run) for run in groups(by_type.get(vx01.UPDATE, []))]}
    streams = {}
    for piece in request.get("tcp", []):
        streams.setdefault(str(piece["slot"]), bytearray()).extend(bytes.fromhex(piece["hex"]))
    pieces = {}
    for piece in request.get("tcp", []):
        pieces.setdefault(str(piece["slot"]), []).append(len(piece["hex"]) // 2)
    return {"clients": clients, "tcp": {slot: read_tcp(bytes(s)) for slot, s in streams.items()},
            "tcpPieces": pieces}


def main(argv):
    if len(argv) != 3 or argv[1] != "decode":
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[2]) as f:
        print(json.dumps(cmd_decode(json.load(f))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
