"""Stand-in for the batch transcription script: writes its argument vector
as JSON to the --outputPath file and ends cleanly; an --inputPath that does
not exist makes it exit with 2."""
import argparse
import json
import os
import sys

parser = argparse.ArgumentParser(allow_abbrev=False)
parser.add_argument("--inputPath", required=True)
parser.add_argument("--outputPath", required=True)
parser.add_argument("--model", required=True)
options = parser.parse_args(sys.argv[1:])
with open(options.outputPath, "w", encoding="utf-8") as out:
    json.dump(sys.argv, out)
if not os.path.exists(options.inputPath):
    sys.exit(2)
