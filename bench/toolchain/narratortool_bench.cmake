# The narrator browser's rebuild over 1,000 narrations in 50 folders against
# a Python scandir walk of the same tree, and the hand's frame while playing
# against the same geometry added straight to the renderer, in one run.
voxmira_add_bench(narratortool_bench toolchain/narratortool_bench.cpp)
target_link_libraries(narratortool_bench PRIVATE glfw)
target_compile_definitions(narratortool_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_RESOURCES_DIR="${CMAKE_SOURCE_DIR}/resources" VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="${Python3_EXECUTABLE}")
add_dependencies(narratortool_bench data_vf)
