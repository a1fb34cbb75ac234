# The multiplayer tool's panel: RefreshUserList with 31 other users against
# cloning its row template 31 times alone, in the same run. Needs a GL
# context (xvfb-run) and the build's data.vf.
voxmira_add_bench(multiplayermenu_bench toolchain/multiplayermenu_bench.cpp)
target_link_libraries(multiplayermenu_bench PRIVATE glfw)
target_compile_definitions(multiplayermenu_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(multiplayermenu_bench data_vf)
