#!/usr/bin/python3
"""The creation date `voxmira info` printed, read by Python's datetime.

Usage: creation_date.py STAMP BEFORE AFTER

STAMP must be an ISO 8601 date and time in UTC to the second,
"YYYY-MM-DDThh:mm:ssZ", and lie between BEFORE and AFTER (seconds since
the epoch, taken before and after the conversion; the stamp is cut to the
second, so BEFORE is compared cut to the second too). Prints "ok" or what
is wrong.
"""
import datetime
import re
import sys


def main():
    stamp, before, after = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", stamp):
        print("not YYYY-MM-DDThh:mm:ssZ: %r" % stamp)
        return
    try:
        # fromisoformat takes the "Z" of UTC (Python 3.11).
        moment = datetime.datetime.fromisoformat(stamp)
    except ValueError as error:
        print("not an ISO 8601 time: %r (%s)" % (stamp, error))
        return
    if moment.utcoffset() != datetime.timedelta(0):
        print("not UTC: %r" % stamp)
        return
    seconds = moment.timestamp()
    if not int(before) <= seconds <= after:
        print("%s (%d) is not between %d and %d" % (stamp, seconds, before, after))
        return
    print("ok")


if __name__ == "__main__":
    main()
