# Building the survey menu's request body for 20 and 1,000 answers against
# Python's json.dumps of the same object (scripts/surveymenu_peer.py).
voxmira_add_bench(surveymenu_bench menustates/surveymenu_bench.cpp)
target_compile_definitions(surveymenu_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
