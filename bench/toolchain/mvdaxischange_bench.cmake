# The multivariate data tool's plot refresh after an axis change (a
# 100,000-row table: SetAxisColumn and Rebuild) against numpy assembling the
# same point buffer (mvdaxischange_peer.py), in the same run.
voxmira_add_bench(mvdaxischange_bench toolchain/mvdaxischange_bench.cpp)
target_compile_definitions(mvdaxischange_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
