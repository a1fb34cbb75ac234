# The voice recorder tool's frame at the controller (meter, dot, section)
# against the same ten vertices and the dot queued straight, in one run.
voxmira_add_bench(voicerecordertool_bench toolchain/voicerecordertool_bench.cpp)
target_link_libraries(voicerecordertool_bench PRIVATE glfw)
target_compile_definitions(voicerecordertool_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources" VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="${Python3_EXECUTABLE}")
add_dependencies(voicerecordertool_bench data_vf)
