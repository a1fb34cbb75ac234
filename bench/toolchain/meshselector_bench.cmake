# The mesh selector's panel: RebuildTagList of 1,000 tags against cloning
# its row template 1,000 times alone, in the same run. Needs a GL context
# (xvfb-run) and the build's data.vf.
voxmira_add_bench(meshselectormenu_bench toolchain/meshselectormenu_bench.cpp)
target_link_libraries(meshselectormenu_bench PRIVATE glfw)
target_compile_definitions(meshselectormenu_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(meshselectormenu_bench data_vf)
# The mesh mover's drag frame (pose, target, transform, store write, update
# item) against plyvel putting the same 64-byte record alone
# (menustates/scripts/save_settings_peer.py), in the same run. Needs a GL
# context (xvfb-run) and the build's data.vf.
voxmira_add_bench(meshmover_bench toolchain/meshmover_bench.cpp)
target_link_libraries(meshmover_bench PRIVATE glfw)
target_compile_definitions(meshmover_bench PRIVATE VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf"
  VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(meshmover_bench data_vf)
