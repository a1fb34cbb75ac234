# The drone director's panel: RebuildScriptList of 1,000 teleprompter
# scripts against cloning its button template 1,000 times alone, in the
# same run. Needs a GL context (xvfb-run) and the build's data.vf.
voxmira_add_bench(dronemenu_bench toolchain/dronemenu_bench.cpp)
target_link_libraries(dronemenu_bench PRIVATE glfw)
target_compile_definitions(dronemenu_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(dronemenu_bench data_vf)
