#!/usr/bin/python3
"""Oracles of the session command tests.

  session_checks.py scan PROGRAM FILTER SECRET...
      Runs the test program on the gtest filter FILTER in a home folder of
      its own (VOXMIRA_HOME_ROOT, a fresh folder in the temp folder: the
      socket's path must stay short), and fails when the run failed, ran no test,
      or when a SECRET shows in its standard output or error or in any file
      it left in that home.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def scan(program, test_filter, secrets):
    home = tempfile.mkdtemp(prefix="vxsecrets-")
    try:
        env = dict(os.environ, VOXMIRA_HOME_ROOT=home)
        run = subprocess.run([program, "--gtest_filter=" + test_filter], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=240)
        faults = []
        if run.returncode != 0:
            faults.append("the run failed with status %d" % run.returncode)
        if b"[  PASSED  ] 1 test" not in run.stdout:
            faults.append("the filter %s did not run exactly one passing test" % test_filter)
        for secret in secrets:
            word = secret.encode("utf-8")
            for name, data in (("standard output", run.stdout), ("standard error", run.stderr)):
                if word in data:
                    faults.append("a login word shows in the %s" % name)
            for folder, _, files in os.walk(home):
                for file_name in files:
                    path = os.path.join(folder, file_name)
                    if os.path.islink(path) or not os.path.isfile(path):
                        continue
                    with open(path, "rb") as f:
                        if word in f.read():
                            faults.append("a login word shows in %s" % os.path.relpath(path, home))
        if faults:
            # The run's own output is shown only when no secret is in it.
            if not any("login word" in fault for fault in faults):
                sys.stdout.write(run.stdout.decode("utf-8", "replace"))
                sys.stdout.write(run.stderr.decode("utf-8", "replace"))
            for fault in faults:
                print("FAULT: " + fault)
            return 1
        print("no login word in the run's output or its home (%d bytes of output)" %
              (len(run.stdout) + len(run.stderr)))
        return 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main(argv):
    if len(argv) >= 5 and argv[1] == "scan":
        return scan(argv[2], argv[3], argv[4:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
