# The label tool's per-frame pick: LabelManager::GetNearestLabel over
# 10,000 placed labels against scipy's cKDTree.query of the same positions
# (counting_peer.py), in the same run.
voxmira_add_bench(label_bench toolchain/label_bench.cpp)
target_compile_definitions(label_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VOXMIRA_PYTHON="/usr/bin/python3")
