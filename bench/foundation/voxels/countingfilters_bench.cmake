# The two GPU filters of a 128^3 counting tile (smoothing and distance map,
# each with its read-back) against scipy.ndimage doing the same work on the
# same tile (countingfilters_peer.py, three correlate1d and
# distance_transform_edt), timed in the same run; uses the build's data.vf.
voxmira_add_bench(countingfilters_bench foundation/voxels/countingfilters_bench.cpp)
target_link_libraries(countingfilters_bench PRIVATE glfw)
target_compile_definitions(countingfilters_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(countingfilters_bench data_vf)
