# The point tracer's nearest trace point over 7 x 100,000 points and the
# onion tracker's handle pick over 10,000 handles, against scipy's cKDTree
# query and query_ball_point over the same points (timeseriestools_peer.py).
voxmira_add_bench(timeseriestools_bench toolchain/timeseriestools_bench.cpp)
target_compile_definitions(timeseriestools_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
