# The label tool's per-frame pick: LabelManager::GetNearestLabel over
# 10,000 placed labels against scipy's cKDTree.query of the same positions
# (counting_peer.py), in the same run.
voxmira_add_bench(label_bench toolchain/label_bench.cpp)
target_compile_definitions(label_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOXMIRA_PYTHON="/usr/bin/python3")
# The label tool's panel: RebuildLabelList of 1,000 texts against cloning
# its row template 1,000 times alone, in the same run. Needs a GL context
# (xvfb-run) and the build's data.vf.
voxmira_add_bench(labelmenu_bench toolchain/labelmenu_bench.cpp)
target_link_libraries(labelmenu_bench PRIVATE glfw)
target_compile_definitions(labelmenu_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_DATA_VF="${CMAKE_BINARY_DIR}/data.vf" VOXMIRA_PYTHON="/usr/bin/python3")
add_dependencies(labelmenu_bench data_vf)
