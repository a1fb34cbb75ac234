#!/usr/bin/python3
"""A numpy model of the slider voice commands, for the handler's test.

  slider_oracle.py CASES.json
      CASES.json: a list of cases, each {"op": ..., "before": {...},
      "after": {...}} as the engine left them; prints "OK" or one "FAIL ..."
      line per case whose "after" differs from the model's.

A slider is {"value": [..], "min": [..], "max": [..], "log": bool,
"unit": bool}. Operations:
  set      "x": [..] user-unit values: every component must lie within
           the limits (exp of them when logarithmic; normalised into them
           when also "unit"), else nothing changes
  step     "i": component, "u": signed step: value[i] += u * (max - min),
           clamped to the limits; "swap" swaps a vec2 whose ends crossed
  range    per-channel set of a range's end: "low" and "high" sliders,
           "c", "m" (user units), "upper" (bool): both are set from the
           rule high = max(m, low), low = min(m, low) (upper end) or
           low = min(m, high), high = max(m, high); low first, high only
           when low took it
"""
import json
import sys

import numpy

TOLERANCE = 1e-5


def user(s):
    v = numpy.array(s["value"], dtype=numpy.float64)
    if not s["log"]:
        return v
    lo = numpy.exp(numpy.array(s["min"], dtype=numpy.float64))
    hi = numpy.exp(numpy.array(s["max"], dtype=numpy.float64))
    if s["unit"]:
        return (numpy.exp(v) - lo) / (hi - lo)
    return numpy.exp(v)


def set_value(s, x):
    x = numpy.array(x, dtype=numpy.float64)
    lo = numpy.array(s["min"], dtype=numpy.float64)
    hi = numpy.array(s["max"], dtype=numpy.float64)
    out = numpy.array(s["value"], dtype=numpy.float64)
    for i in range(len(x)):
        if not s["log"]:
            if not (lo[i] <= x[i] <= hi[i]):
                return False, s["value"]
            out[i] = x[i]
            continue
        elo, ehi = numpy.exp(lo[i]), numpy.exp(hi[i])
        y = (ehi - elo) * x[i] + elo if s["unit"] else x[i]
        # A value read back and given again lands on its own end.
        slack = 1e-6 * ehi
        if elo - slack <= y < elo:
            y = elo
        if ehi < y <= ehi + slack:
            y = ehi
        if not (elo <= y <= ehi):
            return False, s["value"]
        out[i] = numpy.log(y)
    return True, list(out)


def model(case):
    op, b = case["op"], case["before"]
    if op == "set":
        return {"slider": set_value(b["slider"], b["x"])[1]}
    if op == "step":
        s = b["slider"]
        v = numpy.array(s["value"], dtype=numpy.float64)
        i = b["i"]
        v[i] = min(max(v[i] + b["u"] * (s["max"][i] - s["min"][i]), s["min"][i]), s["max"][i])
        if b.get("swap") and v[0] > v[1]:
            v[0], v[1] = v[1], v[0]
        return {"slider": list(v)}
    if op == "range":
        low, high, c, m = b["low"], b["high"], b["c"], b["m"]
        lows, highs = user(low), user(high)
        if b["upper"]:
            highs[c] = max(m, lows[c])
            lows[c] = min(m, lows[c])
        else:
            lows[c] = min(m, highs[c])
            highs[c] = max(m, highs[c])
        ok, new_low = set_value(low, lows)
        new_high = set_value(high, highs)[1] if ok else high["value"]
        return {"low": new_low, "high": new_high}
    raise ValueError(op)


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    faults = []
    for n, case in enumerate(cases):
        expected = model(case)
        for key, want in expected.items():
            got = case["after"][key]
            want = numpy.atleast_1d(numpy.array(want, dtype=numpy.float64))
            got = numpy.atleast_1d(numpy.array(got, dtype=numpy.float64))
            if want.shape != got.shape or not numpy.allclose(got, want, rtol=TOLERANCE, atol=TOLERANCE):
                faults.append("FAIL %d %s %s: engine %s, model %s" % (n, case["phrase"], key, list(got), list(want)))
    print("\n".join(faults) if faults else "OK")


if __name__ == "__main__":
    main()
