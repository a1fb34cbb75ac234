# The measuring tool's frame against its peers in the same run: one drag
# frame of a 100,000-anchor polyline (MoveHoveredPoint) against numpy's
# norm(diff) and cumsum of the same points, and the per-frame hover search
# (UpdateHover) over 10,000 anchors against scipy's cKDTree.query, the tree
# built beforehand (measuring_peer.py). Needs a GL context (xvfb-run) and
# the build's data.vf.
voxmira_add_bench(measuring_bench toolchain/measuring_bench.cpp)
target_link_libraries(measuring_bench PRIVATE glfw)
target_compile_definitions(measuring_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(measuring_bench data_vf)
