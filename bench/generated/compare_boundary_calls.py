#!/usr/bin/python3
"""What a call across the host boundary costs a ctypes host, beside what
ctypes itself costs for the same shape of call, in one run:

- CSharp_LoggingFunc_get (no argument, a pointer back) against libc's labs
  called through ctypes: the entry point's own cost over the foreign call;
- a director round trip (CSharp_CSharpCallback_PerformVoidCallbackIntArg
  into a ctypes delegate) against libc's qsort calling a ctypes comparator
  as many times: the director's cost over a plain C-to-Python callback.

Prints each side's median time per call over several alternating runs and
the ratio ours/peer. Usage: compare_boundary_calls.py <libpyVoxmira.so> [--calls N] [--runs N]
"""
import argparse
import ctypes
import statistics
import sys
import time


def timed(function, calls):
    start = time.perf_counter()
    function(calls)
    return (time.perf_counter() - start) / calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("library")
    parser.add_argument("--calls", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()

    engine = ctypes.CDLL(options.library)
    libc = ctypes.CDLL(None)
    get = engine.CSharp_LoggingFunc_get
    get.restype = ctypes.c_void_p
    get.argtypes = []
    labs = libc.labs
    labs.restype = ctypes.c_long
    labs.argtypes = [ctypes.c_long]

    def ours_get(calls):
        for _ in range(calls):
            get()

    def peer_labs(calls):
        for _ in range(calls):
            labs(-5)

    new = engine.CSharp_new_CSharpCallback
    new.restype = ctypes.c_void_p
    connect = engine.CSharp_CSharpCallback_director_connect
    none = ctypes.CFUNCTYPE(None)
    string = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
    integer = ctypes.CFUNCTYPE(None, ctypes.c_int)
    real = ctypes.CFUNCTYPE(None, ctypes.c_float)
    delegate = integer(lambda value: None)
    connect.argtypes = [ctypes.c_void_p, none, string, integer, real, none]
    connect(new_handle := new(), none(), string(), delegate, real(), none())
    perform = engine.CSharp_CSharpCallback_PerformVoidCallbackIntArg
    perform.argtypes = [ctypes.c_void_p, ctypes.c_int]
    perform.restype = None

    def ours_director(calls):
        for value in range(calls):
            perform(new_handle, value)

    comparator_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    comparisons = [0]

    def compare(a, b):
        comparisons[0] += 1
        return 0

    comparator = comparator_type(compare)
    qsort = libc.qsort
    qsort.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t, comparator_type]
    qsort.restype = None

    def peer_qsort(calls):
        # qsort of n equal elements compares about n - 1 .. n log n times;
        # the figure is per comparison actually made.
        comparisons[0] = 0
        array = (ctypes.c_int * calls)()
        qsort(array, calls, ctypes.sizeof(ctypes.c_int), comparator)

    pairs = [("CSharp_LoggingFunc_get", ours_get, "ctypes labs", peer_labs),
             ("director round trip", ours_director, "qsort comparator", peer_qsort)]
    for ours_name, ours, peer_name, peer in pairs:
        ours_times, peer_times = [], []
        for run in range(options.runs):
            sides = [(ours, ours_times), (peer, peer_times)]
            if run % 2:
                sides.reverse()
            for function, times in sides:
                if function is peer_qsort:
                    start = time.perf_counter()
                    peer_qsort(options.calls)
                    times.append((time.perf_counter() - start) / max(comparisons[0], 1))
                else:
                    times.append(timed(function, options.calls))
        ours_median, peer_median = statistics.median(ours_times), statistics.median(peer_times)
        print(f"{ours_name}: {ours_median * 1e9:.0f} ns a call; {peer_name}: {peer_median * 1e9:.0f} ns; "
              f"ratio {ours_median / peer_median:.2f}")
    engine.CSharp_delete_CSharpCallback(ctypes.c_void_p(new_handle))
    return 0


if __name__ == "__main__":
    sys.exit(main())
