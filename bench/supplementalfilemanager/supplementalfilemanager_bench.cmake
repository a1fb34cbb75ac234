# SetSlideIndex of a 1920 x 1080 RGB slide (decode, mirror, 3:2 frame and
# the room display's upload) against supplementalfilemanager_peer.py: PIL
# opening the same file plus numpy's flip and pad, in the same run. Needs a
# GL context: run under xvfb-run -a -s "-screen 0 1280x1024x24".
voxmira_add_bench(supplementalfilemanager_bench supplementalfilemanager/supplementalfilemanager_bench.cpp)
target_link_libraries(supplementalfilemanager_bench PRIVATE glfw)
target_compile_definitions(supplementalfilemanager_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(supplementalfilemanager_bench data_vf)
