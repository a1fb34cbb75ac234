"""The command line of the script models whose cases tests/support/modelcases.h
reads: "generate SEED LENGTH" prints one random script, "run FILE" prints
what running a script prints, "cases FIRST LAST LENGTH" prints a script and
its expected output per seed, each block headed "# script SEED" and
"# expected SEED"."""
import sys


def model_main(doc, generate, run):
    if len(sys.argv) == 4 and sys.argv[1] == "generate":
        print("\n".join(generate(int(sys.argv[2]), int(sys.argv[3]))))
    elif len(sys.argv) == 3 and sys.argv[1] == "run":
        with open(sys.argv[2], encoding="utf-8") as handle:
            print("\n".join(run(handle.read().splitlines())))
    elif len(sys.argv) == 5 and sys.argv[1] == "cases":
        for seed in range(int(sys.argv[2]), int(sys.argv[3]) + 1):
            script = generate(seed, int(sys.argv[4]))
            print("# script %d" % seed)
            print("\n".join(script))
            print("# expected %d" % seed)
            print("\n".join(run(script)))
    else:
        raise SystemExit(doc)
