# The mesh corrector's cut of a closed 1,000,000-triangle surface against
# vtkClipPolyData with both halves, and the merge of two 500,000-vertex
# surfaces against vtkAppendPolyData (meshsplitmerge_peer.py). No GL.
voxmira_add_bench(meshsplitmerge_bench toolchain/meshsplitmerge_bench.cpp)
target_compile_definitions(meshsplitmerge_bench PRIVATE VOXMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VOXMIRA_PYTHON="/usr/bin/python3")
