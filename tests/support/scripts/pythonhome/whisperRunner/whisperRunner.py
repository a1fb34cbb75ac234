"""Stand-in for the batch transcription script.

What it writes to --outputPath, in order of precedence:
- an input file whose bytes begin with "#fail" makes it exit with 3 and
  write nothing;
- an input file whose bytes begin with "#transcript\\n" has the rest
  written as the transcript;
- a file "<outputPath>.prescribed" is copied as the transcript (for inputs
  the test does not write itself, such as an exported WAV);
- otherwise its argument vector as JSON.
An --inputPath that does not exist makes it exit with 2 (after writing)."""
import argparse
import json
import os
import shutil
import sys

parser = argparse.ArgumentParser(allow_abbrev=False)
parser.add_argument("--inputPath", required=True)
parser.add_argument("--outputPath", required=True)
parser.add_argument("--model", required=True)
options = parser.parse_args(sys.argv[1:])

head = b""
if os.path.exists(options.inputPath):
    with open(options.inputPath, "rb") as source:
        head = source.read()
if head.startswith(b"#fail"):
    sys.exit(3)
prescribed = options.outputPath + ".prescribed"
if head.startswith(b"#transcript\n"):
    with open(options.outputPath, "wb") as out:
        out.write(head[len(b"#transcript\n"):])
elif os.path.exists(prescribed):
    shutil.copyfile(prescribed, options.outputPath)
else:
    with open(options.outputPath, "w", encoding="utf-8") as out:
        json.dump(sys.argv, out)
if not os.path.exists(options.inputPath):
    sys.exit(2)
