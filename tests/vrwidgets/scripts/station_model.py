#!/usr/bin/python3
"""The station mode's timers as the tables give them, in float32 like the
engine, for a run of fixed updates without a head set (state stays 1).

Usage: station_model.py <auto> <local> <report> <dt> <updates>
Prints one JSON object: how many binding attempts, error messages, monitor
stops, server statuses, presentation reports and command pulls happen."""
import json
import sys

import numpy as np


def reports(pres, pull, out):
    """The presentation report every 10 s and the command pull every 5 s."""
    f = np.float32
    if pres >= f(10):
        out["presentations"] += 1
        pres = f(0)
    if pull >= f(5):
        out["pulls"] += 1
        pull = f(0)
    return pres, pull


def run(auto, local, report, dt, updates):
    f = np.float32
    dt = f(dt)
    bind = pres = server = pull = f(0)
    stopped = False
    out = dict(attempts=0, errors=0, stops=0, server=0, presentations=0, pulls=0)
    for _ in range(updates):
        if auto or local:
            bind = f(bind + dt)
            if bind >= f(3 if local else 20):
                out["attempts"] += 1
                out["errors"] += 1
                bind = f(0)
        if auto:
            pres = f(pres + dt)
            server = f(server + dt)
            if stopped:
                pull = f(pull + dt)
            if server >= f(35):
                if not stopped:
                    stopped = True
                    out["stops"] += 1
                    out["errors"] += 1
                else:
                    out["server"] += 1
                server = f(0)
            pres, pull = reports(pres, pull, out)
        elif report:
            pres = f(pres + dt)
            pull = f(pull + dt)
            pres, pull = reports(pres, pull, out)
    return out


if __name__ == "__main__":
    a, l, r = (sys.argv[i] == "1" for i in (1, 2, 3))
    print(json.dumps(run(a, l, r, float(sys.argv[4]), int(sys.argv[5]))))
