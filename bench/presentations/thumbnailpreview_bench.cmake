# NarrationThumbnailPreview::Refresh of 50 stored 160 x 90 thumbnails (read,
# turned upright, uploaded, placed) against thumbnailpreview_peer.py: PIL
# decoding the same pictures from their bytes and flipping them, in the same
# run. Needs a GL context: run under xvfb-run -a -s "-screen 0 1280x1024x24".
voxmira_add_bench(thumbnailpreview_bench presentations/thumbnailpreview_bench.cpp)
target_link_libraries(thumbnailpreview_bench PRIVATE glfw)
target_compile_definitions(thumbnailpreview_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(thumbnailpreview_bench data_vf)
