# The point traces' position queries: one million GetPositionAtFrame queries
# on a 10,000-point trace against numpy.interp of the same queries over the
# same points, measured in the same run (traces_peer.py), which also checks
# the engine's answers against numpy's.
voxmira_add_bench(traces_bench foundation/traces_bench.cpp)
target_compile_definitions(traces_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
