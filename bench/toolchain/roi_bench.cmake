# The ROI tool's corner-drag frame on a 128^3 project against the same
# manager and driver calls made directly (the tool's own cost over its
# floor), and its paint frame against skimage's ellipsoid assigned into a
# numpy volume (roi_peer.py). Needs a GL context (xvfb-run) and the build's data.vf.
voxmira_add_bench(roi_bench toolchain/roi_bench.cpp)
target_link_libraries(roi_bench PRIVATE glfw)
target_compile_definitions(roi_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(roi_bench data_vf)
