# One frame of block painting at level 5 (32,768 blocks, half marked: the
# tool's Update with the trigger held, HandlePoint and the pointer, then the
# selection's outline) against BlockSelector::Draw of the same selection
# alone, in the same run. Needs a GL context (xvfb-run) and the build's
# data.vf.
voxmira_add_bench(blockselector_bench toolchain/blockselector_bench.cpp)
target_link_libraries(blockselector_bench PRIVATE glfw)
target_compile_definitions(blockselector_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf")
add_dependencies(blockselector_bench data_vf)
