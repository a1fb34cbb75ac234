# The camera tool's photo path: a 1920 x 1080 still (OffScreenRender) and its
# PNG bytes, and Raster2PNG alone against Pillow's Image.save of the same
# pixels at the same zlib level (camera_peer.py). Needs a GL context
# (xvfb-run) and the build's data.vf.
voxmira_add_bench(camera_bench toolchain/camera_bench.cpp)
target_link_libraries(camera_bench PRIVATE glfw)
target_compile_definitions(camera_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(camera_bench data_vf)
