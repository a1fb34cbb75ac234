# The key frame timeline's forced rebuild over 1,000 key frames against
# cloning 1,000 built marks into a bare timeline and removing them. Needs a
# GL context (xvfb-run) and the build's data.vf.
voxmira_add_bench(keyframetimeline_bench toolchain/keyframetimeline_bench.cpp)
target_link_libraries(keyframetimeline_bench PRIVATE glfw)
target_compile_definitions(keyframetimeline_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(keyframetimeline_bench data_vf)

# The timeline's export of a 10 s 1920 x 1080 video (render, encode, write)
# against the ffmpeg program encoding as many raw pictures with the same
# settings. Needs a GL context (xvfb-run) and the build's data.vf.
voxmira_add_bench(keyframeexport_bench toolchain/keyframeexport_bench.cpp)
target_link_libraries(keyframeexport_bench PRIVATE glfw)
target_compile_definitions(keyframeexport_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(keyframeexport_bench data_vf)
