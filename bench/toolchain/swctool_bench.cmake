# The skeleton tracing tool's helper-graph calculation through the tool
# (points copied, worker thread, lock, progress) against the manager's
# SetHelperNodes and RecalculateHelperGraph called straight, 20,000 points;
# one frame in LinkTrace over a 100,000-vertex skeleton and those helper
# nodes against GetNearestPoint and the same preview vertices queued straight.
# Needs a GL context (xvfb-run) and the build's data.vf.
voxmira_add_bench(swctool_bench toolchain/swctool_bench.cpp)
target_link_libraries(swctool_bench PRIVATE glfw)
target_compile_definitions(swctool_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(swctool_bench data_vf)
# The skeleton tracing tool's panel: BuildMenu with 1,000 node types
# against loading the same document and filling its type list directly,
# in the same run. Needs a GL context (xvfb-run) and the build's data.vf.
voxmira_add_bench(swctoolmenu_bench toolchain/swctoolmenu_bench.cpp)
target_link_libraries(swctoolmenu_bench PRIVATE glfw)
target_compile_definitions(swctoolmenu_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(swctoolmenu_bench data_vf)
