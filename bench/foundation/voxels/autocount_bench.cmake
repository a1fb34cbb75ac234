# A whole automatic count of a 128^3 blob volume in 32^3 bricks resident on
# the GPU, asynchronous and synchronous, against the same pipeline in scipy
# on the same voxels (autocount_peer.py), timed in the same run; uses the
# build's data.vf and the counting tests' blob generator.
voxmira_add_bench(autocount_bench foundation/voxels/autocount_bench.cpp)
target_link_libraries(autocount_bench PRIVATE glfw)
target_compile_definitions(autocount_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(autocount_bench data_vf)
